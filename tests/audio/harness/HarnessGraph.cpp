/*
 * Drives a chain of audio processes block by block between a signal source and a recording sink.
 * The source lays out its channels when they have changed, fills a new buffer per channel and
 * installs it on its links; the sink copies what arrives and counts subnormal and non-finite
 * samples. buildProcesses() has to run before the first runBlock(), whose chain must list each
 * process after those that feed it.
 */
#include "HarnessGraph.h"

#include <cmath>
#include <xmmintrin.h>

namespace zek::test
{

void CHarnessSource::setChannels(std::vector<CAudioChannelKey> descs, double rate)
{
    m_descs = std::move(descs);
    m_rate = rate;
    m_dirty = true;
}

void CHarnessSource::process() noexcept
{
    m_blockLength = rootBlockLength;
    if (m_dirty)
    {
        layoutOutputs(m_rate, m_descs.data(), int32_t(m_descs.size()));
        m_dirty = false;
    }
    const int32_t n = m_blockLength;
    for (size_t c = 0; c < m_descs.size(); ++c)
    {
        // An empty block still gets a one-sample buffer, so a null here means that the allocation
        // failed.
        double* b = m_pool->allocate(n > 0 ? n : 1);
        published[c] = b;
        if (!b)
            continue;
        for (int32_t i = 0; i < n; ++i)
            b[i] = signal ? signal(int32_t(c), m_position + i) : 0.0;
        if (outputLinkCount() == 0)
        {
            CAudioBufferPool::release(b);
            continue;
        }
        if (outputLinkCount() > 1)
            CAudioBufferPool::retain(b, outputLinkCount() - 1);
        installOutput(m_descs[c].id, b);
    }
    if (m_descs.empty())
        setOutputBlockLength();
    // The position runs on across blocks: after blocks of 64 and 32 samples the next index is 96.
    m_position += n > 0 ? n : 0;
}

CHarnessSink::CHarnessSink(CAudioBufferPool* pool) noexcept : CAudioProcessBase(pool, "sink")
{
    m_data.resize(kAudioMaxChannels);
    for (auto& d : m_data)
        d.resize(8192);
}

void CHarnessSink::process() noexcept
{
    preProcess();
    lastBlock = m_blockLength;
    const Port& p = port(0);
    for (int32_t k = 0; k < p.count; ++k)
    {
        const double* b = p.channels[k].buffer;
        received[k] = b;
        // The count is read before releaseBuffers() below, while the sink still holds its input.
        receivedRefs[k] = b ? CAudioBufferPool::refCount(b) : 0;
        // Longer blocks are cut to the 8192 samples reserved per channel, while lastBlock keeps
        // the full length.
        const int32_t n = m_blockLength < 8192 ? m_blockLength : 8192;
        for (int32_t i = 0; i < n; ++i)
        {
            const double v = b ? b[i] : 0.0;
            m_data[size_t(k)][size_t(i)] = v;
            if (std::fpclassify(v) == FP_SUBNORMAL)
                ++subnormals;
            if (!std::isfinite(v))
                ++nonFinite;
        }
    }
    releaseBuffers();
}

void runBlock(CHarnessSource& source, const std::vector<CAudioProcessBase*>& chain, int32_t n) noexcept
{
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u); // FTZ | DAZ, as the wrapper sets them for the whole block
    source.rootBlockLength = n;
    source.process();
    for (CAudioProcessBase* p : chain)
    {
        p->rootBlockLength = n;
        p->process();
    }
    _mm_setcsr(saved);
}

// Every process has its parameters allocated before the first init() runs, hence two loops.
void buildProcesses(const std::vector<CAudioProcessBase*>& chain) noexcept
{
    for (CAudioProcessBase* p : chain)
        p->allocParams();
    for (CAudioProcessBase* p : chain)
        p->init();
}

} // namespace zek::test
