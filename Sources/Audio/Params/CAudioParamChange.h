// Value-change records: the one description of a change of a parameter's values, and the self-contained
// queued copy that carries a change from the thread that made it to the audio thread.
//
// A change names a group, a run of elements {first, count} and whether the group ends after that run
// (toEnd: its element count becomes first + count). values holds count x elementSize doubles, element after
// element; for text and raw data one item identifier per element, defined in data.
//
// Group kSpecialGroup (9999) means the default row and layout: applied to a storage it replaces them and then
// sets group 0 to the same values; everywhere else it stands for every group, is never merged and separates
// the records before it from those after it.
#pragma once

#include "CAudioParamData.h"
#include "CAudioParamLayout.h"

#include <cstdint>

namespace zek
{

class CAudioParam;
struct CAudioParamAllocation;

struct CAudioParamChange
{
    static constexpr int32_t kSpecialGroup = 9999;

    int32_t group = 0;
    int32_t first = 0;
    int32_t count = 0;
    uint8_t toEnd = 0;
    void* source = nullptr;
    CAudioParamLayout layout;
    const double* values = nullptr;
    const CAudioParamData* data = nullptr;

    bool isSpecial() const noexcept { return group == kSpecialGroup; }
};

// A copy of a change that owns its values and items. Built and merged by the thread that made the change,
// freed by the audio thread after it was applied. Allocated from the pooled allocator; up to 8 values live
// inside the record.
class CAudioParamQueuedChange
{
public:
    static constexpr int kInlineValues = 8;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // Copies the change: real values as they are, text and raw values as copies of their items in this
    // record's own table. A record whose buffer could not be allocated holds no values (isValid false).
    CAudioParamQueuedChange(CAudioParam* param, const CAudioParamChange& change) noexcept;
    ~CAudioParamQueuedChange();
    CAudioParamQueuedChange(const CAudioParamQueuedChange&) = delete;
    CAudioParamQueuedChange& operator=(const CAudioParamQueuedChange&) = delete;

    // Merges a later change of the same parameter and group so that applying this record once leaves the
    // group as applying it and then the change would. False, with the record unchanged, when the layouts
    // differ, a gap lies between the two runs, or memory is short.
    bool merge(const CAudioParamChange& change) noexcept;

    bool isValid() const noexcept { return m_valid; }

    CAudioParam* param = nullptr;
    CAudioParamChange change;
    int32_t valueCount = 0;
    double* buffer = nullptr;
    double inlineValues[kInlineValues] = {};
    CAudioParamData ownData;
    CAudioParamQueuedChange* next = nullptr;
    // Made on the audio thread for a slot's change: once applied, the audio thread may take it again.
    uint8_t isAudioMade = 0;
    // The collector's sequence number when the record was queued (a record that later changes merged into
    // keeps its first): the audio thread orders its own direct writes against the records by it.
    uint64_t seq = 0;

private:
    bool mergeRuns(const CAudioParamChange& change) noexcept;
    // Sizes the buffer to n doubles keeping the first min(old, n); false when memory is short.
    bool resizeBuffer(int32_t n) noexcept;
    // Removes the items named by elements [from, to) of the record.
    void releaseItems(int32_t from, int32_t to) noexcept;
    // Writes count elements of src (items copied into ownData) at element index at.
    void copyValuesIn(int32_t at, const CAudioParamChange& src) noexcept;

    bool m_valid = true;
};

// A singly linked list of queued records, in the order their changes were made. One thread at a time.
class CAudioParamChangeList
{
public:
    CAudioParamChangeList() noexcept = default;
    ~CAudioParamChangeList()
    {
        if (head)
            clear();
    }
    CAudioParamChangeList(const CAudioParamChangeList&) = delete;
    CAudioParamChangeList& operator=(const CAudioParamChangeList&) = delete;

    // Appends a record (the list owns it from now on).
    void append(CAudioParamQueuedChange* record) noexcept;
    // Merges the change into the last record of the same parameter and group that follows that parameter's
    // last group-9999 record. False for a group-9999 change, when there is no such record, or when the
    // record refuses.
    bool mergeChange(CAudioParam* param, const CAudioParamChange& change) noexcept;
    // Moves all of other's records here, merging where possible; other is left empty.
    void mergeFrom(CAudioParamChangeList& other) noexcept;
    // Moves all of other's records to the end, in order, without merging; other is left empty.
    void appendFrom(CAudioParamChangeList& other) noexcept;
    // Frees every record from head to tail.
    void clear() noexcept;

    bool isEmpty() const noexcept { return head == nullptr; }

    CAudioParamQueuedChange* head = nullptr;
    CAudioParamQueuedChange* tail = nullptr;
};

} // namespace zek
