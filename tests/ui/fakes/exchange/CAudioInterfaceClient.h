// Stand-in of the user interface's audio interface client ("audio:interface-client") until the real class
// lands: a parameter-interface client that mirrors the group-names parameter named by its attribute
// "group-names-param" and turns it into group display names. Nothing else of the audio-specific messages.
#pragma once

#include "CAudioParamInfo.h"
#include "CAudioParamStorage.h"
#include "CParamInterfaceClient.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioInterfaceClient : public CParamInterfaceClient
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/fakes/exchange/CAudioInterfaceClient";

    static CObject* create() noexcept { return new CAudioInterfaceClient(); }
    static void initClassInfo(CClassInfo* info) noexcept { CParamInterfaceClient::initClassInfo(info); }

    CAudioInterfaceClient() noexcept : m_groupNamesListener(this) {}
    ~CAudioInterfaceClient() override;

    // The client's own initialisation, then the group-names listening when "group-names-param" is set.
    [[nodiscard]] CErrorRecord* init() noexcept override;

    // The text of the group-names parameter's value for the group; "1", "2" ... without its information.
    CString getGroupName(int32_t group) noexcept;

private:
    class CGroupNamesParamListener : public CParamInterfaceParamListener
    {
    public:
        explicit CGroupNamesParamListener(CAudioInterfaceClient* owner) noexcept : m_owner(owner) {}
        [[nodiscard]] CErrorRecord* onParamInfo(CInputStream& reader) noexcept override;
        void onParamChange(const CAudioParamChange& change) noexcept override;

    private:
        CAudioInterfaceClient* m_owner;
    };

    CGroupNamesParamListener m_groupNamesListener;
    CAudioParamInfo* m_groupNamesInfo = nullptr;
    CAudioParamStorage m_groupNames;
};

} // namespace zek
