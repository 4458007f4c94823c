#include "CAudioWrapperVST3Parameter.h"

#include "Base/UString.h"
#include "CAudioExtParam.h"
#include "CAudioParamRegistry.h"
#include "CRounding.h"
#include "CString.h"

#include <cmath>

namespace zek
{

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// A framework text into a host string: narrowed to 8 bits, then one unit per byte.
void toHostString(const CString& text, String128 out) noexcept
{
    const CString narrow = text.toNarrow();
    str8ToStr16(out, narrow.narrowText(), 128);
}

// A host string up to its zero, each unit the character of the same value.
CString fromHostString(const TChar* text) noexcept
{
    CString out;
    for (int32 i = 0; text && text[i] != 0; ++i)
        out.appendCodePoint(static_cast<char32>(static_cast<char16_t>(text[i])));
    return cleanedLine(out);
}

} // namespace

// --- exported parameter

CAudioWrapperVST3Parameter::CAudioWrapperVST3Parameter(CAudioExtParam* ext, ParamID id) noexcept : m_ext(ext)
{
    const CString name = ext->extName();
    const bool bypass = name.equalsChars("Bypass");
    info.id = id;
    toHostString(name, info.title);
    toHostString(ext->getUnitLabel(), info.units);
    // Switches and other whole-valued controls step (a generic editor shows a switch or a list, not a
    // slider); the bypass is a switch whatever its converter says. No list flag: the exported switches are
    // on/off.
    info.stepCount = bypass ? 1 : ext->getStepCount();
    info.defaultNormalizedValue = ext->getNormalizedValue();
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate | (bypass ? ParameterInfo::kIsBypass : 0);
    valueNormalized.store(ext->getNormalizedValue(), std::memory_order_relaxed);
}

void CAudioWrapperVST3Parameter::changed(int32 message)
{
    m_ext->setNormalizedValue(getNormalized());
    Parameter::changed(message);
}

void CAudioWrapperVST3Parameter::toString(ParamValue value, String128 string) const
{
    toHostString(m_ext->valueToText(value), string);
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& value) const
{
    // A host's field is read as the editor's read-out is (the converter's typed-value reader); what it does
    // not read is refused, never taken as the default.
    bool ok = false;
    const double parsed = m_ext->textToValue(fromHostString(string), &ok);
    if (!ok)
        return false;
    value = parsed;
    return true;
}

void CAudioWrapperVST3Parameter::setCachedValue(double value) noexcept
{
    valueNormalized.store(value, std::memory_order_relaxed);
}

// --- program parameter

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(ParamID listId,
                                                                     CAudioParamRegistry* registry,
                                                                     CAudioWrapper* wrapper) noexcept
    : m_programCount(registry->getProgramCount()), m_registry(registry), m_wrapper(wrapper)
{
    info.id = listId;
    toHostString(CString("Program"), info.title);
    // One program or none: a list of one entry, nothing to step through.
    info.stepCount = m_programCount > 1 ? m_programCount - 1 : 0;
    info.defaultNormalizedValue = 0.0;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
    valueNormalized.store(toNormalized(registry->getCurrentProgram()), std::memory_order_relaxed);
}

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue value) const
{
    return m_programCount > 1 ? value * (m_programCount - 1) : 0.0;
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue plain) const
{
    return m_programCount > 1 ? plain / (m_programCount - 1) : 0.0;
}

int32_t CAudioWrapperVST3ProgramParameter::programOf(double normalized) const noexcept
{
    const int32_t program = roundToI32(toPlain(normalized), 0);
    if (program < 0)
        return 0;
    return m_programCount > 0 && program >= m_programCount ? m_programCount - 1 : program;
}

void CAudioWrapperVST3ProgramParameter::changed(int32 message)
{
    m_registry->setCurrentProgram(programOf(getNormalized()), m_wrapper);
    Parameter::changed(message);
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue value, String128 string) const
{
    const CString name = m_registry->getProgramName(roundToI32(toPlain(value), -1));
    if (name.findChar(':') < 0)
    {
        toHostString(name, string);
        return;
    }
    CString head;
    CString tail;
    name.splitAtColon(head, tail);
    toHostString(tail, string);
}

bool CAudioWrapperVST3ProgramParameter::fromString(const TChar*, ParamValue&) const
{
    return false;
}

void CAudioWrapperVST3ProgramParameter::setCachedValue(double value) noexcept
{
    valueNormalized.store(value, std::memory_order_relaxed);
}

} // namespace zek
