/*
 * Runs short word lists through the command line parser and compares the parsed values, positions,
 * error messages and printed text. Apart from the identifier and word-wrap tests, each test builds
 * a Tool, which declares a fixed set of arguments and hands over the words. The words are judged
 * only by check, so a test can still change the set-up before calling it. That call yields null on
 * success and an error record otherwise; the values are then read from the argument definitions.
 * Where the result is text on stdout, the test captures it.
 */
#include "CArguments.h"
#include "CSystem.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zek;
using zek::test::firstLine;
using zek::test::text;

namespace
{

// The tool of the examples: <in> (file), <out> (folder), -v/--verbose (switch), -o/--out (text),
// -n/--count (integer), -g/--gain (floating point).
struct Tool
{
    // The pointers below refer to definitions handed out by args; Tool never frees them and uses
    // them only while args lives.
    CArguments args;
    CArgumentDef* in;
    CArgumentDef* out;
    CArgumentDef* verbose;
    CArgumentDef* option;
    CArgumentDef* count;
    CArgumentDef* gain;

    // Required arguments are filled in the order they are added, so "in" has to come before "out".
    // The extra "tool" takes the program name's place as word 0, which gives the first real word
    // position 1.
    explicit Tool(const std::vector<const char*>& words)
    {
        in = args.addRequired("in", CArgumentDef::kFileName, "in: the input file.");
        out = args.addRequired("out", CArgumentDef::kFolderName, "out: the output folder.");
        verbose = args.addOptional("v", "verbose", CArgumentDef::kSwitch, "-v, --verbose: talk.", "false");
        option = args.addOptional("o", "out", CArgumentDef::kPlainText, "-o, --out: a value.", "");
        count = args.addOptional("n", "count", CArgumentDef::kInteger, "-n, --count: a number.", "0");
        gain = args.addOptional("g", "gain", CArgumentDef::kFloat, "-g, --gain: a gain.", "1.5");
        std::vector<const char*> argv{"tool"};
        argv.insert(argv.end(), words.begin(), words.end());
        // The argv vector ends with this constructor while check runs later, so setWords must have
        // taken over the pointers by the time it returns.
        args.setWords(int(argv.size()), argv.data());
    }

    // The check's first message line; stdout is swallowed.
    std::string check() { return firstLine(checkRecord(), "<ok>"); }

    // The check's record (null on success); stdout is swallowed.
    CErrorRecord* checkRecord()
    {
        // googletest allows one stdout capture at a time, so this must not be called inside
        // another one; a test that needs the printed text calls args.check() directly.
        testing::internal::CaptureStdout();
        CErrorRecord* err = args.check();
        testing::internal::GetCapturedStdout();
        return err;
    }
};

} // namespace

TEST(Arguments, RequiredAndSwitchWithPositions)
{
    Tool t({"a.wav", " dir ", "-v"});
    EXPECT_EQ(t.check(), "<ok>");
    // Only the two required values are kept here; "-v" is not among them. The folder loses its
    // outer blanks and gains a closing slash, so " dir " becomes "dir/".
    ASSERT_EQ(t.args.words().count(), 2);
    EXPECT_EQ(text(t.args.words()[0]), "a.wav");
    EXPECT_EQ(text(t.args.words()[1]), "dir/");
    EXPECT_TRUE(t.verbose->boolValue());
    EXPECT_EQ(t.in->position, 1);
    EXPECT_EQ(t.out->position, 2);
    EXPECT_EQ(t.verbose->position, 3);
    // Options not given keep position -1 and are parsed from their start text.
    EXPECT_EQ(t.count->position, -1);
    EXPECT_DOUBLE_EQ(t.gain->doubleValue(), 1.5);
}

TEST(Arguments, ThreeFormsOfAValueAgree)
{
    const std::vector<std::vector<const char*>> forms = {{"-o", "value", "a", "b"},
                                                         {"-ovalue", "a", "b"},
                                                         {"--out=value", "a", "b"},
                                                         {"a", "-o value", "b"},
                                                         {"a", "b", "--out = value "}};
    for (const auto& words : forms)
    {
        Tool t(words);
        EXPECT_EQ(t.check(), "<ok>") << words[0];
        // Blanks around a value are dropped, so "-o value" given as one word and "--out = value "
        // both yield "value".
        EXPECT_EQ(text(t.option->valueText), "value") << words[0];
        EXPECT_EQ(t.args.words().count(), 2) << words[0];
    }
    // A value taken from the next word does not count as a position of its own.
    Tool t({"-o", "x", "a", "b", "-n", "0x10"});
    EXPECT_EQ(t.check(), "<ok>");
    EXPECT_EQ(t.option->position, 1);
    EXPECT_EQ(t.in->position, 2);
    EXPECT_EQ(t.out->position, 3);
    EXPECT_EQ(t.count->position, 4);
    EXPECT_EQ(t.count->intValue(), 16);
    // The name is kept as it was typed, without its dash. The messages of failed values quote it
    // this way, so one option can appear as "n" or as "count".
    EXPECT_EQ(text(t.option->usedName), "o");
}

TEST(Arguments, Errors)
{
    struct Case
    {
        std::vector<const char*> words;
        const char* message;
        int line = 0; // the fixed location line of the failure; 0: the call's own (not fixed)
    };
    // Positions in the messages count an option and its separate value as one, so "a b -n
    // 2147483648" fails at position 3. The UTF-8 check counts plain words instead, so the bad
    // value after "-o" is word 4. 2147483648 and -2147483649 are the nearest values outside int32,
    // and 0x100000005 would turn into 5 if it were cut to 32 bits. A short name is refused after
    // two dashes ("--v"), and "--out" after "-o" is a redefinition because both name the same
    // option.
    const Case cases[] = {
        {{"a", "b", "--out"}, "No argument value specified in \"--out\" at command line position 3.", 90},
        {{"a", "b", "--out=a=b"},
         "No argument value specified in \"--out=a=b\" at command line position 3.",
         90},
        {{"a", "b", "-o"}, "No argument value specified in \"-o\" at command line position 3.", 127},
        {{"a", "-vx", "b"},
         "Unexpected argument value specified in \"-vx\" at command line position 2.",
         141},
        {{"a", "b", "--verbose=yes"},
         "Invalid argument \"verbose\"'s boolean value \"yes\" specified at the command line position 3.",
         314},
        {{"--v", "a", "b"}, "Invalid argument name in \"--v\" specified at command line position 1.", 82},
        {{"a", "-q", "b"}, "Invalid argument name in \"-q\" specified at command line position 2.", 105},
        {{"a", "b", "--"}, "Invalid argument name in \"--\" specified at command line position 3.", 82},
        {{"a", "-", "b"}, "Invalid argument \"-\" specified at command line position 2.", 52},
        {{"-o", "x", "a", "--out=y", "b"},
         "Redefining argument \"o\"'s value at command line position 3 is not allowed.",
         153},
        {{"a", "b", "c"}, "Too many arguments specified in the command line at position 3.", 40},
        {{"a", "-v"}, "Not enough required arguments specified in the command line.", 172},
        {{"", "b"},
         "File name argument \"in\" specified at the command line position 1 cannot be empty.",
         239},
        {{"x\\", "b"},
         "File name argument \"in\" specified at the command line position 1 cannot end with a slash.",
         250},
        {{"a\x1e", "b"},
         "Argument \"in\" specified at the command line position 1 contains unallowed characters.",
         226},
        {{"a\x1f", "b"},
         "Argument \"in\" specified at the command line position 1 contains unallowed characters.",
         226},
        {{"a", "b", "--count=99999999999"},
         "Invalid argument \"count\"'s integer value \"99999999999\" specified at the command line position "
         "3 "
         "is out of range."},
        {{"a", "b", "-n", "2147483648"},
         "Invalid argument \"n\"'s integer value \"2147483648\" specified at the command line position 3 is "
         "out of range."},
        {{"a", "b", "-n0x100000005"},
         "Invalid argument \"n\"'s integer value \"0x100000005\" specified at the command line position 3 is "
         "out of range."},
        {{"a", "b", "--count=-2147483649"},
         "Invalid argument \"count\"'s integer value \"-2147483649\" specified at the command line position "
         "3 "
         "is out of range."},
        // A word that is not UTF-8 would name another file once decoded.
        {{"a\xff.wav", "b"}, "The command line word 1 is not valid UTF-8."},
        {{"a", "b", "-o", "\xc0\xaf"}, "The command line word 4 is not valid UTF-8."},
        {{"a", "b", "--count=12a"},
         "Invalid argument \"count\"'s integer value \"12a\" specified at the command line position 3.",
         329},
        {{"a", "b", "-gx"},
         "Invalid argument \"g\"'s floating point value \"x\" specified at the command line position 3.",
         344},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Tool t(c.words);
        const std::vector<std::string> lines = zek::test::takeLines(t.checkRecord());
        // Both the message and the location line are read by index below, so a shorter record ends
        // the test here.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // The failure's own location line; a parsed value's failure is wrapped once more by the check.
        if (c.line)
        {
            EXPECT_EQ(lines[1], "Sources/Core/CArguments( " + std::to_string(c.line) + " )");
        }
    }
}

TEST(Arguments, SwitchValuesAndConversions)
{
    // Switch text may be in capitals. "-g" takes the next word as its value even though that
    // begins with a dash, and a comma works as the decimal point: -2,5e1 is -2.5 times 10, so -25.
    Tool a({"a", "b", "--verbose=FALSE", "-g", "-2,5e1", "--count=-7"});
    EXPECT_EQ(a.check(), "<ok>");
    EXPECT_FALSE(a.verbose->boolValue());
    EXPECT_DOUBLE_EQ(a.gain->doubleValue(), -25.0);
    EXPECT_EQ(a.count->intValue(), -7);

    // A failed conversion still writes its value: false, 0, 0.0.
    Tool b({"a", "b", "-gabc"});
    EXPECT_NE(b.check(), "<ok>");
    // The start text was "1.5", so a failed check does not leave the default in place.
    EXPECT_EQ(b.gain->doubleValue(), 0.0);

    // '\' becomes '/'; an empty folder stays empty; UTF-8 names pass byte for byte.
    Tool c({"x\\y\xc3\xab", ""});
    EXPECT_EQ(c.check(), "<ok>");
    CBuffer<uint8_t> bytes;
    ASSERT_TRUE(c.args.words()[0].toUTF8(bytes));
    // The comparison reads up to a zero byte, so it relies on toUTF8 ending the buffer with one.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "x/y\xc3\xab");
    EXPECT_EQ(text(c.args.words()[1]), "");

    // The whole int32 range, in every form the parser knows.
    Tool d({"a", "b", "--count=-2147483648"});
    EXPECT_EQ(d.check(), "<ok>");
    EXPECT_EQ(d.count->intValue(), INT32_MIN);
    // The "#" prefix also marks a hexadecimal number: 7FFFFFFF is 2147483647.
    Tool e({"a", "b", "-n#7FFFFFFF"});
    EXPECT_EQ(e.check(), "<ok>");
    EXPECT_EQ(e.count->intValue(), INT32_MAX);
}

TEST(Arguments, CIdentifiers)
{
    struct Case
    {
        const char* value;
        const char* message;
    };
    // An empty message stands for success. An underscore may lead, while a digit is accepted only
    // after the first character.
    const Case cases[] = {
        {"_a1", ""},
        {"abc", ""},
        {"1abc",
         "C identifier \"1abc\" specified in the \"id\" argument at the command line position 1 cannot begin "
         "with a non-alpha character."},
        {"ab-c",
         "C identifier \"ab-c\" specified in the \"id\" argument at the command line position 1 contains "
         "unallowed character(s)."},
        {"", "Argument \"id\" specified at the command line position 1 contains an empty C identifier."},
    };
    for (const Case& c : cases)
    {
        CArguments args;
        args.addRequired("id", CArgumentDef::kCIdentifier, "id: a name.");
        const char* argv[] = {"tool", c.value};
        args.setWords(2, argv);
        CErrorRecord* err = args.check();
        // The null record of a success is mapped to "", so both outcomes compare against the same
        // column.
        EXPECT_EQ(err ? firstLine(err) : "", c.message) << c.value;
    }
}

TEST(Arguments, ReservedNamesAreRefusedInTheLongForm)
{
    Tool t({"a", "b", "--count=3"});
    // The name is reserved after the words were handed over and still takes effect in check. The
    // option is defined, yet it fails with the same message as an unknown name.
    t.args.addReservedName("count");
    EXPECT_EQ(t.check(), "Invalid argument name in \"--count=3\" specified at command line position 3.");
}

TEST(Arguments, WordWrapAtEighty)
{
    CArguments args;
    std::string word4 = "abcd";
    // The start column is a copy that printWord moves on, so the new column is handed back through
    // "after".
    auto printed = [&](int32_t column, const std::string& word, bool indent, int32_t& after)
    {
        testing::internal::CaptureStdout();
        args.printWord(word.c_str(), column, indent);
        std::fflush(stdout);
        after = column;
        return testing::internal::GetCapturedStdout();
    };
    int32_t col = 0;
    // A blank and four letters give 74 + 1 + 4 = 79, which stays below the limit of 80. Starting
    // at 75 the same word would reach 80, so it goes to a new line and leaves column 4.
    EXPECT_EQ(printed(74, word4, false, col), " abcd"); // reaches 79
    EXPECT_EQ(col, 79);
    EXPECT_EQ(printed(75, word4, false, col), "\nabcd"); // would reach 80
    EXPECT_EQ(col, 4);
    // The indent counts towards the column: 2 + 4 = 6.
    EXPECT_EQ(printed(75, word4, true, col), "\n  abcd");
    EXPECT_EQ(col, 6);
    // A negative column carries the mark that the last word ended a sentence; its size is the real
    // column. Here 10 + 2 + 4 = 16, and the full stop of "end." turns it into -16.
    EXPECT_EQ(printed(-10, "end.", false, col), "  end."); // after a sentence: two spaces, then negated
    EXPECT_EQ(col, -16);
    // An empty word prints nothing and leaves the column alone.
    EXPECT_EQ(printed(0, "", false, col), "");
    EXPECT_EQ(col, 0);
    std::string longWord(90, 'x');
    EXPECT_EQ(printed(3, longWord, false, col), "\n" + longWord); // whole on a new line
    // The column continues past the edge of an 80-column line: 90 - 80 = 10.
    EXPECT_EQ(col, 10);

    // A paragraph: no line longer than 80 characters, wrapped lines indented.
    std::string paragraph;
    // The test i % 7 == 6 puts a full stop after word6, word13, word20, word27 and word34, so the
    // paragraph contains sentence ends as well as plain gaps.
    for (int i = 0; i < 40; ++i)
        paragraph += "word" + std::to_string(i) + (i % 7 == 6 ? ". " : " ");
    testing::internal::CaptureStdout();
    args.printParagraph(paragraph.c_str(), true, true);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    EXPECT_NE(out.find("word6.  word7"), std::string::npos);
    size_t start = 0;
    int lines = 0;
    while (start < out.size())
    {
        // The walk relies on the closing newline checked above: find then has a hit on each pass,
        // and end + 1 moves forward.
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end - start);
        EXPECT_LT(line.size(), 80u) << line;
        // The first line starts without an indent, and the empty line that closes the paragraph
        // has none either.
        if (lines > 0 && !line.empty())
        {
            EXPECT_EQ(line.substr(0, 2), "  ");
        }
        start = end + 1;
        ++lines;
    }
    // The paragraph has about 280 characters, so at fewer than 80 per line it needs at least four
    // lines.
    EXPECT_GT(lines, 3);
}

TEST(Arguments, HelpPrintsTheDetailedUsage)
{
    // The bundle path is static state shared with other tests, so it is put back at the end. Its
    // last part, "lmnconv", becomes the program name in the usage line, not the "tool" passed as
    // word 0.
    CString savedBundle = CSystem::bundlePath;
    CSystem::bundlePath = "/opt/tools/lmnconv";
    Tool t({"--help"});
    t.args.setDescription("Converts things.");
    t.args.setBuildDate("Dec 12 2026");
    testing::internal::CaptureStdout();
    CErrorRecord* err = t.args.check();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(err, nullptr);
    // Help ends the check with a record that is not null but has an empty message, although both
    // required arguments are missing. A caller has to look at the text to tell this from a real
    // error.
    EXPECT_EQ(firstLine(err), "");
    EXPECT_EQ(out, "Copyright (c) 2026 Zekoran.\n\n"
                   "Usage: lmnconv <in> <out> [options]\n\n"
                   "Converts things.\n\n"
                   "* Required arguments (should be defined in a strict left-to-right order):\n"
                   "in: the input file.\n"
                   "out: the output folder.\n\n"
                   "* Optional arguments (can be defined anywhere in the command line):\n"
                   "-h, --help: Prints this information.\n"
                   "-v, --verbose: talk.\n"
                   "-o, --out: a value.\n"
                   "-n, --count: a number.\n"
                   "-g, --gain: a gain.\n");

    // "-h" after a value word; the short usage and the hint for an empty command line.
    Tool h({"a", "-h"});
    EXPECT_EQ(h.check(), "");
    // The first optional definition is the help option. Its position stays -1 although "-h" was
    // word 2, so the position cannot be used to find out whether help was asked for.
    EXPECT_EQ(h.args.optionalDefs()[0]->position, -1);
    // Only the program name is handed over. That prints the short usage without the argument
    // lists, and the record has an empty message instead of the one for missing arguments. The
    // description was not set, which leaves just its line breaks in the output.
    Tool empty({});
    empty.args.setBuildDate("");
    testing::internal::CaptureStdout();
    err = empty.args.check();
    out = testing::internal::GetCapturedStdout();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(firstLine(err), "");
    EXPECT_EQ(out, "Usage: lmnconv <in> <out> [options]\n\n\n\n"
                   "Please specify --help or -h to get the command line information.\n");
    CSystem::bundlePath = savedBundle;
}
