/*
 * Writes tiny pseudo-random values centred on zero and seeds the caller-held state that each
 * generator step advances.
 */
#include "CAntiDenormNoise.h"

#include "CSeedSequence.h"

namespace zek
{

void fillAntiDenormNoise(CAntiDenormNoiseState& state, double* out, int32_t n) noexcept
{
    // u16 x 2^-57 - 2^-42: magnitudes near 2^-42, far above the subnormal range, far below audibility.
    constexpr double kScale = 0x1p-57;
    // Half the 65536 x 2^-57 span: 0 maps to -2^-42, 65535 to 2^-42 - 2^-57.
    constexpr double kOffset = 0x1p-42;
    int32_t i = 0;
    while (i < n)
    {
        uint64_t bits = antiDenormNoiseStep(state);
        for (int k = 0; k < 4 && i < n; ++k, ++i)
        {
            out[i] = static_cast<double>(bits & 0xFFFFu) * kScale - kOffset;
            bits >>= 16;
        }
    }
}

void seedAntiDenormNoiseFrom(CAntiDenormNoiseState& state, uint64_t seed) noexcept
{
    state.s0 = seed;
    state.s1 = 0;
    state.s2 = 0;
    // With s1 at 0, the first step's m is the bare seed; further steps mix it through all three
    // words.
    for (int i = 0; i < 5; ++i)
        antiDenormNoiseStep(state);
}

void seedAntiDenormNoise(CAntiDenormNoiseState& state) noexcept
{
    seedAntiDenormNoiseFrom(state, takeSeed(g_seedSequence));
}

} // namespace zek
