// Sidechain routing. CModSidechain picks, per channel, which input channel feeds it ("source"), drops muted
// channels ("mute") and substitutes anti-denormal noise for sources that are not present. CModSidechainMute
// drops the channels whose "enable" is on and publishes one noise channel when nothing is left. Both read
// their per-channel switches at element = channel id of group 0, whatever their own position.
// Threads: as every routing process's: built on the thread that builds the graph, updated and run on the
// thread that runs it (the audio thread while the host processes); it moves buffers by reference and
// allocates nothing but pool buffers.
#pragma once

#include "CAntiDenormNoise.h"
#include "CAudioRoutingHost.h"

namespace zek
{

class CModSidechain : public CAudioRoutingProcess
{
public:
    int32_t init(CAudioRoutingHost& host) noexcept override;
    void allocParams(CAudioRoutingHost& host) noexcept override;
    void update(CAudioRoutingHost& host) noexcept override;
    void process(CAudioRoutingHost& host) noexcept override;
    // Only while every output is a routed one (no noise output).
    int32_t passPlan(const int32_t** sources) const noexcept override
    {
        *sources = m_slot;
        return m_routedCount == m_outputCount ? m_routedCount : -1;
    }

    // Recomputes the selection from the input layout and the parameters.
    void route(CAudioRoutingHost& host) noexcept;

    int32_t noiseCount() const noexcept { return m_outputCount - m_routedCount; }
    const CAntiDenormNoiseState& noiseState() const noexcept { return m_noise; }

private:
    const CAudioParamStorage* m_source = CAudioParamStorage::empty();
    uint32_t m_sourceMask = 0;
    const CAudioParamStorage* m_mute = CAudioParamStorage::empty();
    uint32_t m_muteMask = 0;
    CAntiDenormNoiseState m_noise;
    // Outputs: the routed ones first (fed by m_slot), then the noise ones.
    int32_t m_slot[kAudioMaxChannels] = {};
    int32_t m_routedCount = 0;
};

class CModSidechainMute : public CAudioRoutingProcess
{
public:
    int32_t init(CAudioRoutingHost& host) noexcept override;
    void allocParams(CAudioRoutingHost& host) noexcept override;
    void update(CAudioRoutingHost& host) noexcept override;
    void process(CAudioRoutingHost& host) noexcept override;
    // Only while some input is passed (no noise channel).
    int32_t passPlan(const int32_t** sources) const noexcept override
    {
        *sources = m_passed;
        return m_passedCount > 0 ? m_passedCount : -1;
    }

    void route(CAudioRoutingHost& host) noexcept;

    const CAntiDenormNoiseState& noiseState() const noexcept { return m_noise; }

private:
    const CAudioParamStorage* m_enable = CAudioParamStorage::empty();
    uint32_t m_enableMask = 0;
    CAntiDenormNoiseState m_noise;
    int32_t m_passed[kAudioMaxChannels] = {};
    int32_t m_passedCount = 0;
    // Id and group of the first input slot, under which the noise channel leaves.
    CAudioChannelKey m_first;
};

} // namespace zek
