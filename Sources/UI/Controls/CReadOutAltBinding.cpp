// The editable read-out's binding: its "ui-param" child, the element it shows, the commit of an edited
// text, and its tab group's list.
#include "CGlobalSettings.h"
#include "CReadOutAlt.h"
#include "CUIParam.h"
#include "CValueList.h"

namespace zek
{

namespace
{
const CString kBindingTitle("title");
const CString kUIParam("ui-param");
} // namespace

// An index of -1 is the empty state: the next push raises it to 0 and so writes the first record.
void CReadOutAltHistory::clear() noexcept
{
    carets.clear();
    texts.clear();
    index = -1;
}

// Leaves the index alone, so the caller keeps it in step. A negative n counts as 0, and a list
// that already holds n records or fewer stays as it is.
void CReadOutAltHistory::cut(int32_t n) noexcept
{
    if (n < 0)
        n = 0;
    if (carets.count() > n)
        carets.setCount(n);
    while (texts.count() > n)
        texts.removeAt(texts.count() - 1);
}

// On false the copy may be partial, with the index already taken over. Callers must then clear the
// history instead of using it.
bool CReadOutAltHistory::assign(const CReadOutAltHistory& other) noexcept
{
    index = other.index;
    return carets.assign(other.carets) && texts.assign(other.texts);
}

// --- the ui-param child

CErrorRecord* CReadOutAlt::makeUIParam() noexcept
{
    const CString bridge = getAttrString("bridge");
    const CString shared = getAttrString("shared-attribute");
    // With neither attribute there is no child and m_uiParam stays null. The read-out then works
    // as a plain text field: the commit and setElement return early.
    if (bridge.isEmpty() && shared.isEmpty())
        return nullptr;
    CAttrMap attrs;
    if (CAttrValue* v = attrs.findOrInsertChars("bridge"))
        v->setFromText(bridge);
    if (CAttrValue* v = attrs.findOrInsertChars("group-selector"))
        v->setFromText(getAttrString("group-selector"));
    if (CAttrValue* v = attrs.findOrInsertChars("shared-attribute"))
        v->setFromText(shared);
    const CString sharedName = getAttrString("shared-attribute-name");
    if (!sharedName.isEmpty())
        if (CAttrValue* v = attrs.findOrInsertChars("shared-attribute-value"))
        {
            CString ref("{*/");
            ref.append(shared);
            ref.append(" ");
            ref.append(sharedName);
            ref.append("}");
            v->setFromText(ref);
        }
    // The local pointer only serves the call. The member m_uiParam is set by onRegisterUIParam.
    CUIParam* param = nullptr;
    if (CErrorRecord* err = createChild(param, getAttrString("ui-param-tag"), kUIParam, true, &attrs))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// This pointer is what the notices below are compared with, and what the other binding methods
// test for null before they use it.
void CReadOutAlt::onRegisterUIParam(CUIParam* param) noexcept
{
    m_uiParam = param;
}

void CReadOutAlt::onUIParamActivated(CUIParam* param) noexcept
{
    // A notice has no way to return an error, so the record is logged and freed here.
    if (param == m_uiParam)
        logAndFreeError(updateDisabledState());
}

void CReadOutAlt::onUIParamDeactivated(CUIParam* param) noexcept
{
    if (param == m_uiParam)
        logAndFreeError(updateDisabledState());
}

CString CReadOutAlt::valueText() noexcept
{
    CString text;
    // m_element starts at -1, so the text stays empty until an element is set.
    if (m_uiParam && m_element >= 0)
        m_uiParam->getValueText(m_element, text, -1, -1, 0);
    return text;
}

// The arguments are ignored: the text of the bound element is read afresh whatever range is
// reported. That is why setElement and commitEditText can pass 0, 0.
CErrorRecord* CReadOutAlt::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    CString text = valueText();
    if (text.isEmpty())
        text = getAttrString("default-value");
    // A value text is data: its braces are characters.
    if (CErrorRecord* err = setAttrFromLiteralText(kBindingTitle, text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::setElement(int32_t element) noexcept
{
    if (!m_uiParam || element == m_element)
        return nullptr;
    // Set before the two calls below, because valueText reads m_element. Without a ui-param the
    // number is not kept either.
    m_element = element;
    if (CErrorRecord* err = updateDisabledState())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = onUIParamUpdate(m_uiParam, 0, 0))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::attrElement(CAttrValue* value) noexcept
{
    // A missing or unreadable value selects element 0, not "none".
    int32_t element = 0;
    if (!value || !value->readInt(element))
        element = 0;
    return setElement(element);
}

CErrorRecord* CReadOutAlt::updateDisabledState() noexcept
{
    // Without a ui-param the result is false, so an unbound read-out stays enabled.
    const bool disabled = m_uiParam && !m_uiParam->checkActive();
    if (CErrorRecord* err = setDisabled(disabled))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CReadOutAlt::commitEditText() noexcept
{
    // A negative element names no element of the parameter: nothing to read, nothing to send.
    if (!m_uiParam || m_element < 0)
        return;
    const CString current = valueText();
    // An emptied field stands for the default: with "default-value" at "0" and the element already
    // showing "0", nothing is sent.
    CString typed = m_editText;
    if (typed.isEmpty())
        typed = getAttrString("default-value");
    if (!(typed == current))
    {
        // The value is set between beginChange and endChange, so the bracket must be closed before
        // the text is read back below.
        m_uiParam->beginChange(0, -1, nullptr, false);
        m_uiParam->setValueText(m_element, typed, 0);
        m_uiParam->endChange(false);
    }
    // The read-out shows what the parameter holds: the new value's text, or, when the text named no value
    // (nothing was sent, so no update will come), the current one again.
    logAndFreeError(onUIParamUpdate(m_uiParam, 0, 0));
}

// --- the tab group

CValueList* CReadOutAlt::tabGroupList() noexcept
{
    // The list is looked up by its path on each call and no pointer to it is kept. The name is
    // empty until joinTabGroup has run with a group, which makes the result null.
    CView* root = rootAsView();
    if (m_tabGroupListName.isEmpty() || !root)
        return nullptr;
    return dynamic_cast<CValueList*>(root->findObject(m_tabGroupListName));
}

CErrorRecord* CReadOutAlt::joinTabGroup() noexcept
{
    const CString group = getAttrString("tab-group");
    CView* root = rootAsView();
    if (group.isEmpty() || !root)
        return nullptr;
    CString name(".tab-group-value-list-");
    for (int32_t i = 0; i < group.length(); ++i)
    {
        // Dots and hash signs are replaced so that the group name stays a single part of the path:
        // group "a.b" gives ".tab-group-value-list-a--b".
        const char32 c = group.charAt(i);
        if (c == '.' || c == '#')
            name.append("--");
        else
            name.appendCodePoint(c);
    }
    // Stored before the list is found or made, since tabGroupList depends on it later.
    m_tabGroupListName = name;
    CObject* found = root->findObject(name);
    // The list is made only where nothing is yet; an object of another kind there is an error.
    if (!found)
    {
        // The leading dot belongs to the lookup path, not to the child's name, so substr(1) drops
        // it.
        if (CErrorRecord* err = root->createChild(found, getAttrString("value-list-manual-tag"),
                                                  name.substr(1), true, nullptr))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    auto* list = dynamic_cast<CValueList*>(found);
    if (!list)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
    // The values are copied, extended and set as a whole. New fields go to the end, so the order
    // of joining is the order Tab follows.
    CStringList values(list->values());
    if (!values.add(getFullName()))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CReadOutAlt_init_NoMemory Out of memory joining the tab group.");
    if (CErrorRecord* err = list->setValues(values))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CReadOutAlt::detachFromParent() noexcept
{
    // Done before the base call, because the list is found through the root view and the entry by
    // the full name, both of which depend on the view's place in the tree.
    if (CValueList* list = tabGroupList())
    {
        CStringList values(list->values());
        const int32_t i = values.indexOf(getFullName());
        if (i >= 0)
        {
            values.removeAt(i);
            logAndFreeError(list->setValues(values));
        }
    }
    CView::detachFromParent();
}

// --- the on-screen keyboard's setting

bool CReadOutAlt::showsVirtualKeyboard() noexcept
{
    // The view's own flag is tested first, so the settings are resolved only where a keyboard is
    // allowed. Without a settings object the answer is no.
    if (!m_isVirtualKeyboardAllowed)
        return false;
    CGlobalSettings* settings = m_globalSettings.resolve();
    return settings && settings->values().showVirtualKeyboard;
}

} // namespace zek
