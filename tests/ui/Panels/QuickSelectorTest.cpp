// The quick preset selector on two store items and the instance's registries: its list with the separator and
// the chosen item's attributes, a choice applied with the title parameter's group, stepping with wrapping
// from the name the title shows (an unmatched title, duplicate names), the forced title, a reloaded item
// without banks, and a preset saved to a file (tags 1 and 2) and loaded back.
#include "CFileWriter.h"
#include "CPollMainLoop.h"
#include "CQuickPresetSelector.h"
#include "EventWait.h"
#include "PresetsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace zek::test
{
namespace
{

namespace fs = std::filesystem;

class QuickSelectorTest : public PresetsFixture
{
protected:
    void SetUp() override
    {
        PresetsFixture::SetUp();
        userItem = item + "-user";
        // The title's parameter: its states are the names the title shows.
        mode = param("mode", "mode-bridge", {2}, "x;Dup;y;Dup;z;Off Mode;{/shared::x}", "0", "6");
    }
    void TearDown() override
    {
        for (CQuickPresetSelector* s : selectors)
            s->dropLinks();
        PresetsFixture::TearDown();
    }
    // A selector on the test's items; attrs come after the defaults, so they override them.
    CQuickPresetSelector* selector(const char* name, bool withTitle = true, const PanelAttrs& extra = {})
    {
        PanelAttrs attrs{{"interface-client", "ui.interface-client"},
                         {"param-registry", "plugin.param-registry"},
                         {"store-name", item},
                         {"store-name-user", userItem}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        auto* s = dynamic_cast<CQuickPresetSelector*>(make(top, name, "ui:quick-preset-selector", attrs));
        selectors.push_back(s);
        if (withTitle)
            addUIParam(s, "ui-param-title", {{"bridge", "ui.mode-bridge"}});
        tick();
        return s;
    }
    void storeUser(const CBuffer<uint8_t>& bytes)
    {
        EXPECT_TRUE(appDataLocal()->writeData(CString(userItem.c_str()), bytes, nullptr, kAppDataTagList));
        poster.drain();
    }
    void setMode(double v)
    {
        CUIParam* p = static_cast<CUIParam*>(top->findObject(CString(".sel.ui-param-title")));
        p->beginChange(0, -1, nullptr, false);
        p->setPlainValues(0, -1, plain(v));
        p->endChange(false);
        tick();
    }
    static std::vector<std::string> items(CQuickPresetSelector* s)
    {
        CStringList out;
        s->getListItems(0, out);
        return textsOf(out);
    }
    static std::string title(CQuickPresetSelector* s) { return test::text(s->readAttrString("title")); }
    // The presets the master registry activated since the last call, by the name the current program took.
    std::vector<std::string> activated()
    {
        std::vector<std::string> out;
        out.swap(activations);
        return out;
    }
    void noteActivation()
    {
        const std::string program = settled();
        if (!program.empty())
            activations.push_back(program.substr(program.find(' ') + 1));
    }
    void step(CQuickPresetSelector* s, int32_t by)
    {
        EXPECT_EQ(errText(s->selectNextItem(by, true)), "");
        tick();
        noteActivation();
    }
    void choose(CQuickPresetSelector* s, const char* list, const char* index)
    {
        run(s, "popup-result", {{"selected-list", list}, {"selected-index", index}});
        tick();
        noteActivation();
    }

    std::vector<std::string> activations;

    std::string userItem;
    CParamBridge* mode = nullptr;
    std::vector<CQuickPresetSelector*> selectors;
};

TEST_F(QuickSelectorTest, ListAndChoice)
{
    storeBanks(bankListBytes({{"S", {"1565:s1", "1565:s2", "1565:s3"}}, {"Other", {"1565:o"}}}));
    storeUser(bankListBytes({{"U", {"1565:u1", "1565:u2"}}}));
    CQuickPresetSelector* s = selector("sel");
    EXPECT_EQ(items(s),
              (std::vector<std::string>{"s1", "s2", "s3", "[IMG=is.button#HR:Action]", "u1", "u2"}));
    CDynListItemAttrs attrs;
    ASSERT_EQ(errText(s->getItemAttributes(0, 4, attrs)), "");
    EXPECT_EQ(test::text(*attrs.findValue(CString("selected-list"))), "preset-list-user");
    EXPECT_EQ(test::text(*attrs.findValue(CString("selected-index"))), "0");
    // The chosen item applied; the title's parameter is single-group: the preset goes to every group.
    choose(s, "preset-list-user", "0");
    choose(s, "preset-list", "2");
    choose(s, "preset-list", "x");
    choose(s, "preset-list", "-1");
    EXPECT_EQ(activated(), (std::vector<std::string>{"1565:u1", "1565:s3"}));
    EXPECT_EQ(value("modLMN226.delay"), 7.0);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Master preset activate",
                                                   "Master preset activate"}));
    // A reloaded item without banks clears its names.
    storeUser(bankListBytes({}));
    EXPECT_EQ(items(s), (std::vector<std::string>{"s1", "s2", "s3"}));
    // Without the title parameter a choice fails.
    CQuickPresetSelector* bare = selector("bare", false);
    CEventArgs args;
    EXPECT_NE(errText(bare->runEvent(CString("popup-result"), &args)).find("No 'title' parameter."),
              std::string::npos);
}

TEST_F(QuickSelectorTest, SteppingFromTheTitle)
{
    storeBanks(bankListBytes({{"S", {"1565:x", "1565:Dup", "1565:y"}}}));
    storeUser(bankListBytes({{"U", {"1565:Dup", "1565:z"}}}));
    CQuickPresetSelector* s = selector("sel");
    // The title shows "y" (position 2): +1 moves to the duplicate at 3, the user's first.
    EXPECT_EQ(title(s), "y");
    step(s, 1);
    EXPECT_EQ(s->position(), 3);
    EXPECT_EQ(activated(), std::vector<std::string>{"1565:Dup"});
    // The registry applied it and the title shows "Dup": the next step goes on to 4, not back to 2.
    setMode(1);
    step(s, 1);
    EXPECT_EQ(s->position(), 4);
    // From the last name +1 wraps to the first, and -1 from the first to the last.
    setMode(4);
    step(s, 1);
    EXPECT_EQ(s->position(), 0);
    setMode(0);
    step(s, -1);
    EXPECT_EQ(s->position(), 4);
    // A title that matches no name: +1 goes to position 1, -1 to the last.
    setMode(5);
    step(s, 1);
    EXPECT_EQ(s->position(), 1);
    setMode(5);
    step(s, -1);
    EXPECT_EQ(s->position(), 4);
    EXPECT_EQ(activated(), (std::vector<std::string>{"1565:z", "1565:x", "1565:z", "1565:Dup", "1565:z"}));
}

TEST_F(QuickSelectorTest, ForcedTitle)
{
    CQuickPresetSelector* s = selector("sel", true, {{"forced-title-filter", "Off*"}});
    setMode(5);
    EXPECT_EQ(title(s), "Off Mode");
    EXPECT_EQ(errText(s->setAttrFromText(CString("forced-title"), CString("Custom"), true)), "");
    EXPECT_EQ(title(s), "Custom");
    setMode(0);
    EXPECT_EQ(title(s), "x");
    // A name with braces shows as typed.
    setMode(6);
    EXPECT_EQ(title(s), "{/shared::x}");
}

TEST_F(QuickSelectorTest, SaveAndLoadAPresetFile)
{
    const fs::path dir = fs::temp_directory_path() / ("ui-quick-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // On the colour schemes' registry, as in the settings window.
    CQuickPresetSelector* s = selector("sel", true, {{"param-registry", "plugin.param-registry-uicolor"}});
    setText("uicolor-params.mode-name", "Night");
    setValue("uicolor-params.hue", 30);
    audio->requests.clear();
    const std::string folder = dir.string() + "/";
    run(s, "perform-save-preset", {{"filename", "a.ccf"}, {"path", folder}});
    run(s, "perform-save-preset", {{"filename", "b.ccf"}, {"path", folder}});
    run(s, "perform-save-preset", {{"filename", ""}, {"path", folder}});
    tick();
    const std::vector<std::string> requests = requestsNamed("request-preset");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(s->requestCount(), 0);
    // Each save asks for the live state (not factory, preset -1, group -1) under its own tag: 1, then 2.
    std::vector<std::string> asked;
    for (const std::string& r : requests)
    {
        std::istringstream words(r);
        std::string name, listenId, rest;
        words >> name >> listenId;
        std::getline(words, rest);
        asked.push_back(rest);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{" 1 0 -1 -1", " 2 0 -1 -1"}));
    EXPECT_TRUE(fs::exists(dir / "b.ccf"));
    // Loaded back after a change: the scheme's name and values return, as one step.
    setText("uicolor-params.mode-name", "Day");
    setValue("uicolor-params.hue", 200);
    history();
    run(s, "perform-load-preset", {{"filename", "a.ccf"}, {"path", folder}});
    tick();
    EXPECT_EQ(text("uicolor-params.mode-name"), "Night");
    EXPECT_EQ(value("uicolor-params.hue"), 30.0);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "UI color preset activate"}));
    setText("uicolor-params.mode-name", "Day");
    audio->requests.clear();
    // A file without the preset block: the reader's error goes to the window's message box (handled, not
    // returned), nothing sent.
    std::ofstream(dir / "bad.ccf") << "not a preset";
    CEventArgs args;
    args.findOrInsertChars("filename")->setString(CString("bad.ccf"));
    args.findOrInsertChars("path")->setString(CString(folder.c_str()));
    EXPECT_EQ(errText(s->runEvent(CString("perform-load-preset"), &args)), "");
    tick();
    EXPECT_EQ(requestsNamed("activate-preset"), std::vector<std::string>{});
    EXPECT_EQ(text("uicolor-params.mode-name"), "Day");
    fs::remove_all(dir);
}

// A write, the close and the rename failing in turn, and a full disk (the file size limit; its signal
// ignored): the old file stays whole and no temporary file is left beside it.
TEST_F(QuickSelectorTest, AFailedSaveKeepsTheOldFile)
{
    const fs::path dir = fs::temp_directory_path() / ("ui-quick-fail-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string folder = dir.string() + "/";
    std::ofstream(dir / "old.ccf") << "old colours";
    auto oldFile = [&]
    {
        std::ifstream in(dir / "old.ccf", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    CQuickPresetSelector* s = selector("sel", true, {{"param-registry", "plugin.param-registry-uicolor"}});
    setText("uicolor-params.mode-name", "Night");
    auto save = [&] { run(s, "perform-save-preset", {{"filename", "old.ccf"}, {"path", folder}}); };

    FailingWriterStep faults(28);
    for (CFileWriterFaults::Step step :
         {CFileWriterFaults::Step::kWrite, CFileWriterFaults::Step::kClose, CFileWriterFaults::Step::kRename})
    {
        faults.failing = step;
        CFileWriter::setFaults(&faults);
        save();
        tick();
        CFileWriter::setFaults(nullptr);
        EXPECT_EQ(oldFile(), "old colours") << int(step);
    }

    ASSERT_TRUE(withFullDisk(
        [&]
        {
            save();
            tick();
        }));
    EXPECT_EQ(oldFile(), "old colours");

    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"old.ccf"});
    // With the disk back, the same save replaces it.
    save();
    tick();
    EXPECT_NE(oldFile(), "old colours");
    fs::remove_all(dir);
}

// A damaged store item (a cut list, a count that lies) keeps the names the selector offers.
TEST_F(QuickSelectorTest, ADamagedItemKeepsTheNames)
{
    storeBanks(bankListBytes({{"S", {"1565:s1", "1565:s2"}}}));
    CQuickPresetSelector* s = selector("sel");
    const CBuffer<uint8_t> good = bankListBytes({{"S", {"1565:n1", "1565:n2", "1565:n3"}}});
    for (int32_t n = 1; n < good.capacity(); n += 5)
    {
        CBuffer<uint8_t> cut;
        cut.setCapacity(n);
        std::memcpy(cut.data(), good.data(), size_t(n));
        storeBanks(cut);
        ASSERT_EQ(items(s), (std::vector<std::string>{"s1", "s2"})) << n;
    }
    CBuffer<uint8_t> lying = bankListBytes({{"S", {}}});
    lying.data()[0] = 3;
    storeBanks(lying);
    EXPECT_EQ(items(s), (std::vector<std::string>{"s1", "s2"}));
    storeBanks(good);
    EXPECT_EQ(items(s), (std::vector<std::string>{"n1", "n2", "n3"}));
}

// With a main loop, both items are read on the worker thread, at the opening too (the names come when they
// are read): the names stay until they are read, and a write of either item told meanwhile is read after it
// (the user's item is not read again in the turn that takes the read).
TEST_F(QuickSelectorTest, TheItemsAreReadOnTheWorkerThread)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    auto settle = [&](CQuickPresetSelector* s)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (s->isLoadingBanks() && std::chrono::steady_clock::now() < end)
            (void)loop.runOnce(10);
        EXPECT_FALSE(s->isLoadingBanks());
    };
    storeBanks(bankListBytes({{"S", {"1565:s1"}}}));
    storeUser(bankListBytes({{"U", {"1565:u1"}}}));
    CQuickPresetSelector* s = selector("sel");
    EXPECT_TRUE(s->isLoadingBanks());
    EXPECT_EQ(items(s), std::vector<std::string>{});
    settle(s);
    EXPECT_EQ(items(s), (std::vector<std::string>{"s1", "[IMG=is.button#HR:Action]", "u1"}));
    storeBanks(bankListBytes({{"S", {"1565:n1", "1565:n2"}}}));
    EXPECT_TRUE(s->isLoadingBanks());
    storeUser(bankListBytes({{"U", {"1565:v1"}}}));
    EXPECT_EQ(items(s), (std::vector<std::string>{"s1", "[IMG=is.button#HR:Action]", "u1"}));
    settle(s);
    EXPECT_EQ(items(s), (std::vector<std::string>{"n1", "n2", "[IMG=is.button#HR:Action]", "v1"}));
    // The user's item written again once a read of it has ended (the main loop not run): the turn that takes
    // the read shows it as read, and the next read shows the write.
    storeUser(bankListBytes({{"U", {"1565:x1"}}}));
    EXPECT_TRUE(s->isLoadingBanks());
    const auto read = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (!s->hasBanksRead() && std::chrono::steady_clock::now() < read)
        std::this_thread::yield();
    ASSERT_TRUE(s->hasBanksRead());
    storeUser(bankListBytes({{"U", {"1565:y1"}}}));
    const std::vector<std::string> before = items(s);
    const auto taken = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (items(s) == before && std::chrono::steady_clock::now() < taken)
        (void)loop.runOnce(10);
    EXPECT_EQ(items(s), (std::vector<std::string>{"n1", "n2", "[IMG=is.button#HR:Action]", "x1"}));
    EXPECT_TRUE(s->isLoadingBanks());
    settle(s);
    EXPECT_EQ(items(s), (std::vector<std::string>{"n1", "n2", "[IMG=is.button#HR:Action]", "y1"}));
    // Two full banks of long names.
    const std::vector<std::string> many(size_t(kMaxBankPresets), "1565:" + std::string(600, 'p'));
    const CBuffer<uint8_t> big = bankListBytes({{"Big", many}, {"Other", many}});
    storeBanks(big);
    settle(s);
    CQuickPresetSelector* opened = selector("opened");
    EXPECT_TRUE(opened->isLoadingBanks());
    settle(opened);
    const std::vector<std::string> names = items(opened);
    ASSERT_EQ(names.size(), many.size() + 2);
    EXPECT_EQ(names.back(), "y1");
    loop.detach();
}

// The dialogs asked for: the one filter from the attributes, and a save proposing the title's text.
TEST_F(QuickSelectorTest, TheDialogsAskedFor)
{
    CQuickPresetSelector* s = selector("sel", true,
                                       {{"preset-file-ext", "ccf"},
                                        {"preset-file-descr", "Zekoran compressed color file"},
                                        {"preset-file-defpath", "/defpath-colors"}});
    run(s, "save-preset");
    run(s, "load-preset");
    EXPECT_EQ(
        dialog.requests,
        (std::vector<std::string>{"save|y|ccf|Zekoran compressed color file|on-save-preset|/defpath-colors",
                                  "open||ccf|Zekoran compressed color file|on-load-preset|/defpath-colors"}));
}

} // namespace
} // namespace zek::test
