// The meter listener and its owner mixin on a recording base view: registration and the timer, the
// filters of a record (band, group, routing, hostile indices), the band and channel counts, the combining
// table, expiry on the test clock, freezing, and the owner's combining modes and listener numbering.
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "LevelMeterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zek::test
{
namespace
{

class LevelMeterListenerTest : public LevelMeterFixture
{
protected:
    CRecordingMeter* recording(const AttrList& meterExtra = {}, const AttrList& listenerExtra = {})
    {
        auto* m = dynamic_cast<CRecordingMeter*>(
            meter("test:recording-meter", baseAttrs(meterExtra),
                  {{"ui:level-meter-listener", listenerAttrs(listenerExtra)}}));
        if (m)
            m->take();
        return m;
    }
    CValueList* valueList(const char* name, const std::vector<const char*>& values)
    {
        auto* list = static_cast<CValueList*>(build(ui, "ui:value-list-manual", name));
        CStringList texts;
        for (const char* v : values)
            texts.addChars(v);
        EXPECT_EQ(errText(list->setValues(texts)), "");
        return list;
    }
};

TEST_F(LevelMeterListenerTest, WithoutVizNameInitFailsAndNothingArrives)
{
    auto* m = dynamic_cast<CRecordingMeter*>(
        meter("test:recording-meter", baseAttrs(),
              {{"ui:level-meter-listener", {{"inactive-timeout", "0.35"}}}}, nullptr));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(lastChildError.find("Visual object name is not defined."), std::string::npos) << lastChildError;
    auto* l = dynamic_cast<CLevelMeterListener*>(m->findObject(CString(".listener0")));
    ASSERT_NE(l, nullptr);
    m->take();
    // A reply of the audio side for the empty name reaches no one: the listener never registered.
    CWriteSeqBuffer out;
    const double time = 1.0;
    const int32_t count = 1;
    const int32_t end = 0;
    CAudioVizDataMeter r;
    r.value1 = r.value2 = 0.5;
    ASSERT_EQ(errText(out.write(&time, 8)), "");
    ASSERT_EQ(errText(out.write(&count, 4)), "");
    ASSERT_EQ(errText(out.writeString(CString())), "");
    ASSERT_EQ(errText(r.writeFrame(out)), "");
    ASSERT_EQ(errText(out.write(&end, 4)), "");
    const int32_t size = out.getSize();
    CBuffer<uint8_t> bytes;
    ASSERT_EQ(errText(out.detachData(bytes)), "");
    CMemoryReader reader(bytes.data(), size);
    EXPECT_EQ(errText(exchange->onVizData(reader)), "");
    EXPECT_EQ(l->channelCount(), 0);
    EXPECT_TRUE(m->take().empty());
    // Nor does it expire anything: it made no timer.
    EXPECT_FALSE(l->hasTimer());
}

TEST_F(LevelMeterListenerTest, TimerOnlyAboveTheMinimumTimeout)
{
    for (const auto& [timeout, timer] : std::vector<std::pair<const char*, bool>>{
             {"0.01", false}, {"0", false}, {"0.011", true}, {"0.35", true}})
    {
        auto* m = meter("test:recording-meter", baseAttrs(),
                        {{"ui:level-meter-listener", listenerAttrs({{"inactive-timeout", timeout}})}});
        ASSERT_NE(listenerOf(m), nullptr);
        EXPECT_EQ(listenerOf(m)->hasTimer(), timer) << timeout;
        m->release();
    }
}

TEST_F(LevelMeterListenerTest, AcceptedBandIsStoredAsBandZero)
{
    CRecordingMeter* m = recording({{"accept-single-band", "2"}});
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 1, 0.9, 0.9);
    EXPECT_EQ(l->bandCount(), 0);
    feed(l, 0, 2, 0.5, 0.7);
    ASSERT_EQ(l->bandCount(), 1);
    EXPECT_TRUE(l->bandHasData[0]);
    EXPECT_DOUBLE_EQ(l->bandLevel[0], 0.5);
    EXPECT_DOUBLE_EQ(l->bandPeak[0], 0.7);
}

TEST_F(LevelMeterListenerTest, ChannelCountGrowsWithoutRouting)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    m->isLayoutChanged = false;
    feed(l, 3, 0, 0.5, 0.5);
    ASSERT_EQ(l->channelCount(), 4);
    EXPECT_TRUE(m->isLayoutChanged);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_FALSE(l->channelHasData[c]);
        EXPECT_DOUBLE_EQ(l->channelLevel[c], -300.0);
        EXPECT_DOUBLE_EQ(l->channelPeak[c], -300.0);
    }
    EXPECT_TRUE(l->channelHasData[3]);
    EXPECT_NEAR(l->channelLevel[3], 20.0 * std::log10(0.5), 1e-9);
    EXPECT_EQ(m->take(), (std::vector<std::string>{"channel 0 3 1", "band 0 0 1", "refresh"}));
}

// Within a reply the records' level updates come as they arrive and the owner refreshes once, at its end,
// to the sums the same records give one by one; a nested reply waits for the outer one, and an end without
// a begin does nothing.
TEST_F(LevelMeterListenerTest, AReplyRefreshesTheOwnerOnceAtItsEnd)
{
    CRecordingMeter* one = recording();
    CLevelMeterListener* l = listenerOf(one);
    feed(l, 0, 0, 0.5, 0.25);
    feed(l, 1, 0, 0.125, 0.5);
    const std::string peak = text(one->getAttrString("sum-peak"));
    const std::string value = text(one->getAttrString("sum-value"));
    EXPECT_EQ(one->take(), (std::vector<std::string>{"channel 0 0 1", "band 0 0 1", "refresh",
                                                     "channel 0 1 1", "band 0 0 1", "refresh"}));

    CRecordingMeter* batched = recording();
    l = listenerOf(batched);
    l->onVizReply(false);
    l->onVizReply(true);
    l->onVizReply(true);
    feed(l, 0, 0, 0.5, 0.25);
    feed(l, 1, 0, 0.125, 0.5);
    l->onVizReply(false);
    EXPECT_EQ(batched->take(),
              (std::vector<std::string>{"channel 0 0 1", "band 0 0 1", "channel 0 1 1", "band 0 0 1"}));
    l->onVizReply(false);
    EXPECT_EQ(batched->take(), std::vector<std::string>{"refresh"});
    EXPECT_EQ(text(batched->getAttrString("sum-peak")), peak);
    EXPECT_EQ(text(batched->getAttrString("sum-value")), value);
    // A reply without records refreshes nothing; records after it refresh one by one again.
    l->onVizReply(true);
    l->onVizReply(false);
    EXPECT_TRUE(batched->take().empty());
    feed(l, 0, 0, 0.5, 0.25);
    EXPECT_EQ(batched->take(), (std::vector<std::string>{"channel 0 0 1", "band 0 0 1", "refresh"}));
}

TEST_F(LevelMeterListenerTest, RoutingListMapsChannelsByNumberText)
{
    valueList("routing", {"2", "1"});
    CRecordingMeter* m = recording({{"use-channel-routing", "true"}, {"audio-channels-list", "ui.routing"}});
    CLevelMeterListener* l = listenerOf(m);
    ASSERT_EQ(l->channelCount(), 2);
    feed(l, 0, 0, 0.25, 0.25);
    EXPECT_FALSE(l->channelHasData[0]);
    EXPECT_TRUE(l->channelHasData[1]);
    feed(l, 1, 0, 0.5, 0.5);
    EXPECT_TRUE(l->channelHasData[0]);
    l->onVizReset();
    feed(l, 9, 0, 0.5, 0.5); // key "10"
    EXPECT_FALSE(l->channelHasData[0]);
    EXPECT_FALSE(l->channelHasData[1]);
    EXPECT_EQ(l->channelCount(), 2);
}

TEST_F(LevelMeterListenerTest, RoutingOffIgnoresTheLists)
{
    valueList("routing", {"2", "1"});
    CRecordingMeter* m = recording({{"audio-channels-list", "ui.routing"}});
    EXPECT_EQ(listenerOf(m)->channelsList, nullptr);
}

TEST_F(LevelMeterListenerTest, HigherBandGrowsTheCountUnlessFixed)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    m->isLayoutChanged = false;
    feed(l, 0, 5, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 6);
    EXPECT_TRUE(m->isLayoutChanged);
    EXPECT_TRUE(l->bandHasData[5]);
    EXPECT_FALSE(l->bandHasData[4]);
    l->setBandCount(3, true);
    feed(l, 1, 5, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 3);
    EXPECT_FALSE(l->channelHasData.count() > 1 && l->channelHasData[1]);
    l->onVizReset(); // back to the fixed count, still fixed
    EXPECT_TRUE(l->isBandCountFixed());
    EXPECT_EQ(l->bandCount(), 3);
    feed(l, 1, 5, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 3);
}

TEST_F(LevelMeterListenerTest, HostileRecordsAreDropped)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    const struct
    {
        int32_t channel;
        int32_t band;
    } cases[] = {{-1, 0},         {0, -1},         {1024, 0},           {0, 1024},
                 {2147483647, 0}, {0, 2147483647}, {-2147483647 - 1, 0}};
    for (const auto& c : cases)
    {
        feed(l, c.channel, c.band, 0.5, 0.5);
        EXPECT_EQ(l->channelCount(), 0) << c.channel << " " << c.band;
        EXPECT_EQ(l->bandCount(), 0) << c.channel << " " << c.band;
    }
    EXPECT_TRUE(m->take().empty());
    feed(l, 1023, 1023, 0.5, 0.5); // the largest accepted
    EXPECT_EQ(l->channelCount(), 1024);
    EXPECT_EQ(l->bandCount(), 1024);
}

TEST_F(LevelMeterListenerTest, OtherNamesKindsAndGroupsAreDropped)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 0, 0.5, 0.5, 0, "test.other");
    feed(l, 0, 0, 0.5, 0.5, 1);
    CAudioVizDataInfo info;
    l->onVizData(CString("test.meter"), &info);
    l->onVizData(CString("test.meter"), nullptr);
    EXPECT_EQ(l->channelCount(), 0);
    m->isShowAllChannels = true; // other groups pass now
    feed(l, 0, 0, 0.5, 0.5, 1);
    EXPECT_EQ(l->channelCount(), 1);
}

TEST_F(LevelMeterListenerTest, CombineTable)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    const struct
    {
        std::vector<double> values;
        int32_t mode;
        double result;
        bool ok;
    } cases[] = {
        {{1, 3}, 0, 4.0, true},
        {{1, 3}, 1, 3.0, true},
        {{1, 3}, 2, 1.0, true},
        {{1, 3}, 3, 2.0, true},
        {{3, 4}, 4, std::sqrt(12.5), true},
        {{}, 1, 0.0, false},
        {{1, 3}, 7, 0.0, true},
        {{-2e15}, 1, -1e15, true},
        {{2e15}, 2, 1e15, true},
    };
    for (const auto& c : cases)
    {
        CArray<double> values;
        for (double v : c.values)
            values.add(v);
        double out = -1.0;
        EXPECT_EQ(l->combineValues(values, out, c.mode), c.ok) << c.mode;
        EXPECT_NEAR(out, c.result, 1e-9) << c.mode;
    }
}

// A channel's values combined over its bands and a band's over the channels are, bit for bit, the
// combinations of the same values gathered into an array, in every mode (an unknown one too), on random
// levels with some bands and channels without data.
TEST_F(LevelMeterListenerTest, CombinedValuesAreTheTableOverTheSameValues)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    std::mt19937 random(64);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t b = 0; b < 7; ++b)
            feed(l, c, b, value(random), value(random));
    ASSERT_EQ(l->channelCount(), 3);
    ASSERT_EQ(l->bandCount(), 7);
    l->bandHasData[2] = false;
    l->bandHasData[5] = false;
    l->channelHasData[1] = false;
    const auto combined = [&](const CArray<double>& values, int32_t mode)
    {
        double out = -1.0;
        const bool ok = l->combineValues(values, out, mode);
        return std::make_pair(ok, out);
    };
    for (int32_t mode : {0, 1, 2, 3, 4, 7})
        for (int32_t peakMode : {0, 1, 2, 3, 4, 7})
        {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(peakMode));
            m->comboMode = mode;
            m->comboModePeak = peakMode;
            for (int32_t c = 0; c < 3; ++c)
            {
                CArray<double> peaks, levels;
                for (int32_t b = 0; b < 7; ++b)
                    if (l->bandHasData[b])
                    {
                        peaks.add((*l->channelBandPeaks[c])[b]);
                        levels.add((*l->channelBandLevels[c])[b]);
                    }
                double peak = -1.0, level = -1.0;
                const bool ok = l->getChannelValues(c, peak, level);
                EXPECT_EQ(ok, l->channelHasData[c] && combined(peaks, peakMode).first);
                if (!ok)
                    continue;
                EXPECT_EQ(peak, combined(peaks, peakMode).second) << c;
                EXPECT_EQ(level, combined(levels, mode).second) << c;
            }
            for (int32_t b = 0; b < 7; ++b)
            {
                CArray<double> peaks, levels;
                for (int32_t c = 0; c < 3; ++c)
                    if (l->channelHasData[c])
                    {
                        peaks.add((*l->channelBandPeaks[c])[b]);
                        levels.add((*l->channelBandLevels[c])[b]);
                    }
                double peak = -1.0, level = -1.0;
                const bool ok = l->getBandValues(b, peak, level);
                EXPECT_EQ(ok, bool(l->bandHasData[b]));
                if (!ok)
                    continue;
                EXPECT_EQ(peak, combined(peaks, peakMode).second) << b;
                EXPECT_EQ(level, combined(levels, mode).second) << b;
            }
        }
}

TEST_F(LevelMeterListenerTest, ExpiresAfterTheTimeoutWhileVizIsActive)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    g_meterNow = 1.0;
    feed(l, 0, 0, 0.5, 0.5);
    feed(l, 1, 0, 0.5, 0.5);
    m->take();
    g_meterNow = 1.349;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_TRUE(l->bandHasData[0]);
    EXPECT_TRUE(m->take().empty());
    // Not processing: values hold however old they are.
    exchange->onStopViz();
    g_meterNow = 300.0;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_TRUE(l->bandHasData[0]);
    EXPECT_TRUE(l->channelHasData[1]);
    exchange->onStartViz();
    g_meterNow = 1.35;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_FALSE(l->bandHasData[0]);
    EXPECT_FALSE(l->channelHasData[0]);
    EXPECT_EQ(m->take(), (std::vector<std::string>{"band 0 -1 -1", "refresh", "channel 0 -1 0",
                                                   "band 0 -1 -1", "refresh"}));
}

TEST_F(LevelMeterListenerTest, FreezingHoldsUnfreezingResets)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 0, 0.5, 0.5);
    l->setFrozen(true);
    m->take();
    l->setFrozen(true);
    feed(l, 0, 0, 0.9, 0.9);
    l->onVizReset();
    EXPECT_TRUE(m->take().empty());
    EXPECT_TRUE(l->channelHasData[0]);
    EXPECT_DOUBLE_EQ((*l->channelBandLevels[0])[0], 0.5);
    l->setFrozen(false);
    EXPECT_FALSE(l->channelHasData[0]);
    EXPECT_EQ(m->take(), (std::vector<std::string>{"channel 0 -1 0", "band 0 -1 -1", "refresh"}));
}

TEST_F(LevelMeterListenerTest, RawModePassesRecordsThrough)
{
    CRecordingMeter* m = recording({}, {{"is-raw-mode", "true"}});
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 1, 0, 0.25, 0.5, 0, "test.meter", 3.0);
    EXPECT_EQ(m->take(), (std::vector<std::string>{"raw 0 1 3 0.25 0.5"}));
    EXPECT_FALSE(l->channelHasData[1]);
}

TEST_F(LevelMeterListenerTest, OwnerReadsCombiningModes)
{
    const struct
    {
        const char* mode;
        const char* peak;
        const char* error;
        int32_t comboMode;
    } cases[] = {
        {"avg", "max", "", 3},
        {"rms", "min", "", 4},
        {"RMS", "max", "Invalid combo mode.", -1},
        {"", "max", "Invalid combo mode.", -1},
        {"sum", "", "Invalid peak combo mode.", -1},
    };
    for (const auto& c : cases)
    {
        std::string error;
        CObject* m =
            meter("test:recording-meter", baseAttrs({{"combo-mode", c.mode}, {"combo-mode-peak", c.peak}}),
                  {{"ui:level-meter-listener", listenerAttrs()}}, &error);
        if (*c.error)
        {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(dynamic_cast<CLevelMeterListenerOwner*>(m)->listeners.count(), 0);
        }
        else
        {
            EXPECT_EQ(error, "");
            EXPECT_EQ(dynamic_cast<CLevelMeterListenerOwner*>(m)->comboMode, c.comboMode);
        }
        m->release();
    }
}

TEST_F(LevelMeterListenerTest, ListenersAreNumberedInChildOrder)
{
    CObject* m = meter("test:recording-meter", baseAttrs(),
                       {{"ui:level-meter-listener", listenerAttrs({{"name", "a"}})},
                        {"ui:view", {{"name", "other"}}},
                        {"ui:level-meter-listener", listenerAttrs({{"name", "b"}})}});
    auto* owner = dynamic_cast<CLevelMeterListenerOwner*>(m);
    ASSERT_EQ(owner->listeners.count(), 2);
    EXPECT_EQ(text(owner->listeners[0]->getShortName()), "a");
    EXPECT_EQ(owner->listeners[0]->listenerIndex(), 0);
    EXPECT_EQ(text(owner->listeners[1]->getShortName()), "b");
    EXPECT_EQ(owner->listeners[1]->listenerIndex(), 1);
    // An owner that keeps the default reads isShowAllChannels.
    owner->isShowAllChannels = true;
    EXPECT_TRUE(owner->isAlwaysShowAllChannels());
}

TEST_F(LevelMeterListenerTest, WithoutExchangeOrSelectorNothingExpiresAndGroupIsZero)
{
    exchange->release();
    exchange = nullptr;
    selector->release();
    selector = nullptr;
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 0, 0.5, 0.5, 0);
    feed(l, 1, 0, 0.5, 0.5, 3);
    EXPECT_EQ(l->channelCount(), 1);
    g_meterNow = 1000.0;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_TRUE(l->channelHasData[0]);
}

// The group a record must belong to follows the selector through the tree's changes: removed (group 0),
// built again under the same name with another group, named by a new path that finds nothing yet, then
// built there.
TEST_F(LevelMeterListenerTest, TheGroupFollowsTheSelectorThroughTreeChanges)
{
    CRecordingMeter* m = recording();
    CLevelMeterListener* l = listenerOf(m);
    int32_t channel = 0;
    // True when a record of the group gets in (each on a channel of its own: the count tells).
    const auto accepted = [&](int32_t group)
    {
        feed(l, channel, 0, 0.5, 0.5, group);
        return l->channelCount() > channel++;
    };
    EXPECT_TRUE(accepted(0));
    EXPECT_FALSE(accepted(2));
    selector->release();
    selector = nullptr;
    EXPECT_TRUE(accepted(0));
    EXPECT_FALSE(accepted(2));
    build(ui, "ui:param-group-selector", "groupsel", {{"group-index", "2"}});
    EXPECT_TRUE(accepted(2));
    EXPECT_FALSE(accepted(0));
    EXPECT_EQ(set(l, "group-selector", "ui.groupsel3"), "");
    EXPECT_TRUE(accepted(0));
    EXPECT_FALSE(accepted(3));
    build(ui, "ui:param-group-selector", "groupsel3", {{"group-index", "3"}});
    EXPECT_TRUE(accepted(3));
    EXPECT_FALSE(accepted(0));
}

} // namespace
} // namespace zek::test
