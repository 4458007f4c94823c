// The placement attribute setters of CViewBasePlacement.
#include "CViewBasePlacement.h"

namespace zek
{

namespace
{

// The value's text form; the empty text when it has none.
const CString& placementTextOf(CAttrValue* value) noexcept
{
    // The reference is to the string readString points to, with no copy made here, so it must not
    // be used after the value is gone.
    const CString* s = value ? value->readString() : nullptr;
    return s ? *s : CString::empty;
}

// A null value and one that does not read as a boolean both give the fallback; whatever a failed
// read left in b is ignored.
bool boolOf(CAttrValue* value, bool fallback) noexcept
{
    bool b = fallback;
    return value && value->readBool(b) ? b : fallback;
}

// Works like boolOf: the fallback covers both a null value and a failed read.
double numberOf(CAttrValue* value, double fallback) noexcept
{
    double d = fallback;
    return value && value->readDouble(d) ? d : fallback;
}

// The negated comparison also catches NaN, which fails every comparison and so becomes 0 instead
// of passing through.
double clampUnit(double v) noexcept
{
    if (!(v >= 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

// One keyword of the placement attribute with the area's code for it.
struct PlacementWord
{
    const char* text;
    int32_t code;
};

// Searched from the top by attrPlacement with whole-word comparison. A word missing here is
// reported as an invalid placement.
constexpr PlacementWord kPlacements[] = {
    {"inline", CViewArea::kInline},
    {"full", CViewArea::kFull},
    {"top", CViewArea::kTop},
    {"bottom", CViewArea::kBottom},
    {"left", CViewArea::kLeft},
    {"right", CViewArea::kRight},
    {"overlay", CViewArea::kOverlay},
    {"window-overlay", CViewArea::kWindowOverlay},
    {"match", CViewArea::kMatch},
    {"scroller-h", CViewArea::kScrollerH},
    {"scroller-v", CViewArea::kScrollerV},
    {"scroller-p", CViewArea::kScrollerP},
};

} // namespace

// Serves both axes: the caller passes the words for the two ends, so "left" and "top" both give
// -1. On any other text, the empty one included, out keeps its value.
bool CViewBasePlacement::readAlignment(const CString& text, const char* first, const char* last,
                                       int32_t& out) noexcept
{
    if (text.equalsChars(first))
        out = -1;
    else if (text.equalsChars("center"))
        out = 0;
    else if (text.equalsChars(last))
        out = 1;
    else
        return false;
    return true;
}

CErrorRecord* CViewBasePlacement::attrAlignmentH(CAttrValue* value) noexcept
{
    int32_t a = 0;
    // The word is checked before the area, so a wrong one is reported even when there is no area
    // to set.
    if (!readAlignment(placementTextOf(value), "left", "right", a))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.",
            placementTextOf(value));
    if (m_area)
        m_area->setAlignmentH(a);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrAlignmentV(CAttrValue* value) noexcept
{
    int32_t a = 0;
    // Same scheme as the horizontal setter, with "top" as -1 and "bottom" as 1.
    if (!readAlignment(placementTextOf(value), "top", "bottom", a))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.",
            placementTextOf(value));
    if (m_area)
        m_area->setAlignmentV(a);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrInlineAlignmentH(CAttrValue* value) noexcept
{
    int32_t a = 0;
    // Takes the same words as alignment-h but fills a separate setting of the area, so the two can
    // differ on one view.
    if (!readAlignment(placementTextOf(value), "left", "right", a))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid "
                         "inline-alignment-h '%1'.",
                         placementTextOf(value));
    if (m_area)
        m_area->setInlineAlignmentH(a);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrInlineAlignmentV(CAttrValue* value) noexcept
{
    int32_t a = 0;
    // Vertical counterpart, again kept apart from alignment-v.
    if (!readAlignment(placementTextOf(value), "top", "bottom", a))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid "
                         "inline-alignment-v '%1'.",
                         placementTextOf(value));
    if (m_area)
        m_area->setInlineAlignmentV(a);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrCompactWidth(CAttrValue* value) noexcept
{
    const auto r = CViewSizeSyntax::readCompactSize(placementTextOf(value), totalScale());
    // Only a fixed amount is accepted. Any other request leaves the compact width as it was and
    // reports no error.
    if (m_area && r.setter == CViewSizeSyntax::kSetFixed)
        m_area->setCompactWidth(r.value);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrCompactHeight(CAttrValue* value) noexcept
{
    const auto r = CViewSizeSyntax::readCompactSize(placementTextOf(value), totalScale());
    // Same rule as for the compact width: whatever is not a fixed amount is passed over.
    if (m_area && r.setter == CViewSizeSyntax::kSetFixed)
        m_area->setCompactHeight(r.value);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrDrawOpacity(CAttrValue* value) noexcept
{
    // setDrawOpacity does not clamp, so the range 0 to 1 is enforced here: 1.7 becomes 1 and -0.2
    // becomes 0. Text that is no number means fully opaque.
    setDrawOpacity(clampUnit(numberOf(value, 1.0)));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrOpacity(CAttrValue* value) noexcept
{
    // Unlike draw-opacity this accepts a percentage as well as a plain number: "40%" gives 0.4,
    // and "150%" gives 1.5, which is then clamped to 1.
    const CString& text = placementTextOf(value);
    const double v = CViewSizeSyntax::isPercentText(text) ? CViewSizeSyntax::readPercent(text)
                                                          : CViewSizeSyntax::readNumber(text);
    setOpacity(clampUnit(v));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrInnerBorder(CAttrValue* value) noexcept
{
    double l = 0, t = 0, r = 0, b = 0;
    // Inner borders are neither rounded nor scaled by the window. Parsing comes before the area
    // check, so syntax problems are logged even without an area.
    parseBorders(placementTextOf(value), l, t, r, b, false, false);
    if (!m_area)
        return nullptr;
    m_area->setInnerBorderRight(r);
    m_area->setInnerBorderLeft(l);
    m_area->setInnerBorderBottom(b);
    m_area->setInnerBorderTop(t);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrOuterBorder(CAttrValue* value) noexcept
{
    double l = 0, t = 0, r = 0, b = 0;
    // Outer borders, unlike inner ones, are rounded and multiplied by the window's total scale.
    parseBorders(placementTextOf(value), l, t, r, b, true, true);
    if (!m_area)
        return nullptr;
    m_area->setOuterBorderRight(r);
    m_area->setOuterBorderBottom(b);
    m_area->setOuterBorderLeft(l);
    m_area->setOuterBorderTop(t);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrOpaqueBorder(CAttrValue* value) noexcept
{
    const CString& text = placementTextOf(value);
    if (!m_area)
        return nullptr;
    // Empty text turns the opaque border off, which is not the same as a border of zero widths:
    // that one is switched on below with four zeros.
    if (text.isEmpty())
    {
        m_area->setOpaqueBorder(false, 0.0, 0.0, 0.0, 0.0);
        return nullptr;
    }
    double l = 0, t = 0, r = 0, b = 0;
    parseBorders(text, l, t, r, b, false, false);
    m_area->setOpaqueBorder(true, l, t, r, b);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrSpread(CAttrValue* value) noexcept
{
    double l = 0, t = 0, r = 0, b = 0;
    // Spread is scaled like the outer border but not rounded, so fractions survive.
    parseBorders(placementTextOf(value), l, t, r, b, false, true);
    if (!m_area)
        return nullptr;
    m_area->setSpreadLeft(l);
    m_area->setSpreadRight(r);
    m_area->setSpreadTop(t);
    m_area->setSpreadBottom(b);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrIsDisabled(CAttrValue* value) noexcept
{
    // Goes through the virtual setDisabled, so that a change by attribute has the same effects as
    // a change by call. An unreadable value means enabled.
    if (CErrorRecord* err = setDisabled(boolOf(value, false)))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrIsHidden(CAttrValue* value) noexcept
{
    const bool hidden = boolOf(value, false);
    // Ends here when the state would not change, so repeated settings cause neither repaints nor
    // onVisibilityChanged.
    if (!m_area || m_area->isOwnShown() == !hidden)
        return nullptr;
    // Must come before setShown. Once hidden, the view's own invalidate would ask for nothing, so
    // the root is told to repaint the place it is leaving. This step is for non-dynamic views
    // only.
    if (hidden && !m_dynamic && m_rootView)
        m_rootView->invalidateWindowRect(m_area->totalRect(), this);
    m_area->setShown(!hidden);
    // Shown again: the view and what it holds are painted anew (their places may not have moved, so the
    // layout would ask for nothing).
    if (!hidden)
    {
        // Both calls are needed, since invalidateTree leaves out the view itself, and both must
        // follow setShown because invalidate ignores a view that is not shown.
        invalidate();
        invalidateTree();
    }
    // A weak hide changes the shown state and asks for the repaint, but skips onVisibilityChanged
    // and with it the layout and hover update done there.
    if (getAttrBool("is-weak-hide"))
        return nullptr;
    if (CErrorRecord* err = onVisibilityChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrIsVisible(CAttrValue* value) noexcept
{
    // Keeps no state of its own: the inverse is written to is-hidden, so visible gives 0 and not
    // visible gives 1. A value that does not read as a boolean counts as not visible and therefore
    // hides the view.
    const bool visible = boolOf(value, false);
    if (CErrorRecord* err = setAttrInt(CString("is-hidden"), visible ? 0 : 1, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrIsInlineVertical(CAttrValue* value) noexcept
{
    // Without an area the setting is dropped, not kept for later. An unreadable value means false.
    if (m_area)
        m_area->setInlineVertical(boolOf(value, false));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrIsNewInlineRow(CAttrValue* value) noexcept
{
    // Same handling as is-inline-vertical: false by default, and nothing happens without an area.
    if (m_area)
        m_area->setNewInlineRow(boolOf(value, false));
    return nullptr;
}

// Carries a parsed limit to the area setter for the axis. isMin is consulted only for percent and
// fixed amounts.
void CViewBasePlacement::applyLimit(const CViewSizeSyntax::SizeRequest& r, CViewArea::Axis axis,
                                    bool isMin) noexcept
{
    if (!m_area)
        return;
    const bool h = axis == CViewArea::kHorizontal;
    switch (r.setter)
    {
        case CViewSizeSyntax::kSetBalanced:
            h ? m_area->setMinWidthBalanced() : m_area->setMinHeightBalanced();
            break;
        case CViewSizeSyntax::kSetCompact:
            h ? m_area->setMinWidthCompact() : m_area->setMinHeightCompact();
            break;
        case CViewSizeSyntax::kSetPercent:
            if (isMin)
                h ? m_area->setMinWidthPercent(r.value) : m_area->setMinHeightPercent(r.value);
            else
                h ? m_area->setMaxWidthPercent(r.value) : m_area->setMaxHeightPercent(r.value);
            break;
        case CViewSizeSyntax::kSetFixed:
            if (isMin)
                h ? m_area->setMinWidth(r.value) : m_area->setMinHeight(r.value);
            else
                h ? m_area->setMaxWidth(r.value) : m_area->setMaxHeight(r.value);
            break;
        // A text that yields no usable request leaves the present limit in place, and the min and
        // max setters still return success.
        default:
            break;
    }
}

CErrorRecord* CViewBasePlacement::attrMaxWidth(CAttrValue* value) noexcept
{
    // The total scale is handed to the parser, so r.value reaches the area without further scaling
    // in applyLimit.
    applyLimit(CViewSizeSyntax::readMaxSize(placementTextOf(value), totalScale()), CViewArea::kHorizontal,
               false);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrMaxHeight(CAttrValue* value) noexcept
{
    applyLimit(CViewSizeSyntax::readMaxSize(placementTextOf(value), totalScale()), CViewArea::kVertical,
               false);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrMinWidth(CAttrValue* value) noexcept
{
    // Minimums have their own parser, readMinSize; the true flag then selects the min setters for
    // percent and fixed amounts.
    applyLimit(CViewSizeSyntax::readMinSize(placementTextOf(value), totalScale()), CViewArea::kHorizontal,
               true);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrMinHeight(CAttrValue* value) noexcept
{
    applyLimit(CViewSizeSyntax::readMinSize(placementTextOf(value), totalScale()), CViewArea::kVertical,
               true);
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrMinRatioX(CAttrValue* value) noexcept
{
    if (m_area)
        m_area->setMinRatioX(numberOf(value, 0.0001));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrMinRatioY(CAttrValue* value) noexcept
{
    if (m_area)
        m_area->setMinRatioY(numberOf(value, 0.0001));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrOffsetX(CAttrValue* value) noexcept
{
    // Passed on as written: unlike the scroller sizes, an offset is not multiplied by the total
    // scale here.
    if (m_area)
        m_area->setOffsetX(numberOf(value, 0.0));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrOffsetY(CAttrValue* value) noexcept
{
    if (m_area)
        m_area->setOffsetY(numberOf(value, 0.0));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrRatioX(CAttrValue* value) noexcept
{
    // A ratio that does not read as a number becomes 1.0, while the minimum ratios fall back to
    // 0.0001.
    if (m_area)
        m_area->setRatioX(numberOf(value, 1.0));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrRatioY(CAttrValue* value) noexcept
{
    if (m_area)
        m_area->setRatioY(numberOf(value, 1.0));
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrScrollerWidth(CAttrValue* value) noexcept
{
    // Scaled here because the number is read directly and not through CViewSizeSyntax: 12 at a
    // total scale of 1.5 gives 18.
    if (m_area)
        m_area->setScrollerWidth(numberOf(value, 0.0) * totalScale());
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrScrollerHeight(CAttrValue* value) noexcept
{
    // Scaled in the same way as the scroller width.
    if (m_area)
        m_area->setScrollerHeight(numberOf(value, 0.0) * totalScale());
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrPlacement(CAttrValue* value) noexcept
{
    // The root has no parent area to be placed in, so the attribute is ignored there, even when
    // the word is unknown.
    if (!m_area || m_rootView == this)
        return nullptr;
    const CString& text = placementTextOf(value);
    for (const PlacementWord& w : kPlacements)
    {
        if (!text.equalsChars(w.text))
            continue;
        if (w.code == CViewArea::kMatch)
        {
            // The target's path is a separate attribute and is read at this moment, so it has to
            // be set before placement becomes "match".
            const CString matchPath = getAttrString("placement-match");
            auto* target = dynamic_cast<CViewBasePlacement*>(findObject(matchPath));
            // The target needs an area, which it gets in its init. On failure the area keeps its
            // former placement, because setPlacement comes later.
            if (!target || !target->m_area)
                return makeError(nullptr, ZEK_HERE, getFullName(),
                                 "@zekstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.",
                                 matchPath);
            // A view of another window is no match the layout could use (it skips areas of other graphs):
            // the area is not kept, so that its window may go first.
            setMatchTarget(target->m_rootView == m_rootView ? target : nullptr);
        }
        // Reached for "match" only once its target has been dealt with, so the area does not
        // switch to matching when the lookup fails.
        m_area->setPlacement(w.code);
        return nullptr;
    }
    // Empty text ends here too, as it equals none of the words.
    return makeError(nullptr, ZEK_HERE, getFullName(),
                     "@zekstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.",
                     text);
}

CErrorRecord* CViewBasePlacement::switchInlinePlacement(const char* word) noexcept
{
    // Views with another placement are left alone. The change goes through the attribute and not
    // straight to the area, so the attribute stops saying "inline" and a later size setter does
    // not switch again.
    if (!getAttrString("placement").equalsChars("inline"))
        return nullptr;
    if (CErrorRecord* err = setAttrFromText(CString("placement"), CString(word), true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

double CViewBasePlacement::parsePercent(const CString& text) noexcept
{
    // Uses the same reader as attrOpacity, so percentages mean the same in both places.
    return CViewSizeSyntax::readPercent(text);
}

CErrorRecord* CViewBasePlacement::applySize(CAttrValue* value, CViewArea::Axis axis) noexcept
{
    // A matching view copies its target's area, so a size of its own is ignored, even one with bad
    // syntax.
    if (!m_area || m_area->placement() == CViewArea::kMatch)
        return nullptr;
    const bool h = axis == CViewArea::kHorizontal;
    const CString& text = placementTextOf(value);
    const CViewSizeSyntax::SizeRequest r = CViewSizeSyntax::readSize(text, totalScale());
    // An inline view given such a size moves to "top" for a width and to "left" for a height. This
    // is done before the size is set, and an error from it leaves the size untouched.
    if (r.switchInline)
    {
        if (CErrorRecord* err = switchInlinePlacement(h ? "top" : "left"))
            return err;
    }
    // Every fault returns before the setters below, so the area keeps its former size when the
    // text is rejected.
    switch (r.fault)
    {
        case CViewSizeSyntax::kFaultEmpty:
            return h ? makeError(nullptr, ZEK_HERE, getFullName(),
                                 "@zekstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty.")
                     : makeError(nullptr, ZEK_HERE, getFullName(),
                                 "@zekstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.");
        case CViewSizeSyntax::kFaultBad:
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.",
                             text);
        case CViewSizeSyntax::kFaultBadCompact:
            return h ? makeError(nullptr, ZEK_HERE, getFullName(),
                                 "@zekstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact width "
                                 "syntax "
                                 "'%1'.",
                                 text)
                     : makeError(
                           nullptr, ZEK_HERE, getFullName(),
                           "@zekstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact height "
                           "syntax '%1'.",
                           text);
        default:
            break;
    }
    switch (r.setter)
    {
        case CViewSizeSyntax::kSetBalanced:
            h ? m_area->setWidthBalanced() : m_area->setHeightBalanced();
            break;
        case CViewSizeSyntax::kSetFullSimple:
            h ? m_area->setWidthFullSimple() : m_area->setHeightFullSimple();
            break;
        case CViewSizeSyntax::kSetCompact:
            h ? m_area->setWidthCompact() : m_area->setHeightCompact();
            break;
        case CViewSizeSyntax::kSetCompactPercent:
        {
            // Here the percentage still arrives as text, "40%" giving the factor 0.4, whereas
            // kSetPercent below brings a finished number in r.value.
            const double f = parsePercent(r.percentText);
            h ? m_area->setWidthCompactPercent(f) : m_area->setHeightCompactPercent(f);
            break;
        }
        case CViewSizeSyntax::kSetPercent:
            h ? m_area->setWidthPercent(r.value) : m_area->setHeightPercent(r.value);
            break;
        case CViewSizeSyntax::kSetFixed:
            h ? m_area->setFixedWidth(r.value) : m_area->setFixedHeight(r.value);
            break;
        // A request without a setter changes nothing and is not an error.
        default:
            break;
    }
    return nullptr;
}

CErrorRecord* CViewBasePlacement::attrWidth(CAttrValue* value) noexcept
{
    // The axis decides which area setters, error texts and inline replacement applySize uses.
    return applySize(value, CViewArea::kHorizontal);
}

CErrorRecord* CViewBasePlacement::attrHeight(CAttrValue* value) noexcept
{
    // Shares all steps with the width, so a change to the size rules in applySize affects both
    // axes.
    return applySize(value, CViewArea::kVertical);
}

} // namespace zek
