// The readers of an event's arguments ("x", "is-shift", "keycode", "filename", ...), which every handler of
// an event with arguments uses. An event's arguments are an attribute map (CEventArgs); these read one
// entry of it without changing the map.
//
// Life cycle: none (free functions over the caller's map). Threads: the thread that owns the map, as any
// read of it (a read fills the value's conversion cache).
//
// Failure: none reported. A null map, a missing entry or one that does not convert reads as the fallback
// (false, 0 or the caller's, an empty or null text); a number that is not finite (a NaN or an infinity
// from a host or a data set) reads 0, so no coordinate or step downstream inherits it.
#pragma once

#include "CAttrMap.h"

#include <cmath>
#include <cstdint>

namespace zek
{

// The argument `name` as a flag; false when missing or not one.
inline bool boolArg(CEventArgs* args, const char* name) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    bool out = false;
    return v && v->readBool(out) && out;
}

// The argument `name` as an integer; fallback when missing or not one.
inline int32_t intArg(CEventArgs* args, const char* name, int32_t fallback = 0) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    int32_t out = fallback;
    return v && v->readInt(out) ? out : fallback;
}

// The argument `name` as a finite number; 0 when missing, not a number or not finite.
inline double doubleArg(CEventArgs* args, const char* name) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    double out = 0.0;
    return v && v->readDouble(out) && std::isfinite(out) ? out : 0.0;
}

// The argument `name` as text, held by the map; null when missing or without a text form (a pointer), so
// that a caller tells an absent argument from an empty one.
inline const CString* stringArg(CEventArgs* args, const char* name) noexcept
{
    CAttrValue* v = args ? args->findChars(name) : nullptr;
    return v ? v->readString() : nullptr;
}

// The argument `name` as a copy of its text; empty when missing.
inline CString textArg(CEventArgs* args, const char* name) noexcept
{
    const CString* s = stringArg(args, name);
    return s ? *s : CString();
}

} // namespace zek
