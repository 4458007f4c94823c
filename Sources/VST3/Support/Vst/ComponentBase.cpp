/*
 * Manages two links, the host context and the connected peer: initialize and connect fill a slot
 * only while it is empty, and terminate empties both, so the object can then be initialized again.
 */
#include "Vst/ComponentBase.h"

namespace Steinberg::Vst
{

tresult PLUGIN_API ComponentBase::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IPluginBase::iid))
    {
        // The caller gets its own reference. The cast selects the interface's subobject, whose
        // address can differ from that of the object.
        addRef();
        *obj = static_cast<IPluginBase*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, IConnectionPoint::iid))
    {
        addRef();
        *obj = static_cast<IConnectionPoint*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

tresult PLUGIN_API ComponentBase::initialize(FUnknown* context)
{
    // A null context leaves the slot empty, so a later initialize is still accepted.
    if (hostContext)
    {
        return kResultFalse;
    }
    hostContext.reset(context);
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::terminate()
{
    peerConnection.reset();
    hostContext.reset();
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::connect(IConnectionPoint* other)
{
    if (!other)
    {
        return kInvalidArgument;
    }
    if (peerConnection)
    {
        return kResultFalse;
    }
    peerConnection.reset(other);
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::disconnect(IConnectionPoint* other)
{
    // Only the very pointer given to connect is accepted.
    if (!other || other != peerConnection.get())
    {
        return kResultFalse;
    }
    peerConnection.reset();
    return kResultOk;
}

tresult PLUGIN_API ComponentBase::notify(IMessage* message)
{
    return message ? kResultFalse : kInvalidArgument;
}

} // namespace Steinberg::Vst
