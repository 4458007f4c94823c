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
    WrapperData data;
    wrapper_fake::appExists = false;
    TestWrapper w;
    EXPECT_EQ(firstLine(w.init()), "No application object created.");
    wrapper_fake::appExists = true;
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
    w.postInit();
    EXPECT_EQ(g_probe.dcdaw, w.dcdawContext());
    EXPECT_EQ(text(*w.mainProcess()->name()), "plugin.modMain");
    EXPECT_EQ(text(*w.outputProcess()->name()), "plugin.modOutput");
    EXPECT_EQ(w.getInputChannelCount(), 1);
    EXPECT_EQ(w.getOutputChannelCount(), 1);
    EXPECT_EQ(w.getSidechainChannelCount(), 0);
    EXPECT_EQ(w.getInternalChannelCount(), 2);
    EXPECT_EQ(w.getGroupCount(), 8);
    // Realtime mode: "auto-oversampling-rtmode" 1 gives 0, which is the start value: nothing posted.
    EXPECT_EQ(w.oversamplingMode(), 0);
    EXPECT_EQ(wrapper_fake::postCount(w.param("plugin.modMain.host-oversampling-mode")), 0);
    // The reserve: 64 events per exported parameter.
    EXPECT_GE(w.eventCapacity(), 4 * CAudioWrapper::kEventsPerParam);
    // Routing parameters exist with "use-routing" and "use-mid-side".
    for (const char* name : {"plugin.modMain.io-params.ms-pairs", "plugin.modMain.io-params.sidechain-mute"})
        EXPECT_NE(w.collector()->findParam(CString(name)), nullptr) << name;
    auto* registry =
        dynamic_cast<CFakeParamRegistry*>(w.pluginObject()->findChild(CString("param-registry")));
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->routingProvider, static_cast<CAudioRoutingInfoProvider*>(&w));
}

TEST(WrapperInit, AbsentRealtimeModeGivesMinusOne)
{
    WrapperData data;
    data.set("auto-oversampling-rtmode", "");
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    EXPECT_EQ(w.oversamplingMode(), -1);
    EXPECT_EQ(wrapper_fake::postCount(w.param("plugin.modMain.host-oversampling-mode")), 1);
    EXPECT_EQ(wrapper_fake::lastPosted(w.param("plugin.modMain.host-oversampling-mode")), -1.0);
    // The report made during init is posted again once the registries and the host are there; only that one.
    w.postInit();
    EXPECT_EQ(wrapper_fake::postCount(w.param("plugin.modMain.host-oversampling-mode")), 2);
    EXPECT_EQ(wrapper_fake::lastPosted(w.param("plugin.modMain.host-oversampling-mode")), -1.0);
    EXPECT_EQ(wrapper_fake::postCount(w.param("plugin.modMain.host-offline")), 0);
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
    CAudioParam* delay = w.param("plugin.modMain.modLMN226.delay");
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
    EXPECT_EQ(w.collector()->startRegistriesCalls, 1);
    CAudioInterfaceBase* base = w.interfaceBase();
    EXPECT_EQ(base->provider, static_cast<CAudioInterfaceDataProvider*>(&w));
    EXPECT_EQ(base->count(CAudioInterfaceBase::kStartViz), 1);
    EXPECT_EQ(g_probe.calls, 2); // one idle pass each for start and stop
    // Program changes from another source reach the host; the wrapper's own do not.
    auto* registry =
        dynamic_cast<CFakeParamRegistry*>(w.pluginObject()->findChild(CString("param-registry")));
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
