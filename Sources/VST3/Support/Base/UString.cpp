/*
 * Copies and converts zero-terminated texts between 8-bit, UTF-8 and UTF-16 buffers, and gives
 * UString its number printing and scanning. Destination sizes count units including the final
 * zero, and text that does not fit is cut. The plain copies share copyBounded, while the UTF
 * conversions keep whole characters together.
 */
#include "Base/UString.h"

#include <charconv>
#include <cstring>

namespace Steinberg
{
namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point from UTF-8 at source[i], advancing i; malformed sequences give U+FFFD.
char32_t decodeUtf8(const unsigned char* source, int32& i)
{
    // For the bytes E2 82 AC the lead gives 2 with two more to come; then 2 << 6 | 0x02 = 0x82,
    // and 0x82 << 6 | 0x2C = 0x20AC.
    const unsigned char lead = source[i++];
    if (lead < 0x80)
    {
        return lead;
    }
    int32 extra = 0;
    char32_t value = 0;
    // The smallest value that needs this length. It rejects overlong forms: C0 80 decodes to 0,
    // below 0x80.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        // A stray continuation byte or a lead of 0xF8 and above. The one byte is consumed, so the
        // caller's loop moves on.
        return kReplacement;
    }
    for (int32 k = 0; k < extra; ++k)
    {
        if ((source[i] & 0xC0) != 0x80)
        {
            return kReplacement; // a zero or a new lead byte ends the broken sequence unread
        }
        value = (value << 6) | (source[i++] & 0x3F);
    }
    // Also refuses values past the last code point and surrogates, which are not characters of
    // their own.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    {
        return kReplacement;
    }
    return value;
}

// Copies source's units up to its zero, converted one by one, into at most destinationSize - 1 units of
// destination, and ends it with a zero. A null source gives the empty text; no destination, nothing.
template<typename To, typename From, typename Convert>
void copyBounded(To* destination, const From* source, int32 destinationSize, Convert convert)
{
    if (!destination || destinationSize <= 0)
    {
        return;
    }
    int32 i = 0;
    // One unit is kept for the zero: with size 4, "abcde" becomes "abc".
    for (; source && i < destinationSize - 1 && source[i] != 0; ++i)
    {
        destination[i] = convert(source[i]);
    }
    destination[i] = 0;
}

} // namespace

int32 strlen16(const char16* text)
{
    int32 length = 0;
    while (text && text[length] != 0)
    {
        ++length;
    }
    return length;
}

// Orders by unit value, without locale. Neither pointer may be null, unlike in strlen16.
int32 strcmp16(const char16* a, const char16* b)
{
    for (;; ++a, ++b)
    {
        if (*a != *b)
        {
            return *a < *b ? -1 : 1;
        }
        if (*a == 0)
        {
            return 0;
        }
    }
}

void strncpy16(char16* destination, const char16* source, int32 destinationSize)
{
    copyBounded(destination, source, destinationSize, [](char16 c) { return c; });
}

void strncpy8(char8* destination, const char8* source, int32 destinationSize)
{
    copyBounded(destination, source, destinationSize, [](char8 c) { return c; });
}

void str8ToStr16(char16* destination, const char8* source, int32 destinationSize)
{
    // Each byte becomes the code point of the same value. The unsigned step matters where char is
    // signed: 0xE9 would otherwise turn into 0xFFE9.
    copyBounded(destination, source, destinationSize,
                [](char8 c) { return static_cast<char16>(static_cast<unsigned char>(c)); });
}

void str16ToStr8(char8* destination, const char16* source, int32 destinationSize)
{
    // Units above 0xFF become '?', so a surrogate pair gives two of them.
    copyBounded(destination, source, destinationSize,
                [](char16 c) { return c <= 0xFF ? static_cast<char8>(c) : '?'; });
}

void utf8ToUtf16(char16* destination, const char8* source, int32 destinationSize)
{
    if (!destination || destinationSize <= 0)
    {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    int32 out = 0;
    int32 in = 0;
    while (bytes && bytes[in] != 0)
    {
        const char32_t cp = decodeUtf8(bytes, in);
        const int32 units = cp > 0xFFFF ? 2 : 1;
        // Stops before a character that does not fit whole, so a surrogate pair is not split.
        if (out + units > destinationSize - 1)
        {
            break;
        }
        if (units == 2)
        {
            // For U+1F600 the offset is 0xF600: its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            destination[out++] = static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
            destination[out++] = static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        else
        {
            destination[out++] = static_cast<char16>(cp);
        }
    }
    destination[out] = 0;
}

void utf16ToUtf8(char8* destination, const char16* source, int32 destinationSize)
{
    if (!destination || destinationSize <= 0)
    {
        return;
    }
    int32 out = 0;
    for (int32 in = 0; source && source[in] != 0;)
    {
        char32_t cp = source[in++];
        // Looking at source[in] stays within the text: after the last unit it reads the final
        // zero, which is no low surrogate.
        if (cp >= 0xD800 && cp <= 0xDBFF && source[in] >= 0xDC00 && source[in] <= 0xDFFF)
        {
            // Rebuilds the pair D83D DE00 as 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (source[in++] - 0xDC00);
        }
        else if (cp >= 0xD800 && cp <= 0xDFFF)
        {
            // A surrogate without its partner cannot be encoded, so U+FFFD replaces it.
            cp = kReplacement;
        }
        unsigned char encoded[4];
        int32 length = 0;
        if (cp < 0x80)
        {
            encoded[length++] = static_cast<unsigned char>(cp);
        }
        else if (cp < 0x800)
        {
            // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
            encoded[length++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            encoded[length++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            encoded[length++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            encoded[length++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            encoded[length++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
        else
        {
            encoded[length++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            encoded[length++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            encoded[length++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            encoded[length++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
        // Checks the whole encoded character: with size 3, "a" followed by U+00E9 needs 1 + 2
        // bytes plus the zero, so only "a" is kept.
        if (out + length > destinationSize - 1)
        {
            break;
        }
        for (int32 k = 0; k < length; ++k)
        {
            destination[out++] = static_cast<char8>(encoded[k]);
        }
    }
    destination[out] = 0;
}

UString& UString::assign(const char16* source)
{
    strncpy16(text, source, size);
    return *this;
}

UString& UString::append(const char16* source)
{
    const int32 length = getLength();
    // The remaining room includes the zero: size 8 and length 5 leave 3, so two more units fit. A
    // full text stays unchanged.
    strncpy16(text + length, source, size - length);
    return *this;
}

UString& UString::fromAscii(const char8* source)
{
    str8ToStr16(text, source, size);
    return *this;
}

void UString::toAscii(char8* destination, int32 destinationSize) const
{
    str16ToStr8(destination, text, destinationSize);
}

// Numbers are written and read with <charconv>, never printf/strtod: a host may have set a process
// locale whose decimal separator is a comma, and parameter texts must not change with it.
bool UString::printFloat(double value, int32 precision)
{
    char buffer[400]; // room for the widest fixed-point double (309 digits) and the clamped precision
    // Limits the text to a sign, 309 digits, a point and 60 decimals, 371 characters, which fits
    // the buffer.
    const int digits = precision < 0 ? 0 : (precision > 60 ? 60 : precision);
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, digits);
    if (result.ec != std::errc())
    {
        return false;
    }
    *result.ptr = 0;
    fromAscii(buffer);
    // False means the text was cut to fit; the shortened form is still stored. A result as long as
    // size fails, as the zero needs a place.
    return result.ptr - buffer < size;
}

bool UString::printInt(int64 value)
{
    char buffer[32];
    // No error check is needed: the longest int64 has 20 characters with its sign.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = 0;
    fromAscii(buffer);
    return result.ptr - buffer < size;
}

namespace
{

// Skips what strtod/strtoll would skip before the number: leading white space and a plus sign.
const char* skipNumberPrefix(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
    {
        ++text;
    }
    // from_chars takes a minus but no plus. In "+-5" the plus is kept, so the parse fails instead
    // of reading -5.
    if (*text == '+' && text[1] != '-')
    {
        ++text;
    }
    return text;
}

} // namespace

bool UString::scanFloat(double& value) const
{
    char buffer[128];
    toAscii(buffer, sizeof buffer);
    const char* begin = skipNumberPrefix(buffer);
    double parsed = 0;
    // Parsing ends at the first character that does not belong to the number, so "0.5 dB" gives
    // 0.5. A text without a number fails and leaves value untouched.
    const auto result = std::from_chars(begin, begin + std::strlen(begin), parsed);
    if (result.ec != std::errc())
    {
        return false;
    }
    value = parsed;
    return true;
}

bool UString::scanInt(int64& value) const
{
    char buffer[64];
    toAscii(buffer, sizeof buffer);
    const char* begin = skipNumberPrefix(buffer);
    long long parsed = 0;
    // Stops at a decimal point, so "12.7" gives 12; a number beyond the type's range is an error.
    const auto result = std::from_chars(begin, begin + std::strlen(begin), parsed);
    if (result.ec != std::errc())
    {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace Steinberg
