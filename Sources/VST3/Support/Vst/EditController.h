// The edit controller base: answers the host's parameter questions through a ParameterContainer,
// keeps the host's component handler and forwards edits to it.
#pragma once

#include "Vst/ComponentBase.h"
#include "Vst/IEditController.h"
#include "Vst/Parameter.h"

namespace Steinberg::Vst
{

class EditorView;

class EditController : public ComponentBase, public IEditController, public IEditController2
{
public:
    EditController() = default;
    ~EditController() override = default;

    ZEK_VST3_OBJ_METHODS(EditController, ComponentBase)

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ComponentBase::addRef(); }
    uint32 PLUGIN_API release() override { return ComponentBase::release(); }

    tresult PLUGIN_API initialize(FUnknown* context) override;
    // Removes all parameters, drops the component handler, then the base's terminate.
    tresult PLUGIN_API terminate() override;

    // The controller keeps no state of its own here: all three answer kNotImplemented.
    tresult PLUGIN_API setComponentState(IBStream* state) override;
    tresult PLUGIN_API setState(IBStream* state) override;
    tresult PLUGIN_API getState(IBStream* state) override;

    int32 PLUGIN_API getParameterCount() override;
    tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                             String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override;
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override;
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override;
    // No editor unless a derived class makes one.
    IPlugView* PLUGIN_API createView(FIDString name) override;

    tresult PLUGIN_API setKnobMode(KnobMode mode) override;
    tresult PLUGIN_API openHelp(TBool onlyCheck) override;
    tresult PLUGIN_API openAboutBox(TBool onlyCheck) override;

    // Edits reported to the host's component handler; kResultFalse while there is none.
    tresult beginEdit(ParamID id);
    tresult performEdit(ParamID id, ParamValue valueNormalized);
    tresult endEdit(ParamID id);

    virtual Parameter* getParameterObject(ParamID id) { return parameters.getParameter(id); }
    IComponentHandler* getComponentHandler() const { return componentHandler; }
    static KnobMode getHostKnobMode() { return hostKnobMode; }

    // Hooks called by EditorView.
    virtual void editorAttached(EditorView*) {}
    virtual void editorRemoved(EditorView*) {}
    virtual void editorDestroyed(EditorView*) {}

protected:
    ParameterContainer parameters;
    IPtr<IComponentHandler> componentHandler;

private:
    static inline KnobMode hostKnobMode = kCircularMode;
};

} // namespace Steinberg::Vst
