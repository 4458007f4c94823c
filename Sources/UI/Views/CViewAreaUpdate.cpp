// The view's side of the layout: new rectangles become regions, sector-map moves, window bounds, listeners'
// notices and scroll ratios; and the view-tree dump.
#include "CConsole.h"
#include "CView.h"
#include "CViewSectorMap.h"

#include <cmath>

namespace zek
{

namespace
{

// The tolerance grows with the size of the values. The strict > makes two equal values, two zeros
// included, count as the same, and a NaN on either side also gives false.
bool differs(double a, double b) noexcept
{
    return std::fabs(a - b) > kNearlyEqualEpsilon * (std::fabs(a) + std::fabs(b));
}

bool rectDiffers(const CLayoutRect& a, const CLayoutRect& b) noexcept
{
    return differs(a.x, b.x) || differs(a.y, b.y) || differs(a.w, b.w) || differs(a.h, b.h);
}

// A coordinate on the 1/128 pixel grid (halves away from zero), so that layout noise around a whole pixel
// does not move an edge by one.
double onGrid(double v) noexcept
{
    // The factor is exactly 1/128, so the scaling back adds no rounding error. For example 10.003
    // * 128 = 1280.384 rounds to 1280 and gives 10.0, so a later ceil yields 10 and not 11.
    return roundHalfAway(v * 128.0) * 0.0078125;
}

void print(const CString& line) noexcept
{
    const CString narrow = line.toNarrow();
    CConsole::print(narrow.narrowText(), true);
}
} // namespace

// Snaps the edges and takes the size from them, rather than snapping the width itself. Two
// rectangles with a common edge therefore meet on the same pixel, without a gap or an overlap.
CPixelRect CView::toPixelRect(const CLayoutRect& r) noexcept
{
    const int32_t x0 = snapToPixel(r.x);
    const int32_t y0 = snapToPixel(r.y);
    const int32_t x1 = snapToPixel(r.x + r.w);
    const int32_t y1 = snapToPixel(r.y + r.h);
    // Subtracted in 64 bits, because two far-apart int32 edges would overflow a 32-bit
    // subtraction.
    return {x0, y0, int32_t(int64_t(x1) - x0), int32_t(int64_t(y1) - y0)};
}

// Takes a new layout result through the view in a fixed order: base handler, regions, sector map,
// stored rectangles, events, scrolling. An error ends it at once, so the later steps are skipped;
// from the window event on, the new rectangles are already stored.
CErrorRecord* CView::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    // New rectangles (or insets): the paint preparation is made again.
    setPreparationStale(true);
    if (CErrorRecord* err = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());

    if (m_regions.count() >= 2)
    {
        // Region 0 holds the clip rectangle and region 1 the total one. Region 1 keeps its full
        // size in own, and only its clipped part is cut by region 0.
        CViewRegion& r0 = *m_regions[0];
        r0.own = r0.clipped = toPixelRect(clip);
        CViewRegion& r1 = *m_regions[1];
        r1.own = r1.clipped = toPixelRect(total);
        CViewRegion::intersect(r1.clipped, r0.clipped);

        // The opaque part hides the views below it, so it must not reach past what the view covers: it is
        // taken inward to whole pixels.
        r1.valid = false;
        // valid was cleared above, so a test that fails below leaves the region marked as having
        // no opaque part, and bounds keeps its earlier value.
        if (area() && area()->hasOpaqueBorder())
        {
            CLayoutRect o = total;
            area()->getOpaqueRect(o);
            if (o.hasArea())
            {
                // The opaque rectangle is cut to the clip: with a clip of x 0, w 100 and an opaque
                // part of x 90, w 30, x0 is 90 and w is 10. Without overlap w or h is zero or
                // negative.
                const double x0 = std::fmax(o.x, clip.x);
                const double y0 = std::fmax(o.y, clip.y);
                const double w = std::fmin(clip.x + clip.w, o.x + o.w) - x0;
                const double h = std::fmin(clip.y + clip.h, o.y + o.h) - y0;
                if (w > 0.0 && h > 0.0)
                {
                    // Left and top round up, right and bottom round down: 10.3 to 20.7 becomes 11
                    // to 20, a width of 9.
                    const double left = std::ceil(onGrid(x0));
                    const double top = std::ceil(onGrid(y0));
                    const double right = std::floor(onGrid(x0 + w));
                    const double bottom = std::floor(onGrid(y0 + h));
                    // Rounding inward can leave nothing: 10.3 to 10.8 gives 11 and 10. The 2e9
                    // limit keeps the casts of left and top inside int32, and NaN fails these
                    // comparisons too.
                    if (right > left && bottom > top && std::fabs(left) < 2e9 && std::fabs(top) < 2e9 &&
                        std::fabs(right) < 2e9 && std::fabs(bottom) < 2e9)
                    {
                        r1.bounds = {int32_t(left), int32_t(top), int32_t(right - left),
                                     int32_t(bottom - top)};
                        r1.valid = true;
                    }
                }
            }
        }
        for (int32_t i = 2; i < m_regions.count(); ++i)
            m_regions[i]->clipToParent();
    }

    // Needs the old clip as well as the new one, so it must run before m_lastClip is overwritten.
    if (CViewSectorMap* map = sectorMap())
        map->moveView(this, m_lastClip, clip);

    // Compared before the two assignments below; after them the result would always be false.
    const bool changed = rectDiffers(clip, m_lastClip) || rectDiffers(total, m_lastTotal);
    m_lastClip = clip;
    m_lastTotal = total;

    // Only a view without a parent runs this, and it does so on each update, even when the
    // rectangles did not change.
    if (!m_parentView)
        if (CErrorRecord* err = runWindowEvent("update-window-bounds"))
            return wrapError(err, ZEK_HERE, getFullName());
    if (changed && m_areaUpdatesRequested)
        if (CErrorRecord* err = fireEventNoArgs(CString("view-area-update")))
            return wrapError(err, ZEK_HERE, getFullName());
    // Everything below concerns scrolling. updateScroller comes last, after the ratios and offsets
    // have their new values.
    if (!isScrollable() || !area())
        return nullptr;
    if (m_autoRatioX)
        if (CErrorRecord* err =
                updateRatio(clip.w, area()->nodeValue(CViewArea::kCompactWidth), "ratio-x", "offset-x"))
            return wrapError(err, ZEK_HERE, getFullName());
    if (m_autoRatioY)
        if (CErrorRecord* err =
                updateRatio(clip.h, area()->nodeValue(CViewArea::kCompactHeight), "ratio-y", "offset-y"))
            return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateScroller())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// The ratio is the visible share of the content, and 1 - ratio is the largest offset. With a clip
// of 300 and a content of 1200 the ratio is 0.25, so an offset of 0.9 is pulled back to 0.75.
CErrorRecord* CView::updateRatio(double clipSize, double compactSize, const char* ratioName,
                                 const char* offsetName) noexcept
{
    // Content smaller than one unit counts as fully visible, which also avoids a division by zero.
    double r = compactSize < 1.0 ? 1.0 : clipSize / compactSize;
    // Written as a negation so that NaN becomes 0 as well as negative values.
    if (!(r >= 0.0))
        r = 0.0;
    if (r > 1.0)
        r = 1.0;
    // Nearly full counts as full: 995 / 1000 = 0.995 becomes 1, which leaves no room for an
    // offset.
    if (r > 0.99)
        r = 1.0;
    if (CErrorRecord* err = setAttrDouble(CString(ratioName), r, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (readAttrDouble(offsetName) > 1.0 - r)
        if (CErrorRecord* err = setAttrDouble(CString(offsetName), 1.0 - r, true))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- the view-tree dump

CErrorRecord* CView::dumpViewTree(CObject* object, int32_t depth, const CStringList* extra) noexcept
{
    if (CErrorRecord* err = dumpObject(object ? object : this, depth, extra))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Prints the attributes and children of x and calls itself for each level. Only depth 0 prints its
// own tags; deeper objects get theirs from the loop of the parent, and extra goes to the top
// object alone.
CErrorRecord* CView::dumpObject(CObject* x, int32_t depth, const CStringList* extra) noexcept
{
    if (depth == 0)
        print(CString(CString(CString("<", x->tag()), "> // "), x->getFullName()));
    CString indent;
    for (int32_t i = 0; i < 4 * (depth + 1); ++i)
        indent.appendChar(' ');
    if (extra)
        for (int32_t i = 0; i < extra->count(); ++i)
            print(CString(indent, (*extra)[i]));
    if (auto* view = dynamic_cast<CViewBasePlacement*>(x))
        if (view->area())
            view->area()->dumpPlacement(indent);
    for (auto& node : x->attributes())
    {
        // A value that cannot be read as a string is still listed, with empty quotes.
        const CString* value = const_cast<CAttrValue&>(node.value).readString();
        CString line(indent, node.key);
        line.append("=\"");
        if (value)
            line.append(*value);
        line.append("\"");
        print(line);
    }
    for (int32_t i = 0; i < x->childCount(); ++i)
    {
        CObject* child = x->childAt(i);
        print(CString(CString(CString(indent, "<"), child->tag()), ">    "));
        CErrorRecord* err = nullptr;
        // A child view goes through its own dumpViewTree, so an error carries that view's name;
        // other objects stay in this view's recursion.
        if (auto* view = dynamic_cast<CView*>(child))
            err = view->dumpViewTree(nullptr, depth + 1, nullptr);
        else
            err = dumpObject(child, depth + 1, nullptr);
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
        print(CString(CString(CString(indent, "</"), child->tag()), ">    "));
    }
    if (depth == 0)
        print(CString(CString("</", x->tag()), ">"));
    return nullptr;
}

} // namespace zek
