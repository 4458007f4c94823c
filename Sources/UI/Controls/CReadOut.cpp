/*
 * Keeps a text view's title in step with the value text of one element of a parameter, and sends
 * typed text back to that parameter. init creates the parameter children from attributes and
 * onRegisterUIParam stores the pointers to them, so code that reads m_uiParam depends on that
 * registration. initChilds and attrElement both go through setElement, which refreshes the
 * disabled state and then the text. Edits come in through notifyTextChanged, while mouse events go
 * to the optional controller before the base class sees them. The shared state is m_element, where
 * -1 means that no element is chosen, and the two parameter pointers.
 */
#include "CReadOut.h"

#include "CAttrMap.h"
#include "CUIParam.h"
#include "CUIParamController.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
// Creates the entry if it is missing and overwrites it otherwise; when the map yields no entry,
// the value is dropped without an error.
void put(CAttrMap& map, const char* name, const CString& value) noexcept
{
    if (CAttrValue* v = map.findOrInsertChars(name))
        v->setString(value);
}
} // namespace

void CReadOut::initClassInfo(CClassInfo* info) noexcept
{
    using C = CReadOut;
    CTextView::initClassInfo(info);
    info->addAttribute("element", &attrThunk<C, &C::attrElement>);
}

CErrorRecord* CReadOut::init() noexcept
{
    if (CErrorRecord* err = CTextView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_element = -1;
    const CString bridge = getAttrString("bridge");
    const CString bridgeDef = getAttrString("bridge-def");
    const CString groupSelector = getAttrString("group-selector");
    const CString shared = getAttrString("shared-attribute");
    m_isControllerDragDisabled = getAttrBool("is-ui-param-controller-drag-disabled");
    m_hasSharedAttribute = !shared.isEmpty();
    const CString paramTag = getAttrString("ui-param-tag");
    // Either source is enough for the main parameter. All three attributes are passed on, so an
    // unused one arrives as an empty string.
    if (!bridge.isEmpty() || m_hasSharedAttribute)
    {
        CAttrMap attrs;
        put(attrs, "bridge", bridge);
        put(attrs, "group-selector", groupSelector);
        put(attrs, "shared-attribute", shared);
        const CString sharedName = getAttrString("shared-attribute-name");
        if (!sharedName.isEmpty())
        {
            CString ref("{*/");
            ref.append(shared);
            ref.append(" ");
            ref.append(sharedName);
            ref.append("}");
            put(attrs, "shared-attribute-value", ref);
        }
        // This out pointer is not kept; m_uiParam is set by onRegisterUIParam, which recognises
        // the child by its short name "ui-param". Changing that name here without changing it
        // there leaves the view without a parameter.
        CUIParam* param = nullptr;
        if (CErrorRecord* err = createChild(param, paramTag, CString("ui-param"), true, &attrs))
            return wrapError(err, ZEK_HERE, getFullName());
        if (getAttrBool("needs-ui-param-controller"))
        {
            CAttrMap controllerAttrs;
            put(controllerAttrs, "is-vertical", getAttrBool("is-vertical-controller") ? "true" : "false");
            // Needs the parameter child to have registered already, which is why the controller is
            // created second. Without a registered parameter the controller receives an empty
            // name.
            put(controllerAttrs, "ui-param", m_uiParam ? m_uiParam->getFullName() : CString());
            // The integer only makes sure that the entry exists; setDouble then replaces it, so a
            // fractional rate is not cut to a whole number.
            put(controllerAttrs, "update-fps", CString::fromInt(0));
            if (CAttrValue* v = controllerAttrs.findOrInsertChars("update-fps"))
                v->setDouble(getAttrDouble("update-fps"));
            CObject* controller = nullptr;
            if (CErrorRecord* err = createChild(controller, getAttrString("ui-param-controller-tag"),
                                                CString("ui-param-controller"), true, &controllerAttrs))
                return wrapError(err, ZEK_HERE, getFullName());
            // A child of another type gives null here, and the mouse handlers then skip the
            // controller.
            m_controller = dynamic_cast<CUIParamController*>(controller);
        }
    }
    if (!bridgeDef.isEmpty())
    {
        CAttrMap attrs;
        put(attrs, "bridge", bridgeDef);
        put(attrs, "group-selector", groupSelector);
        CUIParam* param = nullptr;
        if (CErrorRecord* err = createChild(param, paramTag, CString("ui-param-def"), true, &attrs))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CReadOut::initChilds() noexcept
{
    if (CErrorRecord* err = CTextView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setElement(getAttrInt("element")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CReadOut::onRegisterUIParam(CUIParam* param) noexcept
{
    if (!param)
        return;
    const CString name = param->getShortName();
    if (name.equalsChars("ui-param"))
        m_uiParam = param;
    else if (name.equalsChars("ui-param-def"))
        m_uiParamDef = param;
}

// Activation of the definition parameter is ignored, since only the main one decides whether the
// view is disabled.
void CReadOut::onUIParamActivated(CUIParam* param) noexcept
{
    if (param && param == m_uiParam)
        if (CErrorRecord* err = updateDisabledState())
            logAndFreeError(err);
}

void CReadOut::onUIParamDeactivated(CUIParam* param) noexcept
{
    // Both notices can share one handler because updateDisabledState asks the parameter for its
    // current state instead of relying on which notice came.
    onUIParamActivated(param);
}

CErrorRecord* CReadOut::attrElement(CAttrValue* value) noexcept
{
    // A missing value or string selects element 0, not -1.
    const CString* s = value ? value->readString() : nullptr;
    const int32_t e = s ? s->toInt(0) : 0;
    // Before initChilds the element is chosen there.
    if (!wrapper() || !m_uiParam)
        return nullptr;
    if (CErrorRecord* err = setElement(e))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOut::setElement(int32_t e) noexcept
{
    // Without a parameter the index is not even stored, so element() keeps its former value.
    if (!m_uiParam || e == m_element)
        return nullptr;
    // Must be stored before the two calls below, as both read m_element.
    m_element = e;
    if (CErrorRecord* err = updateDisabledState())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = onUIParamUpdate(m_uiParam, 0, 0))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOut::updateDisabledState() noexcept
{
    // Starts from the element and can only be tightened by the parameter: element 2 with an
    // inactive parameter is disabled, and so is element -1 with an active one.
    bool disabled = m_element < 0;
    if (m_uiParam && !m_uiParam->checkActive())
        disabled = true;
    if (CErrorRecord* err = setDisabled(disabled))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CString CReadOut::textOf(CUIParam* param) noexcept
{
    CString out;
    if (param && m_element != -1)
        param->getValueText(m_element, out, -1, -1, 0);
    return out;
}

CErrorRecord* CReadOut::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    // The arguments are ignored and the text is read afresh, so setElement can call this with
    // zeros to force a refresh. With an empty value, a "default-value" of "-" wins over a
    // definition text of "0"; the definition text shows only if both are empty.
    m_valueText = textOf(m_uiParam);
    if (m_valueText.isEmpty())
        m_valueText = getAttrString("default-value");
    if (m_valueText.isEmpty() && m_element != -1 && m_uiParamDef)
        m_valueText = textOf(m_uiParamDef);
    // The value text is data, never a reference to expand.
    if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), m_valueText, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOut::notifyTextChanged() noexcept
{
    // The layout is brought up to date first, because the typed text is read from its paragraphs.
    // Only paragraph 0 counts; further ones are not sent.
    CTextWrapper* w = wrapper();
    if (w)
        w->updateLayout();
    const CString shown = w && w->paragraphCount() > 0 ? w->paragraph(0).text : CString();
    if (m_uiParam)
    {
        // With no element there is nothing to read or write: the text goes back and nothing is sent.
        const CString current = textOf(m_uiParam);
        CString typed = shown.isEmpty() ? getAttrString("default-value") : shown;
        if (m_element < 0)
        {
            // No element to read or write: the shown text comes back and nothing is sent.
            if (CErrorRecord* err = onUIParamUpdate(m_uiParam, 0, 0))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        else
        {
            // The title goes back to the parameter's own text before the commit, so the view does
            // not hold on to text the parameter has not taken. The new text arrives through
            // onUIParamUpdate.
            const CString back = (m_uiParamDef && current.isEmpty()) ? textOf(m_uiParamDef) : current;
            if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), back, true))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        // Compares with the parameter's own text, not with the one put back. If the parameter has
        // no text and the definition shows "0", typing "0" is still sent, since "0" differs from
        // the empty text.
        if (m_element >= 0 && !(typed == current))
        {
            m_uiParam->beginChange(0, -1, nullptr, false);
            m_uiParam->setValueText(m_element, typed, 0);
            m_uiParam->endChange(false);
        }
    }
    else if (!m_hasSharedAttribute)
    {
        // With neither a parameter nor a shared attribute, the view owns its text and the typed
        // text becomes the title.
        if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), shown, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = CTextView::notifyTextChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOut::onMousePress(CEventArgs* args) noexcept
{
    if (m_controller && !m_isControllerDragDisabled)
        m_controller->beginDrag(1, m_element, 1, nullptr, false, false);
    if (CErrorRecord* err = CTextView::onMousePress(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOut::onMouseMove(CEventArgs* args) noexcept
{
    // Shift is read on every move, so pressing or releasing it in the middle of a drag takes
    // effect at once.
    if (m_controller && !m_isControllerDragDisabled)
        m_controller->updateDrag(boolArg(args, "is-shift"), false, true);
    if (CErrorRecord* err = CTextView::onMouseMove(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOut::onMouseRelease(CEventArgs* args) noexcept
{
    if (m_controller && !m_isControllerDragDisabled)
        m_controller->endDrag();
    if (CErrorRecord* err = CTextView::onMouseRelease(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOut::onMouseWheel(CEventArgs* args) noexcept
{
    // The drag-disabled flag is not consulted here: it stops dragging but leaves the wheel
    // working.
    if (m_controller)
        m_controller->addDelta(m_element, 1, boolArg(args, "is-shift"), doubleArg(args, "delta"));
    if (CErrorRecord* err = CTextView::onMouseWheel(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
