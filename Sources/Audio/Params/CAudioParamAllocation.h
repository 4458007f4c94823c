// The binding of one process to one parameter: which groups and elements the process reads, and the flag and
// group mask through which the audio thread tells it that a concerning change arrived.
//
// The records live in the collector's pool and are linked into their parameter's list (prev/next; next also
// links the pool's free list). Everything here runs on the audio thread while it applies the changes taken
// at a chunk start: no allocation, no lock beyond what the caller holds.
//
// A binding the audio thread makes or drops while another thread holds the collector's allocation lock
// waits in the collector's deferred list (nextDeferred) for a later block: a record that waits to join comes
// from the framework's pool (fromPool), one that waits to leave stays in its parameter's list with its flag
// and mask pointers cleared, so that no change reaches the process that dropped it.
#pragma once

#include "CAudioParamChange.h"

#include <cstdint>

namespace zek
{

class CAudioParam;
class CAudioParamStorage;

struct CAudioParamAllocation
{
    CAudioParam* param = nullptr;
    uint8_t* updateFlag = nullptr; // the process's parameters-changed flag; set to 1 by a concerning change
    uint32_t* groupMask = nullptr; // the process's group mask; concerning changes OR their group bit in
    int32_t groupFilter = -1;      // the process's group, or -1 for every group
    int32_t elementFilter = -1;    // the process's element, or -1 for every element
    CAudioParamAllocation* prev = nullptr;
    CAudioParamAllocation* next = nullptr;

    enum Deferred : uint8_t
    {
        kNotDeferred = 0,
        kJoins = 1,  // bound, not yet in its parameter's list
        kLeaves = 2, // dropped, still in its parameter's list
    };
    uint8_t deferred = kNotDeferred;
    uint8_t fromPool = 0; // a single record of the framework's pool, not one of the collector's blocks
    CAudioParamAllocation* nextDeferred = nullptr;

    // Whether a change reaches the process: a group-9999 change reaches every process; a change of another
    // group only when it is the process's group, or when it is group 0 of a single-group parameter; then,
    // for a process bound to one element, only a change whose run holds that element (to the group's end
    // for a change that ends the group), or element 0 of a single-element parameter.
    bool isConcernedBy(const CAudioParamChange& change) const noexcept;

    // The mask bit of a change's group: 1 << group for groups 0 to 31; every bit for group 9999 and for
    // groups beyond the mask.
    static uint32_t maskOf(int32_t group) noexcept;

    // For every record of the list from head on that the change concerns: the update flag becomes 1 and the
    // group's bit is ORed into the mask. The process clears both after it has read the new values, so a
    // group changed earlier in the same chunk is never lost.
    static void notifyAll(CAudioParamAllocation* head, const CAudioParamChange& change) noexcept;
};

// The audio-side step for one queued change: applies it to the parameter's audio values and tells the
// processes bound to the parameter. A change that the storage ignores (layout mismatch) still reaches them.
void applyAudioChange(CAudioParamStorage& values, CAudioParamAllocation* allocations,
                      const CAudioParamChange& change) noexcept;

} // namespace zek
