// Internal helpers of the generic FFT sources. Compiled once per instruction-set build: everything here lives
// in the build's own namespace, so no inline function of one build can stand in for another's.
#pragma once

#include "FftBuildConfig.h"

#include <cstddef>
#include <cstdint>

namespace zek::ZEK_FFT_NS
{

using V2 = double __attribute__((vector_size(16)));
#if ZEK_FFT_LANES == 4
using V = double __attribute__((vector_size(32)));
#else
using V = V2;
#endif
constexpr int kW = ZEK_FFT_LANES;

// Unaligned vector and scalar access.
inline V loadV(const double* p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeV(double* p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}
inline V splat(double x)
{
    return V{} + x;
}

// A complex value whose parts are T (a double, or one lane per value in a vector).
template<class T>
struct Cx
{
    T re, im;
};
template<class T>
inline Cx<T> operator+(Cx<T> a, Cx<T> b)
{
    return {a.re + b.re, a.im + b.im};
}
template<class T>
inline Cx<T> operator-(Cx<T> a, Cx<T> b)
{
    return {a.re - b.re, a.im - b.im};
}
// z + i*g and z - i*g, exact in the i-term.
template<class T>
inline Cx<T> addI(Cx<T> z, Cx<T> g)
{
    return {z.re - g.im, z.im + g.re};
}
template<class T>
inline Cx<T> subI(Cx<T> z, Cx<T> g)
{
    return {z.re + g.im, z.im - g.re};
}
template<class T>
inline Cx<T> scaleBy(Cx<T> z, T s)
{
    return {z.re * s, z.im * s};
}

// kW consecutive interleaved complex values as real and imaginary lanes, and back.
inline Cx<V> loadInterleavedAt(const double* p)
{
    const V a = loadV(p), b = loadV(p + kW);
#if ZEK_FFT_LANES == 4
    using I = __attribute__((vector_size(32))) long long;
    return {__builtin_shuffle(a, b, I{0, 2, 4, 6}), __builtin_shuffle(a, b, I{1, 3, 5, 7})};
#else
    using I = __attribute__((vector_size(16))) long long;
    return {__builtin_shuffle(a, b, I{0, 2}), __builtin_shuffle(a, b, I{1, 3})};
#endif
}
inline void storeInterleavedAt(double* p, Cx<V> z)
{
#if ZEK_FFT_LANES == 4
    using I = __attribute__((vector_size(32))) long long;
    storeV(p, __builtin_shuffle(z.re, z.im, I{0, 4, 1, 5}));
    storeV(p + kW, __builtin_shuffle(z.re, z.im, I{2, 6, 3, 7}));
#else
    using I = __attribute__((vector_size(16))) long long;
    storeV(p, __builtin_shuffle(z.re, z.im, I{0, 2}));
    storeV(p + kW, __builtin_shuffle(z.re, z.im, I{1, 3}));
#endif
}
// The lanes in reverse order.
inline V reverseLanesOf(V v)
{
#if ZEK_FFT_LANES == 4
    return __builtin_shuffle(v, (__attribute__((vector_size(32))) long long){3, 2, 1, 0});
#else
    return __builtin_shuffle(v, (__attribute__((vector_size(16))) long long){1, 0});
#endif
}
inline Cx<V> reverseLanesOf(Cx<V> z)
{
    return {reverseLanesOf(z.re), reverseLanesOf(z.im)};
}

inline Cx<double> loadCx(const double* p)
{
    return {p[0], p[1]};
}
inline void storeCx(double* p, Cx<double> z)
{
    p[0] = z.re;
    p[1] = z.im;
}

inline uint64_t align64(uint64_t x)
{
    return (x + 63) & ~uint64_t(63);
}
template<class T>
inline T* alignUp64(T* p)
{
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}
inline bool isAligned(const void* p, uintptr_t bytes)
{
    return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0;
}

// cos(2 pi m / L) and -sin(2 pi m / L) read from a quarter-wave sine table of order sineOrder, the quadrant
// folded in by symmetry; negations are 0 - x so that a zero entry is +0.
void readTwiddle(const double* sine, int sineOrder, int64_t L, int64_t m, double* cosine, double* negSine);

} // namespace zek::ZEK_FFT_NS

namespace zek::ZEK_FFT_NS
{

// One pass after the first of the block transform: its radix, the size s of the sub-transforms it combines,
// and whether it runs inside each 1024-value block of the work area (the 256-bit build's cache blocking).
struct BlockPass
{
    int radix;
    int64_t span;
    bool inBlock;
};

struct BlockPlan
{
    int firstRadix;
    int count; // passes after the first
    BlockPass passes[32];
};

// The build's pass plan for n = 2^K points (K >= 3); the twiddle table follows the same order.
BlockPlan makeBlockPlan(int64_t n);

constexpr int64_t kBlockRegion = 1024; // values per cache block of the 256-bit build

} // namespace zek::ZEK_FFT_NS
