// The module's seed sequence: random generators take their seeds from one shared counter, so that no two
// generators of a process start alike, and two processes start from different counters.
#pragma once

#include "CSpinLock.h"

#include <cstdint>

namespace zek
{

struct CSeedSequence
{
    CSpinLock lock;
    uint64_t counter = 0;
    // A one-byte block whose address enters the start value; from the system allocator, since it is
    // returned after the memory pools are gone.
    unsigned char* block = nullptr;
};

// The counter starts from a 64-bit mix of the time of day and of three addresses (the block, the field
// holding it, and one on the caller's stack).
void initSeedSequence(CSeedSequence& seq) noexcept;
// Returns the block; the sequence keeps its counter.
void destroySeedSequence(CSeedSequence& seq) noexcept;
// Increments the counter under the lock and returns the new value.
uint64_t takeSeed(CSeedSequence& seq) noexcept;

// The module's sequence.
extern CSeedSequence g_seedSequence;

} // namespace zek
