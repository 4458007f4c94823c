// Process definitions: objects of the compiled shared data that describe one node of the process graph.
//
//   CAudioProcessDefBaseInit  collects the parameter children (allocations by "index", remappings,
//                             parameter definitions, shared storages and parameter filters, also one
//                             "core:object" group deep)
//   CAudioProcessDefBase      reads the process options; instantiate() builds a live process
//   CAudioProcessDef          "audio:process-def": a container with child definitions, links, bypass states
//
// Definitions are read-only after loading and shared by every plug-in instance.
// Threads: made and initialised on the main thread with the shared data; read-only afterwards, so the
// processes built from it read it from any thread without a lock; instantiate runs on the thread that builds
// the graph.
#pragma once

#include "CArray.h"
#include "CObject.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CAudioBufferPool;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;
class CAudioProcessBase;
class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;
class CDCDAWContext;
struct CAudioProcessContext;

// A child definition with its name relative to the process: "." + name, or "." + group + "." + name for one
// inside a "core:object" group.
template<class T>
struct CAudioProcessDefRecord
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    T* def = nullptr;
    CString relativeName;
};

// A parameter filter child with the prefix its names are relative to: empty, or "." + group for one inside a
// "core:object" group.
struct CAudioProcessFilterRecord
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioParamFilterDef* def = nullptr;
    CString prefix;
};

class CAudioProcessDefBaseInit : public CObject
{
public:
    using ParamRecord = CAudioProcessDefRecord<CAudioParamDef>;
    using SharedStorageRecord = CAudioProcessDefRecord<CAudioParamSharedStorage>;

    ~CAudioProcessDefBaseInit() override;

    CErrorRecord* initChilds() noexcept override;

    // The allocation definition filed under index, or null.
    CAudioParamAllocDef* findAllocation(int32_t index) const noexcept;
    // Every allocation by ascending index.
    const CTreeMap<int32_t, CAudioParamAllocDef*>& allocations() const noexcept { return m_allocations; }
    // The child parameter definition of that name, or null.
    CAudioParamDef* findParamDef(const CString& name) noexcept;
    int remapCount() const noexcept { return m_remaps.count(); }
    CAudioParamRemapDef* remapAt(int i) const noexcept { return m_remaps[i]; }
    // The parameter definitions, top level and grouped, in document order.
    const CArray<ParamRecord*>& paramRecords() const noexcept { return m_params; }
    // The shared storages ("param" relative to the process), top level and grouped, in document order.
    const CArray<SharedStorageRecord*>& sharedStorageRecords() const noexcept { return m_sharedStorages; }
    // The parameter filters, top level and grouped, in document order.
    const CArray<CAudioProcessFilterRecord*>& filterRecords() const noexcept { return m_filters; }

    // Registers what the process named processName shares with its inner instances: the definition of each
    // persistent, storable or global parameter (unless the name is remapped elsewhere), then one shared
    // parameter per shared storage, in that order so that a shared parameter starts from its definition.
    // Main thread; a shared storage that cannot be added is logged and skipped.
    void registerParams(const CString& processName, CAudioParamCollector* collector) noexcept;

    // A parameter path relative to a process's full name: "/x.y" is absolute, each leading '^' climbs one
    // dotted level of base, anything else is appended to base with a '.'.
    static CString resolvePath(const CString& path, const CString& base) noexcept;

private:
    // Files a parameter definition or shared storage under prefix + "." + its name, a parameter filter under
    // prefix; false when out of memory.
    bool addRecord(CObject* child, const CString& prefix) noexcept;

    CTreeMap<int32_t, CAudioParamAllocDef*> m_allocations;
    CArray<CAudioParamRemapDef*> m_remaps;
    CArray<ParamRecord*> m_params;
    CArray<SharedStorageRecord*> m_sharedStorages;
    CArray<CAudioProcessFilterRecord*> m_filters;
};

class CAudioProcessDefBase : public CAudioProcessDefBaseInit
{
public:
    CErrorRecord* init() noexcept override;
    // A new, uninitialised process of the definition's class; null when memory runs out.
    virtual CAudioProcessBase* createProcess() noexcept = 0;

    // Builds a process into slot: sets it up, creates its parameter filters, binds its parameters
    // (allocParams), replaces what slot held and runs its init. A filter error deletes the new process and
    // leaves slot as it was; an init error is returned with the new process left in the slot. name must
    // outlive the process. A multiband definition (unless for a band element) builds a CAudioProcessMB, a
    // stacked one (unless for a stack element) a CAudioProcessStack. dcdaw is the instance's DSP call
    // context, which every process carries (null until the wrapper has one).
    [[nodiscard]] CErrorRecord* instantiate(CAudioProcessBase*& slot, const CString& name,
                                            const CAudioProcessContext* context, int32_t group,
                                            int32_t element, CAudioBufferPool* pool, bool isStackElement,
                                            bool isBandElement, CDCDAWContext* dcdaw = nullptr) noexcept;

    bool isStacked() const noexcept { return m_isStacked; }
    bool isSmoothUpdate() const noexcept { return m_isSmoothUpdate; }
    const CString& multibandFreqParam() const noexcept { return m_multibandFreqParam; }
    const CString& multibandCountParam() const noexcept { return m_multibandCountParam; }
    const CString& stackParam() const noexcept { return m_stackParam; }
    bool isChannelStack() const noexcept { return m_isChannelStack; }
    bool isTerminalWhole() const noexcept { return m_isTerminalWhole; }
    bool isPrototype() const noexcept { return m_isPrototype; }
    bool isOutOfOrder() const noexcept { return m_isOutOfOrder; }
    int32_t bypassStateId() const noexcept { return m_bypassStateId; }
    bool isCompInput() const noexcept { return m_isCompInput; }
    // "avg" 1, "max" 2, anything else 0 (sum).
    int32_t comboMode() const noexcept { return m_comboMode; }

private:
    // The remappings of the definition's "audio:param-remap" children, resolved against the process name.
    void registerRemaps(CAudioProcessBase* process, const CString& name) noexcept;

    bool m_isStacked = false;
    bool m_isSmoothUpdate = false;
    CString m_multibandFreqParam;
    CString m_multibandCountParam;
    CString m_stackParam;
    int32_t m_stackIndexShift = 0;
    bool m_isMultiband = false;
    bool m_isChannelStack = false;
    bool m_isTerminalWhole = false;
    bool m_isPrototype = false;
    bool m_isOutOfOrder = false;
    int32_t m_bypassStateId = 0;
    bool m_isCompInput = false;
    int32_t m_comboMode = 0;
};

// "audio:process-def": the definition of a container.
class CAudioProcessDef : public CAudioProcessDefBase
{
public:
    static CObject* create() noexcept { return new CAudioProcessDef(); }

    using LinkGroup = CArray<CAudioProcessLinkDef*>;

    CErrorRecord* initChilds() noexcept override;
    CAudioProcessBase* createProcess() noexcept override;

    bool isAutoLinks() const noexcept { return m_isAutoLinks; }
    const CArray<CAudioProcessDefBase*>& childDefs() const noexcept { return m_childDefs; }
    // Links by "state-id", ascending.
    const CTreeMap<int32_t, LinkGroup>& linkGroups() const noexcept { return m_linkGroups; }
    const CArray<CAudioProcessLinkStateDef*>& linkStateDefs() const noexcept { return m_linkStateDefs; }
    const CArray<CAudioProcessBypassStateDef*>& bypassStateDefs() const noexcept { return m_bypassStateDefs; }

private:
    bool m_isAutoLinks = false;
    CArray<CAudioProcessDefBase*> m_childDefs;
    CTreeMap<int32_t, LinkGroup> m_linkGroups;
    CArray<CAudioProcessLinkStateDef*> m_linkStateDefs;
    CArray<CAudioProcessBypassStateDef*> m_bypassStateDefs;
};

} // namespace zek
