// The layout pass: the pending lists worked in rounds, and the child placement expressions of the dock layout
// (side children and overlays; inline rows are in CViewAreaRows.cpp).
#include "CViewArea.h"

#include "CConsole.h"

#include <bitset>

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableViewAreaPassPath = "Sources/UI/CViewArea";

bool isPlacedCode(int32_t p) noexcept
{
    return p >= CViewArea::kInline && p <= CViewArea::kRight;
}

} // namespace

// --- the pending lists

CErrorRecord* CViewArea::update() noexcept
{
    CViewArea* root = m_root;
    if (root->m_updating)
        return nullptr;
    root->m_updating = true;
    CErrorRecord* err = runUpdates();
    root->m_updating = false;
    return err ? wrapError(err, kTableViewAreaPassPath, kLineUpdate) : nullptr;
}

bool CViewArea::hasPendingWork(const CLayoutGraph* graph) noexcept
{
    return graph->pendingCount(kRelayoutList) > 0 || graph->pendingCount(kChangedList) > 0 ||
           graph->pendingCount(kNotifyList) > 0;
}

// Relayout and notify lists are served last entry first, the changed list first entry first. A round that
// leaves new changed areas, or that served a notify list, is followed by another; an error carries one
// location line per round that led to the failing one, innermost first, as nested passes would write them.
// The areas left in a failing list stay queued for the next update (CLayoutBatch).
CErrorRecord* CViewArea::runUpdates() noexcept
{
    CLayoutGraph* graph = m_graph; // a handler may delete this area: only the graph is used from here on
    std::bitset<kMaxRounds> afterNotify; // why round r + 1 ran: new changed areas (0) or a notify list (1)
    const auto unwind = [&afterNotify](CErrorRecord* err, int32_t round)
    {
        for (int32_t r = round - 1; r >= 0; --r)
            err = wrapError(err, kTableViewAreaPassPath,
                            afterNotify[size_t(r)] ? kLineAfterNotify : kLineAfterChanged);
        return err;
    };
    for (int32_t round = 0;; ++round)
    {
        if (round == kMaxRounds)
        {
            if (hasPendingWork(graph))
                CConsole::printLine("Layout pass stopped after %i rounds; the rest stays queued", kMaxRounds);
            return nullptr;
        }
        {
            CLayoutBatch relayout(graph, kRelayoutList);
            while (CLayoutAreaBase* area = relayout.takeLast())
                asArea(area)->rebuildTerms();
        }
        {
            CLayoutBatch changed(graph, kChangedList);
            while (CLayoutAreaBase* area = changed.takeFirst())
            {
                if (CErrorRecord* err = updateRects(asArea(area)))
                    return unwind(wrapError(err, kTableViewAreaPassPath, kLineChangedList), round);
            }
        }
        if (graph->pendingCount(kChangedList) > 0)
        {
            afterNotify[size_t(round)] = false;
            continue;
        }
        CLayoutBatch notify(graph, kNotifyList);
        if (!notify.isActive())
            return nullptr;
        while (CLayoutAreaBase* area = notify.takeLast())
        {
            CViewAreaUpdateHandler* owner = asArea(area)->m_owner;
            if (CErrorRecord* err = owner ? owner->updateCompactSize() : nullptr)
                return unwind(wrapError(err, kTableViewAreaPassPath, kLineNotifyList), round);
        }
        afterNotify[size_t(round)] = true;
    }
}

// --- the children's expressions

void CViewArea::rebuildTerms() noexcept
{
    buildInlineRows();
    if (m_compactAuto[kHorizontal])
        buildAutoCompact(kHorizontal);
    if (m_compactAuto[kVertical])
        buildAutoCompact(kVertical);
    updatePlacedChildCount();
    initEdges(true);
    clearChildPlacements();
    placeSideChildren();
    placeInlineChildren();
    initEdges(false);
    placeOverlayChildren();
}

void CViewArea::updatePlacedChildCount() noexcept
{
    int32_t placed = 0;
    for (const CViewArea* child : m_children)
    {
        if (child->m_shown && isPlacedCode(child->m_placement))
            ++placed;
    }
    m_graph->setValue(id(kPlacedChildCount), placed);
}

// The free rectangle for children: the area (less its inner borders), rounded; for a scrollable area the
// scrolled content, 1/ratio times the viewport (the area less its scroll bars), shifted by the offset.
void CViewArea::initEdges(bool withInnerBorder) noexcept
{
    for (const Axis axis : {kHorizontal, kVertical})
    {
        const AxisSlots& s = kAxes[axis];
        CLayoutTerms& pos = m_edges->pos[axis];
        CLayoutTerms& size = m_edges->size[axis];
        pos.clear();
        size.clear();
        if (m_scrollable)
        {
            pos.node(id(s.pos)).node(id(s.offset)).node(id(s.size)).node(id(s.scroller));
            pos.op(CLayoutTerms::kSubtract).op(CLayoutTerms::kMultiply);
            pos.node(id(s.ratio)).op(CLayoutTerms::kDivide).op(CLayoutTerms::kSubtract);
            size.node(id(s.size)).node(id(s.scroller)).op(CLayoutTerms::kSubtract);
            size.node(id(s.ratio)).op(CLayoutTerms::kDivide);
        }
        else
        {
            pos.node(id(s.pos));
            size.node(id(s.size));
        }
        if (withInnerBorder)
        {
            pos.node(id(s.innerStart)).op(CLayoutTerms::kAdd);
            size.node(id(s.innerStart)).op(CLayoutTerms::kSubtract);
            size.node(id(s.innerEnd)).op(CLayoutTerms::kSubtract);
        }
        if (!m_scrollable)
        {
            pos.op(CLayoutTerms::kRound);
            size.op(CLayoutTerms::kRound);
        }
    }
}

void CViewArea::clearChildPlacements() noexcept
{
    static constexpr Slot kPlaced[] = {kX,
                                       kY,
                                       kPlacementX,
                                       kPlacementY,
                                       kPlacementWidth,
                                       kPlacementHeight,
                                       kAvailableWidth,
                                       kAvailableHeight};
    for (CViewArea* child : m_children)
    {
        for (const Slot slot : kPlaced)
            m_graph->clearExpression(child->id(slot));
        m_graph->addChangedArea(child);
    }
}

// The child's slot is the current free rectangle; its available size the given lists.
void CViewArea::setSlot(CViewArea* child, const CLayoutTerms& aw, const CLayoutTerms& ah) noexcept
{
    child->post(kPlacementX, m_edges->pos[kHorizontal]);
    child->post(kPlacementY, m_edges->pos[kVertical]);
    child->post(kPlacementWidth, m_edges->size[kHorizontal]);
    child->post(kPlacementHeight, m_edges->size[kVertical]);
    child->post(kAvailableWidth, aw);
    child->post(kAvailableHeight, ah);
}

// Appends size + outer start + outer end of this area along the axis (its outer extent).
void CViewArea::appendOuterExtent(CLayoutTerms& t, Axis axis) const noexcept
{
    appendSum(t, {kAxes[axis].size, kAxes[axis].outerStart, kAxes[axis].outerEnd});
}

void CViewArea::appendAlignment(CLayoutTerms& t, int32_t span, Axis axis) const noexcept
{
    if (m_align[axis] < 0)
        return;
    t.node(span);
    appendOuterExtent(t, axis);
    t.op(CLayoutTerms::kSubtract);
    if (m_align[axis] == 0)
        t.op(CLayoutTerms::kHalf);
    t.op(CLayoutTerms::kAdd);
}

// Full, top, bottom, left and right children take slices of the free rectangle in child order. A run of
// consecutive children on one axis with the same size modes shares the available size taken before its
// first member, so that balanced sizes split it evenly.
void CViewArea::placeSideChildren() noexcept
{
    CLayoutTerms available[2];
    available[kHorizontal].assign(m_edges->size[kHorizontal]);
    available[kVertical].assign(m_edges->size[kVertical]);
    int32_t runAxis = -1;
    int32_t runModes[2] = {kSizeUnset, kSizeUnset};
    for (CViewArea* c : m_children)
    {
        const int32_t p = c->m_placement;
        if (!c->m_shown || p < kFull || p > kRight)
            continue;
        const int32_t axis = p == kFull ? -1 : (p == kTop || p == kBottom) ? kVertical : kHorizontal;
        if (axis < 0 || axis != runAxis || c->m_sizeMode[0] != runModes[0] || c->m_sizeMode[1] != runModes[1])
        {
            available[kHorizontal].assign(m_edges->size[kHorizontal]);
            available[kVertical].assign(m_edges->size[kVertical]);
            runAxis = axis;
            runModes[0] = c->m_sizeMode[0];
            runModes[1] = c->m_sizeMode[1];
        }
        setSlot(c, available[kHorizontal], available[kVertical]);

        // The free rectangle moves past the child: each list restarts from the child's slot node.
        const bool stacksX = p == kLeft || p == kRight;
        const bool stacksY = p == kTop || p == kBottom;
        for (const Axis a : {kHorizontal, kVertical})
        {
            const bool stacks = a == kHorizontal ? stacksX : stacksY;
            const bool startSide = p == (a == kHorizontal ? kLeft : kTop);
            m_edges->pos[a].clear();
            m_edges->pos[a].node(c->id(kAxes[a].placementPos));
            if (startSide)
            {
                c->appendOuterExtent(m_edges->pos[a], a);
                m_edges->pos[a].op(CLayoutTerms::kAdd);
            }
            m_edges->size[a].clear();
            m_edges->size[a].node(c->id(kAxes[a].placementSize));
            if (stacks)
            {
                c->appendOuterExtent(m_edges->size[a], a);
                m_edges->size[a].op(CLayoutTerms::kSubtract);
            }
        }

        // The position: flush at the end side for right and bottom, else by the child's alignment across
        // the slot (full, and the axis a child does not stack on).
        for (const Axis a : {kHorizontal, kVertical})
        {
            const AxisSlots& s = kAxes[a];
            const bool endSide = p == (a == kHorizontal ? kRight : kBottom);
            const bool aligns = a == kHorizontal ? !stacksX : !stacksY;
            CLayoutTerms t;
            t.node(c->id(s.placementPos)).node(c->id(s.outerStart)).op(CLayoutTerms::kAdd);
            if (endSide)
            {
                t.node(c->id(s.placementSize));
                c->appendOuterExtent(t, a);
                t.op(CLayoutTerms::kRound).op(CLayoutTerms::kSubtract).op(CLayoutTerms::kAdd);
            }
            else if (aligns)
                c->appendAlignment(t, c->id(s.placementSize), a);
            t.op(CLayoutTerms::kRound);
            c->post(s.pos, t);
        }
    }
}

// Overlays cover the whole area (the edges were reset without inner borders), window overlays and match
// views the root area, scrollers the parent's bar gutters; none is rounded or aligned.
void CViewArea::placeOverlayChildren() noexcept
{
    for (CViewArea* c : m_children)
    {
        const int32_t p = c->m_placement;
        if (!c->m_shown || p < kOverlay || p > kScrollerP)
            continue;
        CLayoutTerms slot[2][2]; // [axis][position, size]
        for (const Axis a : {kHorizontal, kVertical})
        {
            const AxisSlots& s = kAxes[a];
            CLayoutTerms& pos = slot[a][0];
            CLayoutTerms& size = slot[a][1];
            if (p == kOverlay)
            {
                pos.assign(m_edges->pos[a]);
                size.assign(m_edges->size[a]);
            }
            else if (p == kWindowOverlay || p == kMatch)
            {
                pos.node(m_root->id(s.pos));
                size.node(m_root->id(s.size));
            }
            else
            {
                pos.node(id(s.pos));
                size.node(id(s.size));
                const bool besideOtherBar = p == (a == kHorizontal ? kScrollerH : kScrollerV);
                if (besideOtherBar && m_scrollable)
                    size.node(id(s.scroller)).op(CLayoutTerms::kSubtract);
            }
            c->post(s.placementPos, pos);
            c->post(s.placementSize, size);
            c->post(s.available, size);
        }
        const CViewArea* match = p == kMatch ? c->m_matchArea : nullptr;
        if (p == kMatch && (!match || match->m_graph != m_graph))
            continue;
        for (const Axis a : {kHorizontal, kVertical})
        {
            const AxisSlots& s = kAxes[a];
            CLayoutTerms t;
            if (match)
            {
                c->post(s.pos, t.node(match->id(s.pos)));
                t.clear();
                c->post(s.size, t.node(match->id(s.size)));
                continue;
            }
            t.node(c->id(s.placementPos));
            if (p == kOverlay || p == kWindowOverlay)
                t.node(c->id(s.outerStart)).op(CLayoutTerms::kAdd);
            const bool atEnd = a == kHorizontal ? (p == kScrollerV || p == kScrollerP)
                                                : (p == kScrollerH || p == kScrollerP);
            if (atEnd)
            {
                t.node(c->id(s.placementSize)).op(CLayoutTerms::kAdd);
                t.node(c->id(s.size)).op(CLayoutTerms::kSubtract);
            }
            c->post(s.pos, t);
        }
    }
}

} // namespace zek
