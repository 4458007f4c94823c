// The one way modules and routing processes read a parameter value on the audio thread. A host, a preset
// or a state stream may put anything into a storage; the readers turn whatever is there into a value the
// DSP can use:
// - a storage without layout (or no storage at all) gives the caller's fallback;
// - NaN gives the fallback;
// - an infinity is clamped to the bound where the value has one, else it gives the fallback;
// - integers are rounded half away from zero, saturating (roundToI32).
#pragma once

#include <cstdint>

namespace zek
{

class CAudioParamStorage;

// The value at (group, element), or the fallback as above. Finite values pass unchanged, however large.
double readParam(const CAudioParamStorage* storage, int32_t group, int32_t element, double fallback) noexcept;
// The same, clamped to [lo, hi] (infinities land on the bound of their sign).
double readParamClamped(const CAudioParamStorage* storage, int32_t group, int32_t element, double fallback,
                        double lo, double hi) noexcept;
// A switch: on when the value is at least 0.5; the fallback without a usable value.
bool readSwitch(const CAudioParamStorage* storage, int32_t group, int32_t element, bool fallback) noexcept;
// The value rounded half away from zero; the fallback without a usable value.
int32_t readRounded(const CAudioParamStorage* storage, int32_t group, int32_t element,
                    int32_t fallback) noexcept;

// True when the storage exists and has a layout.
bool paramHasValues(const CAudioParamStorage* storage) noexcept;

} // namespace zek
