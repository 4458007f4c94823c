/*
 * Sends text through the static CConsole functions and checks where it arrives: in a registered
 * console object, in a log file, or nowhere. The registered console and the log path are shared by
 * the whole process, so the fixture resets both after a test and removes the log file before and
 * after it. The tests read the file back after each step, which means that printed text must have
 * reached the disk by the time print() returns.
 */
#include "CConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace zek;

namespace
{

// Keeps each print() call as its own entry, so the tests see how the text was divided as well as
// what it says.
class CRecordingConsole : public CConsole
{
public:
    void clear() override { ++clears; }
    void print(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
    int clears = 0;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class ConsoleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        path = testing::TempDir() + "zek_console_test.log";
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        // Test consoles are locals of the test body, so a pointer left registered would outlive
        // its object and reach the next test.
        CConsole::registerConsole(nullptr);
        CConsole::setLogFilePath(nullptr);
        std::remove(path.c_str());
    }
    std::string path;
};

} // namespace

TEST_F(ConsoleTest, WithoutConsoleAndPathNothingHappens)
{
    CConsole::setLogFilePath("");
    testing::internal::CaptureStderr();
    CConsole::print("dropped", true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists(path));
}

TEST_F(ConsoleTest, FirstWriteRewritesLaterWritesAppendClearStartsAfresh)
{
    {
        // This old content must vanish with the first write after the path is set, while later
        // writes append.
        std::ofstream old(path);
        old << "previous run\n";
    }
    CConsole::setLogFilePath(path.c_str());
    CConsole::print("one", true);
    EXPECT_EQ(readFile(path), "one\n");
    // The false flag leaves out the newline, so "two" and "three" share a line.
    CConsole::print("two", false);
    CConsole::print("three", true);
    EXPECT_EQ(readFile(path), "one\ntwothree\n");
    CConsole::clearLog();
    CConsole::print("after clear", true);
    EXPECT_EQ(readFile(path), "after clear\n");
}

TEST_F(ConsoleTest, RegisteredConsoleGetsTextWithoutNewlineFlag)
{
    CRecordingConsole console;
    CConsole::registerConsole(&console);
    EXPECT_EQ(CConsole::registeredConsole(), &console);
    CConsole::print("a", true);
    CConsole::print("b", false);
    // 0.125 is exact in binary and lies halfway between two results; printf rounds it to the even
    // digit, giving 0.12.
    CConsole::printLine("x=%d y=%.2f %s", 3, 0.125, "z");
    CConsole::clearLog();
    EXPECT_EQ(console.texts, (std::vector<std::string>{"a", "b", "x=3 y=0.12 z"}));
    EXPECT_EQ(console.clears, 1);
}

TEST_F(ConsoleTest, PrintLineCutsAt1023Bytes)
{
    CRecordingConsole console;
    CConsole::registerConsole(&console);
    std::string longText(3000, 'w');
    CConsole::printLine("%s", longText.c_str());
    // The excess is dropped, not passed on as a second text.
    ASSERT_EQ(console.texts.size(), 1u);
    EXPECT_EQ(console.texts[0].size(), 1023u);
}

// The module lives in a host's process: logging to a file must leave the host's standard error alone.
TEST_F(ConsoleTest, LogFileLeavesStandardErrorAlone)
{
    struct stat before, after;
    ASSERT_EQ(fstat(2, &before), 0);
    CConsole::setLogFilePath(path.c_str());
    testing::internal::CaptureStderr();
    CConsole::print("to the file only", true);
    fputs("host output\n", stderr);
    std::string captured = testing::internal::GetCapturedStderr();
    // The capture redirects descriptor 2 itself, so this second look has to wait until the capture
    // has ended. Equal inode and device numbers mean that the descriptor still refers to the same
    // file.
    ASSERT_EQ(fstat(2, &after), 0);
    EXPECT_EQ(captured, "host output\n");
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
    EXPECT_EQ(readFile(path), "to the file only\n");
}
