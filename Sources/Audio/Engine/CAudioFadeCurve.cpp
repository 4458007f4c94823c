#include "CAudioFadeCurve.h"

#include "CSpinLock.h"

#include <atomic>
#include <cmath>
#include <new>

namespace zek
{

namespace
{

// The kept tables: entries [0, count) are complete and never change; new ones are appended under the lock
// and published by the count.
struct CSharedFadeTable
{
    int32_t length;
    const double* table;
};
CSharedFadeTable g_fadeTables[CAudioFadeCurve::kSharedTables];
std::atomic<int32_t> g_fadeTableCount{0};
CSpinLock g_fadeTableLock;

// Frees the kept tables when the module is unloaded (or the process ends), after every curve has gone.
struct CSharedFadeTableRelease
{
    ~CSharedFadeTableRelease()
    {
        const int32_t count = g_fadeTableCount.exchange(0);
        for (int32_t i = 0; i < count; ++i)
            delete[] g_fadeTables[i].table;
    }
};
CSharedFadeTableRelease g_fadeTableRelease;

const double* findFadeTable(int32_t n, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (g_fadeTables[i].length == n)
            return g_fadeTables[i].table;
    return nullptr;
}

} // namespace

const double* CAudioFadeCurve::sharedTable(int32_t n) noexcept
{
    if (const double* table = findFadeTable(n, g_fadeTableCount.load(std::memory_order_acquire)))
        return table;
    if (g_fadeTableCount.load(std::memory_order_relaxed) >= kSharedTables)
        return nullptr;
    // Built outside the lock; a curve that entered the same length meanwhile wins and this copy goes.
    double* table = new (std::nothrow) double[size_t(n)];
    if (!table)
        return nullptr;
    const double step = M_PI / double(n);
    for (int32_t j = 0; j < n; ++j)
        table[j] = 0.5 + 0.5 * std::cos(step * double(j));
    const double* kept = nullptr;
    {
        // Only tried (a curve may be set on the audio thread): while another thread enters a table this curve
        // runs on its own phasor, as for a length beyond the shared tables.
        CSpinTryLocker locker(g_fadeTableLock);
        if (!locker.owns())
        {
            delete[] table;
            return nullptr;
        }
        const int32_t count = g_fadeTableCount.load(std::memory_order_relaxed);
        kept = findFadeTable(n, count);
        if (!kept && count < kSharedTables)
        {
            g_fadeTables[count] = {n, table};
            g_fadeTableCount.store(count + 1, std::memory_order_release);
            return table;
        }
    }
    delete[] table;
    return kept;
}

void CAudioFadeCurve::keepTable(int32_t n) noexcept
{
    if (n >= 1 && n <= kMaxTable)
        (void)sharedTable(n);
}

CSpinLock& CAudioFadeCurve::tableLock() noexcept
{
    return g_fadeTableLock;
}

void CAudioFadeCurve::setLength(int32_t n) noexcept
{
    if (n < 1)
        n = 1;
    if (n == m_length)
        return;
    m_length = n;
    m_table = n <= kMaxTable ? sharedTable(n) : nullptr;
    m_tableReady = m_table != nullptr;
    const double step = M_PI / double(n);
    for (int32_t r = 0; r < kBlock; ++r)
    {
        m_halfCos[r] = 0.5 * std::cos(step * double(r));
        m_halfSin[r] = 0.5 * std::sin(step * double(r));
    }
    m_stepCos = std::cos(step * double(kBlock));
    m_stepSin = std::sin(step * double(kBlock));
}

void CAudioFadeCurve::seed(CAudioFadeOscillator& o, int32_t block) const noexcept
{
    const double angle = M_PI * (double(block) * double(kBlock)) / double(m_length);
    o.c = std::cos(angle);
    o.s = std::sin(angle);
}

double CAudioFadeCurve::weight(int32_t j) const noexcept
{
    if (m_tableReady)
        return m_table[j];
    CAudioFadeOscillator o;
    const int32_t block = j / kBlock;
    seed(o, block);
    const int32_t r = j - block * kBlock;
    return 0.5 + (o.c * m_halfCos[r] - o.s * m_halfSin[r]);
}

void CAudioFadeCurve::mix(const double* previous, const double* current, double* out, int32_t n,
                          CAudioFadeOscillator& o) const noexcept
{
    if (m_tableReady)
        mixTable(previous, current, out, n, o);
    else
        mixPhasor(previous, current, out, n, o);
}

void CAudioFadeCurve::mixTable(const double* previous, const double* current, double* out, int32_t n,
                               CAudioFadeOscillator& o) const noexcept
{
    const double* a = m_table + o.position;
    // The outgoing weight is exactly 1 at the first sample, so a fade starts with the old output itself.
    for (int32_t i = 0; i < n; ++i)
        out[i] = a[i] * previous[i] + (1.0 - a[i]) * current[i];
    o.position += n;
}

void CAudioFadeCurve::mixPhasor(const double* previous, const double* current, double* out, int32_t n,
                                CAudioFadeOscillator& o) const noexcept
{
    int32_t done = 0;
    while (done < n)
    {
        const int32_t r0 = o.position % kBlock;
        const int32_t count = n - done < kBlock - r0 ? n - done : kBlock - r0;
        const double c = o.c;
        const double s = o.s;
        const double* ct = m_halfCos + r0;
        const double* st = m_halfSin + r0;
        const double* p = previous + done;
        const double* q = current + done;
        double* y = out + done;
        // No sample depends on another: the compiler runs this loop on vectors.
        for (int32_t i = 0; i < count; ++i)
        {
            const double w = c * ct[i] - s * st[i];
            y[i] = (0.5 + w) * p[i] + (0.5 - w) * q[i];
        }
        done += count;
        o.position += count;
        if (r0 + count == kBlock)
        {
            // The next block's phasor: a rotation by 64 samples' angle, or an exact setting now and then so
            // that rounding never piles up over long fades.
            const int32_t block = o.position / kBlock;
            if (block % kReseedBlocks == 0)
                seed(o, block);
            else
            {
                const double nc = c * m_stepCos - s * m_stepSin;
                o.s = s * m_stepCos + c * m_stepSin;
                o.c = nc;
            }
        }
    }
}

} // namespace zek
