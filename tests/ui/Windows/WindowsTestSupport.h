// The windows room's test rig: a user-interface tree whose "ui" owns the event bridge (bridged events run
// when the test's main loop runs), the real window shared data at "ui.window-shared-data" with the timer
// group template, real views ("test:view", counting their paints) under a bare palette at "ui.palette", a
// window stand-in ("test:window") and helpers that build objects through their phases.
#pragma once

#include "CBarePalette.h"
#include "CDynamicPalette.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "CodeTemplateSupport.h"
#include "ServicesTestSupport.h"
#include "UIViewsCreators.h"
#include "UIWindowsCreators.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// A view that counts its paints.
class CTestView : public CView
{
public:
    static CObject* create() noexcept { return new CTestView(); }
    void paint(CSector& sector) noexcept override
    {
        paints.fetch_add(1);
        CView::paint(sector);
    }
    std::atomic<int> paints{0};
};

// A window stand-in: takes "content-ready" from its root view; tests fire its "render".
class CTestWindow : public CObject
{
public:
    static CObject* create() noexcept { return new CTestWindow(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("content-ready", &eventThunk<CTestWindow, &CTestWindow::onContentReady>);
    }
    [[nodiscard]] virtual CErrorRecord* onContentReady() noexcept { return nullptr; }
};

inline const CCreatorEntry kWindowsTestCreators[] = {
    {"test:window", &CTestWindow::create, &CTestWindow::initClassInfo},
    {"test:view", &CTestView::create, &CView::initClassInfo},
    {"test:palette", &test::CBarePalette::create, &CDynamicPalette::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class WindowsFixture : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIWindowsCreators());
                           freeError(registerUIViewsCreators());
                           freeError(creators::registerTable(kWindowsTestCreators));
                       });
        ui = add(root, "ui", "ui:ui-event-bridge");
        enterTemplate(ui, "ui:update-timer-group",
                      new CCodeTemplate("ui:update-timer-group", {{"timer-tag", "core:timer"}}));
        data = static_cast<CWindowSharedData*>(add(ui, "window-shared-data", "ui:window-shared-data"));
        if (barePalette)
            add(ui, "palette", "test:palette");
        journal().clear();
    }

    static void enterTemplate(CObject* holder, const char* name, CTemplateRecord* record)
    {
        CObject* t = nullptr;
        freeError(buildChild(holder, "core:object", name, {}, t));
        t->setTemplateRecord(record);
        holder->enterTemplate(t);
    }

    // An object built through its phases, attributes queued before init (as the data set's are); the
    // first failing phase's text goes to error (else the phases are expected to succeed).
    CObject* build(CObject* parent, const char* tag, const char* name, Attrs attrs = {},
                   std::string* error = nullptr, const std::function<void(CObject*)>& children = {})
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
    // A root view (rootTag) of 400 x 300 with its renderer and the renderer's timers; rootAttrs go to the
    // root view, rendererAttrs to the renderer. error receives the first failing phase's text (else none
    // expected).
    CWindowRenderer* window(CObject* parent, const char* name, Attrs rootAttrs = {}, Attrs rendererAttrs = {},
                            std::string* error = nullptr)
    {
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"is-root-view", "true"}, {"width", "400"}, {"height", "300"}, {"window-alignment", "center"}};
        attrs.insert(attrs.end(), rootAttrs.begin(), rootAttrs.end());
        CWindowRenderer* renderer = nullptr;
        std::string rendererError;
        CObject* root = nullptr;
        CObject* made = buildWith(
            parent, rootTag, name, attrs, error,
            [&](CObject* r)
            {
                root = r;
                renderer = static_cast<CWindowRenderer*>(build(
                    r, "ui:window-renderer", "window-renderer", rendererAttrs, &rendererError,
                    [&](CObject* w)
                    {
                        build(w, "ui:update-timer", "render-timer", {{"order-asc", "1000"}, {"fps", "40"}});
                        build(w, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                        build(w, "ui:update-timer", "deactivate-timer", {{"fps", "40"}});
                    }));
            });
        (void)made;
        if (error && error->empty())
            *error = rendererError;
        if (!error)
        {
            EXPECT_EQ(rendererError, "") << name;
        }
        return renderer;
    }
    CObject* buildWith(CObject* parent, const char* tag, const char* name,
                       const std::vector<std::pair<const char*, const char*>>& attrs, std::string* error,
                       const std::function<void(CObject*)>& children)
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

    CObject* ui = nullptr;
    CWindowSharedData* data = nullptr;
    // Fixtures that load a palette of their own leave the bare one out; window() makes root views of rootTag.
    bool barePalette = true;
    const char* rootTag = "test:view";
};

} // namespace zek::test
