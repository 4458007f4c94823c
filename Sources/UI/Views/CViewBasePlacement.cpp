/*
 * Registers the placement attributes, builds a view's placement at init and undoes its links when
 * the view goes away. The name table and the setter table are joined by index into the class
 * information. Parents must be initialised before their children, because init takes the root
 * view, the parent's area, the dynamic flag and the base of the z-index from the parent. Views
 * that match another view's area are counted on the target, and the destructor uses that count to
 * find and unlink them before its area is deleted.
 */
#include "CViewBasePlacement.h"

#include "CConsole.h"
#include "CViewWindowData.h"

#include <limits>

namespace zek
{

namespace
{

// Sums are built in 64 bits and narrowed only here, so a large z-index saturates instead of
// wrapping to a negative one: "topmost 13000" gives 2200000000, which becomes 2147483647.
int32_t clampToI32(int64_t v) noexcept
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

// Paired by index with kSetters in initClassInfo, so an entry added, removed or moved here needs
// the same change there. A missing name would still compile and leave a null pointer at the end.
const char* const CViewBasePlacement::kAttributeNames[kAttributeCount] = {
    "alignment-h",
    "alignment-v",
    "compact-width",
    "compact-height",
    "draw-opacity",
    "inline-alignment-h",
    "inline-alignment-v",
    "inner-border",
    "is-disabled",
    "is-hidden",
    "is-inline-vertical",
    "is-new-inline-row",
    "is-visible",
    "max-width",
    "max-height",
    "min-ratio-x",
    "min-ratio-y",
    "min-width",
    "min-height",
    "offset-x",
    "offset-y",
    "opacity",
    "opaque-border",
    "outer-border",
    "placement",
    "ratio-x",
    "ratio-y",
    "scroller-width",
    "scroller-height",
    "spread",
    "width",
    "height",
};

void CViewBasePlacement::initClassInfo(CClassInfo* info) noexcept
{
    using C = CViewBasePlacement;
    // Same order as kAttributeNames; swapping two entries would silently route one attribute's
    // text to the other's setter.
    static constexpr CAttrSetter kSetters[kAttributeCount] = {
        &attrThunk<C, &C::attrAlignmentH>,
        &attrThunk<C, &C::attrAlignmentV>,
        &attrThunk<C, &C::attrCompactWidth>,
        &attrThunk<C, &C::attrCompactHeight>,
        &attrThunk<C, &C::attrDrawOpacity>,
        &attrThunk<C, &C::attrInlineAlignmentH>,
        &attrThunk<C, &C::attrInlineAlignmentV>,
        &attrThunk<C, &C::attrInnerBorder>,
        &attrThunk<C, &C::attrIsDisabled>,
        &attrThunk<C, &C::attrIsHidden>,
        &attrThunk<C, &C::attrIsInlineVertical>,
        &attrThunk<C, &C::attrIsNewInlineRow>,
        &attrThunk<C, &C::attrIsVisible>,
        &attrThunk<C, &C::attrMaxWidth>,
        &attrThunk<C, &C::attrMaxHeight>,
        &attrThunk<C, &C::attrMinRatioX>,
        &attrThunk<C, &C::attrMinRatioY>,
        &attrThunk<C, &C::attrMinWidth>,
        &attrThunk<C, &C::attrMinHeight>,
        &attrThunk<C, &C::attrOffsetX>,
        &attrThunk<C, &C::attrOffsetY>,
        &attrThunk<C, &C::attrOpacity>,
        &attrThunk<C, &C::attrOpaqueBorder>,
        &attrThunk<C, &C::attrOuterBorder>,
        &attrThunk<C, &C::attrPlacement>,
        &attrThunk<C, &C::attrRatioX>,
        &attrThunk<C, &C::attrRatioY>,
        &attrThunk<C, &C::attrScrollerWidth>,
        &attrThunk<C, &C::attrScrollerHeight>,
        &attrThunk<C, &C::attrSpread>,
        &attrThunk<C, &C::attrWidth>,
        &attrThunk<C, &C::attrHeight>,
    };
    CObject::initClassInfo(info);
    for (int32_t i = 0; i < kAttributeCount; ++i)
        info->addAttribute(CString(kAttributeNames[i]), kSetters[i]);
}

CViewBasePlacement::~CViewBasePlacement()
{
    // Runs while m_area still exists, so that the target's count drops and this area lets go of
    // the target's area.
    setMatchTarget(nullptr);
    // The walk through the window is made only when some view still matches this one. It must come
    // before the delete, or those views' areas would keep a pointer to a deleted area.
    if (m_matchedBy > 0 && m_rootView && m_rootView != this)
        dropMatchesBelow(m_rootView);
    delete m_area;
}

void CViewBasePlacement::setMatchTarget(CViewBasePlacement* target) noexcept
{
    // The old target is released before the new one is counted, so setting the same target again
    // leaves its count unchanged.
    if (m_matchTarget)
        --m_matchTarget->m_matchedBy;
    m_matchTarget = target;
    if (target)
        ++target->m_matchedBy;
    if (m_area)
        m_area->setMatchArea(target ? target->m_area : nullptr);
}

void CViewBasePlacement::dropMatchesBelow(CViewBasePlacement* v) noexcept
{
    // Each setMatchTarget(nullptr) below lowers m_matchedBy, so the search stops at all depths
    // once the last match is gone.
    for (int i = 0; i < v->childCount() && m_matchedBy > 0; ++i)
    {
        auto* child = dynamic_cast<CViewBasePlacement*>(v->childAt(i));
        // Nothing is missed by skipping the subtree: init refuses a view whose direct parent is
        // not a placement view.
        if (!child)
            continue;
        if (child->m_matchTarget == this)
            child->setMatchTarget(nullptr);
        dropMatchesBelow(child);
    }
}

CErrorRecord* CViewBasePlacement::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    setDebug(getAttrBool("debug"));
    setDebugName(getFullName());
    const bool isRoot = getAttrBool("is-root-view");

    CViewWindowData* windowData = nullptr;
    if (CErrorRecord* err = findObjectChecked(windowData, CString("ui.window-shared-data")))
        return wrapError(err, ZEK_HERE, getFullName());

    if (isRoot)
    {
        // Frees the area of an earlier init, if there was one.
        delete m_area;
        m_area = new CViewArea(this, nullptr, false);
        if (!m_area)
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CViewBasePlacement_init_NoMemory Out of memory creating the view's area.");
        // A root view is recognised by pointing to itself; the destructor and attrPlacement test
        // for this.
        m_rootView = this;
        m_parentView = nullptr;
        m_decorative = getAttrBool("is-decorative");
        m_dynamic = false;
        m_zIndex = 0;
        updateEffectiveOpacity();
        updateEffectiveDrawOpacity();
        return nullptr;
    }

    m_parentView = dynamic_cast<CViewBasePlacement*>(parent());
    if (!m_parentView)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.");
    m_rootView = m_parentView->m_rootView;
    if (!m_rootView || !m_parentView->m_area)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewBasePlacement_init_NoRootView Unable to locate root view.");
    m_scrollable = getAttrBool("is-scrollable");
    delete m_area;
    m_area = new CViewArea(this, m_parentView->m_area, m_scrollable);
    if (!m_area)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewBasePlacement_init_NoMemory Out of memory creating the view's area.");

    // An own level other than 0 wins. Otherwise a positive parent level grows by one per
    // generation (2 gives 3, then 4), a negative one is passed on unchanged, and 0 sets nothing.
    const int32_t unclip = getAttrInt("unclip-level");
    if (unclip != 0)
        m_area->setUnclipLevel(unclip);
    else
    {
        const int32_t inherited = m_parentView->m_area->unclipLevel();
        if (inherited > 0)
            m_area->setUnclipLevel(inherited + 1);
        else if (inherited < 0)
            m_area->setUnclipLevel(inherited);
    }

    m_decorative = getAttrBool("is-decorative");
    // Dynamic is passed down from the parent; is-force-non-dynamic ends that for this view, and
    // its children then inherit false.
    m_dynamic = m_parentView->m_dynamic || getAttrBool("is-dynamic");
    if (getAttrBool("is-force-non-dynamic"))
        m_dynamic = false;
    // Needs m_parentView, m_rootView and m_dynamic, so it comes after all three.
    m_zIndex = computeZIndex();

    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

int32_t CViewBasePlacement::computeZIndex() noexcept
{
    const CString text = getAttrString("z-index");
    // Tested before the search for a blank, which would otherwise take "topmost" as the number and
    // the rest as a path. "topmost 3" gives 3 x 100000 + 900000000 = 900300000.
    if (text.substr(0, 8).equalsChars("topmost "))
        return clampToI32(int64_t(text.substr(8).toInt(0)) * kTopmostStep + kTopmostBase);

    // -1 stands for "not decided yet" and leads to the sibling default below.
    int64_t z = -1;
    const int blank = text.findChar(' ');
    if (blank >= 0)
    {
        // The form "N path" places the view relative to another: "5 path" with a target at 2000
        // gives 2005. The target's value is read as it is now, which is the initial 0 if its init
        // has not run.
        const CString targetPath = text.substr(blank + 1);
        if (auto* target = dynamic_cast<CViewBasePlacement*>(findObject(targetPath)))
            z = clampToI32(int64_t(target->m_zIndex) + text.substr(0, blank).toInt(0));
        else
        {
            // A missing target is only logged, and the view goes on to the sibling default.
            CString line("Z-index target not found: ", targetPath);
            const CString& name = getFullName();
            if (!name.isEmpty())
            {
                line.append(" // ");
                line.append(name);
            }
            CConsole::print(line.toNarrow().narrowText(), true);
        }
    }
    if (z != -1)
        return static_cast<int32_t>(z);

    // The parent may set separate bases for its dynamic and static children; 0 means its own
    // z-index is the base.
    const char* key = m_dynamic ? "z-index-dynamic-childs" : "z-index-static-childs";
    int64_t base = m_parentView->readAttrInt(key);
    if (base == 0)
        base = m_parentView->m_zIndex;
    // The child count at this moment spreads the siblings. With base 2000, three children and no
    // own number, a static view gets 2000 + 3 + 1000 = 3003 and a dynamic one 3503.
    const int64_t k = parent()->childCount();
    z = base + k + (m_dynamic ? kDynamicOffset : kStaticOffset) + text.toInt(0);
    // Directly under the root the siblings lie 100000 apart, which leaves room for their subtrees:
    // k = 3 adds 300000.
    if (m_parentView == m_rootView)
        z += k * kRootSiblingStep;
    return clampToI32(z);
}

CErrorRecord* CViewBasePlacement::updateViewArea() noexcept
{
    // A view without an area has no layout to work, which counts as success.
    if (!m_area)
        return nullptr;
    if (CErrorRecord* err = m_area->update())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CViewBasePlacement::parseBorders(const CString& text, double& left, double& top, double& right,
                                      double& bottom, bool round, bool scaled) noexcept
{
    // With scaled unset the factor is 1.0, so the amounts stay in the text's own units.
    const CViewSizeSyntax::Borders b =
        CViewSizeSyntax::readBorders(text, round, scaled ? totalScale() : 1.0, getFullName());
    left = b.left;
    top = b.top;
    right = b.right;
    bottom = b.bottom;
}

} // namespace zek
