// The wrapper on a real instance tree, driven on a marked audio thread: after warm-up, blocks of 1 to 4096
// frames with hostile events (negative, equal, out of order, beyond the block, unknown indices) make no
// system allocation or free, lock no mutex and write nothing. The host points travel to the audio copies as
// the collector's pooled records (the framework's pool, which the main side frees), so pool calls are
// expected and not counted against the wrapper.
#include "RealtimeCounter.h"
#include "WrapperTestSupport.h"

#include <random>
#include <thread>

namespace
{

using namespace zek::test;

TEST(WrapperRealtime, BlocksWithHostileEventsStayOffTheSystem)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    HostBuffers io(2, 4096, false);
    std::mt19937 rng(2026);
    auto block = [&](int32_t frames)
    {
        const int32_t events = int32_t(rng() % 40);
        for (int32_t e = 0; e < events; ++e)
        {
            int32_t offset = int32_t(rng() % uint32_t(frames + 600)) - 300;
            if (e % 7 == 3)
                offset = e > 0 ? offset : 0; // runs of equal offsets come from the modulo as well
            const int32_t index = int32_t(rng() % 6) - 1; // -1 and 4 are not exported
            w.addEvent(offset, CAudioWrapperEvent::kParam, index, double(rng() % 1000) / 999.0);
        }
        w.processBlock(io.inPtr.data(), io.outPtr.data(), frames);
    };
    zek::test::RealtimeCounts counts;
    {
        zek::test::AudioThreadScope scope;
        // Every buffer size class a chunk can need, several times over (events cut chunks anywhere).
        for (int round = 0; round < 4; ++round)
            for (int32_t frames = 1; frames <= 4096; frames += 31)
                block(frames);
        // The most host points one chunk can apply: the whole event reserve at one offset. Each becomes one
        // of the collector's pooled records on its way to the audio copy until the next chunk start, so this
        // is the pool's high-water mark.
        for (int round = 0; round < 4; ++round)
        {
            for (int32_t e = 0; e < w.eventCapacity(); ++e)
                w.addEvent(0, CAudioWrapperEvent::kParam, e % 4, double(e % 100) / 99.0);
            w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
        }
        // A layout change applied on the audio thread, as the host glue does it.
        w.setChannelCounts(1, 0, 2);
        w.applyPendingLayout();
        block(300);
        w.setChannelCounts(2, 0, 2);
        w.applyPendingLayout();
        block(300);
        zek::test::resetRealtimeCounts();
        for (int k = 0; k < 10000; ++k)
        {
            if (k % 2500 == 1)
            {
                w.setChannelCounts(1 + k % 2, 0, 2);
                w.applyPendingLayout();
            }
            block(1 + int32_t(rng() % 4096));
        }
        counts = zek::test::realtimeCounts();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
}

// As a host runs it: the blocks on a thread of their own, while the main thread runs no timer (a host
// without an editor open gives the instance none) and so never frees what the audio thread hands it. The
// records of host points are taken again by the audio thread once applied: after warm-up the pool is not
// called either.
TEST(WrapperRealtime, AHostsAudioThreadNeedsNoMainThreadToStayOffTheSystem)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    HostBuffers io(2, 1024, false);
    zek::test::RealtimeCounts counts;
    std::thread audio(
        [&]
        {
            zek::test::AudioThreadScope scope;
            std::mt19937 rng(7);
            auto block = [&](int32_t frames, int32_t events)
            {
                for (int32_t e = 0; e < events; ++e)
                    w.addEvent(int32_t(rng() % uint32_t(frames)), CAudioWrapperEvent::kParam, e % 4,
                               double(rng() % 1000) / 999.0);
                w.processBlock(io.inPtr.data(), io.outPtr.data(), frames);
            };
            for (int k = 0; k < 200; ++k)
                block(1 + int32_t(rng() % 1024), k % 2 ? w.eventCapacity() : 16);
            zek::test::resetRealtimeCounts();
            for (int k = 0; k < 10000; ++k)
                block(1 + int32_t(rng() % 1024), int32_t(rng() % 48));
            counts = zek::test::realtimeCounts();
        });
    audio.join();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(counts.poolCalls, 0u);
    // The main side still follows at its next entry.
    w.collector()->replayAudioChanges();
    w.stopProcessing();
}

} // namespace
