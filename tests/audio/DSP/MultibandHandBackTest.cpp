// The shipped multiband correlation meter's bands beyond a lowered count: handed back by the blocks with what
// they hold of the audio thread's, and freed on the main thread, in turn with the blocks and beside them (the
// sanitizer builds run this program: a band freed while the blocks still use its memory, its pools' buffers
// or its parameters' lists shows there).
#include "MultibandMeterRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zek::test
{
namespace
{

TEST(MultibandHandBack, BandsBeyondALoweredCountAreFreedOnTheMainThread)
{
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    MultibandMeterRig meter(tree);
    ASSERT_NE(meter.main, nullptr);
    lowerAndRaiseAgain(meter);
}

// The editor changes the count and the main thread ticks while the blocks run on their own thread, without a
// pause between them: the bands of each count are made there beside the blocks, and those the blocks hand
// back freed there, and the last count ends as a meter of that count.
TEST(MultibandHandBack, BandsMadeAndFreedBesideTheBlocks)
{
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    MultibandMeterRig meter(tree);
    ASSERT_NE(meter.main, nullptr);
    meter.runOnAudioThread(2);
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            CPoolRealtimeScope realtime;
            while (!stop.load(std::memory_order_acquire))
                meter.runBlock();
        });
    for (int round = 0; round < 4; ++round)
        for (int32_t n : {8, 2, 16, 1, 12, 3, 9, 5, 1, 7})
        {
            meter.editBands(n);
            for (int tick = 0; tick < 3; ++tick)
            {
                std::this_thread::yield();
                meter.mainTick();
            }
        }
    stop.store(true, std::memory_order_release);
    audio.join();
    for (int turn = 0; turn < 2; ++turn)
    {
        meter.runOnAudioThread(2);
        meter.mainTick();
    }
    EXPECT_EQ(meter.bandCount(), 7);
    EXPECT_EQ(meter.split()->madeBandCount(), 7);
    meter.instance.clearMeters();
    meter.runOnAudioThread(8);
    EXPECT_EQ(meter.highestBandHeard(), 6);
}

} // namespace
} // namespace zek::test
