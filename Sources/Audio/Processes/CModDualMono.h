// Dual mono: a one-channel input becomes two identical channels (ids: the input's and 1), every channel
// moves to group 0, and "lr-swap" exchanges the signals of the first two channels (their ids stay).
// Threads: as every routing process's: built on the thread that builds the graph, updated and run on the
// thread that runs it (the audio thread while the host processes); it moves buffers by reference and
// allocates nothing but pool buffers.
#pragma once

#include "CAudioRoutingHost.h"

namespace zek
{

class CModDualMono : public CAudioRoutingProcess
{
public:
    void allocParams(CAudioRoutingHost& host) noexcept override;
    void update(CAudioRoutingHost& host) noexcept override;
    void process(CAudioRoutingHost& host) noexcept override;
    int32_t passPlan(const int32_t** sources) const noexcept override
    {
        *sources = m_source;
        return m_outputCount;
    }

private:
    const CAudioParamStorage* m_swap = CAudioParamStorage::empty();
    uint32_t m_swapMask = 0;
    int32_t m_source[kAudioMaxChannels] = {};
};

} // namespace zek
