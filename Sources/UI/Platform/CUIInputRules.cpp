#include "CUIInputRules.h"

#include <cstdlib>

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
    if (ucs < kMinimum[extra])
        return 0;
    return keyCodeFromUcs(ucs);
}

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
