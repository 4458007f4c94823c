// The sample-rate monitor (host and effective rates, "update") and the delay-time calculator (the rate and
// the delay shown, copies to the left and right delay as one undo step each).
#include "CCalculatorDelayTime.h"
#include "CReadOut.h"
#include "CSampleRateMonitor.h"
#include "PanelsTestSupport.h"

#include <cmath>

namespace zek::test
{
namespace
{

// Feeds sample rates into monitors and delay calculators built as live ui objects and compares
// what they hold or show. A rate enters through report(), which fills the fixture's client and
// fires its event; a monitor takes it over, multiplies it by a quality factor and announces a
// change. A calculator reads the monitor's rate and two typed positions, shows their distance in
// milliseconds and can write it to a parameter through a bridge. In the calculator tests
// calculator() has to run before type() or shown(), since it sets the objects they are given.
class SampleRateTest : public PanelsFixture
{
protected:
    void SetUp() override { PanelsFixture::SetUp(); }
    // The client reports a rate (as its "update-sample-rate" message does).
    void report(double rate)
    {
        // The fields are filled before the event is fired: it carries no arguments, so a listener
        // has to read the rate from the client itself.
        client->sampleRate = rate;
        client->isSampleRateReported = true;
        ASSERT_EQ(errText(client->fireEventNoArgs(CString("update-sample-rate"))), "");
    }
    // Makes a ui-param that keeps its value in its own attribute, so that a quality can be set
    // without a bridge or a parameter. The range of -8 to 8 holds the table's values, which run
    // from -3 to 3, without clamping.
    CUIParam* simple(CObject* owner, const char* name, double value)
    {
        return addUIParam(owner, name,
                          {{"is-simple-attr", "true"},
                           {"simple-min-value", "-8"},
                           {"simple-max-value", "8"},
                           {"shared-attribute-value", std::to_string(value)}});
    }
};

TEST_F(SampleRateTest, RatesStayUnknownUntilAReportAndUpdateOnlyOnChange)
{
    // A client of its own that has not heard from the audio side yet.
    TestClient c = addClient("conn2");
    build(ui, "client2", "test:audio-interface-client",
          {{"client-connector", test::text(c.connector->getFullName())}});
    // The counter comes before the monitor it watches, so that an update fired while the monitor
    // initialises would be counted too.
    make(ui, "counter", "test:event-counter", {{"watch", "ui.monitor"}, {"event", "update"}});
    auto* m = static_cast<CSampleRateMonitor*>(
        make(ui, "monitor", "ui:sample-rate-monitor", {{"interface-client", "ui.client2"}}));
    auto* counter = static_cast<CEventCounter*>(ui->findChild(CString("counter")));
    // -1.0 marks an unknown rate; making the monitor must neither replace it nor fire.
    EXPECT_EQ(m->sampleRate, -1.0);
    EXPECT_EQ(m->effectiveSampleRate, -1.0);
    EXPECT_EQ(counter->count(), 0);

    // Without a client nothing is read and nothing fires.
    auto* lone = static_cast<CSampleRateMonitor*>(
        make(ui, "lone", "ui:sample-rate-monitor", {{"interface-client", "ui.nobody"}}));
    ASSERT_EQ(errText(lone->onSampleRateChange()), "");
    EXPECT_EQ(lone->sampleRate, -1.0);

    // A monitor of the fixture's client, which has not reported yet either: the first report is a new rate
    // and fires one "update", a repeated rate none.
    make(ui, "counter2", "test:event-counter", {{"watch", "ui.monitor2"}, {"event", "update"}});
    auto* m2 = static_cast<CSampleRateMonitor*>(
        make(ui, "monitor2", "ui:sample-rate-monitor", {{"interface-client", "ui.interface-client"}}));
    auto* counter2 = static_cast<CEventCounter*>(ui->findChild(CString("counter2")));
    // Counts are compared with a baseline, so the checks hold whatever the counter received while
    // the monitor was made.
    const int before = counter2->count();
    EXPECT_EQ(m2->sampleRate, -1.0);
    report(48000.0);
    EXPECT_EQ(m2->sampleRate, 48000.0);
    EXPECT_EQ(m2->effectiveSampleRate, 48000.0);
    EXPECT_EQ(counter2->count(), before + 1);
    const int after = counter2->count();
    report(48000.0);
    EXPECT_EQ(counter2->count(), after);
    report(96000.0);
    EXPECT_EQ(counter2->count(), after + 1);
    EXPECT_EQ(m2->sampleRate, 96000.0);
    // This monitor belongs to client2, so reports of the fixture's client must not reach it.
    EXPECT_EQ(m->sampleRate, -1.0);
}

// A quality other than 0 decides alone: 3 gives 2^(3-1) = 4, whatever the host quality. With
// quality 0 the magnitude of the host quality is the exponent: 1 gives 2, and -3 gives 2^3 = 8, so
// 48000 becomes 384000. The host's own rate stays at 48000 throughout.
TEST_F(SampleRateTest, QualityMultipliesTheEffectiveRate)
{
    // Reported before the monitor exists and not repeated, so the monitor has to pick up a known
    // rate when it initialises.
    report(48000.0);
    auto* m = static_cast<CSampleRateMonitor*>(
        make(ui, "monitor", "ui:sample-rate-monitor", {{"interface-client", "ui.interface-client"}}));
    CUIParam* q = simple(m, "quality-param", 0);
    CUIParam* h = simple(m, "host-quality-param", 0);
    ASSERT_TRUE(q && h);
    struct Case
    {
        double quality, host, factor;
    };
    const Case cases[] = {{0, 1, 2},    {3, 0, 4},  {1, 0, 1}, {1, 3, 1},
                          {-2, 1, 0.0}, {3, -2, 4}, {0, 0, 1}, {0, -3, 8}};
    for (const Case& c : cases)
    {
        // No event is fired by hand: the attribute write has to make the monitor recompute. After
        // this first write it still sees the previous case's host quality, so the checks wait for
        // both.
        freeError(q->setAttrFromText(CString("shared-attribute-value"),
                                     CString(std::to_string(c.quality).c_str()), true));
        freeError(h->setAttrFromText(CString("shared-attribute-value"),
                                     CString(std::to_string(c.host).c_str()), true));
        // q - 1 below 0 leaves the host rate.
        const double factor = c.factor > 0 ? c.factor : 1.0;
        EXPECT_EQ(m->effectiveSampleRate, 48000.0 * factor) << c.quality << " " << c.host;
        EXPECT_EQ(m->sampleRate, 48000.0);
    }
}

// The delay is (early - later) / rate in milliseconds: (1000 - 1480) / 48000 is -0.01 s, shown as
// -10.000. One sample at 44100 is 0.02268 ms, which rounds to 0.023. The minus sign has to survive
// a whole part of 0, as in -0.023.
TEST(DelayTextTest, ThousandthsRoundHalfAwayFromZeroAndSaturate)
{
    struct Case
    {
        double early, later, rate;
        const char* text;
    };
    // NaN compares false with everything, so a plain "rate <= 1.0" test would let it through; it
    // has to end at 0.000 as well. The saturated texts are the limits of a signed 64-bit count of
    // thousandths.
    const Case cases[] = {
        {1000, 1480, 48000, "-10.000"},
        {100, 99, 44100, "0.023"},
        {99, 100, 44100, "-0.023"},
        {0, 0, 48000, "0.000"},
        // A rate of 1.0 or less.
        {1000, 0, 1.0, "0.000"},
        {1000, 0, -5.0, "0.000"},
        {1000, 0, std::nan(""), "0.000"},
        // Half a thousandth away from zero: 1 sample at 2 MHz is 0.0005 ms.
        {1, 0, 2000000, "0.001"},
        {0, 1, 2000000, "-0.001"},
        // Saturated, never an overflowing conversion.
        {1e300, 0, 48000, "9223372036854775.807"},
        {-1e300, 0, 48000, "-9223372036854775.808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::text(CCalculatorDelayTime::delayText(c.early, c.later, c.rate)), c.text)
            << c.early << " " << c.later << " " << c.rate;
}

// Adds a two-group delay parameter, its bridge and a calculator with its parts to the rate
// fixture.
class DelayCalculatorTest : public SampleRateTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below use the ui tree and the audio side.
        // The parameter is made before its bridge, since a bridge to an unknown parameter stays
        // without information.
        SampleRateTest::SetUp();
        top = addRootView();
        // Left and right delay: one element per group, in milliseconds.
        makeParam("plugin.lr-delay", "Delay", {1, 0, 0, 0}, "-100", "100", {0.0}, {{1.5}, {2.5}});
        addBridge("delay-bridge", "plugin.lr-delay");
    }
    // Builds the calculator and then its children, so the paths given to it name objects that do
    // not exist yet and can be resolved only later. Leaving out the monitor or the right copy
    // target gives the tests their incomplete calculators.
    CCalculatorDelayTime* calculator(bool withMonitor, bool withCopyR)
    {
        auto* calc = static_cast<CCalculatorDelayTime*>(make(top, "calc", "ui:calculator-delay-time",
                                                             {{"path-early-pos", ".early"},
                                                              {"path-later-pos", ".later"},
                                                              {"path-sample-rate", ".rate"},
                                                              {"path-later-delay", ".delay"}}));
        if (withMonitor)
            make(calc, "sample-rate-monitor", "ui:sample-rate-monitor",
                 {{"interface-client", "ui.interface-client"}});
        early = static_cast<CReadOut*>(make(calc, "early", "ui:readout", {}));
        later = static_cast<CReadOut*>(make(calc, "later", "ui:readout", {}));
        rate = make(calc, "rate", "ui:caption", {});
        delay = make(calc, "delay", "ui:caption", {});
        // The group number ties each copy target to one side: group 0 is the left delay, group 1
        // the right.
        addUIParam(calc, "ui-param-copy-l", {{"bridge", "ui.delay-bridge"}, {"group-selector", "0"}});
        if (withCopyR)
            addUIParam(calc, "ui-param-copy-r", {{"bridge", "ui.delay-bridge"}, {"group-selector", "1"}});
        return calc;
    }
    // The user typed text into a read-out and left it.
    static std::string type(CReadOut* r, const char* text)
    {
        // The text has to be in place before the notification, which carries none itself.
        r->wrapper()->setParagraphText(0, CString(text));
        return errText(r->notifyTextChanged());
    }
    // Reads the first element of both groups from the bridge. The tick lets the audio side's
    // answers arrive first.
    std::vector<double> delays()
    {
        tick();
        std::vector<double> out;
        for (int32_t g = 0; g < 2; ++g)
        {
            double v = 0.0;
            auto* b = static_cast<CParamBridge*>(ui->findChild(CString("delay-bridge")));
            b->getElementValues(g, 0, &v, 1);
            out.push_back(v);
        }
        return out;
    }
    // Drops the entry that marks the start of the history, so that the size counts the steps made
    // by the test.
    std::vector<std::string> steps()
    {
        std::vector<std::string> out = history();
        if (!out.empty() && out.front() == "Undo history start")
            out.erase(out.begin());
        return out;
    }
    std::string shown(CObject* caption) { return test::text(caption->getAttrString("title")); }

    CObject* top = nullptr;
    // Null until calculator() has run.
    CReadOut* early = nullptr;
    CReadOut* later = nullptr;
    CObject* rate = nullptr;
    CObject* delay = nullptr;
};

TEST_F(DelayCalculatorTest, ShowsTheRateAndTheDelayOfTwoPositions)
{
    report(48000.0);
    CCalculatorDelayTime* calc = calculator(true, true);
    EXPECT_EQ(type(early, "1000"), "");
    EXPECT_EQ(type(later, "1480"), "");
    EXPECT_EQ(shown(rate), "48000");
    EXPECT_EQ(shown(delay), "-10.000");
    // Texts that are no finite numbers count as 0.
    EXPECT_EQ(type(early, "many"), "");
    // (0 - 1480) / 48000 s is -30.833 ms.
    EXPECT_EQ(shown(delay), "-30.833");
    // 400 digits exceed the range of a double (about 1.8e308), so this text is no finite number
    // either and the delay stays as it was.
    const std::string digits(400, '9');
    EXPECT_EQ(type(early, digits.c_str()), "");
    EXPECT_EQ(shown(delay), "-30.833");
    EXPECT_EQ(type(later, ("-" + digits).c_str()), "");
    EXPECT_EQ(shown(delay), "0.000");
    // 1e300 is still finite and is therefore used; the delay of 0 - 1e300 samples saturates at the
    // lower limit.
    EXPECT_EQ(type(later, ("1" + std::string(300, '0')).c_str()), "");
    EXPECT_EQ(shown(delay), "-9223372036854775.808");
    ASSERT_TRUE(calc);
}

// With no monitor among its children the calculator falls back to 44100 and shows that rate too.
TEST_F(DelayCalculatorTest, WithoutARateItCounts44100)
{
    CCalculatorDelayTime* calc = calculator(false, true);
    EXPECT_EQ(type(early, "100"), "");
    EXPECT_EQ(type(later, "99"), "");
    EXPECT_EQ(shown(rate), "44100");
    EXPECT_EQ(shown(delay), "0.023");
    ASSERT_TRUE(calc);
}

// The copied -10.0 lies within the parameter's range of -100 to 100, so it arrives unclamped, and
// the right delay keeps its initial 2.5.
TEST_F(DelayCalculatorTest, CopyToLeftIsOneUndoStepAndLeavesTheRight)
{
    report(48000.0);
    CCalculatorDelayTime* calc = calculator(true, false);
    EXPECT_EQ(type(early, "1000"), "");
    EXPECT_EQ(type(later, "1480"), "");
    ASSERT_EQ(errText(calc->runEventNoArgs(CString("copy-l"))), "");
    EXPECT_EQ(steps().size(), 1u);
    EXPECT_EQ(delays(), (std::vector<double>{-10.0, 2.5}));
    // No "ui-param-copy-r": nothing.
    ASSERT_EQ(errText(calc->runEventNoArgs(CString("copy-r"))), "");
    EXPECT_EQ(steps().size(), 1u);
    EXPECT_EQ(delays(), (std::vector<double>{-10.0, 2.5}));
}

TEST_F(DelayCalculatorTest, MissingPartsAreSkipped)
{
    // Made without paths or children, so there are no read-outs, captions, monitor or copy
    // targets; calculating and copying must still return no error.
    auto* calc = static_cast<CCalculatorDelayTime*>(make(top, "calc", "ui:calculator-delay-time", {}));
    ASSERT_EQ(errText(calc->onCalc()), "");
    ASSERT_EQ(errText(calc->onCopyL()), "");
    EXPECT_TRUE(steps().empty());
}

} // namespace
} // namespace zek::test
