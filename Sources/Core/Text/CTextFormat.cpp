/*
 * Formats printf-style text into a bounded buffer, doing number conversion with std::to_chars so
 * the result does not depend on the locale. formatTextV walks the format: readSpec parses each
 * conversion into a Spec, the matching argument is pulled from the va_list, and a format function
 * writes the padded result to a CFormatSink. The sink stores what fits but counts everything, so
 * the return value is the full length. Arguments must be taken strictly in format order, since
 * each va_arg advances the shared list. A separate check accepts formats supplied at run time only
 * if they consume exactly one double.
 */
#include "CTextFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zek
{

namespace
{

// Appends to a bounded output while counting the full length.
class CFormatSink
{
public:
    CFormatSink(char* out, size_t size) : m_out(out), m_size(size) {}

    void put(char c)
    {
        // One place stays reserved for the terminator. With size 4 and "hello", "hel" is stored
        // while m_length still reaches 5.
        if (m_size && m_length + 1 < m_size)
            m_out[m_length] = c;
        ++m_length;
    }
    void put(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(s[i]);
    }
    void fill(char c, int n)
    {
        for (int i = 0; i < n; ++i)
            put(c);
    }
    int finish()
    {
        // The zero goes after the text, or into the last element when the text was cut. With size
        // 0 the buffer is never touched, so out may then be null.
        if (m_size)
            m_out[m_length < m_size ? m_length : m_size - 1] = 0;
        return m_length > INT32_MAX ? INT32_MAX : static_cast<int>(m_length);
    }

private:
    char* m_out;
    size_t m_size;
    size_t m_length = 0;
};

// One parsed conversion. A precision of -1 means none was given, which differs from 0: an integer
// 0 with precision 0 prints no digits.
struct Spec
{
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    int width = 0;
    int precision = -1;
};

// Sign or prefix, then zero padding, then the digits, padded to the width on the side the flags ask for.
void emitPadded(CFormatSink& sink, const Spec& spec, const char* prefix, const char* digits, size_t n,
                int zeroPad)
{
    size_t prefixLength = std::strlen(prefix);
    // The prefix is kept apart from the digits so that zeros can go between them: "%06d" with -42
    // has body 3 and pad 3, giving "-00042". The callers clear the zero flag where padding must be
    // spaces.
    int body = static_cast<int>(prefixLength + n) + zeroPad;
    int pad = spec.width > body ? spec.width - body : 0;
    if (!spec.left && !spec.zero)
        sink.fill(' ', pad);
    sink.put(prefix, prefixLength);
    if (!spec.left && spec.zero)
        sink.fill('0', pad);
    sink.fill('0', zeroPad);
    sink.put(digits, n);
    if (spec.left)
        sink.fill(' ', pad);
}

void formatInteger(CFormatSink& sink, Spec spec, uint64_t magnitude, bool negative, bool isSigned, int base,
                   bool upper)
{
    // Base 8 is the longest case, at most 22 digits for 64 bits.
    char digits[72];
    size_t n = 0;
    if (!(magnitude == 0 && spec.precision == 0))
    {
        // to_chars writes lower-case hex digits and no terminator, hence the separate upper-case
        // pass and the length taken from r.ptr.
        auto r = std::to_chars(digits, digits + sizeof(digits), magnitude, base);
        n = static_cast<size_t>(r.ptr - digits);
        if (upper)
            for (size_t i = 0; i < n; ++i)
                if (digits[i] >= 'a' && digits[i] <= 'f')
                    digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
    }
    const char* prefix = "";
    if (isSigned)
        prefix = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    else if (spec.alt && base == 16 && magnitude != 0)
        prefix = upper ? "0X" : "0x";
    // Precision is a minimum digit count: "%.5d" with 42 has n = 2 and zeroPad = 3, giving
    // "00042".
    int zeroPad = spec.precision > static_cast<int>(n) ? spec.precision - static_cast<int>(n) : 0;
    // The octal "#" form must begin with 0, so 8 prints as "010". A value of 0 already does,
    // unless precision 0 left it without digits; n == 0 is tested first because digits is then
    // unset.
    if (spec.alt && base == 8 && zeroPad == 0 && (n == 0 || digits[0] != '0'))
        zeroPad = 1;
    // An explicit precision overrides the zero flag: "%08.3d" with 5 gives five spaces and "005".
    if (spec.precision >= 0)
        spec.zero = false;
    emitPadded(sink, spec, prefix, digits, n, zeroPad);
}

void formatFloat(CFormatSink& sink, Spec spec, double value, char conversion)
{
    bool upper = conversion == 'F' || conversion == 'E' || conversion == 'G';
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss. The
    // digits below come from the absolute value, so the sign is written once, ahead of any zero
    // padding.
    bool negative = std::signbit(value);
    const char* sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    if (!std::isfinite(value))
    {
        const char* text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        // Infinities and NaN are padded with spaces even under the zero flag: "%06f" gives "
        // inf".
        spec.zero = false;
        emitPadded(sink, spec, sign, text, 3, 0);
        return;
    }
    int precision = spec.precision < 0 ? 6 : spec.precision;
    // The cap keeps the longest fixed result within digits.
    if (precision > 400)
        precision = 400;
    std::chars_format fmt = conversion == 'f' || conversion == 'F'   ? std::chars_format::fixed
                            : conversion == 'e' || conversion == 'E' ? std::chars_format::scientific
                                                                     : std::chars_format::general;
    if (fmt == std::chars_format::general && precision == 0)
        precision = 1;
    // Fixed notation of 1e308 with 400 decimals needs about 710 characters.
    char digits[760];
    auto r = std::to_chars(digits, digits + sizeof(digits), std::fabs(value), fmt, precision);
    size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - digits) : 0;
    if (upper)
        for (size_t i = 0; i < n; ++i)
            if (digits[i] == 'e')
                digits[i] = 'E';
    emitPadded(sink, spec, sign, digits, n, 0);
}

void formatString(CFormatSink& sink, const Spec& spec, const char* s)
{
    if (!s)
        s = "(null)";
    size_t n = 0;
    // Precision is a maximum here: "%.3s" with "hello" prints "hel". The "(null)" substitute is
    // cut in the same way.
    while (s[n] && (spec.precision < 0 || n < static_cast<size_t>(spec.precision)))
        ++n;
    int pad = spec.width > static_cast<int>(n) ? spec.width - static_cast<int>(n) : 0;
    if (!spec.left)
        sink.fill(' ', pad);
    sink.put(s, n);
    if (spec.left)
        sink.fill(' ', pad);
}

// The length modifier, which decides the type va_arg reads; a type that does not match the
// argument passed would be undefined behaviour.
enum class Length
{
    none,
    hh,
    h,
    l,
    ll,
    z,
    j,
    t,
    L
};

int64_t takeSigned(va_list& args, Length length)
{
    switch (length)
    {
        case Length::hh:
            // Types smaller than int arrive promoted to int, so they are read as int and then
            // narrowed: "%hhd" with 300 prints 44.
            return static_cast<signed char>(va_arg(args, int));
        case Length::h:
            return static_cast<short>(va_arg(args, int));
        case Length::l:
            return va_arg(args, long);
        case Length::ll:
            return va_arg(args, long long);
        case Length::z:
        case Length::t:
            return va_arg(args, ptrdiff_t);
        case Length::j:
            return va_arg(args, intmax_t);
        default:
            return va_arg(args, int);
    }
}

// The unsigned counterpart of takeSigned; the result is widened without sign extension, so it can
// serve directly as a magnitude.
uint64_t takeUnsigned(va_list& args, Length length)
{
    switch (length)
    {
        case Length::hh:
            return static_cast<unsigned char>(va_arg(args, unsigned));
        case Length::h:
            return static_cast<unsigned short>(va_arg(args, unsigned));
        case Length::l:
            return va_arg(args, unsigned long);
        case Length::ll:
            return va_arg(args, unsigned long long);
        case Length::z:
        case Length::t:
            return va_arg(args, size_t);
        case Length::j:
            return va_arg(args, uintmax_t);
        default:
            return va_arg(args, unsigned);
    }
}

// Widths and precisions beyond this are cut to it: no line of the framework comes near.
constexpr int kMaxWidth = 100000;

int readNumber(const char*& p)
{
    int v = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Once v reaches kMaxWidth further digits no longer count, which prevents overflow, but
        // they are still consumed so that p ends behind the whole number.
        if (v < kMaxWidth)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

// Reads a conversion's flags, width, precision and length modifier from p (just past the "%") into spec,
// taking "*" widths and precisions from args; p is left on the conversion character.
Length readSpec(const char*& p, Spec& spec, va_list& args) noexcept
{
    // Flags may come in any order and repeat. A leading 0 is taken here as a flag, so "%08d"
    // leaves only the 8 for the width.
    for (;; ++p)
    {
        if (*p == '-')
            spec.left = true;
        else if (*p == '0')
            spec.zero = true;
        else if (*p == '+')
            spec.plus = true;
        else if (*p == ' ')
            spec.space = true;
        else if (*p == '#')
            spec.alt = true;
        else
            break;
    }
    if (*p == '*')
    {
        spec.width = va_arg(args, int);
        // A negative "*" width means left alignment with the absolute value. INT32_MIN has no
        // positive counterpart in int, so it becomes 0.
        if (spec.width < 0)
        {
            spec.left = true;
            spec.width = spec.width == INT32_MIN ? 0 : -spec.width;
        }
        if (spec.width > kMaxWidth)
            spec.width = kMaxWidth;
        ++p;
    }
    else
        spec.width = readNumber(p);
    if (*p == '.')
    {
        ++p;
        if (*p == '*')
        {
            spec.precision = va_arg(args, int);
            // A negative "*" precision counts as none given, while a "." without digits gives 0
            // through readNumber.
            if (spec.precision < 0)
                spec.precision = -1;
            if (spec.precision > kMaxWidth)
                spec.precision = kMaxWidth;
            ++p;
        }
        else
            spec.precision = readNumber(p);
    }
    Length length = Length::none;
    // The two-letter modifiers are tested first; otherwise "hh" would be read as "h" and the
    // second letter taken for the conversion.
    if (p[0] == 'h' && p[1] == 'h')
    {
        length = Length::hh;
        p += 2;
    }
    else if (p[0] == 'l' && p[1] == 'l')
    {
        length = Length::ll;
        p += 2;
    }
    else if (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L')
    {
        length = *p == 'h'   ? Length::h
                 : *p == 'l' ? Length::l
                 : *p == 'z' ? Length::z
                 : *p == 'j' ? Length::j
                 : *p == 't' ? Length::t
                             : Length::L;
        ++p;
    }
    return length;
}

} // namespace

int formatTextV(char* out, size_t size, const char* format, va_list argsIn) noexcept
{
    CFormatSink sink(out, size);
    if (!format)
        return sink.finish();
    va_list args;
    // Working on a copy leaves the caller's list where it was. It also gives a true va_list object
    // to pass by reference, which a parameter is not on platforms where va_list is an array type.
    va_copy(args, argsIn);
    for (const char* p = format; *p; ++p)
    {
        if (*p != '%')
        {
            sink.put(*p);
            continue;
        }
        // start keeps the position of the "%", so an unknown conversion can be copied from there.
        const char* start = p++;
        Spec spec;
        const Length length = readSpec(p, spec, args);
        // Left alignment beats zero padding, since zeros after the digits would change the number.
        if (spec.left)
            spec.zero = false;
        switch (*p)
        {
            case 'd':
            case 'i':
            {
                int64_t v = takeSigned(args, length);
                // Negating in unsigned arithmetic also works for the smallest int64_t, whose
                // absolute value does not fit the signed type.
                uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                formatInteger(sink, spec, magnitude, v < 0, true, 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            {
                int base = *p == 'u' ? 10 : *p == 'o' ? 8 : 16;
                formatInteger(sink, spec, takeUnsigned(args, length), false, false, base, *p == 'X');
                break;
            }
            case 'p':
            {
                // Forces the "0x" prefix, which formatInteger still omits for a null pointer,
                // printing "0".
                spec.alt = true;
                formatInteger(sink, spec, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, false, 16,
                              false);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            {
                double v = length == Length::L ? static_cast<double>(va_arg(args, long double))
                                               : va_arg(args, double);
                formatFloat(sink, spec, v, *p);
                break;
            }
            case 'c':
            {
                char c = static_cast<char>(va_arg(args, int));
                spec.precision = -1;
                char one[2] = {c, 0};
                int pad = spec.width > 1 ? spec.width - 1 : 0;
                if (!spec.left)
                    sink.fill(' ', pad);
                // The character is put directly rather than as a string, so a zero character is
                // also written and counted.
                sink.put(one[0]);
                if (spec.left)
                    sink.fill(' ', pad);
                break;
            }
            case 's':
                formatString(sink, spec, va_arg(args, const char*));
                break;
            case '%':
                sink.put('%');
                break;
            // Nothing is stored through the pointer, but it is still taken from the list so that
            // later conversions get their own arguments.
            case 'n':
                (void)va_arg(args, void*);
                break;
            default:
                // Unknown conversion: copy it as written, and stop at the end of the format.
                sink.put(start, static_cast<size_t>(p - start));
                // When the format ends inside a conversion, as in "%5", p is already on the
                // terminator. Stepping back lets the loop's ++p land on it again instead of
                // running past the end.
                if (!*p)
                    --p;
                else
                    sink.put(*p);
                break;
        }
    }
    va_end(args);
    return sink.finish();
}

// A result of size or more means the text was cut.
int formatText(char* out, size_t size, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    int n = formatTextV(out, size, format, args);
    va_end(args);
    return n;
}

namespace
{

// formatTextV behind a variadic entry without the printf attribute: the caller has checked the format.
int formatChecked(char* out, size_t size, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    int n = formatTextV(out, size, format, args);
    va_end(args);
    return n;
}

} // namespace

// True only for exactly one f, e or g conversion, so one double satisfies the format. "%.2f%%"
// passes; "%d", "%f %f" and text without a conversion do not. A "*" or a length modifier is
// refused as well, because it would change which arguments are read.
bool isNumberFormat(const char* format) noexcept
{
    if (!format)
        return false;
    int conversions = 0;
    for (const char* p = format; *p; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '0' || *p == '+' || *p == ' ' || *p == '#')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        // This also catches a format ending after "%", returning before the loop could step over
        // the terminator.
        if (*p != 'f' && *p != 'e' && *p != 'g')
            return false;
        ++conversions;
    }
    return conversions == 1;
}

bool formatNumberChecked(char* out, size_t size, const char* format, double value) noexcept
{
    if (!isNumberFormat(format))
    {
        // A refused format leaves an empty string rather than old buffer contents.
        if (size)
            out[0] = 0;
        return false;
    }
    // The length is dropped, so true means the format was accepted, not that the whole text
    // fitted.
    formatChecked(out, size, format, value);
    return true;
}

} // namespace zek
