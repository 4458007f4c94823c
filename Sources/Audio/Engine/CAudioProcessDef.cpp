/*
 * Sorts the children of a process definition by type and builds running processes from the result.
 * The initChilds methods fill the lists of allocations, remaps, parameter records, filters, links
 * and sub-definitions, which instantiate and its helpers read later, so they have to run first.
 * instantiate picks the kind of process, sets it up, enters the shared names with the collector
 * and the process, and then allocates and initialises. Names are kept relative to the definition
 * and completed with the process name at that point, so one definition can serve several
 * processes.
 */
#include "CAudioProcessDef.h"

#include "CAudioParam.h"
#include "CAudioParamAllocDef.h"
#include "CAudioParamCollector.h"
#include "CAudioParamDef.h"
#include "CAudioParamFilter.h"
#include "CAudioParamRemapDef.h"
#include "CAudioProcess.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessBypassStateDef.h"
#include "CAudioProcessLinkDef.h"
#include "CAudioProcessMB.h"
#include "CAudioProcessStack.h"

namespace zek
{

// --- CAudioProcessDefBaseInit

CAudioProcessDefBaseInit::~CAudioProcessDefBaseInit()
{
    // The records belong to this object; the definitions they point to are left alone.
    for (ParamRecord* r : m_params)
        delete r;
    for (SharedStorageRecord* r : m_sharedStorages)
        delete r;
    for (CAudioProcessFilterRecord* r : m_filters)
        delete r;
}

// Appends to its lists without clearing them, so it is meant to run once per definition; a second
// run would enter the same children again.
CErrorRecord* CAudioProcessDefBaseInit::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    const CString outOfMemory("@zekstr_CAudioProcessDefBaseInit_initChilds_NoMemory Out of memory.");
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child))
        {
            // A later allocation with the same index takes the slot.
            if (auto* node = m_allocations.findOrInsert(alloc->index()))
                node->value = alloc;
        }
        else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child))
            m_remaps.add(remap);
        else if (dynamic_cast<CAudioParamSharedStorage*>(child) ||
                 dynamic_cast<CAudioParamFilterDef*>(child) || dynamic_cast<CAudioParamDef*>(child))
        {
            if (!addRecord(child, CString::empty))
                return makeError(nullptr, ZEK_HERE, getFullName(), outOfMemory);
        }
        else if (child->tag().equalsChars("core:object"))
        {
            // One level of grouping: the group's own groups are not looked into.
            const CString prefix(".", child->getShortName());
            for (int j = 0; j < child->childCount(); ++j)
            {
                CObject* inner = child->childAt(j);
                // The type is tested before addRecord because addRecord also returns false for a
                // type it does not know, which would be reported here as out of memory.
                // Allocations and remaps inside a group are not collected.
                if ((dynamic_cast<CAudioParamSharedStorage*>(inner) ||
                     dynamic_cast<CAudioParamFilterDef*>(inner) || dynamic_cast<CAudioParamDef*>(inner)) &&
                    !addRecord(inner, prefix))
                    return makeError(nullptr, ZEK_HERE, getFullName(), outOfMemory);
            }
        }
    }
    return nullptr;
}

// Makes the record that fits the child's type. Relative names start with a dot: a parameter "gain"
// directly under the definition becomes ".gain", and inside a group "eq" it becomes ".eq.gain", so
// that registerParams can put the process name straight in front.
bool CAudioProcessDefBaseInit::addRecord(CObject* child, const CString& prefix) noexcept
{
    if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child))
    {
        auto* r = new SharedStorageRecord();
        if (!r)
            return false;
        r->def = storage;
        r->relativeName = CString(prefix, ".");
        r->relativeName.append(storage->param());
        // The list takes the record over when add succeeds; otherwise it is still ours to delete.
        if (m_sharedStorages.add(r))
            return true;
        delete r;
        return false;
    }
    if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child))
    {
        auto* r = new CAudioProcessFilterRecord();
        if (!r)
            return false;
        r->def = filter;
        // A filter keeps the bare prefix instead of a finished name; instantiate passes it on to
        // addParamFilter together with the definition.
        r->prefix = prefix;
        if (m_filters.add(r))
            return true;
        delete r;
        return false;
    }
    auto* def = dynamic_cast<CAudioParamDef*>(child);
    if (!def)
        return false;
    auto* r = new ParamRecord();
    if (!r)
        return false;
    r->def = def;
    r->relativeName = CString(prefix, ".");
    r->relativeName.append(def->getShortName());
    if (m_params.add(r))
        return true;
    delete r;
    return false;
}

void CAudioProcessDefBaseInit::registerParams(const CString& processName,
                                              CAudioParamCollector* collector) noexcept
{
    if (!collector)
        return;
    for (const ParamRecord* r : m_params)
    {
        const CAudioParamInfo& info = r->def->info();
        // A parameter with none of the three flags is not entered here.
        if (!info.isPersistent && !info.isStorable && !info.isGlobal)
            continue;
        const CString name(processName, r->relativeName);
        // A remapped name gets no definition of its own. This test depends on the remaps being
        // known already, so instantiate calls registerRemaps first.
        if (collector->isParamRemapped(name))
            continue;
        CAudioParamApplyContext context;
        collector->acquireParam(name)->setDefinition(&info, nullptr, &context);
    }
    // A failure for one shared parameter is logged and the loop goes on with the next.
    for (const SharedStorageRecord* r : m_sharedStorages)
        logAndFreeError(collector->addSharedParam(CString(processName, r->relativeName), r->def->store(),
                                                  r->def->dataName(), r->def->visualName()));
}

CAudioParamAllocDef* CAudioProcessDefBaseInit::findAllocation(int32_t index) const noexcept
{
    // The table holds pointers, so the lookup gives a pointer to one, or null when no allocation
    // has this index.
    CAudioParamAllocDef* const* found = m_allocations.findValue(index);
    return found ? *found : nullptr;
}

CAudioParamDef* CAudioProcessDefBaseInit::findParamDef(const CString& name) noexcept
{
    return dynamic_cast<CAudioParamDef*>(findChild(name));
}

// Resolves a path against a dotted base name. A leading '/' makes the rest absolute, each leading
// '^' drops one trailing part of the base, and an empty path gives the base itself. With base
// "a.b.c", "^.gain" gives "a.b.gain", "^^.gain" gives "a.gain" and "/x.y" gives "x.y".
CString CAudioProcessDefBaseInit::resolvePath(const CString& path, const CString& base) noexcept
{
    if (path.length() > 0 && path.charAt(0) == '/')
        return path.substr(1);
    CString result = base;
    int i = 0;
    while (i < path.length() && path.charAt(i) == '^')
    {
        const int dot = result.findLast(".");
        // When no dot is left, the last part goes too and the result is empty.
        result = dot >= 0 ? result.substr(0, dot) : CString();
        ++i;
    }
    if (i == path.length())
        return result;
    const CString rest = path.substr(i);
    // The separating dot is optional in the path: "gain" and ".gain" both end up as base plus
    // ".gain".
    if (rest.charAt(0) != '.')
        result.append(".");
    result.append(rest);
    return result;
}

// --- CAudioProcessDefBase

CErrorRecord* CAudioProcessDefBase::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_isStacked = getAttrBool("is-stacked");
    m_isSmoothUpdate = getAttrBool("is-smooth-update");
    m_multibandFreqParam = getAttrString("multiband-freq-param");
    m_multibandCountParam = getAttrString("multiband-count-param");
    m_stackParam = getAttrString("stack-param");
    m_stackIndexShift = getAttrInt("stack-index-shift");
    m_isMultiband = getAttrBool("is-multiband");
    m_isChannelStack = getAttrBool("is-channel-stack");
    m_isTerminalWhole = getAttrBool("is-terminal-whole");
    m_isPrototype = getAttrBool("is-prototype");
    m_isOutOfOrder = getAttrBool("is-outoforder");
    m_bypassStateId = getAttrInt("bypass-state-id");
    m_isCompInput = getAttrBool("is-comp-input");
    const CString& combo = getAttrString("input-combo-mode");
    // Any text other than "avg" or "max", an empty one included, gives mode 0.
    m_comboMode = combo.equalsChars("avg") ? 1 : combo.equalsChars("max") ? 2 : 0;
    // instantiate limits element plus shift at the upper end alone, so a negative shift has to be
    // refused here.
    if (m_stackIndexShift < 0)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value "
            "'%1' specified.",
            CString::fromInt(m_stackIndexShift));
    return nullptr;
}

// Builds a process and puts it into slot, replacing the one there. On an error before the swap,
// slot keeps its old process; when the final init fails, slot already holds the new one, which
// then is the caller's to delete.
CErrorRecord* CAudioProcessDefBase::instantiate(CAudioProcessBase*& slot, const CString& name,
                                                const CAudioProcessContext* context, int32_t group,
                                                int32_t element, CAudioBufferPool* pool, bool isStackElement,
                                                bool isBandElement, CDCDAWContext* dcdaw) noexcept
{
    // A multiband definition builds the split, a stacked one the stack (multiband first); both build their
    // sub-processes from this same definition with the element flags set, which reach createProcess.
    CAudioProcessBase* process = nullptr;
    // For a definition that is both multiband and stacked, the outer call makes the split, a call
    // for a band makes a stack, and a call with both element flags set reaches createProcess.
    if (m_isMultiband && !isBandElement)
        process = new CAudioProcessMB();
    else if (m_isStacked && !isStackElement)
        process = new CAudioProcessStack();
    else
        process = createProcess();
    if (!process)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioProcessDefBase_instantiate_NoMemory Out of memory creating process '%1'.", name);
    // The element index may not wrap: a shift is at most a small number, an element index too.
    const int64_t shifted = int64_t(element) + int64_t(m_stackIndexShift);
    // Element 2 with a shift of 3 is set up as element 5.
    process->setup(&name, this, context, group, shifted > INT32_MAX ? INT32_MAX : int32_t(shifted), pool,
                   dcdaw);
    process->setStackElement(isStackElement);
    // The outer instance enters the remappings, parameter definitions and shared parameters its band or stack
    // elements share, before any binding.
    if (!isStackElement && !isBandElement)
    {
        // Has to stay ahead of registerParams, which skips remapped names.
        registerRemaps(process, name);
        registerParams(name, context ? context->paramCollector : nullptr);
        // Each filter computes its destinations at once from sources that have their definitions, and again
        // at every change of a source (the first definition given to a source included).
        for (CAudioProcessFilterRecord* r : filterRecords())
            if (CErrorRecord* err = process->addParamFilter(r->def, r->prefix))
            {
                // The new process is not in slot yet, so it has to be deleted here.
                delete process;
                return makeError(err, ZEK_HERE, getFullName(), CString::empty);
            }
    }
    process->allocParams();
    // The old process goes once its successor has its parameters allocated, and slot is set before
    // init runs.
    delete slot;
    slot = process;
    if (CErrorRecord* err = process->init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    return nullptr;
}

// Enters each remap pair with both ends resolved against the process name. The first pair the
// process refuses ends the whole pass, and instantiate carries on without an error.
void CAudioProcessDefBase::registerRemaps(CAudioProcessBase* process, const CString& name) noexcept
{
    for (int r = 0; r < remapCount(); ++r)
    {
        const CAudioParamRemapDef* remap = remapAt(r);
        for (int i = 0; i < remap->count(); ++i)
        {
            const CAudioParamRemapPair& pair = remap->pair(i);
            if (!process->registerRemap(resolvePath(pair.from, name), resolvePath(pair.to, name)))
                return;
        }
    }
}

// --- CAudioProcessDef

CErrorRecord* CAudioProcessDef::initChilds() noexcept
{
    // The base pass collects parameters, filters, allocations and remaps; the loop below goes over
    // the same children again for the types that a container adds.
    if (CErrorRecord* err = CAudioProcessDefBaseInit::initChilds())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_isAutoLinks = getAttrBool("is-auto-links");
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        if (auto* def = dynamic_cast<CAudioProcessDefBase*>(child))
            m_childDefs.add(def);
        else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child))
        {
            // Links are grouped by their state id, and within a group they keep the order of the
            // children.
            if (auto* node = m_linkGroups.findOrInsert(link->stateId))
                node->value.add(link);
        }
        else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child))
            m_linkStateDefs.add(linkState);
        else if (auto* bypass = dynamic_cast<CAudioProcessBypassStateDef*>(child))
            m_bypassStateDefs.add(bypass);
    }
    return nullptr;
}

// Reached from instantiate when neither a split nor a stack is to be built, which includes the
// elements inside them.
CAudioProcessBase* CAudioProcessDef::createProcess() noexcept
{
    return new CAudioProcess();
}

} // namespace zek
