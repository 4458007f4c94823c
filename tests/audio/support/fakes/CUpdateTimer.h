// Stand-in for the user interface's update timer ("ui:update-timer"): keeps its "fps" and fires "tick" on
// itself only when a test calls tick(), so delivery is driven by hand.
#pragma once

#include "CAttrValue.h"
#include "CClassInfo.h"
#include "CObject.h"

namespace zek
{

class CUpdateTimer : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/audio/fakes/CUpdateTimer";

    static CObject* create() noexcept { return new CUpdateTimer(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addAttribute("fps", &attrThunk<CUpdateTimer, &CUpdateTimer::attrFps>);
    }

    virtual CErrorRecord* attrFps(CAttrValue* value) noexcept
    {
        double v = 0.0;
        if (value && value->readDouble(v))
            fps = v;
        ++fpsSettings;
        return nullptr;
    }

    // One run of the timer: "tick" on itself, on the calling thread.
    CErrorRecord* tick() noexcept { return fireEventNoArgs(CString("tick")); }

    double fps = 0.0;
    int fpsSettings = 0;
};

inline const CCreatorEntry kFakeUpdateTimerCreators[] = {
    {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek
