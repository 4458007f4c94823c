/*
 * Logs the messages that the wrapper sends to the interface base and keeps its undo steps. Each
 * send function discards its arguments and records just the message kind.
 */
#include "WrapperInterfaceFakes.h"

#include "CAudioWrapperSeam.h"
#include "CString.h"

namespace zek
{

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    for (CAudioParamUndoStep* step : steps)
        undoStepDestroy(step);
}

void CAudioInterfaceBase::record(Message m) noexcept
{
    // The fetch_add gives each caller its own log slot, even across threads. From the 257th
    // message on only the counters rise, so logCount can exceed kLogSize.
    counts[m].fetch_add(1);
    const int32_t at = logCount.fetch_add(1);
    if (at < kLogSize)
        log[at] = m;
}

void CAudioInterfaceBase::clearLog() noexcept
{
    for (auto& c : counts)
        c.store(0);
    // Old entries stay in log; only those below logCount count as valid.
    logCount.store(0);
}

const CCreatorEntry kWrapperInterfaceFakeCreatorTable[] = {
    {"audio:interface-base", &CAudioInterfaceBase::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* wrapperFindInterfaceBase(CObject* from, const CString& path, CAudioInterfaceBase*& out) noexcept
{
    return from->findObjectChecked(out, path);
}

void interfaceSetDataProvider(CAudioInterfaceBase* base, CAudioInterfaceDataProvider* provider) noexcept
{
    base->provider = provider;
}

void interfaceSendIoChannelCounts(CAudioInterfaceBase* base, int32_t) noexcept
{
    base->record(CAudioInterfaceBase::kIoChannelCounts);
}

void interfaceSendSampleRate(CAudioInterfaceBase* base, int32_t) noexcept
{
    base->record(CAudioInterfaceBase::kSampleRate);
}

void interfaceSendStartViz(CAudioInterfaceBase* base, int32_t) noexcept
{
    base->record(CAudioInterfaceBase::kStartViz);
}

void interfaceSendStopViz(CAudioInterfaceBase* base, int32_t) noexcept
{
    base->record(CAudioInterfaceBase::kStopViz);
}

void interfaceSendClearClient(CAudioInterfaceBase* base) noexcept
{
    base->record(CAudioInterfaceBase::kClearClient);
}

void interfaceAddUndoStep(CAudioInterfaceBase* base, CAudioParamUndoStep* step) noexcept
{
    // Ownership passes with the call, so a step that cannot be stored is destroyed here.
    if (!base->steps.add(step))
        undoStepDestroy(step);
}

CObject* interfaceConnector(CAudioInterfaceBase* base) noexcept
{
    // The connector is a sibling, hence the way through the parent; null without one.
    CObject* plugin = base->parent();
    return plugin ? plugin->findChild(CString("interface-base-connector")) : nullptr;
}

} // namespace zek
