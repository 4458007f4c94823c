// Processing state, oversampling and editor size, with the settings stores in a private folder.
#include "CAppData.h"
#include "CAudioInterfaceMessages.h"
#include "CAudioVizCollector.h"
#include "CAudioVizData.h"
#include "CParamInterfaceMessageWriter.h"
#include "CWriteSeqBuffer.h"
#include "ScratchFolder.h"
#include "WrapperTestSupport.h"

#include <cstdlib>
#include <memory>

namespace
{

using namespace zek::test;

// The suite shares one settings folder and one pair of stores, so a value one test writes is still
// there for the next. SetUp therefore blanks the three settings these tests use. Without that, the
// last scale of the editor size test, "nan", or the last oversampling level, "99999999999", would
// carry over.
class WrapperState : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<ScratchFolder>("zek_wrapper_state");
        // A failed assertion returns here, before the environment is changed or the stores are
        // opened.
        ASSERT_FALSE(folder->path().empty());
        // Both variables must point into the folder before initAppDataStores runs, so that the
        // stores open there and not in the user's own configuration. The last argument, 1,
        // replaces a value that is already set.
        setenv("XDG_CONFIG_HOME", folder->c_str(), 1);
        setenv("HOME", folder->c_str(), 1);
        initAppDataStores();
    }
    static void TearDownTestSuite()
    {
        // The stores close while their folder object still exists; the reset comes second.
        shutdownAppDataStores();
        folder.reset();
    }
    void SetUp() override
    {
        setting(appDataGroup(), "oversampling-level", "");
        setting(appDataLocal(), "force-auto-oversampling", "");
        setting(appDataLocal(), "ui-scale", "");
    }
    static void setting(CAppData* store, const char* name, const char* value)
    {
        // A failed assertion leaves only this helper, so setString is not reached with a null
        // store, but the calling test goes on.
        ASSERT_NE(store, nullptr);
        CAppData::setString(store, CString(name), CString(value), nullptr);
    }
    static inline std::unique_ptr<ScratchFolder> folder;
};

TEST_F(WrapperState, OfflineOversamplingFollowsLevelRateAndForce)
{
    struct Case
    {
        const char* level;
        const char* force;
        double rate;
        int32_t mode;
    };
    // With no level, the rate decides: 2 at 44100 and 48000, 1 at 88200 and 96000, 0 from 144000
    // on. A numeric level wins over the rate, as "0" and "3" show, and "junk" counts as no level.
    // 99999999999 does not fit 32 bits and must end at 3, as level "3" does. Force gives the
    // automatic mode negated, so 44100 yields -2, and 0 stays 0.
    const Case cases[] = {
        {"", "", 44100, 2},
        {"", "", 48000, 2},
        {"", "", 88200, 1},
        {"", "", 96000, 1},
        {"", "", 144000, 0},
        {"", "", 192000, 0},
        {"3", "", 44100, 3},
        {"0", "", 192000, 0},
        {"", "1", 44100, -2},
        {"", "1", 96000, -1},
        {"", "1", 192000, 0},
        {"junk", "", 44100, 2},
        {"99999999999", "", 44100, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.level) + "/" + c.force + "/" + std::to_string(c.rate));
        setting(appDataGroup(), "oversampling-level", c.level);
        setting(appDataLocal(), "force-auto-oversampling", c.force);
        // The data set is declared before the wrapper because init needs the shared tree its
        // constructor installs. Destruction runs in reverse, so the wrapper goes before the tree
        // is released.
        WrapperData data;
        TestWrapper w;
        ASSERT_EQ(firstLine(w.init()), "");
        w.postInit();
        w.setSampleRate(c.rate);
        w.setOffline(true);
        EXPECT_EQ(w.oversamplingMode(), c.mode);
        CAudioParam* p = w.param("plugin.modMain.host-oversampling-mode");
        EXPECT_EQ(mainValue(p), double(c.mode));
        EXPECT_EQ(mainValue(w.param("plugin.modMain.host-offline")), 1.0);
        // The same outcome again writes nothing.
        ParamWatch watch(w.collector(), p);
        // The watch was attached after the rate and offline changes had been made, so its count
        // covers this call alone.
        w.updateOversampling(true);
        EXPECT_EQ(watch.count, 0);
    }
}

TEST_F(WrapperState, StartAndStopAreIdempotentAndTalkToTheClients)
{
    WrapperData data;
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    CTestMessageConnector* base = w.messages();
    w.startProcessing();
    w.startProcessing();
    EXPECT_EQ(base->count(CTestMessageConnector::kStartViz), 1);
    // WrapperData zeroed the probe, so this is the one chunk the graph runs during the first
    // start; the second start adds none. Stopping runs one more, hence 2 below.
    EXPECT_EQ(g_probe.calls, 1);
    EXPECT_EQ(w.audioEnv()->active, 1);
    // "is-viz-always-active": no clear at start, no stop-viz, a clear after stopping.
    EXPECT_EQ(base->count(CTestMessageConnector::kClearClient), 0);
    w.stopProcessing();
    w.stopProcessing();
    EXPECT_EQ(g_probe.calls, 2);
    EXPECT_EQ(base->count(CTestMessageConnector::kStopViz), 0);
    EXPECT_EQ(base->count(CTestMessageConnector::kClearClient), 1);

    WrapperData other;
    // The attribute has to be in the tree before init, which builds the instance from it. From
    // here on the shared tree is the one of this second data set, and the probe's records start
    // again from zero.
    other.set("is-viz-always-active", "0");
    TestWrapper v;
    ASSERT_EQ(firstLine(v.init()), "");
    v.startProcessing();
    v.stopProcessing();
    CTestMessageConnector* b = v.messages();
    const CTestMessageConnector::Message expected[] = {
        CTestMessageConnector::kStartViz, CTestMessageConnector::kClearClient,
        CTestMessageConnector::kIoChannelCounts, CTestMessageConnector::kStopViz};
    // The length is asserted before the entries are read: an unwritten log entry is zero, which is
    // the value of kIoChannelCounts and would look like a real message.
    ASSERT_EQ(b->logCount.load(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b->log[i], expected[i]) << i;
}

TEST_F(WrapperState, TheInterfaceConnectorCarriesAMessageToTheClients)
{
    WrapperData data;
    TestWrapper w;
    EXPECT_EQ(w.getInterfaceConnector(), nullptr); // no interface base before init
    ASSERT_EQ(firstLine(w.init()), "");
    CTestMessageConnector* recorded = w.messages();
    ASSERT_NE(recorded, nullptr);
    auto* connector = dynamic_cast<CParamInterfaceBaseConnector*>(w.getInterfaceConnector());
    ASSERT_EQ(connector, recorded);
    // Whatever init sent is forgotten here, so the counts below belong to the one message sent by
    // hand.
    recorded->clearLog();
    CParamInterfaceMessageWriter message;
    message.begin(amsg::kStopViz);
    CParamInterfacePacket packet;
    ASSERT_TRUE(message.detach(packet));
    // The call goes through the base type, yet the virtual override in CTestMessageConnector runs
    // and reads the message name back from the packet's first bytes.
    connector->sendToClient(kAllClients, packet);
    EXPECT_EQ(recorded->count(CTestMessageConnector::kStopViz), 1);
    EXPECT_EQ(recorded->logCount.load(), 1);
}

TEST_F(WrapperState, EditorSizeIsTheStoredSizeTimesTheScale)
{
    struct Case
    {
        const char* scale;
        const char* minWidth;
        const char* minHeight;
        int32_t width, height;
    };
    // 558 x 214 at 1.5 gives 837 x 321. A minimum of 600 x 250 lifts the size before scaling,
    // giving 900 x 375. A width without a height sets no minimum. Text that is no number, zero,
    // negative, huge or NaN scales count as 1.
    const Case cases[] = {
        {"1.5", "", "", 837, 321},  {"1.5", "600", "250", 900, 375}, {"1.0", "600", "", 558, 214},
        {"junk", "", "", 558, 214}, {"0", "", "", 558, 214},         {"1e308", "", "", 558, 214},
        {"-2", "", "", 558, 214},   {"nan", "", "", 558, 214},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        setting(appDataLocal(), "ui-scale", c.scale);
        WrapperData data;
        data.set("min-window-width", c.minWidth);
        data.set("min-window-height", c.minHeight);
        TestWrapper w;
        ASSERT_EQ(firstLine(w.init()), "");
        w.postInit(); // the window size has its definition's defaults (558 x 214) from here on
        w.updateWindowSize();
        EXPECT_EQ(w.editorWidth(), c.width);
        EXPECT_EQ(w.editorHeight(), c.height);
    }
}

TEST_F(WrapperState, HostResizeStoresUnscaledSizeAndRefreshesTheEditor)
{
    struct Case
    {
        const char* scale;
        int32_t width, height;
        double storedWidth, storedHeight;
    };
    // 1117 / 2.0 is 558.5 and 429 / 2.0 is 214.5, which round up to 559 and 215. The editor then
    // becomes 559 * 2.0 = 1118 wide, one more than the host asked for. The first case divides
    // evenly and lands on the default size.
    for (const Case& c : {Case{"1.5", 837, 321, 558, 214}, Case{"2.0", 1117, 429, 559, 215}})
    {
        SCOPED_TRACE(c.scale);
        setting(appDataLocal(), "ui-scale", c.scale);
        WrapperData data;
        data.set("min-window-width", "");
        TestWrapper w;
        ASSERT_EQ(firstLine(w.init()), "");
        w.postInit();
        CAudioParam* size = w.param("plugin.modMain.main-window-size");
        w.updateWindowSize();
        w.setWindowSize(c.width, c.height);
        // The helper answers -1 for an element the parameter does not hold, so 558 here proves a
        // stored value even though the default is the same number.
        EXPECT_EQ(stored(size, 0, 0), c.storedWidth);
        EXPECT_EQ(stored(size, 0, 1), c.storedHeight);
        // The size listener ran refreshWindowSize when the guard was released.
        EXPECT_EQ(w.editorWidth(), int32_t(std::lround(c.storedWidth * std::atof(c.scale))));
        int32_t mw = 0, mh = 0;
        EXPECT_FALSE(w.constrainWindowSize(mw, mh)); // no minimum without both attributes
    }
    // Without "use-window-resizing" nothing is stored and refresh answers false.
    setting(appDataLocal(), "ui-scale", "");
    WrapperData data;
    data.set("use-window-resizing", "0");
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    w.postInit();
    CAudioParam* size = w.param("plugin.modMain.main-window-size");
    ParamWatch watch(w.collector(), size);
    w.setWindowSize(900, 400);
    EXPECT_EQ(watch.count, 0);
    EXPECT_EQ(mainValue(size, 0, 0), 558.0);
    EXPECT_EQ(mainValue(size, 0, 1), 214.0);
    EXPECT_FALSE(w.refreshWindowSize());
    // Starting from 0, the 400 and 150 below can only come from the call.
    int32_t mw = 0, mh = 0;
    EXPECT_TRUE(w.constrainWindowSize(mw, mh));
    EXPECT_EQ(mw, 400);
    EXPECT_EQ(mh, 150);
}

TEST_F(WrapperState, StoppingDropsTheQueuedVisualisationRecords)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CAudioVizCollector* viz = w.viz();
    CVizSource* meter = viz->getVizSource(CString("meter"));
    ASSERT_NE(meter, nullptr);
    viz->listenSource(meter); // the instance's own user interface listens
    HostBuffers io(2, 64, false);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 64); // the block start takes the listen change
    // Gives the size of the reply that would go to the interface now. A reply without records may
    // have bytes of its own, so the test compares with a size taken before the first post and not
    // with zero.
    auto payload = [&]
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(firstLine(viz->writeVizData(out, 30)), "");
        return out.getSize();
    };
    auto post = [&]
    {
        auto* record = new CAudioVizDataMeter();
        record->value1 = 0.5;
        viz->postVizData(meter, record);
    };
    const auto empty = payload();
    post();
    EXPECT_GT(payload(), empty); // a queued record travels with the next reply
    // A new record is posted after the last reply was written, so that one is waiting when
    // processing stops.
    post();
    w.stopProcessing();
    EXPECT_EQ(payload(), empty);
}

// A host point applied on the audio thread reaches the main values, which the saved state is made of, when
// the state is taken: the host may save before any main-loop timer ran (a host without an editor open gives
// the instance none) and may never pass the same value to the controller again.
TEST_F(WrapperState, SavedStateHoldsHostPointsTheAudioThreadApplied)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CAudioParam* delay = w.param("plugin.modMain.delay");
    const double before = delay->values.getValue(0, 0, 0);
    ASSERT_TRUE(w.addEvent(0, CAudioWrapperEvent::kParam, 1, 0.75));
    HostBuffers io(2, 64, false);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
    // The expected value is read from the audio copy, since 0.75 is the host's value and need not
    // be the parameter's own.
    const double applied = audioValue(delay);
    // If the point left the value as it was, the two main-value checks around the save could not
    // tell a replay from none.
    ASSERT_NE(applied, before);
    EXPECT_EQ(delay->values.getValue(0, 0, 0), before); // no replay has run yet

    CWriteSeqBuffer saved;
    // Taking the state is the only step between the two main-value checks, so the change must come
    // from it.
    ASSERT_EQ(firstLine(w.registry()->acquirePreset(false, -1, -1, saved)), "");
    EXPECT_EQ(delay->values.getValue(0, 0, 0), applied);

    w.stopProcessing();
}

} // namespace
