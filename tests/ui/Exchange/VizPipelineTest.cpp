// The visualisation pipeline from the meters' records on the audio side to the displays of the user
// interface: listening and the enable parameters, the display rate, idle resets, held records, stopping,
// and two instances exporting to each other.
#include "CAudioVizSlotManager.h"
#include "CMemoryReader.h"
#include "VizPipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace zek;
using namespace zek::test;

namespace
{

class VizPipeline : public VizPipelineFixture
{
};

TEST_F(VizPipeline, EnableIsOneFromFirstListenToLastUnlistenWhichDropsTheQueue)
{
    VizInstance& a = addInstance("A");
    CVizSource* meter = a.viz()->getVizSource(CString("meter"));
    EXPECT_EQ(a.enableValue("meter"), 0.0); // made with its definition when the module registered
    RecordingVizListener one, two;
    a.exchange->addListener(&one, CString("meter"), -1, -1, -1);
    a.exchange->addListener(&two, CString("meter"), -1, -1, -1);
    EXPECT_EQ(a.base->vizListenCount(), 2);
    EXPECT_EQ(a.enableValue("meter"), 0.0) << "applied at the next block only";
    a.block();
    EXPECT_EQ(a.enableValue("meter"), 1.0);
    a.post(meter, 1, 0.0);
    a.post(meter, 2, 0.0);
    a.tick();
    EXPECT_EQ(one.values(), (std::vector<double>{1, 2}));
    EXPECT_EQ(two.values(), (std::vector<double>{1, 2}));

    a.exchange->removeListener(&one, CString("meter"));
    a.block();
    EXPECT_EQ(a.enableValue("meter"), 1.0);
    a.post(meter, 3, 0.0);
    a.exchange->removeListener(&two, CString("meter"));
    a.block();
    EXPECT_EQ(a.enableValue("meter"), 0.0);
    // Listened again: the record queued before the last unlisten is gone.
    a.exchange->addListener(&two, CString("meter"), -1, -1, -1);
    a.block();
    a.tick();
    EXPECT_EQ(two.values(), (std::vector<double>{1, 2}));
}

TEST_F(VizPipeline, ListenAndUnlistenInOneBlockChangeNothing)
{
    VizInstance& a = addInstance("A");
    CVizSource* meter = a.viz()->getVizSource(CString("meter"));
    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    a.exchange->removeListener(&l, CString("meter"));
    a.post(meter, 1, 0.0);
    a.block();
    EXPECT_EQ(a.enableValue("meter"), 0.0);
    a.post(meter, 2, 0.0);
    a.tick();
    EXPECT_TRUE(l.got.empty());
    // A listen id registered twice counts once; an unknown unlisten is ignored.
    CParamInterfacePacket p = CPacketBuilder("unlisten-viz").i(12345).packet();
    EXPECT_TRUE(a.connection.connector->sendToBase(p));
    EXPECT_EQ(a.base->vizListenCount(), 0);
}

TEST_F(VizPipeline, ASourceListenedBeforeAnyModuleRegisteredItIsEnabledAndDelivers)
{
    VizInstance& a = addInstance("A");
    RecordingVizListener l;
    a.exchange->addListener(&l, CString("late"), -1, -1, -1);
    a.block();
    EXPECT_EQ(a.enableValue("late"), 1.0);
    CVizSource* late = a.viz()->getVizSource(CString("late"));
    a.post(late, 7, 0.0);
    a.tick();
    EXPECT_EQ(l.values(), std::vector<double>{7});
}

// The requested rate follows the timer's real tick interval: steady 1/30 s settles at 30, shorter than
// 1/144 s gives 144, longer than 1 s gives 1. The audio environment takes each request's rate, and the
// modules' rate becomes it at the next block.
TEST_F(VizPipeline, SteadyTicksSettleTheRequestedRateAndTheBlocksRate)
{
    struct Case
    {
        double fps, interval;
        int32_t rate;
    };
    for (const Case c : {Case{40, 1.0 / 30.0, 30}, Case{30, 1.0 / 500.0, 144}, Case{30, 3.0, 1}})
    {
        char name[32];
        std::snprintf(name, sizeof name, "I%lu", static_cast<unsigned long>(instances.size()));
        VizInstance& a = addInstance(name, c.fps);
        a.env->updateRate = 0.0;
        for (int i = 0; i < 400; ++i)
            a.tick(c.interval);
        EXPECT_EQ(a.exchange->requestedRate(), c.rate) << c.interval;
        EXPECT_EQ(a.env->requestedUpdateRate, double(c.rate));
        EXPECT_NE(a.env->updateRate, double(c.rate)) << "the block's rate moves at the next block";
        a.block();
        EXPECT_EQ(a.env->updateRate, double(c.rate));
    }
}

// A configured rate that is infinite (a stored "1e309") or huge counts as 1 or starts at the largest
// request: every tick asks for a rate of 1..144, never a converted NaN.
TEST_F(VizPipeline, AnInfiniteOrHugeConfiguredRateStillRequestsOneTo144)
{
    for (const double fps : {std::numeric_limits<double>::infinity(), 1e300, 1e9})
    {
        char name[32];
        std::snprintf(name, sizeof name, "I%lu", static_cast<unsigned long>(instances.size()));
        VizInstance& a = addInstance(name, fps);
        for (int i = 0; i < 50; ++i)
        {
            a.tick(1.0 / 30.0);
            ASSERT_GE(a.exchange->requestedRate(), 1) << fps;
            ASSERT_LE(a.exchange->requestedRate(), 144) << fps;
        }
        freeError(a.exchange->setAttrDouble("fps", std::numeric_limits<double>::infinity(), true));
        a.tick(1.0 / 30.0);
        EXPECT_GE(a.exchange->requestedRate(), 1) << fps;
    }
}

TEST_F(VizPipeline, RequestRatesOutsideOneTo144AreClampedAndNonFiniteOnesKeepTheLast)
{
    VizInstance& a = addInstance("A");
    auto request = [&](double rate)
    {
        CParamInterfaceMessageWriter w;
        w.begin("request-viz-data");
        w.writeInt(a.client->clientNumber());
        CParamInterfaceMessageWriter::check(w.stream().write(&rate, 8));
        CParamInterfacePacket p;
        w.detach(p);
        EXPECT_TRUE(a.connection.connector->sendToBase(p));
        return a.env->requestedUpdateRate.load();
    };
    EXPECT_EQ(request(500), 144.0);
    EXPECT_EQ(request(0), 1.0);
    EXPECT_EQ(request(60), 60.0);
    EXPECT_EQ(request(std::numeric_limits<double>::quiet_NaN()), 60.0);
    EXPECT_EQ(request(-std::numeric_limits<double>::infinity()), 60.0);
}

// At "fps" 30 without "inactive-timeout" the idle limit is 15 ticks: a listener without data is reset once,
// at the 16th tick after its last data. A lower "fps" that puts the limit below a count already made still
// resets it at the next tick (the count never has to meet the limit exactly).
TEST_F(VizPipeline, ASilentListenerIsResetOnceAndALowerRateCannotFreezeIt)
{
    VizInstance& a = addInstance("A", 30.0);
    EXPECT_EQ(a.exchange->idleLimit(), 15);
    CVizSource* meter = a.viz()->getVizSource(CString("meter"));
    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    a.block();
    a.post(meter, 1, 0.0);
    a.tick();
    ASSERT_EQ(l.got.size(), 1u);
    for (int i = 1; i <= 15; ++i)
        a.tick();
    EXPECT_EQ(l.resets, 0);
    a.tick(); // the 16th
    EXPECT_EQ(l.resets, 1);
    for (int i = 0; i < 40; ++i)
        a.tick();
    EXPECT_EQ(l.resets, 1);

    a.post(meter, 2, 0.0);
    a.tick();
    for (int i = 1; i <= 10; ++i)
        a.tick();
    freeError(a.exchange->setAttrDouble("fps", 10.0, true)); // limit 5, count already 10
    EXPECT_EQ(a.exchange->idleLimit(), 5);
    a.tick();
    EXPECT_EQ(l.resets, 2);

    // "inactive-timeout" below 0.01 counts as 0.5 s; "fps" below 1 as 1.
    VizInstance& b = addInstance("B", 0.0, 0.005);
    EXPECT_EQ(b.exchange->configuredRate(), 1.0);
    EXPECT_EQ(b.exchange->idleLimit(), 1);
}

TEST_F(VizPipeline, ARecordStampedAheadWaitsForThePayloadWhoseTimeReachesIt)
{
    VizInstance& a = addInstance("A");
    CVizSource* meter = a.viz()->getVizSource(CString("meter"));
    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    a.block(1.0); // chunk time 1.0
    a.post(meter, 1, 1.02);
    a.post(meter, 2, 0.99);
    a.post(meter, 3, 1.02);
    a.tick();
    EXPECT_EQ(l.values(), std::vector<double>{2});
    EXPECT_EQ(a.exchange->heldRecordCount(), 2);
    a.block(0.01); // 1.01: nothing reached, nothing new: no request, no reply
    a.tick();
    EXPECT_EQ(l.values(), std::vector<double>{2});
    a.block(0.01); // 1.02: both, in arrival order
    a.tick();
    EXPECT_EQ(l.values(), (std::vector<double>{2, 1, 3}));
    EXPECT_EQ(a.exchange->heldRecordCount(), 0);
    // Each reply's records, held ones too, arrive between its begin and its end.
    EXPECT_EQ(l.trace.find("[d][dd]"), l.trace.size() - 7) << l.trace;
}

// A reply that breaks off (a negative record count) fails, and its listeners are still told it ended.
TEST_F(VizPipeline, ABrokenReplyFailsAndStillEnds)
{
    VizInstance& a = addInstance("A");
    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    struct
    {
        double time = 1.0;
        int32_t count = -1;
    } bytes;
    CMemoryReader reader(&bytes, int32_t(sizeof bytes));
    CErrorRecord* err = a.exchange->onVizData(reader);
    EXPECT_NE(err, nullptr);
    freeError(err);
    EXPECT_EQ(l.trace, "[]");
    a.exchange->removeListener(&l, CString("meter"));
}

// Stopping processing (as the wrapper does with "is-viz-always-active"): the collector's queues go and
// "clear-client" resets every display and drops the held records undelivered.
TEST_F(VizPipeline, StoppingFlushesAndClearsTheClient)
{
    VizInstance& a = addInstance("A");
    CVizSource* meter = a.viz()->getVizSource(CString("meter"));
    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    a.block(1.0);
    a.post(meter, 1, 5.0); // held at the user interface
    a.tick();
    a.post(meter, 2, 0.5); // queued at the audio side
    a.viz()->flushVizData();
    a.base->sendClearClient();
    a.deliver();
    EXPECT_EQ(l.resets, 1);
    EXPECT_EQ(a.exchange->heldRecordCount(), 0);
    a.block(10.0);
    a.tick();
    EXPECT_TRUE(l.got.empty());
    // "stop-viz" pauses idle counting, "start-viz" resumes it.
    a.base->sendStopViz(-1);
    a.deliver();
    EXPECT_FALSE(a.exchange->isActive());
    a.base->sendStartViz(-1);
    a.deliver();
    EXPECT_TRUE(a.exchange->isActive());
}

// Two instances in one process: each user interface gets its own instance's records, oldest first; B exports
// group 0 to export slot 2 (parameter value 3), which A's user interface lists by name and listens to.
TEST_F(VizPipeline, TwoInstancesKeepTheirOwnDataAndExportThroughASlot)
{
    VizInstance& a = addInstance("A");
    VizInstance& b = addInstance("B");
    EXPECT_NE(a.viz()->instanceNumber(), b.viz()->instanceNumber());
    CVizSource* aMeter = a.viz()->getVizSource(CString("meter"));
    CVizSource* bMeter = b.viz()->getVizSource(CString("meter"));
    RecordingVizListener aOwn, bOwn, aFromB;
    a.exchange->addListener(&aOwn, CString("meter"), -1, -1, -1);
    b.exchange->addListener(&bOwn, CString("meter"), -1, -1, -1);
    setExportSlot(b, 0, 3);
    a.exchange->addListener(&aFromB, CString("meter"), 2, -1, -1);
    a.block();
    b.block();
    EXPECT_EQ(b.viz()->groupSlot(0), 2);
    EXPECT_EQ(b.enableValue("meter"), 1.0);
    // A's user interface learns the slot's name at its next reply.
    a.tick();
    ASSERT_EQ(a.exchange->exportSlotNames().count(), 1);
    EXPECT_EQ(text(a.exchange->exportSlotNames().first()->value).substr(0, 3), "3: ");

    a.post(aMeter, 1, 0.0);
    a.post(aMeter, 2, 0.0);
    b.post(bMeter, 11, 0.0);
    b.post(bMeter, 12, 0.0);
    a.tick();
    b.tick();
    EXPECT_EQ(aOwn.values(), (std::vector<double>{1, 2}));
    EXPECT_EQ(bOwn.values(), (std::vector<double>{11, 12}));
    // Exported data: newest first, with its slot and no time.
    EXPECT_EQ(aFromB.values(), (std::vector<double>{12, 11}));
    for (const auto& got : aFromB.got)
    {
        EXPECT_EQ(got.exportSlot, 2);
        EXPECT_EQ(got.time, 0.0);
    }

    // A's user interface stops listening to the slot: B's source stays enabled for its own display only.
    a.exchange->removeListener(&aFromB, CString("meter"));
    b.block();
    EXPECT_EQ(b.enableValue("meter"), 1.0);
    b.exchange->removeListener(&bOwn, CString("meter"));
    b.block();
    EXPECT_EQ(b.enableValue("meter"), 0.0);
}

// The slot names read the other parameters under their own guards, so they are rebuilt when the change's
// batch ends, not inside its notification (where the collector's notifier mutex is held).
TEST_F(VizPipeline, AnExportSlotChoiceRenamesTheSlotWhenItsBatchEnds)
{
    VizInstance& b = addInstance("B");
    const std::string name = text(b.plugin->getFullName()) + ".export-slot";
    CAudioParam* slot = b.params->findParam(CString(name.c_str()));
    ASSERT_NE(slot, nullptr);
    CAudioVizSlotManager* table = b.viz()->slotTable();
    ASSERT_NE(table, nullptr);
    const uint32_t before = table->namesVersion();
    {
        CAudioParamLock outer(slot, nullptr);
        slot->setValue(0, nullptr, &outer, 3);
        slot->setValue(1, nullptr, &outer, 4);
        EXPECT_EQ(table->namesVersion(), before);
    }
    EXPECT_NE(table->namesVersion(), before);
    b.block();
    EXPECT_EQ(b.viz()->groupSlot(0), 2);
    EXPECT_EQ(b.viz()->groupSlot(1), 3);
}

TEST_F(VizPipeline, CountsAndSampleRateWithoutAProviderAndTheSerialOrder)
{
    VizInstance& a = addInstance("A");
    EXPECT_EQ(a.client->internalChannelCount, 1);
    EXPECT_EQ(a.client->groupCount, 1);
    EXPECT_EQ(a.client->inputChannelCount, 1);
    EXPECT_EQ(a.client->outputChannelCount, 1);
    EXPECT_EQ(a.client->sidechainChannelCount, 0);
    EXPECT_EQ(a.client->sampleRate, 44100.0);
    const int32_t serial = a.client->sampleRateSerial;
    EXPECT_GE(serial, 1);
    // An older serial changes nothing; an equal one is taken again.
    auto rate = [&](int32_t s, double hz)
    {
        CParamInterfaceMessageWriter w;
        w.begin("update-sample-rate");
        w.writeInt(s);
        CParamInterfaceMessageWriter::check(w.stream().write(&hz, 8));
        CParamInterfacePacket p;
        w.detach(p);
        a.base->connector()->sendToClient(a.client->clientNumber(), p);
        a.deliver();
        return a.client->sampleRate;
    };
    EXPECT_EQ(rate(serial + 5, 48000.0), 48000.0);
    EXPECT_EQ(rate(serial + 3, 96000.0), 48000.0);
    EXPECT_EQ(rate(serial + 5, 88200.0), 88200.0);
    // Listen ids: (client number << 16) + 1, + 2 ..., never reused.
    const int32_t first = a.client->listenViz(-1, CString("x"));
    a.client->unlistenViz(first);
    EXPECT_EQ(a.client->listenViz(-1, CString("x")), first + 1);
    EXPECT_EQ(first >> 16, a.client->clientNumber());
    EXPECT_EQ(a.client->getGroupName(0), CString("1"));
}

} // namespace

namespace
{

struct FakeProvider : CAudioInterfaceDataProvider
{
    int32_t getInternalChannelCount() noexcept override { return 4; }
    int32_t getGroupCount() noexcept override { return 3; }
    int32_t getInputChannelCount() noexcept override { return 6; }
    int32_t getOutputChannelCount() noexcept override { return 4; }
    int32_t getSidechainChannelCount() noexcept override { return 2; }
    double getSampleRate() noexcept override { return 48000.0; }
    void beginParamEdit(CAudioParam*, int32_t, int32_t) noexcept override {}
    void endParamEdit(CAudioParam*, int32_t, int32_t) noexcept override {}
    void importChannelLabels() noexcept override { ++imports; }
    int imports = 0;
};

TEST_F(VizPipeline, TheProviderAnswersCountsAndTheImportAndTwoClientsGetConsecutiveSerials)
{
    VizInstance& a = addInstance("A");
    FakeProvider provider;
    a.base->setDataProvider(&provider);
    // A second user interface of the same instance.
    TestClient second = addClient("second-conn", 40.0, "A.interface-base-connector");
    auto* other = static_cast<CAudioInterfaceClient*>(
        addWith(ui, "second-client", "audio:interface-client",
                {{"client-connector", text(second.connector->getFullName())}}));
    freeError(second.timer()->tick());
    EXPECT_EQ(other->internalChannelCount, 4);
    EXPECT_EQ(other->groupCount, 3);
    EXPECT_EQ(other->inputChannelCount, 6);
    EXPECT_EQ(other->outputChannelCount, 4);
    EXPECT_EQ(other->sidechainChannelCount, 2);
    EXPECT_EQ(other->sampleRate, 48000.0);
    const int32_t before = a.client->sampleRateSerial;
    EXPECT_EQ(other->sampleRateSerial, before + 1);
    a.base->sendSampleRate(-1);
    a.deliver();
    freeError(second.timer()->tick());
    EXPECT_EQ(a.client->sampleRateSerial, before + 2);
    EXPECT_EQ(other->sampleRateSerial, before + 2);
    // "import-channel-labels": run as the client's event, passed on, no reply.
    EXPECT_EQ(errText(a.client->runEventNoArgs(CString("import-channel-labels"))), "");
    EXPECT_EQ(provider.imports, 1);
    a.base->setDataProvider(nullptr);
}

// Leaving the connector (the interface's stop) takes every listening back from the collector: the source
// is disabled at the next block although the records stay.
TEST_F(VizPipeline, DroppingTheInterfaceBaseLinksEndsItsListenings)
{
    VizInstance& a = addInstance("A");
    RecordingVizListener own, exported;
    a.exchange->addListener(&own, CString("meter"), -1, -1, -1);
    a.exchange->addListener(&exported, CString("meter"), 5, -1, -1);
    a.block();
    EXPECT_EQ(a.enableValue("meter"), 1.0);
    a.base->dropLinks();
    a.block();
    EXPECT_EQ(a.enableValue("meter"), 0.0);
    EXPECT_EQ(a.base->vizListenCount(), 2);
}

} // namespace

namespace
{

// The collector needs its environment and parameter collector, and the interface base its collector: a
// missing one fails initialisation with the lookup's message, and nothing is built.
TEST_F(VizPipeline, MissingLinksFailInitialisation)
{
    VizInstance& a = addInstance("A");
    auto initError = [&](const char* name, const char* tag, const Attrs& attrs)
    {
        CObject* child = nullptr;
        freeError(a.plugin->addChild(child, tag, name, false));
        for (const auto& [attr, value] : attrs)
            freeError(child->setAttrFromText(attr, value.c_str(), false));
        CErrorRecord* err = child->init();
        std::string text = errText(err);
        freeError(err);
        return text;
    };
    const std::string params = test::text(a.params->getFullName());
    const std::string noEnv =
        initError("viz2", "audio:viz-collector", {{"env", "A.nowhere"}, {"param-collector", params}});
    EXPECT_NE(noEnv.find("A.nowhere"), std::string::npos) << noEnv;
    const std::string noParams = initError(
        "viz3", "audio:viz-collector", {{"env", test::text(a.env->getFullName())}, {"param-collector", ""}});
    EXPECT_NE(noParams, "");
    const std::string wrongType = initError("base2", "audio:interface-base",
                                            {{"base-connector", "A.interface-base-connector"},
                                             {"param-collector", params},
                                             {"viz-collector", params}});
    EXPECT_NE(wrongType, "");
    EXPECT_EQ(a.base->connector()->baseObject(), a.base) << "the failed base took the connector over";
    EXPECT_EQ(static_cast<CAudioVizCollectorObject*>(a.plugin->findChild(CString("viz2")))->collector(),
              nullptr);
}

} // namespace

// At rest the exchange asks the audio side for nothing: its timer's tick is not due while the audio side's
// data mark stays, the ticks it skips still count towards the idle reset (which makes the one tick that
// resets due), and a record posted on the audio side makes the next tick due and reach the display.
TEST_F(VizPipeline, AnExchangeAtRestRequestsNothingYetResetsAndDeliversOnTime)
{
    VizInstance& a = addInstance("A", 30.0, 0.1); // idle limit 3 ticks
    CVizSource* meter = a.viz()->getVizSource(CString("meter"));
    RecordingVizListener l;
    a.exchange->addListener(&l, CString("meter"), -1, -1, -1);
    a.block();
    a.post(meter, 1, 0.0);
    a.tick();
    ASSERT_EQ(l.values(), std::vector<double>{1});
    const std::string replies = l.trace;

    // Nothing new: the posted tick sends no request, and neither is due until the reset.
    a.tick();
    EXPECT_EQ(l.trace, replies) << "a request went with nothing to fetch";
    int skipped = 0;
    while (!a.exchange->isTickDue() && skipped < 10)
    {
        g_vizNowNs += 33333333u;
        a.exchange->onTickSkipped();
        ++skipped;
    }
    EXPECT_EQ(skipped, 2) << "the skipped ticks did not count towards the reset";
    EXPECT_EQ(l.resets, 0);
    a.tick();
    EXPECT_EQ(l.resets, 1);
    EXPECT_FALSE(a.exchange->isTickDue()) << "reset once, then at rest again";
    EXPECT_EQ(l.trace, replies);

    // A record on the audio side: due, requested and delivered at the next tick.
    a.post(meter, 2, 0.0);
    EXPECT_TRUE(a.exchange->isTickDue());
    a.tick();
    EXPECT_EQ(l.values(), (std::vector<double>{1, 2}));
}
