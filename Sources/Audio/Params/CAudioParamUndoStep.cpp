/*
 * Keeps the values of parameter groups from before and after an edit and plays either side back as
 * changes. A before-record creates the snapshot of a group and an after-record only fills an
 * existing one, so the before-record has to come first. Both sides of a snapshot share one item
 * table, in which text and raw values are identifiers; after-values therefore give up their items
 * before they are replaced. Playback turns every snapshot into a change of its whole group, lets
 * the target collect these in a list and then has them queued together.
 */
#include "CAudioParamUndoStep.h"

#include "CAudioParamStorage.h"

#include <bit>
#include <cstring>

namespace zek
{

namespace
{

// Capacity serves as the length here. Two empty buffers are equal without calling memcmp, which
// must not be given null pointers even for length 0.
bool sameBytes(const CBuffer<uint8_t>& a, const CBuffer<uint8_t>& b) noexcept
{
    return a.capacity() == b.capacity() &&
           (a.capacity() == 0 || std::memcmp(a.data(), b.data(), size_t(a.capacity())) == 0);
}

// True when a snapshot's after-state equals its before-state: the same element count and, value by value,
// the same number (compared as stored bits, so a NaN that stayed a NaN changed nothing) or, for text and raw
// data, an item of the same contents (a state load stores the same text under a new item).
bool snapshotKeepsValues(const CAudioParamUndoSnapshot& s) noexcept
{
    if (s.beforeCount != s.afterCount)
        return false;
    // For example, 3 elements of size 2 give 6 values to compare; the product is 64-bit so that it
    // cannot overflow.
    const int64_t values = int64_t(s.beforeCount) * (s.layout.elementSize > 0 ? s.layout.elementSize : 1);
    // A count that its buffer cannot back is reported as a change, which also keeps the loop
    // inside both buffers.
    if (values > s.before.capacity() || values > s.after.capacity())
        return false;
    for (int64_t i = 0; i < values; ++i)
    {
        const double a = s.before.data()[i];
        const double b = s.after.data()[i];
        // For real data this makes 0.0 and -0.0 different values, although == would call them
        // equal.
        if (std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b))
            continue;
        // Real values with different bits have changed. For identifiers the range test must
        // precede the casts, since converting a double outside 32 bits is undefined; the negated
        // form also rejects a NaN.
        if (s.layout.dataType == 0 || !(a >= 0.0 && a <= 4294967295.0) || !(b >= 0.0 && b <= 4294967295.0))
            return false;
        const CAudioParamDataItem* x = s.items.findItem(uint32_t(a));
        const CAudioParamDataItem* y = s.items.findItem(uint32_t(b));
        if (!x || !y)
            return false;
        if (s.layout.dataType == 1
                ? s.items.findString(uint32_t(a)).compare(s.items.findString(uint32_t(b))) != 0
                : !sameBytes(s.items.findRaw(uint32_t(a)), s.items.findRaw(uint32_t(b))))
            return false;
    }
    return true;
}

// Replaces values with the group's values (text and raw: copies of their items in items, under new
// identifiers). Leaves none when empty is set, the storage has no layout or lacks the group, or the group has
// no elements. Returns the element count taken.
int32_t takeValues(CBuffer<double>& values, CAudioParamData& items, const CAudioParamStorage& storage,
                   int32_t group, bool empty) noexcept
{
    // Emptied first, so that an early return leaves no values beside the count 0. The old
    // identifiers are lost here, so a caller that replaces item values must remove their items
    // beforehand.
    values.setCapacity(0);
    if (empty || !storage.hasLayout() || group < 0 || group >= storage.groupCount())
        return 0;
    const int32_t elements = storage.elementCount(group);
    const int64_t n = int64_t(elements) * storage.layout().elementSize;
    // The buffer takes a 32-bit capacity, so a larger product is refused rather than cut. No
    // memory also returns 0, so the count never exceeds what the buffer holds.
    if (elements <= 0 || n > INT32_MAX || !values.setCapacity(int32_t(n)))
        return 0;
    const double* source = storage.groupValues(group);
    if (!storage.layout().holdsItems())
    {
        std::memcpy(values.data(), source, size_t(n) * sizeof(double));
        return elements;
    }
    for (int32_t i = 0; i < int32_t(n); ++i)
        values[i] = double(items.copyItem(itemIdOf(source[i]), storage.items()));
    return elements;
}

// Copies values named in source's items into dest's items (text and raw) or as they are (real).
bool copyValues(CBuffer<double>& dest, CAudioParamData& destItems, const CBuffer<double>& values,
                const CAudioParamData& sourceItems, bool holdsItems) noexcept
{
    // The items named by the old contents of dest are not removed here; the caller does that while
    // their identifiers are still readable.
    if (!dest.setCapacity(values.capacity()))
        return false;
    for (int32_t i = 0; i < values.capacity(); ++i)
        dest[i] = holdsItems ? double(destItems.copyItem(itemIdOf(values[i]), sourceItems)) : values[i];
    return true;
}

// The buffer keeps its identifiers, which name nothing afterwards, so callers refill or empty it
// right away.
void removeItemsOf(const CBuffer<double>& values, CAudioParamData& items) noexcept
{
    for (int32_t i = 0; i < values.capacity(); ++i)
        items.removeItem(itemIdOf(values[i]));
}

} // namespace

// --- snapshots and entries

CAudioParamUndoSnapshot* CAudioParamUndoSnapshot::clone() const noexcept
{
    auto* copy = new CAudioParamUndoSnapshot();
    if (!copy)
        return nullptr;
    copy->group = group;
    copy->layout = layout;
    copy->beforeCount = beforeCount;
    copy->afterCount = afterCount;
    // The identifiers in both buffers are copied as plain numbers, so they rely on the copied
    // table keeping the same ones.
    if (!copy->before.assign(before) || !copy->after.assign(after) || !copy->items.assign(items))
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

// The list owns its snapshots, so they are deleted before their pointers are dropped.
void CAudioParamUndoChange::clear() noexcept
{
    for (int i = snapshots.count() - 1; i >= 0; --i)
        delete snapshots[i];
    snapshots.clear();
    touched.clear();
}

CAudioParamUndoSnapshot* CAudioParamUndoChange::findSnapshot(int32_t group) const noexcept
{
    for (CAudioParamUndoSnapshot* s : snapshots)
    {
        if (s->group == group)
            return s;
    }
    return nullptr;
}

// other must be a different object, because clearing comes first. A failure leaves what was copied
// so far, and clone() then discards the whole step.
bool CAudioParamUndoChange::assign(const CAudioParamUndoChange& other) noexcept
{
    clear();
    if (!touched.assign(other.touched))
        return false;
    for (const CAudioParamUndoSnapshot* s : other.snapshots)
    {
        CAudioParamUndoSnapshot* copy = s->clone();
        if (!copy)
            return false;
        if (!snapshots.add(copy))
        {
            delete copy;
            return false;
        }
    }
    return true;
}

// --- steps

CAudioParamUndoChange* CAudioParamUndoStep::findOrAddChange(const CString& fullName) noexcept
{
    auto* node = changes.findOrInsert(fullName);
    return node ? &node->value : nullptr;
}

int32_t CAudioParamUndoStep::snapshotCount() const noexcept
{
    int32_t n = 0;
    for (auto& entry : changes)
        n += entry.value.snapshots.count();
    return n;
}

// Stops at the first snapshot that differs; a step without snapshots changes nothing.
bool CAudioParamUndoStep::changesAnything() const noexcept
{
    for (auto& entry : changes)
    {
        for (const CAudioParamUndoSnapshot* snapshot : entry.value.snapshots)
        {
            if (!snapshot || !snapshotKeepsValues(*snapshot))
                return true;
        }
    }
    return false;
}

CAudioParamUndoStep* CAudioParamUndoStep::clone() const noexcept
{
    auto* copy = new CAudioParamUndoStep();
    if (!copy)
        return nullptr;
    copy->name = name;
    copy->flag = flag;
    copy->position = position;
    for (auto& entry : changes)
    {
        CAudioParamUndoChange* change = copy->findOrAddChange(entry.key);
        if (!change || !change->assign(entry.value))
        {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

// The first record of a group wins: if a value goes from 1 to 2 to 3 with a before-record ahead of
// each edit, the snapshot keeps 1, and undo returns to the state ahead of the whole step.
void CAudioParamUndoStep::recordBefore(const CString& fullName, int32_t group,
                                       const CAudioParamStorage& storage, bool empty) noexcept
{
    CAudioParamUndoChange* change = findOrAddChange(fullName);
    if (!change || change->findSnapshot(group))
        return;
    auto* snapshot = new CAudioParamUndoSnapshot();
    if (!snapshot)
        return;
    snapshot->group = group;
    // Stored even when no values are taken, because recordAfter accepts only a storage of the same
    // layout.
    snapshot->layout = storage.layout();
    snapshot->beforeCount = takeValues(snapshot->before, snapshot->items, storage, group, empty);
    if (!change->snapshots.add(snapshot))
        delete snapshot;
}

// May be repeated for a group, the last call winning. Without a before-record, or after a layout
// change, the snapshot stays as it was.
void CAudioParamUndoStep::recordAfter(const CString& fullName, int32_t group,
                                      const CAudioParamStorage& storage, bool empty) noexcept
{
    CAudioParamUndoChange* change = changes.findValue(fullName);
    CAudioParamUndoSnapshot* snapshot = change ? change->findSnapshot(group) : nullptr;
    if (!snapshot || !(snapshot->layout == storage.layout()))
        return;
    // Has to run before takeValues empties the buffer; otherwise each repeat would leave the
    // previous copies in the table with nothing naming them.
    if (snapshot->layout.holdsItems())
        removeItemsOf(snapshot->after, snapshot->items);
    snapshot->afterCount = takeValues(snapshot->after, snapshot->items, storage, group, empty);
}

// Works in two passes, first comparing everything and then writing, so a mismatch returns false
// with this step untouched. Snapshots are paired by index: groups recorded as 0, 1 do not match
// groups recorded as 1, 0.
bool CAudioParamUndoStep::mergeAfterValues(const CAudioParamUndoStep& other) noexcept
{
    for (auto& entry : changes)
    {
        const CAudioParamUndoChange* theirs = other.changes.findValue(entry.key);
        if (!theirs || theirs->snapshots.count() != entry.value.snapshots.count())
            return false;
        for (int i = 0; i < entry.value.snapshots.count(); ++i)
        {
            const CAudioParamUndoSnapshot& a = *entry.value.snapshots[i];
            const CAudioParamUndoSnapshot& b = *theirs->snapshots[i];
            if (a.group != b.group || a.afterCount != b.afterCount || !(a.layout == b.layout))
                return false;
        }
    }
    // The loop has shown only that the other step has all parameters of this one; equal counts
    // rule out extra ones there.
    if (changes.count() != other.changes.count())
        return false;
    for (auto& entry : changes)
    {
        // Dereferenced without a test because the first pass found every key.
        const CAudioParamUndoChange& theirs = *other.changes.findValue(entry.key);
        for (int i = 0; i < entry.value.snapshots.count(); ++i)
        {
            CAudioParamUndoSnapshot& a = *entry.value.snapshots[i];
            const CAudioParamUndoSnapshot& b = *theirs.snapshots[i];
            const bool holdsItems = a.layout.holdsItems();
            // The before-values name separate copies in the same table, so they survive this.
            if (holdsItems)
                removeItemsOf(a.after, a.items);
            if (copyValues(a.after, a.items, b.after, b.items, holdsItems))
                a.afterCount = b.afterCount;
            else
            {
                // Out of memory: the group keeps no after-values rather than a count its buffer lacks.
                a.after.setCapacity(0);
                a.afterCount = 0;
            }
        }
    }
    return true;
}

// Passing true for before undoes the step, false redoes it.
void CAudioParamUndoStep::apply(CAudioParamUndoTarget& target, bool before) noexcept
{
    CAudioParamChangeList list;
    for (auto& entry : changes)
    {
        for (const CAudioParamUndoSnapshot* s : entry.value.snapshots)
        {
            const int32_t count = before ? s->beforeCount : s->afterCount;
            const CBuffer<double>& values = before ? s->before : s->after;
            CAudioParamChange change;
            change.group = s->group;
            // Starting at 0 with toEnd set replaces the whole group. With 2 elements before and 5
            // after, undo writes elements 0 and 1 and cuts 2 to 4; a count of 0 empties the group.
            change.first = 0;
            change.count = count;
            change.toEnd = 1;
            change.source = this;
            change.layout = s->layout;
            // The change only points at the snapshot's values and item table, which this step goes
            // on owning.
            change.values = count > 0 ? values.data() : nullptr;
            change.data = &s->items;
            target.applyUndoChange(entry.key, change, list);
        }
    }
    // Called once after the loop, so the changes of all parameters and groups go out together.
    target.queueUndoChanges(list);
    list.clear();
}

bool CAudioParamUndoStep::collectTouchedSets(CArray<CAudioParamUndoTouchedSet*>& out) noexcept
{
    // Sized up front, so the loop can write by index. The pointers lead into this step's own
    // entries and do not pass ownership; on failure the caller gets an empty array.
    if (!out.setCount(changes.count()))
    {
        out.clear();
        return false;
    }
    int i = 0;
    for (auto& entry : changes)
        out[i++] = &entry.value.touched;
    return true;
}

} // namespace zek
