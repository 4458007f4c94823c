// Parameter filters: the band computation, the solo switch, definitions and the filter's own checks, and
// filters running inside the changes of their sources.
#include "CAudioParamFilter.h"
#include "LiveParamsFixture.h"

#include <cmath>
#include <limits>

namespace zek::test
{
namespace
{

// Runs computeBands and hands back the frequencies as a vector, so a test can compare a whole list
// at once. The two widths and the success flag are copied out only through the pointers that are
// passed; a caller that passes none learns nothing about a failure except the list it gets.
std::vector<double> bands(double b, double lo, double hi, int32_t type, bool iso, double* q1 = nullptr,
                          double* q2 = nullptr, bool* ok = nullptr)
{
    CArray<double> freqs;
    double a = 0, c = 0;
    const bool done = CAudioParamFilterMB::computeBands(b, lo, hi, type, iso, freqs, a, c);
    if (q1)
        *q1 = a;
    if (q2)
        *q2 = c;
    if (ok)
        *ok = done;
    return std::vector<double>(freqs.begin(), freqs.end());
}

TEST(ParamFilterBands, GeometricSpacing)
{
    // Ten bands make nine equal steps, so each ratio is (20000 / 20)^(1/9), about 2.154, and the
    // second band lies near 43.1 Hz. The upper end is compared with a tolerance because it is
    // reached through rounded arithmetic.
    const std::vector<double> f = bands(10, 20, 20000, 0, false);
    ASSERT_EQ(f.size(), 10u);
    EXPECT_DOUBLE_EQ(f[0], 20.0);
    EXPECT_NEAR(f[9], 20000.0, 1e-6);
    for (size_t k = 1; k < f.size(); ++k)
        EXPECT_NEAR(f[k] / f[k - 1], std::pow(1000.0, 1.0 / 9.0), 1e-12);
    double q1 = 0, q2 = 0;
    // A count of two gives one frequency, the lower bound, not both ends. The widths start at 0
    // here, so reading 1.0 shows that this short case fills them in as well.
    EXPECT_EQ(bands(2, 20, 20000, 0, false, &q1, &q2), (std::vector<double>{20.0}));
    EXPECT_EQ(q1, 1.0);
    EXPECT_EQ(q2, 1.0);
    // Equal bounds: the upper one becomes 1.1 times the value.
    const std::vector<double> same = bands(3, 100, 100, 0, false);
    ASSERT_EQ(same.size(), 3u);
    EXPECT_NEAR(same[2], 110.0, 1e-9);
}

TEST(ParamFilterBands, OctaveSpacingAroundOneKilohertz)
{
    // With the octave flag set, the first argument is an index that selects the spacing, not a
    // band count. Index 4 gives whole octaves: 1000 halved five times is 31.25 and doubled four
    // times is 16000, while the next steps, 15.625 and 32000, fall outside 20 to 20000.
    EXPECT_EQ(bands(4, 20, 20000, 0, true),
              (std::vector<double>{31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000}));
    // Below 1 kHz only the lower bound limits the list.
    EXPECT_EQ(bands(4, 300, 700, 0, true), (std::vector<double>{500}));
    // Indexes outside the table take its nearest end instead of reading past it.
    EXPECT_EQ(bands(99, 20, 20000, 0, true), bands(7, 20, 20000, 0, true));
    EXPECT_EQ(bands(-3, 20, 20000, 0, true), bands(0, 20, 20000, 0, true));
}

TEST(ParamFilterBands, UnusableRangesComputeNothingAndHugeCountsAreBounded)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [lo, hi] : {std::pair{0.0, 20000.0}, {-5.0, 100.0}, {nan, 100.0}, {20.0, inf}})
        for (bool iso : {false, true})
        {
            // Starts true, so the false expected below has to come from computeBands. Both
            // spacings must refuse the range.
            bool ok = true;
            EXPECT_TRUE(bands(10, lo, hi, 0, iso, nullptr, nullptr, &ok).empty()) << lo << " " << hi;
            EXPECT_FALSE(ok);
        }
    EXPECT_EQ(bands(1e12, 20, 20000, 0, false).size(), size_t(CAudioParamFilterMB::kMaxBands));
    EXPECT_EQ(bands(nan, 20, 20000, 0, false).size(), 1u);
    // This range spans nearly 2000 octaves, so the limit has to hold for the octave list too,
    // where no band count is given that could be clamped beforehand.
    EXPECT_LE(bands(0, 1e-300, 1e300, 0, true).size(), size_t(CAudioParamFilterMB::kMaxBands));
}

TEST(ParamFilterBands, FittedWidthsAreFiniteForEveryType)
{
    for (int32_t type : {0, 1, 2, 3})
        for (double b : {3.0, 10.0, 31.0})
        {
            double q1 = 0, q2 = 0;
            bands(b, 20, 20000, type, false, &q1, &q2);
            // The finite check is needed beside the sign check, since infinity would pass as
            // greater than zero. The second width only has to be finite.
            EXPECT_TRUE(std::isfinite(q1) && std::isfinite(q2)) << type << " " << b;
            EXPECT_GT(q1, 0.0) << type << " " << b;
        }
}

using ParamFilter = LiveParamsFixture;

CStringList names(std::initializer_list<const char*> list)
{
    CStringList out;
    for (const char* n : list)
        out.add(CString(n));
    return out;
}

TEST_F(ParamFilter, SoloSwitchFollowsEverySourceChange)
{
    CAudioParam* solo = param("solo", "pan");
    CAudioParam* bypass = param("bypass", "gain");
    CAudioParamFilterBypassGroupSolo filter;
    ASSERT_EQ(firstLine(filter.init(nullptr, collector, names({"proc.solo"}), names({"proc.bypass"}))), "");
    filter.apply();
    EXPECT_EQ(valuesOf(bypass->values, 0), (std::vector<double>{1.0})); // computed as soon as applied
    // Each group is judged alone against 0.5: three times 0.49 adds up to 1.47 and still leaves
    // the bypass at 1, while a single 0.5 clears it. Every case writes all three groups, so
    // nothing is left over from the case before.
    const struct
    {
        std::vector<double> groups;
        double bypass;
    } cases[] = {{{0, 0, 1}, 0.0}, {{0.49, 0.49, 0.49}, 1.0}, {{0.5, 0, 0}, 0.0}};
    for (const auto& c : cases)
    {
        for (size_t g = 0; g < c.groups.size(); ++g)
            setGroup(solo, int32_t(g), {c.groups[g]});
        // The main value must be right as soon as the source change returns; the audio copy is
        // compared only after a chunk has taken the change over.
        EXPECT_EQ(bypass->values.getValue(0, 0, 0), c.bypass);
        chunk();
        EXPECT_EQ(bypass->audioValues.getValue(0, 0, 0), c.bypass);
    }
}

TEST_F(ParamFilter, MultibandWritesFrequenciesWidthsAndCount)
{
    CAudioParam* count = param("bands", "gain");
    param("freqs", "gain");
    param("bw", "gain");
    param("post-gain", "gain");
    param("band-count", "gain");
    CAudioParamFilterMB filter;
    ASSERT_EQ(firstLine(filter.init(nullptr, collector, names({"proc.bands"}),
                                    names({"proc.freqs", "proc.bw", "proc.post-gain", "proc.band-count"}))),
              "");
    filter.apply();
    // The filter is already applied, so this edit alone must resize the frequency list and write
    // the count.
    setGroup(count, 0, {10});
    CAudioParam* freqs = collector->acquireParam(CString("proc.freqs"));
    EXPECT_EQ(freqs->values.elementCount(0), 10);
    EXPECT_EQ(collector->acquireParam(CString("proc.band-count"))->values.getValue(0, 0, 0), 10.0);
    chunk();
    // The new element count has to cross to the audio copy too, not just the values.
    EXPECT_EQ(freqs->audioValues.elementCount(0), 10);
}

TEST_F(ParamFilter, SourceAndDestinationCountsAreChecked)
{
    // None of these names belongs to a parameter created here, yet the expected messages speak of
    // counts: the counts are judged before an unknown name is reported.
    CAudioParamFilterMB filter;
    EXPECT_EQ(firstLine(filter.init(nullptr, collector, names({}), names({"d"}))),
              "Not enough source parameters 0 defined in the param filter (required 1).");
    EXPECT_EQ(
        firstLine(filter.init(nullptr, collector, names({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}),
                              names({"d"}))),
        "Too many source parameters 10 defined in the param filter.");
    EXPECT_EQ(firstLine(filter.init(nullptr, collector, names({"s"}), names({}))),
              "Not enough destination parameters 0 defined in the param filter (required 1).");
}

TEST_F(ParamFilter, DefinitionsNeedSourcesAndDestinations)
{
    CObject* def = nullptr;
    // Separators alone yield no names, so this list counts as empty.
    EXPECT_EQ(makeScratch(def, "audio:param-filter-mb", "f1", {{"src", ",,"}, {"dst", "a"}}),
              "No source parameters defined.");
    EXPECT_EQ(makeScratch(def, "audio:param-filter-bypass-group-solo", "f2", {{"src", "a"}}),
              "No destination parameters defined.");
    // The empty piece between the commas is dropped, leaving two sources. No such parameters exist
    // here, and the definition still initialises.
    ASSERT_EQ(
        makeScratch(def, "audio:param-filter-mb", "f3", {{"src", "a,,b"}, {"dst", "c"}, {"is-iso", "true"}}),
        "");
    auto* mb = dynamic_cast<CAudioParamFilterDef*>(def);
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->sourceNames().count(), 2);
    // The caller owns the created filter and deletes it.
    CAudioParamFilter* filter = mb->createFilter();
    EXPECT_NE(dynamic_cast<CAudioParamFilterMB*>(filter), nullptr);
    delete filter;
}

} // namespace
} // namespace zek::test
