// printf-style formatting that never looks at the process's locale.
//
// A host may switch the C locale of its process (so that printf writes "0,5"); log lines, numbers in
// files and texts shown to the user must not change with it. These formatters produce exactly what printf
// produces in the "C" locale, for the conversions the framework uses:
//   %d %i %u %x %X %o %c %s %% and %f %F %e %E %g %G, with the flags '-' '0' '+' ' ' and '#' (for %x and %o),
//   a width and a precision (both may be '*'), and the length modifiers hh h l ll z j t (L takes a long
//   double).
// %p prints the address in hexadecimal with "0x"; %n is not supported and prints nothing. A null %s prints
// "(null)".
#pragma once

#include <cstdarg>
#include <cstddef>

namespace zek
{

// Writes at most size - 1 bytes and a terminating zero (nothing when size is 0). Returns the length the
// full text would have, as snprintf does.
int formatText(char* out, size_t size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
int formatTextV(char* out, size_t size, const char* format, va_list args) noexcept;

// True when format holds exactly one floating conversion (%f, %e or %g, with flags, a written width and a
// written precision, no '*' and no length modifier) besides literal text and "%%": the only formats that
// may print one double taken from user-interface data. Null is no number format.
[[nodiscard]] bool isNumberFormat(const char* format) noexcept;

// Prints value by a format that isNumberFormat accepts, locale-free, into at most size - 1 bytes and a
// terminating zero. Returns false, writing an empty text, when the format is refused.
[[nodiscard]] bool formatNumberChecked(char* out, size_t size, const char* format, double value) noexcept;

} // namespace zek
