// The shipped multiband correlation meter, built from the product's shared data set as the graph builds it:
// the split enters its remapping of the band filters' "freq" and "bw", each band runs the shipped band-pass
// through the IIR module and a correlation meter of its own, and the records of every band tell that band's
// phase relation.
#include "AudioParamTestAccess.h"
#include "CAudioProcessMB.h"
#include "ShippedProcessSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace zek::test
{
namespace
{

constexpr double kRate = 48000.0;
// Band centres: the split's frequency list gives one band per centre below half the rate.
constexpr double kCentres[] = {200.0, 1000.0, 5000.0};

// The correlation meter and its band filters from the shipped data, fed with two channels whose components
// at the three centres have the given polarity on the second channel.
class ShippedCorrMeter : public ShippedProcess
{
public:
    ShippedCorrMeter(SharedTree& tree, const int (&polarity)[3]) : ShippedProcess("plugin.modCorr")
    {
        for (int b = 0; b < 3; ++b)
            m_polarity[b] = polarity[b];
        instance.listenViz("plugin.modCorr.mod");
        if (!make(tree, "audio.modMain.modLMN226.modCorr"))
            return;
        source.setChannels({{0, 0, 0}, {1, 0, 0}}, kRate);
        source.signal = [this](int32_t c, int64_t i) { return signal(c, i); };
        source.attach(main, 0, instance.pool());
        set("band-count", {3.0});
        set("freqs", {kCentres[0], kCentres[1], kCentres[2]});
        set("bw", {1.0, 1.0, 1.0});
    }

    void set(const char* param, std::initializer_list<double> values)
    {
        CAudioParam* p =
            instance.params.acquireParam(CString((std::string("plugin.modCorr.") + param).c_str()));
        int32_t e = 0;
        for (double v : values)
            setAudioParamValue(p, 0, e++, v);
    }

    double signal(int32_t c, int64_t i) const
    {
        i += offset;
        double y = 0.0;
        for (int b = 0; b < 3; ++b)
        {
            const double s = 0.3 * std::sin(2.0 * M_PI * kCentres[b] * double(i) / kRate + b);
            y += c == 0 ? s : m_polarity[b] * s;
        }
        return y;
    }

    // The last record of each band (by sub-index).
    std::map<int32_t, double> lastByBand()
    {
        std::map<int32_t, double> last;
        for (const RigInstance::Meter& m : instance.meters("plugin.modCorr.mod"))
            last[m.subIndex] = m.value1;
        return last;
    }

    int64_t offset = 0; // the source starts this many samples into its signal

private:
    int m_polarity[3] = {1, 1, 1};
};

TEST(MultibandCorrelation, EachBandReportsThePhaseOfItsOwnComponent)
{
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    struct Case
    {
        int polarity[3];
    } cases[] = {{{1, 1, 1}}, {{-1, -1, -1}}, {{1, 1, -1}}, {{-1, 1, 1}}};
    for (const Case& c : cases)
    {
        ShippedCorrMeter meter(tree, c.polarity);
        ASSERT_NE(meter.main, nullptr);
        meter.run(int64_t(kRate)); // one second: many frames, averages settled
        auto* mb = dynamic_cast<CAudioProcessMB*>(meter.main);
        ASSERT_NE(mb, nullptr);
        ASSERT_EQ(mb->bandCount(), 3);
        // Every band filter reads the split's frequency list through the remapping.
        EXPECT_TRUE(meter.instance.params.isParamRemapped(CString("plugin.modCorr.lp.freq")));
        EXPECT_TRUE(meter.instance.params.isParamRemapped(CString("plugin.modCorr.lp.bw")));
        const std::map<int32_t, double> last = meter.lastByBand();
        ASSERT_EQ(last.size(), 3u);
        // The outer bands see their own component 20 dB and more above the others; the middle band sits
        // between two equal neighbours at two octaves and more, so its reading is weaker but keeps the sign.
        for (int b = 0; b < 3; ++b)
        {
            const double bound = b == 1 ? 0.5 : 0.9;
            EXPECT_GT(c.polarity[b] * last.at(b), bound)
                << "band " << b << " polarity " << c.polarity[b] << " reads " << last.at(b);
        }
    }
}

// Bands that leave with a lower count and come back with a higher one measure exactly as the bands of a
// split made at that moment: the same records, bit for bit, as a new meter fed the same signal from there on.
TEST(MultibandCorrelation, BandsThatComeBackMeasureAsNewOnes)
{
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    constexpr int64_t kStretch = 20 * ShippedProcess::kBlock;
    const int polarity[3] = {1, -1, 1};
    ShippedCorrMeter used(tree, polarity);
    ASSERT_NE(used.main, nullptr);
    used.run(kStretch);
    used.set("band-count", {1.0}); // the single band is wired apart: every band is made again after it
    used.run(kStretch);
    used.set("band-count", {3.0});
    used.instance.clearMeters();
    used.run(kStretch);

    ShippedCorrMeter fresh(tree, polarity);
    ASSERT_NE(fresh.main, nullptr);
    fresh.offset = 2 * kStretch;
    fresh.run(kStretch);

    const std::vector<RigInstance::Meter>& a = used.instance.meters("plugin.modCorr.mod");
    const std::vector<RigInstance::Meter>& b = fresh.instance.meters("plugin.modCorr.mod");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t k = 0; k < a.size(); ++k)
    {
        EXPECT_EQ(a[k].subIndex, b[k].subIndex) << k;
        EXPECT_EQ(a[k].channel, b[k].channel) << k;
        EXPECT_EQ(a[k].value1, b[k].value1) << k;
        EXPECT_EQ(a[k].value2, b[k].value2) << k;
    }
}

} // namespace
} // namespace zek::test
