// The test bundle's process call under the real-time counter: after warm-up, ten thousand calls in 32 and
// 64 bits with automation on every parameter make no system allocation, free, mutex lock or write.
#include "GlueBundle.h"
#include "HostObjects.h"
#include "RealtimeCounter.h"

#include <random>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(GlueRealtime, ProcessCallsStayOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    GlueBundle bundle;
    ASSERT_TRUE(bundle.plugin);
    IAudioProcessor* processor = bundle.plugin->processor();
    ASSERT_TRUE(bundle.plugin->activateAllBuses(true));
    ASSERT_EQ(bundle.plugin->setActive(true), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);

    // Host-side objects are made up front: only the plug-in's side is counted.
    constexpr int kChangeSets = 16;
    constexpr int32 kMaxFrames = 1024;
    std::mt19937 rng(7);
    std::vector<IPtr<zek::test::vst3::ParameterChanges>> changeSets;
    for (int s = 0; s < kChangeSets; ++s)
    {
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        for (ParamID id : {0u, 1u, 2u, 3u})
            for (int p = 0; p < 40; ++p)
                changes->add(id, int32(rng() % kMaxFrames), double(rng() % 1000) / 999.0);
        changeSets.push_back(changes);
    }
    std::vector<float> f[4];
    std::vector<double> d[4];
    float* fp[4];
    double* dp[4];
    for (int c = 0; c < 4; ++c)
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
        inputs[1].silenceFlags = (k / 50) % 2 == 0 ? 0x3 : 0x0;
        output.numChannels = 2;
        if (is64)
        {
            inputs[0].channelBuffers64 = dp;
            inputs[1].channelBuffers64 = dp + 2;
            output.channelBuffers64 = dp + 2;
        }
        else
        {
            inputs[0].channelBuffers32 = fp;
            inputs[1].channelBuffers32 = fp + 2;
            output.channelBuffers32 = fp + 2;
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
        for (int k = 0; k < 10000; ++k)
            ASSERT_EQ(call(k), kResultOk);
        counts = realtimeCounts();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    ASSERT_EQ(processor->setProcessing(false), kResultOk);

    // The counter sees inside the module: a state save (zlib's buffers) on a marked thread is counted. The
    // host's stream is grown beforehand, so that its own storage is not what gets counted.
    auto stream = owned(new zek::test::vst3::MemoryStream(std::vector<uint8>(65536)));
    {
        AudioThreadScope scope;
        resetRealtimeCounts();
        ASSERT_EQ(bundle.plugin->component()->getState(stream), kResultOk);
        counts = realtimeCounts();
    }
    EXPECT_GT(counts.allocs, 0u);
}

} // namespace
} // namespace zek::test
