// The FIR module on an audio thread: steady-state blocks of any length allocate, lock and print nothing; a
// block never designs: it takes a design from the process's store, keeps the running filter while the store
// has none and installs the design at the block after one was stored; the running filter's design asked for
// again is not made again. Release builds only (the counter replaces malloc).
#include "CFFTSpecPool.h"
#include "CFFTSpectraStore.h"
#include "CMemPool.h"
#include "ConsoleCapture.h"
#include "FIRTestSupport.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace zek::test
{
namespace
{

class FIRRealtime : public FIRModuleTest
{
};

// Every block length once, twice: each size class of the buffer pool has been seen.
void warmUp(HilbRig& h)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t n = 512; n >= 1; --n)
            h.block(n);
}

TEST_F(FIRRealtime, SteadyStateBlocksAllocateAndLockNothing)
{
    ASSERT_TRUE(realtimeCounterActive());
    for (bool zeroLatency : {false, true})
    {
        HilbRig::Options o;
        o.zeroLatency = zeroLatency;
        HilbRig h(o);
        h.rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c); };
        AudioThreadScope audioThread;
        warmUp(h);
        resetRealtimeCounts();
        std::mt19937 rng(11);
        std::uniform_int_distribution<int32_t> length(1, 512);
        for (int block = 0; block < 1000; ++block)
        {
            if (block == 500)
                h.rig.process()->reset();
            h.block(length(rng));
        }
        const RealtimeCounts counts = realtimeCounts();
        EXPECT_EQ(counts.allocs, 0u) << zeroLatency;
        EXPECT_EQ(counts.frees, 0u) << zeroLatency;
        EXPECT_EQ(counts.mutexLocks, 0u) << zeroLatency;
        EXPECT_EQ(counts.writes, 0u) << zeroLatency;
        EXPECT_EQ(counts.poolCalls, 0u) << zeroLatency;
        ASSERT_NE(h.module()->bank(1), nullptr);
    }
}

// A rig whose filters find their designs in a store of their own: its first design is made off the audio
// thread with the store open to new entries (as at a set-up, pinned), then the store is closed to them (as
// between set-ups), its thread is marked as the audio thread and its filter warmed up. The latency and stages
// the filter settled at.
struct SizedAudioThreadRig
{
    explicit SizedAudioThreadRig(bool zeroLatency, double rate = 48000.0)
        : h(options(zeroLatency, rate)), zeroLatency(zeroLatency), rate(rate)
    {
        h.rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c); };
        h.rig.instance.context.spectraShare = &share;
        h.rig.build();
        h.block(64);
        share.pins = nullptr;
        audioThread.emplace();
        realtime.emplace();
        warmUp(h);
        latency = h.module()->outputs[1].latency;
        stages = stagesOf(h.module()->bank(1));
    }
    static HilbRig::Options options(bool zeroLatency, double rate)
    {
        HilbRig::Options o;
        o.zeroLatency = zeroLatency;
        o.rate = rate;
        return o;
    }
    // Off the audio thread: the design for that length put in the store, as another instance's set-up or
    // this one's puts it there.
    void storeDesign(double length)
    {
        realtime.reset();
        audioThread.reset();
        {
            CFFTSpectraShare setUp{&store, &pins};
            HilbRig other(options(zeroLatency, rate));
            other.length.set(length);
            other.rig.instance.context.spectraShare = &setUp;
            other.rig.build();
            other.block(64);
        }
        audioThread.emplace();
        realtime.emplace();
    }

    CFFTSpectraStore store;
    CFFTSpectraPins pins;
    CFFTSpectraShare share{&store, &pins};
    HilbRig h;
    bool zeroLatency;
    double rate;
    std::optional<AudioThreadScope> audioThread;
    std::optional<CPoolRealtimeScope> realtime;
    int32_t latency = 0;
    std::vector<std::pair<int32_t, int32_t>> stages;
};

// A change of the design's inputs applied between blocks (a length of the same tap count, then a longer
// one) whose design is not in the store: the block makes none (no generator runs, nothing is allocated,
// locked or printed), keeps the running filter with its latency and stages, and looks again at each block.
// Once the design is stored off the audio thread, the next block installs it without a generator run.
TEST_F(FIRRealtime, ABlockKeepsTheRunningFilterUntilItsDesignIsStored)
{
    ASSERT_TRUE(realtimeCounterActive());
    for (bool zeroLatency : {false, true})
    {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "block latency");
        SizedAudioThreadRig sized(zeroLatency);
        HilbRig& h = sized.h;
        const int32_t designs = h.module()->designsMade();
        ASSERT_EQ(designs, 1);
        ASSERT_GT(sized.latency, 1000);
        struct Case
        {
            double length;
            int32_t latencyAfter; // once the design is installed
        };
        const Case cases[] = {{0.05, sized.latency}, {0.2, sized.latency + 3600}}; // centre tap 1200, 4800
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.length);
            const CFFTConvolverBank* running = h.module()->bank(1);
            h.length.set(c.length);
            for (int block = 0; block < 3; ++block)
            {
                resetRealtimeCounts();
                h.block(64);
                EXPECT_EQ(realtimeCounts().total(), 0u) << block;
                EXPECT_TRUE(h.module()->designPending());
                EXPECT_EQ(h.module()->bank(1), running);
                EXPECT_EQ(h.module()->outputs[1].latency, sized.latency);
                EXPECT_EQ(stagesOf(h.module()->bank(1)), sized.stages);
                EXPECT_NE(h.rig.sink().received[1], h.rig.source.published[1]); // filtered, not passed
            }
            EXPECT_EQ(h.module()->designsMade(), designs);

            sized.storeDesign(c.length);
            h.block(64);
            EXPECT_FALSE(h.module()->designPending());
            EXPECT_EQ(h.module()->designsMade(), designs);
            EXPECT_NE(h.module()->bank(1), running);
            EXPECT_EQ(h.module()->outputs[1].latency, c.latencyAfter);
        }
    }
}

// The same length installed from the store, as the running one: its block takes the buffers the running
// filter gave back, so it allocates, frees, locks and refills nothing, and its FFT set-ups stay as many.
TEST_F(FIRRealtime, InstallingAStoredDesignInABlockTakesNoMemoryOrLock)
{
    ASSERT_TRUE(realtimeCounterActive());
    SizedAudioThreadRig sized(false);
    HilbRig& h = sized.h;
    sized.storeDesign(0.05); // the same tap count, other taps
    const int32_t holders = fftSpecHolderCount(8) + fftSpecHolderCount(10);
    const CFFTConvolverBank* running = h.module()->bank(1);
    resetRealtimeCounts();
    h.length.set(0.05);
    h.block(256);
    const RealtimeCounts counts = realtimeCounts();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_NE(h.module()->bank(1), running);
    EXPECT_EQ(h.module()->designsMade(), 1);
    // Two channels of stages 128 x 3 and 512 x 4: a stage of the FFT library's transforms gives its holder
    // back and takes one again, one of the kernel set's takes none.
    EXPECT_EQ(fftSpecHolderCount(8) + fftSpecHolderCount(10), holders);
    EXPECT_EQ(stagesOf(h.module()->bank(1)), (std::vector<std::pair<int32_t, int32_t>>{{128, 3}, {512, 4}}));
}

// A pending design is made by the first pass off the audio thread (a set-up's idle pass), which replaces the
// filter that kept running and puts the design in the store.
TEST_F(FIRRealtime, APendingDesignIsMadeByTheNextPassOffTheAudioThread)
{
    ASSERT_TRUE(realtimeCounterActive());
    SizedAudioThreadRig sized(false);
    HilbRig& h = sized.h;
    h.length.set(0.2);
    h.block(64);
    ASSERT_TRUE(h.module()->designPending());
    const int32_t entries = sized.store.entryCount();
    sized.realtime.reset();
    sized.audioThread.reset();
    sized.share.pins = &sized.pins;
    h.block(64);
    EXPECT_FALSE(h.module()->designPending());
    EXPECT_EQ(h.module()->designsMade(), 2);
    EXPECT_GT(h.module()->outputs[1].latency, sized.latency + 3000); // four times the design latency
    EXPECT_NE(stagesOf(h.module()->bank(1)), sized.stages);
    EXPECT_GT(sized.store.entryCount(), entries);
}

// A set-up at the rate before keeps the running filter and pins its design again: after the set-up before
// let its pins go and another instance's end collected what nobody uses, a block that builds the filter for
// another channel count finds the design in the store and makes none.
TEST_F(FIRRealtime, ASetUpPinsTheDesignItsFilterKeeps)
{
    ASSERT_TRUE(realtimeCounterActive());
    SizedAudioThreadRig sized(false);
    HilbRig& h = sized.h;
    sized.realtime.reset();
    sized.audioThread.reset();
    CFFTSpectraPins again;
    sized.share.pins = &again;
    h.rig.process()->reset();
    h.block(64);                           // the set-up's idle pass, a full update: the filter stays
    h.rig.process()->designAhead(48000.0); // and its designs ahead
    sized.share.pins = nullptr;
    sized.pins.releaseAll();
    sized.store.collect();
    EXPECT_EQ(h.module()->designsMade(), 1);
    sized.audioThread.emplace();
    sized.realtime.emplace();
    h.setChannels(1, 48000.0, 0);
    h.block(64);
    EXPECT_FALSE(h.module()->designPending());
    EXPECT_EQ(h.module()->designsMade(), 1);
    EXPECT_EQ(h.module()->outputs[0].latency, sized.latency);
    EXPECT_EQ(stagesOf(h.module()->bank(0)), sized.stages);
}

// What asks for the running filter's design again designs nothing: the same values
// sent again (a state load), the path switched back in (the stage reset, its input's layout new), and a new
// rate whose filter the set-up designed ahead while the path was out. The filter stays, with its latency and
// stages.
TEST_F(FIRRealtime, TheRunningDesignAskedForAgainIsNotDesignedInABlock)
{
    ASSERT_TRUE(realtimeCounterActive());
    enum class Ask
    {
        SameValues,
        PathOutAndIn,
        RateDesignedAhead
    };
    for (Ask ask : {Ask::SameValues, Ask::PathOutAndIn, Ask::RateDesignedAhead})
    {
        SCOPED_TRACE(int(ask));
        SizedAudioThreadRig sized(false);
        HilbRig& h = sized.h;
        int32_t latency = sized.latency;
        auto stages = sized.stages;
        if (ask == Ask::RateDesignedAhead)
        {
            // The path is out (no block reaches the stage); the set-up, off the audio thread, designs for
            // 96 kHz.
            sized.realtime.reset();
            sized.audioThread.reset();
            h.rig.process()->designAhead(96000.0);
            HilbRig fresh(SizedAudioThreadRig::options(false, 96000.0));
            fresh.block(64);
            latency = fresh.module()->outputs[1].latency;
            stages = stagesOf(fresh.module()->bank(1));
            ASSERT_NE(stages, sized.stages);
            ASSERT_EQ(stagesOf(h.module()->bank(1)), stages);
            sized.audioThread.emplace();
            sized.realtime.emplace();
        }
        const CFFTConvolverBank* running = h.module()->bank(1);
        const int32_t designs = h.module()->designsMade();
        resetRealtimeCounts();
        switch (ask)
        {
            case Ask::SameValues:
                for (int32_t allocation = 0; allocation < 5; ++allocation)
                    h.change(allocation);
                h.block(64);
                break;
            case Ask::PathOutAndIn:
                // A stage that comes back is reset and takes its input's layout anew (here another latency
                // first, then its own again): each a full update of its module.
                h.setChannels(2, 48000.0, 5);
                h.block(64);
                h.rig.process()->reset();
                h.setChannels(2, 48000.0, 0);
                h.block(64);
                break;
            case Ask::RateDesignedAhead:
                h.setChannels(2, 96000.0, 0);
                h.block(64);
                break;
        }
        EXPECT_EQ(realtimeCounts().poolRefills, 0u); // the rig's own layout changes allocate
        EXPECT_EQ(h.module()->designsMade(), designs);
        EXPECT_FALSE(h.module()->designPending());
        EXPECT_EQ(h.module()->bank(1), running);
        EXPECT_EQ(h.module()->outputs[1].latency, latency);
        EXPECT_EQ(stagesOf(h.module()->bank(1)), stages);
    }
}

// A stage whose path has never been in the graph comes in on the audio thread: the set-ups before (off the
// audio thread, the store open to new entries and the instance pinning them) made the design it asks for,
// and its first block takes that design and its spectra from the store, even after another instance's end
// collected what nobody uses. No generator runs in a block, and the filter sounds, sample for sample, as one
// designed in place off the audio thread.
TEST_F(FIRRealtime, AStageComingInForTheFirstTimeTakesTheDesignMadeAhead)
{
    ASSERT_TRUE(realtimeCounterActive());
    for (bool zeroLatency : {false, true})
    {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "block latency");
        const auto signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c); };
        HilbRig reference(SizedAudioThreadRig::options(zeroLatency, 48000.0));
        reference.rig.source.signal = signal;
        CFFTSpectraStore store;
        CFFTSpectraPins pins;
        CFFTSpectraShare share{&store, &pins};
        HilbRig h(SizedAudioThreadRig::options(zeroLatency, 48000.0));
        h.rig.source.signal = signal;
        h.rig.instance.context.spectraShare = &share;
        h.rig.build();
        h.rig.process()->designAhead(48000.0);
        // A second set-up at the same rate pins them anew, and the first one's pins go.
        CFFTSpectraPins again;
        share.pins = &again;
        h.rig.process()->designAhead(48000.0);
        share.pins = nullptr;
        pins.releaseAll();
        ASSERT_EQ(h.rig.terminal()->spareCount(), 1);
        store.collect();                  // another instance's end
        EXPECT_GT(store.entryCount(), 1); // the design and its stages' spectra

        std::optional<AudioThreadScope> audioThread;
        std::optional<CPoolRealtimeScope> realtime;
        for (int block = 0; block < 80; ++block)
        {
            reference.block(64); // its first block, off the audio thread, designs in place
            audioThread.emplace();
            realtime.emplace();
            h.block(64);
            for (int32_t c = 0; c < 2; ++c)
            {
                const double* got = h.rig.sink().samples(c);
                const double* want = reference.rig.sink().samples(c);
                for (int32_t i = 0; i < 64; ++i)
                    ASSERT_EQ(got[i], want[i]) << "block " << block << " channel " << c << " sample " << i;
            }
        }
        EXPECT_EQ(h.module()->designsMade(), 1); // the spare's, made ahead
        EXPECT_FALSE(h.module()->designPending());
        EXPECT_EQ(h.module()->outputs[1].latency, reference.module()->outputs[1].latency);
        EXPECT_EQ(stagesOf(h.module()->bank(1)), stagesOf(reference.module()->bank(1)));
    }
}

} // namespace
} // namespace zek::test
