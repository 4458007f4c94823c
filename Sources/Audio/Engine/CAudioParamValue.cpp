/*
 * Looks up one stored parameter value and falls back to the element's default when the indexes
 * miss.
 */
#include "CAudioParamValue.h"

#include "CAudioParam.h"

namespace zek
{

bool readParamValue(const CAudioParamStorage* s, int32_t group, int32_t element, double& out) noexcept
{
    if (!s || !s->hasLayout())
        return false;
    const CAudioParamLayout& layout = s->layout();
    const int32_t g = layout.singleGroup ? 0 : group;
    const int32_t e = layout.singleElement ? 0 : element;
    // The sign tests come first, so a negative group never reaches elementCount.
    if (g >= 0 && e >= 0 && e < s->elementCount(g))
    {
        out = s->getValue(g, e, 0);
        return true;
    }
    if (s->defaultElementCount() <= 0)
        return false;
    out = s->defaultValue(e, 0);
    return true;
}

} // namespace zek
