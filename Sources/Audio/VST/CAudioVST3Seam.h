// What the VST3 glue needs of the exported parameters and the master registry beyond the wrapper's seam
// (CAudioWrapperSeam.h): the texts and values the host sees of an exported parameter, the program list, and
// the current program as one preset for the host state. The parameters library defines these beside its
// classes; the glue never sees their layouts.
//
// Threads: all main thread, where a host calls the controller. The extParam* texts, units, steps and
// defaults take the parameter's guard, which belongs to the main thread; vstExtParamNormalized reads the
// cached value.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioExtParam;
class CAudioParamRegistry;
class CInputStream;
class COutputStream;

// --- exported parameters

// The name the host shows ("ext-name").
CString vstExtParamName(CAudioExtParam* ext) noexcept;
// The unit label of the exported value ("dB", "ms", or empty).
CString vstExtParamUnitLabel(CAudioExtParam* ext) noexcept;
// The count of evenly spaced states less one (1 for an on/off switch), 0 for a continuous value. The glue
// carries a weak stand-in that gives 0, for seams that do not define it.
int32_t vstExtParamStepCount(CAudioExtParam* ext) noexcept;
// The cached normalized value (0..1).
double vstExtParamNormalized(CAudioExtParam* ext) noexcept;
// The text of a normalized value, and the normalized value a text reads as (whatever the converter gives
// for a text it cannot read).
CString vstExtParamValueToText(CAudioExtParam* ext, double normalized) noexcept;
double vstExtParamTextToValue(CAudioExtParam* ext, const CString& text) noexcept;

// --- programs of the master registry

// The factory bank's preset count, at least 1 for the master registry.
int32_t vstRegistryProgramCount(CAudioParamRegistry* registry) noexcept;
int32_t vstRegistryCurrentProgram(CAudioParamRegistry* registry) noexcept;
// The program's name; empty for an index outside the bank.
CString vstRegistryProgramName(CAudioParamRegistry* registry, int32_t index) noexcept;
// Switches to the program; source is the change's source (the wrapper, so that its own listener ignores it).
void vstRegistrySetCurrentProgram(CAudioParamRegistry* registry, int32_t index, void* source) noexcept;

// --- host state

// The current session program, refreshed from the live state, as one preset's stream form (no block).
[[nodiscard]] CErrorRecord* vstRegistrySaveCurrentPreset(CAudioParamRegistry* registry,
                                                         COutputStream& out) noexcept;
// Reads a whole preset and applies it as the current program's state, as one undo step. Checks that the
// preset belongs to this registry; a preset that fails to read changes nothing.
[[nodiscard]] CErrorRecord* vstRegistryActivatePreset(CAudioParamRegistry* registry,
                                                      CInputStream& in) noexcept;

} // namespace zek
