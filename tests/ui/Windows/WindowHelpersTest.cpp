// The window-drag area, the status line and the error-message window on the view class's trees over the
// window's stand-ins: a test window object records its position settings and "constrain-window"; the error
// window's copy is read back from the clipboard of a private X server (the X11 test fixture).
#include "CClipboard.h"
#include "CStatusLineController.h"
#include "CWinDrag.h"
#include "CWinErrorMessage.h"
#include "EventWait.h"
#include "TestXServer.h"
#include "UIWindowsCreators.h"
#include "ViewTreeSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zek::test
{
namespace
{

// A window as the drag sees it: "actual-x"/"actual-y", the position setters ("y" moves to both) and
// "constrain-window", recorded as lines.
class CTestDragWindow : public CObject
{
public:
    static CObject* create() noexcept { return new CTestDragWindow(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        using C = CTestDragWindow;
        CObject::initClassInfo(info);
        info->addAttribute("x", &attrThunk<C, &C::attrXY>);
        info->addAttribute("y", &attrThunk<C, &C::attrXY>);
        info->addEvent("constrain-window", &eventThunk<C, &C::onConstrain>);
        // What a root view tells its window while it is laid out.
        info->addEvent("update-window-bounds", &eventThunk<C, &C::onNothing>);
        info->addEvent("content-ready", &eventThunk<C, &C::onNothing>);
    }
    CErrorRecord* onNothing() noexcept { return nullptr; }
    CErrorRecord* attrXY(CAttrValue*) noexcept
    {
        calls.push_back("move " + std::to_string(int(getAttrDouble("x"))) + " " +
                        std::to_string(int(getAttrDouble("y"))));
        return nullptr;
    }
    CErrorRecord* onConstrain() noexcept
    {
        calls.push_back("constrain");
        return nullptr;
    }
    std::vector<std::string> calls;
};

const CCreatorEntry kHelperTestCreators[] = {
    {"test:drag-window", &CTestDragWindow::create, &CTestDragWindow::initClassInfo},
    {nullptr, nullptr, nullptr},
};

using AttrList = std::vector<std::pair<const char*, const char*>>;

class WindowHelpersTest : public ViewTreeFixture
{
protected:
    void SetUp() override
    {
        ViewTreeFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIWindowsCreators());
                           freeError(creators::registerTable(kHelperTestCreators));
                       });
        CObject* w = nullptr;
        ASSERT_EQ(errText(ui->addChild(w, CString("test:drag-window"), CString("popup"), false)), "");
        freeError(w->setAttrFromText(CString("actual-x"), CString("100"), false));
        freeError(w->setAttrFromText(CString("actual-y"), CString("80"), false));
        ASSERT_EQ(errText(w->init()), "");
        dragWindow = static_cast<CTestDragWindow*>(w);
    }
    // A root view of the popup window with the drag area covering it; its "mouse-move" command notes.
    template<class T>
    T* area(const char* tag, bool draggable)
    {
        root = makeRoot("root", 200, 100, {{"is-window-draggable", draggable ? "true" : "false"}});
        // The area finds its window by the root view's "window" at each use: the recording window here.
        freeError(root->setAttrFromText(CString("window"), CString("ui.popup"), false));
        return dynamic_cast<T*>(make(
            root, "drag", {{"placement", "match"}, {"placement-match", "^"}}, tag,
            [this](CObject* v)
            {
                command(v, "mv",
                        {{"on-event", "mouse-move"}, {"set-attr", "note"}, {"set-attr-value", "moved"}});
                command(v, "pr",
                        {{"on-event", "mouse-press"}, {"set-attr", "pressed"}, {"set-attr-value", "yes"}});
            }));
    }
    CHIDInfo& hid() { return *windowData->getHIDInfo(); }
    std::string at(CView* v, double x, double y, const char* event)
    {
        hid().x = x;
        hid().y = y;
        CEventArgs args;
        return errText(v->runEvent(CString(event), &args));
    }
    CTestDragWindow* dragWindow = nullptr;
    CView* root = nullptr;
};

TEST_F(WindowHelpersTest, ADragMovesTheWindowByThePointersMovement)
{
    CWinDrag* d = area<CWinDrag>("ui:window-drag", true);
    ASSERT_TRUE(d && d->isDraggable());
    ASSERT_EQ(at(d, 500, 300, "mouse-press"), "");
    EXPECT_TRUE(d->isDragging());
    EXPECT_EQ(text(d->getAttrString("pressed")), "yes");
    ASSERT_EQ(at(d, 530, 290, "mouse-move"), "");
    EXPECT_EQ(dragWindow->getAttrDouble("x"), 130.0);
    EXPECT_EQ(dragWindow->getAttrDouble("y"), 70.0);
    EXPECT_EQ(dragWindow->calls, std::vector<std::string>{"move 130 70"}) << "one move, on \"y\"";
    EXPECT_EQ(text(d->getAttrString("note")), "moved");
    ASSERT_EQ(at(d, 530, 290, "mouse-release"), "");
    EXPECT_FALSE(d->isDragging());
    EXPECT_EQ(dragWindow->calls.back(), "constrain");
    // Moves after the release move nothing.
    dragWindow->calls.clear();
    ASSERT_EQ(at(d, 600, 400, "mouse-move"), "");
    EXPECT_TRUE(dragWindow->calls.empty());
}

TEST_F(WindowHelpersTest, ACancelledReleaseEndsTheDrag)
{
    CWinDrag* d = area<CWinDrag>("ui:window-drag", true);
    ASSERT_EQ(at(d, 500, 300, "mouse-press"), "");
    ASSERT_EQ(at(d, 520, 300, "mouse-cancel"), "");
    EXPECT_FALSE(d->isDragging());
    EXPECT_EQ(dragWindow->calls, std::vector<std::string>{"constrain"});
    ASSERT_EQ(at(d, 700, 500, "mouse-move"), "");
    EXPECT_EQ(dragWindow->calls, std::vector<std::string>{"constrain"}) << "a button-less move moves nothing";
}

TEST_F(WindowHelpersTest, NotDraggableNeverMovesNorRunsTheMoveCommand)
{
    CWinDrag* d = area<CWinDrag>("ui:window-drag", false);
    ASSERT_TRUE(d && !d->isDraggable());
    ASSERT_EQ(at(d, 500, 300, "mouse-press"), "");
    EXPECT_EQ(text(d->getAttrString("pressed")), "yes") << "the press command still runs";
    ASSERT_EQ(at(d, 530, 290, "mouse-move"), "");
    ASSERT_EQ(at(d, 530, 290, "mouse-release"), "");
    EXPECT_TRUE(dragWindow->calls.empty());
    EXPECT_EQ(text(d->getAttrString("note")), "");
}

TEST_F(WindowHelpersTest, EveryReleaseConstrainsAndAMissingWindowStartsNoDrag)
{
    CWinDrag* d = area<CWinDrag>("ui:window-drag", true);
    // A release without a press that started a drag.
    ASSERT_EQ(at(d, 10, 10, "mouse-release"), "");
    EXPECT_EQ(dragWindow->calls, std::vector<std::string>{"constrain"});
    ASSERT_EQ(set(root, "window", "ui.nothing"), "");
    ASSERT_EQ(at(d, 500, 300, "mouse-press"), "");
    EXPECT_FALSE(d->isDragging());
    ASSERT_EQ(at(d, 500, 300, "mouse-release"), "");
    EXPECT_EQ(dragWindow->calls.size(), 1u);
}

TEST_F(WindowHelpersTest, TheStatusLineFlipsOnEveryEntry)
{
    root = makeRoot("root", 200, 100);
    CView* s = make(root, "status", {{"placement", "bottom"}, {"height", "20"}}, "ui:status-line-controller");
    ASSERT_TRUE(dynamic_cast<CStatusLineController*>(s));
    ASSERT_EQ(errText(root->updateViewArea()), "");
    EXPECT_EQ(s->lastTotalRect().y, 80.0);
    for (const char* expected : {"top", "bottom", "top"})
    {
        ASSERT_EQ(errText(s->runEventNoArgs(CString("mouse-enter"))), "");
        EXPECT_EQ(text(s->getAttrString("placement")), expected);
        ASSERT_EQ(errText(root->updateViewArea()), "");
        EXPECT_EQ(s->lastTotalRect().y, expected[0] == 't' ? 0.0 : 80.0) << expected;
    }
}

// --- the error window's clipboard, against a private X server

CTestXServer g_server;
bool g_serverUp = false;

class ErrorMessageClipboardTest : public WindowHelpersTest
{
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        g_serverUp = g_server.start();
    }
    static void TearDownTestSuite()
    {
        CClipboard::shutdown();
        g_server.stop();
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_serverUp) << "Xvfb could not be started";
        // The clipboard waits for another client's answer as long as it takes on a loaded machine.
        CClipboard::setWaitsForTests(kEventWaitMs, 2 * kEventWaitMs);
        WindowHelpersTest::SetUp();
    }
    static std::string clipboard()
    {
        CString text;
        CClipboard::getText(text);
        return test::text(text);
    }
};

TEST_F(ErrorMessageClipboardTest, CopiesTheTitleMessageAlsoAnEmptyOne)
{
    CWinErrorMessage* e = area<CWinErrorMessage>("ui:win-error-message", true);
    ASSERT_TRUE(e);
    ASSERT_EQ(set(e, "title-message", "Preset file is damaged (line 3)."), "");
    CClipboard::setText(CString("before"));
    ASSERT_EQ(errText(e->runEventNoArgs(CString("copy-to-clipboard"))), "");
    EXPECT_EQ(clipboard(), "Preset file is damaged (line 3).");
    ASSERT_EQ(set(e, "title-message", ""), "");
    ASSERT_EQ(errText(e->runEventNoArgs(CString("copy-to-clipboard"))), "");
    EXPECT_EQ(clipboard(), "");
    // It drags its window as the drag area does.
    ASSERT_EQ(at(e, 500, 300, "mouse-press"), "");
    ASSERT_EQ(at(e, 510, 310, "mouse-move"), "");
    EXPECT_EQ(dragWindow->calls.front(), "move 110 90");
}

} // namespace
} // namespace zek::test
