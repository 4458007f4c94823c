// The base of resource objects that live in their own binary file or embedded resource (image sets,
// fonts) and read and write themselves from and to a stream.
#pragma once

#include "CCheckedObject.h"

#include "CBuffer.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CInputStream;
class COutputStream;
class CString;

class CDataSet : public CCheckedObject
{
public:
    virtual ~CDataSet() = default;

    // The set's four-character type as a u32 whose bytes in memory spell it ("imgs", "font").
    virtual uint32_t getTypeTag() const = 0;
    [[nodiscard]] virtual CErrorRecord* read(CInputStream& stream) = 0;
    [[nodiscard]] virtual CErrorRecord* write(COutputStream& stream) = 0;

    // Reads the embedded resource of that name (or, where the resource reader's file fallback is on,
    // the file).
    [[nodiscard]] CErrorRecord* load(const CString& name);
    [[nodiscard]] CErrorRecord* loadFromBuffer(const CBuffer<uint8_t>& bytes);
    // Writes the set to the file through a buffered stream. The file is replaced only once the whole set
    // is written and on storage: a failed save leaves the previous file as it was.
    [[nodiscard]] CErrorRecord* save(const CString& fileName);
    // Writes the set into out; out is unchanged when writing fails.
    [[nodiscard]] CErrorRecord* saveToBuffer(CBuffer<uint8_t>& out);
};

// The type tag spelled by four characters in memory order.
constexpr uint32_t makeTypeTag(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

} // namespace zek
