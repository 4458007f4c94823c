// The window renderer on compiled test trees: its init errors, its scales (VisualScale, the stored ui-scale,
// the surface's backing factor, retina mode from the main window, the update modes), and the shared data's
// window registry: modal blocking, the closing order, the main window leaving.
#include "CAppData.h"
#include "CHIDInfo.h"
#include "CKeyFocus.h"
#include "CParamInterfaceClient.h"
#include "CParamInterfaceClientConnector.h"
#include "CSectorMap.h"
#include "CUIRecordingPlatform.h"
#include "CUpdateTimer.h"
#include "CWindowRenderer.h"
#include "WindowsTestSupport.h"

#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

// A surface whose backing factor the test sets.
class CScaledSurface : public CUIRecordingSurface
{
public:
    double backingScale() const noexcept override { return backing; }
    double backing = 1.0;
};

class CCountingTerminator : public CAppTerminator
{
public:
    void terminate() noexcept override { ++count; }
    int count = 0;
};

// A client connector that counts its polls (failing when asked) and takes every request.
class CCountingConnector : public CParamInterfaceClientConnector
{
public:
    static CObject* create() noexcept { return new CCountingConnector(); }
    CCountingConnector() noexcept { m_clientNumber = 1; }
    bool sendToBase(CParamInterfacePacket&) noexcept override { return true; }
    CErrorRecord* poll() noexcept override
    {
        ++polls;
        return fail ? makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_poll Poll refused.")
                    : nullptr;
    }
    int polls = 0;
    bool fail = false;
};

CObject* createClient() noexcept
{
    return new CParamInterfaceClient();
}

class Windows : public WindowsFixture
{
protected:
    static std::string blocked(CWindowRenderer* w)
    {
        return std::to_string(w->rootView()->getAttrInt("is-blocked"));
    }
    static std::string scales(CWindowRenderer* w)
    {
        const CViewAreaScale& s = w->rootView()->area()->scale();
        char buf[128];
        std::snprintf(buf, sizeof buf, "{%g %g %g %.6f}", s.pixel, s.invPixel, s.total, s.invTotal);
        return buf;
    }
};

// The main window polls the interface client's connector once at init, so that its views bind to what the
// audio side has sent; other windows do not; a failing poll fails the main window's init.
TEST_F(Windows, TheMainWindowPollsTheInterfaceClientOnce)
{
    static const CCreatorEntry kTable[] = {
        {"test:counting-connector", &CCountingConnector::create,
         &CParamInterfaceClientConnector::initClassInfo},
        {"test:interface-client", &createClient, &CParamInterfaceClient::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    static std::once_flag once;
    std::call_once(once, [] { freeError(creators::registerTable(kTable)); });
    auto* connector = static_cast<CCountingConnector*>(add(ui, "connector", "test:counting-connector"));
    CObject* client = nullptr;
    freeError(ui->addChild(client, CString("test:interface-client"), CString("interface-client"), false));
    freeError(client->setAttrFromText(CString("client-connector"), CString("ui.connector"), false));
    ASSERT_EQ(errText(client->init()), "");
    const int before = connector->polls;
    window(ui, "popup");
    EXPECT_EQ(connector->polls, before);
    window(ui, "main", {}, {{"is-main-window", "1"}});
    EXPECT_EQ(connector->polls, before + 1);
    connector->fail = true;
    std::string error;
    window(ui, "second", {}, {{"is-main-window", "1"}}, &error);
    EXPECT_NE(error.find("Poll refused."), std::string::npos) << error;
}

// What views use of their window: the renderer is the window a view finds, open with a live surface, its
// X window id, the top window of a popup chain, the keyboard taken and given back on the top window's
// surface, a closing window releasing the module's key focus; the shared data's mouse record reads the
// platform.
TEST_F(Windows, ViewsFindTheRendererAsTheirWindowAndItsServices)
{
    // The windows are built without a platform, so that content-ready leaves them closed.
    CUIRecordingPlatform platform;
    CWindowRenderer* main = window(ui, "main", {}, {{"is-main-window", "1"}});
    CWindowRenderer* popup = window(main->rootView(), "popup", {{"is-popup-window", "true"}});
    ASSERT_NE(popup, nullptr);
    data->setPlatform(&platform);
    CView* inPopup = static_cast<CView*>(build(popup->rootView(), "test:view", "v"));
    EXPECT_EQ(inPopup->getWindow(), static_cast<CViewWindow*>(popup));
    EXPECT_EQ(popup->getTopWindow(), static_cast<CViewWindow*>(main));
    EXPECT_EQ(main->getTopWindow(), static_cast<CViewWindow*>(main));
    EXPECT_EQ(popup->windowRootView(), popup->rootView());
    EXPECT_FALSE(main->isOpen());
    EXPECT_EQ(main->nativeWindow(), 0u);

    CUIRecordingSurface mainSurface, popupSurface;
    mainSurface.id = 0x400001;
    popupSurface.id = 0x400002;
    main->setSurface(&mainSurface, true);
    popup->setSurface(&popupSurface, false);
    EXPECT_TRUE(main->isOpen());
    EXPECT_EQ(inPopup->getNativeWindow(), 0x400002u);
    EXPECT_EQ(*popup->nativeWindowRef(), 0x400002u);
    EXPECT_EQ(popup->getMouseDeltaScale(), 1.0);
    mainSurface.alive = false;
    EXPECT_FALSE(main->isOpen()) << "a surface the host destroyed";
    mainSurface.alive = true;

    // The popup's key focus goes to the tree's top surface; closing the window gives the keyboard back.
    CKeyFocus::module().set(popup);
    EXPECT_EQ(platform.keyFocus, &mainSurface);
    EXPECT_EQ(CKeyFocus::module().owner(), static_cast<CViewWindow*>(popup));
    popup->setSurface(nullptr, false);
    EXPECT_EQ(CKeyFocus::module().owner(), nullptr);
    EXPECT_EQ(platform.keyFocus, nullptr);
    EXPECT_EQ(popup->nativeWindow(), 0u);

    // The mouse record reads the platform's pointer and modifiers.
    platform.input = CUIInputState{120.0, 80.0, true, false, false, true, false};
    CHIDInfo* hid = data->getHIDInfo();
    hid->updateFromSystem(true, false);
    EXPECT_EQ(hid->x, 120.0);
    EXPECT_EQ(hid->y, 80.0);
    EXPECT_TRUE(hid->isButtonL);
    EXPECT_TRUE(hid->isCtrl);
    EXPECT_FALSE(hid->isAlt);
    main->setSurface(nullptr, false);
    data->setPlatform(nullptr);
}

TEST_F(Windows, ARendererFindsItsRootViewMapTimersAndShared)
{
    CWindowRenderer* w =
        window(ui, "main", {{"window-x", "120"}, {"window-y", "0x20"}}, {{"is-main-window", "true"}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(w->rootView()->getAttrString("window")), "ui.main.window-renderer");
    EXPECT_EQ(w->sectorMap(), w->rootView()->sectorMap());
    EXPECT_NE(w->renderTimer(), nullptr);
    EXPECT_NE(w->actualPosTimer(), nullptr);
    EXPECT_EQ(w->autoClickTimer(), nullptr);  // no auto-click timeout
    EXPECT_EQ(w->deactivateTimer(), nullptr); // not a popup
    EXPECT_EQ(w->basePosX(), 120);
    EXPECT_EQ(w->windowPosY(), 32);
    EXPECT_EQ(data->getMainWindow(), w);
    EXPECT_EQ(data->windows().count(), 1);
    EXPECT_EQ(data->openWindowCount(), 1);
    EXPECT_EQ(text(data->openWindowPath(0)), "ui.main.window-renderer");
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Open window on: ", 0), 0u);
    EXPECT_NE(lines[0].find(" s // ui.main.window-renderer"), std::string::npos);

    w->rootView()->release();
    EXPECT_EQ(data->windows().count(), 0);
    EXPECT_EQ(data->getMainWindow(), nullptr);
}

TEST_F(Windows, InitFailsWithoutRootViewOrEventBridge)
{
    CObject* plain = add(ui, "plain");
    std::string error;
    build(plain, "ui:window-renderer", "window-renderer", {}, &error);
    EXPECT_NE(error.find("Unable to find root view."), std::string::npos) << error;

    // A tree whose "ui" owns no event bridge.
    CObject* other = makeRoot();
    CObject* otherUi = add(other, "ui");
    add(otherUi, "window-shared-data", "ui:window-shared-data");
    add(otherUi, "palette", "test:palette");
    error.clear();
    window(otherUi, "main", {}, {}, &error);
    EXPECT_NE(error.find("Unable to locate a suitable event bridge."), std::string::npos) << error;
    other->release();
}

// A shared data whose root views get no sector map (memory short).
class CNoMapSharedData : public CWindowSharedData
{
public:
    static CObject* create() noexcept { return new CNoMapSharedData(); }
    CViewSectorMap* createSectorMap() noexcept override { return nullptr; }
};

TEST_F(Windows, InitFailsWithoutASectorMap)
{
    static const CCreatorEntry kTable[] = {
        {"test:no-map-shared-data", &CNoMapSharedData::create, &CObject::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    static std::once_flag once;
    std::call_once(once, [] { freeError(creators::registerTable(kTable)); });
    CObject* other = makeRoot();
    CObject* otherUi = add(other, "ui", "ui:ui-event-bridge");
    add(otherUi, "window-shared-data", "test:no-map-shared-data");
    add(otherUi, "palette", "test:palette");
    std::string error;
    window(otherUi, "main", {}, {}, &error);
    EXPECT_NE(error.find("Unable to find sector map."), std::string::npos) << error;
    other->release();
}

TEST_F(Windows, ScalesFollowTheVisualScaleTheBackingFactorAndRetinaMode)
{
    ASSERT_EQ(firstLine(root->setAttrFromText(CString("VisualScale"), CString("1.5"), true)), "");
    CWindowRenderer* main = window(ui, "main", {}, {{"is-main-window", "true"}});
    CWindowRenderer* popup = window(ui, "popup", {{"is-popup-window", "true"}});
    EXPECT_EQ(scales(main), "{1 1 1.5 0.666667}"); // before the surface: pixel scale 1

    CScaledSurface surface;
    surface.backing = 2.0;
    main->setSurface(&surface, true);
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("update-pixel-size"))), "");
    EXPECT_EQ(scales(main), "{2 0.5 3 0.333333}");
    EXPECT_TRUE(main->isLayerSetupPending());
    // 100 units: 300 pixels; the sector map follows at the pixel scale.
    EXPECT_EQ(main->rootView()->area()->totalRect().w, 400 * 1.5 * 2);
    EXPECT_EQ(main->sectorMap()->scale(), 2.0);
    EXPECT_EQ(main->sectorMap()->columns(), 5u); // 1200 pixels of 240

    surface.backing = 0.005;
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("update-pixel-size"))), "");
    EXPECT_EQ(scales(main), "{1 1 1.5 0.666667}");

    // Retina mode on the main window reaches every window.
    EXPECT_EQ(set(main->rootView()->findChild(CString("window-renderer")), "is-retina-mode", "true"), "");
    EXPECT_EQ(scales(main), "{2 0.5 3 0.333333}");
    EXPECT_TRUE(popup->isRetinaMode());
    EXPECT_EQ(scales(popup), "{2 0.5 3 0.333333}");
    // On a popup alone it changes nothing: the main window governs.
    EXPECT_EQ(set(main, "is-retina-mode", "false"), "");
    EXPECT_EQ(set(popup, "is-retina-mode", "true"), "");
    EXPECT_EQ(scales(popup), "{1 1 1.5 0.666667}");
}

TEST_F(Windows, TheStoredUiScaleCountsOnlyBetweenATenthAndTen)
{
    struct Case
    {
        const char* stored;
        double total;
    };
    const Case cases[] = {{"abc", 1.0}, {"0", 1.0},   {"0.05", 1.0}, {"11", 1.0},
                          {"1e9", 1.0}, {"0.1", 0.1}, {"10", 10.0},  {"1.25", 1.25}};
    CWindowRenderer* w = window(ui, "main", {}, {{"is-main-window", "true"}});
    for (const Case& c : cases)
    {
        CAppData::setString(appDataLocal(), CString("ui-scale"), CString(c.stored), nullptr);
        CAttrMap args;
        args.findOrInsertChars("mode")->setInt(2);
        EXPECT_EQ(firstLine(w->runEvent(CString("update-window-scale"), &args)), "") << c.stored;
        EXPECT_DOUBLE_EQ(w->rootView()->area()->scale().total, c.total) << c.stored;
    }
    for (const char* mode : {"3", "0", "x"})
    {
        CAttrMap args;
        args.findOrInsertChars("mode")->setFromText(CString(mode));
        EXPECT_EQ(firstLine(w->runEvent(CString("update-window-scale"), &args)), "Invalid mode.") << mode;
    }
    CAttrMap none;
    EXPECT_EQ(firstLine(w->runEvent(CString("update-window-scale"), &none)), "Invalid mode.");
    CAttrMap keep;
    keep.findOrInsertChars("mode")->setInt(1);
    EXPECT_EQ(firstLine(w->runEvent(CString("update-window-scale"), &keep)), "");
}

TEST_F(Windows, AModalWindowBlocksAllButItselfAndTheWindowsInsideIt)
{
    CWindowRenderer* main = window(ui, "main", {}, {{"is-main-window", "true"}});
    EXPECT_EQ(blocked(main), "0");
    CWindowRenderer* message = window(ui, "message", {{"is-modal-window", "true"}});
    CWindowRenderer* inside = window(message->rootView(), "popup", {{"is-popup-window", "true"}});
    EXPECT_EQ(blocked(main) + blocked(message) + blocked(inside), "100");

    CWindowRenderer* second = window(ui, "second", {{"is-modal-window", "true"}});
    EXPECT_EQ(blocked(main) + blocked(message) + blocked(inside) + blocked(second), "1110");

    second->rootView()->release();
    EXPECT_EQ(blocked(main) + blocked(message) + blocked(inside), "100");
    message->rootView()->release(); // with the popup inside it
    EXPECT_EQ(data->windows().count(), 1);
    EXPECT_EQ(blocked(main), "0");
}

TEST_F(Windows, AWindowClosesModalInnerWindowsFirstNewestFirst)
{
    CWindowRenderer* main = window(ui, "main", {}, {{"is-main-window", "true"}});
    CWindowRenderer* dialog = window(ui, "dialog");
    window(dialog->rootView(), "older", {{"is-popup-window", "true"}});
    window(dialog->rootView(), "newer", {{"is-modal-window", "true"}});
    window(ui, "dialog2"); // a name that starts alike but is not inside
    CStringList order;
    ASSERT_EQ(errText(data->collectWindowTree(dialog, order)), "");
    std::vector<std::string> names;
    for (int i = 0; i < order.count(); ++i)
        names.push_back(text(order[i]));
    EXPECT_EQ(names, (std::vector<std::string>{"ui.dialog.newer", "ui.dialog.older", "ui.dialog"}));
    EXPECT_EQ(firstLine(data->closeWindowTree(dialog)), "Unable to find window closer.");
    ASSERT_EQ(errText(data->collectWindowTree(main, order)), "");
    EXPECT_EQ(order.count(), 1);
}

TEST_F(Windows, TheMainWindowLeavingEndsOnlyAToolsOwnLoopAndOnlyWithItsOwnSurface)
{
    CCountingTerminator terminator;
    data->setAppTerminator(&terminator);
    CUIRecordingSurface surface;
    CWindowRenderer* embedded = window(ui, "main", {}, {{"is-main-window", "true"}});
    embedded->setSurface(&surface, true);
    embedded->rootView()->release();
    EXPECT_EQ(terminator.count, 0);

    CWindowRenderer* own = window(ui, "main", {}, {{"is-main-window", "true"}});
    own->setSurface(&surface, false);
    CWindowRenderer* popup = window(ui, "popup", {{"is-popup-window", "true"}});
    popup->rootView()->release();
    EXPECT_EQ(terminator.count, 0);
    own->rootView()->release();
    EXPECT_EQ(terminator.count, 1);

    // Without a terminator (a plug-in) nothing ends.
    data->setAppTerminator(nullptr);
    CWindowRenderer* again = window(ui, "main", {}, {{"is-main-window", "true"}});
    again->setSurface(&surface, false);
    again->rootView()->release();
    EXPECT_EQ(terminator.count, 1);
}

TEST_F(Windows, UnregisteringANameRegisteredTwiceRemovesTheFirstEntryOnly)
{
    CWindowRenderer* a = window(ui, "a");
    CWindowRenderer* b = window(ui, "b");
    ASSERT_EQ(errText(data->registerWindow(a)), "");
    ASSERT_EQ(errText(data->unregisterWindow(a)), "");
    ASSERT_EQ(data->windows().count(), 2);
    EXPECT_EQ(text(data->windows()[0]), "ui.b.window-renderer");
    EXPECT_EQ(text(data->windows()[1]), "ui.a.window-renderer");
    (void)b;
}

} // namespace
