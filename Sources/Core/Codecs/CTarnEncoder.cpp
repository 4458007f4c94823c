#include "CTarnEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace zek
{

namespace
{

constexpr size_t kMinTableBytes = 8192;
constexpr size_t kMaxTableBytes = 0x800000;
constexpr size_t kBucketBytes = 64;
constexpr size_t kRingWord = 15;    // word of a bucket that holds the index of its newest entry
constexpr unsigned kLastEntry = 12; // word index of the last of the seven {value, position} entries
constexpr size_t kMaxMatchLength = 529;
constexpr size_t kMaxDistance = 0x7FFFFF;
constexpr size_t kMinDistance = 8;
constexpr size_t kFarDistance = 0x40000; // from here on an offset takes three bytes
constexpr size_t kFinalLiterals = 6;     // a stream ends with at least this many literal bytes
constexpr size_t kShortInput = 16;
constexpr size_t kMaxLiteralHeader = 6; // header byte and a five-byte count
constexpr size_t kMaxMatchHeader = 6;   // header byte, three offset bytes, two length bytes
constexpr size_t kPrefetchAhead = 16;

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

} // namespace

CTarnEncoder::CTarnEncoder(const uint8_t* src, size_t n, uint8_t* dst, size_t dstCapacity, uint32_t* table,
                           size_t tableBytes)
    : m_src(src), m_n(n), m_dst(dst), m_capacity(dstCapacity), m_table(table), m_tableBytes(tableBytes)
{
}

CTarnEncodeResult CTarnEncoder::encode(const uint8_t* src, size_t n, uint8_t* dst,
                                       size_t dstCapacity) noexcept
{
    if (n == 0)
        return {};
    if (n > size_t(std::numeric_limits<int32_t>::max()) ||
        CTarn::maxPackedSize(int64_t(n)) > std::numeric_limits<int32_t>::max())
        return {ETarnEncodeStatus::inputTooLarge, 0};
    if (dstCapacity < size_t(CTarn::maxPackedSize(int64_t(n))))
        return {ETarnEncodeStatus::outputTooSmall, 0};
    if (n < kShortInput)
        return encodeShort(src, n, dst);

    // The table is scratch for this one call and can be megabytes, so it bypasses the pool.
    const size_t tableBytes = tableBytesFor(n);
    std::unique_ptr<uint32_t, FreeDeleter> table(static_cast<uint32_t*>(std::malloc(tableBytes)));
    if (!table)
        return {ETarnEncodeStatus::noHashTable, 0};

    CTarnEncoder encoder(src, n, dst, dstCapacity, table.get(), tableBytes);
    if (!encoder.run())
        return {ETarnEncodeStatus::outputTooSmall, 0}; // the bound was not enough: never silently truncate
    return {ETarnEncodeStatus::ok, int32_t(encoder.m_out)};
}

// Inputs below 16 bytes are stored as one literal block, padded to the 8-byte minimum stream.
CTarnEncodeResult CTarnEncoder::encodeShort(const uint8_t* src, size_t n, uint8_t* dst)
{
    dst[0] = CTarn::kFormat2Lead;
    dst[1] = uint8_t(n);
    std::memcpy(dst + 2, src, n);
    size_t size = n + 2;
    for (; size < 8; ++size)
        dst[size] = 0;
    return {ETarnEncodeStatus::ok, int32_t(size)};
}

// About four bytes of table per input byte, between 8 KiB and 8 MiB.
size_t CTarnEncoder::tableBytesFor(size_t n)
{
    size_t bytes = kMinTableBytes;
    while (bytes != kMaxTableBytes && bytes / 4 < n)
        bytes *= 2;
    return bytes;
}

uint32_t CTarnEncoder::load32(size_t pos) const
{
    uint32_t v;
    std::memcpy(&v, m_src + pos, 4);
    return v; // the format is defined on little-endian words, as the x86-64 target reads them
}

// Every entry starts as a fake occurrence of the input's first word at position 0.
void CTarnEncoder::initTable()
{
    const uint32_t first = load32(0);
    const size_t words = m_tableBytes / 4;
    for (size_t w = 0; w < words; w += 16)
    {
        uint32_t* bucket = m_table + w;
        for (unsigned e = 0; e <= kLastEntry; e += 2)
        {
            bucket[e] = first;
            bucket[e + 1] = 0;
        }
        bucket[14] = 0;
        bucket[kRingWord] = 0;
    }
}

uint32_t* CTarnEncoder::bucketOf(size_t pos) const
{
    const uint32_t hash = (uint32_t(m_src[pos + 4]) ^ 0x85A308D3u) * (load32(pos) ^ 0x243F6A88u);
    const size_t byteOffset = (hash >> 8) & ((m_tableBytes - 1) & ~(kBucketBytes - 1));
    return m_table + byteOffset / 4;
}

// The seven entries of a bucket form a ring that is filled backwards (12, 10, ..., 0, 12, ...).
void CTarnEncoder::insert(size_t pos)
{
    insertInto(bucketOf(pos), pos);
}

void CTarnEncoder::insertInto(uint32_t* bucket, size_t pos)
{
    const uint32_t index = bucket[kRingWord] == 0 ? kLastEntry : bucket[kRingWord] - 2;
    bucket[index] = load32(pos);
    bucket[index + 1] = uint32_t(pos);
    bucket[kRingWord] = index;
}

// Bytes equal at ip and from, counted on from byte 4 (the first four are known equal), up to limit.
size_t CTarnEncoder::matchLength(size_t ip, size_t from, size_t limit) const
{
    if (limit <= 4)
        return limit;
    size_t length = 4;
    while (length + 8 <= limit)
    {
        uint64_t a, b;
        std::memcpy(&a, m_src + ip + length, 8);
        std::memcpy(&b, m_src + from + length, 8);
        const uint64_t diff = a ^ b;
        if (diff != 0)
            return length + size_t(__builtin_ctzll(diff) / 8);
        length += 8;
    }
    while (length < limit && m_src[ip + length] == m_src[from + length])
        ++length;
    return length;
}

// Longest candidate of ip's bucket, newest first; a later candidate must be strictly longer to win.
CTarnEncoder::Match CTarnEncoder::search(const uint32_t* bucket, size_t ip, size_t cap) const
{
    Match best;
    best.start = ip;
    const uint32_t word = load32(ip);
    // Most positions have no candidate at all: find that out with one branch-free pass.
    unsigned hits = 0;
    for (unsigned e = 0; e <= kLastEntry; e += 2)
        hits |= unsigned(bucket[e] == word);
    if (hits == 0)
        return best;
    unsigned index = bucket[kRingWord];
    for (int visited = 0; visited < 7; ++visited)
    {
        if (bucket[index] == word)
        {
            const size_t from = bucket[index + 1];
            const size_t distance = ip - from;
            const size_t length = matchLength(ip, from, std::min(distance, cap));
            if (length > best.length)
            {
                best.length = length;
                best.distance = distance;
            }
        }
        index = index == kLastEntry ? 0 : index + 2;
    }
    return best;
}

bool CTarnEncoder::isUsable(const Match& match)
{
    if (match.distance < kMinDistance || match.distance > kMaxDistance)
        return false;
    return match.length >= (match.distance >= kFarDistance ? 6u : 5u);
}

// Moves the match's start back over equal bytes before it and its source, never into emitted bytes, before
// the input, or past the length limit.
void CTarnEncoder::extendBackward(Match& match, size_t cap) const
{
    const size_t ip = match.start;
    if (ip <= m_anchor)
        return;
    const size_t source = ip - match.distance;
    const size_t limit = std::min({std::min(match.distance, cap) - match.length, ip - m_anchor, source});
    size_t k = 0;
    while (k < limit && m_src[ip - 1 - k] == m_src[source - 1 - k])
        ++k;
    match.start -= k;
    match.length += k;
}

// Estimated bytes to emit the match with the literals before it, for the lazy choice.
uint64_t CTarnEncoder::cost(const Match& match) const
{
    const size_t literals = match.start - m_anchor;
    size_t distance = match.distance >> m_carryShift;
    if (literals > 0)
        distance >>= 2;
    return uint64_t(literals) + (literals > 0) + 2 + (literals >= 16) + (distance >= 1024) +
           (distance >= kFarDistance);
}

bool CTarnEncoder::run()
{
    initTable();
    m_dst[m_out++] = CTarn::kFormat2Lead;

    Match pending;
    bool hasPending = false;
    size_t ip = 0;
    while (ip < m_n - 15)
    {
        const size_t cap = std::min(m_n - kFinalLiterals - ip, kMaxMatchLength);
        uint32_t* bucket = bucketOf(ip);
        // The table is far larger than the caches for big inputs: fetch buckets a few positions ahead.
        if (ip + kPrefetchAhead < m_n - 15)
            __builtin_prefetch(bucketOf(ip + kPrefetchAhead));
        Match found = search(bucket, ip, cap);
        if (found.distance != found.length)
            insertInto(bucket, ip);
        if (!isUsable(found))
        {
            ++ip;
            continue;
        }
        extendBackward(found, cap);
        ++ip;
        if (!hasPending)
        {
            pending = found;
            hasPending = true;
            continue;
        }

        if (cost(found) * pending.length <= cost(pending) * found.length)
        {
            // The new match is cheaper per byte: the pending one is dropped into its literals.
            if (!emitMatch(found))
                return false;
            insert(found.start + 4);
            ip = found.end();
            hasPending = false;
            continue;
        }
        if (!emitMatch(pending))
            return false;
        if (pending.end() <= found.start)
            pending = found;
        else
        {
            ip = std::max(ip, pending.end());
            hasPending = false;
        }
    }
    if (hasPending && !emitMatch(pending))
        return false;
    return emitFinalLiterals();
}

void CTarnEncoder::writeLiteralHeader(uint8_t topBits, size_t count)
{
    if (count < 16)
    {
        m_dst[m_out++] = uint8_t(topBits | count);
        return;
    }
    m_dst[m_out++] = topBits;
    size_t value = count - 16;
    do
    {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        m_dst[m_out++] = byte;
    } while (value != 0);
}

// Writes the literals from the anchor to the match's start and the match itself. Distance bits spill into
// the headers before the offset field: first into the top bits left free in the previous far match's last
// offset byte, then two bits into the literal header.
bool CTarnEncoder::emitMatch(const Match& match)
{
    const size_t literals = match.start - m_anchor;
    if (m_capacity - m_out < literals + kMaxLiteralHeader + kMaxMatchHeader)
        return false;

    size_t distance = match.distance;
    if (m_carryShift > 0)
    {
        const size_t low = distance & ((size_t(1) << m_carryShift) - 1);
        m_dst[m_carryByte] |= uint8_t(low << (8 - m_carryShift));
        distance >>= m_carryShift;
    }
    if (literals > 0)
    {
        writeLiteralHeader(uint8_t((distance & 3) << 6), literals);
        std::memcpy(m_dst + m_out, m_src + m_anchor, literals);
        m_out += literals;
        distance >>= 2;
    }

    const unsigned offsetBytes = distance < 1024 ? 1 : distance < kFarDistance ? 2 : 3;
    const unsigned code = match.length <= 19 ? unsigned(match.length - 4) : 0;
    m_dst[m_out++] = uint8_t(((distance & 3) << 6) | (offsetBytes << 4) | code);
    const size_t offset = distance >> 2;
    for (unsigned i = 0; i < offsetBytes; ++i)
        m_dst[m_out++] = uint8_t(offset >> (8 * i));
    m_carryByte = m_out - 1;
    m_carryShift = offsetBytes == 3 ? 3 : 0;
    if (match.length >= 20)
    {
        if (match.length <= 274)
            m_dst[m_out++] = uint8_t(match.length - 20);
        else
        {
            m_dst[m_out++] = 255;
            m_dst[m_out++] = uint8_t(match.length - 275);
        }
    }
    m_anchor = match.end();
    return true;
}

bool CTarnEncoder::emitFinalLiterals()
{
    const size_t literals = m_n - m_anchor;
    if (m_capacity - m_out < literals + kMaxLiteralHeader)
        return false;
    writeLiteralHeader(0, literals);
    std::memcpy(m_dst + m_out, m_src + m_anchor, literals);
    m_out += literals;
    return true;
}

} // namespace zek
