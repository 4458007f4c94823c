// Bank and preset files of the preset manager, answered as the file dialog answers ("filename", "path"):
// a bank saved and loaded back, foreign registry ids and the compatible id, presets into the Factory ROM,
// an empty bank and the Session Bank, registry banks written when they arrive, cut and lying files, and
// writes that fail (a full disk, a rename over a folder, a missing folder) leaving the old file whole.
#include "CFileWriter.h"
#include "CPollMainLoop.h"
#include "ConsoleCapture.h"
#include "EventWait.h"
#include "PresetsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

namespace zek::test
{
namespace
{

namespace fs = std::filesystem;

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class PresetFilesTest : public PresetsFixture
{
protected:
    void SetUp() override
    {
        PresetsFixture::SetUp();
        dir = fs::temp_directory_path() / ("ui-preset-files-" + std::to_string(getpid()) + "-" + item);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        PresetsFixture::TearDown();
    }
    void answer(CPresetManager* m, const char* event, const std::string& name)
    {
        run(m, event, {{"filename", name}, {"path", dir.string() + "/"}});
        tick();
    }
    // A bank or preset file of the given presets ("<id>:<name>").
    std::string bankFile(const char* bankName, const std::vector<std::string>& presets)
    {
        CBuffer<uint8_t> list = bankListBytes({{bankName, presets}});
        CMemoryReader reader(list.data(), list.capacity());
        int32_t count = 0;
        EXPECT_EQ(errText(reader.read(&count, 4)), "");
        CAudioPresetBank bank;
        EXPECT_EQ(errText(bank.load(reader)), "");
        CWriteSeqBuffer out;
        EXPECT_EQ(errText(bank.saveCompressed(out)), "");
        return bytesOf(out);
    }
    static std::string presetFile(const char* name)
    {
        CAudioPreset preset;
        preset.name = CString(name);
        CWriteSeqBuffer out;
        EXPECT_EQ(errText(preset.saveCompressed(out)), "");
        return bytesOf(out);
    }
    // The stored list's item as it is on disk.
    std::string storedItem()
    {
        CBuffer<uint8_t> b;
        b.setCapacity(0);
        appDataLocal()->readData(CString(item.c_str()), b, kAppDataTagList, true);
        return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.capacity()));
    }
    static std::string bytesOf(CWriteSeqBuffer& out)
    {
        CBuffer<uint8_t> b;
        EXPECT_EQ(errText(out.detachData(b)), "");
        return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.capacity()));
    }
    fs::path dir;
};

TEST_F(PresetFilesTest, ABankSavedAndLoadedBackIsIdenticalBelowTheSelectedBank)
{
    storeBanks(bankListBytes({{"A", {"1565:x", "1565:yy"}}, {"B", {}}, {"C", {}}}));
    CPresetManager* m = manager("pm");
    select(m->bankList(), 2);
    answer(m, "perform-bank-save", "a.cbf");
    ASSERT_TRUE(fs::exists(dir / "a.cbf"));
    select(m->bankList(), 3);
    answer(m, "perform-bank-load", "a.cbf");
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "B", "A", "C"}));
    EXPECT_EQ(m->bankSelection(), 4);
    CWriteSeqBuffer original;
    CWriteSeqBuffer copy;
    EXPECT_EQ(errText(m->banks()[0]->save(original)), "");
    EXPECT_EQ(errText(m->banks()[2]->save(copy)), "");
    EXPECT_EQ(bytesOf(copy), bytesOf(original));
    // With the Session Bank selected a loaded bank comes first among the user banks.
    select(m->bankList(), 0);
    answer(m, "perform-bank-load", "a.cbf");
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "A", "B", "A", "C"}));
    EXPECT_EQ(m->bankSelection(), 2);
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
    // An empty answer (no file name) does nothing.
    answer(m, "perform-bank-load", "");
    EXPECT_EQ(m->banks().count(), 5);
}

TEST_F(PresetFilesTest, AForeignIdIsRejectedUnlessItIsTheCompatibleOne)
{
    writeFile(dir / "foreign.cbf", bankFile("F", {"1565:mine", "777:theirs"}));
    CPresetManager* m = manager("pm");
    answer(m, "perform-bank-load", "foreign.cbf");
    EXPECT_EQ(errorsRun(), std::vector<std::string>{"error-bank-load"});
    EXPECT_TRUE(m->banks().isEmpty());
    writeFile(dir / "compat.cbf", bankFile("F", {"777:theirs", "777:"}));
    CPresetManager* c = manager("compat", true, {{"preset-id-compat", "777"}});
    answer(c, "perform-bank-load", "compat.cbf");
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
    ASSERT_EQ(c->banks().count(), 1);
    EXPECT_EQ(presetNames(c, 0), (std::vector<std::string>{"1565:theirs", "1565:"}));
}

// With a main loop, a bank file is read on a thread of its own: the rows stay until it is read, then it goes
// after the bank selected and is selected. A second answer while the first is read puts the first in
// before it (both in the order chosen); a file that does not read is refused with its reason once read; a
// window closed meanwhile takes nothing.
TEST_F(PresetFilesTest, ABankFileIsReadOnItsOwnThreadAndGoesInInTheOrderChosen)
{
    CPollMainLoop loop;
    ASSERT_EQ(errText(loop.init()), "");
    loop.attach();
    writeFile(dir / "x.cbf", bankFile("X", {"1565:x"}));
    writeFile(dir / "y.cbf", bankFile("Y", {"1565:y"}));
    writeFile(dir / "cut.cbf", bankFile("Z", {"1565:z"}).substr(0, 20));
    storeBanks(bankListBytes({{"A", {}}, {"B", {}}}));
    CPresetManager* m = manager("pm");
    auto load = [&](const char* name) {
        run(m, "perform-bank-load", {{"filename", name}, {"path", dir.string() + "/"}});
    };
    auto settle = [&]
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (m->isLoadingBankFile() && std::chrono::steady_clock::now() < end)
            (void)loop.runOnce(10);
        EXPECT_FALSE(m->isLoadingBankFile());
    };
    select(m->bankList(), 2);
    load("x.cbf");
    EXPECT_TRUE(m->isLoadingBankFile());
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "B"}));
    load("y.cbf");
    settle();
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "X", "Y", "B"}));
    EXPECT_EQ(m->bankSelection(), 4);
    EXPECT_EQ(presetNames(m, 2), std::vector<std::string>{"1565:y"});
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
    load("cut.cbf");
    settle();
    EXPECT_EQ(errorsRun(), std::vector<std::string>{"error-bank-load"});
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"A", "X", "Y", "B"}));
    load("x.cbf");
    m->dropLinks();
    EXPECT_FALSE(m->isLoadingBankFile());
    for (int i = 0; i < 10; ++i)
        (void)loop.runOnce(10);
    EXPECT_EQ(manager("again")->banks().count(), 4);
    loop.detach();
}

TEST_F(PresetFilesTest, PresetLoadByBank)
{
    writeFile(dir / "p.cpf", presetFile("1565:Loaded"));
    storeBanks(bankListBytes({{"Empty", {}}, {"Full", {"1565:a", "1565:b"}}}));
    CPresetManager* m = manager("pm");
    // The Factory ROM: nothing, no message.
    select(m->bankList(), 1);
    answer(m, "perform-preset-load", "p.cpf");
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
    // An empty bank: its first preset.
    select(m->bankList(), 2);
    answer(m, "perform-preset-load", "p.cpf");
    EXPECT_EQ(presetNames(m, 0), std::vector<std::string>{"1565:Loaded"});
    // Below the selected preset.
    select(m->bankList(), 3);
    select(m->presetList(), 0);
    answer(m, "perform-preset-load", "p.cpf");
    EXPECT_EQ(presetNames(m, 1), (std::vector<std::string>{"1565:a", "1565:Loaded", "1565:b"}));
    EXPECT_EQ(m->presetSelection(), 1);
    // The Session Bank: the program takes it, as one step.
    history();
    select(m->bankList(), 0);
    answer(m, "perform-preset-load", "p.cpf");
    EXPECT_EQ(settled(), "1 1565:Loaded");
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Master preset activate"}));
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
}

TEST_F(PresetFilesTest, RegistryBanksAndPresetsAreWrittenWhenTheyArrive)
{
    setValue("modLMN226.delay", 17);
    CPresetManager* m = manager("pm");
    select(m->bankList(), 1);
    answer(m, "perform-bank-save", "factory.cbf");
    select(m->bankList(), 0);
    answer(m, "perform-bank-save", "session.cbf");
    select(m->presetList(), 1);
    answer(m, "perform-preset-save", "mine.cpf");
    EXPECT_EQ(m->requestCount(), 0);
    // Loaded back: each file comes in as a new user bank, or a preset of it.
    answer(m, "perform-bank-load", "factory.cbf");
    answer(m, "perform-bank-load", "session.cbf");
    select(m->bankList(), 2);
    answer(m, "perform-preset-load", "mine.cpf");
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
    // The second lands below the first, which the first load selected.
    EXPECT_EQ(bankNames(m), (std::vector<std::string>{"Factory ROM", "Session Bank"}));
    EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:Default", "1565:Headphone Monitoring",
                                                           "1565:Mine", "1565:Hilbert Transformer"}));
    EXPECT_EQ(presetNames(m, 1),
              (std::vector<std::string>{"1565:Default", "1565:Mine", "1565:Hilbert Transformer"}));
    // The files hold the registry's presets: the factory's as embedded, the current program's live values.
    for (const auto& [shown, embedded] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{3, 2}})
    {
        CWriteSeqBuffer fromFile;
        CWriteSeqBuffer fromRegistry;
        EXPECT_EQ(errText(m->banks()[0]->presets[shown]->save(fromFile)), "");
        EXPECT_EQ(errText(master->factoryBank()->at(embedded)->save(fromRegistry)), "");
        EXPECT_EQ(bytesOf(fromFile), bytesOf(fromRegistry)) << embedded;
    }
    EXPECT_EQ(delayOf(*m->banks()[0]->presets[2]), 17.0);
    EXPECT_EQ(delayOf(*m->banks()[1]->presets[1]), 17.0);
}

TEST_F(PresetFilesTest, CutAndLyingFilesChangeNothing)
{
    storeBanks(bankListBytes({{"A", {"1565:x"}}}));
    CPresetManager* m = manager("pm");
    select(m->bankList(), 2);
    const std::string bank = bankFile("B", {"1565:one", "1565:two"});
    const std::string preset = presetFile("1565:p");
    struct Case
    {
        const std::string* whole;
        const char* event;
        const char* error;
    };
    for (const Case& c : {Case{&bank, "perform-bank-load", "error-bank-load"},
                          Case{&preset, "perform-preset-load", "error-preset-load"}})
    {
        for (size_t n = 0; n < c.whole->size(); ++n)
        {
            writeFile(dir / "cut", c.whole->substr(0, n));
            answer(m, c.event, "cut");
            ASSERT_EQ(errorsRun(), std::vector<std::string>{c.error}) << c.event << " " << n;
        }
        // The raw size that lies (bytes 4..7 of the block).
        std::string lying = *c.whole;
        lying[4] = char(lying[4] + 1);
        writeFile(dir / "lying", lying);
        answer(m, c.event, "lying");
        EXPECT_EQ(errorsRun(), std::vector<std::string>{c.error}) << c.event;
    }
    EXPECT_EQ(bankNames(m), std::vector<std::string>{"A"});
    EXPECT_EQ(presetNames(m, 0), std::vector<std::string>{"1565:x"});
}

// A file its reader refuses: the load's message window says the row's line, then the reader's reason (a count
// past a ceiling with the ceiling, the raw size past it, the other kind of file, a damaged block), and the
// banks stay as they were.
TEST_F(PresetFilesTest, ARefusalSaysTheReadersReason)
{
    storeBanks(bankListBytes({{"A", {"1565:x"}}}));
    CPresetManager* m = manager("pm");
    select(m->bankList(), 2);
    // Stream forms, little-endian, as the readers read them.
    struct Form
    {
        std::string bytes;
        Form& i32(int32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(char(uint32_t(v) >> (8 * i)));
            return *this;
        }
        Form& text(const std::string& t)
        {
            i32(int32_t(t.size()));
            bytes += t;
            return *this;
        }
    };
    auto block = [](const std::string& raw, uint32_t id)
    {
        CBuffer<uint8_t> bytes;
        bytes.setCapacity(int32_t(raw.size()));
        if (!raw.empty())
            std::memcpy(bytes.data(), raw.data(), raw.size());
        CWriteSeqBuffer out;
        EXPECT_EQ(errText(out.writeCompressedData(bytes, id)), "");
        return bytesOf(out);
    };
    // A preset of n entries of one repeated key, with no data.
    auto entries = [](Form& f, const char* name, int32_t n)
    {
        f.text(name).i32(n);
        for (int32_t i = 0; i < n; ++i)
            f.text("k").i32(0);
    };
    Form manyPresets;
    manyPresets.text("B").i32(kMaxBankPresets + 1);
    Form bankEntries;
    const int32_t fullPresets = kMaxBankEntries / kMaxPresetEntries;
    bankEntries.text("B").i32(fullPresets + 1);
    for (int32_t i = 0; i < fullPresets; ++i)
        entries(bankEntries, "1565:full", kMaxPresetEntries);
    entries(bankEntries, "1565:past", 2);
    Form presetEntries;
    entries(presetEntries, "1565:p", kMaxPresetEntries + 1);
    std::string damaged = bankFile("B", {"1565:one", "1565:two"});
    damaged[damaged.size() - 3] = char(damaged[damaged.size() - 3] ^ 0x55);
    const std::string row = "Unsupported file or file read error.\n";
    struct Case
    {
        const char* what;
        std::string file;
        bool bank;
        std::string reason; // the second line, or its start when it ends in "..."
    };
    const Case cases[] = {
        {"presets past the ceiling", block(manyPresets.bytes, kBankBlockId), true,
         "A bank holds at most 4,096 presets; this one holds 4,097."},
        {"the bank's entries past theirs", block(bankEntries.bytes, kBankBlockId), true,
         "A bank holds at most 131,072 entries in all its presets; this one holds at least 131,074."},
        {"a preset's entries past theirs", block(presetEntries.bytes, kPresetBlockId), false,
         "A preset holds at most 16,384 entries; this one holds 16,385."},
        {"a bank's raw size past its ceiling",
         block(std::string(size_t(kMaxBankBytes) + 1, '\0'), kBankBlockId), true,
         "A bank holds at most 14,680,064 bytes unpacked; this one holds 14,680,065."},
        {"a preset file for a bank", presetFile("1565:p"), true,
         "Invalid ID encountered when reading compressed data..."},
        {"a bank file for a preset", bankFile("B", {"1565:one"}), false,
         "Invalid ID encountered when reading compressed data..."},
        {"a damaged block", damaged, true, "zlib inflate error -3 (incorrect data check)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFile(dir / "refused", c.file);
        ConsoleCapture console;
        answer(m, c.bank ? "perform-bank-load" : "perform-preset-load", "refused");
        std::vector<std::string> texts;
        ASSERT_EQ(errorsRun(&texts),
                  std::vector<std::string>{c.bank ? "error-bank-load" : "error-preset-load"});
        const std::string said = texts[0];
        EXPECT_EQ(said.substr(0, row.size()), row);
        const std::string reason = said.size() > row.size() ? said.substr(row.size()) : std::string();
        EXPECT_FALSE(reason.empty()) << said;
        if (c.reason.size() >= 3 && c.reason.compare(c.reason.size() - 3, 3, "...") == 0)
            EXPECT_EQ(reason.substr(0, c.reason.size() - 3), c.reason.substr(0, c.reason.size() - 3));
        else
            EXPECT_EQ(reason, c.reason);
        // The record is logged too, once.
        const std::vector<std::string>& logged = console.lines();
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const std::string& line)
                                { return !reason.empty() && line.rfind(reason.substr(0, 30), 0) == 0; }),
                  1)
            << reason;
    }
    EXPECT_EQ(bankNames(m), std::vector<std::string>{"A"});
    EXPECT_EQ(presetNames(m, 0), std::vector<std::string>{"1565:x"});
}

// Whole blocks whose inner count lies: a bank's preset count or a preset's entry count above, below or
// far from what follows it, or negative. Each runs the load error and changes nothing.
TEST_F(PresetFilesTest, ALyingCountInsideAWholeBlockChangesNothing)
{
    storeBanks(bankListBytes({{"A", {"1565:x"}}}));
    CPresetManager* m = manager("pm");
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    // The stream forms, and where their count sits: after the name, whose form is what a count-less save of
    // the same name leaves before its count.
    auto streamOf = [](const auto& object)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errText(object.save(out)), "");
        return bytesOf(out);
    };
    CAudioPresetBank bank;
    bank.name = CString("B");
    for (const char* name : {"1565:one", "1565:two"})
        bank.addPreset()->name = CString(name);
    CAudioPresetBank bankHead;
    bankHead.name = bank.name;
    CAudioPreset preset;
    preset.name = CString("1565:p");
    addEntry(preset, "modLMN226.delay", {3});
    addEntry(preset, "modLMN226.phase", {90});
    CAudioPreset presetHead;
    presetHead.name = preset.name;
    struct Kind
    {
        std::string stream;
        size_t at;
        int32_t count;
        uint32_t id;
        const char* event;
        const char* error;
    };
    const Kind kinds[] = {
        {streamOf(bank), streamOf(bankHead).size() - 4, 2, kBankBlockId, "perform-bank-load",
         "error-bank-load"},
        {streamOf(preset), streamOf(presetHead).size() - 4, 2, kPresetBlockId, "perform-preset-load",
         "error-preset-load"},
    };
    for (const Kind& k : kinds)
    {
        int32_t stored = 0;
        std::memcpy(&stored, k.stream.data() + k.at, 4);
        ASSERT_EQ(stored, k.count) << k.event;
        for (int32_t lie : {k.count + 1, k.count - 1, 0, 0x7fffffff, -1})
        {
            std::string raw = k.stream;
            std::memcpy(raw.data() + k.at, &lie, 4);
            CBuffer<uint8_t> bytes;
            bytes.setCapacity(int32_t(raw.size()));
            std::memcpy(bytes.data(), raw.data(), raw.size());
            CWriteSeqBuffer out;
            ASSERT_EQ(errText(out.writeCompressedData(bytes, k.id)), "");
            writeFile(dir / "lying", bytesOf(out));
            answer(m, k.event, "lying");
            EXPECT_EQ(errorsRun(), std::vector<std::string>{k.error}) << k.event << " " << lie;
        }
    }
    EXPECT_EQ(bankNames(m), std::vector<std::string>{"A"});
    EXPECT_EQ(presetNames(m, 0), std::vector<std::string>{"1565:x"});
}

// Injected write, close and rename failures, a full disk, a rename over a folder and a missing folder:
// "File write error." and the old file whole.
TEST_F(PresetFilesTest, FailedWritesKeepTheOldFile)
{
    storeBanks(bankListBytes({{"A", {"1565:x", "1565:y"}}}));
    CPresetManager* m = manager("pm");
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    writeFile(dir / "old.cbf", "old bank");
    writeFile(dir / "old.cpf", "old preset");

    ASSERT_TRUE(withFullDisk(
        [&]
        {
            answer(m, "perform-bank-save", "old.cbf");
            answer(m, "perform-preset-save", "old.cpf");
        }));
    EXPECT_EQ(errorsRun(), (std::vector<std::string>{"error-bank-save", "error-preset-save"}));
    EXPECT_EQ(readFile(dir / "old.cbf"), "old bank");
    EXPECT_EQ(readFile(dir / "old.cpf"), "old preset");

    // A write, the close and the rename failing in turn.
    FailingWriterStep faults(5);
    for (CFileWriterFaults::Step step :
         {CFileWriterFaults::Step::kWrite, CFileWriterFaults::Step::kClose, CFileWriterFaults::Step::kRename})
    {
        faults.failing = step;
        CFileWriter::setFaults(&faults);
        answer(m, "perform-bank-save", "old.cbf");
        answer(m, "perform-preset-save", "old.cpf");
        CFileWriter::setFaults(nullptr);
        EXPECT_EQ(errorsRun(), (std::vector<std::string>{"error-bank-save", "error-preset-save"}))
            << int(step);
        EXPECT_EQ(readFile(dir / "old.cbf"), "old bank") << int(step);
        EXPECT_EQ(readFile(dir / "old.cpf"), "old preset") << int(step);
    }

    // A folder where the file should go: the rename fails and the folder stays.
    fs::create_directories(dir / "taken.cbf" / "inside");
    answer(m, "perform-bank-save", "taken.cbf");
    EXPECT_EQ(errorsRun(), std::vector<std::string>{"error-bank-save"});
    EXPECT_TRUE(fs::is_directory(dir / "taken.cbf" / "inside"));

    // A folder that does not exist.
    run(m, "perform-preset-save", {{"filename", "x.cpf"}, {"path", (dir / "missing").string() + "/"}});
    EXPECT_EQ(errorsRun(), std::vector<std::string>{"error-preset-save"});

    // No temporary file is left behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"old.cbf", "old.cpf", "taken.cbf"}));

    // A Session Bank save whose answer cannot be written: the message when the answer arrives.
    select(m->bankList(), 0);
    writeFile(dir / "missing", "a file, not a folder");
    run(m, "perform-bank-save", {{"filename", "s.cbf"}, {"path", (dir / "missing").string() + "/"}});
    tick();
    EXPECT_EQ(errorsRun(), std::vector<std::string>{"error-bank-save"});
    EXPECT_EQ(m->requestCount(), 0);
}

// The dialogs asked for: open and save, the proposed name (prefix and the selected paragraph), the filter,
// the result event and the remembered folder's key.
TEST_F(PresetFilesTest, TheDialogsAskedFor)
{
    storeBanks(bankListBytes({{"U", {"1565:A/B"}}}));
    CPresetManager* m = manager("pm", true, {{"filename-prefix", "LMN-226_"}});
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    for (const char* e : {"preset-save", "bank-save", "bank-load", "preset-load"})
        run(m, e);
    EXPECT_EQ(dialog.requests,
              (std::vector<std::string>{
                  "save|LMN-226_A/B|cpf|Compressed preset files|on-preset-save|defpath-preset",
                  "save|LMN-226_U|cbf|Compressed bank files|on-bank-save|defpath-bank",
                  "open||cbf|Compressed bank files|on-bank-load|defpath-bank",
                  "open||cpf|Compressed preset files|on-preset-load|defpath-preset"}));
    // The dialog's answer comes back as the manager's own "on-" event.
    writeFile(dir / "p.cpf", presetFile("1565:Answered"));
    CEventArgs args;
    args.findOrInsertChars("filename")->setString(CString("p.cpf"));
    args.findOrInsertChars("path")->setString(CString((dir.string() + "/").c_str()));
    EXPECT_EQ(errText(m->fireEvent(CString("on-preset-load"), &args)), "");
    EXPECT_EQ(presetNames(m, 0), (std::vector<std::string>{"1565:A/B", "1565:Answered"}));
}

// The proposed name takes the text the list shows (a name cut to the list's length is proposed cut), and
// with nothing selected the prefix and the empty text of no paragraph.
TEST_F(PresetFilesTest, TheProposedNameIsThePrefixAndTheShownText)
{
    storeBanks(bankListBytes({{"U", {"1565:A"}}}));
    CPresetManager* m = manager("pm", true, {{"filename-prefix", "LMN-226_"}});
    m->bankList()->wrapper()->setMaxParagraphLength(6);
    m->presetList()->wrapper()->setMaxParagraphLength(4);
    storeBanks(bankListBytes({{"User bank two", {"1565:Long preset name"}}}));
    select(m->bankList(), 2);
    ASSERT_EQ(shown(m->presetList()), std::vector<std::string>{"Long preset name"});
    (void)m->presetList()->wrapper()->setSelectedParagraph(-1);
    run(m, "preset-save");
    select(m->presetList(), 0);
    run(m, "preset-save");
    run(m, "bank-save");
    EXPECT_EQ(dialog.requests,
              (std::vector<std::string>{
                  "save|LMN-226_|cpf|Compressed preset files|on-preset-save|defpath-preset",
                  "save|LMN-226_Long|cpf|Compressed preset files|on-preset-save|defpath-preset",
                  "save|LMN-226_User b|cbf|Compressed bank files|on-bank-save|defpath-bank"}));
}

// The stored list's writer holds a bank file's ceilings: a bank at its preset ceiling is saved to a file that
// reads back to the same presets, and a preset added to it (from the state or from a file) is refused before
// anything is written, "Not saved." with the reader's reason in the window, the item as it was.
TEST_F(PresetFilesTest, ABankAtItsCeilingIsSavedAndTheNextPresetIsNot)
{
    storeBanks(bankListBytes({{"Full", std::vector<std::string>(size_t(kMaxBankPresets), "1565:p")}}));
    CPresetManager* m = manager("pm");
    ASSERT_EQ(m->banks().count(), 1);
    ASSERT_EQ(m->banks()[0]->count(), kMaxBankPresets);
    const std::string before = storedItem();
    select(m->bankList(), 2);
    answer(m, "perform-bank-save", "full.cbf");
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
    CAudioPresetBank back;
    const std::string file = readFile(dir / "full.cbf");
    CMemoryReader fileIn(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size()));
    ASSERT_EQ(errText(back.loadCompressed(fileIn)), "");
    EXPECT_EQ(back.count(), kMaxBankPresets);

    writeFile(dir / "p.cpf", presetFile("1565:q"));
    const std::string reason = "Not saved.\nA bank holds at most 4,096 presets; this one holds 4,097.";
    for (const char* how : {"preset-add", "perform-preset-load"})
    {
        SCOPED_TRACE(how);
        select(m->bankList(), 2);
        if (std::string(how) == "preset-add")
        {
            run(m, how);
            tick();
        }
        else
            answer(m, how, "p.cpf");
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{reason});
        EXPECT_EQ(storedItem(), before);
        EXPECT_EQ(m->banks()[0]->count(), kMaxBankPresets);
    }
}

// The stored list at a stream string's ceiling: a program named so that the preset added from it ("1565:"
// and the program's name) takes the whole ceiling is added, and the item reads back with that name. One byte
// more and the item stays as it was (the state the Manager asks for does not pass the interface's own text
// ceiling; a bank past it that reached the list's writer would be refused there, as a bank file's writer
// refuses it).
TEST_F(PresetFilesTest, APresetNamedToTheTextCeilingIsAddedAndReadsBack)
{
    storeBanks(bankListBytes({{"User", {"1565:p"}}}));
    CPresetManager* m = manager("pm");
    for (const int32_t bytes : {kMaxStreamStringBytes, kMaxStreamStringBytes + 1})
    {
        SCOPED_TRACE(bytes);
        const std::string before = storedItem();
        const std::string name = "1565:" + std::string(size_t(bytes) - 5, 'n');
        master->renamePreset(master->getCurrentProgram(), CString(name.c_str() + 5), nullptr);
        select(m->bankList(), 2);
        run(m, "preset-add");
        tick();
        if (bytes > kMaxStreamStringBytes)
        {
            EXPECT_EQ(storedItem(), before);
            continue;
        }
        EXPECT_EQ(storeMessages(m), std::vector<std::string>{});
        const std::string after = storedItem();
        CMemoryReader in(reinterpret_cast<const uint8_t*>(after.data()), int32_t(after.size()));
        CAudioPresetBank back;
        ASSERT_EQ(errText(CAudioPresetBank::loadListFirst(in, back)), "");
        ASSERT_EQ(back.count(), 2);
        EXPECT_EQ(test::text(back.presets[1]->name), name);
    }
}

// A preset the registry refuses whole (more names that this version does not have than a preset may hold) is
// said at the moment the user acts, with the registry's reason, from a file onto the Session Bank and from a
// stored bank; nothing of it is applied. One name fewer loads.
TEST_F(PresetFilesTest, APresetTheRegistryRefusesIsSaidAtOnceWithItsReason)
{
    // The delay set to 6 beside n names no parameter can take.
    auto odd = [](const char* name, int32_t n)
    {
        auto* preset = new CAudioPreset();
        preset->name = CString(name);
        addEntry(*preset, "modLMN226.delay", {6.0});
        for (int32_t i = 0; i < n; ++i)
            addEntry(*preset, ("made-up.name" + std::to_string(i)).c_str(), {1.0});
        return preset;
    };
    auto fileOf = [](const CAudioPreset& preset)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errText(preset.saveCompressed(out)), "");
        return bytesOf(out);
    };
    const std::string reason =
        "Not loaded.\nThe preset names 4,097 parameters that this version does not have "
        "(at most 4,096 are skipped); it is not from this product and was not loaded.";
    std::unique_ptr<CAudioPreset> past(odd("1565:Past", kMaxPresetUnknownNames + 1));
    std::unique_ptr<CAudioPreset> edge(odd("1565:Edge", kMaxPresetUnknownNames));
    writeFile(dir / "past.cpf", fileOf(*past));
    writeFile(dir / "edge.cpf", fileOf(*edge));
    CArray<CAudioPresetBank*> banks;
    banks.add(new CAudioPresetBank());
    banks[0]->name = CString("Odd");
    ASSERT_TRUE(banks[0]->appendCopy(*past));
    storeBanks(takeBankListBytes(banks));
    CPresetManager* m = manager("pm");
    const double delay = value("modLMN226.delay");
    ASSERT_NE(delay, 6.0);
    history();
    programEvents();

    select(m->bankList(), 0);
    answer(m, "perform-preset-load", "past.cpf");
    std::vector<std::string> texts;
    EXPECT_EQ(errorsRun(&texts), std::vector<std::string>{"error-preset-type"});
    EXPECT_EQ(texts, std::vector<std::string>{reason});
    select(m->bankList(), 2);
    select(m->presetList(), 0);
    run(m, "preset-activate");
    tick();
    EXPECT_EQ(storeMessages(m), std::vector<std::string>{reason});
    EXPECT_EQ(value("modLMN226.delay"), delay);
    EXPECT_EQ(programEvents(), std::vector<std::string>{});
    EXPECT_EQ(history(), std::vector<std::string>{"Undo history start"});

    select(m->bankList(), 0);
    answer(m, "perform-preset-load", "edge.cpf");
    EXPECT_EQ(errorsRun(), std::vector<std::string>{});
    EXPECT_EQ(settled(), "1 1565:Edge");
    EXPECT_EQ(value("modLMN226.delay"), 6.0);
}

} // namespace
} // namespace zek::test
