// Sizes, status codes and the set-up record of every build.
#include "FftBuildOps.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// Checks the sizes, status codes and set-up record that the FFT builds give, with each test body
// receiving a build as a type `Ops` whose static functions it calls. Expected sizes are rows of an
// order and three byte counts, which `expectSizes` compares with what the build reports. The later
// tests follow the path of a real caller: ask for sizes, provide memory, initialise the record,
// then transform. The last test replaces the allocation hooks, which are global, so it has to put
// them back before other tests run.
struct SizeRow
{
    int order;
    int32_t spec, specBuf, work;
};

template<class Ops>
void expectSizes(const std::vector<SizeRow>& rows)
{
    for (const SizeRow& r : rows)
    {
        // The rows are walked by reference, so the distance from the start of the vector is the
        // row's index.
        SCOPED_TRACE(testing::Message() << "row " << (&r - rows.data()));
        // No expected size is negative, so an output that the call leaves unwritten shows up as -1
        // in the comparison.
        int32_t s = -1, b = -1, w = -1;
        ASSERT_EQ(Ops::getSize(r.order, kFftNoScale, 1, &s, &b, &w), kFftOk);
        EXPECT_EQ(s, r.spec) << Ops::kName << " order " << r.order;
        EXPECT_EQ(b, r.specBuf) << Ops::kName << " order " << r.order;
        EXPECT_EQ(w, r.work) << Ops::kName << " order " << r.order;
        // The hint changes no size.
        int32_t s2, b2, w2;
        Ops::getSize(r.order, kFftNoScale, 12345, &s2, &b2, &w2);
        EXPECT_TRUE(s2 == s && b2 == b && w2 == w);
    }
}

TEST(FftSpec, SizeTables)
{
    const std::vector<SizeRow> common = {
        {0, 200, 0, 0}, {4, 200, 0, 0}, {6, 768, 0, 0}, {10, 17280, 0, 8256}, {11, 34176, 4224, 16448}};
    forEachBuild(
        [&](auto ops)
        {
            using Ops = decltype(ops);
            // Level 4 has a table of its own because it differs at small orders: order 5 takes 512
            // bytes where level 3 takes 200, and order 7 needs no work buffer where levels 2 and 3
            // ask for 1088 bytes.
            if constexpr (Ops::kLevel == 4)
                expectSizes<Ops>({{0, 200, 0, 0},
                                  {4, 200, 0, 0},
                                  {5, 512, 0, 0},
                                  {7, 1280, 0, 0},
                                  {11, 34176, 4224, 16448},
                                  {17, 1132928, 262272, 1048640}});
            else
                expectSizes<Ops>(common);
            // At order 17 the level 3 record is nearly twice as large as that of level 2, while
            // scratch and work sizes agree.
            if constexpr (Ops::kLevel == 3)
                expectSizes<Ops>({{5, 200, 0, 0}, {7, 2496, 0, 1088}, {17, 2163072, 262272, 1048640}});
            if constexpr (Ops::kLevel == 2)
                expectSizes<Ops>({{7, 2496, 0, 1088}, {17, 1132928, 262272, 1048640}});
        });
}

TEST(FftSpec, SizeQueryChecksInOrder)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            int32_t s = 0, b = 0, w = 0;
            // The calls pin the order of the checks. Orders -1 and 31 are refused even though a
            // pointer is null, so the range check comes first. Order 29 passes it and then fails
            // in turn on the null pointer, on flag 3 and, with all else valid, on a second,
            // tighter order limit.
            EXPECT_EQ(Ops::getSize(-1, kFftNoScale, 0, nullptr, &b, &w), kFftErrOrder);
            EXPECT_EQ(Ops::getSize(31, kFftNoScale, 0, nullptr, &b, &w), kFftErrOrder);
            EXPECT_EQ(Ops::getSize(29, kFftNoScale, 0, nullptr, &b, &w), kFftErrNullPointer);
            EXPECT_EQ(Ops::getSize(29, 3, 0, &s, &b, &w), kFftErrFlag);
            EXPECT_EQ(Ops::getSize(29, kFftNoScale, 0, &s, &b, &w), kFftErrOrder);
            EXPECT_EQ(Ops::getSize(5, 0, 0, &s, &b, &w), kFftErrFlag);
            for (const int flag : {1, 2, 4, 8})
            {
                SCOPED_TRACE(testing::Message() << "flag " << flag);
                EXPECT_EQ(Ops::getSize(5, flag, 0, &s, &b, &w), kFftOk);
            }
        });
}

TEST(FftSpec, InitialisationChecksAndHeader)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            SCOPED_TRACE(Ops::kName);
            std::vector<uint8_t> mem(40000), buf(8000);
            FftSpecReal* spec = nullptr;
            EXPECT_EQ(Ops::init(nullptr, 5, kFftNoScale, 0, mem.data(), nullptr), kFftErrNullPointer);
            EXPECT_EQ(Ops::init(&spec, 29, kFftNoScale, 0, mem.data(), nullptr), kFftErrOrder);
            EXPECT_EQ(Ops::init(&spec, 5, kFftNoScale, 0, nullptr, nullptr), kFftErrNullPointer);
            EXPECT_EQ(spec, nullptr);
            // A refused flag leaves id 0, order and hint; every transform then answers -17.
            EXPECT_EQ(Ops::init(&spec, 7, 0, 42, mem.data() + 3, nullptr), kFftErrFlag);
            EXPECT_EQ(spec, nullptr);
            // The memory starts 3 bytes off, so the record sits at the next 64-byte boundary,
            // found here with the same rounding: 0x1003 + 63 = 0x1042, which masks down to 0x1040.
            auto* header =
                reinterpret_cast<FftSpecReal*>((reinterpret_cast<uintptr_t>(mem.data() + 3) + 63) & ~63ull);
            EXPECT_EQ(header->id, 0u);
            EXPECT_EQ(header->order, 7);
            EXPECT_EQ(header->hint, 42);
            double x[128] = {};
            EXPECT_EQ(Ops::forward(x, x, header, nullptr), kFftErrSpec);
            EXPECT_EQ(Ops::inverse(x, x, header, nullptr), kFftErrSpec);
            EXPECT_EQ(Ops::forward(x, x, nullptr, nullptr), kFftErrNullPointer);
            // Order 11 needs the scratch buffer; order 10 does not.
            EXPECT_EQ(Ops::init(&spec, 11, kFftNoScale, 0, mem.data(), nullptr), kFftErrNullPointer);
            EXPECT_EQ(spec, nullptr);
            EXPECT_EQ(Ops::init(&spec, 10, kFftNoScale, 0, mem.data(), nullptr), kFftOk);
            ASSERT_NE(spec, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(spec) % 64, 0u);
            EXPECT_EQ(spec->id, kFftSpecRealId);
            // 1024 doubles of 8 bytes. The size query reports 8256 for this order, 64 bytes more
            // than the record stores.
            EXPECT_EQ(spec->workSize, 8192);
            EXPECT_EQ(Ops::forward(nullptr, x, spec, nullptr), kFftErrNullPointer);
            EXPECT_EQ(Ops::inverse(x, nullptr, spec, nullptr), kFftErrNullPointer);
            // Flags and their scale factors.
            struct FlagRow
            {
                int flag;
                uint32_t fwd, inv;
                double scale;
            };
            // At order 2 the length is 4, so a one-sided scale is 1/4 and the scale applied in
            // both directions is 1/sqrt(4) = 0.5.
            for (const FlagRow f : {FlagRow{8, 0, 0, 0.0}, FlagRow{4, 1, 1, 0.5}, FlagRow{1, 1, 0, 0.25},
                                    FlagRow{2, 0, 1, 0.25}})
            {
                ASSERT_EQ(Ops::init(&spec, 2, f.flag, 0, mem.data(), nullptr), kFftOk);
                EXPECT_TRUE(spec->fwdScaled == f.fwd && spec->invScaled == f.inv && spec->scale == f.scale);
            }
            ASSERT_EQ(Ops::init(&spec, 0, 4, 0, mem.data(), nullptr), kFftOk);
            EXPECT_EQ(spec->scale, 1.0);
            // Every table of a block order starts on a 64-byte boundary and fits the reported size.
            for (const int order : {6, 7, 8, 12})
            {
                SCOPED_TRACE(testing::Message() << "order " << order);
                int32_t s, b, w;
                Ops::getSize(order, kFftNoScale, 0, &s, &b, &w);
                // The record gets exactly the reported bytes, at whatever alignment the vector
                // has. The 0xee fill makes a table pointer that was never written fail the
                // alignment check, since 0xee modulo 64 is 46. The extra scratch byte keeps
                // `data()` non-null when the order needs no scratch.
                std::vector<uint8_t> exact(s, 0xee), scratch(b + 1);
                ASSERT_EQ(Ops::init(&spec, order, kFftNoScale, 0, exact.data(), scratch.data()), kFftOk);
                const uint8_t* end = exact.data() + s;
                for (const void* p :
                     {static_cast<const void*>(spec->twiddles), static_cast<const void*>(spec->splitFwd),
                      static_cast<const void*>(spec->splitInv)})
                    if (p != nullptr)
                    {
                        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << order;
                        EXPECT_LT(static_cast<const uint8_t*>(p), end);
                    }
                EXPECT_EQ(w == 0 ? 0 : w - 64, spec->workSize) << order;
            }
        });
}

// The library's allocator fails: a transform without a work buffer answers -9 and leaves dst untouched.
void* failingAllocate(size_t)
{
    return nullptr;
}

TEST(FftSpec, FailedWorkAllocationLeavesTheOutputUntouched)
{
    const FftAllocHooks saved = fftAllocHooks;
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            int32_t s, b, w;
            Ops::getSize(9, kFftNoScale, 0, &s, &b, &w);
            std::vector<uint8_t> mem(s);
            FftSpecReal* spec = nullptr;
            ASSERT_EQ(Ops::init(&spec, 9, kFftNoScale, 0, mem.data(), nullptr), kFftOk);
            std::vector<double> x(512, 1.0), y(512, 7.0);
            // The hook is replaced only after the record is ready, so the failure can come from
            // nothing but the transform's own request for work memory.
            fftAllocHooks.allocate = failingAllocate;
            EXPECT_EQ(Ops::forward(x.data(), y.data(), spec, nullptr), kFftErrAllocation);
            EXPECT_EQ(Ops::inverse(x.data(), y.data(), spec, nullptr), kFftErrAllocation);
            EXPECT_EQ(y[0], 7.0);
            EXPECT_EQ(y[511], 7.0);
            // A working allocator is needed again here: the same record must still transform after
            // the failure, and the next build starts from these hooks.
            fftAllocHooks = FftAllocHooks{&std::malloc, &std::calloc, &std::realloc, &std::free};
            EXPECT_EQ(Ops::forward(x.data(), y.data(), spec, nullptr), kFftOk);
        });
    fftAllocHooks = saved;
}

} // namespace
} // namespace zek::test
