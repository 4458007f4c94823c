// Base of components and controllers: keeps the host context given to initialize and the peer of a
// component-controller connection.
#pragma once

#include "Base/FObject.h"
#include "Base/IPluginFactory.h"
#include "Vst/IMessage.h"

namespace Steinberg::Vst
{

class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint
{
public:
    ComponentBase() = default;
    ~ComponentBase() override = default;

    ZEK_VST3_OBJ_METHODS(ComponentBase, FObject)

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    // Stores the host context; kResultFalse when one is stored already (initialize twice).
    tresult PLUGIN_API initialize(FUnknown* context) override;
    // Drops the peer connection and the host context.
    tresult PLUGIN_API terminate() override;

    tresult PLUGIN_API connect(IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override;
    // No messages are understood here.
    tresult PLUGIN_API notify(IMessage* message) override;

    FUnknown* getHostContext() const { return hostContext; }

protected:
    IPtr<FUnknown> hostContext;
    IPtr<IConnectionPoint> peerConnection;
};

} // namespace Steinberg::Vst
