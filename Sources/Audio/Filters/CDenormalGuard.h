// Flush-to-zero and denormals-are-zero for the scope of one kernel call. A recursive filter fed silence
// decays into subnormal numbers, which cost a hundred times a normal operation on x86; the kernels that run
// recursions set both modes themselves instead of relying on whoever calls them, and restore the caller's
// mode on the way out. Results that stay normal are bit for bit the same with or without the guard.
// Threads: the modes are the calling thread's own, so a guard changes only the thread it runs on.
#pragma once

#include <xmmintrin.h>

namespace zek
{

class CDenormalGuard
{
public:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

    CDenormalGuard() noexcept : m_saved(_mm_getcsr())
    {
        const unsigned wanted = m_saved | kFlushToZero | kDenormalsAreZero;
        if (wanted != m_saved)
            _mm_setcsr(wanted);
    }
    ~CDenormalGuard()
    {
        if (_mm_getcsr() != m_saved)
            _mm_setcsr(m_saved);
    }
    CDenormalGuard(const CDenormalGuard&) = delete;
    CDenormalGuard& operator=(const CDenormalGuard&) = delete;

private:
    unsigned m_saved;
};

} // namespace zek
