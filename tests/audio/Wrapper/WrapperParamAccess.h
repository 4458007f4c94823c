// What the wrapper's tests share with the tests of the VST3 glue above it: the text of a string and of an
// error record, and a live parameter's main-side values read and written under its guard, as the wrapper
// itself reaches them.
#pragma once

#include "CAudioParam.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "RecordText.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace zek::test
{

// Main-side values of a parameter, read under its guard.
inline double mainValue(CAudioParam* p, int32_t group = 0, int32_t element = 0)
{
    CAudioParamLock guard(p, nullptr);
    return p->values.getValue(group, element, 0);
}

inline std::string textAt(CAudioParam* p, int32_t element = 0)
{
    CAudioParamLock guard(p, nullptr);
    return text(p->getValueString(0, element));
}

// A user's change of group 0 through the parameter's guard.
inline void setNumbers(CAudioParam* p, std::initializer_list<double> values)
{
    CAudioParamLock guard(p, nullptr);
    p->applyNumbersToGroup0(values.begin(), int32_t(values.size()), nullptr);
}

} // namespace zek::test
