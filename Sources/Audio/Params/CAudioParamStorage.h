// The values of one parameter: any number of groups, each a run of elements, each element elementSize
// 64-bit components (component c of element e at e * elementSize + c). Text and raw parameters hold item
// identifiers in those places, with the items in the storage's own table. The storage also keeps the
// parameter's layout and its default row, whose elements fill what a change skips over and answer reads
// of elements that the groups do not hold.
//
// Threads: the storage has no lock. Its owner serialises every use (the parameter's guard on the main
// side; the audio thread alone for the audio-side copy it applies queued changes to).
//
// Audio-thread contract: the reads (groupCount, elementCount, groupValues, getValue, defaultValue) are
// inline, allocation-free and lock-free, and accept any index: an element at or beyond its group's element
// count, or in a group at or beyond the group count, reads as the default row's element of the same index,
// or the default row's element 0 when the row is shorter; 0.0 when there is no default row. applyChange
// allocates only when a group grows (one exact-size pool block per group) and drops, untouched, a change it
// cannot apply: wrong layout, negative indexes, or no memory.
//
// Stream forms (integers i32 little-endian, doubles IEEE 754 little-endian):
// - data set (save/load): version 1, element size, data type, group count G, then per group an element
//   count n and n * elementSize doubles; for text and raw data first the item table (CAudioParamData), then
//   per group n and n item identifiers, renumbered 1, 2, 3 ... in value order.
// - value set (writeChange/readChange), one CAudioParamChange: group, first, count n, toEnd, element size,
//   data type, single-group and single-element flags (0 or 1), then n * elementSize doubles, or n
//   renumbered identifiers followed by the item table.
#pragma once

#include "CArray.h"
#include "CAudioParamChange.h"
#include "CAudioParamData.h"
#include "CAudioParamLayout.h"
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioParamInfo;
class CInputStream;
class COutputStream;

// What a value set read from a stream points into: the caller owns it for as long as it uses the change.
struct CAudioParamValueHolder
{
    CAudioParamData data;
    CArray<double> values;
};

// The stored values a process of one group reads as one run (group 0 of a single-group storage):
// elementCount elements of elementSize doubles each, contiguous, element 0 first. Without a layout everything
// is empty; without stored values for that group, values is null and elementCount 0 while elementSize stays
// the layout's. The run stays valid until the storage's layout or the group's element count changes.
struct CAudioParamRow
{
    const double* values = nullptr;
    int32_t elementCount = 0;
    int32_t elementSize = 0;
};

class CAudioParamStorage
{
public:
    // Most groups a data set or a value set may name: the touched keys of undo steps hold an 8-bit group.
    static constexpr int32_t kMaxStreamGroups = 256;

    CAudioParamStorage() noexcept;
    ~CAudioParamStorage();
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;

    // A storage without layout that every module slot points at until a parameter is bound: reading it gives
    // the module's fallback value, so a missing allocation can never leave a module with a dangling
    // reference.
    static const CAudioParamStorage* empty() noexcept;

    // --- reads (audio thread safe)
    const CAudioParamLayout& layout() const noexcept { return m_layout; }
    bool hasLayout() const noexcept { return m_hasLayout; }
    int32_t groupCount() const noexcept { return m_groups.count(); }
    int32_t elementCount(int32_t group) const noexcept
    {
        return group >= 0 && group < m_groups.count() ? m_groups[group].count : 0;
    }
    // The group's elementCount * elementSize values; null for an absent or empty group.
    const double* groupValues(int32_t group) const noexcept
    {
        return elementCount(group) > 0 ? m_groups[group].values : nullptr;
    }
    double getValue(int32_t group, int32_t element, int32_t component) const noexcept
    {
        if (component < 0 || component >= m_layout.elementSize)
            return 0.0;
        if (element >= 0 && element < elementCount(group))
            return m_groups[group].values[int64_t(element) * m_layout.elementSize + component];
        return defaultValue(element, component);
    }
    // The value at (group, element) by the lookup rule of the modules: single-group and single-element
    // storages answer from index 0; beyond the stored values the defaults apply. Only meaningful with a
    // layout.
    double valueAt(int32_t group, int32_t element) const noexcept
    {
        return getValue(m_layout.singleGroup ? 0 : group, m_layout.singleElement ? 0 : element, 0);
    }
    // One stored value whatever the layout flags say; 0.0 outside the group's stored elements.
    double storedValue(int32_t group, int32_t element) const noexcept
    {
        return element >= 0 && element < elementCount(group) ? getValue(group, element, 0) : 0.0;
    }
    // The run of stored values a process of `group` reads.
    CAudioParamRow groupRow(int32_t group) const noexcept;
    // The default row's element (element 0 when the row is shorter); 0.0 without a default row.
    double defaultValue(int32_t element, int32_t component) const noexcept
    {
        const double* d = defaultElement(element);
        return d && component >= 0 && component < m_layout.elementSize ? d[component] : 0.0;
    }
    const double* defaultElement(int32_t element) const noexcept
    {
        const int32_t n = defaultElementCount();
        if (n == 0)
            return nullptr;
        return m_defaults.data() + int64_t(element >= 0 && element < n ? element : 0) * m_layout.elementSize;
    }
    int32_t defaultElementCount() const noexcept
    {
        return m_layout.elementSize > 0 ? m_defaultCount / m_layout.elementSize : 0;
    }
    // The default row: defaultValueCount() doubles, a whole number of elements.
    const double* defaultValues() const noexcept { return m_defaultCount > 0 ? m_defaults.data() : nullptr; }
    int32_t defaultValueCount() const noexcept { return m_defaultCount; }
    const CAudioParamData& items() const noexcept { return m_items; }
    CAudioParamData& items() noexcept { return m_items; }
    // The range of component 0 that the values may move through, lo <= hi: a parameter's audio copy holds its
    // record's range (setValueRange, with the definition, before a process binds it). False for a storage
    // whose values stay as they are (a definition's defaults, the empty storage): its values are its range.
    bool valueRange(double& lo, double& hi) const noexcept
    {
        lo = m_rangeLo;
        hi = m_rangeHi;
        return m_hasRange;
    }
    void setValueRange(double a, double b) noexcept;

    // --- layout, groups and defaults
    // Deletes every group, the items and the default row; the layout stays.
    void clear() noexcept;
    // clear(), then takes the layout and sets the has-layout flag.
    void setLayout(const CAudioParamLayout& layout) noexcept;
    // Replaces the default row with the first n values (cut to whole elements). Text and raw: each value
    // names an item of source, which is copied into this storage's items. False when memory is short.
    bool setDefaultValues(const double* values, int32_t n, const CAudioParamData* source) noexcept;
    // The same for the values of an array.
    bool setDefaultValuesFromArray(const CArray<double>& values, const CAudioParamData* source) noexcept;
    // The default row becomes a copy of group 0 (identifiers copied as numbers: the row refers to group
    // 0's own items, so this is only for storages whose values do not change afterwards); no group drops it.
    void takeDefaultsFromFirstGroup() noexcept;
    // Appends empty groups, or removes the last groups with the items their values name. Returns the new
    // count (unchanged when memory is short or n is negative).
    int32_t setGroupCount(int32_t n) noexcept;

    // --- changes
    // Group 9999 replaces the layout and the default row with the change's, then applies it to group 0.
    // Any other group: ignored without a layout or with a different one. A first element beyond the group's
    // end fills the gap from the default row (text and raw: a copy of the default's item per element; 0
    // without a default row); toEnd cuts the group after the run. Values of text and raw changes name items
    // of change.data, copied into this storage's items.
    void applyChange(const CAudioParamChange& change) noexcept;
    // The audio thread's form: the change's items are moved out of source (which must be change.data's
    // table) instead of copied, and the items that the change replaces or cuts move to retired instead of
    // being deleted, so that the caller can free both tables away from the audio thread.
    void applyChangeMovingItems(const CAudioParamChange& change, CAudioParamData& source,
                                CAudioParamData& retired) noexcept;
    // Layout and default row from the record's default storage, then each of its default groups (from the
    // last to the first; only `group` when it is not -1), cut to lastElement + 1 elements unless it is -1.
    void assignDefaults(const CAudioParamInfo& info, int32_t group, int32_t lastElement) noexcept;
    // Limits every value to its component's range in the record (the smaller bound is the lower one);
    // infinities go to the bounds, a NaN becomes the record's default of that element and component.
    void clampToRange(const CAudioParamInfo& info) noexcept;

    // --- data sets
    // All groups for group -1, else that group alone (which must exist).
    [[nodiscard]] CErrorRecord* save(COutputStream& out, int32_t group) const noexcept;
    // Reads a data set into the existing groups. Fails on another version, element size or data type, on
    // negative counts, more than kMaxStreamGroups groups, an identifier that the stream's item table lacks,
    // and at the stream's end; what was read before a failure stays. Memory grows only with the bytes that
    // arrive. The default row, the layout and its flag are not touched, the values not limited.
    [[nodiscard]] CErrorRecord* load(CInputStream& in) noexcept;

    // --- default-value texts of definitions
    // ';' starts the next group, ',' the next element and, for element sizes of 2 or more, a blank the next
    // component; every element is written out whole. Takes the record's layout; the default row becomes
    // group 0.
    [[nodiscard]] CErrorRecord* parseDefValues(const CString& text, const CAudioParamInfo& info) noexcept;
    bool parseDefValue(const CString& token, int32_t group, int32_t element, int32_t component,
                       const CAudioParamInfo& info) noexcept;

    // --- value sets
    [[nodiscard]] static CErrorRecord* writeChange(const CAudioParamChange& change,
                                                   COutputStream& out) noexcept;
    // Fills change from the stream; its values and items live in holder. Fails on negative counts or
    // indexes, a group beyond kMaxStreamGroups other than 9999, an element size below 1, an unknown data
    // type, text or raw data of element size above 1, and at the stream's end.
    [[nodiscard]] static CErrorRecord* readChange(CAudioParamValueHolder& holder, CInputStream& in,
                                                  CAudioParamChange& change, void* source) noexcept;

private:
    // Sizes group g's buffer to exactly n elements, keeping what fits; false when memory is short.
    bool reallocGroup(int32_t group, int32_t elements) noexcept;
    // applyChange, moving the change's items out of moveSource when that is its table (null: copied) and
    // handing the replaced or cut items to retired (null: deleted).
    void applyChangeFrom(const CAudioParamChange& change, CAudioParamData* moveSource,
                         CAudioParamData* retired) noexcept;
    // Removes the items named by elements [from, to) of the group (to retired, when not null).
    void releaseItems(int32_t group, int32_t from, int32_t to, CAudioParamData* retired) noexcept;
    void releaseAllItems() noexcept;
    void freeGroups() noexcept;
    [[nodiscard]] CErrorRecord* loadGroup(CInputStream& in, int32_t group,
                                          const CAudioParamData* streamItems) noexcept;

    // A group's values (a pool block of exactly count elements) and its element count, side by side: one
    // array, inline for up to eight groups, so that growing the group count takes at most one block.
    struct CGroup
    {
        double* values;
        int32_t count;
    };

    CAudioParamLayout m_layout;
    bool m_hasLayout = false;
    bool m_hasRange = false;
    CAudioParamData m_items;
    CArray<CGroup, 8> m_groups;
    double m_rangeLo = 0.0;
    double m_rangeHi = 0.0;
    int32_t m_defaultCount = 0;
    CBuffer<double> m_defaults;
};

} // namespace zek
