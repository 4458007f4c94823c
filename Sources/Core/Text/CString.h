// The framework's text type: 8-bit characters (read as Latin-1) or 32-bit characters (Unicode code points),
// short texts inline, longer ones in a block of the pooled allocator.
//
// A string starts narrow and becomes wide only when a character above 255 enters it. Nothing here throws
// and nothing depends on the process's locale except toLower.
//
// Memory: every operation that grows a string checks the size first. When the size cannot be represented
// or the pool cannot supply the block, an edit leaves the string as it was, a copy or assignment leaves it
// empty; resize, widen and the UTF-8 operations report such a failure through their result.
#pragma once

#include "CBuffer.h"

#include <cstdint>

namespace zek
{

using char32 = char32_t;

class CStringList;

class CString
{
public:
    // The shared empty narrow string, passed wherever an optional string is absent. Constant-initialised,
    // so it is valid before any constructor runs.
    static const CString empty;

    // Characters that fit the inline area: 26 narrow or 5 wide, each plus the terminator.
    static constexpr int kInlineBytes = 27;

    constexpr CString() noexcept : m_text(m_inline.narrow) {}
    CString(const char* s) noexcept; // NOLINT: implicit on purpose, C strings pass wherever a CString does
    explicit CString(const char32* s) noexcept;
    CString(const CString& other) noexcept;
    CString(CString&& other) noexcept;
    CString(const CString& a, const char* b) noexcept;
    CString(const char* a, const CString& b) noexcept;
    CString(const CString& a, const CString& b) noexcept;
    ~CString();

    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): assign() copes with its own text
    CString& operator=(const CString& other) noexcept
    {
        assign(other);
        return *this;
    }
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* s) noexcept
    {
        setFromCString(s);
        return *this;
    }

    // --- state
    int length() const noexcept { return m_length; }
    bool isEmpty() const noexcept { return m_length == 0; }
    bool isWide() const noexcept { return m_wide != 0; }
    bool isInline() const noexcept { return m_text == m_inline.narrow; }
    // Bytes of the pool block; 0 while the text is inline.
    int capacity() const noexcept { return isInline() ? 0 : m_capacity; }
    // The characters, zero-terminated; only the accessor matching isWide() is meaningful.
    const char* narrowText() const noexcept { return static_cast<const char*>(m_text); }
    const char32* wideText() const noexcept { return static_cast<const char32*>(m_text); }
    char* narrowText() noexcept { return static_cast<char*>(m_text); }
    char32* wideText() noexcept { return static_cast<char32*>(m_text); }
    // Character i (0 <= i < length) as a code point: narrow bytes as 0 to 255.
    char32 charAt(int i) const noexcept
    {
        return m_wide ? wideText()[i] : static_cast<unsigned char>(narrowText()[i]);
    }

    // --- assignment and copies
    void assign(const CString& other) noexcept;
    void setFromCString(const char* s) noexcept;
    // count characters from start; -1 (or a count past the end) runs to the end; below 1 gives "".
    CString substr(int start, int count = -1) const noexcept;
    // Narrow copy; each 32-bit character keeps only its low 8 bits.
    CString toNarrow() const noexcept;
    // Copy with every character equal to the low byte of from replaced by the low byte of to.
    CString replaceChar(char32 from, char32 to) const noexcept;
    // Copy without leading and trailing space, tab, line feed and carriage return.
    CString trimmed() const noexcept;
    // Copy of the same width through the C library's lower-case mapping of the current locale.
    CString toLower() const noexcept;

    // --- length and width
    // Sets the length and writes the terminator, growing the storage when needed. With keep false the old
    // characters are not preserved when the storage moves. False (and nothing changed) when the size
    // cannot be represented or allocated.
    bool resize(int length, bool keep = true) noexcept;
    // Turns the first count 8-bit characters into 32-bit ones and terminates after them. False when the
    // wider storage cannot be allocated (the string is then unchanged).
    bool widen(int count) noexcept;

    // --- appending and editing
    void append(const CString& other) noexcept;
    void append(const char* s) noexcept;
    // One 8-bit character; in a wide string it is stored as 0 to 255.
    void appendChar(char c) noexcept;
    // One code point; a narrow string is widened first when c is above 255.
    void appendCodePoint(char32 c) noexcept;
    // Characters from pos + count on are kept, the string is cut at pos, then text and the kept tail follow.
    void replace(int pos, int count, const CString& text) noexcept;
    // Every occurrence of pattern replaced, left to right; the inserted text is not searched again.
    void replaceAll(const char* pattern, const char* replacement) noexcept;

    // --- comparing and searching
    int compare(const CString& other) const noexcept;
    bool operator==(const CString& other) const noexcept { return compare(other) == 0; }
    bool operator<(const CString& other) const noexcept { return compare(other) < 0; }
    bool equalsChars(const char* s) const noexcept;
    bool differsFrom(const char* s) const noexcept { return !equalsChars(s); }
    int find(const CString& needle, int from = 0) const noexcept;
    int findChar(char32 c, int from = 0) const noexcept;
    int findLast(const CString& needle, int start = -1) const noexcept;
    // head = text before the first ':', tail = text after it; without ':' head is empty, tail the whole.
    void splitAtColon(CString& head, CString& tail) const noexcept;
    // Appends the pieces between separators to out. False when memory ran short (out then lacks pieces).
    bool split(CStringList& out, char32 separator, bool skipEmpty, bool clearFirst) const noexcept;

    // --- numbers (never locale-dependent)
    int32_t toInt(int32_t defaultValue, bool* ok = nullptr) const noexcept;
    bool toBool(bool defaultValue, bool* ok = nullptr) const noexcept;
    static CString fromInt(int32_t value, int minDigits = 0, int radix = 10) noexcept;
    static CString fromInt64(int64_t value, int minDigits = 0, int radix = 10) noexcept;
    static CString fromInt16(int16_t value, int minDigits = 0, int radix = 10) noexcept;
    // value is already scaled by 10^decimals: (123, 2) gives "1.23".
    static CString fromFixedPoint(int64_t value, int decimals) noexcept;

    // --- UTF-8
    // UTF-8 bytes plus a zero byte into out; out's element count (its capacity) becomes the byte count
    // including the zero. False when the bytes cannot be allocated (out then holds just a zero byte, or
    // nothing when even that fails).
    bool toUTF8(CBuffer<uint8_t>& out) const noexcept;
    // Decodes zero-terminated UTF-8. False when the text could not be allocated (the string is then empty).
    bool assignUTF8(const char* bytes) noexcept;
    // Decodes at most count bytes. False when the text could not be allocated (the string is then empty).
    bool assignUTF8Bytes(const char* bytes, int count) noexcept;
    // Decodes zero-terminated bytes that must be exact UTF-8: they encode back to the very same bytes (no
    // invalid, overlong or surrogate sequence, nothing dropped). For names the system hands over (paths from
    // the environment or the command line), which must never turn into another name. False, with the string
    // empty, when the bytes are not exact UTF-8 or the text could not be allocated.
    bool assignExactUTF8(const char* bytes) noexcept;

private:
    bool reserveBytes(int64_t needed, bool keep) noexcept;
    bool pointsIntoText(const void* p) const noexcept;
    void freeBlock() noexcept;
    void copyFrom(const CString& other) noexcept;
    void takeBlock(CString& other) noexcept;
    void assignRange(const CString& src, int start, int count) noexcept;
    template<typename Ch>
    bool decodeUTF8(const Ch* bytes, int64_t limit, int startLength) noexcept;

    void* m_text;           // always zero-terminated; the inline area or a pool block
    int32_t m_capacity = 0; // bytes of the pool block; meaningful only while m_text is not inline
    int32_t m_length = 0;
    union Inline
    {
        char narrow[kInlineBytes + 1];
        char32 wide[(kInlineBytes + 1) / 4];
    } m_inline{};
    uint8_t m_wide = 0;
};

// f64 from zero-terminated 8-bit or 32-bit characters: optional sign, digits, '.' or ',' and fraction
// digits, 'e' or 'E' and an exponent. *ok (may be null) tells whether the whole text was a number.
double parseDoubleNarrow(const char* text, bool* ok) noexcept;
double parseDoubleWide(const char32* text, bool* ok) noexcept;
// The one matching the string's width.
double parseDouble(const CString& s, bool* ok) noexcept;

// A name or label from outside (a host, a file) as one line of text: every control character (U+0000 to
// U+001F, U+007F to U+009F, the line and paragraph separators U+2028 and U+2029) goes, except that a tab,
// line feed, vertical tab, form feed or carriage return becomes a space.
CString cleanedLine(const CString& text) noexcept;

} // namespace zek
