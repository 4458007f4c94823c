// The product's process call under the real-time counter: after warm-up, thousands of calls in 32 and 64
// bits, of changing lengths, with automation on every exported parameter (the bypass and the switches
// included, so that the graph re-sequences all the time), make no system allocation, free, mutex lock or
// write.
#include "HostObjects.h"
#include "ProductHost.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kMaxFrames = 1024;

std::vector<ParamID> exportedIds(IEditController* controller)
{
    std::vector<ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk &&
            !(info.flags & ParameterInfo::kIsProgramChange))
            ids.push_back(info.id);
    }
    return ids;
}

// Runs warm-up calls, then counts the plug-in's side of `calls` process calls in one sample size.
RealtimeCounts countProcessCalls(ProductHost& host, bool is64, int calls)
{
    IAudioProcessor* processor = host.plugin->processor();
    ProcessSetup setup{kRealtime, is64 ? kSample64 : kSample32, kMaxFrames, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(host.plugin->setActive(true), kResultOk);
    EXPECT_EQ(processor->setProcessing(true), kResultOk);

    // Host-side objects are made up front: only the plug-in's side is counted.
    constexpr int kChangeSets = 16;
    const std::vector<ParamID> ids = exportedIds(host.controller());
    EXPECT_EQ(ids.size(), 15u);
    std::mt19937 rng(is64 ? 11 : 7);
    std::vector<IPtr<zek::test::vst3::ParameterChanges>> changeSets;
    for (int s = 0; s < kChangeSets; ++s)
    {
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        for (ParamID id : ids)
            for (int p = 0; p < 8; ++p)
                changes->add(id, int32(rng() % kMaxFrames), double(rng() % 1000) / 999.0);
        changeSets.push_back(changes);
    }
    std::vector<float> f[6];
    std::vector<double> d[6];
    float* fp[6];
    double* dp[6];
    for (int c = 0; c < 6; ++c)
    {
        f[c].assign(kMaxFrames, 0.25f);
        d[c].assign(kMaxFrames, 0.25);
        fp[c] = f[c].data();
        dp[c] = d[c].data();
    }
    AudioBusBuffers inputs[2];
    AudioBusBuffers output;
    inputs[0].numChannels = 2;
    inputs[1].numChannels = 2;
    output.numChannels = 2;
    if (is64)
    {
        inputs[0].channelBuffers64 = dp;
        inputs[1].channelBuffers64 = dp + 2;
        output.channelBuffers64 = dp + 4;
    }
    else
    {
        inputs[0].channelBuffers32 = fp;
        inputs[1].channelBuffers32 = fp + 2;
        output.channelBuffers32 = fp + 4;
    }
    auto call = [&](int k)
    {
        ProcessData data;
        data.symbolicSampleSize = is64 ? kSample64 : kSample32;
        data.numSamples = 1 + int32(uint32(k * 7919) % kMaxFrames);
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = &output;
        data.inputParameterChanges = changeSets[size_t(k % kChangeSets)];
        return processor->process(data);
    };

    RealtimeCounts counts;
    {
        AudioThreadScope scope;
        for (int k = 0; k < 2000; ++k)
            EXPECT_EQ(call(k), kResultOk);
        resetRealtimeCounts();
        for (int k = 0; k < calls; ++k)
            EXPECT_EQ(call(k), kResultOk);
        counts = realtimeCounts();
    }
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(host.plugin->setActive(false), kResultOk);
    return counts;
}

TEST(ProductRealtime, ProcessCallsStayOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    ProductHost host;
    ASSERT_TRUE(host.ready());
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    for (const bool is64 : {false, true})
    {
        const RealtimeCounts counts = countProcessCalls(host, is64, 6000);
        EXPECT_EQ(counts.allocs, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.frees, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.mutexLocks, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.writes, 0u) << (is64 ? "64" : "32");
    }
}

} // namespace
} // namespace zek::test
