// Test stand-in for a process of the graph bound to one parameter: its parameters-changed flag, its group
// mask and the audio-side values it reads.
#pragma once

#include "CAudioParam.h"
#include "CAudioParamAllocation.h"

#include <cstdint>

namespace zek::test
{

struct FakeProcess
{
    void bind(zek::CAudioParam* p, int32_t group = -1, int32_t element = -1) noexcept
    {
        param = p;
        allocation = p->addAllocation(values, &updateFlag, &groupMask, group, element);
    }
    void unbind() noexcept
    {
        if (param && allocation)
            param->removeAllocation(allocation);
        allocation = nullptr;
    }
    // What the process does after reading its new values.
    void clearChanges() noexcept
    {
        updateFlag = 0;
        groupMask = 0;
    }

    zek::CAudioParam* param = nullptr;
    zek::CAudioParamAllocation* allocation = nullptr;
    const zek::CAudioParamStorage* values = nullptr;
    uint8_t updateFlag = 0;
    uint32_t groupMask = 0;
};

} // namespace zek::test
