// The process's resident memory as the kernel counts it, for benchmarks that report what a step adds.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zek::bench
{

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
inline long statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// Starts a new peak of the resident memory (the kernel's high-water mark set back to what is resident now).
inline void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace zek::bench
