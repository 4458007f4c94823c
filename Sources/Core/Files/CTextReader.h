// A plain-text reader over a file loaded whole into memory.
//
// Character level (getChar): decodes UTF-8, 16-bit or 32-bit little-endian units or single bytes; counts
// lines and columns (tabs to the next multiple of 4) for messages; drops carriage returns, blanks at the
// start of a line and, while the newline flags say so, line feeds; keeps an unget stack.
// Token level (readChar, parseId, parseStr, parseWord): comments ("//" to the end of the line, "/* */"
// not nested; "//$" lines go to parseDirective), escape sequences, identifiers and quoted strings. Every
// token error names the file, the line and the column.
//
// A character value of 0 is the end of the data, wherever it comes from.
#pragma once

#include "CArray.h"
#include "CBuffer.h"
#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CFileReader;

// Where a parsed token starts, for the caller's own messages.
struct CTextPos
{
    uint32_t line = 0;
    uint32_t pos = 0;
    const CString* fileName = nullptr;
};

class CTextReader : public CCheckedObject
{
public:
    enum Encoding : int32_t
    {
        kUtf8 = 0,
        kUtf16 = 1, // also every number other than 0, 2 and 3
        kUtf32 = 2,
        kLatin1 = 3,
    };

    CTextReader() noexcept;
    virtual ~CTextReader();
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // Called by readChar for a line comment that starts with "//$", with the reader just after the '$'.
    // The default skips to the end of the line (its line feed included).
    [[nodiscard]] virtual CErrorRecord* parseDirective() noexcept;

    // Loads the whole file (from its start) and resets the reader to the first character.
    [[nodiscard]] CErrorRecord* open(CFileReader& file, bool raw, int32_t encoding) noexcept;
    // The same on bytes already in memory (copied); name is used in messages.
    [[nodiscard]] CErrorRecord* openBytes(const void* bytes, int32_t size, const CString& name, bool raw,
                                          int32_t encoding) noexcept;

    // --- character level
    // The next character; 0 at the end of the data.
    char32 getChar() noexcept;
    // Pushes c back with the current line, column and first-on-line flag.
    void ungetChar(char32 c) noexcept;

    // --- token level
    // The next character with comments skipped and escapes resolved; 0 at the end (no error).
    [[nodiscard]] CErrorRecord* readChar(char32& out) noexcept;
    [[nodiscard]] CErrorRecord* skipCommentBlock(const CTextPos& start) noexcept;
    // count hexadecimal digits (-1: one or more) into out; at names the escape for messages.
    [[nodiscard]] CErrorRecord* readHex(int count, uint32_t& out, const CTextPos& at) noexcept;
    // An identifier: letters, '_' and the extra characters (0 for none), digits after the first.
    [[nodiscard]] CErrorRecord* parseId(CString& out, CTextPos* at, char32 extra1, char32 extra2) noexcept;
    // One or more quoted pieces with the same quote character, concatenated; with bareWords an unquoted
    // word is accepted in their place.
    [[nodiscard]] CErrorRecord* parseStr(CString& out, CTextPos* at, bool bareWords) noexcept;
    // A run of 0-9, A-Z, a-z, '-' and '_'.
    [[nodiscard]] CErrorRecord* parseWord(CString& out, CTextPos* at) noexcept;

    // --- state
    // True once every character was read: a 0 from getChar before that was a zero character in the data.
    bool isAtEnd() const noexcept { return m_remaining == 0 && m_unget.isEmpty(); }
    uint32_t line() const noexcept { return m_line; }
    uint32_t pos() const noexcept { return m_pos; }
    bool isFirstOnLine() const noexcept { return m_firstOnLine; }
    const CString& fileName() const noexcept { return m_fileName; }
    // skipNext swallows the next line feed; skipAll is what skipNext becomes after every line feed. Both
    // are set after open; clear both to see every line feed.
    void setNewlineSkipping(bool skipNext, bool skipAll) noexcept
    {
        m_skipNextNewline = skipNext;
        m_skipNewlines = skipAll;
    }

private:
    using Decoder = char32 (CTextReader::*)() noexcept;

    struct UngetEntry
    {
        char32 character;
        uint32_t line;
        uint32_t pos;
        uint8_t firstOnLine;
    };

    char32 decodeUtf8() noexcept;
    char32 decode16() noexcept;
    char32 decode32() noexcept;
    char32 decode8() noexcept;
    void start(bool raw, int32_t encoding) noexcept;
    [[nodiscard]] CErrorRecord* positionError(int line, const char* message, uint32_t atLine,
                                              uint32_t atPos) noexcept;
    CTextPos here() const noexcept { return CTextPos{m_line, m_pos, &m_fileName}; }
    void setNewlineFlags(bool on) noexcept { setNewlineSkipping(on, on); }

    bool m_atLineStart = true;
    bool m_raw = false;
    bool m_firstOnLine = false;
    CString m_fileName;
    Decoder m_decode = &CTextReader::decodeUtf8;
    CBuffer<uint8_t> m_buffer;
    int32_t m_size = 0;
    const uint8_t* m_cursor = nullptr;
    uint32_t m_remaining = 0;
    uint32_t m_line = 1;
    uint32_t m_pos = 0;
    bool m_newlinePending = false;
    bool m_lineBreakSeen = true;
    bool m_inDirective = false;
    bool m_skipNextNewline = true;
    bool m_skipNewlines = true;
    bool m_lastEscaped = false;
    CArray<UngetEntry, 4> m_unget;
};

} // namespace zek
