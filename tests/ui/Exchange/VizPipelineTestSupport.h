// Fixture of the visualisation pipeline tests: plug-in instances with the engine's audio environment, real
// parameters, the real collector object and audio interface base, and per instance a user interface with the
// real interface client and visualisation exchange, connected in process. The test plays the engine: it
// starts blocks (the chunk time and the display rate), runs the collector's block start and posts meter
// records; and the host's main loop: it ticks the exchange's timer (with a clock it sets) and the client
// connector's delivery timer.
#pragma once

#include "AudioEnvFixture.h"
#include "AudioParamsModule.h"
#include "CAudioInterfaceBase.h"
#include "CAudioInterfaceClient.h"
#include "CAudioInterfaceDataProvider.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamDef.h"
#include "CAudioVizCollector.h"
#include "CAudioVizCollectorObject.h"
#include "CAudioVizData.h"
#include "CVizExchange.h"
#include "ExchangeTestSupport.h"
#include "UIExchangeCreators.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace zek::test
{

// The clock of every exchange in a test.
inline uint64_t g_vizNowNs = 1000000000ull;
inline uint64_t vizTestClock() noexcept
{
    return g_vizNowNs;
}

// A display that writes down what it gets.
struct RecordingVizListener : CVizListener
{
    struct Got
    {
        std::string name;
        double value = 0.0;
        int32_t exportSlot = -1;
        int32_t channel = 0;
        double time = 0.0;
    };
    void onVizReset() noexcept override { ++resets; }
    void onVizReply(bool begun) noexcept override { trace += begun ? "[" : "]"; }
    void onVizData(const CString& vizName, const CAudioVizData* record) noexcept override
    {
        const double v = record->kind == CAudioVizData::kKindMeter
                             ? static_cast<const CAudioVizDataMeter*>(record)->value1
                             : 0.0;
        got.push_back({text(vizName), v, record->exportSlot, record->channel, record->time});
        trace += "d";
    }
    std::vector<double> values() const
    {
        std::vector<double> out;
        for (const Got& g : got)
            out.push_back(g.value);
        return out;
    }
    int resets = 0;
    std::vector<Got> got;
    std::string trace; // "[" a reply begun, "d" a record, "]" the reply handed out
};

// One plug-in instance and its user interface.
struct VizInstance
{
    CObject* plugin = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* params = nullptr;
    CAudioVizCollectorObject* vizObject = nullptr;
    CAudioInterfaceBase* base = nullptr;
    TestClient connection;
    CAudioInterfaceClient* client = nullptr;
    CVizExchange* exchange = nullptr;

    CAudioVizCollector* viz() const { return vizObject->collector(); }
    // The engine: a block of `seconds` starts: the parameter changes queued for the audio thread are applied
    // (the wrapper's chunk start), the chunk time and the block's rate are set, then the collector's block
    // start runs.
    void block(double seconds = 0.01)
    {
        CAudioParamChangeList taken;
        params->takeQueue(taken);
        params->applyQueuedChanges(taken);
        params->freeChangeList(taken);
        startAudioEnvBlock(*env, seconds);
        viz()->updateListening();
    }
    void post(CVizSource* source, double value, double time, int32_t group = 0, int32_t channel = 0)
    {
        CAudioVizMeterValues v;
        v.groupIndex = group;
        v.channel = channel;
        v.time = time;
        v.value1 = value;
        viz()->postMeter(source, v);
    }
    // The host's main loop: one tick of the exchange's timer `dt` seconds after the last one (a request),
    // then the client connector's delivery (the reply).
    void tick(double dt = 1.0 / 30.0)
    {
        g_vizNowNs += uint64_t(std::llround(dt * 1e9));
        freeError(static_cast<CHandUpdateTimer*>(exchange->findChild(CString("timer")))->tick());
        deliver();
    }
    void deliver() { freeError(connection.timer()->tick()); }
    double enableValue(const char* source)
    {
        CAudioParam* p = params->findParam(CString(CString(source), "-enable"));
        if (!p)
            return -1.0;
        CAudioParamLock guard(p, nullptr);
        return p->values.hasLayout() ? p->getValue(0, 0) : -1.0;
    }
};

class VizPipelineFixture : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerAudioParamsCreators());
                           freeError(registerAudioEnvCreator());
                           freeError(registerUIExchangeCreators());
                       });
        CObject* audio = add(shared, "audio");
        CObject* cvt = add(add(audio, "paramcvt"), "real", "audio:cvt-real");
        const Attrs defAttrs = {{"element-size", "1"},
                                {"def-values", "0"},
                                {"converter", text(cvt->getFullName())},
                                {"min-values", "0"},
                                {"max-values", "48"}};
        CObject* def = addWith(audio, "param-enable-viz", "audio:param", defAttrs);
        slotDef = addWith(audio, "export-slot", "audio:param", defAttrs);
        ASSERT_NE(dynamic_cast<CAudioParamDef*>(def), nullptr);
        g_vizNowNs = 1000000000ull;
    }
    void TearDown() override
    {
        for (VizInstance* i : instances)
            delete i;
        ExchangeFixture::TearDown();
    }

    using Attrs = std::vector<std::pair<const char*, std::string>>;
    CObject* addWith(CObject* parent, const char* name, const char* tag, const Attrs& attrs)
    {
        return buildChecked(parent, tag, name, attrs);
    }

    // An instance "<name>" with export slots (its slot parameter "<name>.export-slot") and its user
    // interface ("<name>-conn", "<name>-client", "<name>-viz" at `fps`, "inactive-timeout" when > 0).
    VizInstance& addInstance(const char* name, double fps = 30.0, double timeout = 0.0,
                             bool exportSlots = true)
    {
        auto* in = new VizInstance();
        instances.push_back(in);
        const std::string n(name);
        in->plugin = add(root, name);
        in->env = static_cast<CAudioEnv*>(add(in->plugin, "env", "audio:audio-env"));
        const std::string envPath = text(in->env->getFullName());
        in->params = static_cast<CAudioParamCollector*>(
            addWith(in->plugin, "param-collector", "audio:param-collector", {{"env", envPath}}));
        const std::string paramsPath = text(in->params->getFullName());
        if (exportSlots)
        {
            CAudioParam* slotParam = in->params->acquireParam(CString((n + ".export-slot").c_str()));
            CAudioParamApplyContext context;
            slotParam->setDefinition(&static_cast<CAudioParamDef*>(slotDef)->info(), nullptr, &context);
        }
        in->vizObject = static_cast<CAudioVizCollectorObject*>(
            addWith(in->plugin, "viz-collector", "audio:viz-collector",
                    {{"env", envPath},
                     {"param-collector", paramsPath},
                     {"export-slot-param", exportSlots ? n + ".export-slot" : std::string()}}));
        CObject* connector =
            add(in->plugin, "interface-base-connector", "other:param-interface-base-connector-uni");
        in->base = static_cast<CAudioInterfaceBase*>(
            addWith(in->plugin, "interface-base", "audio:interface-base",
                    {{"base-connector", text(connector->getFullName())},
                     {"param-collector", paramsPath},
                     {"viz-collector", text(in->vizObject->getFullName())}}));
        in->connection = addClient((n + "-conn").c_str(), 40.0, (n + ".interface-base-connector").c_str());
        in->client = static_cast<CAudioInterfaceClient*>(
            addWith(ui, (n + "-client").c_str(), "audio:interface-client",
                    {{"client-connector", text(in->connection.connector->getFullName())}}));
        // "inactive-timeout" before "fps", whose setter reads it.
        Attrs attrs = {{"interface-client", text(in->client->getFullName())},
                       {"timer-tag", CHandUpdateTimer::kTag}};
        if (timeout > 0)
            attrs.emplace_back("inactive-timeout", std::to_string(timeout));
        attrs.emplace_back("fps", std::to_string(fps));
        in->exchange =
            static_cast<CVizExchange*>(addWith(ui, (n + "-viz").c_str(), "ui:viz-exchange", attrs));
        in->exchange->setClock(&vizTestClock);
        in->deliver();
        return *in;
    }

    // Group `group` of the instance's export-slot parameter (0 none, 1..48 slots 0..47), as the user sets it.
    static void setExportSlot(VizInstance& in, int32_t group, double value)
    {
        const std::string name = text(in.plugin->getFullName()) + ".export-slot";
        CAudioParam* p = in.params->findParam(CString(name.c_str()));
        ASSERT_NE(p, nullptr);
        p->setValue(group, nullptr, nullptr, value);
    }

    CObject* slotDef = nullptr;
    std::vector<VizInstance*> instances;
};

} // namespace zek::test
