// A live parameter as a module test sees it: values set for every group and element a test uses, for each
// element alike in every group, per group, or one at a time. Values set before the rig binds the parameter
// are applied when it does; a value changed again on an audio thread allocates nothing. Every value goes
// through setAudioParamValue, as a change arriving on the audio thread, so the processes bound to the
// parameter see it at their next update.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace zek
{
class CAudioParam;
}

namespace zek::test
{

class TestParam
{
public:
    // Groups and elements that set and setElements fill (channel ids and groups of the tests stay below).
    static constexpr int32_t kSpan = 16;

    TestParam() = default;
    explicit TestParam(double value) { set(value); }

    // One value for every group and element.
    void set(double value);
    // Per-element values, the same in every group.
    void setElements(std::initializer_list<double> values);
    // Per-group values, each group with its own elements.
    void setGroups(std::initializer_list<std::initializer_list<double>> groups);
    // One value; changing a value set before allocates nothing (usable on an audio thread).
    void poke(int32_t group, int32_t element, double value);

    // Sends every value set so far again, as a host repeating a value does (allocates nothing).
    void resend();
    // Forgets the values set so far (before the rig binds the parameter): a parameter without values.
    void clear() { m_values.clear(); }

    // The rig's side: one more live parameter that takes the values, those set so far included (a test
    // parameter may stand behind several allocations and rigs).
    void bind(CAudioParam* param);

private:
    std::vector<CAudioParam*> m_params;
    // Every value set, so that a later binding starts from the same values.
    std::map<std::pair<int32_t, int32_t>, double> m_values;
};

} // namespace zek::test
