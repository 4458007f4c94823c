#include "CAudioParamValue.h"

#include "CAudioParam.h"

namespace zek
{

bool readParamValue(const CAudioParamStorage* s, int32_t group, int32_t element, double& out) noexcept
{
    if (!s || !s->hasLayout)
        return false;
    const int32_t esize = s->elementSize > 0 ? s->elementSize : 1;
    const int32_t g = s->singleGroup ? 0 : group;
    const int32_t e = s->singleElement ? 0 : element;
    if (g >= 0 && g < s->groupCount && e >= 0 && e < s->groupCounts[g] && s->groupValues[g])
    {
        out = s->groupValues[g][int64_t(e) * esize];
        return true;
    }
    const int32_t defaults = s->defaultCount / esize;
    if (defaults <= 0)
        return false;
    out = s->defaultValues[e >= 0 && e < defaults ? e * esize : 0];
    return true;
}

} // namespace zek
