// The test bundle's process call under the real-time counter: after warm-up, ten thousand calls in 32 and
// 64 bits with automation on every parameter make no system allocation, free, mutex lock or write.
#include "AutomatedProcessCalls.h"
#include "GlueBundle.h"
#include "HostObjects.h"
#include "RealtimeCounter.h"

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
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(bundle.plugin->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);

    // Host-side objects are made up front: only the plug-in's side is counted. The sample size changes every
    // 100 calls, the sidechain is flagged silent every other 50, and the output writes over the sidechain.
    zek::test::vst3::AutomatedProcessCalls calls({.ids = {0u, 1u, 2u, 3u},
                                                  .pointsPerParam = 40,
                                                  .seed = 7,
                                                  .maxFrames = 1024,
                                                  .sampleSizeRun = 100,
                                                  .silentSidechainRun = 50,
                                                  .outputOverSidechain = true});
    const CountedCalls run =
        countAfterWarmUp(2000, 10000, [&](int k) { return calls.process(*processor, k) == kResultOk; });
    ASSERT_TRUE(run.allCallsOk);
    RealtimeCounts counts = run.counts;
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

// A host that sends blocks longer than the largest it announced: they are processed in pieces no longer than
// the announced size, and still nothing is allocated, freed, locked or written on the audio thread.
TEST(GlueRealtime, BlocksLongerThanAnnouncedStayOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    GlueBundle bundle;
    ASSERT_TRUE(bundle.plugin);
    IAudioProcessor* processor = bundle.plugin->processor();
    ASSERT_TRUE(bundle.plugin->activateAllBuses(true));
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(bundle.plugin->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    zek::test::vst3::AutomatedProcessCalls calls({.ids = {0u, 1u, 2u, 3u},
                                                  .pointsPerParam = 40,
                                                  .seed = 11,
                                                  .maxFrames = 8192,
                                                  .sampleSizeRun = 100,
                                                  .silentSidechainRun = 50,
                                                  .outputOverSidechain = true});
    const CountedCalls run =
        countAfterWarmUp(500, 2000, [&](int k) { return calls.process(*processor, k) == kResultOk; });
    ASSERT_TRUE(run.allCallsOk);
    EXPECT_EQ(run.counts.allocs, 0u);
    EXPECT_EQ(run.counts.frees, 0u);
    EXPECT_EQ(run.counts.mutexLocks, 0u);
    EXPECT_EQ(run.counts.writes, 0u);
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
}

} // namespace
} // namespace zek::test
