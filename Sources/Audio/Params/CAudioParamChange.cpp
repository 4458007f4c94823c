/*
 * Copies parameter changes into records that own their values, and keeps the records in lists
 * where a later change can be folded into an earlier one. The constructor copies the run, merge
 * lays a newer run over or beside it, and the buffer moves between the inline array and a pool
 * block as its size demands. A list finds the record to merge into by walking its chain, or
 * through an index by parameter and group when a whole list is folded in. Nothing here locks, so
 * the caller must keep other threads away from the list and its records.
 */
#include "CAudioParamChange.h"

#include <climits>
#include <cstring>
#include <new>

namespace zek
{

namespace
{

int32_t valuesOf(const CAudioParamChange& c) noexcept
{
    // The product is 32-bit: the constructor and mergeRuns check the size in 64 bits before they
    // come here.
    return c.count > 0 ? c.count * c.layout.elementSize : 0;
}

} // namespace

// --- the queued record

CAudioParamQueuedChange::CAudioParamQueuedChange(CAudioParam* p, const CAudioParamChange& c) noexcept
    : param(p), change(c)
{
    // The member was copied with the caller's pointers. Both are replaced so that the record does
    // not depend on the caller's arrays after construction.
    change.values = nullptr;
    change.data = &ownData;
    buffer = inlineValues;
    // An empty run is still a valid record: with toEnd set it cuts the group to first elements.
    if (c.count < 1 || c.layout.elementSize < 1)
        return;
    // Keeps the buffer's byte size within int32: at 8 bytes a double, at most 268435455 values.
    if (int64_t(c.count) * c.layout.elementSize > INT32_MAX / int64_t(sizeof(double)))
    {
        m_valid = false;
        change.count = 0;
        return;
    }
    if (!resizeBuffer(valuesOf(c)))
    {
        m_valid = false;
        change.count = 0;
        return;
    }
    copyValuesIn(0, c);
}

CAudioParamQueuedChange::~CAudioParamQueuedChange()
{
    if (buffer != inlineValues)
        poolFree(buffer);
}

bool CAudioParamQueuedChange::resizeBuffer(int32_t n) noexcept
{
    // A merge can also shrink the buffer, because a cut leaves valueCount above what count needs.
    // Going from 12 values to 5 copies 5 back inline and frees the block.
    if (n <= kInlineValues)
    {
        if (buffer != inlineValues)
        {
            std::memcpy(inlineValues, buffer, sizeof(double) * size_t(n < valueCount ? n : valueCount));
            poolFree(buffer);
            buffer = inlineValues;
        }
    }
    else if (buffer == inlineValues)
    {
        auto* block = static_cast<double*>(poolAlloc(sizeof(double) * size_t(n)));
        if (!block)
            return false;
        std::memcpy(block, inlineValues, sizeof(double) * size_t(valueCount));
        buffer = block;
    }
    else
    {
        auto* block = static_cast<double*>(poolRealloc(buffer, sizeof(double) * size_t(n)));
        if (!block)
            return false;
        buffer = block;
    }
    valueCount = n;
    change.values = n > 0 ? buffer : nullptr;
    return true;
}

void CAudioParamQueuedChange::releaseItems(int32_t from, int32_t to) noexcept
{
    if (!change.layout.holdsItems())
        return;
    const int32_t e = change.layout.elementSize;
    // Runs before the identifiers are overwritten, since the items in ownData are found through
    // them. The valueCount bound keeps the loop inside the buffer.
    for (int32_t i = from * e; i < to * e && i < valueCount; ++i)
        ownData.removeItem(itemIdOf(buffer[i]));
}

void CAudioParamQueuedChange::copyValuesIn(int32_t at, const CAudioParamChange& src) noexcept
{
    const int32_t n = valuesOf(src);
    if (n <= 0 || !src.values)
        return;
    double* to = buffer + size_t(at) * size_t(change.layout.elementSize);
    if (!change.layout.holdsItems())
    {
        std::memcpy(to, src.values, sizeof(double) * size_t(n));
        return;
    }
    // An identifier counts only in its own table, so the item is copied and the new identifier
    // stored; without a source table the value is 0.
    for (int32_t i = 0; i < n; ++i)
        to[i] = src.data ? double(ownData.copyItem(itemIdOf(src.values[i]), *src.data)) : 0.0;
}

bool CAudioParamQueuedChange::merge(const CAudioParamChange& c) noexcept
{
    const bool merged = mergeRuns(c);
    // A merge can end with no elements without resizing the buffer, so the pointer is set again
    // from the final count.
    if (merged)
        change.values = change.count > 0 ? buffer : nullptr;
    return merged;
}

bool CAudioParamQueuedChange::mergeRuns(const CAudioParamChange& c) noexcept
{
    if (!m_valid || !(c.layout == change.layout) || c.count < 0 || c.first < 0 || c.isSpecial())
        return false;
    const int64_t rFirst = change.first;
    const int64_t rCount = change.count;
    const int64_t e = change.layout.elementSize;
    // Both run ends, counted in values, must fit int32; the 32-bit casts and products below rely
    // on it.
    if (int64_t(c.first) * e + int64_t(c.count) * e > INT32_MAX || rFirst * e + rCount * e > INT32_MAX)
        return false;

    if (c.first <= rFirst && !c.toEnd)
    {
        // A gap would leave elements that neither run sets: C {0, 2} before R {3, 2} misses
        // element 2, while C {0, 3} touches R and joins.
        if (int64_t(c.first) + c.count < rFirst)
            return false;
        const int32_t d = int32_t(rFirst - c.first);
        const int32_t end = d + int32_t(rCount);
        // R's toEnd stays as it is, so a group that R ended now ends with C's run.
        if (end <= c.count)
        {
            // C covers R.
            if (valuesOf(c) > valueCount && !resizeBuffer(valuesOf(c)))
                return false;
            // Here and in the cases below, items are released only after the resize, so a refusal
            // leaves the record unchanged.
            releaseItems(0, int32_t(rCount));
            copyValuesIn(0, c);
            change.first = c.first;
            change.count = c.count;
            return true;
        }
        // R reaches beyond C: C's elements, then R's from index c.count - d on.
        const int32_t keepFrom = c.count - d;
        // For C {2, 3} and R {4, 4}, d is 2, end 6 and keepFrom 1: R's first element is dropped,
        // its other three move from index 1 to index 3, and the run becomes {2, 6}.
        const int32_t newValues = end * int32_t(e);
        if (newValues > valueCount && !resizeBuffer(newValues))
            return false;
        releaseItems(0, keepFrom);
        // Move R's kept tail to its new place (the run now starts d elements earlier).
        const int32_t keptValues = (int32_t(rCount) - keepFrom) * int32_t(e);
        // Must precede the copy of C, which would overwrite the tail's start. The two ranges can
        // overlap, hence memmove; with d 0 the tail is already in place.
        if (keptValues > 0 && d > 0)
            std::memmove(buffer + size_t(c.count) * size_t(e), buffer + size_t(keepFrom) * size_t(e),
                         sizeof(double) * size_t(keptValues));
        copyValuesIn(0, c);
        change.first = c.first;
        change.count = end;
        return true;
    }
    // No gap test is needed: when C {0, 2} ends the group, an R of {5, 3} lies wholly beyond the
    // end.
    if (c.first <= rFirst)
    {
        // C ends the group: it replaces R whole.
        if (valuesOf(c) > valueCount && !resizeBuffer(valuesOf(c)))
            return false;
        releaseItems(0, int32_t(rCount));
        copyValuesIn(0, c);
        change.first = c.first;
        change.count = c.count;
        change.toEnd = 1;
        return true;
    }
    // C starts after R.
    if (c.first > rFirst + rCount)
        return false;
    // For R {0, 4} and C {2, 3}, d is 2 and end 5: R's elements 2 and 3 are replaced and the count
    // grows to 5.
    const int32_t d = int32_t(c.first - rFirst);
    const int32_t end = d + c.count;
    if (end > rCount && !resizeBuffer(end * int32_t(e)))
        return false;
    releaseItems(d, end < rCount ? end : int32_t(rCount));
    if (end > rCount)
        change.count = end;
    copyValuesIn(d, c);
    if (c.toEnd)
    {
        // What lay beyond C's run is cut: its items go, the buffer keeps its size.
        releaseItems(end, change.count);
        change.count = end;
        change.toEnd = 1;
    }
    return true;
}

// --- the list

void CAudioParamChangeList::append(CAudioParamQueuedChange* record) noexcept
{
    // A record coming from another list still carries its old link, which would tie the rest of
    // that list onto this one.
    record->next = nullptr;
    if (head)
        tail->next = record;
    else
        head = record;
    tail = record;
}

bool CAudioParamChangeList::mergeChange(CAudioParam* param, const CAudioParamChange& change) noexcept
{
    if (change.isSpecial())
        return false;
    CAudioParamQueuedChange* candidate = nullptr;
    for (CAudioParamQueuedChange* r = head; r; r = r->next)
    {
        if (r->param != param)
            continue;
        if (r->change.isSpecial())
            candidate = nullptr;
        else if (r->change.group == change.group)
            candidate = r;
    }
    // When the newest candidate refuses, no older record is tried: the newer one would then be
    // applied over this change.
    return candidate && candidate->merge(change);
}

namespace
{

// The merge index: per parameter, the record that a later change of each group may merge into.
class CMergeIndex
{
public:
    using Groups = CTreeMap<int32_t, CAudioParamQueuedChange*>;

    ~CMergeIndex()
    {
        for (auto& node : m_params)
        {
            node.value->~Groups();
            poolFree(node.value);
        }
    }

    CAudioParamQueuedChange* find(CAudioParamQueuedChange* r) noexcept
    {
        Groups* const* groups = m_params.findValue(r->param);
        if (!groups)
            return nullptr;
        CAudioParamQueuedChange* const* found = (*groups)->findValue(r->change.group);
        return found ? *found : nullptr;
    }

    // A group-9999 record clears its parameter's entries; any other becomes the entry of its group. A
    // record that cannot be entered for lack of memory is simply not merged into later.
    void enter(CAudioParamQueuedChange* r) noexcept
    {
        auto* node = m_params.findOrInsert(r->param);
        if (!node)
            return;
        if (!node->value)
        {
            void* block = poolAlloc(sizeof(Groups));
            if (!block)
                return;
            node->value = new (block) Groups();
        }
        if (r->change.isSpecial())
        {
            node->value->clear();
            return;
        }
        // A later record of the group replaces the entry, so merges go to the newest one, as in
        // mergeChange.
        if (auto* entry = node->value->findOrInsert(r->change.group))
            entry->value = r;
    }

private:
    CTreeMap<CAudioParam*, Groups*> m_params;
};

} // namespace

void CAudioParamChangeList::mergeFrom(CAudioParamChangeList& other) noexcept
{
    if (!other.head)
        return;
    // An empty list takes the chain as it is, without merging the other list's records among
    // themselves.
    if (!head)
    {
        head = other.head;
        tail = other.tail;
        other.head = other.tail = nullptr;
        return;
    }
    CMergeIndex index;
    for (CAudioParamQueuedChange* r = head; r; r = r->next)
        index.enter(r);
    CAudioParamQueuedChange* s = other.head;
    other.head = other.tail = nullptr;
    while (s)
    {
        // Read first, because s is either deleted or has its link reset by append.
        CAudioParamQueuedChange* next = s->next;
        CAudioParamQueuedChange* target = s->change.isSpecial() ? nullptr : index.find(s);
        // An invalid record has lost its values and its count is 0, so it is appended instead of
        // merged.
        if (target && s->isValid() && target->merge(s->change))
        {
            delete s;
        }
        else
        {
            index.enter(s);
            append(s);
        }
        s = next;
    }
}

void CAudioParamChangeList::appendFrom(CAudioParamChangeList& other) noexcept
{
    // Going on with an empty list would set tail to null and lose this list's end.
    if (!other.head)
        return;
    if (head)
        tail->next = other.head;
    else
        head = other.head;
    tail = other.tail;
    other.head = other.tail = nullptr;
}

void CAudioParamChangeList::clear() noexcept
{
    while (head)
    {
        CAudioParamQueuedChange* next = head->next;
        delete head;
        head = next;
    }
    tail = nullptr;
}

} // namespace zek
