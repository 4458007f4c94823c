// The primitive fields of the parameter stream forms: i32 and flags as 4-byte little-endian words, doubles
// as 8-byte little-endian IEEE 754. Each read fails with the stream's error when the bytes run out.
// Threads: stateless: any thread, with a stream of its own.
#pragma once

#include "CInputStream.h"
#include "COutputStream.h"

#include <cstdint>
#include <cstring>

namespace zek::audio_streams
{

[[nodiscard]] inline CErrorRecord* writeI32(COutputStream& out, int32_t value) noexcept
{
    const uint32_t u = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    return out.write(bytes, 4);
}

[[nodiscard]] inline CErrorRecord* writeF64(COutputStream& out, double value) noexcept
{
    uint64_t u = 0;
    std::memcpy(&u, &value, 8);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(u >> (8 * i));
    return out.write(bytes, 8);
}

[[nodiscard]] inline CErrorRecord* readI32(CInputStream& in, int32_t& value) noexcept
{
    uint8_t b[4];
    if (CErrorRecord* err = in.read(b, 4))
        return err;
    value = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                 uint32_t(b[3]) << 24);
    return nullptr;
}

[[nodiscard]] inline CErrorRecord* readF64(CInputStream& in, double& value) noexcept
{
    uint8_t b[8];
    if (CErrorRecord* err = in.read(b, 8))
        return err;
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= uint64_t(b[i]) << (8 * i);
    std::memcpy(&value, &u, 8);
    return nullptr;
}

} // namespace zek::audio_streams
