/*
 * Turns the words of a command line into typed argument values and prints the usage text to
 * stdout. Definitions come first, because check looks options up in nameMap and matches positional
 * words to m_required by index. check takes each option out of m_words as it accepts it, so only
 * the positional words remain, in order. Only then does parseArgValue convert them and every
 * option's text, start texts included. The first error ends the check and is returned; help
 * requests and an empty command line print the usage and return an error without a message.
 */
#include "CArguments.h"

#include "CMemPool.h"
#include "CSystem.h"

#include <cstdint>
#include <cstdio>
#include <new>

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableArgumentsPath = "Sources/Core/CArguments";

CString positionText(int32_t position) noexcept
{
    return CString::fromInt(position);
}

// Definitions live in pool memory and are built in place, so they must go back through deleteDef,
// never through delete. Null when the pool has no block.
CArgumentDef* newDef() noexcept
{
    void* block = poolAlloc(sizeof(CArgumentDef));
    return block ? new (block) CArgumentDef() : nullptr;
}

void deleteDef(CArgumentDef* def) noexcept
{
    if (!def)
        return;
    // The destructor has to run before the block is returned, since it releases the strings the
    // definition holds.
    def->~CArgumentDef();
    poolFree(def);
}

// ASCII only, whatever the locale: an accented letter is not a letter here, which keeps it out of
// C identifiers.
bool isAsciiLetter(char32 c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char32 c) noexcept
{
    return c >= '0' && c <= '9';
}

// Whether a text that CString::toInt accepts (sign, "0x", "#" or "$" prefix, digits) names a value of the
// int32 range without wrapping.
bool fitsInt32(const CString& text) noexcept
{
    int i = 0;
    const bool negative = text.length() > 0 && text.charAt(0) == '-';
    // The sign is skipped but remembered, because the negative range reaches one further than the
    // positive one.
    if (negative)
        ++i;
    uint64_t radix = 10;
    if (i + 1 < text.length() && text.charAt(i) == '0' &&
        (text.charAt(i + 1) == 'x' || text.charAt(i + 1) == 'X'))
    {
        radix = 16;
        i += 2;
    }
    else if (i < text.length() && (text.charAt(i) == '#' || text.charAt(i) == '$'))
    {
        radix = 16;
        ++i;
    }
    // "-2147483648" fits, while "2147483648" without the sign does not.
    const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    uint64_t value = 0;
    for (; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        // Relies on toInt having accepted the text, as no character is checked here. Setting bit
        // 0x20 folds capitals to small letters: 'F' (0x46) becomes 'f' (0x66), which gives 15.
        const uint64_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * radix + digit;
        // Tested after each digit, so value is at most 2^31 before the next multiplication and 64
        // bits cannot overflow however long the text is. For "0xFFFFFFFF" the first seven digits
        // give 268435455; the eighth gives 4294967295, which is over the limit.
        if (value > limit)
            return false;
    }
    return true;
}

bool endsWith(const CString& text, char32 c) noexcept
{
    // The emptiness test comes first, as an empty text has no last character to read.
    return !text.isEmpty() && text.charAt(text.length() - 1) == c;
}

} // namespace

CArguments::CArguments() noexcept
{
    // The date on which this source was compiled, until setBuildDate replaces it.
    m_buildDate = __DATE__;
    // The help switch is an ordinary definition, so it is listed in the usage and found through
    // nameMap. Its effect comes from acceptOption, which recognises the two names.
    addOptional("h", "help", CArgumentDef::kSwitch, "-h, --help: Prints this information.", "false");
}

CArguments::~CArguments()
{
    // The two arrays own the definitions. nameMap only points at them, often twice for one option
    // (short and long name), so it must not be used for freeing.
    for (CArgumentDef* def : m_required)
        deleteDef(def);
    for (CArgumentDef* def : m_optional)
        deleteDef(def);
}

void CArguments::setWords(int argc, const char* const* argv) noexcept
{
    for (int i = 1; i < argc; ++i)
    {
        // The slot is added before decoding, so a null entry or a refused word still keeps its
        // place as an empty word.
        CString* word = m_words.addEmpty();
        // A word that is not exact UTF-8 would name another file once decoded: check refuses it.
        if (word && argv[i] && !word->assignExactUTF8(argv[i]) && m_firstInvalidWord < 0)
            m_firstInvalidWord = i;
    }
}

// The returned definition stays owned by this object. The order of the calls is the order in which
// the words are expected.
CArgumentDef* CArguments::addRequired(const CString& name, int32_t type, const CString& help) noexcept
{
    CArgumentDef* def = newDef();
    if (!def)
        return nullptr;
    if (!m_required.add(def))
    {
        // The array did not take the pointer, so nothing else would free the definition.
        deleteDef(def);
        return nullptr;
    }
    // Taken after the add, so the first definition gets 0. check uses it as the index into m_words
    // once the options are gone.
    def->index = m_required.count() - 1;
    def->primaryName = name;
    def->type = type;
    def->help = help;
    def->required = true;
    return def;
}

// Files one definition under up to two names. If a name is already in the map, it is pointed at
// the newer definition, while the older one stays in m_optional and is still converted and listed.
CArgumentDef* CArguments::addOptional(const CString& shortName, const CString& longName, int32_t type,
                                      const CString& help, const CString& startText) noexcept
{
    CArgumentDef* def = newDef();
    if (!def)
        return nullptr;
    if (!m_optional.add(def))
    {
        deleteDef(def);
        return nullptr;
    }
    def->primaryName = shortName;
    def->longName = longName;
    def->type = type;
    def->help = help;
    // Stays in force unless acceptOption overwrites it. It is converted like a given value, so it
    // must itself be valid for the type: an empty start text fails for kFileName but passes for
    // kFileNameOrEmpty.
    def->valueText = startText;
    // Gives error messages a name to show even for an option that has only a long one.
    def->usedName = shortName.isEmpty() ? longName : shortName;
    if (!shortName.isEmpty())
    {
        if (auto* node = nameMap.findOrInsert(shortName))
            node->value = def;
    }
    if (!longName.isEmpty())
    {
        if (auto* node = nameMap.findOrInsert(longName))
            node->value = def;
    }
    return def;
}

// --- checking

CErrorRecord* CArguments::wordError(int line, const char* message, const CString& word,
                                    int32_t position) noexcept
{
    return makeError(nullptr, kTableArgumentsPath, line, CString::empty, message, word,
                     positionText(position));
}

CErrorRecord* CArguments::check() noexcept
{
    // Words count from 1 as in argv, so -1 means that all were decoded. This comes before anything
    // else, since a refused word is not the text the user typed.
    if (m_firstInvalidWord > 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CArguments_check_InvalidUTF8 The command line word %1 is not valid UTF-8.",
                         CString::fromInt(m_firstInvalidWord));
    // With optional definitions alone, an empty command line is valid and goes on to convert the
    // start texts.
    if (m_required.count() > 0 && m_words.isEmpty())
    {
        printUsage(false);
        printParagraph("Please specify --help or -h to get the command line information.", false, false);
        return makeError(nullptr, kTableArgumentsPath, 19, CString::empty, CString::empty);
    }

    // position grows by one for each accepted argument and serves the messages, while i indexes
    // the shrinking list. For "a -o b c" with a valued option o: a has position 1, "-o b" together
    // has 2 and is removed, and c is then at i = 1 with position 3.
    int32_t position = 1;
    int i = 0;
    while (i < m_words.count())
    {
        m_words[i] = m_words[i].trimmed();
        const CString& word = m_words[i];
        // Anything that does not begin with '-' is positional, an empty word included. A negative
        // number therefore cannot be positional, but works as an option's value, as in "-n -5" or
        // "--num=-5".
        if (word.isEmpty() || word.charAt(0) != '-')
        {
            // Accepted options are no longer in the list, so i equals the number of positional
            // words taken so far.
            if (i >= m_required.count())
                return makeError(nullptr, kTableArgumentsPath, 40, CString::empty,
                                 "@zekstr_CArguments_check_TooManyArguments Too many arguments specified in "
                                 "the command line at position %1.",
                                 positionText(position));
            m_required[i]->position = position;
            ++position;
            ++i;
            continue;
        }
        if (word.length() == 1)
            return wordError(52,
                             "@zekstr_CArguments_check_InvalidArgument Invalid argument \"%1\" specified at "
                             "command line position %2.",
                             word, position);
        // The handlers remove the word (and a value word after it) from the list; i stays.
        CErrorRecord* err =
            word.charAt(1) == '-' ? checkLongForm(word, i, position) : checkShortForm(word, i, position);
        if (err)
            return err;
    }

    // The loop left only positional words and stopped at any surplus, so a differing count can
    // only mean that some are missing.
    if (m_words.count() < m_required.count())
        return makeError(
            nullptr, kTableArgumentsPath, 172, CString::empty,
            "@zekstr_CArguments_check_NotEnoughArguments Not enough required arguments specified "
            "in the command line.");

    for (CArgumentDef* def : m_required)
    {
        // The word is passed by reference, so the path changes made by parseArgValue land in
        // m_words, where words() shows them. valueText of a required definition is not filled.
        if (CErrorRecord* err =
                parseArgValue(def->value, m_words[def->index], def->type, def->primaryName, def->position))
            return wrapError(err, kTableArgumentsPath, 181);
    }
    for (CArgumentDef* def : m_optional)
    {
        // Options that were not given are converted too, from their start text; a failure then
        // reports position -1.
        if (CErrorRecord* err =
                parseArgValue(def->value, def->valueText, def->type, def->usedName, def->position))
            return wrapError(err, kTableArgumentsPath, 190);
    }
    return nullptr;
}

CErrorRecord* CArguments::checkShortForm(const CString& word, int i, int32_t& position) noexcept
{
    // Only one character names the option, so "-abc" is option a with the value "bc", not three
    // switches.
    CString key = word.substr(1, 1);
    CArgumentDef** found = nameMap.findValue(key);
    if (!found)
        return wordError(
            105,
            "@zekstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified "
            "at command line position %2.",
            word, position);
    CArgumentDef* def = *found;
    CString rest = word.length() > 2 ? word.substr(2).trimmed() : CString();
    CString value;
    if (def->type == CArgumentDef::kSwitch)
    {
        // A switch in the short form can only be turned on: "-v" gives "true", and "-vfalse" is an
        // error. Turning it off takes the long form.
        if (!rest.isEmpty())
            return wordError(
                141,
                "@zekstr_CArguments_check_UnexpectedArgValue Unexpected argument value specified in "
                "\"%1\" at command line position %2.",
                word, position);
        value = "true";
    }
    else if (!rest.isEmpty())
        value = rest;
    else
    {
        if (i + 1 >= m_words.count())
            return wordError(
                127,
                "@zekstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at "
                "command line position %2.",
                word, position);
        // The next word is taken whatever it looks like, even with a leading '-'. It is removed
        // here and the option word by acceptOption, so neither is later counted as positional.
        value = m_words[i + 1].trimmed();
        m_words.removeAt(i + 1);
    }
    return acceptOption(def, key, value, i, position);
}

CErrorRecord* CArguments::checkLongForm(const CString& word, int i, int32_t& position) noexcept
{
    CStringList pieces;
    word.substr(2).split(pieces, '=', false, true);
    CString key = pieces.isEmpty() ? CString() : pieces[0].trimmed();
    CArgumentDef** found = nameMap.findValue(key);
    // The short name is in the same map, so it has to be refused here: "--h" is an error although
    // "-h" is valid. A reserved name is refused even when an option defines it.
    if (!found || key == (*found)->primaryName || reservedNames.contains(key))
        return wordError(
            82,
            "@zekstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified "
            "at command line position %2.",
            word, position);
    CArgumentDef* def = *found;
    CString value;
    // The value must be in the same word, as the long form never takes the next one. Only a switch
    // may go without: "--verbose" gives "true", while "--verbose=false" passes "false" on to be
    // converted later.
    if (pieces.count() == 2)
        value = pieces[1].trimmed();
    else if (pieces.count() == 1 && def->type == CArgumentDef::kSwitch)
        value = "true";
    else
        return wordError(90,
                         "@zekstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at "
                         "command line position %2.",
                         word, position);
    return acceptOption(def, key, value, i, position);
}

// The common last step of both forms: it stores the text only, and conversion waits until all
// words are read. key and value must not refer into m_words, because the word is removed here.
CErrorRecord* CArguments::acceptOption(CArgumentDef* def, const CString& key, const CString& value, int i,
                                       int32_t& position) noexcept
{
    // The position belongs to the definition, not to the name, so giving an option once by its
    // short and once by its long name is refused as well.
    if (def->position != -1)
        return makeError(nullptr, kTableArgumentsPath, 153, CString::empty,
                         "@zekstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at "
                         "command line position %2 is not allowed.",
                         def->usedName, positionText(position));
    // Help ends the check at once, before the test for missing required arguments, so "--help"
    // alone works. A faulty word to its left is still reported first.
    if (key.equalsChars("h") || key.equalsChars("help"))
    {
        printUsage(true);
        return makeError(nullptr, kTableArgumentsPath, 160, CString::empty, CString::empty);
    }
    def->valueText = value;
    def->usedName = key;
    def->position = position;
    // The next word moves down to index i, which is why the loop in check does not advance i after
    // an option.
    m_words.removeAt(i);
    ++position;
    return nullptr;
}

// Checks text against type and writes the converted value to out. For file and folder types the
// result is text itself, changed in place, so the caller must pass the string it will read later.
CErrorRecord* CArguments::parseArgValue(CArgumentDef::Value& out, CString& text, int32_t type,
                                        const CString& name, int32_t position) noexcept
{
    // Text types never write out, so without this an earlier result would remain.
    out = CArgumentDef::Value{};
    const CString pos = positionText(position);
    switch (type)
    {
        case CArgumentDef::kFileName:
        case CArgumentDef::kFileNameOrEmpty:
        case CArgumentDef::kFolderName:
            for (int k = 0; k < text.length(); ++k)
            {
                // Refuses control characters such as tab and newline; whether the path exists is
                // not looked at.
                if (text.charAt(k) < 32)
                    return makeError(
                        nullptr, kTableArgumentsPath, 226, CString::empty,
                        "@zekstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at "
                        "the command line position %2 contains unallowed characters.",
                        name, pos);
            }
            // Has to precede the slash tests: a file name "dir\" becomes "dir/" and is then
            // refused for its ending.
            text = text.replaceChar('\\', '/');
            if (type == CArgumentDef::kFileName && text.isEmpty())
                return makeError(
                    nullptr, kTableArgumentsPath, 239, CString::empty,
                    "@zekstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified "
                    "at the command line position %2 cannot be empty.",
                    name, pos);
            if (type != CArgumentDef::kFolderName && endsWith(text, '/'))
                return makeError(
                    nullptr, kTableArgumentsPath, 250, CString::empty,
                    "@zekstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified "
                    "at the command line position %2 cannot end with a slash.",
                    name, pos);
            // "out" becomes "out/", so a file name can be appended directly. An empty text stays
            // empty, since "/" would name the root folder.
            if (type == CArgumentDef::kFolderName && !text.isEmpty() && !endsWith(text, '/'))
                text.appendChar('/');
            return nullptr;

        case CArgumentDef::kCIdentifier:
            // Must come before the next test, which reads the first character.
            if (text.isEmpty())
                return makeError(
                    nullptr, kTableArgumentsPath, 270, CString::empty,
                    "@zekstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the "
                    "command line position %2 contains an empty C identifier.",
                    name, pos);
            if (!isAsciiLetter(text.charAt(0)) && text.charAt(0) != '_')
                return makeError(
                    nullptr, kTableArgumentsPath, 288, CString::empty,
                    "@zekstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in the "
                    "\"%2\" argument at the command line position %3 cannot begin with a non-alpha "
                    "character.",
                    text, name, pos);
            // Starts at 1 because digits are allowed only after the first character: "x1" passes,
            // "1x" does not.
            for (int k = 1; k < text.length(); ++k)
            {
                char32 c = text.charAt(k);
                if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_')
                    return makeError(
                        nullptr, kTableArgumentsPath, 297, CString::empty,
                        "@zekstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" specified "
                        "in the \"%2\" argument at the command line position %3 contains unallowed "
                        "character(s).",
                        text, name, pos);
            }
            return nullptr;

        case CArgumentDef::kSwitch:
        {
            bool ok = false;
            // Lower-casing first makes "TRUE" and "True" read like "true".
            out.asBool = text.toLower().toBool(false, &ok);
            if (!ok)
                return makeError(
                    nullptr, kTableArgumentsPath, 314, CString::empty,
                    "@zekstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean value "
                    "\"%2\" specified at the command line position %3.",
                    name, text, pos);
            return nullptr;
        }

        case CArgumentDef::kInteger:
        {
            bool ok = false;
            out.asInt = text.toInt(0, &ok);
            // The parser wraps at 32 bits for colours; a number given here must fit, never wrap.
            if (ok && !fitsInt32(text))
            {
                // Drops the wrapped number, so a caller that reads the value after the error finds
                // 0.
                out.asInt = 0;
                return makeError(nullptr, ZEK_HERE, CString::empty,
                                 "@zekstr_CArguments_parseArgValue_IntRange Invalid argument \"%1\"'s "
                                 "integer value \"%2\" "
                                 "specified at the command line position %3 is out of range.",
                                 name, text, pos);
            }
            if (!ok)
                return makeError(
                    nullptr, kTableArgumentsPath, 329, CString::empty,
                    "@zekstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer value "
                    "\"%2\" specified at the command line position %3.",
                    name, text, pos);
            return nullptr;
        }

        case CArgumentDef::kFloat:
        {
            bool ok = false;
            double v = parseDouble(text, &ok);
            out.asDouble = ok ? v : 0.0;
            if (!ok)
                return makeError(
                    nullptr, kTableArgumentsPath, 344, CString::empty,
                    "@zekstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating "
                    "point value \"%2\" specified at the command line position %3.",
                    name, text, pos);
            return nullptr;
        }

        // Plain text is accepted as it stands, and so is any type number not listed above.
        default:
            return nullptr;
    }
}

// --- usage

void CArguments::printText(const CString& text) noexcept
{
    CBuffer<uint8_t> bytes;
    // The buffer ends with a zero byte, so a capacity below 2 means there is no text; the same
    // byte is left out of the write below.
    if (!text.toUTF8(bytes) || bytes.capacity() < 2)
        return;
    std::fwrite(bytes.data(), 1, size_t(bytes.capacity() - 1), stdout);
}

void CArguments::printNewline() noexcept
{
    std::fputc('\n', stdout);
}

void CArguments::printWord(const CString& word, int32_t& column, bool indent) noexcept
{
    if (word.isEmpty())
        return;
    int32_t gap;
    if (column < 0)
    {
        // A negative column marks the end of a sentence, after which two spaces follow. With -20
        // and the word "Then", column becomes 20, the gap 2 and the new column 26.
        column = -column;
        gap = 2;
    }
    else
        gap = column == 0 ? 0 : 1;
    const int32_t length = word.length();
    // The last column stays free, so a line holds at most 79 characters. At column 70 with a gap
    // of 1, a word of 8 ends at 79 and stays, while one of 9 reaches 80 and moves to the next
    // line.
    if (int64_t(gap) + column + length >= kLineWidth)
    {
        printNewline();
        // Only continuation lines are indented; the first line of a paragraph starts at the
        // margin.
        if (indent)
            std::fputs("  ", stdout);
        printText(word);
        // A word longer than the line is not split, so the remainder counts as the column, as on a
        // terminal of that width: 100 characters with the indent leave 102 % 80 = 22.
        column = (length + (indent ? 2 : 0)) % kLineWidth;
    }
    else
    {
        for (int32_t k = 0; k < gap; ++k)
            std::fputc(' ', stdout);
        printText(word);
        column += gap + length;
    }
    if (word.charAt(length - 1) == '.')
        column = -column;
}

void CArguments::printParagraph(const CString& text, bool indent, bool extraNewline) noexcept
{
    CStringList pieces;
    text.split(pieces, ' ', true, true);
    // Each paragraph starts at column 0, so its first word gets no space before it.
    int32_t column = 0;
    for (const CString* piece : pieces)
        printWord(*piece, column, indent);
    printNewline();
    if (extraNewline)
        printNewline();
    std::fflush(stdout);
}

void CArguments::printUsage(bool details) noexcept
{
    const CString& bundle = CSystem::bundlePath;
    int slash = bundle.findLast("/");
    // "/opt/tools/pack" gives "pack"; a path without a slash is used whole.
    CString program = slash < 0 ? bundle : bundle.substr(slash + 1);

    // The rights notice, naming the build year.
    if (m_buildDate.length() > 7)
        printParagraph(CString(CString("Copyright (c) ", m_buildDate.substr(7).trimmed()), " Zekoran."),
                       false, true);

    // One column runs through all the words of this line, so a long list of required names wraps
    // like a paragraph.
    int32_t column = 0;
    printWord("Usage:", column, true);
    printWord(program, column, true);
    for (const CArgumentDef* def : m_required)
        printWord(CString(CString("<", def->primaryName), ">"), column, true);
    // The constructor always tries to add the help switch, so a count of one normally means that
    // the tool has no options of its own.
    if (m_optional.count() > 1)
        printWord("[options]", column, true);
    printNewline();
    printNewline();

    printParagraph(m_description, false, true);
    if (!details)
        return;

    if (m_required.count() > 0)
    {
        printParagraph(m_required.count() == 1
                           ? "* Required argument:"
                           : "* Required arguments (should be defined in a strict left-to-right order):",
                       false, false);
        for (const CArgumentDef* def : m_required)
            printParagraph(def->help, true, false);
        printNewline();
    }
    printParagraph("* Optional arguments (can be defined anywhere in the command line):", false, false);
    // Listed in the order of definition, which puts the help switch first.
    for (const CArgumentDef* def : m_optional)
        printParagraph(def->help, true, false);
    std::fflush(stdout);
}

} // namespace zek
