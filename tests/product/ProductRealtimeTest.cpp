// The product's process call under the real-time counter: after warm-up, thousands of calls in 32 and 64
// bits, of changing lengths, with automation on every exported parameter, make no system allocation, free,
// mutex lock or write.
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

TEST(ProductRealtime, ProcessCallsStayOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    ProductHost host;
    ASSERT_TRUE(host.ready());
    IAudioProcessor* processor = host.plugin->processor();
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(host.plugin->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);

    // Host-side objects are made up front: only the plug-in's side is counted.
    constexpr int kChangeSets = 16;
    constexpr int32 kMaxFrames = 1024;
    std::mt19937 rng(7);
    std::vector<IPtr<zek::test::vst3::ParameterChanges>> changeSets;
    for (int s = 0; s < kChangeSets; ++s)
    {
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        for (ParamID id = 0; id < 15; ++id)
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
    auto call = [&](int k)
    {
        const bool is64 = (k / 100) % 2 == 1;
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
            ASSERT_EQ(call(k), kResultOk);
        resetRealtimeCounts();
        for (int k = 0; k < 6000; ++k)
            ASSERT_EQ(call(k), kResultOk);
        counts = realtimeCounts();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    ASSERT_EQ(host.plugin->setActive(false), kResultOk);
}

} // namespace
} // namespace zek::test
