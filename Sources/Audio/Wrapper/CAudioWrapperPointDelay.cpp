/*
 * Stores all points in one flat array, a slice of kCapacity per parameter, addressed through each
 * ring's head and count. m_nextDue caches the earliest waiting frame, so popDue can leave without
 * scanning; push lowers it, and popDue recomputes it after a removal.
 */
#include "CAudioWrapperPointDelay.h"

namespace zek
{

bool CAudioWrapperPointDelay::reserve(int32_t count) noexcept
{
    m_count = 0;
    m_nextDue = kNone;
    m_points.clear();
    m_rings.clear();
    if (count <= 0)
        return true;
    if (!m_points.reserve(count * kCapacity) || !m_rings.reserve(count))
        return false;
    m_points.setCount(count * kCapacity);
    for (int32_t i = 0; i < count; ++i)
        m_rings.add(Ring{});
    // Set last, so that after a failed reserve the count is 0 and push refuses every index.
    m_count = count;
    return true;
}

bool CAudioWrapperPointDelay::push(int32_t index, int64_t due, double value, int32_t offset) noexcept
{
    if (index < 0 || index >= m_count)
        return false;
    Ring& r = m_rings[index];
    if (r.count > 0)
    {
        Point& last = at(index, r.count - 1);
        if (last.value == value)
            return false;
        // Raising due keeps each ring sorted, which lets popDue look at first points only: after
        // 500, a point due at 480 waits until 500.
        if (due < last.due)
            due = last.due;
        if (r.count == kCapacity)
        {
            // The due frame and order stay, so m_nextDue remains valid.
            last.value = value;
            last.offset = offset;
            return true;
        }
    }
    at(index, r.count) = Point{due, m_order++, value, offset};
    ++r.count;
    if (due < m_nextDue)
        m_nextDue = due;
    return true;
}

double CAudioWrapperPointDelay::lastWaiting(int32_t index) const noexcept
{
    return waiting(index) ? at(index, m_rings[index].count - 1).value : 0.0;
}

bool CAudioWrapperPointDelay::popDue(int64_t now, int32_t* index, double* value, int32_t* offset) noexcept
{
    // popAny passes kNone, which gets past this test even when nothing waits; the scan then finds
    // no ring and returns false.
    if (m_nextDue > now)
        return false;
    // The parameter whose first point is the earliest; the first queued among equals.
    int32_t found = -1;
    for (int32_t i = 0; i < m_count; ++i)
    {
        if (m_rings[i].count == 0)
            continue;
        const Point& p = at(i, 0);
        if (found < 0 || p.due < at(found, 0).due ||
            (p.due == at(found, 0).due && p.order < at(found, 0).order))
            found = i;
    }
    if (found < 0)
    {
        m_nextDue = kNone;
        return false;
    }
    Ring& r = m_rings[found];
    *index = found;
    *value = at(found, 0).value;
    *offset = at(found, 0).offset;
    r.head = (r.head + 1) % kCapacity;
    --r.count;
    findNextDue();
    return true;
}

void CAudioWrapperPointDelay::findNextDue() noexcept
{
    m_nextDue = kNone;
    for (int32_t i = 0; i < m_count; ++i)
    {
        if (m_rings[i].count > 0 && at(i, 0).due < m_nextDue)
            m_nextDue = at(i, 0).due;
    }
}

void CAudioWrapperPointDelay::clear() noexcept
{
    for (Ring& r : m_rings)
        r = Ring{};
    m_nextDue = kNone;
}

} // namespace zek
