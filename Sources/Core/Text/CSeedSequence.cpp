/*
 * Seeds are successive values of one atomic counter whose start is hashed from the time and three
 * addresses; before initSeedSequence has run, takeSeed simply counts up from 1.
 */
#include "CSeedSequence.h"

#include <cstddef>
#include <cstdlib>
#include <sys/time.h>

namespace zek
{

static_assert(offsetof(CSeedSequence, counter) == 8);

CSeedSequence g_seedSequence;

namespace
{

// splitmix64 finaliser: every input bit reaches every output bit.
uint64_t mix64(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

} // namespace

void initSeedSequence(CSeedSequence& seq) noexcept
{
    seq.block = static_cast<unsigned char*>(std::malloc(1));
    timeval tv{};
    gettimeofday(&tv, nullptr);
    unsigned char onStack = 0;
    // Each round folds one more value into the previous hash, so a difference in one address
    // changes the start even when the time is equal.
    uint64_t h = mix64(static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec));
    h = mix64(h ^ reinterpret_cast<uintptr_t>(seq.block));
    h = mix64(h ^ reinterpret_cast<uintptr_t>(&seq.block));
    h = mix64(h ^ reinterpret_cast<uintptr_t>(&onStack));
    seq.counter = h;
}

void destroySeedSequence(CSeedSequence& seq) noexcept
{
    std::free(seq.block);
    seq.block = nullptr;
}

uint64_t takeSeed(CSeedSequence& seq) noexcept
{
    // fetch_add returns the old value; adding 1 gives the value this call stored.
    return seq.counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace zek
