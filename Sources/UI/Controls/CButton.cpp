/*
 * Runs a clickable view that can also be an on/off switch, a picture or the front of an item list.
 * Attribute setters and events come in through the thunks registered with the class, while init
 * reads the fixed flags and binds the list. Pressing, hovering and activating each set a view
 * state, and pressing and activating also decide whether the shadow shows. List and title changes
 * update two flags, one of which feeds the disabled state together with the ui-param. Choosing
 * another item never writes the selection here: it is reported through the "popup-result" event.
 */
#include "CButton.h"

#include "CDynList.h"
#include "CDynListValueList.h"
#include "CGlobalSettings.h"
#include "CRounding.h"
#include "CSharedAttribute.h"
#include "CStringList.h"
#include "CUIParam.h"
#include "EventArgs.h"

#include <typeinfo>

namespace zek
{

namespace
{
const CString kActive("is-active");
const CString kPopupResult("popup-result");

// A null value and one that cannot be read as a boolean both count as false.
bool boolOf(CAttrValue* value) noexcept
{
    bool b = false;
    return value && value->readBool(b) && b;
}

// "center" 0, the far keyword 1, anything else -1.
int32_t alignmentOf(const CString& text, const char* far) noexcept
{
    if (text.equalsChars("center"))
        return 0;
    return text.equalsChars(far) ? 1 : -1;
}
} // namespace

void CButton::initClassInfo(CClassInfo* info) noexcept
{
    using C = CButton;
    CFrame::initClassInfo(info);
    info->addAttribute("image-set-index", &attrThunk<C, &C::attrImageSetIndex>);
    info->addAttribute("is-active", &attrThunk<C, &C::attrIsActive>);
    info->addAttribute("is-item-list-empty", &attrThunk<C, &C::attrIsItemListEmpty>);
    info->addAttribute("is-temp-pushed", &attrThunk<C, &C::attrIsTempPushed>);
    info->addAttribute("selected-item", &attrThunk<C, &C::attrSelectedItem>);
    info->addAttribute("title", &attrThunk<C, &C::attrTitle>);
    info->addAttribute("ui-style-shadow-hidden", &attrThunk<C, &C::attrUiStyleShadowHidden>);
    info->addEvent("item-list-updated", &eventThunk<C, &C::onItemListUpdated>);
    // Registered with arguments because the handler passes them on to "popup-toggle"; the release
    // handler builds its own.
    info->addEventWithArgs("popup-toggle-check-press", &eventArgsThunk<C, &C::onPopupToggleCheckPress>);
    info->addEvent("popup-toggle-check-release", &eventThunk<C, &C::onPopupToggleCheckRelease>);
    info->addEvent("shared-attr-toggle", &eventThunk<C, &C::onSharedAttrToggle>);
}

// Each caller passes its own __LINE__, since the macro used in here would give the same line for
// every failure. The view's full name tells which button failed.
CErrorRecord* CButton::fail(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CButton::init() noexcept
{
    if (CErrorRecord* err = CFrame::init())
        return fail(err, __LINE__);
    m_sharedAttribute.init(this, CString(), CString(), this, CString("shared-attribute"));
    // The id is kept because updates of registered parameters arrive with it, and
    // onRegisteredUIParamUpdate drops those with another id.
    m_activityParamId = registerUIParam(CString(".ui-param-activity"), false);
    m_isMouseWheelDisabled = getAttrBool("is-mouse-wheel-disabled");
    m_isPicture = getAttrBool("is-picture");
    m_isXButtonAllowed = getAttrBool("is-x-button-allowed");
    if (m_isPicture)
    {
        m_picAlignH = alignmentOf(getAttrString("pic-alignment-h"), "right");
        m_picAlignV = alignmentOf(getAttrString("pic-alignment-v"), "bottom");
    }
    m_isInverse = getAttrBool("is-inverse");
    m_isCheckbox = getAttrBool("is-checkbox");
    m_isRightClickAllowed = getAttrBool("is-right-click-allowed");
    if (CErrorRecord* err =
            CDynListValueList::bindList(this, m_itemList, CString("item-list"), CString("item-list-updated")))
        return fail(err, __LINE__);
    // Works out the empty and undefined flags once at the start, as the list bound above may
    // already hold items.
    if (CErrorRecord* err = updateItemListState())
        return fail(err, __LINE__);
    return nullptr;
}

// --- the list and the disabled state

bool CButton::readItems(CDynListObject*& list, CStringList& items) noexcept
{
    list = m_itemList.resolve();
    if (!list)
        return false;
    list->getListItems(0, items);
    return true;
}

CErrorRecord* CButton::updateItemListState() noexcept
{
    bool empty = false;
    CDynListObject* list = nullptr;
    CStringList items;
    // Without a list, empty stays false, so a plain button is not disabled for lack of items. A
    // list whose single entry is kEmptyItem counts as empty, just like one with no entries.
    if (readItems(list, items))
        empty = items.count() == 0 || (items.count() == 1 && items[0].equalsChars(kEmptyItem));
    const CString& title = getAttrString("title");
    const bool undefined = title.equalsChars(kEmptyItem) || title.equalsChars("?");
    // A title of "?" over a list of three items gives undefined 1 and, below, empty 0: the button
    // shows no value but can still be used.
    if (CErrorRecord* err = setAttrInt(CString("is-value-undefined"), undefined || empty ? 1 : 0, true))
        return fail(err, __LINE__);
    // Stored with its setter, attrIsItemListEmpty, which is how an empty list comes to disable the
    // button.
    if (CErrorRecord* err = setAttrInt(CString("is-item-list-empty"), empty ? 1 : 0, true))
        return fail(err, __LINE__);
    return nullptr;
}

CUIParam* CButton::registeredParam(int32_t id) const noexcept
{
    // Callers take null as "no parameter" and carry on with the rest of their work, so an
    // unindexed view or an inactive parameter set is not an error.
    if (!isIndexed() || !isUIParamSetActive())
        return nullptr;
    const CUIParamRegistration* r = registrations().findValue(id);
    return r ? r->param : nullptr;
}

CErrorRecord* CButton::applyDisabledState(bool disabled) noexcept
{
    // The view is off when any of three reasons holds: the requested flag, an empty list or an
    // inactive parameter. Clearing one reason is not enough while another remains: "is-disabled"
    // set to false over an empty list still gives off.
    bool off = disabled || getAttrBool("is-item-list-empty");
    if (CUIParam* param = registeredParam(m_activityParamId))
    {
        param->checkActive();
        off = off || !param->isActive();
    }
    if (CErrorRecord* err = setDisabled(off))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::attrIsDisabled(CAttrValue* value) noexcept
{
    return applyDisabledState(boolOf(value));
}

CErrorRecord* CButton::attrIsItemListEmpty(CAttrValue*) noexcept
{
    return applyDisabledState(getAttrBool("is-disabled"));
}

CErrorRecord* CButton::attrSelectedItem(CAttrValue*) noexcept
{
    return updateItemListState();
}

CErrorRecord* CButton::attrTitle(CAttrValue*) noexcept
{
    // The argument is ignored and the title is read back from the attribute, so the new text must
    // already be stored when this setter runs.
    return updateItemListState();
}

CErrorRecord* CButton::onItemListUpdated() noexcept
{
    return updateItemListState();
}

// --- active state, shadow, temp-pushed

CErrorRecord* CButton::setActive(bool active, bool writeParam) noexcept
{
    // Ends repeated calls before they write the parameter or fire the event again.
    if (active == m_isActive)
        return nullptr;
    m_isActive = active;
    // Must follow the assignment, as the shadow depends on m_isActive. Passing m_isPushed keeps
    // the shadow hidden while the button is held down.
    if (CErrorRecord* err = updateShadow(m_isPushed))
        return fail(err, __LINE__);
    if (writeParam)
        if (CUIParam* param = registeredParam(m_activityParamId))
        {
            // The value is written between beginChange and endChange, so the switch makes one
            // complete edit of the parameter. Changes that came from the parameter skip this
            // block.
            param->beginChange(0, -1, nullptr, false);
            CUIParamValues values;
            values.v[0] = active ? 1.0 : 0.0;
            param->setPlainValues(0, -1, values);
            param->endChange(false);
        }
    const CString state("active");
    // The inverse flag turns round only the visible state: with it set, an active button loses
    // "active" and an inactive one gains it. m_isActive and the parameter keep the real value.
    CErrorRecord* err = active != m_isInverse ? setState(state, false) : unsetState(state, false);
    if (err)
        return fail(err, __LINE__);
    // Fired last, so that handlers find the shadow, the parameter and the view state already up to
    // date.
    if (CErrorRecord* e = fireEventNoArgs(CString("state-changed")))
        return fail(e, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::attrIsActive(CAttrValue* value) noexcept
{
    return setActive(boolOf(value), true);
}

CErrorRecord* CButton::onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept
{
    if (update.registrationId != m_activityParamId || !update.param)
        return nullptr;
    // Any value that does not round to zero means on: 0.2 gives 0 and off, while 1.0 and 2.0 both
    // give on.
    const int32_t v = roundToI32(update.param->getValues(0, -1).v[0], 0);
    const bool on = v != 0;
    if (on == m_isActive)
        return nullptr;
    // Stored without its setter now, so that the echo is not written back.
    if (CErrorRecord* err = setAttrInt(kActive, on ? 1 : 0, false))
        return fail(err, __LINE__);
    // Needed because the attribute was stored without its setter; false keeps the value from going
    // back to the parameter it came from.
    if (CErrorRecord* err = setActive(on, false))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::updateShadow(bool pushed) noexcept
{
    // An active checkbox keeps its shadow, while any other active button loses it. The pushed flag
    // is an argument rather than m_isPushed because onMouseExitTop passes false while the button
    // is still held.
    const bool hidden = getAttrBool("ui-style-shadow-hidden") || pushed || (m_isActive && !m_isCheckbox);
    if (CErrorRecord* err = setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::attrUiStyleShadowHidden(CAttrValue*) noexcept
{
    return updateShadow(m_isPushed);
}

CErrorRecord* CButton::attrIsTempPushed(CAttrValue* value) noexcept
{
    const bool on = boolOf(value);
    if (on == m_isTempPushed)
        return nullptr;
    // Changes the view state only; m_isPushed and the shadow are not touched.
    m_isTempPushed = on;
    const CString state("temp-pushed");
    if (CErrorRecord* err = on ? setState(state, false) : unsetState(state, false))
        return fail(err, __LINE__);
    return nullptr;
}

// --- mouse

CErrorRecord* CButton::onPushedStateChanged(bool) noexcept
{
    // A plain button has nothing to add here. The callers run it after changing the pushed look
    // and before updating the shadow.
    return nullptr;
}

CErrorRecord* CButton::pushDown(const char* command) noexcept
{
    // Set before the command runs, because the command may open a popup and onPopupToggle then
    // clears the flag again.
    m_isPushed = true;
    if (CErrorRecord* err = runCommand(CString(command), nullptr))
        return fail(err, __LINE__);
    // The command ended the push, so setting "pushed" now would leave the button looking held
    // down.
    if (!m_isPushed)
        return nullptr;
    if (CErrorRecord* err = setState(CString("pushed"), false))
        return fail(err, __LINE__);
    if (CErrorRecord* err = onPushedStateChanged(true))
        return fail(err, __LINE__);
    return updateShadow(true);
}

CErrorRecord* CButton::pushUp(const char* command) noexcept
{
    // Cleared before the command, so that a command which changes the active state computes the
    // shadow for a released button.
    m_isPushed = false;
    if (CErrorRecord* err = runCommand(CString(command), nullptr))
        return fail(err, __LINE__);
    if (CErrorRecord* err = unsetState(CString("pushed"), false))
        return fail(err, __LINE__);
    if (CErrorRecord* err = onPushedStateChanged(false))
        return fail(err, __LINE__);
    return updateShadow(false);
}

CErrorRecord* CButton::onMousePress(CEventArgs*) noexcept
{
    return pushDown("mouse-press");
}

CErrorRecord* CButton::onMousePressR(CEventArgs*) noexcept
{
    // The right button shares m_isPushed and the "pushed" state with the left one. When it is not
    // allowed, press, release and cancel all do nothing and report no error.
    return m_isRightClickAllowed ? pushDown("mouse-press-r") : nullptr;
}

CErrorRecord* CButton::onMouseRelease(CEventArgs*) noexcept
{
    return pushUp("mouse-release");
}

CErrorRecord* CButton::onMouseReleaseR(CEventArgs*) noexcept
{
    return m_isRightClickAllowed ? pushUp("mouse-release-r") : nullptr;
}

CErrorRecord* CButton::onMouseCancel() noexcept
{
    return pushUp("mouse-cancel");
}

CErrorRecord* CButton::onMouseCancelR() noexcept
{
    return m_isRightClickAllowed ? pushUp("mouse-cancel-r") : nullptr;
}

bool CButton::isEnabledUpChain() const noexcept
{
    // The walk starts at the button itself, and one disabled ancestor is enough to refuse
    // hovering.
    for (const CViewBasePlacement* v = this; v; v = v->parentView())
        if (v->isDisabled())
            return false;
    return true;
}

CErrorRecord* CButton::onMouseEnterTop() noexcept
{
    if (!isEnabledUpChain())
        return nullptr;
    if (m_isPushed)
    {
        // The pointer came back with the button still held, so the pushed look that onMouseExitTop
        // removed is restored.
        if (CErrorRecord* err = setState(CString("hover pushed"), false))
            return fail(err, __LINE__);
        if (CErrorRecord* err = onPushedStateChanged(true))
            return fail(err, __LINE__);
        if (CErrorRecord* err = updateShadow(true))
            return fail(err, __LINE__);
    }
    else if (CErrorRecord* err = setState(CString("hover"), false))
        return fail(err, __LINE__);
    if (CErrorRecord* err = runCommand(CString("mouse-enter"), nullptr))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::onMouseExitTop() noexcept
{
    if (!isEnabledUpChain())
        return nullptr;
    if (m_isPushed)
    {
        // Only the look goes: m_isPushed stays true, so coming back before the release shows the
        // button pushed again.
        if (CErrorRecord* err = unsetState(CString("hover pushed"), false))
            return fail(err, __LINE__);
        if (CErrorRecord* err = onPushedStateChanged(false))
            return fail(err, __LINE__);
        if (CErrorRecord* err = updateShadow(false))
            return fail(err, __LINE__);
    }
    else if (CErrorRecord* err = unsetState(CString("hover"), false))
        return fail(err, __LINE__);
    if (CErrorRecord* err = runCommand(CString("mouse-exit"), nullptr))
        return fail(err, __LINE__);
    return nullptr;
}

// --- wheel, extra buttons and stepping

CErrorRecord* CButton::onMouseWheel(CEventArgs* args) noexcept
{
    if (m_isMouseWheelDisabled || !CGlobalSettings::settingsOf(this).mouseWheelOnLists)
        return nullptr;
    // A delta of -1.0 becomes button 1 and steps to the next item; a delta of 1.0 becomes button 2
    // and steps to the previous one.
    const bool forward = doubleArg(args, "delta") < 0.0;
    CEventArgs xbutton;
    xbutton.findOrInsertChars("xbutton")->setInt(forward ? 1 : 2);
    // Going through the extra-button handler means the wheel also runs the "mouse-xbutton-release"
    // command, and moves the selection only when "is-x-button-allowed" is set.
    return onMouseXbuttonRelease(&xbutton);
}

CErrorRecord* CButton::onMouseXbuttonRelease(CEventArgs* args) noexcept
{
    if (m_isMouseWheelDisabled)
        return nullptr;
    // Runs even where extra buttons may not step through the list; the flag below guards the
    // stepping alone.
    if (CErrorRecord* err = runCommand(CString("mouse-xbutton-release"), args))
        return fail(err, __LINE__);
    if (!m_isXButtonAllowed)
        return nullptr;
    const int32_t button = intArg(args, "xbutton");
    if (button == 1)
        return selectNextItem(1, true);
    if (button == 2)
        return selectNextItem(-1, true);
    return nullptr;
}

CErrorRecord* CButton::selectNextItem(int32_t step, bool combine) noexcept
{
    CDynListObject* list = nullptr;
    CStringList items;
    if (!readItems(list, items))
        return nullptr;
    const int32_t start = getAttrInt("selected-item");
    int32_t cur = start;
    bool found = false;
    // Each skipped item uses up one try, so a list with nothing selectable ends after one round
    // instead of looping forever.
    for (int32_t remaining = items.count(); remaining > 0;)
    {
        const int32_t n = items.count();
        // Wraps at both ends. With four items, start 3 and step 1, cur becomes 4 and then 0; if
        // item 0 is disabled, the next try is 1. From 0 with step -1 it becomes -1 and then 3.
        cur += step;
        if (cur < 0)
            cur = n - 1;
        if (cur >= n)
            cur = 0;
        if (list->isItemDisabled(0, cur) || !isSelectableItemText(items[cur]))
        {
            --remaining;
            continue;
        }
        found = true;
        break;
    }
    // A full round may end on the starting item, which is no change and so sends no event.
    if (!found || cur == start)
        return nullptr;
    CEventArgs result;
    result.findOrInsertChars("combine-changes")->setInt(combine ? 1 : 0);
    result.findOrInsertChars("index")->setInt(cur);
    result.findOrInsertChars("text")->setFromText(items[cur]);
    if (CErrorRecord* err = runEvent(kPopupResult, &result))
        return fail(err, __LINE__);
    return nullptr;
}

// --- popup

CErrorRecord* CButton::onPopupToggleCheckPress(CEventArgs* args) noexcept
{
    CDynListObject* list = nullptr;
    CStringList items;
    // A list shorter than kPopupItemCount opens no popup: onPopupToggleCheckRelease steps through
    // it instead. The two tests are opposites, so one click on a list never does both.
    if (readItems(list, items) && items.count() < kPopupItemCount)
        return nullptr;
    // The popup is already open, so this press must not toggle it.
    if (const CString* open = localPopupWindow(); open && findObject(*open))
        return nullptr;
    if (CErrorRecord* err = runEvent(CString("popup-toggle"), args))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::onPopupToggleCheckRelease() noexcept
{
    CDynListObject* list = nullptr;
    CStringList items;
    // An empty list has no next item: nothing is read past its end.
    if (!readItems(list, items) || items.count() == 0 || items.count() >= kPopupItemCount)
        return nullptr;
    const int32_t selected = getAttrInt("selected-item");
    // With three items, 0 leads to 1, and 2 wraps to 0. A selection below -1 would still give a
    // negative index, which the next test raises to 0.
    int32_t next = selected + 1 < items.count() ? selected + 1 : 0;
    if (next < 0)
        next = 0;
    // Only this one candidate is tried; unlike selectNextItem, it does not search further.
    if (!isSelectableItemText(items[next]))
        return nullptr;
    CEventArgs result;
    result.findOrInsertChars("index")->setInt(next);
    if (CErrorRecord* err = runEvent(kPopupResult, &result))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::onPopupToggle(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = CFrame::onPopupToggle(args))
        return fail(err, __LINE__);
    // No popup of this button is open after the toggle, so there is nothing to show as active.
    if (!localPopupWindow())
        return nullptr;
    // Stored with its setter, so setActive runs and the parameter, the view state and the shadow
    // follow. onPopupClosed undoes it the same way.
    if (CErrorRecord* err = setAttrInt(kActive, 1, true))
        return fail(err, __LINE__);
    // Ends the push here; pushDown checks this flag after its command and then leaves the pushed
    // look off.
    m_isPushed = false;
    if (CErrorRecord* err = unsetState(CString("pushed"), false))
        return fail(err, __LINE__);
    if (CErrorRecord* err = onPushedStateChanged(false))
        return fail(err, __LINE__);
    return updateShadow(false);
}

CErrorRecord* CButton::onPopupClosed() noexcept
{
    if (CErrorRecord* err = CFrame::onPopupClosed())
        return fail(err, __LINE__);
    if (CErrorRecord* err = setAttrInt(kActive, 0, true))
        return fail(err, __LINE__);
    return nullptr;
}

// --- shared attribute

CErrorRecord* CButton::onSharedAttrToggle() noexcept
{
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (!shared)
        return nullptr;
    CAttrValue* current = shared->findAttr(shared->getAttrString("attribute"));
    bool on = false;
    // A missing or unreadable value counts as false, so the first toggle stores "true".
    const bool isTrue = current && current->readBool(on) && on;
    // A refused save is shown; the switch shows the value the store keeps for the session.
    if (CErrorRecord* err = shared->setValue(CString(isTrue ? "false" : "true")))
        showSaveError(CString("The setting could not be saved; it holds for this session only."), err);
    return nullptr;
}

// --- picture mode

CErrorRecord* CButton::attrImageSetIndex(CAttrValue* value) noexcept
{
    int32_t n = 0;
    // A missing or unreadable index falls back to image 0.
    if (!value || !value->readInt(n))
        n = 0;
    m_imageSetIndex = n;
    if (m_isPicture)
        invalidate();
    return nullptr;
}

CErrorRecord* CButton::updateCompactSize() noexcept
{
    if (!m_isPicture)
        return nullptr;
    double w = 0.0, h = 0.0;
    // In picture mode the compact size is the size of the current image, replacing whatever the
    // frame would work out.
    getImageSetImageSize(m_imageSetIndex, true, w, h, false);
    if (CErrorRecord* err = setAttrDouble(CString("compact-width"), w, true))
        return fail(err, __LINE__);
    if (CErrorRecord* err = setAttrDouble(CString("compact-height"), h, true))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CButton::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CFrame::handleViewAreaUpdate(total, clip))
        return fail(err, __LINE__);
    // Done after the frame has handled the new area, and kept in m_picturePos because paint does
    // not compute the position itself.
    if (m_isPicture)
        getAlignedImageCoords(m_imageSetIndex, true, m_picAlignH, m_picAlignV, 1, m_picturePos);
    return nullptr;
}

bool CButton::keepsPreparedPaint() const noexcept
{
    // A class built on it answers for itself.
    return typeid(*this) == typeid(CButton);
}

bool CButton::preparePaint() noexcept
{
    if (!m_isPicture)
        return CFrame::preparePaint();
    // Fills the layers that paint draws, so in picture mode this has to run before paint. The
    // frame's own preparation and painting are both skipped.
    prepareImageSetImage(m_pictureLayers, m_imageSetIndex, true, 0, nullptr, 1.0);
    return true;
}

void CButton::paint(CSector& sector) noexcept
{
    if (!m_isPicture)
    {
        CFrame::paint(sector);
        return;
    }
    drawPreparedImage(sector, m_pictureLayers, m_picturePos, 1, false, false);
}

} // namespace zek
