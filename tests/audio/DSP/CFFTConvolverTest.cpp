// The FFT convolver: its plans, its exactness against a direct convolution, independence of the call
// lengths, DC priming, the shared FFT set-ups, the store of shared spectra and whole-or-nothing builds when
// memory runs short.
#include "CAudioBufferPool.h"
#include "CAudioInputHistory.h"
#include "CFFTConvolverBank.h"
#include "CFFTConvolverKernels.h"
#include "CFFTSpecPool.h"
#include "CFFTSpectraStore.h"
#include "FftCpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zek
{
namespace
{

// The product selects the FFT build once at start-up; so do these tests, before any set-up is made.
class DispatchEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { cpuInitDispatchLevel(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DispatchEnvironment);

std::vector<double> randomSignal(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = dist(rng);
    return v;
}

double sumAbs(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += std::fabs(x);
    return s;
}

// y[i] = sum_t h[t] x[i - delay - t], with x taken as x[0] before the start (what priming promises).
long double directSample(const std::vector<double>& h, const std::vector<double>& x, int64_t i, int64_t delay)
{
    long double acc = 0.0L;
    for (int64_t t = 0; t < int64_t(h.size()); ++t)
    {
        const int64_t k = i - delay - t;
        acc += static_cast<long double>(h[size_t(t)]) *
               static_cast<long double>(x[size_t(std::max<int64_t>(k, 0))]);
    }
    return acc;
}

// Runs the bank over x in calls whose lengths cycle through lengths.
std::vector<double> runBank(CFFTConvolverBank& bank, const std::vector<double>& x,
                            const std::vector<int32_t>& lengths)
{
    std::vector<double> y(x.size(), std::nan(""));
    size_t pos = 0, call = 0;
    while (pos < x.size())
    {
        const size_t n = std::min<size_t>(size_t(lengths[call++ % lengths.size()]), x.size() - pos);
        bank.process(x.data() + pos, y.data() + pos, int32_t(n));
        pos += n;
    }
    return y;
}

std::string planText(const CArray<CFFTConvolverBank::PlanStage>& plan)
{
    std::string s;
    for (const auto& st : plan)
        s += (s.empty() ? "" : ", ") + std::to_string(16 << st.index) + "x" + std::to_string(st.partitions);
    return s;
}

TEST(CFFTConvolverBank, PlannerGivesTheCheapestPlans)
{
    const struct
    {
        int32_t firstBlock;
        int64_t length;
        const char* stages;
    } cases[] = {
        {128, 2401, "128x3, 512x4"},
        {64, 2337, "64x7, 512x4"},
        {64, 100, "64x2"},
        {16, 1000, "16x3, 64x3, 256x3"},
        {64, 5000, "64x3, 256x3, 1024x4"},
        {256, 48000, "256x3, 1024x15, 16384x2"},
        {128, 100000, "128x3, 512x3, 2048x7, 16384x6"},
        {16384, 20000, "16384x2"},
        {128, 1, "128x1"},
    };
    for (const auto& c : cases)
    {
        CArray<CFFTConvolverBank::PlanStage> plan;
        ASSERT_TRUE(CFFTConvolverBank::planStages(c.firstBlock, c.length, plan));
        EXPECT_EQ(planText(plan), c.stages) << c.firstBlock << " / " << c.length;
    }
}

TEST(CFFTConvolverBank, BuiltStagesFollowThePlanAndCoverTheResponse)
{
    const std::vector<double> h = randomSignal(2401, 1);
    CFFTConvolverBank bank;
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
    ASSERT_EQ(bank.stageCount(), 2);
    EXPECT_EQ(bank.stage(0).blockSize(), 128);
    EXPECT_EQ(bank.stage(0).partitionCount(), 3);
    EXPECT_EQ(bank.stage(1).blockSize(), 512);
    EXPECT_EQ(bank.stage(1).partitionCount(), 4);
    // The kernel set's transforms read the size's shared tables: such a stage takes no FFT set-up holder.
    if (fftConvolverKernels().forward)
        EXPECT_EQ(bank.stage(1).specHolder(), nullptr);
    else
        EXPECT_EQ(bank.stage(1).specHolder()->order, 10);
}

// Output samples to compare: every one for short runs, else the start, the stage boundaries' region and a
// spread of the rest, so that the long-double reference stays affordable.
std::vector<int64_t> checkIndices(int64_t total, int64_t taps, uint32_t seed)
{
    std::vector<int64_t> idx;
    if (total * taps <= int64_t(60'000'000))
    {
        for (int64_t i = 0; i < total; ++i)
            idx.push_back(i);
        return idx;
    }
    for (int64_t i = 0; i < std::min<int64_t>(total, 2048); ++i)
        idx.push_back(i);
    std::mt19937 rng(seed);
    const int64_t budget = 60'000'000 / taps;
    for (int64_t k = 0; k < budget; ++k)
        idx.push_back(2048 + int64_t(rng() % uint64_t(total - 2048)));
    return idx;
}

// Stages built while it lives use kernel set index (CFFTConvolverKernels.h); the fastest set afterwards.
class CUseKernelSet
{
public:
    explicit CUseKernelSet(int32_t index) { fftConvolverUseKernels(fftConvolverKernelSet(index)); }
    ~CUseKernelSet() { fftConvolverUseKernels(fftConvolverKernelSet(fftConvolverKernelSetCount() - 1)); }
    CUseKernelSet(const CUseKernelSet&) = delete;
    CUseKernelSet& operator=(const CUseKernelSet&) = delete;
};

void expectDirectConvolution(int64_t taps, int32_t firstBlock)
{
    const std::vector<double> h = randomSignal(size_t(taps), uint32_t(taps + firstBlock));
    CArray<CFFTConvolverBank::PlanStage> plan;
    ASSERT_TRUE(CFFTConvolverBank::planStages(firstBlock, taps, plan));
    const int64_t largest = int64_t(16) << plan[plan.count() - 1].index;
    const int64_t total = taps + 2 * largest + firstBlock + 777;
    const std::vector<double> x = randomSignal(size_t(total), uint32_t(3 * taps + firstBlock));

    CFFTConvolverBank bank;
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), firstBlock, h.data(), taps));
    const std::vector<double> y = runBank(bank, x, {37, 1, 300, 4096, 5});

    const double tolerance = 1e-12 * sumAbs(h) * 1.0;
    double worst = 0.0;
    for (const int64_t i : checkIndices(total, taps, uint32_t(taps)))
    {
        const double err = std::fabs(double(directSample(h, x, i, firstBlock) - y[size_t(i)]));
        worst = std::max(worst, err);
    }
    EXPECT_LE(worst, tolerance) << taps << " taps, first block " << firstBlock << ", kernels "
                                << fftConvolverKernels().name;
}

TEST(CFFTConvolverBank, EqualsDirectConvolutionDelayedByTheFirstBlock)
{
    for (const int64_t taps : {1, 100, 2401, 48000})
        for (const int32_t firstBlock : {16, 32, 128, 1024})
            expectDirectConvolution(taps, firstBlock);
    // The slower kernel sets (the fastest one ran above).
    for (int32_t set = 0; set + 1 < fftConvolverKernelSetCount(); ++set)
    {
        CUseKernelSet use(set);
        for (const int32_t firstBlock : {16, 128})
            expectDirectConvolution(2401, firstBlock);
    }
}

TEST(CFFTConvolverBank, OutputDoesNotDependOnCallLengths)
{
    for (int32_t set = 0; set < fftConvolverKernelSetCount(); ++set)
    {
        CUseKernelSet use(set);
        for (const int32_t firstBlock : {16, 128})
        {
            const std::vector<double> h = randomSignal(2401, 7);
            const std::vector<double> x = randomSignal(20000, 8);
            const int32_t B = firstBlock;
            std::vector<double> reference;
            for (const std::vector<int32_t>& lengths :
                 std::vector<std::vector<int32_t>>{{1}, {B}, {3 * B + 5}, {1, 700, 13, 129, 64, 511, 2, 999}})
            {
                CFFTConvolverBank bank;
                ASSERT_TRUE(bank.build(dspHeapBufferSource(), firstBlock, h.data(), int64_t(h.size())));
                const std::vector<double> y = runBank(bank, x, lengths);
                if (reference.empty())
                    reference = y;
                else
                    EXPECT_EQ(std::memcmp(y.data(), reference.data(), sizeof(double) * y.size()), 0)
                        << "first block " << B << ", first call length " << lengths[0] << ", kernels "
                        << fftConvolverKernels().name;
            }
        }
    }
}

// A stretch of input without output (a null out: nobody reads it) leaves the bank as it would be: from the
// call that asks for output again, the output is the same to the bit as the one written all along, whether
// the stretch starts and ends on block boundaries or inside blocks, and across a reset inside the stretch.
// The stretch keeps only input: at its end the bank redoes the sums of the newest block, which takes the
// block before it when that one only finished a sum (stretches of one and two blocks, either parity), the
// priming's constant block when the stretch starts with the input, and a ring that was not yet full.
TEST(CFFTConvolverBank, InputAloneThenOutputAgainIsBitExact)
{
    for (int32_t set = 0; set < fftConvolverKernelSetCount(); ++set)
    {
        CUseKernelSet use(set);
        const std::vector<double> x = randomSignal(24000, 32);
        struct Case
        {
            int32_t call;
            size_t quietFrom, quietTo, resetAt;
            size_t taps = 2401; // 2401 at a first block of 128: stages of several partitions; 100: one
        } cases[] = {
            {128, 1280, 8960, 0},   // whole blocks
            {100, 1000, 9100, 0},   // inside blocks
            {37, 2000, 15007, 0},   // longer than the largest stage's block, odd lengths
            {256, 512, 6400, 3072}, // a reset inside the stretch
            {128, 1280, 1408, 0},   // one block
            {128, 1408, 1536, 0},   // one block, the other parity
            {128, 1280, 1536, 0},   // two blocks
            {128, 1408, 1664, 0},   // two blocks, the other parity
            {64, 0, 640, 0},        // from the first sample: the priming's block and a ring not yet full
            {256, 512, 3328, 3072}, // output again one call after a reset
            {128, 1280, 8960, 0, 100}, {128, 1408, 1536, 0, 100},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE("call " + std::to_string(c.call) + ", quiet " + std::to_string(c.quietFrom) + ".." +
                         std::to_string(c.quietTo) + ", taps " + std::to_string(c.taps) + ", kernels " +
                         fftConvolverKernels().name);
            const std::vector<double> h = randomSignal(c.taps, 31);
            CFFTConvolverBank all, quiet;
            ASSERT_TRUE(all.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
            ASSERT_TRUE(quiet.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
            std::vector<double> a(x.size(), 0.0), q(x.size(), 0.0);
            for (size_t pos = 0; pos < x.size(); pos += size_t(c.call))
            {
                const int32_t n = int32_t(std::min<size_t>(size_t(c.call), x.size() - pos));
                if (c.resetAt && pos == c.resetAt)
                {
                    all.reset();
                    quiet.reset();
                }
                all.process(x.data() + pos, a.data() + pos, n);
                const bool heard = pos < c.quietFrom || pos >= c.quietTo;
                quiet.process(x.data() + pos, heard ? q.data() + pos : nullptr, n);
            }
            const size_t from = (c.quietTo + size_t(c.call) - 1) / size_t(c.call) * size_t(c.call);
            EXPECT_EQ(std::memcmp(a.data() + from, q.data() + from, sizeof(double) * (x.size() - from)), 0);
            EXPECT_EQ(std::memcmp(a.data(), q.data(), sizeof(double) * c.quietFrom), 0);
        }
    }
}

// Stretches without output that follow one another closely: a stretch may begin and end inside one block,
// begin in the block where the last one ended, outlast what the bank keeps of the input, or hold a reset;
// with small first blocks the bank has stages of many block sizes. Every heard call is the same to the bit
// as the bank that wrote its output all along.
TEST(CFFTConvolverBank, AlternatingStretchesStayBitExact)
{
    for (int32_t set = 0; set < fftConvolverKernelSetCount(); ++set)
    {
        CUseKernelSet use(set);
        const std::vector<double> x = randomSignal(30000, 41);
        const std::vector<double> h = randomSignal(2401, 42);
        struct Pattern
        {
            int32_t call, quiet, heard; // call length, then quiet calls and heard calls in turn
            int32_t resetCall = -1;     // the call before which both banks are reset
        } patterns[] = {
            {37, 1, 1},  {37, 2, 1}, {100, 1, 2}, {128, 1, 1},     {200, 3, 1},
            {37, 90, 1}, {5, 7, 3},  {512, 1, 1}, {37, 5, 2, 101}, {100, 4, 1, 42},
        };
        for (const int32_t firstBlock : {16, 128})
            for (const Pattern& p : patterns)
            {
                SCOPED_TRACE("first block " + std::to_string(firstBlock) + ", call " +
                             std::to_string(p.call) + ", quiet " + std::to_string(p.quiet) + ", heard " +
                             std::to_string(p.heard) + ", reset " + std::to_string(p.resetCall) +
                             ", kernels " + fftConvolverKernels().name);
                CFFTConvolverBank all, quiet;
                ASSERT_TRUE(all.build(dspHeapBufferSource(), firstBlock, h.data(), int64_t(h.size())));
                ASSERT_TRUE(quiet.build(dspHeapBufferSource(), firstBlock, h.data(), int64_t(h.size())));
                std::vector<double> a(x.size(), 0.0), q(x.size(), 0.0);
                int32_t call = 0;
                for (size_t pos = 0; pos < x.size(); pos += size_t(p.call), ++call)
                {
                    const int32_t n = int32_t(std::min<size_t>(size_t(p.call), x.size() - pos));
                    if (call == p.resetCall)
                    {
                        all.reset();
                        quiet.reset();
                    }
                    const bool heard = call % (p.quiet + p.heard) >= p.quiet;
                    all.process(x.data() + pos, a.data() + pos, n);
                    quiet.process(x.data() + pos, heard ? q.data() + pos : nullptr, n);
                    if (heard)
                    {
                        ASSERT_EQ(std::memcmp(a.data() + pos, q.data() + pos, sizeof(double) * size_t(n)), 0)
                            << "at sample " << pos;
                    }
                }
            }
    }
}

// Calls without output whose input is a host input's buffer of the chunk leave the bank's history to the
// input history; heard again, after another buffer, or reset, the bank's output is the bank's that kept
// everything, to the bit.
TEST(CFFTConvolverBank, QuietStretchesReadFromTheInputHistoryStayBitExact)
{
    const std::vector<double> x = randomSignal(30000, 43);
    const std::vector<double> h = randomSignal(2401, 44);
    struct Pattern
    {
        int32_t call, quiet, heard;
        int32_t copyEvery; // every so many calls the same samples come in another buffer
        int32_t resetCall;
    } patterns[] = {
        {37, 90, 1, 0, -1}, {100, 4, 1, 7, 42}, {512, 6, 1, 0, -1}, {128, 20, 2, 5, 30}, {1, 700, 9, 0, -1}};
    for (const Pattern& p : patterns)
    {
        SCOPED_TRACE("call " + std::to_string(p.call) + ", quiet " + std::to_string(p.quiet));
        CAudioBufferPool pool;
        CAudioInputHistory history;
        ASSERT_TRUE(history.reserve(1, 16384));
        CFFTConvolverBank all, followed;
        ASSERT_TRUE(all.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
        ASSERT_TRUE(followed.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
        std::vector<double> a(x.size(), 0.0), f(x.size(), 0.0);
        int32_t call = 0;
        int32_t followedCalls = 0;
        for (size_t pos = 0; pos < x.size(); pos += size_t(p.call), ++call)
        {
            const int32_t n = int32_t(std::min<size_t>(size_t(p.call), x.size() - pos));
            if (call == p.resetCall)
            {
                all.reset();
                followed.reset();
            }
            history.beginChunk(n);
            double* host = pool.allocate(n * int32_t(sizeof(double)));
            ASSERT_NE(host, nullptr);
            std::memcpy(host, x.data() + pos, sizeof(double) * size_t(n));
            history.take(0, host);
            const bool copy = p.copyEvery > 0 && call % p.copyEvery == 0;
            const bool heard = call % (p.quiet + p.heard) >= p.quiet;
            followedCalls += followed.followsInputHistory() ? 1 : 0;
            all.process(x.data() + pos, a.data() + pos, n);
            followed.process(copy ? x.data() + pos : host, heard ? f.data() + pos : nullptr, n, &history);
            CAudioBufferPool::release(host);
            history.endChunk();
            if (heard)
            {
                ASSERT_EQ(std::memcmp(a.data() + pos, f.data() + pos, sizeof(double) * size_t(n)), 0)
                    << "at sample " << pos;
            }
        }
        EXPECT_GT(followedCalls, call / 4) << "the quiet stretches followed the input history";
    }
}

TEST(CFFTConvolverBank, ConstantInputGivesTheTapSumFromTheFirstSampleAlsoAfterReset)
{
    const std::vector<double> h = randomSignal(5000, 11);
    double sum = 0.0;
    for (double v : h)
        sum += v;
    CFFTConvolverBank bank;
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), 64, h.data(), int64_t(h.size())));
    ASSERT_EQ(bank.stageCount(), 3);
    for (const double x0 : {0.75, -2.5})
    {
        const std::vector<double> x(9000, x0);
        const std::vector<double> y = runBank(bank, x, {100, 3});
        double worst = 0.0;
        for (double v : y)
            worst = std::max(worst, std::fabs(v - x0 * sum));
        EXPECT_LE(worst, 1e-12 * sumAbs(h) * std::fabs(x0)) << x0;
        bank.reset();
    }
}

TEST(CFFTConvolverBank, ResetPrimesLikeAFreshBank)
{
    const std::vector<double> h = randomSignal(2401, 21);
    const std::vector<double> x1 = randomSignal(3000, 22), x2 = randomSignal(5000, 23);
    CFFTConvolverBank used, fresh;
    ASSERT_TRUE(used.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
    ASSERT_TRUE(fresh.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
    runBank(used, x1, {77});
    used.reset();
    const std::vector<double> a = runBank(used, x2, {77}), b = runBank(fresh, x2, {77});
    EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * a.size()), 0);
}

TEST(CFFTConvolverBank, ZeroLengthBuildsNoStageAndLeavesTheOutputAlone)
{
    CFFTConvolverBank bank;
    const double tap = 1.0;
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, &tap, 1));
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, nullptr, 0));
    EXPECT_EQ(bank.stageCount(), 0);
    const double in[3] = {1, 2, 3};
    double out[3] = {9, 9, 9};
    bank.process(in, out, 3);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[2], 9);
}

TEST(CFFTConvolverBank, RefusesArgumentsOutsideItsRange)
{
    const std::vector<double> h = randomSignal(300, 5);
    const struct
    {
        int32_t firstBlock;
        const double* impulse;
        int64_t length;
    } cases[] = {
        {0, h.data(), 300},    {8, h.data(), 300},  {100, h.data(), 300}, {32768, h.data(), 300},
        {-128, h.data(), 300}, {128, h.data(), -1}, {128, nullptr, 300},
    };
    for (const auto& c : cases)
    {
        CFFTConvolverBank bank;
        ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), 300));
        EXPECT_FALSE(bank.build(dspHeapBufferSource(), c.firstBlock, c.impulse, c.length)) << c.firstBlock;
        EXPECT_EQ(bank.stageCount(), 0);
    }
}

TEST(CFFTSpecPool, BanksOfOneOrderBuiltInTurnShareOneHolder)
{
    CUseKernelSet portable(0); // every size through the FFT library, with a holder
    const std::vector<double> h = randomSignal(100, 3);
    const CFFTSpecHolder* first = nullptr;
    const int32_t holdersBefore = [&]
    {
        CFFTConvolverBank bank;
        EXPECT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), 100));
        first = bank.stage(0).specHolder();
        return fftSpecHolderCount(8);
    }();
    CFFTConvolverBank second;
    ASSERT_TRUE(second.build(dspHeapBufferSource(), 128, h.data(), 100));
    EXPECT_EQ(second.stage(0).specHolder(), first);
    EXPECT_EQ(fftSpecHolderCount(8), holdersBefore);
    // A rebuild gives its holders back before it takes them again.
    ASSERT_TRUE(second.build(dspHeapBufferSource(), 128, h.data(), 100));
    EXPECT_EQ(second.stage(0).specHolder(), first);
    EXPECT_EQ(fftSpecHolderCount(8), holdersBefore);

    // A bank built while the other is alive needs a holder of its own, with its own work buffer; the
    // order's tables are read by both, and both banks' outputs are the same.
    CFFTConvolverBank third;
    ASSERT_TRUE(third.build(dspHeapBufferSource(), 128, h.data(), 100));
    const CFFTSpecHolder* own = third.stage(0).specHolder();
    ASSERT_NE(own, first);
    EXPECT_EQ(own->spec, first->spec);
    if (own->workBuffer || first->workBuffer)
    {
        EXPECT_NE(own->workBuffer, first->workBuffer);
    }
    const std::vector<double> x = randomSignal(1024, 4);
    std::vector<double> y2(x.size()), y3(x.size());
    for (size_t at = 0; at < x.size(); at += 128)
    {
        second.process(x.data() + at, y2.data() + at, 128);
        third.process(x.data() + at, y3.data() + at, 128);
    }
    EXPECT_EQ(y2, y3);
}

// The store finds an entry only for the same block order, partition count and taps to the bit.
TEST(CFFTSpectraStore, OnlyTheSameSegmentFindsAnEntry)
{
    std::vector<double> taps = randomSignal(300, 5);
    const std::vector<double> spectra(4 * 256, 0.5);
    const std::vector<double> tail(5, 0.25);
    CFFTSpectraStore store;
    const CFFTSpectra* entry = store.add(7, 3, taps.data(), 300, spectra.data(), tail.data());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->spectra[0], 0.5);
    EXPECT_EQ(entry->dcTail[3], 0.25);
    EXPECT_EQ(store.find(7, 3, taps.data(), 300), entry);
    // An equal entry made meanwhile is not made twice.
    EXPECT_EQ(store.add(7, 3, taps.data(), 300, spectra.data(), tail.data()), entry);
    EXPECT_EQ(store.entryCount(), 1);
    EXPECT_EQ(entry->users.load(), 3);

    std::vector<double> flipped = taps;
    flipped[299] = std::nextafter(flipped[299], 2.0);
    const struct
    {
        const char* what;
        int32_t order, partitions;
        const double* taps;
        int64_t count;
    } others[] = {
        {"another order", 8, 3, taps.data(), 300},
        {"another partition count", 7, 4, taps.data(), 300},
        {"fewer taps", 7, 3, taps.data(), 299},
        {"the last tap one step away", 7, 3, flipped.data(), 300},
        {"no taps", 7, 3, taps.data(), 0},
        {"taps beyond the partitions", 7, 2, taps.data(), 300},
        {"null taps", 7, 3, nullptr, 300},
        {"no partition", 7, 0, taps.data(), 300},
        {"a negative count", 7, 3, taps.data(), -1},
        {"a negative order", -1, 3, taps.data(), 300},
    };
    for (const auto& o : others)
        EXPECT_EQ(store.find(o.order, o.partitions, o.taps, o.count), nullptr) << o.what;
    EXPECT_EQ(store.add(7, 2, taps.data(), 300, spectra.data(), tail.data()), nullptr);
    EXPECT_EQ(store.add(7, 3, nullptr, 300, spectra.data(), tail.data()), nullptr);
    EXPECT_EQ(store.entryCount(), 1);
    // Its three users let it go.
    for (int i = 0; i < 3; ++i)
        CFFTSpectraStore::release(entry);
    store.collect();
    EXPECT_EQ(store.entryCount(), 0);
}

// A design entry is found by its key words alone, keeps a copy of its taps and latency, and never answers a
// look-up of spectra (nor a spectra entry one of a design); sizes out of range are refused.
TEST(CFFTSpectraStore, ADesignIsFoundByItsKeyAlone)
{
    const std::vector<double> taps = randomSignal(2401, 7);
    const uint64_t key[3] = {7, 0x40e7700000000000u, 42};
    CFFTSpectraStore store;
    const CFFTSpectra* entry = store.addDesign(key, 3, taps.data(), 2401, 1200);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->taps, taps.data());
    EXPECT_TRUE(std::equal(taps.begin(), taps.end(), entry->taps));
    EXPECT_EQ(entry->tapCount, 2401);
    EXPECT_EQ(entry->designLatency, 1200);
    EXPECT_EQ(store.findDesign(key, 3), entry);
    EXPECT_EQ(store.addDesign(key, 3, taps.data(), 2401, 1200), entry) << "not made twice";
    EXPECT_EQ(entry->users.load(), 3);

    const uint64_t other[3] = {7, 0x40e7700000000000u, 43};
    EXPECT_EQ(store.findDesign(other, 3), nullptr);
    EXPECT_EQ(store.findDesign(key, 2), nullptr);
    // The same words as taps (bit for bit) are no segment of spectra.
    const std::vector<double> spectra(4 * 256, 0.5), tail(5, 0.25);
    double keyTaps[3];
    std::memcpy(keyTaps, key, sizeof key);
    EXPECT_EQ(store.find(7, 1, keyTaps, 3), nullptr);
    const CFFTSpectra* segment = store.add(7, 1, keyTaps, 3, spectra.data(), tail.data());
    ASSERT_NE(segment, nullptr);
    EXPECT_NE(segment, entry);
    EXPECT_EQ(store.findDesign(key, 3), entry);
    CFFTSpectraStore::release(segment);
    CFFTSpectraStore::release(entry);

    const uint64_t long64[65] = {};
    EXPECT_EQ(store.addDesign(key, 0, taps.data(), 2401, 0), nullptr);
    EXPECT_EQ(store.addDesign(long64, 65, taps.data(), 2401, 0), nullptr);
    EXPECT_EQ(store.addDesign(key, 3, taps.data(), 0, 0), nullptr);
    EXPECT_EQ(store.addDesign(key, 3, nullptr, 2401, 0), nullptr);
    EXPECT_EQ(store.findDesign(nullptr, 3), nullptr);
    EXPECT_EQ(store.entryCount(), 2);
    EXPECT_EQ(entry->users.load(), 3);
    for (int i = 0; i < 3; ++i)
        CFFTSpectraStore::release(entry);
    store.collect();
    EXPECT_EQ(store.entryCount(), 0);
}

TEST(CFFTSpectraStore, AnEntryGoesOnlyOnceNobodyUsesIt)
{
    const std::vector<double> taps = randomSignal(100, 6);
    const std::vector<double> spectra(256, 1.0), tail(2, 0.0);
    CFFTSpectraStore store;
    const CFFTSpectra* entry = store.add(7, 1, taps.data(), 100, spectra.data(), tail.data());
    ASSERT_NE(entry, nullptr);
    CFFTSpectraPins pins;
    pins.pin(entry);
    pins.pin(entry); // once per entry
    EXPECT_EQ(pins.count(), 1);
    CFFTSpectraStore::release(entry); // the adder's use
    store.collect();
    EXPECT_EQ(store.entryCount(), 1) << "a pinned entry stays";
    // Pins handed over keep it; the old holder keeps nothing.
    CFFTSpectraPins next;
    next.takeFrom(pins);
    EXPECT_EQ(pins.count(), 0);
    store.collect();
    EXPECT_EQ(store.entryCount(), 1);
    next.releaseAll();
    EXPECT_EQ(store.entryCount(), 1) << "a release alone frees nothing";
    store.collect();
    EXPECT_EQ(store.entryCount(), 0);
}

// Banks of one response read one copy of its spectra: one built with pins (off the audio thread) makes the
// entries, one with a look-up only finds them, one whose store is empty keeps its own; all give the same bits
// as a bank without a store or a shared scratch, in calls of any length and through a stretch without
// output. Once they are gone and the pins let go, the store is empty again.
TEST(CFFTConvolverBank, SharedSpectraGiveTheSameBitsAsOwnOnes)
{
    const std::vector<double> h = randomSignal(2401, 41);
    const std::vector<double> x = randomSignal(6000, 42);
    CFFTSpectraStore store, empty;
    CFFTSpectraPins pins;
    const CFFTSpectraShare making{&store, &pins}, finding{&store, nullptr}, missing{&empty, nullptr};
    {
        // The three sharing banks share one scratch too, as a filter's channels do, and run in turn.
        CFFTConvolverScratch scratch;
        CFFTConvolverBank own, made, found, missed;
        const int64_t length = int64_t(h.size());
        ASSERT_TRUE(own.build(dspHeapBufferSource(), 128, h.data(), length));
        ASSERT_TRUE(made.build(dspHeapBufferSource(), 128, h.data(), length, &making, &scratch));
        ASSERT_TRUE(found.build(dspHeapBufferSource(), 128, h.data(), length, &finding, &scratch));
        ASSERT_TRUE(missed.build(dspHeapBufferSource(), 128, h.data(), length, &missing, &scratch));
        EXPECT_EQ(scratch.capacity, 2 * 1024);
        ASSERT_EQ(made.stageCount(), 2);
        EXPECT_EQ(store.entryCount(), 2);
        EXPECT_EQ(pins.count(), 2);
        EXPECT_EQ(empty.entryCount(), 0);
        for (int32_t i = 0; i < made.stageCount(); ++i)
        {
            EXPECT_EQ(own.stage(i).sharedSpectra(), nullptr);
            EXPECT_NE(made.stage(i).sharedSpectra(), nullptr);
            EXPECT_EQ(found.stage(i).sharedSpectra(), made.stage(i).sharedSpectra());
            EXPECT_EQ(missed.stage(i).sharedSpectra(), nullptr);
        }
        const std::vector<int32_t> lengths = {1, 300, 64, 1000, 17, 511};
        CFFTConvolverBank* banks[] = {&own, &made, &found, &missed};
        std::vector<std::vector<double>> outs(4, std::vector<double>(x.size()));
        size_t pos = 0, call = 0;
        while (pos < x.size())
        {
            const size_t n = std::min<size_t>(size_t(lengths[call++ % lengths.size()]), x.size() - pos);
            const bool quiet = pos > 2000 && pos < 3500;
            for (size_t b = 0; b < 4; ++b)
                banks[b]->process(x.data() + pos, quiet ? nullptr : outs[b].data() + pos, int32_t(n));
            pos += n;
        }
        for (size_t b = 1; b < outs.size(); ++b)
            EXPECT_EQ(std::memcmp(outs[b].data(), outs[0].data(), sizeof(double) * x.size()), 0) << b;
    }
    store.collect();
    EXPECT_EQ(store.entryCount(), 2) << "pinned";
    pins.releaseAll();
    store.collect();
    EXPECT_EQ(store.entryCount(), 0);
}

TEST(CFFTConvolverBank, ImpulseThenSilenceGivesNoSubnormalOutput)
{
    const std::vector<double> h = randomSignal(2401, 31);
    for (const double amplitude : {1.0, 1e-3})
    {
        CFFTConvolverBank bank;
        ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
        std::vector<double> x(20000, 0.0);
        x[0] = 0.0;
        x[1] = amplitude;
        const std::vector<double> y = runBank(bank, x, {128});
        int subnormals = 0;
        for (double v : y)
            subnormals += std::fpclassify(v) == FP_SUBNORMAL;
        EXPECT_EQ(subnormals, 0) << amplitude;
        // Past the response the output is exactly silent again.
        for (size_t i = 2401 + 128 + 1024; i < y.size(); ++i)
            ASSERT_EQ(y[i], 0.0) << i;
    }
}

TEST(CFFTConvolverBank, NonFiniteInputSpoilsOnlyTheResponseLength)
{
    const std::vector<double> h = randomSignal(2401, 33);
    for (const size_t at : {size_t(0), size_t(1000)})
    {
        for (const double bad : {std::nan(""), HUGE_VAL})
        {
            std::vector<double> x = randomSignal(20000, 34);
            x[at] = bad;
            CFFTConvolverBank bank;
            ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
            const std::vector<double> y = runBank(bank, x, {128});
            // Past the sample's reach (response, first block, and the largest stage's block) all is finite.
            for (size_t i = at + 2401 + 128 + 2 * 512; i < y.size(); ++i)
                ASSERT_TRUE(std::isfinite(y[i])) << at << " " << bad << " " << i;
        }
    }
}

// A buffer source that fails its allocation number failAt (counting from 0), and counts what is out.
class CFailingSource final : public CDSPBufferSource
{
public:
    explicit CFailingSource(int failAt) : m_failAt(failAt) {}
    void* allocateBuffer(size_t bytes) noexcept override
    {
        if (m_calls++ == m_failAt)
            return nullptr;
        ++m_live;
        return dspHeapBufferSource().allocateBuffer(bytes);
    }
    void releaseBuffer(void* block) noexcept override
    {
        if (!block)
            return;
        --m_live;
        dspHeapBufferSource().releaseBuffer(block);
    }
    int calls() const { return m_calls; }
    int live() const { return m_live; }

private:
    int m_failAt;
    int m_calls = 0;
    int m_live = 0;
};

TEST(CFFTConvolverBank, FailedBufferAllocationDestroysTheBankWhole)
{
    const std::vector<double> h = randomSignal(5000, 41);
    int failAt = 0;
    for (;; ++failAt)
    {
        CFailingSource source(failAt);
        CFFTConvolverBank bank;
        const bool built = bank.build(source, 64, h.data(), int64_t(h.size()));
        if (built)
        {
            EXPECT_EQ(bank.stageCount(), 3);
            EXPECT_LT(source.calls(), failAt + 1) << "every allocation of the build has been failed once";
            bank.destroyStages();
            EXPECT_EQ(source.live(), 0);
            break;
        }
        EXPECT_EQ(bank.stageCount(), 0) << failAt;
        EXPECT_EQ(source.live(), 0) << failAt;
        double out = 5.0;
        const double in = 1.0;
        bank.process(&in, &out, 1);
        EXPECT_EQ(out, 5.0);
    }
    EXPECT_GT(failAt, 10);
}

// Fails the pool's allocation number failAt while active.
int g_poolFailAt = -1;
int g_poolCalls = 0;
void* failingPoolAllocate(size_t bytes)
{
    if (g_poolCalls++ == g_poolFailAt)
        return nullptr;
    return poolAlloc(bytes);
}

TEST(CFFTSpecPool, FailedHolderCreationDestroysTheBankWhole)
{
    CUseKernelSet portable(0); // every size through the FFT library, with a holder
    const std::vector<double> h = randomSignal(5000, 43);
    const CFFTSpecPoolAllocator saved = g_fftSpecPoolAllocator;
    int failAt = 0;
    for (;; ++failAt)
    {
        // Empty free lists, so that the build has to make every holder.
        freeFftSpecPool();
        g_poolCalls = 0;
        g_poolFailAt = failAt;
        g_fftSpecPoolAllocator.allocate = failingPoolAllocate;
        CFFTConvolverBank bank;
        const bool built = bank.build(dspHeapBufferSource(), 64, h.data(), int64_t(h.size()));
        g_fftSpecPoolAllocator = saved;
        if (built)
        {
            EXPECT_EQ(bank.stageCount(), 3);
            break;
        }
        EXPECT_EQ(bank.stageCount(), 0) << failAt;
    }
    EXPECT_GE(failAt, 3) << "three holders of a block at least each";
    // The holders made before a failure went back to the pool and serve the next build.
    const int32_t before = fftSpecHolderCount(7) + fftSpecHolderCount(9) + fftSpecHolderCount(11);
    CFFTConvolverBank bank;
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), 64, h.data(), int64_t(h.size())));
    bank.destroyStages();
    EXPECT_EQ(fftSpecHolderCount(7) + fftSpecHolderCount(9) + fftSpecHolderCount(11), before);
}

// 64-byte aligned doubles, as the convolver's buffers are.
struct CAlignedDoubles
{
    explicit CAlignedDoubles(const std::vector<double>& v)
        : size(v.size()),
          data(static_cast<double*>(dspHeapBufferSource().allocateBuffer(sizeof(double) * size)))
    {
        std::copy(v.begin(), v.end(), data);
    }
    ~CAlignedDoubles() { dspHeapBufferSource().releaseBuffer(data); }
    CAlignedDoubles(const CAlignedDoubles&) = delete;
    CAlignedDoubles& operator=(const CAlignedDoubles&) = delete;
    size_t size;
    double* data;
};

// The products written out on Perm spectra: sum over j < count of x_j times h_(j + shift), bin k.
void perm_products(const std::vector<double>& x, const std::vector<double>& h, int32_t n, int32_t count,
                   int32_t shift, int32_t k, double* re, double* im)
{
    *re = *im = 0.0;
    for (int32_t j = 0; j < count; ++j)
    {
        const double* a = x.data() + j * n;
        const double* b = h.data() + (j + shift) * n;
        if (k == 0)
        {
            *re += a[0] * b[0];
            *im += a[1] * b[1];
        }
        else
        {
            *re += a[2 * k] * b[2 * k] - a[2 * k + 1] * b[2 * k + 1];
            *im += a[2 * k] * b[2 * k + 1] + a[2 * k + 1] * b[2 * k];
        }
    }
}

// Bin k of a split spectrum of n doubles as a Perm pair (slot 0: R0 and R(N/2)).
void splitBin(const double* split, int32_t n, int32_t k, double* re, double* im)
{
    *re = split[k];
    *im = split[n / 2 + k];
}

TEST(CFFTConvolverKernels, EverySetComputesThePartitionProducts)
{
    const int32_t count = 5;
    for (int32_t set = 0; set < fftConvolverKernelSetCount(); ++set)
    {
        const CFFTConvolverKernels& kernels = fftConvolverKernelSet(set);
        for (const int32_t n : {32, 64, 2048})
        {
            const std::vector<double> x = randomSignal(size_t(n) * count, 51),
                                      h = randomSignal(size_t(n) * count, 52);
            const std::vector<double> zeros(size_t(n), 0.0);
            CAlignedDoubles spectra(x), parts(h);
            std::vector<const double*> list;
            for (int32_t j = 0; j < count; ++j)
            {
                fftConvolverPermToSplit(x.data() + j * n, spectra.data + j * n, n, false);
                fftConvolverPermToSplit(h.data() + j * n, parts.data + j * n, n, false);
                list.push_back(spectra.data + j * n);
            }
            for (const auto& [total, carried] :
                 {std::pair{count, count - 1}, std::pair{3, 3}, std::pair{1, 0}})
            {
                CAlignedDoubles out(zeros), next(zeros);
                kernels.sweep(out.data, next.data, list.data(), parts.data, total, carried, n);
                for (int32_t k = 0; k < n / 2; ++k)
                {
                    double re, im, gotRe, gotIm;
                    perm_products(x, h, n, total, 0, k, &re, &im);
                    splitBin(out.data, n, k, &gotRe, &gotIm);
                    ASSERT_NEAR(gotRe, re, 1e-13) << kernels.name << " " << n << " " << k;
                    ASSERT_NEAR(gotIm, im, 1e-13) << kernels.name << " " << n << " " << k;
                    if (carried == 0)
                        continue;
                    perm_products(x, h, n, carried, 1, k, &re, &im);
                    splitBin(next.data, n, k, &gotRe, &gotIm);
                    ASSERT_NEAR(gotRe, re, 1e-13) << kernels.name << " " << n << " " << k;
                    ASSERT_NEAR(gotIm, im, 1e-13) << kernels.name << " " << n << " " << k;
                }
            }
            // finish: spectrum 0 times part 0 plus a carried sum (spectrum 1 times part 1).
            CAlignedDoubles carriedSum(zeros), out(zeros);
            kernels.sweep(out.data, carriedSum.data, list.data() + 1, parts.data, 1, 1, n);
            kernels.finish(out.data, spectra.data, parts.data, carriedSum.data, n);
            for (int32_t k = 0; k < n / 2; ++k)
            {
                double re, im, gotRe, gotIm;
                perm_products(x, h, n, 2, 0, k, &re, &im);
                splitBin(out.data, n, k, &gotRe, &gotIm);
                ASSERT_NEAR(gotRe, re, 1e-13) << kernels.name << " " << n << " " << k;
                ASSERT_NEAR(gotIm, im, 1e-13) << kernels.name << " " << n << " " << k;
            }
        }
    }
}

// Every set's own transforms against a long-double DFT (forward, also shifted) and against their own
// inverse, at every size they serve, in place and not.
TEST(CFFTConvolverKernels, EverySetsTransformsAreTheRealDft)
{
    // Sizes the own transforms do not serve have no tables.
    EXPECT_EQ(fftConvolverTables(5), nullptr);
    EXPECT_EQ(fftConvolverTables(16), nullptr);
    for (int32_t set = 0; set < fftConvolverKernelSetCount(); ++set)
    {
        const CFFTConvolverKernels& kernels = fftConvolverKernelSet(set);
        if (!kernels.forward)
            continue; // the FFT library's transforms
        for (int32_t order = 6; order <= 15; ++order)
        {
            const int32_t n = int32_t(1) << order;
            const CFFTConvolverTables* tables = fftConvolverTables(order);
            ASSERT_NE(tables, nullptr) << order;
            const std::vector<double> x = randomSignal(size_t(n), uint32_t(order));
            const std::vector<double> zeros(size_t(n), 0.0);
            CAlignedDoubles in(x), spectrum(zeros), shifted(zeros), back(zeros),
                work(std::vector<double>(2 * size_t(n)));
            kernels.forward(in.data, spectrum.data, false, *tables, work.data);
            kernels.forward(in.data, shifted.data, true, *tables, work.data);
            // A few bins against the DFT written out (all of them at the small sizes).
            const int32_t step = n <= 256 ? 1 : n / 64 + 1;
            for (int32_t k = 0; k <= n / 2; k += (k == 0 ? 1 : step))
            {
                long double re = 0.0L, im = 0.0L;
                for (int32_t t = 0; t < n; ++t)
                {
                    const long double angle = -2.0L * 3.14159265358979323846264338327950288L *
                                              static_cast<long double>((int64_t(k) * t) % n) / n;
                    re += x[size_t(t)] * std::cos(angle);
                    im += x[size_t(t)] * std::sin(angle);
                }
                double gotRe, gotIm;
                if (k == 0 || k == n / 2) // the real bins of slot 0
                    gotRe = spectrum.data[k], gotIm = 0.0;
                else
                    splitBin(spectrum.data, n, k, &gotRe, &gotIm);
                const double tol = 1e-13 * n;
                ASSERT_NEAR(gotRe, double(re), tol) << kernels.name << " order " << order << " bin " << k;
                ASSERT_NEAR(gotIm, double(im), tol) << kernels.name << " order " << order << " bin " << k;
                if (k > 0 && k < n / 2)
                {
                    const double sign = k % 2 != 0 ? -1.0 : 1.0;
                    ASSERT_EQ(shifted.data[k], sign * spectrum.data[k]) << kernels.name << " " << order;
                    ASSERT_EQ(shifted.data[n / 2 + k], sign * spectrum.data[n / 2 + k]) << kernels.name;
                }
            }
            // The inverse gives N x back; in place as the stages run it.
            kernels.inverse(spectrum.data, spectrum.data, *tables, work.data);
            double worst = 0.0;
            for (int32_t t = 0; t < n; ++t)
                worst = std::max(worst, std::fabs(spectrum.data[t] / n - x[size_t(t)]));
            EXPECT_LE(worst, 1e-14 * order) << kernels.name << " order " << order;
            // Out of place gives the same.
            kernels.forward(in.data, shifted.data, false, *tables, work.data);
            kernels.inverse(shifted.data, back.data, *tables, work.data);
            EXPECT_EQ(std::memcmp(back.data, spectrum.data, sizeof(double) * size_t(n)), 0) << kernels.name;
        }
    }
}

} // namespace
} // namespace zek
