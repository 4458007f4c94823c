// The rig of the scripting tests (states, morphs, commands, control events): a view of all three layers
// ("test:script-view") whose clock is the frame time of the window's shared data and which records what the
// states write ("note", "flag", "opacity"); an event sink ("test:sink") that records the arguments it
// receives with their kinds; and a user-interface tree whose "ui" owns the event bridge (bridged events run
// when the main loop runs) with the windows room's real classes: the shared data at "ui.window-shared-data"
// on the test's clock and the renderer of the root view "ui.main" (its recording surface attached, painted
// once, so that its render ticks fire "render"), which notes the events views run on it.
#pragma once

#include "CBarePalette.h"
#include "CDynamicPalette.h"
#include "CSectorMap.h"
#include "CSectorMapRecorder.h"
#include "CTemplateRecord.h"
#include "CUIRecordingPlatform.h"
#include "CViewBaseCtlEvents.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "ServicesTestSupport.h"
#include "UIViewsCreators.h"
#include "UIWindowsCreators.h"
#include "WindowCallNotes.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

class CScriptView : public CViewBase
{
public:
    static CObject* create() noexcept { return new CScriptView(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CViewBaseCtlEvents::initClassInfo(info);
        info->addAttribute("note", &attrThunk<CScriptView, &CScriptView::attrNote>);
        info->addAttribute("flag", &attrThunk<CScriptView, &CScriptView::attrFlag>);
        info->addAttribute("opacity", &attrThunk<CScriptView, &CScriptView::attrOpacityNoted>);
    }

    double getTime() noexcept override
    {
        auto* data = dynamic_cast<CViewWindowData*>(findObject(CString("ui.window-shared-data")));
        return data ? data->getFrameTime() : 0.0;
    }
    void invalidateWindowRect(const CLayoutRect&, CViewBasePlacement*) noexcept override {}
    CErrorRecord* onVisibilityChanged() noexcept override { return nullptr; }

    [[nodiscard]] virtual CErrorRecord* attrNote(CAttrValue* v) noexcept { return note("note", v); }
    [[nodiscard]] virtual CErrorRecord* attrFlag(CAttrValue* v) noexcept { return note("flag", v); }
    [[nodiscard]] virtual CErrorRecord* attrOpacityNoted(CAttrValue* v) noexcept
    {
        if (CErrorRecord* err = note("opacity", v))
            return err;
        return attrOpacity(v);
    }

private:
    CErrorRecord* note(const char* what, CAttrValue* v) noexcept
    {
        const CString* s = v ? v->readString() : nullptr;
        journal().push_back(text(getShortName()) + " " + what + "=" + (s ? text(*s) : std::string("?")));
        return nullptr;
    }
};

// Records "take" with each argument as name=kind:text; "fail" returns an error; "hook" runs the action.
class CSink : public CObject
{
public:
    static CObject* create() noexcept { return new CSink(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEventWithArgs("take", &eventArgsThunk<CSink, &CSink::onTake>);
        info->addEventWithArgs("fail", &eventArgsThunk<CSink, &CSink::onFail>);
        info->addEventWithArgs("hook", &eventArgsThunk<CSink, &CSink::onHook>);
    }

    [[nodiscard]] virtual CErrorRecord* onTake(CEventArgs* args) noexcept
    {
        static const char* const kKinds[] = {"bool", "double", "int", "string", "pointer", "none"};
        std::string line = text(getShortName()) + " take";
        for (auto& e : *args)
        {
            const CString* s = e.value.readString();
            line += " " + text(e.key) + "=" + kKinds[e.value.kind()] + ":" + (s ? text(*s) : std::string());
        }
        journal().push_back(line);
        return nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onFail(CEventArgs*) noexcept
    {
        journal().push_back(text(getShortName()) + " fail");
        return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_fail Sink failed.");
    }
    [[nodiscard]] virtual CErrorRecord* onHook(CEventArgs* args) noexcept
    {
        journal().push_back(text(getShortName()) + " hook");
        return hook ? hook(args) : nullptr;
    }

    std::function<CErrorRecord*(CEventArgs*)> hook;
};

// The real sector map, noting the rectangles and views that views make dirty, move or remove before it
// takes them.
using CNotingSectorMap = CSectorMapRecorder<CSectorMap>;

// The real shared data on the test's clock: its frame time is "frameTime", which the test sets; the cursor
// requests are noted ("hide-cursor", "show-cursor") before the real count takes them, and the root views'
// sector maps note what they are told.
class CTestClockSharedData : public CWindowSharedData
{
public:
    static CObject* create() noexcept { return new CTestClockSharedData(); }
    double getFrameTime() const noexcept override { return frameTime; }
    // The map's own allocator (its pool) returns null when it fails.
    CViewSectorMap* createSectorMap() noexcept override { return new CNotingSectorMap(); }
    void showCursor(bool show) noexcept override
    {
        calls.push_back(show ? "show-cursor" : "hide-cursor");
        CWindowSharedData::showCursor(show);
    }
    // A popup request is noted as "open-popup <parent> <tag> <name>[ closed=<name>][ show-errors]" with its
    // description kept; it goes on to the real window opener when the tree has one (else it stops here).
    CErrorRecord* openPopupWindow(const CString& parentName, const CString& windowTag,
                                  const CString& windowName, const CAttrMap& description,
                                  const CString& closedPopupName, bool showErrors) noexcept override
    {
        notePopup(calls, lastDescription, parentName, windowTag, windowName, description, closedPopupName,
                  showErrors);
        if (!findChild(CString("window-opener")))
            return nullptr;
        return CWindowSharedData::openPopupWindow(parentName, windowTag, windowName, description,
                                                  closedPopupName, showErrors);
    }
    // The last popup's description (popupDescriptionText).
    std::string descriptionText() { return popupDescriptionText(lastDescription); }
    CHIDInfo& hid() noexcept { return *getHIDInfo(); }

    double frameTime = 0.0;
    std::vector<std::string> calls;
    CAttrMap lastDescription;
};

// The real window renderer, noting the events views run on it ("move-mouse-cursor x y [wrap]" with its
// arguments) before it handles them.
class CNotingRenderer : public CWindowRenderer
{
public:
    static CObject* create() noexcept { return new CNotingRenderer(); }

    CErrorRecord* onFocusLost() noexcept override
    {
        calls.push_back("focus-lost");
        return CWindowRenderer::onFocusLost();
    }
    CErrorRecord* onContentReady() noexcept override
    {
        calls.push_back("content-ready");
        return CWindowRenderer::onContentReady();
    }
    CErrorRecord* onUpdateWindowBounds(CEventArgs* args) noexcept override
    {
        calls.push_back("update-window-bounds");
        return CWindowRenderer::onUpdateWindowBounds(args);
    }
    CErrorRecord* onCloseWindow() noexcept override
    {
        calls.push_back("close-window");
        return CWindowRenderer::onCloseWindow();
    }
    CErrorRecord* onMinimizeWindow() noexcept override
    {
        calls.push_back("minimize-window");
        return CWindowRenderer::onMinimizeWindow();
    }
    CErrorRecord* onPopupClose() noexcept override
    {
        calls.push_back("popup-close");
        return CWindowRenderer::onPopupClose();
    }
    CErrorRecord* onUpdateWindowOrigin() noexcept override
    {
        calls.push_back("update-window-origin");
        return CWindowRenderer::onUpdateWindowOrigin();
    }
    CErrorRecord* onWrapAroundMouseCursor() noexcept override
    {
        calls.push_back("wrap-around-mouse-cursor");
        return CWindowRenderer::onWrapAroundMouseCursor();
    }
    CErrorRecord* onMoveMouseCursor(CEventArgs* args) noexcept override
    {
        calls.push_back(CMouseMoveNote(args).line());
        return CWindowRenderer::onMoveMouseCursor(args);
    }

    // What views get as the pointer's delta scale: the real answer unless a test sets one.
    double getMouseDeltaScale() const noexcept override
    {
        return deltaScale > 0.0 ? deltaScale : CWindowRenderer::getMouseDeltaScale();
    }

    std::vector<std::string> calls;
    double deltaScale = 0.0;
};

// A run-time template built in code: its class tag and attributes.
class CScriptTemplate : public CTemplateRecord
{
public:
    CScriptTemplate(const char* tag, std::vector<std::pair<std::string, std::string>> attrs)
        : m_tag(tag), m_attrs(std::move(attrs))
    {
    }
    const CString& contentTag() const noexcept override { return m_tag; }
    CErrorRecord* applyAttributes(CObject* target) noexcept override
    {
        for (auto& [name, value] : m_attrs)
            if (CErrorRecord* err = target->setAttrFromText(name.c_str(), value.c_str(), false))
                return err;
        return nullptr;
    }
    CErrorRecord* createChildren(CObject*) noexcept override { return nullptr; }

private:
    CString m_tag;
    std::vector<std::pair<std::string, std::string>> m_attrs;
};

inline const CCreatorEntry kScriptTestCreators[] = {
    {"test:script-view", &CScriptView::create, &CScriptView::initClassInfo},
    {"test:sink", &CSink::create, &CSink::initClassInfo},
    {"test:noting-renderer", &CNotingRenderer::create, &CWindowRenderer::initClassInfo},
    {"test:clock-shared-data", &CTestClockSharedData::create, &CObject::initClassInfo},
    {"test:script-palette", &test::CBarePalette::create, &CDynamicPalette::initClassInfo},
    {nullptr, nullptr, nullptr},
};

using ScriptAttrs = std::initializer_list<std::pair<const char*, const char*>>;

class ScriptFixture : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(creators::registerTable(kScriptTestCreators));
                           freeError(registerUIViewsCreators());
                           freeError(registerUIWindowsCreators());
                       });
        ui = add(root, "ui", "ui:ui-event-bridge");
        CObject* groups = nullptr;
        freeError(buildChild(ui, "core:object", "ui:update-timer-group", {}, groups));
        groups->setTemplateRecord(
            new CScriptTemplate("ui:update-timer-group", {{"timer-tag", "core:timer"}}));
        ui->enterTemplate(groups);
        windowData =
            static_cast<CTestClockSharedData*>(add(ui, "window-shared-data", "test:clock-shared-data"));
        add(windowData, "window-closer", "ui:window-closer");
        addPalette();
        window = openWindow("main", 400, 300);
        if (window)
        {
            EXPECT_EQ(paint(window), "");
        }
        sink = static_cast<CSink*>(add(ui, "sink", "test:sink"));
        top = view(ui, "root-view", {{"is-root-view", "true"}, {"window", windowPath().c_str()}});
        if (window)
            window->calls.clear();
        journal().clear();
        console.clear();
    }

    // The palette the windows' root views find at "ui.palette" (a bare one unless a fixture loads its own).
    virtual void addPalette() { add(ui, "palette", "test:script-palette"); }

    // An object built through its phases: attributes stored first (as the data set's are), then init and
    // postInit, then children() (the data set's children), then initChilds. The first failing phase's text
    // goes to error (else it is expected to succeed).
    CObject* build(CObject* parent, const char* tag, const char* name, ScriptAttrs attrs = {},
                   const std::function<void(CObject*)>& children = {}, std::string* error = nullptr)
    {
        std::vector<std::pair<const char*, const char*>> all(attrs);
        return buildWith(parent, tag, name, all, children, error);
    }
    CObject* buildWith(CObject* parent, const char* tag, const char* name,
                       const std::vector<std::pair<const char*, const char*>>& attrs,
                       const std::function<void(CObject*)>& children = {}, std::string* error = nullptr)
    {
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(parent, tag, name, attrs, child, {.beforeChildren = children});
        if (error)
            *error = errText(err);
        else
            EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        return child;
    }
    // A window: a root view of that tag under "ui" of width x height pixels (attrs added; children made by
    // fill) with its renderer "window-renderer" (noting, with its render and position timers), a recording
    // surface attached and one processor to paint with; nothing is painted yet.
    CNotingRenderer* openWindow(const char* name, int width, int height, ScriptAttrs attrs = {},
                                const char* tag = "ui:view", const std::function<void(CObject*)>& fill = {},
                                std::string* error = nullptr)
    {
        return openWindowIn(ui, name, width, height, attrs, tag, fill, error);
    }
    // The same under another parent (a popup's root view lies in a view of its opener's window).
    CNotingRenderer* openWindowIn(CObject* parent, const char* name, int width, int height,
                                  ScriptAttrs attrs = {}, const char* tag = "ui:view",
                                  const std::function<void(CObject*)>& fill = {},
                                  std::string* error = nullptr)
    {
        const std::string w = std::to_string(width), h = std::to_string(height);
        std::vector<std::pair<const char*, const char*>> all{
            {"is-root-view", "true"}, {"width", w.c_str()}, {"height", h.c_str()}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CNotingRenderer* renderer = nullptr;
        buildWith(
            parent, tag, name, all,
            [&](CObject* r)
            {
                renderer = static_cast<CNotingRenderer*>(build(
                    r, rendererTag, "window-renderer", {},
                    [&](CObject* wr)
                    {
                        build(wr, "ui:update-timer", "render-timer", {{"order-asc", "1000"}, {"fps", "40"}});
                        build(wr, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                    }));
                if (fill)
                    fill(r);
            },
            error);
        if (!renderer)
            return nullptr;
        surfaces.push_back(std::make_unique<CUIRecordingSurface>());
        surfaces.back()->id = 0x2a00000 + surfaces.size();
        renderer->setSurface(surfaces.back().get(), true);
        renderer->setProcessorCount(1);
        return renderer;
    }
    // The window's surface.
    CUIRecordingSurface& surfaceOf(CWindowRenderer* w)
    {
        return *static_cast<CUIRecordingSurface*>(w->surface());
    }
    // The path views name their window by.
    std::string windowPath() const { return window ? text(window->getFullName()) : std::string(); }
    // One paint of the window's dirty sectors (after its render tick's repaint requests); the error's first
    // line, or "".
    static std::string paint(CWindowRenderer* w)
    {
        if (CErrorRecord* err = w->processRepaintList())
            return firstLine(err);
        CAttrMap args;
        args.findOrInsertChars("x")->setDouble(0);
        args.findOrInsertChars("y")->setDouble(0);
        args.findOrInsertChars("width")->setDouble(100000);
        args.findOrInsertChars("height")->setDouble(100000);
        return firstLine(w->runEvent(CString("paint"), &args));
    }
    // The window's render tick at the frame time as it is.
    std::string render() { return renderAt(window, windowData->frameTime); }
    // The window's render tick at frame time t ("render" to the views, then their repaint requests).
    std::string renderAt(double t) { return renderAt(window, t); }
    std::string renderAt(CWindowRenderer* w, double t)
    {
        windowData->frameTime = t;
        if (w->paintCount() == 0)
        {
            std::string painted = paint(w);
            if (!painted.empty())
                return painted;
        }
        return firstLine(w->runEventNoArgs(CString("render-timer")));
    }
    CScriptView* view(CObject* parent, const char* name, ScriptAttrs attrs = {},
                      const std::function<void(CObject*)>& children = {})
    {
        return static_cast<CScriptView*>(build(parent, "test:script-view", name, attrs, children));
    }
    CObject* command(CObject* view, const char* name, ScriptAttrs attrs,
                     const std::function<void(CObject*)>& children = {})
    {
        return build(view, "ui:view-command", name, attrs, children);
    }
    CObject* viewState(CObject* view, const char* name, ScriptAttrs attrs, std::string* error = nullptr)
    {
        return build(view, "ui:view-state", name, attrs, {}, error);
    }
    // Runs an event on an object with arguments; the error's first line without its id, or "".
    static std::string run(CObject* o, const char* event, ScriptAttrs args = {})
    {
        CEventArgs a;
        for (const auto& [name, value] : args)
            a.findOrInsertChars(name)->setFromText(CString(value));
        return firstLine(o->runEvent(CString(event), &a));
    }
    CObject* ui = nullptr;
    CTestClockSharedData* windowData = nullptr;
    CNotingRenderer* window = nullptr;
    // The renderer class of the windows made from now on (a CNotingRenderer).
    const char* rendererTag = "test:noting-renderer";
    std::vector<std::unique_ptr<CUIRecordingSurface>> surfaces;
    CSink* sink = nullptr;
    CScriptView* top = nullptr;
};

} // namespace zek::test
