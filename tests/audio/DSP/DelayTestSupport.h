// Shared pieces of the delay and uniformer tests: a delay module on the engine with its five parameters,
// and the output of channel slot 0 gathered over many blocks.
#pragma once

#include "CModDelay.h"
#include "MeterTestSupport.h"

#include <cstdint>
#include <vector>

namespace zek::test
{

using DelayRig = MeterRig<CModDelayModule, CModDelayModule::kParamCount>;

// The first `samples` output samples of slot 0, in blocks of `block`; `between` runs before each block with
// the index of its first sample.
template<class TRig, class TBetween>
std::vector<double> collect(TRig& rig, int64_t samples, int32_t block, TBetween between)
{
    std::vector<double> out;
    out.reserve(size_t(samples));
    for (int64_t at = 0; at < samples; at += block)
    {
        between(at);
        const int32_t n = int32_t(samples - at < block ? samples - at : block);
        rig.block(n);
        const double* s = rig.sink().samples(0);
        out.insert(out.end(), s, s + n);
    }
    return out;
}

template<class TRig>
std::vector<double> collect(TRig& rig, int64_t samples, int32_t block = 256)
{
    return collect(rig, samples, block, [](int64_t) {});
}

// Where the single non-zero sample of an impulse response sits (-1: none, -2: more than one).
inline int64_t impulseAt(const std::vector<double>& out)
{
    int64_t at = -1;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0.0)
        {
            if (at >= 0)
                return -2;
            at = int64_t(i);
        }
    return at;
}

// A deterministic broadband test signal in [-1, 1).
inline double noise(int64_t i)
{
    uint64_t x = uint64_t(i) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return double(x >> 11) / double(1ull << 52) - 1.0;
}

} // namespace zek::test
