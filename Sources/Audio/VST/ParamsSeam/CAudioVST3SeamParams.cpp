// The glue's seam (CAudioVST3Seam.h) over the parameters library's own classes: what a module links once its
// instances run on the real exported parameters and master registry.
#include "CAudioExtParam.h"
#include "CAudioParamRegistry.h"
#include "CAudioVST3Seam.h"

namespace zek
{

CString vstExtParamName(CAudioExtParam* ext) noexcept
{
    return ext->extName();
}

CString vstExtParamUnitLabel(CAudioExtParam* ext) noexcept
{
    return ext->getUnitLabel();
}

int32_t vstExtParamStepCount(CAudioExtParam* ext) noexcept
{
    return ext->getStepCount();
}

double vstExtParamNormalized(CAudioExtParam* ext) noexcept
{
    return ext->getNormalizedValue();
}

CString vstExtParamValueToText(CAudioExtParam* ext, double normalized) noexcept
{
    return ext->valueToText(normalized);
}

double vstExtParamTextToValue(CAudioExtParam* ext, const CString& text) noexcept
{
    return ext->textToValue(text);
}

int32_t vstRegistryProgramCount(CAudioParamRegistry* registry) noexcept
{
    return registry->getProgramCount();
}

int32_t vstRegistryCurrentProgram(CAudioParamRegistry* registry) noexcept
{
    return registry->getCurrentProgram();
}

CString vstRegistryProgramName(CAudioParamRegistry* registry, int32_t index) noexcept
{
    return registry->getProgramName(index);
}

void vstRegistrySetCurrentProgram(CAudioParamRegistry* registry, int32_t index, void* source) noexcept
{
    registry->setCurrentProgram(index, source);
}

CErrorRecord* vstRegistrySaveCurrentPreset(CAudioParamRegistry* registry, COutputStream& out) noexcept
{
    // The current session program (index -1), refreshed from the live state, every group (the registry first
    // catches up with the host points the audio thread applied).
    return registry->acquirePreset(false, -1, -1, out);
}

CErrorRecord* vstRegistryActivatePreset(CAudioParamRegistry* registry, CInputStream& in) noexcept
{
    // A host state restores the persistent parameters too: it is the whole instance.
    return registry->activatePreset(in, true, -1);
}

} // namespace zek
