/*
 * Keeps a row of frame-rate buttons in step with the integer attribute "value" and passes a
 * changed choice on to a shared attribute. Data runs two ways: a new "value" goes through
 * updateActiveFromValue to "active-button", while setActiveButton writes the chosen button's title
 * to the target that initChilds binds.
 */
#include "CSelectorFPS.h"

#include "CSharedAttribute.h"

namespace zek
{

void CSelectorFPS::initClassInfo(CClassInfo* info) noexcept
{
    using C = CSelectorFPS;
    CSelector::initClassInfo(info);
    info->addAttribute("value", &attrThunk<C, &C::attrValue>);
}

CErrorRecord* CSelectorFPS::initChilds() noexcept
{
    if (CErrorRecord* err = CSelector::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_sharedAttribute.init(this, CString(), CString(), this, CString("shared-attribute"));
    if (CErrorRecord* err = updateActiveFromValue())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelectorFPS::attrValue(CAttrValue*) noexcept
{
    return updateActiveFromValue();
}

CErrorRecord* CSelectorFPS::updateActiveFromValue() noexcept
{
    // The loop ends at the first match: with the titles "30", "60" and "60", a value of 60 gives
    // index 1. Without a match, -1 is written, so an earlier choice does not stay marked.
    const int32_t value = getAttrInt("value");
    int32_t found = -1;
    for (int32_t i = 0; i < buttonCount() && found < 0; ++i)
        if (button(i)->getAttrString("title").toInt(0) == value)
            found = i;
    if (CErrorRecord* err = setAttrInt(CString("active-button"), found, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSelectorFPS::setActiveButton(int32_t index, bool notify) noexcept
{
    // Taken before the base class changes the selection, because the difference decides whether
    // there is anything to store: choosing the active button again writes nothing.
    const int32_t before = activeButton();
    if (CErrorRecord* err = CSelector::setActiveButton(index, notify))
        return wrapError(err, ZEK_HERE, getFullName());
    if (activeButton() == before || !notify || index < 0 || index >= buttonCount())
        return nullptr;
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (!shared)
        return nullptr;
    // A refused save is shown; the row shows the rate the store keeps for the session.
    if (CErrorRecord* err = shared->setValue(button(index)->getAttrString("title")))
    {
        showSaveError(CString("The frame rate could not be saved; it holds for this session only."), err);
        if (CErrorRecord* back = updateActiveFromValue())
            return wrapError(back, ZEK_HERE, getFullName());
    }
    return nullptr;
}

} // namespace zek
