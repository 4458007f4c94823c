// The complex block transform: a mixed radix-4/radix-8 decimation-in-time FFT whose passes after the first
// keep the data in lane-split blocks (kW real parts, then kW imaginary parts), so that every vector operation
// serves kW butterflies.
#include "FftGeneric.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

using CV = Cx<V>;
using C = Cx<double>;

// sqrt(1/2) one unit in the last place below the nearest double, as the block transforms hold it.
constexpr double kC = 0.7071067811865475;

// Radix-4 butterfly on inputs in natural index order.
template<bool Inv, class CT>
inline void kernel4(const CT* y, CT* Y)
{
    const CT a0 = y[0] + y[2], d0 = y[0] - y[2], a1 = y[1] + y[3], d1 = y[1] - y[3];
    Y[0] = a0 + a1;
    Y[2] = a0 - a1;
    Y[1] = minusI<Inv>(d0, d1);
    Y[3] = plusI<Inv>(d0, d1);
}

// Radix-8 butterfly from the first stage's sums a_t = y_t + y_(t+4) and differences d_t = y_t - y_(t+4):
// split form (products by c rounded before the sums) or interleaved form (sums rounded before the
// products).
template<bool Inv, bool SplitForm, class T>
inline void kernel8FromStage1(const Cx<T>* a, const Cx<T>* d, Cx<T>* Y, T c, T negC)
{
    const Cx<T> A = a[0] + a[2], B = a[0] - a[2], E = a[1] + a[3], F = a[1] - a[3];
    Y[0] = A + E;
    Y[4] = A - E;
    Y[2] = minusI<Inv>(B, F);
    Y[6] = plusI<Inv>(B, F);
    const Cx<T> P = minusI<Inv>(d[0], d[2]), Q = plusI<Inv>(d[0], d[2]);
    const Cx<T> G = minusI<Inv>(d[1], d[3]), H = plusI<Inv>(d[1], d[3]);
    Cx<T> U, W;
    if constexpr (SplitForm)
    {
        const T g1 = G.re * c, g2 = G.im * c, h1 = H.re * negC, h2 = H.im * negC;
        if constexpr (Inv)
        {
            U = {g1 - g2, g2 + g1};
            W = {h1 + h2, h2 - h1};
        }
        else
        {
            U = {g1 + g2, g2 - g1};
            W = {h1 - h2, h2 + h1};
        }
    }
    else
    {
        if constexpr (Inv)
        {
            U = {(G.re - G.im) * c, (G.im + G.re) * c};
            W = {(H.re + H.im) * negC, (H.im - H.re) * negC};
        }
        else
        {
            U = {(G.re + G.im) * c, (G.im - G.re) * c};
            W = {(H.re - H.im) * negC, (H.im + H.re) * negC};
        }
    }
    Y[1] = P + U;
    Y[5] = P - U;
    Y[3] = Q + W;
    Y[7] = Q - W;
}

template<bool Inv, bool SplitForm, class T>
inline void kernel8(const Cx<T>* y, Cx<T>* Y, T c, T negC)
{
    Cx<T> a[4], d[4];
    for (int t = 0; t < 4; ++t)
    {
        a[t] = y[t] + y[t + 4];
        d[t] = y[t] - y[t + 4];
    }
    kernel8FromStage1<Inv, SplitForm>(a, d, Y, c, negC);
}

// Radix-8 butterfly of the 256-bit build's first pass.
template<bool Inv, class CT, class T>
inline void kernel8Wide(const CT* y, CT* Y, T c)
{
    CT a[4];
    for (int t = 0; t < 4; ++t)
        a[t] = y[t] + y[t + 4];
    const CT d0 = y[0] - y[4], d1 = y[1] - y[5], d2r = y[6] - y[2], d3r = y[7] - y[3];
    const CT p = mulReal(d1, c), q = mulReal(d3r, c);
    const CT S = q + p, Tt = q - p;
    const CT A = a[0] + a[2], B = a[0] - a[2], E = a[1] + a[3], Fr = a[3] - a[1];
    const CT dS = d0 + S, dD = d0 - S, tS = Tt + d2r, tD = Tt - d2r;
    Y[0] = A + E;
    Y[4] = A - E;
    Y[2] = plusI<Inv>(B, Fr);
    Y[6] = minusI<Inv>(B, Fr);
    Y[1] = plusI<Inv>(dS, tS);
    Y[7] = minusI<Inv>(dS, tS);
    Y[3] = plusI<Inv>(dD, tD);
    Y[5] = minusI<Inv>(dD, tD);
}

// The first pass's radix-8 butterfly of this build.
template<bool Inv, class T>
inline void firstKernel8(const Cx<T>* y, Cx<T>* Y, T c, T negC)
{
    if constexpr (cfg::kWideKernels)
        kernel8Wide<Inv>(y, Y, c);
    else
        kernel8<Inv, false>(y, Y, c, negC);
}

template<class T>
inline T constant(double x)
{
    if constexpr (sizeof(T) == sizeof(double))
        return x;
    else
        return splat(x);
}

// --- lane-split layout: values v .. v + kW - 1 (v a multiple of kW) start at double 2v.
inline CV loadSplit(const double* buf, int64_t v)
{
    return {loadV(buf + 2 * v), loadV(buf + 2 * v + kW)};
}
inline void storeSplit(double* buf, int64_t v, CV z)
{
    storeV(buf + 2 * v, z.re);
    storeV(buf + 2 * v + kW, z.im);
}
inline void storeInterleaved(double* out, int64_t v, CV z)
{
    storeInterleavedAt(out + 2 * v, z);
}
template<int R>
constexpr int revIndex(int m)
{
    if constexpr (R == 4)
        return (m == 1) ? 2 : (m == 2) ? 1 : m;
    else
        return ((m & 1) << 2) | (m & 2) | ((m >> 2) & 1);
}

template<bool Inv>
inline CV rotate(CV z, V w, V v)
{
    if constexpr (Inv)
        return {z.re * w + z.im * v, z.im * w - z.re * v};
    else
        return {z.re * w - z.im * v, z.im * w + z.re * v};
}

// One pass after the first over the groups of [begin, begin + count): radix R from span s to R s.
template<bool Inv, int R, bool Interleave>
void laterPass(const double* buf, double* out, int64_t begin, int64_t count, int64_t s, const double* tw)
{
    const V c = splat(kC), negC = splat(-kC);
    const int64_t L = R * s;
    for (int64_t g = begin; g < begin + count; g += L)
    {
        const double* t = tw;
        for (int64_t j = 0; j < s; j += kW, t += 2 * kW * (R - 1))
        {
            // Each input is loaded and rotated just before the first stage needs it, which keeps the
            // number of live vectors (and spills) low.
            auto input = [&](int m)
            {
                const CV x = loadSplit(buf, g + revIndex<R>(m) * s + j);
                return m == 0 ? x
                              : rotate<Inv>(x, loadV(t + 2 * kW * (m - 1)), loadV(t + 2 * kW * (m - 1) + kW));
            };
            CV Y[R];
            if constexpr (R == 4)
            {
                const CV z[4] = {input(0), input(1), input(2), input(3)};
                kernel4<Inv>(z, Y);
            }
            else
            {
                CV a[4], d[4];
                for (int m = 0; m < 4; ++m)
                {
                    const CV lo = input(m), hi = input(m + 4);
                    a[m] = lo + hi;
                    d[m] = lo - hi;
                }
                kernel8FromStage1<Inv, true>(a, d, Y, c, negC);
            }
            for (int q = 0; q < R; ++q)
            {
                if constexpr (Interleave)
                    storeInterleaved(out, g + q * s + j, Y[q]);
                else
                    storeSplit(out, g + q * s + j, Y[q]);
            }
        }
    }
}

template<bool Inv>
void runPass(int radix, bool interleave, const double* buf, double* out, int64_t begin, int64_t count,
             int64_t s, const double* tw)
{
    if (radix == 4)
        interleave ? laterPass<Inv, 4, true>(buf, out, begin, count, s, tw)
                   : laterPass<Inv, 4, false>(buf, out, begin, count, s, tw);
    else
        interleave ? laterPass<Inv, 8, true>(buf, out, begin, count, s, tw)
                   : laterPass<Inv, 8, false>(buf, out, begin, count, s, tw);
}

#if ZEK_FFT_LANES == 2
// The first pass of the out-of-place form in the 128-bit builds (the 256-bit build pairs its groups below).

// kW consecutive interleaved complex values as real and imaginary lanes.
inline CV loadInterleaved(const double* p)
{
    return loadInterleavedAt(p);
}

// Transposes 2 x 2 lanes: row q of the result holds lane q of every input vector.
inline void transposeLanes(V* r)
{
    const V t0 = __builtin_shufflevector(r[0], r[1], 0, 2), t1 = __builtin_shufflevector(r[0], r[1], 1, 3);
    r[0] = t0;
    r[1] = t1;
}

// Writes the R output vectors of kW groups (group of lane l at value index base[l]) as lane-split blocks:
// each kW x kW tile of outputs is transposed so that lane l's values become one block.
template<int R>
inline void storeGroupLanes(double* buf, const CV* Y, const int64_t* base)
{
    for (int q0 = 0; q0 < R; q0 += kW)
    {
        V re[kW], im[kW];
        for (int i = 0; i < kW; ++i)
        {
            re[i] = Y[q0 + i].re;
            im[i] = Y[q0 + i].im;
        }
        transposeLanes(re);
        transposeLanes(im);
        for (int l = 0; l < kW; ++l)
            storeSplit(buf, base[l] + q0, CV{re[l], im[l]});
    }
}

constexpr int reverseLanes(int l)
{
    return kW == 2 ? l : ((l & 1) << 1) | ((l >> 1) & 1);
}

// First pass of the out-of-place form: group g gathers x[e_g + t n/R1], e_g the bit reversal of g, and writes
// its outputs to values g R1 .. g R1 + R1 - 1 in lane-split blocks. kW groups run side by side: those whose
// inputs start at kW consecutive values e_g .. e_g + kW - 1.
template<bool Inv, int R1>
void firstPassOutOfPlace(const double* src, double* buf, int64_t n, const int32_t* bitRev)
{
    using T = V;
    const T c = constant<T>(kC), negC = constant<T>(-kC);
    const int64_t groups = n / R1, stride = n / R1;
    for (int64_t g = 0; g < groups / kW; ++g)
    {
        const int64_t e = bitRev[R1 == 4 ? g : 2 * g] / 2;
        CV y[R1], Y[R1];
        for (int t = 0; t < R1; ++t)
            y[t] = loadInterleaved(src + 2 * (e + t * stride));
        if constexpr (R1 == 4)
            kernel4<Inv>(y, Y);
        else
            firstKernel8<Inv>(y, Y, c, negC);
        int64_t base[kW];
        for (int l = 0; l < kW; ++l)
            base[l] = (g + reverseLanes(l) * (groups / kW)) * R1;
        storeGroupLanes<R1>(buf, Y, base);
    }
}
#else
// The same first pass in the 256-bit build: groups g and g + groups/2, whose inputs are neighbours, run
// side by side with two complex values per vector, so the loads need no rearranging; the outputs of both
// are regrouped into lane-split blocks with in-lane unpacks and half exchanges.
template<bool Inv, int R1>
void firstPassPaired(const double* src, double* buf, int64_t n, const int32_t* bitRev)
{
    const V c = splat(kC);
    const int64_t groups = n / R1, half = groups / 2, stride = n / R1;
    for (int64_t g = 0; g < half; ++g)
    {
        const int64_t e = bitRev[R1 == 4 ? g : 2 * g] / 2;
        C2 y[R1], Y[R1];
        for (int t = 0; t < R1; ++t)
            y[t] = load2(src + 2 * (e + t * stride));
        if constexpr (R1 == 4)
            kernel4<Inv>(y, Y);
        else
            kernel8Wide<Inv>(y, Y, c);
        for (int q0 = 0; q0 < R1; q0 += 4)
        {
            const V reLo = unpackLo(Y[q0].v, Y[q0 + 1].v), reHi = unpackLo(Y[q0 + 2].v, Y[q0 + 3].v);
            const V imLo = unpackHi(Y[q0].v, Y[q0 + 1].v), imHi = unpackHi(Y[q0 + 2].v, Y[q0 + 3].v);
            storeSplit(buf, g * R1 + q0, CV{lowHalves(reLo, reHi), lowHalves(imLo, imHi)});
            storeSplit(buf, (g + half) * R1 + q0, CV{highHalves(reLo, reHi), highHalves(imLo, imHi)});
        }
    }
}
#endif

// First pass of the in-place form: the R1 consecutive values of group g hold its inputs in bit-reversed
// order.
template<bool Inv, int R1>
void firstPassInPlace(const double* data, double* buf, int64_t begin, int64_t count)
{
    for (int64_t g = begin / R1; g < (begin + count) / R1; ++g)
    {
        C y[R1], Y[R1];
        for (int t = 0; t < R1; ++t)
        {
            const int rt = R1 == 4 ? revIndex<4>(t) : revIndex<8>(t);
            y[t] = loadCx(data + 2 * (g * R1 + rt));
        }
        if constexpr (R1 == 4)
            kernel4<Inv>(y, Y);
        else
            firstKernel8<Inv>(y, Y, kC, -kC);
        for (int q = 0; q < R1; ++q)
        {
            const int64_t v = g * R1 + q;
            const int64_t blockStart = 2 * (v - v % kW);
            buf[blockStart + v % kW] = Y[q].re;
            buf[blockStart + kW + v % kW] = Y[q].im;
        }
    }
}

// Offsets of each pass's block in the twiddle table.
void twiddleOffsets(const BlockPlan& plan, const double* tw, const double** blocks)
{
    const double* t = tw;
    for (int p = 0; p < plan.count; ++p)
    {
        blocks[p] = t;
        t += 2 * (plan.passes[p].radix - 1) * plan.passes[p].span;
    }
}

// Runs the passes after the first: those confined to 1024-value blocks block by block (firstInBlock, when
// given, runs each block's first pass before its block passes), then the passes over the whole array; the
// last writes to out.
template<bool Inv, class FirstInBlock>
void runPlan(const BlockPlan& plan, const double* tw, double* buf, double* out, int64_t n, bool interleaveOut,
             FirstInBlock firstInBlock)
{
    const double* blocks[32];
    twiddleOffsets(plan, tw, blocks);
    int p = 0;
    while (p < plan.count && plan.passes[p].inBlock)
        ++p;
    const int blockPasses = p;
    if (blockPasses > 0)
    {
        for (int64_t region = 0; region < n; region += kBlockRegion)
        {
            firstInBlock(region, kBlockRegion);
            for (int b = 0; b < blockPasses; ++b)
                runPass<Inv>(plan.passes[b].radix, false, buf, buf, region, kBlockRegion, plan.passes[b].span,
                             blocks[b]);
        }
    }
    else
        firstInBlock(0, n);
    for (p = blockPasses; p < plan.count; ++p)
    {
        const bool last = p == plan.count - 1;
        runPass<Inv>(plan.passes[p].radix, last && interleaveOut, buf, last ? out : buf, 0, n,
                     plan.passes[p].span, blocks[p]);
    }
}

// The 8-point transform of the out-of-place entries for n = 8, in the interleaved form.
template<bool Inv>
void direct8(const double* src, double* dst)
{
    C y[8], Y[8];
    for (int t = 0; t < 8; ++t)
        y[t] = loadCx(src + 2 * t);
    kernel8<Inv, false>(y, Y, kC, -kC);
    for (int q = 0; q < 8; ++q)
        storeCx(dst + 2 * q, Y[q]);
}

template<bool Inv>
void outOfPlace(const double* src, double* dst, int64_t n, const double* tw, const int32_t* bitRev,
                double* work)
{
    if (n == 8)
    {
        direct8<Inv>(src, dst);
        return;
    }
    const BlockPlan& plan = makeBlockPlan(n);
    double* buf = (dst != src && isAligned(dst, 8 * kW)) ? dst : work;
    auto first = [&](int64_t, int64_t) {};
#if ZEK_FFT_LANES == 4
    if (plan.firstRadix == 4)
        firstPassPaired<Inv, 4>(src, buf, n, bitRev);
    else
        firstPassPaired<Inv, 8>(src, buf, n, bitRev);
#else
    if (plan.firstRadix == 4)
        firstPassOutOfPlace<Inv, 4>(src, buf, n, bitRev);
    else
        firstPassOutOfPlace<Inv, 8>(src, buf, n, bitRev);
#endif
    runPlan<Inv>(plan, tw, buf, dst, n, true, first);
}

template<bool Inv>
void inPlace(double* data, int64_t n, const double* tw, double* work, int32_t interleaved)
{
    const BlockPlan& plan = makeBlockPlan(n);
    double* buf = isAligned(data, 8 * kW) ? data : work;
    auto first = [&](int64_t begin, int64_t count)
    {
        if (plan.firstRadix == 4)
            firstPassInPlace<Inv, 4>(data, buf, begin, count);
        else
            firstPassInPlace<Inv, 8>(data, buf, begin, count);
    };
    runPlan<Inv>(plan, tw, buf, data, n, interleaved == 1, first);
}

} // namespace

void fftFwdComplexBlockOutOfPlace(const double* src, double* dst, int64_t n, const double* twiddles,
                                  const int32_t* bitRev, double* work)
{
    outOfPlace<false>(src, dst, n, twiddles, bitRev, work);
}

void fftInvComplexBlockOutOfPlace(const double* src, double* dst, int64_t n, const double* twiddles,
                                  const int32_t* bitRev, double* work)
{
    outOfPlace<true>(src, dst, n, twiddles, bitRev, work);
}

void fftFwdComplexBlockInPlace(double* data, int64_t n, const double* twiddles, double* work,
                               int32_t interleaved)
{
    inPlace<false>(data, n, twiddles, work, interleaved);
}

void fftInvComplexBlockInPlace(double* data, int64_t n, const double* twiddles, double* work,
                               int32_t interleaved)
{
    inPlace<true>(data, n, twiddles, work, interleaved);
}

} // namespace zek::ZEK_FFT_NS
