// The TARN format 2 encoder: one pass over the input with a bucketed hash table of recent positions and a
// one-step lazy choice between overlapping matches. Its output is fixed to the byte: streams written by
// it are stored in resources, so any change of choice here changes stored data. Use it through
// CTarn::encode.
#pragma once

#include "CTarn.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CTarnEncoder
{
public:
    static CTarnEncodeResult encode(const uint8_t* src, size_t n, uint8_t* dst, size_t dstCapacity) noexcept;

private:
    struct Match
    {
        size_t start = 0;
        size_t length = 1;
        size_t distance = 0;

        size_t end() const { return start + length; }
    };

    CTarnEncoder(const uint8_t* src, size_t n, uint8_t* dst, size_t dstCapacity, uint32_t* table,
                 size_t tableBytes);

    static size_t tableBytesFor(size_t n);
    static CTarnEncodeResult encodeShort(const uint8_t* src, size_t n, uint8_t* dst);

    bool run();
    void initTable();
    uint32_t* bucketOf(size_t pos) const;
    void insert(size_t pos);
    void insertInto(uint32_t* bucket, size_t pos);
    Match search(const uint32_t* bucket, size_t ip, size_t cap) const;
    size_t matchLength(size_t ip, size_t from, size_t limit) const;
    static bool isUsable(const Match& match);
    void extendBackward(Match& match, size_t cap) const;
    uint64_t cost(const Match& match) const;
    bool emitMatch(const Match& match);
    bool emitFinalLiterals();
    void writeLiteralHeader(uint8_t topBits, size_t count);
    uint32_t load32(size_t pos) const;

    const uint8_t* m_src;
    size_t m_n;
    uint8_t* m_dst;
    size_t m_capacity;
    size_t m_out = 0; // bytes written to m_dst
    uint32_t* m_table;
    size_t m_tableBytes;
    size_t m_anchor = 0; // first input byte not yet emitted
    unsigned m_carryShift = 0;
    size_t m_carryByte = 0; // output index of the byte that takes the next distance's low m_carryShift bits
};

} // namespace zek
