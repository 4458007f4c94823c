#include "AudioParamTestAccess.h"

#include "CAudioParam.h"
#include "CAudioParamAllocation.h"
#include "CAudioParamChange.h"

namespace zek::test
{

void setAudioParamValue(CAudioParam* param, int32_t group, int32_t element, double value)
{
    if (!param || group < 0 || element < 0)
        return;
    CAudioParamStorage& audio = param->audioValues;
    // A parameter without definition takes one plain number per element, as a definition of a single
    // number would give it.
    if (!audio.hasLayout())
    {
        CAudioParamLayout layout;
        layout.elementSize = 1;
        audio.setLayout(layout);
    }
    // One element, the gap before it filled from the default row, the rest of the group kept: the record
    // the collector applies at a chunk start.
    CAudioParamChange change;
    change.group = group;
    change.first = element;
    change.count = 1;
    change.toEnd = 0;
    change.layout = audio.layout();
    change.values = &value;
    applyAudioChange(audio, param->allocHead, change);
}

int32_t audioParamAllocationCount(const CAudioParam* param)
{
    int32_t n = 0;
    for (const CAudioParamAllocation* a = param ? param->allocHead : nullptr; a; a = a->next)
        ++n;
    return n;
}

} // namespace zek::test
