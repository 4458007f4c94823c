// A rectangle of the layout in window pixels: x and y the top-left corner, w and h the extent (doubles).
#pragma once

#include "CRounding.h"

namespace zek
{

struct CLayoutRect
{
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;

    // True when all four numbers are nearly equal (Core's nearlyEqual): the layout's "unchanged".
    bool nearlyEquals(const CLayoutRect& o) const noexcept
    {
        return nearlyEqual(x, o.x) && nearlyEqual(y, o.y) && nearlyEqual(w, o.w) && nearlyEqual(h, o.h);
    }

    // True when both extents are at least 1e-5: only such a rectangle is clipped or spread.
    bool hasArea() const noexcept { return w >= 1e-5 && h >= 1e-5; }

    // Intersects this rectangle with q when it has an area. An empty overlap leaves x and y and sets w and h
    // to 0.
    void intersect(const CLayoutRect& q) noexcept
    {
        if (!hasArea())
            return;
        const double nx = x > q.x ? x : q.x;
        const double ny = y > q.y ? y : q.y;
        const double right = x + w < q.x + q.w ? x + w : q.x + q.w;
        const double bottom = y + h < q.y + q.h ? y + h : q.y + q.h;
        const double nw = right - nx;
        const double nh = bottom - ny;
        if (nw > 0.0 && nh > 0.0)
        {
            x = nx;
            y = ny;
            w = nw;
            h = nh;
            return;
        }
        w = 0.0;
        h = 0.0;
    }
};

} // namespace zek
