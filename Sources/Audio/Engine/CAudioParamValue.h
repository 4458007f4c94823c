// The engine's one reader of parameter values: how a process turns a bound storage into one number.
// Threads: the caller's, which serialises the storage (the thread that runs the graph for the audio-side
// copies it binds).
#pragma once

#include <cstdint>

namespace zek
{

class CAudioParamStorage;

// The value of (group, element): group 0 for a single-group parameter, element 0 for a single-element one;
// the stored value when both exist, else the default of that element, else the first default. False (and
// out untouched) when the storage holds no values at all.
bool readParamValue(const CAudioParamStorage* storage, int32_t group, int32_t element, double& out) noexcept;

} // namespace zek
