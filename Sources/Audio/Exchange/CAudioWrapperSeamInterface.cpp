// The wrapper's seam on the audio interface base and the visualisation collector's tree object: typed
// lookups and the notifications that the wrapper sends (CAudioWrapperSeam.h).

#include "CAudioInterfaceBase.h"
#include "CAudioInterfaceDataProvider.h"
#include "CAudioParamUndoStep.h"
#include "CAudioVizCollectorObject.h"
#include "CAudioWrapperSeam.h"
#include "CObject.h"
#include "CParamInterfaceBaseConnector.h"

namespace zek
{

CErrorRecord* wrapperFindInterfaceBase(CObject* from, const CString& path, CAudioInterfaceBase*& out) noexcept
{
    // Cleared first, so out holds no older pointer going into the lookup.
    out = nullptr;
    return from->findObjectChecked(out, path);
}

// The tree holds a CAudioVizCollectorObject, so the lookup finds that object first and then hands
// out the pointer it keeps, not a new collector.
CErrorRecord* wrapperFindVizCollector(CObject* from, const CString& path, CAudioVizCollector*& out) noexcept
{
    out = nullptr;
    CAudioVizCollectorObject* object = nullptr;
    if (CErrorRecord* err = from->findObjectChecked(object, path))
        return err;
    // Success does not promise a collector: out is null when the object was found before its init.
    out = object->collector();
    return nullptr;
}

void interfaceSetDataProvider(CAudioInterfaceBase* base, CAudioInterfaceDataProvider* provider) noexcept
{
    // A null base makes this and the send functions below do nothing.
    if (base)
        base->setDataProvider(provider);
}

void interfaceSendIoChannelCounts(CAudioInterfaceBase* base, int32_t client) noexcept
{
    if (base)
        base->sendIoChannelCounts(client);
}

void interfaceSendSampleRate(CAudioInterfaceBase* base, int32_t client) noexcept
{
    if (base)
        base->sendSampleRate(client);
}

void interfaceSendStartViz(CAudioInterfaceBase* base, int32_t client) noexcept
{
    if (base)
        base->sendStartViz(client);
}

void interfaceSendStopViz(CAudioInterfaceBase* base, int32_t client) noexcept
{
    if (base)
        base->sendStopViz(client);
}

void interfaceSendClearClient(CAudioInterfaceBase* base) noexcept
{
    if (base)
        base->sendClearClient();
}

// The caller gives up step with or without a base: with none it is deleted here, so the pointer
// must not be used after the call.
void interfaceAddUndoStep(CAudioInterfaceBase* base, CAudioParamUndoStep* step) noexcept
{
    if (base)
        base->addStep(step);
    else
        delete step;
}

CObject* interfaceConnector(CAudioInterfaceBase* base) noexcept
{
    // A null base gives a null result, which the caller must expect.
    return base ? static_cast<CObject*>(base->connector()) : nullptr;
}

} // namespace zek
