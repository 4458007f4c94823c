// TEMPORARY: the parameter side of the module seam that the parameter stand-ins (zek_params_fake) lack: the
// stored run of one group. The parameters library defines it beside its storage; when the engine links
// that library, this file goes.
#include "CAudioEngineSeam.h"
#include "CAudioParam.h"

namespace zek
{

CAudioParamRow audioParamGroupRow(const CAudioParamStorage* s, int32_t group) noexcept
{
    CAudioParamRow row;
    if (!s || !s->hasLayout)
        return row;
    row.elementSize = s->elementSize;
    const int32_t g = s->singleGroup ? 0 : group;
    if (g >= 0 && g < s->groupCount && g < s->groupCounts.count() && s->groupValues[g] &&
        s->groupCounts[g] > 0)
    {
        row.values = s->groupValues[g];
        row.elementCount = s->groupCounts[g];
    }
    return row;
}

} // namespace zek
