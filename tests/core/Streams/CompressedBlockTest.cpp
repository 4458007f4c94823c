// Zlib and TARN blocks: byte layouts, header checks, hostile sizes, truncated streams, round trips.
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CInputZipStream.h"
#include "CMemoryReader.h"
#include "COutputZipStream.h"
#include "CTarn.h"
#include "CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <zlib.h>

using namespace zek;
using namespace zek::test;

namespace
{

// Block ids are stored with the low byte first, so this value appears in the block as the letters
// a, d, a, t.
constexpr uint32_t kAdat = 0x74616461; // "adat"
constexpr uint32_t kAlst = 0x74736C61; // "alst"

// Packs data into a complete block: id, raw size and check of four bytes each, then the zlib
// stream from offset 12. The check on the error is an EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value.
Bytes zlibBlock(const Bytes& data, uint32_t id)
{
    CBuffer<uint8_t> in;
    fillBuffer(in, data);
    RecordingOutput out;
    EXPECT_EQ(firstLine(out.writeCompressedData(in, id)), "");
    return out.bytes;
}

// Like zlibBlock, but the header has 16 bytes: id, raw size, packed size and check. The payload
// starts at offset 16.
Bytes tarnBlock(const Bytes& data, uint32_t id)
{
    CBuffer<uint8_t> in;
    fillBuffer(in, data);
    RecordingOutput out;
    EXPECT_EQ(firstLine(out.writeCompressedDataTARN(in, id)), "");
    return out.bytes;
}

// Returns the first line of the error, or an empty string on success. The output is copied to data
// even after a failure, so callers look at the returned text first.
std::string readZlib(const Bytes& block, uint32_t id, Bytes* data = nullptr, bool exact = false)
{
    CMemoryReader in(block.data(), static_cast<int32_t>(block.size()));
    CBuffer<uint8_t> out;
    std::string err = firstLine(in.readCompressedData(out, id, exact));
    if (data)
        *data = toBytes(out);
    return err;
}

// Takes any input stream, so the same block can be read from memory, from a file or from a stream
// that gives no data pointer.
std::string readTarn(CInputStream& in, uint32_t id, Bytes* data = nullptr)
{
    CBuffer<uint8_t> out;
    std::string err = firstLine(in.readCompressedDataTARN(out, id));
    if (data)
        *data = toBytes(out);
    return err;
}

std::string readTarn(const Bytes& block, uint32_t id, Bytes* data = nullptr)
{
    CMemoryReaderStatic in(block.data(), static_cast<int32_t>(block.size()));
    return readTarn(in, id, data);
}

// Stores v at offset at with the low byte first, whatever the byte order of the machine. The
// vector must already hold the four bytes.
void storeU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Starts from zlib's initial value 1. Four zero bytes give 0x00040001 and eight give 0x00080001,
// which are the checks in the two empty block layouts.
uint32_t adlerOf(const uint8_t* p, size_t n)
{
    return static_cast<uint32_t>(adler32(adler32(0, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// A block header with sizes and a correct check, as a hostile writer would make it.
Bytes tarnHeader(uint32_t id, int32_t raw, int32_t packed)
{
    Bytes b(16);
    storeU32(b, 0, id);
    storeU32(b, 4, static_cast<uint32_t>(raw));
    storeU32(b, 8, static_cast<uint32_t>(packed));
    // The check covers the eight bytes of both sizes and not the id, so it must be computed after
    // they are stored.
    storeU32(b, 12, adlerOf(b.data() + 4, 8));
    return b;
}

// Only the four size bytes go into this check. Because it matches, a test can announce any size
// and get past the check to what comes after it.
Bytes zlibHeader(uint32_t id, int32_t raw)
{
    Bytes b(12);
    storeU32(b, 0, id);
    storeU32(b, 4, static_cast<uint32_t>(raw));
    storeU32(b, 8, adlerOf(b.data() + 4, 4));
    return b;
}

// The compressible form repeats runs of seven equal values from 0 to 12, with 0 to 2 added to
// about a quarter of the bytes. The other form is plain generator output, which hardly packs at
// all. Equal arguments give equal bytes.
Bytes randomBytes(size_t n, uint32_t seed, bool compressible)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = compressible ? static_cast<uint8_t>((i / 7) % 13 + (rng() % 4 == 0 ? rng() % 3 : 0))
                            : static_cast<uint8_t>(rng());
    return b;
}

TEST(ZlibBlock, EmptyBlockLayout)
{
    Bytes block = zlibBlock({}, kAdat);
    // Stops here if the block is too short for the iterator ranges below.
    ASSERT_GE(block.size(), 14u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 12),
              (Bytes{'a', 'd', 'a', 't', 0, 0, 0, 0, 0x01, 0, 0x04, 0}));
    // A complete zlib stream at level 5: header 78 5E, then an empty final block and the Adler-32 of nothing.
    EXPECT_EQ(Bytes(block.begin() + 12, block.end()), (Bytes{0x78, 0x5E, 0x03, 0x00, 0, 0, 0, 1}));
    // Starts with one element so that an empty result proves the read replaced the contents.
    Bytes back{1};
    EXPECT_EQ(readZlib(block, kAdat, &back), "");
    EXPECT_TRUE(back.empty());
}

// The exact-size mode (settings items): the zlib stream must end with the announced bytes, its checksum
// included, and nothing may follow it; the open mode reads the announced bytes and stops there.
TEST(ZlibBlock, ExactModeWantsTheWholeStreamAndNothingAfter)
{
    const Bytes data = randomBytes(3000, 7, true);
    const Bytes block = zlibBlock(data, kAdat);
    Bytes back;
    EXPECT_EQ(readZlib(block, kAdat, &back, true), "");
    EXPECT_EQ(back, data);
    EXPECT_EQ(readZlib(zlibBlock({}, kAdat), kAdat, &back, true), "");
    EXPECT_TRUE(back.empty());

    // One extra byte after the stream goes unnoticed in the open mode and is an error in the exact
    // mode.
    Bytes padded = block;
    padded.push_back(0);
    EXPECT_EQ(readZlib(padded, kAdat), "");
    EXPECT_EQ(readZlib(padded, kAdat, nullptr, true), "Compressed data continues past its end.");

    const Bytes cut(block.begin(), block.end() - 4); // without the stream's Adler-32
    EXPECT_EQ(readZlib(cut, kAdat), "");
    EXPECT_EQ(readZlib(cut, kAdat, nullptr, true), "Premature end of file.");

    // Spoils the last byte of the stream's own checksum. The test asks for some error and does not
    // fix its text.
    Bytes wrongSum = block;
    wrongSum.back() ^= 1;
    EXPECT_NE(readZlib(wrongSum, kAdat, nullptr, true), "");

    // A stream that holds more than its header announces.
    Bytes longer = zlibBlock(data, kAdat);
    // The stream unpacks to 3000 bytes, but the header announces 2999 with a matching check. The
    // open mode stops after 2999 bytes; the exact mode finds that more would follow.
    const Bytes shortHeader = zlibHeader(kAdat, 2999);
    std::copy(shortHeader.begin(), shortHeader.end(), longer.begin());
    EXPECT_EQ(readZlib(longer, kAdat), "");
    EXPECT_EQ(readZlib(longer, kAdat, nullptr, true), "Compressed data continues past its end.");
}

TEST(ZlibBlock, HeaderChecks)
{
    Bytes block = zlibBlock(Bytes{1, 2, 3}, kAlst);
    EXPECT_EQ(readZlib(block, kAdat),
              "Invalid ID encountered when reading compressed data (expected 1952539745, read 1953721441).");
    // The size changes from 3 to 7. The stored check for 3 is 0x00100004, or 1048580, and the one
    // computed from the changed bytes is 0x00200008, or 2097160. So "expected" names the stored
    // value and "read" the computed one.
    Bytes flipped = block;
    flipped[4] ^= 0x04;
    EXPECT_EQ(readZlib(flipped, kAlst),
              "Invalid CRC encountered when reading compressed data (expected 1048580, read 2097160).");
    // These headers pass the check and have no stream behind them, so the size must be refused
    // before any more input is read; otherwise the error would be the premature end. The last
    // value is one above 0x10000000.
    for (int32_t raw : {-1, INT32_MIN, 0x10000001})
    {
        SCOPED_TRACE(testing::Message() << "raw " << raw);
        EXPECT_EQ(readZlib(zlibHeader(kAdat, raw), kAdat),
                  "Invalid uncompressed size " + std::to_string(raw) + " when reading compressed data.");
    }
}

TEST(ZlibBlock, MalformedStreamsEndWithAnError)
{
    Bytes data = randomBytes(5000, 1, true);
    Bytes block = zlibBlock(data, kAdat);
    Bytes back;
    ASSERT_EQ(readZlib(block, kAdat, &back), "");
    EXPECT_EQ(back, data);

    // Cut short: the source runs dry.
    Bytes cut(block.begin(), block.begin() + static_cast<long>(block.size() / 2));
    EXPECT_EQ(readZlib(cut, kAdat), "Premature end of file.");
    // A raw size larger than the stream delivers, with bytes still following the stream: the stream's end
    // stops the read at once.
    Bytes longer = zlibHeader(kAdat, 6000);
    longer.insert(longer.end(), block.begin() + 12, block.end());
    longer.insert(longer.end(), 100, 0xAA);
    EXPECT_EQ(readZlib(longer, kAdat), "Premature end of file.");
    // A claimed 200 MB on a tiny stream fails without taking the claimed memory up front.
    Bytes huge = zlibHeader(kAdat, 200 * 1024 * 1024);
    huge.insert(huge.end(), block.begin() + 12, block.end());
    EXPECT_EQ(readZlib(huge, kAdat), "Premature end of file.");
    // Garbage where the zlib stream should be.
    Bytes garbage = zlibHeader(kAdat, 10);
    // A zlib stream starts with two bytes that, read as one big-endian number, divide by 31.
    // 0x1234 is 4660 and leaves 10, so inflate refuses it at the start.
    garbage.insert(garbage.end(), {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(readZlib(garbage, kAdat), "zlib inflate error -3 (incorrect header check).");
    // Nothing after the header.
    EXPECT_EQ(readZlib(zlibHeader(kAdat, 10), kAdat), "Premature end of file.");
}

// The header of a 300-byte block is rewritten to announce 100 bytes, with a new check to match.
// The read must succeed with the first 100 bytes and ignore the rest of the stream.
TEST(ZlibBlock, BytesBeyondRawSizeAreNotLookedAt)
{
    Bytes data = randomBytes(300, 2, false);
    Bytes block = zlibBlock(data, kAdat);
    Bytes shorter = block;
    storeU32(shorter, 4, 100);
    storeU32(shorter, 8, adlerOf(shorter.data() + 4, 4));
    Bytes back;
    ASSERT_EQ(readZlib(shorter, kAdat, &back), "");
    EXPECT_EQ(back, Bytes(data.begin(), data.begin() + 100));
}

TEST(ZipStreams, UseWithoutStreamFails)
{
    CInputZipStream in;
    uint8_t b[4];
    EXPECT_EQ(firstLine(in.read(b, 4)), "Input stream not specified.");
    // Closing a stream that was never opened is not an error, unlike reading from it.
    EXPECT_EQ(firstLine(in.close()), "");
    COutputZipStream out;
    EXPECT_EQ(firstLine(out.write(b, 4)), "Output stream not specified.");
    RecordingOutput target;
    // 42 is outside zlib's range of levels, so deflateInit fails, and the stream must not count as
    // open afterwards.
    EXPECT_EQ(firstLine(out.open(&target, 42)), "zlib deflateInit error -2 ().");
    EXPECT_FALSE(out.isOpen());
}

TEST(ZipStreams, FailedTargetWriteIsReported)
{
    CBuffer<uint8_t> data;
    // Random bytes hardly pack, so the output is long enough to need another write after the
    // fourth.
    fillBuffer(data, randomBytes(200000, 3, false));
    RecordingOutput out;
    out.failAfter = 4; // the header's three writes, then one piece
    EXPECT_EQ(firstLine(out.writeCompressedData(data, kAdat)), "Write refused.");
}

TEST(TarnBlock, EmptyBlockLayout)
{
    Bytes block = tarnBlock({}, 0);
    // With both sizes zero the block is the header alone, and its check is that of eight zero
    // bytes.
    EXPECT_EQ(block, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0x08, 0}));
    Bytes back{1};
    EXPECT_EQ(readTarn(block, 0, &back), "");
    EXPECT_TRUE(back.empty());
}

// The bound is an upper limit for the payload without the 16-byte header, and not a forecast: it
// gives 16 for empty input, whose payload has no bytes. The round trips below hold real packed
// sizes against it.
TEST(TarnBlock, BoundOfPackedSize)
{
    EXPECT_EQ(CTarn::maxPackedSize(0), 16);
    EXPECT_EQ(CTarn::maxPackedSize(1), 19);
    EXPECT_EQ(CTarn::maxPackedSize(16), 34);
    EXPECT_EQ(CTarn::maxPackedSize(100), 122);
}

TEST(TarnBlock, HeaderAndPayloadChecks)
{
    Bytes block = tarnBlock(Bytes(40, 0), 7);
    EXPECT_EQ(readTarn(block, 8),
              "Invalid ID encountered when reading compressed data (expected 8, read 7).");
    Bytes flipped = block;
    // Byte 9 belongs to the packed size, which shows that the check covers that field as well as
    // the raw size.
    flipped[9] ^= 1;
    EXPECT_NE(readTarn(flipped, 7).find("Invalid CRC encountered"), std::string::npos);

    // The sizes are judged first, then the payload. A negative number after "read" cannot be a
    // byte count; it tells the kinds of refusal apart. The raw size is also weighed against the
    // packed size, so 100000 bytes from 8 are refused before unpacking. A packed size of 0 or -4
    // passes the size test and fails in unpacking with -1.
    struct Case
    {
        int32_t raw;
        int32_t packed;
        Bytes payload;
        std::string error;
    } cases[] = {
        {3, 8, {0x35, 3, 'a', 'b', 'c', 0, 0, 0}, "Invalid uncompressed data (expected 3 bytes, read -6)."},
        {3, 8, {0x25, 3, 'a', 'b', 'c', 0, 0, 0}, ""},
        {3, 7, {0x25, 3, 'a', 'b', 'c', 0, 0}, "Invalid uncompressed data (expected 3 bytes, read -2)."},
        {4, 8, {0x25, 3, 'a', 'b', 'c', 0, 0, 0}, "Invalid uncompressed data (expected 4 bytes, read -5)."},
        {5, 0, {}, "Invalid uncompressed data (expected 5 bytes, read -1)."},
        {5, -4, {}, "Invalid uncompressed data (expected 5 bytes, read -1)."},
        {-1, 8, {}, "Invalid sizes when reading compressed data (raw -1 bytes, packed 8 bytes)."},
        {100000, 8, {}, "Invalid sizes when reading compressed data (raw 100000 bytes, packed 8 bytes)."},
        {16,
         0x10000001,
         {},
         "Invalid sizes when reading compressed data (raw 16 bytes, packed 268435457 bytes)."},
        // More packed bytes claimed than the stream holds: the skip over them reports the end.
        {3,
         9,
         {0x25, 3, 'a', 'b', 'c', 0, 0, 0},
         "Premature end of memory resource while skipping (pos 16, count 9, size 24)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Bytes b = tarnHeader(0, c.raw, c.packed);
        b.insert(b.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(readTarn(b, 0), c.error) << c.raw << " " << c.packed;
        // The same through a stream without a data pointer.
        PlainInput plain(b);
        std::string viaCopy = readTarn(plain, 0);
        // The memory reader reports the missing byte when it skips the payload. PlainInput has to
        // deliver the payload bytes themselves and runs out while doing so, hence its own message.
        // The other errors must not depend on the kind of stream.
        if (c.error.rfind("Premature", 0) == 0)
            EXPECT_EQ(viaCopy, "Out of test data.");
        else
            EXPECT_EQ(viaCopy, c.error);
    }
}

TEST(Blocks, RandomizedRoundTrips)
{
    // The listed sizes sit on and around 16, 64 and 32768, where counting mistakes are likely, and
    // one lies beyond 3 MB. The random ones start at 1 because the empty block has its own tests.
    std::mt19937 rng(226);
    std::vector<size_t> sizes = {
        1, 2, 5, 6, 15, 16, 17, 64, 65, 1000, 32767, 32768, 32769, 100000, 3 * 1024 * 1024 + 7};
    for (int i = 0; i < 12; ++i)
        sizes.push_back(1 + rng() % 400000);
    for (size_t n : sizes)
    {
        SCOPED_TRACE(testing::Message() << "n " << n);
        for (bool compressible : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "compressible " << compressible);
            Bytes data = randomBytes(n, static_cast<uint32_t>(n), compressible);
            Bytes back;
            ASSERT_EQ(readZlib(zlibBlock(data, kAdat), kAdat, &back), "") << n;
            ASSERT_EQ(back, data) << n;

            Bytes tarn = tarnBlock(data, 0);
            // Reads the packed size from offset 8 with the low byte first. Together with the 16
            // header bytes it must account for the whole block.
            int32_t packed = static_cast<int32_t>(tarn[8] | tarn[9] << 8 | tarn[10] << 16 | tarn[11] << 24);
            EXPECT_EQ(static_cast<size_t>(packed) + 16, tarn.size());
            EXPECT_LE(packed, CTarn::maxPackedSize(static_cast<int64_t>(n))) << n;
            ASSERT_EQ(readTarn(tarn, 0, &back), "") << n;
            ASSERT_EQ(back, data) << n;
            // Repeats the read through a stream without a data pointer, so that both ways of
            // getting at the payload are covered.
            PlainInput plain(tarn);
            ASSERT_EQ(readTarn(plain, 0, &back), "") << n;
            ASSERT_EQ(back, data) << n;
        }
    }
}

// Offers its bytes in place but cannot tell how many remain.
class PointerOnlyInput : public PlainInput
{
public:
    using PlainInput::PlainInput;
    // Returns null once the position reaches the end, so no pointer past the last byte is handed
    // out.
    const uint8_t* getDataPointer() override { return pos < bytes.size() ? bytes.data() + pos : nullptr; }
};

TEST(TarnBlock, InPlaceOnlyWhereTheRemainingBytesAreKnown)
{
    Bytes data = randomBytes(3000, 11, true);
    Bytes block = tarnBlock(data, 0);
    PointerOnlyInput in(block);
    Bytes back;
    ASSERT_EQ(readTarn(in, 0, &back), "");
    EXPECT_EQ(back, data);
    // The position must end just behind the block; otherwise a reader would take whatever follows
    // it from the wrong place.
    EXPECT_EQ(in.pos, block.size());
}

TEST(TarnBlock, FileAndMemoryReadTheSame)
{
    Bytes data = randomBytes(70000, 9, true);
    Bytes block = tarnBlock(data, 0);
    std::string made = ::testing::TempDir() + "zek-tarn-XXXXXX";
    // mkstemp replaces the X characters inside the string itself and opens the file, so the path
    // is usable only after this call.
    int fd = mkstemp(made.data());
    const char* path = made.c_str();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(fd);
    CFileReader file;
    ASSERT_EQ(firstLine(file.open(path, false)), "");
    Bytes viaFile;
    ASSERT_EQ(readTarn(file, 0, &viaFile), "");
    // POSIX lets the name be removed while the reader still has the file open, and the contents
    // have already been read here.
    unlink(path);
    Bytes viaMemory;
    ASSERT_EQ(readTarn(block, 0, &viaMemory), "");
    EXPECT_EQ(viaFile, data);
    EXPECT_EQ(viaMemory, data);
}

} // namespace

TEST(CompressedBlock, AFreshBufferWrittenAsABlockCarriesZeroBytesNotLeftoverMemory)
{
    // Memory that held something else before the buffer was made in it, as a stack frame may.
    alignas(CBuffer<uint8_t>) unsigned char place[sizeof(CBuffer<uint8_t>)];
    // Fills the storage with a value that is not zero, so any byte the constructor fails to set
    // shows up in the comparison with 64 zero bytes.
    std::memset(place, 0xA5, sizeof place);
    // Default-initialised, as a local variable is (value-initialisation would zero it first).
    auto* fresh = new (place) CBuffer<uint8_t>;
    ASSERT_EQ(fresh->capacity(), 64);
    EXPECT_EQ(toBytes(*fresh), Bytes(64, 0));
    // The buffer goes through both formats without being filled first, so what is packed is just
    // what construction left in it.
    for (bool tarn : {true, false})
    {
        RecordingOutput out;
        EXPECT_EQ(firstLine(tarn ? out.writeCompressedDataTARN(*fresh, kAdat)
                                 : out.writeCompressedData(*fresh, kAdat)),
                  "");
        Bytes data;
        EXPECT_EQ(tarn ? readTarn(out.bytes, kAdat, &data) : readZlib(out.bytes, kAdat, &data), "");
        EXPECT_EQ(data, Bytes(64, 0)) << (tarn ? "TARN" : "zlib");
    }
    // An object made by placement new needs an explicit destructor call. There must be no delete,
    // because the storage is a local array.
    fresh->~CBuffer<uint8_t>();
}
