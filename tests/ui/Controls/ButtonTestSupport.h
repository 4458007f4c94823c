// The buttons' rig on the parameter-binding fixture (a real audio side, bridges and ui-params): the windows
// room's stand-in shared data noting the popups it is asked to open, which exist at once, a palette and a
// root view with a stand-in window, and three
// test classes: a probe ("ui.probe") that writes down the events that view commands and popup results run on
// it, a button that writes down its pushed-state hook, and a dynamic list with items and disabled items from
// its attributes ("items" ';'-separated, "disabled" ','-separated indices), changed by setItems.
#pragma once

#include "CButton.h"
#include "CButtonAB.h"
#include "CDynList.h"
#include "CWindowFakes.h"
#include "UIControlsCreators.h"
#include "UIStylesCreators.h"
#include "UITextCreators.h"
#include "ViewsParamsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zek::test
{

class CButtonProbe : public CObject
{
public:
    static constexpr const char* kEvents[] = {"press",     "release",      "cancel",       "press-r",
                                              "release-r", "cancel-r",     "enter",        "exit",
                                              "xbutton",   "popup-result", "state-changed"};
    static constexpr int kEventCount = int(sizeof(kEvents) / sizeof(kEvents[0]));
    static CObject* create() noexcept { return new CButtonProbe(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        addHandlers(info, std::make_integer_sequence<int, kEventCount>());
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;

private:
    template<int... N>
    static void addHandlers(CClassInfo* info, std::integer_sequence<int, N...>)
    {
        (info->addEventWithArgs(kEvents[N], &eventArgsThunk<CButtonProbe, &CButtonProbe::onEvent<N>>), ...);
    }
    template<int N>
    CErrorRecord* onEvent(CEventArgs* args) noexcept
    {
        std::string line = kEvents[N];
        for (const char* key : {"combine-changes", "index", "text", "xbutton"})
            if (CAttrValue* v = args ? args->findChars(key) : nullptr)
            {
                const CString* s = v->readString();
                line += std::string(" ") + key + "=" + (s ? text(*s) : "?");
            }
        lines.push_back(line);
        return nullptr;
    }
};

class CHookButton : public CButton
{
public:
    static CObject* create() noexcept { return new CHookButton(); }
    CErrorRecord* onPushedStateChanged(bool pushed) noexcept override
    {
        hooks.push_back(pushed);
        return CButton::onPushedStateChanged(pushed);
    }
    std::vector<bool> hooks;
};

class CItemList : public CDynListObject
{
public:
    static CObject* create() noexcept { return new CItemList(); }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        readItems(getAttrString("items"), getAttrString("disabled"));
        return nullptr;
    }
    void getListItems(int32_t listId, CStringList& out) noexcept override
    {
        for (int i = 0; i < items.count(); ++i)
        {
            out.add(items[i]);
            if (CDynListItemInfo* info = writeItemInfo(listId, i))
                info->isDisabled = disabled.count(i) > 0;
        }
    }
    // New items, then "dynamic-list-updated" to the list's followers.
    CErrorRecord* setItems(const char* text, const char* off = "")
    {
        readItems(CString(text), CString(off));
        clearItemInfo();
        return fireEventNoArgs(CString("dynamic-list-updated"));
    }
    CStringList items;
    std::set<int> disabled;

private:
    void readItems(const CString& text, const CString& off)
    {
        items.clear();
        text.split(items, ';', false, true);
        if (text.isEmpty())
            items.clear();
        disabled.clear();
        CStringList indices;
        off.split(indices, ',', true, true);
        for (int i = 0; i < indices.count(); ++i)
            disabled.insert(indices[i].toInt(-1));
    }
};

// Shared data whose popups exist at once, noted by opener and tag in popups ("open-popup <opener> <tag>"):
// the opener hears "popup-created" as its local popup "ui.popup".
class CPopupSharedData : public CWindowDataFake
{
public:
    static CObject* create() noexcept { return new CPopupSharedData(); }
    CErrorRecord* openPopupWindow(const CString& parentName, const CString& windowTag, const CString&,
                                  const CAttrMap&, const CString&, bool) noexcept override
    {
        popups.push_back("open-popup " + test::text(parentName) + " " + test::text(windowTag));
        CObject* opener = findObject(parentName);
        if (!opener)
            return nullptr;
        CAttrMap created;
        created.findOrInsertChars("is-local-popup")->setInt(1);
        created.findOrInsertChars("window")->setString(CString("ui.popup"));
        return opener->runEvent(CString("popup-created"), &created);
    }
    std::vector<std::string> popups;
};

inline const CCreatorEntry kButtonTestCreators[] = {
    {"test:button-probe", &CButtonProbe::create, &CButtonProbe::initClassInfo},
    {"test:hook-button", &CHookButton::create, &CButton::initClassInfo},
    {"test:item-list", &CItemList::create, &CObject::initClassInfo},
    {"test:popup-shared-data", &CPopupSharedData::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class ButtonFixture : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(creators::registerTable(kButtonTestCreators));
                           freeError(registerUITextCreators());
                           freeError(registerUIControlsCreators());
                           freeError(registerUIStylesCreators());
                       });
        registerViewsParamsCreators();
        add(ui, "window-shared-data", "test:popup-shared-data");
        buildChecked(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.palette.color-list"}},
                     {.beforeInit = [&](CObject* palette)
                      { build(palette, "color-list", "ui:value-list-manual", {}); }});
        // The root view with its window built between its postInit and its children, as a data set makes it.
        top = buildChecked(ui, "ui:view", "root-view",
                           {{"is-root-view", "true"}, {"window", "ui.root-view.window-renderer"}},
                           {.beforeChildren = [&](CObject* root)
                            { buildChecked(root, "test:fake-window", "window-renderer"); }});
        probe = static_cast<CButtonProbe*>(build(ui, "probe", "test:button-probe", {}));
    }

    CHookButton* button(const char* name, std::initializer_list<std::pair<const char*, std::string>> attrs)
    {
        return dynamic_cast<CHookButton*>(make(name, "test:hook-button", attrs));
    }
    // A view of the tag under the root view, through its phases; children are made before its initChilds.
    CObject* make(const char* name, const char* tag,
                  std::initializer_list<std::pair<const char*, std::string>> attrs,
                  const std::function<void(CObject*)>& children = {}, std::string* failure = nullptr)
    {
        std::string error;
        // Every button of the data has view states.
        std::initializer_list<std::pair<const char*, std::string>> all = attrs;
        std::vector<std::pair<const char*, std::string>> withStates(all);
        withStates.emplace_back("has-view-states", "true");
        CObject* o = nullptr;
        CErrorRecord* err = buildChild(top, tag, name, withStates, o, {.beforeChildren = children});
        error = errText(err);
        freeError(err);
        if (failure)
            *failure = error;
        else
            EXPECT_EQ(error, "") << name;
        return o;
    }
    // A view command of the button: its event runs the probe's event.
    void command(CObject* b, const char* onEvent, const char* probeEvent, const char* forward = "")
    {
        const std::string name = std::string("cmd-") + onEvent;
        build(b, name.c_str(), "ui:view-command",
              {{"on-event", onEvent},
               {"run-event", probeEvent},
               {"run-event-target", "ui.probe"},
               {"run-event-forward-params", forward}});
    }
    static std::string run(CObject* o, const char* event,
                           std::initializer_list<std::pair<const char*, const char*>> args = {})
    {
        CAttrMap map;
        for (const auto& [k, v] : args)
            map.findOrInsertChars(k)->setFromText(CString(v));
        return firstLine(o->runEvent(CString(event), &map));
    }
    // A bridge whose parameter information has not arrived yet (no tick).
    CParamBridge* addBridgeUnticked(const char* name, const char* param)
    {
        return static_cast<CParamBridge*>(build(
            ui, name, "ui:param-bridge", {{"param", param}, {"interface-client", "^interface-client"}}));
    }

    CObject* top = nullptr;
    CButtonProbe* probe = nullptr;
};

} // namespace zek::test
