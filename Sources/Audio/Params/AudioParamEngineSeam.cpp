// The parameter side of the DSP modules' seam (CAudioEngineSeam.h), over the audio copies of the
// parameters. Single-group storages answer every group from group 0 and single-element ones every element
// from element 0; beyond the stored values the storage's default row applies. All of it reads only: no
// allocation, no lock, safe on the audio thread.
#include "CAudioEngineSeam.h"
#include "CAudioParamStorage.h"

namespace zek
{

const CAudioParamStorage* emptyAudioParamStorage() noexcept
{
    static const CAudioParamStorage empty;
    return &empty;
}

bool audioParamHasLayout(const CAudioParamStorage* storage) noexcept
{
    return storage && storage->hasLayout();
}

double audioParamValueAt(const CAudioParamStorage* storage, int32_t group, int32_t element) noexcept
{
    if (!storage)
        return 0.0;
    const CAudioParamLayout& layout = storage->layout();
    return storage->getValue(layout.singleGroup ? 0 : group, layout.singleElement ? 0 : element, 0);
}

int32_t audioParamGroupCount(const CAudioParamStorage* storage) noexcept
{
    return storage ? storage->groupCount() : 0;
}

int32_t audioParamElementCount(const CAudioParamStorage* storage, int32_t group) noexcept
{
    return storage ? storage->elementCount(group) : 0;
}

double audioParamStoredValue(const CAudioParamStorage* storage, int32_t group, int32_t element) noexcept
{
    if (!storage || element < 0 || element >= storage->elementCount(group))
        return 0.0;
    return storage->getValue(group, element, 0);
}

CAudioParamRow audioParamGroupRow(const CAudioParamStorage* storage, int32_t group) noexcept
{
    CAudioParamRow row;
    if (!storage || !storage->hasLayout())
        return row;
    row.elementSize = storage->layout().elementSize;
    const int32_t g = storage->layout().singleGroup ? 0 : group;
    if (const double* values = storage->groupValues(g))
    {
        row.values = values;
        row.elementCount = storage->elementCount(g);
    }
    return row;
}

} // namespace zek
