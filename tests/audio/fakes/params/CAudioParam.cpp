/*
 * Implements parameters by name, their grouped number storage and the definitions that configure
 * them. A collector creates a CAudioParam on first request and owns it; users register allocations
 * on it, each with an update flag and a group mask. setValue writes into the storage and then
 * marks every allocation, which is how users learn of a change. The allocation list is doubly
 * linked and takes no lock.
 */
#include "CAudioParam.h"

#include "CMemPool.h"

#include <new>

namespace zek
{

void CAudioParamStorage::clear() noexcept
{
    for (int g = 0; g < groupValues.count(); ++g)
        poolFree(groupValues[g]);
    groupValues.clear();
    groupCounts.clear();
    groupCount = 0;
    defaultValues.clear();
    defaultCount = 0;
}

// Returns the count now in force: n, with negatives taken as 0, or the previous count when the
// arrays cannot be resized.
int32_t CAudioParamStorage::setGroupCount(int32_t n) noexcept
{
    if (n < 0)
        n = 0;
    // The array holds the pointers to the groups' blocks, so they are freed before it shrinks.
    // Going from 5 groups to 2 frees groups 2, 3 and 4.
    for (int g = n; g < groupValues.count(); ++g)
        poolFree(groupValues[g]);
    if (!groupValues.setCount(n) || !groupCounts.setCount(n))
        return groupCount;
    groupCount = n;
    return n;
}

CAudioParamAllocation* CAudioParam::addAllocation(CAudioParamStorage** storageOut, uint8_t* updateFlag,
                                                  uint32_t* groupMask, int32_t group,
                                                  int32_t element) noexcept
{
    auto* a = static_cast<CAudioParamAllocation*>(poolAlloc(sizeof(CAudioParamAllocation)));
    if (!a)
        return nullptr;
    *a = {this, updateFlag, groupMask, group, element, allocationsTail, nullptr};
    if (allocationsTail)
        allocationsTail->next = a;
    else
        allocationsHead = a;
    allocationsTail = a;
    if (owner)
        ++owner->m_liveAllocations;
    // The first mask shows which groups already exist. With 3 groups, a negative group (all of
    // them) gives 0b111 and group 2 gives 0b100; a group that does not exist yet, or a missing
    // layout, gives 0.
    uint32_t mask = 0;
    if (audioValues.hasLayout)
    {
        const int32_t g = audioValues.groupCount;
        if (group < 0)
            mask = g >= 32 ? 0xFFFFFFFFu : (1u << g) - 1;
        else if (group < g && group < 32)
            mask = 1u << group;
    }
    if (groupMask)
        *groupMask = mask;
    // Points into this parameter, so it must not be used after the parameter is gone.
    if (storageOut)
        *storageOut = &audioValues;
    return a;
}

// The allocation must come from addAllocation of this same parameter. At either end of the list
// the head or tail is moved instead of a neighbour's link.
void CAudioParam::removeAllocation(CAudioParamAllocation* a) noexcept
{
    if (!a)
        return;
    (a->prev ? a->prev->next : allocationsHead) = a->next;
    (a->next ? a->next->prev : allocationsTail) = a->prev;
    if (owner)
        --owner->m_liveAllocations;
    poolFree(a);
}

int CAudioParam::allocationCount() const noexcept
{
    int n = 0;
    for (CAudioParamAllocation* a = allocationsHead; a; a = a->next)
        ++n;
    return n;
}

// Group and element must not be negative; missing groups and elements are created on the way.
void CAudioParam::setValue(int32_t group, int32_t element, double value) noexcept
{
    CAudioParamStorage& s = audioValues;
    s.hasLayout = 1;
    if (group >= s.groupCount)
        s.setGroupCount(group + 1);
    // Setting element 4 of a group that holds 2 grows it to 5, with elements 2 and 3 reading 0.0.
    // When the memory cannot be had, the value is dropped and no allocation is marked.
    if (element >= s.groupCounts[group])
    {
        void* grown =
            poolRealloc(s.groupValues[group], size_t(element + 1) * sizeof(double) * size_t(s.elementSize));
        if (!grown)
            return;
        s.groupValues[group] = static_cast<double*>(grown);
        for (int e = s.groupCounts[group]; e <= element; ++e)
            s.groupValues[group][e * s.elementSize] = 0.0;
        s.groupCounts[group] = element + 1;
    }
    s.groupValues[group][element * s.elementSize] = value;
    for (CAudioParamAllocation* a = allocationsHead; a; a = a->next)
    {
        if (a->updateFlag)
            *a->updateFlag = 1;
        // Bits are added, so changes pile up until the user clears the mask. Group 3 sets 0b1000,
        // single-group storage uses bit 0, and groups from 32 on have no bit and show only in the
        // update flag.
        if (a->groupMask)
            *a->groupMask |= s.singleGroup ? 1u : (group < 32 ? 1u << group : 0u);
    }
}

CAudioParamCollector::~CAudioParamCollector()
{
    for (auto& node : params)
        delete node.value;
}

CAudioParam* CAudioParamCollector::acquireParam(const CString& fullName) noexcept
{
    bool inserted = false;
    auto* node = params.findOrInsert(fullName, &inserted);
    if (!node)
        return nullptr;
    if (inserted)
    {
        node->value = new (std::nothrow) CAudioParam();
        node->value->owner = this;
        // Borrowed from the map node, so the name lives only as long as the node does.
        node->value->fullName = &node->key;
    }
    return node->value;
}

CAudioParam* CAudioParamCollector::acquireParamRemapped(const CString& fullName) noexcept
{
    CString name = fullName;
    // Follows chains: with a to b and b to c, asking for a gives c. The limit of 64 hops ends the
    // walk when remappings form a circle.
    for (int hops = 0; hops < 64; ++hops)
    {
        const CString* target = remaps.findValue(name);
        if (!target)
            break;
        name = *target;
    }
    return acquireParam(name);
}

bool CAudioParamCollector::isParamRemapped(const CString& fullName) const noexcept
{
    const CString* target = remaps.findValue(fullName);
    // A name mapped to itself does not count as remapped.
    return target && !(*target == fullName);
}

// Never creates a parameter, unlike acquireParam.
CAudioParam* CAudioParamCollector::findParam(const CString& fullName) const noexcept
{
    CAudioParam* const* p = params.findValue(fullName);
    return p ? *p : nullptr;
}

CErrorRecord* CAudioParamAllocDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, kHeaderPath, __LINE__, getFullName(), CString::empty);
    paramName = getAttrString("param-name");
    if (paramName.isEmpty())
        return makeError(
            nullptr, kHeaderPath, __LINE__, getFullName(),
            "@zekstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
    index = getAttrInt("index");
    if (index < 0)
        return makeError(nullptr, kHeaderPath, __LINE__, getFullName(),
                         "@zekstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' "
                         "specified.",
                         paramName, CString::fromInt(index));
    useAllGroups = getAttrBool("use-all-groups");
    useAllElements = getAttrBool("use-all-elements");
    isSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

CAudioParamRemapDef::~CAudioParamRemapDef()
{
    for (Pair* p : pairs)
    {
        // Pairs are built by placement new in pool memory, so the destructor is called by hand
        // before the block goes back.
        p->~Pair();
        poolFree(p);
    }
}

CErrorRecord* CAudioParamRemapDef::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return makeError(err, kHeaderPath, __LINE__, getFullName(), CString::empty);
    const CString& orig = getAttrString("orig");
    const CString& to = getAttrString("new");
    // A pair needs both names. If either is empty none is added, and initialisation fails when
    // pairs is still empty afterwards.
    if (!orig.isEmpty() && !to.isEmpty())
    {
        void* block = poolAlloc(sizeof(Pair));
        if (block)
            pairs.add(new (block) Pair{orig, to});
    }
    if (pairs.isEmpty())
        return makeError(nullptr, kHeaderPath, __LINE__, getFullName(),
                         "@zekstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
    return nullptr;
}

CErrorRecord* CAudioParamDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, kHeaderPath, __LINE__, getFullName(), CString::empty);
    isGlobal = getAttrBool("is-global");
    return nullptr;
}

const CCreatorEntry kParamsFakeCreatorTable[] = {
    {"audio:param", &CAudioParamDef::create, &CObject::initClassInfo},
    {"audio:param-alloc", &CAudioParamAllocDef::create, &CObject::initClassInfo},
    {"audio:param-remap", &CAudioParamRemapDef::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek
