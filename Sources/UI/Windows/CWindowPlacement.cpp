/*
 * Works out window positions as plain arithmetic on the numbers passed in; nothing here moves a
 * window or keeps state between calls. The window renderer feeds it sizes and screen areas and
 * applies the x and y that come back. Alignment gives a first position, the flip may replace its
 * y, and the screen rules then pull the result back into view. The functions that return bool use
 * false for "leave the window where it is". positionText and restorePosition are a pair and must
 * keep the same text form and scale rule.
 */
#include "CWindowPlacement.h"

#include "CRounding.h"
#include "CStringList.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{

struct AlignmentName
{
    const char* text;
    CWindowPlacement::Alignment value;
};

// Searched in order for an exact match of the whole text. A new alignment needs a row here and a
// case in alignToOpener.
const AlignmentName kAlignments[] = {
    {"bottom", CWindowPlacement::Alignment::kBottom},
    {"bottom-center", CWindowPlacement::Alignment::kBottomCenter},
    {"bottom-local-center", CWindowPlacement::Alignment::kBottomLocalCenter},
    {"center", CWindowPlacement::Alignment::kCenter},
    {"center-overlay", CWindowPlacement::Alignment::kCenterOverlay},
    {"left", CWindowPlacement::Alignment::kLeft},
    {"right", CWindowPlacement::Alignment::kRight},
    {"cursor", CWindowPlacement::Alignment::kCursor},
};

// The tolerated overhang of a window past its screen's edges, as a part of its size.
constexpr double kOverhang = 0.6666666666666666;
// The room a flipped popup keeps from the screen's bottom and top.
constexpr double kFlipMargin = 50.0;

// v clamped to [low, high], the upper bound applied first.
double clampUpperFirst(double v, double low, double high) noexcept
{
    // A window wider than its screen makes high smaller than low, and low must win: v 100, low 0,
    // high -200 gives -200, then 0. std::clamp is undefined for such bounds.
    return std::max(std::min(v, high), low);
}

double usableScale(double scale) noexcept
{
    // A NaN scale fails the first comparison, so it becomes 1 as zero, negative and infinite ones
    // do; positionText can then divide by the result.
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

} // namespace

CErrorRecord* CWindowPlacement::readAlignment(const CString& text, const CString& owner,
                                              Alignment& out) noexcept
{
    for (const AlignmentName& a : kAlignments)
    {
        if (text.equalsChars(a.text))
        {
            out = a.value;
            return nullptr;
        }
    }
    return makeError(nullptr, ZEK_HERE, owner,
                     "@zekstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'", text);
}

void CWindowPlacement::atCursor(double pointerX, double pointerY, double& x, double& y) noexcept
{
    x = pointerX + 5.0;
    y = pointerY + 3.0;
}

void CWindowPlacement::alignToOpener(Alignment a, const Opener& opener, double w, double h, double k,
                                     double p, double baseX, double baseY, double& x, double& y) noexcept
{
    const CLayoutRect& o = opener.rect;
    double dx = 0.0, ox = 0.0, dy = 0.0, oy = 0.0;
    // dx and dy are measured in the opener window's pixels, ox and oy in the new window's own
    // pixels, so only the first pair is multiplied by k below. An offset a case leaves at 0 keeps
    // the base on that axis.
    switch (a)
    {
        case Alignment::kBottomCenter:
            dx = opener.windowW / 2.0 - o.x;
            ox = -w / 2.0;
            break;
        case Alignment::kBottomLocalCenter:
            dx = o.w / 2.0;
            ox = -w / 2.0;
            break;
        case Alignment::kCenter:
            dx = opener.windowW / 2.0 - o.x;
            ox = -w / 2.0;
            dy = opener.windowH / 2.0 - (o.y + o.h);
            oy = -h / 2.0;
            break;
        case Alignment::kCenterOverlay:
            dx = o.w / 2.0;
            ox = -w / 2.0;
            dy = o.h / 2.0;
            oy = -h / 2.0;
            break;
        case Alignment::kLeft:
            dx = -o.x;
            ox = -w;
            dy = -(o.y + o.h);
            break;
        case Alignment::kRight:
            dx = opener.windowW - o.x;
            dy = -(o.y + o.h);
            break;
        case Alignment::kBottom:
        case Alignment::kCursor:
            break;
    }
    // For "bottom-local-center" with an opener 200 wide, a popup 300 wide, k 1, p 0.5 and baseX
    // 100: (100 - 150) * 0.5 is -25, so x is 75 and both centres meet at 150.
    x = baseX + (dx * k + ox) * p;
    y = baseY + (dy * k + oy) * p;
}

bool CWindowPlacement::flipAboveOpener(const Flip& f, double& y) noexcept
{
    const double limit = f.screen.y + f.screen.h - kFlipMargin;
    double top = 0.0;
    if (f.manualCoords)
    {
        // With a screen from 0 to 1000 the limit is 950: baseY 800 and height 200 would end at
        // 1000, so the popup is tried at 600.
        if (f.baseY + f.height <= limit)
            return false;
        top = f.baseY - f.height;
    }
    else
    {
        // An opener in the lower half of its window flips the popup even when there is room below.
        if (!(f.windowY + f.height > limit || f.openerInLowerHalf))
            return false;
        top = f.content.y + f.openerTop - f.height;
    }
    // Without room above, the popup stays below, even if it is cut off there. The negated
    // comparison also rejects a NaN.
    if (!(top >= f.screen.y + kFlipMargin))
        return false;
    y = top;
    return true;
}

void CWindowPlacement::centreOnScreen(const CLayoutRect& m, double w, double h, double p, double& x,
                                      double& y) noexcept
{
    x = m.x + (m.w - w * p) / 2.0;
    y = m.y + (m.h - h * p) / 2.0;
}

bool CWindowPlacement::constrainToScreen(const CLayoutRect& c, const CLayoutRect& s, double& x,
                                         double& y) noexcept
{
    // The negated test also turns away NaN sizes.
    if (!(c.w <= 0.8 * s.w && c.h <= 0.8 * s.h && c.w >= 1.0 && c.h >= 1.0))
        return false;
    // The top edge has no tolerance, the other three have. On a screen 1000 wide, a window 300
    // wide stays at x 890 (190 over, 200 allowed) but at 910 goes back to 700.
    if (c.y >= s.y && c.x + c.w - (s.x + s.w) <= kOverhang * c.w &&
        c.y + c.h - (s.y + s.h) <= kOverhang * c.h && c.x - s.x >= -kOverhang * c.w)
        return false;
    // Once a limit is passed the window is brought wholly onto the screen, not just back to the
    // tolerated overhang.
    return keepOnScreen(c, s, x, y);
}

bool CWindowPlacement::keepOnScreen(const CLayoutRect& c, const CLayoutRect& s, double& x, double& y) noexcept
{
    if (!(s.w >= 1.0 && s.h >= 1.0))
        return false;
    // x and y are written even when the result is false; callers must go by the result.
    x = clampUpperFirst(c.x, s.x, s.x + s.w - c.w);
    y = clampUpperFirst(c.y, s.y, s.y + s.h - c.h);
    return !(nearlyEqual(x, c.x) && nearlyEqual(y, c.y));
}

CString CWindowPlacement::positionKey(bool hasParent, const CString& parentId, const CString& id) noexcept
{
    // Storing and restoring both build their key here. Changing the form loses the positions users
    // have already stored.
    CString key("winpos-");
    if (hasParent)
    {
        key.append(parentId);
        key.append("-");
    }
    key.append(id);
    return key;
}

CString CWindowPlacement::positionText(double x, double y, bool hasParent, double parentX, double parentY,
                                       double parentVisualScale) noexcept
{
    if (hasParent)
    {
        // A parent at 100 with scale 2 and a window at 400 store 150; restorePosition gets back
        // 100 + 150 * 2 = 400. Dividing keeps the offset usable after the scale has changed.
        const double scale = usableScale(parentVisualScale);
        x = (x - parentX) / scale;
        y = (y - parentY) / scale;
    }
    CString text = CString::fromInt(roundToI32(x));
    text.append(" ");
    text.append(CString::fromInt(roundToI32(y)));
    return text;
}

bool CWindowPlacement::restorePosition(const CString& text, CUIPlatform& screens, double width, double height,
                                       bool hasParent, double parentX, double parentY,
                                       double parentVisualScale, double& x, double& y) noexcept
{
    if (text.isEmpty())
        return false;
    CUIRect area;
    // With a parent its corner picks the screen, so a child stored far outside is clamped onto the
    // parent's screen.
    if (hasParent && !screens.monitorWorkAreaAt(parentX, parentY, area))
        return false;
    CStringList pieces;
    if (!text.split(pieces, ' ', true, true) || pieces.count() != 2)
        return false;
    double px = double(pieces[0].toInt(0));
    double py = double(pieces[1].toInt(0));
    if (hasParent)
    {
        const double scale = usableScale(parentVisualScale);
        px = parentX + px * scale;
        py = parentY + py * scale;
    }
    else if (!screens.monitorWorkAreaAt(px, py, area))
        return false;
    // x and y are written only here, so a false result leaves the caller's values alone. A window
    // 400 wide stored at 900 on an area from 0 to 1000 comes back at 600.
    x = clampUpperFirst(px, double(area.x), double(area.x) + double(area.width) - width);
    y = clampUpperFirst(py, double(area.y), double(area.y) + double(area.height) - height);
    return true;
}

void CWindowPlacement::subtractRect(const CPixelRect& a, const CPixelRect& b,
                                    CArray<CPixelRect, 8>& out) noexcept
{
    // 64-bit edges, because x + width can overflow 32 bits.
    const int64_t ax = a.x, ay = a.y, ar = ax + a.width, ab = ay + a.height;
    const int64_t bx = b.x, by = b.y, br = bx + b.width, bb = by + b.height;
    // Rectangles that only share an edge do not overlap, so a is kept whole.
    if (!(ar > bx && ab > by && br > ax && bb > ay))
    {
        out.add(a);
        return;
    }
    auto put = [&out](int64_t x, int64_t y, int64_t r, int64_t bottom)
    {
        if (r > x && bottom > y)
            out.add(CPixelRect{int32_t(x), int32_t(y), int32_t(r - x), int32_t(bottom - y)});
    };
    // The side strips take the full height and the other two only the columns between them, so no
    // pixel is given twice. 100 x 100 at (0, 0) less 40 x 50 at (20, 30) leaves 20 x 100, 40 x
    // 100, 40 x 30 and 40 x 20. When b covers a, nothing is added.
    if (ax < bx)
        put(ax, ay, bx, ab);
    if (ar > br)
        put(br, ay, ar, ab);
    const int64_t left = std::max(ax, bx), right = std::min(ar, br);
    if (by > ay)
        put(left, ay, right, by);
    if (ab > bb)
        put(left, bb, right, ab);
}

} // namespace zek
