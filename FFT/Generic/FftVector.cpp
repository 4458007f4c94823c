// Vector operations: spectrum products, scaling, zero fill and copy.
#include "FftGeneric.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

// One complex product per pair; each product rounded before its one addition or subtraction.
inline void mulPairs(const double* a, const double* b, double* dst, int64_t pairs)
{
    // All four parts are read before either result is stored, so dst may be the same array as a or
    // b. A dst shifted against an input would overwrite values still to be read.
    for (int64_t k = 0; k < pairs; ++k)
    {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        dst[2 * k] = ar * br - ai * bi;
        dst[2 * k + 1] = ai * br + ar * bi;
    }
}

// Multiplies two real-sequence spectra in Perm order. Entry 0 is real; with an even len entry 1 is
// real too, and complex pairs fill the rest. So len 8 gives two real products and three complex
// ones, while len 7 gives one real product and three complex ones from index 1.
int32_t mulPermChecked(const double* a, const double* b, double* dst, int32_t len)
{
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    const double a0 = a[0], b0 = b[0];
    dst[0] = a0 * b0;
    if (len % 2 == 0)
    {
        const double a1 = a[1], b1 = b[1];
        dst[1] = a1 * b1;
        mulPairs(a + 2, b + 2, dst + 2, (len - 2) / 2);
    }
    else
        mulPairs(a + 1, b + 1, dst + 1, (len - 1) / 2);
    return kFftOk;
}

} // namespace

int32_t vecMulPermInPlace(const double* src, double* srcDst, int32_t len)
{
    return mulPermChecked(src, srcDst, srcDst, len);
}

int32_t vecMulPerm(const double* a, const double* b, double* dst, int32_t len)
{
    // The product is commutative, so whichever input shares dst becomes the in-place operand.
    if (dst == b)
        return vecMulPermInPlace(a, dst, len);
    if (dst == a)
        return vecMulPermInPlace(b, dst, len);
    return mulPermChecked(a, b, dst, len);
}

// Here len counts complex values, so each array holds 2 * len doubles.
int32_t vecAddProductComplex(const double* a, const double* b, double* srcDst, int32_t len)
{
    if (a == nullptr || b == nullptr || srcDst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    for (int64_t k = 0; k < len; ++k)
    {
        const double ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        const double dr = srcDst[2 * k], di = srcDst[2 * k + 1];
        // Both branches compute the same sum but round in a different order, so their last bits
        // can differ.
        if constexpr (cfg::kRoundProductFirst)
        {
            srcDst[2 * k] = dr + (ar * br - ai * bi);
            srcDst[2 * k + 1] = di + (ai * br + ar * bi);
        }
        else
        {
            srcDst[2 * k] = (dr + ar * br) - ai * bi;
            srcDst[2 * k + 1] = (di + ai * br) + ar * bi;
        }
    }
    return kFftOk;
}

int32_t vecZeroU8(uint8_t* dst, int32_t len)
{
    if (dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    __builtin_memset(dst, 0, static_cast<std::size_t>(len));
    return kFftOk;
}

int32_t vecZeroF64(double* dst, int32_t len)
{
    if (dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    // The cast comes before the multiplication: as an int32_t the byte count would overflow from
    // len 2^28 on.
    __builtin_memset(dst, 0, static_cast<std::size_t>(len) * sizeof(double));
    return kFftOk;
}

int32_t vecCopyBytes(const uint8_t* src, uint8_t* dst, int32_t len)
{
    if (src == nullptr || dst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    // As with any memcpy, the two ranges must not overlap.
    __builtin_memcpy(dst, src, static_cast<std::size_t>(len));
    return kFftOk;
}

int32_t vecMulCInPlace(double* srcDst, int32_t len, double value)
{
    if (srcDst == nullptr)
        return kFftErrNullPointer;
    if (len < 1)
        return kFftErrLength;
    if (value == 1.0)
        return kFftOk;
    // Clearing instead of multiplying also turns infinities and NaNs into 0 and leaves no negative
    // zeros. A value of -0.0 compares equal and comes here too.
    if (value == 0.0)
        return vecZeroF64(srcDst, len);
    for (int64_t k = 0; k < len; ++k)
        srcDst[k] *= value;
    return kFftOk;
}

} // namespace zek::ZEK_FFT_NS
