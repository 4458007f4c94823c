// Inline rows (children placed "inline" flow like words, in rows that break only at "is-new-inline-row";
// columns when the area is inline-vertical) and the automatic compact size built over the children.
#include "CViewArea.h"

namespace zek
{

namespace
{

// Sizes that are a share of the parent: left out of the "fixed" row nodes and of compact sizes.
bool isShareMode(int32_t mode) noexcept
{
    return mode == CViewArea::kSizeBalanced || mode == CViewArea::kSizePercent;
}

bool isInlineShown(const CViewArea* c) noexcept
{
    return c->isShown() && c->placement() == CViewArea::kInline;
}

} // namespace

void CViewArea::freeInlineRows() noexcept
{
    for (const CViewAreaRow& row : m_rows)
    {
        m_graph->freeNode(row.extent);
        m_graph->freeNode(row.fixedExtent);
        m_graph->freeNode(row.thickness);
        m_graph->freeNode(row.fixedThickness);
    }
    m_rows.clear();
}

void CViewArea::buildInlineRows() noexcept
{
    freeInlineRows();
    bool pendingBreak = true;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t i = 0; i < m_children.count(); ++i)
    {
        const CViewArea* c = m_children[i];
        // A hidden child's break still starts a new row at the next shown inline child.
        if (c->m_placement == kInline && c->m_newInlineRow)
            pendingBreak = true;
        if (!isInlineShown(c))
            continue;
        if (pendingBreak)
        {
            if (first >= 0)
                addInlineRow(first, last);
            first = i;
            pendingBreak = false;
        }
        last = i;
    }
    if (first >= 0)
        addInlineRow(first, last);
}

// The row's extent (sum along the main axis) and thickness (maximum across), each also without the children
// whose size is a share of the parent.
void CViewArea::addInlineRow(int32_t first, int32_t last) noexcept
{
    const Axis main = m_inlineVertical ? kVertical : kHorizontal;
    const Axis cross = m_inlineVertical ? kHorizontal : kVertical;
    CLayoutTerms extent;
    CLayoutTerms fixedExtent;
    CLayoutTerms thickness;
    CLayoutTerms fixedThickness;
    CLayoutMaxRun thick(m_graph, thickness);
    CLayoutMaxRun fixedThick(m_graph, fixedThickness);
    for (int32_t i = first; i <= last; ++i)
    {
        const CViewArea* c = m_children[i];
        if (!isInlineShown(c))
            continue;
        const bool summed = !extent.isEmpty();
        c->appendOuterExtent(extent, main);
        if (summed)
            extent.op(CLayoutTerms::kAdd);
        if (!isShareMode(c->m_sizeMode[main]))
        {
            const bool fixedSummed = !fixedExtent.isEmpty();
            c->appendOuterExtent(fixedExtent, main);
            if (fixedSummed)
                fixedExtent.op(CLayoutTerms::kAdd);
        }
        c->appendOuterExtent(thickness, cross);
        thick.added();
        if (!isShareMode(c->m_sizeMode[cross]))
        {
            c->appendOuterExtent(fixedThickness, cross);
            fixedThick.added();
        }
    }
    thick.finish();
    fixedThick.finish();

    CViewAreaRow row;
    row.first = first;
    row.last = last;
    row.extent = m_graph->allocNode(this, nullptr);
    row.thickness = m_graph->allocNode(this, nullptr);
    row.fixedExtent = m_graph->allocNode(this, nullptr);
    row.fixedThickness = m_graph->allocNode(this, nullptr);
    if (!m_rows.add(row))
    {
        for (const int32_t node : {row.extent, row.thickness, row.fixedExtent, row.fixedThickness})
            m_graph->freeNode(node);
        return;
    }
    postTerms(row.extent, extent);
    postTerms(row.fixedExtent, fixedExtent);
    postTerms(row.thickness, thickness);
    postTerms(row.fixedThickness, fixedThickness);
}

// The block of rows sits at the start, centre or end of the free rectangle across the rows.
void CViewArea::alignInlineBlock() noexcept
{
    const Axis cross = m_inlineVertical ? kHorizontal : kVertical;
    const int32_t a = m_inlineAlign[cross];
    if (a < 0 || m_rows.count() == 0)
        return;
    CLayoutTerms t;
    t.append(m_edges->pos[cross]).append(m_edges->size[cross]);
    for (int32_t r = 0; r < m_rows.count(); ++r)
    {
        t.node(m_rows[r].thickness);
        if (r > 0)
            t.op(CLayoutTerms::kAdd);
    }
    t.op(CLayoutTerms::kSubtract);
    if (a == 0)
        t.op(CLayoutTerms::kHalf);
    t.op(CLayoutTerms::kRound).op(CLayoutTerms::kAdd);
    m_edges->pos[cross].assign(t);
}

// Each row runs from a cursor (moved by the parent's inline alignment along the row); each child sits in
// the row's thickness by its own alignment; the free rectangle moves past each row.
void CViewArea::placeInlineChildren() noexcept
{
    alignInlineBlock();
    const Axis main = m_inlineVertical ? kVertical : kHorizontal;
    const Axis cross = m_inlineVertical ? kHorizontal : kVertical;
    const AxisSlots& sm = kAxes[main];
    const AxisSlots& sc = kAxes[cross];
    CLayoutTerms available[2];
    available[kHorizontal].assign(m_edges->size[kHorizontal]);
    available[kVertical].assign(m_edges->size[kVertical]);
    for (const CViewAreaRow& row : m_rows)
    {
        CLayoutTerms cursor;
        cursor.append(m_edges->pos[main]);
        const int32_t b = m_inlineAlign[main];
        if (b >= 0)
        {
            cursor.append(m_edges->size[main]).node(row.extent).op(CLayoutTerms::kSubtract);
            if (b == 0)
                cursor.op(CLayoutTerms::kHalf);
            cursor.op(CLayoutTerms::kAdd);
        }
        const CViewArea* placed = nullptr;
        for (int32_t i = row.first; i <= row.last; ++i)
        {
            CViewArea* c = m_children[i];
            if (!isInlineShown(c))
                continue;
            setSlot(c, available[kHorizontal], available[kVertical]);
            CLayoutTerms t;
            t.append(cursor).node(c->id(sm.outerStart)).op(CLayoutTerms::kAdd).op(CLayoutTerms::kRound);
            c->post(sm.pos, t);
            t.clear();
            t.append(m_edges->pos[cross]).node(c->id(sc.outerStart)).op(CLayoutTerms::kAdd);
            c->appendAlignment(t, row.thickness, cross);
            t.op(CLayoutTerms::kRound);
            c->post(sc.pos, t);
            cursor.clear();
            c->appendSum(cursor, {sm.pos, sm.size, sm.outerEnd});
            placed = c;
        }
        if (!placed)
            continue;
        m_edges->pos[cross].clear();
        m_edges->pos[cross].node(placed->id(sc.placementPos)).node(row.thickness).op(CLayoutTerms::kAdd);
        m_edges->size[cross].clear();
        m_edges->size[cross]
            .node(placed->id(sc.placementSize))
            .node(row.thickness)
            .op(CLayoutTerms::kSubtract);
    }
}

// --- automatic compact size

bool CViewArea::sumRowThickness(CLayoutTerms& t, bool fixed) noexcept
{
    if (m_rows.count() == 0)
    {
        t.constant(constant(0.0));
        return false;
    }
    for (int32_t r = 0; r < m_rows.count(); ++r)
    {
        t.node(fixed ? m_rows[r].fixedThickness : m_rows[r].thickness);
        if (r > 0)
            t.op(CLayoutTerms::kAdd);
    }
    return true;
}

bool CViewArea::maxRowExtent(CLayoutTerms& t, bool fixed) noexcept
{
    if (m_rows.count() == 0)
    {
        t.constant(constant(0.0));
        return false;
    }
    CLayoutMaxRun run(m_graph, t);
    for (const CViewAreaRow& row : m_rows)
    {
        t.node(fixed ? row.fixedExtent : row.extent);
        run.added();
    }
    run.finish();
    return true;
}

// The compact size along an axis: the largest of the stack along it (the inline block, the full children
// and those stacked on this axis, and the last side child when there are no rows) and of each child stacked
// across it. Children whose size is a share of this area are left out, so that nothing depends on itself.
void CViewArea::buildAutoCompact(Axis axis) noexcept
{
    const AxisSlots& s = kAxes[axis];
    if (m_children.count() == 0)
    {
        m_graph->setValue(id(s.compact), 0.0);
        return;
    }
    CLayoutTerms t;
    const bool alongRows = (axis == kHorizontal) != m_inlineVertical;
    const bool rows = alongRows ? maxRowExtent(t, true) : sumRowThickness(t, true);
    const CViewArea* lastSide = nullptr;
    if (!rows)
    {
        for (const CViewArea* c : m_children)
        {
            if (c->m_shown && c->m_placement >= kFull && c->m_placement <= kRight)
                lastSide = c;
        }
    }
    const int32_t stackStart = axis == kHorizontal ? kLeft : kTop;
    const int32_t stackEnd = axis == kHorizontal ? kRight : kBottom;
    const auto appendSize = [&s, axis](CLayoutTerms& terms, const CViewArea* c)
    {
        const int32_t mode = c->m_sizeMode[axis];
        if (mode == kSizeCompactFactor || mode == kSizeFull)
            c->appendSum(terms, {s.compact, s.innerStart, s.innerEnd, s.outerStart, s.outerEnd});
        else
            c->appendSum(terms, {s.size, s.outerStart, s.outerEnd});
    };
    for (const CViewArea* c : m_children)
    {
        const int32_t p = c->m_placement;
        const bool stacks = p == kFull || p == stackStart || p == stackEnd || c == lastSide;
        if (!c->m_shown || !stacks || isShareMode(c->m_sizeMode[axis]))
            continue;
        appendSize(t, c);
        t.op(CLayoutTerms::kAdd);
    }
    CLayoutMaxRun run(m_graph, t, 1);
    for (const CViewArea* c : m_children)
    {
        const int32_t p = c->m_placement;
        const bool across = axis == kHorizontal ? (p == kTop || p == kBottom) : (p == kLeft || p == kRight);
        if (!c->m_shown || !across || isShareMode(c->m_sizeMode[axis]))
            continue;
        appendSize(t, c);
        run.added();
    }
    run.finish();
    post(s.compact, t);
}

} // namespace zek
