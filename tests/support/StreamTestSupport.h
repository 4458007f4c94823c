// Small stream fixtures shared by the stream, block, buffer and file tests.
#pragma once

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CString.h"
#include "RecordText.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zek::test
{

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(const CBuffer<uint8_t>& b)
{
    return Bytes(b.data(), b.data() + b.capacity());
}

inline void fillBuffer(CBuffer<uint8_t>& out, const Bytes& bytes)
{
    out.setCapacity(static_cast<int>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(out.data(), bytes.data(), bytes.size());
}

// An output stream that keeps every byte and the size of every write.
class RecordingOutput : public COutputStream
{
public:
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override
    {
        writes.push_back(count);
        if (failAfter >= 0 && static_cast<int>(writes.size()) > failAfter)
            return makeError(nullptr, "test", 1, CString::empty, "@zekstr_test_write_Fail Write refused.");
        if (count > 0)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer),
                         static_cast<const uint8_t*>(buffer) + count);
        return nullptr;
    }

    Bytes bytes;
    std::vector<int32_t> writes;
    int failAfter = -1; // writes after this many fail
};

// An input stream over bytes that offers no data pointer and no position, and records its reads.
class PlainInput : public CInputStream
{
public:
    explicit PlainInput(Bytes data) : bytes(std::move(data)) {}

    [[nodiscard]] CErrorRecord* read(void* buffer, int32_t count) override
    {
        reads.push_back(count);
        if (count < 0 || pos + static_cast<size_t>(count) > bytes.size())
            return makeError(nullptr, "test", 1, CString::empty, "@zekstr_test_read_EOF Out of test data.");
        if (count > 0)
            std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(count));
        pos += static_cast<size_t>(count);
        return nullptr;
    }
    [[nodiscard]] CErrorRecord* readPart(void* buffer, int32_t& count) override
    {
        size_t left = bytes.size() - pos;
        if (static_cast<size_t>(count) > left)
            count = static_cast<int32_t>(left);
        return read(buffer, count);
    }

    Bytes bytes;
    size_t pos = 0;
    std::vector<int32_t> reads;
};

} // namespace zek::test
