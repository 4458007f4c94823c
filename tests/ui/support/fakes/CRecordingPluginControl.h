// A stand-in of the plug-in control for the tests of the controls, which link no panel: "test:plugin-control"
// implements the controls' CPluginControlLink and records each call ("on-ab", "on-copy") in order; the real
// plug-in control's own tests show what the audio side is then sent.
#pragma once

#include "CClassInfo.h"
#include "CControlLinks.h"
#include "CObject.h"

#include <string>
#include <vector>

namespace zek::test
{

class CRecordingPluginControl : public CObject, public CPluginControlLink
{
public:
    static CObject* create() noexcept { return new CRecordingPluginControl(); }

    void onAb() noexcept override { calls.emplace_back("on-ab"); }
    void onCopy() noexcept override { calls.emplace_back("on-copy"); }

    // The calls so far, emptied.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    std::vector<std::string> calls;
};

inline const CCreatorEntry kPluginControlFakeCreators[] = {
    {"test:plugin-control", &CRecordingPluginControl::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek::test
