// The view area record: construction and destruction, the setters that post its terms and queue its work,
// visibility, scales and the placement dump.
#include "CViewArea.h"

#include "CConsole.h"
#include "CString.h"

#include <cassert>
#include <cmath>
#include <new>

namespace zek
{

namespace
{

// p clamped to [0, 1]; NaN gives 0.
double unitClamp(double p) noexcept
{
    // Written with v > 0 as the outer test because a comparison with NaN is false, so NaN falls to
    // the 0 branch along with negatives. 1.7 gives 1, 0.25 stays 0.25.
    return p > 0.0 ? (p < 1.0 ? p : 1.0) : 0.0;
}

// The size setters' test for a factor of exactly 1.
bool isOne(double f) noexcept
{
    // The tolerance has a relative and an absolute part, so a factor that is off by a rounding
    // error still counts as 1 and its multiplication is left out of the term.
    return std::fabs(f - 1.0) <= std::fabs(f) * kNearlyEqualEpsilon + kNearlyEqualEpsilon;
}

} // namespace

CViewArea::CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable) noexcept
    : m_owner(owner), m_parent(parent), m_slotCount(scrollable ? kScrollSlotCount : kPlainSlotCount),
      m_scrollable(scrollable)
{
    // A child borrows the window's shared objects by pointer from its parent, so they must outlive
    // it. Only the branch without a parent creates them, and only the root's destructor frees
    // them.
    if (parent)
    {
        m_root = parent->m_root;
        m_scale = parent->m_scale;
        m_edges = parent->m_edges;
        m_graph = parent->m_graph;
        m_totalScaleId = parent->m_totalScaleId;
        m_totalScale = parent->m_totalScale;
        m_pixelScaleId = parent->m_pixelScaleId;
        m_pixelScale = parent->m_pixelScale;
        parent->m_children.add(this);
        parent->queueRelayout();
        m_insideScroller = parent->m_insideScroller;
        m_shown = parent->m_shown;
    }
    else
    {
        m_placement = kFull;
        m_root = this;
        // Built by placement new in pool memory, hence the explicit destructor calls and poolFree
        // in the destructor; a plain delete would not match.
        m_scale = new (poolAlloc(sizeof(CViewAreaScale))) CViewAreaScale();
        m_edges = new (poolAlloc(sizeof(CViewAreaEdges))) CViewAreaEdges();
        m_graph = new CLayoutGraph();
        m_totalScaleId = m_graph->allocNode(this, &m_totalScale);
        m_pixelScaleId = m_graph->allocNode(this, &m_pixelScale);
        // Both scales must be 1 before the first scaled setNodeConst call below, which divides by
        // the total-scale node's value.
        m_graph->setValue(m_totalScaleId, 1.0);
        m_graph->setValue(m_pixelScaleId, 1.0);
    }
    // A plain area gets nodes for slots 0 to 24 and -1 for the six scroll slots. The setters that
    // touch scroll slots therefore test m_scrollable or the slot count first.
    for (int32_t s = 0; s < kScrollSlotCount; ++s)
        m_ids[s] = s < m_slotCount ? m_graph->allocNode(this, &m_nodes[s]) : -1;
    setNodeConst(kMaxWidth, true, true, kInitialMaxSize);
    setNodeConst(kMaxHeight, true, true, kInitialMaxSize);
    if (scrollable)
    {
        // With the default least ratio of 0.0001 this starts at 1, meaning the whole content is
        // visible.
        m_graph->setValue(id(kRatioX), m_minRatio[kHorizontal] > 1.0 ? m_minRatio[kHorizontal] : 1.0);
        m_graph->setValue(id(kRatioY), m_minRatio[kVertical] > 1.0 ? m_minRatio[kVertical] : 1.0);
    }
}

CViewArea::~CViewArea()
{
    // The graph's lists and the batch being worked hold plain pointers to areas, so this one must
    // be out of them before its memory goes.
    CLayoutBatch::leave(this, kRelayoutList);
    CLayoutBatch::leave(this, kNotifyList);
    CLayoutBatch::leave(this, kChangedList);
    m_graph->removeArea(this);
    if (m_parent)
    {
        m_parent->m_children.removeAt(m_parent->m_children.indexOf(this));
        m_parent->queueRelayout();
    }
    // The view tree deletes children first; one left behind no longer names this area as its parent.
    assert(m_children.count() == 0);
    for (CViewArea* child : m_children)
        child->m_parent = nullptr;
    // The row nodes and slot nodes go back to the graph while it still exists; for the root, the
    // graph is deleted only after this.
    freeInlineRows();
    for (int32_t s = 0; s < m_slotCount; ++s)
        m_graph->freeNode(m_ids[s]);
    if (m_root == this)
    {
        delete m_graph;
        m_scale->~CViewAreaScale();
        poolFree(m_scale);
        m_edges->~CViewAreaEdges();
        poolFree(m_edges);
    }
}

// --- common steps

void CViewArea::postTerms(int32_t node, const CLayoutTerms& terms) noexcept
{
    // The call stands outside the assert because NDEBUG removes the assert's whole argument, and
    // the expression would then not be posted. The graph copies the list, so callers can build it
    // in a local variable.
    [[maybe_unused]] const bool accepted = m_graph->setExpression(node, terms);
    assert(accepted && "the area's builders make well-formed term lists only");
}

void CViewArea::queueRelayout() noexcept
{
    if (!waitsInBatch(kRelayoutList))
        m_graph->addRelayoutArea(this);
}

void CViewArea::queueParentRelayout() noexcept
{
    if (m_parent)
        m_parent->queueRelayout();
}

void CViewArea::setNodeConst(Slot slot, bool round, bool scaled, double v) noexcept
{
    // Drops a scroll slot of a plain area, whose id is -1 and must not reach the graph.
    if (slot >= m_slotCount)
        return;
    // The negated comparison catches three cases at once: 0 > 0, infinity > infinity and any
    // comparison with NaN are all false, so each gives the node a plain 0.
    if (!(std::fabs(v) > std::fabs(v) * kNearlyEqualEpsilon))
    {
        m_graph->setValue(id(slot), 0.0);
        return;
    }
    CLayoutTerms t;
    // With scaled set, 30 pixels at total scale 1.5 are stored as 20, and the node gives 40 once
    // the scale is 2. Unscaled, 5 layout units at 1.5 give 7.5, rounded to 8.
    t.constant(constant(scaled ? v / totalScale() : v)).node(m_totalScaleId).op(CLayoutTerms::kMultiply);
    if (round)
        t.op(CLayoutTerms::kRound);
    post(slot, t);
}

// --- term pieces

// (available size / parent's placed-child count, or the available size when the count is 0) less the outer
// borders.
void CViewArea::appendBalancedShare(CLayoutTerms& t, Axis axis) const noexcept
{
    // Needs a parent, which the callers check. With 600 available, three placed children and outer
    // borders of 10 + 10 the share is 600 / 3 - 20 = 180; with a count of 0 the third operand is
    // taken and the result is 580.
    const AxisSlots& s = kAxes[axis];
    t.node(id(s.available)).node(m_parent->id(kPlacedChildCount)).node(id(s.available));
    t.op(CLayoutTerms::kDivideOr);
    appendOuterBorders(t, axis);
}

// Subtracts the outer borders from the value on top.
void CViewArea::appendOuterBorders(CLayoutTerms& t, Axis axis) const noexcept
{
    const AxisSlots& s = kAxes[axis];
    t.node(id(s.outerStart)).op(CLayoutTerms::kSubtract).node(id(s.outerEnd)).op(CLayoutTerms::kSubtract);
}

void CViewArea::appendSum(CLayoutTerms& t, std::initializer_list<Slot> slots) const noexcept
{
    bool first = true;
    for (const Slot slot : slots)
    {
        t.node(id(slot));
        // In reverse Polish order an add follows each operand except the first: a, b, +, c, +.
        if (!first)
            t.op(CLayoutTerms::kAdd);
        first = false;
    }
}

// compact size + inner borders (+ the scroll bar of a scrollable area).
void CViewArea::appendCompactInner(CLayoutTerms& t, Axis axis) const noexcept
{
    const AxisSlots& s = kAxes[axis];
    appendSum(t, {s.compact, s.innerStart, s.innerEnd});
    if (m_scrollable)
        t.node(id(s.scroller)).op(CLayoutTerms::kAdd);
}

void CViewArea::appendLimit(CLayoutTerms& t, Axis axis) const noexcept
{
    // When the minimum exceeds the maximum, the clamp yields the maximum, so the upper limit wins.
    t.node(id(kAxes[axis].min)).node(id(kAxes[axis].max)).op(CLayoutTerms::kClamp);
}

// round(v / P) x P: the root's size in whole pixels.
void CViewArea::appendRootSnap(CLayoutTerms& t) const noexcept
{
    // Appends nothing for a child. For the root at pixel scale 2, a value of 101 becomes 50.5,
    // rounds to 51 and gives 102.
    if (m_parent)
        return;
    t.node(m_pixelScaleId).op(CLayoutTerms::kDivide).op(CLayoutTerms::kRound);
    t.node(m_pixelScaleId).op(CLayoutTerms::kMultiply);
}

// --- sizes

void CViewArea::setCompact(Axis axis, double v) noexcept
{
    // Switches off the derivation from the children, which would otherwise give this node a new
    // expression in a later pass.
    m_compactAuto[axis] = false;
    setNodeConst(kAxes[axis].compact, true, true, v > 0.0 ? v : 0.0);
}

void CViewArea::setLimitPercent(Slot slot, Axis axis, double p) noexcept
{
    CLayoutTerms t;
    // The fraction applies before the borders come off: 400 available, p = 0.5 and borders of 10 +
    // 10 give 200 - 20 = 180.
    t.node(id(kAxes[axis].available)).constant(constant(unitClamp(p))).op(CLayoutTerms::kMultiply);
    appendOuterBorders(t, axis);
    post(slot, t);
}

void CViewArea::setMinBalanced(Axis axis) noexcept
{
    CLayoutTerms t;
    if (m_parent)
        appendBalancedShare(t, axis);
    post(kAxes[axis].min, t);
}

void CViewArea::setMinCompact(Axis axis) noexcept
{
    CLayoutTerms t;
    appendCompactInner(t, axis);
    post(kAxes[axis].min, t);
}

void CViewArea::setSizeBalanced(Axis axis) noexcept
{
    CLayoutTerms t;
    if (m_parent)
        appendBalancedShare(t, axis);
    else
        t.constant(constant(0.0));
    appendLimit(t, axis);
    t.op(CLayoutTerms::kRound);
    m_sizeMode[axis] = kSizeBalanced;
    post(kAxes[axis].size, t);
}

void CViewArea::setSizeCompact(Axis axis) noexcept
{
    CLayoutTerms t;
    appendCompactInner(t, axis);
    appendLimit(t, axis);
    appendRootSnap(t);
    t.op(CLayoutTerms::kRound);
    m_sizeMode[axis] = kSizeCompact;
    post(kAxes[axis].size, t);
}

void CViewArea::setSizeCompactFactor(Axis axis, double f) noexcept
{
    const AxisSlots& s = kAxes[axis];
    CLayoutTerms t;
    // The borders come off before the factor, unlike in setSizePercent. A parent compact size of
    // 300, 400 available, borders of 20 and f = 0.5 give max(300, 380) x 0.5 = 190.
    if (m_parent)
        t.node(m_parent->id(s.compact));
    else
        t.constant(constant(0.0));
    t.node(id(s.available));
    appendOuterBorders(t, axis);
    t.op(CLayoutTerms::kMax);
    const bool one = isOne(f);
    if (!one)
        t.constant(constant(f)).op(CLayoutTerms::kMultiply);
    appendLimit(t, axis);
    if (one)
        t.op(CLayoutTerms::kRound);
    m_sizeMode[axis] = kSizeCompactFactor;
    post(s.size, t);
}

void CViewArea::setSizeFull(Axis axis) noexcept
{
    const AxisSlots& s = kAxes[axis];
    CLayoutTerms t;
    t.node(id(s.available));
    appendOuterBorders(t, axis);
    // The scroll bar's extent is added back before the clamp, so the maximum still bounds the sum.
    if (m_scrollable)
        t.node(id(s.scroller)).op(CLayoutTerms::kAdd);
    appendLimit(t, axis);
    t.op(CLayoutTerms::kRound);
    m_sizeMode[axis] = kSizeFull;
    post(s.size, t);
}

void CViewArea::setSizeFixed(Axis axis, double v) noexcept
{
    const double size = v > 0.0 ? v : 0.0;
    CLayoutTerms t;
    // 300 pixels at total scale 1.5 are kept as the constant 200, so the node gives 400 at scale
    // 2. The interned constant itself does not change with the scale.
    t.constant(constant(size / totalScale())).node(m_totalScaleId).op(CLayoutTerms::kMultiply);
    appendLimit(t, axis);
    appendRootSnap(t);
    t.op(CLayoutTerms::kRound);
    m_sizeMode[axis] = kSizeFixed;
    // The root has no ancestor to supply a clip size, so the request is written straight into the
    // rectangle, before limits and snapping.
    if (!m_parent)
        (axis == kHorizontal ? m_clip.w : m_clip.h) = size;
    post(kAxes[axis].size, t);
}

void CViewArea::setSizePercent(Axis axis, double p) noexcept
{
    const double q = unitClamp(p);
    CLayoutTerms t;
    t.node(id(kAxes[axis].available));
    // Leaving out a factor of 1 only shortens the term. As the borders are subtracted after the
    // multiplication, they are not scaled by the fraction.
    if (!isOne(q))
        t.constant(constant(q)).op(CLayoutTerms::kMultiply);
    appendOuterBorders(t, axis);
    appendLimit(t, axis);
    t.op(CLayoutTerms::kRound);
    m_sizeMode[axis] = kSizePercent;
    post(kAxes[axis].size, t);
}

// --- scrolling

void CViewArea::setScrollerWidth(double v) noexcept
{
    if (m_scrollable)
        setNodeConst(kScrollerWidth, true, true, v);
}

void CViewArea::setScrollerHeight(double v) noexcept
{
    if (m_scrollable)
        setNodeConst(kScrollerHeight, true, true, v);
}

void CViewArea::setOffsetX(double v) noexcept
{
    if (m_scrollable)
        m_graph->setValue(id(kOffsetX), v);
}

void CViewArea::setOffsetY(double v) noexcept
{
    if (m_scrollable)
        m_graph->setValue(id(kOffsetY), v);
}

void CViewArea::setRatio(Axis axis, double v) noexcept
{
    // The ratio is bounded below only, and NaN fails the comparison and gives the minimum. A later
    // setMinRatio does not raise a ratio already set.
    if (m_scrollable)
        m_graph->setValue(id(kAxes[axis].ratio), v > m_minRatio[axis] ? v : m_minRatio[axis]);
}

void CViewArea::setMinRatio(Axis axis, double v) noexcept
{
    const double r = unitClamp(v);
    // The floor of 0.0001 keeps the ratio above 0 even for a request of 0 or NaN.
    m_minRatio[axis] = r > kLeastRatio ? r : kLeastRatio;
}

// --- decoration, alignment, placement, visibility, scale

void CViewArea::setSpread(Side side, double v) noexcept
{
    // Stored free of scale: 6 pixels at 1.5 are kept as 4, and the getters return 8 at scale 2.
    // Only the rectangles depend on it, so the area joins the changed list and not the relayout
    // list.
    m_spread[side] = std::isfinite(v) ? v / totalScale() : 0.0;
    m_graph->addChangedArea(this);
}

void CViewArea::setOpaqueBorder(bool flag, double left, double top, double right, double bottom) noexcept
{
    m_opaqueFlag = flag;
    m_opaque[kSideBottom] = bottom;
    m_opaque[kSideLeft] = left;
    m_opaque[kSideRight] = right;
    m_opaque[kSideTop] = top;
}

void CViewArea::getOpaqueRect(CLayoutRect& rect) const noexcept
{
    // The border is kept in layout units and scaled here. At scale 2, left 3 and right 5 move x by
    // 6 and take 16 off the width.
    const double s = totalScale();
    rect.x += m_opaque[kSideLeft] * s;
    rect.y += m_opaque[kSideTop] * s;
    rect.w -= (m_opaque[kSideLeft] + m_opaque[kSideRight]) * s;
    rect.h -= (m_opaque[kSideTop] + m_opaque[kSideBottom]) * s;
}

void CViewArea::setAlignment(Axis axis, int32_t a) noexcept
{
    if (a == m_align[axis])
        return;
    m_align[axis] = a;
    // Where this area sits is part of the expressions its parent builds, so the parent is queued.
    // The inline alignment setters concern this area's own children and queue the area itself.
    queueParentRelayout();
}

void CViewArea::setInlineAlignmentH(int32_t a) noexcept
{
    m_inlineAlign[kHorizontal] = a;
    queueRelayout();
}

void CViewArea::setInlineAlignmentV(int32_t a) noexcept
{
    m_inlineAlign[kVertical] = a;
    queueRelayout();
}

void CViewArea::setInlineVertical(bool b) noexcept
{
    m_inlineVertical = b;
    queueRelayout();
}

void CViewArea::setNewInlineRow(bool b) noexcept
{
    m_newInlineRow = b;
    queueParentRelayout();
}

void CViewArea::setPlacement(int32_t code) noexcept
{
    // The root keeps the kFull it was given at construction.
    if (!m_parent)
        return;
    m_placement = code;
    if (code >= kScrollerH && code <= kScrollerP)
    {
        m_insideScroller = true;
        if (!m_parent->m_scrollable)
        {
            CConsole::printLine("Invalid placement %i, parent view does not support scrolling", code);
            m_placement = kInline;
            queueParentRelayout();
            return;
        }
    }
    // A full child takes its width from the free rectangle, and its compact width is no longer
    // derived from its children.
    if (code == kFull)
        m_compactAuto[kHorizontal] = false;
    queueParentRelayout();
}

void CViewArea::setShown(bool b) noexcept
{
    if (!m_parent)
        return;
    m_ownShown = b;
    updateShown();
}

void CViewArea::updateShown() noexcept
{
    // Shown only if the own flag is set and the parent is shown, so a child hidden by itself stays
    // hidden when its parent reappears.
    const bool shown = (!m_parent || m_parent->m_shown) && m_ownShown;
    if (shown == m_shown)
        return;
    // Must be stored before the loop, because each child reads its parent's m_shown. The early
    // return above ends the walk at the first area whose state does not change.
    m_shown = shown;
    for (CViewArea* child : m_children)
        child->updateShown();
    queueParentRelayout();
}

void CViewArea::setUnclipLevel(int32_t level) noexcept
{
    m_unclipLevel = level;
    // A new level can leave both rectangles equal, and the owner would then not be told without
    // this flag.
    m_forceNotify = true;
    m_graph->addChangedArea(this);
}

void CViewArea::setScales(double total, double pixel) noexcept
{
    // A scale that is not a positive number (a host's hostile value) keeps the scales as they are: every
    // scaled setter divides by the total scale.
    if (!(total > 0.0 && total < INFINITY && pixel > 0.0 && pixel < INFINITY))
        return;
    *m_scale = CViewAreaScale{pixel, 1.0 / pixel, total, 1.0 / total};
    // Setting the nodes is what moves every posted term that refers to them; the record only
    // serves readers of scale().
    m_graph->setValue(m_totalScaleId, total);
    m_graph->setValue(m_pixelScaleId, pixel);
}

// --- debug lines

void CViewArea::dumpPlacement(const CString& indent) const noexcept
{
    // Kept in a local because the text pointer used in all the lines below belongs to it.
    const CString narrow = indent.toNarrow();
    const char* in = narrow.narrowText();
    CConsole::printLine("%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", in, nodeValue(kCompactWidth),
                        nodeValue(kCompactHeight), m_compactAuto[kHorizontal] ? 1 : 0,
                        m_compactAuto[kVertical] ? 1 : 0);
    // Prints the position and size nodes, not m_clip. The border lines below run top, right,
    // bottom, left, which differs from the slot order.
    CConsole::printLine("%s* CLIP-AREA: %.1f %.1f %.1f %.1f", in, nodeValue(kX), nodeValue(kY),
                        nodeValue(kWidth), nodeValue(kHeight));
    CConsole::printLine("%s* INNER-BORDER: %.1f %.1f %.1f %.1f", in, nodeValue(kInnerTop),
                        nodeValue(kInnerRight), nodeValue(kInnerBottom), nodeValue(kInnerLeft));
    CConsole::printLine("%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", in, nodeValue(kOuterTop),
                        nodeValue(kOuterRight), nodeValue(kOuterBottom), nodeValue(kOuterLeft));
    CConsole::printLine("%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", in, nodeValue(kPlacementX),
                        nodeValue(kPlacementY), nodeValue(kPlacementWidth), nodeValue(kPlacementHeight),
                        nodeValue(kAvailableWidth), nodeValue(kAvailableHeight));
}

} // namespace zek
