// Chooses the two signals the correlation meter compares: from the main input (channel ids 0 and 1, left and
// right) and input port 1 (ids 2 and 3, the sidechain's left and right) it picks a primary and a secondary
// channel by id and publishes them, by reference, as output channels 0 and 1.
//
// A pick that names no present channel makes both outputs carry the main input's first channel (the meter
// then compares a channel with itself). "S Left" (2) with a port 1 of fewer than three channels falls back to
// id 1, as the product always did.
// Threads: as every routing process's: built on the thread that builds the graph, updated and run on the
// thread that runs it (the audio thread while the host processes); it moves buffers by reference and
// allocates nothing but pool buffers.
#pragma once

#include "CAudioRoutingHost.h"

namespace zek
{

class CModMeterCorrRemap : public CAudioRoutingProcess
{
public:
    enum Param : int32_t
    {
        kPrimary = 0,   // 0 left, 1 right
        kSecondary = 1, // 0 left, 1 right, 2 sidechain left, 3 sidechain right
    };

    void allocParams(CAudioRoutingHost& host) noexcept override;
    // Always recomputes the picks (layout or parameter change alike) and lays out the two outputs.
    void update(CAudioRoutingHost& host) noexcept override;
    void process(CAudioRoutingHost& host) noexcept override;

private:
    // The slot of channel id k on the main input or port 1 (port1 null when the process has no port 1).
    static const CAudioPortChannel* pick(CAudioRoutingHost& host, const CAudioPortChannel* port1,
                                         int32_t port1Count, int32_t k) noexcept;

    const CAudioParamStorage* m_primary = CAudioParamStorage::empty();
    uint32_t m_primaryMask = 0;
    const CAudioParamStorage* m_secondary = CAudioParamStorage::empty();
    uint32_t m_secondaryMask = 0;
    const CAudioPortChannel* m_primarySlot = nullptr;
    const CAudioPortChannel* m_secondarySlot = nullptr;
};

} // namespace zek
