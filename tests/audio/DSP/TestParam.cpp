/*
 * Keeps one table of values by group and element and sends them to the live parameters bound to
 * it. The setters all go through poke, which stores a value before sending it on. A parameter
 * bound later is given the stored table, so values may be set before or after binding.
 */
#include "TestParam.h"

#include "AudioParamTestAccess.h"

namespace zek::test
{

void TestParam::set(double value)
{
    for (int32_t g = 0; g < kSpan; ++g)
        for (int32_t e = 0; e < kSpan; ++e)
            poke(g, e, value);
}

void TestParam::setElements(std::initializer_list<double> values)
{
    for (int32_t g = 0; g < kSpan; ++g)
    {
        int32_t e = 0;
        for (double v : values)
            poke(g, e++, v);
    }
}

void TestParam::setGroups(std::initializer_list<std::initializer_list<double>> groups)
{
    int32_t g = 0;
    for (const auto& elements : groups)
    {
        int32_t e = 0;
        for (double v : elements)
            poke(g, e++, v);
        // An empty inner list still takes its number: {{1.0}, {}, {0.0}} sets groups 0 and 2.
        ++g;
    }
}

void TestParam::poke(int32_t group, int32_t element, double value)
{
    m_values[{group, element}] = value;
    for (CAudioParam* p : m_params)
        setAudioParamValue(p, group, element, value);
}

void TestParam::resend()
{
    for (const auto& [at, value] : m_values)
        for (CAudioParam* p : m_params)
            setAudioParamValue(p, at.first, at.second, value);
}

void TestParam::bind(CAudioParam* param)
{
    m_params.push_back(param);
    for (const auto& [at, value] : m_values)
        setAudioParamValue(param, at.first, at.second, value);
}

} // namespace zek::test
