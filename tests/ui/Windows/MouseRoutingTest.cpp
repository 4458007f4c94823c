// Mouse routing as scripts of window events on a fixture: a main window (at (100, 50), its root view
// click-through) with a plain button, a box with a child, an intercepting view, a text view, a focusable
// view and a drop-down opener; the drop-down popup (opened by the script) and a helper window. Each script
// line is one window event; the journal keeps what the views got, without the hover events.
#include "InputTestSupport.h"

#include <sstream>

using namespace zek;
using namespace zek::test;

namespace
{

// Plays short scripts of mouse events against a small set of windows and compares what the views
// received. Each Script becomes one parameterized test: Routing builds the windows, run turns each
// text line into a window event, a popup or an attribute change, and routed returns the remaining
// journal without hover lines. The comparison comes after the last line, so it covers the order of
// events over the whole script. A popup line has to come before any line marked @popup, since that
// pointer is null until then.
struct Script
{
    // Also serves as the test's name, so it must be unique and made of letters and digits.
    const char* id;
    std::vector<std::string> lines;
    std::vector<std::string> journal;
};

class Routing : public InputFixture, public ::testing::WithParamInterface<Script>
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // Scripts use screen positions, so add (100, 50) to the places below: btn starts at (110,
        // 60), box at (110, 100), its child at (120, 110), icpt at (220, 60), text at (280, 60),
        // other at (350, 60) and opener at (110, 250). A press at 115 65 thus reaches btn as x=5
        // y=5.
        main = inputWindow(
            ui, "main", 100, 50, 400, 300, {{"is-click-through", "true"}},
            [&](CView* root)
            {
                place(root, "btn", 10, 10, 50, 30);
                CView* box = place(root, "box", 10, 50, 100, 60);
                place(box, "child", 10, 10, 30, 30);
                place(root, "icpt", 120, 10, 50, 30, {{"is-intercepting", "true"}});
                place(root, "text", 180, 10, 60, 30, {{"test-text-view", "true"}, {"is-focusable", "true"}});
                place(root, "other", 250, 10, 60, 30, {{"is-focusable", "true"}});
                place(root, "opener", 10, 200, 80, 20, {{"is-focusable", "true"}});
            });
        helper = inputWindow(ui, "helper", 600, 50, 200, 100, {{"is-helper-window", "true"}},
                             [&](CView* root) {
                                 place(root, "hbtn", 10, 10, 50, 30, {{"is-focusable", "true"}});
                             });
        // Building the windows may log lines too; the scripts' expected journals start after it.
        journal().clear();
    }

    void run(const std::string& line)
    {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        CWindowRenderer* w = main;
        CEventArgs args;
        std::string event;
        if (cmd == "press" || cmd == "release")
        {
            std::string b;
            double x = 0, y = 0;
            in >> b >> x >> y;
            // L and R are sent as their character codes and anything else as a number, so "press
            // 2" sends button 2. std::stoi throws on text that is not a number.
            const int32_t code = b == "L" ? 'L' : b == "R" ? 'R' : std::stoi(b);
            event = "mouse-button";
            args.findOrInsertChars("button")->setInt(code);
            args.findOrInsertChars("is-button-down")->setInt(cmd == "press" ? 1 : 0);
            args.findOrInsertChars("x")->setDouble(x);
            args.findOrInsertChars("y")->setDouble(y);
            // Flags may follow in any order, and an unknown one is ignored. Without a window flag
            // the event goes to main.
            for (std::string flag; in >> flag;)
            {
                if (flag == "sim")
                    args.findOrInsertChars("is-right-click-simulated")->setInt(1);
                else if (flag == "x1")
                {
                    // Changes the event's name but leaves the button argument in place, so "press
                    // 4 115 65 x1" carries both button=4 and xbutton=1.
                    event = "mouse-xbutton";
                    args.findOrInsertChars("xbutton")->setInt(1);
                }
                else if (flag == "@helper")
                    w = helper;
                else if (flag == "@popup")
                    w = popup;
            }
        }
        else if (cmd == "move" || cmd == "wheel")
        {
            int delta = 0;
            // The wheel's delta stands before the position: "wheel -3 160 150" is -3 at (160,
            // 150).
            if (cmd == "wheel")
                in >> delta;
            double x = 0, y = 0;
            in >> x >> y;
            event = cmd == "move" ? "mouse-move" : "mouse-wheel";
            args.findOrInsertChars("x")->setDouble(x);
            args.findOrInsertChars("y")->setDouble(y);
            // A move leaves delta at 0 and so carries no such argument.
            if (delta)
                args.findOrInsertChars("delta")->setInt(delta);
            for (std::string flag; in >> flag;)
                if (flag == "@popup")
                    w = popup;
        }
        else if (cmd == "exit")
            event = "mouse-exit";
        else if (cmd == "popup")
        {
            // Its top edge at 270 meets the opener's bottom edge (250 + 20), so the two do not
            // overlap: (115, 255) is over the opener and (120, 280) over the item, at x=10 y=10.
            popup = inputWindow(ui, "dd", 110, 270, 100, 60,
                                {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}},
                                [&](CView* root) { place(root, "item", 0, 0, 100, 30); });
            return;
        }
        else if (cmd == "set")
        {
            std::string path, attr, value;
            in >> path >> attr >> value;
            // A failed ASSERT_EQ returns from run only; the loop in the test still plays the lines
            // that follow.
            ASSERT_EQ(set(ui->findObject(CString(path.c_str())), attr.c_str(), value.c_str()), "");
            return;
        }
        // An exit line arrives here with no arguments and goes to main.
        EXPECT_EQ(firstLine(w->runEvent(CString(event.c_str()), &args)), "") << line;
    }
    // The journal without the hover events.
    std::vector<std::string> routed()
    {
        std::vector<std::string> out;
        // "mouse-top-exit" needs its own test, as it does not contain "mouse-exit".
        for (const std::string& l : takeJournal())
            if (l.find("mouse-enter") == std::string::npos && l.find("mouse-exit") == std::string::npos &&
                l.find("mouse-top-exit") == std::string::npos)
                out.push_back(l);
        return out;
    }

    CWindowRenderer* main = nullptr;
    CWindowRenderer* helper = nullptr;
    CWindowRenderer* popup = nullptr;
};

TEST_P(Routing, Script)
{
    for (const std::string& line : GetParam().lines)
        run(line);
    EXPECT_EQ(routed(), GetParam().journal);
}

// Positions in the journal are relative to the receiving view, even outside it: icpt starts at
// (220, 60), so a move to 50 20 reads x=-170 y=-40. Wheel steps keep only their sign, -3 giving -1
// and 2 giving 1. A missing line matters as much as a present one: in TheSameButtonAgainRestarts
// btn gets neither a cancel nor a release, and a helper window's focusable hbtn gets no focus
// line. The point 450 300 lies inside main but on none of its placed views.
const Script kScripts[] = {
    {"DragOutCancels",
     {"press L 115 65", "move 355 65", "release L 355 65"},
     {"btn mouse-press x=5 y=5", "other mouse-move x=5 y=5", "btn mouse-cancel"}},
    {"ReleaseOverAChildCancelsThenReleases",
     {"press L 160 150", "release L 125 115"},
     {"box mouse-press x=50 y=50", "box mouse-cancel", "box mouse-release"}},
    {"AnInterceptingViewKeepsEveryMove",
     {"press L 225 65", "move 355 65", "move 50 20", "exit", "release L 50 20"},
     {"icpt mouse-press x=5 y=5", "icpt mouse-move x=135 y=5", "icpt mouse-move x=-170 y=-40",
      "icpt mouse-release"}},
    {"ASecondButtonIsIgnored",
     {"press L 115 65", "press R 355 65", "release R 355 65", "release L 115 65"},
     {"btn mouse-press x=5 y=5", "btn mouse-release"}},
    {"TheSameButtonAgainRestarts",
     {"press L 115 65", "press L 160 150", "release L 160 150"},
     {"btn mouse-press x=5 y=5", "box mouse-press x=50 y=50", "box mouse-release"}},
    {"ASimulatedRightClickGivesTheRPair",
     {"press R 115 65 sim", "release L 115 65"},
     {"btn mouse-press-r", "btn mouse-release-r"}},
    {"TheMiddleButtonGivesTheRPairAndNoFocus",
     {"press 2 285 65", "release 2 285 65"},
     {"text mouse-press-r", "text mouse-release-r"}},
    {"AnExtraButton",
     {"press 4 115 65 x1", "release 4 115 65 x1"},
     {"btn mouse-xbutton-press xbutton=1", "btn mouse-xbutton-release xbutton=1"}},
    {"ALeftPressFocusesATextViewARightPressDoesNot",
     {"press R 285 65", "release R 285 65", "press L 285 65", "release L 285 65", "press R 355 65",
      "release R 355 65"},
     {"text mouse-press-r", "text mouse-release-r", "text focus is-tab=0", "text mouse-press x=5 y=5",
      "text mouse-release", "text blur", "other focus is-tab=0", "other mouse-press-r",
      "other mouse-release-r"}},
    {"AHelperWindowGivesNoFocus",
     {"press L 615 65 @helper", "release L 615 65 @helper"},
     {"hbtn mouse-press x=5 y=5", "hbtn mouse-release"}},
    {"TheDropDownsReleaseOverItsOpenerIsSwallowed",
     {"press L 115 255", "popup", "release L 115 255"},
     {"opener focus is-tab=0", "opener mouse-press x=5 y=5"}},
    {"UnlessTheOpenerDisablesIt",
     {"set ui.main.opener is-drop-down-behavior-disabled true", "press L 115 255", "popup",
      "release L 115 255"},
     {"opener focus is-tab=0", "opener mouse-press x=5 y=5", "opener mouse-release"}},
    {"DraggingFromTheOpenerReleasesOnTheItem",
     {"press L 115 255", "popup", "move 120 280 @popup", "release L 120 280 @popup"},
     {"opener focus is-tab=0", "opener mouse-press x=5 y=5", "item mouse-move x=10 y=10",
      "item mouse-release"}},
    {"AnOutsidePressClosesThePopupAndIsDelivered",
     {"popup", "press L 115 65", "release L 115 65"},
     {"dd close-window", "btn mouse-press x=5 y=5", "btn mouse-release"}},
    {"EmptySpaceClosesThePopupAndReachesNobody",
     {"popup", "press L 450 300", "release L 450 300"},
     {"dd close-window"}},
    {"BlockedWindowsGetNothing",
     {"set ui.main is-blocked 1", "press L 115 65", "release L 115 65", "wheel 1 115 65", "move 115 65"},
     {}},
    {"TheWheelReachesTheViewUnderThePointer",
     {"wheel -3 160 150", "wheel 2 125 115"},
     {"box mouse-wheel delta=-1", "child mouse-wheel delta=1"}},
};

// Names each test after its script's id instead of its index, so reordering the table renames
// nothing.
INSTANTIATE_TEST_SUITE_P(Windows, Routing, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& info)
                         { return std::string(info.param.id); });

} // namespace
