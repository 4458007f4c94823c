// The drag and pointer scripts that run both over window stand-ins (DragInfoTest, WindowServicesTest) and on
// real windows of the X11 fixture (tests/ui/Windows/X11DragScriptsTest.cpp): pointer moves with the drag's
// expected delta and position after each update, the gains at pixel scales 1 and 2, the limits, the
// pointer hidden at the first update and put back at the press point, the wrap at the screen's left edge,
// and a view's pointer positions and moves. Positions are window pixels unless named screen points. The
// screen of both rigs is 1440 x 900 with no reserved strip.
#pragma once

#include <vector>

namespace zek::test::dragscripts
{

// The screen both rigs run on.
inline constexpr double kScreenWidth = 1440.0;
inline constexpr double kScreenHeight = 900.0;

// One pointer move along the drag's main axis (window pixels) and the first target's delta and position
// after the update that follows it.
struct DragStep
{
    double move;
    double delta;
    double position;
};

// A pointer move of (moveX, moveY) screen points at a pixel scale, with gains on the first target and a
// second target's x gain: the deltas that result.
struct DragGainCase
{
    double pixelScale;
    double gainX, gainY, secondGainX;
    double moveX, moveY; // screen points
    double deltaX, deltaY, secondDeltaX;
};
inline const std::vector<DragGainCase> kDragGainCases = {
    {2.0, 2.0, 0.5, -1.0, 3.0, 4.0, 12.0, 4.0, -6.0}, // one screen point is two window pixels
    {1.0, 2.0, 0.5, -1.0, 3.0, 4.0, 6.0, 2.0, -3.0},
};

// Limits set on a drag: both ends of its axis, or one end from the position the steps before reached.
enum class DragLimit
{
    kAxis,
    kFromValue,
};
struct DragLimitScript
{
    const char* name;
    bool vertical;
    DragLimit limit;
    double low, high;             // kAxis
    std::vector<DragStep> before; // kFromValue: the steps that reach the limit's value
    std::vector<DragStep> after;
};
inline const std::vector<DragLimitScript> kDragLimitScripts = {
    {"two-sided horizontal",
     false,
     DragLimit::kAxis,
     0.0,
     10.0,
     {},
     {
         {8.0, 8.0, 8.0},
         {5.0, 2.0, 10.0}, // ends on the limit (not 12)
         {3.0, 0.0, 10.0},
         {-4.0, 0.0, 10.0},  // raw 12: still beyond
         {-3.0, -3.0, 7.0},  // raw 9: deltas follow again
         {-12.0, -7.0, 0.0}, // raw -3: the lower limit
         {-2.0, 0.0, 0.0},
     }},
    {"two-sided vertical",
     true,
     DragLimit::kAxis,
     -5.0,
     5.0,
     {},
     {{-7.0, -5.0, -5.0}, {-1.0, 0.0, -5.0}, {3.0, 3.0, -2.0}}},
    // One side: the position is clamped, the delta kept.
    {"upper from the value",
     false,
     DragLimit::kFromValue,
     0.0,
     0.0,
     {{3.0, 3.0, 3.0}},
     {{5.0, 5.0, 3.0}, {-1.0, -1.0, 2.0}}},
    {"lower from the value",
     true,
     DragLimit::kFromValue,
     0.0,
     0.0,
     {{-2.0, -2.0, -2.0}},
     {{-4.0, -4.0, -2.0}}},
};

// A drag that hides the pointer and restores it: pressed at (pressX, pressY), moved down by moveY pixels
// moveCount times (the pointer hidden at the first update only); at its end the pointer is shown again at
// the press point.
struct DragHideScript
{
    double pressX, pressY;
    double moveY;
    int moveCount;
};
inline constexpr DragHideScript kDragHideScript = {30.0, 20.0, 15.0, 2};

// A wrap with the window's content at the screen's left edge: the pointer at startX (window pixels, scale
// 1) moves by firstMove to within 70 points of the left edge; the wrap puts it 70 points inside the right
// edge (wrappedX, screen points) and is no movement; a move after it counts as usual.
struct DragWrapScript
{
    double startX;
    double firstMove;
    double wrappedX;
    double afterMove;
};
inline constexpr DragWrapScript kDragWrapScript = {100.0, -60.0, 100.0 - 60.0 + kScreenWidth - 140.0, -5.0};

// A view's pointer services at pixel scales 1 and 2: the view "v" of viewW x viewH design units placed
// below a spacer of spacerH; a window moved since its position was read to (movedX, originY) on the screen;
// a move by (moveX, moveY) view pixels from the window's origin and a local move by (localX, localY) from
// the view's total rectangle.
struct ViewPointerScript
{
    double pixelScales[2];
    double spacerH;
    double viewW, viewH;
    double movedX;
    double moveX, moveY;
    double localX, localY;
};
inline constexpr ViewPointerScript kViewPointerScript = {{1.0, 2.0}, 20.0, 300.0, 40.0, 300.0,
                                                         10.0,       20.0, 4.0,   6.0};

} // namespace zek::test::dragscripts
