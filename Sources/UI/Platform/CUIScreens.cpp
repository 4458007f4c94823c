/*
 * Finds the monitor that holds a point and the part of it left by the desktop's work area. Both
 * public lookups choose an index and leave the rectangle to workAreaOf. Index -1 stands for the
 * whole root, used when no monitors are listed.
 */
#include "CUIScreens.h"

#include "CRounding.h"

#include <algorithm>
#include <cmath>

namespace zek
{

CUIRect CUIScreenList::intersect(const CUIRect& a, const CUIRect& b) noexcept
{
    // Edges are computed in 64 bits because x + width can exceed int32_t. Rectangles that only
    // touch, such as one ending at 1920 and one starting there, count as not meeting.
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (right <= left || bottom <= top)
        return CUIRect{a.x, a.y, 0, 0};
    return CUIRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

int CUIScreenList::monitorAt(int32_t x, int32_t y) const noexcept
{
    // -1 is a usable answer, the root, while -2 means that nothing holds the point; workAreaAt
    // relies on the difference.
    if (monitors.count() == 0)
        return root.contains(x, y) ? -1 : -2;
    for (int i = 0; i < monitors.count(); ++i)
    {
        if (monitors[i].rect.contains(x, y))
            return i;
    }
    return -2;
}

CUIRect CUIScreenList::workAreaOf(int index) const noexcept
{
    const CUIRect screen = index >= 0 && index < monitors.count() ? monitors[index].rect : root;
    if (hasWorkArea)
    {
        // A work area that misses this monitor altogether would leave nothing, so the full monitor
        // is used instead.
        const CUIRect cut = intersect(workArea, screen);
        if (!cut.isEmpty())
            return cut;
    }
    return screen;
}

bool CUIScreenList::workAreaAt(double x, double y, CUIRect& out) const noexcept
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    // Flooring puts -0.5 in pixel -1; truncation would move it to pixel 0, perhaps on another
    // monitor.
    const int index = monitorAt(roundToI32(std::floor(x)), roundToI32(std::floor(y)));
    if (index < -1)
        return false;
    out = workAreaOf(index);
    return true;
}

CUIRect CUIScreenList::mainWorkArea() const noexcept
{
    for (int i = 0; i < monitors.count(); ++i)
    {
        if (monitors[i].primary)
            return workAreaOf(i);
    }
    return workAreaOf(monitors.count() > 0 ? 0 : -1);
}

} // namespace zek
