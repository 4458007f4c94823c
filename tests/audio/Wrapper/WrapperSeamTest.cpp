// The wrapper's seam on the real instance objects: an instance tree built from the run-time template of a
// compiled data set (environment, collector, CC table, master registry, exported parameters), reached only
// through the functions of CAudioWrapperSeam.h, as the wrapper reaches it.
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
#include "CAudioWrapperSeam.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CEmbeddedResources.h"
#include "CObject.h"
#include "CResourceReader.h"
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

std::string text(const CString& s)
{
    CString n = s.toNarrow();
    return std::string(n.narrowText(), size_t(n.length()));
}

std::string firstLine(CErrorRecord* err)
{
    std::string out = err && err->lines.count() ? text(err->lines[0]) : std::string();
    freeError(err);
    return out;
}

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
        paramLock(target);
        paramApplyChange(target, &v, 1, this, step, list);
        paramUnlock(target);
    }
    CAudioParam* target = nullptr;
    int calls = 0;
    bool gotList = false;
};

class WrapperSeam : public ::testing::Test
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
        ASSERT_EQ(firstLine(CDataSetLoader::loadXMLData(shared, CString(ZEK_WRAPPER_SEAM_DATA), true)), "");
        ASSERT_EQ(firstLine(CApplication::initRootObject(root, CString::empty)), "");
        CObject* made = nullptr;
        ASSERT_EQ(firstLine(root->createChild(made, CString("plugin"), CString("plugin"), true, nullptr)),
                  "");
        ASSERT_EQ(firstLine(wrapperFindParamCollector(root, CString("plugin.param-collector"), collector)),
                  "");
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
        return collectorAcquireParam(collector, CString(CString("plugin.modMain."), name));
    }

    // The wrapper's chunk start.
    void chunk() const { collectorApplyQueuedChanges(collector, collectorTakeQueuedChanges(collector)); }

    // As postInit and the idle pass leave an instance: the registries started (which attaches the
    // definitions of the parameters that exist then) and the audio copies given their layouts.
    void start() const
    {
        for (const char* name : {"bypass-enable", "host-latency-change", "main-window-size",
                                 "modLMN226.delay", "io-params.in-channel-names"})
            (void)param(name);
        collectorStartRegistries(collector);
        chunk();
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
};

TEST_F(WrapperSeam, LookupsFindTheInstanceObjectsAndNameWhatIsWrong)
{
    CAudioExtParamList* list = nullptr;
    CAudioCCTable* cc = nullptr;
    CAudioParamRegistry* registry = nullptr;
    EXPECT_EQ(firstLine(wrapperFindExtParamList(root, CString("plugin.ext-param-list"), list)), "");
    EXPECT_EQ(firstLine(wrapperFindCCTable(root, CString("plugin.cctable"), cc)), "");
    EXPECT_EQ(firstLine(wrapperFindParamRegistry(root, CString("plugin.param-registry"), registry)), "");
    EXPECT_TRUE(list && cc && registry);
    EXPECT_EQ(registryNotifier(registry), static_cast<CUpdateNotifier*>(registry));
    EXPECT_EQ(collectorNotifier(collector), static_cast<CUpdateNotifier*>(collector));

    CAudioParamCollector* wrong = nullptr;
    const std::string mistyped = firstLine(wrapperFindParamCollector(root, CString("plugin.cctable"), wrong));
    EXPECT_NE(mistyped.find("Incompatible type of object"), std::string::npos) << mistyped;
    const std::string missing = firstLine(wrapperFindCCTable(root, CString("plugin.nothing"), cc));
    EXPECT_NE(missing.find("Unable to find object"), std::string::npos) << missing;
}

TEST_F(WrapperSeam, RegistriesStartOnceAndGiveTheParametersTheirDefinitions)
{
    CAudioParam* window = param("main-window-size");
    EXPECT_FALSE(paramHasData(window));
    start();
    collectorStartRegistries(collector);
    EXPECT_TRUE(collector->isStarted());
    paramLock(window);
    EXPECT_TRUE(paramHasData(window));
    EXPECT_EQ(paramDataType(window), 0);
    EXPECT_EQ(paramDefaultCount(window), 2);
    // Stored, the element's default in a group that does not exist, and the first default past the row.
    const struct
    {
        int32_t group;
        int32_t element;
        double value;
    } cases[] = {{0, 1, 321.0}, {5, 1, 321.0}, {5, 7, 837.0}, {-1, 0, 837.0}};
    for (const auto& c : cases)
        EXPECT_EQ(paramStorageValue(window, c.group, c.element), c.value) << c.group << "," << c.element;
    EXPECT_EQ(paramStoredCount(window, 0), 2);
    EXPECT_EQ(paramStoredCount(window, 5), 0);
    paramUnlock(window);

    // A parameter that no definition names holds no data and reads as 0.
    CAudioParam* stray = param("no-such-param");
    paramLock(stray);
    EXPECT_FALSE(paramHasData(stray));
    EXPECT_EQ(paramStorageValue(stray, 0, 0), 0.0);
    paramUnlock(stray);
}

TEST_F(WrapperSeam, ReportSlotsSetTheParameterFromEitherThread)
{
    start();
    CAudioParam* flag = param("host-latency-change");
    int source = 0;
    EXPECT_EQ(paramCreateReportSlot(nullptr, &source), nullptr);
    CAudioParamAudioSlot* slot = paramCreateReportSlot(flag, &source);
    ASSERT_NE(slot, nullptr);

    // From the audio thread: the audio copy at the next chunk, the main side when the collector replays.
    std::thread audio([slot] { paramPostValue(slot, 1.0); });
    audio.join();
    EXPECT_EQ(flag->values.getValue(0, 0, 0), 0.0);
    chunk();
    EXPECT_EQ(flag->audioValues.elementCount(0), 1);
    EXPECT_EQ(flag->audioValues.getValue(0, 0, 0), 1.0);
    collector->replayAudioChanges();
    EXPECT_EQ(flag->values.getValue(0, 0, 0), 1.0);
    EXPECT_EQ(collectorTakeQueuedChanges(collector), nullptr); // not sent back to the audio thread

    // From the main thread: the main side at once, the audio copy at the next chunk.
    paramPostValue(slot, 0.0);
    paramPostValue(nullptr, 1.0);
    EXPECT_EQ(flag->values.getValue(0, 0, 0), 0.0);
    EXPECT_EQ(flag->audioValues.getValue(0, 0, 0), 1.0);
    chunk();
    EXPECT_EQ(flag->audioValues.getValue(0, 0, 0), 0.0);
    paramDestroyReportSlot(slot);
    paramDestroyReportSlot(nullptr);
}

TEST_F(WrapperSeam, AReportSlotMayOutliveItsCollector)
{
    start();
    CAudioParamAudioSlot* slot = paramCreateReportSlot(param("host-latency-change"), nullptr);
    ASSERT_NE(slot, nullptr);
    releaseInstance();
    paramPostValue(slot, 1.0); // let go by the collector: nothing happens
    paramDestroyReportSlot(slot);
}

TEST_F(WrapperSeam, TheGuardHoldsHostNotificationsUntilItsRelease)
{
    CAudioExtParamList* list = nullptr;
    ASSERT_EQ(firstLine(wrapperFindExtParamList(root, CString("plugin.ext-param-list"), list)), "");
    ASSERT_EQ(extParamCount(list), 2);
    EXPECT_EQ(extParamCount(nullptr), 0);
    EXPECT_EQ(extParamAt(list, 2), nullptr);
    EXPECT_EQ(extParamAt(list, -1), nullptr);
    RecordingBridge bridge;
    for (int32_t i = 0; i < 2; ++i)
        extParamBind(extParamAt(list, i), &bridge, i);
    CAudioExtParam* bypass = extParamAt(list, 0);
    CAudioExtParam* delayR = extParamAt(list, 1);
    EXPECT_EQ(extParamParam(bypass), param("bypass-enable"));
    EXPECT_EQ(extParamParam(delayR), param("modLMN226.delay"));
    EXPECT_EQ(std::make_pair(extParamGroup(delayR), extParamElement(delayR)), std::make_pair(1, 0));
    start();
    bridge.calls.clear(); // the definitions' values, as they arrived

    CAudioParam* p = param("bypass-enable");
    const double on = 1.0;
    paramLock(p);
    paramApplyNumbers(p, &on, 1, nullptr);
    EXPECT_TRUE(bridge.calls.empty());
    paramUnlock(p);
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(bridge.calls[0], std::make_pair(0u, 1.0));

    // A host value on the main thread is clamped and applied through the parameter's own guard; NaN is
    // ignored. The exported parameter does not report its own change back.
    extParamSetNormalized(delayR, 1.7);
    extParamSetNormalized(delayR, std::nan(""));
    EXPECT_EQ(delayR->getNormalizedValue(), 1.0);
    EXPECT_EQ(param("modLMN226.delay")->values.getValue(1, 0, 0), 100.0);
    EXPECT_EQ(bridge.calls.size(), 1u);
}

TEST_F(WrapperSeam, ChangesGoToTheUndoStepAndTheChangeListOrToTheAudioQueue)
{
    start();
    CAudioParam* delay = param("modLMN226.delay");
    CAudioParamUndoStep* step = undoStepCreate(CString("Routing"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(text(step->name), "Routing");
    EXPECT_EQ(step->flag, 0);
    EXPECT_EQ(step->position, -1);

    CAudioParamChangeList list;
    const double values[2] = {5.0, 6.0};
    paramLock(delay);
    paramApplyChange(delay, values, 2, nullptr, step, &list);
    paramUnlock(delay);
    EXPECT_EQ(delay->values.elementCount(0), 2);
    EXPECT_EQ(delay->values.getValue(0, 1, 0), 6.0);
    EXPECT_EQ(step->changes.count(), 1);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_EQ(collectorTakeQueuedChanges(collector), nullptr);
    undoStepDestroy(step);

    // Without a list the change is queued for the audio thread, which takes it once.
    const double seven = 7.0;
    paramLock(delay);
    paramApplyNumbers(delay, &seven, 1, nullptr);
    paramUnlock(delay);
    chunk();
    EXPECT_EQ(delay->audioValues.elementCount(0), 1);
    EXPECT_EQ(delay->audioValues.getValue(0, 0, 0), 7.0);
    EXPECT_EQ(collectorTakeQueuedChanges(collector), nullptr);
}

TEST_F(WrapperSeam, AMasterResetAsksTheRoutingProviderWithinItsOwnChangeList)
{
    start();
    CAudioParamRegistry* registry = nullptr;
    ASSERT_EQ(firstLine(wrapperFindParamRegistry(root, CString("plugin.param-registry"), registry)), "");
    RoutingProbe routing;
    routing.target = param("modLMN226.delay");
    registrySetRoutingInfoProvider(registry, &routing);
    registry->activateDefaultPreset();
    EXPECT_EQ(routing.calls, 1);
    EXPECT_TRUE(routing.gotList);
    EXPECT_EQ(routing.target->values.getValue(0, 0, 0), 42.0);
    // The registry hands its list, the provider's change included, to the audio thread in one piece.
    chunk();
    EXPECT_EQ(routing.target->audioValues.getValue(0, 0, 0), 42.0);
    registrySetRoutingInfoProvider(registry, nullptr);
}

TEST_F(WrapperSeam, TextsBecomeTheParametersOwnItemsAndNoTemporaryItemStays)
{
    start();
    CAudioParam* names = param("io-params.in-channel-names");
    CAudioParam* delay = param("modLMN226.delay");
    paramLock(names);
    ASSERT_TRUE(paramHasData(names));
    EXPECT_EQ(paramDataType(names), 1);
    // The items of the default row; every stored element names one more.
    const int32_t defaultItems = names->values.items().count() - paramStoredCount(names, 0);
    const CString labels[3] = {CString("L"), CString("R"), CString("Side")};
    paramApplyTexts(names, labels, 3, nullptr, nullptr, nullptr);
    paramApplyTexts(names, labels, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(paramStoredCount(names, 0), 3);
    CString out;
    for (int32_t k = 0; k < 3; ++k)
    {
        paramGetText(names, 0, k, out);
        EXPECT_EQ(text(out), text(labels[k]));
    }
    // Replaced items go with the values that named them, and the call's own items with the call.
    EXPECT_EQ(names->values.items().count(), defaultItems + 3);
    paramSetText(names, 0, 1, CString("Right"));
    paramGetText(names, 0, 1, out);
    EXPECT_EQ(text(out), "Right");
    EXPECT_EQ(names->values.items().count(), defaultItems + 3);

    // Numbers into a text parameter and texts into a number parameter change nothing.
    const double one = 1.0;
    paramApplyNumbers(names, &one, 1, nullptr);
    EXPECT_EQ(paramStoredCount(names, 0), 3);
    paramUnlock(names);
    paramLock(delay);
    paramApplyTexts(delay, labels, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(paramStoredCount(delay, 0), 1);
    paramUnlock(delay);
}

TEST(WrapperSeamViz, ListenerChangesArriveAtTheBlockStartAndAFlushDropsTheQueue)
{
    viz_test::FakeVizLinks links;
    CAudioVizCollector viz(links, false);
    CVizSource* source = viz.getVizSource(CString("meter"));
    ASSERT_NE(source, nullptr);
    viz.listenSource(source);
    EXPECT_EQ(source->listenCount, 0); // pending until the audio thread's next block
    vizUpdateListening(&viz);
    EXPECT_EQ(source->listenCount, 1);
    EXPECT_EQ(links.enables["meter-enable"], std::vector<int>{1});
    vizFlushData(&viz);
    vizUpdateListening(nullptr);
    vizFlushData(nullptr);
}

TEST_F(WrapperSeam, WithoutTheApplicationObjectTheWrapperIsTold)
{
    // No module start-up ran in this program.
    EXPECT_FALSE(wrapperAppExists());
    EXPECT_EQ(wrapperAppInstanceCreated(), nullptr);
    wrapperAppInstanceDestroyed();
}

} // namespace
} // namespace zek::test

// The application's library names the module's resource table; this program embeds nothing.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[] = {{nullptr, nullptr}};
