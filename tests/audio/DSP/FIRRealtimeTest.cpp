// The FIR module on an audio thread: steady-state blocks of any length allocate, lock and print nothing; a
// rebuild takes no lock, makes no new FFT set-up for orders in use and takes its taps from the audio pool,
// not the system; a design that finds no free buffer there is refused, never served by the system, and the
// filter before it keeps running; the running filter's design asked for again is not made again. Release
// builds only (the counter replaces malloc).
#include "CAudioBufferPool.h"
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

TEST_F(FIRRealtime, ARebuildTakesNoLockAndKeepsItsHolders)
{
    ASSERT_TRUE(realtimeCounterActive());
    HilbRig h;
    AudioThreadScope audioThread;
    warmUp(h);
    const int32_t holders = fftSpecHolderCount(8) + fftSpecHolderCount(10);
    resetRealtimeCounts();
    h.length.set(0.05); // the same tap count, other taps
    h.block(256);
    const RealtimeCounts counts = realtimeCounts();
    // Two channels of stages 128 x 3 and 512 x 4: a stage of the FFT library's transforms gives its holder
    // back and takes one again, one of the kernel set's takes none.
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(fftSpecHolderCount(8) + fftSpecHolderCount(10), holders);
    EXPECT_EQ(stagesOf(h.module()->bank(1)), (std::vector<std::pair<int32_t, int32_t>>{{128, 3}, {512, 4}}));
}

// A rig whose first design is made off the audio thread, as the pools' sizing makes it, with the reserves
// marked made; then its thread is marked as the audio thread and its filter warmed up. The latency and
// stages the filter settled at.
struct SizedAudioThreadRig
{
    explicit SizedAudioThreadRig(bool zeroLatency, double rate = 48000.0) : h(options(zeroLatency, rate))
    {
        h.rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c); };
        h.block(64);
        h.rig.instance.context.reservesMade = 1;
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

    HilbRig h;
    std::optional<AudioThreadScope> audioThread;
    std::optional<CPoolRealtimeScope> realtime;
    int32_t latency = 0;
    std::vector<std::pair<int32_t, int32_t>> stages;
};

// A state or setting applied between blocks that changes the design (a length of the same tap count, then
// the first one again) rebuilds the filter inside the next block: its taps come from the instance's audio
// pool, which the first design left a buffer of their size in, so that block takes nothing from the system
// and refills no pool, and the filter it builds has the stages and latency of the one designed before.
TEST_F(FIRRealtime, ARebuildInABlockTakesItsTapsFromThePool)
{
    ASSERT_TRUE(realtimeCounterActive());
    for (bool zeroLatency : {false, true})
    {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "block latency");
        SizedAudioThreadRig sized(zeroLatency);
        HilbRig& h = sized.h;
        const int32_t latency = sized.latency;
        const auto& stages = sized.stages;
        ASSERT_GT(latency, 1000);
        for (double length : {0.05, 0.050023})
        {
            const CFFTConvolverBank* before = h.module()->bank(1);
            resetRealtimeCounts();
            h.length.set(length);
            h.block(64);
            const RealtimeCounts counts = realtimeCounts();
            EXPECT_EQ(counts.allocs, 0u) << length;
            EXPECT_EQ(counts.frees, 0u) << length;
            EXPECT_EQ(counts.poolRefills, 0u) << length;
            EXPECT_EQ(counts.mutexLocks, 0u) << length;
            EXPECT_NE(h.module()->bank(1), before) << length; // designed again
            EXPECT_EQ(h.module()->outputs[1].latency, latency) << length;
            EXPECT_EQ(stagesOf(h.module()->bank(1)), stages) << length;
        }
    }
}

// At 192 kHz the design's taps (9,605) are longer than the pool's classes: a design in a block finds the
// free buffer the first design left wherever it sits in the list of large blocks, here behind a smaller one.
TEST_F(FIRRealtime, ADesignInABlockFindsItsBufferBehindASmallerLargeBlock)
{
    ASSERT_TRUE(realtimeCounterActive());
    SizedAudioThreadRig sized(false, 192000.0);
    HilbRig& h = sized.h;
    CAudioBufferPool* pool = h.rig.pool();
    // A new block of 65,600 bytes (the large blocks held meanwhile, so that none serves it) goes back last.
    std::vector<double*> held;
    while (const double* b = pool->freeHead(CAudioBufferPool::kLargeClass))
        held.push_back(pool->takeFreeBuffer(int32_t(CAudioBufferPool::header(b)->capacity / 8)));
    double* small = pool->allocate(65600);
    for (double* b : held)
        CAudioBufferPool::release(b);
    CAudioBufferPool::release(small);
    const double* head = pool->freeHead(CAudioBufferPool::kLargeClass);
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(CAudioBufferPool::header(head)->capacity, 65600u);
    resetRealtimeCounts();
    h.length.set(0.05); // 9,601 taps: the free buffer of the first design's 9,605 holds them
    h.block(64);
    const RealtimeCounts counts = realtimeCounts();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(h.module()->refusedDesigns(), 0);
    EXPECT_FALSE(h.module()->designPending());
    EXPECT_EQ(h.module()->outputs[1].latency, sized.latency - 2); // the centre tap two samples earlier
    EXPECT_EQ(stagesOf(h.module()->bank(1)), sized.stages);
}

// Every free buffer of the pool taken out but the smallest class's, where the rig's inputs of 64 samples
// come from (given back by the destructor).
struct DrainedPool
{
    explicit DrainedPool(CAudioBufferPool* pool) : pool(pool)
    {
        for (int c = 1; c <= CAudioBufferPool::kLargeClass; ++c)
            while (double* head = pool->freeHead(c))
                taken.push_back(pool->takeFreeBuffer(int32_t(CAudioBufferPool::header(head)->capacity / 8)));
    }
    ~DrainedPool()
    {
        for (double* b : taken)
            CAudioBufferPool::release(b);
    }
    CAudioBufferPool* pool;
    std::vector<double*> taken;
};

// A design in a block that finds the pool without a free buffer for its taps (longer than any design before,
// the pool's free buffers taken) is refused: the block takes nothing from the system, and the filter designed
// before keeps running with its latency (never a pass-through of the input) and the stage says why; the
// design at the length the pool was sized for builds the filter it built before again. A stage that had no
// filter yet passes its input.
TEST_F(FIRRealtime, ADesignInABlockWithoutAFreeBufferIsRefusedAndTheFilterBeforeItRuns)
{
    ASSERT_TRUE(realtimeCounterActive());
    for (bool zeroLatency : {false, true})
    {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "block latency");
        ConsoleCapture console;
        SizedAudioThreadRig sized(zeroLatency);
        HilbRig& h = sized.h;
        const int32_t latency = sized.latency;
        const auto& stages = sized.stages;
        {
            DrainedPool drained(h.rig.pool());
            ASSERT_FALSE(drained.taken.empty());
            h.length.set(0.2); // 19,201 taps: more than any free buffer holds
            resetRealtimeCounts();
            h.block(64);
            const RealtimeCounts counts = realtimeCounts();
            EXPECT_EQ(counts.allocs, 0u);
            EXPECT_EQ(counts.poolRefills, 0u);
            EXPECT_EQ(counts.mutexLocks, 0u);
            EXPECT_EQ(h.module()->refusedDesigns(), 1);
            EXPECT_TRUE(h.module()->designPending());
            for (int32_t c = 0; c < 2; ++c)
            {
                EXPECT_EQ(stagesOf(h.module()->bank(c)), stages) << c;
                EXPECT_EQ(h.module()->outputs[c].latency, latency) << c;
                EXPECT_NE(h.rig.sink().received[c], h.rig.source.published[c]) << c;
            }
        }
        const std::vector<std::string>& lines = console.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(
            lines.back().rfind("FIR design refused on the audio thread: no free pool buffer for its ", 0), 0u)
            << lines.back();
        EXPECT_NE(
            lines.back().find("taps; the stage keeps its last filter until it is designed off the audio "
                              "thread"),
            std::string::npos)
            << lines.back();
        h.length.set(0.050023);
        h.block(64);
        EXPECT_EQ(h.module()->refusedDesigns(), 1);
        EXPECT_FALSE(h.module()->designPending());
        EXPECT_EQ(h.module()->outputs[1].latency, latency);
        EXPECT_EQ(stagesOf(h.module()->bank(1)), stages);
    }
}

// A refused design is not the end: the first pass off the audio thread (a set-up's idle pass) designs it,
// with a new buffer from the system, and the longer filter replaces the one that kept running.
TEST_F(FIRRealtime, ARefusedDesignIsMadeByTheNextPassOffTheAudioThread)
{
    ASSERT_TRUE(realtimeCounterActive());
    SizedAudioThreadRig sized(false);
    HilbRig& h = sized.h;
    {
        DrainedPool drained(h.rig.pool());
        h.length.set(0.2);
        h.block(64);
        ASSERT_TRUE(h.module()->designPending());
        EXPECT_EQ(h.module()->outputs[1].latency, sized.latency);
        h.block(64); // still on the audio thread: nothing is designed
        EXPECT_EQ(h.module()->refusedDesigns(), 1);
        EXPECT_TRUE(h.module()->designPending());
    }
    sized.realtime.reset();
    sized.audioThread.reset();
    h.block(64);
    EXPECT_EQ(h.module()->refusedDesigns(), 1);
    EXPECT_FALSE(h.module()->designPending());
    EXPECT_GT(h.module()->outputs[1].latency, sized.latency + 3000); // four times the design latency
    EXPECT_NE(stagesOf(h.module()->bank(1)), sized.stages);
}

// Off the audio thread (a thread not marked real-time) a design that finds no free buffer in the pool is
// made all the same, the sizing's reserves made or not (the pool takes a new block from the system).
TEST_F(FIRRealtime, ADesignOffTheAudioThreadWithoutAFreeBufferIsMade)
{
    HilbRig h;
    h.block(64);
    h.rig.instance.context.reservesMade = 1;
    const auto stages = stagesOf(h.module()->bank(1));
    DrainedPool drained(h.rig.pool());
    const CFFTConvolverBank* before = h.module()->bank(1);
    h.length.set(0.05);
    h.block(64);
    EXPECT_EQ(h.module()->refusedDesigns(), 0);
    EXPECT_NE(h.module()->bank(1), before);
    EXPECT_EQ(stagesOf(h.module()->bank(1)), stages);
}

// What asks for the running filter's design again designs nothing on the audio thread, even with no free
// buffer for its taps (which would refuse a design): the same values sent again (a state load), the path
// switched back in (the stage reset, its input's layout new), and a new rate whose filter the set-up
// designed ahead while the path was out. The filter stays, with its latency and stages.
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
        DrainedPool drained(h.rig.pool());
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
        EXPECT_EQ(realtimeCounts().poolRefills, 0u);
        EXPECT_EQ(h.module()->refusedDesigns(), 0);
        EXPECT_FALSE(h.module()->designPending());
        EXPECT_EQ(h.module()->bank(1), running);
        EXPECT_EQ(h.module()->outputs[1].latency, latency);
        EXPECT_EQ(stagesOf(h.module()->bank(1)), stages);
    }
}

// A stage whose path has never been in the graph comes in on the audio thread: the set-up before (off the
// audio thread, the store open to new entries and the instance pinning them) made the design it asks for,
// and its first block takes that design and its spectra from the store, even after another instance's end
// collected what nobody uses. No generator runs in a block, and the filter sounds, sample for sample, as one
// designed in place.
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
        share.pins = nullptr;
        ASSERT_EQ(h.rig.terminal()->spareCount(), 1);
        store.collect();                  // another instance's end
        EXPECT_GT(store.entryCount(), 1); // the design and its stages' spectra

        AudioThreadScope audioThread;
        CPoolRealtimeScope realtime;
        for (int block = 0; block < 80; ++block)
        {
            reference.block(64);
            h.block(64);
            for (int32_t c = 0; c < 2; ++c)
            {
                const double* got = h.rig.sink().samples(c);
                const double* want = reference.rig.sink().samples(c);
                for (int32_t i = 0; i < 64; ++i)
                    ASSERT_EQ(got[i], want[i]) << "block " << block << " channel " << c << " sample " << i;
            }
        }
        EXPECT_EQ(h.module()->designsInBlocks(), 0);
        EXPECT_EQ(reference.module()->designsInBlocks(), 1);
        EXPECT_EQ(h.module()->outputs[1].latency, reference.module()->outputs[1].latency);
        EXPECT_EQ(stagesOf(h.module()->bank(1)), stagesOf(reference.module()->bank(1)));
    }
}

} // namespace
} // namespace zek::test
