// UTF-16 string helpers for the fixed-size TChar buffers of the VST3 interfaces (String128 and the
// like). Every copy is bounded by the destination's size in code units and always ends with a zero.
#pragma once

#include "Base/Types.h"

namespace Steinberg
{

// Number of code units before the first zero.
int32 strlen16(const char16* text);
// Compares two zero-terminated UTF-16 texts like strcmp.
int32 strcmp16(const char16* a, const char16* b);
// Copies at most destinationSize - 1 units and terminates.
void strncpy16(char16* destination, const char16* source, int32 destinationSize);
// Copies at most destinationSize - 1 bytes and terminates.
void strncpy8(char8* destination, const char8* source, int32 destinationSize);

// Widens one byte per unit (ASCII and Latin-1 texts).
void str8ToStr16(char16* destination, const char8* source, int32 destinationSize);
// Narrows one unit per byte; units above 0xFF become '?'.
void str16ToStr8(char8* destination, const char16* source, int32 destinationSize);
// Decodes UTF-8 into UTF-16 (surrogate pairs above U+FFFF, U+FFFD for malformed input), cut at the
// last whole character that fits.
void utf8ToUtf16(char16* destination, const char8* source, int32 destinationSize);
// Encodes UTF-16 as UTF-8 (U+FFFD for unpaired surrogates), cut at the last whole character that fits.
void utf16ToUtf8(char8* destination, const char16* source, int32 destinationSize);

// A view of a caller's UTF-16 buffer of a fixed capacity, with the conversions parameters need.
class UString
{
public:
    UString(char16* buffer, int32 capacity) : text(buffer), size(capacity) {}

    int32 getLength() const { return strlen16(text); }
    const char16* get() const { return text; }

    UString& assign(const char16* source);
    UString& append(const char16* source);
    UString& fromAscii(const char8* source);
    void toAscii(char8* destination, int32 destinationSize) const;

    // Writes value with the given number of decimals ("%.*f").
    bool printFloat(double value, int32 precision = 4);
    bool printInt(int64 value);
    // Reads a decimal number from the start of the text (leading spaces allowed); false when none.
    bool scanFloat(double& value) const;
    bool scanInt(int64& value) const;

private:
    char16* text;
    int32 size;
};

// A UString with its own storage of N units.
template<int32 N>
class UStringBuffer : public UString
{
public:
    UStringBuffer() : UString(storage, N) {}
    explicit UStringBuffer(const char8* ascii) : UStringBuffer() { fromAscii(ascii); }

    // Copies the text into a host buffer of destinationSize units.
    void copyTo(char16* destination, int32 destinationSize) const
    {
        strncpy16(destination, storage, destinationSize);
    }

private:
    char16 storage[N] = {};
};

using UString128 = UStringBuffer<128>;

} // namespace Steinberg
