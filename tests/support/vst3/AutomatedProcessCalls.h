// Process calls of a plug-in under heavy automation, as a real-time check makes them: every host-side object
// (the parameter change sets, the channel buffers, the buses) is made up front, so that a call allocates
// nothing on the host's side and only the plug-in's side is what a counter sees. Call k has a block length of
// 1 + (7919 k mod the largest block) frames and the change set k mod kChangeSets; the main input and the
// sidechain are two stereo buses of constant signal, the output one stereo bus.
#pragma once

#include "HostObjects.h"

#include <cstdint>
#include <vector>

namespace zek::test::vst3
{

struct AutomationPlan
{
    // The automated parameters: each change set holds `pointsPerParam` points of each, at random offsets
    // and values drawn from `seed`.
    std::vector<ParamID> ids;
    int pointsPerParam = 8;
    uint32_t seed = 7;
    int32 maxFrames = 1024;
    // The sample size of every call; with sampleSizeRun > 0, of the first run of that many calls, the sample
    // size alternating from run to run.
    bool is64 = false;
    int sampleSizeRun = 0;
    // > 0: the sidechain is flagged silent in every other run of this many calls, from the first.
    int silentSidechainRun = 0;
    // The output bus writes over the sidechain's buffers (in place) instead of buffers of its own.
    bool outputOverSidechain = false;
};

class AutomatedProcessCalls
{
public:
    static constexpr int kChangeSets = 16;

    explicit AutomatedProcessCalls(const AutomationPlan& plan);
    AutomatedProcessCalls(const AutomatedProcessCalls&) = delete;
    AutomatedProcessCalls& operator=(const AutomatedProcessCalls&) = delete;

    // Process call k, in the plan's sample size and sidechain state for k.
    tresult process(IAudioProcessor& processor, int k);

private:
    static constexpr int kChannels = 6; // main input, sidechain, output: two each

    AutomationPlan m_plan;
    std::vector<IPtr<ParameterChanges>> m_changeSets;
    std::vector<float> m_floats[kChannels];
    std::vector<double> m_doubles[kChannels];
    float* m_floatPtrs[kChannels] = {};
    double* m_doublePtrs[kChannels] = {};
    AudioBusBuffers m_inputs[2];
    AudioBusBuffers m_output;
};

} // namespace zek::test::vst3
