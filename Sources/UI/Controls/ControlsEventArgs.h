// The controls' readers of event arguments ("x", "is-shift", ...): a missing, unreadable or non-finite
// number reads 0, a missing or unreadable flag false. Internal to the controls room.
#pragma once

#include "CAttrMap.h"

#include <cmath>

namespace zek::controls
{

inline double doubleArg(CEventArgs* args, const char* name) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    double out = 0.0;
    if (!v || !v->readDouble(out) || !std::isfinite(out))
        return 0.0;
    return out;
}

inline bool boolArg(CEventArgs* args, const char* name) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    bool out = false;
    return v && v->readBool(out) && out;
}

} // namespace zek::controls
