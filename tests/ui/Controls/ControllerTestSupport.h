// The rig of the parameter controller's and the slider's tests: the parameter-binding fixture (a real audio
// side with its undo history, bridges, ui-params and the interface client) under real views, the windows
// room's stand-in shared data (the pointer record) and a root view with a stand-in window that notes where
// views move the pointer, its content at (400, 300) on the screen, the global settings at
// "ui.global-settings" (drag precision 0.005, wheel precision 0.2, shift-key precision 0.1), a timer that
// the test ticks by hand ("test:hand-timer") and controls made of a test view with a ui-param and a
// controller from the data's template ("sensitivity" "{?1.0}").
//
// Parameters of the fixture used here: "delay" (0..10, two groups: L 2, 3 and R 4, 5), "gain" (-12..12,
// one element 0), "level" (0..10, 4), "mode" (a discrete 0..4, 2), "pair" (0..10, 2 and 6), "span" (two
// components, ranges 0..7 and 0..10, 3 5), "trio" (0..10, three groups of one element 2, 3, 4) and "count"
// (1.5).
#pragma once

#include "CAttrMap.h"
#include "CBarePalette.h"
#include "CDynamicPalette.h"
#include "CGlobalSettings.h"
#include "CUIParamController.h"
#include "CUIParamUpdateHandler.h"
#include "CView.h"
#include "CWindowFakes.h"
#include "RecordingMultiChangeDisplay.h"
#include "UIControlsCreators.h"
#include "UIStylesCreators.h"
#include "ViewsParamsTestSupport.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zek::test
{

using Lines = std::vector<std::string>;
using AttrList = std::vector<std::pair<const char*, std::string>>;

// A control: a view that serves its ui-param children.
class CTestControl : public CView, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CTestControl(); }
};

// A timer of the tree that fires "tick" when the test says so.
class CHandTimer : public CObject
{
public:
    static CObject* create() noexcept { return new CHandTimer(); }
    void tick() noexcept { freeError(fireEventNoArgs(CString("tick"))); }
};

inline const CCreatorEntry kControllerTestCreators[] = {
    {"test:control", &CTestControl::create, &CView::initClassInfo},
    {"test:hand-timer", &CHandTimer::create, &CObject::initClassInfo},
    {"test:no-color-palette", &test::CBarePalette::create, &CDynamicPalette::initClassInfo},
    {"test:multichange-display", &CRecordingMultiChangeDisplay::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// The settings value p whose drag precision exp(-3.912023005428146 p - 2.995732273553991) is 0.005.
inline std::string dragSettingFor(double precision)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", (-std::log(precision) - 2.995732273553991) / 3.912023005428146);
    return text;
}

class ControllerFixture : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(creators::registerTable(kControllerTestCreators));
                           freeError(registerUIStylesCreators());
                           freeError(registerUIControlsCreators());
                       });
        registerViewsParamsCreators();
        windowData = static_cast<CWindowDataFake*>(add(ui, "window-shared-data", "test:fake-window-data"));
        add(ui, "palette", "test:no-color-palette");
        settings = static_cast<CGlobalSettings*>(build(ui, "global-settings", "ui:global-settings",
                                                       {{"drag-precision", dragSettingFor(0.005)},
                                                        {"mouse-wheel-precision", "0"},
                                                        {"shift-key-precision", "1"}}));
        openWindow();
        enterCodeTemplate(ui, "update-timer", new CCodeTemplate("test:hand-timer"));
        CObject* discrete = build(real->parent(), "discrete", "audio:cvt-real", {{"is-discrete", "true"}});
        gainParam = makeParam("plugin.gain", "Gain", {1, 0, 1, 0}, "-12", "12", {0.0}, {{0.0}});
        levelParam = makeParam("plugin.level", "Level", {1, 0, 1, 0}, "0", "10", {0.0}, {{4.0}});
        CObject* saved = real;
        real = discrete;
        makeParam("plugin.mode", "Mode", {1, 0, 1, 0}, "0", "4", {0.0}, {{2.0}});
        real = saved;
        makeParam("plugin.pair", "Pair", {1, 0, 1, 0}, "0", "10", {0.0}, {{2.0, 6.0}});
        makeParam("plugin.span", "Span", {2, 0, 1, 0}, "0 0", "7 10", {0.0, 0.0}, {{3.0, 5.0}});
        makeParam("plugin.trio", "Trio", {1, 0, 0, 0}, "0", "10", {0.0}, {{2.0}, {3.0}, {4.0}});
        makeParam("plugin.count", "Count", {1, 0, 1, 0}, "0", "10", {0.0}, {{1.5}});
        delayBridge = addBridge("delay-bridge", "plugin.delay");
        gainBridge = addBridge("gain-bridge", "plugin.gain");
        levelBridge = addBridge("level-bridge", "plugin.level");
        modeBridge = addBridge("mode-bridge", "plugin.mode");
        pairBridge = addBridge("pair-bridge", "plugin.pair");
        spanBridge = addBridge("span-bridge", "plugin.span");
        trioBridge = addBridge("trio-bridge", "plugin.trio");
        countBridge = addBridge("count-bridge", "plugin.count");
        history();
        audio->requests.clear();
    }

    // A control under the root view with its ui-param (paramAttrs) and a controller from the data's
    // template with the given attributes on top.
    // An object built through its phases from attributes in a list.
    CObject* make(CObject* parent, const char* name, const char* tag, const AttrList& attrs)
    {
        return buildChecked(parent, tag, name, attrs);
    }

    CUIParamController* control(const char* name, const AttrList& paramAttrs,
                                const AttrList& controllerAttrs = {}, const char* tag = "test:control")
    {
        CObject* c = make(top, name, tag, {{"width", "100"}, {"height", "20"}});
        make(c, "ui-param", "ui:ui-param", paramAttrs);
        std::vector<std::pair<const char*, std::string>> attrs = {{"timer-tag", "update-timer"},
                                                                  {"interface-client", "ui.interface-client"},
                                                                  {"is-vertical", "true"},
                                                                  {"sensitivity", "{?1.0}"},
                                                                  {"update-fps", "0"},
                                                                  {"is-axis-zero", "false"},
                                                                  {"is-param-min-max-enabled", "false"},
                                                                  {"use-first-element-reset", "{/^?false}"},
                                                                  {"is-click-through", "true"},
                                                                  {"ui-param", "^ui-param"}};
        for (const auto& [attr, value] : controllerAttrs)
        {
            bool replaced = false;
            for (auto& [a, v] : attrs)
                if (std::string(a) == attr)
                {
                    v = value;
                    replaced = true;
                }
            if (!replaced)
                attrs.emplace_back(attr, value);
        }
        return dynamic_cast<CUIParamController*>(
            make(c, "ui-param-controller", "ui:ui-param-controller", attrs));
    }
    static AttrList on(CParamBridge* bridge, int element = 0, int group = 0)
    {
        return {{"bridge", text(bridge->getFullName())},
                {"element", std::to_string(element)},
                {"group-selector", std::to_string(group)}};
    }

    // The root view of 400 x 300 with its window built between the view's postInit and initChilds (as a data
    // set makes it), its content at (400, 300) on the screen.
    void openWindow()
    {
        CObject* made = buildChecked(ui, "ui:view", "root-view",
                                     {{"is-root-view", "true"},
                                      {"width", "400"},
                                      {"height", "300"},
                                      {"window", "ui.root-view.window-renderer"}},
                                     {.beforeChildren = [&](CObject* root) {
                                         window = static_cast<CWindowFake*>(
                                             buildChecked(root, "test:fake-window", "window-renderer"));
                                     }});
        top = static_cast<CView*>(made);
        window->screenX = 400;
        window->screenY = 300;
        EXPECT_EQ(errText(window->runEvent(CString("update-window-origin"), nullptr)), "");
        EXPECT_EQ(window->actualX(), 400.0);
        EXPECT_EQ(window->actualY(), 300.0);
    }
    // The window's pointer at window point (x, y), at pixel scale 1.
    void pointerAt(double x, double y)
    {
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(window->actualX() + x);
        args.findOrInsertChars("y")->setDouble(window->actualY() + y);
        windowData->getHIDInfo()->updateFromEventArgs(&args, false);
    }
    void moveBy(double dx, double dy)
    {
        const CHIDInfo& hid = *windowData->getHIDInfo();
        pointerAt(hid.x - window->actualX() + dx, hid.y - window->actualY() + dy);
    }
    bool cursorHidden() { return windowData->getHIDInfo()->cursorHidden; }
    // The normalized value of an element of a parameter in a group, as the audio side last reported it.
    static double normalized(CUIParam* p, int32_t element, int32_t group = -1)
    {
        return p->getNormalized(element, group).v[0];
    }
    // The undo history's steps after its start.
    Lines steps()
    {
        Lines out = history();
        if (!out.empty() && out.front() == "Undo history start")
            out.erase(out.begin());
        return out;
    }
    // The requests of the audio side since the last call, names only.
    Lines requestNames() { return audio->takeNames(); }

    CWindowDataFake* windowData = nullptr;
    CWindowFake* window = nullptr;
    CGlobalSettings* settings = nullptr;
    CView* top = nullptr;
    CAudioParam* gainParam = nullptr;
    CAudioParam* levelParam = nullptr;
    CParamBridge* delayBridge = nullptr;
    CParamBridge* gainBridge = nullptr;
    CParamBridge* levelBridge = nullptr;
    CParamBridge* modeBridge = nullptr;
    CParamBridge* pairBridge = nullptr;
    CParamBridge* spanBridge = nullptr;
    CParamBridge* trioBridge = nullptr;
    CParamBridge* countBridge = nullptr;
};

} // namespace zek::test
