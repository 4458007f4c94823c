// The preset manager on one store item shared by two managers: the lists and the registry's banks, bank and
// preset commands, the button table, the remembered selection, a damaged item that never costs the banks
// shown, answers that arrive for a bank that is gone, an item file damaged by another process, and the
// default preset.
#include "PresetsTestSupport.h"

#include <fstream>

namespace zek::test
{
namespace
{

// The settings stores of the whole program (the presets suites share them).
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new PresetsEnvironment);

class PresetManagerTest : public PresetsFixture
{
};

TEST_F(PresetManagerTest, ListsShowTheRegistryBanksAndTheUserBanks)
{
    storeBanks(bankListBytes({{"Mine", {"1565:One", "Two"}}}));
    CPresetManager* m = manager("pm");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->listenId(), -1);
    EXPECT_EQ(shown(m->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
    // The Session Bank is selected first: its names without the registry id, the current program active.
    EXPECT_EQ(shown(m->presetList()), (std::vector<std::string>{"Default", "Mine", "Hilbert Transformer"}));
    EXPECT_EQ(m->presetList()->wrapper()->activeParagraph(), 1);
    select(m->bankList(), 1);
    EXPECT_EQ(shown(m->presetList()),
              (std::vector<std::string>{"Default", "Headphone Monitoring", "Hilbert Transformer"}));
    EXPECT_EQ(m->presetList()->wrapper()->activeParagraph(), -1);
    select(m->bankList(), 2);
    EXPECT_EQ(shown(m->presetList()), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(PresetManagerTest, WithoutAPresetListTheManagerStaysInert)
{
    std::string error;
    make(top, "lonely-banks", "ui:view", {});
    CPresetManager* m = manager("lonely", false, {{"preset-list-path", "^nothing"}}, &error);
    EXPECT_NE(error.find("No preset list view found."), std::string::npos) << error;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->listenId(), -1);
    m->dropLinks();
}

TEST_F(PresetManagerTest, BankCommandsReachTheOtherManager)
{
    CPresetManager* a = manager("a");
    CPresetManager* b = manager("b");
    select(a->bankList(), 1);
    // A left click appends; with the Factory ROM selected a right click inserts first among the user banks.
    run(a, "bank-add");
    tick();
    EXPECT_EQ(bankNames(a), std::vector<std::string>{"Bank"});
    EXPECT_EQ(a->bankList()->wrapper()->selectedParagraph(), 2);
    select(a->bankList(), 1);
    run(a, "bank-add", {{"is-insert", "true"}});
    tick();
    // Rename the new first bank through its paragraph, as the edit box does.
    a->bankList()->wrapper()->setParagraphText(2, CString("First"));
    run(a, "bank-rename");
    tick();
    EXPECT_EQ(bankNames(a), (std::vector<std::string>{"First", "Bank"}));
    // With the last user bank selected, an insert goes before it.
    select(a->bankList(), 3);
    run(a, "bank-add", {{"is-insert", "true"}});
    tick();
    EXPECT_EQ(bankNames(a), (std::vector<std::string>{"First", "Bank", "Bank"}));
    EXPECT_EQ(bankNames(b), bankNames(a));
    EXPECT_EQ(shown(b->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "First", "Bank", "Bank"}));
    // Delete the selected bank (paragraph 3); the Session Bank and Factory ROM cannot be deleted.
    select(a->bankList(), 3);
    run(a, "bank-delete");
    select(a->bankList(), 1);
    run(a, "bank-delete");
    tick();
    EXPECT_EQ(bankNames(b), (std::vector<std::string>{"First", "Bank"}));
}

TEST_F(PresetManagerTest, SortOrdersByLowerCasedName)
{
    storeBanks(bankListBytes({{"S", {"1565:B", "1565:a", "1565:C"}}}));
    CPresetManager* m = manager("pm");
    select(m->bankList(), 2);
    run(m, "bank-sort");
    tick();
    EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:a", "1565:B", "1565:C"}));
    EXPECT_EQ(shown(m->presetList()), (std::vector<std::string>{"a", "B", "C"}));
}

TEST_F(PresetManagerTest, AddAndUpdateFromTheLiveState)
{
    storeBanks(bankListBytes({{"U", {"1565:One"}}}));
    CPresetManager* m = manager("pm");
    CPresetManager* other = manager("other");
    // The Session Bank selected: nothing is asked.
    run(m, "preset-add");
    tick();
    EXPECT_EQ(m->requestCount(), 0);
    select(m->bankList(), 2);
    run(m, "preset-add");
    tick();
    // The live state carries the current program's name.
    EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:One", "1565:Mine"}));
    EXPECT_EQ(m->presetList()->wrapper()->selectedParagraph(), 1);
    EXPECT_EQ(m->requestCount(), 0);
    // Insert at the selected preset; update keeps the display name of the preset it overwrites.
    select(m->presetList(), 0);
    run(m, "preset-add", {{"is-insert", "true"}});
    tick();
    EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:Mine", "1565:One", "1565:Mine"}));
    // The update takes the live values.
    setValue("modLMN226.delay", 42);
    select(m->presetList(), 1);
    run(m, "preset-replace");
    tick();
    EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:Mine", "1565:One", "1565:Mine"}));
    EXPECT_EQ(delayOf(*m->banks()[0]->presets[1]), 42.0);
    EXPECT_EQ(delayOf(*m->banks()[0]->presets[0]), 0.0);
    EXPECT_EQ(presetNames(other, 0), presetNames(m, 0));
    // Rename keeps the old prefix; a Factory ROM preset is never renamed, a Session Bank one goes to the
    // registry.
    m->presetList()->wrapper()->setParagraphText(2, CString("Mine too"));
    run(m, "preset-rename", {{"paragraph-index", "2"}});
    tick();
    EXPECT_EQ(presetNames(other, 0)[2], "1565:Mine too");
    select(m->bankList(), 0);
    m->presetList()->wrapper()->setParagraphText(0, CString("Renamed"));
    run(m, "preset-rename", {{"paragraph-index", "0"}});
    tick();
    EXPECT_EQ(requestsNamed("request-preset").size(), 3u);
    EXPECT_EQ(programNames(),
              (std::vector<std::string>{"1565:Renamed", "1565:Mine", "1565:Hilbert Transformer"}));
    // A live state without a display name (or with only another id) takes the default preset name.
    select(m->bankList(), 2);
    master->renamePreset(1, CString::empty, nullptr);
    run(m, "preset-add");
    tick();
    // Another id, as a stored default preset from elsewhere leaves the program it stands in for.
    master->setCurrentPresetName(CString("9999:"), false, true, false, nullptr, nullptr, 0);
    run(m, "preset-add");
    tick();
    EXPECT_EQ(presetNames(m, 0).back(), "1565:Preset");
    EXPECT_EQ(presetNames(m, 0)[presetNames(m, 0).size() - 2], "1565:Preset");
}

TEST_F(PresetManagerTest, AnAnswerForABankThatIsGoneIsDropped)
{
    storeBanks(bankListBytes({{"A", {}}, {"B", {}}}));
    CPresetManager* m = manager("pm");
    select(m->bankList(), 3);
    run(m, "preset-add");
    // Another manager deletes bank B before the answer arrives.
    storeBanks(bankListBytes({{"A", {}}}));
    ASSERT_EQ(bankNames(m), std::vector<std::string>{"A"});
    tick();
    EXPECT_EQ(m->requestCount(), 0);
    EXPECT_EQ(m->banks()[0]->count(), 0);
}

TEST_F(PresetManagerTest, ADamagedItemKeepsTheBanksShown)
{
    storeBanks(bankListBytes({{"A", {"1565:x"}}, {"B", {"1565:y", "1565:z"}}}));
    CPresetManager* a = manager("a");
    CPresetManager* b = manager("b");
    // Every cut of a good list, and a count that lies, from another process: both keep their banks.
    CBuffer<uint8_t> good =
        bankListBytes({{"A", {"1565:x"}}, {"B", {"1565:y", "1565:z"}}, {"C", {"1565:w"}}});
    for (int32_t n = 1; n < good.capacity(); n += 7)
    {
        CBuffer<uint8_t> cut;
        cut.setCapacity(n);
        std::memcpy(cut.data(), good.data(), size_t(n));
        storeBanks(cut);
        ASSERT_EQ(bankNames(a), (std::vector<std::string>{"A", "B"})) << n;
        ASSERT_EQ(bankNames(b), (std::vector<std::string>{"A", "B"})) << n;
    }
    CBuffer<uint8_t> lying = bankListBytes({{"A", {}}});
    lying.data()[0] = 9;
    storeBanks(lying);
    EXPECT_EQ(bankNames(a), (std::vector<std::string>{"A", "B"}));
    // A count that claims fewer banks than the item holds: damaged too, not a shorter list.
    CBuffer<uint8_t> short_ = bankListBytes({{"A", {}}, {"C", {}}});
    short_.data()[0] = 1;
    storeBanks(short_);
    EXPECT_EQ(bankNames(a), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(bankNames(b), (std::vector<std::string>{"A", "B"}));
    // The next edit writes every bank shown.
    select(a->bankList(), 2);
    a->bankList()->wrapper()->setParagraphText(2, CString("A2"));
    run(a, "bank-rename");
    tick();
    EXPECT_EQ(bankNames(b), (std::vector<std::string>{"A2", "B"}));
    EXPECT_EQ(presetNames(b, 1), (std::vector<std::string>{"1565:y", "1565:z"}));
}

// The item's file rewritten by another process: cut mid-way (no valid block), or a whole block holding a
// cut list. A manager opened on it (which reads the file again) takes what it can; the managers already open
// keep their banks, and the next edit in one of them writes every bank it shows.
TEST_F(PresetManagerTest, AnItemFileDamagedByAnotherProcess)
{
    storeBanks(bankListBytes({{"A", {"1565:x"}}, {"B", {"1565:y", "1565:z"}}}));
    CPresetManager* a = manager("a");
    CPresetManager* b = manager("b");
    const std::string file = test::text(appDataLocal()->mainFolder()) + item;
    auto writeRaw = [&](const CBuffer<uint8_t>& bytes)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.capacity());
        ASSERT_TRUE(out.good());
    };
    auto block = [](const CBuffer<uint8_t>& list)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errText(out.writeCompressedData(list, kAppDataTagList)), "");
        CBuffer<uint8_t> bytes;
        EXPECT_EQ(errText(out.detachData(bytes)), "");
        return bytes;
    };
    const CBuffer<uint8_t> three =
        bankListBytes({{"A", {"1565:x"}}, {"B", {"1565:y", "1565:z"}}, {"C", {"1565:w"}}});
    // A file cut mid-way: nothing valid there, the cached banks answer.
    CBuffer<uint8_t> cutFile = block(three);
    cutFile.setCapacity(cutFile.capacity() / 2);
    writeRaw(cutFile);
    CPresetManager* c = manager("c");
    EXPECT_EQ(bankNames(c), (std::vector<std::string>{"A", "B"}));
    // A whole block holding a list cut inside the second bank: the new manager keeps the first bank.
    CBuffer<uint8_t> cutList;
    cutList.setCapacity(bankListBytes({{"A", {"1565:x"}}}).capacity() + 10);
    std::memcpy(cutList.data(), three.data(), size_t(cutList.capacity()));
    writeRaw(block(cutList));
    CPresetManager* d = manager("d");
    EXPECT_EQ(bankNames(d), std::vector<std::string>{"A"});
    for (CPresetManager* m : {a, b, c})
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "B"}));
    // An edit in a manager that shows both banks writes both.
    select(a->bankList(), 3);
    a->bankList()->wrapper()->setParagraphText(3, CString("B2"));
    run(a, "bank-rename");
    tick();
    for (CPresetManager* m : {b, c, d})
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "B2"}));
    EXPECT_EQ(presetNames(d, 1), (std::vector<std::string>{"1565:y", "1565:z"}));
}

TEST_F(PresetManagerTest, AFirstLoadKeepsTheBanksBeforeTheDamage)
{
    CBuffer<uint8_t> good = bankListBytes({{"A", {"1565:x"}}, {"B", {"1565:y"}}});
    CBuffer<uint8_t> cut;
    cut.setCapacity(good.capacity() - 3);
    std::memcpy(cut.data(), good.data(), size_t(cut.capacity()));
    storeBanks(cut);
    CPresetManager* m = manager("pm");
    EXPECT_EQ(bankNames(m), std::vector<std::string>{"A"});
}

// The button table: which buttons are disabled for each bank and preset selection.
TEST_F(PresetManagerTest, ButtonStates)
{
    storeBanks(bankListBytes({{"U", {"1565:a", "1565:b"}}, {"Empty", {}}}));
    CPresetManager* m = manager("pm");
    const char* const names[] = {"bb.add",  "bb.delete",   "bb.load",       "bb.save",
                                 "pb.add",  "pb.delete",   "pb.replace",    "pb.load",
                                 "pb.save", "pb.activate", "pb.set-default"};
    struct Case
    {
        int32_t bank;
        int32_t preset;
        const char* disabled; // one letter per button: x disabled, - enabled
        int32_t sortHidden;
    };
    const Case cases[] = {
        {0, 0, "-x--xxxx---", 1},  // Session Bank, not the current program
        {0, 1, "-x--xxx----", 1},  // Session Bank, the current program
        {1, 0, "-x--xxxx---", 1},  // Factory ROM
        {2, 1, "-----------", 0},  // a user bank with a selection
        {3, -1, "-----xx-xxx", 1}, // an empty user bank
    };
    for (const Case& c : cases)
    {
        select(m->bankList(), c.bank);
        if (c.preset >= 0)
            select(m->presetList(), c.preset);
        std::string got;
        for (const char* n : names)
        {
            auto* v = dynamic_cast<CView*>(top->findObject(CString((std::string(".pm-") + n).c_str())));
            ASSERT_NE(v, nullptr) << n;
            got += v->isDisabled() ? 'x' : '-';
        }
        EXPECT_EQ(got, c.disabled) << c.bank << " " << c.preset;
        EXPECT_EQ(m->getAttrInt("is-sort-button-hidden"), c.sortHidden) << c.bank << " " << c.preset;
    }
}

TEST_F(PresetManagerTest, RememberedSelection)
{
    storeBanks(bankListBytes({{"A", {}}, {"B", {}}, {"C", {"1", "2", "3"}}}));
    struct Case
    {
        const char* stored;
        int32_t bank;
        int32_t pending;
        int32_t preset;
    };
    // A preset beyond the bank's presets is dropped at the first refresh with presets; in an empty bank it
    // stays pending.
    const Case cases[] = {{"5 2", 0, -1, 0}, {"4 7", 4, -1, 0}, {"3 2", 3, 2, 0},
                          {"4 1", 4, -1, 1}, {"4", 0, -1, 0},   {"x 1", 0, -1, 1}};
    int n = 0;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(CAppData::setString(appDataLocal(), CString("preset-manager-selection"),
                                        CString(c.stored), nullptr));
        const std::string name = "m" + std::to_string(n++);
        CPresetManager* m = manager(name.c_str());
        EXPECT_EQ(m->bankSelection(), c.bank) << c.stored;
        EXPECT_EQ(m->pendingPresetSelection(), c.pending) << c.stored;
        EXPECT_EQ(m->presetSelection(), c.preset) << c.stored;
        m->dropLinks();
        managers.pop_back();
    }
    // Closing writes the selection back.
    CPresetManager* m = manager("last");
    select(m->bankList(), 4);
    select(m->presetList(), 2);
    m->dropLinks();
    managers.pop_back();
    CString text;
    CAppData::getString(text, appDataLocal(), CString("preset-manager-selection"), CString::empty);
    EXPECT_EQ(test::text(text), "4 2");
}

TEST_F(PresetManagerTest, DefaultPresetFromAUserBankOrTheRegistry)
{
    storeBanks(bankListBytes({{"U", {"1565:Warm"}}}));
    CPresetManager* m = manager("pm");
    // The stored default preset's name and entry count.
    auto storedPreset = [&]
    {
        CBuffer<uint8_t> bytes;
        appDataLocal()->readData(CString("default-preset"), bytes, kAppDataTagPreset, false);
        CAudioPreset preset;
        CMemoryReader reader(bytes.data(), bytes.capacity());
        EXPECT_EQ(errText(preset.load(reader)), "");
        return std::make_pair(test::text(preset.name), preset.entries.count());
    };
    auto stored = [&] { return storedPreset().first; };
    auto storedEntries = [&] { return storedPreset().second; };
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    run(m, "preset-set-default");
    EXPECT_EQ(stored(), "1565:Warm");
    select(m->bankList(), 1);
    select(m->presetList(), 2);
    run(m, "preset-set-default");
    tick();
    EXPECT_EQ(stored(), "1565:Hilbert Transformer");
    EXPECT_EQ(storedEntries(), master->factoryBank()->at(2)->entries.count());
    EXPECT_EQ(m->requestCount(), 0);
}

TEST_F(PresetManagerTest, ActivateByBank)
{
    storeBanks(bankListBytes({{"U", {"1565:Warm"}}}));
    CPresetManager* m = manager("pm");
    std::vector<std::string> programs;
    for (int32_t b : {0, 1, 2})
    {
        select(m->bankList(), b);
        select(m->presetList(), 0);
        run(m, "preset-activate");
        tick();
        programs.push_back(settled());
    }
    // The Session Bank switches the program, the Factory ROM and a user bank activate into it.
    EXPECT_EQ(programs, (std::vector<std::string>{"0 1565:Default", "0 1565:Default", "0 1565:Warm"}));
    EXPECT_EQ(value("modLMN226.delay"), 9.0);
    // The Factory ROM's first preset holds the values the instance already has: its activation changes no
    // value and adds no undo step (an undo that changes nothing is never offered).
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Master preset activate"}));
}

} // namespace
} // namespace zek::test
