// Forced mono: with "enable" on only the first input channel leaves (the dual-mono after it doubles it);
// otherwise at most the first two, each in a group of its own (or in its input group with
// "use-input-groups"), so that the stacked definition after it treats each channel alone.
// Threads: as every routing process's: built on the thread that builds the graph, updated and run on the
// thread that runs it (the audio thread while the host processes); it moves buffers by reference and
// allocates nothing but pool buffers.
#pragma once

#include "CAudioRoutingHost.h"

namespace zek
{

class CModForceMono : public CAudioRoutingProcess
{
public:
    int32_t init(CAudioRoutingHost& host) noexcept override;
    void allocParams(CAudioRoutingHost& host) noexcept override;
    void update(CAudioRoutingHost& host) noexcept override;
    void process(CAudioRoutingHost& host) noexcept override;
    // Output k takes input channel k.
    int32_t passPlan(const int32_t** sources) const noexcept override;

    bool enabled() const noexcept { return m_enabled; }

private:
    const CAudioParamStorage* m_enable = CAudioParamStorage::empty();
    uint32_t m_enableMask = 0;
    bool m_useInputGroups = false;
    bool m_enabled = false;
};

} // namespace zek
