// Junctions and the end of the graph. CModNode passes every input channel on unchanged under its own id,
// group and latency (named points that links and bypass states refer to). CModOutput ends the graph: the
// wrapper gathers its inputs and copies them to the host; the process itself only reports the graph's
// total latency.
// Threads: as every routing process's: built on the thread that builds the graph, updated and run on the
// thread that runs it (the audio thread while the host processes); it moves buffers by reference and
// allocates nothing but pool buffers.
#pragma once

#include "CAudioRoutingHost.h"

namespace zek
{

class CModNode : public CAudioRoutingProcess
{
public:
    void update(CAudioRoutingHost& host) noexcept override;
    void process(CAudioRoutingHost& host) noexcept override;
};

class CModOutput : public CAudioRoutingProcess
{
public:
    void update(CAudioRoutingHost& host) noexcept override;
    // The wrapper drives preProcess and releaseBuffers itself; the process call has nothing to do.
    void process(CAudioRoutingHost& host) noexcept override;
};

} // namespace zek
