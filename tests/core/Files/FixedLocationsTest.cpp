// The failures of the streams, the readers, the buffers, the data sets and the files whose location line is
// fixed: each is made to happen and its location line compared with its row of
// tests/support/fixed-locations.txt, printed exactly (an identifier such as "Sources/Core/CInputStream( 38
// )", not a place in this tree).
#include "FixedLocations.h"
#include "CBuffer.h"
#include "CDataSet.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CInputZipStream.h"
#include "CMemoryReader.h"
#include "COutputBufStream.h"
#include "COutputZipStream.h"
#include "CPosStream.h"
#include "CResourceReader.h"
#include "CString.h"
#include "CWriteSeqBuffer.h"
#include "RecordText.h"
#include "StreamTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{

// Decides which rows of the table this test answers for: a row counts when it starts with one of
// these paths followed by "( ". Adding a class here makes the test demand a case, or an entry in
// kOutOfReach, for each of its rows.
const char* const kPaths[] = {
    "Sources/Core/CInputStream",    "Sources/Core/COutputStream",    "Sources/Core/CPosStream",
    "Sources/Core/CInputZipStream", "Sources/Core/COutputZipStream", "Sources/Core/CMemoryReader",
    "Sources/Core/CResourceReader", "Sources/Core/CDataSet",         "Sources/Core/COutputBufStream",
    "Sources/Core/CWriteSeqBuffer", "Sources/Core/CFileBase",        "Sources/Core/CFileReader",
    "Sources/Core/CFileWriter",
};

// The rows no test can make happen: zlib's own set-up and tear-down with valid arguments, a memory reader
// that cannot fail where the resource reader wraps it, a buffered stream that opens fresh, a disk that fills
// at the flush.
const std::set<std::string> kOutOfReach = {
    "Sources/Core/CInputStream( 112 )",     // the zip close: inflateEnd
    "Sources/Core/COutputStream( 36 )",     // the zip open: deflateInit at the fixed level
    "Sources/Core/CInputZipStream( 53 )",   // open's close: inflateEnd
    "Sources/Core/CInputZipStream( 67 )",   // inflateInit
    "Sources/Core/CInputZipStream( 91 )",   // inflateEnd
    "Sources/Core/COutputZipStream( 30 )",  // deflate on valid input
    "Sources/Core/COutputZipStream( 105 )", // deflate's finish on valid input
    "Sources/Core/COutputZipStream( 124 )", // deflateEnd
    "Sources/Core/CResourceReader( 66 )",   // readPart of an embedded resource
    "Sources/Core/CResourceReader( 75 )",   // getPosition of an embedded resource
    "Sources/Core/CResourceReader( 93 )",   // getSize of an embedded resource
    "Sources/Core/CDataSet( 42 )",          // a fresh buffered stream's open
    "Sources/Core/CDataSet( 45 )",          // the flush to the file
    "Sources/Core/CFileBase( 200 )",        // a lock that another process holds for the whole wait
    "Sources/Core/CFileBase( 240 )",        // ftruncate of a writable descriptor
    "Sources/Core/CFileBase( 342 )",        // unlocking a locked descriptor
    "Sources/Core/CFileBase( 353 )",        // closing an open descriptor
    "Sources/Core/CFileWriter( 59 )",       // a short write (a full disk)
};

// A file of four bytes in a folder of its own, removed at the end.
struct TempFile
{
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs the
    // writable buffer that data() gives. The unique name keeps test runs that share a temporary
    // folder from meeting each other's file.
    TempFile()
    {
        std::string pattern = ::testing::TempDir() + "zek-fixed-XXXXXX";
        if (mkdtemp(pattern.data()))
            dir = pattern;
        name = dir + "/four.bin";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file, so the four bytes are there before a reader opens it.
        std::ofstream(name) << "abcd";
    }
    ~TempFile()
    {
        // The file has to go first, because rmdir removes only an empty folder.
        unlink(name.c_str());
        rmdir(dir.c_str());
    }
    CString path() const { return CString(name.c_str()); }
    std::string dir;
    std::string name;
};

// Runs a call on a reader opened over the four-byte file. If the open itself fails, its record is
// returned instead and the location comparison in the test exposes it. The reader is declared
// after the file, so it is destroyed before the folder is removed. The returned record belongs to
// the caller, which frees it.
CErrorRecord* onReader(bool create, const std::function<CErrorRecord*(CFileReader&)>& call)
{
    TempFile file;
    CFileReader reader;
    CErrorRecord* err = reader.open(file.path(), create);
    return err ? err : call(reader);
}

// Least significant byte first, whatever the machine's own order: 61441 is 0xF001 and becomes 01
// F0 00 00.
Bytes le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The left side is taken by value and extended, so a block captured by several cases is never
// changed by joining something to it.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keeps the first n bytes to imitate data that ends early. An n beyond the end is clamped and
// gives the whole input, so the iterator never runs past it.
Bytes cut(const Bytes& b, size_t n)
{
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n < b.size() ? n : b.size()));
}

// The bare characters, without a count or a terminating zero. A case that needs the count puts
// le32 in front.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Noisy bytes compress badly, so a deflate stream fed with them soon has output to pass on; a run
// of 'a' shrinks to a few bytes. The cases choose between the two to decide when a sink sees its
// first write.
CBuffer<uint8_t> bufferOf(size_t n, bool noisy)
{
    CBuffer<uint8_t> b;
    b.setCapacity(int(n));
    // A fixed start value makes the noise the same on each run, so a failure always falls at the
    // same write.
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i)
    {
        // A linear congruential step; the unsigned arithmetic wraps by definition. The byte is
        // taken from bits 16 to 23 because the lowest bits of such a generator repeat after very
        // few steps.
        x = x * 1103515245u + 12345u;
        b.data()[i] = noisy ? uint8_t(x >> 16) : uint8_t('a');
    }
    return b;
}

// A written compressed block (zlib or TARN) of n bytes with the id 7.
Bytes block(bool tarn, size_t n)
{
    // failAfter is left alone, so the sink records the whole block. The id 7 is the one readZlib
    // and readTarn ask for; a different id here would stop the reading cases at the id check.
    RecordingOutput out;
    CBuffer<uint8_t> data = bufferOf(n, false);
    CErrorRecord* err = tarn ? out.writeCompressedDataTARN(data, 7) : out.writeCompressedData(data, 7);
    freeError(err);
    return out.bytes;
}

// Input over bytes whose readPart fails once they are used up (a source that breaks off).
class BrokenInput : public PlainInput
{
public:
    using PlainInput::PlainInput;
    [[nodiscard]] CErrorRecord* readPart(void* buffer, int32_t& count) override
    {
        // Bytes still unread are delivered normally, and only a request made after the last one
        // fails. With an empty source the very first readPart fails, which is how the cases make
        // an open fail.
        if (pos == bytes.size())
            return makeError(nullptr, "test", 1, CString::empty,
                             "@zekstr_test_read_Broken Source broke off.");
        return PlainInput::readPart(buffer, count);
    }
};

// A positioned stream that fails or reports the values given.
class FakePos : public CPosStream
{
public:
    [[nodiscard]] CErrorRecord* getPosition(int64_t& position) override
    {
        // The value is stored even when the call fails. getSize goes through here too, so the same
        // two fields drive both the position and the size cases.
        position = value;
        return fails ? makeError(nullptr, "test", 1, CString::empty, "@zekstr_test_pos_Fail No position.")
                     : nullptr;
    }
    [[nodiscard]] CErrorRecord* setPosition(int64_t) override { return nullptr; }
    [[nodiscard]] CErrorRecord* getSize(int64_t& size) override { return getPosition(size); }
    int64_t value = 0;
    bool fails = false;
};

// A data set of one sized block that can be told to fail its read or write.
class TestSet : public CDataSet
{
public:
    uint32_t getTypeTag() const override { return makeTypeTag('t', 'e', 's', 't'); }
    // The block is a four-byte count followed by that many bytes, so an input shorter than four
    // bytes already fails at the count.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) override { return in.readBlock(data); }
    [[nodiscard]] CErrorRecord* write(COutputStream& out) override
    {
        // The refusal comes before the stream is touched, so the error a save reports stems from
        // the set and not from its target.
        return failWrite ? makeError(nullptr, "test", 1, CString::empty, "@zekstr_test_write_Fail Refused.")
                         : out.writeBlock(data);
    }
    CBuffer<uint8_t> data;
    bool failWrite = false;
};

// Six bytes: the count 2 in little-endian order, then two characters. The memory reader cases pass
// the size 6 and then ask for 7, one more than there is.
const uint8_t kTwoBytes[] = {2, 0, 0, 0, 'a', 'b'};
// Registered at the start of the test, before any case opens the entry by name. The table and its
// bytes have static storage, so they stay valid for the whole run.
const CEmbeddedResourceEntry kResources[] = {{kTwoBytes, "fixed-locations-two-bytes"}, {nullptr, nullptr}};

// The string is thrown away; only the record matters. The stream is gone when the record is
// returned, as it is in the other helpers here.
CErrorRecord* readString(Bytes bytes)
{
    PlainInput in(std::move(bytes));
    CString s;
    return in.readString(s);
}

// Takes any stream, so a case can hand in a BrokenInput. The overload for bytes wraps them in a
// PlainInput and ends up here, which keeps the expected id 7 in one place.
CErrorRecord* readZlib(CInputStream& in)
{
    CBuffer<uint8_t> out;
    return in.readCompressedData(out, 7);
}

CErrorRecord* readZlib(Bytes bytes)
{
    PlainInput in(std::move(bytes));
    return readZlib(in);
}

// The TARN counterpart of readZlib, asking for the same id 7. It serves both the plain input and
// the memory reader below.
CErrorRecord* readTarn(CInputStream& in)
{
    CBuffer<uint8_t> out;
    return in.readCompressedDataTARN(out, 7);
}

CErrorRecord* readTarn(Bytes bytes)
{
    PlainInput in(std::move(bytes));
    return readTarn(in);
}

// The kind of stream selects the path through the TARN reading: the same 17 bytes fail at row 159
// through a PlainInput and at row 167 through this reader. A case has to pick the helper that
// matches its row.
CErrorRecord* readTarnInPlace(const Bytes& bytes)
{
    CMemoryReaderStatic in(bytes.data(), int32_t(bytes.size()));
    return readTarn(in);
}

// An output stream call on a sink that refuses its writes after the first `accepted`.
CErrorRecord* refused(int accepted, const std::function<CErrorRecord*(COutputStream&)>& call)
{
    // The count starts at the first write of the call: 0 refuses the first write, 2 lets two
    // through and refuses the third. The cases depend on the number and order of writes an
    // operation makes, so splitting or merging writes moves their failures to other rows.
    RecordingOutput out;
    out.failAfter = accepted;
    return call(out);
}

// Writes n noisy bytes through a deflate stream, then closes it, or opens it again to force the
// close from within open. With 64 output bytes and 65536 of noise the sink is already refused
// during write; with 65536 output bytes and 10 of noise nothing reaches it before the close.
CErrorRecord* zipOut(int32_t outputBytes, int accepted, size_t n, bool reopen)
{
    // Declared before the zip stream and so destroyed after it, because the zip stream was opened
    // on its address.
    RecordingOutput out;
    out.failAfter = accepted;
    COutputZipStream zip(outputBytes);
    CErrorRecord* err = zip.open(&out, 5);
    CBuffer<uint8_t> data = bufferOf(n, true);
    if (!err)
        err = zip.write(data.data(), data.capacity());
    if (!err)
        err = reopen ? zip.open(&out, 5) : zip.close();
    return err;
}

// Opens an inflate stream over the bytes and reads count bytes from it. The flag chooses how the
// source ends: a BrokenInput returns an error once it is used up, a PlainInput just has no more to
// give, and the two end in different rows.
CErrorRecord* zipIn(const Bytes& bytes, bool broken, int32_t count)
{
    PlainInput plain(bytes);
    BrokenInput brokenInput(bytes);
    CInputZipStream zip(2);
    // The cast gives both arms of the conditional a common pointer type; without it two unrelated
    // derived pointers would not compile.
    CErrorRecord* err = zip.open(broken ? static_cast<CInputStream*>(&brokenInput) : &plain);
    // At least one byte, so that data() is a usable address even for a count of zero or less.
    Bytes to(size_t(count > 0 ? count : 1));
    if (!err)
        err = zip.read(to.data(), count);
    return err;
}

// Runs a call on a buffered stream over a sink that takes the given number of writes; -1 means no
// write is refused. The sink is declared first, so it is still alive when the buffered stream is
// destroyed.
CErrorRecord* buffered(int accepted, const std::function<CErrorRecord*(COutputBufStream&)>& call)
{
    RecordingOutput out;
    out.failAfter = accepted;
    COutputBufStream buffer;
    CErrorRecord* err = buffer.open(&out);
    if (!err)
        err = call(buffer);
    out.failAfter = -1; // the destructor's flush
    return err;
}

// Fills a sequence buffer, then copies it to a sink that stops after the accepted writes. 2000
// bytes need two chunks: accepting 0 fails on a chunk before the last, accepting 1 fails on the
// last. 10 bytes fit in one chunk, which is then the last one as well.
CErrorRecord* seqWriteTo(size_t n, int accepted)
{
    CWriteSeqBuffer seq;
    CBuffer<uint8_t> data = bufferOf(n, false);
    freeError(seq.write(data.data(), data.capacity()));
    RecordingOutput out;
    out.failAfter = accepted;
    return seq.writeTo(out);
}

// One failure to provoke. A location may appear in several cases, when different failures print
// the same row, so it is not a key; the text in `what` tells them apart in the test's output.
struct Case
{
    const char* location; // the row, as printed
    const char* what;
    // Has to return a record. A null means the failure did not happen and ends the test. Whoever
    // calls it frees the record.
    std::function<CErrorRecord*()> fail;
};

// Builds the table of failures. The lambdas run after this function has returned, so they capture
// the blocks and texts by value; a capture by reference would dangle.
std::vector<Case> cases()
{
    // As the cuts below show, the block is the id at 0, the raw size at 4, the check at 8 and the
    // zlib data from 12. A cut at 6 therefore ends inside the size, at 10 inside the check and at
    // 14 inside the data.
    const Bytes zlib = block(false, 100);
    // The TARN block is the id at 0, the sizes at 4, the check at 12 and the payload from 16. Cuts
    // at 10, 14 and 17 end inside the sizes, the check and the payload.
    const Bytes tarn = block(true, 100);
    // Keeps the id and sizes, puts a zero check in place of the written one and stops at 16 bytes.
    // The case expects the check to be reported rather than the missing payload, so the check has
    // to be compared before the payload is read.
    const Bytes wrongTarnCheck = cut(tarn, 12) + le32(0);
    // The text lengths lie on either side of 512. 511 characters leave one place free, too few for
    // a character that takes two or more bytes; 513 go one beyond a full area.
    const std::string a511(511, 'a');
    const std::u32string w511(511, U'a');
    const std::u32string w513(513, U'a');
    return {
        {"Sources/Core/CInputStream( 21 )", "skip past the end",
         []
         {
             PlainInput in(Bytes(10));
             return in.skip(100);
         }},
        {"Sources/Core/CInputStream( 38 )", "string length cut", [] { return readString(Bytes(2)); }},
        {"Sources/Core/CInputStream( 44 )", "string too long", [] { return readString(le32(61441)); }},
        {"Sources/Core/CInputStream( 51 )", "string text cut",
         [] { return readString(le32(5) + text("ab")); }},
        {"Sources/Core/CInputStream( 66 )", "fixed text cut",
         []
         {
             PlainInput in(Bytes(3));
             CString s;
             return in.readFixedText(8, s);
         }},
        {"Sources/Core/CInputStream( 86 )", "block count cut",
         []
         {
             // Two bytes are only half of the four-byte count, so the read fails before any block
             // size is known.
             PlainInput in(Bytes(2));
             CBuffer<uint8_t> b;
             return in.readBlock(b);
         }},
        {"Sources/Core/CInputStream( 79 )", "zlib id cut", [] { return readZlib(Bytes()); }},
        {"Sources/Core/CInputStream( 86 )", "zlib wrong id", [] { return readZlib(le32(8)); }},
        {"Sources/Core/CInputStream( 90 )", "zlib raw size cut", [zlib] { return readZlib(cut(zlib, 6)); }},
        {"Sources/Core/CInputStream( 93 )", "zlib check cut", [zlib] { return readZlib(cut(zlib, 10)); }},
        {"Sources/Core/CInputStream( 102 )", "zlib check differs",
         [zlib] { return readZlib(cut(zlib, 8) + le32(0) + Bytes(zlib.begin() + 12, zlib.end())); }},
        {"Sources/Core/CInputStream( 110 )", "zlib source breaks off",
         [zlib]
         {
             // Twelve bytes hold the id, size and check complete, so the source breaks off exactly
             // when the first compressed byte is asked for. The next case cuts at 14 in a plain
             // input, where the data ends without an error from the source.
             BrokenInput in(cut(zlib, 12));
             return readZlib(in);
         }},
        {"Sources/Core/CInputStream( 111 )", "zlib data cut", [zlib] { return readZlib(cut(zlib, 14)); }},
        {"Sources/Core/CInputStream( 123 )", "TARN id cut", [] { return readTarn(Bytes()); }},
        {"Sources/Core/CInputStream( 130 )", "TARN wrong id", [] { return readTarn(le32(8)); }},
        {"Sources/Core/CInputStream( 134 )", "TARN sizes cut", [tarn] { return readTarn(cut(tarn, 10)); }},
        {"Sources/Core/CInputStream( 137 )", "TARN check cut", [tarn] { return readTarn(cut(tarn, 14)); }},
        {"Sources/Core/CInputStream( 146 )", "TARN check differs",
         [wrongTarnCheck] { return readTarn(wrongTarnCheck); }},
        {"Sources/Core/CInputStream( 159 )", "TARN payload cut", [tarn] { return readTarn(cut(tarn, 17)); }},
        {"Sources/Core/CInputStream( 167 )", "TARN payload cut in place",
         [tarn] { return readTarnInPlace(cut(tarn, 17)); }},
        {"Sources/Core/CInputStream( 174 )", "TARN payload spoilt",
         [tarn]
         {
             // The captured block is const inside the lambda, so a copy is spoilt. Only the
             // payload from byte 16 on is overwritten; the id, sizes, check and length stay as
             // written, so the earlier tests pass and the failure comes from unpacking.
             Bytes spoilt = tarn;
             for (size_t i = 16; i < spoilt.size(); ++i)
                 spoilt[i] = 0xFF;
             return readTarnInPlace(spoilt);
         }},

        {"Sources/Core/COutputStream( 16 )", "string count",
         [] { return refused(0, [](COutputStream& o) { return o.writeString(CString("abc")); }); }},
        {"Sources/Core/COutputStream( 47 )", "block count",
         [] { return refused(0, [](COutputStream& o) { return o.writeBlock(bufferOf(4, false)); }); }},
        {"Sources/Core/COutputStream( 53 )", "block data",
         [] { return refused(1, [](COutputStream& o) { return o.writeBlock(bufferOf(4, false)); }); }},
        {"Sources/Core/COutputStream( 26 )", "zlib id",
         [] {
             // The four parts go out as separate writes: id, size, check, data. Accepting 0, 1, 2
             // or 3 of them in this and the following cases makes the next part the refused one.
             return refused(0, [](COutputStream& o) { return o.writeCompressedData(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 31 )", "zlib size",
         [] {
             return refused(1, [](COutputStream& o) { return o.writeCompressedData(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 32 )", "zlib check",
         [] {
             return refused(2, [](COutputStream& o) { return o.writeCompressedData(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 37 )", "zlib data",
         [] {
             // A megabyte of noise produces output while the data is still being written, so the
             // refusal falls there. The nine equal bytes of the next case stay inside the deflate
             // stream until its end, and the same limit of 3 fails at the closing row.
             return refused(3, [](COutputStream& o)
                            { return o.writeCompressedData(bufferOf(1 << 20, true), 7); });
         }},
        {"Sources/Core/COutputStream( 38 )", "zlib end",
         [] {
             return refused(3, [](COutputStream& o) { return o.writeCompressedData(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 48 )", "TARN id",
         [] {
             // The same counting for TARN: id, sizes, check and payload are one write each, so 0
             // to 3 accepted writes pick the part that fails.
             return refused(0, [](COutputStream& o)
                            { return o.writeCompressedDataTARN(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 59 )", "TARN sizes",
         [] {
             return refused(1, [](COutputStream& o)
                            { return o.writeCompressedDataTARN(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 60 )", "TARN check",
         [] {
             return refused(2, [](COutputStream& o)
                            { return o.writeCompressedDataTARN(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 61 )", "TARN payload",
         [] {
             return refused(3, [](COutputStream& o)
                            { return o.writeCompressedDataTARN(bufferOf(9, false), 7); });
         }},
        {"Sources/Core/COutputStream( 90 )", "8-bit text, full area",
         [] {
             // 513 one-byte characters: the first 512 fill the area, and the last one forces the
             // write that the sink refuses.
             return refused(0, [](COutputStream& o)
                            { return o.writeText8(std::string(513, 'a').c_str(), false); });
         }},
        {"Sources/Core/COutputStream( 112 )", "8-bit text, before a two-byte sequence",
         [a511] {
             // The byte E9 becomes two bytes in UTF-8. After 511 characters only one place is
             // left, so the area has to be written out before the sequence is stored.
             return refused(0, [a511](COutputStream& o)
                            { return o.writeText8((a511 + "\xE9").c_str(), false); });
         }},
        {"Sources/Core/COutputStream( 152 )", "32-bit text, full area",
         [w513]
         { return refused(0, [w513](COutputStream& o) { return o.writeText32(w513.c_str(), false); }); }},
        {"Sources/Core/COutputStream( 174 )", "32-bit text, before a multi-byte sequence",
         [w511]
         {
             // The euro sign takes three bytes in UTF-8, and 511 + 3 is more than 512, so the area
             // is written out first here too.
             return refused(0, [w511](COutputStream& o)
                            { return o.writeText32((w511 + U"\u20AC").c_str(), false); });
         }},

        {"Sources/Core/CPosStream( 13 )", "position fails",
         []
         {
             FakePos p;
             p.fails = true;
             int32_t v = 0;
             return p.getPositionInt(v);
         }},
        {"Sources/Core/CPosStream( 18 )", "position of 2 GB",
         []
         {
             FakePos p;
             // 2147483648, one more than an int32_t can hold, so the call succeeds and the
             // narrowing is what fails. The widening comes before the shift; shifting a plain int
             // by 31 would not give this positive value.
             p.value = int64_t(1) << 31;
             int32_t v = 0;
             return p.getPositionInt(v);
         }},
        {"Sources/Core/CPosStream( 32 )", "size fails",
         []
         {
             FakePos p;
             p.fails = true;
             int32_t v = 0;
             return p.getSizeInt(v);
         }},
        {"Sources/Core/CPosStream( 37 )", "size of 2 GB",
         []
         {
             FakePos p;
             p.value = int64_t(1) << 31;
             int32_t v = 0;
             return p.getSizeInt(v);
         }},

        {"Sources/Core/CInputZipStream( 14 )", "read before open",
         []
         {
             // No open, so there is no source to read from and the call has to fail before it
             // touches the byte.
             CInputZipStream zip;
             uint8_t b = 0;
             return zip.read(&b, 1);
         }},
        {"Sources/Core/CInputZipStream( 24 )", "source breaks off while reading",
         [zlib] { return zipIn(Bytes(zlib.begin() + 12, zlib.begin() + 14), true, 10); }},
        {"Sources/Core/CInputZipStream( 29 )", "source runs dry",
         [zlib] { return zipIn(Bytes(zlib.begin() + 12, zlib.begin() + 14), false, 10); }},
        {"Sources/Core/CInputZipStream( 40 )", "not zlib data",
         [] { return zipIn(Bytes(8, 0xFF), false, 10); }},
        {"Sources/Core/CInputZipStream( 58 )", "source breaks off at open",
         [] { return zipIn(Bytes(), true, 10); }},
        {"Sources/Core/CInputZipStream( 105 )", "source breaks off at open (the refill's own line)",
         [] { return zipIn(Bytes(), true, 10); }},

        {"Sources/Core/COutputZipStream( 15 )", "write before open",
         []
         {
             COutputZipStream zip;
             uint8_t b = 0;
             return zip.write(&b, 1);
         }},
        {"Sources/Core/COutputZipStream( 35 )", "target refuses a full buffer",
         [] { return zipOut(64, 0, 1 << 16, false); }},
        {"Sources/Core/COutputZipStream( 54 )", "reopening, the close fails",
         [] { return zipOut(1 << 16, 0, 10, true); }},
        {"Sources/Core/COutputZipStream( 66 )", "an invalid level",
         []
         {
             // zlib takes levels from -1 to 9, so deflateInit rejects 42. The sink accepts
             // everything and plays no part in the failure.
             RecordingOutput out;
             COutputZipStream zip;
             return zip.open(&out, 42);
         }},
        {"Sources/Core/COutputZipStream( 95 )", "target refuses the last bytes",
         [] { return zipOut(1 << 16, 0, 10, false); }},
        {"Sources/Core/COutputZipStream( 110 )", "target refuses a full buffer at the close",
         []
         {
             // Written out instead of using zipOut because the refusal must start between the
             // write and the close. The 64-byte buffer is emptied many times during the write, and
             // deflate still holds enough back for the close to fill it again.
             RecordingOutput out;
             COutputZipStream zip(64);
             CErrorRecord* err = zip.open(&out, 5);
             CBuffer<uint8_t> data = bufferOf(1 << 16, true);
             if (!err)
                 err = zip.write(data.data(), data.capacity());
             // The limit counts writes from the beginning, so setting it to the number already
             // made lets those stand and refuses the very next one, the first made by the close.
             out.failAfter = int(out.writes.size());
             return err ? err : zip.close();
         }},

        {"Sources/Core/CMemoryReader( 68 )", "skip past the end",
         []
         {
             CMemoryReader in(kTwoBytes, 6);
             return in.skip(7);
         }},
        {"Sources/Core/CMemoryReader( 87 )", "read past the end",
         []
         {
             CMemoryReader in(kTwoBytes, 6);
             // Larger than the seven bytes asked for, so a read that wrongly went through would
             // still stay inside the array.
             uint8_t b[8];
             return in.read(b, 7);
         }},
        {"Sources/Core/CMemoryReader( 137 )", "position past the end",
         []
         {
             CMemoryReader in(kTwoBytes, 6);
             return in.setPosition(7);
         }},

        {"Sources/Core/CResourceReader( 29 )", "no such file",
         []
         {
             // The switch is static and shared by every resource reader, so it is turned on for
             // this one open and off again before returning. Left on, it would make later cases
             // with a missing resource look for a file as well.
             CResourceReader::setFileFallback(true);
             CResourceReader in;
             CErrorRecord* err = in.open(CString("fixed-locations/nothing-here.bin"));
             CResourceReader::setFileFallback(false);
             return err;
         }},
        {"Sources/Core/CResourceReader( 48 )", "skip past the end",
         []
         {
             CResourceReader in;
             // Depends on the registration at the start of the test. If the name were not found,
             // the open's record would be returned and its location would not match the expected
             // row.
             CErrorRecord* err = in.open(CString("fixed-locations-two-bytes"));
             return err ? err : in.skip(7);
         }},
        {"Sources/Core/CResourceReader( 57 )", "read past the end",
         []
         {
             CResourceReader in;
             CErrorRecord* err = in.open(CString("fixed-locations-two-bytes"));
             uint8_t b[8];
             return err ? err : in.read(b, 7);
         }},
        {"Sources/Core/CResourceReader( 84 )", "position past the end",
         []
         {
             CResourceReader in;
             CErrorRecord* err = in.open(CString("fixed-locations-two-bytes"));
             return err ? err : in.setPosition(7);
         }},

        {"Sources/Core/CDataSet( 14 )", "no such resource",
         []
         {
             TestSet set;
             return set.load(CString("fixed-locations/nothing-here.bin"));
         }},
        {"Sources/Core/CDataSet( 16 )", "resource cut",
         []
         {
             TestSet set;
             return set.load(CString("fixed-locations-two-bytes"));
         }},
        {"Sources/Core/CDataSet( 27 )", "buffer cut",
         []
         {
             TestSet set;
             // Two bytes cannot even hold the four-byte count of the set's block.
             CBuffer<uint8_t> bytes = bufferOf(2, false);
             return set.loadFromBuffer(bytes);
         }},
        {"Sources/Core/CDataSet( 39 )", "no such folder",
         []
         {
             TestSet set;
             return set.save(CString("/nonexistent-fixed-locations/set.bin"));
         }},
        {"Sources/Core/CDataSet( 43 )", "the set's write fails",
         []
         {
             TestSet set;
             set.failWrite = true;
             // A real folder, so that opening the file succeeds and the set's own write is the
             // step that fails. Should mkdtemp fail, the null returned is reported by the test as
             // a failure that did not happen.
             std::string dir = ::testing::TempDir() + "zek-fixed-XXXXXX";
             CErrorRecord* err =
                 mkdtemp(dir.data()) ? set.save(CString((dir + "/set.bin").c_str())) : nullptr;
             // Removes only an empty folder; a file left behind by the failed save would keep it
             // in place.
             rmdir(dir.c_str());
             return err;
         }},
        {"Sources/Core/CDataSet( 55 )", "the set's write to a buffer fails",
         []
         {
             TestSet set;
             set.failWrite = true;
             CBuffer<uint8_t> out;
             return set.saveToBuffer(out);
         }},

        {"Sources/Core/COutputBufStream( 74 )", "open with bytes waiting",
         []
         {
             return buffered(-1,
                             [](COutputBufStream& b)
                             {
                                 // Nothing is refused here: the five bytes simply wait in the
                                 // buffer, and opening on another target while they wait is the
                                 // error.
                                 CErrorRecord* err = b.write("12345", 5);
                                 RecordingOutput other;
                                 return err ? err : b.open(&other);
                             });
         }},
        {"Sources/Core/COutputBufStream( 37 )", "the full buffer is refused",
         [] {
             // The sizes in these cases lie around 32768 bytes. One byte more than that fills the
             // buffer and forces its first write, which is refused. The temporary from bufferOf
             // lives until the write returns, so the pointer into it stays valid.
             return buffered(0, [](COutputBufStream& b)
                             { return b.write(bufferOf(32769, false).data(), 32769); });
         }},
        {"Sources/Core/COutputBufStream( 44 )", "the direct write is refused",
         [] {
             // The one accepted write is the first full 32768 bytes. The remaining 37232 are more
             // than another buffer, go to the target directly and are refused.
             return buffered(1, [](COutputBufStream& b)
                             { return b.write(bufferOf(70000, false).data(), 70000); });
         }},
        {"Sources/Core/COutputBufStream( 94 )", "the flush is refused",
         []
         {
             return buffered(0,
                             [](COutputBufStream& b)
                             {
                                 // Five bytes fit in the buffer, so this write succeeds without
                                 // reaching the sink and the refusal shows only at the flush.
                                 CErrorRecord* err = b.write("12345", 5);
                                 return err ? err : b.flush();
                             });
         }},
        {"Sources/Core/COutputBufStream( 21 )", "8-bit text meets a full buffer",
         []
         {
             return buffered(0,
                             [](COutputBufStream& b)
                             {
                                 // Leaves room for a single byte: 'a' fills the buffer and 'b'
                                 // needs it emptied, which the sink refuses.
                                 CErrorRecord* err = b.write(bufferOf(32767, false).data(), 32767);
                                 return err ? err : b.writeText8("ab", false);
                             });
         }},
        {"Sources/Core/COutputBufStream( 74 )", "32-bit text meets a full buffer",
         []
         {
             return buffered(0,
                             [](COutputBufStream& b)
                             {
                                 // The same single free byte as in the 8-bit case. The record ends
                                 // in the row that opening with bytes waiting also prints.
                                 CErrorRecord* err = b.write(bufferOf(32767, false).data(), 32767);
                                 return err ? err : b.writeText32(U"ab", false);
                             });
         }},

        {"Sources/Core/CFileBase( 43 )", "position of a closed file",
         []
         {
             CFileReader closed;
             int64_t v = 0;
             return closed.getPosition(v);
         }},
        {"Sources/Core/CFileBase( 87 )", "a negative position",
         [] { return onReader(false, [](CFileReader& r) { return r.setPosition(-1); }); }},
        {"Sources/Core/CFileBase( 152 )", "size of a closed file",
         []
         {
             CFileReader closed;
             int64_t v = 0;
             return closed.getSize(v);
         }},
        {"Sources/Core/CFileBase( 215 )", "truncating a reader",
         [] { return onReader(false, [](CFileReader& r) { return r.truncate(); }); }},
        {"Sources/Core/CFileBase( 263 )", "inheriting from a closed file",
         []
         {
             // The writer is the one that inherits; the source was never opened, so it has no
             // descriptor to pass on.
             CFileReader closed;
             CFileWriter to;
             return to.inherit(closed);
         }},
        {"Sources/Core/CFileBase( 270 )", "inheriting from a reader",
         []
         {
             return onReader(false,
                             [](CFileReader& r)
                             {
                                 // Here the source is open, but for reading only, so the failure
                                 // lies in the kind of file and not in its state.
                                 CFileWriter to;
                                 return to.inherit(r);
                             });
         }},
        {"Sources/Core/CFileBase( 422 )", "locking a reader",
         []
         {
             return onReader(false,
                             [](CFileReader& r)
                             {
                                 bool locked = false;
                                 return r.lock(locked);
                             });
         }},
        {"Sources/Core/CFileReader( 45 )", "skipping before the start",
         [] { return onReader(false, [](CFileReader& r) { return r.skip(-100); }); }},
        {"Sources/Core/CFileReader( 94 )", "reading a closed file",
         []
         {
             CFileReader closed;
             uint8_t b[4];
             return closed.read(b, 4);
         }},
        {"Sources/Core/CFileReader( 103 )", "reading past the end",
         []
         {
             return onReader(false,
                             [](CFileReader& r)
                             {
                                 // Eight bytes are asked of a four-byte file; the array holds all
                                 // eight, so only the file falls short.
                                 uint8_t b[8];
                                 return r.read(b, 8);
                             });
         }},
        {"Sources/Core/CFileReader( 147 )", "reading part of a closed file",
         []
         {
             CFileReader closed;
             uint8_t b[4];
             // Passed by reference: it carries the number of bytes wanted into readPart.
             int32_t n = 4;
             return closed.readPart(b, n);
         }},
        {"Sources/Core/CFileReader( 226 )", "no such file",
         []
         {
             CFileReader reader;
             return reader.open(CString("/nonexistent-fixed-locations/x.bin"), false);
         }},
        {"Sources/Core/CFileWriter( 50 )", "writing a closed file",
         []
         {
             CFileWriter closed;
             return closed.write("ab", 2);
         }},
        {"Sources/Core/CFileWriter( 161 )", "no such folder",
         []
         {
             CFileWriter writer;
             return writer.open(CString("/nonexistent-fixed-locations/x.bin"), false);
         }},
        {"Sources/Core/CFileWriter( 193 )", "flushing a closed file",
         []
         {
             CFileWriter closed;
             return closed.flush();
         }},

        {"Sources/Core/CWriteSeqBuffer( 148 )", "a chunk before the last",
         [] { return seqWriteTo(2000, 0); }},
        {"Sources/Core/CWriteSeqBuffer( 152 )", "the last of two chunks", [] { return seqWriteTo(2000, 1); }},
        {"Sources/Core/CWriteSeqBuffer( 152 )", "the only chunk", [] { return seqWriteTo(10, 0); }},
    };
}

} // namespace

// Each failure prints its row's location exactly, as the location line of the operation that was called (the
// record's last line) or, for a helper's own row, as one of its lines; every row of these classes is made to
// happen, except the few no test can reach.
TEST(FixedLocations, EveryFailurePrintsItsRowExactly)
{
    // Must come before the cases run, since several open the embedded resource by name. A failed
    // registration ends the test here instead of showing up as many wrong locations.
    ASSERT_TRUE(registerEmbeddedResources(kResources));
    const std::set<std::string> rows =
        fixedLocations(std::string(ZEK_SOURCE_ROOT) + "/tests/support/fixed-locations.txt");
    ASSERT_FALSE(rows.empty());
    std::set<std::string> made;
    for (const Case& c : cases())
    {
        // Names the case in each message printed inside the loop, which is needed where two cases
        // share a location.
        SCOPED_TRACE(std::string(c.location) + " " + c.what);
        // Catches a mistyped location in the case list. The test goes on, so the record is still
        // compared.
        EXPECT_TRUE(rows.count(c.location)) << "no row of the table";
        CErrorRecord* err = c.fail();
        // Ends the whole test on a null, so the lines below never work on a missing record.
        ASSERT_NE(err, nullptr);
        // The lines are copied into strings, so the record can be freed before the comparisons and
        // does not leak when one of them fails.
        const std::vector<std::string> lines = recordLines(err);
        freeError(err);
        // The refill fails inside open, which adds its own line, row 58, after it. The same
        // failure therefore ends in row 58, and row 105 has to be looked for among the other
        // lines. Comparing as std::string compares the text, not the pointers.
        const bool helperRow = std::string(c.location) == "Sources/Core/CInputZipStream( 105 )";
        if (helperRow)
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.location), lines.end()) << lines.back();
        else
            EXPECT_EQ(lines.back(), c.location);
        // Inserted even when the comparison above failed, so a wrong location is reported once and
        // not again as a missing case. A location used by several cases is kept once.
        made.insert(c.location);
    }
    // The reverse check: the loop above shows that each case has a row, this one that each row of
    // the listed classes has a case. A new row in the table fails here until it gets a case or an
    // entry in kOutOfReach.
    for (const std::string& row : rows)
    {
        bool ours = false;
        // rfind with position 0 looks only at the start of the row, so it is a prefix test. The
        // added "( " keeps a path from matching a class whose longer name begins with it.
        for (const char* path : kPaths)
            ours = ours || row.rfind(std::string(path) + "( ", 0) == 0;
        if (ours && !kOutOfReach.count(row))
        {
            EXPECT_TRUE(made.count(row)) << row << " is made to happen by no case";
        }
        // Keeps the two lists in step: a row excused as out of reach has to belong to one of the
        // classes in kPaths.
        if (kOutOfReach.count(row))
        {
            EXPECT_TRUE(ours) << row;
        }
    }
}
