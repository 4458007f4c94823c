/*
 * Makes a plan's host-side objects once and reuses them for each call. The constructor fills the
 * change sets from a seeded generator and the channel buffers with a constant; process() picks
 * among them by k and points the buses at float or double data. The buses are members rewritten on
 * each call, so calls on one object must not overlap.
 */
#include "AutomatedProcessCalls.h"

#include <random>

namespace zek::test::vst3
{

AutomatedProcessCalls::AutomatedProcessCalls(const AutomationPlan& plan) : m_plan(plan)
{
    std::mt19937 rng(plan.seed);
    for (int s = 0; s < kChangeSets; ++s)
    {
        auto changes = owned(new ParameterChanges());
        // The remainder runs from 0 to 999, so dividing by 999.0 reaches both 0 and 1.
        for (const ParamID id : plan.ids)
            for (int p = 0; p < plan.pointsPerParam; ++p)
                changes->add(id, int32(rng() % uint32_t(plan.maxFrames)), double(rng() % 1000) / 999.0);
        m_changeSets.push_back(changes);
    }
    for (int c = 0; c < kChannels; ++c)
    {
        m_floats[c].assign(size_t(plan.maxFrames), 0.25f);
        m_doubles[c].assign(size_t(plan.maxFrames), 0.25);
        // The buses are given these raw pointers, so the vectors must not be resized afterwards.
        m_floatPtrs[c] = m_floats[c].data();
        m_doublePtrs[c] = m_doubles[c].data();
    }
}

tresult AutomatedProcessCalls::process(IAudioProcessor& processor, int k)
{
    // With sampleSizeRun 4, calls 0 to 3 use the plan's size and calls 4 to 7 the other.
    const bool flip = m_plan.sampleSizeRun > 0 && (k / m_plan.sampleSizeRun) % 2 == 1;
    const bool is64 = m_plan.is64 != flip;
    const bool silent = m_plan.silentSidechainRun > 0 && (k / m_plan.silentSidechainRun) % 2 == 0;
    const int outputChannel = m_plan.outputOverSidechain ? 2 : 4;
    m_inputs[0].numChannels = 2;
    m_inputs[1].numChannels = 2;
    m_inputs[1].silenceFlags = silent ? 0x3 : 0x0;
    m_output.numChannels = 2;
    if (is64)
    {
        m_inputs[0].channelBuffers64 = m_doublePtrs;
        m_inputs[1].channelBuffers64 = m_doublePtrs + 2;
        m_output.channelBuffers64 = m_doublePtrs + outputChannel;
    }
    else
    {
        m_inputs[0].channelBuffers32 = m_floatPtrs;
        m_inputs[1].channelBuffers32 = m_floatPtrs + 2;
        m_output.channelBuffers32 = m_floatPtrs + outputChannel;
    }
    ProcessData data;
    data.symbolicSampleSize = is64 ? kSample64 : kSample32;
    // With maxFrames 1024, call 1 has 7919 mod 1024 = 751, plus 1 = 752 frames; the 1 rules out an
    // empty block.
    data.numSamples = 1 + int32(uint32_t(k * 7919) % uint32_t(m_plan.maxFrames));
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = m_inputs;
    data.outputs = &m_output;
    data.inputParameterChanges = m_changeSets[size_t(k % kChangeSets)];
    return processor.process(data);
}

} // namespace zek::test::vst3
