// The FIR Hilbert generator: taps, centre, latency, and the lengths it refuses.
#include "FilterTestSupport.h"

#include "CAudioFilterFIRHilbGen.h"
#include "CAudioFilterGenArray.h"

namespace zek::test
{
namespace
{

// Checks a Hilbert FIR design tap by tap by calling generate with a length in seconds and a sample
// rate, then reading the section and latency it adds to the description. The generator is looked
// up in the loaded shared tree, so each test asserts the pointer before using it. With L = length
// x rate, the expected sizes follow one rule: 2 x floor(L / 2) + 1 taps and a latency of floor(L /
// 2) samples. Lengths below two samples still give one zero tap, while negative, non-finite or
// oversized spans add nothing.
class HilbertTaps : public SharedTreeFixture
{
protected:
    HilbertTaps() : SharedTreeFixture(ZEK_SHARED_DATA_FILE) {}

    // The shipped generator, reached the way the FIR module reaches it.
    CAudioFilterGen* shipped()
    {
        auto* a = find<CAudioFilterGenArray>("shared::audio.fltarray.firhilb");
        return a ? a->getGenerator(0) : nullptr;
    }
};

TEST_F(HilbertTaps, ShippedDesignAt48And44k)
{
    CAudioFilterGen* gen = shipped();
    ASSERT_NE(gen, nullptr);
    // L is 0.050023 x 48000 = 2401.1, so the half length is 1200 and there are 2401 taps. At 44100
    // Hz L is 2206.01, which gives 1103 and 2207.
    PointSet p{{"length", 0.050023}};

    CAudioFilterData out;
    gen->generate(out, p.points(), nullptr, 48000.0);
    ASSERT_EQ(out.sectionCount(), 1);
    EXPECT_EQ(out.latency, 1200);
    const CAudioFilterSection& s = *out.section(0);
    EXPECT_TRUE(s.isFIR());
    ASSERT_EQ(s.b.count(), 2401);
    // A tap k places after the centre at 1200 lies near 2 / (pi x k), and the window pulls it
    // slightly lower: 0.6366180 against 0.6366198 for k = 1.
    EXPECT_NEAR(s.b[1201], 0.6366179851, 5e-11);
    EXPECT_NEAR(s.b[1203], 0.2122012289, 5e-11);
    EXPECT_NEAR(s.b[1205], 0.1273150182, 5e-11);
    EXPECT_NEAR(s.b[1199], -0.6366179851, 5e-11);
    for (int k = 0; k <= 1200; ++k)
    {
        // The comparison is exact, so the two halves may not differ even by rounding. At k = 0 it
        // can hold only for a zero centre tap.
        EXPECT_EQ(s.b[1200 + k], -s.b[1200 - k]) << k;
        if (k % 2 == 0)
            EXPECT_EQ(s.b[1200 + k], 0.0) << k;
        else
            EXPECT_GT(s.b[1200 + k], 0.0) << k; // the window stays positive inside its span
    }

    CAudioFilterData at44;
    gen->generate(at44, p.points(), nullptr, 44100.0);
    ASSERT_EQ(at44.sectionCount(), 1);
    EXPECT_EQ(at44.section(0)->b.count(), 2207);
    EXPECT_EQ(at44.latency, 1103);
}

TEST_F(HilbertTaps, ShortDesigns)
{
    CAudioFilterGen* gen = shipped();
    ASSERT_NE(gen, nullptr);
    struct Case
    {
        double length;
        std::vector<double> taps;
        int latency;
    };
    const Case cases[] = {
        {0.0001, {0.0, -0.3056586535, 0.0, 0.3056586535, 0.0}, 2}, // L = 4.8
        {0.00002, {0.0}, 0},                                       // L = 0.96 < 2: one zero tap
        {0.0, {0.0}, 0},                                           // L = 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        PointSet p{{"length", c.length}};
        CAudioFilterData out;
        gen->generate(out, p.points(), nullptr, 48000.0);
        ASSERT_EQ(out.sectionCount(), 1);
        EXPECT_EQ(out.latency, c.latency);
        ASSERT_EQ(out.section(0)->b.count(), int(c.taps.size()));
        for (size_t i = 0; i < c.taps.size(); ++i)
            EXPECT_NEAR(out.section(0)->b[int(i)], c.taps[i], 5e-11) << i;
    }
}

TEST_F(HilbertTaps, TwoCallsAppendTwoSections)
{
    CAudioFilterGen* gen = shipped();
    ASSERT_NE(gen, nullptr);
    PointSet p{{"length", 0.0001}};
    CAudioFilterData out;
    out.latency = 10;
    gen->generate(out, p.points(), nullptr, 48000.0);
    gen->generate(out, p.points(), nullptr, 48000.0);
    EXPECT_EQ(out.sectionCount(), 2);
    // Latency is added to what the description already holds: 10 + 2 + 2 = 14.
    EXPECT_EQ(out.latency, 14);
}

TEST_F(HilbertTaps, OnlyAFiniteSpanUpTo2Pow22IsDesigned)
{
    CAudioFilterGen* gen = shipped();
    ASSERT_NE(gen, nullptr);
    const double inf = INFINITY;
    const std::pair<double, double> refused[] = {
        {NAN, 48000.0},
        {inf, 48000.0},
        {-inf, 48000.0},
        {-0.001, 48000.0},
        {1e9, 48000.0},
        {-1e9, 48000.0},
        {0.05, NAN},
        {0.05, inf},
        {0.05, -48000.0},
        {0.0, inf}, // 0 x inf is NaN
        {4194305.0 / 48000.0, 48000.0},
    };
    for (const auto& [length, rate] : refused)
    {
        PointSet p{{"length", length}};
        CAudioFilterData out;
        gen->generate(out, p.points(), nullptr, rate);
        EXPECT_EQ(out.sectionCount(), 0) << length << " s at " << rate;
        EXPECT_EQ(out.latency, 0);
    }
    // The largest span designed: 2^22 samples, 2^22 + 1 taps.
    PointSet p{{"length", 4194304.0 / 48000.0}};
    CAudioFilterData out;
    gen->generate(out, p.points(), nullptr, 48000.0);
    ASSERT_EQ(out.sectionCount(), 1);
    EXPECT_EQ(out.section(0)->b.count(), 4194305);
    EXPECT_EQ(out.latency, 2097152);
    // The odd step reaches taps at both even and odd distances from the centre, 1024 of them in
    // all, without a check on all four million.
    for (int i = 0; i < out.section(0)->b.count(); i += 4099)
        EXPECT_TRUE(std::isfinite(out.section(0)->b[i]));
}

} // namespace
} // namespace zek::test
