// The correlation meter's window and the delay calculator on the product's editor: opened by the main
// window's "Meter" button, their first frames against goldens, the meter lit by the shipped correlation meter
// on the host's audio thread, the calculator's copy into the delay parameters, the difference read-out.
#include "CLevelMeter.h"
#include "CLevelMeterListener.h"
#include "CMinMax.h"
#include "CObject.h"
#include "CReadOut.h"
#include "CRuler.h"
#include "CSampleRateMonitor.h"
#include "CSharedAttribute.h"
#include "CTextWrapper.h"
#include "EventWait.h"
#include "MeterWindowDriver.h"
#include "ObjectTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
        EXPECT_TRUE(showsGolden(
            w, [&] { return shot(w); }, ZEK_EDITOR_GOLDENS, std::string("meter-corr-") + percent));
        // Everything the window names resolves: nothing of its objects is logged missing once it opens.
        EXPECT_EQ(popupComplaints(), "");
        editors.clear();
    }
}

// A second click on the main window's "Meter" button closes the window and leaves it closed; a third opens
// it again.
TEST_F(MeterWindowTest, TheMeterButtonTogglesTheWindow)
{
    HarnessEditor* e = nullptr;
    ASSERT_TRUE(openMeterWindow(e));
    auto* button =
        dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window.button-row.button-meter")));
    ASSERT_TRUE(button);
    runFor(200);
    ASSERT_TRUE(clickAt(e->renderer(), button));
    EXPECT_TRUE(runUntil([&] { return popupOf(button) == nullptr; })) << consoleLog();
    runFor(500);
    EXPECT_EQ(popupOf(button), nullptr);
    ASSERT_TRUE(clickAt(e->renderer(), button));
    EXPECT_TRUE(runUntil(
        [&]
        {
            CWindowRenderer* w = popupOf(button);
            return w && w->isOpen() && w->isOpened();
        }));
}

// The value ruler's labels as read-outs (the ruler's read-out mode): one "ui:ruler-readout" per label,
// placed over the window and aligned as the ruler's labels, each showing nothing until laid out.
TEST_F(MeterWindowTest, TheRulerMakesItsLabelReadOutsFromTheTemplate)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    auto* ruler = dynamic_cast<CRuler*>(w->rootView()->findObject(CString(".meter-frame.ruler-scale")));
    ASSERT_TRUE(ruler);
    ruler->isLabelReadout = true;
    ASSERT_EQ(errText(ruler->layout()), "");
    // -1.00 to 1.00 in steps of 0.25
    ASSERT_EQ(ruler->labelReadouts.count(), 9);
    for (int32_t i = 0; i < ruler->labelReadouts.count(); ++i)
    {
        auto* r = dynamic_cast<CReadOut*>(ruler->labelReadouts[i]);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->getAttrInt("element"), i);
        EXPECT_EQ(text(r->getAttrString("placement")), "window-overlay");
        EXPECT_EQ(text(r->getAttrString("text-alignment")), "right");
        EXPECT_EQ(text(r->getAttrString("text-alignment-v")), "center");
    }
    // Each shows its label's text.
    std::vector<std::string> titles;
    for (int32_t i = 0; i < ruler->labelReadouts.count(); ++i)
        titles.push_back(text(ruler->labelReadouts[i]->getAttrString("title")));
    for (const char* label : {"1.00", "0.50", "0.00", "-0.50"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), label), titles.end()) << label;
    // The read-outs name their objects as they are laid out: once nothing waits for a paint.
    ASSERT_TRUE(runUntil([&] { return paintedAll(w); }));
    EXPECT_EQ(popupComplaints(), "");
}

// The scale preset selector of the title bar: a click opens the popup list of the stored presets' names, a
// click on "Neg" selects that preset, whose range (-1 .. 0) the meter's range object, its value ruler and the
// selector's title then show.
TEST_F(MeterWindowTest, TheScaleSelectorAppliesAStoredPreset)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    auto* range = dynamic_cast<CMinMax*>(w->rootView()->findObject(CString(".meter-min-max-corr")));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->minValue(), -1.0);
    EXPECT_EQ(range->maxValue(), 1.0);
    auto* button =
        dynamic_cast<CView*>(w->rootView()->findObject(CString(".title-bar.corrscale.object0.button")));
    ASSERT_TRUE(button);
    const auto title = [&] { return text(button->findObject(CString(".caption"))->getAttrString("title")); };
    EXPECT_EQ(title(), "Full");
    ASSERT_TRUE(clickAt(w, button));
    CWindowRenderer* popup = nullptr;
    ASSERT_TRUE(runUntil(
        [&]
        {
            popup = popupOf(button);
            return popup && popup->isOpen() && popup->isOpened();
        }))
        << consoleLog();
    auto* list = dynamic_cast<CTextView*>(popup->rootView()->findObject(CString(".list")));
    ASSERT_TRUE(list);
    ASSERT_TRUE(runUntil([&] { return list->wrapper()->paragraphCount() == 6 && list->hasPaintContent(); }));
    std::vector<std::string> names;
    for (int32_t i = 0; i < list->wrapper()->paragraphCount(); ++i)
        names.push_back(text(list->wrapper()->paragraph(i).text));
    EXPECT_EQ(names, (std::vector<std::string>{"Full", "Pos", "Pos-25", "Pos-T", "Neg", "Null"}));
    runFor(200);
    const CLayoutRect& r = list->lastTotalRect();
    const CTextWrapper::Paragraph& item = list->wrapper()->paragraph(4);
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(popup->nativeWindow()) + " " +
                        std::to_string(int(r.x + r.w / 2)) + " " +
                        std::to_string(int(r.y + item.startY + item.height / 2)) + " click 1"));
    EXPECT_TRUE(runUntil([&] { return range->minValue() == -1.0 && range->maxValue() == 0.0; }))
        << range->minValue() << " .. " << range->maxValue();
    EXPECT_TRUE(runUntil([&] { return title() == "Neg"; })) << title();
    auto* ruler = dynamic_cast<CRuler*>(w->rootView()->findObject(CString(".meter-frame.ruler-scale")));
    ASSERT_TRUE(ruler);
    EXPECT_TRUE(runUntil([&] { return ruler->scale.maxValue == 0.0; })) << ruler->scale.maxValue;
    EXPECT_EQ(popupComplaints(), "");
}

// The meter's density mode follows its stored setting, in the open window at once and in the next window.
TEST_F(MeterWindowTest, TheDensityModeFollowsItsStoredSetting)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openMeterWindow(e);
    ASSERT_TRUE(w);
    const auto meter = [&]
    {
        return dynamic_cast<CLevelMeter*>(
            w->rootView()->findObject(CString(".meter-frame.main-container.level-meter")));
    };
    ASSERT_TRUE(meter());
    EXPECT_FALSE(meter()->isDensityMode);
    auto* setting = dynamic_cast<CSharedAttribute*>(
        e->uiRoot()->findObject(CString("ui.meter-corr-data.is-corr-density-mode")));
    ASSERT_TRUE(setting);
    ASSERT_EQ(errText(setting->setValue(CString("true"))), "");
    EXPECT_TRUE(runUntil([&] { return meter()->isDensityMode; }));
    editors.clear();

    w = openMeterWindow(e);
    ASSERT_TRUE(w);
    ASSERT_TRUE(meter());
    EXPECT_TRUE(meter()->isDensityMode);
    setting = dynamic_cast<CSharedAttribute*>(
        e->uiRoot()->findObject(CString("ui.meter-corr-data.is-corr-density-mode")));
    ASSERT_TRUE(setting);
    ASSERT_EQ(errText(setting->setValue(CString("false"))), "");
    EXPECT_TRUE(runUntil([&] { return !meter()->isDensityMode; }));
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
        // Each case waits until every band reached the level the signal settles at (within a thousandth: the
        // quadrature's bands then swing by half a thousandth around zero), not only the lamp of it: the lamp
        // at the end of a column is lit by how far the level got, and a picture of the way there would
        // match only when the machine took it as fast as the golden's.
        {"same", TestSignal::Kind::kSame, [](double v) { return v > 0.999; }},
        {"inverse", TestSignal::Kind::kOpposite, [](double v) { return v < -0.999; }},
        {"quadrature", TestSignal::Kind::kQuadrature, [](double v) { return std::fabs(v) < 0.001; }, 16},
    };
    ASSERT_TRUE(e->startAudio(TestSignal{cases[0].kind}));
    // Eight bands, typed into the window's band read-out.
    ASSERT_NO_FATAL_FAILURE(typeInto(
        w, dynamic_cast<CView*>(w->rootView()->findObject(CString(".band-controls.readout-bands"))), "8"));
    EXPECT_TRUE(runUntil([&] { return listener->bandCount() == 8; }, kEventWaitMs)) << listener->bandCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        e->audio()->setSignal(TestSignal{c.kind});
        EXPECT_TRUE(runUntil([&] { return all(c.settled); }, kEventWaitMs)) << levels();
        // The lamps fall from the last case's level at their own pace and reach the screen at the window's
        // next paints, which a loaded machine delays: the picture is waited for until it shows the settled
        // level (a fault never shows it).
        // Near zero the meter's dim lamps take their shade from values that move by thousandths from run to
        // run: the picture of the quadrature case holds within a few levels, the others exactly (a lamp is 4
        // of the meter's 200-odd units over the range 2: 0.04, a thousandth of it a few levels).
        const ImageTolerance tolerance{c.tolerance,
                                       "the shade of the lamps next to zero follows the measured value"};
        EXPECT_TRUE(
            showsGolden(w, meterShot, ZEK_EDITOR_GOLDENS, std::string("meter-corr-") + c.name, tolerance));
        EXPECT_TRUE(all(c.settled)) << levels();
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
    { return text(calc->findObject(CString(path))->getAttrString("title")); };
    // The audio side's rate reaches the client once the audio thread's set-up is reported; the panel shows it
    // at its next calculation (a typed position).
    auto* monitor = dynamic_cast<CSampleRateMonitor*>(calc->findObject(CString(".sample-rate-monitor")));
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(runUntil([&] { return monitor->effectiveSampleRate == 48000.0; }))
        << monitor->effectiveSampleRate;
    for (const auto& [path, text] :
         {std::pair{".early-pos.editbox.readout", "1000"}, std::pair{".later-pos.editbox.readout", "1480"}})
    {
        SCOPED_TRACE(path);
        ASSERT_NO_FATAL_FAILURE(typeInto(w, dynamic_cast<CView*>(calc->findObject(CString(path))), text));
    }
    // The typed Return recomputes when the window takes it.
    EXPECT_TRUE(runUntil([&] { return caption(".result-frame.later-delay.editbox.value") == "-10.000"; }))
        << caption(".result-frame.later-delay.editbox.value");
    EXPECT_EQ(caption(".result-frame.sample-rate.editbox.value"), "48000");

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
    const auto shown = [&] { return text(caption->getAttrString("title")); };
    runFor(300);
    EXPECT_EQ(shown(), "-inf");
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kQuadrature}));
    EXPECT_TRUE(runUntil([&] { return shown() != "-inf" && !shown().empty(); }, kEventWaitMs)) << shown();
    double level = 0.0;
    EXPECT_TRUE(std::sscanf(shown().c_str(), "%lf", &level) == 1 && std::isfinite(level)) << shown();
    e->stopAudio();
}

} // namespace
} // namespace zek::test
