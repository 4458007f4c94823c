#include "AudioParamTestAccess.h"

#include "CAudioParam.h"

namespace zek::test
{

void setAudioParamValue(CAudioParam* param, int32_t group, int32_t element, double value)
{
    if (param)
        param->setValue(group, element, value);
}

} // namespace zek::test
