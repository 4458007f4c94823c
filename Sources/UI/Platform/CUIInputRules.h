// The rules that turn X input into the window events' values, apart from the server: the key codes of the
// non-character keys, the character a key gives, and the counting of clicks.
//
// Life cycle: plain functions of a class and one small value. Threads: any. Failure: a key that gives no
// character answers 0 (nothing is sent).
#pragma once

#include "CString.h"

#include <cstdint>

namespace zek
{

class CUIInputRules
{
public:
    // Private key codes carried in "keycode".
    static constexpr int32_t kEscape = 0xE001;
    static constexpr int32_t kForwardDelete = 0xE003;
    static constexpr int32_t kBackspace = 0xE004;
    static constexpr int32_t kTab = 0xE005;
    static constexpr int32_t kReturn = 0xE006;
    static constexpr int32_t kHome = 0xE007;
    static constexpr int32_t kEnd = 0xE008;
    static constexpr int32_t kPageUp = 0xE009;
    static constexpr int32_t kPageDown = 0xE00A;
    static constexpr int32_t kLeft = 0xE00B;
    static constexpr int32_t kRight = 0xE00C;
    static constexpr int32_t kUp = 0xE00D;
    static constexpr int32_t kDown = 0xE00E;

    // The private code of a non-character key's keysym; 0 for every other keysym.
    static int32_t privateKeyCode(uint32_t keysym) noexcept;
    // The character of a keysym without an input method: Latin-1 keysyms, the Unicode keysyms
    // (0x01000000 + code point) and the euro sign; 0 for dead keys and the rest.
    static uint32_t keysymToUcs(uint32_t keysym) noexcept;
    // "keycode" for a key's UTF-8 text: its first character when it is 1..0xFFFF and not a surrogate; 0
    // (send nothing) for empty or malformed text and for characters above U+FFFF.
    static int32_t keyCodeFromText(const char* utf8, int length) noexcept;
    // "keycode" for a code point by the same rule.
    static int32_t keyCodeFromUcs(uint32_t ucs) noexcept;

    // The path of a local "file:" URI (no host, "localhost" or this machine's name), percent-decoded and
    // read as UTF-8; false for other schemes, other hosts, malformed escapes, an encoded NUL or a path that
    // is not absolute.
    static bool filePathFromUri(const char* uri, int length, CString& path) noexcept;
};

// Counts presses of one button: within kIntervalMs of the previous press and kDistance pixels of it, the
// count goes on (1, 2, 3 ...); otherwise it starts again at 1.
class CUIClickCounter
{
public:
    static constexpr int64_t kIntervalMs = 400;
    static constexpr int32_t kDistance = 4;

    // The press's count. timeMs is the server's time of the press.
    int32_t press(int32_t button, int64_t timeMs, int32_t x, int32_t y) noexcept;

private:
    int32_t m_button = -1;
    int64_t m_timeMs = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_count = 0;
};

} // namespace zek
