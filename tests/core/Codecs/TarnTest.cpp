// TARN codec: exact encoder output, decoder result codes, round trips and agreement of the two decoders.
#include "CTarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zek;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes encode(const Bytes& input)
{
    Bytes packed(size_t(CTarn::maxPackedSize(int64_t(input.size()))));
    const CTarnEncodeResult result = CTarn::encode(input.data(), input.size(), packed.data(), packed.size());
    EXPECT_TRUE(result.ok());
    packed.resize(size_t(result.packedSize));
    return packed;
}

// Decodes into an area of exactly n bytes, so AddressSanitizer sees any write past it.
int32_t decode(int format, const Bytes& stream, size_t n, Bytes* out = nullptr)
{
    Bytes area(n);
    const int32_t m = int32_t(stream.size());
    const int32_t r = format == 2 ? CTarn::decodeFormat2(stream.data(), m, area.data(), int32_t(n))
                                  : CTarn::decodeFormat1(stream.data(), m, area.data(), int32_t(n));
    if (out)
        *out = std::move(area);
    return r;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes zeros(size_t n)
{
    return Bytes(n, 0);
}

struct EncoderVector
{
    const char* name;
    Bytes input;
    Bytes packed;
};

std::vector<EncoderVector> encoderVectors()
{
    Bytes ramp16(16);
    for (int i = 0; i < 16; ++i)
        ramp16[size_t(i)] = uint8_t(i);
    Bytes ramp64 = concat({ramp16, ramp16, ramp16, ramp16});
    return {
        {"abc", {'a', 'b', 'c'}, {0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}},
        {"abcdef", {'a', 'b', 'c', 'd', 'e', 'f'}, {0x25, 0x06, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66}},
        {"16 zeros", zeros(16), concat({{0x25, 0x00, 0x00}, zeros(16)})},
        // Literals of 9 carrying distance bits 01, a match of 9 at distance 9, one of 16 at 17, 6 literals.
        {"40 zeros", zeros(40), concat({{0x25, 0x49}, zeros(9), {0x95, 0x00, 0x5C, 0x04, 0x06}, zeros(6)})},
        // 16 at distance 16, then 26 at distance 32.
        {"ramp x4", ramp64,
         concat({{0x25, 0x00, 0x00},
                 ramp16,
                 {0x1C, 0x01, 0x10, 0x08, 0x06},
                 {0x06, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}})},
    };
}

TEST(TarnTest, EncoderVectorsAreExactAndDecodeBack)
{
    for (const EncoderVector& v : encoderVectors())
    {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(encode(v.input), v.packed);
        Bytes out;
        EXPECT_EQ(decode(2, v.packed, v.input.size(), &out), int32_t(v.input.size()));
        EXPECT_EQ(out, v.input);
    }
}

TEST(TarnTest, MaxPackedSize)
{
    const std::pair<int64_t, int64_t> cases[] = {{-5, 16}, {0, 16}, {1, 19}, {16, 34}, {100, 122}};
    for (auto [n, bound] : cases)
        EXPECT_EQ(CTarn::maxPackedSize(n), bound) << "n = " << n;
}

TEST(TarnTest, EmptyInput)
{
    uint8_t area[16] = {0xEE};
    const CTarnEncodeResult result = CTarn::encode(nullptr, 0, area, sizeof area);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.packedSize, 0);
    EXPECT_EQ(area[0], 0xEE);
    // An empty payload is the block reader's business: to a decoder it is a stream below the minimum.
    EXPECT_EQ(CTarn::decodeFormat2(area, 0, nullptr, 0), kTarnTruncated);
    EXPECT_EQ(CTarn::decodeFormat1(area, 0, nullptr, 0), kTarnTruncated);
}

TEST(TarnTest, EncoderRefusesAnAreaBelowTheBound)
{
    const Bytes input(1000, 'x');
    Bytes area(size_t(CTarn::maxPackedSize(1000)) - 1);
    const CTarnEncodeResult result = CTarn::encode(input.data(), input.size(), area.data(), area.size());
    EXPECT_EQ(result.status, ETarnEncodeStatus::outputTooSmall);
    EXPECT_EQ(result.packedSize, 0);
}

struct DecodeCase
{
    const char* name;
    int format;
    Bytes stream;
    size_t n;
    int32_t expected;
    Bytes written; // the output's first bytes after decoding
};

TEST(TarnTest, DecoderResultCodes)
{
    const Bytes abc = {0x25, 0x03, 'a', 'b', 'c', 0, 0, 0};
    Bytes abc1 = abc;
    abc1[0] = 0x15;
    // 8 literals carrying distance bits 00, then a short match (length 5) with field 12, shifted by the
    // literal's two carry bits: distance 48.
    const Bytes farMatch = {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x03, 0x06, 9, 9, 9, 9, 9, 9};
    // 8 literals, then a short match with distance 2 (bits 10 in the literal header, field 0).
    const Bytes near2 = {0x25, 0x88, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x00, 0x06, 9, 9, 9, 9, 9, 9};
    // The same with length 9 at distance 8 (field 2) starting 49 bytes before the end of a 71-byte output.
    const Bytes over8 = {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x95, 0x00, 0x06, 9, 9, 9, 9, 9, 9};
    // Length 5 at distance 8.
    const Bytes short8 = {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x91, 0x00, 0x06, 9, 9, 9, 9, 9, 9};
    // A long match (c = 0, e = 0: length 20) at distance 8.
    const Bytes long8 = {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00, 0x00, 0x06, 9, 9, 9, 9, 9, 9};
    // Literals "abc" end 6 bytes before the stream's end: format 2 stops there, format 1 reads one more
    // literal block "vwxyz".
    const Bytes margin6 = {0x25, 0x03, 'a', 'b', 'c', 0x05, 'v', 'w', 'x', 'y', 'z'};
    Bytes margin6f1 = margin6;
    margin6f1[0] = 0x15;
    const DecodeCase cases[] = {
        {"format 2 exact", 2, abc, 3, 3, {'a', 'b', 'c'}},
        {"format 1 exact", 1, abc1, 3, 3, {'a', 'b', 'c'}},
        {"format 2 below minimum", 2, Bytes(abc.begin(), abc.begin() + 7), 3, kTarnTruncated, {}},
        {"format 1 minimum is 7", 1, Bytes(abc1.begin(), abc1.begin() + 7), 3, 3, {'a', 'b', 'c'}},
        {"format 1 below minimum", 1, Bytes(abc1.begin(), abc1.begin() + 6), 3, kTarnTruncated, {}},
        {"fewer bytes than expected", 2, abc, 4, kTarnShortOutput, {'a', 'b', 'c'}},
        {"format 2 end margin", 2, margin6, 3, 3, {'a', 'b', 'c'}},
        {"format 2 end margin, more expected", 2, margin6, 8, kTarnShortOutput, {'a', 'b', 'c'}},
        {"format 1 end margin", 1, margin6f1, 8, 8, {'a', 'b', 'c', 'v', 'w', 'x', 'y', 'z'}},
        {"format 1 end margin, fewer expected", 1, margin6f1, 3, kTarnOutputOverrun, {'a', 'b', 'c'}},
        {"more bytes than expected", 2, abc, 2, kTarnOutputOverrun, {'a', 'b'}},
        {"literals past the stream's end",
         2,
         {0x25, 0x0F, 'a', 'b', 'c', 'd', 'e', 'f', 'g'},
         15,
         kTarnTruncated,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g'}},
        {"literals past the stream's end and the output",
         2,
         {0x25, 0x0F, 'a', 'b', 'c', 'd', 'e', 'f', 'g'},
         4,
         kTarnTruncated,
         {'a', 'b', 'c', 'd'}},
        {"distance beyond the bytes produced", 2, farMatch, 19, kTarnBadDistance, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"format 1 distance beyond the bytes produced", 1, farMatch, 19, kTarnBadDistance, {}},
        {"short match below distance 4 far from the end", 2, near2, 100, kTarnBadDistance, {}},
        {"short match below distance 4 near the end", 2, near2, 19, kTarnBadDistance, {}},
        {"short overlapping match near the end", 2, over8, 71, kTarnBadDistance, {}},
        {"short overlapping match far from the end", 2, over8, 72, kTarnShortOutput, {1, 2, 3, 4, 5, 6, 7, 8,
                                                                                      1, 2, 3, 4, 5, 6, 7, 8,
                                                                                      1, 9, 9, 9, 9, 9, 9}},
        {"long overlapping match, distance below 16", 2, long8, 1000, kTarnBadDistance, {}},
        {"match running past the output",
         2,
         short8,
         12,
         kTarnOutputOverrun,
         {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(decode(c.format, c.stream, c.n, &out), c.expected);
        ASSERT_GE(out.size(), c.written.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + ptrdiff_t(c.written.size())), c.written);
    }
}

// Format 1 features that format 2 does not have: a one-byte-extended literal count, a far match whose
// distance takes no header bits and whose header carries two bits to the next match, one length byte.
TEST(TarnTest, Format1Features)
{
    Bytes stream = {0x15, 0x00, 4}; // 16 + 4 = 20 literals
    Bytes expected;
    for (uint8_t i = 0; i < 20; ++i)
    {
        stream.push_back(i);
        expected.push_back(i);
    }
    // Far match: offset 5 shifted by the literal's carry (2 bits, value 0): distance 20; c = 0, e = 0:
    // length 20; header top bits 01 carry on.
    stream.insert(stream.end(), {0x70, 0x05, 0x00, 0x00, 0x00});
    // Short match: field (0 << 2) | 2, shifted by 2, OR the carried 1: distance 9; c = 5: length 9.
    stream.insert(stream.end(), {0x95, 0x00});
    stream.insert(stream.end(), {0x06, 'z', 'z', 'z', 'z', 'z', 'z'});
    for (int i = 0; i < 20; ++i)
        expected.push_back(expected[expected.size() - 20]);
    for (int i = 0; i < 9; ++i)
        expected.push_back(expected[expected.size() - 9]);
    expected.insert(expected.end(), 6, 'z');

    Bytes out;
    EXPECT_EQ(decode(1, stream, expected.size(), &out), int32_t(expected.size()));
    EXPECT_EQ(out, expected);

    // Literal count 16 + 255 + b2.
    Bytes longLiterals = {0x15, 0x00, 255, 3};
    longLiterals.insert(longLiterals.end(), 274, 'q');
    EXPECT_EQ(decode(1, longLiterals, 274, &out), 274);
    EXPECT_EQ(out, Bytes(274, 'q'));
}

// Hostile format 2 streams can chain literal blocks and grow the carried distance bits without bound.
TEST(TarnTest, ChainedLiteralCarryIsRejectedNotOverflowed)
{
    Bytes stream = {0x25};
    for (int i = 0; i < 40; ++i)
        stream.insert(stream.end(), {0xC1, 'x'}); // one literal, carry bits 11
    stream.insert(stream.end(), {0x11, 0x00, 0x06, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(decode(2, stream, 100), kTarnBadDistance);
}

// Deterministic inputs of the kinds the codec meets: incompressible, text, runs, image-like rows, and random
// bytes with pieces repeated from anywhere before (far matches with three-byte offsets and carried bits).
Bytes makeInput(std::mt19937& rng, size_t n, int kind)
{
    Bytes in(n);
    switch (kind)
    {
        case 0:
            for (auto& b : in)
                b = uint8_t(rng());
            break;
        case 1:
        {
            static const char* words[] = {"the ", "codec ", "image ",   "set ",   "of ",
                                          "and ", "a ",     "font ",    "delay ", "phase ",
                                          "\n",   "is ",    "decoded ", "at ",    "start-up. "};
            size_t i = 0;
            while (i < n)
                for (const char* c = words[rng() % 15]; *c && i < n; ++c)
                    in[i++] = uint8_t(*c);
            break;
        }
        case 2:
            for (size_t i = 0; i < n;)
            {
                const size_t run = 1 + rng() % 300;
                const uint8_t value = uint8_t(rng() % 4);
                for (size_t k = 0; k < run && i < n; ++k)
                    in[i++] = value;
            }
            break;
        case 3:
            for (size_t i = 0; i < n; ++i)
                in[i] = uint8_t((i % 1024) / 4 + ((i / 4096) % 3 == 0 ? 0 : rng() % 3));
            break;
        default:
            for (auto& b : in)
                b = uint8_t(rng());
            for (size_t i = 1; i + 600 < n; i += 600 + rng() % 2000)
            {
                const size_t from = rng() % i;
                const size_t length = std::min<size_t>(5 + rng() % 590, i - from);
                std::memmove(&in[i], &in[from], length);
            }
            break;
    }
    return in;
}

TEST(TarnTest, RandomRoundTripsStayWithinTheBound)
{
    std::mt19937 rng(1234);
    std::vector<size_t> sizes = {
        1, 5, 6, 7, 15, 16, 17, 21, 22, 31, 63, 64, 65, 100, 1000, 4096, 65537, 300000, 3 * 1024 * 1024 + 17};
    for (int i = 0; i < 40; ++i)
        sizes.push_back(1 + rng() % 20000);
    for (size_t n : sizes)
        for (int kind = 0; kind < 5; ++kind)
        {
            SCOPED_TRACE("n = " + std::to_string(n) + ", kind " + std::to_string(kind));
            const Bytes input = makeInput(rng, n, kind);
            const Bytes packed = encode(input);
            ASSERT_LE(int64_t(packed.size()), CTarn::maxPackedSize(int64_t(n)));
            ASSERT_GE(packed.size(), 8u);
            Bytes out;
            ASSERT_EQ(decode(2, packed, n, &out), int32_t(n));
            ASSERT_EQ(out, input);
        }
}

// Streams that use only what formats 1 and 2 share (short literal counts, one- and two-byte offsets, short
// lengths, distances of at least 4 and never below the length) decode the same under both.
struct SharedSubsetStream
{
    Bytes stream; // format 2 lead byte; swap it for 0x15 to read as format 1
    Bytes expected;
};

SharedSubsetStream makeSharedSubsetStream(std::mt19937& rng)
{
    SharedSubsetStream s;
    s.stream.push_back(0x25);
    const int blocks = 1 + int(rng() % 400);
    for (int b = 0; b < blocks; ++b)
    {
        const size_t literals = s.expected.empty() ? 4 + rng() % 12 : rng() % 16;
        const size_t produced = s.expected.size() + literals;
        const size_t length = 5 + rng() % 15;
        const size_t distance = std::max<size_t>(length, 4 + rng() % (produced - 3));
        if (distance > produced)
        {
            --b;
            continue; // only while too little output exists for the length drawn
        }
        size_t d = distance;
        if (literals > 0)
        {
            s.stream.push_back(uint8_t(((d & 3) << 6) | literals));
            for (size_t i = 0; i < literals; ++i)
            {
                const uint8_t byte = uint8_t(rng());
                s.stream.push_back(byte);
                s.expected.push_back(byte);
            }
            d >>= 2;
        }
        const size_t offset = d >> 2;
        const unsigned offsetBytes = offset < 256 ? 1 : 2;
        s.stream.push_back(uint8_t(((d & 3) << 6) | (offsetBytes << 4) | (length - 4)));
        s.stream.push_back(uint8_t(offset));
        if (offsetBytes == 2)
            s.stream.push_back(uint8_t(offset >> 8));
        for (size_t i = 0; i < length; ++i)
            s.expected.push_back(s.expected[s.expected.size() - distance]);
    }
    const size_t tail = 6 + rng() % 10;
    s.stream.push_back(uint8_t(tail));
    for (size_t i = 0; i < tail; ++i)
    {
        s.stream.push_back(uint8_t(i));
        s.expected.push_back(uint8_t(i));
    }
    return s;
}

TEST(TarnTest, BothDecodersAgreeOnSharedStreams)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 500; ++i)
    {
        const SharedSubsetStream s = makeSharedSubsetStream(rng);
        Bytes format1 = s.stream;
        format1[0] = 0x15;
        Bytes out1, out2;
        ASSERT_EQ(decode(2, s.stream, s.expected.size(), &out2), int32_t(s.expected.size()));
        ASSERT_EQ(decode(1, format1, s.expected.size(), &out1), int32_t(s.expected.size()));
        ASSERT_EQ(out2, s.expected);
        ASSERT_EQ(out1, s.expected);
    }
}

// Damaged streams: every result is a listed code, and (under AddressSanitizer) nothing is touched outside
// the two areas.
TEST(TarnTest, DamagedStreamsFailCleanly)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i)
    {
        const Bytes input = makeInput(rng, 16 + rng() % 3000, int(rng() % 5));
        Bytes packed = encode(input);
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f)
            packed[1 + rng() % (packed.size() - 1)] ^= uint8_t(1 + rng() % 255);
        if (rng() % 3 == 0)
            packed.resize(std::max<size_t>(1, packed.size() - rng() % 20));
        const size_t n = rng() % 4 == 0 ? input.size() + 7 : input.size();
        for (int format = 1; format <= 2; ++format)
        {
            const int32_t r = decode(format, packed, n);
            EXPECT_TRUE(r == int32_t(n) || (r <= kTarnTruncated && r >= kTarnShortOutput)) << r;
        }
    }
}

} // namespace
