#include "CAudioBufferPool.h"
#include "CDSPModDelay.h"

#include "VtableSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

using namespace zek;

// A delay line fed from a known signal, block by block, remembering everything it produced.
class DelayRun
{
public:
    DelayRun(int32_t fade, bool startFromFirst = false, int32_t minimum = -1, int32_t blockSize = 1024)
    {
        line.init(&pool, blockSize, fade, startFromFirst, minimum < 0 ? fade : minimum);
    }
    static double x(int64_t t) { return std::sin(0.013 * double(t)) + 0.001 * double(t % 977) + 0.25; }
    // Runs n samples, in place when inPlace.
    void run(int n, bool inPlace = false)
    {
        if (writeOnly)
        {
            std::vector<double> in(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                in[size_t(i)] = x(t + i);
            line.write(in.data(), n);
            produced.insert(produced.end(), size_t(n), -99.0);
            t += n;
            return;
        }
        std::vector<double> in(static_cast<size_t>(n));
        std::vector<double> out(static_cast<size_t>(n), -99.0);
        for (int i = 0; i < n; ++i)
            in[size_t(i)] = x(t + i);
        line.process(in.data(), inPlace ? in.data() : out.data(), n);
        const std::vector<double>& got = inPlace ? in : out;
        produced.insert(produced.end(), got.begin(), got.end());
        t += n;
    }
    CAudioBufferPool pool;
    CDSPModDelay line;
    std::vector<double> produced;
    int64_t t = 0;
    bool writeOnly = false; // run takes the samples in and reads nothing out (write)
};

TEST(DelayLine, ZeroDelayPassesThroughAlsoInPlace)
{
    DelayRun r(662);
    r.run(700, true);
    r.run(300, false);
    for (int64_t t = 0; t < r.t; ++t)
        ASSERT_EQ(r.produced[size_t(t)], DelayRun::x(t)) << t;
}

// A stretch of blocks whose output nobody reads only takes the samples in: what the line puts out after it
// is the same to the bit as a line that put out everything. Stretches from the first block (the hold
// value), across the ring's wrap, in odd block sizes, and through a fade and a delay change.
TEST(DelayLine, WriteOnlyStretchLeavesTheLineAsProcessingWould)
{
    struct Case
    {
        const char* what;
        int block;
        int from, to; // the stretch, in blocks
        int32_t delay;
        int changeAt; // a new delay (delay / 2) at this block, -1 none
        bool fromFirst;
    };
    const Case cases[] = {
        {"from the first block", 64, 0, 2, 300, -1, true},
        {"across the ring's wrap", 256, 3, 40, 2289, -1, false},
        {"odd blocks", 37, 10, 90, 1000, -1, false},
        {"one sample blocks", 1, 50, 2000, 700, -1, false},
        {"a fade inside the stretch", 128, 4, 30, 1500, 6, false},
        {"a fade across its end", 128, 4, 30, 1500, 28, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DelayRun all(662, c.fromFirst, -1, 512), quiet(662, c.fromFirst, -1, 512);
        for (DelayRun* r : {&all, &quiet})
            r->line.setDelay(c.delay);
        const int blocks = c.to + 3000 / c.block + 2;
        for (int b = 0; b < blocks; ++b)
        {
            if (b == c.changeAt)
                for (DelayRun* r : {&all, &quiet})
                    r->line.setDelay(c.delay / 2);
            quiet.writeOnly = b >= c.from && b < c.to;
            all.run(c.block);
            quiet.run(c.block);
        }
        const size_t heard = size_t(c.to) * size_t(c.block);
        ASSERT_EQ(all.produced.size(), quiet.produced.size());
        for (size_t i = heard; i < all.produced.size(); ++i)
            ASSERT_EQ(all.produced[i], quiet.produced[i]) << i;
    }
}

TEST(DelayLine, FreshLineOutputsTheHoldValueFirst)
{
    for (bool fromFirst : {false, true})
    {
        DelayRun r(662, fromFirst);
        r.line.setDelay(100); // before the first block: at once, no fade
        EXPECT_FALSE(r.line.isFading());
        r.run(64);
        r.run(200, true);
        const double hold = fromFirst ? DelayRun::x(0) : 0.0;
        for (int64_t t = 0; t < r.t; ++t)
            ASSERT_EQ(r.produced[size_t(t)], t < 100 ? hold : DelayRun::x(t - 100)) << t << " " << fromFirst;
    }
}

TEST(DelayLine, DelayChangeCrossfadesAlongARaisedCosine)
{
    const int32_t L = 662;
    DelayRun r(L);
    r.line.setDelay(100);
    r.run(512);
    r.line.setDelay(300);
    EXPECT_TRUE(r.line.isFading());
    const int64_t t0 = r.t;
    r.run(333);
    r.run(L + 400 - 333, true);
    for (int64_t k = 0; k < L + 400; ++k)
    {
        const int64_t t = t0 + k;
        double expected = DelayRun::x(t - 300);
        if (k < L)
        {
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * double(k) / L);
            expected = (1.0 - w) * DelayRun::x(t - 100) + w * DelayRun::x(t - 300);
        }
        ASSERT_NEAR(r.produced[size_t(t)], expected, 1e-12) << k;
    }
    EXPECT_EQ(r.produced[size_t(t0)], DelayRun::x(t0 - 100)); // the first faded sample is all old tap
    EXPECT_FALSE(r.line.isFading());
}

TEST(DelayLine, OnlyTheLastChangeDuringAFadeStaysPending)
{
    DelayRun r(100);
    r.line.setDelay(100);
    r.run(10);
    r.line.setDelay(300);
    r.line.setDelay(500);
    r.line.setDelay(400);
    EXPECT_EQ(r.line.pendingDelay(), 400);
    r.line.setDelay(300); // back to the running fade's target: nothing pending
    EXPECT_EQ(r.line.pendingDelay(), -1);
    r.line.setDelay(400);
    r.run(60);
    EXPECT_EQ(r.line.delay(), 300);
    r.run(40); // the first fade ends after 100 samples, then 300 -> 400 starts
    EXPECT_TRUE(r.line.isFading());
    EXPECT_EQ(r.line.delay(), 400);
    EXPECT_EQ(r.line.previousDelay(), 300);
    EXPECT_EQ(r.line.fadeSamplesLeft(), 100);
    r.run(500);
    EXPECT_FALSE(r.line.isFading());
    for (int64_t t = r.t - 50; t < r.t; ++t)
        ASSERT_EQ(r.produced[size_t(t)], DelayRun::x(t - 400));
}

TEST(DelayLine, SteadyDelayIsExactForEveryRingShape)
{
    // Power-of-two ring blocks and others; delays from a few samples (a block moves in chunks up to the ring
    // less the delay, longer than a fade's) to nearly the whole ring; in place and not. Host blocks whose
    // write stays in one ring block while the read runs on into the next (960 samples in blocks of 1024, host
    // blocks of 256; odd offsets).
    struct Case
    {
        int32_t blockSize, delay, block;
    } cases[] = {{4096, 100, 3000}, {4096, 3800, 1500}, {512, 2289, 1024}, {192, 700, 1000},
                 {64, 5, 333},      {1000, 1, 2048},    {64, 5, 7},        {512, 700, 1},
                 {1024, 960, 256},  {512, 301, 128},    {1000, 999, 200}};
    for (const Case& c : cases)
        for (bool inPlace : {false, true})
        {
            DelayRun r(100, false, 0, c.blockSize);
            r.line.setDelay(c.delay);
            // Small host blocks run until the ring has wrapped more than once.
            const int blocks = std::max(7, 3 * (c.delay + 2 * c.blockSize + 256) / c.block);
            for (int k = 0; k < blocks; ++k)
                r.run(c.block, inPlace && k % 2 == 1);
            for (int64_t t = 0; t < r.t; ++t)
                ASSERT_EQ(r.produced[size_t(t)], t < c.delay ? 0.0 : DelayRun::x(t - c.delay))
                    << c.blockSize << " " << c.delay << " " << inPlace << " " << t;
        }
}

// The buffer pool behind a count of the blocks a line asks for.
struct CountingAllocator final : CAudioBufferAllocator
{
    [[nodiscard]] double* allocateBuffer(int32_t samples) noexcept override
    {
        ++asked;
        return pool.allocateBuffer(samples);
    }
    CAudioBufferPool pool;
    int asked = 0;
};

// Blocks taken ahead (a set-up off the audio thread, after a block ran, the ring just lengthened) leave the
// output as the blocks' own first touches make it, to the bit, and are all the line asks for as it fills.
// Before its first block a line takes them all already, one that starts from its first sample too: its
// first block fills them with that sample, as its first touches would.
TEST(DelayLine, BlocksTakenAheadChangeNothingAndAreAllTheLineAsksFor)
{
    for (const bool fromFirst : {false, true})
    {
        SCOPED_TRACE(fromFirst ? "from the first sample" : "from silence");
        CountingAllocator ahead;
        CountingAllocator lazy;
        CDSPModDelay a;
        CDSPModDelay b;
        a.init(&ahead, 1024, 662, fromFirst, 662);
        b.init(&lazy, 1024, 662, fromFirst, 662);
        a.setDelay(300);
        b.setDelay(300);
        a.takeAllBlocks();
        EXPECT_EQ(ahead.asked, a.blockCount());
        std::vector<double> in(333);
        std::vector<double> outA(333);
        std::vector<double> outB(333);
        int64_t t = 0;
        auto run = [&](int n)
        {
            for (int i = 0; i < n; ++i)
                in[size_t(i)] = DelayRun::x(t + i);
            a.process(in.data(), outA.data(), n);
            b.process(in.data(), outB.data(), n);
            t += n;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(outA[size_t(i)], outB[size_t(i)]) << t - n + i;
        };
        run(1);
        a.setDelay(5000);
        b.setDelay(5000);
        a.takeAllBlocks();
        EXPECT_EQ(ahead.asked, a.blockCount());
        const int taken = ahead.asked;
        for (int k = 0; k < 30; ++k)
            run(333);
        EXPECT_EQ(ahead.asked, taken);
        EXPECT_EQ(lazy.asked, b.blockCount());
        EXPECT_EQ(DelayRun::x(t - 1 - 5000), outA[332]);
    }
}

TEST(DelayLine, RingSizeFollowsTheLongestDelay)
{
    DelayRun r(662);
    r.line.setDelay(768);
    EXPECT_EQ(r.line.blockCount(), 1); // 1024 - 256
    r.line.setDelay(769);
    EXPECT_EQ(r.line.blockCount(), 2);
    // Reset during a fade: the pending delay takes effect at once.
    r.run(10);
    r.line.setDelay(10);
    r.line.setDelay(2000);
    r.line.reset();
    EXPECT_FALSE(r.line.isFading());
    EXPECT_EQ(r.line.delay(), 2000);
    EXPECT_EQ(r.line.blockCount(), 3);
    r.line.setDelay(5); // nothing processed since the reset: at once
    EXPECT_FALSE(r.line.isFading());
    EXPECT_EQ(r.line.delay(), 5);
}

TEST(DelayLine, GrowingDuringAFadeKeepsTheOldTapAndShrinkingKeepsTheNewest)
{
    const int32_t L = 500;
    DelayRun r(L);
    r.line.setDelay(100);
    r.run(3000); // one block of ring: it holds samples 2048..2999 when the delay grows
    ASSERT_EQ(r.line.blockCount(), 1);
    r.line.setDelay(1500);
    ASSERT_EQ(r.line.blockCount(), 2);
    const int64_t t0 = r.t;
    r.run(L + 300);
    for (int64_t k = 0; k < L + 300; ++k)
    {
        const int64_t t = t0 + k;
        const double fresh = t - 1500 >= 2048 ? DelayRun::x(t - 1500) : 0.0; // older history was not kept
        double expected = fresh;
        if (k < L)
        {
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * double(k) / L);
            expected = (1.0 - w) * DelayRun::x(t - 100) + w * fresh;
        }
        ASSERT_NEAR(r.produced[size_t(t)], expected, 1e-12) << k;
    }
    r.line.setDelay(100); // back down: the ring shrinks at the end of the fade
    r.run(L + 2000);
    EXPECT_EQ(r.line.blockCount(), 1);
    for (int64_t t = r.t - 1500; t < r.t; ++t)
        ASSERT_EQ(r.produced[size_t(t)], DelayRun::x(t - 100)) << t;
}

TEST(DelayLine, OneSampleFadeAndOddArguments)
{
    DelayRun r(0, false, 0); // a fade length of 0 becomes 1
    EXPECT_EQ(r.line.crossfadeLength(), 1);
    r.line.setDelay(-5); // negative delays count as 0
    EXPECT_EQ(r.line.delay(), 0);
    r.run(10);
    r.line.setDelay(3);
    r.run(10);
    EXPECT_EQ(r.produced[10], DelayRun::x(10)); // the one faded sample is the old tap
    for (int64_t t = 11; t < 20; ++t)
        EXPECT_EQ(r.produced[size_t(t)], DelayRun::x(t - 3));
    r.run(0); // an empty block changes nothing
    EXPECT_EQ(r.produced.size(), 20u);
}

// Counts the calls that reach it through the line's vtable, then mixes as the line does.
class CountingLine : public CDSPModDelay
{
public:
    void mixScaled(const double* a, const double* b, double* out, int32_t n, double k) noexcept override
    {
        ++scaledCalls;
        CDSPModDelay::mixScaled(a, b, out, n, k);
    }
    void mixAdd(const double* src, double* dst, int32_t n) noexcept override
    {
        ++addCalls;
        CDSPModDelay::mixAdd(src, dst, n);
    }
    int scaledCalls = 0;
    int addCalls = 0;
};

TEST(DelayLine, MixingOperationsSitAfterTheDestructorsAndHandleEveryTail)
{
    // Destructor and deleting destructor first, then the two mixers in this order.
    EXPECT_EQ(test::slotOf(&CDSPModDelay::mixScaled), 2);
    EXPECT_EQ(test::slotOf(&CDSPModDelay::mixAdd), 3);

    // Pairs and an odd tail: lengths 0 to 5 touch exactly n samples (the sentinel after them stays).
    CountingLine counting;
    CDSPModDelay plain;
    for (CDSPModDelay* line : {static_cast<CDSPModDelay*>(&counting), &plain})
    {
        for (int32_t n = 0; n <= 5; ++n)
        {
            SCOPED_TRACE(testing::Message() << "n " << n);
            const double a[6] = {1, 2, 3, 4, 5, 6};
            const double b[6] = {0.5, -1, 2, 0.25, 8, -3};
            double out[6];
            std::fill(out, out + 6, -99.0);
            line->mixScaled(a, b, out, n, 2.0);
            double dst[6] = {10, 20, 30, 40, 50, 60};
            line->mixAdd(a, dst, n);
            for (int32_t i = 0; i < 6; ++i)
            {
                EXPECT_EQ(out[i], i < n ? a[i] + b[i] * 2.0 : -99.0) << i;
                EXPECT_EQ(dst[i], i < n ? 10.0 * (i + 1) + a[i] : 10.0 * (i + 1)) << i;
            }
        }
    }
    EXPECT_EQ(counting.scaledCalls, 6);
    EXPECT_EQ(counting.addCalls, 6);
}

} // namespace
