// The window's scale rules (visual scale sources and bounds, pixel scale, the scale record, the update mode)
// and its placement rules (alignments, the flip above the opener, the pull back onto the screen, stored
// positions, rectangle subtraction).
#include "CUIRecordingPlatform.h"
#include "CWindowPlacement.h"
#include "CWindowScale.h"
#include "ObjectTestSupport.h"

#include <cmath>

using namespace zek;
using namespace zek::test;

namespace
{

// Checks the scale arithmetic of CWindowScale and the position arithmetic of CWindowPlacement by
// calling their functions directly, with plain numbers and no window built. Most tests walk a
// table of cases: a row's inputs go through one function, and the return value and the output
// arguments are compared with the row's expectation. The shared fixture registers a capturing
// console, so that the visual scale test can count and read what was logged. Expected values are
// often written as unreduced sums, so that a row shows which terms make up the position.
class Rules : public ::testing::Test
{
protected:
    void SetUp() override { CConsole::registerConsole(&console); }
    // The console is a member of the fixture, which is destroyed after TearDown, so it must be
    // unregistered while it still exists.
    void TearDown() override { CConsole::registerConsole(nullptr); }
    CCaptureConsole console;
};

// --- scales

TEST_F(Rules, TheVisualScaleComesFromVisualScaleOrTheStoredTextWithinItsBounds)
{
    struct Case
    {
        // 0.0 stands for no attribute: only then does the stored text count.
        double attr;
        const char* stored;
        double scale;
        bool logged;
    };
    // An attribute that is set wins (1.5 over "3"), and one that is set but out of bounds gives
    // 1.0 without trying the stored text, as in {10.5, "2"}. Both bounds, 0.1 and 10, are
    // themselves accepted. Neither source set is the normal case: 1.0 and no log line.
    const Case cases[] = {
        {1.5, "3", 1.5, false},    {0.0, "", 1.0, false},   {0.0, "1.75", 1.75, false},
        {0.0, "abc", 1.0, true},   {0.0, "0", 1.0, true},   {0.0, "0.05", 1.0, true},
        {0.0, "11", 1.0, true},    {0.0, "1e9", 1.0, true}, {0.0, "0.1", 0.1, false},
        {0.0, "10", 10.0, false},  {-2.0, "", 1.0, true},   {NAN, "2", 1.0, true},
        {INFINITY, "", 1.0, true}, {10.5, "2", 1.0, true},
    };
    for (const Case& c : cases)
    {
        // Emptied for each case, so that the count below covers this call alone.
        console.lines.clear();
        EXPECT_EQ(CWindowScale::visualScale(c.attr, CString(c.stored), CString("ui.main")), c.scale)
            << c.attr << " '" << c.stored << "'";
        EXPECT_EQ(console.lines.size(), c.logged ? 1u : 0u) << c.attr << " '" << c.stored << "'";
    }
    console.lines.clear();
    // Called for its log line only; the last argument is the path that ends the line after " // ".
    CWindowScale::visualScale(0.0, CString("abc"), CString("ui.main"));
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Visual scale 'abc' is not between 0.1 and 10: 1.0 is used. // ui.main");
}

TEST_F(Rules, ThePixelScaleFollowsTheBackingFactorAboveAHundredthOrRetinaMode)
{
    EXPECT_EQ(CWindowScale::pixelScale(2.0, false), 2.0);
    EXPECT_EQ(CWindowScale::pixelScale(0.005, false), 1.0);
    EXPECT_EQ(CWindowScale::pixelScale(0.0, false), 1.0);
    // NaN must end at 1.0 too, or it would spread into the products and inverses made from the
    // pixel scale.
    EXPECT_EQ(CWindowScale::pixelScale(NAN, false), 1.0);
    EXPECT_EQ(CWindowScale::pixelScale(1.0, true), 2.0);
    // Retina mode replaces the backing factor and does not multiply it: 3.0 gives 2.0, not 6.0.
    EXPECT_EQ(CWindowScale::pixelScale(3.0, true), 2.0);
}

TEST_F(Rules, TheRecordHoldsBothScalesAndTheirInversesAndSkipsAnUnchangedUpdate)
{
    CViewAreaScale record;
    // The total is the visual scale times the pixel scale, 1.5 * 2.0 = 3.0.
    EXPECT_TRUE(CWindowScale::updateRecord(record, 1.5, CWindowScale::pixelScale(2.0, false), true));
    EXPECT_EQ(record.pixel, 2.0);
    EXPECT_EQ(record.invPixel, 0.5);
    EXPECT_EQ(record.total, 3.0);
    EXPECT_DOUBLE_EQ(record.invTotal, 1.0 / 3.0);
    // 100 units: 300 pixels, 150 points.
    EXPECT_EQ(100.0 * record.total, 300.0);
    EXPECT_EQ(100.0 * record.total * record.invPixel, 150.0);

    // The last argument forces the update. Without it, the same two scales return false; with it,
    // they return true although nothing changed. A changed visual scale needs no force: 1.0 * 2.0
    // makes the total 2.0.
    EXPECT_FALSE(CWindowScale::updateRecord(record, 1.5, 2.0, false));
    EXPECT_TRUE(CWindowScale::updateRecord(record, 1.5, 2.0, true));
    EXPECT_TRUE(CWindowScale::updateRecord(record, 1.0, 2.0, false));
    EXPECT_EQ(record.total, 2.0);
}

TEST_F(Rules, OnlyModesOneAndTwoUpdateTheWindowScale)
{
    struct Case
    {
        const char* text; // null: no "mode"
        int32_t mode;
    };
    const Case cases[] = {{"1", 1}, {"2", 2}, {"3", 0}, {"0", 0}, {"abc", 0}, {nullptr, 0}};
    for (const Case& c : cases)
    {
        CAttrMap args;
        if (c.text)
            args.findOrInsertChars("mode")->setFromText(CString(c.text));
        // Starts at a value that no case expects, so a rejected mode passes only if the function
        // itself writes 0.
        int32_t mode = -1;
        std::string error = firstLine(CWindowScale::readUpdateMode(&args, CString("ui.w"), mode));
        EXPECT_EQ(mode, c.mode) << (c.text ? c.text : "none");
        EXPECT_EQ(error, c.mode ? "" : "Invalid mode.") << (c.text ? c.text : "none");
    }
}

// --- placement

TEST_F(Rules, AlignmentsPlaceThePopupByTheTableAndUnknownOnesAreErrors)
{
    // Opener 40 x 20 at (100, 50) in a 400 x 300 window; popup 60 x 30; base at the opener's bottom-left
    // corner on the screen (1000, 570); equal total scales, one point per pixel.
    CWindowPlacement::Opener o{{100, 50, 40, 20}, 400, 300};
    struct Case
    {
        const char* text;
        double x, y;
    };
    // The base lies at the opener's left edge and bottom, so subtracting 100 reaches the window's
    // left edge and subtracting 50 + 20 = 70 its top. "bottom-center" thus gives x = 1000 - 100 +
    // 200 - 30 = 1070, half the popup left of the window's middle. "left" puts the popup wholly
    // outside the window, at 840, and "right" starts at its right edge, 1300. "cursor" leaves the
    // base as it is.
    const Case cases[] = {
        {"bottom", 1000, 570},
        {"bottom-center", 1000 + 200 - 100 - 30, 570},
        {"bottom-local-center", 1000 + 20 - 30, 570},
        {"center", 1000 + 200 - 100 - 30, 570 + 150 - 70 - 15},
        {"center-overlay", 1000 + 20 - 30, 570 + 10 - 15},
        {"left", 1000 - 100 - 60, 570 - 70},
        {"right", 1000 + 400 - 100, 570 - 70},
        {"cursor", 1000, 570},
    };
    for (const Case& c : cases)
    {
        CWindowPlacement::Alignment a{};
        ASSERT_EQ(errText(CWindowPlacement::readAlignment(CString(c.text), CString(), a)), "") << c.text;
        double x = 0, y = 0;
        CWindowPlacement::alignToOpener(a, o, 60, 30, 1.0, 1.0, 1000, 570, x, y);
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
    }
    // At the popup's total scale 2 against the opener's 1 (k = 2) and half a point per pixel, the opener's
    // offsets double and the popup's own size halves in points.
    double x = 0, y = 0;
    CWindowPlacement::alignToOpener(CWindowPlacement::Alignment::kBottomLocalCenter, o, 60, 30, 2.0, 0.5,
                                    1000, 570, x, y);
    // 20 * 2 - 30 = 10 pixels, which are 5 points: x is 1005.
    EXPECT_EQ(x, 1000 + (20 * 2 - 30) * 0.5);
    EXPECT_EQ(y, 570);

    // Names must match exactly: a capital letter or a trailing space is an error, and so is an
    // empty text.
    for (const char* bad : {"", "top", "Bottom", "cursor "})
    {
        CWindowPlacement::Alignment a{};
        EXPECT_EQ(firstLine(CWindowPlacement::readAlignment(CString(bad), CString("ui.p"), a)),
                  std::string("Invalid window alignment '") + bad + "'");
    }
    // The popup opens 5 to the right of the pointer and 3 below it.
    CWindowPlacement::atCursor(300, 200, x, y);
    EXPECT_EQ(x, 305);
    EXPECT_EQ(y, 203);
}

TEST_F(Rules, APopupFlipsAboveItsOpenerOnlyWithRoomAbove)
{
    // Screen work area (0, 25, 1440, 875): limit 850, top margin 75. Opener window content at y 100, the
    // opener's top 400 points into it.
    CWindowPlacement::Flip f;
    f.screen = {0, 25, 1440, 875};
    f.content = {0, 100, 800, 600};
    f.openerTop = 400;
    f.height = 200;
    struct Case
    {
        const char* what;
        bool manual;
        double baseY, windowY, height;
        bool lowerHalf;
        bool moves;
        double y;
    };
    // The opener's top is at 100 + 400 = 500 on the screen, so a flipped popup 200 high lands at
    // 300. From 700 it would end at 900, past the limit 850, and flips; at 430 high it would start
    // at 70, above the margin 75, and stays. With manual coordinates the flip is measured from
    // baseY (700 - 200 = 500), and windowY and the lower half have no effect. Ending exactly at
    // 850 still fits.
    const Case cases[] = {
        {"fits below", false, 520, 520, 200, false, false, 0},
        {"within 50 of the bottom", false, 700, 700, 200, false, true, 300},
        {"opener in the lower half", false, 520, 520, 200, true, true, 300},
        {"no room above", false, 700, 700, 430, false, false, 0},
        {"manual fits", true, 650, 999, 200, true, false, 0},
        {"manual flips", true, 700, 0, 200, false, true, 500},
        {"manual no room", true, 700, 0, 640, false, false, 0},
    };
    for (const Case& c : cases)
    {
        f.manualCoords = c.manual;
        f.baseY = c.baseY;
        f.windowY = c.windowY;
        f.height = c.height;
        f.openerInLowerHalf = c.lowerHalf;
        double y = -1;
        EXPECT_EQ(CWindowPlacement::flipAboveOpener(f, y), c.moves) << c.what;
        // y is compared only after a reported move; these cases do not settle what it holds
        // otherwise.
        if (c.moves)
        {
            EXPECT_EQ(y, c.y) << c.what;
        }
    }
}

TEST_F(Rules, WindowsArePulledBackOntoTheirScreenUpperBoundFirst)
{
    const CLayoutRect s{0, 25, 1000, 800};
    struct Case
    {
        const char* what;
        CLayoutRect c;
        bool moves;
        double x, y;
    };
    // The screen ends at 1000 and 825. Sideways, a window with half its width showing stays, while
    // one with a quarter showing is moved wholly inside: 1000 - 200 = 800. The top is stricter: 25
    // of 100 points above it are enough for a move. Windows nine tenths as wide as the screen or
    // narrower than a point are left alone, however far off.
    const Case cases[] = {
        {"inside", {100, 100, 200, 100}, false, 0, 0},
        {"nine tenths wide, far off", {900, 100, 900, 100}, false, 0, 0},
        {"half off the right", {900, 100, 200, 100}, false, 0, 0},
        {"three quarters off the right", {950, 100, 200, 100}, true, 800, 100},
        {"three quarters off the left", {-150, 100, 200, 100}, true, 0, 100},
        {"above the top", {100, 0, 200, 100}, true, 100, 25},
        {"three quarters below", {100, 800, 200, 100}, true, 100, 725},
        {"smaller than a point", {5000, 100, 0.5, 100}, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        double x = -1, y = -1;
        EXPECT_EQ(CWindowPlacement::constrainToScreen(c.c, s, x, y), c.moves) << c.what;
        if (c.moves)
        {
            EXPECT_EQ(x, c.x) << c.what;
            EXPECT_EQ(y, c.y) << c.what;
        }
    }
    double x = 0, y = 0;
    // 800 x 600 pixels at half a point each are 400 x 300 points, so x = (1440 - 400) / 2 = 520.
    CWindowPlacement::centreOnScreen({0, 25, 1440, 875}, 800, 600, 0.5, x, y);
    EXPECT_EQ(x, 520);
    EXPECT_EQ(y, 25 + 287.5);
}

// Unlike the pull back above, which tolerates a window partly off its screen, this rule moves it
// for any overhang.
TEST_F(Rules, AnOpeningWindowLiesWhollyOnItsScreen)
{
    const CLayoutRect s{0, 25, 1440, 875};
    struct Case
    {
        const char* what;
        CLayoutRect c;
        bool moves;
        double x, y;
    };
    // The screen ends at 1440 and 900, so a window 300 high is raised to 600 at the lowest. For
    // the one 1000 high, 900 - 1000 = -100 lies above the screen, and the top bound 25 wins.
    const Case cases[] = {
        {"inside", {100, 100, 400, 300}, false, 100, 100},
        {"touching every edge", {0, 25, 1440, 875}, false, 0, 25},
        {"a little below the bottom", {100, 700, 400, 300}, true, 100, 600},
        {"off the right and the bottom", {1300, 800, 400, 300}, true, 1040, 600},
        {"above and left", {-50, 0, 400, 300}, true, 0, 25},
        // 454 x 1.75 points high: taller than eight tenths of the screen, still moved.
        {"the settings window at 175 %", {396, 542, 700, 794.5}, true, 396, 105.5},
        {"taller than the screen keeps its top on it", {100, 300, 400, 1000}, true, 100, 25},
    };
    for (const Case& c : cases)
    {
        double x = -1, y = -1;
        EXPECT_EQ(CWindowPlacement::keepOnScreen(c.c, s, x, y), c.moves) << c.what;
        // Compared even when nothing moves: the function must then hand back the position it was
        // given.
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, c.y) << c.what;
    }
    double x = -1, y = -1;
    EXPECT_FALSE(CWindowPlacement::keepOnScreen({100, 5000, 400, 300}, {}, x, y)) << "no screen";
}

TEST_F(Rules, StoredPositionsRoundTripWithTheParentsScaleAndStayOffMissingScreens)
{
    // Without a parent the key has one name. With one, both dashes stay even when the names are
    // empty.
    EXPECT_EQ(text(CWindowPlacement::positionKey(false, CString(), CString("plugin"))), "winpos-plugin");
    EXPECT_EQ(text(CWindowPlacement::positionKey(true, CString("plugin"), CString("settings"))),
              "winpos-plugin-settings");
    EXPECT_EQ(text(CWindowPlacement::positionKey(true, CString(), CString())), "winpos--");

    // Halves round away from zero, also below it: -40.5 becomes -41.
    EXPECT_EQ(text(CWindowPlacement::positionText(120.5, -40.5, false, 0, 0, 1)), "121 -41");
    // 200 points right of a parent at visual scale 2 is stored as 100.
    EXPECT_EQ(text(CWindowPlacement::positionText(500, 330, true, 300, 300, 2.0)), "100 15");
    // A parent scale of 0 counts as 1, so the offset 200 30 is stored undivided.
    EXPECT_EQ(text(CWindowPlacement::positionText(500, 330, true, 300, 300, 0.0)), "200 30");

    // Two screens side by side; the second's work area leaves a panel at its top.
    CUIRecordingPlatform p;
    p.screens.root = {0, 0, 2880, 900};
    p.screens.monitors.add({{0, 0, 1440, 900}, true});
    p.screens.monitors.add({{1440, -100, 1440, 900}, false});
    struct Case
    {
        const char* text;
        bool parent;
        bool restored;
        double x, y;
    };
    // The window is 200 x 100, so on the first screen it is clamped to at most 1440 - 200 = 1240
    // and 900 - 100 = 800. With a parent, the text is multiplied by the scale and added to the
    // parent's position: 300 + 100 * 2 = 500. 5000 would give 10300, off every screen, yet it is
    // restored, because the parent's screen is the one that counts. Hexadecimal numbers and
    // repeated spaces are read; one number or three are refused.
    const Case cases[] = {
        {"120 40", false, true, 120, 40},
        {"0x10  0x20", false, true, 16, 32},
        {"1400 880", false, true, 1240, 800}, // clamped onto the first screen
        {"1500 -40", false, true, 1500, -40}, // on the second screen, whose top is above the first's
        {"120 -40", false, false, 0, 0},      // off every screen
        {"120", false, false, 0, 0},
        {"1 2 3", false, false, 0, 0},
        {"", false, false, 0, 0},
        {"100 15", true, true, 500, 330},   // from the parent at (300, 300), visual scale 2
        {"5000 15", true, true, 1240, 330}, // clamped onto the parent's screen
    };
    for (const Case& c : cases)
    {
        double x = -1, y = -1;
        EXPECT_EQ(
            CWindowPlacement::restorePosition(CString(c.text), p, 200, 100, c.parent, 300, 300, 2.0, x, y),
            c.restored)
            << c.text;
        if (c.restored)
        {
            EXPECT_EQ(x, c.x) << c.text;
            EXPECT_EQ(y, c.y) << c.text;
        }
    }
    // A parent off every screen restores nothing.
    double x = 0, y = 0;
    EXPECT_FALSE(CWindowPlacement::restorePosition(CString("1 1"), p, 200, 100, true, 300, 5000, 1.0, x, y));
}

TEST_F(Rules, SubtractingLeavesTheStripsAroundTheHole)
{
    // Hides the text() helper used by the other tests. Rectangles are joined in list order, so the
    // comparison also fixes the order of the strips.
    auto text = [](const CArray<CPixelRect, 8>& list)
    {
        std::string out;
        for (const CPixelRect& r : list)
            out += "(" + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) +
                   " " + std::to_string(r.height) + ")";
        return out;
    };
    struct Case
    {
        CPixelRect a, b;
        const char* rest;
    };
    // The order is left, right, top, bottom. The side strips take the full height, and the other
    // two only the hole's width, so no strips overlap: 4000 + 4000 + 600 + 1200 is 10000 less the
    // hole's 200. A hole that only touches the edge leaves the rectangle whole, one that covers it
    // leaves nothing, and one that sticks out is cut to the rectangle first.
    const Case cases[] = {
        {{0, 0, 100, 100}, {40, 30, 20, 10}, "(0 0 40 100)(60 0 40 100)(40 0 20 30)(40 40 20 60)"},
        {{0, 0, 100, 100}, {-5, -5, 200, 200}, ""},
        {{0, 0, 100, 100}, {100, 0, 10, 10}, "(0 0 100 100)"},
        {{0, 0, 100, 100}, {50, -10, 100, 50}, "(0 0 50 100)(50 40 50 60)"},
        {{10, 10, 50, 50}, {0, 0, 30, 100}, "(30 10 30 50)"},
    };
    for (const Case& c : cases)
    {
        CArray<CPixelRect, 8> out;
        out.add({1, 2, 3, 4}); // appended after what is there
        CWindowPlacement::subtractRect(c.a, c.b, out);
        EXPECT_EQ(text(out), std::string("(1 2 3 4)") + c.rest);
    }
}

} // namespace
