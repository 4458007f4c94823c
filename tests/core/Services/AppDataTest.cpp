// Settings stores: item files across processes, folders (Preferences and the portable folder), embedded
// defaults, the cache, damaged and hostile files, failed writes, listeners.
#include "CAppData.h"
#include "CEmbeddedResources.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CFolderLock.h"
#include "CFolderPolicy.h"
#include "CSystem.h"
#include "ConsoleCapture.h"
#include "EventWait.h"
#include "FakeAccounts.h"
#include "FolderLockHolder.h"
#include "Sanitizers.h"
#include "ServicesTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern const zek::CEmbeddedResourceEntry zekServicesTestResources[];

using namespace zek;
using namespace zek::test;

namespace
{

std::string bytesOf(const CBuffer<uint8_t>& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(b.capacity()));
}

CBuffer<uint8_t> bufferOf(const std::string& s)
{
    CBuffer<uint8_t> b;
    b.setCapacity(static_cast<int>(s.size()));
    if (!s.empty())
        std::memcpy(b.data(), s.data(), s.size());
    return b;
}

std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

// A zlib item block as the stores write it, with freely chosen fields for damaged variants.
std::string itemBlock(const char* tag, const std::string& raw, int64_t claimedSize = -1)
{
    uint32_t size = claimedSize < 0 ? uint32_t(raw.size()) : uint32_t(claimedSize);
    std::string sizeBytes = le32(size);
    uLong check = adler32(1, reinterpret_cast<const Bytef*>(sizeBytes.data()), 4);
    std::string packed(compressBound(uLong(raw.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 5);
    packed.resize(packedSize);
    return std::string(tag, 4) + sizeBytes + le32(uint32_t(check)) + packed;
}

std::string streamString(const std::string& text)
{
    return le32(uint32_t(text.size())) + text;
}

std::string runProbe(const std::string& args)
{
    std::string command = std::string(ZEK_APPDATA_PROBE) + " " + args;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<no probe>";
    std::string out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class AppData : public ServicesFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(registerEmbeddedResources(zekServicesTestResources)); }
    void SetUp() override
    {
        ServicesFixture::SetUp();
        savedModuleFolder = CSystem::moduleFolder;
        CSystem::moduleFolder = CString();
    }
    void TearDown() override
    {
        CSystem::moduleFolder = savedModuleFolder;
        ServicesFixture::TearDown();
    }

    CAppDataLocal* newLocal()
    {
        return new CAppDataLocal(CString("Zekoran"), CString("Audio Plug-Ins"), CString("LMN-226"));
    }
    std::string localFolder() const { return home.config + "/Zekoran/Audio Plug-Ins/LMN-226/"; }
    // What the item file "list" holds on disk now (unpacked, up to bound bytes), without a store; empty when
    // it does not read.
    std::string storedList(size_t bound = 4096) const
    {
        const std::string file = readWholeFile(localFolder() + "list");
        if (file.size() < 12 || file.compare(0, 4, "alst") != 0)
            return "";
        const auto* size = reinterpret_cast<const uint8_t*>(file.data() + 4);
        std::string raw(size_t(size[0] | size[1] << 8 | size[2] << 16 | uint32_t(size[3]) << 24), '\0');
        uLongf rawSize = uLongf(raw.size());
        if (raw.size() > bound ||
            uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                       reinterpret_cast<const Bytef*>(file.data() + 12), uLong(file.size() - 12)) != Z_OK)
            return "";
        raw.resize(rawSize);
        return raw;
    }
    std::string read(CAppData& store, const char* name, uint32_t tag, bool reload = false)
    {
        CBuffer<uint8_t> out;
        store.readData(CString(name), out, tag, reload);
        return bytesOf(out);
    }
    std::string getString(CAppData& store, const char* name, const char* def = "<default>")
    {
        CString out;
        CAppData::getString(out, &store, CString(name), CString(def));
        return text(out);
    }

    // Writes the name "Gray" and the palette "gray", then "Navy" and "navy" as one save that a kill cuts
    // short after `allowed` renames (the journal's own is the first): the journal of that save is left.
    void leaveJournal(int allowed)
    {
        struct Kill : CFileWriterFaults
        {
            int allowed = 0;
            int renames = 0;
            int fault(Step step) noexcept override
            {
                return step == Step::kRename && ++renames > allowed ? EIO : 0;
            }
        };
        std::unique_ptr<CAppDataLocal> store(newLocal());
        ASSERT_TRUE(CAppData::setString(store.get(), CString("name"), CString("Gray"), nullptr));
        ASSERT_TRUE(store->writeData(CString("palette"), bufferOf("gray"), nullptr, kAppDataTagData));
        const CBuffer<uint8_t> name = bufferOf(streamString("Navy"));
        const CBuffer<uint8_t> palette = bufferOf("navy");
        const CAppDataWrite items[] = {{CString("name"), &name, kAppDataTagString},
                                       {CString("palette"), &palette, kAppDataTagData}};
        Kill kill;
        kill.allowed = allowed;
        CFileWriter::setFaults(&kill);
        EXPECT_NE(errText(store->writeItems(items, 2, nullptr)), "");
        CFileWriter::setFaults(nullptr);
    }

    CString savedModuleFolder;
};

class CountingListener : public CAppDataListener<CountingListener>
{
public:
    void onUpdate(CUpdateData* data) noexcept override
    {
        ++calls;
        lastSender = data->source;
        lastKey = data->key;
    }
    ~CountingListener() override { setNotifier(nullptr, 0); }
    int calls = 0;
    void* lastSender = nullptr;
    int64_t lastKey = 0;
};

} // namespace

TEST_F(AppData, AnItemWrittenByOneProcessIsReadByAnother)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(CAppData::setString(store.get(), CString("option-a"), CString("from the test"), nullptr));
    EXPECT_EQ(text(store->mainFolder()), localFolder());
    // One zlib block starting with the tag bytes, holding one stream string.
    std::string file = readWholeFile(localFolder() + "option-a");
    ASSERT_GE(file.size(), 14u);
    EXPECT_EQ(file.substr(0, 4), "dstr");
    EXPECT_EQ(file, itemBlock("dstr", streamString("from the test")));
    EXPECT_EQ(runProbe("read option-a"), "from the test");

    EXPECT_EQ(runProbe("write option-b 'from the probe'"), "written");
    std::unique_ptr<CAppDataLocal> fresh(newLocal());
    EXPECT_EQ(getString(*fresh, "option-b"), "from the probe");
    // A store that cached the item sees another process's change only on a reload.
    EXPECT_EQ(getString(*store, "option-a"), "from the test");
    EXPECT_EQ(read(*store, "option-a", kAppDataTagString, true), streamString("from the test"));
    EXPECT_EQ(runProbe("write option-a changed"), "written");
    EXPECT_EQ(getString(*store, "option-a"), "from the test");
    EXPECT_EQ(read(*store, "option-a", kAppDataTagString, true), streamString("changed"));
}

TEST_F(AppData, EmbeddedDefaultsAndMissingItems)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    EXPECT_EQ(getString(*store, "services-default"), "embedded text");
    EXPECT_EQ(getString(*store, "no-such-item"), "<default>");
    EXPECT_EQ(read(*store, "no-such-item", kAppDataTagString), "");
    // Cached with tag "dstr": another tag gets nothing, without a reload.
    EXPECT_EQ(read(*store, "services-default", kAppDataTagData), "");
    // A cut default is damaged: it reads as nothing and the caller's default answers.
    EXPECT_EQ(getString(*store, "services-cut"), "<default>");
    // A default belongs to its store's prefix only.
    CAppDataGlobal global(CString("Zekoran"), CString("Audio Plug-Ins"));
    EXPECT_EQ(getString(global, "services-default"), "<default>");
}

// A valid item whose bytes are no stream string (a length beyond its bytes, a length cut short) is damaged:
// its reader gets the default, and the log tells of it once until the item is written again.
TEST_F(AppData, ADamagedTextItemIsLoggedOnceAndReadsAsTheDefault)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    for (const std::string& bytes : {le32(5000) + "ab", std::string("\x02\x00", 2)})
    {
        ASSERT_TRUE(store->writeData(CString("not-a-string"), bufferOf(bytes), nullptr, kAppDataTagString));
        ConsoleCapture console;
        EXPECT_EQ(getString(*store, "not-a-string"), "<default>");
        EXPECT_EQ(getString(*store, "not-a-string", "other"), "other");
        int told = 0;
        for (const std::string& line : console.lines())
            told += line.find("The settings item 'not-a-string' holds no valid text; its default is used.") !=
                    std::string::npos;
        EXPECT_EQ(told, 1) << bytes.size();
    }
    // A whole text again reads as itself.
    ASSERT_TRUE(CAppData::setString(store.get(), CString("not-a-string"), CString("whole"), nullptr));
    EXPECT_EQ(getString(*store, "not-a-string"), "whole");
}

TEST_F(AppData, DamagedAndHostileFilesReadEmptyWithoutTheEmbeddedDefault)
{
    const std::string good = itemBlock("dstr", streamString("fine"));
    std::string badCheck = good;
    badCheck[8] = char(badCheck[8] ^ 0x40);
    std::string badData = good;
    badData[14] = char(badData[14] ^ 0x5A);
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"header cut", good.substr(0, 7)},
        {"stream cut", good.substr(0, good.size() - 3)},
        {"other tag", itemBlock("adat", streamString("fine"))},
        {"bad check word", badCheck},
        {"bad zlib data", badData},
        {"size too large", itemBlock("dstr", streamString("fine"), 0x7FFFFFFF)},
        {"size 200 MB", itemBlock("dstr", streamString("fine"), 200 * 1024 * 1024)},
        {"size negative", itemBlock("dstr", streamString("fine"), 0x80000001u)},
        {"size short", itemBlock("dstr", streamString("fine"), 3)},
        {"garbage", std::string(100, '\xFF')},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        writeWholeFile(localFolder() + "services-default", c.bytes);
        std::unique_ptr<CAppDataLocal> store(newLocal());
        // The damaged file decides: the embedded default of that name is not consulted.
        EXPECT_EQ(read(*store, "services-default", kAppDataTagString), "") << c.what;
        EXPECT_EQ(getString(*store, "services-default"), "<default>") << c.what;
    }
    // The same file, whole, reads.
    writeWholeFile(localFolder() + "services-default", good);
    std::unique_ptr<CAppDataLocal> store(newLocal());
    EXPECT_EQ(getString(*store, "services-default"), "fine");
    // A reload that meets a damaged file keeps answering the cached bytes.
    writeWholeFile(localFolder() + "services-default", badCheck);
    EXPECT_EQ(read(*store, "services-default", kAppDataTagString, true), streamString("fine"));
}

TEST_F(AppData, AFifoOrAFolderAtAnItemPathIsRefusedAtOnce)
{
    ASSERT_TRUE(CSystem::makeFolders(CString(localFolder().c_str())));
    const std::string item = localFolder() + "services-default";
    ASSERT_EQ(mkfifo(item.c_str(), 0644), 0);
    // Should the read wait on the FIFO, a writer appears after a pause so that the test fails, not hangs.
    std::atomic<bool> done{false};
    std::thread unblocker(
        [item, &done]
        {
            for (int tick = 1; !done; ++tick)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                int fd = tick % 30 == 0 ? ::open(item.c_str(), O_WRONLY | O_NONBLOCK) : -1;
                if (fd >= 0)
                    ::close(fd);
            }
        });
    std::unique_ptr<CAppDataLocal> store(newLocal());
    const auto start = std::chrono::steady_clock::now();
    // Like a damaged file, it decides: the embedded default of that name is not consulted.
    EXPECT_EQ(getString(*store, "services-default"), "<default>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    done = true;
    unblocker.join();
    auto logged = [this](const std::string& line)
    {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(logged("Unable to open '" + item + "' for reading: it is not a regular file."));

    unlink(item.c_str());
    ASSERT_EQ(mkdir(item.c_str(), 0755), 0);
    std::unique_ptr<CAppDataLocal> again(newLocal());
    EXPECT_EQ(getString(*again, "services-default"), "<default>");
    EXPECT_TRUE(logged("Unable to open '" + item + "' for reading: it is a folder."));
}

TEST_F(AppData, AWriteNotifiesTheItemsListenersOnce)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    CountingListener mine;
    CountingListener other;
    const CString name("watched");
    CAppData::listenTo(mine, store.get(), name);
    CAppData::listenTo(other, store.get(), CString("elsewhere"));
    int sender = 0;
    ASSERT_TRUE(CAppData::setString(store.get(), name, CString("x"), &sender));
    EXPECT_EQ(mine.calls, 1);
    EXPECT_EQ(mine.lastSender, &sender);
    EXPECT_EQ(uint64_t(mine.lastKey), store->itemId(name));
    EXPECT_EQ(other.calls, 0);
    // Ids: one per name, stable within the run.
    EXPECT_NE(store->itemId(CString("a")), store->itemId(CString("b")));
    EXPECT_EQ(store->itemId(CString("a")), store->itemId(CString("a")));
}

TEST_F(AppData, AFailedWriteKeepsTheOldFileAndIsReported)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    CBuffer<uint8_t> small = bufferOf("old");
    ASSERT_TRUE(store->writeData(CString("big-item"), small, nullptr, kAppDataTagData));
    const std::string before = readWholeFile(localFolder() + "big-item");
    // Another process whose file size limit cuts the new file short.
    EXPECT_EQ(runProbe("write-limited big-item 4096"), "failed");
    EXPECT_EQ(readWholeFile(localFolder() + "big-item"), before);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(localFolder()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "a temporary file was left behind";

    // In this process: the item's place is taken by a folder, so the rename fails.
    CountingListener listener;
    const CString name("blocked");
    CAppData::listenTo(listener, store.get(), name);
    std::filesystem::create_directories(localFolder() + "blocked/keep");
    console.clear();
    EXPECT_FALSE(CAppData::setString(store.get(), name, CString("x"), nullptr));
    EXPECT_EQ(listener.calls, 0);
    EXPECT_TRUE(std::filesystem::is_directory(localFolder() + "blocked/keep"));
    bool reported = false;
    for (const std::string& line : logLines())
        reported = reported || line.find("Unable to write the settings item") != std::string::npos;
    EXPECT_TRUE(reported);
}

// A write that fails leaves the file on disk as it was, and the value stays the session's: the store answers
// it (a reload too), and the next write that goes through writes it as well. Refused by a file size limit,
// and by a folder in the item's place.
TEST_F(AppData, ARefusedWriteKeepsItsValueForTheSessionAndALaterWriteSavesIt)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("kept"), bufferOf("old"), nullptr, kAppDataTagData));
    const std::string before = readWholeFile(localFolder() + "kept");
    // A file size limit cuts the new file short (the signal it raises is ignored, so the write fails).
    std::string noise(256 * 1024, '\0');
    uint32_t x = 7;
    for (char& c : noise)
    {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit limit = oldLimit;
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = store->writeData(CString("kept"), bufferOf(noise), nullptr, kAppDataTagData);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(readWholeFile(localFolder() + "kept"), before);
    EXPECT_TRUE(read(*store, "kept", kAppDataTagData) == noise);
    EXPECT_TRUE(read(*store, "kept", kAppDataTagData, true) == noise);

    // An item whose place is taken by a folder: refused, and answered as written.
    std::filesystem::create_directories(localFolder() + "blocked/keep");
    EXPECT_FALSE(CAppData::setString(store.get(), CString("blocked"), CString("x"), nullptr));
    EXPECT_EQ(getString(*store, "blocked", "default"), "x");
    EXPECT_EQ(runProbe("read blocked"), "<default>");

    // The folder goes; the next write of another item writes both values kept; another process reads them.
    std::filesystem::remove_all(localFolder() + "blocked");
    CountingListener listener;
    CAppData::listenTo(listener, store.get(), CString("blocked"));
    ASSERT_TRUE(CAppData::setString(store.get(), CString("other"), CString("y"), nullptr));
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(runProbe("read blocked"), "x");
    std::unique_ptr<CAppDataLocal> next(newLocal());
    EXPECT_TRUE(read(*next, "kept", kAppDataTagData) == noise);
    EXPECT_TRUE(read(*store, "kept", kAppDataTagData, true) == noise);
}

TEST_F(AppData, ItemNamesStayInsideTheStoresFolder)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    // A leading separator names the same file as before ("folder//name").
    ASSERT_TRUE(CAppData::setString(store.get(), CString("/dialog-folder"), CString("d"), nullptr));
    EXPECT_TRUE(std::filesystem::exists(localFolder() + "dialog-folder"));
    for (const char* name : {"../escape", "a/b", "..", ".", "", "a\\b"})
    {
        SCOPED_TRACE(testing::Message() << "name " << name);
        EXPECT_FALSE(CAppData::setString(store.get(), CString(name), CString("x"), nullptr)) << name;
        EXPECT_EQ(getString(*store, name), "<default>") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(home.config + "/Zekoran/Audio Plug-Ins/escape"));
}

TEST_F(AppData, ThePortableFolderBesideTheBundleWins)
{
    CTempFolder install;
    const std::string portable = install.path + "/Zekoran Settings";
    std::filesystem::create_directories(portable);
    std::filesystem::create_directories(install.path + "/LMN-226");
    CSystem::moduleFolder = CString((install.path + "/").c_str());
    // An item that only the Preferences folder holds.
    writeWholeFile(localFolder() + "from-prefs", itemBlock("dstr", streamString("prefs")));
    writeWholeFile(install.path + "/LMN-226/from-product", itemBlock("dstr", streamString("product")));

    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(CAppData::setString(store.get(), CString("portable-item"), CString("p"), nullptr));
    EXPECT_EQ(text(store->mainFolder()), portable + "/Audio Plug-Ins/LMN-226/");
    EXPECT_EQ(text(store->secondaryFolder()), localFolder());
    EXPECT_EQ(text(store->productFolder()), install.path + "/LMN-226/");
    EXPECT_TRUE(std::filesystem::exists(portable + "/Audio Plug-Ins/LMN-226/portable-item"));
    EXPECT_FALSE(std::filesystem::exists(localFolder() + "portable-item"));
    EXPECT_EQ(getString(*store, "from-prefs"), "prefs");
    EXPECT_EQ(getString(*store, "from-product"), "product");

    // The global store's portable folder is the maker's folder itself.
    CAppDataGlobal global(CString("Zekoran"), CString("Audio Plug-Ins"));
    EXPECT_TRUE(CAppData::setString(&global, CString("g"), CString("1"), nullptr));
    EXPECT_EQ(text(global.mainFolder()), portable + "/");
}

TEST_F(AppData, TheProcessWideStoresLiveInTheirFolders)
{
    ASSERT_NE(appDataGlobal(), nullptr);
    EXPECT_TRUE(CAppData::setString(appDataGlobal(), CString("i"), CString("1"), nullptr));
    EXPECT_TRUE(CAppData::setString(appDataGroup(), CString("i"), CString("2"), nullptr));
    EXPECT_TRUE(CAppData::setString(appDataLocal(), CString("i"), CString("3"), nullptr));
    EXPECT_EQ(readWholeFile(home.config + "/Zekoran/i"), itemBlock("dstr", streamString("1")));
    EXPECT_EQ(readWholeFile(home.config + "/Zekoran/Audio Plug-Ins/i"), itemBlock("dstr", streamString("2")));
    EXPECT_EQ(readWholeFile(localFolder() + "i"), itemBlock("dstr", streamString("3")));
}

// A settings folder that cannot be made at the first save is tried again at the next: once it can be made,
// the save goes through; the failure is logged with its reason.
TEST_F(AppData, AFolderThatCouldNotBeMadeIsTriedAgainAtEachSave)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    // A file where the maker's folder belongs.
    writeWholeFile(home.config + "/Zekoran", "in the way");
    console.clear();
    EXPECT_FALSE(store->writeData(CString("fps"), bufferOf("20"), nullptr, kAppDataTagData));
    bool reported = false;
    for (const std::string& line : logLines())
        reported = reported || line.find("Unable to create the settings folder") != std::string::npos;
    EXPECT_TRUE(reported);
    std::filesystem::remove(home.config + "/Zekoran");
    EXPECT_TRUE(store->writeData(CString("fps"), bufferOf("20"), nullptr, kAppDataTagData));
    EXPECT_TRUE(store->isFolderReady());
    EXPECT_EQ(read(*store, "fps", kAppDataTagData, true), "20");
}

// A save killed between its temporary file and the rename leaves that file; the store's first use in the next
// run removes it once it is stale (its process gone), and nothing else of the folder.
TEST_F(AppData, TemporaryFilesOfAKilledSaveAreRemovedAtTheNextStart)
{
    std::unique_ptr<CAppDataLocal> first(newLocal());
    ASSERT_TRUE(first->writeData(CString("shared-banks"), bufferOf("banks"), nullptr, kAppDataTagList));
    const std::string item = localFolder() + "shared-banks";
    for (int i = 0; i < 3; ++i)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Killed mid-save: nothing runs after the temporary file is written.
            auto* out = new CFileWriter();
            if (!out->openReplace(CString(item.c_str())) && !out->write("part", 4))
                _exit(0);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    writeWholeFile(localFolder() + "notes.~tmp-by-hand", "the user's");
    std::vector<std::string> temps;
    for (const auto& e : std::filesystem::directory_iterator(localFolder()))
        if (e.path().filename().string().find(".~tmp-") != std::string::npos)
            temps.push_back(e.path().string());
    ASSERT_EQ(temps.size(), 4u);
    // Old enough to be stale.
    for (const std::string& t : temps)
    {
        struct timeval times[2] = {};
        times[0].tv_sec = times[1].tv_sec = time(nullptr) - 3600;
        ASSERT_EQ(utimes(t.c_str(), times), 0);
    }
    std::unique_ptr<CAppDataLocal> next(newLocal());
    EXPECT_EQ(read(*next, "shared-banks", kAppDataTagList), "banks");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(localFolder()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"notes.~tmp-by-hand", "shared-banks"}));
}

// Items written as one: a kill after any of their files leaves the journal, from which the next run's first
// use completes them; a run that was not killed leaves no journal.
TEST_F(AppData, ItemsWrittenAsOneComeBackTogetherAfterAKill)
{
    for (int allowed : {1, 2})
    {
        SCOPED_TRACE(allowed);
        leaveJournal(allowed);
        std::unique_ptr<CAppDataLocal> next(newLocal());
        EXPECT_EQ(getString(*next, "name"), "Navy");
        EXPECT_EQ(read(*next, "palette", kAppDataTagData), "navy");
        EXPECT_FALSE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
    }
    std::unique_ptr<CAppDataLocal> store(newLocal());
    const CBuffer<uint8_t> name = bufferOf(streamString("Teal"));
    const CAppDataWrite items[] = {{CString("name"), &name, kAppDataTagString}};
    EXPECT_EQ(errText(store->writeItems(items, 1, nullptr)), "");
    EXPECT_EQ(getString(*store, "name"), "Teal");
    EXPECT_FALSE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
}

namespace
{
// An edit that appends text to what the item holds.
struct AppendEdit final : CAppDataEdit
{
    explicit AppendEdit(std::string more) : text(std::move(more)) {}
    CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead, bool&) noexcept override
    {
        bytes = bufferOf(bytesOf(bytes) + text);
        return nullptr;
    }
    std::string text;
};

// Runs body as the account other (a child process that became it) when this process may, else here; body's
// answer.
bool asAccount(uid_t other, const std::function<bool()>& body)
{
    if (geteuid() != 0)
        return body();
    const pid_t child = fork();
    if (child == 0)
        _exit(setgid(other) == 0 && setuid(other) == 0 && body() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void chownTree(const std::string& root, uid_t owner)
{
    ASSERT_EQ(lchown(root.c_str(), owner, owner), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(lchown(e.path().c_str(), owner, owner), 0);
}
} // namespace

// Every writer of an item writes what its reader takes: an item at its ceiling (the largest, a user's stored
// banks) is written by each and read back whole, by a fresh store and through a journal a kill left; one
// byte past it, each writer refuses with the reader's reason, and the file on disk stays as it was.
TEST_F(AppData, AnItemAtItsCeilingReadsBackAndOnePastIsRefusedByEveryWriter)
{
    // Mostly zeros (quick to pack), each 4 KiB marked with its number and the case's letter.
    auto item = [](int32_t size, char seed)
    {
        std::string out(size_t(size), '\0');
        for (size_t at = 0; at + 8 <= out.size(); at += 4096)
            out.replace(at, 8, std::to_string(10000000 + at / 4096).substr(1, 7) + seed);
        return out;
    };
    struct Whole final : CAppDataEdit
    {
        explicit Whole(const CBuffer<uint8_t>& b) : with(b) {}
        CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead, bool&) noexcept override
        {
            return bytes.assign(with) ? nullptr : makeError(nullptr, ZEK_HERE, CString::empty, "memory");
        }
        const CBuffer<uint8_t>& with;
    };
    using Write = CErrorRecord* (*)(CAppData&, const CBuffer<uint8_t>&);
    const std::pair<const char*, Write> writers[] = {
        {"writeItem", [](CAppData& s, const CBuffer<uint8_t>& b)
         { return s.writeItem(CString("banks"), b, nullptr, kAppDataTagList); }},
        {"editItem",
         [](CAppData& s, const CBuffer<uint8_t>& b)
         {
             Whole whole(b);
             CString keptAs;
             return s.editItem(CString("banks"), kAppDataTagList, whole, nullptr, keptAs);
         }},
        {"writeItems",
         [](CAppData& s, const CBuffer<uint8_t>& b)
         {
             const CAppDataWrite items[] = {{CString("banks"), &b, kAppDataTagList}};
             return s.writeItems(items, 1, nullptr);
         }},
    };
    char seed = 'a';
    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE(name);
        std::unique_ptr<CAppDataLocal> store(newLocal());
        const std::string atCeiling = item(kMaxAppDataItemBytes, seed++);
        ASSERT_EQ(errText(write(*store, bufferOf(atCeiling))), "");
        std::unique_ptr<CAppDataLocal> fresh(newLocal());
        EXPECT_TRUE(read(*fresh, "banks", kAppDataTagList, true) == atCeiling);
        const std::string file = readWholeFile(localFolder() + "banks");
        const std::string reason = errText(write(*store, bufferOf(item(kMaxAppDataItemBytes + 1, 'z'))));
        EXPECT_NE(reason.find("Settings item of " + std::to_string(kMaxAppDataItemBytes + 1) +
                              " bytes is too large."),
                  std::string::npos)
            << reason;
        EXPECT_TRUE(readWholeFile(localFolder() + "banks") == file);
        EXPECT_FALSE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
    }
    // A journal holding an item at its ceiling, left by a kill before the item's own rename, is completed by
    // the next store.
    struct Kill : CFileWriterFaults
    {
        int renames = 0;
        int fault(Step step) noexcept override { return step == Step::kRename && ++renames > 1 ? EIO : 0; }
    } kill;
    const std::string journalled = item(kMaxAppDataItemBytes, 'j');
    {
        std::unique_ptr<CAppDataLocal> store(newLocal());
        const CBuffer<uint8_t> bytes = bufferOf(journalled);
        const CAppDataWrite items[] = {{CString("banks"), &bytes, kAppDataTagList}};
        CFileWriter::setFaults(&kill);
        EXPECT_NE(errText(store->writeItems(items, 1, nullptr)), "");
        CFileWriter::setFaults(nullptr);
        ASSERT_TRUE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
    }
    std::unique_ptr<CAppDataLocal> next(newLocal());
    EXPECT_TRUE(read(*next, "banks", kAppDataTagList, true) == journalled);
    EXPECT_FALSE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
}

// The lock file is never replaced. One of the user's own with another mode (readable by others, read-only,
// no permission at all: copied, or changed by hand) is made private on the descriptor that is locked, and the
// edit goes through on that very file. One that is not a regular file of the user's own (a FIFO; as root, one
// of root's in the user's folder) is not locked: nothing is written, and the message names the file.
TEST_F(AppData, TheLockFileIsNeverReplaced)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf(""), nullptr, kAppDataTagList));
    const std::string lock = localFolder() + CAppData::kLockFileName;
    for (const mode_t mode : {mode_t(0644), mode_t(0600), mode_t(0444), mode_t(0)})
    {
        SCOPED_TRACE(mode);
        std::filesystem::remove(lock);
        writeWholeFile(lock, "");
        ASSERT_EQ(chmod(lock.c_str(), mode), 0);
        struct stat before
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &before), 0);
        AppendEdit edit("u");
        CString keptAs;
        EXPECT_EQ(errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs)), "");
        struct stat after
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "uuuu");
    std::filesystem::remove(lock);
    ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    if (geteuid() == 0)
    {
        ASSERT_EQ(lchown(lock.c_str(), 4321, 4321), 0);
    }
    AppendEdit edit("x");
    CString keptAs;
    const std::string refused =
        errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs));
    EXPECT_NE(refused.find("The lock file '" + lock +
                           "' is not a file of this account's own; nothing was written."),
              std::string::npos)
        << refused;
    struct stat st
    {
    };
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (geteuid() == 0)
    {
        // A regular lock file of another account's: the same.
        std::filesystem::remove(lock);
        writeWholeFile(lock, "");
        ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
        ASSERT_EQ(lchown(lock.c_str(), 4321, 4321), 0);
        EXPECT_NE(errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs))
                      .find("is not a file of this account's own"),
                  std::string::npos);
        ASSERT_EQ(stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
    }
    EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "uuuu");
    if (geteuid() != 0)
        GTEST_SKIP() << "another account's lock file: giving a file to another account needs root";
}

// A lock file name that is a link (placed by another account, or pointing anywhere) is not followed: nothing
// is made where it points, the link stays, and the edit is refused with the file named.
TEST_F(AppData, ALockNameThatIsALinkIsNotFollowed)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf("a"), nullptr, kAppDataTagList));
    const std::string planted = home.temp.path + "/planted";
    const std::string lock = localFolder() + CAppData::kLockFileName;
    std::filesystem::remove(lock);
    ASSERT_EQ(symlink(planted.c_str(), lock.c_str()), 0);
    AppendEdit edit("b");
    CString keptAs;
    EXPECT_NE(errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs))
                  .find("is not a file of this account's own"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(planted));
    EXPECT_TRUE(std::filesystem::is_symlink(lock));
    EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "a");
}

using LockHolder = FolderLockHolder;

// Another process holds the folder's lock: the holder is whoever holds it now, running or stopped. One that
// lets go within the wait lets the edit through; one that does not (a stopped one alike) is refused once the
// wait ends, named, with what the user can do, and busy says the edit may be tried again. A holder that
// exited and left the locked file to its child is no reason to refuse: the edit waits for the child.
TEST_F(AppData, AHeldLockIsWaitedForWhoeverHoldsIt)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf("a"), nullptr, kAppDataTagList));
    const std::string lockPath = localFolder() + CAppData::kLockFileName;
    constexpr int32_t kWaitMs = 400;
    AppendEdit edit("b");
    CString keptAs;
    bool busy = false;
    {
        LockHolder running(lockPath);
        ASSERT_GT(running.pid, 0);
        std::thread later(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                EXPECT_TRUE(running.letGo());
            });
        EXPECT_EQ(
            errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs, 5000, busy)),
            "");
        EXPECT_FALSE(busy);
        later.join();
        EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "ab");
    }
    for (const bool stop : {false, true})
    {
        SCOPED_TRACE(stop);
        LockHolder holder(lockPath);
        ASSERT_GT(holder.pid, 0);
        if (stop)
        {
            ASSERT_EQ(kill(holder.pid, SIGSTOP), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string refused =
            errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs, kWaitMs, busy));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));
        EXPECT_TRUE(busy);
        EXPECT_NE(refused.find("is held by process " + std::to_string(holder.pid)), std::string::npos)
            << refused;
        EXPECT_NE(refused.find("Try again in a moment."), std::string::npos) << refused;
        if (stop)
        {
            ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
        }
        EXPECT_TRUE(holder.letGo());
    }
    EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "ab");

    // The locker exits, its child keeps the locked file open, then lets go.
    int held[2] = {-1, -1};
    int release[2] = {-1, -1};
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t locker = fork();
    ASSERT_GE(locker, 0);
    if (locker == 0)
    {
        CFolderLock lock;
        if (lock.acquire(CString(lockPath.c_str()), -1))
            _exit(1);
        if (fork() == 0)
        {
            char token = 0;
            if (write(held[1], &token, 1) != 1)
                _exit(1);
            _exit(::read(release[0], &token, 1) == 1 ? 0 : 1);
        }
        _exit(0);
    }
    char token = 0;
    ASSERT_EQ(::read(held[0], &token, 1), 1);
    ASSERT_EQ(waitpid(locker, nullptr, 0), locker);
    std::thread later(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            char go = 0;
            EXPECT_EQ(write(release[1], &go, 1), 1);
        });
    EXPECT_EQ(errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs, 5000, busy)),
              "");
    later.join();
    EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "abb");
    for (int fd : {held[0], held[1], release[0], release[1]})
        close(fd);
}

namespace
{
// The files of folder that belong to owner (links included).
int filesOf(const std::string& folder, uid_t owner)
{
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
    {
        struct stat st
        {
        };
        count += lstat(e.path().c_str(), &st) == 0 && st.st_uid == owner;
    }
    return count;
}

int entriesOf(const std::string& folder)
{
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        count += !e.path().empty();
    return count;
}

// Swaps two names of one folder with each other again and again, as the account owner, until killed.
pid_t swapForever(uid_t owner, const std::string& a, const std::string& b)
{
    const pid_t child = fork();
    if (child == 0)
    {
        if (setgid(owner) != 0 || setuid(owner) != 0)
            _exit(1);
        // Short random pauses: the saves meet the folder both ways, and many swaps fall inside a save.
        for (unsigned x = 1;; x = x * 1103515245u + 12345u)
        {
            // One of the two missing: the other moves to its name and back.
            if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2u /* RENAME_EXCHANGE */) !=
                    0 &&
                rename(b.c_str(), a.c_str()) != 0)
                rename(a.c_str(), b.c_str());
            usleep((x >> 16) % 200);
        }
    }
    return child;
}

int savesToRun()
{
    const char* count = std::getenv("ZEK_SWAP_SAVES");
    return count ? std::atoi(count) : 200;
}
} // namespace

namespace
{
// Who names a group in the system's databases, read here apart from the stores' rule: whether the group
// exists, and whether the account or any other account names it (as a member, or as its primary group).
struct GroupNames
{
    bool known = false;
    bool account = false;
    bool others = false;
    bool privateTo() const { return known && account && !others; }
};

GroupNames namesOf(gid_t gid, uid_t account)
{
    GroupNames names;
    std::vector<std::string> members;
    if (const struct group* entry = getgrgid(gid))
    {
        names.known = true;
        for (char** member = entry->gr_mem; member && *member; ++member)
            members.emplace_back(*member);
    }
    const struct passwd* self = getpwuid(account);
    const std::string selfName = self ? self->pw_name : "";
    for (const std::string& member : members)
        (member == selfName ? names.account : names.others) = true;
    setpwent();
    while (const struct passwd* entry = getpwent())
        if (entry->pw_gid == gid)
            (entry->pw_uid == account ? names.account : names.others) = true;
    endpwent();
    return names;
}

// A group that another account names: for an ordinary account one of its own groups (all it may give its
// folder to), for root any group of the system that the store's account does not name; -1 when there is none.
gid_t groupWithAnotherMember(uid_t account, bool anyOfTheSystem)
{
    std::vector<gid_t> candidates;
    if (anyOfTheSystem)
    {
        setgrent();
        while (const struct group* entry = getgrent())
            candidates.push_back(entry->gr_gid);
        endgrent();
    }
    else
    {
        candidates.resize(size_t(std::max(getgroups(0, nullptr), 0)));
        candidates.resize(size_t(std::max(getgroups(int(candidates.size()), candidates.data()), 0)));
        candidates.push_back(getegid());
    }
    for (const gid_t gid : candidates)
    {
        const GroupNames names = namesOf(gid, account);
        if (names.known && names.others && (!anyOfTheSystem || !names.account))
            return gid;
    }
    return gid_t(-1);
}
} // namespace

// A settings folder that another account may write (others' write bit, or the group write bit of a group
// that another account names, or of a group no entry of the system names) is neither read by any account (its
// items read as the factory settings) nor written (no lock file either), and each is told once: its owner
// that others may write the folder, another account whose folder on the way it is. The group write bit of the
// owner's own private group (a 2775 folder of umask 002, the default of Debian's accounts) keeps the folder
// the owner's alone: it is written. The groups are judged for the account the test runs as: an ordinary
// account gives its folder to its own groups, root to the system's and to a second account (a child that
// became it); a case this system or account cannot set up is said skipped after the others ran.
TEST_F(AppData, AFolderOthersMayWriteIsNeitherReadNorWritten)
{
    const bool root = geteuid() == 0;
    const uid_t user = root ? 4321 : geteuid();
    const uid_t other = 5678;
    {
        std::unique_ptr<CAppDataLocal> made(newLocal());
        ASSERT_TRUE(made->writeData(CString("list"), bufferOf("a"), nullptr, kAppDataTagList));
    }
    std::filesystem::remove(localFolder() + CAppData::kLockFileName);
    const std::vector<std::string> opens = {home.temp.path, home.config, home.config + "/Zekoran",
                                            home.config + "/Zekoran/Audio Plug-Ins"};
    if (root)
    {
        // The account's tree, as its own (gid 4321: a group no entry of the system names).
        chownTree(home.temp.path, user);
        for (const std::string& open : opens)
            ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    }
    struct stat made
    {
    };
    ASSERT_EQ(stat(localFolder().c_str(), &made), 0);
    std::vector<std::string> skipped;
    struct Refused
    {
        const char* what;
        mode_t mode;
        gid_t group;
    };
    std::vector<Refused> refused = {{"others' write bit", 0757, made.st_gid}};
    if (const gid_t shared = groupWithAnotherMember(user, root); shared != gid_t(-1))
        refused.push_back({"a group another account names", 02775, shared});
    else
        skipped.push_back(root ? "this system has no group that an account other than the test's names"
                               : "this account is in no group that another account names");
    if (root)
        refused.push_back({"a group no entry names", 02775, 4000});
    else
        skipped.push_back("a folder given to a group no entry names: giving it needs root");
    for (const Refused& c : refused)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(lchown(localFolder().c_str(), user, c.group), 0);
        ASSERT_EQ(chmod(localFolder().c_str(), c.mode), 0);
        for (const uid_t account : root ? std::vector<uid_t>{user, other} : std::vector<uid_t>{user})
        {
            const bool told = asAccount(
                account,
                [&]
                {
                    CAppData::resetNotWritableNotice();
                    std::unique_ptr<CAppDataLocal> store(newLocal());
                    AppendEdit edit("x");
                    CString keptAs;
                    const std::string edited =
                        errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs));
                    const std::string notice = text(CAppData::notWritableNotice());
                    return read(*store, "list", kAppDataTagList, true).empty() &&
                           edited.find("Not saved") != std::string::npos &&
                           notice.find(account == user ? "other accounts may write in it" : "belongs to") !=
                               std::string::npos &&
                           notice.find("nothing is saved there") != std::string::npos &&
                           (account != user || notice.find(localFolder()) != std::string::npos);
                });
            EXPECT_TRUE(told) << account;
        }
        EXPECT_FALSE(std::filesystem::exists(localFolder() + CAppData::kLockFileName));
    }

    // The owner's own primary group: root's where root's group is its own (the test's second account has no
    // group), the account's own otherwise. A primary group that another account names is refused like any.
    const uid_t owner = root ? 0 : user;
    const gid_t own = root ? 0 : getegid();
    if (root)
    {
        chownTree(home.temp.path, 0);
        ASSERT_EQ(chown(localFolder().c_str(), 0, 0), 0);
    }
    const GroupNames names = namesOf(own, owner);
    ASSERT_EQ(chmod(localFolder().c_str(), 02775), 0);
    CAppData::resetNotWritableNotice();
    {
        SCOPED_TRACE(names.privateTo() ? "the owner's private group"
                                       : "the owner's primary group, not its own");
        std::unique_ptr<CAppDataLocal> store(newLocal());
        AppendEdit edit("x");
        CString keptAs;
        const std::string edited =
            errText(store->editItem(CString("list"), kAppDataTagList, edit, nullptr, keptAs));
        const std::string notice = text(CAppData::notWritableNotice());
        if (names.privateTo())
        {
            EXPECT_EQ(edited, "");
            EXPECT_EQ(notice, "");
            EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "ax");
            EXPECT_EQ(storedList(), "ax");
        }
        else
        {
            EXPECT_NE(edited.find("Not saved"), std::string::npos) << edited;
            EXPECT_NE(notice.find("other accounts may write in it"), std::string::npos) << notice;
            EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "");
            skipped.push_back(root ? "root's group is not its own: the private group's case"
                                   : "this account's primary group is not its own: the private group's case");
        }
    }
    ASSERT_EQ(chmod(localFolder().c_str(), 0755), 0);
    CAppData::resetNotWritableNotice();
    if (!root)
        skipped.push_back("the other account's half: a second account needs root");
    if (skipped.empty())
        return;
    std::string said;
    for (const std::string& why : skipped)
        said += (said.empty() ? "" : "; ") + why;
    GTEST_SKIP() << said;
}

// The refusal is said once per process: to the report installed when a store first meets it, or to the first
// one installed afterwards (an editor opened later); other refusals and other stores say nothing more, while
// each save still answers "Not saved".
TEST_F(AppData, AFolderThatMayNotBeWrittenIsSaidOncePerProcess)
{
    struct Report : CAppDataSaveReport
    {
        void saveFailed(const CString& text, CErrorRecord* reason) noexcept override
        {
            said.push_back(test::text(text));
            freeError(reason);
        }
        std::vector<std::string> said;
    } report;
    {
        std::unique_ptr<CAppDataLocal> made(newLocal());
        ASSERT_TRUE(made->writeData(CString("list"), bufferOf("a"), nullptr, kAppDataTagList));
    }
    ASSERT_EQ(chmod(localFolder().c_str(), 0777), 0);
    CAppData::resetNotWritableNotice();
    CAppData::installSaveReport(nullptr);
    std::unique_ptr<CAppDataLocal> store(newLocal());
    EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "");
    CAppData::installSaveReport(&report);
    ASSERT_EQ(report.said.size(), 1u);
    EXPECT_NE(report.said[0].find("'" + localFolder() + "'"), std::string::npos) << report.said[0];
    EXPECT_NE(report.said[0].find("nothing is saved there"), std::string::npos) << report.said[0];
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<CAppDataLocal> another(newLocal());
        EXPECT_NE(errText(another->writeItem(CString("list"), bufferOf("b"), nullptr, kAppDataTagList))
                      .find("Not saved"),
                  std::string::npos);
    }
    CAppData::installSaveReport(&report);
    EXPECT_EQ(report.said.size(), 1u);
    CAppData::installSaveReport(nullptr);
    CAppData::resetNotWritableNotice();
    ASSERT_EQ(chmod(localFolder().c_str(), 0755), 0);
}

// Every entry below root with its owner: what a run may not change.
std::string treeOf(const std::string& root)
{
    std::string out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    {
        struct stat st
        {
        };
        if (lstat(e.path().c_str(), &st) == 0)
            out += e.path().string() + " " + std::to_string(st.st_uid) + "\n";
    }
    return out;
}

// A host run as root with the user's home, some of the user's settings folders missing, while the user swaps
// a name with a link to a folder only root may write, again and again: at the settings folder, above it (the
// maker's folder) and at the name of a folder still to be made. Root's saves and edits all answer "Not
// saved": nothing anywhere is made, written or given to anyone, and the refusal is noted once, naming the
// user's folder. (ZEK_SWAP_SAVES sets the number of saves at each place.)
TEST_F(AppData, ARunAsRootInTheUsersFolderWritesNothingWhateverTheUserSwaps)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t user = 4321;
    {
        std::unique_ptr<CAppDataLocal> made(newLocal());
        ASSERT_TRUE(made->writeData(CString("shared-banks"), bufferOf("banks"), nullptr, kAppDataTagList));
    }
    const std::string rootOnly = home.temp.path + "/root-only";
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    writeWholeFile(rootOnly + "/shared-banks", "root's");
    chownTree(home.config, user);
    ASSERT_EQ(chown(home.temp.path.c_str(), user, user), 0);
    std::string folder = localFolder();
    folder.pop_back();
    const std::string places[] = {folder, home.config + "/Zekoran", home.config + "/Zekoran/Audio Plug-Ins"};
    const int saves = std::max(1, savesToRun() / 4);
    for (const std::string& place : places)
    {
        SCOPED_TRACE(place);
        CAppData::resetNotWritableNotice();
        const std::string decoy = place + ".swap";
        ASSERT_EQ(symlink(rootOnly.c_str(), decoy.c_str()), 0);
        ASSERT_EQ(lchown(decoy.c_str(), user, user), 0);
        if (&place == &places[2])
        {
            // The folder still to be made: only its link comes and goes.
            std::filesystem::rename(place, home.temp.path + "/kept");
        }
        const std::string before = treeOf(home.temp.path);
        const pid_t swapper = swapForever(user, place, decoy);
        ASSERT_GT(swapper, 0);
        std::unique_ptr<CAppDataLocal> store(newLocal());
        int refused = 0;
        for (int i = 0; i < saves; ++i)
        {
            const std::string name = i % 2 ? "shared-banks" : "new-" + std::to_string(i);
            const std::string said =
                errText(store->writeItem(CString(name.c_str()), bufferOf("v"), nullptr, kAppDataTagList));
            AppendEdit edit("r");
            CString keptAs;
            const std::string edited =
                errText(store->editItem(CString("shared-banks"), kAppDataTagList, edit, nullptr, keptAs));
            const bool both =
                said.find("Not saved") != std::string::npos && edited.find("Not saved") != std::string::npos;
            EXPECT_TRUE(both) << said << "\n" << edited;
            refused += both;
        }
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
        struct stat there
        {
        };
        if (std::filesystem::is_symlink(place))
        {
            ASSERT_EQ(lstat(decoy.c_str(), &there) == 0
                          ? syscall(SYS_renameat2, AT_FDCWD, place.c_str(), AT_FDCWD, decoy.c_str(), 2u)
                          : rename(place.c_str(), decoy.c_str()),
                      0);
        }
        EXPECT_EQ(refused, saves);
        EXPECT_EQ(treeOf(home.temp.path), before);
        EXPECT_EQ(readWholeFile(rootOnly + "/shared-banks"), "root's");
        EXPECT_NE(text(CAppData::notWritableNotice()).find("nothing is saved there"), std::string::npos);
        std::filesystem::remove(decoy);
        if (&place == &places[2])
        {
            std::filesystem::remove(place);
            std::filesystem::rename(home.temp.path + "/kept", place);
        }
    }
    CAppData::resetNotWritableNotice();
    std::printf("[ swap loop ] %d saves and edits at each of 3 places: all \"Not saved\", nothing changed\n",
                saves);
}

// A run as root meets links and hard links in its own settings folder: a settings folder that is its own link
// to another account's folder is written nothing (nor is where it points), another account's link at an
// item's name is neither read nor written, and an item that has another name elsewhere is replaced by a new
// file of root's while that other name keeps its file, owner and mode. Nobody is given anything.
TEST_F(AppData, LinksInTheSettingsFolderGiveNothingToAnyone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t other = 5678;
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("shared-banks"), bufferOf("banks"), nullptr, kAppDataTagList));
    const std::string theirs = home.temp.path + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    writeWholeFile(theirs + "/file", itemBlock("alst", "their list"));
    ASSERT_EQ(chmod((theirs + "/file").c_str(), 0666), 0);
    chownTree(theirs, other);

    // Another account's link at the item's name: not read, not written.
    const std::string mine = localFolder() + "shared-banks.mine";
    const std::string theirBanks = theirs + "/banks";
    ASSERT_EQ(symlink(theirBanks.c_str(), mine.c_str()), 0);
    writeWholeFile(theirBanks, itemBlock("alst", "their banks"));
    ASSERT_EQ(lchown(theirBanks.c_str(), other, other), 0);
    ASSERT_EQ(lchown(mine.c_str(), other, other), 0);
    CBuffer<uint8_t> out;
    EXPECT_EQ(store->readItem(CString("shared-banks.mine"), out, kAppDataTagList, true),
              CAppDataRead::kUnreadable);
    EXPECT_EQ(bytesOf(out), "");
    AppendEdit edit("x");
    CString keptAs;
    EXPECT_NE(errText(store->editItem(CString("shared-banks.mine"), kAppDataTagList, edit, nullptr, keptAs))
                  .find("is a link that belongs to another account"),
              std::string::npos);
    EXPECT_NE(errText(store->writeItem(CString("shared-banks.mine"), bufferOf("y"), nullptr, kAppDataTagList))
                  .find("is a link that belongs to another account"),
              std::string::npos);
    EXPECT_EQ(readWholeFile(theirBanks), itemBlock("alst", "their banks"));

    // A hard link at the item's name to another account's file that anyone may write.
    const std::string item = localFolder() + "shared-banks";
    ASSERT_EQ(unlink(item.c_str()), 0);
    ASSERT_EQ(link((theirs + "/file").c_str(), item.c_str()), 0);
    EXPECT_EQ(errText(store->editItem(CString("shared-banks"), kAppDataTagList, edit, nullptr, keptAs)), "");
    struct stat st
    {
    };
    ASSERT_EQ(stat(item.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);
    ASSERT_EQ(stat((theirs + "/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(readWholeFile(theirs + "/file"), itemBlock("alst", "their list"));
    EXPECT_EQ(read(*store, "shared-banks", kAppDataTagList, true), "their listx");

    // The settings folder itself a link of the user's to another account's folder.
    store.reset();
    std::string folder = localFolder();
    folder.pop_back();
    ASSERT_EQ(rename(folder.c_str(), (folder + ".real").c_str()), 0);
    ASSERT_EQ(symlink(theirs.c_str(), folder.c_str()), 0);
    std::unique_ptr<CAppDataLocal> linked(newLocal());
    EXPECT_NE(errText(linked->writeItem(CString("shared-banks"), bufferOf("z"), nullptr, kAppDataTagList)),
              "");
    EXPECT_NE(errText(linked->editItem(CString("shared-banks"), kAppDataTagList, edit, nullptr, keptAs)), "");
    EXPECT_EQ(entriesOf(theirs), 2);
    EXPECT_EQ(filesOf(theirs, other), 2);
}

// Another account that could read an older version's lock file (0644, ".~lock") opened it and holds it,
// with the folder itself: it holds nothing the user's edits wait for. 50 edits in a row are saved, none
// waits out its time, a save of items together too; the older file is left as it was, and the lock file of
// this version is the user's, private, and out of the other account's reach.
TEST_F(AppData, AnotherAccountHoldingAnOlderLockFileHoldsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (two accounts)";
    const uid_t user = 4321;
    const uid_t other = 5678;
    constexpr int kEdits = 50;
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf(""), nullptr, kAppDataTagList));
    store.reset();
    const std::string older = localFolder() + ".~lock";
    const std::string lock = localFolder() + CAppData::kLockFileName;
    ASSERT_NE(older, lock);
    std::filesystem::remove(lock);
    writeWholeFile(older, "");
    ASSERT_EQ(chmod(older.c_str(), 0644), 0);
    chownTree(home.temp.path, user);
    for (const std::string& open : {home.temp.path, home.config, home.config + "/Zekoran",
                                    home.config + "/Zekoran/Audio Plug-Ins", localFolder()})
        ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    struct stat before
    {
    };
    ASSERT_EQ(stat(older.c_str(), &before), 0);
    int held[2] = {-1, -1};
    ASSERT_EQ(pipe(held), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        if (setgid(other) != 0 || setuid(other) != 0)
            _exit(1);
        const int folderFd = open(localFolder().c_str(), O_RDONLY | O_DIRECTORY);
        const int lockFd = open(older.c_str(), O_RDONLY);
        char token = 0;
        if (folderFd < 0 || lockFd < 0 || flock(folderFd, LOCK_EX) != 0 || flock(lockFd, LOCK_EX) != 0 ||
            write(held[1], &token, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char token = 0;
    ASSERT_EQ(::read(held[0], &token, 1), 1);
    const bool saved =
        asAccount(user,
                  [&]
                  {
                      std::unique_ptr<CAppDataLocal> mine(newLocal());
                      int done = 0;
                      for (int i = 0; i < kEdits; ++i)
                      {
                          AppendEdit edit("b");
                          CString keptAs;
                          bool busy = false;
                          CErrorRecord* err = mine->editItem(CString("list"), kAppDataTagList, edit, nullptr,
                                                             keptAs, 200, busy);
                          done += err == nullptr;
                          logAndFreeError(err);
                      }
                      const CBuffer<uint8_t> name = bufferOf(streamString("Navy"));
                      const CBuffer<uint8_t> palette = bufferOf("navy");
                      const CAppDataWrite items[] = {{CString("name"), &name, kAppDataTagString},
                                                     {CString("palette"), &palette, kAppDataTagData}};
                      CErrorRecord* err = mine->writeItems(items, 2, nullptr);
                      const bool together = err == nullptr;
                      logAndFreeError(err);
                      return done == kEdits && together;
                  });
    EXPECT_TRUE(saved);
    EXPECT_FALSE(asAccount(other, [&] { return open(lock.c_str(), O_RDONLY) >= 0; }));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(held[0]);
    close(held[1]);
    // Read back as the user: root reads no folder of the user's.
    EXPECT_TRUE(asAccount(user,
                          [&]
                          {
                              std::unique_ptr<CAppDataLocal> after(newLocal());
                              return read(*after, "list", kAppDataTagList, true) ==
                                         std::string(kEdits, 'b') &&
                                     getString(*after, "name") == "Navy";
                          }));
    struct stat st
    {
    };
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(older.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

namespace
{
// A probe process that edits the list "list" (edit-loop), its answers read once it ends.
struct Editor
{
    Editor(const std::string& who, int count, int gapMs)
    {
        int out[2] = {-1, -1};
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string n = std::to_string(count);
            const std::string gap = std::to_string(gapMs);
            execl(ZEK_APPDATA_PROBE, ZEK_APPDATA_PROBE, "edit-loop", "list", who.c_str(), n.c_str(),
                  gap.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        fd = out[0];
    }
    // Waits for the end; the lines the editor printed.
    std::vector<std::string> finish()
    {
        std::string all;
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            all.append(buffer, size_t(n));
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        pid = -1;
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }
    ~Editor() { (void)finish(); }
    pid_t pid = -1;
    int fd = -1;
};

std::vector<std::string> tokensOf(const std::string& list)
{
    std::vector<std::string> tokens;
    for (size_t start = 0, end; (end = list.find(';', start)) != std::string::npos; start = end + 1)
        tokens.push_back(list.substr(start, end - start));
    std::sort(tokens.begin(), tokens.end());
    return tokens;
}

int fromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}
} // namespace

// Three processes editing one list at once, none of them stopped: every holder runs and is waited for, so no
// edit is refused, and every edit is in the list once. (ZEK_EDITS and ZEK_EDIT_GAP_MS set each process's
// edits and the most it pauses between them.)
TEST_F(AppData, ThreeProcessesEditingAtOnceAreNeverRefused)
{
    const int edits = fromEnvironment("ZEK_EDITS", 20);
    const int gap = fromEnvironment("ZEK_EDIT_GAP_MS", 50);
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf(""), nullptr, kAppDataTagList));
    std::vector<std::string> expected;
    std::vector<std::string> answers;
    {
        Editor editors[] = {{"a", edits, gap}, {"b", edits, gap}, {"c", edits, gap}};
        for (Editor& editor : editors)
        {
            const std::vector<std::string> lines = editor.finish();
            answers.insert(answers.end(), lines.begin(), lines.end());
        }
    }
    int refused = 0;
    for (const std::string& line : answers)
    {
        refused += line.rfind("saved ", 0) != 0;
        if (line.rfind("saved ", 0) == 0)
            expected.push_back(line.substr(6));
        else
            ADD_FAILURE() << line;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(int(expected.size()), 3 * edits);
    EXPECT_EQ(tokensOf(read(*store, "list", kAppDataTagList, true)), expected);
    std::printf("[ three editors ] %d edits, %d refused\n", int(answers.size()), refused);
}

// Two processes start together right after an upgrade, beside the previous version's lock file (0644,
// ".~lock"): three edits each through the store, round after round. Every edit is saved and none is lost:
// both make and lock the one private lock file of this version; the older one is left as it was.
// (ZEK_UPGRADE_ROUNDS sets the rounds.)
TEST_F(AppData, TwoEditorsStartingOnAnOlderLockFileLoseNothing)
{
    const int rounds = fromEnvironment("ZEK_UPGRADE_ROUNDS", 3);
    const std::string older = localFolder() + ".~lock";
    const std::string lock = localFolder() + CAppData::kLockFileName;
    int lost = 0;
    for (int round = 0; round < rounds; ++round)
    {
        {
            std::unique_ptr<CAppDataLocal> store(newLocal());
            ASSERT_TRUE(store->writeData(CString("list"), bufferOf(""), nullptr, kAppDataTagList));
        }
        std::filesystem::remove(lock);
        writeWholeFile(older, "");
        ASSERT_EQ(chmod(older.c_str(), 0644), 0);
        std::vector<std::string> expected;
        Editor editors[] = {{"a", 3, 0}, {"b", 3, 0}};
        for (Editor& editor : editors)
            for (const std::string& line : editor.finish())
            {
                EXPECT_EQ(line.rfind("saved ", 0), 0u) << line;
                if (line.rfind("saved ", 0) == 0)
                    expected.push_back(line.substr(6));
            }
        std::sort(expected.begin(), expected.end());
        std::unique_ptr<CAppDataLocal> store(newLocal());
        const std::vector<std::string> stored = tokensOf(read(*store, "list", kAppDataTagList, true));
        EXPECT_EQ(stored, expected);
        lost += 6 - int(stored.size());
        struct stat st
        {
        };
        ASSERT_EQ(stat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(older.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    EXPECT_EQ(lost, 0);
    std::printf("[ upgrade race ] %d rounds of 2 x 3 edits: %d lost\n", rounds, lost);
}

namespace
{
// Where a program is: on PATH, or where Debian installs the administrator's tools (an ordinary account's
// PATH leaves out the sbin folders, where mkfs.vfat is); empty when it is nowhere.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders =
        std::string(path ? path : "/usr/local/bin:/usr/bin:/bin") + ":/usr/local/sbin:/usr/sbin:/sbin";
    for (size_t at = 0; at <= folders.size();)
    {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// Runs a program (found as findProgram finds it) and its arguments, quietly; true when it exits 0.
bool run(std::vector<std::string> args)
{
    args[0] = findProgram(args[0]);
    if (args[0].empty())
        return false;
    const pid_t child = fork();
    if (child == 0)
    {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FAT image mounted at a folder for the object's lifetime; why not, when it could not be.
class FatMount
{
public:
    FatMount(const std::string& image, const std::string& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        struct stat above
        {
        };
        if (findProgram("mkfs.vfat").empty())
            why = "mkfs.vfat (dosfstools) is missing";
        else if (findProgram("fusefat").empty())
            why = "fusefat is missing";
        else if (!run({"mkfs.vfat", "-C", image, "8192"}))
            why = "mkfs.vfat failed";
        else if (access("/dev/fuse", R_OK | W_OK) != 0)
            why = "this account may not use FUSE (/dev/fuse)";
        else if (!run({"fusefat", "-o", "rw+", image, folder}))
            why = "the FUSE mount of fusefat was refused";
        else if (stat(std::filesystem::path(folder).parent_path().c_str(), &above) != 0 ||
                 stat(folder.c_str(), &m_root) != 0 || m_root.st_dev == above.st_dev)
            why = "the FAT image did not appear at its folder";
        else
            mounted = true;
    }
    ~FatMount()
    {
        if (mounted)
            (void)run({"fusermount", "-u", m_folder});
    }
    bool mounted = false;
    std::string why;

private:
    std::string m_folder;
    struct stat m_root
    {
    };
};

} // namespace

// Every kind of save of a store whose folder is on a FAT file system, which keeps no modes (every file shows
// the mode the mount gives, and a change of mode fails or is not kept): a first write, its replacement, edits
// of a list under the lock (the lock file the store makes there, then the same file again), and items saved
// together; what a new store reads back is what was saved. The image is made with mkfs.vfat and mounted
// through the FUSE driver fusefat (no kernel FAT needed); the test says why it is skipped where either is
// missing or the mount is refused.
TEST_F(AppData, EverySaveKindIsSavedOnFatWhereNoModesAreKept)
{
    FatMount fat(home.temp.path + "/fat.img", home.config);
    if (!fat.mounted)
        GTEST_SKIP() << fat.why;
    {
        std::unique_ptr<CAppDataLocal> store(newLocal());
        EXPECT_EQ(errText(store->writeItem(CString("scheme"), bufferOf("one"), nullptr, kAppDataTagData)),
                  "");
        EXPECT_EQ(errText(store->writeItem(CString("scheme"), bufferOf("two"), nullptr, kAppDataTagData)),
                  "");
        for (const char* more : {"a", "b", "c"})
        {
            AppendEdit edit(more);
            CString keptAs;
            EXPECT_EQ(errText(store->editItem(CString("banks"), kAppDataTagList, edit, nullptr, keptAs)), "");
        }
        const CBuffer<uint8_t> first = bufferOf("x");
        const CBuffer<uint8_t> second = bufferOf("y");
        const CAppDataWrite items[] = {{CString("pair-1"), &first, kAppDataTagData},
                                       {CString("pair-2"), &second, kAppDataTagData}};
        EXPECT_EQ(errText(store->writeItems(items, 2, nullptr)), "");
    }
    std::unique_ptr<CAppDataLocal> after(newLocal());
    EXPECT_EQ(read(*after, "scheme", kAppDataTagData), "two");
    EXPECT_EQ(read(*after, "banks", kAppDataTagList), "abc");
    EXPECT_EQ(read(*after, "pair-1", kAppDataTagData), "x");
    EXPECT_EQ(read(*after, "pair-2", kAppDataTagData), "y");
    EXPECT_TRUE(
        std::filesystem::exists(home.config + "/Zekoran/Audio Plug-Ins/LMN-226/" + CAppData::kLockFileName));
}

// Processes editing one list are killed (SIGKILL) at random moments, again and again, while the others go on:
// every edit that was said to be saved is in the list, none is there twice, and nothing else is.
TEST_F(AppData, EditorsKilledAtRandomLoseNothingThatWasSaidSaved)
{
    const int rounds = fromEnvironment("ZEK_KILL_ROUNDS", 6);
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf(""), nullptr, kAppDataTagList));
    std::vector<std::string> said;
    std::vector<std::string> started;
    unsigned x = 7;
    int killed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        std::vector<std::unique_ptr<Editor>> editors;
        for (const char* who : {"a", "b", "c"})
        {
            const std::string name = who + std::to_string(round);
            started.push_back(name);
            editors.push_back(std::make_unique<Editor>(name, 40, 4));
        }
        x = x * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + (x >> 16) % 80));
        killed += kill(editors[(x >> 8) % 3]->pid, SIGKILL) == 0;
        for (auto& editor : editors)
            for (const std::string& line : editor->finish())
                if (line.rfind("saved ", 0) == 0)
                    said.push_back(line.substr(6));
    }
    const std::vector<std::string> stored = tokensOf(read(*store, "list", kAppDataTagList, true));
    EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end()) << "an edit recorded twice";
    for (const std::string& token : said)
        EXPECT_TRUE(std::binary_search(stored.begin(), stored.end(), token)) << token << " was lost";
    for (const std::string& token : stored)
        EXPECT_NE(std::find(started.begin(), started.end(), token.substr(0, token.find('-'))), started.end())
            << token;
    EXPECT_GT(killed, 0);
    std::printf("[ killed editors ] %d kills, %d edits said saved, %d stored\n", killed, int(said.size()),
                int(stored.size()));
}

// Removing an item: only while it holds what the caller merged elsewhere (a list that changed meanwhile
// stays), or whatever it holds when nothing is given; the name goes, never what a link there names; the cache
// forgets it and its listeners are told once.
TEST_F(AppData, AnItemIsRemovedOnlyWhileItHoldsWhatTheCallerExpects)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    CountingListener watcher;
    const CString name("banks.mine");
    CAppData::listenTo(watcher, store.get(), name);
    ASSERT_TRUE(store->writeData(name, bufferOf("one;two;"), nullptr, kAppDataTagList));
    bool removed = true;
    const CBuffer<uint8_t> older = bufferOf("one;");
    EXPECT_EQ(errText(store->removeItem(name, kAppDataTagList, &older, nullptr, removed)), "");
    EXPECT_FALSE(removed);
    EXPECT_EQ(read(*store, "banks.mine", kAppDataTagList, true), "one;two;");
    const CBuffer<uint8_t> merged = bufferOf("one;two;");
    int sender = 0;
    const int before = watcher.calls;
    EXPECT_EQ(errText(store->removeItem(name, kAppDataTagList, &merged, &sender, removed)), "");
    EXPECT_TRUE(removed);
    EXPECT_EQ(watcher.calls, before + 1);
    EXPECT_EQ(watcher.lastSender, &sender);
    EXPECT_FALSE(std::filesystem::exists(localFolder() + "banks.mine"));
    EXPECT_EQ(read(*store, "banks.mine", kAppDataTagList), "");
    EXPECT_EQ(errText(store->removeItem(name, kAppDataTagList, nullptr, nullptr, removed)), "");
    EXPECT_FALSE(removed);

    const std::string elsewhere = home.temp.path + "/kept";
    writeWholeFile(elsewhere, itemBlock("alst", "kept"));
    ASSERT_EQ(symlink(elsewhere.c_str(), (localFolder() + "banks.mine").c_str()), 0);
    EXPECT_EQ(errText(store->removeItem(name, kAppDataTagList, nullptr, nullptr, removed)), "");
    EXPECT_TRUE(removed);
    EXPECT_FALSE(std::filesystem::is_symlink(localFolder() + "banks.mine"));
    EXPECT_EQ(readWholeFile(elsewhere), itemBlock("alst", "kept"));
}

// A save's journal left by a kill while another process holds the lock: a read on a host's thread (an
// instance's start reading the default preset) answers at once what the journal holds, never waiting for the
// holder; an item written meanwhile keeps what was written, and the next write once the holder let go
// completes the journal: nothing is lost, and the journal is gone.
TEST_F(AppData, NeitherAReadNorAPlainWriteWaitsForTheLockAndALaterWriteCompletesTheJournal)
{
    leaveJournal(1);
    ASSERT_TRUE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
    FolderLockHolder holder(localFolder() + CAppData::kLockFileName);
    ASSERT_GT(holder.pid, 0);

    std::unique_ptr<CAppDataLocal> store(newLocal());
    console.clear();
    std::string name;
    std::string palette;
    std::chrono::steady_clock::duration took{};
    std::thread host(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            name = getString(*store, "name");
            palette = read(*store, "palette", kAppDataTagData);
            took = std::chrono::steady_clock::now() - start;
        });
    host.join();
    EXPECT_EQ(name, "Navy");
    EXPECT_EQ(palette, "navy");
    // A wait for the holder would take the whole lock wait.
    EXPECT_LT(took, std::chrono::milliseconds(CAppData::kLockWaitMs));
    int said = 0;
    for (const std::string& line : logLines())
        said += line.find("are completed by a later save") != std::string::npos;
    EXPECT_EQ(said, 1);

    // Written off the main thread while the holder keeps the lock (a plain write takes no lock, so it waits
    // for nobody, as the read did): this value stays.
    bool written = false;
    std::thread writer(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            written = store->writeData(CString("palette"), bufferOf("teal"), nullptr, kAppDataTagData);
            took = std::chrono::steady_clock::now() - start;
        });
    writer.join();
    ASSERT_TRUE(written);
    EXPECT_LT(took, std::chrono::milliseconds(CAppData::kLockWaitMs));
    EXPECT_TRUE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
    EXPECT_EQ(getString(*store, "name"), "Navy");
    ASSERT_TRUE(holder.letGo());
    ASSERT_TRUE(CAppData::setString(store.get(), CString("other"), CString("z"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(localFolder() + CAppData::kJournalFileName));
    // The same write with no journal left and no lock held, for the figure beside it.
    const auto clean = std::chrono::steady_clock::now();
    ASSERT_TRUE(store->writeData(CString("palette"), bufferOf("teal"), nullptr, kAppDataTagData));
    std::printf("[ lock-free write ] %.1f ms with a journal left and the lock held, %.1f ms without\n",
                std::chrono::duration<double, std::milli>(took).count(),
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clean).count());
    EXPECT_EQ(runProbe("read name"), "Navy");
    std::unique_ptr<CAppDataLocal> next(newLocal());
    EXPECT_EQ(read(*next, "palette", kAppDataTagData), "teal");
    EXPECT_EQ(getString(*next, "other"), "z");
}

// A read of an item held inside its file (as a worker reading a stored bank list of tens of megabytes is for
// a good part of a second) holds no other user of the store up: another thread looks at, reads and writes
// items meanwhile, the held item too; the held read then gives the file it opened, and is not kept, so later
// reads give the write. A large cached value is copied out with the mutex let go, and stays cached.
TEST_F(AppData, AReadUnderWayHoldsNoOtherUserOfTheStoreUp)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf("old"), nullptr, kAppDataTagList));
    ASSERT_TRUE(CAppData::setString(store.get(), CString("name"), CString("Navy"), nullptr));
    // The first read of the list's file waits until it is let go.
    struct Hold final : CFileReaderFaults
    {
        int fault(Step step, const CString& name) noexcept override
        {
            const std::string n = text(name);
            if (step != Step::kRead || n.size() < 4 || n.compare(n.size() - 4, 4, "list") != 0)
                return 0;
            std::unique_lock<std::mutex> lock(mutex);
            if (entered)
                return 0;
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            return 0;
        }
        void release()
        {
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    } hold;
    CFileReader::setFaults(&hold);
    std::string held;
    std::thread reader([&] { held = read(*store, "list", kAppDataTagList, true); });
    bool entered = false;
    {
        std::unique_lock<std::mutex> lock(hold.mutex);
        entered = hold.changed.wait_for(lock, std::chrono::milliseconds(kEventWaitMs),
                                        [&] { return hold.entered; });
    }
    EXPECT_TRUE(entered);
    std::string name;
    int64_t stamp = 0;
    bool written = false;
    auto others =
        std::async(std::launch::async,
                   [&]
                   {
                       stamp = store->itemStamp(CString("name"));
                       name = getString(*store, "name");
                       written = store->writeData(CString("list"), bufferOf("new"), nullptr, kAppDataTagList);
                   });
    const bool meanwhile =
        others.wait_for(std::chrono::milliseconds(kEventWaitMs)) == std::future_status::ready;
    hold.release();
    reader.join();
    others.wait();
    CFileReader::setFaults(nullptr);
    EXPECT_TRUE(meanwhile) << "the other thread waited for the held read";
    EXPECT_NE(stamp, 0);
    EXPECT_EQ(name, "Navy");
    EXPECT_TRUE(written);
    EXPECT_EQ(held, "old");
    EXPECT_EQ(read(*store, "list", kAppDataTagList), "new");
    std::unique_ptr<CAppDataLocal> next(newLocal());
    EXPECT_EQ(read(*next, "list", kAppDataTagList), "new");
    // A large value is copied out of the cache with the mutex let go and stays cached: read again after its
    // file went behind the store's back, it is still there.
    const std::string big(3 << 20, 'b');
    ASSERT_TRUE(store->writeData(CString("big"), bufferOf(big), nullptr, kAppDataTagList));
    EXPECT_EQ(read(*store, "big", kAppDataTagList), big);
    ASSERT_TRUE(std::filesystem::remove(localFolder() + "big"));
    EXPECT_EQ(read(*store, "big", kAppDataTagList), big);
}

namespace
{
// How a kept edit of the tests ended (the store deletes the edit itself).
struct KeptOutcome
{
    std::atomic<bool> ended{false}; // set last: the other fields hold once it is seen
    bool saved = false;
    bool waited = false;
    std::string reason;
};

// Replaces the first "remove" in the list item with "add", under the lock, as a view's kept edit would.
class ListKeptEdit final : public CAppDataKeptEdit
{
public:
    ListKeptEdit(std::string remove, std::string add, std::shared_ptr<KeptOutcome> outcome, int slowMs = 0)
        : m_change(std::move(remove), std::move(add), slowMs), m_outcome(std::move(outcome))
    {
    }
    CErrorRecord* perform(CAppData& store, int32_t waitMs, bool& busy) noexcept override
    {
        CString keptAs;
        return store.editItem(CString("list"), kAppDataTagList, m_change, nullptr, keptAs, waitMs, busy);
    }
    CErrorRecord* ended(CAppData&, CErrorRecord* reason, bool waited) noexcept override
    {
        m_outcome->saved = reason == nullptr;
        m_outcome->waited = waited;
        m_outcome->reason = errText(reason);
        m_outcome->ended = true;
        return reason;
    }
    CString refusedText() const noexcept override { return CString("The test list could not be saved."); }

private:
    struct Change final : CAppDataEdit
    {
        Change(std::string r, std::string a, int slow) : remove(std::move(r)), add(std::move(a)), slowMs(slow)
        {
        }
        CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead, bool&) noexcept override
        {
            // A large list takes its time to write: the store's lock is held meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
            std::string now = bytesOf(bytes);
            const size_t at = remove.empty() ? std::string::npos : now.find(remove);
            if (at != std::string::npos)
                now.erase(at, remove.size());
            bytes = bufferOf(now + add);
            return nullptr;
        }
        std::string remove;
        std::string add;
        int slowMs;
    };
    Change m_change;
    std::shared_ptr<KeptOutcome> m_outcome;
};

// A user of the item "list" (an instance's parameter, say): how often it was told, and how often off the
// thread that made it (the main thread).
struct ListUser final : CAppDataListener<ListUser>
{
    void onUpdate(CUpdateData*) noexcept override
    {
        ++calls;
        offMain += !pthread_equal(pthread_self(), main);
    }
    ~ListUser() override { setNotifier(nullptr, 0); }
    pthread_t main = pthread_self();
    std::atomic<int> calls{0};
    std::atomic<int> offMain{0};
};

// An open editor as the stores see it: the refusals it was given.
struct ViewProbe final : CAppDataViewListener
{
    void keptEditRefused(const CString& text, CErrorRecord* reason) noexcept override
    {
        shown.push_back(zek::test::text(text) + "|" + errText(reason));
        freeError(reason);
    }
    std::vector<std::string> shown;
};
} // namespace

// An edit kept by an editor: held on every try but the one its store's end makes on the thread that kept it,
// which refuses it. Its end says the refusal through the stores' path for failed saves too, as the scheme's
// save does, and tells whether its view was let go first.
class EditAtExit final : public CAppDataKeptEdit
{
public:
    explicit EditAtExit(std::shared_ptr<KeptOutcome> outcome) : m_outcome(std::move(outcome)) {}
    CErrorRecord* perform(CAppData&, int32_t, bool& busy) noexcept override
    {
        busy = !pthread_equal(pthread_self(), m_keeper) || m_tries++ == 0;
        return makeError(nullptr, ZEK_HERE, CString::empty, busy ? "held" : "refused at the end");
    }
    void leave() noexcept override { m_left = true; }
    CErrorRecord* ended(CAppData&, CErrorRecord* reason, bool waited) noexcept override
    {
        m_outcome->saved = reason == nullptr;
        m_outcome->waited = waited && m_left; // let go of its view before its end
        m_outcome->reason = errText(reason);
        CAppData::saveFailed(CString("The test setting applies until the next start."),
                             makeError(nullptr, ZEK_HERE, CString::empty, "refused at the end"));
        m_outcome->ended = true;
        return reason;
    }
    CString refusedText() const noexcept override { return CString("The test list could not be saved."); }

private:
    std::shared_ptr<KeptOutcome> m_outcome;
    pthread_t m_keeper = pthread_self();
    int m_tries = 0;
    bool m_left = false;
};

// The stores' one path for failed saves as an open editor installs it: what it was told.
struct ReportProbe final : CAppDataSaveReport
{
    void saveFailed(const CString& text, CErrorRecord* reason) noexcept override
    {
        told.push_back(zek::test::text(text));
        freeError(reason);
    }
    std::vector<std::string> told;
};

// Another process holds the lock 3 s: a bank deleted, then a second change, then the editor goes 0.5 s
// later, and with it the main loop (a host runs ours only while an editor is open). The store keeps both,
// oldest first, and saves them once the holder lets go, while the host runs on with no editor, with no
// refusal for anyone; the item's users are told on the main thread once a loop runs again. The same with the
// host quitting 0.5 s after the delete: the stores' end waits for the holder.
TEST_F(AppData, AKeptEditOutlivesItsEditorAndIsSavedWhenTheHolderLetsGo)
{
    for (const bool quit : {false, true})
    {
        SCOPED_TRACE(quit);
        std::unique_ptr<CAppDataLocal> store(newLocal());
        ASSERT_TRUE(store->writeData(CString("list"), bufferOf("a;b;"), nullptr, kAppDataTagList));
        ViewProbe editor;
        CAppData::attachView(editor);
        ListUser user;
        CAppData::listenTo(user, store.get(), CString("list"));
        FolderLockHolder holder(localFolder() + CAppData::kLockFileName);
        ASSERT_GT(holder.pid, 0);
        const auto held = std::chrono::steady_clock::now();
        auto deleted = std::make_shared<KeptOutcome>();
        auto added = std::make_shared<KeptOutcome>();
        EXPECT_TRUE(store->keepEdit(new ListKeptEdit("b;", "", deleted)));
        EXPECT_TRUE(store->keepEdit(new ListKeptEdit("", "c;", added)));
        EXPECT_EQ(store->keptEditCount(), 2);
        runUntil([] { return false; }, 500);
        CAppData::detachView(editor);
        loop.detach();
        std::thread letGo(
            [&]
            {
                std::this_thread::sleep_until(held + std::chrono::seconds(3));
                EXPECT_TRUE(holder.letGo());
            });
        if (quit)
            store.reset(); // the module's unload: its stores end
        else
        {
            // The file itself changes, with no loop running and the store still there.
            EXPECT_TRUE(waitFor([&] { return storedList() == "a;c;"; }));
            EXPECT_TRUE(waitFor([&] { return added->ended.load(); }));
            EXPECT_EQ(user.calls, 0);
        }
        letGo.join();
        loop.attach();
        // The next editor's loop: the item's users hear of the writes there.
        if (!quit)
        {
            EXPECT_TRUE(runUntil([&] { return user.calls >= 1; }, kEventWaitMs));
        }
        EXPECT_EQ(user.offMain, 0);
        CAppData::listenTo(user, nullptr, CString("list"));
        // A machine so loaded that the tries came after the edits' time sees them refused instead.
        if (!deleted->saved && std::chrono::steady_clock::now() - held >= std::chrono::seconds(5))
            continue;
        EXPECT_TRUE(deleted->ended && deleted->saved && deleted->waited) << deleted->reason;
        EXPECT_TRUE(added->ended && added->saved) << added->reason;
        EXPECT_EQ(runProbe("read-list list"), "a;c;");
        EXPECT_TRUE(editor.shown.empty());
        if (store)
        {
            EXPECT_EQ(store->keptEditCount(), 0);
        }
        store.reset();
    }
}

// Held 6 s, or held by a stopped process: the kept edit is refused after its 5 s with the holder named,
// logged, and given to the next editor attached (none was open); the list stays as it was.
TEST_F(AppData, AKeptEditHeldPastItsTimeIsRefusedAndShownInTheNextEditor)
{
    // stop: the holder is a stopped process; noLoop: the editor that kept it closed (no main loop runs).
    for (const auto& [stop, noLoop] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}})
    {
        SCOPED_TRACE(testing::Message() << "stop " << stop << ", no loop " << noLoop);
        std::unique_ptr<CAppDataLocal> store(newLocal());
        ASSERT_TRUE(store->writeData(CString("list"), bufferOf("a;b;"), nullptr, kAppDataTagList));
        FolderLockHolder holder(localFolder() + CAppData::kLockFileName);
        ASSERT_GT(holder.pid, 0);
        if (stop)
        {
            ASSERT_EQ(kill(holder.pid, SIGSTOP), 0);
        }
        console.clear();
        auto deleted = std::make_shared<KeptOutcome>();
        const auto kept = std::chrono::steady_clock::now();
        EXPECT_TRUE(store->keepEdit(new ListKeptEdit("b;", "", deleted)));
        if (noLoop)
        {
            loop.detach();
            EXPECT_TRUE(
                waitFor([&] { return deleted->ended.load(); }, CAppData::kLockRetryMs + kEventWaitMs));
            loop.attach(); // the next editor opens
        }
        else
        {
            EXPECT_TRUE(
                runUntil([&] { return deleted->ended.load(); }, CAppData::kLockRetryMs + kEventWaitMs));
        }
        EXPECT_GE(std::chrono::steady_clock::now() - kept, std::chrono::milliseconds(CAppData::kLockRetryMs));
        EXPECT_FALSE(deleted->saved);
        const std::string holderNamed = "is held by process " + std::to_string(holder.pid);
        EXPECT_NE(deleted->reason.find(holderNamed), std::string::npos) << deleted->reason;
        bool logged = false;
        for (const std::string& line : logLines())
            logged = logged || (line.find("The test list could not be saved.") != std::string::npos &&
                                line.find(holderNamed) != std::string::npos);
        EXPECT_TRUE(logged);
        EXPECT_EQ(store->keptEditCount(), 0);

        ViewProbe next;
        CAppData::attachView(next);
        ASSERT_EQ(next.shown.size(), 1u);
        EXPECT_EQ(next.shown[0].rfind("The test list could not be saved.|", 0), 0u) << next.shown[0];
        EXPECT_NE(next.shown[0].find(holderNamed), std::string::npos) << next.shown[0];
        CAppData::detachView(next);
        ViewProbe later;
        CAppData::attachView(later);
        EXPECT_TRUE(later.shown.empty());
        CAppData::detachView(later);
        if (stop)
        {
            ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
        }
        EXPECT_TRUE(holder.letGo());
        EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "a;b;");
    }
}

// The host quits (exit, or the module's unload) with an editor open and an edit kept: the edit ends before
// anything it may tell is gone, and tells no window: its view let go first, the editor's view detached, the
// failed-save path only logging. The refusal is logged, and no later editor is given it.
TEST_F(AppData, AtExitAKeptEditEndsWithoutTellingAnyWindow)
{
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ViewProbe editor;
    CAppData::attachView(editor);
    ReportProbe report;
    CAppData::resetNotWritableNotice();
    CAppData::installSaveReport(&report);
    console.clear();
    auto outcome = std::make_shared<KeptOutcome>();
    EXPECT_TRUE(store->keepEdit(new EditAtExit(outcome)));
    EXPECT_EQ(store->keptEditCount(), 1);
    CAppData::finishKeptEdits();
    EXPECT_TRUE(outcome->ended);
    EXPECT_FALSE(outcome->saved);
    EXPECT_TRUE(outcome->waited) << "the view was not let go before the end";
    EXPECT_NE(outcome->reason.find("refused at the end"), std::string::npos) << outcome->reason;
    EXPECT_EQ(store->keptEditCount(), 0);
    EXPECT_TRUE(editor.shown.empty());
    EXPECT_EQ(report.told, std::vector<std::string>{});
    bool logged = false;
    for (const std::string& line : logLines())
        logged = logged || line.find("The test list could not be saved.") != std::string::npos;
    EXPECT_TRUE(logged);
    ViewProbe next;
    CAppData::attachView(next);
    EXPECT_TRUE(next.shown.empty());
    CAppData::detachView(next);
    CAppData::detachView(editor);
    CAppData::installSaveReport(nullptr);
}

// A host forks children 40 ms apart while an edit is kept: before the holder lets go, and while the worker
// writes it into a list near the bank list's ceiling (the store's lock and its own held meanwhile). Each
// child ends as the module's exit handlers end it (the kept edits finished, the stores let go) at once, and
// writes nothing of the parent's: the bank added is stored once, by the parent, which is told it was saved.
TEST_F(AppData, AForkedChildNeitherPerformsNorWaitsForTheParentsKeptEdits)
{
    if (ZEK_TSAN_BUILD)
        GTEST_SKIP()
            << "ThreadSanitizer counts the parent's threads as the forked child's own and reports them "
               "leaked at the child's exit (the address sanitizer's build runs this test)";
    // Near the bank list's ceiling (16 MiB): letters that pack as a list of names does, with no ';' in them.
    std::string large(15 * 1024 * 1024, 'a');
    uint32_t seed = 12345;
    for (char& c : large)
    {
        seed = seed * 1103515245u + 12345u;
        c = char('a' + (seed >> 16) % 26);
    }
    large += ';';
    std::unique_ptr<CAppDataLocal> store(newLocal());
    ASSERT_TRUE(store->writeData(CString("list"), bufferOf(large), nullptr, kAppDataTagList));
    FolderLockHolder holder(localFolder() + CAppData::kLockFileName);
    ASSERT_GT(holder.pid, 0);
    auto added = std::make_shared<KeptOutcome>();
    EXPECT_TRUE(store->keepEdit(new ListKeptEdit("", "b;", added)));
    const auto held = std::chrono::steady_clock::now();
    bool letGo = false;
    std::vector<pid_t> children;
    int duringWrite = 0;
    for (int i = 0; i < 60; ++i)
    {
        if (!letGo && std::chrono::steady_clock::now() - held >= std::chrono::milliseconds(300))
        {
            EXPECT_TRUE(holder.letGo());
            letGo = true;
        }
        duringWrite += letGo && !added->ended.load();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // What shutdownAppDataStores does in a child: the kept edits are the parent's, the stores let go.
            CAppData::finishKeptEdits();
            (void)store.release();
            _exit(0);
        }
        children.push_back(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    if (!letGo)
    {
        EXPECT_TRUE(holder.letGo());
    }
    std::printf("[ fork burst ] %d of %zu children forked after the lock was let go, before the edit ended\n",
                duringWrite, children.size());
    // One bound for them all: a child that waits for the parent's edits never ends.
    std::vector<bool> reaped(children.size(), false);
    int ended = 0;
    int left = int(children.size());
    (void)waitFor(
        [&]
        {
            for (size_t i = 0; i < children.size(); ++i)
            {
                int status = -1;
                if (!reaped[i] && waitpid(children[i], &status, WNOHANG) == children[i])
                {
                    reaped[i] = true;
                    --left;
                    ended += WIFEXITED(status) && WEXITSTATUS(status) == 0;
                }
            }
            return left == 0;
        });
    for (size_t i = 0; i < children.size(); ++i)
        if (!reaped[i])
        {
            kill(children[i], SIGKILL);
            (void)waitpid(children[i], nullptr, 0);
        }
    EXPECT_EQ(ended, int(children.size()));
    EXPECT_TRUE(waitFor([&] { return added->ended.load(); }, CAppData::kLockRetryMs + kEventWaitMs));
    EXPECT_TRUE(added->saved) << added->reason;
    const std::string stored = storedList(large.size() + 64);
    EXPECT_EQ(stored.size(), large.size() + 2) << "the bank stored once";
    EXPECT_TRUE(stored == large + "b;") << "the list as the parent's edit left it";
    EXPECT_EQ(store->keptEditCount(), 0);
}

// U2 of a shared group: the configuration folder is the user's but a colleague's group may write it, and the
// colleague put a settings folder of its own in place of the user's. The user's store reads nothing of it
// (its items read as the factory settings), saves nothing, and names both folders with the way out of the
// first: chmod go-w for the configuration folder; once that is done, mv for the planted one. Moved away as
// told, the user's own settings come back.
TEST_F(AppData, APlantedSettingsFolderIsNotRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root (a folder of another account)";
    const uid_t colleague = 5678;
    const gid_t shared = 7000;
    const std::string planted = home.config + "/Zekoran";
    std::string factory;
    {
        std::unique_ptr<CAppDataLocal> store(newLocal());
        factory = getString(*store, "services-default");
        ASSERT_TRUE(store->writeData(CString("list"), bufferOf("theirs"), nullptr, kAppDataTagList));
        ASSERT_TRUE(
            CAppData::setString(store.get(), CString("services-default"), CString("theirs"), nullptr));
    }
    ASSERT_NE(factory, "theirs");
    ASSERT_EQ(rename(planted.c_str(), (planted + ".theirs").c_str()), 0);
    {
        std::unique_ptr<CAppDataLocal> store(newLocal());
        ASSERT_TRUE(store->writeData(CString("list"), bufferOf("mine"), nullptr, kAppDataTagList));
    }
    ASSERT_EQ(rename(planted.c_str(), (planted + ".mine").c_str()), 0);
    chownTree(planted + ".theirs", colleague);
    ASSERT_EQ(rename((planted + ".theirs").c_str(), planted.c_str()), 0);
    ASSERT_EQ(chown(home.config.c_str(), 0, shared), 0);
    ASSERT_EQ(chmod(home.config.c_str(), 02775), 0);
    test::FakeAccounts accounts;
    accounts.accounts = {{0, 0, "root"}, {colleague, shared, "colleague"}};
    accounts.groups = {{0, {}}, {shared, {"root"}}};
    CFolderPolicy::useAccounts(&accounts);
    const std::string chmodOut = "chmod go-w '" + home.config + "/'";
    const std::string mvOut = "mv '" + planted + "' '" + planted + ".moved'";
    for (const bool writeBits : {true, false})
    {
        SCOPED_TRACE(writeBits);
        if (!writeBits)
        {
            ASSERT_EQ(chmod(home.config.c_str(), 0755), 0);
        }
        CAppData::resetNotWritableNotice();
        std::unique_ptr<CAppDataLocal> store(newLocal());
        EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "");
        EXPECT_EQ(getString(*store, "services-default"), factory);
        const std::string notice = text(CAppData::notWritableNotice());
        EXPECT_NE(notice.find("the factory settings are used"), std::string::npos) << notice;
        EXPECT_NE(notice.find("'" + planted + "/' belongs to colleague"), std::string::npos) << notice;
        EXPECT_EQ(notice.find(chmodOut) != std::string::npos, writeBits) << notice;
        EXPECT_EQ(notice.find(mvOut) != std::string::npos, !writeBits) << notice;
        const std::string said =
            takeErrText(store->writeItem(CString("list"), bufferOf("new"), nullptr, kAppDataTagList));
        EXPECT_NE(said.find("Not saved"), std::string::npos) << said;
        EXPECT_NE(said.find(writeBits ? chmodOut : mvOut), std::string::npos) << said;
    }
    EXPECT_EQ(readWholeFile(planted + "/Audio Plug-Ins/LMN-226/list").find("new"), std::string::npos);
    // The way out, as the message says it; then the user's own folder back in its place.
    ASSERT_EQ(rename(planted.c_str(), (planted + ".moved").c_str()), 0);
    ASSERT_EQ(rename((planted + ".mine").c_str(), planted.c_str()), 0);
    {
        std::unique_ptr<CAppDataLocal> store(newLocal());
        EXPECT_EQ(read(*store, "list", kAppDataTagList, true), "mine");
        EXPECT_EQ(takeErrText(store->writeItem(CString("list"), bufferOf("again"), nullptr, kAppDataTagList)),
                  "");
    }
    CFolderPolicy::useAccounts(nullptr);
    CAppData::resetNotWritableNotice();
}

// S4: with 200,000 accounts and group-writable folders of the account's private group (umask 002), a save
// judges its folders as one without them: the accounts are listed once, for the first, not for every save.
// Prints the mean save time beside folders without the group write bit.
TEST_F(AppData, ManyAccountsAreListedOnceNotForEverySave)
{
    {
        std::unique_ptr<CAppDataLocal> made(newLocal());
        ASSERT_TRUE(made->writeData(CString("list"), bufferOf("a"), nullptr, kAppDataTagList));
    }
    test::FakeAccounts accounts;
    accounts.accounts.push_back({geteuid(), getegid(), "me"});
    accounts.groups.push_back({getegid(), {}});
    accounts.addMany(600000, 200000);
    CFolderPolicy::useAccounts(&accounts);
    const std::string folders[] = {home.config, home.config + "/Zekoran",
                                   home.config + "/Zekoran/Audio Plug-Ins", localFolder()};
    constexpr int kSaves = 40;
    double mean[2] = {};
    int listed[2] = {};
    for (const mode_t mode : {mode_t(0755), mode_t(0775)})
    {
        for (const std::string& folder : folders)
            ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        std::unique_ptr<CAppDataLocal> store(newLocal());
        EXPECT_EQ(takeErrText(store->writeItem(CString("list"), bufferOf("first"), nullptr, kAppDataTagList)),
                  "");
        const int before = accounts.listings;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSaves; ++i)
            EXPECT_EQ(takeErrText(store->writeItem(CString("list"), bufferOf(std::to_string(i)), nullptr,
                                                   kAppDataTagList)),
                      "");
        const int at = mode == 0775;
        mean[at] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
            kSaves;
        listed[at] = accounts.listings - before;
    }
    EXPECT_EQ(listed[0], 0);
    EXPECT_EQ(listed[1], 0);
    std::printf(
        "[ accounts ] 200,000 accounts: a save %.2f ms with group-writable folders, %.2f ms without\n",
        mean[1], mean[0]);
    for (const std::string& folder : folders)
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    CFolderPolicy::useAccounts(nullptr);
}
