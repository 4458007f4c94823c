// What the wrapper's tests share with the tests of the VST3 glue above it: the text of a string and of an
// error record, and a live parameter's main-side values read and written under its guard, through the
// wrapper's seam (CAudioWrapperSeam.h) as the wrapper itself reaches them.
#pragma once

#include "CAudioWrapperSeam.h"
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
    paramLock(p);
    const double v = paramStorageValue(p, group, element);
    paramUnlock(p);
    return v;
}

inline std::string textAt(CAudioParam* p, int32_t element = 0)
{
    CString out;
    paramLock(p);
    paramGetText(p, 0, element, out);
    paramUnlock(p);
    return text(out);
}

// A user's change of group 0 through the parameter's guard.
inline void setNumbers(CAudioParam* p, std::initializer_list<double> values)
{
    paramLock(p);
    paramApplyNumbers(p, values.begin(), int32_t(values.size()), nullptr);
    paramUnlock(p);
}

} // namespace zek::test
