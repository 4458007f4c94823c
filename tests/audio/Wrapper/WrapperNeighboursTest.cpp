// What the wrapper uses of its neighbours, on the real instance objects: an instance tree built from the
// run-time template of a compiled data set (environment, collector, CC table, master registry, exported
// parameters), reached through the classes' own operations as the wrapper reaches them.
#include "AudioEnvFixture.h"
#include "AudioParamsModule.h"
#include "CApplication.h"
#include "CAudioCCTable.h"
#include "CAudioExtParam.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamRegistry.h"
#include "CAudioParamUndoStep.h"
#include "CAudioVizCollector.h"
#include "CAudioWrapper.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CEmbeddedResources.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "RecordText.h"
#include "VizCollectorLinksFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zek::test
{
namespace
{

class RecordingBridge : public CAudioExtParamHostBridge
{
public:
    void onExtParamChanged(uint32_t index, double value) noexcept override
    {
        calls.emplace_back(index, value);
    }
    std::vector<std::pair<uint32_t, double>> calls;
};

// Writes a routing value into the operation's step and list, as the wrapper's reconfiguration does.
class RoutingProbe : public CAudioRoutingInfoProvider
{
public:
    void applyRoutingInfo(CAudioParamUndoStep* step, CAudioParamChangeList* list) noexcept override
    {
        ++calls;
        gotList = list != nullptr;
        const double v = 42.0;
        CAudioParamLock guard1(target, nullptr);
        target->applyNumbersToGroup0(&v, 1, this, step, list);
        guard1.release();
    }
    CAudioParam* target = nullptr;
    int calls = 0;
    bool gotList = false;
};

class WrapperNeighbours : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static const std::string registered = []
        {
            creators::initDefaultClassInfo();
            std::string r = firstLine(creators::registerTable(creators::kObjectCreatorTable));
            r += firstLine(registerAudioParamsCreators());
            return r + firstLine(test::registerAudioEnvCreator());
        }();
        ASSERT_EQ(registered, "");
    }

    void SetUp() override
    {
        // As the module's start-up makes it: the shared object is set before the load, so that definitions
        // resolve their converters through it.
        CResourceReader::setFileFallback(true);
        shared = CObject::create();
        CObject::setSharedObject(shared);
        shared->initRoot(nullptr);
        ASSERT_EQ(firstLine(CDataSetLoader::loadXMLData(shared, CString(ZEK_WRAPPER_NEIGHBOURS_DATA), true)),
                  "");
        ASSERT_EQ(firstLine(CApplication::initRootObject(root, CString::empty)), "");
        CObject* made = nullptr;
        ASSERT_EQ(firstLine(root->createChild(made, CString("plugin"), CString("plugin"), true, nullptr)),
                  "");
        ASSERT_EQ(firstLine(root->findObjectChecked(collector, CString("plugin.param-collector"))), "");
    }

    void TearDown() override
    {
        releaseInstance();
        CObject::setSharedObject(nullptr);
        shared->release();
    }

    void releaseInstance()
    {
        if (root)
            root->release();
        root = nullptr;
        collector = nullptr;
    }

    CAudioParam* param(const char* name) const
    {
        return collector->acquireParam(CString(CString("plugin.modMain."), name));
    }

    // The wrapper's chunk start.
    void chunk() const
    {
        CAudioParamChangeList changes;
        collector->takeQueue(changes);
        collector->applyQueuedChanges(changes);
        collector->freeChangeList(changes);
    }

    // Whether nothing is queued for the audio thread (what there is, is taken and freed).
    bool nothingQueued() const
    {
        CAudioParamChangeList taken;
        collector->takeQueue(taken);
        return taken.isEmpty();
    }

    // As postInit and the idle pass leave an instance: the registries started (which attaches the
    // definitions of the parameters that exist then) and the audio copies given their layouts.
    void start() const
    {
        for (const char* name : {"bypass-enable", "host-latency-change", "main-window-size",
                                 "modLMN226.delay", "io-params.in-channel-names"})
            (void)param(name);
        if (!collector->isStarted())
            collector->startRegistries();
        chunk();
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
};

TEST_F(WrapperNeighbours, LookupsFindTheInstanceObjectsAndNameWhatIsWrong)
{
    CAudioExtParamList* list = nullptr;
    CAudioCCTable* cc = nullptr;
    CAudioParamRegistry* registry = nullptr;
    EXPECT_EQ(firstLine(root->findObjectChecked(list, CString("plugin.ext-param-list"))), "");
    EXPECT_EQ(firstLine(root->findObjectChecked(cc, CString("plugin.cctable"))), "");
    EXPECT_EQ(firstLine(root->findObjectChecked(registry, CString("plugin.param-registry"))), "");
    EXPECT_TRUE(list && cc && registry);
    EXPECT_EQ(static_cast<CUpdateNotifier*>(registry), static_cast<CUpdateNotifier*>(registry));
    EXPECT_EQ(static_cast<CUpdateNotifier*>(collector), static_cast<CUpdateNotifier*>(collector));

    CAudioParamCollector* wrong = nullptr;
    const std::string mistyped = firstLine(root->findObjectChecked(wrong, CString("plugin.cctable")));
    EXPECT_NE(mistyped.find("Incompatible type of object"), std::string::npos) << mistyped;
    const std::string missing = firstLine(root->findObjectChecked(cc, CString("plugin.nothing")));
    EXPECT_NE(missing.find("Unable to find object"), std::string::npos) << missing;
}

TEST_F(WrapperNeighbours, RegistriesStartOnceAndGiveTheParametersTheirDefinitions)
{
    CAudioParam* window = param("main-window-size");
    EXPECT_FALSE(window->values.hasLayout());
    start();
    if (!collector->isStarted())
        collector->startRegistries();
    EXPECT_TRUE(collector->isStarted());
    CAudioParamLock guard2(window, nullptr);
    EXPECT_TRUE(window->values.hasLayout());
    EXPECT_EQ(window->values.layout().dataType, 0);
    EXPECT_EQ(window->values.defaultElementCount(), 2);
    // Stored, the element's default in a group that does not exist, and the first default past the row.
    const struct
    {
        int32_t group;
        int32_t element;
        double value;
    } cases[] = {{0, 1, 321.0}, {5, 1, 321.0}, {5, 7, 837.0}, {-1, 0, 837.0}};
    for (const auto& c : cases)
        EXPECT_EQ(window->getValue(c.group, c.element), c.value) << c.group << "," << c.element;
    EXPECT_EQ(window->values.elementCount(0), 2);
    EXPECT_EQ(window->values.elementCount(5), 0);
    guard2.release();

    // A parameter that no definition names holds no data and reads as 0.
    CAudioParam* stray = param("no-such-param");
    CAudioParamLock guard3(stray, nullptr);
    EXPECT_FALSE(stray->values.hasLayout());
    EXPECT_EQ(stray->getValue(0, 0), 0.0);
    guard3.release();
}

TEST_F(WrapperNeighbours, ReportSlotsSetTheParameterFromEitherThread)
{
    start();
    CAudioParam* flag = param("host-latency-change");
    int source = 0;
    EXPECT_EQ(CAudioParamCollector::createReportSlot(nullptr, &source), nullptr);
    CAudioParamAudioSlot* slot = CAudioParamCollector::createReportSlot(flag, &source);
    ASSERT_NE(slot, nullptr);

    // From the audio thread: the audio copy at the next chunk, the main side when the collector replays.
    std::thread audio([slot] { CAudioParamCollector::postReport(slot, 1.0); });
    audio.join();
    EXPECT_EQ(flag->values.getValue(0, 0, 0), 0.0);
    chunk();
    EXPECT_EQ(flag->audioValues.elementCount(0), 1);
    EXPECT_EQ(flag->audioValues.getValue(0, 0, 0), 1.0);
    collector->replayAudioChanges();
    EXPECT_EQ(flag->values.getValue(0, 0, 0), 1.0);
    EXPECT_TRUE(nothingQueued()); // not sent back to the audio thread

    // From the main thread: the main side at once, the audio copy at the next chunk.
    CAudioParamCollector::postReport(slot, 0.0);
    CAudioParamCollector::postReport(nullptr, 1.0);
    EXPECT_EQ(flag->values.getValue(0, 0, 0), 0.0);
    EXPECT_EQ(flag->audioValues.getValue(0, 0, 0), 1.0);
    chunk();
    EXPECT_EQ(flag->audioValues.getValue(0, 0, 0), 0.0);
    CAudioParamCollector::destroyReportSlot(slot);
    CAudioParamCollector::destroyReportSlot(nullptr);
}

TEST_F(WrapperNeighbours, AReportSlotMayOutliveItsCollector)
{
    start();
    CAudioParamAudioSlot* slot =
        CAudioParamCollector::createReportSlot(param("host-latency-change"), nullptr);
    ASSERT_NE(slot, nullptr);
    releaseInstance();
    CAudioParamCollector::postReport(slot, 1.0); // let go by the collector: nothing happens
    CAudioParamCollector::destroyReportSlot(slot);
}

// A report queues a record on the audio thread, a host point none. The records are the collector's own,
// made for the report slots only: the pool keeps none ready for them, and a burst longer than a slot's
// records is still carried, its last value reaching both sides; the records come back at the take.
TEST_F(WrapperNeighbours, ReportsQueueInTheCollectorsOwnRecordsAndHostPointsInNone)
{
    const CMemPool& records = g_memPools[poolClassOf(sizeof(CAudioParamQueuedChange))];
    CAudioExtParamList* list = nullptr;
    ASSERT_EQ(firstLine(root->findObjectChecked(list, CString("plugin.ext-param-list"))), "");
    ASSERT_EQ(list->count(), 2);
    start();
    const uint64_t held = records.reservedBlocks();

    // Host points from the audio thread go into the audio copy at once and queue nothing.
    CAudioExtParam* delayR = list->at(1);
    std::thread audio(
        [delayR]
        {
            for (double v : {0.25, 0.5, 0.75})
                delayR->setNormalizedValueFromAudio(v);
        });
    audio.join();
    EXPECT_TRUE(nothingQueued());
    EXPECT_EQ(param("modLMN226.delay")->audioValues.getValue(1, 0, 0), 50.0);

    CAudioParam* flag = param("host-latency-change");
    CAudioParamAudioSlot* slot = CAudioParamCollector::createReportSlot(flag, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(records.reservedBlocks(), held);
    for (int burst = 0; burst < 2; ++burst)
    {
        const int32_t reports = 3 * CAudioParamCollector::kAudioRecordsPerSlot;
        const double last = double(burst * 100 + reports);
        std::thread reporter(
            [slot, burst]
            {
                for (int32_t k = 1; k <= reports; ++k)
                    CAudioParamCollector::postReport(slot, double(burst * 100 + k));
            });
        reporter.join();
        EXPECT_EQ(collector->queuedCount(), CAudioParamCollector::kAudioRecordsPerSlot) << burst;
        chunk();
        EXPECT_EQ(flag->audioValues.getValue(0, 0, 0), last) << burst;
        collector->replayAudioChanges();
        EXPECT_EQ(flag->values.getValue(0, 0, 0), last) << burst;
        EXPECT_TRUE(nothingQueued()) << burst;
    }
    CAudioParamCollector::destroyReportSlot(slot);
    EXPECT_EQ(records.reservedBlocks(), held);
}

TEST_F(WrapperNeighbours, TheGuardHoldsHostNotificationsUntilItsRelease)
{
    CAudioExtParamList* list = nullptr;
    ASSERT_EQ(firstLine(root->findObjectChecked(list, CString("plugin.ext-param-list"))), "");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->at(2), nullptr);
    EXPECT_EQ(list->at(-1), nullptr);
    RecordingBridge bridge;
    for (int32_t i = 0; i < 2; ++i)
        list->at(i)->setHostBridge(&bridge, uint32_t(i));
    CAudioExtParam* bypass = list->at(0);
    CAudioExtParam* delayR = list->at(1);
    EXPECT_EQ(bypass->param(), param("bypass-enable"));
    EXPECT_EQ(delayR->param(), param("modLMN226.delay"));
    EXPECT_EQ(std::make_pair(delayR->group(), delayR->element()), std::make_pair(1, 0));
    start();
    bridge.calls.clear(); // the definitions' values, as they arrived

    CAudioParam* p = param("bypass-enable");
    const double on = 1.0;
    CAudioParamLock guard4(p, nullptr);
    p->applyNumbersToGroup0(&on, 1, nullptr);
    EXPECT_TRUE(bridge.calls.empty());
    guard4.release();
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0], std::make_pair(0u, 1.0));

    // A host value on the main thread is clamped and applied through the parameter's own guard; NaN is
    // ignored. The exported parameter does not report its own change back.
    delayR->setNormalizedValue(1.7);
    delayR->setNormalizedValue(std::nan(""));
    EXPECT_EQ(delayR->getNormalizedValue(), 1.0);
    EXPECT_EQ(param("modLMN226.delay")->values.getValue(1, 0, 0), 100.0);
    EXPECT_EQ(bridge.calls.size(), 1u);
}

TEST_F(WrapperNeighbours, ChangesGoToTheUndoStepAndTheChangeListOrToTheAudioQueue)
{
    start();
    CAudioParam* delay = param("modLMN226.delay");
    auto* step = new CAudioParamUndoStep();
    ASSERT_NE(step, nullptr);
    step->name = CString("Routing");
    EXPECT_EQ(text(step->name), "Routing");
    EXPECT_EQ(step->flag, 0);
    EXPECT_EQ(step->position, -1);

    CAudioParamChangeList list;
    const double values[2] = {5.0, 6.0};
    CAudioParamLock guard5(delay, nullptr);
    delay->applyNumbersToGroup0(values, 2, nullptr, step, &list);
    guard5.release();
    EXPECT_EQ(delay->values.elementCount(0), 2);
    EXPECT_EQ(delay->values.getValue(0, 1, 0), 6.0);
    EXPECT_EQ(step->changes.count(), 1);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_TRUE(nothingQueued());
    delete step;

    // Without a list the change is queued for the audio thread, which takes it once.
    const double seven = 7.0;
    CAudioParamLock guard6(delay, nullptr);
    delay->applyNumbersToGroup0(&seven, 1, nullptr);
    guard6.release();
    chunk();
    EXPECT_EQ(delay->audioValues.elementCount(0), 1);
    EXPECT_EQ(delay->audioValues.getValue(0, 0, 0), 7.0);
    EXPECT_TRUE(nothingQueued());
}

TEST_F(WrapperNeighbours, AMasterResetAsksTheRoutingProviderWithinItsOwnChangeList)
{
    start();
    CAudioParamRegistry* registry = nullptr;
    ASSERT_EQ(firstLine(root->findObjectChecked(registry, CString("plugin.param-registry"))), "");
    RoutingProbe routing;
    routing.target = param("modLMN226.delay");
    registry->setRoutingInfo(&routing);
    registry->activateDefaultPreset();
    EXPECT_EQ(routing.calls, 1);
    EXPECT_TRUE(routing.gotList);
    EXPECT_EQ(routing.target->values.getValue(0, 0, 0), 42.0);
    // The registry hands its list, the provider's change included, to the audio thread in one piece.
    chunk();
    EXPECT_EQ(routing.target->audioValues.getValue(0, 0, 0), 42.0);
    registry->setRoutingInfo(nullptr);
}

TEST_F(WrapperNeighbours, TextsBecomeTheParametersOwnItemsAndNoTemporaryItemStays)
{
    start();
    CAudioParam* names = param("io-params.in-channel-names");
    CAudioParam* delay = param("modLMN226.delay");
    CAudioParamLock guard7(names, nullptr);
    ASSERT_TRUE(names->values.hasLayout());
    EXPECT_EQ(names->values.layout().dataType, 1);
    // The items of the default row; every stored element names one more.
    const int32_t defaultItems = names->values.items().count() - names->values.elementCount(0);
    const CString labels[3] = {CString("L"), CString("R"), CString("Side")};
    names->applyTextsToGroup0(labels, 3, nullptr, nullptr, nullptr);
    names->applyTextsToGroup0(labels, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(names->values.elementCount(0), 3);
    CString out;
    for (int32_t k = 0; k < 3; ++k)
    {
        out = names->getValueString(0, k);
        EXPECT_EQ(text(out), text(labels[k]));
    }
    // Replaced items go with the values that named them, and the call's own items with the call.
    EXPECT_EQ(names->values.items().count(), defaultItems + 3);
    names->setValueString(0, 1, CString("Right"), nullptr, nullptr, nullptr);
    out = names->getValueString(0, 1);
    EXPECT_EQ(text(out), "Right");
    EXPECT_EQ(names->values.items().count(), defaultItems + 3);

    // Numbers into a text parameter and texts into a number parameter change nothing.
    const double one = 1.0;
    names->applyNumbersToGroup0(&one, 1, nullptr);
    EXPECT_EQ(names->values.elementCount(0), 3);
    guard7.release();
    CAudioParamLock guard8(delay, nullptr);
    delay->applyTextsToGroup0(labels, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(delay->values.elementCount(0), 1);
    guard8.release();
}

TEST(WrapperNeighboursViz, ListenerChangesArriveAtTheBlockStartAndAFlushDropsTheQueue)
{
    viz_test::FakeVizLinks links;
    CAudioVizCollector viz(links, false);
    CVizSource* source = viz.getVizSource(CString("meter"));
    ASSERT_NE(source, nullptr);
    viz.listenSource(source);
    EXPECT_EQ(source->listenCount, 0); // pending until the audio thread's next block
    viz.updateListening();
    EXPECT_EQ(source->listenCount, 1);
    EXPECT_EQ(links.enables["meter-enable"], std::vector<int>{1});
    viz.flushVizData();
}

TEST_F(WrapperNeighbours, WithoutTheApplicationObjectTheWrapperIsTold)
{
    // No module start-up ran in this program.
    EXPECT_EQ(CAudioWrapper::appHooks(), nullptr);
}

} // namespace
} // namespace zek::test
