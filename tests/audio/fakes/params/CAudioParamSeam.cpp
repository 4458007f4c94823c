// The parameter side of the module seam over the stand-in storage: the lookup rule of the parameters
// library (single-group storages use group 0, single-element ones element 0; beyond the stored values the
// default row applies, element 0 when the row is shorter; without a default row 0.0).
#include "CAudioEngineSeam.h"
#include "CAudioParam.h"

namespace zek
{

const CAudioParamStorage* emptyAudioParamStorage() noexcept
{
    static const CAudioParamStorage empty{};
    return &empty;
}

bool audioParamHasLayout(const CAudioParamStorage* s) noexcept
{
    return s && s->hasLayout;
}

int32_t audioParamGroupCount(const CAudioParamStorage* s) noexcept
{
    return s ? s->groupCount : 0;
}

int32_t audioParamElementCount(const CAudioParamStorage* s, int32_t group) noexcept
{
    return s && group >= 0 && group < s->groupCount && group < s->groupCounts.count() ? s->groupCounts[group]
                                                                                      : 0;
}

double audioParamStoredValue(const CAudioParamStorage* s, int32_t group, int32_t element) noexcept
{
    if (element < 0 || element >= audioParamElementCount(s, group) || !s->groupValues[group])
        return 0.0;
    return s->groupValues[group][int64_t(element) * s->elementSize];
}

double audioParamValueAt(const CAudioParamStorage* s, int32_t group, int32_t element) noexcept
{
    if (!s)
        return 0.0;
    const int32_t g = s->singleGroup ? 0 : group;
    const int32_t e = s->singleElement ? 0 : element;
    if (e >= 0 && e < audioParamElementCount(s, g) && s->groupValues[g])
        return s->groupValues[g][int64_t(e) * s->elementSize];
    if (s->defaultCount <= 0 || s->defaultValues.count() == 0)
        return 0.0;
    const int32_t d = e >= 0 && e < s->defaultCount ? e : 0;
    const int64_t at = int64_t(d) * s->elementSize;
    return at < s->defaultValues.count() ? s->defaultValues[int(at)] : 0.0;
}

} // namespace zek
