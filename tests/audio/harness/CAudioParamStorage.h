// Test stand-in for the parameter subsystem's value storage, with its lookup rule: single-group storages
// use group 0, single-element storages element 0; beyond the stored values the defaults apply (default e
// when there is one, else default 0). A storage without layout gives no value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zek
{

class CAudioParamStorage
{
public:
    CAudioParamStorage() = default;
    // One value for every group and element.
    explicit CAudioParamStorage(double value) { set(value); }

    void set(double value)
    {
        layoutSet = true;
        singleGroup = true;
        singleElement = true;
        values = {{value}};
    }
    // Per-element values of group 0 (single-group storage).
    void setElements(std::initializer_list<double> v)
    {
        layoutSet = true;
        singleGroup = true;
        singleElement = false;
        values = {std::vector<double>(v)};
    }
    // Per-group values, each group with its own elements.
    void setGroups(std::initializer_list<std::initializer_list<double>> groups)
    {
        layoutSet = true;
        singleGroup = false;
        singleElement = false;
        values.clear();
        for (const auto& g : groups)
            values.emplace_back(g);
    }
    // Changes an existing value in place (no allocation: usable on an audio thread).
    void poke(int32_t group, int32_t element, double value)
    {
        values[std::size_t(group)][std::size_t(element)] = value;
    }

    double valueAt(int32_t group, int32_t element) const noexcept;

    bool layoutSet = false;
    bool singleGroup = false;
    bool singleElement = false;
    std::vector<std::vector<double>> values;
    std::vector<double> defaults{0.0};
};

} // namespace zek
