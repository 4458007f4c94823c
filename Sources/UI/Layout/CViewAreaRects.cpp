// The total and clip rectangles of an area from its nodes, its spread and its unclip level, and the owner's
// notification when they change.
#include "CViewArea.h"

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableViewAreaRectsPath = "Sources/UI/CViewArea";

} // namespace

// A hidden area is told zeros, every time, and not repainted. A shown one computes its rectangles, once
// more when an ancestor had to be brought up to date first, and tells its owner and queues a repaint when
// they changed (or when the unclip level was set).
CErrorRecord* CViewArea::updateRects(CViewArea* a) noexcept
{
    a->leaveChangedBatch();
    if (!a->m_shown)
    {
        a->m_total = CLayoutRect();
        const CLayoutRect zero;
        CErrorRecord* err = a->m_owner ? a->m_owner->handleViewAreaUpdate(zero, zero) : nullptr;
        return err ? wrapError(err, kTableViewAreaRectsPath, kLineHidden) : nullptr;
    }
    CLayoutRect total;
    CLayoutRect clip;
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        a->computeRects(total, clip);
        bool caughtUp = false;
        if (a->m_unclipLevel == -1)
        {
            if (CErrorRecord* err = clipToScrollAncestors(a, clip, caughtUp))
                return wrapError(err, kTableViewAreaRectsPath, kLineScrollClip);
        }
        else if (a->m_unclipLevel == -2)
            clip.intersect(a->m_root->m_clip);
        else if (CErrorRecord* err = clipToAncestors(a, clip, a->m_unclipLevel, caughtUp))
            return wrapError(err, kTableViewAreaRectsPath, kLineAncestorClip);
        if (!caughtUp)
            break;
    }
    if (!a->m_forceNotify && total.nearlyEquals(a->m_total) && clip.nearlyEquals(a->m_clip))
        return nullptr;
    a->m_total = total;
    a->m_clip = clip;
    a->m_forceNotify = false;
    if (a->m_owner)
    {
        if (CErrorRecord* err = a->m_owner->handleViewAreaUpdate(a->m_total, a->m_clip))
            return wrapError(err, kTableViewAreaRectsPath, kLineHandler);
    }
    a->m_graph->addRepaintArea(a);
    return nullptr;
}

// The area's rectangle from its nodes (for a scrollable area: the viewport as clip, the scrolled content as
// total), both grown by the spread when they have an area.
void CViewArea::computeRects(CLayoutRect& total, CLayoutRect& clip) const noexcept
{
    clip = CLayoutRect{nodeValue(kX), nodeValue(kY), nodeValue(kWidth), nodeValue(kHeight)};
    total = clip;
    if (m_scrollable)
    {
        clip.w = nodeValue(kWidth) - nodeValue(kScrollerWidth);
        clip.h = nodeValue(kHeight) - nodeValue(kScrollerHeight);
        const double contentW = clip.w / nodeValue(kRatioX);
        const double contentH = clip.h / nodeValue(kRatioY);
        total = CLayoutRect{clip.x - nodeValue(kOffsetX) * contentW, clip.y - nodeValue(kOffsetY) * contentH,
                            contentW, contentH};
    }
    const double s = totalScale();
    const double left = roundHalfAway(m_spread[kSideLeft] * s);
    const double top = roundHalfAway(m_spread[kSideTop] * s);
    const double right = roundHalfAway(m_spread[kSideRight] * s);
    const double bottom = roundHalfAway(m_spread[kSideBottom] * s);
    for (CLayoutRect* r : {&clip, &total})
    {
        if (!r->hasArea())
            continue;
        r->x -= left;
        r->y -= top;
        r->w += left + right;
        r->h += top + bottom;
    }
}

// Clips r, a rectangle of child, at this area: to its content (its total rectangle inside the inner
// borders, the whole of it for an overlay) and its visible part; a scroller child may also cover the scroll
// bar gutters of a scrollable area.
void CViewArea::clipAtParent(const CViewArea* child, CLayoutRect& r) const noexcept
{
    CLayoutRect viewport = m_clip;
    if (child->m_insideScroller && m_scrollable)
    {
        viewport.w += nodeValue(kScrollerWidth);
        viewport.h += nodeValue(kScrollerHeight);
    }
    else
    {
        CLayoutRect content = m_total;
        if (child->m_placement != kOverlay)
        {
            content.x += nodeValue(kInnerLeft);
            content.y += nodeValue(kInnerTop);
            content.w -= nodeValue(kInnerLeft) + nodeValue(kInnerRight);
            content.h -= nodeValue(kInnerTop) + nodeValue(kInnerBottom);
        }
        r.intersect(content);
    }
    r.intersect(viewport);
}

// The first steps of both ancestor walks: a window overlay is clipped by the window alone and a root has no
// parent (parent stays null: the walk ends); a parent waiting in the changed list being worked is brought up
// to date first.
CErrorRecord* CViewArea::stepUp(CViewArea* a, CLayoutRect& r, bool& caughtUp, int32_t catchUpLine,
                                CViewArea*& parent) noexcept
{
    parent = nullptr;
    if (a->m_placement == kWindowOverlay)
    {
        r.intersect(a->m_root->m_clip);
        return nullptr;
    }
    if (a->m_parent && a->m_parent->waitsInBatch(kChangedList))
    {
        if (CErrorRecord* err = updateRects(a->m_parent))
            return wrapError(err, kTableViewAreaRectsPath, catchUpLine);
        caughtUp = true;
    }
    parent = a->m_parent;
    return nullptr;
}

// Unclip level -1: clipped at the scrolling ancestors only.
CErrorRecord* CViewArea::clipToScrollAncestors(CViewArea* a, CLayoutRect& r, bool& caughtUp) noexcept
{
    CViewArea* p = nullptr;
    if (CErrorRecord* err = stepUp(a, r, caughtUp, kLineScrollCatchUp, p))
        return err;
    if (!p || !p->m_shown)
        return nullptr;
    if (p->m_scrollable)
        p->clipAtParent(a, r);
    CErrorRecord* err = clipToScrollAncestors(p, r, caughtUp);
    return err ? wrapError(err, kTableViewAreaRectsPath, kLineScrollNext) : nullptr;
}

// Unclip level n >= 0: drawn freely over the nearest n ancestors, clipped at all the others.
CErrorRecord* CViewArea::clipToAncestors(CViewArea* a, CLayoutRect& r, int32_t n, bool& caughtUp) noexcept
{
    CViewArea* p = nullptr;
    if (CErrorRecord* err = stepUp(a, r, caughtUp, kLineAncestorCatchUp, p))
        return err;
    if (!p)
        return nullptr;
    if (!p->m_shown)
    {
        if (n < 1)
            r = CLayoutRect();
        return nullptr;
    }
    if (n < 1)
        p->clipAtParent(a, r);
    CErrorRecord* err = clipToAncestors(p, r, n > 0 ? n - 1 : n, caughtUp);
    return err ? wrapError(err, kTableViewAreaRectsPath, kLineAncestorNext) : nullptr;
}

} // namespace zek
