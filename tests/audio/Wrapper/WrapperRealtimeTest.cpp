// The wrapper on a real instance tree, driven on a marked audio thread: after warm-up, blocks of 1 to 4096
// frames with hostile events (negative, equal, out of order, beyond the block, unknown indices) make no
// system allocation or free, lock no mutex and write nothing, on the thread that made the instance and on a
// thread of their own.
#include "CAppData.h"
#include "RealtimeCounter.h"
#include "ScratchFolder.h"
#include "WrapperTestSupport.h"

#include <cstdlib>
#include <random>
#include <thread>

namespace
{

using namespace zek::test;

// Warms the instance up on the calling thread (every buffer size class a chunk can need, the collector's
// record high-water mark, a layout change), then counts 10^4 hostile blocks of 1 to 4096 frames.
zek::test::RealtimeCounts runHostileBlocks(TestWrapper& w)
{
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
    zek::test::AudioThreadScope scope;
    // Every buffer size class a chunk can need, several times over (events cut chunks anywhere).
    for (int round = 0; round < 4; ++round)
        for (int32_t frames = 1; frames <= 4096; frames += 31)
            block(frames);
    // The most host points one chunk can apply: the whole event reserve at one offset. Each becomes one of
    // the collector's records on its way to the audio copy until the next chunk start, so this is the
    // records' high-water mark.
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
    return zek::test::realtimeCounts();
}

void expectOffTheSystem(const zek::test::RealtimeCounts& counts)
{
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
}

// On the thread that made the instance, which the collector takes for the main thread: the records of host
// points are freed as they are handed back, so pool calls are expected here.
TEST(WrapperRealtime, BlocksWithHostileEventsStayOffTheSystem)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    expectOffTheSystem(runHostileBlocks(w));
}

// As a host runs it: the blocks on a thread of their own, while the main thread runs no timer (a host
// without an editor open gives the instance none) and so never frees what the audio thread hands it. The
// audio thread takes the records of its host points again once applied, so after warm-up it does not even
// call the pool.
TEST(WrapperRealtime, AHostsAudioThreadNeedsNoMainThreadToStayOffTheSystem)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    zek::test::RealtimeCounts counts;
    std::thread audio([&] { counts = runHostileBlocks(w); });
    audio.join();
    expectOffTheSystem(counts);
    EXPECT_EQ(counts.poolCalls, 0u);
    // The main side follows at its next entry.
    w.collector()->replayAudioChanges();
    w.stopProcessing();
}

// A host that renders offline says so in every block (Ardour's export does): the blocks that switch the
// instance offline and back read no setting (no file, no mutex) and take no memory; the offline oversampling
// they report is the one the settings give, a change of a setting included.
TEST(WrapperRealtime, BlocksThatSwitchOfflineReadNoSetting)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    static const zek::test::ScratchFolder folder("zek_wrapper_offline");
    ASSERT_FALSE(folder.path().empty());
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    initAppDataStores();
    ASSERT_TRUE(CAppData::setString(appDataGroup(), CString("oversampling-level"), CString("0"), nullptr));
    {
        WrapperData data;
        TestWrapper w;
        startInstance(w, 2, 2, false);
        HostBuffers io(2, 512, false);
        zek::test::RealtimeCounts counts;
        int32_t modes[4] = {};
        auto blocks = [&](int32_t first)
        {
            std::thread audio(
                [&]
                {
                    zek::test::AudioThreadScope scope;
                    for (int k = 0; k < 8; ++k)
                        w.processBlock(io.inPtr.data(), io.outPtr.data(), 512);
                    zek::test::resetRealtimeCounts();
                    for (int k = 0; k < 2; ++k)
                    {
                        w.setOffline(true);
                        w.processBlock(io.inPtr.data(), io.outPtr.data(), 512);
                        modes[first + 2 * k] = w.oversamplingMode();
                        w.setOffline(false);
                        w.processBlock(io.inPtr.data(), io.outPtr.data(), 512);
                        modes[first + 2 * k + 1] = w.oversamplingMode();
                    }
                    counts = zek::test::realtimeCounts();
                });
            audio.join();
            expectOffTheSystem(counts);
        };
        blocks(0);
        EXPECT_EQ(modes[0], 1) << "level 0, one more below 72 kHz";
        EXPECT_EQ(modes[1], 0) << "the real-time mode";
        // The user sets another level while the instance runs: the next switch offline takes it.
        ASSERT_TRUE(
            CAppData::setString(appDataGroup(), CString("oversampling-level"), CString("2"), nullptr));
        blocks(0);
        EXPECT_EQ(modes[0], 3);
        EXPECT_EQ(modes[2], 3);
        EXPECT_EQ(modes[3], 0);
        w.collector()->replayAudioChanges();
        w.stopProcessing();
    }
    shutdownAppDataStores();
}

} // namespace
