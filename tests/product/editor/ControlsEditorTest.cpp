// The frame family in the product's editor, in the editor harness (the in-house host's frame under a private
// X server): a frame and a Bypass switch added to the open editor's main window match their goldens at 100
// and 175 %; a click through X on the switch flips the host-visible Bypass, and a second click flips it back;
// a click through X on the A/B button shows state B and swaps the live and stored states on the audio side
// (a Bypass flipped in B is undone by the click back to A); a click through X on the FPS selector's "60" sets
// the main window's render interval to 17 ms and stores "60" in the global settings; a scale chosen on a
// scale selector in the editor is stored as "1.5000" in the local settings, and so is "150%" picked through X
// in the selector's drop-down (the product's popup list). The open drop-down (every row readable, the current
// scale chosen, a hovered row lit) and the A/B button in both states match their goldens at 100 and 175 %; a
// drag through X on a popup's background moves its X window by the pointer's movement; a second click on a
// popup's opener closes the popup and leaves it closed.
#include "CAppData.h"
#include "CButton.h"
#include "CButtonAB.h"
#include "CRounding.h"
#include "CSelectorFPS.h"
#include "CSelectorScale.h"
#include "CTemplateRecord.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CUpdateTimer.h"
#include "CValueList.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EditorHarness.h"
#include "HostParameters.h"
#include "ObjectTestSupport.h"
#include "TestXTools.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace zek::test
{
namespace
{

using namespace Steinberg;

// A run-time template of a class tag without attributes or children.
class CTagTemplate : public CTemplateRecord
{
public:
    explicit CTagTemplate(const char* tag) : m_tag(tag) {}
    const CString& contentTag() const noexcept override { return m_tag; }
    CErrorRecord* applyAttributes(CObject*) noexcept override { return nullptr; }
    CErrorRecord* createChildren(CObject*) noexcept override { return nullptr; }

private:
    CString m_tag;
};

// A popup window whose root view is a window-drag area (as the data's popups are): 160 x 80 units below
// its opener, draggable, its renderer with the data's timers.
class CDragPopupTemplate : public CTemplateRecord
{
public:
    const CString& contentTag() const noexcept override { return m_tag; }
    CErrorRecord* applyAttributes(CObject* target) noexcept override
    {
        for (const auto& [attr, value] : {std::pair<const char*, const char*>{"is-root-view", "true"},
                                          {"is-popup-window", "true"},
                                          {"is-window-draggable", "true"},
                                          {"is-intercepting", "true"},
                                          {"window-alignment", "bottom"},
                                          {"width", "160"},
                                          {"height", "80"},
                                          {"color", "Panel"}})
            if (CErrorRecord* err = target->setAttrFromText(CString(attr), CString(value), false))
                return err;
        return nullptr;
    }
    CErrorRecord* createChildren(CObject* target) noexcept override
    {
        const std::pair<const char*, const char*> timers[] = {
            {"ui:update-timer", "render-timer"},
            {"ui:interval-timer", "update-actual-pos-timer"},
            {"ui:update-timer", "deactivate-timer"},
            {"ui:update-timer", "auto-click-timer"}};
        CErrorRecord* timerErr = nullptr;
        auto addTimers = [&](CObject* renderer)
        {
            for (const auto& [tag, name] : timers)
            {
                const bool interval = name[0] == 'u';
                CObject* timer = nullptr;
                if (!timerErr)
                    timerErr = buildChild(renderer, tag, name,
                                          {{interval ? "interval" : "fps", interval ? "0.3" : "40"}}, timer);
            }
        };
        CObject* renderer = nullptr;
        CErrorRecord* err =
            buildChild(target, "ui:window-renderer", "window-renderer", {{"timer-tag", "ui:update-timer"}},
                       renderer, {.beforeChildren = addTimers});
        if (timerErr)
        {
            freeError(err);
            return timerErr;
        }
        return err;
    }

private:
    CString m_tag{"ui:window-drag"};
};

class ControlsEditor : public EditorHarness
{
protected:
    // Enters a template of the tag under holder, by name.
    static void enterTemplate(CObject* holder, const char* name, const char* tag)
    {
        CObject* t = make(holder, "core:object", name, {});
        t->setTemplateRecord(new CTagTemplate(tag));
        holder->enterTemplate(t);
    }
    // A view made under parent through its phases; children are made before its initChilds.
    static CObject* make(CObject* parent, const char* tag, const char* name,
                         const std::vector<std::pair<const char*, const char*>>& attrs,
                         const std::function<void(CObject*)>& children = {})
    {
        return buildChecked(parent, tag, name, attrs, {.beforeChildren = children});
    }
    // A frame panel with a captioned Bypass switch in the editor's main window, laid out and painted.
    CButton* addPanel(HarnessEditor* e)
    {
        CView* root = e->renderer()->rootView();
        CObject* panel = make(root, "ui:frame-base", "test-panel",
                              {{"placement", "overlay"},
                               {"alignment-h", "left"},
                               {"alignment-v", "top"},
                               {"outer-border", "L300 T120"},
                               {"width", "200"},
                               {"height", "80"},
                               {"image-set", "shared::is.button"},
                               {"color", "Panel"},
                               {"has-borders", "true"},
                               {"has-center", "true"}});
        auto* b = dynamic_cast<CButton*>(
            make(root, "ui:button-base", "test-bypass",
                 {{"placement", "overlay"},
                  {"alignment-h", "left"},
                  {"alignment-v", "top"},
                  {"outer-border", "L320 T140"},
                  {"width", "80"},
                  {"height", "30"},
                  {"image-set", "shared::is.button"},
                  {"color", "Panel"},
                  {"has-borders", "true"},
                  {"has-center", "true"},
                  {"has-view-states", "true"}},
                 [](CObject* o)
                 {
                     make(o, "ui:ui-param", "ui-param-activity",
                          {{"bridge", "ui.bridge-bypass-enable"}, {"element", "0"}, {"group-selector", "0"}});
                     make(o, "ui:view-command", "toggle",
                          {{"on-event", "mouse-release"}, {"toggle-attr", "is-active"}});
                     make(o, "ui:view-state", "active",
                          {{"state-name", "active"},
                           {"state-attrs", "image-set-range"},
                           {"image-set-range", "Pushed"},
                           {"morph-duration", "0"},
                           {"duration", "0"}});
                 }));
        EXPECT_EQ(firstLine(root->updateViewArea()), "");
        // The render ticks paint the new panel through the loop's display pass.
        EXPECT_TRUE(runUntil([&] { return b->hasPaintContent(); }));
        runFor(100);
        (void)panel;
        return b;
    }
    // The centre of view in the editor window's pixels, clicked through X.
    static bool clickAt(HarnessEditor* e, CView* view)
    {
        const CLayoutRect& r = view->lastTotalRect();
        return xdotool("mousemove --window " + std::to_string(e->window()) + " " +
                       std::to_string(roundToI32(r.x + r.w / 2)) + " " +
                       std::to_string(roundToI32(r.y + r.h / 2)) + " click 1");
    }
    // The local settings' "ui-scale" and "ui-scale2" under "ui.local-data", made where the data set lacks
    // them.
    static void addScaleStores(CObject* ui)
    {
        CObject* local = ui->findObject(CString(".local-data"));
        if (!local)
            local = make(ui, "core:object", "local-data", {});
        for (const char* name : {"ui-scale", "ui-scale2"})
            if (!local->findObject(CString((std::string(".") + name).c_str())))
                make(local, "core:shared-attribute", name,
                     {{"storage-type", "local"},
                      {"attribute", name[8] ? "scale2" : "scale"},
                      {"def-value", "1.0"}});
    }
    // A scale selector as the editor's data wires it, in e's main window: its drop-down button opens the
    // product's popup list of the seven scale titles on a press; the list's "popup-result" runs
    // "select-scale" on the selector. The drop-down button, painted (null on a failure).
    CButton* addScaleDropDown(HarnessEditor* e)
    {
        CObject* ui = e->uiRoot()->findObject(CString("ui"));
        if (!ui)
            return nullptr;
        addScaleStores(ui);
        CView* root = e->renderer()->rootView();
        CButton* button = nullptr;
        auto* s = dynamic_cast<CSelectorScale*>(make(
            root, "ui:selector-scale", "test-scale",
            {{"placement", "overlay"},
             {"alignment-h", "left"},
             {"alignment-v", "top"},
             {"outer-border", "L420 T100"},
             {"width", "46"},
             {"height", "24"},
             {"dropdown-button-path", ".button"},
             {"scale", "{*/ui.local-data.ui-scale scale}"},
             {"shared-attribute", "ui.local-data.ui-scale"},
             {"shared-attribute2", "ui.local-data.ui-scale2"}},
            [&](CObject* o)
            {
                const std::string self = text(o->getFullName());
                const std::string titles = self + ".ui-scale-titles";
                auto* list = static_cast<CValueList*>(make(o, "ui:value-list-manual", "ui-scale-titles", {}));
                CStringList items;
                for (const char* t :
                     {"80%;0.8", "90%;0.9", "100%;1.0", "110%;1.1", "125%;1.25", "150%;1.5", "175%;1.75"})
                    items.add(CString(t));
                freeError(list->setValues(items));
                // The press's "popup-toggle" arguments: the popup's tag, then one parameter per argument.
                CObject* params =
                    make(o, "core:object", "popup-params", {{"popup-tag", "ui:window-app-popup-list"}},
                         [&](CObject* q)
                         {
                             const std::pair<const char*, std::string> args[] = {
                                 {"popup-text-source", titles},
                                 {"popup-text-sep", ";"},
                                 {"popup-text-alignment", "center"},
                                 {"is-same-width", "true"},
                                 {"width-modif", "-9"},
                                 {"window-alignment", "bottom-local-center"},
                                 {"popup-max-item-count", "0"}};
                             for (const auto& [attr, value] : args)
                                 make(q, "ui:param-data", attr, {{"attr", attr}, {"value", value.c_str()}});
                         });
                const std::string paramsPath = text(params->getFullName());
                button = dynamic_cast<CButton*>(make(o, "ui:button-base", "button",
                                                     {{"placement", "overlay"},
                                                      {"width", "46"},
                                                      {"height", "24"},
                                                      {"image-set", "shared::is.button"},
                                                      {"color", "Panel"},
                                                      {"has-borders", "true"},
                                                      {"has-center", "true"},
                                                      {"font-name", "shared::font.base"},
                                                      {"text-color", "PanelText"},
                                                      {"text-alignment", "center"},
                                                      {"selected-item", "-1"},
                                                      {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                                                      {"item-list", titles.c_str()},
                                                      {"dropdown-text-source", titles.c_str()},
                                                      {"target", self.c_str()}},
                                                     [&](CObject* b)
                                                     {
                                                         const std::string me = text(b->getFullName());
                                                         make(b, "ui:view-command", "open",
                                                              {{"on-event", "mouse-press"},
                                                               {"run-event", "popup-toggle-check-press"},
                                                               {"run-event-target", me.c_str()},
                                                               {"run-event-params", paramsPath.c_str()}});
                                                         make(b, "ui:view-command", "choose",
                                                              {{"on-event", "popup-result"},
                                                               {"run-event", "select-scale"},
                                                               {"run-event-target", self.c_str()},
                                                               {"run-event-forward-params", "index text"}});
                                                     }));
            }));
        if (!s || !button)
            return nullptr;
        EXPECT_EQ(firstLine(root->updateViewArea()), "");
        return runUntil([&] { return button->hasPaintContent(); }) ? button : nullptr;
    }
    // Clicks button through X and waits for its popup to open; the popup's renderer (null if none opens).
    CWindowRenderer* openPopupOf(HarnessEditor* e, CButton* button)
    {
        if (!clickAt(e, button))
            return nullptr;
        CWindowRenderer* popup = nullptr;
        runUntil(
            [&]
            {
                popup = popupOf(button);
                return popup && popup->isOpen();
            });
        return popup && popup->isOpen() ? popup : nullptr;
    }
    // The open popup under button, if any (popups are named "popup-" and the program's count of popups).
    static CWindowRenderer* popupOf(CObject* button)
    {
        for (int n = 1; n < 100; ++n)
            if (auto* popup = dynamic_cast<CWindowRenderer*>(button->findObject(
                    CString((".popup-" + std::to_string(n) + ".window-renderer").c_str()))))
                if (popup->isOpen())
                    return popup;
        return nullptr;
    }
    // An A/B button on the instance's "ab-state" with the real plug-in control, at (420, 140) in e's main
    // window, with its labels "a" and "b" and its "b-state"; null on a failure.
    CButtonAB* addABButton(HarnessEditor* e)
    {
        CObject* ui = e->uiRoot()->findObject(CString("ui"));
        if (!ui)
            return nullptr;
        // The bridge listens once its client is bound, so the parameter is named after init.
        CObject* bridge =
            make(ui, "ui:param-bridge", "ab-state-bridge", {{"interface-client", "ui.interface-client"}});
        EXPECT_EQ(
            firstLine(bridge->setAttrFromText(CString("param"), CString("plugin.modMain.ab-state"), true)),
            "");
        if (!ui->findObject(CString(".plugin-control")))
            make(ui, "ui:plugin-control", "plugin-control",
                 {{"interface-client", "ui.interface-client"}, {"param-registry", "plugin.param-registry"}});
        CView* root = e->renderer()->rootView();
        return dynamic_cast<CButtonAB*>(make(root, "ui:button-ab", "test-ab",
                                             {{"placement", "overlay"},
                                              {"alignment-h", "left"},
                                              {"alignment-v", "top"},
                                              {"outer-border", "L420 T140"},
                                              {"width", "36"},
                                              {"height", "24"},
                                              {"is-picture", "true"},
                                              {"image-set", "shared::is.buttonab"},
                                              {"color", "ButtonAB"},
                                              {"has-view-states", "true"}},
                                             [](CObject* o)
                                             {
                                                 make(o, "ui:ui-param", "ui-param-ab-state",
                                                      {{"bridge", "ui.ab-state-bridge"}, {"element", "0"}});
                                                 make(o, "ui:view", "labels", {{"placement", "overlay"}},
                                                      [](CObject* l)
                                                      {
                                                          make(l, "ui:view", "a", {{"color", "Selection"}});
                                                          make(l, "ui:view", "b", {{"color", "ButtonAB"}});
                                                      });
                                                 make(o, "ui:view-state", "b-state",
                                                      {{"state-name", "b-state"},
                                                       {"state-attrs", "image-set-range"},
                                                       {"image-set-range", "B"},
                                                       {"morph-duration", "0"},
                                                       {"duration", "0"}});
                                             }));
    }
    // A 60 x 20 view at (40, 20) in e's main window that runs "popup-toggle" on a press (as the data's
    // openers do) for the draggable 160 x 80 popup "test:drag-popup"; laid out.
    CView* addPopupOpener(HarnessEditor* e)
    {
        CObject* ui = e->uiRoot()->findObject(CString("ui"));
        if (!ui)
            return nullptr;
        CObject* holder = make(ui, "core:object", "test:drag-popup", {});
        holder->setTemplateRecord(new CDragPopupTemplate());
        ui->enterTemplate(holder);
        CView* root = e->renderer()->rootView();
        // The opener toggles the popup on a press, as the data's openers do.
        CObject* params = make(ui, "core:object", "drag-popup-params", {{"popup-tag", "test:drag-popup"}});
        const std::string paramsPath = text(params->getFullName());
        auto* opener = dynamic_cast<CView*>(make(root, "ui:view", "test-opener",
                                                 {{"placement", "overlay"},
                                                  {"alignment-h", "left"},
                                                  {"alignment-v", "top"},
                                                  {"outer-border", "L40 T20"},
                                                  {"width", "60"},
                                                  {"height", "20"}},
                                                 [&](CObject* o)
                                                 {
                                                     const std::string me = text(o->getFullName());
                                                     make(o, "ui:view-command", "open",
                                                          {{"on-event", "mouse-press"},
                                                           {"run-event", "popup-toggle"},
                                                           {"run-event-target", me.c_str()},
                                                           {"run-event-params", paramsPath.c_str()}});
                                                 }));
        if (opener)
        {
            EXPECT_EQ(firstLine(root->updateViewArea()), "");
        }
        runFor(100);
        return opener;
    }
    // The host-visible value of the parameter titled title.
    static double hostValue(HarnessEditor* e, const char* title, Vst::ParamID* idOut = nullptr)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        for (const HostParameter& p : hostParameters(controller))
            if (p.title == title)
            {
                if (idOut)
                    *idOut = p.id;
                return controller->getParamNormalized(p.id);
            }
        return -1.0;
    }
};

TEST_F(ControlsEditor, AFrameAndASwitchMatchTheirGoldens)
{
    for (const auto& [stored, percent] : {std::pair{"", 100}, std::pair{"1.75", 175}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        ASSERT_TRUE(addPanel(e));
        const TestImage shown = capture(*e);
        EXPECT_TRUE(matchesGolden(shown, ZEK_EDITOR_GOLDENS, "editor-switch-" + std::to_string(percent)));
        editors.clear();
    }
}

// Five buttons on the Bypass bridge, idle, hovered, pushed, active and disabled, in their view states: the
// colour state "hover" (Panel has no hover colour, so the hovered button keeps it), the darker "Pushed" frame
// pages for pushed and active, the disabled colour.
TEST_F(ControlsEditor, ButtonStatesMatchTheirGoldens)
{
    for (const auto& [stored, percent] : {std::pair{"", 100}, std::pair{"1.75", 175}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CView* root = e->renderer()->rootView();
        std::vector<CButton*> buttons;
        const char* names[] = {"idle", "hover", "pushed", "active", "disabled"};
        for (int i = 0; i < 5; ++i)
        {
            const std::string left = "L" + std::to_string(20 + 100 * i) + " T160";
            buttons.push_back(dynamic_cast<CButton*>(make(root, "ui:button-base", names[i],
                                                          {{"placement", "overlay"},
                                                           {"alignment-h", "left"},
                                                           {"alignment-v", "top"},
                                                           {"outer-border", left.c_str()},
                                                           {"width", "80"},
                                                           {"height", "30"},
                                                           {"image-set", "shared::is.button"},
                                                           {"color", "Panel"},
                                                           {"has-borders", "true"},
                                                           {"has-center", "true"},
                                                           {"has-view-states", "true"},
                                                           {"is-disabled", i == 4 ? "true" : "false"}},
                                                          [](CObject* o)
                                                          {
                                                              make(o, "ui:view-state", "s-hover",
                                                                   {{"state-name", "hover"},
                                                                    {"state-attrs", "color-state"},
                                                                    {"color-state", "hover"},
                                                                    {"morph-duration", "0"},
                                                                    {"duration", "0"}});
                                                              for (const char* state : {"pushed", "active"})
                                                                  make(o, "ui:view-state", state,
                                                                       {{"state-name", state},
                                                                        {"state-attrs", "image-set-range"},
                                                                        {"image-set-range", "Pushed"},
                                                                        {"morph-duration", "0"},
                                                                        {"duration", "0"}});
                                                          })));
        }
        EXPECT_EQ(firstLine(buttons[1]->onMouseEnterTop()), "");
        EXPECT_EQ(firstLine(buttons[2]->onMouseEnterTop()), "");
        EXPECT_EQ(firstLine(buttons[2]->onMousePress(nullptr)), "");
        EXPECT_EQ(firstLine(buttons[3]->setAttrFromText(CString("is-active"), CString("1"), true)), "");
        EXPECT_EQ(firstLine(root->updateViewArea()), "");
        EXPECT_TRUE(buttons[4]->isDisabled());
        EXPECT_TRUE(showsGolden(
            e->renderer(), [&] { return capture(*e); }, ZEK_EDITOR_GOLDENS,
            "editor-buttons-" + std::to_string(percent)));
        editors.clear();
    }
}

TEST_F(ControlsEditor, AClickFlipsTheHostVisibleBypassBothWays)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CButton* b = addPanel(e);
    ASSERT_TRUE(b);
    ASSERT_TRUE(runUntil([&] { return !b->isDisabled(); })) << "the bypass parameter's information arrives";
    const double before = hostValue(e, "Bypass");
    ASSERT_GE(before, 0.0) << "no parameter titled Bypass";
    // The switch's centre, in the editor window's pixels.
    const CLayoutRect& r = b->lastTotalRect();
    const std::string at =
        std::to_string(roundToI32(r.x + r.w / 2)) + " " + std::to_string(roundToI32(r.y + r.h / 2));
    const std::string click = "mousemove --window " + std::to_string(e->window()) + " " + at + " click 1";
    for (double expected : {1.0 - before, before})
    {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(newClickSequence()); // two clicks, not a double-click
        ASSERT_TRUE(xdotool(click));
        EXPECT_TRUE(runUntil([&] { return std::fabs(hostValue(e, "Bypass") - expected) < 1e-9; }))
            << hostValue(e, "Bypass");
        EXPECT_EQ(b->isActive(), expected > 0.5);
    }
}

// The A/B button on the instance's "ab-state" with the real plug-in control: each click through X flips the
// shown state and has the audio side's registry swap the live state with the stored one. The first swap
// stores A (Bypass off); Bypass switched on in B is undone by the swap back to A.
TEST_F(ControlsEditor, AnABClickShowsBAndSwapsTheStatesOnTheAudioSide)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CButton* bypass = addPanel(e);
    ASSERT_TRUE(bypass);
    CView* root = e->renderer()->rootView();
    CButtonAB* ab = addABButton(e);
    ASSERT_TRUE(ab);
    EXPECT_EQ(firstLine(root->updateViewArea()), "");
    ASSERT_TRUE(runUntil([&] { return !ab->isDisabled() && !bypass->isDisabled(); }))
        << "the parameters' information arrives";
    runFor(100);
    ASSERT_EQ(hostValue(e, "Bypass"), 0.0);
    auto labelColor = [&](const char* label) {
        return text(
            ab->findObject(CString((std::string(".labels.") + label).c_str()))->getAttrString("color"));
    };

    ASSERT_TRUE(clickAt(e, ab));
    EXPECT_TRUE(runUntil([&] { return !ab->isStateA(); })) << "the click shows B";
    EXPECT_EQ(labelColor("a"), "ButtonAB");
    EXPECT_EQ(labelColor("b"), "Selection");
    runFor(200);
    EXPECT_EQ(hostValue(e, "Bypass"), 0.0) << "the first swap stores A as it is";

    ASSERT_TRUE(clickAt(e, bypass));
    ASSERT_TRUE(runUntil([&] { return hostValue(e, "Bypass") == 1.0; }));

    ASSERT_TRUE(clickAt(e, ab));
    EXPECT_TRUE(runUntil([&] { return ab->isStateA(); })) << "the second click shows A";
    EXPECT_TRUE(runUntil([&] { return hostValue(e, "Bypass") == 0.0; }))
        << "the audio side swapped the live state (Bypass on) with the stored A (Bypass off)";
    EXPECT_TRUE(runUntil([&] { return !bypass->isActive(); }));
}

// The main window's A/B button as the server shows it (its rectangle), in state A and, after a click through
// X, in state B with its labels' colours swapped, at 100 and 175 %.
TEST_F(ControlsEditor, TheABButtonMatchesItsGoldensInBothStates)
{
    for (const auto& [stored, percent] : {std::pair{"", 100}, std::pair{"1.75", 175}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        auto* ab = dynamic_cast<CButtonAB*>(e->renderer()->rootView()->findObject(CString(".button-row.ab")));
        ASSERT_TRUE(ab);
        ASSERT_TRUE(runUntil([&] { return !ab->isDisabled() && ab->hasPaintContent(); }));
        ASSERT_TRUE(ab->isStateA());
        const CLayoutRect& r = ab->lastTotalRect();
        auto shown = [&]
        {
            XSync(display, False);
            return captureWindow(display, e->window(), roundToI32(r.x), roundToI32(r.y), roundToI32(r.w),
                                 roundToI32(r.h));
        };
        const std::string name = "editor-ab-" + std::to_string(percent);
        EXPECT_TRUE(showsGolden(e->renderer(), shown, ZEK_EDITOR_GOLDENS, name + "-a"));
        ASSERT_TRUE(clickAt(e, ab));
        ASSERT_TRUE(runUntil([&] { return !ab->isStateA(); }));
        // The pointer leaves the button, so that no hover colour is in the picture.
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(e->window()) + " 2 " +
                            std::to_string(roundToI32(r.y + r.h + 40))));
        EXPECT_TRUE(showsGolden(e->renderer(), shown, ZEK_EDITOR_GOLDENS, name + "-b"));
        // Back to A: the audio side's state stays as the program's later editors expect it.
        ASSERT_TRUE(clickAt(e, ab));
        ASSERT_TRUE(runUntil([&] { return ab->isStateA(); }));
        runFor(200);
        editors.clear();
        setStoredScale("");
    }
}

TEST_F(ControlsEditor, ClickingSixtyFramesPerSecondSetsTheRenderIntervalTo17ms)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CObject* ui = e->uiRoot()->findObject(CString("ui"));
    ASSERT_TRUE(ui);
    enterTemplate(ui, "test:fps-button", "ui:button-base");
    enterTemplate(ui, "test:run-event-params", "core:object");
    enterTemplate(ui, "test:param", "ui:param-data");
    enterTemplate(ui, "test:view-command", "ui:view-command");
    CView* root = e->renderer()->rootView();
    auto* s = dynamic_cast<CSelectorFPS*>(
        make(root, "ui:selector-fps", "test-fps",
             {{"placement", "overlay"},
              {"alignment-h", "left"},
              {"alignment-v", "top"},
              {"outer-border", "L200 T170"},
              {"width", "300"},
              {"height", "30"},
              {"button-tag", "test:fps-button"},
              {"button-width", "40"},
              {"button-height", "24"},
              {"button-title-list", ".fps-values"},
              {"shared-attribute", "ui.global-data.frames-per-second"},
              {"value", "{*/ui.global-data.frames-per-second frames-per-second}"},
              {"active-button", "-1"},
              {"run-event-params-tag", "test:run-event-params"},
              {"param-data-tag", "test:param"},
              {"view-command-tag", "test:view-command"}},
             [](CObject* o)
             {
                 auto* list = static_cast<CValueList*>(make(o, "ui:value-list-manual", "fps-values", {}));
                 CStringList items;
                 for (const char* t : {"20", "30", "40", "50", "60", "72"})
                     items.add(CString(t));
                 freeError(list->setValues(items));
             }));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->buttonCount(), 6);
    EXPECT_EQ(s->activeButton(), 2) << "the stored default 40";
    EXPECT_EQ(firstLine(root->updateViewArea()), "");
    runFor(100);
    auto* timer = dynamic_cast<CUpdateTimer*>(e->renderer()->findObject(CString(".render-timer")));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->intervalMs(), 25);
    auto* sixty = dynamic_cast<CView*>(s->button(4));
    const CLayoutRect& r = sixty->lastTotalRect();
    const std::string click = "mousemove --window " + std::to_string(e->window()) + " " +
                              std::to_string(roundToI32(r.x + r.w / 2)) + " " +
                              std::to_string(roundToI32(r.y + r.h / 2)) + " click 1";
    ASSERT_TRUE(xdotool(click));
    EXPECT_TRUE(runUntil([&] { return timer->intervalMs() == 17; })) << timer->intervalMs();
    EXPECT_EQ(s->activeButton(), 4);
    CString stored;
    CAppData::getString(stored, appDataGlobal(), CString("frames-per-second"), CString());
    EXPECT_EQ(text(stored), "60");
    // The settings of the program's later editors stay as they were.
    CAppData::setString(appDataGlobal(), CString("frames-per-second"), CString("40"), nullptr);
}

TEST_F(ControlsEditor, AChosenScaleIsStoredInTheLocalSettings)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CObject* ui = e->uiRoot()->findObject(CString("ui"));
    ASSERT_TRUE(ui);
    addScaleStores(ui);
    auto* s = dynamic_cast<CSelectorScale*>(make(
        e->renderer()->rootView(), "ui:selector-scale", "test-scale",
        {{"placement", "overlay"},
         {"width", "60"},
         {"height", "24"},
         {"dropdown-button-path", ".button"},
         {"scale", "{*/ui.local-data.ui-scale scale}"},
         {"shared-attribute", "ui.local-data.ui-scale"},
         {"shared-attribute2", "ui.local-data.ui-scale2"}},
        [](CObject* o)
        {
            auto* list = static_cast<CValueList*>(make(o, "ui:value-list-manual", "ui-scale-titles", {}));
            CStringList items;
            for (const char* t : {"100%;1.0", "125%;1.25", "150%;1.5", "175%;1.75"})
                items.add(CString(t));
            freeError(list->setValues(items));
            make(o, "ui:button-base", "button", {{"selected-item", "-1"}});
        }));
    ASSERT_TRUE(s);
    CAttrMap args;
    args.findOrInsertChars("text")->setString(CString("150%;1.5"));
    args.findOrInsertChars("index")->setInt(2);
    ASSERT_EQ(firstLine(s->runEvent(CString("select-scale"), &args)), "");
    CString stored;
    CAppData::getString(stored, appDataLocal(), CString("ui-scale"), CString());
    EXPECT_EQ(text(stored), "1.5000");
    const auto title = [&] { return text(s->findObject(CString(".button"))->getAttrString("title")); };
    EXPECT_TRUE(runUntil([&] { return title() == "150%"; })) << title();
}

// "150%" picked through X in the scale selector's drop-down is stored as "1.5000" and shown on the button.
TEST_F(ControlsEditor, ScalePickedInTheDropDownIsStoredInTheLocalSettings)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CButton* button = addScaleDropDown(e);
    ASSERT_TRUE(button);
    CWindowRenderer* popup = openPopupOf(e, button);
    ASSERT_TRUE(popup) << consoleLog();
    auto* list = dynamic_cast<CTextView*>(popup->rootView()->findObject(CString(".list")));
    ASSERT_TRUE(list);
    ASSERT_TRUE(runUntil([&] { return list->wrapper()->paragraphCount() == 7 && list->hasPaintContent(); }));
    EXPECT_EQ(text(list->wrapper()->paragraph(5).text), "150%");
    runFor(200);
    const CLayoutRect& r = list->lastTotalRect();
    const CTextWrapper::Paragraph& item = list->wrapper()->paragraph(5);
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(popup->nativeWindow()) + " " +
                        std::to_string(roundToI32(r.x + r.w / 2)) + " " +
                        std::to_string(roundToI32(r.y + item.startY + item.height / 2)) + " click 1"));
    CString stored;
    EXPECT_TRUE(runUntil(
        [&]
        {
            CAppData::getString(stored, appDataLocal(), CString("ui-scale"), CString());
            return text(stored) == "1.5000";
        }))
        << text(stored) << consoleLog();
    EXPECT_TRUE(runUntil([&] { return text(button->getAttrString("title")) == "150%"; }));
    EXPECT_EQ(button->getAttrInt("selected-item"), 5);
    // The settings of the program's later editors stay as they were.
    CAppData::setString(appDataLocal(), CString("ui-scale"), CString("1.0000"), nullptr);
}

// The open drop-down as the server shows it: every row whole and readable, the first one included, the
// current scale's row chosen and a hovered row lit, at 100 and 175 %.
TEST_F(ControlsEditor, TheOpenDropDownMatchesItsGoldens)
{
    for (const auto& [stored, percent] : {std::pair{"", 100}, std::pair{"1.75", 175}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CButton* button = addScaleDropDown(e);
        ASSERT_TRUE(button);
        CWindowRenderer* popup = openPopupOf(e, button);
        ASSERT_TRUE(popup) << consoleLog();
        auto* list = dynamic_cast<CTextView*>(popup->rootView()->findObject(CString(".list")));
        ASSERT_TRUE(list);
        ASSERT_TRUE(
            runUntil([&] { return list->wrapper()->paragraphCount() == 7 && list->hasPaintContent(); }));
        // The current scale's row shows chosen (the button's "selected-item"); the pointer over the fifth row
        // ("125%") shows it hovered.
        EXPECT_EQ(list->wrapper()->selectedParagraph(), percent == 100 ? 2 : 6);
        EXPECT_EQ(list->wrapper()->selectedParagraph(), button->getAttrInt("selected-item"));
        const CTextWrapper::Paragraph& row = list->wrapper()->paragraph(4);
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(popup->nativeWindow()) + " 4 " +
                            std::to_string(roundToI32(row.startY + row.height / 2))));
        ASSERT_TRUE(runUntil([&] { return list->wrapper()->hoverParagraph() == 4; }));
        const auto shown = [&]
        {
            XSync(display, False);
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display, popup->nativeWindow(), &a))
                return TestImage();
            return captureWindow(display, popup->nativeWindow(), 0, 0, a.width, a.height);
        };
        EXPECT_TRUE(
            showsGolden(popup, shown, ZEK_EDITOR_GOLDENS, "editor-popup-list-" + std::to_string(percent)));
        editors.clear();
        setStoredScale("");
    }
}

// A drag through X on a popup's background moves its X window by the pointer's movement; the release leaves
// it where it was dropped, on the screen.
TEST_F(ControlsEditor, DraggingAPopupsBackgroundMovesItsWindow)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CView* opener = addPopupOpener(e);
    ASSERT_TRUE(opener);
    ASSERT_TRUE(clickAt(e, opener));
    CWindowRenderer* popup = nullptr;
    ASSERT_TRUE(runUntil(
        [&]
        {
            popup = popupOf(opener);
            return popup != nullptr;
        }))
        << consoleLog();
    ASSERT_TRUE(runUntil([&] { return paintedAll(popup) && isSettled(Window(popup->nativeWindow())); }));
    const Window w = Window(popup->nativeWindow());
    auto position = [&]
    {
        XSync(display, False);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return std::pair{x, y};
    };
    const auto before = position();
    // The window reads the pointer where it is when it takes the press: the press is waited for before the
    // pointer moves on (a loaded machine takes it late, and the drag would start from a later point).
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(w) + " 80 40 mousedown 1"));
    ASSERT_TRUE(runUntil([&] { return popup->sharedData()->pressedView() != nullptr; })) << "the press";
    for (int step = 1; step <= 4; ++step)
    {
        ASSERT_TRUE(xdotool("mousemove_relative -- 10 -5"));
        runFor(60);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    // The window follows the pointer as the product reads the moves, however late.
    EXPECT_TRUE(runUntil(
        [&]
        {
            const auto now = position();
            return now.first - before.first == 40 && now.second - before.second == -20;
        }));
    const auto after = position();
    EXPECT_EQ(after.first - before.first, 40) << before.first << " -> " << after.first << consoleLog();
    EXPECT_EQ(after.second - before.second, -20) << before.second << " -> " << after.second;
    EXPECT_TRUE(popup->isOpen()) << "the release leaves the popup open";
}

// A second click through X on a popup's own opener closes the popup and leaves it closed; a third opens it
// again: for a drop-down button ("popup-toggle-check-press") and for a view that runs "popup-toggle".
TEST_F(ControlsEditor, ASecondClickOnTheOpenerClosesItsPopup)
{
    for (const bool dropDown : {true, false})
    {
        SCOPED_TRACE(dropDown ? "drop-down button" : "popup-toggle view");
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CView* opener = dropDown ? static_cast<CView*>(addScaleDropDown(e)) : addPopupOpener(e);
        ASSERT_TRUE(opener);
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            ASSERT_TRUE(clickAt(e, opener));
            CWindowRenderer* popup = nullptr;
            ASSERT_TRUE(runUntil(
                [&]
                {
                    popup = popupOf(opener);
                    return popup != nullptr;
                }))
                << consoleLog();
            const Window w = Window(popup->nativeWindow());
            ASSERT_TRUE(runUntil([&] { return paintedAll(popup) && isSettled(w); }));
            ASSERT_TRUE(clickAt(e, opener));
            EXPECT_TRUE(runUntil([&] { return popupOf(opener) == nullptr; })) << "the second click closes it";
            runFor(500);
            EXPECT_EQ(popupOf(opener), nullptr) << "and it stays closed";
            // Its X window is gone from the screen's top-level windows.
            XSync(display, False);
            Window rootWindow = 0, parent = 0;
            Window* tops = nullptr;
            unsigned count = 0;
            ASSERT_TRUE(XQueryTree(display, DefaultRootWindow(display), &rootWindow, &parent, &tops, &count));
            EXPECT_EQ(std::find(tops, tops + count, w), tops + count);
            XFree(tops);
        }
        editors.clear();
    }
}

} // namespace
} // namespace zek::test
