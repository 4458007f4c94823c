// The layout record of one view: its nodes in the window's CLayoutGraph, the placement settings that the
// layout pass reads when it places a parent's children, and the rectangles the layout produces for the view.
//
// The areas of a window form a tree parallel to the view tree: each area knows its parent, its children (in
// creation order) and the window's root area. The root area creates the graph, the two scale nodes (total
// scale = visual scale x pixel scale, and the pixel scale) and the scale record, and every area of the window
// shares them. Node values are window pixels. A setter given pixels divides by the current total scale and
// multiplies by the total-scale node again in the term it posts, so that the node follows later scale
// changes without the setter running again; lengths in layout units are multiplied by the node directly.
//
// Layout is lazy. Setters only post constants and term lists and queue areas on the graph's lists: relayout
// (the area's children need new expressions), changed (rectangles to recompute) and notify (the owner is to
// recompute its compact size). update() works the lists of the whole window: it rebuilds the children's
// expressions of the relayout areas (a dock layout: full, top, bottom, left and right children take slices of
// the free rectangle in child order, inline children flow in rows through what is left, overlays, window
// overlays, match views and scrollers lie over the whole area), derives automatic compact sizes, recomputes
// the total and clip rectangles of the changed areas and tells their owners, through CViewAreaUpdateHandler,
// when they changed; the graph keeps every expression current in between.
//
// Life cycle: an area lives as long as its view, which creates it (no parent for the root view) and deletes
// it. Children must be deleted before their parent; the root area goes last and takes the graph with it.
// An area set as another's match area must outlive that use or be unset first (setMatchArea(nullptr)).
// Threads: the views' thread (the host's main thread) only; nothing is locked.
// Failure: setters never fail. update() returns the first error of an owner's handler, with location lines
// "UI/CViewArea( line )"; the areas left in the list being worked stay queued for the next update().
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CLayoutGraph.h"
#include "CLayoutRect.h"
#include "CViewAreaUpdateHandler.h"

#include <cstdint>
#include <initializer_list>

namespace zek
{

class CString;

// One row (or column) of inline children: the indexes of its first and last child in the parent's child
// list, and the four nodes the parent owns for it.
struct CViewAreaRow
{
    int32_t first = -1;
    int32_t last = -1;
    int32_t extent = -1;         // sum of the children's main-axis extents (size and outer borders)
    int32_t thickness = -1;      // largest cross-axis extent
    int32_t fixedExtent = -1;    // the same sum without balanced and percentage sizes
    int32_t fixedThickness = -1; // the same maximum without balanced and percentage sizes
};

// The free rectangle's lists that an area builds while it places its children, shared by the areas of a
// window (only one rebuilds at a time).
struct CViewAreaEdges
{
    CLayoutTerms pos[2];  // free left, free top
    CLayoutTerms size[2]; // free width, free height
};

// The window's scales, shared by every area: filled by setScales on the root area.
struct CViewAreaScale
{
    double pixel = 1.0;
    double invPixel = 1.0;
    double total = 1.0;
    double invTotal = 1.0;
};

class CViewArea : public CLayoutAreaBase
{
public:
    // Node slots; kScrollX.. exist only in a scrollable area.
    enum Slot : int32_t
    {
        kX = 0,
        kY = 1,
        kWidth = 2,
        kHeight = 3,
        kInnerBottom = 4,
        kInnerLeft = 5,
        kInnerRight = 6,
        kInnerTop = 7,
        kOuterBottom = 8,
        kOuterLeft = 9,
        kOuterRight = 10,
        kOuterTop = 11,
        kPlacedChildCount = 12,
        kCompactWidth = 13,
        kCompactHeight = 14,
        kMinWidth = 15,
        kMinHeight = 16,
        kMaxWidth = 17,
        kMaxHeight = 18,
        kPlacementX = 19,
        kPlacementY = 20,
        kPlacementWidth = 21,
        kPlacementHeight = 22,
        kAvailableWidth = 23,
        kAvailableHeight = 24,
        kOffsetX = 25,
        kOffsetY = 26,
        kRatioX = 27,
        kRatioY = 28,
        kScrollerWidth = 29,
        kScrollerHeight = 30,
        kPlainSlotCount = 25,
        kScrollSlotCount = 31,
    };

    // Placement codes (the keywords are the placement attribute's).
    enum Placement : int32_t
    {
        kNoPlacement = 0,
        kInline = 1,
        kFull = 2,
        kTop = 3,
        kBottom = 4,
        kLeft = 5,
        kRight = 6,
        kOverlay = 7,
        kWindowOverlay = 8,
        kMatch = 9,
        kScrollerH = 10,
        kScrollerV = 11,
        kScrollerP = 12,
    };

    // How the width (height) node was set.
    enum SizeMode : int32_t
    {
        kSizeUnset = 0,
        kSizeBalanced = 1,
        kSizeCompact = 2,
        kSizeCompactFactor = 3,
        kSizeFull = 4,
        kSizeFixed = 5,
        kSizePercent = 6,
    };

    enum Axis : int32_t
    {
        kHorizontal = 0,
        kVertical = 1,
    };

    static constexpr double kInitialMaxSize = 999999.0;
    static constexpr double kLeastRatio = 0.0001;
    // The most rounds one update() runs before it leaves the rest queued.
    static constexpr int32_t kMaxRounds = 1000;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    // A root area (no parent) creates the window's graph, scale nodes and scale record; a child joins its
    // parent's window, appends itself to the parent's children and queues the parent for relayout.
    CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable) noexcept;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;
    // Leaves every list and batch and the parent's children (queueing the parent for relayout), frees its
    // nodes; the root also destroys the graph and the scale record.
    virtual ~CViewArea();

    // --- the tree and the record
    CViewArea* parent() const noexcept { return m_parent; }
    CViewArea* root() const noexcept { return m_root; }
    CLayoutGraph* graph() const noexcept { return m_graph; }
    CViewAreaUpdateHandler* owner() const noexcept { return m_owner; }
    int32_t childCount() const noexcept { return m_children.count(); }
    CViewArea* childAt(int32_t index) const noexcept { return m_children[index]; }
    const CViewAreaScale& scale() const noexcept { return *m_scale; }
    bool isScrollable() const noexcept { return m_scrollable; }
    bool isShown() const noexcept { return m_shown; }
    bool isOwnShown() const noexcept { return m_ownShown; }
    bool isInsideScroller() const noexcept { return m_insideScroller; }
    int32_t placement() const noexcept { return m_placement; }
    int32_t sizeMode(Axis axis) const noexcept { return m_sizeMode[axis]; }
    int32_t alignment(Axis axis) const noexcept { return m_align[axis]; }
    int32_t inlineAlignment(Axis axis) const noexcept { return m_inlineAlign[axis]; }
    bool isCompactAuto(Axis axis) const noexcept { return m_compactAuto[axis]; }
    bool isInlineVertical() const noexcept { return m_inlineVertical; }
    bool isNewInlineRow() const noexcept { return m_newInlineRow; }
    int32_t unclipLevel() const noexcept { return m_unclipLevel; }
    CViewArea* matchArea() const noexcept { return m_matchArea; }
    double minRatio(Axis axis) const noexcept { return m_minRatio[axis]; }
    const CLayoutRect& totalRect() const noexcept { return m_total; }
    const CLayoutRect& clipRect() const noexcept { return m_clip; }
    int32_t rowCount() const noexcept { return m_rows.count(); }
    const CViewAreaRow& rowAt(int32_t index) const noexcept { return m_rows[index]; }

    // The id and current value of a node slot (scroll slots of a plain area: -1 and 0).
    int32_t nodeId(Slot slot) const noexcept { return slot < m_slotCount ? m_ids[slot] : -1; }
    double nodeValue(Slot slot) const noexcept { return slot < m_slotCount ? m_nodes[slot]->value : 0.0; }
    int32_t totalScaleNode() const noexcept { return m_totalScaleId; }
    int32_t pixelScaleNode() const noexcept { return m_pixelScaleId; }
    // The current total scale (the total-scale node's value).
    double totalScale() const noexcept { return m_totalScale->value; }

    // --- setters (values in pixels unless said otherwise)
    // The common step: v neither 0, infinite nor NaN gives the node the term constant(v, divided by the total
    // scale when scaled) x total scale, rounded when round is set; otherwise the node becomes the constant 0.
    void setNodeConst(Slot slot, bool round, bool scaled, double v) noexcept;
    // Inner borders in layout units, outer borders in pixels; both rounded.
    void setInnerBorderBottom(double v) noexcept { setNodeConst(kInnerBottom, true, false, v); }
    void setInnerBorderLeft(double v) noexcept { setNodeConst(kInnerLeft, true, false, v); }
    void setInnerBorderRight(double v) noexcept { setNodeConst(kInnerRight, true, false, v); }
    void setInnerBorderTop(double v) noexcept { setNodeConst(kInnerTop, true, false, v); }
    void setOuterBorderBottom(double v) noexcept { setNodeConst(kOuterBottom, true, true, v); }
    void setOuterBorderLeft(double v) noexcept { setNodeConst(kOuterLeft, true, true, v); }
    void setOuterBorderRight(double v) noexcept { setNodeConst(kOuterRight, true, true, v); }
    void setOuterBorderTop(double v) noexcept { setNodeConst(kOuterTop, true, true, v); }
    // Sets the compact size (at least 0) and turns its automatic derivation off.
    void setCompactWidth(double v) noexcept { setCompact(kHorizontal, v); }
    void setCompactHeight(double v) noexcept { setCompact(kVertical, v); }
    void setMaxWidth(double v) noexcept { setNodeConst(kMaxWidth, true, true, v > 0.0 ? v : 0.0); }
    void setMaxHeight(double v) noexcept { setNodeConst(kMaxHeight, true, true, v > 0.0 ? v : 0.0); }
    void setMinWidth(double v) noexcept { setNodeConst(kMinWidth, true, true, v > 0.0 ? v : 0.0); }
    void setMinHeight(double v) noexcept { setNodeConst(kMinHeight, true, true, v > 0.0 ? v : 0.0); }
    // The limit := available size x p (clamped to [0, 1]) less the outer borders; not rounded.
    void setMaxWidthPercent(double p) noexcept { setLimitPercent(kMaxWidth, kHorizontal, p); }
    void setMaxHeightPercent(double p) noexcept { setLimitPercent(kMaxHeight, kVertical, p); }
    void setMinWidthPercent(double p) noexcept { setLimitPercent(kMinWidth, kHorizontal, p); }
    void setMinHeightPercent(double p) noexcept { setLimitPercent(kMinHeight, kVertical, p); }
    // The minimum := a balanced share of the available size less the outer borders (the root keeps its
    // value).
    void setMinWidthBalanced() noexcept { setMinBalanced(kHorizontal); }
    void setMinHeightBalanced() noexcept { setMinBalanced(kVertical); }
    // The minimum := the compact size with the inner borders (and the scroll bar); not rounded.
    void setMinWidthCompact() noexcept { setMinCompact(kHorizontal); }
    void setMinHeightCompact() noexcept { setMinCompact(kVertical); }

    // The size modes; each result is clamped between the min and max nodes.
    // Balanced: a share of the available size (divided by the parent's placed-child count) less the borders.
    void setWidthBalanced() noexcept { setSizeBalanced(kHorizontal); }
    void setHeightBalanced() noexcept { setSizeBalanced(kVertical); }
    // Compact: the compact size with the inner borders (and the scroll bar); the root snaps to whole pixels.
    void setWidthCompact() noexcept { setSizeCompact(kHorizontal); }
    void setHeightCompact() noexcept { setSizeCompact(kVertical); }
    // Compact with a factor: f x the larger of the parent's compact size and the available size less the
    // borders (for the root the parent's compact size counts as 0); rounded only when f is 1.
    void setWidthCompactPercent(double f) noexcept { setSizeCompactFactor(kHorizontal, f); }
    void setHeightCompactPercent(double f) noexcept { setSizeCompactFactor(kVertical, f); }
    // Full: the available size less the outer borders (plus the scroll bar).
    void setWidthFullSimple() noexcept { setSizeFull(kHorizontal); }
    void setHeightFullSimple() noexcept { setSizeFull(kVertical); }
    // Fixed pixels (at least 0), following the scale; the root snaps to whole pixels and keeps the request as
    // the size of its clip rectangle.
    void setFixedWidth(double w) noexcept { setSizeFixed(kHorizontal, w); }
    void setFixedHeight(double h) noexcept { setSizeFixed(kVertical, h); }
    // Percent (a fraction, clamped to [0, 1]) of the available size less the outer borders.
    void setWidthPercent(double p) noexcept { setSizePercent(kHorizontal, p); }
    void setHeightPercent(double p) noexcept { setSizePercent(kVertical, p); }

    // Scrollable areas only (nothing otherwise): scroll bar sizes (pixels, rounded), offsets (fractions of
    // the content), ratios (the visible fraction, at least the min ratio).
    void setScrollerWidth(double v) noexcept;
    void setScrollerHeight(double v) noexcept;
    void setOffsetX(double v) noexcept;
    void setOffsetY(double v) noexcept;
    void setRatioX(double v) noexcept { setRatio(kHorizontal, v); }
    void setRatioY(double v) noexcept { setRatio(kVertical, v); }
    // The lower bound of a ratio: v clamped to [0, 1], at least 0.0001; the ratio node is not touched.
    void setMinRatioX(double v) noexcept { setMinRatio(kHorizontal, v); }
    void setMinRatioY(double v) noexcept { setMinRatio(kVertical, v); }

    // How far the total rectangle reaches beyond the area on each side (pixels; not finite counts as 0);
    // queues the area as changed.
    void setSpreadBottom(double v) noexcept { setSpread(kSideBottom, v); }
    void setSpreadLeft(double v) noexcept { setSpread(kSideLeft, v); }
    void setSpreadRight(double v) noexcept { setSpread(kSideRight, v); }
    void setSpreadTop(double v) noexcept { setSpread(kSideTop, v); }
    // Each side's spread times the current total scale.
    double getSpreadBottom() const noexcept { return m_spread[kSideBottom] * totalScale(); }
    double getSpreadLeft() const noexcept { return m_spread[kSideLeft] * totalScale(); }
    double getSpreadRight() const noexcept { return m_spread[kSideRight] * totalScale(); }
    double getSpreadTop() const noexcept { return m_spread[kSideTop] * totalScale(); }
    // The opaque border (layout units), used while the flag is set; queues nothing.
    void setOpaqueBorder(bool flag, double left, double top, double right, double bottom) noexcept;
    bool hasOpaqueBorder() const noexcept { return m_opaqueFlag; }
    // Shrinks rect (a copy of the total rectangle) by the opaque border at the current total scale.
    void getOpaqueRect(CLayoutRect& rect) const noexcept;

    // Alignment within the parent's slot (-1 left/top, 0 centre, 1 right/bottom): queues the parent for
    // relayout when it changes.
    void setAlignmentH(int32_t a) noexcept { setAlignment(kHorizontal, a); }
    void setAlignmentV(int32_t a) noexcept { setAlignment(kVertical, a); }
    // Alignment of the inline children, and their flow top to bottom: queue this area for relayout.
    void setInlineAlignmentH(int32_t a) noexcept;
    void setInlineAlignmentV(int32_t a) noexcept;
    void setInlineVertical(bool b) noexcept;
    // Starts a new row among the parent's inline children: queues the parent for relayout.
    void setNewInlineRow(bool b) noexcept;
    // The placement code; a scroller code under a parent that cannot scroll becomes inline, with the console
    // line "Invalid placement %i, parent view does not support scrolling". The root ignores it.
    void setPlacement(int32_t code) noexcept;
    // The area whose rectangle a match placement copies (or null).
    void setMatchArea(CViewArea* area) noexcept { m_matchArea = area; }
    // The view's own visibility: hiding hides the subtree; the root ignores it.
    void setShown(bool b) noexcept;
    // The unclip level (-2 window, -1 scrolling ancestors, 0 all ancestors, n skip n ancestors): the owner is
    // told at the next update even when the rectangles stay.
    // Queues the area so that the next update runs its owner's area handler even when the rectangles stay.
    void requestForcedUpdate() noexcept
    {
        m_forceNotify = true;
        if (m_graph)
            m_graph->addChangedArea(this);
    }
    void setUnclipLevel(int32_t level) noexcept;
    // The window's scales (root area, from the window's scale update): the two scale nodes and the record. A
    // scale that is no positive finite number (a host's hostile value) leaves both as they were.
    void setScales(double total, double pixel) noexcept;

    // --- the layout pass
    // Works all pending layout of the window (relayout, changed and notify lists, again while new work
    // appears, at most kMaxRounds rounds). A call from inside a running pass (an owner's handler) returns at
    // once: the running pass serves what was queued.
    [[nodiscard]] CErrorRecord* update() noexcept;
    // True while a relayout, changed or notify list of the graph holds an area: update() has work.
    static bool hasPendingWork(const CLayoutGraph* graph) noexcept;
    // The placed-child count node := the number of shown children placed inline, full, top, bottom, left or
    // right.
    void updatePlacedChildCount() noexcept;
    // Recomputes the shown flag from the own flag and the parent's; on a change, the children follow and the
    // parent is queued for relayout.
    void updateShown() noexcept;
    // Takes the area out of the changed batch it waits in, if any.
    void leaveChangedBatch() noexcept { CLayoutBatch::leave(this, kChangedList); }
    // Frees the nodes of every inline row and empties the row list.
    void freeInlineRows() noexcept;
    // Prints the five placement lines of the view-tree dump, each starting with indent.
    void dumpPlacement(const CString& indent) const noexcept;

private:
    // The slots of one axis.
    struct AxisSlots
    {
        Slot pos, size, innerStart, innerEnd, outerStart, outerEnd, compact, min, max, placementPos,
            placementSize, available, offset, ratio, scroller;
    };
    static constexpr AxisSlots kAxes[2] = {
        {kX, kWidth, kInnerLeft, kInnerRight, kOuterLeft, kOuterRight, kCompactWidth, kMinWidth, kMaxWidth,
         kPlacementX, kPlacementWidth, kAvailableWidth, kOffsetX, kRatioX, kScrollerWidth},
        {kY, kHeight, kInnerTop, kInnerBottom, kOuterTop, kOuterBottom, kCompactHeight, kMinHeight,
         kMaxHeight, kPlacementY, kPlacementHeight, kAvailableHeight, kOffsetY, kRatioY, kScrollerHeight},
    };
    // Location lines of the errors the pass passes up (data: they appear in logs).
    enum ErrorLine : int32_t
    {
        kLineUpdate = 1229,
        kLineChangedList = 2149,
        kLineAfterChanged = 2167,
        kLineNotifyList = 2193,
        kLineAfterNotify = 2196,
        kLineHidden = 3422,
        kLineScrollClip = 3539,
        kLineAncestorClip = 3544,
        kLineHandler = 3571,
        kLineScrollCatchUp = 2038,
        kLineScrollNext = 2090,
        kLineAncestorCatchUp = 1955,
        kLineAncestorNext = 2007,
    };
    enum Side : int32_t
    {
        kSideBottom = 0,
        kSideLeft = 1,
        kSideRight = 2,
        kSideTop = 3,
    };

    // The view area behind a graph list entry (every area in the graph's lists is one).
    static CViewArea* asArea(CLayoutAreaBase* base) noexcept { return static_cast<CViewArea*>(base); }
    // The node id of a slot.
    int32_t id(Slot slot) const noexcept { return m_ids[slot]; }
    // The pool index of a constant (interned).
    int32_t constant(double v) const noexcept { return m_graph->internConstant(v); }
    // Gives a node of this area a term list the area built (a malformed one would be a builder's fault).
    void postTerms(int32_t node, const CLayoutTerms& terms) noexcept;
    // The same for the node of a slot.
    void post(Slot slot, const CLayoutTerms& terms) noexcept { postTerms(id(slot), terms); }
    // Queues this area for relayout unless it waits in the relayout list being worked.
    void queueRelayout() noexcept;
    // Queues the parent the same way (nothing for the root).
    void queueParentRelayout() noexcept;

    // The public setters of both axes, by axis.
    void setCompact(Axis axis, double v) noexcept;
    void setLimitPercent(Slot slot, Axis axis, double p) noexcept;
    void setMinBalanced(Axis axis) noexcept;
    void setMinCompact(Axis axis) noexcept;
    void setSizeBalanced(Axis axis) noexcept;
    void setSizeCompact(Axis axis) noexcept;
    void setSizeCompactFactor(Axis axis, double f) noexcept;
    void setSizeFull(Axis axis) noexcept;
    void setSizeFixed(Axis axis, double v) noexcept;
    void setSizePercent(Axis axis, double p) noexcept;
    void setRatio(Axis axis, double v) noexcept;
    void setMinRatio(Axis axis, double v) noexcept;
    void setSpread(Side side, double v) noexcept;
    void setAlignment(Axis axis, int32_t a) noexcept;
    // Appends the sum of this area's nodes in those slots.
    void appendSum(CLayoutTerms& t, std::initializer_list<Slot> slots) const noexcept;
    // Appends (available size / parent's placed-child count, or the available size when it is 0) less the
    // outer borders.
    void appendBalancedShare(CLayoutTerms& t, Axis axis) const noexcept;
    // Appends the compact size with the inner borders (and the scroll bar of a scrollable area).
    void appendCompactInner(CLayoutTerms& t, Axis axis) const noexcept;
    // Subtracts the outer borders from the value on top.
    void appendOuterBorders(CLayoutTerms& t, Axis axis) const noexcept;
    // Clamps the value on top between the min and max nodes.
    void appendLimit(CLayoutTerms& t, Axis axis) const noexcept;
    // For the root: rounds the value on top to whole pixels of the pixel scale.
    void appendRootSnap(CLayoutTerms& t) const noexcept;

    // The pass (CViewAreaPass.cpp).
    // Works the window's lists in rounds until one finds nothing to do (at most kMaxRounds).
    [[nodiscard]] CErrorRecord* runUpdates() noexcept;
    // Rebuilds the children's expressions: rows, compact sizes, placed-child count, then the placements.
    void rebuildTerms() noexcept;
    // Resets the free rectangle to the area (or its scrolled content), inside the inner borders when asked.
    void initEdges(bool withInnerBorder) noexcept;
    // Drops every child's position, slot and available-size expressions (values stay) and queues it.
    void clearChildPlacements() noexcept;
    // Places the full, top, bottom, left and right children, shrinking the free rectangle.
    void placeSideChildren() noexcept;
    // Places the overlays, window overlays, match views and scroll bars.
    void placeOverlayChildren() noexcept;
    // Gives a child the free rectangle as its slot and the given lists as its available size.
    void setSlot(CViewArea* child, const CLayoutTerms& aw, const CLayoutTerms& ah) noexcept;
    // Appends this area's size with its outer borders along the axis.
    void appendOuterExtent(CLayoutTerms& t, Axis axis) const noexcept;
    // Adds to the value on top this area's offset within a span node by its alignment along the axis:
    // (span - outer extent), halved for the centre, nothing for the start.
    void appendAlignment(CLayoutTerms& t, int32_t span, Axis axis) const noexcept;

    // Inline rows and compact sizes (CViewAreaRows.cpp).
    // Frees the old rows and builds one per run of shown inline children between row breaks.
    void buildInlineRows() noexcept;
    // Appends one row of the children first..last with its four nodes.
    void addInlineRow(int32_t first, int32_t last) noexcept;
    // Moves the free rectangle's start so that the block of rows sits by the cross-axis inline alignment.
    void alignInlineBlock() noexcept;
    // Places the inline children row by row and moves the free rectangle past the rows.
    void placeInlineChildren() noexcept;
    // Gives the compact width (height) node its expression over the children.
    void buildAutoCompact(Axis axis) noexcept;
    // Appends the sum of the rows' (fixed) thicknesses, or 0 without rows (false).
    bool sumRowThickness(CLayoutTerms& t, bool fixed) noexcept;
    // Appends the largest of the rows' (fixed) extents, or 0 without rows (false).
    bool maxRowExtent(CLayoutTerms& t, bool fixed) noexcept;

    // Rectangles (CViewAreaRects.cpp).
    // Brings one area's rectangles up to date and tells its owner when they changed (or it is hidden).
    [[nodiscard]] static CErrorRecord* updateRects(CViewArea* a) noexcept;
    // Clips r at the viewports of a's scrolling ancestors (unclip level -1).
    [[nodiscard]] static CErrorRecord* clipToScrollAncestors(CViewArea* a, CLayoutRect& r,
                                                             bool& caughtUp) noexcept;
    // Clips r at every ancestor of a after the nearest n (unclip level 0 and above).
    [[nodiscard]] static CErrorRecord* clipToAncestors(CViewArea* a, CLayoutRect& r, int32_t n,
                                                       bool& caughtUp) noexcept;
    // The first steps of both walks: the parent to clip at next (null: the walk ends), brought up to date
    // first when it waits in the changed list being worked.
    [[nodiscard]] static CErrorRecord* stepUp(CViewArea* a, CLayoutRect& r, bool& caughtUp,
                                              int32_t catchUpLine, CViewArea*& parent) noexcept;
    // The total and clip rectangles from the nodes and the spread, before any clipping.
    void computeRects(CLayoutRect& total, CLayoutRect& clip) const noexcept;
    // Clips a child's rectangle at this area's content and visible part.
    void clipAtParent(const CViewArea* child, CLayoutRect& r) const noexcept;

    // What bringing the rectangles up to date reads of every area (and of its parent) comes first, next to
    // the graph's list tags, so that a window of thousands of areas reads a few lines of each: the links,
    // the flags, the rectangles, the spread and the first node addresses.
    CViewAreaUpdateHandler* m_owner = nullptr;
    CViewArea* m_parent = nullptr;
    CViewArea* m_root = nullptr;
    CLayoutGraph* m_graph = nullptr;
    CLayoutNode* m_totalScale = nullptr;
    int32_t m_placement = kNoPlacement;
    int32_t m_unclipLevel = 0;
    int32_t m_slotCount = kPlainSlotCount;
    bool m_scrollable = false;
    bool m_insideScroller = false;
    bool m_forceNotify = false;
    bool m_ownShown = true;
    bool m_shown = true;
    bool m_updating = false; // root only: a pass is running
    bool m_compactAuto[2] = {true, true};
    bool m_inlineVertical = false;
    bool m_newInlineRow = false;
    bool m_opaqueFlag = false;
    CLayoutRect m_total;
    CLayoutRect m_clip;
    double m_spread[4] = {};
    CLayoutNode* m_nodes[kScrollSlotCount] = {};
    int32_t m_ids[kScrollSlotCount] = {};
    // The rest: read while the area's children are rebuilt, or by the setters.
    CArray<CViewArea*, 8> m_children;
    // The free rectangle while the area rebuilds its children's expressions: the window's lists (the root
    // makes them), as one area rebuilds at a time.
    CViewAreaEdges* m_edges = nullptr;
    CArray<CViewAreaRow, 1> m_rows;
    CViewArea* m_matchArea = nullptr;
    double m_minRatio[2] = {kLeastRatio, kLeastRatio};
    double m_opaque[4] = {};
    int32_t m_sizeMode[2] = {kSizeUnset, kSizeUnset};
    int32_t m_totalScaleId = -1;
    int32_t m_pixelScaleId = -1;
    CLayoutNode* m_pixelScale = nullptr;
    int32_t m_align[2] = {0, 0};
    int32_t m_inlineAlign[2] = {0, 0};
    CViewAreaScale* m_scale = nullptr;
};

} // namespace zek
