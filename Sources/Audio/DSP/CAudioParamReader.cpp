/*
 * Turns stored parameter values into ones the DSP can use: each reader asks paramHasValues first,
 * so valueAt is never called on a null storage or one without a layout, then filters what comes
 * back.
 */
#include "CAudioParamReader.h"

#include "CAudioParamStorage.h"

#include "CAudioModuleHost.h"
#include "CRounding.h"

#include <cmath>

namespace zek
{

bool paramHasValues(const CAudioParamStorage* storage) noexcept
{
    return storage && storage->hasLayout();
}

double readParam(const CAudioParamStorage* storage, int32_t group, int32_t element, double fallback) noexcept
{
    if (!paramHasValues(storage))
        return fallback;
    const double v = storage->valueAt(group, element);
    return std::isfinite(v) ? v : fallback;
}

double readParamClamped(const CAudioParamStorage* storage, int32_t group, int32_t element, double fallback,
                        double lo, double hi) noexcept
{
    if (!paramHasValues(storage))
        return fallback;
    const double v = storage->valueAt(group, element);
    if (std::isnan(v))
        return fallback;
    // NaN has to be gone by here, since it fails both comparisons and would pass through
    // unclamped. With lo 0 and hi 1, -3 gives 0 and +inf gives 1.
    return v < lo ? lo : (v > hi ? hi : v);
}

bool readSwitch(const CAudioParamStorage* storage, int32_t group, int32_t element, bool fallback) noexcept
{
    if (!paramHasValues(storage))
        return fallback;
    const double v = storage->valueAt(group, element);
    // +inf is "at least 0.5" and -inf is not: both are plain comparisons, only NaN has no answer.
    return std::isnan(v) ? fallback : v >= 0.5;
}

int32_t readRounded(const CAudioParamStorage* storage, int32_t group, int32_t element,
                    int32_t fallback) noexcept
{
    if (!paramHasValues(storage))
        return fallback;
    const double v = storage->valueAt(group, element);
    // roundToI32 sees finite values only, so an infinity takes the fallback here instead of
    // saturating.
    return std::isfinite(v) ? roundToI32(v, fallback) : fallback;
}

} // namespace zek
