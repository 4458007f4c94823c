#include "CProfilerList.h"
#include "ConsoleCapture.h"
#include "EventWait.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zek;
using zek::test::firstLine;

namespace
{

// The list lives at a fixed relative path; each test runs in a fresh folder that holds its folders.
class ProfilerList : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(m_savedCwd, sizeof m_savedCwd), nullptr);
        std::string pattern = ::testing::TempDir() + "zek-profiler-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        ASSERT_EQ(std::system(("mkdir -p '" + m_dir + "/d:/diduvi/Obj'").c_str()), 0);
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(m_savedCwd), 0);
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    static void writeList(const std::string& content)
    {
        std::ofstream(CProfilerList::kFileName, std::ios::binary) << content;
    }
    static std::string readList()
    {
        std::ifstream in(CProfilerList::kFileName, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string pairs(const CProfilerList& list)
    {
        std::string out;
        for (const auto& entry : list.ids())
            out += std::to_string(entry.key) + "=" + entry.value->toNarrow().narrowText() + " ";
        return out;
    }
    char m_savedCwd[PATH_MAX] = {};
    std::string m_dir;
};

} // namespace

TEST_F(ProfilerList, MissingFileIsCreatedEmpty)
{
    CProfilerList list;
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_FALSE(list.holdsFile());
    EXPECT_EQ(list.highestId(), -1);
    EXPECT_EQ(list.getId("a"), 0);
    EXPECT_EQ(list.getId("b"), 1);
    EXPECT_EQ(list.getId("c"), 2);
    EXPECT_EQ(list.getId("a"), 0);
    EXPECT_EQ(readList(), ""); // nothing written before save
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readList(), "0;a\n1;b\n2;c\n");
}

TEST_F(ProfilerList, ParsesRecords)
{
    struct Case
    {
        std::string content;
        std::string pairs;
        int32_t highest;
    };
    const Case cases[] = {
        {"3;alpha\n7;beta", "3=alpha 7=beta ", 7},
        {"5;name;extra\n", "5=name ", 5},
        {"x;name\n", "0=name ", 0},
        {"3;alpha\r\n7;beta\r\n", "3=alpha 7=beta ", 7},
        {"\n\n  \t4;indented\n\n", "4=indented ", 4},
        {"9\n", "9= ", 9},             // only the id: the empty name
        {"0x10;hex\n", "16=hex ", 16}, // the id in the number syntax of toInt
        {"1;a\n1;a\n", "1=a ", 1},     // a record given twice is one record
        {"1;\xC3\xA9t\xC3\xA9\n", "1=\xE9t\xE9 ", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        writeList(c.content);
        CProfilerList list;
        ASSERT_EQ(list.open(-1), nullptr) << c.content;
        EXPECT_EQ(pairs(list), c.pairs) << c.content;
        EXPECT_EQ(list.highestId(), c.highest) << c.content;
    }
}

TEST_F(ProfilerList, NewIdsFollowTheHighestAndSaveTruncates)
{
    writeList("3;alpha\n7;beta\n100;a very long name that makes the old file longer\n");
    {
        CProfilerList list;
        ASSERT_EQ(list.open(0), nullptr);
        EXPECT_TRUE(list.holdsFile());
        EXPECT_EQ(list.getId("gamma"), 101);
        ASSERT_EQ(list.save(), nullptr);
        EXPECT_FALSE(list.holdsFile());
    }
    EXPECT_EQ(readList(),
              "3;alpha\n7;beta\n100;a very long name that makes the old file longer\n101;gamma\n");

    writeList("3;alpha\n7;beta\n");
    CProfilerList list;
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_EQ(list.getId("gamma"), 8);
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readList(), "3;alpha\n7;beta\n8;gamma\n");

    // Rewritten in place: a shorter new content leaves nothing of the old one behind.
    writeList("1;a first name that is long\n1;a first name that is long\n");
    CProfilerList shorter;
    ASSERT_EQ(shorter.open(0), nullptr);
    ASSERT_EQ(shorter.save(), nullptr);
    EXPECT_EQ(readList(), "1;a first name that is long\n");
}

TEST_F(ProfilerList, ALineThatCannotBeKeptRefusesTheFileAndLeavesItAsItIs)
{
    struct Case
    {
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"1;a\n1;b\n2;c\n", "The profiler list gives id 1 to both 'a' and 'b'."},
        {std::string("1;a\n2;b\0c\n3;d\n", 14), "The profiler list holds a zero byte in line 2."},
        // Bytes that are no UTF-8 (a saved list kept only the records before them).
        {"1;a\n2;b\xff\xfe\n3;d\n", "The profiler list is not UTF-8 in line 2."},
        {"1;a\n2;b\xc3\n3;d\n", "The profiler list is not UTF-8 in line 2."},
        {"1;a\n2;\xe2\x82\n3;d\n", "The profiler list is not UTF-8 in line 2."},
        {"1;a\n2;\xed\xa0\x80z\n3;d\n", "The profiler list is not UTF-8 in line 2."},
        {"1;a\n2;\xc0\xaf\n3;d\n", "The profiler list is not UTF-8 in line 2."},
        {"1;a\n3;d\n2;b\xc3", "The profiler list is not UTF-8 in line 3."},
    };
    for (const Case& c : cases)
    {
        writeList(c.content);
        CProfilerList list;
        EXPECT_EQ(firstLine(list.open(0), "<ok>"), c.message);
        EXPECT_FALSE(list.holdsFile());
        EXPECT_EQ(readList(), c.content);
        // The lock was released: the next open reads the file again and refuses it the same way.
        CProfilerList again;
        EXPECT_NE(firstLine(again.open(-1), "<ok>"), "<ok>");
    }
}

// A list that was read with errors is never overwritten with less: the save writes beside it, with one
// console line, and the damaged file keeps its bytes; a good open afterwards saves in place again.
TEST_F(ProfilerList, ASaveAfterADamagedReadKeepsTheFileAsItIs)
{
    const std::string damaged[] = {
        "1;a\n1;b\n2;c\n",
        std::string("1;a\n2;b\0c\n3;d\n", 14),
        "1;a\n2;b\xff\xfe\n3;d\n",
        "\xc0\xaf",
    };
    for (const std::string& content : damaged)
    {
        writeList(content);
        std::remove(CProfilerList::kUnreadFileName);
        for (const int32_t timeout : {0, -1})
        {
            CProfilerList list;
            EXPECT_NE(firstLine(list.open(timeout), "<ok>"), "<ok>");
            EXPECT_TRUE(list.isUnread());
            const int32_t id = list.getId(CString("fresh"));
            EXPECT_GE(id, 0);
            test::ConsoleCapture console;
            EXPECT_EQ(firstLine(list.save(), "<ok>"), "<ok>");
            EXPECT_EQ(console.lines().size(), 1u);
            EXPECT_EQ(readList(), content) << "the original bytes stay";
            std::ifstream beside(CProfilerList::kUnreadFileName, std::ios::binary);
            std::stringstream text;
            text << beside.rdbuf();
            const std::string last = std::to_string(id) + ";fresh\n";
            EXPECT_TRUE(text.str().ends_with(last)) << text.str();
        }
    }
    writeList("4;x\n");
    CProfilerList list;
    ASSERT_EQ(firstLine(list.open(0), "<ok>"), "<ok>");
    EXPECT_FALSE(list.isUnread());
    EXPECT_EQ(list.getId(CString("y")), 5);
    EXPECT_EQ(firstLine(list.save(), "<ok>"), "<ok>");
    EXPECT_EQ(readList(), "4;x\n5;y\n");
}

TEST_F(ProfilerList, TwoProcessesShareTheListUnderTheLock)
{
    writeList("0;base\n");
    CProfilerList parent;
    ASSERT_EQ(parent.open(0), nullptr); // held and locked until save

    int tried[2];
    ASSERT_EQ(pipe(tried), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The child: a single attempt fails while the parent holds the lock (the parent saves once it has
        // heard of the attempt); a waiting open gets the list the parent saved, extends it and writes it
        // back.
        close(tried[0]);
        int code = 0;
        {
            CProfilerList list;
            if (firstLine(list.open(0), "<ok>") != "File was not locked.")
                code = 1;
            else if (list.holdsFile())
                code = 2;
            else if (write(tried[1], "t", 1) != 1)
                code = 7;
            else if (CErrorRecord* err = list.open(test::kEventWaitMs))
            {
                freeError(err);
                code = 3;
            }
            else if (list.getId("parent") != 1)
                code = 4;
            else if (list.getId("child") != 2)
                code = 5;
            else if (CErrorRecord* err = list.save())
            {
                freeError(err);
                code = 6;
            }
        }
        _exit(code);
    }

    close(tried[1]);
    char token = 0;
    ASSERT_EQ(read(tried[0], &token, 1), 1); // the child met the held lock first
    close(tried[0]);
    EXPECT_EQ(parent.getId("parent"), 1);
    ASSERT_EQ(parent.save(), nullptr); // releases the lock
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(readList(), "0;base\n1;parent\n2;child\n");
}

TEST_F(ProfilerList, WaitingForAHeldLockTimesOut)
{
    CProfilerList holder;
    ASSERT_EQ(holder.open(0), nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CProfilerList list;
        CErrorRecord* err = list.open(50);
        bool ok = err != nullptr && !list.holdsFile() && list.highestId() == -1;
        freeError(err);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ProfilerList, MissingFolderIsAnError)
{
    ASSERT_EQ(std::system("rm -rf d:"), 0);
    CProfilerList list;
    CErrorRecord* err = list.open(0);
    ASSERT_NE(err, nullptr);
    bool hasLine19 = false;
    for (const CString* line : err->lines)
        hasLine19 = hasLine19 || line->equalsChars("Sources/Core/CProfilerList( 19 )");
    EXPECT_TRUE(hasLine19);
    freeError(err);
    EXPECT_FALSE(list.holdsFile());
}

// A save that fails part-way (a full disk, a kill) leaves the old list whole: the new list goes to a file of
// its own that is renamed over the list only once complete; a process waiting for the lock meanwhile reads
// the new list, not the one it replaced.
TEST_F(ProfilerList, ASaveThatFailsLeavesTheOldListWhole)
{
    // Written in descending order: the saved list (ascending) differs from its first byte on.
    std::string old;
    for (int i = 400; i >= 1; --i)
        old += std::to_string(i) + ";name number " + std::to_string(i) + "\n";
    writeList(old);
    {
        CProfilerList list;
        ASSERT_EQ(list.open(0), nullptr);
        EXPECT_EQ(list.getId("new"), 401);
        // A disk that takes 4 KiB more: the write comes up short (the signal it raises ignored).
        void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
        rlimit saved = {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string result = firstLine(list.save(), "<ok>");
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        signal(SIGXFSZ, oldSignal);
        EXPECT_NE(result, "<ok>");
        EXPECT_FALSE(list.holdsFile());
    }
    EXPECT_TRUE(readList() == old) << "the list was changed by a save that failed";
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator("d:/diduvi/Obj"))
        entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1) << "a temporary file was left";

    // One process holds the list while another waits for it.
    CProfilerList holder;
    ASSERT_EQ(holder.open(0), nullptr);
    EXPECT_EQ(holder.getId("from the holder"), 401);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(ready[0]);
        CProfilerList waiter;
        const char go = 1;
        (void)!write(ready[1], &go, 1);
        CErrorRecord* err = waiter.open(test::kEventWaitMs);
        const bool seen = !err && waiter.names().findValue(CString("from the holder"));
        freeError(err);
        const int32_t id = waiter.getId("from the waiter");
        freeError(waiter.save());
        _exit(seen && id == 402 ? 0 : 1);
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    usleep(100 * 1000);
    ASSERT_EQ(holder.save(), nullptr);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string expected;
    for (int i = 1; i <= 400; ++i)
        expected += std::to_string(i) + ";name number " + std::to_string(i) + "\n";
    EXPECT_TRUE(readList() == expected + "401;from the holder\n402;from the waiter\n") << readList().size();
}
