// The lowest layer of every view: where the view sits in its window and how it asks to be repainted.
//
// At initialisation it finds the parent view and the window's root view, creates the view's layout record
// (CViewArea) inside the parent's and fixes the z-index (paint order), the dynamic and decorative flags and
// the unclip level. Its 32 placement attributes turn the data set's texts into CViewArea settings (size and
// border syntax in CViewSizeSyntax); the layout graph and pass do the rest. It keeps the view's own and
// effective opacities (own values multiplied along the ancestors), its disabled and hidden state, and its
// repaint requests, which it posts to the window layout graph's repaint list for the window's render tick.
//
// The layer is abstract: view classes derive from it (through the state and control-event layers) and
// implement invalidateWindowRect and onVisibilityChanged; they may override every attribute setter, since
// the class information reaches the setters through the virtual table.
//
// Life cycle: made by a concrete view's creator (fields at their initial values), init (this layer:
// parent, root, area, z-index, flags), postInit (the queued attribute setters, then the children one by
// one), initChilds. The z-index, the dynamic and decorative flags and the unclip level are fixed at init.
// The view owns its area; children are destroyed before their parents.
// Threads: the user interface's thread only; nothing is locked.
// Failure: init and the keyword setters return error records (location "UI/CViewBasePlacement", the view's
// full name); numbers that do not parse give each setter's default; border syntax problems are only logged;
// repaint and opacity operations never fail.
#pragma once

#include "CArray.h"
#include "CLayoutRect.h"
#include "CObject.h"
#include "CUIDisableableView.h"
#include "CViewArea.h"
#include "CViewAreaUpdateHandler.h"
#include "CViewSizeSyntax.h"

#include <cstdint>

namespace zek
{

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler, public CUIDisableableView
{
public:
    // The placement attributes, in the order of the class information.
    static constexpr int32_t kAttributeCount = 32;
    static const char* const kAttributeNames[kAttributeCount];

    // The z-index of "topmost N": N x kTopmostStep + kTopmostBase.
    static constexpr int64_t kTopmostBase = 900000000;
    static constexpr int64_t kTopmostStep = 100000;
    // Added to the sibling default of static and dynamic views, and per sibling under the root view.
    static constexpr int64_t kStaticOffset = 1000;
    static constexpr int64_t kDynamicOffset = 1500;
    static constexpr int64_t kRootSiblingStep = 100000;

    CViewBasePlacement() noexcept = default;
    ~CViewBasePlacement() override;

    // Chains the plain object's entries and the 32 placement attributes.
    static void initClassInfo(CClassInfo* info) noexcept;

    // The first initialisation phase: the object's, then parent, root, area, unclip level, decorative and
    // dynamic flags, z-index and effective opacities.
    [[nodiscard]] CErrorRecord* init() noexcept override;

    // --- virtual operations of the layer
    // How completely the view's own painting covers its rectangle with opaque pixels (0 here).
    virtual double getOpaqueCoverage() noexcept { return 0.0; }
    // The own disabled state: on a change, "mouse-exit", repaint of the view and its tree, onDisabledChanged.
    [[nodiscard]] CErrorRecord* setDisabled(bool disabled) noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrAlignmentH(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrAlignmentV(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrCompactWidth(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrCompactHeight(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrDrawOpacity(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrInlineAlignmentH(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrInlineAlignmentV(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrInnerBorder(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsDisabled(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsHidden(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsInlineVertical(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsNewInlineRow(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsVisible(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMaxWidth(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMaxHeight(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMinRatioX(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMinRatioY(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMinWidth(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMinHeight(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrOffsetX(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrOffsetY(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrOpacity(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrOpaqueBorder(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrOuterBorder(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrPlacement(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrRatioX(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrRatioY(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrScrollerWidth(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrScrollerHeight(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrSpread(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrWidth(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrHeight(CAttrValue* value) noexcept;

    // Records a window rectangle as dirty on behalf of a view (the view class implements it).
    virtual void invalidateWindowRect(const CLayoutRect& rect, CViewBasePlacement* view) noexcept = 0;
    // Called after the hidden state changed (the view class updates the layout and the hover view there).
    [[nodiscard]] virtual CErrorRecord* onVisibilityChanged() noexcept = 0;
    // Tells the children, in order, that the disabled state changed; the first error stops.
    [[nodiscard]] virtual CErrorRecord* onDisabledChanged() noexcept;

    // --- layout
    // Works the window's pending layout (CViewArea::update) on this view's area.
    [[nodiscard]] CErrorRecord* updateViewArea() noexcept;
    // The border amounts of a text (CViewSizeSyntax::readBorders), scaled by the window's total scale when
    // scaled is set; syntax problems are logged with this view's full name.
    void parseBorders(const CString& text, double& left, double& top, double& right, double& bottom,
                      bool round, bool scaled) noexcept;
    // The factor of a compact percentage's second word ("40%" gives 0.4): the text without its last
    // character as a number, times 0.01; 0 when that is not a number. The caller has checked the final '%'.
    static double parsePercent(const CString& text) noexcept;

    // --- repaint requests
    // The whole view; nothing while the stamp is below 0 or the view is not effectively shown.
    void invalidate() noexcept;
    // A rectangle in view coordinates; queued even while hidden; ignored after a whole-view request and for
    // an extent below 1e-5.
    void invalidateRect(const CLayoutRect& rect) noexcept;
    // Every descendant placement view as a whole (not this view); other children are skipped with their
    // subtrees.
    void invalidateTree() noexcept;
    int32_t repaintStamp() const noexcept { return m_repaintStamp; }
    // The window's paint preparation: -1 while the view prepares (requests dropped), then the pass number.
    void setRepaintStamp(int32_t stamp) noexcept { m_repaintStamp = stamp; }
    bool isWholeViewDirty() const noexcept { return m_wholeViewDirty; }
    const CArray<CLayoutRect, 2>& dirtyRects() const noexcept { return m_dirtyRects; }
    // The render tick consumed the requests: clears the whole-view flag and the rectangles.
    void clearRepaintRequests() noexcept;
    // Whether a repaint request (whole view or a rectangle, taken or not) came since the paint preparation
    // was marked current: what the view paints may have changed.
    bool isPreparationStale() const noexcept { return m_preparationStale; }
    void setPreparationStale(bool stale) noexcept { m_preparationStale = stale; }

    // --- opacity
    // The own values, not clamped; a change recomputes the effective values and invalidates the view.
    void setOpacity(double v) noexcept;
    void setDrawOpacity(double v) noexcept;
    // Recompute the effective value and, when it changed, the descendants' (which are not invalidated).
    void updateEffectiveOpacity() noexcept;
    void updateEffectiveDrawOpacity() noexcept;
    double opacity() const noexcept { return m_opacity; }
    double effectiveOpacity() const noexcept { return m_effectiveOpacity; }
    double drawOpacity() const noexcept { return m_drawOpacity; }
    double effectiveDrawOpacity() const noexcept { return m_effectiveDrawOpacity; }

    // --- the record
    CViewBasePlacement* parentView() const noexcept { return m_parentView; }
    CViewBasePlacement* rootView() const noexcept { return m_rootView; }
    CViewArea* area() const noexcept { return m_area; }
    int32_t zIndex() const noexcept { return m_zIndex; }
    bool isDynamic() const noexcept { return m_dynamic; }
    bool isDecorative() const noexcept { return m_decorative; }
    bool isDisabled() const noexcept { return m_disabled; }
    bool isScrollable() const noexcept { return m_scrollable; }

private:
    // The z-index of a view under a parent (init's last placement step), in 64 bits, clamped to 32.
    int32_t computeZIndex() noexcept;
    // The window's total scale (1 without an area).
    double totalScale() const noexcept { return m_area ? m_area->totalScale() : 1.0; }
    // Sets the attribute "placement" of an "inline" view to the word (the size setters' switch).
    [[nodiscard]] CErrorRecord* switchInlinePlacement(const char* word) noexcept;
    // The width or height setter's common part.
    [[nodiscard]] CErrorRecord* applySize(CAttrValue* value, CViewArea::Axis axis) noexcept;
    // The min and max setters' common part.
    void applyLimit(const CViewSizeSyntax::SizeRequest& r, CViewArea::Axis axis, bool isMin) noexcept;
    // An alignment keyword: -1, 0 or 1; false for any other text.
    static bool readAlignment(const CString& text, const char* first, const char* last,
                              int32_t& out) noexcept;
    // The request steps of invalidate, without the descent.
    void requestWhole() noexcept;
    // Makes this view's area match the target's (or none), keeping the targets' counts of matching views.
    void setMatchTarget(CViewBasePlacement* target) noexcept;
    // Unsets the match of every view of the window below v that matches this view (which is going away).
    void dropMatchesBelow(CViewBasePlacement* v) noexcept;

    int32_t m_repaintStamp = 0;
    CArray<CLayoutRect, 2> m_dirtyRects;
    double m_drawOpacity = 1.0;
    double m_effectiveDrawOpacity = 1.0;
    bool m_decorative = false;
    bool m_disabled = false;
    bool m_dynamic = false;
    bool m_wholeViewDirty = false;
    bool m_preparationStale = true;
    bool m_scrollable = false;
    double m_opacity = 1.0;
    double m_effectiveOpacity = 1.0;
    CViewBasePlacement* m_parentView = nullptr;
    CViewBasePlacement* m_rootView = nullptr;
    CViewArea* m_area = nullptr;
    int32_t m_zIndex = 0;
    // The view whose area this view's "match" placement copies, and how many views match this one: a
    // matched view that goes away unsets their matches, so that no area keeps a pointer to its area.
    CViewBasePlacement* m_matchTarget = nullptr;
    int32_t m_matchedBy = 0;
};

} // namespace zek
