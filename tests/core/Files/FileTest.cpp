// Files: names, reads and writes with their error messages, size and position, truncation, hand-over,
// safe replacement, locks (also against a second process), and data-set saves.
#include "CDataSet.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CResourceReader.h"
#include "EventWait.h"
#include "FixedLocations.h"
#include "RecordText.h"
#include "StreamTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zek;
using namespace zek::test;

namespace
{

// Tests load files by name: the resource reader's file fallback is on while one of these lives.
struct CResourceReaderFallback
{
    CResourceReaderFallback() { CResourceReader::setFileFallback(true); }
    ~CResourceReaderFallback() { CResourceReader::setFileFallback(false); }
};

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string dir = ::testing::TempDir() + "zek-files-XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    void put(const std::string& name, const std::string& text) const
    {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::string get(const std::string& name) const
    {
        FILE* f = std::fopen(path(name).c_str(), "rb");
        if (!f)
            return "<missing>";
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
        return text;
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(m_dir.c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_dir;
};

TEST_F(FileTest, ReadsAndTheirErrors)
{
    put("data.bin", "0123456789");
    CFileReader in;
    ASSERT_EQ(firstLine(in.open(CString(path("data.bin").c_str()), false)), "");
    char b[16] = {};
    EXPECT_EQ(firstLine(in.read(b, 0)), "");
    ASSERT_EQ(firstLine(in.skip(6)), "");
    int64_t size = 0, pos = 0;
    ASSERT_EQ(firstLine(in.getSize(size)), "");
    ASSERT_EQ(firstLine(in.getPosition(pos)), "");
    EXPECT_EQ(size, 10);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(firstLine(in.read(b, 10)),
              "Unable to read from file '" + path("data.bin") + "' (required 10 bytes, read 4 bytes).");
    ASSERT_EQ(firstLine(in.setPosition(6)), "");
    int32_t count = 10;
    ASSERT_EQ(firstLine(in.readPart(b, count)), "");
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(b, 4), "6789");
    count = 10;
    ASSERT_EQ(firstLine(in.readPart(b, count)), "");
    EXPECT_EQ(count, 0);
    // Skipping past the end is allowed; the next read finds nothing.
    ASSERT_EQ(firstLine(in.skip(100)), "");
    EXPECT_EQ(firstLine(in.read(b, 1)),
              "Unable to read from file '" + path("data.bin") + "' (required 1 bytes, read 0 bytes).");
    EXPECT_EQ(firstLine(in.skip(-1000)),
              "Unable to increment file's '" + path("data.bin") + "' position by -1000 (error 22).");
    EXPECT_EQ(firstLine(in.setPosition(-5)),
              "Unable to set file's '" + path("data.bin") + "' position to -5 (error 22).");
}

TEST_F(FileTest, OpenErrorsAndNames)
{
    CFileReader in;
    std::string missing = path("nothing/here.bin");
    EXPECT_EQ(firstLine(in.open(CString(missing.c_str()), false)),
              "Unable to open file '" + missing + "' for reading (error 2).");
    EXPECT_EQ(in.descriptor(), -1);
    EXPECT_TRUE(in.fileName().equalsChars(missing.c_str()));
    CFileWriter out;
    EXPECT_EQ(firstLine(out.open(CString(missing.c_str()), false)),
              "Unable to open file '" + missing + "' for rewriting (error 2).");
    EXPECT_EQ(firstLine(out.open(CString(missing.c_str()), true)),
              "Unable to open file '" + missing + "' for appending (error 2).");

    // Backslashes become slashes, in the stored name and the opened path.
    mkdir(path("a").c_str(), 0755);
    put("a/b.dat", "x");
    std::string backslashed = m_dir + "\\a\\b.dat";
    ASSERT_EQ(firstLine(in.open(CString(backslashed.c_str()), false)), "");
    EXPECT_TRUE(in.fileName().equalsChars(path("a/b.dat").c_str()));
    // Closing a closed object succeeds and clears the name.
    EXPECT_EQ(firstLine(in.close()), "");
    EXPECT_EQ(firstLine(in.close()), "");
    EXPECT_TRUE(in.fileName().isEmpty());
}

TEST_F(FileTest, StandardStreams)
{
    const char32_t star[] = {'*', 0};
    struct Case
    {
        CString name;
        bool writer;
        int fd;
        const char* stored;
    } cases[] = {
        {CString("*"), true, 1, "stdout"},
        {CString("*e"), true, 2, "stderr"},
        {CString("*"), false, 0, "stdin"},
        {CString(star), false, 0, "stdin"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The object owns the descriptor and closes it: keep a copy to put back.
        int saved = dup(c.fd);
        {
            CFileReader in;
            CFileWriter out;
            CFileBase& file = c.writer ? static_cast<CFileBase&>(out) : static_cast<CFileBase&>(in);
            ASSERT_EQ(firstLine(c.writer ? out.open(c.name, false) : in.open(c.name, false)), "");
            EXPECT_EQ(file.descriptor(), c.fd);
            EXPECT_TRUE(file.fileName().equalsChars(c.stored));
        }
        dup2(saved, c.fd);
        close(saved);
    }
}

TEST_F(FileTest, PlatformErrorsCarryErrno)
{
    CFileWriter full;
    ASSERT_EQ(firstLine(full.open(CString("/dev/full"), false)), "");
    EXPECT_EQ(firstLine(full.write("x", 1)), "Unable to write to file '/dev/full' (error 28).");

    // Standard streams on pipes: no position, no size, nothing to force to storage.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int savedIn = dup(0);
    int savedOut = dup(1);
    dup2(fds[0], 0);
    dup2(fds[1], 1);
    {
        CFileReader in;
        ASSERT_EQ(firstLine(in.open(CString("*"), false)), "");
        int64_t v = 0;
        EXPECT_EQ(firstLine(in.getPosition(v)), "Unable to get file's 'stdin' position (error 29).");
        EXPECT_EQ(firstLine(in.getSize(v)), "Unable to get file's 'stdin' size (error 29).");
        CFileWriter out;
        ASSERT_EQ(firstLine(out.open(CString("*"), false)), "");
        ASSERT_EQ(firstLine(out.write("abc", 3)), "");
        EXPECT_EQ(firstLine(out.flush()), "Unable to flush data to file 'stdout' (error 22).");
        // A pipe delivers what it has: a short read is ReadBeyondEnd.
        char b[8];
        EXPECT_EQ(firstLine(in.read(b, 8)),
                  "Unable to read from file 'stdin' (required 8 bytes, read 3 bytes).");
    }
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(FileTest, WritesAppendsAndTruncation)
{
    std::string name = path("out.txt");
    {
        CFileWriter out;
        ASSERT_EQ(firstLine(out.open(CString(name.c_str()), false)), "");
        ASSERT_EQ(firstLine(out.write("hello world", 11)), "");
        ASSERT_EQ(firstLine(out.write("", 0)), "");
        ASSERT_EQ(firstLine(out.flush()), "");
        ASSERT_EQ(firstLine(out.setPosition(5)), "");
        ASSERT_EQ(firstLine(out.truncate()), "");
    }
    EXPECT_EQ(get("out.txt"), "hello");
    {
        CFileWriter out;
        ASSERT_EQ(firstLine(out.open(CString(name.c_str()), true)), "");
        ASSERT_EQ(firstLine(out.write("!", 1)), "");
    }
    EXPECT_EQ(get("out.txt"), "hello!");

    CFileReader in;
    ASSERT_EQ(firstLine(in.open(CString(name.c_str()), false)), "");
    EXPECT_EQ(firstLine(in.truncate()), "Unable to truncate file '" + name + "' - file is not writable.");
    EXPECT_EQ(get("out.txt"), "hello!");
}

TEST_F(FileTest, InheritMovesDescriptorAndLock)
{
    std::string name = path("shared.txt");
    put("shared.txt", "old contents");
    CFileReader in;
    CFileWriter out;
    EXPECT_EQ(firstLine(out.inherit(in)), "Unable to inherit file - file not open.");
    ASSERT_EQ(firstLine(in.open(CString(name.c_str()), false)), "");
    EXPECT_EQ(firstLine(out.inherit(in)), "Unable to inherit file '" + name + "' - file is not writable.");

    ASSERT_EQ(firstLine(in.open(CString(name.c_str()), true)), "");
    bool locked = false;
    ASSERT_EQ(firstLine(in.lock(locked, 1000, 10)), "");
    ASSERT_TRUE(locked);
    char b[3];
    ASSERT_EQ(firstLine(in.read(b, 3)), "");
    ASSERT_EQ(firstLine(out.inherit(in)), "");
    EXPECT_EQ(in.descriptor(), -1);
    EXPECT_TRUE(in.fileName().isEmpty());
    EXPECT_TRUE(out.isLocked());
    int64_t pos = -1;
    ASSERT_EQ(firstLine(out.getPosition(pos)), "");
    EXPECT_EQ(pos, 0);
    ASSERT_EQ(firstLine(out.write("new", 3)), "");
    ASSERT_EQ(firstLine(out.truncate()), "");
    EXPECT_EQ(firstLine(in.close()), "");
    EXPECT_EQ(firstLine(out.close()), "");
    EXPECT_FALSE(out.isLocked());
    EXPECT_EQ(get("shared.txt"), "new");
}

TEST_F(FileTest, LockKeepsThePositionAndNeedsWriting)
{
    std::string name = path("lock.bin");
    put("lock.bin", std::string(2000, 'x'));
    CFileReader in;
    ASSERT_EQ(firstLine(in.open(CString(name.c_str()), false)), "");
    bool locked = true;
    EXPECT_EQ(firstLine(in.lock(locked)), "Unable to lock file '" + name + "' (error 9).");
    EXPECT_FALSE(locked);

    ASSERT_EQ(firstLine(in.open(CString(name.c_str()), true)), "");
    ASSERT_EQ(firstLine(in.setPosition(1000)), "");
    ASSERT_EQ(firstLine(in.lock(locked)), "");
    EXPECT_TRUE(locked);
    int64_t pos = 0;
    ASSERT_EQ(firstLine(in.getPosition(pos)), "");
    EXPECT_EQ(pos, 1000);
}

// A second process holds the lock until it is told to let go (a byte on its pipe) or killed.
class LockHolder
{
public:
    explicit LockHolder(const std::string& name)
    {
        int ready[2], release[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release), 0);
        m_pid = fork();
        if (m_pid == 0)
        {
            int fd = open(name.c_str(), O_RDWR);
            char c = (fd >= 0 && lockf(fd, F_LOCK, 0) == 0) ? 'L' : 'E';
            if (write(ready[1], &c, 1) != 1)
                _exit(1);
            if (read(release[0], &c, 1) < 0)
                _exit(1);
            lockf(fd, F_ULOCK, 0);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'L');
        close(ready[0]);
    }
    void letGo()
    {
        if (m_release >= 0)
        {
            EXPECT_EQ(write(m_release, "x", 1), 1);
            close(m_release);
            m_release = -1;
        }
    }
    ~LockHolder()
    {
        letGo();
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
};

TEST_F(FileTest, LockAgainstAnotherProcess)
{
    std::string name = path("locked.bin");
    put("locked.bin", "data");
    CFileReader in;
    ASSERT_EQ(firstLine(in.open(CString(name.c_str()), true)), "");
    {
        LockHolder holder(name);
        bool locked = true;
        EXPECT_EQ(firstLine(in.lock(locked, 0, 10)), "");
        EXPECT_FALSE(locked);

        auto start = std::chrono::steady_clock::now();
        locked = true;
        EXPECT_EQ(firstLine(in.lock(locked, 1500, 10)), "Lock wait timeout after 1.500 seconds.");
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(locked);
        EXPECT_GE(waited, 1.5);
        EXPECT_LT(waited, 1.5 + test::kEventWaitMs / 1000.0);

        // Waiting for ever: the other process lets go a little later.
        std::thread release(
            [&holder]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                holder.letGo();
            });
        EXPECT_EQ(firstLine(in.lock(locked, -1, 5)), "");
        release.join();
        EXPECT_TRUE(locked);
    }
    // Our lock now keeps a third process out until we close.
    pid_t child = fork();
    if (child == 0)
    {
        int fd = open(name.c_str(), O_RDWR);
        _exit(lockf(fd, F_TLOCK, 0) == 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(firstLine(in.close()), "");
}

TEST_F(FileTest, LockWaitTimeoutText)
{
    std::string name = path("t.bin");
    put("t.bin", "x");
    CFileReader in;
    ASSERT_EQ(firstLine(in.open(CString(name.c_str()), true)), "");
    LockHolder holder(name);
    bool locked = true;
    EXPECT_EQ(firstLine(in.lock(locked, 1, 0)), "Lock wait timeout after 0.001 seconds.");
    EXPECT_EQ(firstLine(in.lock(locked, 25, 0)), "Lock wait timeout after 0.025 seconds.");
}

TEST_F(FileTest, ReplaceKeepsTheOldFileUntilCommitted)
{
    std::string name = path("settings.dat");
    put("settings.dat", "good old data");
    chmod(name.c_str(), 0600);
    {
        CFileWriter out;
        ASSERT_EQ(firstLine(out.openReplace(CString(name.c_str()))), "");
        EXPECT_TRUE(out.fileName().equalsChars(name.c_str()));
        ASSERT_EQ(firstLine(out.write("half", 4)), "");
        EXPECT_EQ(get("settings.dat"), "good old data");
        // Abandoned: destroyed without a commit.
    }
    EXPECT_EQ(get("settings.dat"), "good old data");
    EXPECT_EQ(entries(), (std::vector<std::string>{"settings.dat"}));
    {
        CFileWriter out;
        ASSERT_EQ(firstLine(out.openReplace(CString(name.c_str()))), "");
        ASSERT_EQ(firstLine(out.write("new data", 8)), "");
        ASSERT_EQ(firstLine(out.commitReplace()), "");
        EXPECT_EQ(out.descriptor(), -1);
    }
    EXPECT_EQ(get("settings.dat"), "new data");
    EXPECT_EQ(entries(), (std::vector<std::string>{"settings.dat"}));
    struct stat st
    {
    };
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A symbolic link stays a link: the file it names is replaced.
    put("real.dat", "linked old");
    ASSERT_EQ(symlink(path("real.dat").c_str(), path("link.dat").c_str()), 0);
    {
        CFileWriter viaLink;
        ASSERT_EQ(firstLine(viaLink.openReplace(CString(path("link.dat").c_str()))), "");
        ASSERT_EQ(firstLine(viaLink.write("linked new", 10)), "");
        ASSERT_EQ(firstLine(viaLink.commitReplace()), "");
    }
    struct stat link
    {
    };
    ASSERT_EQ(lstat(path("link.dat").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(get("real.dat"), "linked new");
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.dat", "real.dat", "settings.dat"}));

    CFileWriter out;
    std::string missing = path("no/such/folder.dat");
    EXPECT_EQ(firstLine(out.openReplace(CString(missing.c_str()))),
              "Unable to open file '" + missing + "' for rewriting (error 2).");
}

// Faults injected at the write, the close and the rename: each fails the save, leaves the old file and no
// temporary file; with the hook removed the same save goes through.
TEST_F(FileTest, InjectedFaultsKeepTheOldFile)
{
    struct Faults : CFileWriterFaults
    {
        Step failing = Step::kWrite;
        int fault(Step step) noexcept override { return step == failing ? 28 : 0; }
    } faults;
    const std::string name = path("kept.dat");
    put("kept.dat", "old");
    for (CFileWriterFaults::Step step :
         {CFileWriterFaults::Step::kWrite, CFileWriterFaults::Step::kClose, CFileWriterFaults::Step::kRename})
    {
        faults.failing = step;
        CFileWriter::setFaults(&faults);
        std::string failure;
        {
            // A failed write leaves the temporary file to the writer, which removes it when it goes.
            CFileWriter out;
            ASSERT_EQ(firstLine(out.openReplace(CString(name.c_str()))), "");
            CErrorRecord* err = out.write("new", 3);
            if (!err)
                err = out.commitReplace();
            failure = firstLine(err);
        }
        CFileWriter::setFaults(nullptr);
        EXPECT_NE(failure, "") << int(step);
        EXPECT_EQ(get("kept.dat"), "old") << int(step);
        EXPECT_EQ(entries(), std::vector<std::string>{"kept.dat"}) << int(step);
    }
    CFileWriter out;
    ASSERT_EQ(firstLine(out.openReplace(CString(name.c_str()))), "");
    ASSERT_EQ(firstLine(out.write("new", 3)), "");
    ASSERT_EQ(firstLine(out.commitReplace()), "");
    EXPECT_EQ(get("kept.dat"), "new");
}

class BlobSet : public CDataSet
{
public:
    uint32_t getTypeTag() const override { return makeTypeTag('b', 'l', 'o', 'b'); }
    CErrorRecord* read(CInputStream& in) override { return in.readBlock(data); }
    CErrorRecord* write(COutputStream& out) override
    {
        // Fails after part of the set is written, as a full disk would.
        if (failMidway)
        {
            CBuffer<uint8_t> part;
            part.setCapacity(50000);
            if (CErrorRecord* err = out.writeBlock(part))
                return err;
            return makeError(nullptr, "test", 1, CString::empty, "@zekstr_test_write_Full Disk full.");
        }
        return out.writeBlock(data);
    }
    CBuffer<uint8_t> data;
    bool failMidway = false;
};

// Every location line of a record leads to the code: the named file (from the repository's root) holds, at
// the named line, the call that made or passed on the record (ZEK_HERE, or a helper call handed __LINE__).
// The fixed locations of the table are identifiers, not places: they are left to the fixed-location test.
TEST_F(FileTest, LocationLinesLeadToTheCalls)
{
    const std::set<std::string> fixed =
        fixedLocations(std::string(ZEK_SOURCE_ROOT) + "/tests/support/fixed-locations.txt");
    ASSERT_FALSE(fixed.empty());
    // A read-only file the writer refuses to replace, and a folder the data set cannot load.
    put("locked.bin", "x");
    ASSERT_EQ(chmod(path("locked.bin").c_str(), 0444), 0);
    CFileWriter out;
    BlobSet set;
    CResourceReaderFallback fallback;
    const std::pair<const char*, CErrorRecord*> cases[] = {
        {"writer replace", out.openReplace(CString(path("locked.bin").c_str()))},
        {"data set load", set.load(CString(m_dir.c_str()))},
    };
    for (const auto& [what, err] : cases)
    {
        SCOPED_TRACE(what);
        ASSERT_NE(err, nullptr);
        int located = 0;
        for (const std::string& line : takeLines(err))
        {
            const size_t open = line.find("( ");
            if (open == std::string::npos || line.rfind("Sources/", 0) != 0 || fixed.count(line))
                continue;
            const std::string file = line.substr(0, open);
            const int number = std::atoi(line.c_str() + open + 2);
            std::ifstream source(std::string(ZEK_SOURCE_ROOT) + "/" + file);
            ASSERT_TRUE(source.good()) << line;
            std::string text;
            for (int i = 0; i < number && std::getline(source, text); ++i)
            {
            }
            EXPECT_TRUE(text.find("ZEK_HERE") != std::string::npos ||
                        text.find("__LINE__") != std::string::npos)
                << line << " reads: " << text;
            ++located;
        }
        EXPECT_GE(located, 1);
    }
}

TEST_F(FileTest, DataSetSaveIsAllOrNothing)
{
    std::string name = path("set.bin");
    BlobSet set;
    fillBuffer(set.data, Bytes(100000, 0x5A));
    ASSERT_EQ(firstLine(set.save(CString(name.c_str()))), "");
    BlobSet loaded;
    CResourceReaderFallback fallback;
    ASSERT_EQ(firstLine(loaded.load(CString(name.c_str()))), "");
    EXPECT_EQ(toBytes(loaded.data), Bytes(100000, 0x5A));

    std::string before = get("set.bin");
    set.failMidway = true;
    EXPECT_EQ(firstLine(set.save(CString(name.c_str()))), "Disk full.");
    EXPECT_EQ(get("set.bin"), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"set.bin"}));

    // Through a buffer, without any file.
    CBuffer<uint8_t> bytes;
    set.failMidway = false;
    ASSERT_EQ(firstLine(set.saveToBuffer(bytes)), "");
    BlobSet copy;
    ASSERT_EQ(firstLine(copy.loadFromBuffer(bytes)), "");
    EXPECT_EQ(toBytes(copy.data), toBytes(set.data));
}

// Opens a FIFO for writing every 20 s until it goes, so that a reader blocked in open on it returns and a
// test of "never waits" fails (its bound is half that, far beyond any load) instead of hanging.
constexpr auto kNeverWaitsBound = std::chrono::seconds(10);
struct CFifoUnblocker
{
    explicit CFifoUnblocker(std::string fifo) : path(std::move(fifo))
    {
        worker = std::thread(
            [this]
            {
                while (!done)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    if (++ticks % 200 != 0)
                        continue;
                    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
            });
    }
    ~CFifoUnblocker()
    {
        done = true;
        worker.join();
    }
    std::string path;
    std::atomic<bool> done{false};
    int ticks = 0;
    std::thread worker;
};

TEST_F(FileTest, OnlyRegularFilesOpenAndNothingElseIsWaitedOn)
{
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    mkdir(path("folder").c_str(), 0755);
    CFifoUnblocker unblocker(path("fifo"));
    struct Case
    {
        std::string name;
        bool create;
        std::string message;
    };
    const Case cases[] = {
        {path("fifo"), false, "Unable to open '" + path("fifo") + "' for reading: it is not a regular file."},
        {path("fifo"), true, "Unable to open '" + path("fifo") + "' for reading: it is not a regular file."},
        {"/dev/null", false, "Unable to open '/dev/null' for reading: it is not a regular file."},
        {path("folder"), false, "Unable to open '" + path("folder") + "' for reading: it is a folder."},
    };
    for (const Case& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        CFileReader in;
        EXPECT_EQ(firstLine(in.open(CString(c.name.c_str()), c.create)), c.message);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kNeverWaitsBound) << c.name;
        EXPECT_EQ(in.descriptor(), -1);
    }
    // A data set named by a path that is a FIFO fails at once, too.
    CResourceReaderFallback fallback;
    BlobSet set;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(firstLine(set.load(CString(path("fifo").c_str()))), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, kNeverWaitsBound);

    // A regular file opened this way reads and blocks as usual.
    put("plain", "abc");
    CFileReader in;
    ASSERT_EQ(firstLine(in.open(CString(path("plain").c_str()), false)), "");
    EXPECT_EQ(fcntl(in.descriptor(), F_GETFL) & O_NONBLOCK, 0);
}

} // namespace

// A replacement keeps the replaced file's answer: read-only is its owner's no, another account's file stays
// that account's (refused, or given back to it by a writer that may), a link that belongs to another account
// is not followed. The temporary file has the final mode from its creation, and its name fits in 255 bytes.
TEST_F(FileTest, AReplacementKeepsTheFilesModeOwnerAndLinks)
{
    auto replace = [](const std::string& name, const char* text)
    {
        CFileWriter out;
        CErrorRecord* err = out.openReplace(CString(name.c_str()));
        if (!err)
            err = out.write(text, int32_t(std::strlen(text)));
        if (!err)
            err = out.commitReplace();
        return firstLine(err);
    };
    put("read-only", "old");
    ASSERT_EQ(chmod(path("read-only").c_str(), 0444), 0);
    EXPECT_NE(replace(path("read-only"), "new").find("is read-only; it was not changed."), std::string::npos);
    EXPECT_EQ(get("read-only"), "old");

    // The new content of a private file is never readable by others, not even while it is written.
    struct ModeProbe : CFileWriterFaults
    {
        std::string dir;
        std::vector<int> modes;
        int fault(Step step) noexcept override
        {
            if (step != Step::kWrite)
                return 0;
            DIR* d = opendir(dir.c_str());
            while (dirent* e = readdir(d))
            {
                struct stat st = {};
                if (std::strstr(e->d_name, ".~tmp-") && stat((dir + "/" + e->d_name).c_str(), &st) == 0)
                    modes.push_back(int(st.st_mode & 07777));
            }
            closedir(d);
            return 0;
        }
    } probe;
    probe.dir = m_dir;
    put("private", "old");
    ASSERT_EQ(chmod(path("private").c_str(), 0600), 0);
    CFileWriter::setFaults(&probe);
    EXPECT_EQ(replace(path("private"), "new"), "");
    CFileWriter::setFaults(nullptr);
    EXPECT_EQ(probe.modes, std::vector<int>{0600});
    struct stat st = {};
    ASSERT_EQ(stat(path("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A name of 244 bytes: the temporary name is cut to fit.
    const std::string longName(244, 'b');
    EXPECT_EQ(replace(path(longName), "long"), "");
    EXPECT_EQ(get(longName), "long");

    // Another account's file and link.
    put("theirs", "old");
    ASSERT_EQ(symlink(path("theirs").c_str(), path("their-link").c_str()), 0);
    const uid_t other = geteuid() == 0 ? 4321 : geteuid() + 1;
    const bool root = geteuid() == 0;
    if (root)
    {
        ASSERT_EQ(chown(path("theirs").c_str(), other, other), 0);
        ASSERT_EQ(lchown(path("their-link").c_str(), other, other), 0);
        EXPECT_NE(replace(path("their-link"), "new").find("is a link that belongs to another account"),
                  std::string::npos);
        EXPECT_EQ(get("theirs"), "old");
        // A file the user picked goes where the user chose, as the account that runs: nothing is given to
        // another account, in root's folder or in theirs.
        EXPECT_EQ(replace(path("theirs"), "new"), "");
        ASSERT_EQ(stat(path("theirs").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(get("theirs"), "new");
        ASSERT_EQ(mkdir(path("their-folder").c_str(), 0755), 0);
        ASSERT_EQ(chown(path("their-folder").c_str(), other, other), 0);
        EXPECT_EQ(replace(path("their-folder/made"), "new"), "");
        ASSERT_EQ(stat(path("their-folder/made").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
    }
    else if (chown(path("theirs").c_str(), other, other) == 0)
    {
        EXPECT_NE(replace(path("theirs"), "new").find("belongs to another account"), std::string::npos);
        EXPECT_EQ(get("theirs"), "old");
    }
    else
        GTEST_SKIP() << "another account's file and link: giving them to another account needs root";
}

// Hard links and a folder that is a link. A name that shares its file with a name elsewhere: one of this
// account's keeps its mode and the other name its bytes; one of another account's gives the new file nothing
// (owner, mode) and keeps its file under the other name as it was. A folder whose last name is a link is
// followed for this account's own link, never by root (nothing is made where it points).
TEST_F(FileTest, HardLinksAndLinkedFoldersAreNotWrittenThrough)
{
    auto replace = [](const std::string& name, const char* text)
    {
        CFileWriter out;
        CErrorRecord* err = out.openReplace(CString(name.c_str()));
        if (!err)
            err = out.write(text, int32_t(std::strlen(text)));
        if (!err)
            err = out.commitReplace();
        return firstLine(err);
    };
    const bool root = geteuid() == 0;
    struct stat st = {};
    put("mine", "old");
    ASSERT_EQ(chmod(path("mine").c_str(), 0600), 0);
    ASSERT_EQ(link(path("mine").c_str(), path("mine-too").c_str()), 0);
    EXPECT_EQ(replace(path("mine-too"), "new"), "");
    EXPECT_EQ(get("mine-too"), "new");
    EXPECT_EQ(get("mine"), "old");
    ASSERT_EQ(stat(path("mine-too").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    if (root)
    {
        const uid_t other = 4321;
        put("theirs", "their bytes");
        ASSERT_EQ(chmod(path("theirs").c_str(), 0666), 0);
        ASSERT_EQ(chown(path("theirs").c_str(), other, other), 0);
        ASSERT_EQ(link(path("theirs").c_str(), path("item").c_str()), 0);
        EXPECT_EQ(replace(path("item"), "new"), "");
        ASSERT_EQ(stat(path("item").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
        ASSERT_EQ(stat(path("theirs").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other);
        EXPECT_EQ(st.st_mode & 0777, 0666u);
        EXPECT_EQ(get("theirs"), "their bytes");
    }

    ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink(path("real").c_str(), path("linked").c_str()), 0);
    const std::string result = replace(path("linked/file"), "through");
    if (root)
    {
        EXPECT_NE(result.find("is a link that this account does not follow to write"), std::string::npos)
            << result;
        EXPECT_NE(access(path("real/file").c_str(), F_OK), 0);
    }
    else
    {
        EXPECT_EQ(result, "");
        EXPECT_EQ(get("real/file"), "through");
    }
    if (!root)
        GTEST_SKIP() << "another account's hard link: giving a file to another account needs root";
}

// The temporary files of replacements that never finished: only our own name pattern, only regular files of
// this account old enough, only when their process is gone (or a day has passed).
TEST_F(FileTest, StaleTemporaryFilesAreRemovedOnlyOnceTheirWriterIsGone)
{
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(getpid());
    const std::vector<std::string> names = {"item.~tmp-" + dead + "-3-0",
                                            "item.~tmp-" + alive + "-4-0",
                                            "item.~tmp-x-1-0",
                                            "item.~tmp-" + dead + "-3",
                                            "other.tmp",
                                            "young.~tmp-" + dead + "-5-0",
                                            "ancient.~tmp-" + alive + "-6-0"};
    for (const std::string& n : names)
        put(n, "part");
    auto age = [&](const std::string& n, int seconds)
    {
        struct timeval times[2] = {};
        times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds;
        ASSERT_EQ(utimes(path(n).c_str(), times), 0);
    };
    for (const std::string& n : names)
        if (n.rfind("young", 0) != 0)
            age(n, 3600);
    age("ancient.~tmp-" + alive + "-6-0", 2 * 24 * 3600);
    EXPECT_EQ(CFileWriter::removeStaleTemporaryFiles(CString(m_dir.c_str()), 600), 2);
    std::vector<std::string> left = {"item.~tmp-" + alive + "-4-0", "item.~tmp-x-1-0",
                                     "item.~tmp-" + dead + "-3", "other.tmp", "young.~tmp-" + dead + "-5-0"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries(), left);
}
