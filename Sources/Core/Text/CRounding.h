// Rounding of doubles to integers (half away from zero, saturating, never undefined behaviour), the one
// tolerance for comparing doubles and the snapping of drawing positions to whole pixels.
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

// The tolerance of nearlyEqual: the double's machine epsilon, kept as this decimal constant.
inline constexpr double kNearlyEqualEpsilon = 2.2204461e-16;

// True when |a - b| <= (|a| + |b|) x kNearlyEqualEpsilon: setters and range updates treat such values as
// unchanged. Any comparison with NaN is false, so a NaN always counts as a change.
inline bool nearlyEqual(double a, double b) noexcept
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kNearlyEqualEpsilon;
}

// A drawing position snapped first to 1/128 pixel, then to a whole pixel, both halves away from zero, so that
// a value a rounding error below a half (2.49998) lands where the half would. NaN gives the fallback.
inline int32_t snapToPixel(double x, int32_t fallback = 0) noexcept
{
    if (std::isnan(x))
        return fallback;
    return roundToI32(roundHalfAway(x * 128.0) / 128.0, fallback);
}

} // namespace zek
