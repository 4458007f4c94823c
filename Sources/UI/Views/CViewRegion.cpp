/*
 * Cuts a window-pixel rectangle down to its parent's or to a sector's clip and shifts it into
 * sector coordinates. clipToParent derives clipped from own, so it must run after own changes and
 * once the parent's clipped is current; clipToSector reads that result, while toSectorRect uses
 * bounds alone.
 */
#include "CViewRegion.h"

#include "CSector.h"

namespace zek
{

bool CViewRegion::clipToSector(const CSector& sector, CPixelRect& out) const noexcept
{
    // The edges are 64-bit so that the sums cannot overflow before they are compared. With clipped
    // x 100, width 50, windowX 120 and a sector clip from 0 to 256, mx is -20, x0 is 0 and r is
    // 30, giving x 0 and width 30.
    const int64_t mx = int64_t(clipped.x) - sector.windowX;
    const int64_t my = int64_t(clipped.y) - sector.windowY;
    const int64_t x0 = mx > sector.clip.x ? mx : sector.clip.x;
    const int64_t y0 = my > sector.clip.y ? my : sector.clip.y;
    const int64_t r = mx + clipped.width;
    const int64_t b = my + clipped.height;
    const int64_t cr = int64_t(sector.clip.x) + sector.clip.width;
    const int64_t cb = int64_t(sector.clip.y) + sector.clip.height;
    const int64_t x1 = r < cr ? r : cr;
    const int64_t y1 = b < cb ? b : cb;
    // Rectangles that merely touch count as empty.
    if (x1 <= x0 || y1 <= y0)
        return false;
    out = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    return true;
}

bool CViewRegion::toSectorRect(const CSector& sector, CPixelRect& out) const noexcept
{
    if (!valid)
        return false;
    out = {bounds.x - sector.windowX, bounds.y - sector.windowY, bounds.width, bounds.height};
    return true;
}

void CViewRegion::clipToParent() noexcept
{
    // Starting again from own lets the region grow back when its parent grows; cutting the old
    // clipped could only shrink it.
    clipped = own;
    if (parent)
        intersect(clipped, parent->clipped);
}

void CViewRegion::intersect(CPixelRect& r, const CPixelRect& q) noexcept
{
    const int64_t x0 = r.x > q.x ? r.x : q.x;
    const int64_t y0 = r.y > q.y ? r.y : q.y;
    const int64_t rr = int64_t(r.x) + r.width;
    const int64_t rb = int64_t(r.y) + r.height;
    const int64_t qr = int64_t(q.x) + q.width;
    const int64_t qb = int64_t(q.y) + q.height;
    const int64_t x1 = rr < qr ? rr : qr;
    const int64_t y1 = rb < qb ? rb : qb;
    // A rectangle emptied here also empties whatever is later cut to it, because x1 can then not
    // exceed x0.
    if (x1 > x0 && y1 > y0)
        r = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    else
        r.width = r.height = 0;
}

} // namespace zek
