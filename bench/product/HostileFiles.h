// Preset, bank and state files built byte by byte for the benchmarks of hostile input: the stream forms, the
// compressed block's head and zlib body, and a zlib bomb streamed without its raw bytes in memory.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zek::bench::hostile
{

using Bytes = std::vector<uint8_t>;

// --- the stream forms, byte by byte

inline void putI32(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

inline void putText(Bytes& b, const std::string& s)
{
    putI32(b, int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A real single-value entry as the product writes it (59 bytes with a 27-byte definition name).
inline Bytes realEntry()
{
    Bytes e;
    putText(e, "audio.modMain.made-up.value");
    for (int32_t v : {1, 1, 0, 1, 1})
        putI32(e, v);
    for (int i = 0; i < 8; ++i)
        e.push_back(0);
    return e;
}

// A preset's stream form: the name, the count, then count entries of the keys made by key(i), each with the
// data block entry.
template<class Key>
Bytes presetForm(const std::string& name, int32_t count, Key key, const Bytes& entry)
{
    Bytes b;
    putText(b, name);
    putI32(b, count);
    for (int32_t i = 0; i < count; ++i)
    {
        putText(b, key(i));
        putI32(b, int32_t(entry.size()));
        b.insert(b.end(), entry.begin(), entry.end());
    }
    return b;
}

// The 12-byte head of a compressed block claiming raw bytes.
inline Bytes blockHead(const char* id, uint32_t raw)
{
    Bytes b(id, id + 4);
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(raw >> (8 * i)));
    const uint32_t sum = uint32_t(adler32(1, b.data() + 4, 4));
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(sum >> (8 * i)));
    return b;
}

inline Bytes block(const char* id, const Bytes& raw)
{
    Bytes b = blockHead(id, uint32_t(raw.size()));
    uLongf packed = compressBound(uLong(raw.size()));
    const size_t at = b.size();
    b.resize(at + packed);
    if (compress2(b.data() + at, &packed, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        std::abort();
    b.resize(at + packed);
    return b;
}

// A real zlib stream of zeros (streamed, without the raw bytes in memory) under a head that claims them.
inline Bytes zeroBomb(const char* id, uint32_t raw)
{
    Bytes b = blockHead(id, raw);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        std::abort();
    Bytes zeros(1 << 20, 0);
    Bytes out(1 << 16);
    for (uint32_t left = raw;;)
    {
        const uint32_t piece = left < zeros.size() ? left : uint32_t(zeros.size());
        left -= piece;
        z.next_in = zeros.data();
        z.avail_in = piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do
        {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            result = deflate(&z, flush);
            b.insert(b.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return b;
}

inline std::string madeUp(int32_t i)
{
    return "made-up.name-" + std::to_string(i);
}

// A preset file of count made-up names, each with a real entry.
inline Bytes namesPreset(int32_t count)
{
    return block("aprs", presetForm("1565:Shared", count, madeUp, realEntry()));
}

// A bank file of one preset whose name is nameBytes long.
inline Bytes longNameBank(int32_t nameBytes)
{
    Bytes raw;
    putText(raw, "Shared");
    putI32(raw, 1);
    putText(raw, "1565:" + std::string(size_t(nameBytes), 'n'));
    putI32(raw, 0);
    return block("abnk", raw);
}

} // namespace zek::bench::hostile
