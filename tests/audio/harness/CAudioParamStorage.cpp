/*
 * Resolves parameter values from nested vectors and exposes them through the free functions of the
 * parameter seam. valueAt falls back to the defaults for what is not stored, while
 * audioParamStoredValue reads the vectors directly.
 */
#include "CAudioParamStorage.h"

#include "CAudioEngineSeam.h"

namespace zek
{

double CAudioParamStorage::valueAt(int32_t group, int32_t element) const noexcept
{
    // After set(0.5), group 3 and element 7 both map to 0, so the lookup returns 0.5.
    const int32_t g = singleGroup ? 0 : group;
    const int32_t e = singleElement ? 0 : element;
    if (g >= 0 && std::size_t(g) < values.size() && e >= 0 && std::size_t(e) < values[std::size_t(g)].size())
        return values[std::size_t(g)][std::size_t(e)];
    if (e >= 0 && std::size_t(e) < defaults.size())
        return defaults[std::size_t(e)];
    return defaults.empty() ? 0.0 : defaults[0];
}

// --- the parameter seam

const CAudioParamStorage* emptyAudioParamStorage() noexcept
{
    static const CAudioParamStorage empty;
    return &empty;
}

bool audioParamHasLayout(const CAudioParamStorage* s) noexcept
{
    return s && s->layoutSet;
}

double audioParamValueAt(const CAudioParamStorage* s, int32_t group, int32_t element) noexcept
{
    return s->valueAt(group, element);
}

int32_t audioParamGroupCount(const CAudioParamStorage* s) noexcept
{
    return s ? int32_t(s->values.size()) : 0;
}

int32_t audioParamElementCount(const CAudioParamStorage* s, int32_t group) noexcept
{
    return s && group >= 0 && std::size_t(group) < s->values.size()
               ? int32_t(s->values[std::size_t(group)].size())
               : 0;
}

double audioParamStoredValue(const CAudioParamStorage* s, int32_t group, int32_t element) noexcept
{
    // Nothing is checked here: group and element must be below the counts from
    // audioParamGroupCount and audioParamElementCount.
    return s->values[std::size_t(group)][std::size_t(element)];
}

} // namespace zek
