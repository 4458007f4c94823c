/*
 * Decides which bound processes a change reaches and marks them through their flag and mask
 * pointers, after the storage has taken the change.
 */
#include "CAudioParamAllocation.h"

#include "CAudioParamStorage.h"

namespace zek
{

bool CAudioParamAllocation::isConcernedBy(const CAudioParamChange& c) const noexcept
{
    if (c.isSpecial())
        return true;
    if (groupFilter != -1 && groupFilter != c.group && !(c.layout.singleGroup && c.group == 0))
        return false;
    if (elementFilter == -1 || (c.layout.singleElement && c.first == 0))
        return true;
    if (elementFilter < c.first)
        return false;
    // The sum is 64-bit because first + count may pass INT32_MAX. With first 4 and count 3,
    // filters 4 to 6 match; 7 matches only when toEnd is set.
    return c.toEnd || int64_t(elementFilter) < int64_t(c.first) + c.count;
}

uint32_t CAudioParamAllocation::maskOf(int32_t group) noexcept
{
    // The range test guards the shift, which is undefined for negative counts or 32 and more.
    // Group 5 gives 0x20.
    return group >= 0 && group < 32 ? 1u << group : 0xFFFFFFFFu;
}

void CAudioParamAllocation::notifyAll(CAudioParamAllocation* head, const CAudioParamChange& change) noexcept
{
    const uint32_t bit = maskOf(change.group);
    for (CAudioParamAllocation* a = head; a; a = a->next)
    {
        if (!a->isConcernedBy(change))
            continue;
        if (a->updateFlag)
            *a->updateFlag = 1;
        if (a->groupMask)
            *a->groupMask |= bit;
    }
}

void applyAudioChange(CAudioParamStorage& values, CAudioParamAllocation* allocations,
                      const CAudioParamChange& change) noexcept
{
    values.applyChange(change);
    CAudioParamAllocation::notifyAll(allocations, change);
}

} // namespace zek
