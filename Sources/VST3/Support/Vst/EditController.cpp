/*
 * Turns the host's calls by parameter id or index into calls on Parameter objects, and passes
 * edits the other way to the component handler. Queries by id go through the virtual
 * getParameterObject, so a derived class can supply parameters from elsewhere, while the count and
 * the access by index read the container directly. Edits reach the host only between
 * setComponentHandler and terminate.
 */
#include "Vst/EditController.h"

#include "Base/UString.h"

namespace Steinberg::Vst
{

tresult PLUGIN_API EditController::queryInterface(const TUID iid, void** obj)
{
    // The two controller interfaces are matched here and the rest goes to the base, which knows
    // IPluginBase and IConnectionPoint.
    if (obj && iidEqual(iid, IEditController::iid))
    {
        addRef();
        *obj = static_cast<IEditController*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, IEditController2::iid))
    {
        addRef();
        *obj = static_cast<IEditController2*>(this);
        return kResultOk;
    }
    return ComponentBase::queryInterface(iid, obj);
}

tresult PLUGIN_API EditController::initialize(FUnknown* context)
{
    return ComponentBase::initialize(context);
}

tresult PLUGIN_API EditController::terminate()
{
    // The container drops its references here, so a Parameter pointer obtained earlier must not be
    // used afterwards unless its holder has a reference of its own.
    parameters.removeAll();
    componentHandler.reset();
    return ComponentBase::terminate();
}

tresult PLUGIN_API EditController::setComponentState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API EditController::setState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API EditController::getState(IBStream*)
{
    return kNotImplemented;
}

int32 PLUGIN_API EditController::getParameterCount()
{
    return parameters.getParameterCount();
}

tresult PLUGIN_API EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    const Parameter* parameter = parameters.getParameterByIndex(paramIndex);
    if (!parameter)
    {
        return kResultFalse;
    }
    // The host gets a copy, so later changes to the parameter's record do not reach it.
    info = parameter->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                         String128 string)
{
    const Parameter* parameter = getParameterObject(id);
    if (!parameter || !string)
    {
        return kResultFalse;
    }
    // The text is made from the value passed in, not from the cached one, so the host can ask
    // about values that are not set.
    parameter->toString(valueNormalized, string);
    return kResultTrue;
}

tresult PLUGIN_API EditController::getParamValueByString(ParamID id, TChar* string,
                                                         ParamValue& valueNormalized)
{
    const Parameter* parameter = getParameterObject(id);
    if (!parameter || !string)
    {
        return kResultFalse;
    }
    // Parsing only converts; the parameter's cached value stays as it is until setParamNormalized.
    return parameter->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

ParamValue PLUGIN_API EditController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    const Parameter* parameter = getParameterObject(id);
    // An unknown id gives the input back unchanged: 0.25 stays 0.25.
    return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue PLUGIN_API EditController::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    const Parameter* parameter = getParameterObject(id);
    return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue PLUGIN_API EditController::getParamNormalized(ParamID id)
{
    const Parameter* parameter = getParameterObject(id);
    return parameter ? parameter->getNormalized() : 0.0;
}

tresult PLUGIN_API EditController::setParamNormalized(ParamID id, ParamValue value)
{
    Parameter* parameter = getParameterObject(id);
    if (!parameter)
    {
        return kResultFalse;
    }
    // The value is cached without calling performEdit, so a change coming from the host is not
    // reported back to it. The result is kResultOk even when the value was clamped or equal to the
    // cached one.
    parameter->setNormalized(value);
    return kResultOk;
}

tresult PLUGIN_API EditController::setComponentHandler(IComponentHandler* handler)
{
    componentHandler.reset(handler);
    return kResultTrue;
}

IPlugView* PLUGIN_API EditController::createView(FIDString)
{
    return nullptr;
}

tresult PLUGIN_API EditController::setKnobMode(KnobMode mode)
{
    // The range test relies on the circular mode being the lowest enumerator and the linear mode
    // the highest.
    if (mode < kCircularMode || mode > kLinearMode)
    {
        return kResultFalse;
    }
    // This is static, so the mode set through one controller applies to all controllers in the
    // module.
    hostKnobMode = mode;
    return kResultTrue;
}

tresult PLUGIN_API EditController::openHelp(TBool)
{
    return kResultFalse;
}

tresult PLUGIN_API EditController::openAboutBox(TBool)
{
    return kResultFalse;
}

tresult EditController::beginEdit(ParamID id)
{
    // The handler's own result is passed on. An edit gesture is beginEdit, any number of
    // performEdit calls, then endEdit, with the same id.
    return componentHandler ? componentHandler->beginEdit(id) : kResultFalse;
}

tresult EditController::performEdit(ParamID id, ParamValue valueNormalized)
{
    return componentHandler ? componentHandler->performEdit(id, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID id)
{
    return componentHandler ? componentHandler->endEdit(id) : kResultFalse;
}

} // namespace Steinberg::Vst
