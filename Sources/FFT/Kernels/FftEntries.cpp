// The real-transform operations of one build: size query, set-up, forward and inverse transforms. Per order
// they choose one method: a direct real kernel, a complex kernel of half size and the split step, or the
// complex block transform and the split step.
#include "FftAlloc.h"
#include "FftGeneric.h"
#include "FftKernels.h"
#include "FftLarge.h"
#include "FftSineTable.h"

#include <math.h>

namespace zek::ZEK_FFT_NS
{

namespace
{

using cfg::kBlockMaxOrder;
using cfg::kComplexKernelMaxOrder;
using cfg::kDirectRealMaxOrder;
using cfg::kTwoLevelSplitMinOrder;

// Byte counts, kept in 64 bits while they are summed; fftGetSizeReal narrows them to int32_t only
// at the end.
struct Sizes
{
    int64_t spec, specBuf, work;
};

// Must branch on the order exactly as fftInitReal does, because that function lays its tables into
// specMem without checking any room.
Sizes sizesFor(int32_t order)
{
    const int64_t N = int64_t(1) << order, nc = N / 2;
    if (order <= kDirectRealMaxOrder)
        return {200, 0, 0};
    int64_t tables = 0, work = 0;
    if (order > kBlockMaxOrder)
        fftGetSizeLarge(order - 1, &tables, &work);
    else if (order > kComplexKernelMaxOrder)
    {
        // Room for the twiddles and the bit-reversal table of the half-size transform. With order
        // 10, nc is 512, so this branch gives 8256 + 576 bytes of tables and 8192 bytes of work.
        tables = align64(16 * nc + 16) + align64(nc + 4);
        work = align64(16 * nc);
    }
    // Size of one split table; the forward and inverse tables take the same room, hence the
    // doubling below. The shift by order - 11 requires kTwoLevelSplitMinOrder to be at least 11.
    const int64_t split =
        order < kTwoLevelSplitMinOrder ? align64(4 * N) : align64(16 * (int64_t(1) << (order - 11)) + 8192);
    // The 256 bytes cover the spec header and the rounding of specMem up to 64. The sine buffer
    // holds a quarter wave, N / 4 + 1 doubles or 2 N + 8 bytes: order 11 gives 4104, rounded to
    // 4160, plus 64 for aligning specBuf. The literal 10 must agree with kFftStaticSineOrder,
    // above which fftInitReal demands specBuf.
    return {tables + 2 * split + 256, order > 10 ? int64_t(align64(2 * N + 8) + 64) : 0,
            work > 0 ? work + 64 : 0};
}

// The work buffer of one call: the caller's, rounded up to 64, or an allocated one (owned).
struct WorkBuffer
{
    double* data = nullptr;
    bool owned = false;

    // Frees on every return path of a transform, but never a buffer that came from the caller.
    ~WorkBuffer()
    {
        if (owned)
            fftBufferFree(data);
    }
    // Returns false only if an allocation fails. When the spec needs no work memory it succeeds
    // and leaves data null.
    bool acquire(const FftSpecReal* spec, uint8_t* work)
    {
        if (spec->workSize <= 0)
            return true;
        if (work != nullptr)
        {
            // The rounding can skip up to 63 bytes, which is why fftGetSizeReal reports 64 more
            // than spec->workSize. The allocation below is already aligned and needs no such
            // reserve.
            data = reinterpret_cast<double*>(alignUp64(work));
            return true;
        }
        data = static_cast<double*>(fftBufferMalloc(spec->workSize));
        owned = data != nullptr;
        return owned;
    }
};

// The spec is tested for null before its id is read, and a wrong id is reported ahead of null data
// pointers.
int32_t checkTransform(const double* src, const double* dst, const FftSpecReal* spec)
{
    if (spec == nullptr)
        return kFftErrNullPointer;
    if (spec->id != kFftSpecRealId)
        return kFftErrSpec;
    if (src == nullptr || dst == nullptr)
        return kFftErrNullPointer;
    return kFftOk;
}

} // namespace

void* fftBufferMalloc(int32_t bytes)
{
    return bytes < 1 ? nullptr : fftMallocAligned64(bytes);
}

void fftBufferFree(void* block)
{
    fftFreeAligned64(block);
}

int32_t fftGetSizeReal(int32_t order, int32_t flag, int32_t /*hint*/, int32_t* specSize, int32_t* specBufSize,
                       int32_t* workSize)
{
    // The unsigned cast also rejects negative orders, since -1 becomes 4294967295. An order within
    // 0..30 but above kFftMaxOrder is reported only after the pointer and flag checks.
    if (static_cast<uint32_t>(order) > 30)
        return kFftErrOrder;
    if (specSize == nullptr || specBufSize == nullptr || workSize == nullptr)
        return kFftErrNullPointer;
    if (flag != kFftNoScale && flag != kFftScaleSqrtBoth && flag != kFftScaleForward &&
        flag != kFftScaleInverse)
        return kFftErrFlag;
    if (order > kFftMaxOrder)
        return kFftErrOrder;
    const Sizes s = sizesFor(order);
    *specSize = static_cast<int32_t>(s.spec);
    *specBufSize = static_cast<int32_t>(s.specBuf);
    *workSize = static_cast<int32_t>(s.work);
    return kFftOk;
}

int32_t fftInitReal(FftSpecReal** specOut, int32_t order, int32_t flag, int32_t hint, uint8_t* specMem,
                    uint8_t* specBuf)
{
    if (specOut == nullptr)
        return kFftErrNullPointer;
    if (order < 0 || order > kFftMaxOrder)
        return kFftErrOrder;
    if (specMem == nullptr)
        return kFftErrNullPointer;
    uint8_t* p = alignUp64(specMem);
    // Zeroing matters beyond tidiness: methods without work memory leave workSize at 0, which
    // WorkBuffer::acquire relies on, and unset scale flags mean no scaling.
    vecZeroU8(p, sizeof(FftSpecReal));
    FftSpecReal* spec = reinterpret_cast<FftSpecReal*>(p);
    spec->hint = hint;
    spec->order = order;
    const double N = static_cast<double>(int64_t(1) << order);
    switch (flag)
    {
        case kFftNoScale:
            break;
        case kFftScaleSqrtBoth:
            // Each direction takes the root, so a round trip is scaled by 1 / N: for N = 1024,
            // 1/32 twice gives 1/1024.
            spec->fwdScaled = spec->invScaled = 1;
            spec->scale = 1.0 / ::sqrt(N);
            break;
        case kFftScaleForward:
            spec->fwdScaled = 1;
            spec->scale = 1.0 / N;
            break;
        case kFftScaleInverse:
            spec->invScaled = 1;
            spec->scale = 1.0 / N;
            break;
        default:
            return kFftErrFlag;
    }
    spec->id = kFftSpecRealId;
    if (order <= kDirectRealMaxOrder)
    {
        *specOut = spec;
        return kFftOk;
    }
    const double* sine = fftSineTable1024;
    int32_t sineOrder = kFftStaticSineOrder;
    // The static table is too coarse for these orders, so a finer one is computed into specBuf.
    // sineOrder tells the table builders which resolution they are reading.
    if (order > kFftStaticSineOrder)
    {
        if (specBuf == nullptr)
            return kFftErrNullPointer;
        double* computed = reinterpret_cast<double*>(alignUp64(specBuf));
        fftInitCosSinTable(order, computed);
        sine = computed;
        sineOrder = order;
    }
    // The tables follow the header inside specMem and the spec points into them, so the block must
    // stay in place while the spec is used.
    uint8_t* t = p + sizeof(FftSpecReal);
    // No table builder runs for the half-size kernels, so the split tables have to be aligned
    // here; in the block branch the builders return an aligned end.
    if (order <= kComplexKernelMaxOrder)
        t = alignUp64(t);
    else if (order > kBlockMaxOrder)
    {
        spec->bitRevTable = reinterpret_cast<int32_t*>(t);
        t = fftInitLargeTables(spec, order - 1, sine, sineOrder, t);
    }
    else
    {
        const int32_t m = order - 1;
        spec->bitRevTable = reinterpret_cast<int32_t*>(t);
        spec->twiddles = reinterpret_cast<double*>(fftInitBitRevTable(m, spec->bitRevTable));
        t = fftInitComplexTables(m, sine, sineOrder, spec->twiddles);
        // Must equal the work size from sizesFor without its 64 bytes of alignment room.
        spec->workSize = static_cast<int32_t>(align64(16 * (int64_t(1) << m)));
    }
    // Written last, the inverse table starting where the forward builder stopped.
    spec->splitFwd = reinterpret_cast<double*>(t);
    spec->splitInv = reinterpret_cast<double*>(fftInitSplitFwdTable(order, sine, sineOrder, spec->splitFwd));
    fftInitSplitInvTable(order, sine, sineOrder, spec->splitInv);
    *specOut = spec;
    return kFftOk;
}

int32_t fftForwardRealToPerm(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work)
{
    if (const int32_t status = checkTransform(src, dst, spec); status != kFftOk)
        return status;
    const int32_t order = spec->order;
    if (order <= kDirectRealMaxOrder)
    {
        if (spec->fwdScaled)
            fftFwdKernelTable.realScaled[order](src, dst, spec->scale);
        else
            fftFwdKernelTable.real[order](src, dst);
        return kFftOk;
    }
    WorkBuffer w;
    if (!w.acquire(spec, work))
        return kFftErrAllocation;
    // The N real inputs are read as nc complex values, even samples as real parts and odd samples
    // as imaginary parts, so no packing pass is needed.
    const int32_t nc = int32_t(1) << (order - 1);
    if (order <= kComplexKernelMaxOrder)
    {
        // Index order - 1 selects the kernel of nc points. Scaling before the split step is valid
        // because that step is linear.
        if (spec->fwdScaled)
            fftFwdKernelTable.complexScaled[order - 1](src, dst, spec->scale);
        else
            fftFwdKernelTable.complex[order - 1](src, dst);
    }
    else if (order > kBlockMaxOrder)
        fftFwdLargeDriver(spec, src, dst, order - 1, w.data);
    else
    {
        fftFwdComplexBlockOutOfPlace(src, dst, nc, spec->twiddles, spec->bitRevTable, w.data);
        if (spec->fwdScaled)
            vecMulCInPlace(dst, 2 * nc, spec->scale);
    }
    // Bin 0 holds the sum of the even samples in a and of the odd samples in b. Perm order stores
    // the two purely real bins, 0 and N / 2, in the first pair: a = 6, b = 4 gives 10 and 2. Both
    // are read before either is overwritten, and the split step then handles bins 1 to nc - 1.
    const double a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    fftFwdRealSplitPost(dst, nc, spec->splitFwd);
    return kFftOk;
}

int32_t fftInversePermToReal(const double* src, double* dst, const FftSpecReal* spec, uint8_t* work)
{
    if (const int32_t status = checkTransform(src, dst, spec); status != kFftOk)
        return status;
    const int32_t order = spec->order;
    if (order <= kDirectRealMaxOrder)
    {
        if (spec->invScaled)
            fftInvKernelTable.realScaled[order](src, dst, spec->scale);
        else
            fftInvKernelTable.real[order](src, dst);
        return kFftOk;
    }
    WorkBuffer w;
    if (!w.acquire(spec, work))
        return kFftErrAllocation;
    const int32_t nc = int32_t(1) << (order - 1);
    // Undoes the forward packing without halving: 10 and 2 become 12 and 8, twice the original 6
    // and 4. This factor of 2 together with nc from the complex transform makes N, which is why
    // the scale is 1 / N. Reading both values first keeps this correct when src equals dst.
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
    fftInvRealSplitPre(src, dst, nc, spec->splitInv);
    // From here on the transform runs in place on dst, so whichever method is chosen must accept
    // equal source and destination.
    if (order <= kComplexKernelMaxOrder)
    {
        if (spec->invScaled)
            fftInvKernelTable.complexScaled[order - 1](dst, dst, spec->scale);
        else
            fftInvKernelTable.complex[order - 1](dst, dst);
    }
    else if (order > kBlockMaxOrder)
        fftInvLargeDriver(spec, dst, dst, order - 1, w.data);
    else
    {
        fftInvComplexBlockOutOfPlace(dst, dst, nc, spec->twiddles, spec->bitRevTable, w.data);
        // The block transform does not scale, so all 2 nc doubles are multiplied afterwards.
        if (spec->invScaled)
            vecMulCInPlace(dst, 2 * nc, spec->scale);
    }
    return kFftOk;
}

} // namespace zek::ZEK_FFT_NS
