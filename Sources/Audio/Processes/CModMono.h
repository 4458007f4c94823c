// Mono sum: every output channel carries the average of all input channels, under the input channels' ids
// and groups. One new buffer per block, passed on by reference to every output.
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
