// Input gathering of the process base: reconfiguration of the inputs when they changed, latency
// compensation, merging of channels with several sources, forwarding, and the release at the end of a block.
#include "CAudioBufferPool.h"
#include "CAudioMixAccumulator.h"
#include "CAudioPortMirror.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CAudioVizCollector.h"
#include "CRounding.h"

#include <algorithm>
#if ZEK_SCHEDULE_VERIFY
#include <cstdio>
#include <cstdlib>
#endif

namespace zek
{

namespace
{

// At 48000 Hz this gives 720 samples. rebuildCompensation passes the result to a delay line both
// as the fade length and as its smallest capacity, which is why longestCompensationLine has to
// take it into account too.
constexpr double kCompensationFadeSeconds = 0.015;

} // namespace

// A negative delay counts as zero and one beyond kMaxDelay as kMaxDelay, so the sum below cannot
// overflow the result.
int32_t CAudioProcessBase::historyLengthFor(int32_t longestDelay) noexcept
{
    // The line's ring (CDSPModDelay::checkCapacity) and the room CAudioHistoryFollow keeps beyond it.
    const int64_t d = std::clamp(longestDelay, 0, CDSPModDelay::kMaxDelay);
    // Rounds the delay plus one chunk up to whole blocks. Were the block 256 and the chunk 64, a
    // delay of 200 would give (200 + 256 + 63) / 256 = 2 blocks, a ring of 512.
    const int64_t ring = (d + kCompensationBlockSize + CDSPModDelay::kMaxChunk - 1) / kCompensationBlockSize *
                         kCompensationBlockSize;
    return int32_t(ring + 1024);
}

// The order matters: reconfiguration and update come first because they rebuild the lists walked
// below, compensation aligns the sources before they are merged, and forwarding comes last so that
// inner nodes receive the merged buffers.
void CAudioProcessBase::gatherInputs() noexcept
{
    // reconfigureInputs clears the counter itself and returns false when rate, channels and
    // latency turn out the same; a pending parameter change then still gets its update through the
    // else branch.
    if (m_inputChangeCounter > 0 && reconfigureInputs())
    {
        // Both flags are raised before runUpdate, so that the update sees new inputs and treats
        // the parameters as changed.
        m_inputChanged = 1;
        m_allParamsChanged = 1;
        runUpdate();
    }
    else if (m_paramsChanged)
        runUpdate();
    // The records come port by port: one question per port.
    uint32_t askedPort = CAudioProcessPort::kUnused;
    bool portRead = true;
    for (CAudioLinkCompensation* const* r = m_compensation.data(); *r; ++r)
    {
        if ((*r)->port != askedPort)
        {
            askedPort = (*r)->port;
            portRead = portSamplesRead(askedPort);
        }
        // For a port whose samples are not read the buffer stays undelayed, but the line still
        // takes the samples in, so its past is complete when the port is read again.
        if (portRead)
            compensateLink(*r);
        else if (const double* in = (*r)->descriptor->buffer)
            takeLinkSamples(*r, in);
    }
    // Merging reads the buffers through the source descriptors, where compensateLink has just put
    // the delayed ones.
    mergeChannels();
    // The list ends with an entry whose env is null, as the compensation list ends with a null
    // record; neither loop checks a count.
    for (const CAudioForwardEntry* f = m_forwards.data(); f->env; ++f)
    {
        CAudioProcessPort* port = f->port;
        for (uint32_t j = 0; j < port->channelCount; ++j)
        {
            // For a channel with one source this is the source's own descriptor, for a merged one
            // the port's, filled by mergeChannels. A channel without a buffer is published as
            // null.
            double* buffer = port->channelPtrs[j] ? port->channelPtrs[j]->buffer : nullptr;
            // The forwarded slot needs a reference of its own, because releaseBuffers gives back
            // the one this node's slot holds.
            if (buffer)
                CAudioBufferPool::addRef(buffer);
            f->env->publish(int32_t(port->channels[j].channel), buffer);
        }
        f->env->blockLength = m_blockLength;
    }
}

// Part of the stamp on the kept read answers: when the collector's epoch moves, they are asked
// again. Without a context or collector it stays 0 and so invalidates nothing.
uint32_t CAudioProcessBase::listenEpoch() const noexcept
{
    const CAudioVizCollector* collector = m_context ? m_context->vizCollector : nullptr;
    return collector ? collector->listenEpoch() : 0;
}

// Answers true when in doubt: for outputs the node does not own, for no links at all and for a
// link without a destination. Otherwise one reading link is enough, and the search stops there.
// m_outputEnvs runs parallel to m_outputLinks.
bool CAudioProcessBase::askOutputLinksRead(CAudioReadGuards* guards) const noexcept
{
    if (!m_ownsOutputs || m_outputLinks.isEmpty())
        return true;
    for (int i = 0; i < m_outputLinks.count(); ++i)
    {
        const CAudioOutputLink& link = m_outputLinks[i];
        if (!link.destination || link.destination->readsInputEnv(link.port, m_outputEnvs[i], guards))
            return true;
    }
    return false;
}

// Tells whether the nodes a kept answer depended on are still as they were when it was given. The
// XOR is zero only for equal versions, so a single pending flag or a version gone from 5 to 6
// makes the whole expression nonzero.
bool CAudioProcessBase::readGuardsHold(const CAudioReadGuards& guards) noexcept
{
    for (const CAudioReadGuards::Entry *e = guards.nodes, *end = e + guards.count; e < end; ++e)
    {
        const CAudioProcessBase* n = e->node;
        // Not pending and not updated since: one test for the four.
        if ((n->m_inputChangeCounter | uint32_t(n->m_paramsChanged) | uint32_t(n->m_allParamsChanged) |
             (n->m_stateVersion ^ e->version)) != 0)
            return false;
    }
    return true;
}

// Returns the kept answer while graph version, listen epoch and guards still match, and asks anew
// otherwise. valid has to be tested first, since it is what shows that m_context may be
// dereferenced.
bool CAudioProcessBase::outputLinksRead() const noexcept
{
    const CAudioReadCache& c = m_linksRead;
    // Without a context no version tells when the graph changed: nothing is kept then (valid stays 0).
    if (c.valid && c.graphVersion == m_context->graphVersion && c.listenEpoch == listenEpoch() &&
        readGuardsHold(c.guards))
    {
#if ZEK_SCHEDULE_VERIFY
        // Asks again without guards, so the check leaves the kept record untouched, and stops the
        // program when the two answers differ.
        if (askOutputLinksRead(nullptr) != (c.answer != 0))
        {
            std::fprintf(stderr, "zek: a kept answer of outputLinksRead went stale (%s)\n",
                         m_name && !m_name->isWide() ? m_name->narrowText() : "unnamed");
            std::abort();
        }
#endif
        return c.answer != 0;
    }
    return keepOutputLinksRead();
}

// Asks the links and stores the answer with the versions it holds for. It can run from a const
// method because the record is a cache and does not alter what the node answers.
bool CAudioProcessBase::keepOutputLinksRead() const noexcept
{
    CAudioReadCache& c = m_linksRead;
    if (!m_context)
    {
        c.valid = 0;
        return askOutputLinksRead(nullptr);
    }
    c.guards.context = m_context;
    // The guard list is reused, so entries of the former question must go before the links add
    // theirs.
    c.guards.count = 0;
    const bool read = askOutputLinksRead(&c.guards);
    c.answer = read ? 1 : 0;
    c.graphVersion = m_context->graphVersion;
    c.listenEpoch = listenEpoch();
    // When the guards could not be kept, the answer is still returned but not marked valid, and
    // the next call asks again.
    c.valid = c.guards.kept() ? 1 : 0;
    return read;
}

bool CAudioProcessBase::portSamplesRead(uint32_t port) noexcept
{
    const CAudioPortReadCache& c = m_portsRead;
    // One bit per port: port 3 has the mask 8. From port 8 on the mask is 0, so the test below
    // fails and the question is asked afresh each time.
    const uint8_t bit = port < 8 ? uint8_t(1u << port) : 0;
    // A known bit implies a context: answers are kept only with one.
    if ((c.known & bit) != 0 &&
        (m_inputChangeCounter | uint32_t(m_paramsChanged) | uint32_t(m_allParamsChanged)) == 0 &&
        c.stateVersion == m_stateVersion && c.graphVersion == m_context->graphVersion &&
        c.listenEpoch == listenEpoch())
    {
#if ZEK_SCHEDULE_VERIFY
        if (readsPortSamples(port) != ((c.read & bit) != 0))
        {
            std::fprintf(stderr, "zek: a kept answer of readsPortSamples went stale (%s, port %u)\n",
                         m_name && !m_name->isWide() ? m_name->narrowText() : "unnamed", port);
            std::abort();
        }
#endif
        return (c.read & bit) != 0;
    }
    return keepPortSamplesRead(port);
}

bool CAudioProcessBase::keepPortSamplesRead(uint32_t port) noexcept
{
    // An answer given while a change is pending could be outdated by the coming update, so it is
    // returned without being stored.
    if (port >= 8 || !m_context || pending())
        return readsPortSamples(port);
    CAudioPortReadCache& c = m_portsRead;
    const uint32_t graph = m_context->graphVersion;
    const uint32_t epoch = listenEpoch();
    // One stamp covers all eight ports, so a change in any of its three versions discards the
    // answers of every port, not just this one's.
    if (c.graphVersion != graph || c.stateVersion != m_stateVersion || c.listenEpoch != epoch)
        c = CAudioPortReadCache{graph, m_stateVersion, epoch, 0, 0};
    const uint8_t bit = uint8_t(1u << port);
    const bool read = readsPortSamples(port);
    c.known = uint8_t(c.known | bit);
    // No bit has to be cleared for a negative answer: the reset above zeroes known and read
    // together, and a port already known under the same stamp is answered by portSamplesRead.
    if (read)
        c.read = uint8_t(c.read | bit);
    return read;
}

// Stands in for a processed block whose result is not needed: the block length is passed on and
// the inputs are released, but no output buffers are published here. The lines must take their
// samples before the release empties the slots.
void CAudioProcessBase::skipBlock() noexcept
{
    // Without a first input environment the previous block length stays in force.
    if (CAudioChannelEnv* first = m_firstInputEnv)
        m_blockLength = first->blockLength;
    // The delay lines still take their samples in: read again, the node gathers what it would have.
    for (CAudioLinkCompensation* const* r = m_compensation.data(); *r; ++r)
        if (const double* in = (*r)->descriptor->buffer)
            takeLinkSamples(*r, in);
    for (int i = 0; i < m_outputLinks.count(); ++i)
        m_outputEnvs[i]->blockLength = m_blockLength;
    // The qualified name runs the base release, whatever a derived class defines.
    CAudioProcessBase::releaseBuffers();
}

// reconfigureInputs puts each merged channel at the front of the list but appends its sources at
// the end, so the sources are consumed from the back. If channel A with 2 sources is followed by B
// with 3, the list is B, A: B takes sources 2 to 4, then A takes 0 and 1.
void CAudioProcessBase::mergeChannels() noexcept
{
    if (!m_mergeList)
        return;
    int end = m_mergeSources.count();
    const int32_t mode = comboMode();
    for (CAudioChannelDesc* ch = m_mergeList; ch; ch = ch->link)
    {
        // In a merged channel's descriptor outputPort holds the number of sources, not a port.
        const int n = ch->outputPort;
        const int start = std::max(end - n, 0);
        CAudioMixAccumulator acc(m_pool, m_blockLength,
                                 mode == kComboMax ? CAudioMixAccumulator::kMax : CAudioMixAccumulator::kSum);
        for (int i = start; i < end; ++i)
            acc.add(m_mergeSources[i]->buffer);
        end = start;
        // A buffer still in the slot is released first, or its reference would be lost when the
        // slot is overwritten.
        if (ch->buffer)
            CAudioBufferPool::release(ch->buffer);
        // The average is the sum divided by the number of linked sources, so three sources are
        // scaled by 1/3. Sum and maximum take the accumulator's result as it is.
        ch->buffer = mode == kComboAvg ? acc.mixScaled(1.0 / double(n)) : acc.takeResult();
    }
}

// Gives back the merged buffers, found through m_mergeList, and then those in the input
// environments, whose list ends with null.
void CAudioProcessBase::releaseBuffers() noexcept
{
    // Slots are emptied as they are released, so that a slot never holds a reference twice.
    for (CAudioChannelDesc* ch = m_mergeList; ch; ch = ch->link)
    {
        CAudioBufferPool::releaseRef(&ch->buffer);
        ch->buffer = nullptr;
    }
    // The bounds are read once per environment: a release writes only buffer headers and free lists.
    for (CAudioChannelEnv* const* e = m_inputEnvs.data(); *e; ++e)
    {
        CAudioChannelDesc* slot = (*e)->channels;
        CAudioChannelDesc* const end = slot + (*e)->channelCount;
        for (; slot < end; ++slot)
        {
            if (double* buffer = slot->buffer)
            {
                slot->buffer = nullptr;
                CAudioBufferPool::release(buffer);
            }
        }
    }
}

void CAudioProcessBase::mixBuffers(double gain, double** out, CAudioMixAccumulator* accumulator) noexcept
{
    *out = accumulator->mixScaled(gain);
}

// Rebuilds the ports' channel tables, the merge lists, the node's latency, the forwards and the
// compensation from the connected environments. Returns true when rate, channel layout or latency
// changed, which makes gatherInputs run an update.
bool CAudioProcessBase::reconfigureInputs() noexcept
{
    m_inputChangeCounter = 0;
    // Makes the read answers stamped with the former graph version stale.
    raiseGraphVersion();
    const double oldRate = m_inputSampleRate;
    const int32_t oldLatency = m_inputLatency;
    m_inputLatency = 0;
    for (CAudioChannelDesc* ch = m_mergeList; ch; ch = ch->link)
    {
        // Merged buffers are reachable through this list alone, so they are released before it is
        // dropped.
        CAudioBufferPool::releaseRef(&ch->buffer);
        ch->buffer = nullptr;
    }
    m_mergeList = nullptr;
    m_mergeSources.clear();
    bool rateTaken = false;
    bool changed = false;

    for (int pi = 0; pi < m_ports.count();)
    {
        CAudioProcessPort* port = m_ports[pi];
        // Port 0 stays even with nothing connected; other ports go once they have neither
        // environments nor forwards. pi is not advanced after a removal, as the next port has
        // moved into this place.
        if (port->id != 0 && port->envs.isEmpty() && port->forwards.isEmpty())
        {
            delete port;
            m_ports.removeAt(pi);
            changed = true;
            continue;
        }
        const uint32_t oldCount = port->channelCount;
        // Per channel number: the number of sources and the first one.
        int counts[CAudioProcessPort::kMaxChannels] = {};
        CAudioChannelDesc* first[CAudioProcessPort::kMaxChannels] = {};
        for (CAudioChannelEnv* env : port->envs)
        {
            // The first environment met sets the node's rate; with none connected the old rate
            // stays.
            if (!rateTaken)
            {
                m_inputSampleRate = env->sampleRate;
                rateTaken = true;
            }
            for (int32_t k = 0; k < env->channelCount; ++k)
            {
                CAudioChannelDesc* d = &env->channels[k];
                // An environment can carry channels of several output ports; those not chosen by
                // its selector are ignored here, as in the loops below.
                if (d->outputPort != int32_t(env->selector))
                    continue;
                // The node's latency is that of its latest selected source, to which
                // rebuildCompensation delays the others.
                m_inputLatency = std::max(m_inputLatency, d->latency);
                // Channel numbers are folded into 0 to 15, so 18 counts as 2.
                const uint32_t c = d->channel & 15;
                if (counts[c]++ == 0)
                    first[c] = d;
            }
        }
        if (port->moved)
        {
            // Its room moved at a set-up: every reader takes the new one.
            port->moved = 0;
            ++port->changeCounter;
            changed = true;
        }
        int32_t carried = 0;
        for (int c : counts)
            carried += c > 0 ? 1 : 0;
        // More channels than the set-up made room for: room now (the former stays readable), else the
        // channels beyond it are not read.
        if (carried > port->room())
            (void)port->reserve(carried, true);
        // Packs the channels in use in ascending order: with channels 0 and 5 connected, slots 0
        // and 1 describe them. The room must not move from here on, because merged slots are
        // linked by address.
        uint32_t j = 0;
        for (uint32_t c = 0; c < uint32_t(CAudioProcessPort::kMaxChannels) && j < uint32_t(port->room()); ++c)
        {
            if (counts[c] == 0)
                continue;
            CAudioChannelDesc& pc = port->channels[j];
            if (pc.channel != c || pc.group != first[c]->group)
            {
                ++port->changeCounter;
                changed = true;
            }
            pc.channel = c;
            pc.group = first[c]->group;
            // Tells mergeChannels how many sources belong to this channel.
            pc.outputPort = counts[c];
            pc.link = nullptr;
            pc.buffer = nullptr;
            // A single source is read directly from its own descriptor, with no copy and no entry
            // in the merge list.
            if (counts[c] == 1)
                port->channelPtrs[j] = first[c];
            else
            {
                pc.link = m_mergeList;
                m_mergeList = &pc;
                // The channel's sources are appended in one run, which is what lets mergeChannels
                // find them by count alone.
                for (CAudioChannelEnv* env : port->envs)
                {
                    for (int32_t k = 0; k < env->channelCount; ++k)
                    {
                        CAudioChannelDesc* d = &env->channels[k];
                        if (d->outputPort == int32_t(env->selector) && (d->channel & 15) == c)
                            m_mergeSources.add(d);
                    }
                }
                port->channelPtrs[j] = &pc;
            }
            ++j;
        }
        port->channelCount = j;
        if (j != oldCount)
        {
            // Slots no longer used are marked, so that a channel coming back there later is seen
            // as a change.
            for (uint32_t k = j; k < oldCount && k < uint32_t(port->room()); ++k)
            {
                port->channels[k].channel = CAudioProcessPort::kUnused;
                port->channelPtrs[k] = nullptr;
            }
            ++port->changeCounter;
            changed = true;
        }
        ++pi;
    }

    const bool rateChanged = !(m_inputSampleRate == oldRate);
    const bool latencyChanged = m_inputLatency != oldLatency;
    for (CAudioProcessPort* port : m_ports)
    {
        // After compensation the channels are aligned, so they share the node's latency.
        for (uint32_t j = 0; j < port->channelCount; ++j)
            port->channels[j].latency = m_inputLatency;
        if (rateChanged || latencyChanged || port->changeCounter > 0)
        {
            port->changeCounter = 0;
            layoutForwards(port);
        }
    }
    rebuildForwardList();
    // This must follow the loop over the ports, since a delay can be worked out only once the
    // latest source is known.
    rebuildCompensation(rateChanged);
    return rateChanged || changed || latencyChanged;
}

// Gives each selected channel earlier than the node's latency a line that delays it by the
// difference: latencies of 0, 64 and 256 get delays of 256, 192 and no line. The flat list follows
// port order, which gatherInputs relies on to ask once per port.
void CAudioProcessBase::rebuildCompensation(bool recreate) noexcept
{
    m_compensation.clear();
    const int32_t fade =
        std::clamp(roundToI32(m_inputSampleRate * kCompensationFadeSeconds), 1, CDSPModDelay::kMaxDelay);
    const bool compInput = m_definition && m_definition->isCompInput();
    // The lines that stop delaying give their records and blocks back first: the node then never holds more
    // lines than delay at once, whichever link becomes the latest (what its reserves are counted for).
    for (CAudioProcessPort* port : m_ports)
    {
        for (CAudioChannelEnv* env : port->envs)
        {
            int32_t delaying = 0;
            for (int32_t k = 0; k < env->channelCount; ++k)
            {
                const CAudioChannelDesc& d = env->channels[k];
                delaying += d.outputPort == int32_t(env->selector) && d.latency != m_inputLatency ? 1 : 0;
            }
            while (env->compensation.count() > delaying)
            {
                keepCompensation(env->compensation[env->compensation.count() - 1]);
                env->compensation.removeAt(env->compensation.count() - 1);
            }
        }
    }
    for (CAudioProcessPort* port : m_ports)
    {
        for (CAudioChannelEnv* env : port->envs)
        {
            int j = 0;
            for (int32_t k = 0; k < env->channelCount; ++k)
            {
                CAudioChannelDesc* d = &env->channels[k];
                if (d->outputPort != int32_t(env->selector) || d->latency == m_inputLatency)
                    continue;
                // The difference is taken in 64 bits, so that extreme latencies cannot overflow
                // before the clamp.
                const int64_t wanted = int64_t(m_inputLatency) - int64_t(d->latency);
                const int32_t delay = int32_t(std::clamp<int64_t>(wanted, 0, CDSPModDelay::kMaxDelay));
                // Out of memory, the environment's remaining channels go without a line; the
                // trimming loop below removes an entry left null.
                if (j >= env->compensation.count() && !env->compensation.add(nullptr))
                    break;
                CAudioLinkCompensation*& record = env->compensation[j];
                // A new rate starts the line afresh, in the record it has.
                const bool fresh = !record || recreate;
                if (!record)
                    record = takeCompensation();
                if (!record)
                    break;
                if (fresh)
                {
                    record->follow = CAudioHistoryFollow{};
                    CAudioBufferPool* rings = m_context && m_context->ringPool ? m_context->ringPool : m_pool;
                    record->delay.init(rings, kCompensationBlockSize, fade, compInput, fade);
                }
                else if (record->channel != d->channel || record->group != d->group)
                {
                    // Records are matched by position, so this one may have served another
                    // channel; its old samples must not sound in the new one.
                    record->delay.reset();
                    record->follow.drop();
                }
                record->channel = d->channel;
                record->group = d->group;
                record->port = port->id;
                record->descriptor = d;
                // A change of delay reads the ring: made whole first when the line follows the history.
                if (delay != record->delay.delay() || record->delay.isFading())
                    record->follow.settle(record->delay, inputHistory());
                record->delay.setDelay(delay);
                m_compensation.add(record);
                ++j;
            }
            // Removes the entries that got no channel in this pass, including those left over
            // after an early break.
            while (env->compensation.count() > j)
            {
                keepCompensation(env->compensation[env->compensation.count() - 1]);
                env->compensation.removeAt(env->compensation.count() - 1);
            }
        }
    }
    m_compensation.add(nullptr);
    m_compensates = m_compensation[0] ? 1 : 0;
}

CAudioLinkCompensation* CAudioProcessBase::takeCompensation() noexcept
{
    if (const int n = m_spareCompensation.count(); n > 0)
    {
        CAudioLinkCompensation* record = m_spareCompensation[n - 1];
        m_spareCompensation.removeAt(n - 1);
        return record;
    }
    return new CAudioLinkCompensation();
}

// The spare list does not grow here: beyond the room made by reserveCompensation a record is
// deleted, so returning one needs no allocation. A null record is accepted because
// rebuildCompensation can leave one after a failure.
void CAudioProcessBase::keepCompensation(CAudioLinkCompensation* record) noexcept
{
    if (!record)
        return;
    if (m_spareCompensation.count() >= m_spareCompensation.capacity())
    {
        delete record;
        return;
    }
    record->delay.reset(); // its blocks go back to the buffer pool
    record->follow.drop();
    record->descriptor = nullptr;
    (void)m_spareCompensation.add(record); // within the room
}

// Makes room for every owned record to be spare at once, plus the closing null in m_compensation,
// then tops up the spares. For 6 records with 2 in use and 1 spare, it reserves 6 and 7 places and
// creates 3 records.
void CAudioProcessBase::reserveCompensation(int32_t records) noexcept
{
    int32_t inUse = 0;
    for (CAudioProcessPort* port : m_ports)
        for (CAudioChannelEnv* env : port->envs)
            inUse += env->compensation.count();
    const int32_t owned = std::max(records, inUse + m_spareCompensation.count());
    if (!m_spareCompensation.reserve(owned) || !m_compensation.reserve(owned + 1))
        return;
    while (inUse + m_spareCompensation.count() < records)
    {
        auto* record = new CAudioLinkCompensation();
        if (!record)
            return;
        (void)m_spareCompensation.add(record); // within the room
    }
}

// At 48000 Hz a longest delay of 100 still needs 720 samples for the fade, while one of 2000 stays
// 2000.
int32_t CAudioProcessBase::longestCompensationLine(double rate, int32_t longestDelay) noexcept
{
    // A fresh line's ring holds its fade too (rebuildCompensation's minimum capacity).
    const int32_t fade = std::clamp(roundToI32(rate * kCompensationFadeSeconds), 1, CDSPModDelay::kMaxDelay);
    return std::max(longestDelay, fade);
}

// The base version counts no lines for the node itself and adds up its children's, so a node
// without children returns 0.
int32_t CAudioProcessBase::compensationLinesAtMost(int32_t channels) const noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    int32_t lines = 0;
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            lines += list[i]->compensationLinesAtMost(channels);
    return lines;
}

bool CAudioProcessBase::mayAddLatency() const noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    for (int32_t i = 0; i < n; ++i)
        if (list[i] && list[i]->mayAddLatency())
            return true;
    return false;
}

// Adds the node's channels, what the children hold, and the largest extra need of a single child
// while it runs. For 2 channels and children holding 2 and 3 but needing up to 5 and 4, that is 2
// + 2 + 3 + 3 = 10.
int32_t CAudioProcessBase::blockBuffersAtMost(int32_t channels) const noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    int32_t buffers = channels;
    int32_t running = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!list[i])
            continue;
        const int32_t held = list[i]->blockBuffersHeld(channels);
        buffers += held;
        running = std::max(running, list[i]->blockBuffersAtMost(channels) - held);
    }
    return buffers + running;
}

// Counts the environments of the children and below; the node's own are left to its parent's
// count.
int32_t CAudioProcessBase::inputEnvsAtMost() const noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    int32_t envs = 0;
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            envs += CAudioPortMirror::kPorts + list[i]->inputEnvsAtMost();
    return envs;
}

// A node without children is taken to hold its full need, so it adds no running extra in its
// parent's blockBuffersAtMost.
int32_t CAudioProcessBase::blockBuffersHeld(int32_t channels) const noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    if (n <= 0)
        return blockBuffersAtMost(channels);
    int32_t buffers = channels;
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            buffers += list[i]->blockBuffersHeld(channels);
    return buffers;
}

// The call stands before "&& ok", so after one failure the remaining lines still get their rings.
// The null test is for the entry that closes m_compensation; the spare list takes no null.
bool CAudioProcessBase::reserveOwnCompensationRings(double rate, int32_t longestDelay) noexcept
{
    const int32_t longest = longestCompensationLine(rate, longestDelay);
    bool ok = true;
    for (CAudioLinkCompensation* record : m_compensation)
        ok = (!record || record->delay.reserveRing(kCompensationBlockSize, longest)) && ok;
    for (CAudioLinkCompensation* record : m_spareCompensation)
        ok = record->delay.reserveRing(kCompensationBlockSize, longest) && ok;
    return ok;
}

bool CAudioProcessBase::reserveCompensationRings(double rate, int32_t longestDelay) noexcept
{
    bool ok = reserveOwnCompensationRings(rate, longestDelay);
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            ok = list[i]->reserveCompensationRings(rate, longestDelay) && ok;
    return ok;
}

// Replaces the link's buffer by one delayed by the record's delay. With no buffer, or when no copy
// can be allocated, the descriptor is left as it is.
void CAudioProcessBase::compensateLink(CAudioLinkCompensation* record) noexcept
{
    double* in = record->descriptor->buffer;
    if (!in)
        return;
    // A buffer nobody else reads is delayed in place; a shared one gets a copy of its own.
    double* out =
        CAudioBufferPool::refCount(in) == 1 ? in : m_pool->allocate(int32_t(m_blockLength * sizeof(double)));
    if (!out)
        return;
    const int32_t n = int32_t(m_blockLength);
    CAudioInputHistory* history = inputHistory();
    // With a chunk starting at sample 10000 and a delay of 192, the history is read from 9808.
    if (record->follow.follows(record->delay, history, in, n))
    {
        // The ring holds the history's samples: its tap is the history's, read in place.
        history->read(record->follow.channel, history->chunkStart() - record->delay.delay(), out, n);
    }
    else
    {
        // The length is taken before process, so noteWritten learns the one the ring had before
        // this block.
        const int32_t ring = record->delay.ringLength();
        record->delay.process(in, out, n);
        record->follow.noteWritten(record->delay, history, in, n, ring);
    }
    if (out != in)
    {
        // Gives back this node's reference to the shared buffer, which its other readers still
        // hold; the slot then owns the copy.
        CAudioBufferPool::release(in);
        record->descriptor->buffer = out;
    }
}

// Feeds the line without producing delayed output, leaving the link's buffer untouched. A line
// that follows the input history needs no write of its own.
void CAudioProcessBase::takeLinkSamples(CAudioLinkCompensation* record, const double* in) noexcept
{
    const int32_t n = int32_t(m_blockLength);
    CAudioInputHistory* history = inputHistory();
    if (record->follow.follows(record->delay, history, in, n))
        return;
    const int32_t ring = record->delay.ringLength();
    record->delay.write(in, n);
    record->follow.noteWritten(record->delay, history, in, n, ring);
}

} // namespace zek
