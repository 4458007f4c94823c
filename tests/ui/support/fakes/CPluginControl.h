// Stand-in for the plug-in control object of the plug-in control panels until they bring the real one: an
// object ("test:plugin-control", placed at "ui.plugin-control") that answers "on-ab" and "on-copy", by event
// or by call, with a recorded line ("ab", "copy"). Given a registry listen id above 0 ("registry-listen-id")
// and the interface client at "ui.interface-client", it also sends the requests the real one sends through
// that client: "exchange-shadow-preset" and "update-shadow-preset" with the id.
#pragma once

#include "CAudioInterfaceClient.h"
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

    void onAb() noexcept override
    {
        calls.push_back("ab");
        if (CAudioInterfaceClient* c = client())
            c->exchangeShadowPreset(getAttrInt("registry-listen-id"));
    }
    void onCopy() noexcept override
    {
        calls.push_back("copy");
        if (CAudioInterfaceClient* c = client())
            c->updateShadowPreset(getAttrInt("registry-listen-id"));
    }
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

private:
    // The client when there is a registry listen id to send with.
    CAudioInterfaceClient* client() noexcept
    {
        if (getAttrInt("registry-listen-id") <= 0)
            return nullptr;
        return dynamic_cast<CAudioInterfaceClient*>(findObject(CString("ui.interface-client")));
    }
};

} // namespace zek::test
