// Instance start: init's checks of the project options, the objects it finds, the graph it builds, the
// index map, postInit, a retry after a failed init, and the noise seeding.
#include "WrapperTestSupport.h"

namespace
{

using namespace zek::test;

struct InitCase
{
    const char* attr;
    const char* value;
    const char* error; // empty: init succeeds
};

TEST(WrapperInit, ProjectOptionsAreCheckedWithExactMessages)
{
    const InitCase cases[] = {
        {"plugin-intchannel-count", "0", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "17", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "", "Invalid 'plugin-intchannel-count' attribute value."},
        {"plugin-intchannel-count", "1", ""},
        {"plugin-intchannel-count", "16", ""},
        {"plugin-group-count", "0", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-group-count", "9", "Invalid 'plugin-group-count' attribute value."},
        {"plugin-group-count", "1", ""},
        {"plugin-group-count", "8", ""},
        {"plugin-code", "ABC", "Invalid plug-in code in string 'ABC'."},
        {"plugin-code", "ABCDE", "Invalid plug-in code in string 'ABCDE'."},
        {"app-version", "1", "Invalid version text in string '1'."},
        {"app-version", "1.2.3.4", "Invalid version text in string '1.2.3.4'."},
        {"app-version", "2.x", "Invalid version text in string '2.x'."},
        {"app-name", "", "Plug-in name is empty."},
        {"app-vendor", "", "Vendor name is empty."},
    };
    for (const InitCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        WrapperData data;
        data.set(c.attr, c.value);
        TestWrapper w;
        EXPECT_EQ(firstLine(w.init()), c.error);
    }
    // Without the application object (the framework never started, or has been finalized).
    WrapperData data;
    stopWrapperTestApplication();
    TestWrapper w;
    EXPECT_EQ(firstLine(w.init()), "No application object created.");
    startWrapperTestFramework();
    EXPECT_EQ(firstLine(w.init()), "");
}

TEST(WrapperInit, CodeVersionAndTailAreParsed)
{
    struct VersionCase
    {
        const char* text;
        int32_t major, minor, patch;
    };
    for (const VersionCase& v : {VersionCase{"2.13", 2, 13, 0}, VersionCase{"2..13", 2, 13, 0},
                                 VersionCase{"1.2.3", 1, 2, 3}, VersionCase{"0x10.$1F", 16, 31, 0}})
    {
        WrapperData data;
        data.set("app-version", v.text);
        TestWrapper w;
        ASSERT_EQ(firstLine(w.init()), "") << v.text;
        EXPECT_EQ(w.version()[0], v.major);
        EXPECT_EQ(w.version()[1], v.minor);
        EXPECT_EQ(w.version()[2], v.patch);
        EXPECT_EQ(w.pluginCode(), 0x41424344u);
    }
    for (auto [tail, expected] : {std::pair{"abc", 0.4}, std::pair{"", 0.0}, std::pair{"1.5", 1.5}})
    {
        WrapperData data;
        data.set("plugin-tail", tail);
        TestWrapper w;
        ASSERT_EQ(firstLine(w.init()), "");
        EXPECT_EQ(w.tail(), expected) << tail;
    }
}

TEST(WrapperInit, BuildsTheInstanceAndLogsItsTime)
{
    WrapperData data;
    CCaptureConsole console;
    CConsole* previous = CConsole::registeredConsole();
    CConsole::registerConsole(&console);
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    CConsole::registerConsole(previous);
    bool logged = false;
    for (const std::string& line : console.lines)
        logged |= line.rfind("CAudioWrapper init time: ", 0) == 0 && line.find(" s @ ") != std::string::npos;
    EXPECT_TRUE(logged);

    const CAudioProcessContext& ctx = w.processContext();
    EXPECT_EQ(ctx.env, w.audioEnv());
    ASSERT_NE(ctx.poolSet, nullptr);
    EXPECT_EQ(ctx.pool0, ctx.poolSet->getPool(0));
    EXPECT_NE(ctx.paramCollector, nullptr);
    EXPECT_NE(ctx.vizCollector, nullptr);
    // The instance's DSP call context reaches every process, the main container's children included.
    ASSERT_NE(w.dcdawContext(), nullptr);
    EXPECT_EQ(w.mainProcess()->dcdawContext(), w.dcdawContext());
    EXPECT_EQ(w.outputProcess()->dcdawContext(), w.dcdawContext());
    // Realtime mode: "auto-oversampling-rtmode" 1 gives 0, which is the start value: nothing posted, so
    // postInit has nothing to post again either.
    EXPECT_EQ(w.oversamplingMode(), 0);
    CAudioParam* mode = w.param("plugin.modMain.host-oversampling-mode");
    ParamWatch modeWatch(w.collector(), mode);
    CAudioParam* bypass = w.param("plugin.modMain.bypass-enable");
    ParamWatch bypassWatch(w.collector(), bypass); // hears only the definition's arrival
    w.postInit();
    EXPECT_EQ(modeWatch.count, bypassWatch.count);
    EXPECT_EQ(mainValue(mode), 0.0);
    EXPECT_EQ(g_probe.dcdaw, w.dcdawContext());
    EXPECT_EQ(text(*w.mainProcess()->name()), "plugin.modMain");
    EXPECT_EQ(text(*w.outputProcess()->name()), "plugin.modOutput");
    EXPECT_EQ(w.getInputChannelCount(), 1);
    EXPECT_EQ(w.getOutputChannelCount(), 1);
    EXPECT_EQ(w.getSidechainChannelCount(), 0);
    EXPECT_EQ(w.getInternalChannelCount(), 2);
    EXPECT_EQ(w.getGroupCount(), 8);
    // The reserve: 64 events per exported parameter.
    EXPECT_GE(w.eventCapacity(), 4 * CAudioWrapper::kEventsPerParam);
    // Routing parameters exist with "use-routing" and "use-mid-side".
    for (const char* name : {"plugin.modMain.io-params.ms-pairs", "plugin.modMain.io-params.sidechain-mute"})
        EXPECT_NE(w.collector()->findParam(CString(name)), nullptr) << name;
    // The master registry knows the wrapper as its routing provider: its master reset reconfigures.
    CAudioParamRegistry* registry = w.registry();
    ASSERT_NE(registry, nullptr);
    const int calls = w.reconfigureCalls;
    registry->activateDefaultPreset();
    EXPECT_EQ(w.reconfigureCalls, calls + 1);
}

TEST(WrapperInit, AbsentRealtimeModeGivesMinusOne)
{
    WrapperData data;
    data.set("auto-oversampling-rtmode", "");
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    EXPECT_EQ(w.oversamplingMode(), -1);
    // The report made during init found a parameter without its definition yet; it is posted again once the
    // registries and the host are there, and it holds. Only that one: the offline flag hears nothing.
    CAudioParam* mode = w.param("plugin.modMain.host-oversampling-mode");
    CAudioParam* offline = w.param("plugin.modMain.host-offline");
    ParamWatch modeWatch(w.collector(), mode);
    ParamWatch offlineWatch(w.collector(), offline);
    // A parameter that nothing reports hears only its definition's arrival at postInit.
    ParamWatch bypassWatch(w.collector(), w.param("plugin.modMain.bypass-enable"));
    w.postInit();
    EXPECT_EQ(mainValue(mode), -1.0);
    EXPECT_EQ(modeWatch.count, bypassWatch.count + 1);
    EXPECT_EQ(offlineWatch.count, bypassWatch.count);
    EXPECT_EQ(mainValue(offline), 0.0);
    // The audio copy follows at the next chunk start.
    w.startProcessing();
    EXPECT_EQ(audioValue(mode), -1.0);
}

TEST(WrapperInit, WrongOutputTypeFailsAfterBothProcessesExist)
{
    WrapperData data(ZEK_WRAPPER_BAD_OUTPUT);
    TestWrapper w;
    EXPECT_EQ(firstLine(w.init()),
              "Output process object 'shared::audio.modOutput' is not of required 'CModOutput' type.");
    EXPECT_NE(w.mainProcess(), nullptr);
    EXPECT_NE(w.outputProcess(), nullptr);
    // Blocks and idle passes of a failed instance do nothing.
    HostBuffers io(1, 64, false);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
    EXPECT_TRUE(std::isnan(io.output(0, 0)));
    w.startProcessing();
}

TEST(WrapperInit, RetryAfterAFailedInitStartsFromNothing)
{
    WrapperData data;
    data.set("use-window-resizing", "1");
    auto* w = new TestWrapper();
    // Fails after the tree, the pool set and the listener exist.
    data.set("app-vendor", "");
    EXPECT_EQ(firstLine(w->init()), "Vendor name is empty.");
    data.set("app-vendor", "Zekoran");
    ASSERT_EQ(firstLine(w->init()), "");
    ASSERT_EQ(firstLine(w->init()), ""); // and a second successful one replaces the first
    w->postInit();
    delete w; // LSan (ASan builds) reports anything the retries left behind
}

TEST(WrapperInit, IndexMapKeysElementAndGroupApart)
{
    WrapperData data;
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    CAudioParam* delay = w.param("plugin.modMain.delay");
    EXPECT_EQ(w.findExportedIndex(w.param("plugin.modMain.bypass-enable"), 0, 0), 0);
    EXPECT_EQ(w.findExportedIndex(delay, 0, 0), 1);
    EXPECT_EQ(w.findExportedIndex(delay, 1, 0), 2);
    EXPECT_EQ(w.findExportedIndex(delay, 0, 1), 3);
    EXPECT_EQ(w.findExportedIndex(delay, 1, 1), -1);
    // Gestures reach the host only once host notifications are on (postInit).
    w.beginParamEdit(delay, 1, 0);
    EXPECT_TRUE(w.begins.empty());
    w.postInit();
    w.beginParamEdit(delay, 1, 0);
    w.endParamEdit(delay, 0, 1);
    w.beginParamEdit(delay, 5, 5);
    EXPECT_EQ(w.begins, std::vector<int32_t>{2});
    EXPECT_EQ(w.ends, std::vector<int32_t>{3});
}

TEST(WrapperInit, PostInitLeavesTheInstanceStoppedWithNotificationsOn)
{
    WrapperData data;
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    w.postInit();
    EXPECT_TRUE(w.hostNotificationsOn());
    EXPECT_EQ(w.audioEnv()->active, 0);
    EXPECT_TRUE(w.collector()->isStarted());
    // The registries gave the parameters their definitions: the window size has its defaults.
    EXPECT_EQ(mainValue(w.param("plugin.modMain.main-window-size"), 0, 1), 214.0);
    CTestMessageConnector* messages = w.messages();
    EXPECT_EQ(messages->count(CTestMessageConnector::kStartViz), 1);
    EXPECT_EQ(g_probe.calls, 2); // one idle pass each for start and stop
    // The interface base answers from the wrapper now: the sample rate it sends is the wrapper's.
    w.setSampleRate(96000.0);
    EXPECT_EQ(messages->lastRate.load(), 96000.0);
    // Program changes from another source reach the host; the wrapper's own do not.
    CAudioParamRegistry* registry = w.registry();
    CUpdateData other{registry, 0};
    registry->notifyListeners(&other);
    CUpdateData own{static_cast<CAudioWrapper*>(&w), 0};
    registry->notifyListeners(&own);
    EXPECT_EQ(w.programChanges, 1);
}

TEST(WrapperInit, InstancesDrawDifferentNoise)
{
    TestWrapper a;
    TestWrapper b;
    EXPECT_NE(a.noiseState().s0, b.noiseState().s0);
    CAntiDenormNoiseState sa = a.noiseState();
    CAntiDenormNoiseState sb = b.noiseState();
    EXPECT_NE(antiDenormNoiseStep(sa), antiDenormNoiseStep(sb));
}

} // namespace
