// The glue's seam (CAudioVST3Seam.h) over the wrapper's stand-ins of the exported parameters and the
// registry (tests/audio/fakes), for the test bundle and the glue's tests until the parameters library
// defines it. The stand-in registry keeps its programs as children with a "program-name" attribute and the
// current program in its "current-program" attribute; its preset is a small stream of its own: a tag, the
// registry's "hierarchy" (its identity), the program and every exported value. A preset is read whole and
// checked before anything of it is applied, as the real registry does.
#include "CAudioVST3Seam.h"
#include "CAudioWrapperBases.h"
#include "CAudioWrapperSeam.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "WrapperInstanceFakes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zek
{

namespace
{

constexpr uint32_t kPresetTag = 0x52505447u; // "GTPR"
constexpr int32_t kMaxValues = 4096;
const CString kPath("tests/audio/VST/GlueSeamFakes");

CAudioExtParamList* listOf(CAudioParamRegistry* registry) noexcept
{
    CAudioExtParamList* list = nullptr;
    if (CErrorRecord* err = wrapperFindExtParamList(registry->root(), CString("plugin.ext-param-list"), list))
        freeError(err);
    return list;
}

} // namespace

CString vstExtParamName(CAudioExtParam* ext) noexcept
{
    return ext->getAttrString("ext-name");
}

CString vstExtParamUnitLabel(CAudioExtParam* ext) noexcept
{
    return ext->getAttrString("unit");
}

double vstExtParamNormalized(CAudioExtParam* ext) noexcept
{
    return ext->normalized;
}

CString vstExtParamValueToText(CAudioExtParam*, double normalized) noexcept
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", std::isfinite(normalized) ? normalized : 0.0);
    return CString(text);
}

double vstExtParamTextToValue(CAudioExtParam*, const CString& text) noexcept
{
    const CString narrow = text.toNarrow();
    char* end = nullptr;
    const double v = std::strtod(narrow.narrowText(), &end);
    if (end == narrow.narrowText() || !std::isfinite(v))
        return 0.0;
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

int32_t vstRegistryProgramCount(CAudioParamRegistry* registry) noexcept
{
    return registry && registry->childCount() > 0 ? registry->childCount() : 1;
}

int32_t vstRegistryCurrentProgram(CAudioParamRegistry* registry) noexcept
{
    return registry ? registry->getAttrInt("current-program") : 0;
}

CString vstRegistryProgramName(CAudioParamRegistry* registry, int32_t index) noexcept
{
    if (!registry || index < 0 || index >= registry->childCount())
        return CString();
    return registry->childAt(index)->getAttrString("program-name");
}

void vstRegistrySetCurrentProgram(CAudioParamRegistry* registry, int32_t index, void* source) noexcept
{
    if (!registry || index < 0 || index >= vstRegistryProgramCount(registry))
        return;
    freeError(registry->setAttrInt(CString("current-program"), index, true));
    // The registry's program-change notification (key 0), with the change's source.
    CUpdateData data;
    data.source = source;
    registry->notifyListeners(&data);
}

CErrorRecord* vstRegistrySaveCurrentPreset(CAudioParamRegistry* registry, COutputStream& out) noexcept
{
    CAudioExtParamList* list = listOf(registry);
    const int32_t count = extParamCount(list);
    const int32_t program = vstRegistryCurrentProgram(registry);
    CErrorRecord* err = out.write(&kPresetTag, 4);
    if (!err)
        err = out.writeString(registry->getAttrString("hierarchy"));
    if (!err)
        err = out.write(&program, 4);
    if (!err)
        err = out.write(&count, 4);
    for (int32_t i = 0; i < count && !err; ++i)
    {
        const double v = extParamAt(list, i)->normalized;
        err = out.write(&v, 8);
    }
    return err ? wrapError(err, kPath, __LINE__) : nullptr;
}

CErrorRecord* vstRegistryActivatePreset(CAudioParamRegistry* registry, CInputStream& in) noexcept
{
    CAudioExtParamList* list = listOf(registry);
    uint32_t tag = 0;
    CString id;
    int32_t program = 0;
    int32_t count = 0;
    CErrorRecord* err = in.read(&tag, 4);
    if (!err)
        err = in.readString(id);
    if (!err)
        err = in.read(&program, 4);
    if (!err)
        err = in.read(&count, 4);
    if (err)
        return wrapError(err, kPath, __LINE__);
    if (tag != kPresetTag || !(id == registry->getAttrString("hierarchy")) || count != extParamCount(list) ||
        count > kMaxValues || program < 0 || program >= vstRegistryProgramCount(registry))
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CAudioParamRegistry_activatePreset_Incompatible Incompatible preset.");
    double values[kMaxValues];
    for (int32_t i = 0; i < count; ++i)
    {
        if (CErrorRecord* e = in.read(&values[i], 8))
            return wrapError(e, kPath, __LINE__);
        if (!(values[i] >= 0.0 && values[i] <= 1.0))
            return makeError(nullptr, kPath, __LINE__, CString::empty,
                             "@zekstr_CAudioParamRegistry_activatePreset_Incompatible Incompatible preset.");
    }
    // Nothing may follow the preset.
    uint8_t extra = 0;
    int32_t more = 1;
    if (CErrorRecord* e = in.readPart(&extra, more))
        return wrapError(e, kPath, __LINE__);
    if (more != 0)
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CAudioParamRegistry_activatePreset_Incompatible Incompatible preset.");
    vstRegistrySetCurrentProgram(registry, program, nullptr);
    for (int32_t i = 0; i < count; ++i)
    {
        CAudioExtParam* ext = extParamAt(list, i);
        (void)extParamParam(ext);
        extParamSetNormalized(ext, values[i]);
        // The live change reaches the host as a change made inside the plug-in.
        if (ext->bridge)
            ext->bridge->onExtParamChanged(i, values[i]);
    }
    return nullptr;
}

} // namespace zek
