/*
 * Stores parameters and converts their values between normalized, plain and text form. Text
 * conversion goes through the virtual toPlain and toNormalized, so a derived class that overrides
 * those two gets matching texts for its range. The container keeps a vector for index order and a
 * map from id to vector position, and both must change together.
 */
#include "Vst/Parameter.h"

#include "Base/UString.h"

namespace Steinberg::Vst
{

Parameter::Parameter() : info{}
{
}

Parameter::Parameter(const ParameterInfo& parameterInfo)
    : info(parameterInfo), valueNormalized(parameterInfo.defaultNormalizedValue)
{
    // The record is copied as given, so a zero is forced into the last of the 128 units to keep
    // readers of the texts inside the arrays.
    info.title[127] = 0;
    info.shortTitle[127] = 0;
    info.units[127] = 0;
}

Parameter::Parameter(const TChar* title, ParamID id, const TChar* units, ParamValue defaultNormalized,
                     int32 stepCount, int32 flags, UnitID unitId, const TChar* shortTitle)
    : info{}, valueNormalized(defaultNormalized)
{
    info.id = id;
    strncpy16(info.title, title, 128);
    strncpy16(info.shortTitle, shortTitle, 128);
    strncpy16(info.units, units, 128);
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultNormalized;
    info.unitId = unitId;
    info.flags = flags;
}

bool Parameter::setNormalized(ParamValue value)
{
    if (value > 1.0)
    {
        value = 1.0;
    }
    else if (!(value >= 0.0)) // also catches NaN
    {
        value = 0.0;
    }
    // Compared after clamping: with 1.0 cached, setting 1.7 becomes 1.0, returns false and
    // announces nothing.
    if (value == valueNormalized.load(std::memory_order_relaxed))
    {
        return false;
    }
    valueNormalized.store(value, std::memory_order_relaxed);
    changed();
    return true;
}

void Parameter::toString(ParamValue normalized, String128 string) const
{
    UString text(string, 128);
    if (info.stepCount == 1)
    {
        text.fromAscii(normalized > 0.5 ? "On" : "Off");
        return;
    }
    text.printFloat(toPlain(normalized), precision);
}

bool Parameter::fromString(const TChar* string, ParamValue& normalized) const
{
    // UString needs a writable buffer, hence the copy. When no number is found, the caller's value
    // is left untouched.
    String128 copy;
    strncpy16(copy, string, 128);
    double plain = 0.;
    if (!UString(copy, 128).scanFloat(plain))
    {
        return false;
    }
    normalized = toNormalized(plain);
    return true;
}

Parameter* ParameterContainer::addParameter(Parameter* parameter)
{
    if (!parameter)
    {
        return nullptr;
    }
    // Held from here on, so the early return for a taken id releases the parameter.
    IPtr<Parameter> held = owned(parameter);
    const ParamID id = parameter->getInfo().id;
    if (indexById.count(id) != 0)
    {
        return nullptr;
    }
    // The size before push_back is the position the new parameter will have.
    indexById.emplace(id, parameters.size());
    parameters.push_back(std::move(held));
    return parameter;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info)
{
    return addParameter(new Parameter(info));
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const
{
    if (index < 0 || static_cast<size_t>(index) >= parameters.size())
    {
        return nullptr;
    }
    return parameters[static_cast<size_t>(index)].get();
}

Parameter* ParameterContainer::getParameter(ParamID id) const
{
    const auto found = indexById.find(id);
    return found == indexById.end() ? nullptr : parameters[found->second].get();
}

bool ParameterContainer::removeParameter(ParamID id)
{
    const auto found = indexById.find(id);
    if (found == indexById.end())
    {
        return false;
    }
    parameters.erase(parameters.begin() + static_cast<std::ptrdiff_t>(found->second));
    // Erasing shifts later parameters down, so the positions are rebuilt: with ids 10, 20, 30,
    // removing 20 moves 30 from position 2 to 1.
    indexById.clear();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        indexById.emplace(parameters[i]->getInfo().id, i);
    }
    return true;
}

void ParameterContainer::removeAll()
{
    // An id left in the map would lead getParameter past the end of the emptied vector.
    indexById.clear();
    parameters.clear();
}

} // namespace Steinberg::Vst
