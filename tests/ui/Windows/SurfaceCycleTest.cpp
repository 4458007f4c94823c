// The open and close cycle through the recording platform: an embedded editor at (0, 0) without a
// position timer, popups over it belonging to no surface, dialogs of an own main window attached to it,
// a second content-ready only re-placing, and the closer's perform-close with and without the opener.
#include "InputTestSupport.h"

#include <cstdint>

using namespace zek;
using namespace zek::test;

namespace
{

class Surfaces : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        attachSurfaces = false;
        platform.screens.root = {0, 0, 1920, 1080};
        data->setPlatform(&platform);
        build(data, "ui:window-closer", "window-closer");
    }
    CWindowRenderer* mainWindow()
    {
        return inputWindow(ui, "main", 0, 0, 400, 300, {},
                           [&](CView* root)
                           {
                               place(root, "opener", 10, 200, 80, 20, {{"is-focusable", "true"}});
                               place(root, "f1", 250, 10, 50, 30, {{"is-focusable", "true"}});
                           },
                           {{"is-main-window", "true"}, {"timer-tag", "ui:update-timer"}, {"fps", "40"}});
    }
    const CUIRecordingSurface& lastSurface() { return *platform.surfaces.back(); }
    CUIRecordingPlatform platform;
};

TEST_F(Surfaces, AnEmbeddedEditorOpensAtTheOriginOfTheHostsWindowOnce)
{
    ASSERT_EQ(firstLine(root->setAttrPointer(CString("ParentWindow"),
                                             reinterpret_cast<void*>(uintptr_t(0x4a0001)), true)),
              "");
    CWindowRenderer* main = mainWindow();
    ASSERT_TRUE(main->isOpened());
    EXPECT_TRUE(main->isEmbedded());
    EXPECT_EQ(platform.log, (std::vector<std::string>{"open 1"}));
    const CUISurfaceRequest& r = lastSurface().request;
    EXPECT_EQ(int(r.kind), int(CUISurfaceKind::kEmbedded));
    EXPECT_EQ(r.parentWindow, 0x4a0001u);
    EXPECT_EQ(r.rect, (CUIRect{0, 0, 400, 300}));
    EXPECT_EQ(r.listener, main);
    EXPECT_EQ(main->popupPositionTimer(), nullptr);
    // A second content-ready only re-places.
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("content-ready"))), "");
    EXPECT_EQ(platform.log.size(), 1u);

    // A popup over the embedded editor takes the key focus from every view and belongs to no surface.
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.f1"), false)), "");
    takeJournal();
    CWindowRenderer* popup =
        inputWindow(ui, "dd", 0, 0, 100, 60, {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}}, {},
                    {{"timer-tag", "ui:update-timer"}, {"fps", "40"}});
    ASSERT_TRUE(popup->isOpened());
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"f1 blur"}));
    EXPECT_EQ(int(lastSurface().request.kind), int(CUISurfaceKind::kPopup));
    EXPECT_EQ(lastSurface().request.parent, nullptr);
    EXPECT_TRUE(lastSurface().request.grabsPointer);
    ASSERT_NE(popup->popupPositionTimer(), nullptr);
    EXPECT_EQ(text(popup->popupPositionTimer()->getShortName()), "popup-position-timer");

    // The closer's go: the opener hears "popup-closed", the popup leaves the shared data and goes.
    EXPECT_EQ(firstLine(popup->runEventNoArgs(CString("perform-close-window"))), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"opener popup-closed"}));
    EXPECT_EQ(data->getPopupWindow(), nullptr);
    EXPECT_EQ(platform.log.back(), "close 2");
    drainPosts();
    EXPECT_EQ(ui->findObject(CString(".dd")), nullptr);
}

TEST_F(Surfaces, APopupWhoseOpenerHasGoneStillCloses)
{
    CWindowRenderer* main = mainWindow();
    EXPECT_FALSE(main->isEmbedded());
    EXPECT_EQ(int(lastSurface().request.kind), int(CUISurfaceKind::kOwn));
    CWindowRenderer* popup =
        inputWindow(ui, "dd", 0, 0, 100, 60, {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}}, {},
                    {{"timer-tag", "ui:update-timer"}, {"fps", "40"}});
    view("ui.main.opener")->release();
    takeJournal();
    EXPECT_EQ(firstLine(popup->runEventNoArgs(CString("perform-close-window"))), "");
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_FALSE(popup->isOpened());
    EXPECT_EQ(data->getPopupWindow(), nullptr);
    drainPosts();
    EXPECT_EQ(ui->findObject(CString(".dd")), nullptr);
}

TEST_F(Surfaces, DialogsOfAnOwnMainWindowBelongToItsSurface)
{
    CWindowRenderer* main = mainWindow();
    CUISurface* mainSurface = main->surface();
    CWindowRenderer* dialog =
        inputWindow(main->rootView(), "dialog", 0, 0, 200, 100, {{"is-modal-window", "true"}});
    ASSERT_TRUE(dialog->isOpened());
    EXPECT_EQ(int(lastSurface().request.kind), int(CUISurfaceKind::kModal));
    EXPECT_FALSE(lastSurface().request.grabsPointer);
    EXPECT_EQ(lastSurface().request.parent, mainSurface);
    // Releasing the tree closes every surface.
    main->rootView()->release();
    EXPECT_TRUE(platform.surfaces.empty());
}

// The shared data's "window" names the current window: the one that opened last, or the open one that took
// the key focus or a press; when it closes, the newest other open window; none while no window is open. The
// drag's wrap finds the window through it.
TEST_F(Surfaces, TheCurrentWindowFollowsOpensFocusPressesAndCloses)
{
    const auto current = [&] { return text(data->getAttrString("window")); };
    EXPECT_EQ(current(), "");
    CWindowRenderer* main = mainWindow();
    ASSERT_TRUE(main->isOpened());
    const std::string mainName = text(main->getFullName());
    EXPECT_EQ(current(), mainName);

    const auto openPopup = [&](const char* name)
    {
        return inputWindow(ui, name, 0, 0, 100, 60,
                           {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}},
                           [&](CView* root) { place(root, "item", 0, 0, 100, 30); },
                           {{"timer-tag", "ui:update-timer"}, {"fps", "40"}});
    };
    CWindowRenderer* popup = openPopup("dd");
    ASSERT_TRUE(popup->isOpened());
    EXPECT_EQ(current(), "ui.dd.window-renderer");
    // The key focus moves to the main window, a press to the popup.
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.f1"), false)), "");
    EXPECT_EQ(current(), mainName);
    ASSERT_EQ(firstLine(data->setKeyFocusView(nullptr, false)), "");
    EXPECT_EQ(current(), mainName) << "no focus names no window";
    ASSERT_EQ(firstLine(popup->updateActualPos(false)), "");
    takeJournal();
    CEventArgs press;
    press.findOrInsertChars("button")->setInt('L');
    press.findOrInsertChars("is-button-down")->setInt(1);
    press.findOrInsertChars("x")->setDouble(popup->actualPosX() + 10.0);
    press.findOrInsertChars("y")->setDouble(popup->actualPosY() + 10.0);
    ASSERT_EQ(firstLine(popup->runEvent(CString("mouse-button"), &press)), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"item mouse-press x=10 y=10"}));
    EXPECT_EQ(current(), "ui.dd.window-renderer");
    press.findOrInsertChars("is-button-down")->setInt(0);
    ASSERT_EQ(firstLine(popup->runEvent(CString("mouse-button"), &press)), "");

    // The current window closes: the other open one takes over.
    ASSERT_EQ(firstLine(popup->runEventNoArgs(CString("perform-close-window"))), "");
    EXPECT_EQ(current(), mainName);
    drainPosts();
    // A window that is not current closes: the name stays.
    CWindowRenderer* second = openPopup("dd2");
    EXPECT_EQ(current(), "ui.dd2.window-renderer");
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.f1"), false)), "");
    EXPECT_EQ(current(), mainName);
    ASSERT_EQ(firstLine(second->runEventNoArgs(CString("perform-close-window"))), "");
    EXPECT_EQ(current(), mainName);
    EXPECT_EQ(data->openedWindows().count(), 1);

    // The last one closes: none; it opens again: current again.
    main->closeWindow(false);
    EXPECT_EQ(current(), "");
    EXPECT_TRUE(data->openedWindows().isEmpty());
    ASSERT_EQ(firstLine(main->runEventNoArgs(CString("content-ready"))), "");
    ASSERT_TRUE(main->isOpened());
    EXPECT_EQ(current(), mainName);
    // Released with its tree, it leaves no name behind.
    main->rootView()->release();
    EXPECT_EQ(current(), "");
}

} // namespace
