/*
 * Reads two kinds of definition object from their attributes. The first collects name pairs, from
 * its own attributes and then from its content children, and fails to initialise if none result.
 * The second ties a parameter to a named data item in one of three settings stores.
 */
#include "CAudioParamRemapDef.h"

#include "CAppData.h"
#include "CStringList.h"

namespace zek
{

// The list holds plain pointers, so the pairs made by addPair are released here.
CAudioParamRemapDef::~CAudioParamRemapDef()
{
    for (CAudioParamRemapPair* p : m_pairs)
        delete p;
}

// The list owns the pair only once add succeeds; until then it must be deleted here. Repeated
// names are not detected and give separate pairs.
bool CAudioParamRemapDef::addPair(const CString& from, const CString& to) noexcept
{
    auto* p = new CAudioParamRemapPair();
    if (!p)
        return false;
    p->from = from;
    p->to = to;
    if (!m_pairs.add(p))
    {
        delete p;
        return false;
    }
    return true;
}

CErrorRecord* CAudioParamRemapDef::parseText(const CString& text) noexcept
{
    CStringList pieces;
    // One ';' anywhere makes it the separator, so spaces may then surround names: "a = b; c = d"
    // and "a=b c=d" give the same two pairs.
    text.split(pieces, text.findChar(U';') >= 0 ? U';' : U' ', true, true);
    for (const CString* piece : pieces)
    {
        CStringList parts;
        piece->split(parts, U'=', true, true);
        // "a=b=c" has three parts and fails; pairs added before it stay in the list.
        if (parts.count() != 2)
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' defined.", text);
        addPair(parts[0].trimmed(), parts[1].trimmed());
    }
    return nullptr;
}

CErrorRecord* CAudioParamRemapDef::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    const CString& orig = getAttrString("orig");
    const CString& target = getAttrString("new");
    // With only one of the two attributes set, no pair is made and no error is raised here.
    if (!orig.isEmpty() && !target.isEmpty())
        addPair(orig, target);
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        if (!child->tag().equalsChars("content"))
            continue;
        const CString& text = child->getAttrString("value");
        if (text.isEmpty())
            continue;
        if (CErrorRecord* err = parseText(text))
            return err;
    }
    if (m_pairs.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
    return nullptr;
}

CErrorRecord* CAudioParamSharedStorage::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_param = getAttrString("param");
    if (m_param.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name specified.");
    m_dataName = getAttrString("data-name");
    if (m_dataName.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name specified.");
    // Optional, unlike the other attributes: an empty visual name is accepted.
    m_visualName = getAttrString("visual-name");
    const CString& type = getAttrString("storage-type");
    if (type.equalsChars("local"))
        m_store = appDataLocal();
    else if (type.equalsChars("group"))
        m_store = appDataGroup();
    else if (type.equalsChars("global"))
        m_store = appDataGlobal();
    else
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage type \"%1\" "
            "specified.",
            type);
    return nullptr;
}

} // namespace zek
