/*
 * Turns bytes held in memory into characters and then into tokens, keeping line and position for
 * error messages. Opening loads the whole text, then start selects the decoder and resets the
 * state. getChar filters what the decoder yields, dropping carriage returns, leading blanks and,
 * if asked, line feeds; readChar on top of it removes comments and resolves escapes. The token
 * parsers build on readChar and hand back a character read too far through ungetChar. These layers
 * share the newline, raw and line-start flags, so a parser that changes the newline or raw setting
 * puts it back before returning.
 */
#include "CTextReader.h"

#include "CByteOrder.h"
#include "CFileReader.h"

#include <cstring>

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableTextReaderPath = "Sources/Core/CTextReader";

constexpr char32 kTab = 9;
constexpr char32 kLineFeed = 10;
constexpr char32 kReturn = 13;

// Gives -1 for whatever is not a hexadecimal digit, the 0 of exhausted data included; readHex
// finds the end of a number by that.
int hexDigit(char32 c) noexcept
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

bool isLetter(char32 c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char32 c) noexcept
{
    return c >= '0' && c <= '9';
}

} // namespace

CTextReader::CTextReader() noexcept = default;

CTextReader::~CTextReader() = default;

CErrorRecord* CTextReader::parseDirective() noexcept
{
    for (;;)
    {
        char32 c = getChar();
        if (c == 0 || c == kLineFeed)
            return nullptr;
    }
}

// line is the fixed number printed beside the table path, while atLine and atPos point into the
// text being read. Messages passed in must take file, line and position as %1, %2 and %3.
CErrorRecord* CTextReader::positionError(int line, const char* message, uint32_t atLine,
                                         uint32_t atPos) noexcept
{
    return makeError(nullptr, kTableTextReaderPath, line, CString::empty, message, m_fileName,
                     CString::fromInt64(atLine), CString::fromInt64(atPos));
}

// --- opening

CErrorRecord* CTextReader::open(CFileReader& file, bool raw, int32_t encoding) noexcept
{
    m_fileName = file.fileName();
    int32_t size = 0;
    if (CErrorRecord* err = file.getSizeInt(size))
        return wrapError(err, kTableTextReaderPath, 116);
    // The whole file, whatever the position the caller left it at.
    if (CErrorRecord* err = file.setPosition(0))
        return wrapError(err, kTableTextReaderPath, 116);
    // Filled as a local and moved into m_buffer only once the read has succeeded: a failure leaves
    // the previous text and cursor as they were, though m_fileName already names the new file.
    CBuffer<uint8_t> buffer;
    if (!buffer.setCapacity(size))
        return makeError(nullptr, kTableTextReaderPath, 119, CString::empty,
                         "@zekstr_CTextReader_open_NoMemory Not enough memory to load the file '%1'.",
                         m_fileName);
    if (CErrorRecord* err = file.read(buffer.data(), size))
        return wrapError(err, kTableTextReaderPath, 119);
    m_buffer = static_cast<CBuffer<uint8_t>&&>(buffer);
    m_size = size;
    start(raw, encoding);
    return nullptr;
}

CErrorRecord* CTextReader::openBytes(const void* bytes, int32_t size, const CString& name, bool raw,
                                     int32_t encoding) noexcept
{
    m_fileName = name;
    CBuffer<uint8_t> buffer;
    if (size < 0 || !buffer.setCapacity(size))
        return makeError(nullptr, kTableTextReaderPath, 119, CString::empty,
                         "@zekstr_CTextReader_open_NoMemory Not enough memory to load the file '%1'.",
                         m_fileName);
    // The bytes are copied, so the caller may free its own after the call; with size 0 the copy is
    // skipped and bytes may be null.
    if (size > 0)
        std::memcpy(buffer.data(), bytes, size_t(size));
    m_buffer = static_cast<CBuffer<uint8_t>&&>(buffer);
    m_size = size;
    start(raw, encoding);
    return nullptr;
}

void CTextReader::start(bool raw, int32_t encoding) noexcept
{
    m_raw = raw;
    switch (encoding)
    {
        case kUtf8:
            m_decode = &CTextReader::decodeUtf8;
            break;
        case kUtf32:
            m_decode = &CTextReader::decode32;
            break;
        case kLatin1:
            m_decode = &CTextReader::decode8;
            break;
        default:
            m_decode = &CTextReader::decode16;
            break;
    }
    m_cursor = m_buffer.data();
    m_remaining = uint32_t(m_size);
    m_atLineStart = true;
    m_line = 1;
    m_pos = 0;
    m_newlinePending = false;
    m_lineBreakSeen = true;
    m_firstOnLine = false;
    m_inDirective = false;
    m_skipNextNewline = true;
    m_skipNewlines = true;
    m_lastEscaped = false;
    // Characters pushed back from an earlier text would otherwise be read before the first byte of
    // this one.
    m_unget.clear();
}

// --- decoders: the next character, or 0 (nothing consumed) when the data is exhausted

char32 CTextReader::decodeUtf8() noexcept
{
    for (;;)
    {
        if (m_remaining == 0)
            return 0;
        const uint8_t lead = m_cursor[0];
        if (lead < 0x80)
        {
            ++m_cursor;
            --m_remaining;
            return lead;
        }
        uint32_t follow;
        char32 value;
        if ((lead & 0xE0) == 0xC0)
        {
            follow = 1;
            value = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            follow = 2;
            value = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            follow = 3;
            value = lead & 0x07;
        }
        else
        {
            // A continuation byte or 11111xxx: not a character; skip it.
            ++m_cursor;
            --m_remaining;
            continue;
        }
        // A sequence cut short by the end of the data reads as the end, which also keeps the loop
        // below inside the buffer.
        if (m_remaining < follow + 1)
            return 0;
        // Each following byte adds six bits. For E2 82 AC the lead gives 2, then 2 * 64 + 2 = 130,
        // then 130 * 64 + 44 = 8364, which is U+20AC.
        for (uint32_t k = 1; k <= follow; ++k)
            value = (value << 6) | (m_cursor[k] & 0x3F);
        m_cursor += follow + 1;
        m_remaining -= follow + 1;
        return value;
    }
}

// Takes each little-endian pair of bytes as one character, so the halves of a surrogate pair come
// out as two characters. A single byte left over reads as the end.
char32 CTextReader::decode16() noexcept
{
    if (m_remaining < 2)
        return 0;
    char32 value = char32(loadLE16(m_cursor));
    m_cursor += 2;
    m_remaining -= 2;
    return value;
}

char32 CTextReader::decode32() noexcept
{
    if (m_remaining < 4)
        return 0;
    char32 value = char32(loadLE32(m_cursor));
    m_cursor += 4;
    m_remaining -= 4;
    return value;
}

char32 CTextReader::decode8() noexcept
{
    if (m_remaining < 1)
        return 0;
    char32 value = m_cursor[0];
    ++m_cursor;
    --m_remaining;
    return value;
}

// --- character level

char32 CTextReader::getChar() noexcept
{
    for (;;)
    {
        char32 c;
        // Pushed-back characters come first, the latest one before the others, and bring back
        // their own position. They then run through the same filters as decoded ones, so a line
        // feed handed back obeys the newline flags in force now.
        if (!m_unget.isEmpty())
        {
            const UngetEntry entry = m_unget[m_unget.count() - 1];
            m_unget.removeAt(m_unget.count() - 1);
            c = entry.character;
            m_line = entry.line;
            m_pos = entry.pos;
            m_lineBreakSeen = entry.firstOnLine != 0;
        }
        else
        {
            c = (this->*m_decode)();
            if (c == 0)
                return 0;
            // The line number moves on with the first character after a line feed, so the line
            // feed still belongs to the line it ends. For a, line feed, b the positions are 1:1,
            // 1:2 and 2:1.
            if (m_newlinePending)
            {
                ++m_line;
                m_pos = 1;
                m_newlinePending = false;
            }
            else
                ++m_pos;
        }

        if (c == kReturn)
            continue;
        // m_lineBreakSeen stays set until a character is returned, so m_firstOnLine is true when
        // nothing but skipped characters came before this one on its line.
        m_firstOnLine = m_lineBreakSeen;
        if (c == kTab)
        {
            // Rounds up to a multiple of 4: a tab at position 5 adds 3 and ends at 8, so the next
            // character is at 9. Position 8 adds 0, so a pushed-back tab is not widened twice.
            m_pos += (0u - m_pos) & 3u;
            if (m_atLineStart)
                continue;
        }
        else if (c == kLineFeed)
        {
            m_newlinePending = true;
            m_lineBreakSeen = true;
            m_atLineStart = true;
            const bool swallow = m_skipNextNewline;
            m_skipNextNewline = m_skipNewlines;
            if (swallow)
                continue;
            return c;
        }
        else if (m_atLineStart)
        {
            if (c == ' ')
                continue;
            m_atLineStart = false;
        }
        m_lineBreakSeen = false;
        return c;
    }
}

// Stores the current line, position and first-on-line state with the character, so it has to be
// called before anything moves them. m_line and m_pos themselves stay where they are.
void CTextReader::ungetChar(char32 c) noexcept
{
    m_unget.add(UngetEntry{c, m_line, m_pos, uint8_t(m_firstOnLine ? 1 : 0)});
}

// --- token level

CErrorRecord* CTextReader::readChar(char32& out) noexcept
{
    out = 0;
    for (;;)
    {
        char32 c = getChar();
        // Inside a quoted string m_raw is set and a slash is plain text, and in a directive
        // m_inDirective does the same; the escapes below work in both cases.
        if (c == '/' && !m_raw && !m_inDirective)
        {
            const CTextPos slash = here();
            const bool slashFirst = m_firstOnLine;
            const bool savedSkip = m_skipNewlines;
            // Line feeds become visible: a line comment ends at one.
            setNewlineFlags(false);
            const char32 c2 = getChar();
            if (c2 == '/')
            {
                const char32 c3 = getChar();
                if (c3 == '$')
                {
                    m_inDirective = true;
                    CErrorRecord* err = parseDirective();
                    m_inDirective = false;
                    if (err)
                    {
                        setNewlineFlags(savedSkip);
                        return wrapError(err, kTableTextReaderPath, 42);
                    }
                }
                else if (c3 != kLineFeed && c3 != 0)
                {
                    // A comment whose third character was already the line feed is over; reading
                    // on would swallow the next line as well.
                    for (char32 k = getChar(); k != 0 && k != kLineFeed; k = getChar())
                    {
                    }
                }
                setNewlineFlags(savedSkip);
                continue;
            }
            if (c2 == '*')
            {
                CErrorRecord* err = skipCommentBlock(slash);
                setNewlineFlags(savedSkip);
                if (err)
                    return wrapError(err, kTableTextReaderPath, 28);
                continue;
            }
            setNewlineFlags(savedSkip);
            // Pushed back while m_line and m_pos still belong to it; only then do they return to
            // the slash, whose position the caller must see.
            if (c2 != 0)
                ungetChar(c2);
            m_line = slash.line;
            m_pos = slash.pos;
            m_firstOnLine = slashFirst;
            m_lastEscaped = false;
            out = '/';
            return nullptr;
        }
        if (c != '\\')
        {
            m_lastEscaped = false;
            out = c;
            return nullptr;
        }

        // An escape sequence: the character after the backslash is read with line feeds visible.
        const CTextPos backslash = here();
        const bool savedSkip = m_skipNewlines;
        setNewlineFlags(false);
        const char32 c2 = getChar();
        setNewlineFlags(savedSkip);
        m_lastEscaped = true;
        uint32_t value = 0;
        switch (c2)
        {
            case 'b':
                out = 8;
                return nullptr;
            case 'n':
                out = 10;
                return nullptr;
            case 'r':
                out = 13;
                return nullptr;
            case 't':
                out = 9;
                return nullptr;
            case 'u':
                if (CErrorRecord* err = readHex(4, value, backslash))
                    return wrapError(err, kTableTextReaderPath, 131);
                out = value;
                return nullptr;
            case 'U':
                if (CErrorRecord* err = readHex(8, value, backslash))
                    return wrapError(err, kTableTextReaderPath, 137);
                out = value;
                return nullptr;
            case 'x':
                if (CErrorRecord* err = readHex(-1, value, backslash))
                    return wrapError(err, kTableTextReaderPath, 125);
                out = value;
                return nullptr;
            case ' ':
            case kTab:
            case kLineFeed:
                // A line continuation: no character, and the next line feed is swallowed.
                m_skipNextNewline = true;
                continue;
            case 0:
                return positionError(
                    88,
                    "@zekstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', "
                    "line %2, pos %3).",
                    backslash.line, backslash.pos);
            default:
                // Other characters stand for themselves, which is how a quote or a backslash gets
                // into a string.
                out = c2;
                return nullptr;
        }
    }
}

CErrorRecord* CTextReader::skipCommentBlock(const CTextPos& start) noexcept
{
    // Starts at 0 so that the star that opened the comment cannot also close it: slash, star,
    // slash is still open. Line feeds are visible here, so a star ending one line and a slash
    // starting the next do not close it either.
    char32 previous = 0;
    for (;;)
    {
        const char32 c = getChar();
        if (c == 0)
            return positionError(404,
                                 "@zekstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment "
                                 "(file '%1', line %2, pos %3).",
                                 start.line, start.pos);
        if (previous == '*' && c == '/')
            break;
        previous = c;
    }
    m_atLineStart = true;
    return nullptr;
}

CErrorRecord* CTextReader::readHex(int count, uint32_t& out, const CTextPos& at) noexcept
{
    out = 0;
    uint32_t value = 0;
    int digits = 0;
    while (count < 0 || digits < count)
    {
        const char32 c = getChar();
        const int digit = hexDigit(c);
        if (digit < 0)
        {
            // Too few digits fail when the length is fixed; with a negative count the non-digit
            // just ends the number, provided at least one digit came before.
            if (count >= 0)
                return positionError(
                    491,
                    "@zekstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file "
                    "'%1', line %2, pos %3).",
                    at.line, at.pos);
            if (c != 0)
                ungetChar(c);
            if (digits == 0)
                return positionError(
                    481,
                    "@zekstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file "
                    "'%1', line %2, pos %3).",
                    at.line, at.pos);
            break;
        }
        // For the digits 4 and 1: 0 * 16 + 4 = 4, then 4 * 16 + 1 = 65. Unsigned arithmetic wraps,
        // so of more than eight digits only the last eight count.
        value = value * 16u + uint32_t(digit);
        ++digits;
    }
    out = value;
    return nullptr;
}

CErrorRecord* CTextReader::parseId(CString& out, CTextPos* at, char32 extra1, char32 extra2) noexcept
{
    out = CString::empty;
    const bool savedSkip = m_skipNewlines;
    setNewlineFlags(false);
    // Makes getChar skip blanks and tabs ahead of the identifier, even in the middle of a line.
    m_atLineStart = true;
    // An extra of 0 must not match the 0 of exhausted data, or the loop below would never end.
    auto isIdChar = [&](char32 c)
    { return isLetter(c) || c == '_' || (c != 0 && (c == extra1 || c == extra2)); };

    for (bool first = true;; first = false)
    {
        char32 c = 0;
        if (CErrorRecord* err = readChar(c))
        {
            setNewlineFlags(savedSkip);
            return wrapError(err, kTableTextReaderPath, 173);
        }
        if (first)
        {
            if (at)
                *at = here();
            if (isDigit(c))
            {
                setNewlineFlags(savedSkip);
                return makeError(nullptr, kTableTextReaderPath, 195, CString::empty,
                                 "@zekstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered "
                                 "(file '%2', line %3, pos %4).",
                                 CString::fromInt64(int64_t(c)), m_fileName, CString::fromInt64(m_line),
                                 CString::fromInt64(m_pos));
            }
            if (!isIdChar(c))
            {
                setNewlineFlags(savedSkip);
                return positionError(
                    207,
                    "@zekstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', "
                    "line %2, pos %3).",
                    m_line, m_pos);
            }
            out.appendCodePoint(c);
            continue;
        }
        if (isIdChar(c) || isDigit(c))
        {
            out.appendCodePoint(c);
            continue;
        }
        // The character that ended the identifier goes back for the next call, except a line feed
        // the caller would have had swallowed anyway.
        if (c != 0 && !(c == kLineFeed && savedSkip))
            ungetChar(c);
        break;
    }
    setNewlineFlags(savedSkip);
    return nullptr;
}

CErrorRecord* CTextReader::parseStr(CString& out, CTextPos* at, bool bareWords) noexcept
{
    out = CString::empty;
    const bool savedRaw = m_raw;
    const bool savedSkip = m_skipNewlines;
    setNewlineFlags(false);
    // The returns below go through this, since an error can strike while m_raw is on for a quoted
    // piece.
    auto finish = [&](CErrorRecord* err)
    {
        m_raw = savedRaw;
        setNewlineFlags(savedSkip);
        return err;
    };

    char32 quote = 0;
    bool inQuotes = false;
    m_atLineStart = true;
    for (;;)
    {
        char32 c = 0;
        if (CErrorRecord* err = readChar(c))
            return finish(wrapError(err, kTableTextReaderPath, 248));

        if (inQuotes)
        {
            if (c == quote && !m_lastEscaped)
            {
                // The piece ends; blanks before a following piece are skipped.
                inQuotes = false;
                m_raw = savedRaw;
                m_atLineStart = true;
                continue;
            }
            if (c == 0)
                return finish(
                    positionError(320,
                                  "@zekstr_CTextReader_parseStr_PrematureEOF Premature end of file when "
                                  "reading string (file '%1', line %2, pos %3).",
                                  m_line, m_pos));
            // A line feed written as an escape belongs to the string; a real one means the closing
            // quote is missing on this line.
            if (c == kLineFeed && !m_lastEscaped)
                return finish(
                    positionError(312,
                                  "@zekstr_CTextReader_parseStr_UnfinishedLine Unfinished line when "
                                  "reading string (file '%1', line %2, pos %3).",
                                  m_line, m_pos));
            out.appendCodePoint(c);
            continue;
        }

        if (quote == 0)
        {
            // Before the first piece.
            if (c == '"' || c == '\'')
            {
                quote = c;
                if (at)
                    *at = here();
                inQuotes = true;
                // Keeps a double slash inside the quotes from being taken as a comment; between
                // the pieces the caller's setting applies again.
                m_raw = true;
                continue;
            }
            if (c != 0)
                ungetChar(c);
            if (!bareWords)
                return finish(
                    positionError(269,
                                  "@zekstr_CTextReader_parseStr_StringStartExpected String's starting "
                                  "quote expected (file '%1', line %2, pos %3).",
                                  m_line, m_pos));
            m_raw = savedRaw;
            CErrorRecord* err = parseWord(out, at);
            return finish(err ? wrapError(err, kTableTextReaderPath, 260) : nullptr);
        }

        // Between pieces.
        if (c == quote)
        {
            inQuotes = true;
            m_raw = true;
            continue;
        }
        // Pieces may stand on separate lines only if the caller skips line feeds; otherwise the
        // line feed ends the string and is handed back.
        if (c == kLineFeed && savedSkip)
        {
            m_atLineStart = true;
            continue;
        }
        if (c != 0)
            ungetChar(c);
        return finish(nullptr);
    }
}

CErrorRecord* CTextReader::parseWord(CString& out, CTextPos* at) noexcept
{
    out = CString::empty;
    // ungetChar left line and position on the character parseStr pushed back, so when called from
    // there this is where the word starts.
    if (at)
        *at = here();
    const bool savedSkip = m_skipNewlines;
    setNewlineFlags(false);
    for (;;)
    {
        char32 c = 0;
        if (CErrorRecord* err = readChar(c))
        {
            setNewlineFlags(savedSkip);
            return wrapError(err, kTableTextReaderPath, 350);
        }
        // The word may come out empty: a first character outside this set ends the loop at once,
        // without an error.
        if (isLetter(c) || isDigit(c) || c == '-' || c == '_')
        {
            out.appendCodePoint(c);
            continue;
        }
        if (c != 0 && c != kLineFeed)
            ungetChar(c);
        break;
    }
    setNewlineFlags(savedSkip);
    return nullptr;
}

} // namespace zek
