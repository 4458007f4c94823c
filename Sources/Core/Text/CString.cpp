/*
 * Stores text as one byte or one 32-bit unit per character, inline in the object or, once it
 * outgrows that, in a pool block whose capacity is tracked in bytes. Growing edits pass through
 * resize and reserveBytes, while widen and the constructors take their blocks themselves. A narrow
 * text turns wide when a wide text or a code above 255 is added. Nothing throws when memory runs
 * out: a failed step leaves the text as it was or empty, and callers compare lengths or read a
 * bool result to notice. Number conversion, searching, splitting and UTF-8 coding work on top of
 * this storage.
 */
#include "CString.h"

#include "CBuffer.h"
#include "CMemPool.h"
#include "CStringList.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <functional>
#include <type_traits>

namespace zek
{

// constinit guarantees initialisation at compile time, so start-up code in other sources can use
// this string before dynamic initialisers have run.
constinit const CString CString::empty;

namespace
{

// Capacities are stored as int32_t, so no block may be larger. A wide text therefore holds at most
// 536870910 characters: 4 bytes each plus 4 for the terminator.
constexpr int64_t kMaxBytes = INT32_MAX;

// Works in 64 bits so that the product cannot overflow before it is compared with kMaxBytes. Ten
// characters need 11 bytes narrow and 44 wide, terminator included.
int64_t bytesFor(int64_t count, bool wide)
{
    return wide ? count * 4 + 4 : count + 1;
}

// Null counts as an empty text. The cap leaves one byte for the terminator within kMaxBytes, so a
// longer source is cut rather than refused.
int cStringLength(const char* s)
{
    if (!s)
        return 0;
    size_t n = std::strlen(s);
    return n > static_cast<size_t>(INT32_MAX - 1) ? INT32_MAX - 1 : static_cast<int>(n);
}

// The bound keeps bytesFor(n, true) within kMaxBytes; a longer source is cut there.
int wideStringLength(const char32* s)
{
    int n = 0;
    if (s)
        while (s[n] && n < INT32_MAX / 4 - 1)
            ++n;
    return n;
}

bool isBlank(char32 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// --- storage

void CString::freeBlock() noexcept
{
    // Length and width are left as they were, so a caller that goes on using the string must set
    // them, as takeBlock does after the move assignment.
    if (m_text && !isInline())
        poolFree(m_text);
    m_text = m_inline.narrow;
    m_capacity = 0;
}

// Makes room for needed bytes by the growth rule; the length and the terminator are the caller's.
bool CString::reserveBytes(int64_t needed, bool keep) noexcept
{
    // On failure the storage, the text and the capacity are untouched. keep says whether the
    // present bytes must survive a move to another block.
    if (needed > kMaxBytes || needed < 1)
        return false;
    if (!isInline())
    {
        if (needed <= m_capacity)
            return true;
        // Spare room grows with the block, so repeated appends do not reallocate each time. A
        // narrow block of 100 bytes asked for 101 becomes 101 + 33 = 134; a wide one asked for 104
        // becomes 104 + 56 = 160, the slack being a multiple of 4.
        int64_t slack = m_wide ? ((m_capacity / 4) & ~3) + 32 : m_capacity / 4 + 8;
        int64_t newCapacity = needed + slack;
        // Near the size limit the slack is given up, so that a request that fits by itself still
        // succeeds.
        if (newCapacity > kMaxBytes)
            newCapacity = needed;
        void* block;
        if (keep)
        {
            block = poolRealloc(m_text, static_cast<size_t>(newCapacity));
            if (!block)
                return false;
        }
        else
        {
            // The new block is taken before the old one is freed, so a failed allocation leaves
            // the string with valid storage.
            block = poolAlloc(static_cast<size_t>(newCapacity));
            if (!block)
                return false;
            poolFree(m_text);
        }
        m_text = block;
        m_capacity = static_cast<int32_t>(newCapacity);
        return true;
    }
    if (needed <= kInlineBytes)
        return true;
    // The first move out of the inline area takes exactly the bytes needed; slack is added once a
    // block has to grow again.
    void* block = poolAlloc(static_cast<size_t>(needed));
    if (!block)
        return false;
    // The copy is measured by the current length and width, so both must still describe the old
    // text when keep is set.
    if (keep)
        std::memcpy(block, m_text, static_cast<size_t>(bytesFor(m_length, m_wide)));
    m_text = block;
    m_capacity = static_cast<int32_t>(needed);
    return true;
}

// Counts characters in the current width, so m_wide must be right before the call. Characters
// added beyond the old length are not initialised; the caller fills them. Shrinking reuses the
// storage and gives no memory back.
bool CString::resize(int length, bool keep) noexcept
{
    if (length < 0 || !reserveBytes(bytesFor(length, m_wide), keep))
        return false;
    m_length = length;
    if (m_wide)
        wideText()[length] = 0;
    else
        narrowText()[length] = 0;
    return true;
}

// Keeps the first count characters and drops the rest, yet makes room for the whole current
// length, so that the decoder can return to its earlier size afterwards. False means no memory,
// with the text still narrow and unchanged.
bool CString::widen(int count) noexcept
{
    if (m_wide)
        return true;
    if (count > m_length)
        count = m_length;
    if (count < 0)
        count = 0;
    // Size for the current length, as wide; the narrow bytes stay in place at the start of the storage.
    int64_t needed = bytesFor(m_length, true);
    if (needed > kMaxBytes)
        return false;
    if (isInline() ? needed > kInlineBytes : needed > m_capacity)
    {
        void* block = isInline() ? poolAlloc(static_cast<size_t>(needed))
                                 : poolRealloc(m_text, static_cast<size_t>(needed));
        if (!block)
            return false;
        // A block grown by poolRealloc already carries its bytes; the inline text has to be copied
        // by hand, terminator included.
        if (isInline())
            std::memcpy(block, m_text, static_cast<size_t>(m_length) + 1);
        m_text = block;
        m_capacity = static_cast<int32_t>(needed);
    }
    // From the last character to the first, so the wider copy never overwrites unread bytes.
    unsigned char* src = static_cast<unsigned char*>(m_text);
    char32* dst = static_cast<char32*>(m_text);
    // Character i moves from byte i to bytes 4i to 4i + 3: with three characters, index 2 goes to
    // bytes 8 to 11 first, and index 0 overwrites bytes 0 to 3 last. Reading through unsigned char
    // keeps 0xE9 as 233 instead of a sign-extended value.
    for (int i = count - 1; i >= 0; --i)
        dst[i] = src[i];
    dst[count] = 0;
    m_length = count;
    m_wide = 1;
    return true;
}

// --- construction

CString::CString(const char* s) noexcept : CString()
{
    setFromCString(s);
}

CString::CString(const char32* s) noexcept : CString()
{
    int n = wideStringLength(s);
    m_wide = 1;
    int64_t needed = bytesFor(n, true);
    if (needed > kInlineBytes)
    {
        void* block = poolAlloc(static_cast<size_t>(needed));
        if (!block)
        {
            // Back to narrow, so that the failed construction leaves an ordinary empty string.
            m_wide = 0;
            return;
        }
        m_text = block;
        m_capacity = static_cast<int32_t>(needed);
    }
    if (n)
        std::memcpy(m_text, s, static_cast<size_t>(n) * 4);
    wideText()[n] = 0;
    m_length = n;
}

CString::CString(const CString& other) noexcept : CString()
{
    copyFrom(other);
}

CString::CString(CString&& other) noexcept : CString()
{
    // Inline characters live inside the other object and cannot be handed over, so they are copied
    // and other keeps its text. A string moved from a block is left empty instead.
    if (other.isInline())
    {
        copyFrom(other);
        return;
    }
    takeBlock(other);
}

// The joining constructors copy the first operand and append the second; if the append finds no
// memory, the result is the first operand alone.
CString::CString(const CString& a, const char* b) noexcept : CString(a)
{
    append(b);
}

CString::CString(const char* a, const CString& b) noexcept : CString(a)
{
    append(b);
}

CString::CString(const CString& a, const CString& b) noexcept : CString(a)
{
    append(b);
}

CString::~CString()
{
    freeBlock();
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this == &other)
        return *this;
    // assign lets an inline source reuse whatever storage this string already has.
    if (other.isInline())
    {
        assign(other);
        return *this;
    }
    // takeBlock overwrites the text pointer without freeing it, so this string's own block must go
    // first or it would leak.
    freeBlock();
    takeBlock(other);
    return *this;
}

// Takes other's pool block as it is (this string holds none); other is left empty and inline.
void CString::takeBlock(CString& other) noexcept
{
    m_text = other.m_text;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_wide = other.m_wide;
    // other must point back at its own inline area, otherwise both destructors would free the same
    // block.
    other.m_text = other.m_inline.narrow;
    other.m_inline.narrow[0] = 0;
    other.m_capacity = 0;
    other.m_length = 0;
    other.m_wide = 0;
}

// Fresh copy into an empty inline string: a block of exactly the bytes needed when the text does not fit.
void CString::copyFrom(const CString& other) noexcept
{
    int64_t needed = bytesFor(other.m_length, other.m_wide);
    if (needed > kInlineBytes)
    {
        void* block = poolAlloc(static_cast<size_t>(needed));
        // Without memory the new string stays empty and narrow. Functions that edit a copy detect
        // this by comparing its length with the source's.
        if (!block)
            return;
        m_text = block;
        m_capacity = static_cast<int32_t>(needed);
    }
    std::memcpy(m_text, other.m_text, static_cast<size_t>(needed));
    m_length = other.m_length;
    m_wide = other.m_wide;
}

// --- assignment and copies

void CString::assign(const CString& other) noexcept
{
    if (this == &other)
        return;
    int64_t needed = bytesFor(other.m_length, other.m_wide);
    // A block that is large enough is reused even when the new text would fit inline. When larger
    // storage cannot be had, this string ends up empty, because the old text is cleared before the
    // attempt.
    bool fits = isInline() ? needed <= kInlineBytes : needed <= m_capacity;
    if (!fits)
    {
        // The old text is not needed: take the bigger storage without keeping it.
        m_length = 0;
        m_wide = 0;
        narrowText()[0] = 0;
        if (!reserveBytes(needed, false))
            return;
    }
    std::memcpy(m_text, other.m_text, static_cast<size_t>(needed));
    m_length = other.m_length;
    m_wide = other.m_wide;
}

// True when p points into this string's own storage, which a resize may move or free.
bool CString::pointsIntoText(const void* p) const noexcept
{
    // The end is taken from the capacity rather than the length, so spare room counts as own
    // storage too. std::less orders pointers to unrelated objects, for which a plain < gives no
    // dependable answer. Null is never inside.
    const char* begin = static_cast<const char*>(m_text);
    const char* end = begin + (isInline() ? kInlineBytes : m_capacity);
    const char* q = static_cast<const char*>(p);
    return q && std::less_equal<const char*>()(begin, q) && std::less<const char*>()(q, end);
}

void CString::setFromCString(const char* s) noexcept
{
    // Covers a string set from a later part of itself: resizing without keep may free the block s
    // points into, so the characters are copied out first.
    if (pointsIntoText(s))
    {
        CString copy(s);
        assign(copy);
        return;
    }
    int n = cStringLength(s);
    // Set before resize, which measures the storage and writes the terminator by this flag.
    m_wide = 0;
    if (!resize(n, false))
    {
        resize(0, false);
        return;
    }
    if (n)
        std::memcpy(m_text, s, static_cast<size_t>(n));
}

// start and count must lie within src, and src must be another string, since this one's length and
// storage are overwritten first. substr meets both conditions. Without memory the result is an
// empty narrow string.
void CString::assignRange(const CString& src, int start, int count) noexcept
{
    m_length = 0;
    m_wide = src.m_wide;
    if (!resize(count, false))
    {
        m_wide = 0;
        resize(0, false);
        return;
    }
    int unit = m_wide ? 4 : 1;
    std::memcpy(m_text, static_cast<const char*>(src.m_text) + static_cast<size_t>(start) * unit,
                static_cast<size_t>(count) * unit);
}

CString CString::substr(int start, int count) const noexcept
{
    CString out;
    if (start < 0)
        start = 0;
    if (start >= m_length)
        return out;
    int rest = m_length - start;
    // A count of -1 means up to the end, as does one that reaches past it; other negative counts
    // give an empty text. On "hello", substr(3, 10) has rest 2 and gives "lo". A negative start
    // was moved to 0 without shortening count, so substr(-2, 3) gives "hel".
    if (count < 0 || count > rest)
        count = count == -1 || count > rest ? rest : 0;
    if (count < 1)
        return out;
    out.assignRange(*this, start, count);
    return out;
}

CString CString::toNarrow() const noexcept
{
    if (!m_wide)
        return *this;
    CString out;
    if (!out.resize(m_length, false))
        return out;
    // Codes above 255 lose their upper bits: 0x20AC becomes the byte 0xAC.
    for (int i = 0; i < m_length; ++i)
        out.narrowText()[i] = static_cast<char>(wideText()[i] & 0xFF);
    return out;
}

CString CString::replaceChar(char32 from, char32 to) const noexcept
{
    CString out(*this);
    // A shorter copy means the allocation failed; the loop below runs over this string's length
    // and would write past the copy's storage.
    if (out.m_length != m_length)
        return out;
    // Both characters are cut to their low byte, in a wide text as well, so codes 0 to 255 are
    // what can be searched for and written.
    char32 f = from & 0xFF;
    char32 t = to & 0xFF;
    for (int i = 0; i < m_length; ++i)
    {
        if (m_wide)
        {
            if (out.wideText()[i] == f)
                out.wideText()[i] = t;
        }
        else if (static_cast<unsigned char>(out.narrowText()[i]) == f)
            out.narrowText()[i] = static_cast<char>(t);
    }
    return out;
}

CString cleanedLine(const CString& text) noexcept
{
    // The first pass only looks for characters to remove, so a text without them is returned
    // without being rebuilt character by character.
    bool clean = true;
    for (int i = 0; i < text.length() && clean; ++i)
    {
        const char32 c = text.charAt(i);
        clean = !(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029);
    }
    if (clean)
        return text;
    CString out;
    for (int i = 0; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        // Tab, line feed, vertical tab, form feed and carriage return each become one space, so
        // "a\r\nb" turns into "a", two spaces and "b". The other control characters and the
        // separators 0x2028 and 0x2029 are dropped without a space.
        if (c >= 0x09 && c <= 0x0D)
            out.appendChar(' ');
        else if (!(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029))
            out.appendCodePoint(c);
    }
    return out;
}

CString CString::trimmed() const noexcept
{
    int first = 0;
    int last = m_length;
    while (first < last && isBlank(charAt(first)))
        ++first;
    // Stopping at first makes a text of blanks alone end with last equal to first, hence a count
    // of 0 and an empty result.
    while (last > first && isBlank(charAt(last - 1)))
        --last;
    return substr(first, last - first);
}

CString CString::toLower() const noexcept
{
    CString out(*this);
    if (out.m_length != m_length)
        return out;
    for (int i = 0; i < m_length; ++i)
    {
        // Both functions follow the current C locale. The narrow one is defined for unsigned char
        // values, so a byte above 127 must not reach it as a negative number.
        if (m_wide)
            out.wideText()[i] = static_cast<char32>(std::towlower(static_cast<wint_t>(wideText()[i])));
        else
            out.narrowText()[i] =
                static_cast<char>(std::tolower(static_cast<unsigned char>(narrowText()[i])));
    }
    return out;
}

// --- appending and editing

void CString::append(const CString& other) noexcept
{
    int n = other.m_length;
    if (n == 0)
        return;
    if (this == &other)
    {
        CString copy(other); // NOLINT(performance-unnecessary-copy-initialization): other is this string
        append(copy);
        return;
    }
    // A wide operand widens this text even when its characters would fit in a byte; the reverse
    // case keeps the wide form and expands the narrow bytes below.
    if (!m_wide && other.m_wide && !widen(m_length))
        return;
    int old = m_length;
    // Tested by subtraction, because old + n could itself overflow an int. When the append is
    // refused, the old characters stay as they were.
    if (old > INT32_MAX - 1 - n || !resize(old + n, true))
        return;
    if (!m_wide)
        std::memcpy(narrowText() + old, other.m_text, static_cast<size_t>(n));
    else if (other.m_wide)
        std::memcpy(wideText() + old, other.m_text, static_cast<size_t>(n) * 4);
    else
        for (int i = 0; i < n; ++i)
            wideText()[old + i] = static_cast<unsigned char>(other.narrowText()[i]);
}

void CString::append(const char* s) noexcept
{
    // Growing may move the block that s points into, so an overlapping source is copied before
    // resize.
    if (pointsIntoText(s))
    {
        CString copy(s);
        append(copy);
        return;
    }
    int n = cStringLength(s);
    if (n == 0)
        return;
    int old = m_length;
    if (old > INT32_MAX - 1 - n || !resize(old + n, true))
        return;
    if (!m_wide)
        std::memcpy(narrowText() + old, s, static_cast<size_t>(n));
    else
        for (int i = 0; i < n; ++i)
            wideText()[old + i] = static_cast<unsigned char>(s[i]);
}

void CString::appendChar(char c) noexcept
{
    // Without the cast a negative char such as 0xE9 would become a huge code and widen the text.
    appendCodePoint(static_cast<unsigned char>(c));
}

void CString::appendCodePoint(char32 c) noexcept
{
    // Widening comes before resize, which has to size and terminate the text in its final width.
    if (!m_wide && c > 255 && !widen(m_length))
        return;
    int old = m_length;
    if (old >= INT32_MAX - 1 || !resize(old + 1, true))
        return;
    if (m_wide)
        wideText()[old] = c;
    else
        narrowText()[old] = static_cast<char>(c);
}

// A position past the end appends, a negative one counts as 0, and a negative count removes
// nothing, which makes the call an insertion. The tail is saved, the text cut at pos, then text
// and tail are appended.
void CString::replace(int pos, int count, const CString& text) noexcept
{
    if (&text == this)
    {
        CString copy(text); // NOLINT(performance-unnecessary-copy-initialization): text is this string
        replace(pos, count, copy);
        return;
    }
    if (pos < 0)
        pos = 0;
    if (count < 0)
        count = 0;
    int64_t tailStart = static_cast<int64_t>(pos) + count;
    CString tail = tailStart < m_length ? substr(static_cast<int>(tailStart)) : CString();
    if (tailStart < m_length && tail.length() != m_length - tailStart)
        return; // no memory for the tail: keep the text whole rather than lose its end
    // Room for the result first, so that nothing fails once the text has been cut.
    int kept = m_length > pos ? pos : m_length;
    // Replacing 5 characters at 0 of "hello world" by "goodbye" keeps 0, adds 7 and puts back a
    // tail of 6, so total is 13 against the old 11.
    int64_t total = static_cast<int64_t>(kept) + text.length() + tail.length();
    if (total > INT32_MAX - 1)
        return;
    // Done while the text is still whole, since widening may need memory; a failure here changes
    // nothing.
    if (!m_wide && (text.isWide() || tail.isWide()) && !widen(m_length))
        return;
    int old = m_length;
    // Grows to the final size and returns to the old length at once. The capacity stays, so the
    // appends after the cut find their room without allocating.
    if (total > old && (!resize(static_cast<int>(total), true) || !resize(old, true)))
        return;
    if (m_length > pos)
        resize(pos, true);
    append(text);
    append(tail);
}

void CString::replaceAll(const char* pattern, const char* replacement) noexcept
{
    // An empty pattern would match nowhere useful, so it changes nothing; a null replacement
    // removes the matches.
    if (!pattern || !*pattern)
        return;
    CString needle(pattern);
    CString with(replacement ? replacement : "");
    int pos = 0;
    while (pos < m_length)
    {
        int at = find(needle, pos);
        if (at < 0)
            break;
        replace(at, needle.length(), with);
        // The search resumes behind the inserted text, so a replacement that contains the pattern
        // is not replaced again: "a" to "aa" turns "aba" into "aabaa".
        pos = at + with.length();
    }
}

// --- comparing and searching

int CString::compare(const CString& other) const noexcept
{
    // The sign is what counts: the byte comparisons may return values of other sizes than the -1,
    // 0 and 1 of the wide loop.
    if (!m_wide && !other.m_wide)
    {
        if (m_length == other.m_length)
            return std::memcmp(m_text, other.m_text, static_cast<size_t>(m_length));
        return std::strcmp(narrowText(), other.narrowText());
    }
    // Wide characters compare as signed 32-bit values, narrow ones as 0 to 255.
    for (int i = 0;; ++i)
    {
        bool endA = i >= m_length;
        bool endB = i >= other.m_length;
        // A text that is the beginning of the other sorts before it, so "ab" against "abc" gives
        // -1.
        if (endA || endB)
            return endA && endB ? 0 : endA ? -1 : 1;
        int32_t a = static_cast<int32_t>(charAt(i));
        int32_t b = static_cast<int32_t>(other.charAt(i));
        if (a != b)
            return a < b ? -1 : 1;
    }
}

bool CString::equalsChars(const char* s) const noexcept
{
    if (!s)
        s = "";
    // By length: a text that holds a zero character equals no shorter name, and the name is never read past
    // its terminator.
    if (!m_wide)
        return std::strlen(s) == static_cast<size_t>(m_length) &&
               std::memcmp(narrowText(), s, size_t(m_length)) == 0;
    for (int i = 0;; ++i)
    {
        char32 b = static_cast<unsigned char>(s[i]);
        // The text has ended, so they are equal exactly when the name ends here too.
        if (i >= m_length)
            return b == 0;
        if (b == 0 || wideText()[i] != b)
            return false;
    }
}

// An empty needle is reported as not found, and a needle longer than the text leaves the loop
// without a position to try. Narrow and wide texts can be searched for each other, since
// characters are compared by code.
int CString::find(const CString& needle, int from) const noexcept
{
    int n = needle.m_length;
    if (n == 0 || from >= m_length)
        return -1;
    if (from < 0)
        from = 0;
    for (int i = from; i <= m_length - n; ++i)
    {
        int k = 0;
        while (k < n && charAt(i + k) == needle.charAt(k))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

int CString::findChar(char32 c, int from) const noexcept
{
    if (from < 0)
        from = 0;
    for (int i = from; i < m_length; ++i)
        if (charAt(i) == c)
            return i;
    return -1;
}

// start is the highest position where a match may begin; -1 or a value too close to the end means
// the last possible one. In "a.b.c", searching "." from 2 tries 2, then finds it at 1. Other
// negative starts find nothing.
int CString::findLast(const CString& needle, int start) const noexcept
{
    int n = needle.m_length;
    if (n == 0 || n > m_length)
        return -1;
    if (start == -1 || start > m_length - n)
        start = m_length - n;
    for (int i = start; i >= 0; --i)
    {
        int k = 0;
        while (k < n && charAt(i + k) == needle.charAt(k))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

void CString::splitAtColon(CString& head, CString& tail) const noexcept
{
    int at = findChar(':');
    if (at < 0)
    {
        head.assign(CString::empty);
        tail.assign(*this);
        return;
    }
    // Both parts are taken before either output is written, so that writing one cannot change the
    // text the other is cut from. The first colon divides: "a:b:c" gives "a" and "b:c".
    CString h = substr(0, at);
    CString t = substr(at + 1);
    head.assign(h);
    tail.assign(t);
}

bool CString::split(CStringList& out, char32 separator, bool skipEmpty, bool clearFirst) const noexcept
{
    if (clearFirst)
        out.clear();
    bool complete = true;
    auto addPiece = [&](int start, int count)
    {
        if (count > 0)
        {
            CString piece = substr(start, count);
            // A piece shortened by a failed copy is not added. complete stands last so that pieces
            // after a failure are still attempted while the result stays false.
            complete = piece.length() == count && out.add(piece) && complete;
        }
        else if (!skipEmpty)
            complete = out.addEmpty() && complete;
    };
    int pos = 0;
    bool passedSeparator = false;
    // A narrow string holds no separator above 255.
    int at = !m_wide && separator > 255 ? -1 : findChar(separator, 0);
    while (at >= 0)
    {
        passedSeparator = true;
        addPiece(pos, at - pos);
        pos = at + 1;
        at = findChar(separator, pos);
    }
    // A separator at the end leaves one more empty piece, so "a," gives "a" and an empty one
    // unless skipEmpty is set. An empty text passed no separator and gives no pieces at all.
    if (pos < m_length)
        addPiece(pos, m_length - pos);
    else if (passedSeparator)
        addPiece(pos, 0);
    return complete;
}

// --- numbers

int32_t CString::toInt(int32_t defaultValue, bool* ok) const noexcept
{
    // ok is optional; a failed conversion returns the default whatever was read so far.
    auto fail = [&]()
    {
        if (ok)
            *ok = false;
        return defaultValue;
    };
    // Accepts an optional minus, then a hexadecimal prefix (0x, 0X, # or $) or decimal digits, up
    // to the end of the text. "-0x10" gives -16, while a plus sign, a space or a prefix without
    // digits fails.
    int i = 0;
    bool negative = false;
    if (i < m_length && charAt(i) == '-')
    {
        negative = true;
        ++i;
    }
    int radix = 10;
    if (i + 1 < m_length && charAt(i) == '0' && (charAt(i + 1) == 'x' || charAt(i + 1) == 'X'))
    {
        radix = 16;
        i += 2;
    }
    else if (i < m_length && (charAt(i) == '#' || charAt(i) == '$'))
    {
        radix = 16;
        ++i;
    }
    else if (i < m_length && charAt(i) == '0')
    {
        // A lone zero is complete here. Otherwise one leading zero is skipped and the rest is read
        // as decimal, not octal: "010" gives 10.
        if (i + 1 == m_length)
        {
            if (ok)
                *ok = true;
            return 0;
        }
        ++i;
    }
    if (i >= m_length)
        return fail();
    // Unsigned arithmetic: the value wraps at 32 bits (hexadecimal colours such as 0xFF336699 rely on it).
    uint32_t value = 0;
    for (; i < m_length; ++i)
    {
        char32 c = charAt(i);
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return fail();
        value = value * static_cast<uint32_t>(radix) + digit;
    }
    // Negation stays unsigned too, so the lowest 32-bit value can be formed without signed
    // overflow.
    if (negative)
        value = 0u - value;
    if (ok)
        *ok = true;
    return static_cast<int32_t>(value);
}

bool CString::toBool(bool defaultValue, bool* ok) const noexcept
{
    if (ok)
        *ok = true;
    // The words are matched exactly, case included; other texts are read as numbers and count as
    // true from 0.5 in magnitude. "0.4" is false and "-3" true, but "TRUE" is no number and gives
    // the default.
    if (equalsChars("0") || equalsChars("false"))
        return false;
    if (equalsChars("1") || equalsChars("true"))
        return true;
    bool parsed = false;
    double v = parseDouble(*this, &parsed);
    if (!parsed)
    {
        if (ok)
            *ok = false;
        return defaultValue;
    }
    return std::fabs(v) >= 0.5;
}

namespace
{

constexpr int kWorkArea = 129;

// Digits of a magnitude from the least significant end, padded and signed: the common part of fromInt*.
CString formatInteger(uint64_t magnitude, bool negative, int minDigits, int radix)
{
    if (radix < 2 || radix > 36)
        radix = 10;
    // Even 64 binary digits and a sign fit the work area, so this limits the zero padding rather
    // than the number.
    if (minDigits > kWorkArea)
        minDigits = kWorkArea;
    if (minDigits < 0)
        minDigits = 0;
    char work[kWorkArea + 1];
    int pos = kWorkArea;
    work[pos] = 0;
    // The body runs at least once, so that 0 is written as "0".
    do
    {
        int d = static_cast<int>(magnitude % static_cast<unsigned>(radix));
        work[--pos] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude && pos > 0);
    // The minus sign counts towards minDigits: -5 with 3 wants two digits and gives "-05". The
    // padding loop leaves one place free for the sign.
    int digitsWanted = negative ? minDigits - 1 : minDigits;
    while (kWorkArea - pos < digitsWanted && pos > (negative ? 1 : 0))
        work[--pos] = '0';
    if (negative && pos > 0)
        work[--pos] = '-';
    return CString(work + pos);
}

// Negating after the conversion to unsigned also works for the lowest int64_t, whose positive
// counterpart does not fit the signed type.
uint64_t magnitudeOf(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

} // namespace

CString CString::fromInt(int32_t value, int minDigits, int radix) noexcept
{
    return formatInteger(magnitudeOf(value), value < 0, minDigits, radix);
}

CString CString::fromInt64(int64_t value, int minDigits, int radix) noexcept
{
    return formatInteger(magnitudeOf(value), value < 0, minDigits, radix);
}

CString CString::fromInt16(int16_t value, int minDigits, int radix) noexcept
{
    return formatInteger(magnitudeOf(value), value < 0, minDigits, radix);
}

CString CString::fromFixedPoint(int64_t value, int decimals) noexcept
{
    if (decimals < 1)
        return fromInt64(value);
    // Written from the least significant end: the decimals (zeros once the digits run out), the point,
    // then the integer part (at least "0") and the sign. An i64 has at most 19 integer digits.
    uint64_t magnitude = magnitudeOf(value);
    int64_t size = static_cast<int64_t>(decimals) + 22;
    CString out;
    if (size > kMaxBytes || !out.resize(static_cast<int>(size), false))
        return out;
    char* work = out.narrowText();
    int pos = static_cast<int>(size);
    // -1234 with 2 decimals writes 4, 3, the point, 2, 1 and the sign from the back, giving
    // "-12.34"; 5 with 3 decimals gives "0.005".
    for (int i = 0; i < decimals; ++i)
    {
        work[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    work[--pos] = '.';
    if (magnitude == 0)
        work[--pos] = '0';
    while (magnitude)
    {
        work[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (value < 0)
        work[--pos] = '-';
    // The digits sit at the end of the room, so the unused front is cut off here.
    return out.substr(pos);
}

// --- parsing doubles

namespace
{

// 10^e applied in two steps, so that a large exponent on a small or large mantissa does not pass through
// an infinite or zero factor on the way.
double scaleByPowerOf10(double v, int e)
{
    // Zero returns early because a very large exponent would make the factor infinite, and 0 times
    // infinity is NaN.
    if (v == 0 || e == 0)
        return v;
    if (e >= -300 && e <= 300)
        return v * std::pow(10.0, e);
    // An exponent of -301 is applied as -150 and then -151; the second part takes the odd
    // remainder.
    int half = e / 2;
    return v * std::pow(10.0, half) * std::pow(10.0, e - half);
}

// Reads a terminated text and returns the value of the part it understood even when ok becomes
// false: "12abc" gives 12 with ok false. "1.5e3" builds 1, adds 5 x 10^-1 and scales by 10^3 to
// 1500.
template<typename Ch>
double parseDoubleChars(const Ch* text, bool* ok)
{
    using Unit = std::make_unsigned_t<Ch>;
    // The unsigned step keeps narrow bytes above 127 from turning into sign-extended codes.
    auto at = [text](int i) -> char32 { return static_cast<char32>(static_cast<Unit>(text[i])); };
    auto isDigit = [](char32 c) { return c >= '0' && c <= '9'; };
    if (!text)
    {
        if (ok)
            *ok = false;
        return 0;
    }
    int i = 0;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-')
        negative = at(i++) == '-';
    double v = 0;
    int intDigits = 0;
    for (; isDigit(at(i)); ++i, ++intDigits)
        v = v * 10 + static_cast<int>(at(i) - '0');
    // The last part that was started must hold a digit; the exponent is only taken after such a part.
    bool lastPartHasDigits = intDigits > 0;
    // Point and comma both start the fraction, whatever the locale says. The fraction may stand
    // without an integer part, as in ".5", but "12." leaves lastPartHasDigits false.
    if (at(i) == '.' || at(i) == ',')
    {
        ++i;
        double f = 0;
        int weighed = 0;
        int fracDigits = 0;
        for (; isDigit(at(i)); ++i, ++fracDigits)
        {
            // Digits beyond what a double can weigh are read but left out, so that a very long fraction
            // cannot end as inf * 0.
            if (f < 1e300)
            {
                f = f * 10 + static_cast<int>(at(i) - '0');
                ++weighed;
            }
        }
        // The fraction is collected as a whole number and scaled once, which rounds less often
        // than weighing each digit.
        if (weighed)
            v += f * std::pow(10.0, -weighed);
        lastPartHasDigits = fracDigits > 0;
    }
    if ((at(i) == 'e' || at(i) == 'E') && lastPartHasDigits)
    {
        ++i;
        bool negativeExp = false;
        if (at(i) == '+' || at(i) == '-')
            negativeExp = at(i++) == '-';
        int e = 0;
        int expDigits = 0;
        for (; isDigit(at(i)); ++i, ++expDigits)
        {
            // Saturates instead of overflowing: far beyond this every result is inf or 0 anyway.
            if (e < 100000)
                e = e * 10 + static_cast<int>(at(i) - '0');
        }
        lastPartHasDigits = expDigits > 0;
        if (e)
            v = scaleByPowerOf10(v, negativeExp ? -e : e);
    }
    // The text must end where the number ends, so trailing blanks also make ok false.
    if (ok)
        *ok = at(i) == 0 && lastPartHasDigits;
    return negative ? -v : v;
}

} // namespace

double parseDoubleNarrow(const char* text, bool* ok) noexcept
{
    return parseDoubleChars(text, ok);
}

double parseDoubleWide(const char32* text, bool* ok) noexcept
{
    return parseDoubleChars(text, ok);
}

double parseDouble(const CString& s, bool* ok) noexcept
{
    return s.isWide() ? parseDoubleWide(s.wideText(), ok) : parseDoubleNarrow(s.narrowText(), ok);
}

// --- UTF-8

namespace
{

// Serves both directions: the encoder sizes and writes by it, and the decoder uses 0 as the sign
// of a code to skip. Examples are 1 for 0x41, 2 for 0xE9, 3 for 0x20AC and 4 for 0x1F600.
int utf8Length(uint32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF))
        return 3;
    if (c >= 0x10000 && c <= 0x10FFFF)
        return 4;
    return 0; // surrogates and values above 0x10FFFF have no UTF-8 form and are skipped
}

} // namespace

bool CString::toUTF8(CBuffer<uint8_t>& out) const noexcept
{
    // Exact size first: the block is taken once, inline while the bytes fit the buffer's inline area.
    int64_t total = 1;
    for (int i = 0; i < m_length; ++i)
        total += utf8Length(charAt(i));
    if (total > kMaxBytes || !out.setCapacity(static_cast<int>(total)))
    {
        // Even after a failure the caller finds a terminated empty text, provided one byte can be
        // had.
        if (out.setCapacity(1))
            out.data()[0] = 0;
        return false;
    }
    uint8_t* p = out.data();
    int n = 0;
    for (int i = 0; i < m_length; ++i)
    {
        uint32_t c = charAt(i);
        switch (utf8Length(c))
        {
            case 1:
                p[n++] = static_cast<uint8_t>(c);
                break;
            case 2:
                // The code is cut into groups of six bits from the low end, the rest going into
                // the lead byte: 0xE9 splits into 3 and 0x29 and is written as C3 A9.
                p[n++] = static_cast<uint8_t>(0xC0 | (c >> 6));
                p[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                break;
            case 3:
                // 0x20AC splits into 2, 2 and 0x2C, written as E2 82 AC.
                p[n++] = static_cast<uint8_t>(0xE0 | (c >> 12));
                p[n++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
                p[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                break;
            case 4:
                p[n++] = static_cast<uint8_t>(0xF0 | (c >> 18));
                p[n++] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
                p[n++] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
                p[n++] = static_cast<uint8_t>(0x80 | (c & 0x3F));
                break;
            default:
                break;
        }
    }
    p[n] = 0;
    return true;
}

// limit is the number of bytes that may be read and startLength the room to take beforehand.
// During decoding m_length is that room and count the characters written. Undecodable bytes are
// skipped and still give true; false means no memory and an empty text. bytes must not point into
// this string, whose first byte is cleared at once.
template<typename Ch>
bool CString::decodeUTF8(const Ch* bytes, int64_t limit, int startLength) noexcept
{
    m_wide = 0;
    m_length = 0;
    narrowText()[0] = 0;
    if (!resize(startLength, false))
    {
        resize(0, false);
        return false;
    }
    int count = 0;
    int64_t i = 0;
    auto byteAt = [&](int64_t k) -> uint32_t { return static_cast<uint8_t>(bytes[k]); };
    // Counted bytes of plain ASCII without a zero (the keys and names of presets and settings) decode to
    // themselves: copied into the room already sized.
    if (bytes && limit == startLength)
    {
        // Subtracting 1 makes a zero byte wrap to the largest value, so one comparison rejects
        // both zero and bytes from 0x80 on.
        while (i < limit && byteAt(i) - 1U < 0x7FU)
            ++i;
        if (i == limit)
        {
            if (startLength > 0)
                std::memcpy(narrowText(), bytes, size_t(startLength));
            return true;
        }
        // Something other than plain ASCII was met, so decoding starts over from the first byte.
        i = 0;
    }
    while (bytes && i < limit)
    {
        uint32_t lead = byteAt(i++);
        uint32_t c;
        int more;
        // The high bits of the lead byte tell how many bytes follow, and its remaining bits begin
        // the code.
        if (lead < 0x80)
        {
            c = lead;
            more = 0;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            c = lead & 0x1F;
            more = 1;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            c = lead & 0x0F;
            more = 2;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            c = lead & 0x07;
            more = 3;
        }
        else
            continue; // a stray continuation byte or 11111xxx
        if (more > limit - i)
            break; // the sequence runs past the end of the bytes
        bool cut = false;
        for (int k = 0; k < more; ++k)
        {
            uint32_t b = byteAt(i++);
            // A zero inside a sequence is the end of a terminated text; going on would read beyond
            // it.
            if (b == 0)
            {
                cut = true;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        // A zero code ends the text as well, whether it is the terminator or was written in a
        // longer form such as C0 80.
        if (cut || c == 0)
            break;
        // The following bytes are not checked, so a sequence can decode to a surrogate or a value above
        // 0x10FFFF: neither has a UTF-8 form, so it is skipped like an undecodable byte. Kept, it would be
        // dropped by the next encoding, and a name read back would not be the name that was written.
        if (utf8Length(c) == 0)
            continue;
        if (c > 255 && !m_wide)
        {
            // Widen what was decoded so far, then restore the room already sized.
            int sized = m_length;
            // widen(count) keeps the decoded characters and sets the length to count, so the
            // earlier length is put back as room for those still to come.
            if (!widen(count) || !resize(sized, true))
            {
                m_wide = 0;
                resize(0, false);
                return false;
            }
        }
        // Each character uses up at least one byte, so counted input never outgrows its first
        // size; this serves terminated input, which starts with no room.
        if (count >= m_length)
        {
            // Grow 32 characters at a time.
            if (m_length > INT32_MAX - 33 || !resize(m_length + 32, true))
            {
                m_wide = 0;
                resize(0, false);
                return false;
            }
        }
        if (m_wide)
            wideText()[count++] = c;
        else
            narrowText()[count++] = static_cast<char>(c);
    }
    // Cuts the room down to the characters written and sets the terminator behind them.
    resize(count, true);
    return true;
}

bool CString::assignUTF8(const char* bytes) noexcept
{
    // The length is unknown, so the zero byte is what stops decoding, not the limit.
    return decodeUTF8(bytes, INT64_MAX, 0);
}

bool CString::assignUTF8Bytes(const char* bytes, int count) noexcept
{
    // Null or a negative count gives an empty text and counts as success.
    if (count < 0 || !bytes)
        count = 0;
    return decodeUTF8(bytes, count, count);
}

bool CString::assignExactUTF8(const char* bytes) noexcept
{
    // The decoder skips what it cannot read; comparing the encoded result catches every such loss.
    CBuffer<uint8_t> encoded;
    const size_t count = bytes ? std::strlen(bytes) : 0;
    // The order matters: the text must be decoded before it is encoded, and the size compared
    // before the bytes. C1 81 decodes to 'A' and comes back as one byte, so 2 differs from the
    // expected 3 and the text is refused.
    if (count > size_t(kMaxBytes) || !assignUTF8(bytes) || !toUTF8(encoded) ||
        size_t(encoded.capacity()) != count + 1 || (count && std::memcmp(encoded.data(), bytes, count) != 0))
    {
        resize(0, false);
        return false;
    }
    return true;
}

} // namespace zek
