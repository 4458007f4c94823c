/*
 * Defers mixing: add only stores pointers until three wait, and a fourth source makes
 * combinePending write all four into a fresh pool buffer, which becomes slot 0. m_firstOwned tells
 * that temporary from a borrowed source, and buffers are released only through dropOwnedFirst, so
 * a borrowed one never is. takeResult or mixScaled combines what is left and sets the pending
 * count back to zero, which leaves the accumulator ready for new sources.
 */
#include "CAudioMixAccumulator.h"

#include "CAudioBufferPool.h"
#include "CDSPVectorClones.h"

#include <algorithm>

namespace zek
{

namespace
{

// The element-wise loops of a merge, built for wider vectors (each sample's sum is made in the same order at
// every width).
ZEK_VECTOR_CLONES void sum2(const double* __restrict a, const double* __restrict b, double* __restrict out,
                            uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

ZEK_VECTOR_CLONES void sum3(const double* __restrict a, const double* __restrict b,
                            const double* __restrict c, double* __restrict out, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i] + c[i];
}

ZEK_VECTOR_CLONES void sum4(const double* __restrict a, const double* __restrict b,
                            const double* __restrict c, const double* __restrict d, double* __restrict out,
                            uint32_t n) noexcept
{
    // Added in pairs, so the rounding can differ in the last bits from a running left-to-right
    // sum; regrouping would change the output.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = (a[i] + b[i]) + (c[i] + d[i]);
}

ZEK_VECTOR_CLONES void scaled1(const double* __restrict a, double* __restrict out, uint32_t n,
                               double gain) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * gain;
}

ZEK_VECTOR_CLONES void scaled2(const double* __restrict a, const double* __restrict b, double* __restrict out,
                               uint32_t n, double gain) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = (a[i] + b[i]) * gain;
}

ZEK_VECTOR_CLONES void scaled3(const double* __restrict a, const double* __restrict b,
                               const double* __restrict c, double* __restrict out, uint32_t n,
                               double gain) noexcept
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = (a[i] + b[i] + c[i]) * gain;
}

} // namespace

CAudioMixAccumulator::~CAudioMixAccumulator()
{
    dropOwnedFirst();
}

void CAudioMixAccumulator::dropOwnedFirst() noexcept
{
    // Only slot 0 can hold the temporary. The count is tested too, so callers must drop before
    // they zero m_pendingCount, or the buffer would leak.
    if (m_firstOwned && m_pendingCount > 0)
        CAudioBufferPool::release(m_pending[0]);
    m_firstOwned = 0;
}

// A new buffer with the combination of the pending buffers and extra (null: only the pending ones).
double* CAudioMixAccumulator::combinePending(double* extra) noexcept
{
    // Three pending buffers plus extra fill this exactly. At least one must be pending or given,
    // as the maximum starts from src[0].
    double* src[4];
    uint32_t k = 0;
    for (uint32_t i = 0; i < m_pendingCount; ++i)
        src[k++] = m_pending[i];
    if (extra)
        src[k++] = extra;
    double* out = m_pool->allocate(int32_t(m_sampleCount * sizeof(double)));
    // Nothing has been changed yet, so the pending buffers and their ownership stay as they were.
    if (!out)
        return nullptr;
    const uint32_t n = m_sampleCount;
    if (m_mode == kMax)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            double m = src[0][i];
            for (uint32_t j = 1; j < k; ++j)
                m = std::max(m, src[j][i]);
            out[i] = m;
        }
        return out;
    }
    switch (k)
    {
        case 1:
            std::copy(src[0], src[0] + n, out);
            break;
        case 2:
            sum2(src[0], src[1], out, n);
            break;
        case 3:
            sum3(src[0], src[1], src[2], out, n);
            break;
        default:
            sum4(src[0], src[1], src[2], src[3], out, n);
            break;
    }
    return out;
}

void CAudioMixAccumulator::add(double* buffer) noexcept
{
    if (!buffer)
        return;
    if (m_pendingCount < 3)
    {
        m_pending[m_pendingCount++] = buffer;
        return;
    }
    // With five sources a to e, the fourth call folds (a + b) + (c + d) into slot 0, e then waits
    // in slot 1, and takeResult adds the two.
    double* folded = combinePending(buffer);
    if (!folded)
        return; // out of memory: the source is left out rather than read from a missing buffer
    // Only now, because the fold has just read the old temporary from slot 0.
    dropOwnedFirst();
    m_pending[0] = folded;
    m_pendingCount = 1;
    m_firstOwned = 1;
}

double* CAudioMixAccumulator::takeResult() noexcept
{
    if (m_pendingCount == 0)
        return nullptr;
    double* result;
    if (m_pendingCount == 1)
    {
        result = m_pending[0];
        if (m_firstOwned)
            m_firstOwned = 0; // the temporary's reference passes to the caller
        else
            CAudioBufferPool::addRef(result);
    }
    else
    {
        // Null if the allocation fails; the pending buffers are forgotten all the same.
        result = combinePending(nullptr);
        dropOwnedFirst();
    }
    m_pendingCount = 0;
    return result;
}

double* CAudioMixAccumulator::mixScaled(double gain) noexcept
{
    if (m_pendingCount == 0)
        return nullptr;
    double* out = m_pool->allocate(int32_t(m_sampleCount * sizeof(double)));
    if (out)
    {
        const uint32_t n = m_sampleCount;
        const double* p0 = m_pending[0];
        // Slots at or beyond the pending count may hold null or stale pointers; the switch passes
        // on only the filled ones.
        const double* p1 = m_pending[1];
        const double* p2 = m_pending[2];
        switch (m_pendingCount)
        {
            case 1:
                scaled1(p0, out, n, gain);
                break;
            case 2:
                scaled2(p0, p1, out, n, gain);
                break;
            default:
                scaled3(p0, p1, p2, out, n, gain);
                break;
        }
    }
    // Runs even without an output buffer, so a failed allocation does not leak the temporary.
    dropOwnedFirst();
    m_pendingCount = 0;
    return out;
}

} // namespace zek
