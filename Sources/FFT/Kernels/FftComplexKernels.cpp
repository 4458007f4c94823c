// Straight-line complex kernels of 1 to 32 points (the 256-bit build: other decompositions from 8 points on,
// and 64 points). Every value is formed by a fixed grouping, so each kernel's last bits are defined.
#include "FftGeneric.h"
#include "FftKernels.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

// A complex value as one 128-bit vector (real part, imaginary part): each complex addition is one vector
// operation; multiplications by i are an exchange of the parts and a sign flip, both exact.
using I2 = __attribute__((vector_size(16))) long long;
struct Cv
{
    V2 v;
};
inline Cv operator+(Cv a, Cv b)
{
    return {a.v + b.v};
}
inline Cv operator-(Cv a, Cv b)
{
    return {a.v - b.v};
}
inline V2 swapParts(V2 v)
{
    return __builtin_shufflevector(v, v, 1, 0);
}
inline V2 flipSigns(V2 v, I2 mask)
{
    return reinterpret_cast<V2>(reinterpret_cast<I2>(v) ^ mask);
}
constexpr long long kSign = static_cast<long long>(0x8000000000000000ull);
// z + i g = (z.re - g.im, z.im + g.re) and z - i g = (z.re + g.im, z.im - g.re).
inline Cv addI(Cv z, Cv g)
{
    return {z.v + flipSigns(swapParts(g.v), I2{kSign, 0})};
}
inline Cv subI(Cv z, Cv g)
{
    return {z.v + flipSigns(swapParts(g.v), I2{0, kSign})};
}
inline Cv scaleBy(Cv z, double s)
{
    return {z.v * s};
}

using kernels32::kS32;
constexpr double kT = 0.7071067811865476;

// A rotation factor as the lanes of the vectors (cos, cos) and (sin, -sin); -sin is +0 where sin is 0. The
// tables hold plain doubles, which every compiler evaluates as constants; the kernels load them as vectors.
struct Factor
{
    alignas(16) double c[2];
    alignas(16) double s[2];
};
inline V2 loadPair(const double* p)
{
    V2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// Cosine and sine of 2 pi m / 32 as a factor pair; zeros it produces are +0.
constexpr Factor makeFactor32(int m)
{
    const kernels32::CosSin t = kernels32::cosSin32(m);
    return {{t.c, t.c}, {t.s, 0.0 - t.s}};
}

template<int Count, Factor (*Make)(int)>
struct FactorTable
{
    Factor f[Count];
    constexpr FactorTable()
    {
        for (int m = 0; m < Count; ++m)
            f[m] = Make(m);
    }
};
constexpr FactorTable<32, makeFactor32> kFactors32;

inline const Factor& factor32(int m)
{
    return kFactors32.f[m];
}

// Multiplication by e^(-i theta) (forward) or e^(+i theta) (inverse), each product rounded before the sum.
template<bool Inv>
Cv rotate(Cv z, const Factor& f)
{
    const V2 c = loadPair(f.c), s = loadPair(f.s);
    if constexpr (Inv)
        return {z.v * c - swapParts(z.v) * s};
    else
        return {z.v * c + swapParts(z.v) * s};
}

// The 4-point step: Y1 = b - i d, Y3 = b + i d forward.
template<bool Inv, class T>
void step4(T y0, T y1, T y2, T y3, T* Y, int stride)
{
    const T a = y0 + y2, b = y0 - y2, c = y1 + y3, d = y1 - y3;
    Y[0] = a + c;
    Y[2 * stride] = a - c;
    Y[stride] = minusI<Inv>(b, d);
    Y[3 * stride] = plusI<Inv>(b, d);
}

// The 8-point butterfly with the products by t formed once.
template<bool Inv, class T>
void butterfly8(const T* y, int inStride, T* Y, int outStride)
{
    const T sum04 = y[0] + y[4 * inStride], dif04 = y[0] - y[4 * inStride];
    const T sum15 = y[inStride] + y[5 * inStride], dif15 = y[inStride] - y[5 * inStride];
    const T sum26 = y[6 * inStride] + y[2 * inStride], dif62 = y[6 * inStride] - y[2 * inStride];
    const T sum37 = y[7 * inStride] + y[3 * inStride], dif73 = y[7 * inStride] - y[3 * inStride];
    const T e0 = sum04 + sum26, e2 = sum04 - sum26, o0 = sum37 + sum15, o2 = sum37 - sum15;
    Y[0] = e0 + o0;
    Y[4 * outStride] = e0 - o0;
    const T t73 = scaleBy(dif73, kT), t15 = scaleBy(dif15, kT);
    const T p = t73 + t15, q = t73 - t15;
    const T f1 = dif62 + q, f2 = q - dif62, w1 = dif04 + p, w2 = dif04 - p;
    Y[2 * outStride] = plusI<Inv>(e2, o2);
    Y[6 * outStride] = minusI<Inv>(e2, o2);
    Y[1 * outStride] = plusI<Inv>(w1, f1);
    Y[7 * outStride] = minusI<Inv>(w1, f1);
    Y[3 * outStride] = plusI<Inv>(w2, f2);
    Y[5 * outStride] = minusI<Inv>(w2, f2);
}

// 8 points as a radix-2 step over two 4-point steps with full rotations (256-bit build).
template<bool Inv>
void wide8(const Cv* x, Cv* X)
{
    Cv A[4], B[4];
    step4<Inv>(x[0], x[2], x[4], x[6], A, 1);
    step4<Inv>(x[1], x[3], x[5], x[7], B, 1);
    for (int k = 0; k < 4; ++k)
    {
        const Cv b = rotate<Inv>(B[k], factor32(4 * k));
        X[k] = A[k] + b;
        X[k + 4] = A[k] - b;
    }
}

// 16 points in split radix: an 8-point butterfly on the sums, the odd outputs with real factors.
template<bool Inv>
void split16(const Cv* x, Cv* X)
{
    Cv s[8], d[4], mm[8];
    for (int k = 0; k < 8; ++k)
        s[k] = x[k] + x[k + 8];
    for (int k = 0; k < 4; ++k)
        d[k] = x[k] - x[k + 8];
    for (int k = 4; k < 8; ++k)
        mm[k] = x[k + 8] - x[k];
    const Cv sum04 = s[0] + s[4], sum26 = s[2] + s[6], sum15 = s[1] + s[5], sum37 = s[3] + s[7];
    const Cv e0 = sum04 + sum26, e2 = sum04 - sum26, o0 = sum37 + sum15, o2 = sum37 - sum15;
    X[0] = e0 + o0;
    X[8] = e0 - o0;
    X[4] = plusI<Inv>(e2, o2);
    X[12] = minusI<Inv>(e2, o2);
    const Cv alpha = scaleBy(s[1] - s[5], kT), beta = scaleBy(s[3] - s[7], kT);
    const Cv sigma = alpha + beta, delta = alpha - beta;
    const Cv d26 = s[2] - s[6], d04 = s[0] - s[4];
    const Cv g = d26 + sigma, h = d26 - sigma, w = d04 + delta, r = d04 - delta;
    X[2] = minusI<Inv>(w, g);
    X[14] = plusI<Inv>(w, g);
    X[6] = plusI<Inv>(r, h);
    X[10] = minusI<Inv>(r, h);
    const double S2 = kS32[2], S6 = kS32[6];
    const Cv a1 = scaleBy(d[1], S6) + scaleBy(mm[5], S2), a3 = scaleBy(d[3], S2) + scaleBy(mm[7], S6);
    const Cv tm6 = scaleBy(mm[6], kT), td2 = scaleBy(d[2], kT);
    const Cv a2 = tm6 + td2, b2 = tm6 - td2;
    const Cv b1 = scaleBy(mm[5], S6) - scaleBy(d[1], S2), b3 = scaleBy(mm[7], S2) - scaleBy(d[3], S6);
    const Cv P = d[0] + a2, Q = d[0] - a2, U = a1 + a3, Vv = a3 - a1;
    const Cv P2 = mm[4] + b2, Q2 = mm[4] - b2, U2 = b1 + b3, V2v = b1 - b3;
    X[1] = plusI<Inv>(P + U, P2 + U2);
    X[15] = minusI<Inv>(P + U, P2 + U2);
    X[7] = plusI<Inv>(P - U, U2 - P2);
    X[9] = minusI<Inv>(P - U, U2 - P2);
    X[3] = plusI<Inv>(Q - V2v, Vv - Q2);
    X[13] = minusI<Inv>(Q - V2v, Vv - Q2);
    X[5] = plusI<Inv>(Q + V2v, Q2 + Vv);
    X[11] = minusI<Inv>(Q + V2v, Q2 + Vv);
}

// 16 points as 4 x 4 with full rotations (256-bit build).
template<bool Inv>
void wide16(const Cv* x, Cv* X)
{
    Cv y[4][4];
    for (int k = 0; k < 4; ++k)
    {
        const Cv a = x[k] + x[k + 8], b = x[k + 4] + x[k + 12], c = x[k] - x[k + 8], e = x[k + 4] - x[k + 12];
        y[0][k] = a + b;
        y[2][k] = a - b;
        y[1][k] = minusI<Inv>(c, e);
        y[3][k] = plusI<Inv>(c, e);
    }
    y[0][1] = rotate<Inv>(y[0][1], factor32(0));
    for (int q = 1; q < 4; ++q)
        for (int k = 1; k < 4; ++k)
            y[q][k] = rotate<Inv>(y[q][k], factor32(2 * q * k));
    for (int q = 0; q < 4; ++q)
        step4<Inv>(y[q][0], y[q][1], y[q][2], y[q][3], X + q, 4);
}

// 32 points as 4 x 8; the 256-bit build rotates y(0,1) and y(2,4) fully where the others are exact.
template<bool Inv, bool Wide>
void dif32(const Cv* x, Cv* X)
{
    Cv y[4][8];
    for (int k = 0; k < 8; ++k)
    {
        const Cv a = x[k] + x[k + 16], b = x[k + 8] + x[k + 24], c = x[k] - x[k + 16],
                 e = x[k + 8] - x[k + 24];
        y[0][k] = a + b;
        y[2][k] = a - b;
        y[1][k] = minusI<Inv>(c, e);
        y[3][k] = plusI<Inv>(c, e);
    }
    for (int q = 1; q < 4; ++q)
        for (int k = 1; k < 8; ++k)
        {
            if (!Wide && q == 2 && k == 4)
            {
                y[2][4] = {flipSigns(swapParts(y[2][4].v), Inv ? I2{kSign, 0} : I2{0, kSign})};
                continue;
            }
            y[q][k] = rotate<Inv>(y[q][k], factor32(q * k));
        }
    if (Wide)
        y[0][1] = rotate<Inv>(y[0][1], factor32(0));
    for (int q = 0; q < 4; ++q)
        butterfly8<Inv>(y[q], 1, X + q, 4);
}

// Loads n values, optionally scaling them (input scaling), runs the transform, optionally scales the
// outputs (output scaling) and stores. Reading everything first makes src == dst safe.
template<int n, void (*Fn)(const Cv*, Cv*)>
inline void runKernel(const double* src, double* dst, double inScale, double outScale, bool scaleIn,
                      bool scaleOut)
{
    Cv x[n], X[n];
    for (int k = 0; k < n; ++k)
    {
        __builtin_memcpy(&x[k].v, src + 2 * k, sizeof(V2));
        if (scaleIn)
            x[k] = scaleBy(x[k], inScale);
    }
    Fn(x, X);
    for (int k = 0; k < n; ++k)
    {
        const Cv out = scaleOut ? scaleBy(X[k], outScale) : X[k];
        __builtin_memcpy(dst + 2 * k, &out.v, sizeof(V2));
    }
}

template<bool Inv>
void any4(const Cv* x, Cv* X)
{
    step4<Inv>(x[0], x[1], x[2], x[3], X, 1);
}
template<bool Inv>
void narrow8(const Cv* x, Cv* X)
{
    butterfly8<Inv>(x, 1, X, 1);
}
template<bool Inv>
void any8(const Cv* x, Cv* X)
{
    if constexpr (cfg::kWideKernels)
        wide8<Inv>(x, X);
    else
        narrow8<Inv>(x, X);
}
template<bool Inv>
void any16(const Cv* x, Cv* X)
{
    if constexpr (cfg::kWideKernels)
        wide16<Inv>(x, X);
    else
        split16<Inv>(x, X);
}
template<bool Inv>
void any32(const Cv* x, Cv* X)
{
    dif32<Inv, cfg::kWideKernels>(x, X);
}

void two(const Cv* x, Cv* X)
{
    X[0] = x[0] + x[1];
    X[1] = x[0] - x[1];
}

#if ZEK_FFT_LANES == 4
// --- 256-bit build: the kernels of 16 to 64 points on two complex values per vector (C2).
// sin(2 pi j / 64), j = 0..16; entries 2 and 3 one unit in the last place below the nearest double.
constexpr double kS64[17] = {0.0,
                             0.0980171403295606,
                             0.19509032201612825,
                             0.29028467725446233,
                             0.3826834323650898,
                             0.47139673682599764,
                             0.5555702330196022,
                             0.6343932841636455,
                             0.7071067811865476,
                             0.773010453362737,
                             0.8314696123025452,
                             0.881921264348355,
                             0.9238795325112867,
                             0.9569403357322088,
                             0.9807852804032304,
                             0.9951847266721969,
                             1.0};

constexpr Factor makeFactor64(int m)
{
    const int q = (m / 16) & 3, j = m % 16;
    double c, s;
    switch (q)
    {
        case 0:
            c = kS64[16 - j];
            s = kS64[j];
            break;
        case 1:
            c = 0.0 - kS64[j];
            s = kS64[16 - j];
            break;
        case 2:
            c = 0.0 - kS64[16 - j];
            s = 0.0 - kS64[j];
            break;
        default:
            c = kS64[j];
            s = 0.0 - kS64[16 - j];
            break;
    }
    return {{c, c}, {s, 0.0 - s}};
}

// The lanes of two factors side by side, loaded as vectors by the kernels (as Factor).
struct Factor2
{
    alignas(32) double c[4];
    alignas(32) double s[4];
};
constexpr Factor2 pairFactors(const Factor& a, const Factor& b)
{
    return {{a.c[0], a.c[1], b.c[0], b.c[1]}, {a.s[0], a.s[1], b.s[0], b.s[1]}};
}

template<bool Inv>
inline C2 rotate2(C2 z, const Factor2& f)
{
    const V c = loadV(f.c), s = loadV(f.s);
    if constexpr (Inv)
        return {z.v * c - swapParts2(z.v) * s};
    else
        return {z.v * c + swapParts2(z.v) * s};
}
// Rotates only the high value; the low one passes unchanged.
template<bool Inv>
inline C2 rotateHigh2(C2 z, const Factor2& f)
{
    return {__builtin_shufflevector(z.v, rotate2<Inv>(z, f).v, 0, 1, 6, 7)};
}

// Factors of values (a, a + 1) at column c of the 8 x 8 kernel: angles 2 pi a c / 64.
struct Factor2Table64
{
    Factor2 f[4][8];
    constexpr Factor2Table64() : f{}
    {
        for (int ap = 0; ap < 4; ++ap)
            for (int c = 0; c < 8; ++c)
                f[ap][c] = pairFactors(makeFactor64(2 * ap * c), makeFactor64((2 * ap + 1) * c));
    }
};
constexpr Factor2Table64 kPairFactors64;

// Factors of values (k, k + 1) in row q of a 4 x K kernel of n points: angles 2 pi q k / n.
template<int K>
struct Factor2TableRows
{
    Factor2 f[4][K / 2];
    constexpr Factor2TableRows() : f{}
    {
        for (int q = 0; q < 4; ++q)
            for (int kp = 0; kp < K / 2; ++kp)
                f[q][kp] =
                    pairFactors(makeFactor32(q * 2 * kp * (8 / K)), makeFactor32(q * (2 * kp + 1) * (8 / K)));
    }
};
constexpr Factor2TableRows<8> kPairFactors32;
constexpr Factor2TableRows<4> kPairFactors16;

// The 64-point kernel with the butterflies of columns a, a + 1 (first pass) and c, c + 1 (second pass) side
// by side.
template<bool Inv>
void paired64(const double* src, double* dst, double scale, bool scaleIn)
{
    C2 x[32];
    for (int i = 0; i < 32; ++i)
    {
        x[i] = load2(src + 4 * i);
        if (scaleIn)
            x[i] = scaleBy(x[i], scale);
    }
    C2 G[4][8]; // G[ap][c] = (F[2ap][c], F[2ap+1][c]) after the twiddle step
    for (int ap = 0; ap < 4; ++ap)
    {
        butterfly8<Inv>(x + ap, 4, G[ap], 1);
        // Column a = 0 passes unchanged, a = 1 is rotated from c = 0 on, the others from c = 1 on.
        for (int c = 0; c < 8; ++c)
        {
            if (ap == 0)
                G[0][c] = rotateHigh2<Inv>(G[0][c], kPairFactors64.f[0][c]);
            else if (c > 0)
                G[ap][c] = rotate2<Inv>(G[ap][c], kPairFactors64.f[ap][c]);
        }
    }
    for (int cp = 0; cp < 4; ++cp)
    {
        C2 y[8], Y[8];
        for (int ap = 0; ap < 4; ++ap)
        {
            y[2 * ap] = lowPair(G[ap][2 * cp], G[ap][2 * cp + 1]);
            y[2 * ap + 1] = highPair(G[ap][2 * cp], G[ap][2 * cp + 1]);
        }
        butterfly8<Inv>(y, 1, Y, 1);
        for (int d = 0; d < 8; ++d)
            store2(dst + 2 * (2 * cp + 8 * d), Y[d]);
    }
}

// The 4 x K kernels (K = 8: 32 points, K = 4: 16 points) with the first-pass butterflies of k, k + 1 and
// the second-pass steps of rows q, q + 1 side by side. y(0,1) is rotated by the angle 0 with the rest, and
// in the 32-point kernel y(2,4) by the angle pi/2.
template<bool Inv, int K>
void paired4xK(const double* src, double* dst, double scale, bool scaleIn)
{
    constexpr int n = 4 * K;
    C2 x[n / 2];
    for (int i = 0; i < n / 2; ++i)
    {
        x[i] = load2(src + 4 * i);
        if (scaleIn)
            x[i] = scaleBy(x[i], scale);
    }
    C2 y[4][K / 2];
    for (int kp = 0; kp < K / 2; ++kp)
    {
        const C2 a = x[kp] + x[kp + K], b = x[kp + K / 2] + x[kp + 3 * K / 2];
        const C2 c = x[kp] - x[kp + K], e = x[kp + K / 2] - x[kp + 3 * K / 2];
        y[0][kp] = a + b;
        y[2][kp] = a - b;
        y[1][kp] = minusI<Inv>(c, e);
        y[3][kp] = plusI<Inv>(c, e);
    }
    const auto& factors = []
    {
        if constexpr (K == 8)
            return kPairFactors32;
        else
            return kPairFactors16;
    }();
    y[0][0] = rotateHigh2<Inv>(y[0][0], factors.f[0][0]);
    for (int q = 1; q < 4; ++q)
    {
        y[q][0] = rotateHigh2<Inv>(y[q][0], factors.f[q][0]);
        for (int kp = 1; kp < K / 2; ++kp)
            y[q][kp] = rotate2<Inv>(y[q][kp], factors.f[q][kp]);
    }
    for (int qp = 0; qp < 2; ++qp)
    {
        C2 z[K], Z[K];
        for (int kp = 0; kp < K / 2; ++kp)
        {
            z[2 * kp] = lowPair(y[2 * qp][kp], y[2 * qp + 1][kp]);
            z[2 * kp + 1] = highPair(y[2 * qp][kp], y[2 * qp + 1][kp]);
        }
        if constexpr (K == 8)
            butterfly8<Inv>(z, 1, Z, 1);
        else
            step4<Inv>(z[0], z[1], z[2], z[3], Z, 1);
        for (int m = 0; m < K; ++m)
            store2(dst + 2 * (2 * qp + 4 * m), Z[m]);
    }
}
#endif

} // namespace

void fftComplex1(const double* src, double* dst)
{
    __builtin_memcpy(dst, src, 2 * sizeof(double));
}
void fftComplex1Scaled(const double* src, double* dst, double scale)
{
    const double re = src[0], im = src[1];
    dst[0] = re * scale;
    dst[1] = im * scale;
}
void fftComplex2(const double* src, double* dst)
{
    runKernel<2, two>(src, dst, 0.0, 0.0, false, false);
}
void fftComplex2Scaled(const double* src, double* dst, double scale)
{
    runKernel<2, two>(src, dst, 0.0, scale, false, true);
}

// The 256-bit build scales the inputs of its kernels of 8 points and more, the others scale outputs.
#define ZEK_FFT_COMPLEX_KERNEL(name, n, fn, wideInputScaling)                                                \
    __attribute__((flatten)) void name(const double* src, double* dst)                                       \
    {                                                                                                        \
        runKernel<n, fn>(src, dst, 0.0, 0.0, false, false);                                                  \
    }                                                                                                        \
    __attribute__((flatten)) void name##Scaled(const double* src, double* dst, double scale)                 \
    {                                                                                                        \
        constexpr bool in = cfg::kWideKernels && (wideInputScaling);                                         \
        runKernel<n, fn>(src, dst, scale, scale, in, !in);                                                   \
    }

ZEK_FFT_COMPLEX_KERNEL(fftFwdComplex4, 4, any4<false>, false)
ZEK_FFT_COMPLEX_KERNEL(fftInvComplex4, 4, any4<true>, false)
ZEK_FFT_COMPLEX_KERNEL(fftFwdComplex8, 8, any8<false>, true)
ZEK_FFT_COMPLEX_KERNEL(fftInvComplex8, 8, any8<true>, true)
#if ZEK_FFT_LANES == 4
// The 256-bit build's kernels of 16 to 64 points, which scale their inputs.
#define ZEK_FFT_PAIRED_KERNEL(name, fn)                                                                      \
    __attribute__((flatten)) void name(const double* src, double* dst)                                       \
    {                                                                                                        \
        fn(src, dst, 1.0, false);                                                                            \
    }                                                                                                        \
    __attribute__((flatten)) void name##Scaled(const double* src, double* dst, double scale)                 \
    {                                                                                                        \
        fn(src, dst, scale, true);                                                                           \
    }
ZEK_FFT_PAIRED_KERNEL(fftFwdComplex16, (paired4xK<false, 4>))
ZEK_FFT_PAIRED_KERNEL(fftInvComplex16, (paired4xK<true, 4>))
ZEK_FFT_PAIRED_KERNEL(fftFwdComplex32, (paired4xK<false, 8>))
ZEK_FFT_PAIRED_KERNEL(fftInvComplex32, (paired4xK<true, 8>))
ZEK_FFT_PAIRED_KERNEL(fftFwdComplex64, paired64<false>)
ZEK_FFT_PAIRED_KERNEL(fftInvComplex64, paired64<true>)
#undef ZEK_FFT_PAIRED_KERNEL
#else
ZEK_FFT_COMPLEX_KERNEL(fftFwdComplex16, 16, any16<false>, true)
ZEK_FFT_COMPLEX_KERNEL(fftInvComplex16, 16, any16<true>, true)
ZEK_FFT_COMPLEX_KERNEL(fftFwdComplex32, 32, any32<false>, true)
ZEK_FFT_COMPLEX_KERNEL(fftInvComplex32, 32, any32<true>, true)
#endif

#undef ZEK_FFT_COMPLEX_KERNEL

const FftKernelTable<ZEK_FFT_COMPLEX_KERNELS> fftFwdKernelTable = {
    {fftReal1, fftReal2, fftFwdReal4, fftFwdReal8, fftFwdReal16, fftFwdReal32},
    {fftReal1Scaled, fftReal2Scaled, fftFwdReal4Scaled, fftFwdReal8Scaled, fftFwdReal16Scaled,
     fftFwdReal32Scaled},
    {fftComplex1, fftComplex2, fftFwdComplex4, fftFwdComplex8, fftFwdComplex16, fftFwdComplex32,
#if ZEK_FFT_COMPLEX_KERNELS == 7
     fftFwdComplex64
#endif
    },
    {fftComplex1Scaled, fftComplex2Scaled, fftFwdComplex4Scaled, fftFwdComplex8Scaled, fftFwdComplex16Scaled,
     fftFwdComplex32Scaled,
#if ZEK_FFT_COMPLEX_KERNELS == 7
     fftFwdComplex64Scaled
#endif
    },
};

const FftKernelTable<ZEK_FFT_COMPLEX_KERNELS> fftInvKernelTable = {
    {fftReal1, fftReal2, fftInvReal4, fftInvReal8, fftInvReal16, fftInvReal32},
    {fftReal1Scaled, fftReal2Scaled, fftInvReal4Scaled, fftInvReal8Scaled, fftInvReal16Scaled,
     fftInvReal32Scaled},
    {fftComplex1, fftComplex2, fftInvComplex4, fftInvComplex8, fftInvComplex16, fftInvComplex32,
#if ZEK_FFT_COMPLEX_KERNELS == 7
     fftInvComplex64
#endif
    },
    {fftComplex1Scaled, fftComplex2Scaled, fftInvComplex4Scaled, fftInvComplex8Scaled, fftInvComplex16Scaled,
     fftInvComplex32Scaled,
#if ZEK_FFT_COMPLEX_KERNELS == 7
     fftInvComplex64Scaled
#endif
    },
};

} // namespace zek::ZEK_FFT_NS
