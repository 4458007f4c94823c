/*
 * Fills an allocation definition from its attributes and refuses it with an error record when the
 * parameter name is empty or the slot index is negative.
 */
#include "CAudioParamAllocDef.h"

namespace zek
{

CErrorRecord* CAudioParamAllocDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_paramName = getAttrString("param-name");
    if (m_paramName.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
    m_index = getAttrInt("index");
    if (m_index < 0)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' specified.",
            m_paramName, CString::fromInt(m_index));
    // Reached only with a valid name and index; a refused definition returns earlier and keeps its
    // flags as they were.
    m_useAllGroups = getAttrBool("use-all-groups");
    m_useAllElements = getAttrBool("use-all-elements");
    m_smoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

} // namespace zek
