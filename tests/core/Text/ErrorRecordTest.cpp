/*
 * Builds error records with makeError(), extends them as a caller up the chain would, and checks
 * the resulting lines. A record is a list of text lines: a message, its source location, then
 * further messages and locations in the order they were added. A null record means no error.
 * Whoever holds a record must pass it on, release it with freeError() or hand it to takeText(),
 * which frees it; log() and print() leave it with the caller.
 */
#include "CConsole.h"
#include "CErrorRecord.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zek;
using zek::test::recordLines;

namespace
{

using Lines = std::vector<std::string>;

class CErrorCapturingConsole : public CConsole
{
public:
    void clear() override { lines.clear(); }
    void print(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

} // namespace

TEST(ErrorRecord, CreateAndWrap)
{
    // The identifier up to the first space is removed before %1 is replaced. The empty object name
    // leaves the location without a "//" part.
    CErrorRecord* err =
        makeError(nullptr, "Sources/Core/CThing", 12, CString::empty, "@zekstr_X_y_Z Bad %1.", "v");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(recordLines(err), (Lines{"Bad v.", "Sources/Core/CThing( 12 )"}));

    // The record is extended in place and the same pointer comes back. An empty message adds no
    // line of its own, only the location.
    CErrorRecord* same = makeError(err, "Sources/Core/COther", 40, "obj", CString::empty);
    EXPECT_EQ(same, err);
    EXPECT_EQ(recordLines(err),
              (Lines{"Bad v.", "Sources/Core/CThing( 12 )", "Sources/Core/COther( 40 ) // obj"}));

    // Three lines exist already, so the new message lands at index 3 and its location at index 4.
    err = makeError(err, "Sources/Core/CTop", 7, CString::empty, "While loading '%1'", "preset.cpf");
    EXPECT_EQ(recordLines(err).at(3), "While loading 'preset.cpf'");
    EXPECT_EQ(recordLines(err).at(4), "Sources/Core/CTop( 7 )");
    freeError(err);

    // In a new record an empty message still takes up the first line, which keeps the location at
    // index 1.
    CErrorRecord* bare = makeError(nullptr, "p", 5, CString::empty, CString::empty);
    EXPECT_EQ(recordLines(bare), (Lines{"", "p( 5 )"}));
    freeError(bare);
    freeError(nullptr);
}

TEST(ErrorRecord, HereNamesTheSourceFromItsSourcesFolder)
{
    EXPECT_STREQ(sourcePathOf("/work/main/Sources/Core/CObject.cpp"), "Sources/Core/CObject.cpp");
    // With two matching folders the last one counts; a path without one, as below, is kept whole.
    EXPECT_STREQ(sourcePathOf("/x/Sources/a/Sources/Core/C.cpp"), "Sources/Core/C.cpp");
    EXPECT_STREQ(sourcePathOf("tests/core/X.cpp"), "tests/core/X.cpp");
    CErrorRecord* err = makeError(nullptr, ZEK_HERE, CString::empty, "x");
    std::string location = recordLines(err).at(1);
    // The search text stops before the line number, so edits to this test do not break it.
    EXPECT_NE(location.find("ErrorRecordTest.cpp( "), std::string::npos) << location;
    freeError(err);
}

TEST(ErrorRecord, ExpandMessage)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A doubled percent sign gives one, and a single one at the end is dropped: in "%%%" the first
    // two make "%" and the third disappears.
    const Case cases[] = {
        {"100%% of %1%", "100% of x"},
        {"a%7b", "ab"}, // names no argument of the five
        {"a%ab", "ab"}, // any other character is dropped with the '%'
        {"a%0b", "ab"},
        {"%1%2%3%4%5", "xyz45"},
        {"%", ""},
        {"%%%", "%"},
        {"plain", "plain"},
    };
    const CString a1("x"), a2("y"), a3("z"), a4("4"), a5("5");
    const CString* args[5] = {&a1, &a2, &a3, &a4, &a5};
    for (const Case& c : cases)
        EXPECT_STREQ(expandMessage(c.text, args, 5).narrowText(), c.expected) << c.text;

    // Templates with and without identifier.
    EXPECT_STREQ(messageTextOf("@zekstr_A_b_C Text here").narrowText(), "Text here");
    EXPECT_STREQ(messageTextOf("@NoSpace").narrowText(), "@NoSpace");
    EXPECT_STREQ(messageTextOf("No id").narrowText(), "No id");
    // Without a space there is no identifier to remove, so the whole template is the message and
    // its argument is still filled in.
    CErrorRecord* err = makeError(nullptr, "p", 1, CString::empty, "@NoSpace%1", "!");
    EXPECT_EQ(recordLines(err).at(0), "@NoSpace!");
    freeError(err);
}

TEST(ErrorRecord, WideArgumentMakesTheLineWideFromThere)
{
    CErrorRecord* err =
        makeError(nullptr, "p", 1, CString::empty, "@zekstr_A_b_C File '%1' \xE9.", CString(U"\u20AC.cpf"));
    const CString& line = err->lines[0];
    EXPECT_TRUE(line.isWide());
    // "File '" takes up indexes 0 to 5, so the argument starts at 6.
    EXPECT_EQ(line.charAt(6), U'\u20AC');
    // The narrow 0xE9 of the template follows the wide argument and must keep its value when the
    // line is widened. It is second from the end, before the full stop.
    EXPECT_EQ(line.charAt(line.length() - 2), 0xE9u);
    freeError(err);
}

TEST(ErrorRecord, TakeTextAndJoin)
{
    CString out("stale");
    // Null gives false, and the stale text is cleared all the same.
    EXPECT_FALSE(CErrorRecord::takeText(nullptr, out, true));
    EXPECT_TRUE(out.isEmpty());

    CErrorRecord* err = makeError(nullptr, "a", 1, CString::empty, "First");
    // The empty message adds only a location, which makes three lines in total.
    err = makeError(err, "b", 2, CString::empty, CString::empty);
    ASSERT_EQ(err->lines.count(), 3);
    EXPECT_STREQ(CErrorRecord::joinLines(err).narrowText(), "First\na( 1 )\nb( 2 )\n");
    EXPECT_TRUE(CErrorRecord::takeText(err, out, false)); // frees the record (ASan checks the leak)
    EXPECT_STREQ(out.narrowText(), "First\n");

    err = makeError(nullptr, "a", 1, CString::empty, "One");
    // The last argument chooses between all lines and, with false as above, just the first.
    EXPECT_TRUE(CErrorRecord::takeText(err, out, true));
    EXPECT_STREQ(out.narrowText(), "One\na( 1 )\n");
}

TEST(ErrorRecord, LogNarrowsAndCutsLines)
{
    CErrorCapturingConsole console;
    CConsole::registerConsole(&console);
    CErrorRecord* err = makeError(nullptr, "p", 3, CString::empty, CString(U"\u0141x"));
    // The 2000 characters are cut to 1023 in the log, not spread over more lines, so the two
    // messages and two locations give four entries.
    std::string longText(2000, 'L');
    err = makeError(err, "q", 4, CString::empty, longText.c_str());
    CErrorRecord::log(err);
    CConsole::registerConsole(nullptr);
    freeError(err);
    ASSERT_EQ(console.lines.size(), 4u);
    EXPECT_EQ(console.lines[0], "\x41x"); // 0x141 keeps its low byte
    EXPECT_EQ(console.lines[1], "p( 3 )");
    EXPECT_EQ(console.lines[2].size(), 1023u);
}

TEST(ErrorRecord, PrintWritesUtf8ToStandardOutput)
{
    CErrorRecord* err = makeError(nullptr, "p", 9, CString::empty, "caf\xE9");
    testing::internal::CaptureStdout();
    CErrorRecord::print(err);
    std::string text = testing::internal::GetCapturedStdout();
    freeError(err);
    // A blank line comes before the record, and the narrow 0xE9 is written as the two UTF-8 bytes
    // C3 A9.
    EXPECT_EQ(text, "\ncaf\xC3\xA9\np( 9 )\n");
}

TEST(ErrorRecord, OutOfMemoryRecordIsAFailureThatIsNeverFreedOrChanged)
{
    // The cast is needed because the functions below take a non-const pointer. They must all leave
    // this shared record unchanged, so its line count is read again after each step that could
    // extend or free it.
    CErrorRecord* oom = const_cast<CErrorRecord*>(outOfMemoryRecord());
    ASSERT_EQ(oom->lines.count(), 1);
    EXPECT_EQ(makeError(oom, "p", 1, CString::empty, "more"), oom);
    EXPECT_EQ(oom->lines.count(), 1);
    CString out;
    // For other records this call takes ownership. Here the text is only copied out, and the
    // record stays valid for the calls that follow.
    EXPECT_TRUE(CErrorRecord::takeText(oom, out, true));
    EXPECT_STREQ(out.narrowText(), "Out of memory.\n");
    freeError(oom);
    EXPECT_EQ(oom->lines.count(), 1);
}
