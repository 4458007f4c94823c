// The Magnus generator: the published coefficient sets, the magnitudes at the centre and band edges, the
// substitute gain of the peaking types, and the type check.
#include "FilterTestSupport.h"

#include "CAudioFilterMagnusGen.h"
#include "CDCDAWBiquad.h"
#include "CDCDAWContext.h"
#include "CDCDAWFilterWorkspace.h"

namespace zek::test
{
namespace
{

// Designs biquads from centre frequency, gain and bandwidth, and compares them with known
// coefficients and with the magnitude response at chosen frequencies. Each design creates a new
// generator of the wanted type in the shared tree, initialises it and appends its section to a
// description owned by the test. The remaining tests cover gains close to one, the upper frequency
// limit, the processing operation attached when a context is passed, and types that init rejects.
constexpr double kMagnusRate = 48000.0;
// The edges lie half an octave either side of 1000 Hz. They are thus a factor of 2 apart, which
// matches the bandwidth of 1.0 used in most designs below.
const double kLowEdge = 1000.0 / std::sqrt(2.0);  // 707.1 Hz
const double kHighEdge = 1000.0 * std::sqrt(2.0); // 1414.2 Hz

class Magnus : public SharedTreeFixture
{
protected:
    Magnus() : SharedTreeFixture(ZEK_FILTER_TEST_DATA) {}

    // With no error pointer, a failing init fails the test. With one, the text is handed over for
    // the caller to check, and the generator is returned even though its init failed. The tree
    // holds the generator, so callers do not release it.
    CAudioFilterMagnusGen* make(const char* type, std::string* error = nullptr)
    {
        CObject* child = nullptr;
        EXPECT_EQ(takeErrText(shared->addChild(child, "audio:fltgen-magnus", "magnus", false)), "");
        EXPECT_EQ(takeErrText(child->setAttrFromText("type", type, true)), "");
        const std::string text = takeErrText(child->init());
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "");
        return dynamic_cast<CAudioFilterMagnusGen*>(child);
    }
    const CAudioFilterSection* design(const char* type, CAudioFilterData& out, double g, double bw = 1.0,
                                      double f = 1000.0)
    {
        PointSet p = biquadPoints(f, g, bw);
        // Comparing counts tells a refusal from a design even when the description already holds
        // sections. The returned section belongs to out and must not be used after it is gone.
        const int before = out.sectionCount();
        make(type)->generate(out, p.points(), nullptr, kMagnusRate);
        return out.sectionCount() > before ? out.section(out.sectionCount() - 1) : nullptr;
    }
};

TEST_F(Magnus, CoefficientSetsMatchThePublishedDesigns)
{
    struct Case
    {
        const char* type;
        double g;
        double b[3];
        double a[3];
    };
    // These sets still carry their a0, whereas a section is stored divided by it and without it.
    // For type 3, b0 is 0.075894 / 1.050727 = 0.072230, and a[0] of the section is a1 / a0 =
    // -1.895271.
    const Case cases[] = {
        {"3", 1.0, {0.075894, -0.059002, -0.016891}, {1.050727, -1.991412, 0.957861}},
        {"4", 1.0, {0.080697, -0.059028, -0.021669}, {1.055951, -1.992279, 0.953512}},
        {"0", 2.0, {1.070628, -1.992716, 0.939268}, {1.037135, -1.991410, 0.971455}},
        {"1", 2.0, {1.077602, -1.993150, 0.932731}, {1.040731, -1.991844, 0.968296}},
        {"2", 2.0, {1.070683, -1.992716, 0.939213}, {1.037163, -1.991410, 0.971427}},
        {"5", 2.0, {0.075933, -0.059002, -0.016930}, {1.050766, -1.991412, 0.957822}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        CAudioFilterData out;
        const CAudioFilterSection* s = design(c.type, out, c.g);
        ASSERT_NE(s, nullptr);
        // The sets are rounded to six decimals, which can shift a quotient such as a1 / a0 by
        // about 1.4e-6, so a tighter tolerance could fail a correct design.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(s->b[i], c.b[i] / c.a[0], 2e-6) << "b" << i;
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(s->a[i], c.a[i + 1] / c.a[0], 2e-6) << "a" << i + 1;
    }
}

TEST_F(Magnus, MagnitudesAtTheCentreAndTheBandEdges)
{
    struct Case
    {
        const char* type;
        double g;
        double bw;
        std::vector<std::pair<double, double>> probes; // Hz, |H|
    };
    // At the edges a band-pass should fall to 1 / sqrt(2) = 0.707, and a peak of gain 2 to sqrt(2)
    // = 1.414. Type 4 comes out wider than asked, with 0.741 at bandwidth 1.0, and only the
    // narrower 0.924825 brings it down to 0.713.
    const Case cases[] = {
        {"3", 1.0, 1.0, {{1000.0, 1.0}, {kLowEdge, 0.707}, {kHighEdge, 0.707}, {100.0, 0.071}}},
        {"4", 1.0, 1.0, {{1000.0, 1.0}, {kLowEdge, 0.741}}},
        {"4", 1.0, 0.924825, {{1000.0, 1.0}, {kLowEdge, 0.713}, {kHighEdge, 0.713}}},
        {"5", 1.0, 1.0, {{1000.0, 1.0}, {kLowEdge, 0.707}, {kHighEdge, 0.707}}},
        {"0", 2.0, 1.0, {{1000.0, 2.0}, {kLowEdge, 1.414}, {kHighEdge, 1.414}, {10.0, 1.0}}},
        {"2", 2.0, 1.0, {{1000.0, 2.0}, {kLowEdge, 1.414}, {kHighEdge, 1.414}, {10.0, 1.0}}},
        // Type 1 holds the centre and 0 Hz, but its edges sit at 1.461, not sqrt(2).
        {"1", 2.0, 1.0, {{1000.0, 2.0}, {kLowEdge, 1.461}, {10.0, 1.0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("type ") + c.type + " bw " + std::to_string(c.bw));
        CAudioFilterData out;
        const CAudioFilterSection* s = design(c.type, out, c.g, c.bw);
        ASSERT_NE(s, nullptr);
        for (const auto& [freq, m] : c.probes)
            EXPECT_NEAR(magnitude(*s, freq, kMagnusRate), m, 0.001) << freq << " Hz";
    }
}

TEST_F(Magnus, TheType3NumeratorScalesWithTheGain)
{
    CAudioFilterData out;
    const CAudioFilterSection* unit = design("3", out, 1.0);
    // Both designs go into one description. The first pointer stays usable after the second append
    // because sections are allocated one by one and held by pointer.
    const CAudioFilterSection* twice = design("3", out, 2.0);
    ASSERT_TRUE(unit && twice);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(twice->b[i], 2.0 * unit->b[i], 1e-15);
    EXPECT_NEAR(magnitude(*twice, 1000.0, kMagnusRate), 2.0, 0.001);
}

TEST_F(Magnus, GainsNearOneDesignAs0999)
{
    for (const char* type : {"0", "1", "2"})
    {
        CAudioFilterData out;
        const CAudioFilterSection* near = design(type, out, 1.0005);
        const CAudioFilterSection* sub = design(type, out, 0.999);
        const CAudioFilterSection* one = design(type, out, 1.0);
        ASSERT_TRUE(near && sub && one) << type;
        for (int i = 0; i < 3; ++i)
        {
            // Equality is exact because all three gains must pass through the same arithmetic with
            // the same substituted value; a merely similar design would fail.
            EXPECT_EQ(near->b[i], sub->b[i]) << type;
            EXPECT_EQ(one->b[i], sub->b[i]) << type;
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(near->a[i], sub->a[i]) << type;
    }
}

TEST_F(Magnus, HalfTheRateIsTheLastFrequencyTried)
{
    CAudioFilterData out;
    // This is the smallest double above 24000, half of the 48000 Hz rate, and it must already be
    // refused without a section being added.
    EXPECT_EQ(design("4", out, 1.0, 1.0, std::nextafter(24000.0, 1e9)), nullptr);
    EXPECT_EQ(out.sectionCount(), 0);
    EXPECT_NE(design("4", out, 1.0, 1.0, 20000.0), nullptr);
}

TEST_F(Magnus, SectionsRunOnTheCommonKernel)
{
    CDCDAWContext context;
    PointSet p = biquadPoints(1000.0, 1.0, 1.0);
    CAudioFilterData out;
    // The context is what makes the operation available for comparison here; the other tests of
    // this fixture pass null and look at coefficients only.
    make("4")->generate(out, p.points(), &context, kMagnusRate);
    ASSERT_EQ(out.sectionCount(), 1);
    // Without this check, a null operation would match a failed lookup below, and reading its
    // process would then crash.
    ASSERT_NE(out.section(0)->operation, nullptr);
    EXPECT_EQ(out.section(0)->operation, context.getFilterWorkspace()->find(11));
    EXPECT_EQ(out.section(0)->operation->process, &kOpFltBiqCommon);
}

TEST_F(Magnus, AnInvalidTypeFailsInit)
{
    // The accepted types run from 0 to 5, so these are the nearest values on either side.
    for (const char* type : {"6", "-1"})
    {
        std::string error;
        make(type, &error);
        EXPECT_NE(error.find(std::string("Invalid filter type '") + type + "' specified."), std::string::npos)
            << error;
        // The location is matched as literal text, so a change to what init reports there has to
        // be made here too.
        EXPECT_NE(error.find("Sources/Audio/Filters/CAudioFilterMagnusGen( 19 )"), std::string::npos)
            << error;
    }
}

} // namespace
} // namespace zek::test
