// The rules that place a window on the screen, in points with the origin at the top-left corner of the main
// screen and y growing downwards: a popup's position against the view that opened it by a named alignment,
// the flip of a popup above its opener when there is no room below, the pull of a window back onto its
// screen, the main window centred on the main screen, and the window positions stored as settings items
// ("winpos-" + [parent id + "-"] + id, the text "X Y"). Also the rectangle subtraction of the paint pass.
//
// Sizes of windows come in window pixels with the points-per-pixel factor p (entry 1 of the scale record);
// k is this window's total scale divided by its opener's. Clamps to a screen apply the upper bound first,
// so a window larger than its screen keeps its top-left corner on it.
//
// Life cycle: stateless rules. Threads: any. Failure: an unknown alignment is an error record naming the
// value; stored texts that are not two integers, and positions off every screen, restore nothing.
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CLayoutRect.h"
#include "CLinearBitmap.h"
#include "CString.h"
#include "CUIPlatform.h"

#include <cstdint>

namespace zek
{

class CWindowPlacement
{
public:
    enum class Alignment
    {
        kBottom,
        kBottomCenter,
        kBottomLocalCenter,
        kCenter,
        kCenterOverlay,
        kLeft,
        kRight,
        kCursor,
    };

    // What the alignment needs of the opener and of the window.
    struct Opener
    {
        CLayoutRect rect;     // the opener view in its window, pixels
        double windowW = 0.0; // the opener window's root-view size, pixels
        double windowH = 0.0;
    };

    // What the flip above the opener needs, in points.
    struct Flip
    {
        bool manualCoords = false;      // the opener gave an explicit position
        double baseY = 0.0;             // y of the opener's corner the popup was given
        double windowY = 0.0;           // y of the popup now
        double height = 0.0;            // the popup's height
        CLayoutRect screen;             // the work area of the opener window's screen
        CLayoutRect content;            // the opener window's content rectangle on the screen
        double openerTop = 0.0;         // the opener's top edge in its window, in the popup's points
        bool openerInLowerHalf = false; // the opener's vertical centre lies below its window's middle
    };

    // --- alignment
    // The alignment of a "window-alignment" text; an unknown or empty text is an error naming it.
    [[nodiscard]] static CErrorRecord* readAlignment(const CString& text, const CString& owner,
                                                     Alignment& out) noexcept;
    // The pointer position plus (5, 3).
    static void atCursor(double pointerX, double pointerY, double& x, double& y) noexcept;
    // The position of a window of w x h pixels aligned against its opener: base + the table's offset x k plus
    // the window's own offset, in points (x p). "bottom" and "cursor" give the base itself.
    static void alignToOpener(Alignment a, const Opener& opener, double w, double h, double k, double p,
                              double baseX, double baseY, double& x, double& y) noexcept;
    // The new y of a popup flipped above its opener: true when it moves (there is room above, 50 points from
    // the screen's top), false when it stays.
    static bool flipAboveOpener(const Flip& f, double& y) noexcept;
    // The main window centred on the main screen's work area m (w x h pixels).
    static void centreOnScreen(const CLayoutRect& m, double w, double h, double p, double& x,
                               double& y) noexcept;

    // --- back onto the screen
    // A window whose content rectangle c (points) hangs too far off its screen's work area s: true with the
    // position it moves to. Windows over 0.8 of the screen in either axis, or below 1 x 1, stay; a window
    // whose top is on the screen may hang up to two thirds of its width or height off the sides and bottom.
    static bool constrainToScreen(const CLayoutRect& c, const CLayoutRect& s, double& x, double& y) noexcept;
    // A window opening at c (points) lies wholly on the work area s: true with the position it moves to when
    // any part of it hangs off. One larger than the work area keeps its top-left corner on it.
    static bool keepOnScreen(const CLayoutRect& c, const CLayoutRect& s, double& x, double& y) noexcept;

    // --- stored positions
    // "winpos-" + (with a parent: its id + "-") + id.
    static CString positionKey(bool hasParent, const CString& parentId, const CString& id) noexcept;
    // The text of a position: x and y rounded half away from zero, as decimal integers joined by one space.
    // With a parent the offset from it divided by its visual scale (not positive or not finite: 1).
    static CString positionText(double x, double y, bool hasParent, double parentX, double parentY,
                                double parentVisualScale) noexcept;
    // Reads a stored text back to a position for a window of width x height points: the two integers (0x
    // hexadecimal too), from the parent times its visual scale when it has one, clamped onto the work area
    // of the screen that holds the parent (with a parent) or the position (without). False, nothing to
    // restore, for a text that is not two pieces or a point on no screen.
    static bool restorePosition(const CString& text, CUIPlatform& screens, double width, double height,
                                bool hasParent, double parentX, double parentY, double parentVisualScale,
                                double& x, double& y) noexcept;

    // --- the paint pass
    // Appends what remains of a after removing b: a itself when they do not overlap, else the left and the
    // right strip and, over the middle columns, the top and the bottom strip, each when not empty.
    static void subtractRect(const CPixelRect& a, const CPixelRect& b, CArray<CPixelRect, 8>& out) noexcept;
};

} // namespace zek
