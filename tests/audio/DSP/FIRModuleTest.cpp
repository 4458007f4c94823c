// The FIR filter module on the shipped Hilbert array: the plans, latencies and output of normal and
// zero-latency mode, pass-through cases and their console lines, channel changes, failed builds.
#include "FIRTestSupport.h"

#include "CFFTConvolverBank.h"
#include "CFFTConvolverKernels.h"
#include "CFFTSpecPool.h"
#include "CFIRDirectState.h"
#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zek::test
{
namespace
{

using Stages = std::vector<std::pair<int32_t, int32_t>>;

// A pure function of channel and sample index, so reference() can recompute any input sample
// without recording it. The amplitudes add up to 1.0, which bounds the input, and the channel
// number changes both phase and frequency, so swapped channels would not match.
double testSignal(int32_t c, int64_t i)
{
    const double t = double(i);
    return 0.6 * std::sin(0.013 * t + c) + 0.3 * std::sin(0.37 * t * (1 + c)) + 0.1 * std::cos(1.9 * t);
}

// Runs blocks of the given lengths in turn until `total` samples, keeping channel c's output.
std::vector<double> runFor(HilbRig& h, int64_t total, std::vector<int32_t> lengths, int32_t c = 0)
{
    // Sample i of the result is source sample i only when the rig has not run before, which is
    // what the comparisons with reference() rely on.
    std::vector<double> out;
    size_t k = 0;
    while (int64_t(out.size()) < total)
    {
        // Lengths repeat in turn: {256, 1, 77, 512} gives 256, 1, 77, 512, 256 and so on, so block
        // edges drift against the filter's own partition edges.
        const int32_t n = lengths[k++ % lengths.size()];
        h.rig.block(n);
        out.insert(out.end(), h.rig.sink().samples(c), h.rig.sink().samples(c) + n);
    }
    // The last block is run whole and its surplus dropped here, so the module may have consumed
    // more input than the caller asked for.
    out.resize(size_t(total));
    return out;
}

// y[i] = sum h[k] x[i - delay - k], the input before its start taken as its first sample.
long double reference(const std::vector<double>& taps, int32_t c, int64_t i, int64_t delay)
{
    // Plain time-domain convolution in long double, so that its own rounding stays well below the
    // tolerances. It costs one pass over the taps per sample, about 2400 steps, so most tests
    // compare chosen indices only.
    long double y = 0;
    for (size_t k = 0; k < taps.size(); ++k)
        y += (long double)taps[k] * testSignal(c, std::max<int64_t>(0, i - delay - int64_t(k)));
    return y;
}

// The largest output magnitude the taps can give for input within [-1, 1]. Multiplied by 1e-12 it
// makes a tolerance that scales with the filter instead of a fixed number.
double absSum(const std::vector<double>& taps)
{
    double s = 0;
    for (double v : taps)
        s += std::fabs(v);
    return s;
}

// The plan has to cover all 2401 taps: 3 x 128 + 4 x 512 = 2432, while one 512 partition fewer
// would reach only 1920. The reported latency is 1200 (2401 / 2, rounded down) plus the first
// block of 128, on top of the input's 10.
TEST_F(FIRModuleTest, ShippedHilbertAt48kHz)
{
    HilbRig::Options o;
    o.inputLatency = 10;
    HilbRig h(o);
    h.rig.source.signal = testSignal;
    const std::vector<double> out = runFor(h, 6000, {256, 1, 77, 512});
    ASSERT_EQ(h.module()->channelSlots(), 2);
    for (int32_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(stagesOf(h.module()->bank(c)), (Stages{{128, 3}, {512, 4}}));
        EXPECT_EQ(h.module()->direct(c), nullptr);
        EXPECT_EQ(h.rig.sink().desc(c).latency, 10 + 1328);
    }
    const std::vector<double> taps = hilbertTaps(0.050023, 48000);
    ASSERT_EQ(taps.size(), 2401u);
    const double tol = 1e-12 * absSum(taps);
    // The delay passed is 128, not 1328: the other 1200 samples are the centre of the response and
    // already lie within the taps. The indices straddle the first block's edge and the reported
    // latency, and those below 128 see nothing but the held first input sample.
    for (int64_t i : {0, 1, 127, 128, 129, 1327, 1328, 2000, 3000, 4095, 5999})
        EXPECT_NEAR(out[size_t(i)], double(reference(taps, 0, i, 128)), tol) << i;
}

// One module per channel: each channel's module builds the same response for its own input.
TEST_F(FIRModuleTest, PerChannelModulesFilterLikeTheWholeModule)
{
    // With one module per channel, each module holds its channel in its own slot 0, hence bank(0)
    // on both modules below, while the sink still numbers the channels 0 and 1.
    HilbRig::Options o;
    o.whole = false;
    HilbRig h(o);
    h.rig.source.signal = testSignal;
    std::vector<std::vector<double>> out(2);
    for (int b = 0; b < 30; ++b)
    {
        h.rig.block(100);
        for (int32_t c = 0; c < 2; ++c)
            out[size_t(c)].insert(out[size_t(c)].end(), h.rig.sink().samples(c),
                                  h.rig.sink().samples(c) + 100);
    }
    ASSERT_EQ(h.rig.moduleCount(), 2);
    const std::vector<double> taps = hilbertTaps(0.050023, 48000);
    for (int32_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(stagesOf(h.rig.module(c)->bank(0)), (Stages{{128, 3}, {512, 4}}));
        EXPECT_EQ(h.rig.sink().desc(c).latency, 1328);
        for (int64_t i : {0, 1400, 2999})
            EXPECT_NEAR(out[size_t(c)][size_t(i)], double(reference(taps, c, i, 128)), 1e-12 * absSum(taps));
    }
}

// The design gives the same 2207 taps at both running rates, so the latency stays 2207 / 2 + 128 =
// 1103 + 128 samples and is not rescaled to 48 or 96 kHz.
TEST_F(FIRModuleTest, FixedRateDesignsAt44100WhateverTheRate)
{
    for (double rate : {48000.0, 96000.0})
    {
        HilbRig::Options o;
        o.rate = rate;
        HilbRig h(o);
        h.fixsr.set(1.0);
        h.rig.source.signal = testSignal;
        const std::vector<double> out = runFor(h, 4000, {300});
        EXPECT_EQ(h.rig.sink().desc(0).latency, 1103 + 128) << rate;
        const std::vector<double> taps = hilbertTaps(0.050023, 44100);
        ASSERT_EQ(taps.size(), 2207u);
        for (int64_t i : {0, 1500, 3999})
            EXPECT_NEAR(out[size_t(i)], double(reference(taps, 0, i, 128)), 1e-12 * absSum(taps)) << i;
    }
}

// The direct FIR takes the first 64 taps and so fills the time the bank needs for its first block
// of 64. Together they cover 64 + 7 x 64 + 4 x 512 = 2560 taps, enough for 2401. The latency drops
// from 1328 to the response's centre, 1200.
TEST_F(FIRModuleTest, ZeroLatencyModeIsNormalModeWithoutTheBlockDelay)
{
    HilbRig::Options o;
    o.inputLatency = 3;
    HilbRig normal(o);
    o.zeroLatency = true;
    HilbRig zero(o);
    normal.rig.source.signal = zero.rig.source.signal = testSignal;
    // The two rigs run different block lengths on purpose: the outputs must agree whatever the
    // division into blocks.
    const std::vector<double> a = runFor(normal, 8000, {128, 33, 500});
    const std::vector<double> b = runFor(zero, 8000, {1, 64, 200, 7});
    for (int32_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(stagesOf(zero.module()->bank(c)), (Stages{{64, 7}, {512, 4}}));
        ASSERT_NE(zero.module()->direct(c), nullptr);
        EXPECT_EQ(zero.module()->direct(c)->tapCount(), 64);
        EXPECT_EQ(zero.rig.sink().desc(c).latency, 3 + 1200);
    }
    const double tol = 1e-12 * absSum(hilbertTaps(0.050023, 48000));
    // Normal mode lags by its first block, so b[i] pairs with a[i + 128]; the last 128 samples of
    // b have no partner and are left out.
    for (size_t i = 0; i + 128 < a.size(); ++i)
        ASSERT_NEAR(b[i], a[i + 128], tol) << i;
}

// A response that fits into the 64 direct taps leaves nothing for a bank, so bank() is null here
// although the filter is running. A null bank alone therefore does not mean pass-through; direct()
// has to be null as well.
TEST_F(FIRModuleTest, ZeroLatencyWithAShortResponseRunsOnlyTheDirectFIR)
{
    HilbRig::Options o;
    o.zeroLatency = true;
    HilbRig h(o);
    h.length.set(39.0 / 48000.0); // 39 taps
    h.rig.source.signal = testSignal;
    const std::vector<double> out = runFor(h, 300, {17, 64});
    EXPECT_EQ(h.module()->bank(0), nullptr);
    ASSERT_NE(h.module()->direct(0), nullptr);
    const std::vector<double> taps = hilbertTaps(39.0 / 48000.0, 48000);
    ASSERT_EQ(h.module()->direct(0)->tapCount(), int32_t(taps.size()));
    EXPECT_EQ(h.rig.sink().desc(0).latency, int32_t(taps.size() / 2));
    // Delay 0: the first tap acts on the current sample, and the latency reported above is just
    // the centre of the response.
    for (int64_t i = 0; i < 300; ++i)
        ASSERT_NEAR(out[size_t(i)], double(reference(taps, 0, i, 0)), 1e-14) << i;
}

// The parameter is the base-2 logarithm of the first block. It is rounded, then held within 4 to
// 14: 3.4 gives 16, 9.5 rounds to 10 and gives 1024, 15 gives 16384. NaN falls back to 128, and
// infinities go to the nearer end.
TEST_F(FIRModuleTest, LatencyOrderIsClampedToThePlannersRange)
{
    struct Case
    {
        double order;
        int32_t firstBlock;
    } cases[] = {{0, 16},     {3.4, 16},       {4, 16},           {9.5, 1024},        {14, 16384},
                 {15, 16384}, {-HUGE_VAL, 16}, {HUGE_VAL, 16384}, {std::nan(""), 128}};
    for (const Case& k : cases)
    {
        HilbRig h;
        h.latency.set(k.order);
        h.rig.block(32);
        // The block is read back from the bank and the latency from the sink, so a clamp applied
        // to only one of the two would show.
        EXPECT_EQ(h.module()->bank(0)->stage(0).blockSize(), k.firstBlock) << k.order;
        EXPECT_EQ(h.rig.sink().desc(0).latency, 1200 + k.firstBlock) << k.order;
    }
}

// Each case must hand on the input buffer itself, not a copy, with the input latency of 5
// unchanged and no filter object left behind. A null line in the table means that the console has
// to stay silent.
TEST_F(FIRModuleTest, PassesItsInputThroughWithoutAResponse)
{
    struct Case
    {
        const char* name;
        std::optional<double> count;
        const char* genArray;
        const char* line; // expected console line, if any
    } cases[] = {
        {"count 0", 0.0, kHilbArray, nullptr},
        {"count -3", -3.0, kHilbArray, nullptr},
        {"index without generator", 1.0, kHilbArray, nullptr},
        {"no gen-array", {}, nullptr, "The 'gen-array' '' not found. // modHilb"},
        {"unresolved gen-array",
         {},
         "shared::audio.nothing",
         "The 'gen-array' 'shared::audio.nothing' not found. // modHilb"},
        {"two sections", 2.0, kHilbArray, "FIR filter combining was not implemented yet! // modHilb"},
    };
    for (const Case& k : cases)
        for (bool zeroLatency : {false, true})
        {
            SCOPED_TRACE(testing::Message() << k.name << " zero latency " << zeroLatency);
            // Created before the rig, so that lines written while the rig is being set up are
            // captured too.
            ConsoleCapture console;
            HilbRig::Options o;
            o.genArray = k.genArray;
            o.zeroLatency = zeroLatency;
            o.inputLatency = 5;
            HilbRig h(o);
            if (k.count)
                h.count.set(*k.count);
            if (std::string(k.name) == "index without generator")
                h.index.set(3.0);
            h.rig.block(100);
            for (int32_t c = 0; c < 2; ++c)
            {
                EXPECT_EQ(h.rig.sink().received[c], h.rig.source.published[c]);
                EXPECT_EQ(h.rig.sink().desc(c).latency, 5);
                EXPECT_EQ(h.module()->bank(c), nullptr);
                EXPECT_EQ(h.module()->direct(c), nullptr);
            }
            const std::vector<std::string>& lines = console.lines();
            // Only the last line is compared, since the message may be written more than once. In
            // the silent case lines.front() is evaluated only when the check fails, that is, when
            // there is a line to show.
            if (k.line)
            {
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(lines.back(), k.line);
            }
            else
                EXPECT_TRUE(lines.empty()) << lines.front();
        }
}

TEST_F(FIRModuleTest, ConstantInputGivesAConstantOutputFromTheFirstSampleAlsoAfterAReset)
{
    for (bool zeroLatency : {false, true})
    {
        HilbRig::Options o;
        o.zeroLatency = zeroLatency;
        HilbRig h(o);
        // The signal captures this variable by reference, so changing it between passes changes
        // the input of the same rig.
        double level = 0.5;
        h.rig.source.signal = [&](int32_t, int64_t) { return level; };
        // The Hilbert taps sum to zero: any start-up transient would show as a non-zero output.
        for (int pass = 0; pass < 2; ++pass)
        {
            // 20 x 97 = 1940 samples are fewer than the 2401 taps, so every output checked still
            // depends on the primed history.
            for (int b = 0; b < 20; ++b)
            {
                h.rig.block(97);
                for (int32_t i = 0; i < 97; ++i)
                    ASSERT_NEAR(h.rig.sink().samples(0)[i], 0.0, 1e-13) << pass << " " << b << " " << i;
            }
            // The reset comes before the level changes, so the next block has to prime the history
            // with -0.8. History left over from the first pass would make a step from 0.5 to -0.8,
            // visible in the output.
            h.rig.process()->reset();
            level = -0.8;
        }
    }
}

TEST_F(FIRModuleTest, FewerChannelsDestroyTheirFilters)
{
    HilbRig h;
    h.rig.block(64);
    ASSERT_NE(h.module()->bank(1), nullptr);
    // Taken while both channels hold their filters; the later count can then rise only through
    // memory the second channel gave back.
    const int64_t free = h.rig.instance.freeBuffers();
    h.setChannels(1, 48000, 0);
    h.rig.block(64);
    EXPECT_EQ(h.module()->channelSlots(), 1);
    EXPECT_NE(h.module()->bank(0), nullptr);
    EXPECT_EQ(h.module()->bank(1), nullptr);
    EXPECT_GT(h.rig.instance.freeBuffers(), free); // the second channel's filter memory came back
    EXPECT_EQ(h.rig.sink().channels(), 1);
}

// The module raises the terminal's layout flag, so that the new latency reaches the graph.
TEST_F(FIRModuleTest, ALatencyChangeOutsideAFullUpdateReachesTheGraph)
{
    HilbRig h;
    h.rig.block(64);
    const int32_t first = h.rig.sink().desc(0).latency;
    // About 1920 taps instead of 2401, so the latency falls from 1328 to about 960 + 128.
    h.length.set(0.04); // another length, another latency
    // Two blocks after each change: the first runs the rebuild, and by the second the raised
    // layout flag must have brought the new latency to the sink.
    h.rig.block(64);
    h.rig.block(64);
    EXPECT_EQ(h.module()->bank(0)->stageCount(), 2);
    const int32_t second = h.rig.sink().desc(0).latency;
    EXPECT_NE(second, first);
    EXPECT_EQ(second, h.module()->outputs[0].latency);
    h.fixsr.set(0.0); // same values: a rebuild, same latency
    h.rig.block(64);
    h.rig.block(64);
    EXPECT_EQ(h.rig.sink().desc(0).latency, second);
    // Order 9 makes the first block 512 instead of 128, which moves the latency without touching
    // the taps.
    h.latency.set(9.0);
    h.rig.block(64);
    h.rig.block(64);
    EXPECT_NE(h.rig.sink().desc(0).latency, second);
    EXPECT_EQ(h.rig.sink().desc(0).latency, h.module()->outputs[0].latency);
}

// Every allocation of a rebuild fails in turn: each channel either runs the whole response or passes its
// input through with the input latency; nothing leaks and the next rebuild with memory works.
TEST_F(FIRModuleTest, AFailedAllocationLeavesAWholeFilterOrAPassThrough)
{
    for (bool zeroLatency : {false, true})
    {
        int32_t failedBuilds = 0;
        // Each n starts with a fresh rig, so a failure in one round cannot influence the next. The
        // loop ends at the first n that lets both channels finish.
        for (int64_t n = 0;; ++n)
        {
            HilbRig::Options o;
            o.zeroLatency = zeroLatency;
            o.inputLatency = 7;
            HilbRig h(o);
            h.rig.source.signal = testSignal;
            h.rig.block(64);
            h.length.set(0.05); // a new design of the same length and latency
            // The limit is armed for this one block only: the first block has already built a
            // working filter, and -1 lifts the limit before anything is checked.
            failModuleAllocationsAfter(n);
            h.rig.block(64);
            failModuleAllocationsAfter(-1);
            // The first n allocations succeed: once both channels are whole, every later n is too.
            const bool complete = h.module()->bank(0) && h.module()->bank(1);
            for (int32_t c = 0; c < 2; ++c)
            {
                const CFFTConvolverBank* b = h.module()->bank(c);
                if (b)
                    EXPECT_EQ(h.rig.sink().desc(c).latency, zeroLatency ? 7 + 1200 : 7 + 1328) << n;
                else
                {
                    // A direct FIR left without its bank would play only the first 64 taps, a
                    // truncated response, so both have to go together.
                    EXPECT_EQ(h.module()->direct(c), nullptr) << n;
                    ++failedBuilds;
                }
            }
            EXPECT_GE(h.rig.instance.freeBuffers(), 0) << n;
            h.change(4); // a filter left incomplete is designed again
            h.rig.block(64);
            EXPECT_NE(h.module()->bank(1), nullptr) << n;
            EXPECT_EQ(h.rig.sink().desc(1).latency, zeroLatency ? 7 + 1200 : 7 + 1328);
            if (complete)
                break;
            ASSERT_LT(n, 2000);
        }
        // Without at least one failed channel the loop would have shown nothing about the
        // fallback.
        EXPECT_GT(failedBuilds, 0);
    }
}

// The pool calls its allocator through a plain function pointer that carries no state, so the
// saved allocator, the count and the limit are globals.
CFFTSpecPoolAllocator g_savedSpecAllocator;
int g_specAllocations = 0;
int g_specFailAt = 0;

void* failingSpecAllocate(size_t bytes)
{
    // The first g_specFailAt calls succeed and the rest return null: with a limit of 2, calls 0
    // and 1 reach the real allocator and the third fails.
    return g_specAllocations++ < g_specFailAt ? g_savedSpecAllocator.allocate(bytes) : nullptr;
}

// The FFT set-ups a build has to make fail in turn: the same whole-or-pass-through rule.
TEST_F(FIRModuleTest, AFailedSpecHolderLeavesAWholeFilterOrAPassThrough)
{
    // Every size through the FFT library, whose stages take the holders (the kernel sets' take none).
    struct PortableKernels
    {
        // Tied to scope so that a failing ASSERT, which returns from the test early, still
        // switches the kernels. The destructor selects the last set in the list.
        PortableKernels() { fftConvolverUseKernels(fftConvolverKernelSet(0)); }
        ~PortableKernels()
        {
            fftConvolverUseKernels(fftConvolverKernelSet(fftConvolverKernelSetCount() - 1));
        }
        // A copy would run the destructor a second time and change the kernel set while the test
        // is still running.
        PortableKernels(const PortableKernels&) = delete;
        PortableKernels& operator=(const PortableKernels&) = delete;
    } portable;
    g_savedSpecAllocator = g_fftSpecPoolAllocator;
    int32_t failedChannels = 0;
    for (g_specFailAt = 0;; ++g_specFailAt)
    {
        // Empty free lists, so that the first rebuild has to make every holder.
        freeFftSpecPool();
        HilbRig::Options o;
        o.inputLatency = 2;
        HilbRig h(o);
        // Counting starts after the rig is built, and only the allocate pointer is swapped, for
        // the single produce() call. The real allocator is back before the first check, so an
        // early return cannot leave the failing one installed.
        g_specAllocations = 0;
        g_fftSpecPoolAllocator.allocate = failingSpecAllocate;
        // Production and consumption are split because a lone failed channel has latency 2 next to
        // the other's 1330, a difference the consumer would even out before it could be checked.
        h.rig.produce(64);
        g_fftSpecPoolAllocator = g_savedSpecAllocator;
        // What the terminal publishes (its consumer then aligns the channels' latencies).
        for (int32_t c = 0; c < 2; ++c)
            if (h.module()->bank(c))
            {
                EXPECT_EQ(h.rig.outputKey(c).latency, 2 + 1328) << g_specFailAt;
            }
            else
            {
                EXPECT_EQ(h.rig.linkBuffer(0, c), h.rig.source.published[c]) << g_specFailAt;
                EXPECT_EQ(h.rig.outputKey(c).latency, 2) << g_specFailAt;
                ++failedChannels;
            }
        h.rig.consume();
        if (h.module()->bank(0) && h.module()->bank(1))
            break;
        ASSERT_LT(g_specFailAt, 100);
    }
    // Confirms that the replaced allocator was really reached and made at least one channel fall
    // back.
    EXPECT_GT(failedChannels, 0);
}

} // namespace
} // namespace zek::test
