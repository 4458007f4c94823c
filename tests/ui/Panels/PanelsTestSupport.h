// The fixture of the panels' tests: the parameter-binding fixture's real audio side and interface client,
// the panels' creators with a test dynamic list, and helpers that make enumerated
// and plain single-group parameters with their bridges under "ui" (so that "ui.<name>-bridge" names them),
// group selectors and audio value lists.
#pragma once

#include "CDynList.h"
#include "CValueListAudio.h"
#include "EventArgs.h"
#include "UIControlsCreators.h"
#include "UIListsCreators.h"
#include "UIPanelsCreators.h"
#include "UIParamsTestSupport.h"
#include "UIStylesCreators.h"
#include "UITextCreators.h"
#include "ViewsParamsTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace zek::test
{

// A dynamic list with the items of "items" ('|'-separated).
class CPanelsDynList : public CDynListObject
{
public:
    static CObject* create() noexcept { return new CPanelsDynList(); }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        getAttrString("items").split(items, '|', true, true);
        return nullptr;
    }
    void getListItems(int32_t, CStringList& out) noexcept override
    {
        for (int i = 0; i < items.count(); ++i)
            out.add(items[i]);
    }
    CStringList items;
};

// Counts the events named by "event" of the object its "watch" path names (which need not exist yet), noting
// how many children the sender had at each.
class CEventCounter : public CObject
{
public:
    static CObject* create() noexcept { return new CEventCounter(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("counted", &eventThunk<CEventCounter, &CEventCounter::onEvent>);
        info->addEventWithArgs("noted", &eventArgsThunk<CEventCounter, &CEventCounter::onNoted>);
    }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        listenObject(resolvePath(getAttrString("watch")), getAttrString("event"), CString("counted"));
        return nullptr;
    }
    CErrorRecord* onEvent() noexcept
    {
        CObject* sender = findObject(getAttrString("watch"));
        childCounts.push_back(sender ? sender->childCount() : -1);
        return nullptr;
    }
    // "noted": the event's "title-message" kept.
    CErrorRecord* onNoted(CEventArgs* args) noexcept
    {
        const CString* text = stringArg(args, "title-message");
        messages.push_back(text ? test::text(*text) : std::string());
        return nullptr;
    }
    int count() const { return int(childCounts.size()); }
    std::vector<int> childCounts;
    std::vector<std::string> messages;
};

inline const CCreatorEntry kPanelsTestCreators[] = {
    {"test:dyn-list", &CPanelsDynList::create, &CObject::initClassInfo},
    {"test:event-counter", &CEventCounter::create, &CEventCounter::initClassInfo},
    {nullptr, nullptr, nullptr},
};

using PanelAttrs = std::vector<std::pair<const char*, std::string>>;

class PanelsFixture : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIPanelsCreators());
                           freeError(registerUIListsCreators());
                           freeError(creators::registerTable(kPanelsTestCreators));
                       });
    }

    // A child built with a list of creation attributes.
    CObject* make(CObject* parent, const char* name, const char* tag, const PanelAttrs& attrs,
                  std::string* error = nullptr)
    {
        CObject* child = nullptr;
        CErrorRecord* initError = buildChild(parent, tag, name, attrs, child);
        if (error)
            *error = errText(initError);
        else
            EXPECT_EQ(errText(initError), "");
        freeError(initError);
        return child;
    }

    // A single-group parameter whose elements hold values (enumerated when states is given, "A;B;C"), and
    // its bridge "ui.<bridge>".
    CParamBridge* param(const char* name, const char* bridge, const std::vector<double>& values,
                        const char* states = nullptr, const char* min = "-1000", const char* max = "1000")
    {
        std::string full = std::string("plugin.") + name;
        infosKeep.push_back(full);
        makeParam(infosKeep.back().c_str(), name, {1, 0, 1, 0}, min, max, {0.0}, {values}, states);
        return addBridge(bridge, infosKeep.back().c_str());
    }
    CParamGroupSelector* selector(const char* name, int32_t group)
    {
        PanelAttrs attrs;
        if (group >= 0)
            attrs.emplace_back("group-index", std::to_string(group));
        return static_cast<CParamGroupSelector*>(make(ui, name, "ui:param-group-selector", attrs));
    }
    CValueListAudio* list(const char* name, PanelAttrs attrs, std::string* error = nullptr)
    {
        attrs.emplace_back("ui-param-tag", "ui:ui-param");
        return dynamic_cast<CValueListAudio*>(make(ui, name, "ui:value-list", attrs, error));
    }

    // The views' rig: the windows room's shared data, a palette and a root view ("ui.root-view"); between
    // builds what the view needs before its children's phase (a window's renderer).
    CObject* addRootView(PanelAttrs attrs = {}, const std::function<void(CObject*)>& between = {})
    {
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           freeError(registerUIControlsCreators());
                           freeError(registerUIStylesCreators());
                       });
        registerViewsParamsCreators();
        add(ui, "window-shared-data", "test:fake-window-data");
        buildChecked(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.palette.color-list"}},
                     {.beforeInit = [&](CObject* palette)
                      { build(palette, "color-list", "ui:value-list-manual", {}); }});
        attrs.emplace_back("is-root-view", "true");
        if (!between)
            return make(ui, "root-view", "ui:view", attrs);
        CObject* root = buildChecked(ui, "ui:view", "root-view", attrs, {.beforeChildren = between});
        return root;
    }

    std::list<std::string> infosKeep;
};

} // namespace zek::test
