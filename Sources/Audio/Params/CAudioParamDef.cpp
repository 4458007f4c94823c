/*
 * Fills the embedded information record from the definition's attributes in one pass. init leaves
 * at the first error, which fail labels with the definition's full name. Size and type come first
 * because the size decides how many converter names are read; the default values come last because
 * their parser is handed the record filled so far. readSwitches is the one step that cannot fail
 * the definition.
 */
#include "CAudioParamDef.h"

namespace zek
{

// The caller passes its own __LINE__, since a line taken in here would point at this helper for
// every error.
CErrorRecord* CAudioParamDef::fail(CErrorRecord* inner, int line, const CString& message,
                                   const CString& a1) noexcept
{
    return makeError(inner, ZEK_FILE, line, getFullName(), message, a1);
}

CErrorRecord* CAudioParamDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    CAudioParamInfo& info = m_info;
    const int32_t esize = getAttrInt("element-size");
    if (esize < 1)
        return fail(nullptr, __LINE__,
                    "@zekstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                    getAttrString("element-size"));
    const CString& type = getAttrString("data-type");
    int32_t dtype = kAudioParamFloat;
    if (type.equalsChars("string"))
        dtype = kAudioParamText;
    else if (type.equalsChars("raw"))
        dtype = kAudioParamRaw;
    // Sizes below 1 are already refused, so text and raw parameters end up with exactly one
    // component, the value that holds the item identifier.
    if (dtype != kAudioParamFloat && esize >= 2)
        return fail(nullptr, __LINE__,
                    "@zekstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data "
                    "specified.",
                    CString::fromInt(esize));
    info.m_layout.elementSize = esize;
    info.m_layout.dataType = dtype;
    info.m_layout.singleGroup = getAttrBool("is-single-group");
    info.m_layout.singleElement = getAttrBool("is-single-element");
    info.isPersistent = getAttrBool("is-persistent");
    info.isStorable = info.isPersistent ? 0 : getAttrBool("is-storable");
    // Uses the two flags set just above: a persistent parameter gets storable 0 and global 1
    // whatever its other attributes say, and a storable one gets global 1.
    info.isGlobal = info.isPersistent || info.isStorable ? 1 : getAttrBool("is-global");
    info.visualName = getAttrString("visual-name");
    info.fullName = getFullName();
    info.registryName = getAttrString("param-registry");

    info.converterNames.clear();
    info.converterNames.add(getAttrString("converter"));
    // An element size of 3 reads converter, converter2 and converter3, one name per component.
    for (int32_t n = 2; n <= esize; ++n)
    {
        const CString name(CString("converter"), CString::fromInt(n));
        info.converterNames.add(readAttrString(name.narrowText()));
    }
    if (CErrorRecord* err = info.parseConverterNames())
        return fail(err, __LINE__);
    if (CErrorRecord* err = info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values")))
        return fail(err, __LINE__);
    if (CErrorRecord* err = info.parseStateNames(getAttrString("state-names"), getFullName()))
        return fail(err, __LINE__);
    readSwitches();
    if (CErrorRecord* err = info.defaultValues.parseDefValues(getAttrString("def-values"), info))
        return fail(err, __LINE__);
    if (info.defaultValues.groupCount() == 0)
        return fail(nullptr, __LINE__,
                    "@zekstr_CAudioParamDef_init_NoDefValues No default values specified.");
    return nullptr;
}

void CAudioParamDef::readSwitches() noexcept
{
    CAudioParamInfo& info = m_info;
    info.switchValues.clear();
    info.switchNames.clear();
    const CString& values = getAttrString("switch-values");
    if (values.isEmpty())
        return;
    CStringList pieces;
    values.split(pieces, U',', true, true);
    for (const CString* piece : pieces)
    {
        bool ok = false;
        const double v = parseDouble(*piece, &ok);
        if (!ok)
        {
            // One unreadable piece drops the switches; the definition stays valid.
            info.switchValues.clear();
            // The names were cleared above and are not read yet, so both lists are empty here.
            return;
        }
        info.switchValues.add(v);
    }
    if (info.switchValues.isEmpty())
        return;
    getAttrString("switch-names").split(info.switchNames, U',', true, true);
    // Pads the names so that every value has one: values 0,1,2 with the single name Off give Off
    // and two empty names. Surplus names stay.
    while (info.switchNames.count() < info.switchValues.count())
        info.switchNames.addEmpty();
}

} // namespace zek
