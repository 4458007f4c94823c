// Anti-denormal noise: the tiny signal that stands in for silence. A muted output is never exact zeros, so
// that the filters after it never decay into subnormal numbers, and no two generators of the module run in
// step, so that channels of silence never correlate.
// Threads: a generator's state belongs to its module (the thread that runs the graph); seeding takes the next
// value of the module-wide seed counter under its spin lock, so any thread may seed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace zek
{

struct CAntiDenormNoiseState
{
    uint64_t s0 = 0;
    uint64_t s1 = 0;
    uint64_t s2 = 0;
};

// One generator step (all arithmetic modulo 2^64); returns the 64-bit output. Inline: the wrapper runs it
// every four input samples.
inline uint64_t antiDenormNoiseStep(CAntiDenormNoiseState& st) noexcept
{
    const uint64_t m = (2 * st.s1 + 1) * st.s0;
    const uint64_t r = std::rotl(m, 32);
    st.s2 = st.s2 + 0xAAAAAAAAAAAAAAAAull + r;
    st.s1 = st.s1 + 0x5555555555555555ull + m;
    const uint64_t out = r ^ st.s1;
    st.s0 = m ^ st.s2;
    return out;
}

// Fills n doubles with u16 x 2^-57 - 2^-42, taking four 16-bit outputs per step, lowest bits first; the
// unused outputs of the last step are discarded. Nothing happens for n < 1.
void fillAntiDenormNoise(CAntiDenormNoiseState& state, double* out, int32_t n) noexcept;

// Gives a generator a state of its own: s0 = the next value of the module's seed counter (taken under its
// spin lock), s1 = s2 = 0, then five steps whose outputs are dropped.
void seedAntiDenormNoise(CAntiDenormNoiseState& state) noexcept;

// The same from a given seed value (the counter's new value), for callers that hold their own sequence.
void seedAntiDenormNoiseFrom(CAntiDenormNoiseState& state, uint64_t seed) noexcept;

} // namespace zek
