// Shared helpers of the FFT tests: a long-double reference transform, aligned buffers and the dispatch
// levels this processor can run.
#pragma once

#include "Fft.h"
#include "FftAlloc.h"
#include "FftCpu.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zek::test
{

using LComplex = std::complex<long double>;

// In-place radix-2 complex FFT in long double; sign -1 forward, +1 inverse (unscaled).
inline void referenceFft(std::vector<LComplex>& a, int sign)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const long double pi = 3.141592653589793238462643383279502884L;
    for (size_t len = 2; len <= n; len <<= 1)
    {
        std::vector<LComplex> w(len / 2);
        for (size_t k = 0; k < len / 2; ++k)
        {
            const long double angle = 2 * pi * static_cast<long double>(k) / static_cast<long double>(len);
            w[k] = LComplex(cosl(angle), sign * sinl(angle));
        }
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const LComplex u = a[i + k], v = a[i + k + len / 2] * w[k];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// Forward real transform of x in Perm packing, in long double.
inline std::vector<long double> referenceForward(const std::vector<double>& x)
{
    const size_t n = x.size();
    std::vector<LComplex> a(x.begin(), x.end());
    referenceFft(a, -1);
    std::vector<long double> perm(n);
    perm[0] = a[0].real();
    if (n == 1)
        return perm;
    perm[1] = a[n / 2].real();
    for (size_t k = 1; k < n / 2; ++k)
    {
        perm[2 * k] = a[k].real();
        perm[2 * k + 1] = a[k].imag();
    }
    return perm;
}

// Inverse real transform (unscaled) of a Perm spectrum, in long double.
inline std::vector<long double> referenceInverse(const std::vector<double>& perm)
{
    const size_t n = perm.size();
    if (n == 1)
        return {perm[0]};
    std::vector<LComplex> a(n);
    a[0] = perm[0];
    a[n / 2] = perm[1];
    for (size_t k = 1; k < n / 2; ++k)
    {
        a[k] = LComplex(perm[2 * k], perm[2 * k + 1]);
        a[n - k] = std::conj(a[k]);
    }
    referenceFft(a, +1);
    std::vector<long double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = a[i].real();
    return x;
}

// Largest error against the reference, in units of the last place of the largest reference value.
inline double errorUlps(const double* got, const std::vector<long double>& ref)
{
    long double largest = 0, worst = 0;
    for (size_t i = 0; i < ref.size(); ++i)
    {
        largest = std::max(largest, fabsl(ref[i]));
        worst = std::max(worst, fabsl(static_cast<long double>(got[i]) - ref[i]));
    }
    if (largest == 0)
        return worst == 0 ? 0.0 : INFINITY;
    return static_cast<double>(worst / (largest * 0x1p-52L));
}

inline std::vector<double> randomSignal(size_t n, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(rng);
    return x;
}

// A buffer of doubles at a 64-byte boundary plus an offset in doubles (1 makes it only 8-byte aligned).
class AlignedDoubles
{
public:
    AlignedDoubles(size_t count, size_t offsetDoubles = 0) : storage_(count + offsetDoubles + 16)
    {
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
        data_ = reinterpret_cast<double*>(((base + 63) & ~uintptr_t(63))) + offsetDoubles;
    }
    double* data() { return data_; }
    double& operator[](size_t i) { return data_[i]; }

private:
    std::vector<double> storage_;
    double* data_;
};

// The dispatch levels this processor runs, each with the processor type code that selects it.
struct LevelCode
{
    int level;
    int code;
};

inline std::vector<LevelCode> runnableLevels()
{
    __builtin_cpu_init();
    std::vector<LevelCode> levels;
    if (__builtin_cpu_supports("sse3"))
        levels.push_back({1, 32});
    if (__builtin_cpu_supports("ssse3"))
        levels.push_back({2, 33});
    if (__builtin_cpu_supports("sse4.1"))
        levels.push_back({3, 38});
    if (__builtin_cpu_supports("avx"))
        levels.push_back({4, 70});
    return levels;
}

// Selects a level for the lifetime of the object and restores the previous one.
class ScopedLevel
{
public:
    explicit ScopedLevel(int code) : saved_(fftDispatchLevel) { cpuSelectLevelByCode(code); }
    ~ScopedLevel() { fftDispatchLevel = saved_; }

private:
    int32_t saved_;
};

// A set-up record of one order and flag with its memory, built through the public entries.
class SpecHolder
{
public:
    SpecHolder(int order, int flag)
    {
        int32_t specSize = 0, bufSize = 0;
        status_ = fftGetSizeReal(order, flag, 1, &specSize, &bufSize, &workSize_);
        if (status_ != kFftOk)
            return;
        specMem_.resize(specSize);
        std::vector<uint8_t> specBuf(bufSize);
        status_ = fftInitReal(&spec_, order, flag, 1, specMem_.data(), bufSize ? specBuf.data() : nullptr);
        work_.resize(workSize_ > 0 ? workSize_ : 1);
    }
    int32_t status() const { return status_; }
    const FftSpecReal* spec() const { return spec_; }
    uint8_t* work() { return workSize_ > 0 ? work_.data() : nullptr; }

private:
    int32_t status_ = 0;
    int32_t workSize_ = 0;
    std::vector<uint8_t> specMem_;
    std::vector<uint8_t> work_;
    FftSpecReal* spec_ = nullptr;
};

} // namespace zek::test
