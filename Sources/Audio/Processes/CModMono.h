// Mono sum: every output channel carries the average of all input channels, under the input channels' ids
// and groups. One new buffer per block, passed on by reference to every output.
// Threads: as every routing process's: built on the thread that builds the graph, updated and run on the
// thread that runs it (the audio thread while the host processes); it moves buffers by reference and
// allocates nothing but pool buffers.
#pragma once

#include "CAudioRoutingHost.h"

namespace zek
{

class CModMono : public CAudioRoutingProcess
{
public:
    void update(CAudioRoutingHost& host) noexcept override;
    void process(CAudioRoutingHost& host) noexcept override;

private:
    int32_t m_inputCount = 0;
};

} // namespace zek
