// Popups and focus at the window: the position timer (the opener's window moving closes a popup, the popup
// moving itself does not; a helper window first drops its parent's focus), "popup-changed", activation,
// "change-key-focus", the focus-loss guard and dropped files.
#include "InputTestSupport.h"

using namespace zek;
using namespace zek::test;

namespace
{

// Runs window events by name against one main window and checks the outcome by the event's
// returned text, the window data's focus and popup state, and a journal of what the views
// received. The fixture builds that window with a drop zone, an opener and a focusable view, and
// the tests add popup or helper windows as they need them. Taking the journal also empties it, so
// each comparison covers only what happened since the previous take. Windows are moved by editing
// their recording surface, and timers fire only when a test runs their event, so the order of
// ticks and moves in a test is what it checks.
class Popups : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        build(data, "ui:window-closer", "window-closer");
        main = inputWindow(
            ui, "main", 100, 50, 400, 300, {},
            [&](CView* root)
            {
                // Only the zone accepts files; spot, nested in it, has no such attribute, which
                // makes a drop on spot climb to its parent.
                CView* zone = place(root, "zone", 0, 0, 200, 100, {{"is-drop-files-enabled", "true"}});
                place(zone, "spot", 10, 10, 50, 50);
                place(root, "opener", 10, 200, 80, 20, {{"is-focusable", "true"}});
                place(root, "f1", 250, 10, 50, 30, {{"is-focusable", "true"}});
            });
        // The tests compare whole journals, so anything recorded while building the window must
        // not carry over.
        journal().clear();
    }
    // An empty result means that the event ran without an error.
    std::string run(CObject* o, const char* event) { return firstLine(o->runEventNoArgs(CString(event))); }
    // Writes the new place straight into the surface and runs no event, so the window's code has
    // to find the move itself. The cast relies on these windows having recording surfaces.
    void moveSurface(CWindowRenderer* w, int32_t x, int32_t y)
    {
        auto* s = static_cast<CUIRecordingSurface*>(w->surface());
        s->rect.x = x;
        s->rect.y = y;
    }
    CWindowRenderer* main = nullptr;
};

TEST_F(Popups, ThePositionTimerClosesWhenTheOpenersWindowMoves)
{
    // The popup starts at the opener's bottom-left corner on the screen: x = 100 + 10, y = 50 +
    // 200 + 20.
    CWindowRenderer* dd =
        inputWindow(ui, "dd", 110, 270, 100, 60, {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}});
    EXPECT_EQ(run(dd, "popup-position-timer"), ""); // the first tick takes the corner
    moveSurface(dd, 300, 300);
    EXPECT_EQ(run(dd, "popup-position-timer"), "");
    EXPECT_TRUE(takeJournal().empty());
    // Moves the opener's window 20 to the right; the next tick sees its corner differ from the one
    // taken at first.
    moveSurface(main, 120, 50);
    EXPECT_EQ(run(dd, "popup-position-timer"), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"dd pre-close-window queue-id=1"}));
}

TEST_F(Popups, AHelperWindowDropsItsParentsFocusBeforeClosing)
{
    // No opener is named here: the window watched is main, the parent it is built under.
    CWindowRenderer* helper =
        inputWindow(view("ui.main"), "helper", 600, 50, 100, 100, {{"is-helper-window", "true"}});
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.f1"), false)), "");
    // This tick has to come before the move, as it takes the corner that the later tick compares
    // with.
    EXPECT_EQ(run(helper, "popup-position-timer"), "");
    moveSurface(main, 100, 60);
    // Discards the entries so far, such as f1 gaining focus, so that the blur below can only come
    // from the tick.
    takeJournal();
    EXPECT_EQ(run(helper, "popup-position-timer"), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"f1 blur", "helper pre-close-window queue-id=1"}));
}

TEST_F(Popups, PopupChangedRecordsTheOpenerAndPopup)
{
    CWindowRenderer* dd = inputWindow(ui, "dd", 110, 270, 100, 60);
    CEventArgs args;
    args.findOrInsertChars("opener")->setString(CString("ui.main.opener"));
    args.findOrInsertChars("popup")->setString(CString("ui.dd"));
    ASSERT_EQ(firstLine(main->runEvent(CString("popup-changed"), &args)), "");
    EXPECT_EQ(data->getPopupWindow(), dd);
    EXPECT_EQ(text(data->popupOpenerPath()), "ui.main.opener");
    // An empty popup path clears the popup window, while the opener path is still stored from the
    // same arguments.
    args.findOrInsertChars("popup")->setString(CString());
    ASSERT_EQ(firstLine(main->runEvent(CString("popup-changed"), &args)), "");
    EXPECT_EQ(data->getPopupWindow(), nullptr);
    EXPECT_EQ(text(data->popupOpenerPath()), "ui.main.opener");

    // Activation: deactivating the popup marks it, activating a window of its tree clears the mark, and
    // the deactivate timer closes a marked popup.
    ASSERT_EQ(firstLine(main->runEvent(CString("popup-changed"), &args)), "");
    args.findOrInsertChars("popup")->setString(CString("ui.dd"));
    ASSERT_EQ(firstLine(main->runEvent(CString("popup-changed"), &args)), "");
    // Main is not the popup, so deactivating it leaves the popup unmarked.
    EXPECT_EQ(run(main, "deactivate-window"), "");
    EXPECT_FALSE(dd->getAttrBool("popup-deactivated"));
    EXPECT_EQ(run(dd, "deactivate-window"), "");
    EXPECT_TRUE(dd->getAttrBool("popup-deactivated"));
    EXPECT_EQ(run(main, "activate-window"), ""); // not of the popup's tree
    EXPECT_TRUE(dd->getAttrBool("popup-deactivated"));
    EXPECT_EQ(run(dd, "activate-window"), "");
    EXPECT_FALSE(dd->getAttrBool("popup-deactivated"));
    // The mark was cleared by the activation above, so the timer closes nothing.
    EXPECT_EQ(run(dd, "deactivate-timer"), "");
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_EQ(run(dd, "deactivate-window"), "");
    EXPECT_EQ(run(dd, "deactivate-timer"), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"dd pre-close-window queue-id=1"}));
}

TEST_F(Popups, ChangeKeyFocusAndTheFocusLossGuard)
{
    auto change = [&](const char* path, int tab)
    {
        CEventArgs args;
        args.findOrInsertChars("key-focus-view")->setString(CString(path));
        args.findOrInsertChars("is-tab")->setInt(tab);
        return firstLine(main->runEvent(CString("change-key-focus"), &args));
    };
    EXPECT_EQ(change("ui.main.f1", 1), "");
    EXPECT_EQ(change("ui.window-shared-data", 0), ""); // no view: none
    EXPECT_EQ(change("ui.main.f1", 0), "");
    // An empty path drops the focus too, so the four calls give two pairs of focus and blur.
    EXPECT_EQ(change("", 0), "");
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"f1 focus is-tab=1", "f1 blur", "f1 focus is-tab=0", "f1 blur"}));

    EXPECT_EQ(change("ui.main.f1", 0), "");
    data->updateClock();
    // The guard is a moment on the activity clock: while it lies ahead, "focus-lost" keeps the key
    // focus, and once it has passed (0.01 back, below) the focus is dropped.
    main->setFocusLostGuardTime(data->activityTime() + 0.2); // a field opening its keyboard
    EXPECT_EQ(run(main, "focus-lost"), "");
    EXPECT_EQ(text(data->keyFocusPath()), "ui.main.f1");
    main->setFocusLostGuardTime(data->activityTime() - 0.01);
    EXPECT_EQ(run(main, "focus-lost"), "");
    EXPECT_EQ(text(data->keyFocusPath()), "");
}

TEST_F(Popups, DropsGoToTheNearestParentThatTakesThem)
{
    // Takes screen coordinates: (115, 65) less main's origin (100, 50) is (15, 15), within spot's
    // 10 to 60 on both axes.
    auto drop = [&](double x, double y)
    {
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(x);
        args.findOrInsertChars("y")->setDouble(y);
        args.findOrInsertChars("files")->setString(CString("/tmp/a.wav"));
        return firstLine(main->runEvent(CString("drop-files"), &args));
    };
    EXPECT_EQ(drop(115, 65), ""); // over spot, inside zone
    // At (260, 15) in the window this is beyond the zone's width of 200; a drop without a taker
    // still returns no error.
    EXPECT_EQ(drop(360, 65), ""); // over f1: nobody takes it
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"zone drop-files files=/tmp/a.wav"}));
}

} // namespace
