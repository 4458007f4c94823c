/*
 * Builds and holds the process-wide map from creator tag to creator function and class-info
 * record. registerTable makes a record per row, lets the row's class fill in its handlers and then
 * enters the tag; objects later take their handler maps from the record that find returns. The
 * default record needs its own initialisation call, and freeAll undoes the whole registration.
 */
#include "CClassInfo.h"

#include "CObject.h"

namespace zek
{

namespace
{

// The registry's module globals. Filled once at start-up, read without a lock afterwards.
struct Registry
{
    // These records point at class infos without owning them; the infos list does.
    CTreeMap<CString, CCreatorRecord> creators;
    CArray<CClassInfo*> infos;
    // Held by value and not listed in infos, so freeAll clears its maps instead of deleting it.
    CClassInfo defaultInfo;
};

Registry& registry() noexcept
{
    // Built on the first call, so registration does not depend on the order in which static
    // objects are initialised.
    static Registry r;
    return r;
}

} // namespace

void CClassInfo::addAttribute(const CString& name, CAttrSetter setter) noexcept
{
    if (auto* node = attrHandlers.findOrInsert(name))
        node->value = setter;
}

void CClassInfo::addEvent(const CString& name, CEventPlainHandler handler) noexcept
{
    if (auto* node = eventHandlers.findOrInsert(name))
        node->value = CEventHandlerEntry{handler, nullptr, 0};
}

void CClassInfo::addEventWithArgs(const CString& name, CEventArgsHandler handler) noexcept
{
    if (auto* node = eventHandlers.findOrInsert(name))
        node->value = CEventHandlerEntry{nullptr, handler, 1};
}

namespace creators
{

CClassInfo* newClassInfo() noexcept
{
    CClassInfo* info = new CClassInfo();
    // The class's operator new is noexcept, so a failed allocation gives null here rather than an
    // exception.
    if (!info)
        return nullptr;
    if (!registry().infos.add(info))
    {
        delete info;
        return nullptr;
    }
    return info;
}

[[nodiscard]] CErrorRecord* enter(const CString& tag, CCreateFunction create, CClassInfo* info) noexcept
{
    bool inserted = false;
    auto* node = registry().creators.findOrInsert(tag, &inserted);
    if (!node)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CObject_registerCreator_NoMemory Out of memory registering creator '%1'.",
                         tag);
    if (!inserted)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CObject_registerCreator Creator for '%1' has already been registered.",
                         tag);
    node->value = CCreatorRecord{create, info};
    return nullptr;
}

[[nodiscard]] CErrorRecord* registerTable(const CCreatorEntry* table) noexcept
{
    for (const CCreatorEntry* row = table; row->create; ++row)
    {
        // The list owns the record from here on, so a row that fails below leaves it for freeAll
        // to delete.
        CClassInfo* info = newClassInfo();
        if (!info)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CApplication_registerCreators_NoMemory Out of memory registering '%1'.",
                             row->tag);
        // A row may have no classInit; its maps then stay empty. Running it first means an entered
        // tag already has its handlers.
        if (row->classInit)
            row->classInit(info);
        if (CErrorRecord* err = CObject::registerCreator(CString(row->tag), row->create, info))
            return makeError(err, ZEK_HERE, CString::empty, CString::empty);
    }
    return nullptr;
}

const CCreatorRecord* find(const CString& tag) noexcept
{
    auto* node = registry().creators.find(tag);
    return node ? &node->value : nullptr;
}

CClassInfo* defaultClassInfo() noexcept
{
    return &registry().defaultInfo;
}

void initDefaultClassInfo() noexcept
{
    // Without this call a root would have no handler for the release event that its children send.
    CObject::initClassInfo(&registry().defaultInfo);
}

void freeAll() noexcept
{
    Registry& r = registry();
    // Objects hold pointers into these handler maps, so none may look up a handler after this.
    for (int i = r.infos.count() - 1; i >= 0; --i)
        delete r.infos[i];
    r.infos.clear();
    r.creators.clear();
    r.defaultInfo.eventHandlers.clear();
    r.defaultInfo.attrHandlers.clear();
}

const CCreatorEntry kObjectCreatorTable[] = {
    {"core:object", &CObject::create, &CObject::initClassInfo},
    {"ui:param-data", &CObject::create, &CObject::initClassInfo},
    {"ui:state-data", &CObject::create, &CObject::initClassInfo},
    {"ui:textview-p", &CObject::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

} // namespace creators

} // namespace zek
