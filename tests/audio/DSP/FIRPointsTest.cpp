// The point values the FIR module hands its generators: one value per point parameter at element + call,
// the computed element points, and the elements of "points", "points2" and "points3" concatenated.
#include "FIRTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace zek::test
{
namespace
{

// One call of the recording generator, copied out so that a test can inspect it after the block
// has run.
struct Seen
{
    std::vector<double> values;
    std::vector<double> elements;
    double rate = 0;
};

// Shared by the generator, which the module creates itself, and the tests, which have no handle on
// that generator. It outlives each test, so the fixture empties it in SetUp.
std::vector<Seen>& seen()
{
    static std::vector<Seen> s;
    return s;
}

// Records the points and elements of each call and appends a three-tap FIR (0.5, 0.25, 0).
class CRecordingFIRGen : public CAudioFilterGen
{
public:
    static CObject* create() noexcept { return new CRecordingFIRGen(); }
    void generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext*,
                  double sampleRate) noexcept override
    {
        Seen s;
        s.rate = sampleRate;
        s.values.assign(points.values->data, points.values->data + points.valueCount());
        double size = 0, n1 = 0, n2 = 0, n3 = 0;
        points.find(CString("element-size"), size);
        points.find(CString("element-count"), n1);
        points.find(CString("element-count2"), n2);
        points.find(CString("element-count3"), n3);
        // The three element lists lie back to back, so one length covers them: size 1 with counts
        // 3, 2 and 2 gives 7 values. Without element points the pointer is null and the record's
        // elements stay empty.
        const size_t total = size_t(size * (n1 + n2 + n3));
        if (points.elements)
            s.elements.assign(points.elements, points.elements + total);
        seen().push_back(s);
        auto* fir = new CAudioFilterSection();
        fir->b.setCount(3);
        fir->b[0] = 0.5;
        fir->b[1] = 0.25;
        fir->b[2] = 0.0;
        out.append(fir);
        // Added to the latency already there, not assigned; the first test expects this 1 as the
        // latency at the sink.
        out.latency += 1;
    }
};

const CCreatorEntry kCreators[] = {
    {"test:fltgen-fir-record", &CRecordingFIRGen::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

class FIRPoints : public zek::test::SharedTreeFixture
{
protected:
    FIRPoints() : SharedTreeFixture(ZEK_FIR_TEST_DATA) {}
    void SetUp() override
    {
        cpuInitDispatchLevel();
        // SetUp runs for each test, but the creators are registered once per process.
        static bool registered = false;
        if (!registered)
        {
            zek::test::registerFilterCreators();
            freeError(creators::registerTable(kCreators));
            registered = true;
        }
        SharedTreeFixture::SetUp();
        // Records left by an earlier test would break the checks for exactly one call and for
        // none.
        seen().clear();
    }
};

TEST_F(FIRPoints, ElementsOfThePointsParametersArriveConcatenated)
{
    ModuleRig<CModFilterFIRModule> rig(true, "fir");
    firAttributes(rig, 0, "shared::fir.recording", true);
    TestParam count(2.0), index, latency(7.0), fixsr, gain, points, points2, points3;
    index.setElements({0, 5}); // the second call names no generator
    fixsr.setElements({1, 0});
    gain.setElements({2.5, 3.5});
    points.setElements({1, 2, 3});
    points2.setElements({4, 5});
    // Each call takes one group: the first gets 7 and 8, so its element-count3 is 2 and the 9 does
    // not appear in its elements.
    points3.setGroups({{7, 8}, {9}});
    TestParam* all[] = {&count, &index, &latency, &fixsr, &gain, &points, &points2, &points3};
    const char* names[] = {"count", "index", "latency", "fixsr", "gain", "points", "points2", "points3"};
    for (int32_t i = 0; i < 8; ++i)
        rig.addParam(i, all[i], false, names[i]);
    rig.source.setChannels({{0, 0, 0}}, 48000);
    // A unit impulse at sample 3, so the output shows the taps themselves from sample 3 on.
    rig.source.signal = [](int32_t, int64_t i) { return i == 3 ? 1.0 : 0.0; };
    rig.block(8);

    CModFilterFIRModule* m = rig.module();
    // Four point parameters (gain, points, points2, points3) come first, then the four computed
    // ones, element-size and the three counts, at 4 to 7.
    EXPECT_EQ(m->pointCount(), 4 + 4);
    EXPECT_EQ(m->pointIndex("gain"), 0);
    EXPECT_EQ(m->pointIndex("points3"), 3);
    EXPECT_EQ(m->pointIndex("element-size"), 4);
    EXPECT_EQ(m->pointIndex("element-count3"), 7);
    EXPECT_EQ(m->pointIndex("count"), -1);
    ASSERT_EQ(seen().size(), 1u);
    // Gain for the first call, the first element of each points list (1, 4, 7), then size 1 and
    // counts 3, 2, 2.
    EXPECT_EQ(seen()[0].values, (std::vector<double>{2.5, 1, 4, 7, 1, 3, 2, 2}));
    EXPECT_EQ(seen()[0].elements, (std::vector<double>{1, 2, 3, 4, 5, 7, 8}));
    // The first call's fixsr is 1, so its design rate is 44100 although the source runs at 48000.
    EXPECT_EQ(seen()[0].rate, 44100.0);
    // Zero-latency mode with three taps: the direct FIR alone, latency the design's.
    EXPECT_EQ(m->bank(0), nullptr);
    EXPECT_EQ(rig.sink().desc(0).latency, 1);
    const double* y = rig.sink().samples(0);
    EXPECT_EQ((std::vector<double>(y, y + 8)), (std::vector<double>{0, 0, 0, 0.5, 0.25, 0, 0, 0}));
}

// With gain present but empty, no generator runs: the sink gets the source's own channel and its
// latency of 4 unchanged.
TEST_F(FIRPoints, APointWithoutValuesBuildsNoFilter)
{
    ModuleRig<CModFilterFIRModule> rig(true, "fir");
    firAttributes(rig, 0, "shared::fir.recording", false);
    TestParam gain; // no values
    rig.addParam(4, &gain, false, "gain");
    rig.source.setChannels({{0, 0, 4}}, 48000);
    rig.block(8);
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(rig.sink().received[0], rig.source.published[0]);
    EXPECT_EQ(rig.sink().desc(0).latency, 4);
}

} // namespace
} // namespace zek::test
