/*
 * Convolves a block sample by sample in the time domain. init copies the taps and leaves a prime
 * pending, so the next non-empty process call fills the history before filtering. After release or
 * a failed init the tap count is 0, which process takes as the empty state.
 */
#include "CFIRDirectState.h"

#include "CAudioBufferPool.h"
#include "CAudioModuleHost.h"

#include <climits>
#include <cstring>

namespace zek
{

bool CFIRDirectState::init(CAudioBufferAllocator* pool, const double* taps, int32_t L) noexcept
{
    release();
    // The upper bound keeps 2 * L within int32_t.
    if (!pool || !taps || L < 1 || L > INT32_MAX / 2)
        return false;
    m_taps = pool->allocateBuffer(L);
    m_history = pool->allocateBuffer(2 * L);
    if (!m_taps || !m_history)
    {
        release();
        return false;
    }
    std::memcpy(m_taps, taps, sizeof(double) * size_t(L));
    m_L = L;
    m_position = L - 1;
    m_primePending = true;
    return true;
}

void CFIRDirectState::release() noexcept
{
    CAudioBufferPool::releaseBuffer(m_taps);
    CAudioBufferPool::releaseBuffer(m_history);
    m_taps = nullptr;
    m_history = nullptr;
    m_L = 0;
}

void CFIRDirectState::process(const double* x, double* out, int32_t n, bool add) noexcept
{
    if (n < 1)
        return;
    const int32_t L = m_L;
    if (L < 1)
    {
        if (!add)
            std::memset(out, 0, sizeof(double) * size_t(n));
        return;
    }
    if (m_primePending)
    {
        for (int32_t i = 0; i < 2 * L; ++i)
            m_history[i] = x[0];
        m_position = L - 1;
        m_primePending = false;
    }
    const double* h = m_taps;
    double* hist = m_history;
    int32_t pos = m_position;
    for (int32_t i = 0; i < n; ++i)
    {
        // With L = 4 and pos = 3 the sample lands in hist[3] and hist[7], and the window
        // hist[3..6] runs from newest to oldest.
        hist[pos] = hist[pos + L] = x[i];
        const double* w = hist + pos;
        double y = 0.0;
        for (int32_t t = 0; t < L; ++t)
            y += h[t] * w[t];
        out[i] = add ? out[i] + y : y;
        pos = pos > 0 ? pos - 1 : L - 1;
    }
    m_position = pos;
}

} // namespace zek
