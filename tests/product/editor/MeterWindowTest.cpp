// The correlation meter's window and the delay calculator on the product's editor: opened by the main
// window's "Meter" button, their first frames against goldens, the meter lit by the shipped correlation meter
// on the host's audio thread, the calculator's copy into the delay parameters, the difference read-out.
#include "CLevelMeter.h"
#include "CLevelMeterListener.h"
#include "CObject.h"
#include "MeterWindowDriver.h"
#include "ObjectTestSupport.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

using MeterWindowTest = MeterWindowHarness;

TEST_F(MeterWindowTest, TheMeterWindowOpensFromTheProductsData)
{
    for (const auto& [stored, percent] : {std::pair{"", "100"}, std::pair{"1.75", "175"}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = nullptr;
        CWindowRenderer* w = openMeterWindow(e);
        ASSERT_TRUE(w);
        runFor(300);
        EXPECT_TRUE(matchesGolden(shot(w), ZEK_EDITOR_GOLDENS, std::string("meter-corr-") + percent));
        // Everything the window names resolves: nothing of its objects is logged missing once it opens.
        EXPECT_EQ(popupComplaints(), "");
        editors.clear();
    }
    setStoredScale("");
}

// The meter fed by the shipped correlation meter on the instance's audio thread: L = R lights every band
// from the zero lamp up to +1, L = -R down to -1, a sine against its cosine stays within a lamp of zero.
TEST_F(MeterWindowTest, TheMeterShowsTheCorrelationOfWhatPlays)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    auto* meter = dynamic_cast<CLevelMeter*>(
        w->rootView()->findObject(CString(".meter-frame.main-container.level-meter")));
    ASSERT_TRUE(meter);
    auto* listener = dynamic_cast<CLevelMeterListener*>(meter->findChild(CString("listener")));
    ASSERT_TRUE(listener);
    // Every band's level, once each has data.
    const auto bands = [&]
    {
        std::vector<double> out;
        for (int32_t b = 0; b < listener->bandCount(); ++b)
        {
            double peak = 0.0, level = 0.0;
            if (!listener->getBandValues(b, peak, level))
                return std::vector<double>();
            out.push_back(level);
        }
        return out;
    };
    const auto all = [&](auto pred)
    {
        const std::vector<double> v = bands();
        return !v.empty() && std::all_of(v.begin(), v.end(), pred);
    };
    const auto levels = [&]
    {
        std::string out;
        for (double v : bands())
            out += std::to_string(v) + " ";
        return out;
    };
    const CView* area = dynamic_cast<CView*>(w->rootView()->findObject(CString(".meter-frame")));
    ASSERT_TRUE(area);
    const auto meterShot = [&]
    {
        const CLayoutRect r = area->area()->totalRect();
        const double q = area->area()->scale().invPixel;
        XSync(display, False);
        return captureWindow(display, Window(w->nativeWindow()), int32_t(r.x * q), int32_t(r.y * q),
                             int32_t(r.w * q), int32_t(r.h * q));
    };

    // A 1 kHz sine in both channels, against its inverse, against its cosine.
    struct Case
    {
        const char* name;
        TestSignal::Kind kind;
        std::function<bool(double)> settled;
        int32_t tolerance = 0;
    } cases[] = {
        {"same", TestSignal::Kind::kSame, [](double v) { return v > 0.97; }},
        {"inverse", TestSignal::Kind::kOpposite, [](double v) { return v < -0.97; }},
        // a lamp is 4 of the meter's 200-odd units over the range 2: within 0.04 of zero
        {"quadrature", TestSignal::Kind::kQuadrature, [](double v) { return std::fabs(v) < 0.04; }, 16},
    };
    ASSERT_TRUE(e->startAudio(TestSignal{cases[0].kind}));
    // Eight bands, typed into the window's band read-out.
    ASSERT_NO_FATAL_FAILURE(typeInto(
        w, dynamic_cast<CView*>(w->rootView()->findObject(CString(".band-controls.readout-bands"))), "8"));
    EXPECT_TRUE(runUntil([&] { return listener->bandCount() == 8; }, 5000)) << listener->bandCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        e->audio()->setSignal(TestSignal{c.kind});
        EXPECT_TRUE(runUntil([&] { return all(c.settled); }, 8000)) << levels();
        runFor(300);
        EXPECT_TRUE(all(c.settled)) << levels();
        // Near zero the meter's dim lamps take their shade from values that move by thousandths from run to
        // run: the picture of the quadrature case holds within a few levels, the others exactly.
        const ImageTolerance tolerance{c.tolerance,
                                       "the shade of the lamps next to zero follows the measured value"};
        EXPECT_TRUE(
            matchesGolden(meterShot(), ZEK_EDITOR_GOLDENS, std::string("meter-corr-") + c.name, tolerance));
    }
    e->stopAudio();
}

// The calculator in the meter window: at the audio side's 48 kHz, an early event at 1000 and a later one at
// 1480 give -10.000 ms; clicks on "Copy Delay to L" and "Copy Delay to R" set that delay on the left and
// right delay parameters.
TEST_F(MeterWindowTest, TheCalculatorCopiesItsDelayIntoTheDelayParameters)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kSilence}));
    CObject* calc = w->rootView()->findObject(CString(".calculator.object0"));
    ASSERT_TRUE(calc);
    const auto caption = [&](const char* path)
    { return str(calc->findObject(CString(path))->getAttrString("title")); };
    // The audio side's rate reaches the client once the audio thread's set-up is reported; the panel shows it
    // at its next calculation (a typed position).
    runFor(500);
    for (const auto& [path, text] :
         {std::pair{".early-pos.editbox.readout", "1000"}, std::pair{".later-pos.editbox.readout", "1480"}})
    {
        SCOPED_TRACE(path);
        ASSERT_NO_FATAL_FAILURE(typeInto(w, dynamic_cast<CView*>(calc->findObject(CString(path))), text));
    }
    EXPECT_EQ(caption(".result-frame.sample-rate.editbox.value"), "48000");
    EXPECT_EQ(caption(".result-frame.later-delay.editbox.value"), "-10.000");

    // Each button sets its side's delay and leaves the other one.
    EXPECT_EQ(exportedDelay(e, u"DelayL"), 0.0);
    EXPECT_EQ(exportedDelay(e, u"DelayR"), 0.0);
    ASSERT_TRUE(clickAt(w, dynamic_cast<CView*>(calc->findObject(CString(".buttons.copy-l")))));
    EXPECT_TRUE(runUntil([&] { return std::fabs(exportedDelay(e, u"DelayL") + 10.0) < 1e-9; }))
        << exportedDelay(e, u"DelayL");
    EXPECT_EQ(exportedDelay(e, u"DelayR"), 0.0);
    ASSERT_TRUE(clickAt(w, dynamic_cast<CView*>(calc->findObject(CString(".buttons.copy-r")))));
    EXPECT_TRUE(runUntil([&] { return std::fabs(exportedDelay(e, u"DelayR") + 10.0) < 1e-9; }))
        << exportedDelay(e, u"DelayR");
    EXPECT_EQ(exportedDelay(e, u"DelayL"), -10.0);
    EXPECT_EQ(popupComplaints(), "");
    e->stopAudio();
}

// The main window's difference read-out shows "-inf" until audio plays, then the level of what differs
// between the channels (a sine against its cosine differs).
TEST_F(MeterWindowTest, TheDifferenceCaptionLeavesMinusInfinityOnceAudioPlays)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CObject* caption = e->uiRoot()->findObject(CString("ui.main-window.output.rldiff"));
    ASSERT_TRUE(caption);
    const auto shown = [&] { return str(caption->getAttrString("title")); };
    runFor(300);
    EXPECT_EQ(shown(), "-inf");
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kQuadrature}));
    EXPECT_TRUE(runUntil([&] { return shown() != "-inf" && !shown().empty(); }, 5000)) << shown();
    double level = 0.0;
    EXPECT_TRUE(std::sscanf(shown().c_str(), "%lf", &level) == 1 && std::isfinite(level)) << shown();
    e->stopAudio();
}

} // namespace
} // namespace zek::test
