// One undo step: for every parameter group that the step changed, the group's values before and after it.
// Undo writes the before-values back, redo the after-values; two steps of one gesture merge by taking the
// later one's after-values.
//
// A step knows parameters only by their full names. What it needs of them when undoing and redoing is the
// narrow CAudioParamUndoTarget: apply one change to the parameter of a name, then hand the collected records
// to the audio thread. The parameter collector plays it, so that this file depends on storages and change
// records only, never on the parameter objects.
//
// Threads: no lock here. The value store records under the guard of the parameter it reads, inside the step
// that the parameter interface keeps under its own lock; undo and redo run under the history's lock.
#pragma once

#include "CArray.h"
#include "CAudioParamChange.h"
#include "CAudioParamData.h"
#include "CAudioParamLayout.h"
#include "CBuffer.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CAudioParam;
class CAudioParamStorage;

// What undo and redo need of the parameters.
class CAudioParamUndoTarget
{
public:
    // Applies the change to the parameter of that full name, creating the parameter when it is missing, and
    // appends the records for the audio thread to list.
    virtual void applyUndoChange(const CString& fullName, const CAudioParamChange& change,
                                 CAudioParamChangeList& list) noexcept = 0;
    // Hands the records of one step to the audio thread as one list (what remains in list is freed after).
    virtual void queueUndoChanges(CAudioParamChangeList& list) noexcept = 0;

protected:
    ~CAudioParamUndoTarget() = default;
};

// The values of one group before and after a step, with the layout they were taken in.
struct CAudioParamUndoSnapshot
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioParamUndoSnapshot() noexcept
    {
        before.setCapacity(0);
        after.setCapacity(0);
    }

    // A deep copy (values and items); null when memory is short.
    CAudioParamUndoSnapshot* clone() const noexcept;

    int32_t group = 0;
    CAudioParamLayout layout;
    int32_t beforeCount = 0; // elements before the step
    int32_t afterCount = 0;  // elements after it; 0 until the after-state is taken
    CBuffer<double> before;  // beforeCount * elementSize values (capacity = value count)
    CBuffer<double> after;
    CAudioParamData items; // the items that text and raw values of both buffers name
};

// What a step changed of one parameter.
struct CAudioParamUndoChange
{
    CAudioParamUndoChange() noexcept = default;
    ~CAudioParamUndoChange() { clear(); }
    CAudioParamUndoChange(const CAudioParamUndoChange&) = delete;
    CAudioParamUndoChange& operator=(const CAudioParamUndoChange&) = delete;

    void clear() noexcept;
    CAudioParamUndoSnapshot* findSnapshot(int32_t group) const noexcept;
    // Replaces the contents with deep copies of other's; false when memory ran short.
    bool assign(const CAudioParamUndoChange& other) noexcept;

    // One per changed group, owned, in the order the groups were first touched in the step.
    CArray<CAudioParamUndoSnapshot*> snapshots;
    // Elements touched by a pending edit, key element * 256 + group; filled and read by the parameter
    // interface.
    CTreeMap<int32_t, CAudioParam*> touched;
};

using CAudioParamUndoTouchedSet = CTreeMap<int32_t, CAudioParam*>;

class CAudioParamUndoStep
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioParamUndoStep() noexcept = default;
    CAudioParamUndoStep(const CAudioParamUndoStep&) = delete;
    CAudioParamUndoStep& operator=(const CAudioParamUndoStep&) = delete;

    // The entry of a parameter, inserted empty when absent; null when memory is short.
    CAudioParamUndoChange* findOrAddChange(const CString& fullName) noexcept;
    int32_t snapshotCount() const noexcept;
    // True when undoing the step would change a value: some group's after-state differs from its
    // before-state (in element count or any value); a step whose groups all stayed as they were changes
    // nothing.
    bool changesAnything() const noexcept;
    // A deep copy of the step (name, flag, position, entries with snapshots and touched sets); null when
    // memory is short.
    CAudioParamUndoStep* clone() const noexcept;

    // Takes the group's values as the before-state, unless the step already holds a snapshot of that group of
    // that parameter: the first before-state of a group in a step is the one kept. empty records none.
    void recordBefore(const CString& fullName, int32_t group, const CAudioParamStorage& storage,
                      bool empty) noexcept;
    // Takes the group's values as the after-state of its snapshot; nothing when there is no snapshot or the
    // storage's layout is no longer the snapshot's.
    void recordAfter(const CString& fullName, int32_t group, const CAudioParamStorage& storage,
                     bool empty) noexcept;
    // This step takes other's after-state when both name the same parameters with the same groups in the same
    // order, after element counts and layouts; false with nothing changed otherwise.
    bool mergeAfterValues(const CAudioParamUndoStep& other) noexcept;
    // Undo: every touched group gets exactly its before elements (a group that did not exist is left
    // empty), as one list for the audio thread.
    void applyBefore(CAudioParamUndoTarget& target) noexcept { apply(target, true); }
    // Redo: the same with the after elements.
    void applyAfter(CAudioParamUndoTarget& target) noexcept { apply(target, false); }
    // out becomes the entries' touched sets, in name order (null entries when memory is short).
    bool collectTouchedSets(CArray<CAudioParamUndoTouchedSet*>& out) noexcept;

    CString name;
    uint8_t flag = 0;      // set: may merge into a previous flagged step of the same position
    int32_t position = -1; // the element of a wheel step, compared when merging; -1 from other creators
    CTreeMap<CString, CAudioParamUndoChange> changes;

private:
    void apply(CAudioParamUndoTarget& target, bool before) noexcept;
};

} // namespace zek
