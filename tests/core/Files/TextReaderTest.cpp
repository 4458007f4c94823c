/*
 * Checks the text reader from single characters up to comments, escapes, identifiers and quoted
 * strings, and checks the text writer by reading its output back from disk. Most reader tests feed
 * bytes through openText and compare characters, positions or the first line of an error record,
 * so the exact message wording is pinned too. A reader is opened before it is read, and its
 * position calls describe the character returned last. Failures come back as a record pointer,
 * with null meaning success. The reading helpers cap their loops, so a reader that never reports
 * its end fails a comparison instead of hanging the run.
 */
#include "CFileReader.h"
#include "CTextReader.h"
#include "CTextWriter.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zek;
using zek::test::firstLine;
using zek::test::text;

namespace
{

// Ties a character to the line and column the reader reported right after returning it. The
// defaulted comparison lets whole vectors be compared at once.
struct Got
{
    char32 c;
    uint32_t line;
    uint32_t pos;
    bool operator==(const Got&) const = default;
};

// Found by argument-dependent lookup when a comparison fails, so it has to stay in the namespace
// of Got. The cast prints the code as a number: U+20AC shows as 8364.
std::ostream& operator<<(std::ostream& os, const Got& g)
{
    return os << "{" << uint32_t(g.c) << " @" << g.line << ":" << g.pos << "}";
}

std::vector<Got> allChars(CTextReader& r)
{
    std::vector<Got> out;
    // Zero is the reader's end mark and is not stored. The size limit ends the loop if that mark
    // never comes.
    for (char32 c = r.getChar(); c != 0 && out.size() < 1000; c = r.getChar())
        out.push_back({c, r.line(), r.pos()});
    return out;
}

void openText(CTextReader& r, const std::string& bytes, int32_t encoding = CTextReader::kUtf8)
{
    // A fatal assertion in a helper leaves only the helper; the calling test goes on with the
    // reader as it is.
    ASSERT_EQ(r.openBytes(bytes.data(), int32_t(bytes.size()), "t.txt", false, encoding), nullptr);
}

// The characters of readChar up to the end, or the first error's message.
std::string readAll(const std::string& bytes)
{
    CTextReader r;
    openText(r, bytes);
    std::string out;
    for (int guard = 0; guard < 1000; ++guard)
    {
        char32 c = 0;
        // Text read before the failure is kept in front of the bar, so a case also proves how far
        // the reader got: "ab\xg" gives "ab|Empty hexadecimal value ...".
        if (CErrorRecord* err = r.readChar(c))
            return out.append("|" + firstLine(err));
        if (c == 0)
            return out;
        // Codes from 128 up are written as decimal numbers in angle brackets, which keeps the
        // expected strings plain ASCII: U+00E9 becomes <233>.
        if (c < 128)
            out += char(c);
        else
        {
            out += '<';
            out += std::to_string(uint32_t(c));
            out += '>';
        }
    }
    return out + "|<no end>";
}

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
        std::string pattern = ::testing::TempDir() + "zek-text-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        path = made ? made : ::testing::TempDir();
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string path;
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened also yields an
// empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(TextReader, OpensAFileAndCountsLinesAndColumns)
{
    TempDir dir;
    std::string path = dir.file("crlf.txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path, std::ios::binary) << "ab\r\ncd";
    CFileReader file;
    ASSERT_EQ(file.open(path.c_str(), false), nullptr);
    CTextReader r;
    ASSERT_EQ(r.open(file, false, CTextReader::kUtf8), nullptr);
    EXPECT_EQ(text(r.fileName()), path);
    // The line feed is swallowed in the opened state; c starts line 2.
    EXPECT_EQ(allChars(r), (std::vector<Got>{{'a', 1, 1}, {'b', 1, 2}, {'c', 2, 1}, {'d', 2, 2}}));
}

TEST(TextReader, CharacterLevel)
{
    struct Case
    {
        std::string bytes;
        int32_t encoding;
        std::vector<Got> expected;
    };
    // A tab runs to the next multiple of four: after a in column 1 it is reported in column 4, and
    // b follows in 5. Blanks at the start of a line are not returned but still count, hence x in
    // column 3. Columns count characters, not bytes, so the three bytes of U+20AC fill one column.
    // Wide units are read low byte first, 00 80 being 0x8000, and an incomplete unit at the end is
    // dropped.
    const Case cases[] = {
        {"  x", CTextReader::kUtf8, {{'x', 1, 3}}},
        {"\tx", CTextReader::kUtf8, {{'x', 1, 5}}},
        {"a\tb", CTextReader::kUtf8, {{'a', 1, 1}, {'\t', 1, 4}, {'b', 1, 5}}},
        {"\xC3\xA9", CTextReader::kUtf8, {{233, 1, 1}}},
        {"a\xC3", CTextReader::kUtf8, {{'a', 1, 1}}}, // a lone lead byte at the end
        {"\xA9z", CTextReader::kUtf8, {{'z', 1, 1}}}, // a stray continuation byte
        {"\xE2\x82\xAC\xF0\x9F\x8E\xB5", CTextReader::kUtf8, {{0x20AC, 1, 1}, {0x1F3B5, 1, 2}}},
        // NOLINTNEXTLINE(bugprone-string-literal-with-embedded-nul): a zero character ends the data
        {"a\0b", CTextReader::kUtf8, {{'a', 1, 1}}},
        {std::string("\x00\x80", 2), CTextReader::kUtf16, {{0x8000, 1, 1}}},
        {std::string("A\x00\x01", 3), 7, {{'A', 1, 1}}}, // any other number is 16-bit; odd byte ends
        {std::string("\xB5\xF3\x01\x00\x41\x00\x00", 7), CTextReader::kUtf32, {{0x1F3B5, 1, 1}}},
        {"\xE9\xFF", CTextReader::kLatin1, {{233, 1, 1}, {255, 1, 2}}},
        {"\n\n x\n", CTextReader::kUtf8, {{'x', 3, 2}}}, // every line feed swallowed after open
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CTextReader r;
        openText(r, c.bytes, c.encoding);
        EXPECT_EQ(allChars(r), c.expected) << c.bytes;
    }
}

TEST(TextReader, VisibleLineFeedsFirstOnLineAndUnget)
{
    CTextReader r;
    openText(r, "ab\n  c\r\n\n");
    // The opened state swallows line feeds; with both flags cleared, getChar returns them.
    r.setNewlineSkipping(false, false);
    EXPECT_EQ(r.getChar(), 'a');
    EXPECT_TRUE(r.isFirstOnLine());
    EXPECT_EQ(r.getChar(), 'b');
    EXPECT_FALSE(r.isFirstOnLine());
    EXPECT_EQ(r.getChar(), '\n');
    EXPECT_EQ(r.getChar(), 'c');
    // Being first on a line ignores the blanks before: c stands in column 3 and still counts as
    // first.
    EXPECT_TRUE(r.isFirstOnLine());
    EXPECT_EQ(r.line(), 2u);
    EXPECT_EQ(r.pos(), 3u);
    // Putting a character back must also restore the state around it. Reading c again gives column
    // 3 once more, not 4, and it is still the first on its line.
    r.ungetChar('c');
    EXPECT_EQ(r.getChar(), U'c');
    EXPECT_EQ(r.pos(), 3u);
    EXPECT_TRUE(r.isFirstOnLine());
    EXPECT_EQ(r.getChar(), U'\n'); // after the dropped CR
    // The dropped CR still takes a column: c is in 3, the CR in 4 and the line feed in 5.
    EXPECT_EQ(r.pos(), 5u);
    EXPECT_EQ(r.getChar(), U'\n');
    EXPECT_EQ(r.line(), 3u);
    EXPECT_EQ(r.getChar(), 0u);
}

TEST(TextReader, ReadCharCommentsAndEscapes)
{
    struct Case
    {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"a/b", "a/b"},
        {"a//x\nb", "ab"},
        {"/* x */  y", "y"},
        {"/***/z/*/ */w", "zw"},
        {"a//$ directive\nb", "ab"},
        {"\\x41z", "Az"},
        {"\\x4142", "<16706>"},
        {"\\u00e9", "<233>"},
        {"\\U0001F3B5", "<127925>"},
        {"\\n\\t\\r\\b", "\n\t\r\b"},
        {"\\\"\\/\\\\", "\"/\\"},
        {"\\u00eg", "|Invalid hexadecimal value (file 't.txt', line 1, pos 1)."},
        {"ab\\xg", "ab|Empty hexadecimal value (file 't.txt', line 1, pos 3)."},
        {"ab\\", "ab|Premature end of file (file 't.txt', line 1, pos 3)."},
        {"x\n  /* open", "x|Unfinished comment (file 't.txt', line 2, pos 3)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.bytes), c.expected) << c.bytes;

    // A slash that starts no comment keeps its own position; the character after it keeps its own.
    CTextReader r;
    // The leading blank is skipped but counted, which puts a in column 2, the slash in 3 and b in
    // 4.
    openText(r, " a/b");
    char32 c = 0;
    ASSERT_EQ(r.readChar(c), nullptr);
    ASSERT_EQ(r.readChar(c), nullptr);
    EXPECT_EQ(c, U'/');
    EXPECT_EQ(r.pos(), 3u);
    ASSERT_EQ(r.readChar(c), nullptr);
    EXPECT_EQ(c, U'b');
    EXPECT_EQ(r.pos(), 4u);
}

TEST(TextReader, LineContinuationSwallowsTheNextLineFeed)
{
    CTextReader r;
    // The backslash and the blank after it yield nothing, and the line feed after b is dropped.
    // The effect is used up by that one line feed, so the next, after c, is returned.
    openText(r, "a\\ b\nc\nd");
    r.setNewlineSkipping(false, false);
    std::string out;
    for (int guard = 0; guard < 20; ++guard)
    {
        char32 c = 0;
        ASSERT_EQ(r.readChar(c), nullptr);
        if (c == 0)
            break;
        out += char(c);
    }
    EXPECT_EQ(out, "abc\nd");
}

TEST(TextReader, DirectiveHook)
{
    // readChar calls the hook once it has consumed "//$"; the hook then reads the rest of the line
    // from the same reader.
    struct CDirectives : CTextReader
    {
        std::string seen;
        CErrorRecord* parseDirective() noexcept override
        {
            // The reader is in its opened state, yet the line feed has to reach this loop. If it
            // were swallowed, x would end up in seen instead of being returned by readChar.
            for (char32 c = getChar(); c != 0 && c != '\n'; c = getChar())
                seen += char(c);
            if (seen == "fail")
                return makeError(nullptr, "test", 1, CString::empty, "directive failed");
            return nullptr;
        }
    };
    CDirectives r;
    openText(r, "//$ok here\nx");
    char32 c = 0;
    ASSERT_EQ(r.readChar(c), nullptr);
    EXPECT_EQ(c, U'x');
    EXPECT_EQ(r.seen, "ok here");

    CDirectives bad;
    openText(bad, "//$fail\nx");
    CErrorRecord* err = bad.readChar(c);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(text(err->lines[1]), "test( 1 )");
    EXPECT_EQ(text(err->lines[2]), "Sources/Core/CTextReader( 42 )");
    freeError(err);
}

TEST(TextReader, ParseId)
{
    struct Case
    {
        std::string bytes;
        std::string expected;
    };
    // The third argument of parseId admits one more character, here the hyphen, which is why
    // "_a1-b" is read whole. Digits may follow but not lead; 49 in the message is the decimal code
    // of 1. Empty input reports column 0 because no character was read.
    const Case cases[] = {
        {"  _a1-b", "_a1-b"},
        {"abc def", "abc"},
        {"ab(c", "ab"},
        {"1ab", "|Invalid character '49' encountered (file 't.txt', line 1, pos 1)."},
        {"", "|Premature end of file (file 't.txt', line 1, pos 0)."},
        {"  +x", "|Premature end of file (file 't.txt', line 1, pos 3)."},
        {"\nx", "|Premature end of file (file 't.txt', line 1, pos 1)."}, // line feeds are visible
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CTextReader r;
        openText(r, c.bytes);
        CString id;
        CTextPos at;
        CErrorRecord* err = r.parseId(id, &at, '-', 0);
        EXPECT_EQ(err ? "|" + firstLine(err) : text(id), c.expected) << c.bytes;
    }

    // The position of the first character; the character after the identifier stays to be read.
    CTextReader r;
    openText(r, "/*\n*/  name=1");
    CString id;
    CTextPos at;
    ASSERT_EQ(r.parseId(id, &at, 0, 0), nullptr);
    EXPECT_EQ(text(id), "name");
    EXPECT_EQ(at.line, 2u);
    EXPECT_EQ(at.pos, 5u);
    // The position refers to the reader's own file name by address and holds no copy of it.
    EXPECT_EQ(at.fileName, &r.fileName());
    EXPECT_EQ(r.getChar(), U'=');
}

TEST(TextReader, ParseStr)
{
    struct Case
    {
        std::string bytes;
        bool bareWords;
        std::string expected;
    };
    // Neighbouring pieces with the same quote character join into one string, even across a line
    // break. Inside quotes, // starts no comment and an escaped quote does not end the piece.
    const Case cases[] = {
        {"\"ab\" \"cd\"", false, "ab|cd"},
        {"'\"'", false, "\""},
        {"\"a\\\"b//c\"", false, "a\"b//c"},
        {"\"ab\"\n  \"cd\" x", false, "ab|cd"},
        {"\"ab\" 'cd'", false, "ab"}, // a piece with the other quote character ends the string
        {"abc", true, "abc"},
        {"abc", false, "|String's starting quote expected (file 't.txt', line 1, pos 1)."},
        {"\"ab\ncd\"", false, "|Unfinished line when reading string (file 't.txt', line 1, pos 4)."},
        {"\"ab", false, "|Premature end of file when reading string (file 't.txt', line 1, pos 3)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CTextReader r;
        openText(r, c.bytes);
        CString s;
        CErrorRecord* err = r.parseStr(s, nullptr, c.bareWords);
        std::string got = err ? "|" + firstLine(err) : text(s);
        std::string want = c.expected;
        // A bar at index 0 marks an expected error and stays; a later bar only shows where two
        // pieces meet and is removed, so "ab|cd" is compared as "abcd".
        if (auto bar = want.find('|'); bar != std::string::npos && bar > 0)
            want.erase(bar, 1); // "ab|cd": two pieces joined
        EXPECT_EQ(got, want) << c.bytes;
    }

    // A character above 255 widens the string; the position is the opening quote's.
    CTextReader r;
    openText(r, "  'a\\u0100b'");
    CString s;
    CTextPos at;
    ASSERT_EQ(r.parseStr(s, &at, false), nullptr);
    EXPECT_TRUE(s.isWide());
    // The length counts characters, not bytes: a, U+0100 and b make three.
    ASSERT_EQ(s.length(), 3);
    EXPECT_EQ(s.charAt(1), U'\u0100');
    EXPECT_EQ(at.pos, 3u);
}

// Each refused text names the fixed location of its failure, and of the escape that met it.
TEST(TextReader, FailuresNameTheirFixedLocations)
{
    enum Op
    {
        kReadChar,
        kParseId,
        kParseStr
    };
    struct Case
    {
        Op op;
        std::string bytes;
        int line;      // the failure's own location line
        int wrappedBy; // the next location line (0: not checked)
    };
    const Case cases[] = {
        {kReadChar, "ab\\", 88, 0},
        {kReadChar, "x\n  /* open", 404, 0},
        {kReadChar, "ab\\xg", 481, 125},
        {kReadChar, "\\u00eg", 491, 131},
        {kReadChar, "\\U0001F3Bg", 491, 137},
        {kParseId, "1ab", 195, 0},
        {kParseId, "", 207, 0},
        {kParseStr, "abc", 269, 0},
        {kParseStr, "\"ab\ncd\"", 312, 0},
        {kParseStr, "\"ab", 320, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CTextReader r;
        openText(r, c.bytes);
        CErrorRecord* err = nullptr;
        CString s;
        // Characters before the bad spot are read and dropped until the first error. For the two
        // parse operations the condition is false at once and the loop does nothing.
        for (int guard = 0; !err && c.op == kReadChar && guard < 100; ++guard)
        {
            char32 ch = 0;
            err = r.readChar(ch);
        }
        if (c.op == kParseId)
            err = r.parseId(s, nullptr, '-', 0);
        if (c.op == kParseStr)
            err = r.parseStr(s, nullptr, false);
        const std::vector<std::string> lines = zek::test::takeLines(err);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Sources/Core/CTextReader( " + std::to_string(c.line) + " )");
        if (c.wrappedBy)
        {
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[2], "Sources/Core/CTextReader( " + std::to_string(c.wrappedBy) + " )");
        }
    }
}

TEST(TextWriter, WritesUtf8AndRewritesAnInheritedFileInPlace)
{
    TempDir dir;
    std::string path = dir.file("out.txt");
    {
        CTextWriter w;
        ASSERT_EQ(w.open(path.c_str()), nullptr);
        // The second argument asks for a line feed after the text. The single byte E9 is taken as
        // a Latin-1 character and written as C3 A9.
        ASSERT_EQ(w.writeText("caf\xE9", true), nullptr); // Latin-1 in a narrow string
        ASSERT_EQ(w.writeText(CString(U"\u20AC!"), false), nullptr);
        ASSERT_EQ(w.close(false), nullptr);
    }
    EXPECT_EQ(slurp(path), "caf\xC3\xA9\n\xE2\x82\xAC!");

    // The old content is longer than the new text, so a file that was not cut to the written
    // length would show its old tail.
    std::ofstream(path, std::ios::binary) << "a much longer old content\n";
    CFileReader held;
    ASSERT_EQ(held.open(path.c_str(), true), nullptr);
    bool locked = false;
    ASSERT_EQ(held.lock(locked), nullptr);
    ASSERT_TRUE(locked);
    // Moves the file position to 4; without a rewind, "new" would land behind the first four old
    // bytes.
    char skip[4];
    ASSERT_EQ(held.read(skip, 4), nullptr); // inherit rewinds
    CTextWriter w;
    ASSERT_EQ(w.inherit(held), nullptr);
    ASSERT_EQ(w.writeText("new", true), nullptr);
    ASSERT_EQ(w.close(true), nullptr);
    EXPECT_EQ(slurp(path), "new\n");
}

TEST(TextWriter, DestructionFlushes)
{
    TempDir dir;
    std::string path = dir.file("flush.txt");
    {
        CTextWriter w;
        ASSERT_EQ(w.open(path.c_str()), nullptr);
        ASSERT_EQ(w.writeText("pending", false), nullptr);
        // The text is still buffered, so nothing has reached the file yet. There is no call to
        // close; leaving the scope has to write it.
        EXPECT_EQ(slurp(path), "");
    }
    EXPECT_EQ(slurp(path), "pending");
}
