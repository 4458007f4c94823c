// Straight-line real kernels of 1 to 32 points. Every build compiles this same scalar code with FMA
// contraction off, so the builds give the same bits for the same input.
#include "FftGeneric.h"
#include "FftKernels.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

// The cosine and sine of an eighth turn. Where both parts of a rotation share it, it can be
// factored out, which saves two of the four multiplications.
constexpr double kRealSqrtHalf = 0.7071067811865476;
// Twice kRealSqrtHalf: the inverse kernels fold the doubling that comes from adding a bin to its
// conjugate mirror into the eighth-turn factor.
constexpr double kSqrt2 = 1.4142135623730951;
using kernels32::kS32;

using C = Cx<double>;

// One factor of the step-1 values: the scale in a scaled kernel, nothing in a plain one.
template<bool Scaled>
inline double sc(double v, double s)
{
    // A plain kernel compiles no multiplication at all, so its callers can pass 0.0 as s. Each
    // output is a sum of step-1 values times constants, so scaling those values once scales the
    // whole result.
    if constexpr (Scaled)
        return v * s;
    else
        return v;
}

// The Perm layout puts the two purely real bins first: P[0] is bin 0, P[1] is bin N/2, and bin k
// follows at P[2k], P[2k+1]. For x = 1, 2, 3, 4: a = 4, b = -2, c = 6, d = 2, so P = 10, -2, -2,
// 2.
template<bool Scaled>
void fwd4(const double* x, double* P, double s)
{
    const double a = sc<Scaled>(x[0] + x[2], s), b = sc<Scaled>(x[0] - x[2], s);
    const double c = sc<Scaled>(x[1] + x[3], s), d = sc<Scaled>(x[3] - x[1], s);
    P[0] = a + c;
    P[1] = a - c;
    P[2] = b;
    P[3] = d;
}

// Unnormalised: a forward and an inverse pass multiply the data by 4. From P = 10, -2, -2, 2 come
// a = 8, b = 12, c = -4, d = 4 and x = 4, 8, 12, 16, which is four times 1, 2, 3, 4.
template<bool Scaled>
void inv4(const double* P, double* x, double s)
{
    const double a = sc<Scaled>(P[0] + P[1], s), b = sc<Scaled>(P[0] - P[1], s);
    const double c = sc<Scaled>(P[2] + P[2], s), d = sc<Scaled>(P[3] + P[3], s);
    x[0] = a + c;
    x[2] = a - c;
    x[1] = b - d;
    x[3] = b + d;
}

// The sums a hold the even bins 0, 2 and 4, the differences b the odd bins 1 and 3. A lone x[1] =
// 1 gives a[1] = b[1] = 1, r1 = 0.707, r2 = -0.707, hence bin 1 = (0.707, -0.707), bin 2 = (0, -1)
// and bin 3 = (-0.707, -0.707).
template<bool Scaled>
void fwd8(const double* x, double* P, double s)
{
    double a[4], b[4];
    for (int n = 0; n < 4; ++n)
    {
        a[n] = sc<Scaled>(x[n] + x[n + 4], s);
        b[n] = sc<Scaled>(x[n] - x[n + 4], s);
    }
    const double e = a[0] + a[2], f = a[1] + a[3], g = a[1] - a[3];
    const double r1 = (b[1] - b[3]) * kRealSqrtHalf, r2 = (b[1] + b[3]) * -kRealSqrtHalf;
    P[4] = a[0] - a[2];
    P[0] = e + f;
    P[1] = e - f;
    // Subtracting from 0.0 turns a zero g into +0.0, where a plain negation could give -0.0; the
    // stored bits depend on this form.
    P[5] = 0.0 - g;
    P[2] = b[0] + r1;
    P[6] = b[0] - r1;
    P[3] = r2 - b[2];
    P[7] = b[2] + r2;
}

// Bins 5 to 7 are not stored; as conjugates of bins 3 to 1 they enter through the doublings. A, B,
// Cc and D carry bins 0, 2 and 4 to outputs 0, 2, 1 and 3, and E, F, G and H add bins 1 and 3. An
// output four places later differs only in the sign of that second part.
template<bool Scaled>
void inv8(const double* P, double* x, double s)
{
    const double g = sc<Scaled>(P[0] + P[1], s), r = sc<Scaled>(P[0] - P[1], s);
    const double u = sc<Scaled>(P[4] + P[4], s), v = sc<Scaled>(P[5] + P[5], s);
    const double s2 = sc<Scaled>(P[2] + P[6], s), d2 = sc<Scaled>(P[2] - P[6], s);
    const double s3 = sc<Scaled>(P[3] + P[7], s), d3 = sc<Scaled>(P[3] - P[7], s);
    const double A = g + u, B = g - u, Cc = r - v, D = r + v, E = s2 + s2, F = d3 + d3;
    const double G = (d2 - s3) * kSqrt2, H = (d2 + s3) * -kSqrt2;
    x[0] = A + E;
    x[4] = A - E;
    x[2] = B - F;
    x[6] = B + F;
    x[1] = Cc + G;
    x[5] = Cc - G;
    x[3] = D + H;
    x[7] = D - H;
}

// Forward 4-point complex DFT.
void dft4(const C* z, C* Z)
{
    const C s02 = z[0] + z[2], d02 = z[0] - z[2], s13 = z[1] + z[3], d13 = z[1] - z[3];
    Z[0] = s02 + s13;
    Z[2] = s02 - s13;
    Z[1] = subI(d02, d13);
    Z[3] = addI(d02, d13);
}

// (a + ib) e^(-i pi/4) and (a + ib) e^(-3i pi/4), two multiplications each.
C rotEighth(C z)
{
    return {(z.re + z.im) * kRealSqrtHalf, (z.im - z.re) * kRealSqrtHalf};
}
C rotThreeEighths(C z)
{
    return {(z.im - z.re) * kRealSqrtHalf, (z.re + z.im) * -kRealSqrtHalf};
}

// Forward 8-point complex DFT in split radix.
void dft8(const C* z, C* Z)
{
    // Z is already partly written when the second loop reads z again, so the two arrays must not
    // overlap.
    C s[4], even[4];
    for (int n = 0; n < 4; ++n)
        s[n] = z[n] + z[n + 4];
    dft4(s, even);
    for (int k = 0; k < 4; ++k)
        Z[2 * k] = even[k];
    C u[2], v[2];
    for (int n = 0; n < 2; ++n)
    {
        // The odd bins need only two-point transforms: u, rotated by n eighths of a turn, gives
        // bins 1 and 5, and v, rotated by 3n eighths, gives bins 3 and 7. For n = 0 there is no
        // rotation.
        const C a = z[n] - z[n + 4], b = z[n + 2] - z[n + 6];
        u[n] = subI(a, b);
        v[n] = addI(a, b);
    }
    u[1] = rotEighth(u[1]);
    v[1] = rotThreeEighths(v[1]);
    Z[1] = u[0] + u[1];
    Z[5] = u[0] - u[1];
    Z[3] = v[0] + v[1];
    Z[7] = v[0] - v[1];
}

// Forward split-radix step for N = 16 or 32: the even bins by the half-size real kernel, the odd bins by a
// quarter-size complex DFT of the twiddled differences.
template<int N, bool Scaled>
void fwdSplitRadix(const double* x, double* P, double s)
{
    // Four inputs spaced q apart combine into one y pair and one complex value d + i e, so the
    // real input of N points becomes h real and q complex points.
    constexpr int h = N / 2, q = N / 4;
    double y[h], d[q], e[q];
    for (int n = 0; n < h; ++n)
        y[n] = sc<Scaled>(x[n] + x[n + h], s);
    for (int n = 0; n < q; ++n)
    {
        d[n] = sc<Scaled>(x[n] - x[n + h], s);
        e[n] = sc<Scaled>(x[n + 3 * q] - x[n + q], s);
    }
    C z[q], Z[q];
    for (int n = 0; n < q; ++n)
    {
        // Each value is (d + i e) times e^(-2 pi i n / N). Position 0 needs no rotation, and q / 2
        // is an eighth turn, done with two multiplications instead of four.
        if (n == 0)
            z[n] = {d[0], e[0]};
        else if (n == q / 2)
            z[n] = {(d[n] + e[n]) * kRealSqrtHalf, (e[n] - d[n]) * kRealSqrtHalf};
        else
        {
            // The cosine is read from the sine table a quarter turn (8 steps) away. For N = 16, n
            // = 3 this is kS32[2] and kS32[6]; n stays below q, so both indices stay within 0 to
            // 8.
            const double Cn = kS32[8 - n * (32 / N)], Sn = kS32[n * (32 / N)];
            z[n] = {d[n] * Cn + e[n] * Sn, e[n] * Cn - d[n] * Sn};
        }
    }
    double Y[h];
    if constexpr (N == 16)
    {
        // y already carries the scale, so the nested kernel must be the plain one; a scaled one
        // would apply the factor twice to the even bins.
        fwd8<false>(y, Y, 0.0);
        dft4(z, Z);
    }
    else
    {
        fwdSplitRadix<16, false>(y, Y, 0.0);
        dft8(z, Z);
    }
    // Bin k of the half-size spectrum is bin 2k here. Its own last bin, kept in Y[1], is therefore
    // bin N/2 and stays in slot 1.
    P[0] = Y[0];
    P[1] = Y[1];
    for (int k = 1; k < h / 2; ++k)
    {
        P[4 * k] = Y[2 * k];
        P[4 * k + 1] = Y[2 * k + 1];
    }
    for (int k = 0; k < q; ++k)
    {
        // Z[k] is bin 4k + 1. Those above N/2 are stored as the conjugate of their mirror N - bin:
        // for N = 16, bins 1 and 5 go in directly, 9 becomes 7 and 13 becomes 3, so each odd bin
        // is filled once.
        const int bin = 4 * k + 1;
        if (bin < h)
        {
            P[2 * bin] = Z[k].re;
            P[2 * bin + 1] = Z[k].im;
        }
        else
        {
            P[2 * (N - bin)] = Z[k].re;
            P[2 * (N - bin) + 1] = 0.0 - Z[k].im;
        }
    }
}

// z times e^(+i theta) with theta = 2 pi m / 32.
C rotInv32(C z, int m)
{
    // In the calls here m reaches 9 (3k for k = 3 at 32 points), past the quarter turn at 8, so
    // the direct kS32[8 - m] lookup of the forward step would run below the table.
    const kernels32::CosSin t = kernels32::cosSin32(m);
    return {z.re * t.c - z.im * t.s, z.im * t.c + z.re * t.s};
}

// The 16-point inverse inside the 32-point inverse, by one radix-2 step: the sums Y_k + Y_(k+8) give the
// even outputs, the differences rotated by e^(+2 pi i k / 16) the odd ones, each through an 8-point inverse.
void inv16Radix2(const double* P, double* x)
{
    double A[8], T[8], evenOut[8], oddOut[8];
    A[0] = P[0] + P[1];
    // Bins 0 and 4 of both halves are real and fill slots 0 and 1. At bin 4 the difference is 2i
    // times the imaginary part, and the quarter turn makes it real and negative, hence the minus
    // sign for T[1].
    T[0] = P[0] - P[1];
    A[1] = P[8] + P[8];
    T[1] = -(P[9] + P[9]);
    for (int k = 1; k <= 3; ++k)
    {
        // Y_(k+8) is the conjugate of the stored bin 8 - k, so the sum subtracts the imaginary
        // parts and the difference adds them.
        const double yr = P[2 * k], yi = P[2 * k + 1], mr = P[16 - 2 * k], mi = P[17 - 2 * k];
        A[2 * k] = yr + mr;
        A[2 * k + 1] = yi - mi;
        const C d = {yr - mr, yi + mi};
        const C t =
            k == 2 ? C{(d.re - d.im) * kRealSqrtHalf, (d.re + d.im) * kRealSqrtHalf} : rotInv32(d, 2 * k);
        T[2 * k] = t.re;
        T[2 * k + 1] = t.im;
    }
    inv8<false>(A, evenOut, 0.0);
    inv8<false>(T, oddOut, 0.0);
    for (int m = 0; m < 8; ++m)
    {
        x[2 * m] = evenOut[m];
        x[2 * m + 1] = oddOut[m];
    }
}

// Inverse split-radix step for N = 16 or 32.
template<int N, bool Scaled>
void invSplitRadix(const double* P, double* x, double s)
{
    constexpr int h = N / 2, q = N / 4;
    double Y[h];
    C V[q + 1];
    // Bins 0 and N/2 are real, and bin q meets its own conjugate: its sum is the real u and its
    // difference is i v. So V_0 = r and V_q = i v are used directly below, and the loop covers 1
    // to q - 1.
    const double g = sc<Scaled>(P[0] + P[1], s), r = sc<Scaled>(P[0] - P[1], s);
    const double u = sc<Scaled>(P[h] + P[h], s), v = sc<Scaled>(P[h + 1] + P[h + 1], s);
    Y[0] = g;
    Y[1] = u;
    for (int k = 1; k < q; ++k)
    {
        Y[2 * k] = sc<Scaled>(P[2 * k] + P[N - 2 * k], s);
        Y[2 * k + 1] = sc<Scaled>(P[2 * k + 1] - P[N - 2 * k + 1], s);
        V[k] = {sc<Scaled>(P[2 * k] - P[N - 2 * k], s), sc<Scaled>(P[2 * k + 1] + P[N - 2 * k + 1], s)};
    }
    double even[h];
    if constexpr (N == 16)
        inv8<false>(Y, even, 0.0);
    else
        inv16Radix2(Y, even);

    // c_k = (V_k + i V_(k+q)) W^-k and e_k = (V_k - i V_(k+q)) W^-3k, with V_(k+q) = -conj V_(q-k).
    double cp[q], ep[q];
    // c and e are spectra of real sequences in Perm layout, so slots 0 and 1 take their real first
    // and middle bins. In the middle bin, k = q / 2, V pairs with its own conjugate and the
    // rotation leaves a real number, with kSqrt2 as the only factor.
    cp[0] = r - v;
    ep[0] = r + v;
    const C mid = V[q / 2];
    cp[1] = (mid.re - mid.im) * kSqrt2;
    ep[1] = (mid.re + mid.im) * -kSqrt2;
    for (int k = 1; k < q / 2; ++k)
    {
        // D and E need both V_k and V_(q-k), so V must be complete before this loop. At 32 points
        // k = 1, 2, 3 pairs with 7, 6, 5.
        const C a = V[k], b = V[q - k];
        const C D = {a.re - b.im, a.im - b.re}, E = {a.re + b.im, a.im + b.re};
        const C ck = rotInv32(D, k * (32 / N)), ek = rotInv32(E, 3 * k * (32 / N));
        cp[2 * k] = ck.re;
        cp[2 * k + 1] = ck.im;
        ep[2 * k] = ek.re;
        ep[2 * k + 1] = ek.im;
    }
    double odd1[q], odd3[q];
    if constexpr (N == 16)
    {
        inv4<false>(cp, odd1, 0.0);
        inv4<false>(ep, odd3, 0.0);
    }
    else
    {
        inv8<false>(cp, odd1, 0.0);
        inv8<false>(ep, odd3, 0.0);
    }
    // The half-size inverse supplies every second output, and the two quarter-size ones the
    // positions 4m + 1 and 4m + 3, so together they fill x exactly once.
    for (int m = 0; m < h; ++m)
        x[2 * m] = even[m];
    for (int m = 0; m < q; ++m)
    {
        x[4 * m + 1] = odd1[m];
        x[4 * m + 3] = odd3[m];
    }
}

} // namespace

// One- and two-point transforms are their own inverses up to the factor N, so one kernel serves
// both directions. Here the value is copied without arithmetic.
void fftReal1(const double* src, double* dst)
{
    __builtin_memcpy(dst, src, sizeof(double));
}
void fftReal1Scaled(const double* src, double* dst, double scale)
{
    dst[0] = src[0] * scale;
}
// The results are bin 0 and bin 1, both real. Applied twice, 3, 1 becomes 4, 2 and then 6, 2,
// twice the input.
void fftReal2(const double* src, double* dst)
{
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
}
void fftReal2Scaled(const double* src, double* dst, double scale)
{
    const double a = src[0], b = src[1];
    dst[0] = (a + b) * scale;
    dst[1] = (a - b) * scale;
}

// Every kernel reads its whole input into locals before it writes, so src may equal dst.
#define ZEK_FFT_REAL_KERNEL(name, body, n)                                                                   \
    void name(const double* src, double* dst)                                                                \
    {                                                                                                        \
        double in[n], out[n];                                                                                \
        __builtin_memcpy(in, src, sizeof in);                                                                \
        body<false>(in, out, 0.0);                                                                           \
        __builtin_memcpy(dst, out, sizeof out);                                                              \
    }                                                                                                        \
    void name##Scaled(const double* src, double* dst, double scale)                                          \
    {                                                                                                        \
        double in[n], out[n];                                                                                \
        __builtin_memcpy(in, src, sizeof in);                                                                \
        body<true>(in, out, scale);                                                                          \
        __builtin_memcpy(dst, out, sizeof out);                                                              \
    }

// The macro below instantiates its body with a single Scaled argument, so these wrappers fix the
// size N of the split-radix templates.
template<bool Scaled>
void fwd16(const double* x, double* P, double s)
{
    fwdSplitRadix<16, Scaled>(x, P, s);
}
template<bool Scaled>
void fwd32(const double* x, double* P, double s)
{
    fwdSplitRadix<32, Scaled>(x, P, s);
}
template<bool Scaled>
void inv16(const double* P, double* x, double s)
{
    invSplitRadix<16, Scaled>(P, x, s);
}
template<bool Scaled>
void inv32(const double* P, double* x, double s)
{
    invSplitRadix<32, Scaled>(P, x, s);
}

// Each line defines a plain function and its Scaled twin. The last argument sizes the local
// buffers and must equal the point count of the body, which would otherwise run past them or leave
// outputs unset.
ZEK_FFT_REAL_KERNEL(fftFwdReal4, fwd4, 4)
ZEK_FFT_REAL_KERNEL(fftInvReal4, inv4, 4)
ZEK_FFT_REAL_KERNEL(fftFwdReal8, fwd8, 8)
ZEK_FFT_REAL_KERNEL(fftInvReal8, inv8, 8)
ZEK_FFT_REAL_KERNEL(fftFwdReal16, fwd16, 16)
ZEK_FFT_REAL_KERNEL(fftInvReal16, inv16, 16)
ZEK_FFT_REAL_KERNEL(fftFwdReal32, fwd32, 32)
ZEK_FFT_REAL_KERNEL(fftInvReal32, inv32, 32)

#undef ZEK_FFT_REAL_KERNEL

} // namespace zek::ZEK_FFT_NS
