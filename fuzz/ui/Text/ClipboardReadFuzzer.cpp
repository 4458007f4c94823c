// The clipboard's reading of another program's answer on arbitrary bytes: the first byte picks the kind
// the owner offered (UTF-16, UTF-8, plain text) and the bound a field asks for, the rest is the property's
// bytes. The decoded text holds no zero character, no surrogate and nothing above U+10FFFF, is never longer
// than the bound, and a bound takes exactly the start of the unbounded text (never a partial character).
#include "CClipboard.h"
#include "CString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

using namespace zek;

void check(const CString& text, int32_t maxChars)
{
    if (maxChars > 0 && text.length() > maxChars)
        std::abort();
    for (int i = 0; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    using Kind = CClipboard::TextKind;
    const Kind kinds[] = {Kind::kUtf16, Kind::kUtf8, Kind::kPlain, Kind::kNone};
    const Kind kind = kinds[data[0] & 3];
    // Bounds of 0 (none) and 1 to 63 characters.
    const int32_t maxChars = data[0] >> 2;
    const uint8_t* bytes = data + 1;
    const auto count = int32_t(size - 1);

    CString whole;
    CClipboard::decodeText(kind, bytes, count, 0, whole);
    check(whole, 0);
    CString bounded;
    CClipboard::decodeText(kind, bytes, count, maxChars, bounded);
    check(bounded, maxChars);
    if (maxChars > 0)
    {
        const int32_t expected = whole.length() < maxChars ? whole.length() : maxChars;
        if (bounded.length() != expected || !(bounded == whole.substr(0, expected)))
            std::abort();
        // What a bounded transfer reads: the first bytes only (four a character and a byte-order mark); the
        // start of the text is the same.
        const int64_t limit = int64_t(maxChars) * 4 + 4;
        if (limit < count)
        {
            CString cut;
            CClipboard::decodeText(kind, bytes, int32_t(limit), maxChars, cut);
            if (cut.length() < expected || !(cut.substr(0, expected) == bounded))
                std::abort();
        }
    }
    return 0;
}
