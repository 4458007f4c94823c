// Window positions through the renderer: the actual position from the surface, stored as "winpos-" items
// (with the parent's visual scale) and restored onto a screen, with the two id errors.
#include "CAppData.h"
#include "CUIRecordingPlatform.h"
#include "CWindowRenderer.h"
#include "WindowsTestSupport.h"

using namespace zek;
using namespace zek::test;

namespace
{

class Positions : public WindowsFixture
{
protected:
    void SetUp() override
    {
        WindowsFixture::SetUp();
        platform.screens.root = {0, 0, 2880, 900};
        platform.screens.monitors.add({{0, 0, 1440, 900}, true});
        platform.screens.monitors.add({{1440, -100, 1440, 900}, false});
        data->setPlatform(&platform);
    }
    static std::string stored(const char* key)
    {
        CString text;
        CAppData::getString(text, appDataLocal(), CString(key), CString("none"));
        return test::text(text);
    }
    static void store(const char* key, const char* text)
    {
        CAppData::setString(appDataLocal(), CString(key), CString(text), nullptr);
    }

    CUIRecordingPlatform platform;
    CUIRecordingSurface mainSurface;
    CUIRecordingSurface dialogSurface;
};

TEST_F(Positions, AWindowStoresWhereItIsOnceTheMouseWasOverIt)
{
    CWindowRenderer* main =
        window(ui, "main", {{"is-window-position-stored", "true"}, {"window-position-id", "plugin"}},
               {{"is-main-window", "true"}});
    mainSurface.rect = {300, 200, 400, 300};
    main->setSurface(&mainSurface, false);
    CAttrMap mode1;
    mode1.findOrInsertChars("mode")->setInt(1);
    EXPECT_EQ(firstLine(main->runEvent(CString("update-window-scale"), &mode1)), "");
    EXPECT_EQ(stored("winpos-plugin"), "none"); // the mouse was never over it
    main->setMouseMovedOnce();
    EXPECT_EQ(firstLine(main->runEvent(CString("update-window-scale"), &mode1)), "");
    EXPECT_EQ(stored("winpos-plugin"), "300 200");
    EXPECT_EQ(firstLine(main->updateActualPos(false)), "");
    EXPECT_EQ(main->windowPosX(), 300);
    EXPECT_EQ(main->getAttrDouble("actual-y"), 200);
}

// Views run "update-window-origin" before they read the window's "actual-x" and "actual-y" (to move the
// pointer): the event takes the surface's place now.
TEST_F(Positions, UpdateWindowOriginTakesTheSurfacesPlace)
{
    CWindowRenderer* main = window(ui, "main", {}, {{"is-main-window", "true"}});
    mainSurface.rect = {300, 200, 400, 300};
    main->setSurface(&mainSurface, false);
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("update-window-origin"))), "");
    EXPECT_EQ(main->getAttrDouble("actual-x"), 300);
    EXPECT_EQ(main->getAttrDouble("actual-y"), 200);
    mainSurface.rect.x = 340; // moved by the user since
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("update-window-origin"))), "");
    EXPECT_EQ(main->getAttrDouble("actual-x"), 340);
    EXPECT_EQ(main->actualX(), 340);
    EXPECT_EQ(main->windowPosX(), 340);
}

TEST_F(Positions, ADialogStoresItsOffsetFromTheParentOverTheParentsVisualScale)
{
    ASSERT_EQ(firstLine(root->setAttrFromText(CString("VisualScale"), CString("2"), true)), "");
    CWindowRenderer* main =
        window(ui, "main", {{"window-position-id", "plugin"}}, {{"is-main-window", "true"}});
    mainSurface.rect = {300, 300, 800, 600};
    main->setSurface(&mainSurface, false);
    CWindowRenderer* dialog = window(main->rootView(), "settings",
                                     {{"is-window-position-stored", "true"},
                                      {"is-window-position-storing-enabled", "true"},
                                      {"window-position-id", "settings"}});
    EXPECT_EQ(dialog->parentWindow(), main);
    dialogSurface.rect = {500, 330, 100, 100};
    dialog->setSurface(&dialogSurface, false);
    dialog->setMouseMovedOnce();
    dialog->storeWindowPosition();
    EXPECT_EQ(stored("winpos-plugin-settings"), "100 15");

    // Back from the parent's position at its visual scale, clamped onto the parent's screen.
    store("winpos-plugin-settings", "0x10 20");
    EXPECT_EQ(firstLine(dialog->restoreWindowPosition()), "");
    EXPECT_EQ(dialog->windowPosX(), 300 + 32);
    EXPECT_EQ(dialog->windowPosY(),
              300); // 340, pulled up: the dialog is 600 points high on a 900-point screen
}

TEST_F(Positions, ARestoreLandsOnTheScreenThatHoldsThePositionOrNowhere)
{
    CWindowRenderer* main = window(ui, "main",
                                   {{"is-window-position-stored", "true"},
                                    {"is-window-position-storing-enabled", "true"},
                                    {"window-position-id", "plugin"}},
                                   {{"is-main-window", "true"}});
    struct Case
    {
        const char* text;
        double x, y; // the position after the restore (unchanged when nothing is restored)
    };
    const Case cases[] = {
        {"120 40", 120, 40},    {"1300 880", 1040, 600}, {"1500 -40", 1500, -40},
        {"120 -40", 1500, -40}, {"7", 1500, -40},        {"1 2 3", 1500, -40},
    };
    for (const Case& c : cases)
    {
        store("winpos-plugin", c.text);
        EXPECT_EQ(firstLine(main->restoreWindowPosition()), "") << c.text;
        EXPECT_EQ(main->windowPosX(), c.x) << c.text;
        EXPECT_EQ(main->windowPosY(), c.y) << c.text;
    }
}

TEST_F(Positions, EmptyPositionIdsFailOrAreLogged)
{
    // Opening the window restores its position: without an id it fails.
    std::string error;
    CWindowRenderer* main = window(
        ui, "main", {{"is-window-position-stored", "true"}, {"is-window-position-storing-enabled", "true"}},
        {{"is-main-window", "true"}}, &error);
    EXPECT_EQ(error.substr(0, error.find('|')), "Window position ID is empty.");
    EXPECT_EQ(firstLine(main->restoreWindowPosition()), "Window position ID is empty.");
    CWindowRenderer* dialog = window(main->rootView(), "settings",
                                     {{"is-window-position-stored", "true"},
                                      {"is-window-position-storing-enabled", "true"},
                                      {"window-position-id", "settings"}});
    EXPECT_EQ(firstLine(dialog->restoreWindowPosition()), "");
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Parent window position ID is empty. // ui.main.settings.window-renderer");
}

TEST_F(Positions, PopupsAlignAgainstTheirOpenerAndFlipAboveIt)
{
    CWindowRenderer* main = window(ui, "main", {}, {{"is-main-window", "true"}});
    mainSurface.rect = {100, 100, 400, 300};
    main->setSurface(&mainSurface, false);
    build(main->rootView(), "test:view", "opener",
          {{"placement", "overlay"},
           {"alignment-h", "left"},
           {"alignment-v", "top"},
           {"outer-border", "L100 T50"},
           {"width", "40"},
           {"height", "20"}});
    ASSERT_EQ(firstLine(main->rootView()->updateViewArea()), "");
    // Below the opener (base: its bottom-left corner on the screen, (200, 170)), centred on it.
    CWindowRenderer* popup = window(main->rootView(), "popup",
                                    {{"width", "60"},
                                     {"height", "30"},
                                     {"is-popup-window", "true"},
                                     {"is-window-alignment-auto", "true"},
                                     {"window-alignment", "bottom-local-center"},
                                     {"opener", "ui.main.opener"},
                                     {"window-x", "200"},
                                     {"window-y", "170"}});
    EXPECT_EQ(firstLine(popup->positionWindow()), "");
    EXPECT_EQ(popup->windowPosX(), 200 + 20 - 30);
    EXPECT_EQ(popup->windowPosY(), 170);

    // An opener in the lower half of its window opens the popup upwards: above its top edge (100 + 250).
    build(main->rootView(), "test:view", "low",
          {{"placement", "overlay"},
           {"alignment-h", "left"},
           {"alignment-v", "top"},
           {"outer-border", "L100 T250"},
           {"width", "40"},
           {"height", "20"}});
    ASSERT_EQ(firstLine(main->rootView()->updateViewArea()), "");
    ASSERT_EQ(set(popup->rootView(), "opener", "ui.main.low"), "");
    EXPECT_EQ(firstLine(popup->positionWindow()), "");
    EXPECT_EQ(popup->windowPosY(), 100 + 250 - 30);

    // "cursor": the pointer + (5, 3); an unknown alignment fails.
    platform.input.x = 700;
    platform.input.y = 420;
    ASSERT_EQ(set(popup->rootView(), "window-alignment", "cursor"), "");
    EXPECT_EQ(firstLine(popup->positionWindow()), "");
    EXPECT_EQ(popup->windowPosX(), 705);
    EXPECT_EQ(popup->windowPosY(), 423);
    ASSERT_EQ(set(popup->rootView(), "window-alignment", "top"), "");
    EXPECT_EQ(firstLine(popup->positionWindow()), "Invalid window alignment 'top'");
}

// A window of its own aligned under its opener near the screen's bottom, and a popup at the pointer in the
// screen's corner, open wholly on the screen; a window whose centre is on the second screen lies on that one.
TEST_F(Positions, WindowsOpenWhollyOnTheirScreen)
{
    CWindowRenderer* main = window(ui, "main", {}, {{"is-main-window", "true"}});
    mainSurface.rect = {100, 600, 400, 200};
    main->setSurface(&mainSurface, false);
    build(main->rootView(), "test:view", "opener",
          {{"placement", "overlay"},
           {"alignment-h", "left"},
           {"alignment-v", "top"},
           {"outer-border", "L100 T0"},
           {"width", "40"},
           {"height", "20"}});
    ASSERT_EQ(firstLine(main->rootView()->updateViewArea()), "");
    CWindowRenderer* settings = window(main->rootView(), "settings",
                                       {{"width", "200"},
                                        {"height", "400"},
                                        {"is-window-alignment-auto", "true"},
                                        {"window-alignment", "bottom-local-center"},
                                        {"opener", "ui.main.opener"},
                                        {"window-x", "200"},
                                        {"window-y", "620"}});
    EXPECT_EQ(firstLine(settings->positionWindow()), "");
    EXPECT_EQ(settings->windowPosX(), 200 + 20 - 100);
    EXPECT_EQ(settings->windowPosY(), 900 - 400);
    EXPECT_EQ(settings->getAttrInt("y"), 900 - 400);

    platform.input.x = 1430;
    platform.input.y = 890;
    ASSERT_EQ(set(settings->rootView(), "window-alignment", "cursor"), "");
    EXPECT_EQ(firstLine(settings->positionWindow()), "");
    EXPECT_EQ(settings->windowPosX(), 1440 - 200);
    EXPECT_EQ(settings->windowPosY(), 900 - 400);

    // Mostly on the second screen (x from 1440, y from -100 to 800): onto that one.
    platform.input.x = 1400;
    platform.input.y = 500;
    EXPECT_EQ(firstLine(settings->positionWindow()), "");
    EXPECT_EQ(settings->windowPosX(), 1440);
    EXPECT_EQ(settings->windowPosY(), 800 - 400);
}

TEST_F(Positions, AMainWindowOfItsOwnIsCentredAndPulledBackOntoItsScreen)
{
    CWindowRenderer* main =
        window(ui, "main", {{"is-window-alignment-auto", "true"}, {"window-alignment", "bottom"}},
               {{"is-main-window", "true"}});
    mainSurface.rect = {0, 0, 400, 300};
    main->setSurface(&mainSurface, false);
    EXPECT_EQ(firstLine(main->positionWindow()), "");
    EXPECT_EQ(main->windowPosX(), (1440 - 400) / 2);
    EXPECT_EQ(main->windowPosY(), (900 - 300) / 2);
    EXPECT_EQ(mainSurface.rect, (CUIRect{520, 300, 400, 300})); // the frame applied

    // Half off the right edge it stays; more than two thirds off, it comes back inside.
    mainSurface.rect = {1300, 100, 400, 300};
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("constrain-window"))), "");
    EXPECT_EQ(main->windowPosX(), 520);
    mainSurface.rect = {1350, 100, 400, 300};
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("constrain-window"))), "");
    EXPECT_EQ(main->windowPosX(), 1040);
    EXPECT_EQ(main->windowPosY(), 100);
}

} // namespace
