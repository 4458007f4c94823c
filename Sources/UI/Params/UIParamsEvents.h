// What the parameter binding's event handlers share: reading an event's arguments with a fallback.
#pragma once

#include "CAttrMap.h"
#include "CErrorRecord.h"

#include <cstdint>

namespace zek::ui_params
{

// The argument `name` as an integer; fallback when it is missing or not one.
inline int32_t argInt(CEventArgs* args, const char* name, int32_t fallback) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    int32_t out = fallback;
    if (!v || !v->readInt(out))
        return fallback;
    return out;
}

// The argument `name` as a boolean; false when it is missing or not one.
inline bool argBool(CEventArgs* args, const char* name) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    bool out = false;
    return v && v->readBool(out) && out;
}

} // namespace zek::ui_params
