// The live value of one plug-in parameter, its guard and the records that travel with a change.
//
// Every change (user interface, preset, undo, filter, a host point replayed on the main side) passes through
// CAudioParam::applyChange: it updates the main-side values, hands a copy to the audio thread through the
// owning collector, and tells the listeners and filters. The audio thread never calls in here: it applies
// the queued copies to audioValues at chunk starts (CAudioParamCollector), and its own changes (host points,
// the wrapper's reports) go through CAudioParamAudioSlot.
//
// Threads: guards, listeners, filters and the main-side fields belong to the main thread (a guard taken
// elsewhere is a programming error, asserted in debug builds). audioValues belongs to the audio thread.
// The allocation list changes only under the collector's allocation lock while the graph is built.
#pragma once

#include "CArray.h"
#include "CAudioParamChange.h"
#include "CAudioParamStorage.h"
#include "CBuffer.h"
#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CUpdateNotifier.h"

#include <cstdint>
#include <mutex>

namespace zek
{

class CAudioParam;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamRegistryListener;
class CAudioParamRemapDef;
class CAudioParamUndoStep;
struct CAudioParamAllocation;

// The guard of one parameter. Only the outermost guard of a chain locks; a nested guard only remembers the
// outermost one, so listeners and filters pass the guard they were given on.
class CAudioParamLock
{
public:
    CAudioParamLock() noexcept = default;
    CAudioParamLock(CAudioParam* param, CAudioParamLock* outerLock) noexcept { acquire(param, outerLock); }
    ~CAudioParamLock() { release(); }
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;

    // With an outer guard: nests on it and takes nothing. Without: opens a batch level of the owner, then
    // locks the parameter mutex. Main thread only.
    void acquire(CAudioParam* param, CAudioParamLock* outerLock) noexcept;
    // Nothing for a nested guard or one without parameter; else unlocks, then ends the batch level (which
    // may deliver host notifications, with no parameter mutex held).
    void release() noexcept;

    CAudioParam* param = nullptr;
    CAudioParamLock* outer = nullptr;
};

// How a change is handed on. changeList: the queued copy goes into this list (the caller hands the list to
// the collector in one piece). immediate: a request to write the audio copy at once; honoured only on the
// audio thread, elsewhere the change is queued (the audio copy has one writer).
struct CAudioParamApplyContext
{
    CAudioParamUndoStep* undoStep = nullptr;
    CAudioParamChangeList* changeList = nullptr;
    uint8_t immediate = 0;
    // Set by the collector's replay of a change that the audio thread made: the audio copy has it already,
    // so it is not queued again (unless the main side queued this parameter since, see the collector).
    uint8_t fromAudio = 0;
};

// What the listeners of a parameter receive (filed under the parameter's address).
struct CAudioParamUpdateData : CUpdateData
{
    CAudioParam* param = nullptr;
    const CAudioParamChange* change = nullptr;
    CAudioParamLock* lock = nullptr;
    CAudioParamApplyContext* context = nullptr;
};

// Hook of the registry work: the registry that uses a parameter as preset selector is told of every change.
class CAudioParamSelectorSink
{
public:
    virtual ~CAudioParamSelectorSink() = default;
    virtual void applySelectorChange(CAudioParam* param, const CAudioParamChange& change,
                                     CAudioParamApplyContext* context) noexcept = 0;
};

class CAudioParam : public CCheckedObject
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioParam() noexcept = default;
    ~CAudioParam();
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // Set once by the collector when it creates the parameter.
    void bind(CAudioParamCollector* owner, const CString* fullName) noexcept;

    // The single entry of every main-side change (see the header comment). A first element beyond the
    // group's end is widened to start at the end, the gap filled with default elements (items copied).
    void applyChange(const CAudioParamChange& change, CAudioParamLock* outerLock,
                     CAudioParamApplyContext* context) noexcept;
    // A real parameter with a layout: group becomes exactly one element holding value.
    void setValue(int32_t group, void* source, CAudioParamLock* outerLock, double value) noexcept;
    // Text (raw) parameters: one element becomes a new item holding text (bytes, taken over).
    void setValueString(int32_t group, int32_t element, const CString& text, void* source,
                        CAudioParamLock* outerLock, CAudioParamApplyContext* context) noexcept;
    void setValueRaw(int32_t group, int32_t element, CBuffer<uint8_t>& bytes, void* source,
                     CAudioParamLock* outerLock, CAudioParamApplyContext* context) noexcept;
    // Under a guard: one change of `count` numbers to group 0 from element 0 on, to the end, with `source`
    // and the optional undo step and change list. Nothing without a layout, for a text parameter or for
    // elements of several components.
    void applyNumbersToGroup0(const double* values, int32_t count, void* source,
                              CAudioParamUndoStep* undoStep = nullptr,
                              CAudioParamChangeList* changeList = nullptr) noexcept;
    // Under a guard: the same with `count` texts for a text parameter; the texts become the parameter's own
    // items. Nothing for a parameter that holds numbers, or when memory runs out (no partial change).
    void applyTextsToGroup0(const CString* texts, int32_t count, void* source, CAudioParamUndoStep* undoStep,
                            CAudioParamChangeList* changeList) noexcept;
    // The text a text parameter's element names (stored, else default); "" otherwise. Caller holds a guard.
    const CString& getValueString(int32_t group, int32_t element) const noexcept;
    // The first component of (group, element) as stored, else its default. Caller holds a guard.
    double getValue(int32_t group, int32_t element) const noexcept
    {
        return values.getValue(group, element, 0);
    }

    void resetToDefault(int32_t group, int32_t element, CAudioParamLock* outerLock,
                        CAudioParamApplyContext* context, bool fromFirst) noexcept;
    void restoreDefaults(int32_t group, int32_t element, bool toEnd, CAudioParamLock* outerLock,
                         CAudioParamApplyContext* context) noexcept;

    // A preset entry: the definition's full name, then the data set of group (-1: every group).
    void save(CBuffer<uint8_t>& out, CAudioParamLock* outerLock, int32_t group) noexcept;
    [[nodiscard]] CErrorRecord* load(const CBuffer<uint8_t>& in, CAudioParamLock* outerLock, bool asDefaults,
                                     CAudioParamApplyContext* context, int32_t group, int32_t element,
                                     bool toEnd) noexcept;

    // Attaches a definition's information (nothing when the same one is attached) and applies its defaults.
    void setDefinition(const CAudioParamInfo* info, CAudioParamLock* outerLock,
                       CAudioParamApplyContext* context) noexcept;
    // Finds a definition through a "def-name-remap" list; true when one is attached afterwards.
    bool resolveDefinition(const CAudioParamRemapDef* remapList, CAudioParamLock* outerLock,
                           CAudioParamApplyContext* context) noexcept;
    bool matchRemapPrefix(const CString& entryText) const noexcept;
    // The definition that resolveDefinition would attach to a parameter of that full name, or null; the
    // parameter need not exist.
    static const CAudioParamDef* findRemappedDefinition(const CAudioParamRemapDef* remapList,
                                                        const CString& fullName) noexcept;

    // Filters that read this parameter. addFilter pushes the current state through the filter once.
    void addFilter(CAudioParamFilter* filter, CAudioParamLock* lock) noexcept;
    void removeFilter(CAudioParamFilter* filter) noexcept;

    // Binds a process: the record links into this parameter's list; storageOut receives the audio copy. Off
    // the main thread (the audio thread's path switches) the collector's allocation lock is only tried: while
    // another thread holds it the record joins the list at a later block (see CAudioParamCollector).
    CAudioParamAllocation* addAllocation(const CAudioParamStorage*& storageOut, uint8_t* updateFlag,
                                         uint32_t* groupMask, int32_t group, int32_t element) noexcept;
    void removeAllocation(CAudioParamAllocation* allocation) noexcept;
    // Under the collector's allocation lock: the record joins this parameter's list at its tail, or leaves
    // it.
    void linkAllocation(CAudioParamAllocation* allocation) noexcept;
    void unlinkAllocation(CAudioParamAllocation* allocation) noexcept;
    // The mask a new binding of the group filter starts with (every group of the audio copy for -1).
    uint32_t initialAllocationMask(int32_t group) const noexcept;

    // The registries whose shown preset name this parameter's edits turn to "User" (not owned). A registry
    // adds itself once when it takes the parameter and removes itself when its links drop.
    void addRegistry(CAudioParamRegistryListener* registry) noexcept;
    void removeRegistry(CAudioParamRegistryListener* registry) noexcept;
    int32_t registryCount() noexcept;
    // Before a user's edit of group: the preset-name parameter of each of those registries that stores this
    // parameter comes to read "User" (a no-op where it does already), recorded into undoStep so that undoing
    // the edit brings the name back. lock is the caller's guard of this parameter.
    void setPresetNamesToUser(CAudioParamLock* lock, int32_t group, CAudioParamUndoStep* undoStep) noexcept;

    CAudioParamCollector* owner() const noexcept { return m_owner; }
    const CAudioParamInfo* info() const noexcept { return m_info; }
    const CString& fullName() const noexcept;
    std::recursive_mutex& mutex() noexcept { return m_lock; }

    // Main side (guarded) and audio side (audio thread) values; defaults loaded from presets.
    CAudioParamStorage values;
    CAudioParamStorage loadedDefaults;
    CAudioParamStorage audioValues;

    // The allocation list (collector's allocation lock; walked by the audio thread).
    CAudioParamAllocation* allocHead = nullptr;
    CAudioParamAllocation* allocTail = nullptr;

    // The sequence number of the last record of this parameter that the main thread queued (under the
    // environment's spin lock): the replay of audio-thread changes compares it.
    uint64_t mainQueueSeq = 0;
    // (audio) The collector's count of applied record lists when a record of this parameter was last
    // applied to audioValues.
    uint64_t audioApplyMark = 0;
    // (audio) The number of changes written into audioValues so far (queued records applied and the audio
    // thread's own writes): a reader that saw a value there knows it still stands while the count is the
    // same.
    uint64_t audioWrites = 0;

private:
    // Steps after the main-side update: queue or list, selector, listeners, filters.
    void handOn(const CAudioParamChange& change, CAudioParamLock& guard, CAudioParamApplyContext* context,
                bool tellSelector) noexcept;
    void applyWithGap(const CAudioParamChange& change, CAudioParamLock& guard,
                      CAudioParamApplyContext* context, int32_t have) noexcept;
    void applyElementsToGroup(const CAudioParamStorage& from, int32_t fromGroup, int32_t group,
                              CAudioParamLock& guard, CAudioParamApplyContext* context) noexcept;
    void applyDefaultRowElement(int32_t element, const CAudioParamStorage& extra, int32_t extraGroup,
                                int32_t extraElement, CAudioParamLock& guard,
                                CAudioParamApplyContext* context, bool isLoad) noexcept;

    std::recursive_mutex m_lock;
    CAudioParamCollector* m_owner = nullptr;
    const CAudioParamInfo* m_info = nullptr;
    const CString* m_fullName = nullptr;
    // Few parameters have a filter or a registry, and those one: room for one inline.
    CArray<CAudioParamFilter*, 1> m_filters;
    CAudioParamSelectorSink* m_selector = nullptr;
    // Its own lock: registries come and go under their parameter-map lock, not under this guard.
    std::recursive_mutex m_registriesLock;
    CArray<CAudioParamRegistryListener*, 1> m_registries;
};

} // namespace zek
