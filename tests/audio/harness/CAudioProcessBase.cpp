/*
 * Runs a process of an audio graph block by block, over links that carry channel layouts and
 * buffers from producer to consumer. layoutOutputs and installOutput write into the links; the
 * consumer's preProcess notices a new layout by a counter, rebuilds its ports, runs update and
 * then picks up the buffers. Producers must therefore install before the consumer's preProcess,
 * and releaseBuffers must wait until the consumer has finished reading. The producer owns its
 * links, and the consumer holds plain pointers to them.
 */
#include "CAudioProcessBase.h"

#include <algorithm>

namespace zek
{

// --- CAudioChannelEnv

void CAudioChannelEnv::setLayout(const CAudioChannelKey* d, int32_t n, double rate) noexcept
{
    // The laidOut test lets the first call through even when it brings the initial rate and count,
    // so the consumer is always told of a first layout.
    bool same = laidOut && rate == sampleRate && n == count;
    for (int32_t k = 0; same && k < n; ++k)
        same = d[k] == descs[k];
    if (same)
        return;
    if (configCounter)
        ++*configCounter;
    laidOut = true;
    sampleRate = rate;
    count = n;
    for (int32_t k = 0; k < n; ++k)
        descs[k] = d[k];
}

// --- CAudioMixAccumulator

void CAudioMixAccumulator::releaseTemporary() noexcept
{
    if (m_ownsFirst)
        CAudioBufferPool::release(m_pending[0]);
    m_ownsFirst = false;
}

bool CAudioMixAccumulator::add(double* source) noexcept
{
    if (m_count < 3)
    {
        m_pending[m_count++] = source;
        return true;
    }
    double* t = m_pool->allocate(m_samples);
    if (!t)
        return false;
    ++m_temporaries;
    // With sources a to g, d folds a+b+c+d into one temporary and g folds that with e and f into a
    // second. The old temporary is an input of this loop, so it can be released only afterwards.
    for (int32_t i = 0; i < m_samples; ++i)
        t[i] = m_pending[0][i] + m_pending[1][i] + m_pending[2][i] + source[i];
    releaseTemporary();
    m_pending[0] = t;
    m_ownsFirst = true;
    m_count = 1;
    return true;
}

double* CAudioMixAccumulator::finish(double gain) noexcept
{
    if (m_count == 0)
        return nullptr;
    double* out = m_pool->allocate(m_samples);
    if (out)
        for (int32_t i = 0; i < m_samples; ++i)
        {
            double s = m_pending[0][i];
            for (int32_t k = 1; k < m_count; ++k)
                s += m_pending[k][i];
            out[i] = s * gain;
        }
    // Runs even when the output allocation failed, so the temporary goes back to the pool either
    // way. The caller's sources are not released.
    releaseTemporary();
    m_count = 0;
    return out;
}

// --- CAudioProcessBase

CAudioProcessBase::CAudioProcessBase(CAudioBufferPool* pool, const char* n) noexcept : m_pool(pool)
{
    name.setFromCString(n);
    m_ports[1].number = 1;
}

CAudioProcessBase::~CAudioProcessBase()
{
    // Buffers still installed for consumers that never ran are dropped with the links.
    for (auto& env : m_outLinks)
        for (double*& b : env->buffers)
        {
            CAudioBufferPool::release(b);
            b = nullptr;
        }
}

void CAudioProcessBase::linkTo(CAudioProcessBase& consumer, int32_t port)
{
    // Each environment is its own heap object, so the consumer's pointer stays valid when
    // m_outLinks grows.
    m_outLinks.push_back(std::make_unique<CAudioChannelEnv>());
    CAudioChannelEnv* env = m_outLinks.back().get();
    env->configCounter = &consumer.m_configCounter;
    consumer.m_inLinks.push_back({env, port});
}

const CAudioPortChannel* CAudioProcessBase::portChannels(int32_t number, int32_t* count) const noexcept
{
    *count = 0;
    bool linked = false;
    for (const InLink& link : m_inLinks)
        linked = linked || link.port == number;
    if (!linked || number < 0 || number > 1)
        return nullptr;
    *count = m_ports[number].count;
    return m_ports[number].channels;
}

// Bits add up until runUpdate clears them: changes with masks 1 and 4 before one block reach
// update as 5.
void CAudioProcessBase::changeParam(int32_t index, uint32_t groupMask) noexcept
{
    for (const MaskBinding& m : m_masks)
        if (m.index == index)
            *m.mask |= groupMask;
    m_updateFlag = true;
}

void CAudioProcessBase::rebuildInputLayout() noexcept
{
    m_inputRate = 1.0;
    m_inputLatency = 0;
    bool first = true;
    for (Port& p : m_ports)
        p.count = 0;
    for (const InLink& link : m_inLinks)
    {
        if (!link.env->laidOut)
            continue;
        if (first)
            m_inputRate = link.env->sampleRate;
        first = false;
        Port& p = m_ports[link.port];
        for (int32_t k = 0; k < link.env->count; ++k)
        {
            const CAudioChannelKey& d = link.env->descs[k];
            m_inputLatency = std::max(m_inputLatency, d.latency);
            bool dup = false;
            for (int32_t j = 0; j < p.count; ++j)
                dup = dup || p.channels[j].desc.id == d.id;
            // The id later indexes the link's buffers array, so an id outside it must not enter
            // the port.
            if (dup || p.count == kAudioMaxChannels || d.id < 0 || d.id >= kAudioMaxChannels)
            {
                ++m_duplicates;
                continue;
            }
            p.channels[p.count] = {d, nullptr};
            p.source[p.count++] = link.env;
        }
    }
    // Channels keyed by id: slot order follows the ids.
    for (Port& p : m_ports)
        for (int32_t i = 1; i < p.count; ++i)
            for (int32_t j = i; j > 0 && p.channels[j].desc.id < p.channels[j - 1].desc.id; --j)
            {
                // The source link moves with its channel, because preProcess fetches the buffer of
                // slot k through source[k].
                std::swap(p.channels[j], p.channels[j - 1]);
                std::swap(p.source[j], p.source[j - 1]);
            }
}

void CAudioProcessBase::runUpdate() noexcept
{
    // After a layout change every group counts as changed, whatever bits were set. The masks and
    // m_layoutChanged are cleared only after update, which is the one that reads them.
    if (m_forceUpdate)
        for (const MaskBinding& m : m_masks)
            *m.mask = ~0u;
    ++m_updates;
    update();
    m_forceUpdate = false;
    for (const MaskBinding& m : m_masks)
        *m.mask = 0;
    m_layoutChanged = false;
    m_updateFlag = false;
}

void CAudioProcessBase::preProcess() noexcept
{
    m_blockLength = m_inLinks.empty() ? rootBlockLength : m_inLinks[0].env->blockLength;
    // m_seenConfig starts at ~0 and the counter at 0, so the first block takes this path even
    // without inputs. The ports must be rebuilt before update sees them.
    if (m_configCounter != m_seenConfig)
    {
        m_seenConfig = m_configCounter;
        rebuildInputLayout();
        m_layoutChanged = true;
        m_forceUpdate = true;
        runUpdate();
    }
    else if (m_updateFlag)
        runUpdate();
    for (Port& p : m_ports)
        for (int32_t k = 0; k < p.count; ++k)
            p.channels[k].buffer = p.source[k]->buffers[p.channels[k].desc.id];
}

void CAudioProcessBase::releaseBuffers() noexcept
{
    // Walks the links rather than the ports, so buffers of channels ignored as duplicates are
    // released too. Clearing the slots keeps the next install from counting as an overwrite.
    for (const InLink& link : m_inLinks)
        for (double*& b : link.env->buffers)
        {
            CAudioBufferPool::release(b);
            b = nullptr;
        }
    for (Port& p : m_ports)
        for (int32_t k = 0; k < p.count; ++k)
            p.channels[k].buffer = nullptr;
}

void CAudioProcessBase::layoutOutputs(double rate, const CAudioChannelKey* descs, int32_t count) noexcept
{
    m_outRate = rate;
    m_outCount = count;
    for (int32_t k = 0; k < count; ++k)
        m_outDescs[k] = descs[k];
    for (auto& env : m_outLinks)
        env->setLayout(descs, count, rate);
}

void CAudioProcessBase::installOutput(int32_t channelId, double* buffer) noexcept
{
    if (channelId < 0 || channelId >= kAudioMaxChannels)
    {
        ++m_overwrites;
        return;
    }
    // All links get the same pointer and no reference is added here, while each consumer releases
    // its slot once. With three links the buffer must therefore carry three references.
    for (auto& env : m_outLinks)
    {
        if (env->buffers[channelId])
            ++m_overwrites;
        env->buffers[channelId] = buffer;
        env->blockLength = m_blockLength;
    }
}

void CAudioProcessBase::setOutputBlockLength() noexcept
{
    for (auto& env : m_outLinks)
        env->blockLength = m_blockLength;
}

double* CAudioProcessBase::mixBuffers(double* const* sources, int32_t count, double gain) noexcept
{
    CAudioMixAccumulator mix(m_pool, m_blockLength);
    // On a failed add the accumulator's destructor releases its temporary, and
    // m_lastMixTemporaries keeps the value of the previous mix.
    for (int32_t k = 0; k < count; ++k)
        if (!mix.add(sources[k]))
            return nullptr;
    double* out = mix.finish(gain);
    m_lastMixTemporaries = mix.temporariesMade();
    return out;
}

void CAudioProcessBase::allocParam(int32_t index, const CAudioParamStorage** storage, uint32_t* mask) noexcept
{
    // Definitions have to be in place before this call; when an index was defined twice, the last
    // one wins.
    const CAudioParamStorage* found = emptyAudioParamStorage();
    for (const ParamDef& d : m_paramDefs)
        if (d.index == index)
            found = d.storage;
    *storage = found;
    *mask = 0;
    // The pointer is kept and runUpdate writes through it, so the mask must outlive its use by
    // this process.
    m_masks.push_back({index, mask});
}

void CAudioProcessBase::setGraphLatency(int32_t samples) noexcept
{
    if (audioEnv)
        audioEnv->latency = samples;
}

} // namespace zek
