// The harness's graph ends and runner: a source that publishes test signals under given channel
// descriptors, a sink that keeps what reaches it, and a runner that processes a chain of processes per
// block the way the wrapper does: flush-to-zero and denormals-are-zero set for the block, the caller's
// control register restored afterwards, and the sink's samples scanned for subnormals.
#pragma once

#include "CAudioProcessBase.h"

#include <functional>
#include <vector>

namespace zek::test
{

// Publishes one new buffer per channel and block, filled by `signal` (channel slot, sample index within
// the whole run) or with zeros.
class CHarnessSource : public CAudioProcessBase
{
public:
    explicit CHarnessSource(CAudioBufferPool* pool) noexcept : CAudioProcessBase(pool, "source") {}

    void setChannels(std::vector<CAudioChannelKey> descs, double rate);
    void process() noexcept override;

    std::function<double(int32_t channel, int64_t index)> signal;
    // The buffers published in the last block, by channel slot.
    double* published[kAudioMaxChannels] = {};

private:
    std::vector<CAudioChannelKey> m_descs;
    double m_rate = 48000.0;
    bool m_dirty = true;
    int64_t m_position = 0;
};

// Keeps a copy of every channel of the last block (by slot of its main port) and of port 1 when linked.
class CHarnessSink : public CAudioProcessBase
{
public:
    explicit CHarnessSink(CAudioBufferPool* pool) noexcept;
    void process() noexcept override;

    int32_t channels() const noexcept { return port(0).count; }
    const CAudioChannelKey& desc(int32_t k) const noexcept { return port(0).channels[k].desc; }
    // Samples of slot k in the last block.
    const double* samples(int32_t k) const noexcept { return m_data[size_t(k)].data(); }
    // The buffer that arrived for slot k in the last block, and its reference count on arrival.
    const double* received[kAudioMaxChannels] = {};
    int32_t receivedRefs[kAudioMaxChannels] = {};
    int32_t lastBlock = 0;
    int64_t subnormals = 0;
    int64_t nonFinite = 0;

private:
    std::vector<std::vector<double>> m_data;
};

// Runs the processes in order for one block of n samples, under FTZ and DAZ; restores the caller's MXCSR.
void runBlock(CHarnessSource& source, const std::vector<CAudioProcessBase*>& chain, int32_t n) noexcept;

// Sets up processes before the first block: allocParams then init, as the graph builder does.
void buildProcesses(const std::vector<CAudioProcessBase*>& chain) noexcept;

} // namespace zek::test
