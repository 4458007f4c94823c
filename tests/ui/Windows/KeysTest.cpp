// Keys to the key-focus view (the Ctrl shortcut table, dropped keys, a disabled focus view), the host's
// wheel steps at the last pointer position, auto-click over text views and the pointer wrap at the screen's
// edges.
#include "InputTestSupport.h"

#include <chrono>
#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

// Checks how keys, wheel steps, pointer moves and auto-clicks end up at the views of a window. Two
// tests run tables against static functions of CWindowRenderer; the others use the Keys fixture,
// whose window holds a field inside p and a plain view beside it. These send events through the
// window, then compare the journal of what the views received, or the pointer state in the
// platform object and the shared data. The journal and the platform log keep their lines until
// taken or cleared, so the tests empty them before the step they measure.
TEST(WindowKeys, TheCtrlShortcutTable)
{
    struct Case
    {
        int32_t key;
        bool ctrl, shift;
        int32_t expected;
    };
    // An expected 0 means the key is dropped, as Ctrl with 'q' is. Ctrl+Shift+Z and Ctrl+Y share
    // 0xE019. 0xE002 matches Ctrl+C (0xE016) when Ctrl is down, but Ctrl+V (0xE017) when Shift is.
    // 0xE00D becomes 0 under Ctrl and keeps its code under Shift.
    const Case cases[] = {
        {'a', true, false, 0xE014},    {'A', true, false, 0xE014},    {'x', true, false, 0xE015},
        {'c', true, false, 0xE016},    {'v', true, false, 0xE017},    {'z', true, false, 0xE018},
        {'Z', true, true, 0xE019},     {'y', true, false, 0xE019},    {0xE002, true, false, 0xE016},
        {0xE004, true, false, 0xE004}, {0xE00B, true, true, 0xE00B},  {'q', true, false, 0},
        {0xE00D, true, false, 0},      {0xE00E, true, false, 0},      {0xE001, true, false, 0},
        {'\r', true, false, 0},        {0xE002, false, true, 0xE017}, {0xE00F, false, false, 0},
        {0xE010, false, true, 0},      {'q', false, false, 'q'},      {0xE00D, false, true, 0xE00D},
        {0, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWindowRenderer::translateKey(c.key, c.ctrl, c.shift), c.expected)
            << std::hex << c.key << " ctrl " << c.ctrl << " shift " << c.shift;
}

TEST(WindowKeys, TheWrapTable)
{
    const CUIRect s{0, 25, 1440, 875};
    struct Case
    {
        double px, py;
        bool moves;
        double x, y;
    };
    // A moved coordinate shifts by the rectangle's side less 140. Across, 1440 - 140 = 1300 takes
    // 1400 to 100 and 30 to 1330; down, 875 - 140 = 735 takes 880 to 145 and 50 to 785. The other
    // coordinate stays as it was.
    const Case cases[] = {{1400, 300, true, 100, 300},
                          {30, 300, true, 1330, 300},
                          {700, 880, true, 700, 145},
                          {700, 300, false, 0, 0},
                          {700, 50, true, 700, 785}};
    for (const Case& c : cases)
    {
        double x = 0, y = 0;
        ASSERT_EQ(CWindowRenderer::wrapPointer(c.px, c.py, s, x, y), c.moves) << c.px << ", " << c.py;
        // The position is compared only for rows that move, so the zeros in the 700, 300 row are
        // not checked.
        if (c.moves)
        {
            EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y)) << c.px << ", " << c.py;
        }
    }
}

class Keys : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        data->setPlatform(&platform);
        // With the window at (100, 50), field covers 110 to 210 across and 60 to 90 down, and
        // plain starts at (110, 200). The tests' pointer positions (115, 65) and (115, 205)
        // therefore lie 5 inside field and plain.
        main = inputWindow(
            ui, "main", 100, 50, 400, 300, {{"auto-click-timeout", "0.01"}},
            [&](CView* root)
            {
                CView* p = place(root, "p", 0, 0, 300, 100);
                place(p, "field", 10, 10, 100, 30, {{"is-focusable", "true"}, {"test-text-view", "true"}});
                place(root, "plain", 10, 150, 100, 30);
            });
        journal().clear();
    }
    // Returns the first error line, so "" says that the event ran without error, not that a view
    // got the key; the journal tells that.
    std::string key(int32_t code, bool ctrl, bool shift = false)
    {
        CEventArgs args;
        args.findOrInsertChars("keycode")->setInt(code);
        args.findOrInsertChars("is-ctrl")->setInt(ctrl ? 1 : 0);
        args.findOrInsertChars("is-shift")->setInt(shift ? 1 : 0);
        return firstLine(main->runEvent(CString("key-press"), &args));
    }
    void pointerAt(double x, double y)
    {
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(x);
        args.findOrInsertChars("y")->setDouble(y);
        EXPECT_EQ(firstLine(main->runEvent(CString("mouse-move"), &args)), "");
        // Drops what the move itself logged, so that the next journal holds only the step under
        // test.
        journal().clear();
    }
    CUIRecordingPlatform platform;
    CWindowRenderer* main = nullptr;
};

TEST_F(Keys, KeysReachTheFocusViewTranslated)
{
    EXPECT_EQ(key('a', true), ""); // no focus view: nothing
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.p.field"), false)), "");
    takeJournal();
    EXPECT_EQ(key('a', true), "");
    EXPECT_EQ(key('z', true, true), "");
    EXPECT_EQ(key(0xE004, true), "");
    EXPECT_EQ(key('q', true), "");
    EXPECT_EQ(key(0xE00D, true), "");
    EXPECT_EQ(key('w', false), "");
    // Six keys give four lines, because Ctrl with 'q' and with 0xE00D translate to 0. The codes
    // are decimal here: 57364 is 0xE014, 57369 is 0xE019, 57348 is 0xE004 and 119 is 'w'.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"field key-press keycode=57364 is-ctrl=1 is-shift=0",
                                                       "field key-press keycode=57369 is-ctrl=1 is-shift=1",
                                                       "field key-press keycode=57348 is-ctrl=1 is-shift=0",
                                                       "field key-press keycode=119 is-ctrl=0 is-shift=0"}));
    // Nothing to a focus view inside a disabled parent, nor in a blocked window.
    ASSERT_EQ(set(view("ui.main.p"), "is-disabled", "true"), "");
    EXPECT_EQ(key('w', false), "");
    // The parent is enabled again first, so that only the block can hold back the next key.
    ASSERT_EQ(set(view("ui.main.p"), "is-disabled", "false"), "");
    ASSERT_EQ(set(main->rootView(), "is-blocked", "1"), "");
    EXPECT_EQ(key('w', false), "");
    for (const std::string& line : takeJournal())
        EXPECT_EQ(line.find("key-press"), std::string::npos) << line;
}

TEST_F(Keys, TheHostsWheelStepArrivesAtTheLastPointer)
{
    pointerAt(115, 65);
    platform.input.x = 400; // where the system pointer is now does not count
    platform.input.shift = true;
    EXPECT_TRUE(main->onHostMouseWheel(true));  // a distance of -0.3
    EXPECT_TRUE(main->onHostMouseWheel(false)); // 0 counts as positive
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"field mouse-wheel delta=-1", "field mouse-wheel delta=1"}));
}

TEST_F(Keys, AutoClickComesOnlyOverTextViews)
{
    pointerAt(115, 65);
    // A next time below 1 s means "not armed": the clock must be past it.
    data->updateClock();
    if (data->activityTime() < 1.1)
        std::this_thread::sleep_for(std::chrono::duration<double>(1.1 - data->activityTime()));
    auto tick = [&]
    {
        // The clock is moved on before the event, because the delay is judged by activityTime and
        // not by the sleep itself.
        data->updateClock();
        EXPECT_EQ(firstLine(main->runEventNoArgs(CString("auto-click-timer"))), "");
    };
    tick(); // arms
    EXPECT_TRUE(takeJournal().empty());
    // Twice the 0.01 s time-out, so the armed click is due at the next tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tick();
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"field auto-click x=5 y=5"}));
    const double clicked = data->activityTime();
    tick(); // before the next delay has passed, unless a loaded machine took longer than the delay
    if (data->activityTime() - clicked < 0.01)
    {
        EXPECT_TRUE(takeJournal().empty());
    }
    else
        takeJournal();
    pointerAt(115, 205);
    // The delay has passed again, so the silence comes from plain not being a text view.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tick();
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(Keys, TheWrapMovesThePointerAndItsRecord)
{
    platform.screens.root = {0, 0, 1440, 900};
    platform.screens.workArea = {0, 25, 1440, 875};
    platform.screens.hasWorkArea = true;
    pointerAt(1400, 300);
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("wrap-around-mouse-cursor"))), "");
    EXPECT_EQ(std::make_pair(data->mouseX(), data->mouseY()), std::make_pair(100.0, 300.0));
    EXPECT_EQ(std::make_pair(platform.input.x, platform.input.y), std::make_pair(100.0, 300.0));
    // Emptied so that the check below sees only the second wrap, which at (700, 300) must not
    // touch the platform.
    platform.log.clear();
    pointerAt(700, 300);
    EXPECT_EQ(firstLine(main->runEventNoArgs(CString("wrap-around-mouse-cursor"))), "");
    EXPECT_TRUE(platform.log.empty());
}

} // namespace
