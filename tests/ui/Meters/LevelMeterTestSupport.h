// The level meters' rig: the meters room's fixture (real window shared data, palette, fixture font) with a
// visualisation exchange at "ui.viz-exchange" (on an interface client without a connection), a group selector
// at "ui.groupsel" (group 0), a window whose root view holds the meters under test, a test clock for the
// listeners, a recording meter ("test:recording-meter": a base view that writes down what its listeners
// report), and deliverBands, a reply of the audio side through the exchange.
#pragma once

#include "CAudioVizData.h"
#include "CLevelMeterBase.h"
#include "CLevelMeterListener.h"
#include "CMemoryReader.h"
#include "CParamGroupSelector.h"
#include "CValueList.h"
#include "CVizExchange.h"
#include "CWriteSeqBuffer.h"
#include "MetersTestSupport.h"
#include "UIExchangeCreators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zek::test
{

inline double g_meterNow = 100.0;
inline double meterTestClock() noexcept
{
    return g_meterNow;
}

// A base view that writes down the owner calls of its listeners.
class CRecordingMeter : public CLevelMeterBase
{
public:
    static CObject* create() noexcept { return new CRecordingMeter(); }
    CErrorRecord* refreshMeter() noexcept override
    {
        calls.push_back("refresh");
        return CLevelMeterBase::refreshMeter();
    }
    void updateBandLevel(int32_t index, int32_t band, double time) noexcept override
    {
        calls.push_back("band " + std::to_string(index) + " " + std::to_string(band) + " " + fmt(time));
    }
    void updateChannelLevel(int32_t index, int32_t channel, double time) noexcept override
    {
        calls.push_back("channel " + std::to_string(index) + " " + std::to_string(channel) + " " + fmt(time));
    }
    void setRawValues(int32_t index, int32_t channel, double time, double level,
                      double peak) noexcept override
    {
        calls.push_back("raw " + std::to_string(index) + " " + std::to_string(channel) + " " + fmt(time) +
                        " " + fmt(level) + " " + fmt(peak));
    }
    static std::string fmt(double v)
    {
        char b[32];
        snprintf(b, sizeof b, "%g", v);
        return b;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
};

// An interface client without a connection (its own set-up skipped): the exchange registers its listeners
// with it, and what it would send goes nowhere.
class CUnconnectedClient : public CAudioInterfaceClient
{
public:
    static CObject* create() noexcept { return new CUnconnectedClient(); }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    CErrorRecord* init() noexcept override { return CObject::init(); }
};

inline const CCreatorEntry kLevelMeterTestCreators[] = {
    {"test:recording-meter", &CRecordingMeter::create, &CLevelMeterBase::initClassInfo},
    {"test:unconnected-client", &CUnconnectedClient::create, &CAudioInterfaceClient::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// One "viz-data" reply of the audio side through the real exchange: the correlation module's record for each
// band given (value and peak both the band's correlation; a NaN band sends nothing), stamped at the reply's
// time.
inline void deliverBands(CVizExchange* exchange, const std::vector<double>& bands, double time)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(errText(out.write(&time, 8)), "");
    int32_t count = 0;
    for (double v : bands)
        count += std::isnan(v) ? 0 : 1;
    EXPECT_EQ(errText(out.write(&count, 4)), "");
    EXPECT_EQ(errText(out.writeString(CString("test.meter"))), "");
    for (int32_t b = 0; b < int32_t(bands.size()); ++b)
    {
        if (std::isnan(bands[size_t(b)]))
            continue;
        CAudioVizDataMeter r;
        r.subIndex = b;
        r.time = time;
        r.value1 = r.value2 = bands[size_t(b)];
        EXPECT_EQ(errText(r.writeFrame(out)), "");
    }
    const int32_t end = 0;
    EXPECT_EQ(errText(out.write(&end, 4)), "");
    CBuffer<uint8_t> bytes;
    EXPECT_EQ(errText(out.detachData(bytes)), "");
    CMemoryReader reader(bytes.data(), out.getSize() > 0 ? out.getSize() : int32_t(bytes.capacity()));
    EXPECT_EQ(errText(exchange->onVizData(reader)), "");
}

class LevelMeterFixture : public MetersFixture
{
protected:
    void SetUp() override
    {
        MetersFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIExchangeCreators());
                           freeError(creators::registerTable(kLevelMeterTestCreators));
                       });
        g_meterNow = 100.0;
        build(ui, "test:unconnected-client", "interface-client");
        exchange = static_cast<CVizExchange*>(
            build(ui, "ui:viz-exchange", "viz-exchange", {{"interface-client", "ui.interface-client"}}));
        selector = static_cast<CParamGroupSelector*>(
            build(ui, "ui:param-group-selector", "groupsel", {{"group-index", "0"}}));
        view = WindowsFixture::window(ui, "root", {{"width", "200"}, {"height", "200"}},
                                      {{"is-main-window", "1"}});
    }

    using Children = std::vector<std::pair<const char*, AttrList>>;

    // A meter view of tag with attributes and children (tag, name, attributes), built through its phases
    // under the root view; error receives the first failing phase's text (else none expected).
    CObject* meter(const char* tag, const AttrList& attrs, const Children& children,
                   std::string* error = nullptr, const char* name = "meter")
    {
        return buildWith(view->rootView(), tag, name, attrs, error,
                         [&](CObject* m)
                         {
                             int n = 0;
                             for (const auto& [childTag, childAttrs] : children)
                             {
                                 std::string childName = "listener" + std::to_string(n++);
                                 for (const auto& [a, v] : childAttrs)
                                     if (std::string(a) == "name")
                                         childName = v;
                                 AttrList rest;
                                 for (const auto& p : childAttrs)
                                     if (std::string(p.first) != "name")
                                         rest.push_back(p);
                                 std::string childError;
                                 CObject* c = buildWith(m, childTag, childName.c_str(), rest, &childError,
                                                        [](CObject*) {});
                                 if (auto* l = dynamic_cast<CLevelMeterListener*>(c))
                                     l->setClock(&meterTestClock);
                                 if (!childError.empty())
                                     lastChildError = childError;
                             }
                         });
    }
    static AttrList listenerAttrs(const AttrList& extra = {})
    {
        AttrList attrs = {{"viz-name", "test.meter"},
                          {"group-selector", "ui.groupsel"},
                          {"inactive-timeout", "0.35"},
                          {"interval-timer-tag", "ui:interval-timer"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return attrs;
    }
    static AttrList baseAttrs(const AttrList& extra = {})
    {
        AttrList attrs = {{"combo-mode", "sum"},
                          {"combo-mode-peak", "max"},
                          {"out-format", "%0.1f"},
                          {"accept-single-band", "-1"},
                          {"group-selector", "ui.groupsel"}};
        for (const auto& e : extra)
        {
            bool replaced = false;
            for (auto& a : attrs)
                if (std::string(a.first) == e.first)
                {
                    a.second = e.second;
                    replaced = true;
                }
            if (!replaced)
                attrs.push_back(e);
        }
        return attrs;
    }
    // Hands one meter record to the listener as the exchange does.
    static void feed(CLevelMeterListener* l, int32_t channel, int32_t band, double level, double peak,
                     int32_t group = 0, const char* name = "test.meter", double time = 1.0)
    {
        CAudioVizDataMeter r;
        r.channel = channel;
        r.subIndex = band;
        r.groupIndex = group;
        r.time = time;
        r.value1 = level;
        r.value2 = peak;
        l->onVizData(CString(name), &r);
    }
    static CLevelMeterListener* listenerOf(CObject* m, int i = 0)
    {
        auto* owner = dynamic_cast<CLevelMeterListenerOwner*>(m);
        return owner && i < owner->listeners.count() ? owner->listeners[i] : nullptr;
    }

    CVizExchange* exchange = nullptr;
    CParamGroupSelector* selector = nullptr;
    CWindowRenderer* view = nullptr;
    std::string lastChildError;
};

} // namespace zek::test
