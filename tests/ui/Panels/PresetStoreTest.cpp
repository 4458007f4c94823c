// The stored user banks on a bad day: an item that does not read (for a moment, for good, or not whole), two
// processes editing one item, another process's edit seen when the pointer comes in, saves that fail (the
// rows stay what is stored, the window says so), the default preset that cannot be saved, a save dialog
// answered after the state changed, and two versions taking turns on one folder.
#include "CFileReader.h"
#include "CMemoryReader.h"
#include "CPollMainLoop.h"
#include "EventWait.h"
#include "FolderLockHolder.h"
#include "PresetBankList.h"
#include "PresetsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>

namespace zek::test
{
namespace
{

namespace fs = std::filesystem;

const ::testing::Environment* const g_storeEnv = ::testing::AddGlobalTestEnvironment(new PresetsEnvironment);

// A reader's fault hook that fails one step of the files whose name ends with suffix, failures times
// (negative: every time).
struct FailingReads : CFileReaderFaults
{
    FailingReads(std::string suffix, Step step, int error, int failures)
        : suffix(std::move(suffix)), step(step), error(error), failures(failures)
    {
    }
    int fault(Step s, const CString& name) noexcept override
    {
        const std::string n = test::text(name);
        if (s != step || failures == 0 || n.size() < suffix.size() ||
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            return 0;
        if (failures > 0)
            --failures;
        return error;
    }
    std::string suffix;
    Step step;
    int error;
    int failures;
};

std::string bytesOf(const CBuffer<uint8_t>& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.capacity()));
}

CBuffer<uint8_t> block(const CBuffer<uint8_t>& list)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(errText(out.writeCompressedData(list, kAppDataTagList)), "");
    CBuffer<uint8_t> bytes;
    EXPECT_EQ(errText(out.detachData(bytes)), "");
    return bytes;
}

class PresetStoreTest : public PresetsFixture
{
protected:
    void TearDown() override
    {
        CFileReader::setFaults(nullptr);
        CFileWriter::setFaults(nullptr);
        PresetsFixture::TearDown();
    }
    fs::path folder() const { return fs::path(test::text(appDataLocal()->mainFolder())); }
    void nextItem(const char* tag) { item = "banks-" + std::to_string(++s_items) + "-" + tag; }
    void writeItemFile(const CBuffer<uint8_t>& bytes)
    {
        fs::create_directories(folder());
        std::ofstream out(folder() / item, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.capacity());
    }
    std::string itemFile(const std::string& suffix = "") const
    {
        std::ifstream in(folder() / (item + suffix), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The banks of the item's file (suffix ".mine": of this version's own list) as another process reads
    // them.
    std::vector<std::vector<std::string>> stored(const std::string& suffix = "") const
    {
        const std::string file = itemFile(suffix);
        CBuffer<uint8_t> list;
        std::vector<std::vector<std::string>> out;
        if (CErrorRecord* err = CAppData::decodeItem(reinterpret_cast<const uint8_t*>(file.data()),
                                                     int32_t(file.size()), list, kAppDataTagList))
        {
            ADD_FAILURE() << errText(err);
            return out;
        }
        CArray<CAudioPresetBank*> banks;
        EXPECT_EQ(errText(readBankList(list, banks)), "");
        for (const CAudioPresetBank* b : banks)
        {
            out.push_back({test::text(b->name)});
            for (const CAudioPreset* p : b->presets)
                out.back().push_back(test::text(p->name));
        }
        destroyBanks(banks);
        return out;
    }
    std::vector<std::string> storedNames(const std::string& suffix = "") const
    {
        std::vector<std::string> out;
        for (const auto& b : stored(suffix))
            out.push_back(b[0]);
        return out;
    }
    // The files kept aside for the item.
    std::vector<fs::path> asideFiles() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder()))
            if (e.path().filename().string().rfind(item + ".unread-", 0) == 0)
                out.push_back(e.path());
        return out;
    }
    static std::string readFile(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int managers_ = 0;
    CPresetManager* freshManager() { return manager(("m" + std::to_string(++managers_)).c_str()); }
};

using Step = CFileReaderFaults::Step;

// A bank of the stored list that does not read here (past a ceiling) hides only itself: the banks before and
// after it are shown and edited; it is shown by its name (without one, by its place) with the reader's reason
// in its one row; every edit elsewhere writes its bytes back as they were; another manager shows the same;
// deleting it removes it.
TEST_F(PresetStoreTest, ABankThatCannotBeReadHidesOnlyItself)
{
    nextItem("k");
    const std::vector<std::string> many(size_t(kMaxBankPresets) + 1, "1565:m");
    writeItemFile(block(bankListBytes({{"A", {"1565:x", "1565:y"}}, {"Many", many}, {"", many}, {"C", {}}})));
    // The unreadable bank's own bytes, as the list holds them.
    const CBuffer<uint8_t> alone = bankListBytes({{"Many", many}});
    const std::string manyBytes = bytesOf(alone).substr(4);
    auto list = [&]
    {
        const std::string file = itemFile();
        CBuffer<uint8_t> bytes;
        freeError(CAppData::decodeItem(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size()),
                                       bytes, kAppDataTagList));
        return bytesOf(bytes);
    };
    CPresetManager* m = freshManager();
    EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
    ASSERT_EQ(bankNames(m), (std::vector<std::string>{"A", "Many", "", "C"}));
    EXPECT_EQ(shown(m->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "A", "Many", "Damaged bank 3", "C"}));
    select(m->bankList(), 3);
    const std::vector<std::string> row = shown(m->presetList());
    ASSERT_EQ(row.size(), 1u);
    EXPECT_NE(row[0].find("Cannot be read: A bank holds at most 4,096 presets; this one holds 4,097."),
              std::string::npos)
        << row[0];
    // Edits before and after it, then in a second manager: its bytes stay as they were.
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    run(m, "preset-delete");
    select(m->bankList(), 5);
    m->bankList()->wrapper()->setParagraphText(5, CString("C2"));
    run(m, "bank-rename");
    tick();
    EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
    EXPECT_EQ(stored(), (std::vector<std::vector<std::string>>{{"A", "1565:y"}, {"Many"}, {""}, {"C2"}}));
    EXPECT_NE(list().find(manyBytes), std::string::npos);
    CPresetManager* second = freshManager();
    EXPECT_EQ(bankNames(second), (std::vector<std::string>{"A", "Many", "", "C2"}));
    EXPECT_TRUE(second->banks()[1]->isKept());
    // Deleted: gone, and the banks around it stay.
    select(second->bankList(), 3);
    run(second, "bank-delete");
    select(second->bankList(), 3);
    run(second, "bank-delete");
    tick();
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "C2"}));
    EXPECT_EQ(list().find(manyBytes), std::string::npos);
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "C2"}));

    // The same in this version's own list beside another version's: shown, kept through an edit there.
    nextItem("kmine");
    CBuffer<uint8_t> other = bankListBytes({{"Theirs", {}}});
    other.data()[0] = 0; // a whole list whose bank is bytes after its (no) banks: another version's
    writeItemFile(block(other));
    {
        const std::string mine = bytesOf(block(bankListBytes({{"A", {}}, {"Many", many}, {"C", {}}})));
        std::ofstream out(folder() / (item + ".mine"), std::ios::binary | std::ios::trunc);
        out.write(mine.data(), std::streamsize(mine.size()));
    }
    CPresetManager* third = freshManager();
    ASSERT_EQ(bankNames(third), (std::vector<std::string>{"A", "Many", "C"}));
    EXPECT_TRUE(third->banks()[1]->isKept());
    select(third->bankList(), 4);
    third->bankList()->wrapper()->setParagraphText(4, CString("C3"));
    run(third, "bank-rename");
    tick();
    EXPECT_EQ(storedNames(".mine"), (std::vector<std::string>{"A", "Many", "C3"}));
}

// A store whose first read of the item fails while the manager opens: the next edit is made on the banks the
// item holds, once it reads; while it does not, nothing is written and the window says so. A damaged item is
// kept aside, bytes and all, before the new list is written, and the window says so once; a whole list that
// does not read here (another version's) stays, and this version's banks go into a list of their own.
TEST_F(PresetStoreTest, AnItemThatDoesNotReadWholeIsNeverWrittenOver)
{
    const CBuffer<uint8_t> three = bankListBytes({{"A", {"1565:x"}}, {"B", {"1565:y"}}, {"C", {}}});
    struct Failure
    {
        const char* name;
        Step step;
        int error;
        int failures; // negative: for good
    };
    for (const Failure& f : {Failure{"too many open files", Step::kOpen, EMFILE, 5},
                             Failure{"an i/o error", Step::kRead, EIO, 5},
                             Failure{"no permission for a moment", Step::kOpen, EACCES, 5},
                             Failure{"no permission for good", Step::kOpen, EACCES, -1}})
    {
        SCOPED_TRACE(f.name);
        nextItem("r");
        writeItemFile(block(three));
        const std::string before = itemFile();
        FailingReads faults(item, f.step, f.error, f.failures);
        CFileReader::setFaults(&faults);
        CPresetManager* m = freshManager();
        EXPECT_EQ(bankNames(m), std::vector<std::string>{});
        select(m->bankList(), 1);
        run(m, "bank-add");
        CFileReader::setFaults(nullptr);
        if (f.failures < 0)
        {
            EXPECT_EQ(itemFile(), before);
            const std::vector<std::string> said = storeMessagesAfterName(m);
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].rfind("The bank list could not be saved; it shows what is stored.", 0), 0u)
                << said[0];
            continue;
        }
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"A", "B", "C", "Bank"}));
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "B", "C", "Bank"}));
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
    }

    // Items that read but not whole.
    CBuffer<uint8_t> newer = bankListBytes({{"A", {"1565:x"}}, {"New", {}}});
    newer.data()[newer.capacity() - 1] = 0x80; // a preset count this version refuses
    std::string newerBytes = bytesOf(newer) + std::string("and what the newer version keeps after it");
    CBuffer<uint8_t> trailing = bankListBytes({{"A", {"1565:x"}}, {"B", {}}});
    trailing.data()[0] = 1; // the count claims one bank: the second is bytes after the last bank
    std::string cut = bytesOf(block(three));
    cut.resize(cut.size() / 2);
    std::string badCheck = bytesOf(block(three));
    badCheck[9] = char(badCheck[9] ^ 0x55);
    struct Damage
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> shown;
        bool otherVersion; // a whole block whose list does not read here
    };
    for (const Damage& d :
         {Damage{"a cut stream", cut, {}, false}, Damage{"a damaged checksum", badCheck, {}, false},
          Damage{"a bank of a newer version",
                 [&]
                 {
                     CBuffer<uint8_t> b;
                     b.setCapacity(int32_t(newerBytes.size()));
                     std::memcpy(b.data(), newerBytes.data(), newerBytes.size());
                     return bytesOf(block(b));
                 }(),
                 {"A"},
                 true},
          Damage{"bytes after the last bank", bytesOf(block(trailing)), {"A"}, true}})
    {
        SCOPED_TRACE(d.name);
        nextItem("d");
        CBuffer<uint8_t> raw;
        raw.setCapacity(int32_t(d.bytes.size()));
        std::memcpy(raw.data(), d.bytes.data(), d.bytes.size());
        writeItemFile(raw);
        CPresetManager* m = freshManager();
        EXPECT_EQ(bankNames(m), d.shown);
        select(m->bankList(), 1);
        run(m, "bank-add");
        // The new bank's name is typed first: the message waits until the edit box closes, and the name typed
        // is the one kept.
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
        m->bankList()->wrapper()->setParagraphText(m->bankSelection(), CString("New"));
        run(m, "bank-rename");
        run(m, "bank-rename-ended");
        if (d.otherVersion)
        {
            // The other version's list stays as it is; this version's banks go into a list of their own.
            EXPECT_EQ(asideFiles().size(), 0u);
            EXPECT_EQ(itemFile(), d.bytes);
            EXPECT_EQ(storeMessages(m), std::vector<std::string>{
                                            "The bank list was written by another version and does not read "
                                            "here; it stays as it is, and the banks of this version are kept "
                                            "beside it in \"" +
                                            item + ".mine\"."});
            std::vector<std::string> expected = d.shown;
            expected.push_back("New");
            EXPECT_EQ(storedNames(".mine"), expected);
            EXPECT_EQ(bankNames(m), expected);
            run(m, "bank-add");
            expected.push_back("Bank");
            EXPECT_EQ(storedNames(".mine"), expected);
            EXPECT_EQ(itemFile(), d.bytes);
            EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
            continue;
        }
        const std::vector<fs::path> aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), d.bytes);
        const std::vector<std::string> said = storeMessages(m);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], "The bank list could not be read; it was kept as \"" +
                               aside[0].filename().string() + "\" and a new list started.");
        std::vector<std::string> expected = d.shown;
        expected.push_back("New");
        EXPECT_EQ(storedNames(), expected);
        // Said once: the next edit finds a list that reads.
        run(m, "bank-add");
        EXPECT_EQ(asideFiles().size(), 1u);
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
    }
}

// Two processes with the manager open on one item, adding banks in turn and at once: every bank reaches the
// item.
TEST_F(PresetStoreTest, TwoProcessesAddingBanksKeepEveryBank)
{
    for (const bool inTurn : {true, false})
    {
        SCOPED_TRACE(inTurn ? "in turn" : "at once");
        nextItem("two");
        storeBanks(bankListBytes({{"first", {}}}));
        CPresetManager* m = freshManager();
        select(m->bankList(), 2);
        int toChild[2] = {-1, -1};
        int toParent[2] = {-1, -1};
        ASSERT_EQ(pipe(toChild), 0);
        ASSERT_EQ(pipe(toParent), 0);
        auto addBanks = [&](const char* who, int wait, int tell, bool first)
        {
            // Each process runs a loop of its own, as an editor's host does: a change whose lock the other
            // process holds is kept and saved from there.
            CPollMainLoop loop;
            ASSERT_EQ(errText(loop.init()), "");
            loop.attach();
            char token = 0;
            for (int i = 0; i < 8; ++i)
            {
                if (inTurn && !(first && i == 0) && read(wait, &token, 1) != 1)
                    break;
                freeError(m->setAttrFromText(CString("defbankname"),
                                             CString((std::string(who) + std::to_string(i)).c_str()), true));
                run(m, "bank-add");
                if (inTurn && write(tell, &token, 1) != 1)
                    break;
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kEventWaitMs);
            while (m->pendingEditCount() > 0 && std::chrono::steady_clock::now() < end)
                (void)loop.runOnce(10);
            EXPECT_EQ(m->pendingEditCount(), 0);
            loop.detach();
        };
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            addBanks("child-", toChild[0], toParent[1], false);
            _exit(0);
        }
        addBanks("parent-", toParent[0], toChild[1], true);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
            close(fd);
        std::vector<std::string> names = storedNames();
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"first"};
        for (const char* who : {"child-", "parent-"})
            for (int i = 0; i < 8; ++i)
                expected.push_back(who + std::to_string(i));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// Two versions taking turns on one folder: the other version's list, which does not read here, stays its own
// whatever it holds each time, and this version's banks gather in their own list beside it; a damaged item is
// kept aside once per content, however often the same bytes come back.
TEST_F(PresetStoreTest, TwoVersionsTakingTurnsKeepBothListsAndOneCopyPerContent)
{
    auto otherVersions = [](const std::string& name)
    {
        CBuffer<uint8_t> list = bankListBytes({{"A", {"1565:x"}}, {name, {}}});
        list.data()[list.capacity() - 1] = 0x80; // a preset count this version refuses
        return bytesOf(block(list));
    };
    auto writeRaw = [&](const std::string& bytes)
    {
        CBuffer<uint8_t> raw;
        raw.setCapacity(int32_t(bytes.size()));
        std::memcpy(raw.data(), bytes.data(), bytes.size());
        writeItemFile(raw);
    };
    nextItem("versions");
    CPresetManager* m = freshManager();
    // The first list shown is what of the other version's list reads here ("A"); this version's list starts
    // from it.
    std::vector<std::string> mine{"A"};
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const std::string theirs = otherVersions("theirs-" + std::to_string(round));
        writeRaw(theirs);
        run(m, "mouse-enter");
        select(m->bankList(), 1);
        freeError(m->setAttrFromText(CString("defbankname"),
                                     CString(("mine-" + std::to_string(round)).c_str()), true));
        run(m, "bank-add");
        run(m, "bank-rename-ended");
        mine.push_back("mine-" + std::to_string(round));
        EXPECT_EQ(itemFile(), theirs);
        EXPECT_EQ(storedNames(".mine"), mine);
        EXPECT_EQ(bankNames(m), mine);
        EXPECT_EQ(asideFiles().size(), 0u);
    }
    std::string damaged = bytesOf(block(bankListBytes({{"A", {}}})));
    damaged[9] = char(damaged[9] ^ 0x55);
    std::string otherDamage = damaged;
    otherDamage[10] = char(otherDamage[10] ^ 0x55);
    for (const auto& [bytes, copies] :
         {std::pair{damaged, 1u}, std::pair{damaged, 1u}, std::pair{otherDamage, 2u}})
    {
        writeRaw(bytes);
        run(m, "bank-add");
        run(m, "bank-rename-ended");
        EXPECT_EQ(asideFiles().size(), copies);
    }
}

// Two versions alternating on one folder, three rounds: while the other version's list does not read here,
// this version's banks (named as typed) go into its own list; once the other version saves a list that reads,
// the manager shows both lists, nothing twice; the next edit writes them into the item and the own list goes.
// The other version's banks stay in every round.
TEST_F(PresetStoreTest, TwoVersionsAlternatingKeepThisVersionsBanksShown)
{
    auto writeRaw = [&](const std::string& bytes)
    {
        CBuffer<uint8_t> raw;
        raw.setCapacity(int32_t(bytes.size()));
        std::memcpy(raw.data(), bytes.data(), bytes.size());
        writeItemFile(raw);
    };
    auto addTyped = [&](CPresetManager* m, const std::string& name)
    {
        select(m->bankList(), 1);
        run(m, "bank-add");
        m->bankList()->wrapper()->setParagraphText(m->bankSelection(), CString(name.c_str()));
        run(m, "bank-rename");
        run(m, "bank-rename-ended");
    };
    auto once = [](const std::vector<std::string>& names)
    {
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    };
    auto holds = [](const std::vector<std::string>& names, const std::string& name)
    { return std::find(names.begin(), names.end(), name) != names.end(); };
    nextItem("alternating");
    CPresetManager* m = freshManager();
    std::vector<std::string> typed;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const std::string theirs = "theirs-" + std::to_string(round);
        // The other version's list, which does not read here.
        CBuffer<uint8_t> unreadable = bankListBytes({{"A", {"1565:x"}}, {theirs, {}}});
        unreadable.data()[unreadable.capacity() - 1] = 0x80;
        writeRaw(bytesOf(block(unreadable)));
        run(m, "mouse-enter");
        typed.push_back("typed-" + std::to_string(round));
        addTyped(m, typed.back());
        EXPECT_TRUE(holds(storedNames(".mine"), typed.back()));
        for (const std::string& t : typed)
            EXPECT_TRUE(holds(bankNames(m), t)) << t;
        (void)storeMessages(m);

        // The other version saves a list that reads here: its banks and this version's are shown, once each.
        writeRaw(bytesOf(block(bankListBytes({{"A", {"1565:x"}}, {theirs, {}}}))));
        run(m, "mouse-enter");
        std::vector<std::string> shown = bankNames(m);
        EXPECT_TRUE(once(shown)) << ::testing::PrintToString(shown);
        EXPECT_TRUE(holds(shown, "A") && holds(shown, theirs)) << ::testing::PrintToString(shown);
        for (const std::string& t : typed)
            EXPECT_TRUE(holds(shown, t)) << t;
        EXPECT_TRUE(fs::exists(folder() / (item + ".mine")));

        // The next edit writes both into the item; the own list goes.
        typed.push_back("after-" + std::to_string(round));
        addTyped(m, typed.back());
        const std::vector<std::string> stored = storedNames();
        EXPECT_EQ(bankNames(m), stored);
        EXPECT_TRUE(once(stored)) << ::testing::PrintToString(stored);
        EXPECT_TRUE(holds(stored, "A") && holds(stored, theirs)) << ::testing::PrintToString(stored);
        for (const std::string& t : typed)
            EXPECT_TRUE(holds(stored, t)) << t;
        EXPECT_FALSE(fs::exists(folder() / (item + ".mine")));
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
    }
    // A second manager (another process's view) shows the item as it stands.
    CPresetManager* other = freshManager();
    EXPECT_EQ(bankNames(other), storedNames());
}

// This version's own list goes once an edit joined it, whatever the edit then did to its banks; one that
// gained a bank since the join (another process of this version) stays for the next edit.
TEST_F(PresetStoreTest, TheOwnListGoesOnceJoinedUnlessItGainedABank)
{
    const CBuffer<uint8_t> joined = bankListBytes({{"Mine", {"1565:m"}}});
    struct Case
    {
        const char* name;
        BankSpec now;
        bool removed;
    };
    const Case cases[] = {
        {"as joined", {{"Mine", {"1565:m"}}}, true},
        {"a bank added since", {{"Mine", {"1565:m"}}, {"Later", {}}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        nextItem("own");
        ASSERT_TRUE(appDataLocal()->writeData(CString((item + ".mine").c_str()), bankListBytes(c.now),
                                              nullptr, kAppDataTagList));
        EXPECT_EQ(errText(removeOwnBankList(appDataLocal(), CString(item.c_str()), joined)), "");
        EXPECT_EQ(fs::exists(folder() / (item + ".mine")), !c.removed);
    }
}

// Each edit writes the list as a whole write would, byte for byte: banks shrinking, growing, going and kept,
// in the window, in the file and in a second window.
TEST_F(PresetStoreTest, EveryEditWritesTheListAsAWholeWriteWould)
{
    nextItem("splice");
    BankSpec now = {{"A", {"1565:a1", "1565:a2"}},
                    {"B", {"1565:b1", "1565:b2 is longer", "1565:b3"}},
                    {"C", {"1565:c1"}},
                    {"D", {}}};
    storeBanks(bankListBytes(now));
    CPresetManager* m = freshManager();
    struct Step
    {
        const char* name;
        std::function<void()> edit;
        std::function<void()> expect;
    };
    const Step steps[] = {
        {"a preset deleted in the second bank",
         [&]
         {
             select(m->bankList(), 3);
             select(m->presetList(), 1);
             run(m, "preset-delete");
         },
         [&] { now[1].second.erase(now[1].second.begin() + 1); }},
        {"the first bank renamed longer",
         [&]
         {
             select(m->bankList(), 2);
             m->bankList()->wrapper()->setParagraphText(2, CString("A renamed to a much longer name"));
             run(m, "bank-rename");
         },
         [&] { now[0].first = "A renamed to a much longer name"; }},
        {"the third bank deleted",
         [&]
         {
             select(m->bankList(), 4);
             run(m, "bank-delete");
         },
         [&] { now.erase(now.begin() + 2); }},
        {"the second bank sorted, unchanged",
         [&]
         {
             select(m->bankList(), 3);
             run(m, "bank-sort");
         },
         [] {}},
        {"the last bank renamed shorter",
         [&]
         {
             select(m->bankList(), 4);
             m->bankList()->wrapper()->setParagraphText(4, CString("d"));
             run(m, "bank-rename");
         },
         [&] { now[2].first = "d"; }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.edit();
        step.expect();
        const std::string file = itemFile();
        CBuffer<uint8_t> list;
        ASSERT_EQ(errText(CAppData::decodeItem(reinterpret_cast<const uint8_t*>(file.data()),
                                               int32_t(file.size()), list, kAppDataTagList)),
                  "");
        const CBuffer<uint8_t> whole = bankListBytes(now);
        EXPECT_TRUE(list.capacity() == whole.capacity() &&
                    std::memcmp(list.data(), whole.data(), size_t(whole.capacity())) == 0);
        std::vector<std::string> names;
        for (const auto& bank : now)
            names.push_back(bank.first);
        EXPECT_EQ(bankNames(m), names);
        EXPECT_EQ(bankNames(freshManager()), names);
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
    }
}

// A bank shown from this version's own list is a bank like any other: deleted, renamed or changed, it is so
// once, in this window, in the next one and after the next edit; the own list brings nothing back.
TEST_F(PresetStoreTest, AnOwnListsBankIsDeletedRenamedOrChangedOnce)
{
    struct Case
    {
        const char* name;
        void (*edit)(CPresetManager*);
        std::vector<std::vector<std::string>> after;
    };
    const Case cases[] = {
        {"bank delete", [](CPresetManager* m) { run(m, "bank-delete"); }, {{"Theirs"}}},
        {"bank rename",
         [](CPresetManager* m)
         {
             m->bankList()->wrapper()->setParagraphText(3, CString("Renamed"));
             run(m, "bank-rename");
         },
         {{"Theirs"}, {"Renamed", "1565:m"}}},
        {"preset delete",
         [](CPresetManager* m)
         {
             select(m->presetList(), 0);
             run(m, "preset-delete");
         },
         {{"Theirs"}, {"Mine1"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        nextItem("mine-edit");
        storeBanks(bankListBytes({{"Theirs", {}}}));
        ASSERT_TRUE(appDataLocal()->writeData(CString((item + ".mine").c_str()),
                                              bankListBytes({{"Mine1", {"1565:m"}}}), nullptr,
                                              kAppDataTagList));
        CPresetManager* m = freshManager();
        ASSERT_EQ(bankNames(m), (std::vector<std::string>{"Theirs", "Mine1"}));
        select(m->bankList(), 3);
        c.edit(m);
        EXPECT_EQ(stored(), c.after);
        EXPECT_FALSE(fs::exists(folder() / (item + ".mine")));
        std::vector<std::string> names;
        for (const auto& bank : c.after)
            names.push_back(bank[0]);
        EXPECT_EQ(bankNames(m), names);
        EXPECT_EQ(bankNames(freshManager()), names);
        // The next edit keeps it so.
        select(m->bankList(), 2);
        run(m, "bank-sort");
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
    }
}

// Another process holds the store's lock while the user deletes a bank: the window does not wait for it (the
// change is kept and the run loop goes on), and the change is saved once the holder lets go. A holder that
// keeps the lock (stopped) has the change refused after about five seconds, named; the rows show what is
// stored.
TEST_F(PresetStoreTest, AnEditWhoseLockIsHeldIsKeptAndSavedOrRefusedLater)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    nextItem("held");
    for (const bool stop : {false, true})
    {
        SCOPED_TRACE(stop);
        storeBanks(bankListBytes({{"a", {}}, {"b", {}}}));
        CPresetManager* m = freshManager();
        (void)storeMessages(m);
        test::FolderLockHolder holder((folder() / CAppData::kLockFileName).string());
        ASSERT_GT(holder.pid, 0);
        if (stop)
        {
            ASSERT_EQ(kill(holder.pid, SIGSTOP), 0);
        }
        select(m->bankList(), 3);
        // The change shows at once and waits from its first try on.
        const auto start = std::chrono::steady_clock::now();
        run(m, "bank-delete");
        EXPECT_EQ(m->pendingEditCount(), 1);
        EXPECT_EQ(bankNames(m), std::vector<std::string>{"a"});
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"a", "b"}));
        // Until the change ended and the rows show what it left stored.
        auto runFor = [&](int ms)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while ((m->pendingEditCount() > 0 || m->isLoadingBanks()) &&
                   std::chrono::steady_clock::now() < end)
                (void)loop.runOnce(10);
        };
        runFor(300);
        EXPECT_EQ(m->pendingEditCount(), 1);
        if (!stop)
        {
            EXPECT_TRUE(holder.letGo());
            runFor(2000);
            EXPECT_EQ(m->pendingEditCount(), 0);
            EXPECT_EQ(storedNames(), std::vector<std::string>{"a"});
            EXPECT_EQ(bankNames(m), std::vector<std::string>{"a"});
            EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
            continue;
        }
        runFor(CAppData::kLockRetryMs + 2000);
        EXPECT_EQ(m->pendingEditCount(), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(CAppData::kLockRetryMs));
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"a", "b"}));
        const std::vector<std::string> said = storeMessages(m);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("is held by process " + std::to_string(holder.pid)), std::string::npos)
            << said[0];
        ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
    }
    loop.detach();
}

// Another process holds the lock: a bank added opens its name box at once, and the name typed goes with it;
// a bank deleted, then the window closed 0.5 s later. Once the holder lets go (3 s), the store saves them
// all, the window gone or not, and says nothing.
TEST_F(PresetStoreTest, AnEditKeptWhileTheLockIsHeldOutlivesItsWindow)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    nextItem("outlives");
    storeBanks(bankListBytes({{"a", {}}, {"b", {}}}));
    CPresetManager* m = freshManager();
    (void)storeMessages(m);
    test::FolderLockHolder holder((folder() / CAppData::kLockFileName).string());
    ASSERT_GT(holder.pid, 0);
    const auto held = std::chrono::steady_clock::now();
    select(m->bankList(), 3);
    run(m, "bank-add");
    EXPECT_EQ(m->pendingEditCount(), 1);
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"a", "b", "Bank"}));
    // The new bank's row is selected for its name at once (the box opens on it).
    EXPECT_EQ(m->bankSelection(), 4);
    m->bankList()->wrapper()->setParagraphText(m->bankSelection(), CString("Typed"));
    run(m, "bank-rename");
    run(m, "bank-rename-ended");
    select(m->bankList(), 2);
    run(m, "bank-delete");
    EXPECT_EQ(m->pendingEditCount(), 3);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"a", "b"}));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end)
        (void)loop.runOnce(10);
    m->dropLinks();
    EXPECT_EQ(m->pendingEditCount(), 0);
    std::this_thread::sleep_until(held + std::chrono::seconds(3));
    EXPECT_TRUE(holder.letGo());
    const auto saved = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kEventWaitMs);
    while (storedNames() != std::vector<std::string>{"b", "Typed"} &&
           std::chrono::steady_clock::now() < saved)
        (void)loop.runOnce(10);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"b", "Typed"}));
    loop.detach();
}

// Another process adds a bank under the lock while a bank added here is kept and its name typed: the add is
// saved after the other's, which moves the rows shown; the name typed goes to the bank added here, whether it
// was typed before the add was saved or after, and the other process's bank keeps its name.
TEST_F(PresetStoreTest, ANameTypedWhileAnotherProcessAddsGoesToTheBankAddedHere)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    // The other process's edit: holds the lock from its start until told, then adds "Other".
    struct OtherAdd final : CAppDataEdit
    {
        int held = -1;
        int go = -1;
        CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead, bool&) noexcept override
        {
            char token = 0;
            if (write(held, &token, 1) != 1 || read(go, &token, 1) != 1)
                _exit(2);
            CArray<CAudioPresetBank*> banks;
            BankSpec names;
            if (CErrorRecord* err = readBankList(bytes, banks))
                return err;
            for (const CAudioPresetBank* b : banks)
                names.push_back({test::text(b->name), {}});
            destroyBanks(banks);
            names.push_back({"Other", {}});
            bytes = bankListBytes(names);
            return nullptr;
        }
    };
    for (const bool typedFirst : {true, false})
    {
        SCOPED_TRACE(typedFirst ? "typed before the add was saved" : "typed after");
        nextItem("typed");
        storeBanks(bankListBytes({{"a", {}}, {"b", {}}}));
        CPresetManager* m = freshManager();
        (void)storeMessages(m);
        int held[2] = {-1, -1};
        int go[2] = {-1, -1};
        ASSERT_EQ(pipe(held), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t other = fork();
        ASSERT_GE(other, 0);
        if (other == 0)
        {
            OtherAdd add;
            add.held = held[1];
            add.go = go[0];
            CString keptAs;
            bool busy = false;
            CErrorRecord* err = appDataLocal()->editItem(CString(item.c_str()), kAppDataTagList, add, nullptr,
                                                         keptAs, CAppData::kLockWaitMs, busy);
            _exit(err ? 1 : 0);
        }
        char token = 0;
        ASSERT_EQ(read(held[0], &token, 1), 1);
        select(m->bankList(), 3);
        run(m, "bank-add");
        ASSERT_EQ(m->pendingEditCount(), 1);
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"a", "b", "Bank"}));
        const int32_t box = m->bankSelection();
        EXPECT_EQ(box, 4);
        auto type = [&]
        {
            // The box's text goes into the row it opened on.
            m->bankList()->wrapper()->setParagraphText(box, CString("Typed"));
            run(m, "bank-rename");
            run(m, "bank-rename-ended");
        };
        if (typedFirst)
            type();
        ASSERT_EQ(write(go[1], &token, 1), 1);
        int status = -1;
        ASSERT_EQ(waitpid(other, &status, 0), other);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        auto settle = [&]
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kEventWaitMs);
            while (m->pendingEditCount() > 0 && std::chrono::steady_clock::now() < end)
                (void)loop.runOnce(10);
            EXPECT_EQ(m->pendingEditCount(), 0);
        };
        settle();
        if (!typedFirst)
        {
            // The add was saved after the other's: the rows moved under the box, still open.
            type();
            settle();
        }
        EXPECT_EQ(storedNames(), (std::vector<std::string>{"a", "b", "Other", "Typed"}));
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"a", "b", "Other", "Typed"}));
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
        for (int fd : {held[0], held[1], go[0], go[1]})
            close(fd);
    }
    loop.detach();
}

// A save that fails (a full disk) leaves the rows, the banks in memory and the item alike, and says so; the
// row's preset deleted afterwards is the one it names, nothing else.
TEST_F(PresetStoreTest, AFailedSaveLeavesTheRowsAsStored)
{
    struct Edit
    {
        const char* name;
        const char* event;
    };
    for (const Edit& e : {Edit{"preset delete", "preset-delete"}, Edit{"bank delete", "bank-delete"},
                          Edit{"bank add", "bank-add"}, Edit{"preset rename", "preset-rename"}})
    {
        SCOPED_TRACE(e.name);
        nextItem("full");
        storeBanks(bankListBytes({{"a", {"1565:a1", "1565:a2", "1565:a3"}}, {"b", {"1565:b1"}}}));
        CPresetManager* m = freshManager();
        select(m->bankList(), 2);
        select(m->presetList(), 0);
        FailingWriterStep full(ENOSPC);
        CFileWriter::setFaults(&full);
        if (std::string(e.event) == "preset-rename")
        {
            m->presetList()->wrapper()->setParagraphText(0, CString("renamed"));
            run(m, e.event, {{"paragraph-index", "0"}});
        }
        else
            run(m, e.event);
        CFileWriter::setFaults(nullptr);
        tick();
        const std::vector<std::vector<std::string>> before{{"a", "1565:a1", "1565:a2", "1565:a3"},
                                                           {"b", "1565:b1"}};
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(shown(m->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "a", "b"}));
        EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:a1", "1565:a2", "1565:a3"}));
        select(m->bankList(), 2);
        EXPECT_EQ(shown(m->presetList()), (std::vector<std::string>{"a1", "a2", "a3"}));
        const std::vector<std::string> said = storeMessagesAfterName(m);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind("The bank list could not be saved; it shows what is stored.\n", 0), 0u)
            << said[0];
        // The disk has room again: the row "a1" deletes a1.
        select(m->presetList(), 0);
        run(m, "preset-delete");
        EXPECT_EQ(stored(),
                  (std::vector<std::vector<std::string>>{{"a", "1565:a2", "1565:a3"}, {"b", "1565:b1"}}));
        EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:a2", "1565:a3"}));
    }
}

// The default preset that cannot be saved: the window says so; it holds for the session, the file stays as it
// was.
TEST_F(PresetStoreTest, ADefaultPresetThatCannotBeSavedIsSaid)
{
    storeBanks(bankListBytes({{"a", {"1565:a1"}}}));
    CPresetManager* m = freshManager();
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    const std::string before = readFile(folder() / "default-preset");
    FailingWriterStep full(ENOSPC);
    CFileWriter::setFaults(&full);
    run(m, "preset-set-default");
    CFileWriter::setFaults(nullptr);
    const std::vector<std::string> said = storeMessages(m);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("The default preset could not be saved; it holds for this session only.\n", 0),
              0u)
        << said[0];
    CBuffer<uint8_t> stored;
    appDataLocal()->readData(CString("default-preset"), stored, kAppDataTagPreset, true);
    EXPECT_GT(stored.capacity(), 0);
    EXPECT_EQ(readFile(folder() / "default-preset"), before);
    // The session's default goes, so that no later save of this program writes it.
    bool removed = false;
    EXPECT_EQ(errText(appDataLocal()->removeItem(CString("default-preset"), kAppDataTagPreset, nullptr,
                                                 nullptr, removed)),
              "");
}

// A save dialog opened on "Hilbert Transformer" writes that preset, whatever the session holds when it
// answers.
TEST_F(PresetStoreTest, ASaveDialogWritesWhatItProposed)
{
    const fs::path dir = fs::temp_directory_path() / ("ui-preset-store-" + std::to_string(getpid()));
    fs::create_directories(dir);
    CPresetManager* m = freshManager();
    select(m->bankList(), 0);
    select(m->presetList(), 2);
    run(m, "preset-save");
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_NE(dialog.requests[0].find("|Hilbert Transformer|"), std::string::npos) << dialog.requests[0];
    tick();
    // The host sets another state meanwhile: the program becomes "Default".
    master->renamePreset(2, CString("Default"), nullptr);
    master->setCurrentProgram(2, nullptr);
    tick();
    run(m, "perform-preset-save", {{"filename", "h.cpf"}, {"path", dir.string() + "/"}});
    tick();
    CAudioPreset saved;
    CFileReader reader;
    ASSERT_EQ(errText(reader.open(CString((dir / "h.cpf").c_str()), false)), "");
    ASSERT_EQ(errText(saved.loadCompressed(reader)), "");
    EXPECT_EQ(test::text(saved.name), "1565:Hilbert Transformer");
    EXPECT_EQ(m->requestCount(), 0);
    fs::remove_all(dir);
}

// A second file button while a bank-save dialog is open is refused, and the user is told; the open dialog's
// answer still writes the bank it proposed, not the one selected since.
TEST_F(PresetStoreTest, ASecondFileButtonLeavesTheOpenDialogsBankAlone)
{
    const fs::path dir = fs::temp_directory_path() / ("ui-preset-second-" + std::to_string(getpid()));
    fs::create_directories(dir);
    dialog.oneAtATime = true;
    for (const char* second : {"preset-save", "bank-load", "bank-save", "preset-load"})
    {
        SCOPED_TRACE(second);
        nextItem("second");
        storeBanks(bankListBytes({{"Alpha", {"1565:a1"}}, {"Beta", {"1565:b1"}}}));
        CPresetManager* m = freshManager();
        dialog.isOpen = false;
        select(m->bankList(), 2);
        run(m, "bank-save");
        select(m->bankList(), 3);
        select(m->presetList(), 0);
        run(m, second);
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{"The file dialog could not be opened.\n"
                                                             "A file dialog is already open."});
        dialog.isOpen = false;
        run(m, "perform-bank-save", {{"filename", "alpha.cbf"}, {"path", dir.string() + "/"}});
        CAudioPresetBank saved;
        CFileReader reader;
        ASSERT_EQ(errText(reader.open(CString((dir / "alpha.cbf").c_str()), false)), "");
        ASSERT_EQ(errText(saved.loadCompressed(reader)), "");
        EXPECT_EQ(test::text(saved.name), "Alpha");
        fs::remove(dir / "alpha.cbf");
    }
    dialog.oneAtATime = false;
    fs::remove_all(dir);
}

// A bank-file save killed before its rename leaves its temporary file beside the user's file: the manager's
// next start removes it from the folder the dialogs remember, once it is stale; nothing else goes.
TEST_F(PresetStoreTest, AKilledBankSavesTemporaryFileIsGoneAtTheNextStart)
{
    const fs::path dir = fs::temp_directory_path() / ("ui-preset-sweep-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = "mybank.cbf.~tmp-" + std::to_string(gone) + "-1-0";
    const std::string young = "mybank.cbf.~tmp-" + std::to_string(gone) + "-2-0";
    for (const std::string& name :
         {stale, young, std::string("mybank.cbf"), std::string("notes.~tmp-by-hand")})
        std::ofstream(dir / name) << "bytes";
    struct timeval old[2] = {};
    old[0].tv_sec = old[1].tv_sec = time(nullptr) - 3600;
    for (const std::string& name : {stale, std::string("mybank.cbf"), std::string("notes.~tmp-by-hand")})
        ASSERT_EQ(utimes((dir / name).c_str(), old), 0);
    CWriteSeqBuffer folder;
    ASSERT_EQ(errText(folder.writeString(CString((dir.string() + "/").c_str()))), "");
    CBuffer<uint8_t> bytes;
    ASSERT_EQ(errText(folder.detachData(bytes)), "");
    ASSERT_TRUE(appDataLocal()->writeData(CString("defpath-bank"), bytes, nullptr, kAppDataTagData));
    freshManager();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"mybank.cbf", young, "notes.~tmp-by-hand"}));
    CBuffer<uint8_t> none;
    none.setCapacity(0);
    ASSERT_TRUE(appDataLocal()->writeData(CString("defpath-bank"), none, nullptr, kAppDataTagData));
    fs::remove_all(dir);
}

// Another process's edit, written while the manager is open here: the rows show it when the pointer next
// comes into the manager.
TEST_F(PresetStoreTest, AnotherProcesssEditShowsWhenThePointerComesIn)
{
    storeBanks(bankListBytes({{"A", {}}}));
    CPresetManager* m = freshManager();
    EXPECT_EQ(bankNames(m), std::vector<std::string>{"A"});
    // Written by another process: this process's store is not told.
    writeItemFile(block(bankListBytes({{"A", {}}, {"B", {"1565:b"}}})));
    EXPECT_EQ(bankNames(m), std::vector<std::string>{"A"});
    run(m, "mouse-enter");
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(shown(m->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "A", "B"}));
}

// With a main loop, another process's list is read on a worker thread: the rows stay what they were, and
// the window answers, until the list read replaces them. An edit made meanwhile reads the item itself and
// is kept: the list read before it goes, and the rows show what the edit stored.
TEST_F(PresetStoreTest, AListReadOnAWorkerThreadNeverUndoesAnEditMadeMeanwhile)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    for (const bool edit : {false, true})
    {
        SCOPED_TRACE(edit);
        nextItem(edit ? "read-edit" : "read");
        storeBanks(bankListBytes({{"A", {}}}));
        CPresetManager* m = freshManager();
        writeItemFile(block(bankListBytes({{"A", {}}, {"B", {"1565:b"}}})));
        run(m, "mouse-enter");
        EXPECT_TRUE(m->isLoadingBanks());
        EXPECT_EQ(bankNames(m), std::vector<std::string>{"A"});
        if (edit)
        {
            // The list read before the edit (the main loop not run: it waits to be taken).
            const auto read = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
            while (!m->hasBanksRead() && std::chrono::steady_clock::now() < read)
                std::this_thread::yield();
            ASSERT_TRUE(m->hasBanksRead());
            // The rows shown ("A") lose "A" at once; the store deletes it from the list as stored.
            select(m->bankList(), 2);
            run(m, "bank-delete");
            EXPECT_EQ(bankNames(m), std::vector<std::string>{});
        }
        const std::vector<std::string> stored =
            edit ? std::vector<std::string>{"B"} : std::vector<std::string>{"A", "B"};
        // The rows at each turn: after the edit, never the list read before it.
        std::vector<std::vector<std::string>> seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while ((m->isLoadingBanks() || m->pendingEditCount() > 0) && std::chrono::steady_clock::now() < end)
        {
            (void)loop.runOnce(10);
            if (seen.empty() || seen.back() != bankNames(m))
                seen.push_back(bankNames(m));
        }
        EXPECT_FALSE(m->isLoadingBanks());
        if (edit)
        {
            const std::vector<std::string> readBefore{"A", "B"};
            EXPECT_EQ(std::find(seen.begin(), seen.end(), readBefore), seen.end())
                << ::testing::PrintToString(seen);
            EXPECT_EQ(seen.back(), stored);
        }
        EXPECT_EQ(bankNames(m), stored);
        EXPECT_EQ(storedNames(), stored);
        // Nothing is read again once the rows are the item's.
        run(m, "mouse-enter");
        EXPECT_FALSE(m->isLoadingBanks());
        // A window closed during a read lets it go (never joined on the main thread) and takes nothing; the
        // read ends on its own and goes from the main loop.
        writeItemFile(block(bankListBytes({{"C", {}}})));
        run(m, "mouse-enter");
        EXPECT_TRUE(m->isLoadingBanks());
        m->dropLinks();
        EXPECT_FALSE(m->isLoadingBanks());
        const auto gone = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (CBankStoreClient::abandonedLoadCount() > 0 && std::chrono::steady_clock::now() < gone)
            (void)loop.runOnce(10);
        EXPECT_EQ(CBankStoreClient::abandonedLoadCount(), 0);
        EXPECT_EQ(bankNames(m), stored);
    }
    loop.detach();
}

// A stored list (here of many banks, which takes long to read) is read at the opening on the worker thread:
// the window opens on the built-in banks, then shows the list and the remembered selection. An edit made
// before the list shows never joins the read: it waits for the list, then is made on it and keeps it whole
// (the user's choice stays selected, the new bank's name box opens); a window closed before it shows keeps
// the remembered selection as it was, and one closed with an edit waiting hands the edit to the store.
TEST_F(PresetStoreTest, AManyBankListOpensOnTheWorkerThreadAndLosesNothing)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    // Two full banks of long names.
    const std::vector<std::string> presets(size_t(kMaxBankPresets), "1565:" + std::string(600, 'p'));
    const CBuffer<uint8_t> list = bankListBytes({{"Big 1", presets}, {"Big 2", presets}});
    settleOpenings = false;
    const CString selectionItem("preset-manager-selection");
    auto remembered = []
    {
        CString text;
        CAppData::getString(text, appDataLocal(), CString("preset-manager-selection"), CString::empty);
        return test::text(text);
    };
    for (const char* how : {"shown", "edited first", "closed first", "edited and closed first"})
    {
        SCOPED_TRACE(how);
        const std::string step(how);
        nextItem("open");
        writeItemFile(block(list));
        ASSERT_TRUE(CAppData::setString(appDataLocal(), selectionItem, CString("3 5"), nullptr));
        CPresetManager* m = freshManager();
        EXPECT_TRUE(m->isOpeningLoad());
        EXPECT_EQ(bankNames(m), std::vector<std::string>{});
        if (step == "closed first")
        {
            m->dropLinks();
            managers.pop_back();
            EXPECT_EQ(remembered(), "3 5");
            continue;
        }
        if (step == "edited first" || step == "edited and closed first")
        {
            // A bank added after the Factory ROM while the list is still read: it waits, then goes at the
            // list's end.
            select(m->bankList(), 1);
            run(m, "bank-add");
            EXPECT_EQ(m->waitingChangeCount(), 1);
            EXPECT_EQ(storedNames(), (std::vector<std::string>{"Big 1", "Big 2"}));
            if (step == "edited and closed first")
            {
                // The change goes to the store without the window; nothing waits for the read.
                m->dropLinks();
                managers.pop_back();
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
                while ((appDataLocal()->keptEditCount() > 0 || CBankStoreClient::abandonedLoadCount() > 0) &&
                       std::chrono::steady_clock::now() < end)
                    (void)loop.runOnce(10);
                EXPECT_EQ(storedNames(), (std::vector<std::string>{"Big 1", "Big 2", "Bank"}));
                continue;
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
            while ((m->isLoadingBanks() || m->waitingChangeCount() > 0 || m->pendingEditCount() > 0) &&
                   std::chrono::steady_clock::now() < end)
                (void)loop.runOnce(10);
            EXPECT_FALSE(m->isOpeningLoad());
            EXPECT_EQ(m->waitingChangeCount(), 0);
            EXPECT_EQ(storedNames(), (std::vector<std::string>{"Big 1", "Big 2", "Bank"}));
            EXPECT_EQ(bankNames(m), (std::vector<std::string>{"Big 1", "Big 2", "Bank"}));
            EXPECT_EQ(m->bankSelection(), 4);
            continue;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (m->isLoadingBanks() && std::chrono::steady_clock::now() < end)
            (void)loop.runOnce(10);
        EXPECT_FALSE(m->isOpeningLoad());
        EXPECT_EQ(bankNames(m), (std::vector<std::string>{"Big 1", "Big 2"}));
        EXPECT_EQ(m->bankSelection(), 3);
        EXPECT_EQ(m->presetSelection(), 5);
    }
    loop.detach();
}

// A stored list of exactly size bytes: banks of up to 1,000 presets without entries, their names 4,000
// bytes long, the last preset's name making up the rest (at least 4,000 bytes are left for it).
CBuffer<uint8_t> listOfSize(int64_t size)
{
    std::string raw(4, '\0');
    auto putI32 = [&](int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            raw.push_back(char(uint8_t(uint32_t(v) >> (8 * i))));
    };
    auto putText = [&](const std::string& t)
    {
        putI32(int32_t(t.size()));
        raw += t;
    };
    int32_t banks = 0;
    while (int64_t(raw.size()) < size)
    {
        ++banks;
        putText("B" + std::to_string(banks));
        const size_t countAt = raw.size();
        putI32(0);
        int32_t presets = 0;
        while (presets < 1000 && int64_t(raw.size()) < size)
        {
            // A preset's form: its name, then an entry count of 0.
            const int64_t left = size - int64_t(raw.size()) - 8;
            const int64_t name = left < 8000 ? left : 4000;
            putText("1565:" + std::string(size_t(name - 5), 'p'));
            putI32(0);
            ++presets;
        }
        for (int i = 0; i < 4; ++i)
            raw[countAt + size_t(i)] = char(uint8_t(uint32_t(presets) >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i)
        raw[size_t(i)] = char(uint8_t(uint32_t(banks) >> (8 * i)));
    CBuffer<uint8_t> out;
    EXPECT_TRUE(out.setCapacity(int32_t(raw.size())));
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

// The stored list at its ceiling: an edit that would pass it is refused before anything is written, "Not
// saved." with the ceiling in words, and the file stays as it was; one that reaches it exactly is written and
// reads back. A larger list that an earlier version wrote still reads: an edit making it larger is refused,
// one making it smaller (a bank deleted) is written.
TEST_F(PresetStoreTest, TheStoredListHoldsItsCeiling)
{
    const std::string reason = "The stored banks hold at most " + test::text(ceilingText(kMaxBankListBytes)) +
                               " bytes in all; with this change they would hold more.";
    // A bank added takes 12 bytes: its name "Bank" and its preset count.
    struct Case
    {
        const char* name;
        int64_t size;
        bool addTaken;
    } cases[] = {
        {"one byte short of the room for a bank", int64_t(kMaxBankListBytes) - 11, false},
        {"a bank's room left", int64_t(kMaxBankListBytes) - 12, true},
        {"an earlier version's, past the ceiling", int64_t(kMaxBankListBytes) + 4096, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        nextItem("ceiling");
        const CBuffer<uint8_t> list = listOfSize(c.size);
        ASSERT_EQ(int64_t(list.capacity()), c.size);
        writeItemFile(block(list));
        const std::string before = itemFile();
        CPresetManager* m = freshManager();
        const std::vector<std::string> names = storedNames();
        ASSERT_EQ(bankNames(m), names);
        run(m, "bank-add");
        const std::vector<std::string> messages = storeMessagesAfterName(m);
        if (c.addTaken)
        {
            EXPECT_EQ(messages, std::vector<std::string>{});
            std::vector<std::string> added = names;
            added.push_back("Bank");
            EXPECT_EQ(storedNames(), added);
            EXPECT_EQ(bankNames(m), added);
            CBuffer<uint8_t> written;
            ASSERT_EQ(errText(CAppData::decodeItem(reinterpret_cast<const uint8_t*>(itemFile().data()),
                                                   int32_t(itemFile().size()), written, kAppDataTagList)),
                      "");
            EXPECT_EQ(int64_t(written.capacity()), int64_t(kMaxBankListBytes));
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Not saved.\n" + reason);
        EXPECT_TRUE(itemFile() == before);
        EXPECT_EQ(bankNames(m), names);
        if (c.size <= kMaxBankListBytes)
            continue;
        // The earlier version's list made smaller: its last bank deleted.
        select(m->bankList(), int32_t(names.size()) + 1);
        run(m, "bank-delete");
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
        const std::vector<std::string> left(names.begin(), names.end() - 1);
        EXPECT_EQ(storedNames(), left);
        EXPECT_EQ(bankNames(m), left);
    }
}

} // namespace
} // namespace zek::test
