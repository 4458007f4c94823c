/*
 * Shows the current scale on a drop-down button and carries a chosen one to the shared attribute,
 * the open windows and the tree's root. The setters of "scale" and "scale2" only refresh the
 * button through updateButton. A choice arrives in onSelectScale, which parses it and hands it to
 * applyScale; "scale-usesr" takes the same path with the scale already set. applyScale brackets
 * the store with two calls of tellWindows, mode 1 before and mode 2 after, and that order has to
 * stay.
 */
#include "CSelectorScale.h"

#include "CButton.h"
#include "CRounding.h"
#include "CSharedAttribute.h"
#include "CStringList.h"
#include "CStyleLinks.h"
#include "CValueList.h"
#include "CViewWindow.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{
// The stored form: the scale times ten thousand, four decimals.
constexpr double kStoredFactor = 10000.0;
// Has to match kStoredFactor, as ten to the fourth is 10000: changing one alone would shift the
// decimal point of the stored text.
constexpr int kStoredDecimals = 4;
} // namespace

void CSelectorScale::initClassInfo(CClassInfo* info) noexcept
{
    using C = CSelectorScale;
    CView::initClassInfo(info);
    info->addAttribute("scale", &attrThunk<C, &C::attrScale>);
    info->addAttribute("scale2", &attrThunk<C, &C::attrScale2>);
    info->addAttribute("scale-usesr", &attrThunk<C, &C::attrScaleUsesr>);
    info->addEventWithArgs("select-scale", &eventArgsThunk<C, &C::onSelectScale>);
}

CErrorRecord* CSelectorScale::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelectorScale::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    // The targets are bound before updateButton runs, since it resolves m_button to reach the
    // button.
    m_button.init(this, CString(), CString(), this, CString("dropdown-button-path"));
    m_store.init(this, CString(), CString(), this, CString("shared-attribute"));
    m_store2.init(this, CString(), CString(), this, CString("shared-attribute2"));
    if (CErrorRecord* err = updateButton())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelectorScale::attrScale(CAttrValue*) noexcept
{
    if (CErrorRecord* err = updateButton())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelectorScale::attrScale2(CAttrValue*) noexcept
{
    if (CErrorRecord* err = updateButton())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelectorScale::attrScaleUsesr(CAttrValue*) noexcept
{
    if (CErrorRecord* err = updateButton())
        return wrapError(err, ZEK_HERE, getFullName());
    // applyScale does not compare with the stored value, so the windows are told and the store is
    // written even when the scale is unchanged.
    if (CErrorRecord* err = applyScale(getAttrDouble("scale")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CString CSelectorScale::percentTitle(double scale) noexcept
{
    // A scale of 1.25 gives "125%" and 0.333 gives "33%". updateButton compares this text with the
    // list's titles, so a title written in another form, such as "125 %", would not be found.
    CString title = CString::fromInt(roundToI32(scale * 100.0, 0));
    title.append(CString("%"));
    return title;
}

CErrorRecord* CSelectorScale::updateButton() noexcept
{
    CButton* button = m_button.resolve();
    if (!button)
        return nullptr;
    const CString title = percentTitle(getAttrDouble("scale"));
    if (CErrorRecord* err = button->setAttrFromLiteralText(CString("title"), title, true))
        return wrapError(err, ZEK_HERE, getFullName());
    // The title is already set at this point, so a missing list costs only the item's selection.
    // The same holds when no title matches: "selected-item" keeps its earlier value.
    auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (!list)
        return nullptr;
    const CStringList& items = list->values();
    for (int32_t i = 0; i < items.count(); ++i)
    {
        // The title is what stands before the last semicolon: "125%;1.25" is cut at position 4 and
        // leaves "125%". An item without a semicolon is passed over.
        const int at = items[i].findLast(CString(";"));
        if (at < 0 || !(items[i].substr(0, at) == title))
            continue;
        if (CErrorRecord* err = button->setAttrInt(CString("selected-item"), i, true))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    return nullptr;
}

CErrorRecord* CSelectorScale::onSelectScale(CEventArgs* args) noexcept
{
    const CString* text = stringArg(args, "text");
    if (!text)
        return nullptr;
    CStringList pieces;
    text->split(pieces, ';', false, true);
    // For "125%;1.25" the second piece, 1.25, is the scale; the title is not looked at. The
    // number's range is checked in applyScale, not here.
    if (pieces.count() != 2)
        return nullptr;
    bool ok = false;
    const double scale = parseDouble(pieces[1], &ok);
    if (!ok)
        return nullptr;
    if (CErrorRecord* err = applyScale(scale))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelectorScale::tellWindows(int32_t mode) noexcept
{
    auto* windows = dynamic_cast<COpenWindowList*>(findObject(CString("ui.window-shared-data")));
    if (!windows)
        return nullptr;
    // The count is taken once, so windows opened by a handler are not visited, and it is compared
    // with the live count on each pass because a handler may also close windows and shorten the
    // list.
    const int32_t count = windows->openWindowCount();
    for (int32_t i = 0; i < count && i < windows->openWindowCount(); ++i)
    {
        CObject* object = findObject(windows->openWindowPath(i));
        auto* window = dynamic_cast<CViewWindow*>(object);
        if (!window || !window->isOpen())
            continue;
        // Built anew for each window, so that whatever a handler does to its arguments cannot
        // reach the next window.
        CEventArgs args;
        args.findOrInsertChars("mode")->setInt(mode);
        if (CErrorRecord* err = object->runEvent(CString("update-window-scale"), &args))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CSelectorScale::applyScale(double scale) noexcept
{
    // Only a number within the window's bounds is a scale; anything else is never stored.
    if (!std::isfinite(scale) || scale < kMinScale || scale > kMaxScale)
        return nullptr;
    // Both references must resolve before the first window is told; otherwise windows would get
    // mode 1 for a scale that is then not stored. The second one is only a condition: nothing is
    // written to it.
    CSharedAttribute* store = m_store.resolve();
    if (!store || !m_store2.resolve())
        return nullptr;
    if (CErrorRecord* err = tellWindows(1))
        return wrapError(err, ZEK_HERE, getFullName());
    // 1.25 becomes 12500 and then "1.2500"; 1.23456 becomes 12346 and then "1.2346". Only the
    // stored text is rounded this way: "VisualScale" below is computed from the unrounded scale.
    const CString text = CString::fromFixedPoint(roundToI64(scale * kStoredFactor, 0), kStoredDecimals);
    if (CErrorRecord* err = store->setValue(text))
    {
        showSaveError(CString("The scale could not be saved; it holds for this session only."), err);
        // The windows have already had mode 1, so mode 2 follows here as well. The refusal itself
        // ends in the message, not in an error for the caller, and the root's "VisualScale" is
        // left alone.
        if (CErrorRecord* done = tellWindows(2))
            return wrapError(done, ZEK_HERE, getFullName());
        return nullptr;
    }
    // In a host the tree's visual scale is the user's times the host's factor: it follows the choice.
    CObject* top = root();
    // A "VisualScale" of 0 counts as not set and is left so. The windows are told in both cases.
    if (top && top->getAttrDouble("VisualScale") != 0.0)
    {
        // With a host factor of 1.5, a choice of 1.25 gives 1.875. A factor that is zero, negative
        // or not finite is replaced by 1, so that it cannot spoil the product.
        const double host = top->getAttrDouble("HostScale");
        const double factor = host > 0.0 && std::isfinite(host) ? host : 1.0;
        if (CErrorRecord* err = top->setAttrDouble(CString("VisualScale"), scale * factor, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = tellWindows(2))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
