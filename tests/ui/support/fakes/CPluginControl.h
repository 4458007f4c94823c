// Stand-in for the plug-in control object of the plug-in control panels until they bring the real one: an
// object ("test:plugin-control", placed at "ui.plugin-control") that answers "on-ab" and "on-copy", by event
// or by call, with a recorded line ("ab", "copy") in place of the requests to the audio side.
#pragma once

#include "CClassInfo.h"
#include "CControlLinks.h"
#include "CObject.h"

#include <new>
#include <string>
#include <vector>

namespace zek::test
{

class CPluginControl : public CObject, public CPluginControlLink
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/support/fakes/CPluginControl";
    static CObject* create() noexcept { return new CPluginControl(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        using C = CPluginControl;
        CObject::initClassInfo(info);
        info->addEvent("on-ab", &eventThunk<C, &C::onAbEvent>);
        info->addEvent("on-copy", &eventThunk<C, &C::onCopyEvent>);
    }

    void onAb() noexcept override { calls.push_back("ab"); }
    void onCopy() noexcept override { calls.push_back("copy"); }
    [[nodiscard]] virtual CErrorRecord* onAbEvent() noexcept
    {
        onAb();
        return nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onCopyEvent() noexcept
    {
        onCopy();
        return nullptr;
    }

    std::vector<std::string> calls;
};

} // namespace zek::test
