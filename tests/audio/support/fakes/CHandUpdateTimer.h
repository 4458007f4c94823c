// A hand-driven update timer for the tests, a double of what the user interface's "ui:update-timer" tag
// makes (not a stand-in of the windows room's CUpdateTimer, which the audio wing's tests cannot link): keeps
// its "fps" and fires "tick" on itself only when a test calls tick(). It is registered under its own tag,
// "test:update-timer", which the tests name wherever they drive a timer by hand (a client connector's or an
// exchange's "timer-tag"), so a binary that also registers the real "ui:update-timer" still gets this one
// where its test drives it.
#pragma once

#include "CAttrValue.h"
#include "CClassInfo.h"
#include "CObject.h"

namespace zek::test
{

class CHandUpdateTimer : public CObject
{
public:
    static constexpr const char* kTag = "test:update-timer";

    static CObject* create() noexcept { return new CHandUpdateTimer(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addAttribute("fps", &attrThunk<CHandUpdateTimer, &CHandUpdateTimer::attrFps>);
    }

    [[nodiscard]] virtual CErrorRecord* attrFps(CAttrValue* value) noexcept
    {
        double v = 0.0;
        if (value && value->readDouble(v))
            fps = v;
        ++fpsSettings;
        return nullptr;
    }

    // One run of the timer: "tick" on itself, on the calling thread.
    [[nodiscard]] CErrorRecord* tick() noexcept { return fireEventNoArgs(CString("tick")); }

    double fps = 0.0;
    int fpsSettings = 0;
};

inline const CCreatorEntry kHandUpdateTimerCreators[] = {
    {CHandUpdateTimer::kTag, &CHandUpdateTimer::create, &CHandUpdateTimer::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek::test
