// The fixture of the lists' tests: the parameter-binding fixture's real audio side and interface client,
// three more parameters ("plugin.group", single-group, -1..7; "plugin.scale-min", -1..0 at -0.5;
// "plugin.scale-max", 0..1 at 0.75), and the compiled data set ZEK_UI_LISTS_DATA loaded into "ui.lists" (the
// value lists, adapters, selectors and ranges that the tests read, with event probes ahead of them). The
// parameters' information reaches the bridges at the first deliver(), so a test sees the load as it happened
// first.
//
// Test objects, registered with the lists' own creators:
// - "test:event-probe": follows the events of the object its "watch" path names (which need not exist yet)
//   and writes one line per event: its name, then " name=value" per argument of the sender's own.
// - "test:list-owner": a control that binds a list (CDynListValueList::bindList) and counts its
//   "item-list-updated", noting how many cached lists its list held at each.
// - "test:dyn-list": a dynamic list with the items of "items" (';'-separated) that counts its listings and,
//   with "write-records", writes id 10 x list + index and disables the odd items.
#pragma once

#include "CDataSetLoader.h"
#include "CDynListValueList.h"
#include "CDynListWhatsNew.h"
#include "CMinMax.h"
#include "CParamGroupSelector.h"
#include "CResourceReader.h"
#include "CValueList.h"
#include "UIListsCreators.h"
#include "UIParamsTestSupport.h"

#include <string>
#include <vector>

namespace zek::test
{

class CEventProbe : public CObject
{
public:
    static constexpr const char* kEvents[] = {"group-change",     "group-selector-ready", "values-changed",
                                              "value-list-ready", "dynamic-list-updated", "min-max-update",
                                              "min-max-ready"};
    static constexpr int kEventCount = int(sizeof(kEvents) / sizeof(kEvents[0]));

    static CObject* create() noexcept { return new CEventProbe(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        addHandlers(info, std::make_integer_sequence<int, kEventCount>());
    }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        const CString watched = resolvePath(getAttrString("watch"));
        for (const char* event : kEvents)
            listenObject(watched, CString(event), CString(event));
        return nullptr;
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
        (info->addEventWithArgs(kEvents[N], &eventArgsThunk<CEventProbe, &CEventProbe::onEvent<N>>), ...);
    }
    template<int N>
    [[nodiscard]] CErrorRecord* onEvent(CEventArgs* args) noexcept
    {
        std::string line = kEvents[N];
        for (auto* node = args ? args->first() : nullptr; node; node = args->next(node))
        {
            // What the event machinery adds to every event.
            if (node->key.equalsChars("event-name") || node->key.equalsChars("sender"))
                continue;
            const CString* value = node->value.readString();
            line += " " + text(node->key) + "=" + (value ? text(*value) : std::string("?"));
        }
        lines.push_back(line);
        return nullptr;
    }
};

class CListOwner : public CObject
{
public:
    static CObject* create() noexcept { return new CListOwner(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("item-list-updated", &eventThunk<CListOwner, &CListOwner::onItemListUpdated>);
    }

    [[nodiscard]] CErrorRecord* onItemListUpdated() noexcept
    {
        CDynListObject* l = list.resolve();
        cachedListsSeen.push_back(l ? l->cachedListCount() : -1);
        return nullptr;
    }

    CTarget<CDynListObject*> list;
    std::vector<int32_t> cachedListsSeen;
};

class CTestDynList : public CDynListObject
{
public:
    static CObject* create() noexcept { return new CTestDynList(); }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CObject::init())
            return err;
        getAttrString("items").split(items, ';', true, true);
        writeRecords = getAttrBool("write-records");
        return nullptr;
    }
    void getListItems(int32_t listId, CStringList& out) noexcept override
    {
        ++listings;
        for (int i = 0; i < items.count(); ++i)
        {
            out.add(items[i]);
            if (!writeRecords)
                continue;
            if (CDynListItemInfo* info = writeItemInfo(listId, i))
            {
                info->subListId = 10 * listId + i;
                info->isDisabled = i % 2 == 1;
            }
        }
    }

    CStringList items;
    bool writeRecords = false;
    int listings = 0;
};

inline const CCreatorEntry kListsTestCreators[] = {
    {"test:event-probe", &CEventProbe::create, &CEventProbe::initClassInfo},
    {"test:list-owner", &CListOwner::create, &CListOwner::initClassInfo},
    {"test:dyn-list", &CTestDynList::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

inline void registerListsTestCreators()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       freeError(registerUIListsCreators());
                       freeError(creators::registerTable(kListsTestCreators));
                       CResourceReader::setFileFallback(true);
                   });
}

class ListsFixture : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        registerListsTestCreators();
        group = makeParam("plugin.group", "Group", {1, 0, 1, 0}, "-1", "7", {0.0}, {{0}});
        scaleMin = makeParam("plugin.scale-min", "Scale min", {1, 0, 1, 0}, "-1", "0", {-0.5}, {{-0.5}});
        scaleMax = makeParam("plugin.scale-max", "Scale max", {1, 0, 1, 0}, "0", "1", {0.75}, {{0.75}});
        ASSERT_EQ(firstLine(ui->addChild(lists, CString("core:object"), CString("lists"), false)), "");
        CErrorRecord* loaded = CDataSetLoader::loadXMLData(lists, CString(ZEK_UI_LISTS_DATA), true);
        const std::string loadError = errText(loaded);
        freeError(loaded);
        ASSERT_EQ(loadError, "");
    }

    template<class T = CObject>
    T* at(const char* path)
    {
        T* out = nullptr;
        CErrorRecord* err = lists->findObjectChecked(out, CString(path));
        EXPECT_EQ(errText(err), "") << path;
        freeError(err);
        return out;
    }
    // What the probe of that name (a child of "ui.lists") heard since the last call.
    std::vector<std::string> probe(const char* name)
    {
        std::string path = ".";
        path += name;
        CEventProbe* p = at<CEventProbe>(path.c_str());
        return p ? p->take() : std::vector<std::string>{"no probe"};
    }

    CObject* lists = nullptr;
    CAudioParam* group = nullptr;
    CAudioParam* scaleMin = nullptr;
    CAudioParam* scaleMax = nullptr;
};

} // namespace zek::test
