// Junctions and the end of the graph. CModNode passes every input channel on unchanged under its own id,
// group and latency (named points that links and bypass states refer to). CModOutput ends the graph: the
// wrapper gathers its inputs and copies them to the host; the process itself only reports the graph's
// total latency.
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
