// The module's seed sequence: random generators take their seeds from one shared counter, so that no two
// generators of a process start alike, and two processes start from different counters.
#pragma once

#include <atomic>
#include <cstdint>

namespace zek
{

struct CSeedSequence
{
    // A free word, so that the counter stays at offset 8, where the render tools of other builds find it
    // (bench/product/ProductRender.cpp).
    uint64_t spare = 0;
    // Taken by one atomic increment, so that a thread taking a seed (the audio thread's noise generators
    // among them) never waits for another.
    std::atomic<uint64_t> counter{0};
    // A one-byte block whose address enters the start value; from the system allocator, since it is
    // returned after the memory pools are gone.
    unsigned char* block = nullptr;
};

static_assert(sizeof(std::atomic<uint64_t>) == 8);

// The counter starts from a 64-bit mix of the time of day and of three addresses (the block, the field
// holding it, and one on the caller's stack).
void initSeedSequence(CSeedSequence& seq) noexcept;
// Returns the block; the sequence keeps its counter.
void destroySeedSequence(CSeedSequence& seq) noexcept;
// Increments the counter and returns the new value.
uint64_t takeSeed(CSeedSequence& seq) noexcept;

// The module's sequence.
extern CSeedSequence g_seedSequence;

} // namespace zek
