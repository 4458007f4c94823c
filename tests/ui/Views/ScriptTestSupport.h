// The rig of the scripting tests (states, morphs, commands, control events): a view of all three layers
// ("test:script-view") whose clock is the frame time of the window's fake shared data and which records
// what the states write ("note", "flag", "opacity"); an event sink ("test:sink") that records the
// arguments it receives with their kinds; the fake window renderer at "ui.window" that fires "render"; and
// a user-interface tree whose "ui" owns the event bridge (bridged events run when the main loop runs).
#pragma once

#include "CViewBaseCtlEvents.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "ServicesTestSupport.h"
#include "UIViewsCreators.h"

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

class CScriptView : public CViewBase
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/Views/CScriptView";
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
        auto* data = dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
        return data ? data->frameTime : 0.0;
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
        journal().push_back(str(getShortName()) + " " + what + "=" + (s ? str(*s) : std::string("?")));
        return nullptr;
    }
};

// Records "take" with each argument as name=kind:text; "fail" returns an error; "hook" runs the action.
class CSink : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/Views/CSink";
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
        std::string line = str(getShortName()) + " take";
        for (auto& e : *args)
        {
            const CString* s = e.value.readString();
            line += " " + str(e.key) + "=" + kKinds[e.value.kind()] + ":" + (s ? str(*s) : std::string());
        }
        journal().push_back(line);
        return nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onFail(CEventArgs*) noexcept
    {
        journal().push_back(str(getShortName()) + " fail");
        return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_fail Sink failed.");
    }
    [[nodiscard]] virtual CErrorRecord* onHook(CEventArgs* args) noexcept
    {
        journal().push_back(str(getShortName()) + " hook");
        return hook ? hook(args) : nullptr;
    }

    std::function<CErrorRecord*(CEventArgs*)> hook;
};

inline const CCreatorEntry kScriptTestCreators[] = {
    {"test:script-view", &CScriptView::create, &CScriptView::initClassInfo},
    {"test:sink", &CSink::create, &CSink::initClassInfo},
    {"test:window-renderer", &CWindowRenderer::create, &CWindowRenderer::initClassInfo},
    {"test:window-shared-data", &CWindowSharedData::create, &CObject::initClassInfo},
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
                       });
        ui = add(root, "ui", "ui:ui-event-bridge");
        windowData =
            static_cast<CWindowSharedData*>(add(ui, "window-shared-data", "test:window-shared-data"));
        window = static_cast<CWindowRenderer*>(add(ui, "window", "test:window-renderer"));
        sink = static_cast<CSink*>(add(ui, "sink", "test:sink"));
        top = view(ui, "root-view", {{"is-root-view", "true"}, {"window", "ui.window"}});
        journal().clear();
    }

    // An object built through its phases: attributes stored first (as the data set's are), then init and
    // postInit, then children() (the data set's children), then initChilds. The first failing phase's text
    // goes to error (else it is expected to succeed).
    CObject* build(CObject* parent, const char* tag, const char* name, ScriptAttrs attrs = {},
                   const std::function<void(CObject*)>& children = {}, std::string* error = nullptr)
    {
        CObject* child = nullptr;
        CErrorRecord* err = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(errText(err), "");
        freeError(err);
        for (const auto& [attr, value] : attrs)
            freeError(child->setAttrFromText(CString(attr), CString(value), false));
        err = child->init();
        if (!err)
            err = child->postInit();
        if (!err && children)
            children(child);
        if (!err)
            err = child->initChilds();
        if (error)
            *error = errText(err);
        else
            EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        return child;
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
        return takeFirstLine(o->runEvent(CString(event), &a));
    }
    // The window paints at time t: the morphing views advance.
    std::string renderAt(double t)
    {
        windowData->frameTime = t;
        return takeFirstLine(window->render());
    }
    // Sets an attribute now (its setter runs); the error's first line, or "".
    static std::string set(CObject* o, const char* attr, const char* value)
    {
        return takeFirstLine(o->setAttrFromText(CString(attr), CString(value), true));
    }
    std::vector<std::string> takeJournal()
    {
        std::vector<std::string> out;
        out.swap(journal());
        return out;
    }

    CObject* ui = nullptr;
    CWindowSharedData* windowData = nullptr;
    CWindowRenderer* window = nullptr;
    CSink* sink = nullptr;
    CScriptView* top = nullptr;
};

} // namespace zek::test
