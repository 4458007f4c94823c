/*
 * Turns keysyms, UTF-8 key text and file URIs into the values that window events carry, and counts
 * repeated clicks. The key functions share one convention, 0 for no key, and key text ends in the
 * same range check as a bare code point. A URI is handled in two steps: the host is checked first,
 * then the path is decoded into a buffer and read as UTF-8. Only the click counter keeps state,
 * from one press to the next.
 */
#include "CUIInputRules.h"

#include "CBuffer.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zek
{

namespace
{

struct KeyEntry
{
    uint32_t keysym;
    int32_t code;
};

// Keysyms of the non-character keys (X11/keysymdef.h values).
constexpr KeyEntry kKeys[] = {
    {0xff08, CUIInputRules::kBackspace},     // BackSpace
    {0xff09, CUIInputRules::kTab},           // Tab
    {0xfe20, CUIInputRules::kTab},           // ISO_Left_Tab (Shift+Tab)
    {0xff0d, CUIInputRules::kReturn},        // Return
    {0xff8d, CUIInputRules::kReturn},        // KP_Enter
    {0xff1b, CUIInputRules::kEscape},        // Escape
    {0xffff, CUIInputRules::kForwardDelete}, // Delete
    {0xff9f, CUIInputRules::kForwardDelete}, // KP_Delete
    {0xff50, CUIInputRules::kHome},          // Home
    {0xff57, CUIInputRules::kEnd},           // End
    {0xff55, CUIInputRules::kPageUp},        // Prior
    {0xff56, CUIInputRules::kPageDown},      // Next
    {0xff51, CUIInputRules::kLeft},          // Left
    {0xff53, CUIInputRules::kRight},         // Right
    {0xff52, CUIInputRules::kUp},            // Up
    {0xff54, CUIInputRules::kDown},          // Down
};

} // namespace

int32_t CUIInputRules::privateKeyCode(uint32_t keysym) noexcept
{
    for (const KeyEntry& entry : kKeys)
    {
        if (entry.keysym == keysym)
            return entry.code;
    }
    return 0;
}

uint32_t CUIInputRules::keysymToUcs(uint32_t keysym) noexcept
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return keysym;
    // Unicode keysyms carry the code point above 0x01000000, so 0x010020ac gives 0x20ac. The range
    // starts at code point 0x100 because Latin-1 has the direct keysyms handled above.
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff)
        return keysym - 0x01000000;
    if (keysym == 0x20ac) // EuroSign
        return 0x20ac;
    return 0;
}

int32_t CUIInputRules::keyCodeFromUcs(uint32_t ucs) noexcept
{
    if (ucs < 1 || ucs > 0xffff || (ucs >= 0xd800 && ucs <= 0xdfff))
        return 0;
    return int32_t(ucs);
}

int32_t CUIInputRules::keyCodeFromText(const char* utf8, int length) noexcept
{
    if (!utf8 || length <= 0)
        return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(utf8);
    uint32_t ucs;
    int extra;
    if (b[0] < 0x80)
        return keyCodeFromUcs(b[0]);
    // The lead byte's high bits give the number of continuation bytes, and each of those adds six
    // bits. For e2 82 ac, ucs starts at 2 with two bytes to come, becomes 0x82 and then 0x20ac.
    if ((b[0] & 0xe0) == 0xc0)
    {
        ucs = b[0] & 0x1fu;
        extra = 1;
    }
    else if ((b[0] & 0xf0) == 0xe0)
    {
        ucs = b[0] & 0x0fu;
        extra = 2;
    }
    else if ((b[0] & 0xf8) == 0xf0)
    {
        ucs = b[0] & 0x07u;
        extra = 3;
    }
    else
        return 0;
    // Bytes 1 to extra are read below, so a character cut off by the end of the text is refused
    // here. Bytes after the first character are ignored.
    if (length <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i)
    {
        if ((b[i] & 0xc0) != 0x80)
            return 0;
        ucs = (ucs << 6) | (b[i] & 0x3fu);
    }
    // Overlong forms are malformed.
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // The number of continuation bytes picks the smallest code point that needs that length: c1 81
    // decodes to 0x41, below 0x80, and gives 0.
    if (ucs < kMinimum[extra])
        return 0;
    return keyCodeFromUcs(ucs);
}

namespace
{

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLocalHost(const char* host, int length) noexcept
{
    if (length == 0 || (length == 9 && std::strncmp(host, "localhost", 9) == 0))
        return true;
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return false;
    return int(std::strlen(name)) == length && std::strncmp(host, name, size_t(length)) == 0;
}

} // namespace

bool CUIInputRules::filePathFromUri(const char* uri, int length, CString& path) noexcept
{
    if (!uri || length < 6 || std::strncmp(uri, "file:", 5) != 0)
        return false;
    int i = 5;
    if (length - i >= 2 && uri[i] == '/' && uri[i + 1] == '/')
    {
        // An authority: the host runs to the next '/'.
        const int hostStart = i + 2;
        int hostEnd = hostStart;
        while (hostEnd < length && uri[hostEnd] != '/')
            ++hostEnd;
        if (!isLocalHost(uri + hostStart, hostEnd - hostStart))
            return false;
        i = hostEnd;
    }
    if (i >= length || uri[i] != '/')
        return false;
    CBuffer<char> bytes;
    // Decoding never lengthens the text, so the remaining length plus a terminator is always
    // enough.
    if (!bytes.setCapacity(length - i + 1))
        return false;
    int n = 0;
    for (; i < length; ++i)
    {
        char c = uri[i];
        if (c == '%')
        {
            // Both digits must lie inside length, since the text need not be terminated. For %41
            // the digits 4 and 1 give 65, the letter A; the index moves by two here and once more
            // in the loop. %00 is refused because a NUL would end the path early.
            const int high = i + 2 < length ? hexValue(uri[i + 1]) : -1;
            const int low = i + 2 < length ? hexValue(uri[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0))
                return false;
            c = char(high * 16 + low);
            i += 2;
        }
        else if (c == '?' || c == '#')
            break; // a query or fragment is not part of the path
        bytes[n++] = c;
    }
    bytes[n] = 0;
    return path.assignUTF8Bytes(bytes.data(), n);
}

// Time and distance are measured from the previous press, not the first of the series: presses at
// 0, 300 and 650 ms on one spot count 1, 2, 3. A timestamp that goes backwards restarts the count
// at 1.
int32_t CUIClickCounter::press(int32_t button, int64_t timeMs, int32_t x, int32_t y) noexcept
{
    const int64_t since = timeMs - m_timeMs;
    if (button == m_button && m_count > 0 && since >= 0 && since <= kIntervalMs &&
        std::abs(x - m_x) <= kDistance && std::abs(y - m_y) <= kDistance)
        ++m_count;
    else
        m_count = 1;
    m_button = button;
    m_timeMs = timeMs;
    m_x = x;
    m_y = y;
    return m_count;
}

} // namespace zek
