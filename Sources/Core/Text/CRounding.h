// Rounding of doubles to integers: half away from zero, saturating, never undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace zek
{

// x < 0 gives -floor(0.5 - x), otherwise floor(x + 0.5), as a double (no range limit). NaN stays NaN.
inline double roundHalfAway(double x) noexcept
{
    return x < 0.0 ? -std::floor(0.5 - x) : std::floor(x + 0.5);
}

// Half away from zero, then saturated to the 32-bit range; NaN gives the caller's fallback. Infinities
// saturate like any out-of-range value. Every double-to-index conversion of the framework goes through here,
// so that a hostile value from a host, a preset or a state stream can never reach a float-to-int conversion
// whose result C++ leaves undefined.
inline int32_t roundToI32(double x, int32_t fallback = 0) noexcept
{
    if (std::isnan(x))
        return fallback;
    const double r = roundHalfAway(x);
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// The same for 64 bits (fixed-point texts).
inline int64_t roundToI64(double x, int64_t fallback = 0) noexcept
{
    if (std::isnan(x))
        return fallback;
    const double r = roundHalfAway(x);
    // 2^63 is exactly representable; anything at or above it saturates.
    if (r >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (r <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

} // namespace zek
