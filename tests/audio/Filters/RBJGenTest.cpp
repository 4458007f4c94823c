// The RBJ biquad generator: the shipped band-pass, each type by the magnitudes that define it, the flags,
// the edge at half the rate, and the operation sets it picks.
#include "FilterTestSupport.h"

#include "CAudioFilterRBJGen.h"
#include "CDCDAWBiquad.h"
#include "CDCDAWContext.h"
#include "CDCDAWFilterWorkspace.h"

namespace zek::test
{
namespace
{

// Builds biquad generators, lets each design one section at a time, and compares the coefficients
// with closed formulas or with the gain they give at chosen frequencies. Generators come by name
// from the shared data tree or from make(), which sets attributes before init() and keeps the
// objects for TearDown() to release. design() hands a frequency, gain and bandwidth to generate()
// and returns the section just appended, or null when the generator refused. A section gets an
// operation set only when a context is passed, so the tests of the numbers pass none.
constexpr double kRate = 48000.0;

class RBJ : public SharedTreeFixture
{
protected:
    RBJ() : SharedTreeFixture(ZEK_SHARED_DATA_FILE) {}

    // A generator built by hand with attributes given as text.
    CAudioFilterRBJGen* make(std::vector<std::pair<const char*, const char*>> attrs,
                             std::string* error = nullptr)
    {
        CObject* child = nullptr;
        EXPECT_EQ(takeErrText(shared->addChild(child, "audio:fltgen-rbj", "rbj", false)), "");
        for (const auto& [name, value] : attrs)
            EXPECT_EQ(takeErrText(child->setAttrFromText(name, value, true)), "");
        // A bad type is reported by init(), not by setAttrFromText(), which takes the text without
        // complaint. With error given the caller judges the text; without it any text fails the
        // test.
        const std::string text = takeErrText(child->init());
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "");
        // Kept even when init() failed, so TearDown() releases that object too.
        made.push_back(child);
        return dynamic_cast<CAudioFilterRBJGen*>(child);
    }
    void TearDown() override
    {
        // The generators were added to the shared object by hand, so they are released before the
        // base fixture's own tear-down runs.
        for (CObject* o : made)
            o->release();
        SharedTreeFixture::TearDown();
    }

    // One design; null section when nothing was appended.
    static const CAudioFilterSection* design(CAudioFilterGen* gen, CAudioFilterData& out, double f, double g,
                                             double bw, CDCDAWContext* context = nullptr, double rate = kRate)
    {
        PointSet p = biquadPoints(f, g, bw);
        // Comparing the counts tells a refused design from an appended one. Some tests hold
        // several returned pointers into the same data, so sections must stay where they are while
        // others are appended.
        const int before = out.sectionCount();
        gen->generate(out, p.points(), context, rate);
        return out.sectionCount() > before ? out.section(out.sectionCount() - 1) : nullptr;
    }

    std::vector<CObject*> made;
};

TEST_F(RBJ, ShippedBandPassMatchesItsFormula)
{
    auto* gen = find<CAudioFilterRBJGen>("shared::audio.flt.bp2_rbj2");
    ASSERT_NE(gen, nullptr);
    CAudioFilterData out;
    const CAudioFilterSection* s = design(gen, out, 1000.0, 1.0, 1.0);
    ASSERT_NE(s, nullptr);
    const double w0 = 2.0 * M_PI / 48.0;
    // The constant is ln 2 / 2, for a bandwidth of one octave. This generator applies no w0 /
    // sin(w0) factor, unlike those made without "is-type2".
    const double alpha = std::sin(w0) * std::sinh(0.34657359027997264);
    const double c = std::cos(w0);
    EXPECT_NEAR(s->b[0], alpha / (1.0 + alpha), 1e-15);
    EXPECT_EQ(s->b[1], 0.0);
    EXPECT_EQ(s->b[2], -s->b[0]); // the band-pass kernel uses b0 only
    // Coefficients are stored divided by a0 = 1 + alpha, and a0 itself is not kept: a[0] and a[1]
    // belong to the delays of one and two samples.
    EXPECT_NEAR(s->a[0], -2.0 * c / (1.0 + alpha), 1e-15);
    EXPECT_NEAR(s->a[1], (1.0 - alpha) / (1.0 + alpha), 1e-15);
    EXPECT_EQ(s->operation, nullptr); // no context
}

TEST_F(RBJ, EachTypeHasTheMagnitudesThatDefineIt)
{
    const double f = 3000.0, g = 2.5, bw = 0.8;
    const double w0 = 2.0 * M_PI * f / kRate;
    // Octave bandwidth with the warping correction (no "is-type2").
    const double alpha = std::sin(w0) * std::sinh(0.34657359027997264 * bw * w0 / std::sin(w0));
    struct Probe
    {
        double freq;
        double magnitude;
    };
    struct Case
    {
        int type;
        std::vector<Probe> probes;
    };
    // The gain is a linear factor, so types 6, 7 and 8 must reach 2.5 itself: at f, at 0 Hz and at
    // half the rate. Type 3 peaks at the Q instead of 1: w0 = pi / 8 gives an alpha of about
    // 0.1104, and 0.3827 / 0.2207 is about 1.73.
    const Case cases[] = {
        {0, {{0.0, 1.0}, {kRate / 2, 0.0}}},
        {1, {{kRate / 2, 1.0}, {0.0, 0.0}}},
        {2, {{f, 1.0}, {0.0, 0.0}, {kRate / 2, 0.0}}},
        {3, {{f, std::sin(w0) / (2.0 * alpha)}, {0.0, 0.0}}},
        {4, {{f, 0.0}, {0.0, 1.0}, {kRate / 2, 1.0}}},
        {5, {{0.0, 1.0}, {f, 1.0}, {777.0, 1.0}, {kRate / 2, 1.0}}},
        {6, {{f, g}, {0.0, 1.0}, {kRate / 2, 1.0}}},
        {7, {{0.0, g}, {kRate / 2, 1.0}}},
        {8, {{kRate / 2, g}, {0.0, 1.0}}},
        {9, {{0.0, 1.0}, {f, 1.0}, {12345.0, 1.0}}}, // all-pass, r = bw
        {10, {{0.0, 1.0}, {kRate / 2, 1.0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // The temporary string lives until the end of this full expression, so the pointer is good
        // for as long as make() reads it.
        CAudioFilterRBJGen* gen = make({{"type", std::to_string(c.type).c_str()}});
        ASSERT_NE(gen, nullptr);
        CAudioFilterData out;
        const CAudioFilterSection* s = design(gen, out, f, g, bw);
        ASSERT_NE(s, nullptr);
        for (const Probe& p : c.probes)
            EXPECT_NEAR(magnitude(*s, p.freq, kRate), p.magnitude, 1e-9) << p.freq << " Hz";
    }
    // Type 10 gives +1 at 0 Hz and -1 at half the rate (not just magnitude 1).
    CAudioFilterData out;
    const CAudioFilterSection* s = design(make({{"type", "10"}}), out, f, g, bw);
    ASSERT_NE(s, nullptr);
    // z is 1 at 0 Hz, so the response is the plain sum of the coefficients, with the dropped a0
    // counted as 1.
    EXPECT_NEAR((s->b[0] + s->b[1] + s->b[2]) / (1.0 + s->a[0] + s->a[1]), 1.0, 1e-9);
    // z is -1 at half the rate, which turns the sign of the one-sample terms.
    EXPECT_NEAR((s->b[0] - s->b[1] + s->b[2]) / (1.0 - s->a[0] + s->a[1]), -1.0, 1e-9);
}

TEST_F(RBJ, FlagsChooseHowBwAndGainAreRead)
{
    const double f = 12000.0; // a quarter of the rate: the warping widens the bandwidth by pi/2
    CAudioFilterData out;
    const CAudioFilterSection* plain = design(make({{"type", "2"}}), out, f, 1.0, 1.0);
    const CAudioFilterSection* type2 = design(make({{"type", "2"}, {"is-type2", "true"}}), out, f, 1.0, 1.0);
    // At w0 = pi / 2 the factor w0 / sin(w0) is exactly what is passed here as bw, so the
    // uncorrected design with pi / 2 octaves must equal the corrected one with 1 octave.
    const CAudioFilterSection* wide =
        design(make({{"type", "2"}, {"is-type2", "true"}}), out, f, 1.0, M_PI / 2);
    ASSERT_TRUE(plain && type2 && wide);
    EXPECT_NEAR(plain->b[0], wide->b[0], 1e-15);
    // Roughly 0.364 against 0.261: the wider band has the larger alpha, and b0 = alpha / (1 +
    // alpha) grows with it.
    EXPECT_GT(plain->b[0], type2->b[0]);

    // "is-q": bw is the Q; "is-gain-q": gain is the Q and bw only has to be present.
    const CAudioFilterSection* q = design(make({{"type", "2"}, {"is-q", "1"}}), out, 1000.0, 1.0, 4.0);
    // The bandwidth of 99 would change the result visibly if it were read.
    const CAudioFilterSection* gq = design(make({{"type", "2"}, {"is-gain-q", "1"}}), out, 1000.0, 4.0, 99.0);
    ASSERT_TRUE(q && gq);
    const double w0 = 2.0 * M_PI / 48.0;
    // alpha = sin(w0) / (2 Q), here with Q = 4.
    const double alpha = std::sin(w0) / 8.0;
    EXPECT_NEAR(q->b[0], alpha / (1.0 + alpha), 1e-15);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gq->b[i], q->b[i]);

    // 0 dB makes the peaking and shelf types pass-through.
    for (const char* type : {"6", "7", "8"})
    {
        const CAudioFilterSection* s = design(make({{"type", type}}), out, 1000.0, 1.0, 1.0);
        ASSERT_NE(s, nullptr);
        // Pass-through means that numerator and denominator are the same: b0 equals the implied a0
        // of 1, and the other two pairs match.
        EXPECT_NEAR(s->b[0], 1.0, 1e-15) << type;
        EXPECT_NEAR(s->b[1], s->a[0], 1e-15) << type;
        EXPECT_NEAR(s->b[2], s->a[1], 1e-15) << type;
    }
}

TEST_F(RBJ, InvertedNegatesLowAndHighPassOnly)
{
    for (int type = 0; type <= 10; ++type)
    {
        const std::string t = std::to_string(type);
        CAudioFilterData out;
        const CAudioFilterSection* normal = design(make({{"type", t.c_str()}}), out, 2000.0, 2.0, 1.0);
        const CAudioFilterSection* inverted =
            design(make({{"type", t.c_str()}, {"is-inverted", "true"}}), out, 2000.0, 2.0, 1.0);
        ASSERT_TRUE(normal && inverted);
        const double sign = type <= 1 ? -1.0 : 1.0;
        // Changing a sign loses no bits, so the comparison can be exact.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(inverted->b[i], sign * normal->b[i]) << type;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(inverted->a[i], normal->a[i]) << type;
    }
}

TEST_F(RBJ, HalfTheRateIsTheLastFrequencyDesigned)
{
    auto* shippedGen = find<CAudioFilterRBJGen>("shared::audio.flt.bp2_rbj2");
    CAudioFilterData out;
    EXPECT_NE(design(shippedGen, out, 24000.0, 1.0, 1.0), nullptr);
    // The smallest double above 24000 is already refused, so the limit itself belongs to the
    // allowed range.
    EXPECT_EQ(design(shippedGen, out, std::nextafter(24000.0, 1e9), 1.0, 1.0), nullptr);
    EXPECT_EQ(design(shippedGen, out, 30000.0, 1.0, 1.0), nullptr);
    // Without "is-type2" the warping term overflows sinh at half the rate: not designed rather than
    // non-finite coefficients.
    CAudioFilterRBJGen* warped = make({{"type", "2"}});
    EXPECT_EQ(design(warped, out, 24000.0, 1.0, 1.0), nullptr);
    // At 23 kHz the argument of sinh is only about 8, so the warped design is still finite.
    EXPECT_NE(design(warped, out, 23000.0, 1.0, 1.0), nullptr);
}

TEST_F(RBJ, AnInvalidTypeFailsInit)
{
    for (const char* type : {"11", "-1", "1000"})
    {
        std::string error;
        // The error argument turns off the check for an empty text in make().
        make({{"type", type}}, &error);
        EXPECT_NE(error.find(std::string("Invalid filter type '") + type + "' specified."), std::string::npos)
            << error;
        EXPECT_NE(error.find("Sources/Audio/Filters/CAudioFilterRBJGen( 36 )"), std::string::npos) << error;
    }
}

TEST_F(RBJ, SectionsCarryTheWorkspaceSetOfTheirKind)
{
    CDCDAWContext context;
    struct Case
    {
        const char* type;
        int key;
        const CDCDAWOp* process;
    };
    // Only the process operation differs by kind. Types 2 and 3 share key 14, and the types
    // without a kernel of their own use the common one under key 11.
    const Case cases[] = {
        {"0", 12, &kOpFltBiqLowPass},  {"1", 13, &kOpFltBiqHighPass}, {"2", 14, &kOpFltBiqBandPass},
        {"3", 14, &kOpFltBiqBandPass}, {"4", 15, &kOpFltBiqNotch},    {"5", 11, &kOpFltBiqCommon},
        {"6", 11, &kOpFltBiqCommon},   {"9", 11, &kOpFltBiqCommon},   {"10", 11, &kOpFltBiqCommon},
    };
    CAudioFilterData out;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        const CAudioFilterSection* s = design(make({{"type", c.type}}), out, 1000.0, 2.0, 1.0, &context);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->operation, nullptr);
        // The same pointer, not an equal copy: the section refers to the set that the context's
        // workspace holds.
        EXPECT_EQ(s->operation, context.getFilterWorkspace()->find(c.key));
        EXPECT_EQ(s->operation->process, c.process);
        EXPECT_STREQ(s->operation->init->name, "DCDAW_fltbiqi");
        EXPECT_STREQ(s->operation->update->name, "DCDAW_fltbiqu");
        EXPECT_EQ(s->operation->stateSize, 224);
    }
    // Nine designs used the keys 11 to 15, so asking for a key again adds no further set.
    EXPECT_EQ(context.getFilterWorkspace()->count(), 5);
}

} // namespace
} // namespace zek::test
