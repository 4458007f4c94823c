/*
 * Copies a value given to one object's "value" attribute to a named attribute of several others.
 * At init the space-separated paths in "target" are looked up and kept in two parallel lists, one
 * of paths and one of object pointers with ids. Each later write goes through these lists and sets
 * the attribute named by "attr" on the targets that still resolve to the same object.
 */
#include "CAttrDoubler.h"

namespace zek
{

namespace
{

const CString kSharedPrefix("shared::");

} // namespace

void CAttrDoubler::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addAttribute("value", &attrThunk<CAttrDoubler, &CAttrDoubler::attrValue>);
}

CAttrDoubler::~CAttrDoubler()
{
    freeTargets();
}

void CAttrDoubler::freeTargets() noexcept
{
    m_targets.clear();
    m_paths.clear();
}

bool CAttrDoubler::addTarget(CObject* object) noexcept
{
    // The path from the doubler's side: a target of the shared tree is named through "shared::".
    CString path;
    if (object->root() != root() && object->isInSharedTree())
        path = kSharedPrefix;
    else if (object == root())
        path = "/";
    path.append(object->getFullName());
    if (!m_paths.add(path))
        return false;
    // Both lists share one index, so a failed second add takes the path back out.
    if (!m_targets.add(Target{object, object->objectId()}))
    {
        m_paths.removeAt(m_paths.count() - 1);
        return false;
    }
    return true;
}

// The stored pointer is only compared, never followed: the path is looked up afresh, and the id
// tells the old object from a new one at the same address.
CObject* CAttrDoubler::liveTarget(int index) noexcept
{
    if (index < 0 || index >= m_targets.count())
        return nullptr;
    const Target& t = m_targets[index];
    CObject* found = findObject(m_paths[index]);
    return found == t.object && found->objectId() == t.id ? found : nullptr;
}

CErrorRecord* CAttrDoubler::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // A repeated init starts from empty lists; otherwise each target would be written twice.
    freeTargets();
    CStringList pieces;
    getAttrString("target").split(pieces, ' ', true, true);
    if (pieces.count() == 0)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAttrDoubler_init_NoTargets No target objects specified.");
    for (int i = 0; i < pieces.count(); ++i)
    {
        CObject* target = findObject(pieces[i]);
        if (!target)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.",
                             pieces[i]);
        if (!addTarget(target))
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CAttrDoubler_init_NoMemory Out of memory adding target '%1'.",
                             pieces[i]);
    }
    return nullptr;
}

CErrorRecord* CAttrDoubler::attrValue(CAttrValue* value) noexcept
{
    // A target's write can lead back here, as when two doublers target each other; the nested call
    // ends without copying.
    if (m_copying)
        return nullptr;
    const CString* stored = value ? value->readString() : nullptr;
    const CString text(stored ? *stored : CString::empty);
    const CString name(getAttrString("attr"));
    CErrorRecord* err = nullptr;
    m_copying = true;
    // The first error stops the copying: if the second of three targets fails, the first keeps the
    // new text and the third is not written.
    for (int i = 0; i < m_targets.count() && !err; ++i)
    {
        if (CObject* target = liveTarget(i))
            err = target->setAttrFromText(name, text, true);
    }
    m_copying = false;
    return err ? wrapError(err, ZEK_HERE, getFullName()) : nullptr;
}

} // namespace zek
