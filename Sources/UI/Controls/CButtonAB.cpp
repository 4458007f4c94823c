/*
 * Keeps a two-way state and its display in step. A mouse release flips the state through
 * setABState with notify, which writes the parameter and calls the control object; a parameter
 * update comes in through onRegisteredUIParamUpdate and calls setABState without notify, so it is
 * displayed but not written back. init must run before initChilds, which finds the labels; until
 * then the label pointers are null, and the code that uses them returns early.
 */
#include "CButtonAB.h"

#include "CControlLinks.h"
#include "CRounding.h"
#include "CUIParam.h"

#include <cstdio>

namespace zek
{

namespace
{
const CString kBState("b-state");
const CString kColor("color");
const CString kOuterBorder("outer-border");
} // namespace

void CButtonAB::initClassInfo(CClassInfo* info) noexcept
{
    using C = CButtonAB;
    CButton::initClassInfo(info);
    info->addEvent("copy-button-ready", &eventThunk<C, &C::onCopyButtonReady>);
}

CErrorRecord* CButtonAB::init() noexcept
{
    if (CErrorRecord* err = CButton::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // Set ahead of the registration, so that an unbound A/B ui-param does not disable the button.
    allowAbsent = true;
    m_abStateParamId = registerUIParam(CString(".ui-param-ab-state"), true);
    m_copyButton.init(this, CString(), CString(), this, CString("copy-button-path"));
    // Listens only when a path is given and nothing resolves there yet. A copy button that already
    // exists gets its state from setABState in initChilds.
    const CString& copyPath = getAttrString("copy-button-path");
    if (!copyPath.isEmpty() && !m_copyButton.resolve())
        listenObject(resolvePath(copyPath), CString("view-ready"), CString("copy-button-ready"));
    const CString controlPath("ui.plugin-control");
    CObject* control = findObject(controlPath);
    if (!control)
        return wrapError(makeFindError(ZEK_HERE, controlPath), ZEK_HERE, getFullName());
    m_pluginControl = dynamic_cast<CPluginControlLink*>(control);
    if (!m_pluginControl)
        return wrapError(makeCastError(ZEK_HERE, controlPath), ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CButtonAB::initChilds() noexcept
{
    if (CErrorRecord* err = CButton::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    CView* labels = nullptr;
    CView* a = nullptr;
    CView* b = nullptr;
    if (CErrorRecord* err = findObjectChecked(labels, CString(".labels")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectChecked(a, CString(".labels.a")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectChecked(b, CString(".labels.b")))
        return wrapError(err, ZEK_HERE, getFullName());
    m_labels = labels;
    m_labelA = a;
    m_labelB = b;
    // Must be read before the first push, because onPushedStateChanged overwrites "outer-border"
    // and restores it from these copies.
    m_labelBorders[0] = a->getAttrString("outer-border");
    m_labelBorders[1] = b->getAttrString("outer-border");
    // Passing the current state changes nothing and only displays it, including a state set by an
    // update that came before the labels were found.
    if (CErrorRecord* err = setABState(m_isStateA, false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CButtonAB::setABState(bool isA, bool notify) noexcept
{
    if (isA != m_isStateA)
    {
        // Stored before the parameter is written, so an update that comes back from that write
        // finds no difference and merely refreshes the display.
        m_isStateA = isA;
        if (notify)
        {
            if (CUIParam* param = registeredParam(m_abStateParamId))
            {
                CUIParamValues values;
                values.v[0] = isA ? 0.0 : 1.0;
                param->setPlainValues(0, -1, values);
            }
            if (m_pluginControl)
                m_pluginControl->onAb();
        }
    }
    // From here on the code runs even when the state did not change; initChilds and
    // onCopyButtonReady rely on that to bring new views up to date.
    CButton* copy = m_copyButton.resolve();
    if (isA)
    {
        if (CErrorRecord* err = unsetState(kBState, false))
            return wrapError(err, ZEK_HERE, getFullName());
        if (copy)
            if (CErrorRecord* err = copy->unsetState(kBState, false))
                return wrapError(err, ZEK_HERE, getFullName());
    }
    else
    {
        if (CErrorRecord* err = setState(kBState, false))
            return wrapError(err, ZEK_HERE, getFullName());
        if (copy)
            if (CErrorRecord* err = copy->setState(kBState, false))
                return wrapError(err, ZEK_HERE, getFullName());
    }
    if (!m_labelA || !m_labelB)
        return nullptr;
    const CString current(kCurrentColor);
    const CString other(kOtherColor);
    if (CErrorRecord* err = m_labelA->setAttrFromText(kColor, isA ? current : other, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = m_labelB->setAttrFromText(kColor, isA ? other : current, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CButtonAB::onMouseRelease(CEventArgs* args) noexcept
{
    // Flips first, so whatever the base class runs on the release already sees the new state.
    if (CErrorRecord* err = setABState(!m_isStateA, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = CButton::onMouseRelease(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CButtonAB::onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept
{
    if (CErrorRecord* err = CButton::onRegisteredUIParamUpdate(update))
        return wrapError(err, ZEK_HERE, getFullName());
    if (update.registrationId != m_abStateParamId || !update.param)
        return nullptr;
    // A value of 0.2 rounds to 0 and gives A, while 1.0 gives B, as does any other non-zero
    // result.
    const int32_t v = roundToI32(update.param->getValues(0, -1).v[0], 0);
    if (CErrorRecord* err = setABState(v == 0, false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CString CButtonAB::pushedBorder(CView* label, const CString& own) noexcept
{
    if (own.isEmpty())
        return CString(kPushedBorder);
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    label->parseBorders(own, left, top, right, bottom, false, false);
    char text[128];
    // Adding one to left and top and taking one from right and bottom moves the label without
    // resizing it: edges 2, 3, 2, 3 become "L3 T4 R1 B2". Nine significant digits per number keep
    // the text well inside the buffer.
    std::snprintf(text, sizeof text, "L%.9g T%.9g R%.9g B%.9g", left + 1.0, top + 1.0, right - 1.0,
                  bottom - 1.0);
    return CString(text);
}

CErrorRecord* CButtonAB::onPushedStateChanged(bool pushed) noexcept
{
    // The three label pointers are set together once all are found, so testing one covers them
    // all.
    if (!m_labels)
        return nullptr;
    // A label placed by its own border keeps it: held, it moves one unit right and down from there.
    CView* labels[2] = {m_labelA, m_labelB};
    for (int i = 0; i < 2; ++i)
    {
        const CString border = pushed ? pushedBorder(labels[i], m_labelBorders[i]) : m_labelBorders[i];
        if (CErrorRecord* err = labels[i]->setAttrFromText(kOuterBorder, border, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CButtonAB::onCopyButtonReady() noexcept
{
    return setABState(m_isStateA, false);
}

} // namespace zek
