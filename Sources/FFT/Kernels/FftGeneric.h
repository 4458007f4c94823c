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
// z + i g forward, z - i g inverse (and the other way round), for any complex type with addI and subI.
template<bool Inv, class CT>
inline CT plusI(CT z, CT g)
{
    return Inv ? subI(z, g) : addI(z, g);
}
template<bool Inv, class CT>
inline CT minusI(CT z, CT g)
{
    return Inv ? addI(z, g) : subI(z, g);
}

// Two complex values (128 bits each) as the low and the high half of a 256-bit vector; one in the 128-bit
// builds.
inline V loadHalves(const double* lo, [[maybe_unused]] const double* hi)
{
#if ZEK_FFT_LANES == 4
    return V{lo[0], lo[1], hi[0], hi[1]};
#else
    return loadV(lo);
#endif
}
inline void storeHalves(double* lo, [[maybe_unused]] double* hi, V v)
{
    __builtin_memcpy(lo, &v, 16);
#if ZEK_FFT_LANES == 4
    __builtin_memcpy(hi, reinterpret_cast<const double*>(&v) + 2, 16);
#endif
}
inline V unpackLo(V a, V b)
{
#if ZEK_FFT_LANES == 4
    return __builtin_shufflevector(a, b, 0, 4, 2, 6);
#else
    return __builtin_shufflevector(a, b, 0, 2);
#endif
}
inline V unpackHi(V a, V b)
{
#if ZEK_FFT_LANES == 4
    return __builtin_shufflevector(a, b, 1, 5, 3, 7);
#else
    return __builtin_shufflevector(a, b, 1, 3);
#endif
}

// The complex values at p[0..kW-1] (each two doubles, given by pointers) as real and imaginary lanes in
// that order, with in-lane unpacks only.
inline Cx<V> gatherComplex(const double* const* p)
{
#if ZEK_FFT_LANES == 4
    const V a = loadHalves(p[0], p[2]), b = loadHalves(p[1], p[3]);
#else
    const V a = loadV(p[0]), b = loadV(p[1]);
#endif
    return {unpackLo(a, b), unpackHi(a, b)};
}
inline void scatterComplex(double* const* p, Cx<V> z)
{
    const V lo = unpackLo(z.re, z.im), hi = unpackHi(z.re, z.im);
#if ZEK_FFT_LANES == 4
    storeHalves(p[0], p[2], lo);
    storeHalves(p[1], p[3], hi);
#else
    storeV(p[0], lo);
    storeV(p[1], hi);
#endif
}

// kW consecutive interleaved complex values as real and imaginary lanes, and back.
inline Cx<V> loadInterleavedAt(const double* p)
{
    const double* at[kW];
    for (int l = 0; l < kW; ++l)
        at[l] = p + 2 * l;
    return gatherComplex(at);
}
inline void storeInterleavedAt(double* p, Cx<V> z)
{
    double* at[kW];
    for (int l = 0; l < kW; ++l)
        at[l] = p + 2 * l;
    scatterComplex(at, z);
}
// kW consecutive complex values in reverse order (lane l holds value kW - 1 - l), and back.
inline Cx<V> loadInterleavedReversedAt(const double* p)
{
    const double* at[kW];
    for (int l = 0; l < kW; ++l)
        at[l] = p + 2 * (kW - 1 - l);
    return gatherComplex(at);
}
inline void storeInterleavedReversedAt(double* p, Cx<V> z)
{
    double* at[kW];
    for (int l = 0; l < kW; ++l)
        at[l] = p + 2 * (kW - 1 - l);
    scatterComplex(at, z);
}

#if ZEK_FFT_LANES == 4
// --- 256-bit build: two complex values per vector (real, imaginary, real, imaginary), from two butterflies
// side by side. Every operation is lane-wise, so each value is formed as in any other layout.
using I4 = __attribute__((vector_size(32))) long long;
constexpr long long kSignBit = static_cast<long long>(0x8000000000000000ull);
struct C2
{
    V v;
};
inline C2 operator+(C2 a, C2 b)
{
    return {a.v + b.v};
}
inline C2 operator-(C2 a, C2 b)
{
    return {a.v - b.v};
}
inline V swapParts2(V v)
{
    return __builtin_shufflevector(v, v, 1, 0, 3, 2);
}
inline V flipSigns2(V v, I4 mask)
{
    return reinterpret_cast<V>(reinterpret_cast<I4>(v) ^ mask);
}
inline C2 addI(C2 z, C2 g)
{
    return {z.v + flipSigns2(swapParts2(g.v), I4{kSignBit, 0, kSignBit, 0})};
}
inline C2 subI(C2 z, C2 g)
{
    return {z.v + flipSigns2(swapParts2(g.v), I4{0, kSignBit, 0, kSignBit})};
}
inline C2 scaleBy(C2 z, double s)
{
    return {z.v * s};
}
inline C2 mulReal(C2 z, V c)
{
    return {z.v * c};
}
inline C2 load2(const double* p)
{
    return {loadV(p)};
}
inline void store2(double* p, C2 z)
{
    storeV(p, z.v);
}
// The low 128-bit halves of a and b, and the high halves.
inline V lowHalves(V a, V b)
{
    return __builtin_shufflevector(a, b, 0, 1, 4, 5);
}
inline V highHalves(V a, V b)
{
    return __builtin_shufflevector(a, b, 2, 3, 6, 7);
}
// (low value of a, low value of b) and (high value of a, high value of b).
inline C2 lowPair(C2 a, C2 b)
{
    return {lowHalves(a.v, b.v)};
}
inline C2 highPair(C2 a, C2 b)
{
    return {highHalves(a.v, b.v)};
}
#endif

template<class T>
inline Cx<T> mulReal(Cx<T> z, T c)
{
    return {z.re * c, z.im * c};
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
const BlockPlan& makeBlockPlan(int64_t n);

constexpr int64_t kBlockRegion = 1024; // values per cache block of the 256-bit build

} // namespace zek::ZEK_FFT_NS
