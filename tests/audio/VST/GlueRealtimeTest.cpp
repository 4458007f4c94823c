// The test bundle's process call under the real-time counter: after warm-up, ten thousand calls in 32 and
// 64 bits with automation on every parameter make no system allocation, free, mutex lock or write; the
// processing set-up and the arrangements made on a marked thread wait for nothing and touch no file.
#include "AutomatedProcessCalls.h"
#include "GlueBundle.h"
#include "HostObjects.h"
#include "RealtimeCounter.h"

#include <thread>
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

// A host may set up processing and set the arrangements on a thread it cares about (a real-time one): there
// neither waits for a lock that main-thread work holds (no mutex at all, no spin-lock wait) nor touches a
// file (the settings they depend on were read ahead); they may allocate what a new rate or layout needs.
// Every rate the product meets, both ways, realtime and offline, and the layouts a host proposes.
TEST(GlueRealtime, SetUpAndArrangementsOffTheMainThreadWaitForNothingAndTouchNoFile)
{
    ASSERT_TRUE(realtimeCounterActive());
    GlueBundle bundle;
    ASSERT_TRUE(bundle.plugin);
    IAudioProcessor* processor = bundle.plugin->processor();
    ASSERT_TRUE(bundle.plugin->activateAllBuses(true));
    using namespace SpeakerArr;
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    RealtimeCounts counts;
    int refused = 0;
    std::thread host(
        [&]
        {
            AudioThreadScope scope;
            resetRealtimeCounts();
            for (double from : rates)
                for (double to : rates)
                    for (double rate : {from, to})
                    {
                        ProcessSetup setup{rate == to ? kOffline : kRealtime, kSample32, 512, rate};
                        refused += processor->setupProcessing(setup) != kResultOk;
                    }
            struct Layout
            {
                SpeakerArrangement in[2];
                int32 ins;
                SpeakerArrangement out;
            };
            const Layout layouts[] = {{{kMono}, 1, kStereo},
                                      {{kStereo, kStereo}, 2, kStereo},
                                      {{kStereo, kMono}, 2, kStereo},
                                      {{0x3F}, 1, 0x3F},
                                      {{kStereo}, 1, kStereo}};
            for (const Layout& l : layouts)
            {
                SpeakerArrangement in[2] = {l.in[0], l.in[1]};
                SpeakerArrangement out = l.out;
                (void)processor->setBusArrangements(in, l.ins, &out, 1);
            }
            counts = realtimeCounts();
        });
    host.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.fileCalls, 0u);
    EXPECT_EQ(counts.writes, 0u);

    // What they left for the main thread (the labels, the editors' message) comes with its tick; the
    // instance then runs at the last rate.
    ASSERT_EQ(bundle.plugin->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    zek::test::vst3::AutomatedProcessCalls calls(
        {.ids = {0u, 1u}, .pointsPerParam = 4, .seed = 3, .maxFrames = 512});
    for (int k = 0; k < 16; ++k)
        ASSERT_EQ(calls.process(*processor, k), kResultOk);
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    ASSERT_EQ(bundle.plugin->setActive(false), kResultOk);
}

} // namespace
} // namespace zek::test
