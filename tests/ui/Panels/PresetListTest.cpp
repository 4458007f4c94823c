// The preset list as a two-level list (banks, then presets) and as a flat list, on the store item the preset
// manager edits and the instance's registry: the list table, the invalid list id, display names, the routing
// check, the three activations, flat mode's items and activation, a damaged item that keeps the list, and
// this version's own list shown beside the item's, and both items read on the worker thread.
#include "CDynListPresets.h"
#include "CPollMainLoop.h"
#include "EventWait.h"
#include "PresetsTestSupport.h"

#include <chrono>
#include <thread>

namespace zek::test
{
namespace
{

class PresetListTest : public PresetsFixture
{
protected:
    void TearDown() override
    {
        for (CDynListPresets* l : lists)
            l->dropLinks();
        PresetsFixture::TearDown();
    }
    CDynListPresets* list(const char* name, PanelAttrs attrs)
    {
        attrs.emplace_back("interface-client", "ui.interface-client");
        auto* l = dynamic_cast<CDynListPresets*>(make(ui, name, "ui:dynlist-presets", attrs));
        lists.push_back(l);
        tick();
        return l;
    }
    static std::vector<std::string> items(CDynListPresets* l, int32_t listId)
    {
        CStringList out;
        l->getListItems(listId, out);
        return textsOf(out);
    }
    // Activates an item; returns the program the registry settled on ("" when it heard nothing).
    std::string activate(CDynListPresets* l, int32_t listId, int32_t index)
    {
        run(l, "activate-preset", {{"list-id", std::to_string(listId)}, {"index", std::to_string(index)}});
        tick();
        return settled();
    }
    std::vector<CDynListPresets*> lists;
};

TEST_F(PresetListTest, BanksAndTheirPresets)
{
    storeBanks(bankListBytes({{"One:Two", {"1565:a", "plain"}}, {"B", {"1565:c"}}}));
    CDynListPresets* l =
        list("presets",
             {{"is-show-banks", "true"}, {"param-registry", "plugin.param-registry"}, {"store-name", item}});
    struct Case
    {
        int32_t listId;
        std::vector<std::string> items;
        int32_t child0;
        int32_t selected;
    };
    const Case cases[] = {
        {0, {"Session Bank", "Factory ROM", "One:Two", "B"}, 1, -1},
        {1, {"Default", "Mine", "Hilbert Transformer"}, -1, 1},
        {2, {"Default", "Headphone Monitoring", "Hilbert Transformer"}, -1, -1},
        {3, {"a", "plain"}, -1, -1},
        {4, {"c"}, -1, -1},
        {5, {"Invalid list identifier 5"}, -1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(items(l, c.listId), c.items) << c.listId;
        EXPECT_EQ(l->getChildListId(c.listId, 0), c.child0) << c.listId;
        EXPECT_EQ(l->getSelectedIndex(c.listId), c.selected) << c.listId;
    }
    EXPECT_EQ(l->getChildListId(-1, 0), 0);
    EXPECT_TRUE(l->isItemDisabled(5, 0));
    // The three activations: a program switch, a factory preset and a user preset into the program.
    EXPECT_EQ(activate(l, 1, 0), "0 1565:Default");
    EXPECT_EQ(activate(l, 2, 2), "0 1565:Hilbert Transformer");
    EXPECT_EQ(value("modLMN226.phase", 1), 90.0);
    EXPECT_EQ(activate(l, 3, 0), "0 1565:a");
    EXPECT_EQ(value("modLMN226.delay"), 6.0);
    EXPECT_EQ(activate(l, 3, 5), "");
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "ROM preset activate",
                                                   "Master preset activate"}));
    // The preset manager's save reaches the list through the store; a damaged item after it keeps it.
    storeBanks(bankListBytes({{"B", {"1565:c"}}}));
    EXPECT_EQ(items(l, 0), (std::vector<std::string>{"Session Bank", "Factory ROM", "B"}));
    CBuffer<uint8_t> cut = bankListBytes({{"X", {"1565:x"}}, {"Y", {}}});
    cut.setCapacity(cut.capacity() - 1);
    storeBanks(cut);
    EXPECT_EQ(items(l, 0), (std::vector<std::string>{"Session Bank", "Factory ROM", "B"}));
}

TEST_F(PresetListTest, WithoutARegistryOrStore)
{
    CDynListPresets* l = list("presets", {{"is-show-banks", "true"}});
    EXPECT_EQ(items(l, 0), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(items(l, 1), std::vector<std::string>{});
    EXPECT_EQ(items(l, 2), std::vector<std::string>{});
    EXPECT_EQ(activate(l, 1, 0), "");
    EXPECT_EQ(master->getCurrentProgram(), 1);
}

TEST_F(PresetListTest, RoutingCheckMarksPresetsThatDoNotFit)
{
    storeBanks(bankListBytes({{"B", {"1565:fits", "1565:needs [sc]"}}}));
    CDynListPresets* l = list("presets", {{"is-show-banks", "true"},
                                          {"store-name", item},
                                          {"is-check-routing-compatibility", "true"},
                                          {"is-mid-side", "true"},
                                          {"is-sidechain", "false"}});
    EXPECT_EQ(items(l, 3), (std::vector<std::string>{"fits", "(n/a) needs [sc]"}));
    EXPECT_FALSE(l->isItemDisabled(3, 0));
    EXPECT_TRUE(l->isItemDisabled(3, 1));
    // The preset manager marks it the same way, greyed and not selectable.
    CPresetManager* m = manager(
        "pm", true,
        {{"is-check-routing-compatibility", "true"}, {"is-mid-side", "true"}, {"is-sidechain", "false"}});
    select(m->bankList(), 2);
    EXPECT_EQ(shown(m->presetList()), (std::vector<std::string>{"fits", "[N/A](n/a) needs [sc]"}));
    EXPECT_TRUE(m->presetList()->wrapper()->paragraph(1).isDisabled);
}

TEST_F(PresetListTest, FlatListOfTheStoreAndTheUserStore)
{
    const std::string user = item + "-user";
    EXPECT_TRUE(appDataLocal()->writeData(
        CString(user.c_str()), bankListBytes({{"U", {"1565:u1", "1565:u2"}}}), nullptr, kAppDataTagList));
    storeBanks(bankListBytes({{"S", {"1565:s1", "1565:s2", "1565:s3"}}}));
    CDynListPresets* l = list("flat", {{"is-show-banks", "false"},
                                       {"param-registry", "plugin.param-registry"},
                                       {"store-name", item},
                                       {"store-name-user", user}});
    EXPECT_EQ(items(l, 0),
              (std::vector<std::string>{"s1", "s2", "s3", "[IMG=is.button#HR:Action]", "u1", "u2"}));
    EXPECT_EQ(items(l, 1), std::vector<std::string>{});
    EXPECT_EQ(l->getChildListId(0, 0), -1);
    EXPECT_EQ(activate(l, 0, 4), "1 1565:u1");
    EXPECT_EQ(activate(l, 0, 1), "1 1565:s2");
    EXPECT_EQ(value("modLMN226.delay"), 7.0);
    EXPECT_EQ(activate(l, 0, 3), "");
    EXPECT_EQ(activate(l, 0, 9), "");
    CDynListPresets* empty =
        list("empty", {{"is-show-banks", "false"}, {"param-registry", "plugin.param-registry"}});
    EXPECT_EQ(items(empty, 0), std::vector<std::string>{});
    EXPECT_EQ(activate(empty, 0, 0), "");
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Master preset activate",
                                                   "Master preset activate"}));
}

// The item and this version's own list beside it both read (another version saved a list this one reads):
// the preset list shows the banks of both, a bank in both once; after the manager's next edit has joined them
// into the item, the list shows the same banks from the item alone.
TEST_F(PresetListTest, BothListsShownUntilAnEditJoinsThem)
{
    EXPECT_TRUE(appDataLocal()->writeData(CString((item + ".mine").c_str()),
                                          bankListBytes({{"Shared", {"1565:s"}}, {"Mine", {"1565:m"}}}),
                                          nullptr, kAppDataTagList));
    storeBanks(bankListBytes({{"Shared", {"1565:s"}}, {"Theirs", {"1565:t"}}}));
    CDynListPresets* l =
        list("both",
             {{"is-show-banks", "true"}, {"param-registry", "plugin.param-registry"}, {"store-name", item}});
    const std::vector<std::string> all{"Session Bank", "Factory ROM", "Shared", "Theirs", "Mine"};
    EXPECT_EQ(items(l, 0), all);
    EXPECT_EQ(items(l, 5), std::vector<std::string>{"m"});
    CPresetManager* m = manager("pm");
    select(m->bankList(), 4);
    run(m, "bank-sort");
    poster.drain();
    tick();
    EXPECT_EQ(items(l, 0), all);
    CBuffer<uint8_t> mine;
    EXPECT_EQ(appDataLocal()->readItem(CString((item + ".mine").c_str()), mine, kAppDataTagList, true),
              CAppDataRead::kMissing);
}

// With a main loop, the lists asking after a change have both items read on the worker thread: the rows are
// built at once from the banks shown (nothing read in that turn) and a choice acts on them; once the read is
// taken the lists are told and show both items as that read found them (the user's item is not read again in
// the turn that takes it). A change told during a read is read when the lists ask again after it.
TEST_F(PresetListTest, TheItemsAreReadOnTheWorkerThread)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    const std::string user = item + "-user";
    auto storeUser = [&](const CBuffer<uint8_t>& bytes)
    {
        EXPECT_TRUE(appDataLocal()->writeData(CString(user.c_str()), bytes, nullptr, kAppDataTagList));
        poster.drain();
    };
    auto settle = [&](CDynListPresets* l)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (l->isLoadingBanks() && std::chrono::steady_clock::now() < end)
            (void)loop.runOnce(10);
        EXPECT_FALSE(l->isLoadingBanks());
    };
    auto rows = [](CDynListPresets* l)
    {
        CStringList out;
        l->fetchItems(0, out);
        return textsOf(out);
    };
    const std::string sep = "[IMG=is.button#HR:Action]";
    storeBanks(bankListBytes({{"S", {"1565:a"}}}));
    storeUser(bankListBytes({{"U", {"1565:u1"}}}));
    CDynListPresets* l = list("flat", {{"is-show-banks", "false"},
                                       {"param-registry", "plugin.param-registry"},
                                       {"store-name", item},
                                       {"store-name-user", user}});
    // The first listing has no banks yet: it starts the read and shows none.
    EXPECT_EQ(rows(l), std::vector<std::string>{});
    EXPECT_TRUE(l->isLoadingBanks());
    EXPECT_TRUE(l->hasCachedList(0));
    settle(l);
    // Told once the read was taken (the cache emptied), the lists ask again.
    EXPECT_FALSE(l->hasCachedList(0));
    EXPECT_EQ(rows(l), (std::vector<std::string>{"a", sep, "u1"}));

    storeBanks(bankListBytes({{"S", {"1565:b1", "1565:b2"}}}));
    EXPECT_EQ(rows(l), (std::vector<std::string>{"a", sep, "u1"}));
    EXPECT_TRUE(l->isLoadingBanks());
    // A choice made meanwhile is of the rows shown.
    EXPECT_EQ(activate(l, 0, 0), "1 1565:a");
    // Both written once the read has ended (the main loop not run: it waits to be taken): the rows show both
    // items as read, then the next read.
    const auto read = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (!l->hasBanksRead() && std::chrono::steady_clock::now() < read)
        std::this_thread::yield();
    ASSERT_TRUE(l->hasBanksRead());
    storeUser(bankListBytes({{"U", {"1565:v1"}}}));
    storeBanks(bankListBytes({{"S", {"1565:c1"}}}));
    EXPECT_EQ(rows(l), (std::vector<std::string>{"a", sep, "u1"}));
    settle(l);
    EXPECT_FALSE(l->hasCachedList(0));
    EXPECT_EQ(rows(l), (std::vector<std::string>{"b1", "b2", sep, "u1"}));
    EXPECT_TRUE(l->isLoadingBanks());
    settle(l);
    EXPECT_EQ(rows(l), (std::vector<std::string>{"c1", sep, "v1"}));
    // A change of the user's item alone goes the same way.
    storeUser(bankListBytes({{"U", {"1565:w1"}}}));
    EXPECT_EQ(rows(l), (std::vector<std::string>{"c1", sep, "v1"}));
    EXPECT_TRUE(l->isLoadingBanks());
    settle(l);
    EXPECT_EQ(rows(l), (std::vector<std::string>{"c1", sep, "w1"}));
    EXPECT_FALSE(l->isLoadingBanks());
    EXPECT_EQ(activate(l, 0, 2), "1 1565:w1");
    loop.detach();
}

} // namespace
} // namespace zek::test
