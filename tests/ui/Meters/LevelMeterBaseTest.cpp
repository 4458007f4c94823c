// The level-meter base view: its level texts (also under a decimal-comma locale), the summary attributes
// over the first listener's channels, the per-channel output list, the corr-freqs ui-param, thresholds and
// the freeze protocol.
#include "AudioParamStreams.h"
#include "AudioParamsModule.h"
#include "CAudioParamChange.h"
#include "CAudioParamInfo.h"
#include "CMemoryReader.h"
#include "CParamBridge.h"
#include "CUIParam.h"
#include "CWriteSeqBuffer.h"
#include "LevelMeterTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

namespace zek::test
{
namespace
{

// Feeds known levels and peaks into a meter's listener and reads back what the meter makes of
// them: texts, attributes, band counts and thresholds. Tests build the meter with base() or
// meter(), fetch its listener with listenerOf(), push records with feed() and then read attributes
// or refresh the meter. Linear values become decibels on the way, so 0.5 reads as "-6.0". Value
// lists that a meter names by path are created before it, while the group list is a child of the
// listener and takes effect through onGroupPerChannelListUpdate().
class LevelMeterBaseTest : public LevelMeterFixture
{
protected:
    CLevelMeterBase* base(const AttrList& extra = {}, const AttrList& listenerExtra = {},
                          const Children& more = {})
    {
        // The listener comes first among the children, and anything in more follows it.
        Children children = {{"ui:level-meter-listener", listenerAttrs(listenerExtra)}};
        children.insert(children.end(), more.begin(), more.end());
        return dynamic_cast<CLevelMeterBase*>(meter("ui:level-meter-base", baseAttrs(extra), children));
    }
    static std::string attr(CObject* o, const char* name) { return text(o->readAttrString(name)); }
    CValueList* valueList(CObject* parent, const char* name, const std::vector<const char*>& values)
    {
        // A manual list is filled through setValues(), so its texts stand exactly as given, and
        // the tests can use it both as input and as the target the meter writes to.
        auto* list = static_cast<CValueList*>(build(parent, "ui:value-list-manual", name));
        CStringList texts;
        for (const char* v : values)
            texts.addChars(v);
        EXPECT_EQ(errText(list->setValues(texts)), "");
        return list;
    }
    static std::vector<std::string> values(CValueList* list)
    {
        std::vector<std::string> out;
        for (const CString* s : list->values())
            out.push_back(text(*s));
        return out;
    }
};

TEST_F(LevelMeterBaseTest, FormatLevelTextTable)
{
    CLevelMeterBase* m = base();
    const struct
    {
        // The rows cover the floor (-222.1 still prints, anything lower is "-inf"), the sign of a
        // rounded zero ("-0.0" becomes "0.0", but "-0.00 dB" keeps it), and an exact tie (3.25
        // gives "3.2"). Formats that do not print a floating-point value, such as "%d" and "%s",
        // must give an empty text, since handing them a double would be undefined behaviour.
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%0.1f", -300.0, "-inf"},
        {"%0.1f", -222.1, "-222.1"},
        {"%0.1f", -222.10001, "-inf"},
        {"%0.1f", -0.04, "0.0"},
        {"%0.1f", -0.06, "-0.1"},
        {"%0.1f", 3.25, "3.2"},
        {"%0.0f", -0.4, "0"},
        {"%.2f dB", -0.001, "-0.00 dB"},
        {"%d", 1.0, ""},
        {"%s", 1.0, ""},
        {"", 1.0, ""},
    };
    // The first pass runs in the locale the test started with, the second under a decimal comma;
    // both expect the same texts with a point.
    for (int pass = 0; pass < 2; ++pass)
    {
        bool comma = false;
        if (pass == 1)
        {
            // The first installed name wins. A failed setlocale() changes nothing, so when none is
            // found the skip can leave the test without restoring the locale.
            for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR"})
                if (std::setlocale(LC_ALL, name))
                {
                    comma = true;
                    break;
                }
            if (!comma)
                GTEST_SKIP() << "no locale with a decimal comma (zek_test_locale) for the second pass";
            char probe[8];
            snprintf(probe, sizeof probe, "%0.1f", 1.5);
            EXPECT_STREQ(probe, "1,5"); // the process's own printing does use the comma now
        }
        for (const auto& c : cases)
        {
            m->outFormat = CString(c.format);
            EXPECT_EQ(text(m->formatLevelText(c.value)), c.text)
                << c.format << " " << c.value << " pass " << pass;
        }
    }
    // Puts the process-wide locale back, since other tests print their expected texts with
    // snprintf. The checks inside the loop do not end the test, so a mismatch still reaches this
    // line.
    std::setlocale(LC_ALL, "C");
}

TEST_F(LevelMeterBaseTest, SumTextsWithoutDataAndInRawMode)
{
    CLevelMeterBase* m = base();
    EXPECT_EQ(errText(m->refreshMeter()), "");
    EXPECT_EQ(attr(m, "sum-peak"), "-inf");
    EXPECT_EQ(attr(m, "sum-value"), "-inf");
    m->release();
    // Raw data is not converted to decibels, so having no data reads as 0.0 and not as minus
    // infinity.
    CLevelMeterBase* raw = base({{"is-raw-data", "true"}});
    EXPECT_EQ(errText(raw->refreshMeter()), "");
    EXPECT_EQ(attr(raw, "sum-peak"), "0.0");
    EXPECT_EQ(attr(raw, "sum-value"), "0.0");
}

TEST_F(LevelMeterBaseTest, SumIsTheMeanOverChannels)
{
    CLevelMeterBase* m = base();
    feed(listenerOf(m), 0, 0, 0.5, 0.5);
    // Levels are averaged before conversion: (0.5 + 0.25) / 2 = 0.375, which is -8.5 dB. The peak
    // is taken apart from the level: 0.8 is -1.9 dB.
    feed(listenerOf(m), 1, 0, 0.25, 0.8);
    EXPECT_EQ(attr(m, "sum-value"), "-8.5");
    EXPECT_EQ(attr(m, "sum-peak"), "-1.9"); // the larger peak
}

TEST_F(LevelMeterBaseTest, PeakModes)
{
    // Peaks are 0.5 and 0.8. "min" picks 0.5, and the other modes all pick 0.8: averaging peaks
    // would give 0.65, or -3.7, which "avg" must not show.
    for (const auto& [mode, text] : std::vector<std::pair<const char*, const char*>>{
             {"min", "-6.0"}, {"max", "-1.9"}, {"sum", "-1.9"}, {"avg", "-1.9"}, {"rms", "-1.9"}})
    {
        CLevelMeterBase* m = base({{"combo-mode-peak", mode}});
        feed(listenerOf(m), 0, 0, 0.5, 0.5);
        feed(listenerOf(m), 1, 0, 0.25, 0.8);
        EXPECT_EQ(attr(m, "sum-peak"), text) << mode;
        m->release();
    }
}

TEST_F(LevelMeterBaseTest, SurroundRmsLeavesLfeOutAndWeightsSurrounds)
{
    // Names are matched to channels by index, so channel 2 is the LFE and channel 3 a surround.
    valueList(ui, "names", {"L", "R", "LFE", "Ls"});
    CLevelMeterBase* m = base({{"combo-mode", "rms"},
                               {"is-surround-combo", "true"},
                               {"use-channel-routing", "true"},
                               {"audio-channels-names", "ui.names"}});
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 0, 0.5, 0.5);
    feed(l, 1, 0, 0.5, 0.5);
    feed(l, 2, 0, 1.0, 1.0);
    feed(l, 3, 0, 0.5, 0.5);
    // L and R add 0.25 each and Ls 1.41 * 0.25 = 0.3525; the sum 0.8525 is divided by the three
    // channels without LFE, not by the weights, giving about -5.5 dB.
    const double expected = 20.0 * std::log10(std::sqrt((0.25 + 0.25 + 1.41 * 0.25) / 3.0));
    char text[32];
    snprintf(text, sizeof text, "%0.1f", expected);
    EXPECT_EQ(attr(m, "sum-value"), text);
    // With the LFE's 1.0 included the peak would read 0.0.
    EXPECT_EQ(attr(m, "sum-peak"), "-6.0"); // LFE's peak does not count either
}

TEST_F(LevelMeterBaseTest, OutputTextsFallBackToAChannelOfTheSameGroup)
{
    // Starts with two entries for three channels: the refresh has to add the third and replace
    // both old texts.
    CValueList* out = valueList(ui, "out", {"-inf", "-inf"});
    CLevelMeterBase* m = base({{"out-value-list", "ui.out"}}, {}, {});
    CLevelMeterListener* l = listenerOf(m);
    // Channels 0 and 1 in group 0, channel 2 in group 1.
    CValueList* groups = valueList(l, "group-per-channel-values", {"0", "0", "1"});
    // The list was filled after the listener was built, so the listener is told to read it before
    // any record arrives.
    EXPECT_EQ(errText(l->onGroupPerChannelListUpdate()), "");
    (void)groups;
    feed(l, 2, 0, 0.0, 0.0, 1); // another group: dropped
    // Channel 0 never gets a record of its own and borrows this one, as both are in group 0.
    // Channel 2 is alone in group 1, so its text stays empty.
    feed(l, 1, 0, 0.5, 0.5);
    l->setChannelCount(3);
    EXPECT_EQ(errText(m->refreshMeter()), "");
    EXPECT_EQ(values(out), (std::vector<std::string>{"-6.0", "-6.0", ""}));
}

TEST_F(LevelMeterBaseTest, CorrFreqsFixesTheBandCountThroughResets)
{
    CObject* p = nullptr;
    CLevelMeterBase* m = dynamic_cast<CLevelMeterBase*>(meter(
        "ui:level-meter-base", baseAttrs({{"is-multiband-display", "true"}}),
        {{"ui:level-meter-listener", listenerAttrs()},
         {"ui:ui-param",
          {{"name", "ui-param-corr-freqs"}, {"is-simple-attr", "true"}, {"shared-attribute-value", "1"}}}}));
    ASSERT_NE(m, nullptr);
    // The meter picks up the child by its name; the tests below need it found, because it is what
    // fixes the band count.
    p = m->uiParamCorrFreqs;
    ASSERT_NE(p, nullptr);
    CLevelMeterListener* l = listenerOf(m);
    EXPECT_TRUE(l->isBandCountFixed());
    EXPECT_EQ(l->bandCount(), 1);
    // Band 3 lies beyond the single fixed band, so the record must not make the count grow.
    feed(l, 0, 3, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 1);
    l->onVizReset(); // the count goes back to the fixed one and stays fixed
    EXPECT_TRUE(l->isBandCountFixed());
    EXPECT_EQ(l->bandCount(), 1);
    feed(l, 0, 3, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 1);
}

// The corr-freqs parameter's bridge as the audio side's notifications leave it: the information of a
// frequency list of group 0, then its values.
class LevelMeterCorrFreqsTest : public LevelMeterBaseTest
{
protected:
    void SetUp() override
    {
        LevelMeterBaseTest::SetUp();
        static std::once_flag once;
        // Creator registration is process-wide while SetUp() runs for each test, hence the once
        // flag.
        std::call_once(once, [] { freeError(registerAudioParamsCreators()); });
        CObject* cvt = add(add(CObject::sharedObject(), "audio"), "paramcvt");
        CObject* real = add(cvt, "real", "audio:cvt-real");
        CAudioParamInfo info;
        info.m_layout = {1, 0, 0, 0};
        info.fullName = CString("plugin.freqs");
        // The converter is referred to by its full name, so the object must already be in the
        // shared tree when the names are parsed.
        info.converterNames.add(real->getFullName());
        ASSERT_EQ(errText(info.parseConverterNames()), "");
        ASSERT_EQ(errText(info.parseMinMaxValues(CString("20"), CString("20000"))), "");
        const double defaults[1] = {1000.0};
        info.defaultValues.setLayout(info.m_layout);
        info.defaultValues.setDefaultValues(defaults, 1, nullptr);
        info.defaultValues.setGroupCount(1);
        CAudioParamChange def;
        def.count = 1;
        def.toEnd = 1;
        def.layout = info.m_layout;
        // Points at the local array, which has to stay alive until applyChange() has run.
        def.values = defaults;
        info.defaultValues.applyChange(def);
        bridge = static_cast<CParamBridge*>(
            build(ui, "ui:param-bridge", "freqs",
                  {{"interface-client", "ui.interface-client"}, {"param", "plugin.freqs"}}));
        CWriteSeqBuffer out;
        // Builds by hand the stream that onParamInfo() reads: a leading 1, then the saved
        // information.
        ASSERT_EQ(errText(audio_streams::writeI32(out, 1)), "");
        ASSERT_EQ(errText(info.save(out)), "");
        CBuffer<uint8_t> bytes;
        // The size is taken before detachData() hands the bytes over to the other buffer.
        const int32_t size = out.getSize();
        ASSERT_EQ(errText(out.detachData(bytes)), "");
        CMemoryReader reader(bytes.data(), size);
        ASSERT_EQ(errText(bridge->onParamInfo(reader)), "");
    }
    // The audio side's notice of new frequencies (the layout and defaults first, in the special group).
    void setFreqs(const std::vector<double>& freqs)
    {
        // Both notices carry the same values and differ in their group: the special one first,
        // then group 0, whose element count the last line checks. A fatal check here ends just
        // this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        CAudioParamChange layout;
        layout.group = CAudioParamChange::kSpecialGroup;
        layout.count = int32_t(freqs.size());
        layout.toEnd = 1;
        layout.layout = {1, 0, 0, 0};
        layout.values = freqs.data();
        bridge->onParamChange(layout);
        CAudioParamChange change = layout;
        change.group = 0;
        bridge->onParamChange(change);
        ASSERT_EQ(bridge->getGroupElementCount(0), int32_t(freqs.size()));
    }
    CLevelMeterBase* multiband(const char* name = "meter")
    {
        // The parameter is bound through the bridge, so the band count follows the number of
        // elements and changes with a later setFreqs(), unlike the constant attribute used in the
        // test above.
        return dynamic_cast<CLevelMeterBase*>(meter(
            "ui:level-meter-base", baseAttrs({{"is-multiband-display", "true"}}),
            {{"ui:level-meter-listener", listenerAttrs()},
             {"ui:ui-param", {{"name", "ui-param-corr-freqs"}, {"bridge", "ui.freqs"}, {"element", "0"}}}},
            nullptr, name));
    }

    CParamBridge* bridge = nullptr;
};

TEST_F(LevelMeterCorrFreqsTest, FourElementsFixFourBands)
{
    ASSERT_NO_FATAL_FAILURE(setFreqs({100.0, 1000.0, 5000.0, 10000.0}));
    CLevelMeterBase* m = multiband();
    ASSERT_NE(m, nullptr);
    CLevelMeterListener* l = listenerOf(m);
    EXPECT_EQ(l->bandCount(), 4);
    EXPECT_TRUE(l->isBandCountFixed());
    // Bands run from 0 to 3: 5 is out of range and leaves the count alone, while 3 is the last one
    // that takes data.
    feed(l, 0, 5, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 4);
    feed(l, 0, 3, 0.5, 0.5);
    EXPECT_TRUE(l->bandHasData[3]);
    l->onVizReset();
    EXPECT_TRUE(l->isBandCountFixed());
    feed(l, 0, 5, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 4);
}

// The band count lowered while audio runs: the window fixes the new count at once, while the audio side
// still measures the old bands until it takes the change, and the records of those reach the window with
// the next reply. When the window resets the meter in between (its thread held up past the timeout, the
// exchange's idle limit, a cleared client, unfreezing), the late records of the old bands are still dropped:
// the meter keeps the count it was given, and its one band goes on showing.
TEST_F(LevelMeterCorrFreqsTest, RecordsOfTheOldBandsAfterAResetKeepTheNewCount)
{
    // Each entry is one way for the window to reset the meter. All of them must clear the channel
    // data and keep the fixed count.
    const std::vector<std::pair<const char*, std::function<void(CLevelMeterListener*)>>> resets = {
        {"the channel timeout",
         [](CLevelMeterListener* l)
         {
             // Moves the test clock from 10.0 to 10.4, past the timeout, before the timer looks at
             // it.
             g_meterNow += 0.4;
             EXPECT_EQ(errText(l->onUpdateTimer()), "");
         }},
        {"the exchange's idle limit",
         [this](CLevelMeterListener*) { EXPECT_EQ(errText(exchange->onTimer()), ""); }},
        {"a cleared client", [this](CLevelMeterListener*) { exchange->onClearClient(); }},
        {"unfreezing",
         [](CLevelMeterListener* l)
         {
             // Freezing alone keeps the data; the reset comes with the release.
             l->setFrozen(true);
             l->setFrozen(false);
         }},
    };
    for (const auto& [what, reset] : resets)
    {
        SCOPED_TRACE(what);
        // The round before ended with one frequency, so four are set again before the new meter is
        // built.
        ASSERT_NO_FATAL_FAILURE(setFreqs({100.0, 1000.0, 5000.0, 10000.0}));
        CLevelMeterBase* m = multiband(what);
        ASSERT_NE(m, nullptr);
        CLevelMeterListener* l = listenerOf(m);
        g_meterNow = 10.0;
        deliverBands(exchange, {0.5, 0.5, 0.5, 0.5}, 1.0);
        ASSERT_EQ(l->bandCount(), 4);
        ASSERT_TRUE(l->bandHasData[3]);
        // The count drops from 4 to 1 with this notice, before any new record has come in.
        ASSERT_NO_FATAL_FAILURE(setFreqs({1000.0}));
        EXPECT_EQ(l->bandCount(), 1);
        reset(l);
        // Without this check a reset that did nothing would go unnoticed and the rest would prove
        // nothing.
        ASSERT_FALSE(l->channelHasData[0]) << "no reset";
        EXPECT_EQ(l->bandCount(), 1);
        // Four late bands meet a count of one: band 0 is accepted, the other three are dropped,
        // and the count does not go back to 4.
        deliverBands(exchange, {0.25, 0.25, 0.25, 0.25}, 1.02); // measured before the change
        EXPECT_EQ(l->bandCount(), 1);
        EXPECT_TRUE(l->bandHasData[0]);
        deliverBands(exchange, {0.75}, 1.04);
        EXPECT_EQ(l->bandCount(), 1);
        double peak = 0.0, level = 0.0;
        EXPECT_TRUE(l->getBandValues(0, peak, level));
        // The newest record shows, not the late 0.25.
        EXPECT_DOUBLE_EQ(level, 0.75);
        m->release();
    }
}

TEST_F(LevelMeterBaseTest, ThresholdBridgeWithoutThresholdParamLeavesTheMapEmpty)
{
    CLevelMeterBase* m = base({{"threshold-bridge", "plugin.threshold"}});
    CLevelMeterListener* l = listenerOf(m);
    valueList(l, "group-per-channel-values", {"0", "1"});
    EXPECT_EQ(errText(l->onGroupPerChannelListUpdate()), "");
    // The groups are known, but without the "ui-param-threshold" child there is no value to store
    // for them.
    EXPECT_TRUE(m->thresholds.isEmpty());
}

TEST_F(LevelMeterBaseTest, ThresholdsPerGroupedChannel)
{
    CLevelMeterBase* m = dynamic_cast<CLevelMeterBase*>(
        meter("ui:level-meter-base",
              baseAttrs({{"threshold-bridge", "plugin.threshold"}, {"is-threshold-inverse", "true"}}),
              {{"ui:level-meter-listener", listenerAttrs()},
               {"ui:ui-param",
                {{"name", "ui-param-threshold"},
                 {"is-simple-attr", "true"},
                 {"shared-attribute-value", "0.25"}}}}));
    CLevelMeterListener* l = listenerOf(m);
    // The middle text is no number, so that channel gets no threshold. The map is keyed by group
    // and not by channel: the third channel's entry is found under 1.
    valueList(l, "group-per-channel-values", {"0", "x", "1"});
    EXPECT_EQ(errText(l->onGroupPerChannelListUpdate()), "");
    ASSERT_EQ(m->thresholds.count(), 2);
    // The inverse flag negates the parameter's 0.25.
    EXPECT_DOUBLE_EQ(*m->thresholds.findValue(0), -0.25);
    EXPECT_DOUBLE_EQ(*m->thresholds.findValue(1), -0.25);
    EXPECT_EQ(m->currentThresholdIndex, 0);
}

TEST_F(LevelMeterBaseTest, FreezeAndGroupChange)
{
    CObject* source = build(ui, "core:object", "freezer");
    // Any error from setting the attribute is dropped: the test just needs the 1 stored, so that
    // the 0 read at the end shows a change.
    freeError(source->setAttrInt(CString("is-active"), 1, true));
    CLevelMeterBase* m = base();
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 0, 0.5, 0.5);
    CEventArgs args;
    // The sender is passed by its full name; the meter needs it to find the object again when it
    // has to release it.
    args.findOrInsertChars("source")->setString(CString("ui.freezer"));
    // A false state means freeze and a true one resume.
    args.findOrInsertChars("state")->setBool(false);
    EXPECT_EQ(errText(m->onFreeze(&args)), "");
    EXPECT_TRUE(l->isFrozen());
    feed(l, 0, 0, 0.9, 0.9);
    // The 0.9 record arrived while frozen and is ignored, so the level from before stands.
    EXPECT_DOUBLE_EQ((*l->channelBandLevels[0])[0], 0.5);
    // "state" true resumes and resets.
    args.findOrInsertChars("state")->setBool(true);
    EXPECT_EQ(errText(m->onFreeze(&args)), "");
    EXPECT_FALSE(l->isFrozen());
    EXPECT_FALSE(l->channelHasData[0]);
    // Frozen again, a group change unfreezes and releases the sender.
    args.findOrInsertChars("state")->setBool(false);
    // The same arguments are used again, so "source" still names the freezer.
    EXPECT_EQ(errText(m->onFreeze(&args)), "");
    EXPECT_EQ(errText(selector->setAttrFromText(CString("group-index"), CString("1"), true)), "");
    EXPECT_FALSE(l->isFrozen());
    // The group change switched the sender off as well, so a freeze control does not stay active
    // over a running meter.
    EXPECT_EQ(source->readAttrInt("is-active"), 0);
}

TEST_F(LevelMeterBaseTest, NoListenerFails)
{
    std::string error;
    // The failure is read through the error argument. It is searched for as a part, since the text
    // may carry more than the message.
    meter("ui:level-meter-base", baseAttrs(), {}, &error);
    EXPECT_NE(error.find("At least one listener object is required."), std::string::npos) << error;
}

} // namespace
} // namespace zek::test
