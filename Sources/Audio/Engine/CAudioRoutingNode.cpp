/*
 * Hosts a routing process as a node of the audio graph, translating between the engine's ports,
 * links and buffers and the plain arrays the process works on. An update mirrors the channel
 * layout of the input ports when it changed, then lets the process update against that mirror. A
 * steady block with a pass plan moves buffers straight from the input slots to the output links;
 * otherwise the process runs and calls back into the host methods here. The same plan can be
 * described to a schedule as slot moves, so process() and describeAlias() must keep the same
 * effect.
 */
#include "CAudioRoutingNode.h"

#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioMixAccumulator.h"
#include "CAudioParam.h"
#include "CAudioProcessContext.h"
#include "CAudioProcessDef.h"
#include "CAudioSchedule.h"
#include "CErrorRecord.h"

#include <algorithm>

namespace zek
{

// A failed channel reservation is not reported, since mirrorLayout() later clamps its counts to
// the room it gets; only a non-zero status from the routing process becomes an error.
CErrorRecord* CAudioRoutingNodeBase::init() noexcept
{
    // The mirror's room for the channels the buses allow, made with the node (the graph's build, a stack's
    // instance, a split's band).
    if (context())
        (void)m_channels.reserve(context()->channelsReserved());
    const int32_t status = m_routing.init(*this);
    if (status == 0)
        return nullptr;
    return makeError(nullptr, ZEK_HERE, processName(),
                     "@zekstr_CAudioRoutingNode_init_Failed Routing process '%1' could not be set up.",
                     processName());
}

void CAudioRoutingNodeBase::reset() noexcept
{
    CAudioProcessBase::reset();
    m_routing.reset(*this);
}

void CAudioRoutingNodeBase::update() noexcept
{
    if (inputChanged())
        mirrorLayout();
    m_routing.update(*this);
}

void CAudioRoutingNodeBase::process() noexcept
{
    // Buffers passed on to nobody who reads them: nothing to gather or pass.
    if (skipUnreadBlock())
        return;
    // With nothing pending the gathering runs no update, so the process's plan holds for the whole block: a
    // process that only passes inputs on has them moved here, without its calls through the host interface
    // and the mirror of the input slots.
    const int32_t* sources = nullptr;
    // A negative count sends the block to the process; a plan of zero passes still takes the short
    // way and only releases the inputs.
    const int32_t passes =
        inputChangeCounter() == 0 && !paramsChangePending() ? m_routing.passPlan(&sources) : -1;
    if (passes < 0)
    {
        m_routing.process(*this);
        return;
    }
    // This base call leaves the mirror's buffer pointers unfilled, so the loop below reads the
    // port's own slots.
    CAudioProcessBase::preProcess();
    const CAudioProcessPort* port = m_counts[0] > 0 ? m_mirroredPorts[0] : nullptr;
    const int links = CAudioProcessBase::outputLinkCount();
    for (int32_t k = 0; k < passes; ++k)
    {
        const int32_t s = sources[k];
        // An unlinked port, an index outside the mirrored count or a missing slot gives null,
        // which is still installed and noted.
        double* buffer = port && s >= 0 && s < m_counts[0] && port->channelPtrs[s]
                             ? port->channelPtrs[s]->buffer
                             : nullptr;
        if (links > 0)
        {
            // Each link needs its own reference, because the release at the end drops the input's.
            // With two links, a buffer at count 1 goes to 3 here and ends at 2.
            if (buffer)
                CAudioBufferPool::addRef(buffer, links);
            CAudioRoutingNodeBase::installOutput(m_routing.outputDesc(k).id, buffer);
        }
        m_routing.notePassed(k, buffer);
    }
    // Must come after the loop, which still reads the input slots this empties.
    CAudioProcessBase::releaseBuffers();
}

// Records slots, not buffers, so that the description serves later blocks too. Returning false
// partway is allowed: the schedule cuts its arrays back to where this node's entries began.
bool CAudioRoutingNodeBase::describeAlias(CAudioSchedule& schedule) noexcept
{
    const int32_t* sources = nullptr;
    const int32_t passes = m_routing.passPlan(&sources);
    if (passes < 0 || !gathersNothing())
        return false;
    schedule.setRouting(&m_routing);
    CAudioProcessPort* port = m_counts[0] > 0 ? m_mirroredPorts[0] : nullptr;
    const int links = CAudioProcessBase::outputLinkCount();
    for (int32_t k = 0; k < passes; ++k)
    {
        const int32_t s = sources[k];
        CAudioChannelDesc* source = port && s >= 0 && s < m_counts[0] ? port->channelPtrs[s] : nullptr;
        if (!schedule.addNote(k, source))
            return false;
        const uint32_t id = uint32_t(m_routing.outputDesc(k).id);
        for (int i = 0; i < links; ++i)
        {
            CAudioChannelEnv* env = outputEnvAt(i);
            // A move whose link lacks the channel has a null target: it is skipped when run and
            // not counted at the release. One source passed to two outputs over two links makes
            // four moves, so its release adds three references.
            if (!schedule.addMove(source, env->find(int32_t(id))))
                return false;
        }
    }
    // With no passes, process() publishes nothing and so leaves the links' block length alone; the
    // description does the same.
    for (int i = 0; passes > 0 && i < links; ++i)
    {
        if (!schedule.addEnv(outputEnvAt(i)))
            return false;
    }
    // Covers every input slot, including those no move reads, whose buffers are then simply
    // released.
    return describeReleases(schedule);
}

CObject* CAudioRoutingNodeBase::definition() noexcept
{
    return CAudioProcessBase::definition();
}

const CString& CAudioRoutingNodeBase::processName() const noexcept
{
    return name() ? *name() : CString::empty;
}

void CAudioRoutingNodeBase::reserveForChannels(int32_t channels) noexcept
{
    (void)m_channels.reserve(channels);
    CAudioProcessBase::reserveForChannels(channels);
}

// Both ports share one room, sized by the larger: with 2 and 6 channels it asks for 6. Should the
// room be only 4, the counts become 2 and 4 and the remaining channels are not mirrored.
void CAudioRoutingNodeBase::mirrorLayout() noexcept
{
    int32_t counts[kMirroredPorts] = {};
    int32_t most = 0;
    for (int32_t number = 0; number < kMirroredPorts; ++number)
    {
        CAudioProcessPort* port = findPort(uint32_t(number));
        m_mirroredPorts[number] = port;
        m_linked[number] = port != nullptr;
        counts[number] = port ? int32_t(port->channelCount) : 0;
        most = std::max(most, counts[number]);
    }
    // The room may move here (to the room the set-up made ahead): the routing process's update that follows
    // looks its slots up again.
    const int32_t room = m_channels.prepare(most);
    for (int32_t number = 0; number < kMirroredPorts; ++number)
    {
        m_counts[number] = std::min(counts[number], room);
        CAudioPortChannel* slots = m_channels.slots(number);
        for (int32_t k = 0; k < m_counts[number]; ++k)
        {
            const CAudioChannelDesc& d = m_mirroredPorts[number]->channels[k];
            // Only the layout is known here; preProcess() fills in the buffer for each block.
            slots[k] = CAudioPortChannel{CAudioChannelKey{int32_t(d.channel), d.group, d.latency}, nullptr};
        }
    }
}

// Null means a bad number or an unlinked port; a linked port without channels returns its slots
// with a count of 0.
const CAudioPortChannel* CAudioRoutingNodeBase::portChannels(int32_t number, int32_t* count) const noexcept
{
    *count = 0;
    if (number < 0 || number >= kMirroredPorts || !m_linked[number])
        return nullptr;
    *count = m_counts[number];
    return m_channels.slots(number);
}

void CAudioRoutingNodeBase::preProcess() noexcept
{
    // The base gathers first, as it settles which buffers the port slots hold before they are
    // copied.
    CAudioProcessBase::preProcess();
    for (int32_t number = 0; number < kMirroredPorts; ++number)
    {
        CAudioProcessPort* port = m_counts[number] > 0 ? m_mirroredPorts[number] : nullptr;
        CAudioPortChannel* slots = m_channels.slots(number);
        for (int32_t k = 0; k < m_counts[number]; ++k)
            slots[k].buffer = port && port->channelPtrs[k] ? port->channelPtrs[k]->buffer : nullptr;
    }
}

// The mirror holds bare pointers without references, so they are cleared before the base gives the
// buffers up.
void CAudioRoutingNodeBase::releaseBuffers() noexcept
{
    for (int32_t number = 0; number < kMirroredPorts; ++number)
    {
        CAudioPortChannel* slots = m_channels.slots(number);
        for (int32_t k = 0; k < m_counts[number]; ++k)
            slots[k].buffer = nullptr;
    }
    CAudioProcessBase::releaseBuffers();
}

void CAudioRoutingNodeBase::layoutOutputs(double sampleRate, const CAudioChannelKey* descs,
                                          int32_t count) noexcept
{
    CAudioLayoutEntry entries[kMaxOutputChannels] = {};
    if (count < 0)
        count = 0;
    // The entries sit in a fixed array on the stack, so channels past its size are dropped.
    if (count > kMaxOutputChannels)
        count = kMaxOutputChannels;
    for (int32_t k = 0; k < count; ++k)
    {
        entries[k].id = descs[k].id;
        entries[k].group = descs[k].group;
        entries[k].latency = descs[k].latency;
    }
    setOutputLayout(entries, count, sampleRate);
}

// Takes no references itself: the same pointer goes to every link, and the caller must already
// hold one reference per link, as process() arranges.
void CAudioRoutingNodeBase::installOutput(int32_t channelId, double* buffer) noexcept
{
    for (int i = 0; i < CAudioProcessBase::outputLinkCount(); ++i)
    {
        CAudioChannelEnv* env = outputEnvAt(i);
        env->publish(channelId, buffer);
        env->blockLength = CAudioProcessBase::blockLength();
    }
}

void CAudioRoutingNodeBase::setOutputBlockLength() noexcept
{
    for (int i = 0; i < CAudioProcessBase::outputLinkCount(); ++i)
        outputEnvAt(i)->blockLength = CAudioProcessBase::blockLength();
}

double* CAudioRoutingNodeBase::mixBuffers(double* const* sources, int32_t count, double gain) noexcept
{
    CAudioMixAccumulator mix(pool(), CAudioProcessBase::blockLength());
    for (int32_t k = 0; k < count; ++k)
        mix.add(sources[k]);
    return mix.mixScaled(gain);
}

void CAudioRoutingNodeBase::allocParam(int32_t index, const CAudioParamStorage** storage,
                                       uint32_t* changeMask) noexcept
{
    // Without an allocation of that index the routing process reads the shared empty storage.
    *storage = CAudioParamStorage::empty();
    *changeMask = 0;
    // Runs after the defaults are set, so that an allocation it finds replaces them.
    CAudioProcessBase::allocParam(index, storage, changeMask);
}

void CAudioRoutingNodeBase::setGraphLatency(int32_t samples) noexcept
{
    // Without a context or environment the latency is silently dropped.
    if (context() && context()->env)
        context()->env->latency = samples;
}

} // namespace zek
