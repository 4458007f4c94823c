// The plug-in's parameters as a host lists them through the controller: each one's title and id, in the
// controller's order, for the editor tests that find a parameter by the title a host shows.
#pragma once

#include "Vst/IEditController.h"

#include <string>
#include <vector>

namespace zek::test
{

struct HostParameter
{
    std::string title;
    Steinberg::Vst::ParamID id = 0;
};

// The controller's parameters that it describes (the product's titles are ASCII).
inline std::vector<HostParameter> hostParameters(Steinberg::Vst::IEditController* controller)
{
    std::vector<HostParameter> out;
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != Steinberg::kResultOk)
            continue;
        HostParameter p;
        for (int c = 0; c < 128 && info.title[c]; ++c)
            p.title += char(info.title[c]);
        p.id = info.id;
        out.push_back(p);
    }
    return out;
}

} // namespace zek::test
