/*
 * Shows one item per active audio group with a parameter's value text in that group, and places
 * the frame relative to an owner view. The holder calls setShown first, since updateItems returns
 * at once while the display is hidden. Each update collects parallel lists of names and values,
 * fits the number of items to them, writes the texts, runs the layout and only then computes the
 * position from the resulting rectangles. The controller is told when the display appears or goes,
 * so its multi-group flag follows m_isShown.
 */
#include "CMultiChangeDisplay.h"

#include "CClassInfo.h"
#include "CUIParam.h"
#include "CValueList.h"

#include <algorithm>

namespace zek
{

namespace
{
const CString kShow("show");
} // namespace

void CMultiChangeDisplay::initClassInfo(CClassInfo* info) noexcept
{
    CFrame::initClassInfo(info);
    using C = CMultiChangeDisplay;
    info->addAttribute("element", &attrThunk<C, &C::attrElement>);
}

CErrorRecord* CMultiChangeDisplay::fail(CErrorRecord* err, const CString& file, int line) noexcept
{
    return wrapError(err, file, line, getFullName());
}

CErrorRecord* CMultiChangeDisplay::init() noexcept
{
    if (CErrorRecord* err = CFrame::init())
        return fail(err, ZEK_HERE);
    m_element = getAttrInt("element");
    m_isShown = false;
    m_offsetY = getAttrDouble("offset-y");
    m_owner.init(this, CString::empty, CString::empty, this, CString("owner-path"));
    m_owner.reportMissing = 1;
    m_controller.init(this, CString::empty, CString::empty, this, CString("ui-param-controller-path"));
    m_controller.reportMissing = 1;
    return nullptr;
}

CErrorRecord* CMultiChangeDisplay::attrElement(CAttrValue* value) noexcept
{
    int32_t e = 0;
    // A missing or unreadable value falls back to element 0 rather than keeping the previous one.
    if (!value || !value->readInt(e))
        e = 0;
    m_element = e;
    return nullptr;
}

CErrorRecord* CMultiChangeDisplay::attrOffsetY(CAttrValue* value) noexcept
{
    double y = 0.0;
    if (!value || !value->readDouble(y))
        y = 0.0;
    m_offsetY = y;
    return nullptr;
}

CErrorRecord* CMultiChangeDisplay::setShown(bool show) noexcept
{
    CUIParamController* controller = m_controller.resolve();
    // Repeated calls with the same value end here, so the controller's flag is set only on a real
    // change.
    if (!controller || show == m_isShown)
        return nullptr;
    CErrorRecord* err = show ? setState(kShow, false) : unsetState(kShow, false);
    // Returning before the flag and m_isShown change lets a later call with the same value try
    // again.
    if (err)
        return fail(err, ZEK_HERE);
    controller->setMultiGroup(show);
    m_isShown = show;
    return nullptr;
}

CErrorRecord* CMultiChangeDisplay::collectChanges(CStringList& names, CStringList& values) noexcept
{
    // Cleared before any early return, so without a controller or parameter the caller gets empty
    // lists and removes its items.
    names.clear();
    values.clear();
    CUIParamController* controller = m_controller.resolve();
    CUIParam* param = controller ? controller->resolveUIParam() : nullptr;
    if (!param)
        return nullptr;
    CValueList* groups = nullptr;
    if (CErrorRecord* err = findObjectByAttr(groups, CString("active-audio-groups"), true))
        return fail(err, ZEK_HERE);
    for (const CString* entry : groups->fullValues())
    {
        CStringList parts;
        entry->split(parts, U';', false, true);
        if (parts.count() != 2)
            continue;
        CString text;
        // The group number is 1-based in the text and 0-based in the call: "Drums;3" asks for
        // group 2 and is listed as "Drums".
        param->getValueText(m_element, text, -1, parts[1].toInt(0) - 1, 0);
        names.add(parts[0]);
        values.add(text);
    }
    return nullptr;
}

CErrorRecord* CMultiChangeDisplay::updateItems() noexcept
{
    CView* owner = m_isShown ? m_owner.resolve() : nullptr;
    if (!owner)
        return nullptr;
    CStringList names;
    CStringList values;
    if (CErrorRecord* err = collectChanges(names, values))
        return fail(err, ZEK_HERE);
    CView* items = nullptr;
    if (CErrorRecord* err = findObjectChecked(items, CString(".items")))
        return fail(err, ZEK_HERE);
    // Existing items are reused and only the shortfall is created, so an update with the same
    // number of groups creates none.
    while (m_items.count() < names.count())
    {
        CView* item = nullptr;
        if (CErrorRecord* err = items->createChild(item, getAttrString("multichange-item-tag"),
                                                   CString("item"), true, nullptr))
            return fail(err, ZEK_HERE);
        if (!m_items.add(item))
            return makeError(nullptr, ZEK_HERE, getFullName(), CString("Out of memory."));
    }
    while (m_items.count() > names.count())
    {
        CObject* last = m_items[m_items.count() - 1];
        // Taken out of m_items before it is hidden and released, so the array holds live items
        // only. With 4 items and 2 names, index 3 goes first, then 2.
        m_items.removeAt(m_items.count() - 1);
        if (CErrorRecord* err = last->setAttrInt(CString("is-hidden"), 1, true))
            return fail(err, ZEK_HERE);
        last->releaseBridged();
    }
    // Every item is rewritten, as a reused one may now stand for another group.
    for (int32_t i = 0; i < names.count(); ++i)
    {
        // Group names and value texts are data: stored as they are.
        if (CErrorRecord* err = m_items[i]->setAttrFromLiteralText(CString("group-name"), names[i], true))
            return fail(err, ZEK_HERE);
        if (CErrorRecord* err = m_items[i]->setAttrFromLiteralText(CString("value"), values[i], true))
            return fail(err, ZEK_HERE);
    }
    // Runs after the items are settled and before the rectangles are read, so the centring uses
    // the frame's new size.
    if (CErrorRecord* err = updateViewArea())
        return fail(err, ZEK_HERE);
    CViewArea* a = area();
    CViewArea* ownerArea = owner->area();
    CViewBasePlacement* parent = parentView();
    if (!a || !ownerArea)
        return nullptr;
    const CLayoutRect& frame = a->totalRect();
    const CLayoutRect& ownerRect = ownerArea->totalRect();
    // Without a parent area the frame's own width stands in, which makes both limits below equal
    // to -ownerRect.x.
    const double parentWidth = parent && parent->area() ? parent->area()->totalRect().w : frame.w;
    // The offset is relative to the owner. With an owner at x 10 and 40 wide, a frame 100 wide and
    // a parent 300 wide, centring gives -30, the left limit raises it to -10 and the right limit
    // of 190 leaves it, so the frame starts at the parent's edge.
    double left = (ownerRect.w - frame.w) / 2.0;
    left = std::max(left, -ownerRect.x);
    left = std::min(left, parentWidth - frame.w - ownerRect.x);
    const CViewAreaScale& s = a->scale();
    m_placedLeft = left;
    // The offset is scaled on each update, so a changed view scale takes effect with the next one.
    m_placedTop = m_offsetY * s.total * s.invPixel;
    a->setOuterBorderLeft(m_placedLeft);
    a->setOuterBorderTop(m_placedTop);
    return nullptr;
}
} // namespace zek
