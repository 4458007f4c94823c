#include "CAudioMixAccumulator.h"

#include "CAudioBufferPool.h"

#include <algorithm>

namespace zek
{

CAudioMixAccumulator::~CAudioMixAccumulator()
{
    dropOwnedFirst();
}

void CAudioMixAccumulator::dropOwnedFirst() noexcept
{
    if (m_firstOwned && m_pendingCount > 0)
        CAudioBufferPool::release(m_pending[0]);
    m_firstOwned = 0;
}

// A new buffer with the combination of the pending buffers and extra (null: only the pending ones).
double* CAudioMixAccumulator::combinePending(double* extra) noexcept
{
    double* src[4];
    uint32_t k = 0;
    for (uint32_t i = 0; i < m_pendingCount; ++i)
        src[k++] = m_pending[i];
    if (extra)
        src[k++] = extra;
    double* out = m_pool->allocate(int32_t(m_sampleCount * sizeof(double)));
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
            for (uint32_t i = 0; i < n; ++i)
                out[i] = src[0][i] + src[1][i];
            break;
        case 3:
            for (uint32_t i = 0; i < n; ++i)
                out[i] = src[0][i] + src[1][i] + src[2][i];
            break;
        default:
            for (uint32_t i = 0; i < n; ++i)
                out[i] = (src[0][i] + src[1][i]) + (src[2][i] + src[3][i]);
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
    double* folded = combinePending(buffer);
    if (!folded)
        return; // out of memory: the source is left out rather than read from a missing buffer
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
        const double* p1 = m_pending[1];
        const double* p2 = m_pending[2];
        switch (m_pendingCount)
        {
            case 1:
                for (uint32_t i = 0; i < n; ++i)
                    out[i] = p0[i] * gain;
                break;
            case 2:
                for (uint32_t i = 0; i < n; ++i)
                    out[i] = (p0[i] + p1[i]) * gain;
                break;
            default:
                for (uint32_t i = 0; i < n; ++i)
                    out[i] = (p0[i] + p1[i] + p2[i]) * gain;
                break;
        }
    }
    dropOwnedFirst();
    m_pendingCount = 0;
    return out;
}

} // namespace zek
