// The buffered writer and the write sequence buffer: how writes are cut into pieces and chunks.
#include "COutputBufStream.h"
#include "CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace zek;
using namespace zek::test;

namespace
{

// Fills byte i with i * 7 + seed, cut to eight bits, so pattern(3, 1) is 1, 8, 15. The callers
// raise the seed for each write, which makes bytes of two writes differ at equal offsets and lets
// the comparison with the joined input show a swapped or repeated write.
Bytes pattern(size_t n, int seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

// Each case lists the write sizes, the sizes the target must have seen before the flush, and the
// bytes still held back. In {5, 40000} the second write first adds 32763 bytes to fill the
// 32768-byte buffer, which goes out, and the other 7237 wait. In {70000} the 37232 bytes left
// after the first full buffer are more than a buffer holds and go out as one piece.
TEST(OutputBufStream, WritesReachTheTargetInFullBuffers)
{
    struct Case
    {
        std::vector<size_t> writes;
        std::vector<int32_t> targetWrites; // before the flush
        // A buffer that is exactly full still waits: 32768 bytes alone cause no target write, and
        // one more byte sends them out.
        int32_t waiting;
    } cases[] = {
        {{10, 32760}, {32768}, 2}, {{70000}, {32768, 37232}, 0},    {{32768}, {}, 32768},
        {{32768, 1}, {32768}, 1},  {{1, 65536}, {32768, 32769}, 0}, {{5, 40000}, {32768}, 7237},
    };
    for (const Case& c : cases)
    {
        // c refers to an element of the array itself, so the pointer difference is the index of
        // the failing case.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        RecordingOutput target;
        COutputBufStream out;
        ASSERT_EQ(firstLine(out.open(&target)), "");
        Bytes all;
        int seed = 0;
        for (size_t n : c.writes)
        {
            Bytes b = pattern(n, ++seed);
            all.insert(all.end(), b.begin(), b.end());
            ASSERT_EQ(firstLine(out.write(b.data(), static_cast<int32_t>(n))), "");
        }
        // These two checks must come before the flush, which adds a target write and sets the
        // waiting count to zero.
        EXPECT_EQ(target.writes, c.targetWrites);
        EXPECT_EQ(out.waitingBytes(), c.waiting);
        ASSERT_EQ(firstLine(out.flush()), "");
        EXPECT_EQ(target.bytes, all);
        EXPECT_EQ(out.waitingBytes(), 0);
    }
}

// Walks one writer through its states: a write without a target fails, and a new target is refused
// while bytes wait. After a flush the writer can be opened on another target without any closing
// call.
TEST(OutputBufStream, OpenNeedsAPriorFlush)
{
    RecordingOutput first, second;
    COutputBufStream out;
    EXPECT_EQ(firstLine(out.write("x", 1)), "Output stream not specified.");
    ASSERT_EQ(firstLine(out.open(&first)), "");
    ASSERT_EQ(firstLine(out.write("hello", 5)), "");
    // The refused open must leave the first target in place, because the flush that follows still
    // has to deliver "hello" there and not to the second one.
    EXPECT_EQ(firstLine(out.open(&second)), "A previously opened stream was not flushed.");
    ASSERT_EQ(firstLine(out.flush()), "");
    ASSERT_EQ(firstLine(out.open(&second)), "");
    ASSERT_EQ(firstLine(out.write("!", 1)), "");
    ASSERT_EQ(firstLine(out.flush()), "");
    EXPECT_EQ(first.bytes, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(second.bytes, (Bytes{'!'}));
}

TEST(OutputBufStream, TextIsEncodedIntoTheBuffer)
{
    RecordingOutput target;
    COutputBufStream out;
    ASSERT_EQ(firstLine(out.open(&target)), "");
    // 32767 bytes leave one byte of the 32768-byte buffer free, which is the state the next write
    // needs.
    Bytes filler(32767, 'a');
    ASSERT_EQ(firstLine(out.write(filler.data(), 32767)), "");
    // One byte free: the two-byte sequence goes to a fresh buffer after the waiting bytes are written.
    ASSERT_EQ(firstLine(out.writeText8("\xE9", true)), "");
    EXPECT_EQ(target.writes, (std::vector<int32_t>{32767}));
    // The three bytes are C3 A9 for the character and the terminating zero that the true argument
    // asks for.
    EXPECT_EQ(out.waitingBytes(), 3);
    const char32_t wide[] = {0x1F600, 'b', 0};
    ASSERT_EQ(firstLine(out.writeText32(wide, false)), "");
    ASSERT_EQ(firstLine(out.flush()), "");
    // The last eight bytes are the three that waited plus five from the wide text: four for
    // 0x1F600 and one for 'b'. The false argument leaves out a second terminator.
    Bytes tail(target.bytes.end() - 8, target.bytes.end());
    EXPECT_EQ(tail, (Bytes{0xC3, 0xA9, 0, 0xF0, 0x9F, 0x98, 0x80, 'b'}));
}

// A failed target write must not leave old bytes behind in the writer. The 40000 bytes overflow
// the buffer, so the target is called during write() and its error comes back from there.
TEST(OutputBufStream, FailedTargetWriteLeavesItUsable)
{
    RecordingOutput target;
    target.failAfter = 0;
    COutputBufStream out;
    ASSERT_EQ(firstLine(out.open(&target)), "");
    Bytes b(40000, 1);
    EXPECT_EQ(firstLine(out.write(b.data(), 40000)), "Write refused.");
    // With -1 the target accepts writes again. The writer is not reopened, and the target ends up
    // with the 'z' alone, so the bytes of the failed write are gone and not sent later.
    target.failAfter = -1;
    ASSERT_EQ(firstLine(out.write("z", 1)), "");
    ASSERT_EQ(firstLine(out.flush()), "");
    EXPECT_EQ(target.bytes, (Bytes{'z'}));
}

// Gives the used bytes of the chunks in order, not their capacity, so a chunk left partly empty
// shows up as a smaller number.
std::vector<uint32_t> chunkSizes(const CWriteSeqBuffer& b)
{
    std::vector<uint32_t> sizes;
    for (int i = 0; i < b.chunkCount(); ++i)
        sizes.push_back(b.chunkUsed(i));
    return sizes;
}

// The first chunk holds 1024 bytes and the next ones 2048, or more when the rest of a write needs
// it. For {1000, 5000}, 24 bytes fill the first chunk and the other 4976 get a chunk of just that
// size. An unused buffer already has one chunk with zero bytes in it.
TEST(WriteSeqBuffer, Chunking)
{
    struct Case
    {
        std::vector<size_t> writes;
        std::vector<uint32_t> chunks;
        uint32_t lastCapacity;
    } cases[] = {
        {{}, {0}, 1024},
        {{1024}, {1024}, 1024},
        {{1024, 1}, {1024, 1}, 2048},
        {{1000, 5000}, {1024, 4976}, 4976},
        {{1025, 2048, 2048, 2048, 2048, 1}, {1024, 2048, 2048, 2048, 2048, 2}, 2048},
        // Six chunks exist: the next one is 32768 bytes even for one byte, or exactly what a larger write
        // needs.
        {{1024, 2048, 2048, 2048, 2048, 2048, 1}, {1024, 2048, 2048, 2048, 2048, 2048, 1}, 32768},
        {{1024, 2048, 2048, 2048, 2048, 2048, 40000}, {1024, 2048, 2048, 2048, 2048, 2048, 40000}, 40000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CWriteSeqBuffer b;
        Bytes all;
        int seed = 0;
        for (size_t n : c.writes)
        {
            Bytes w = pattern(n, ++seed);
            all.insert(all.end(), w.begin(), w.end());
            ASSERT_EQ(firstLine(b.write(w.data(), static_cast<int32_t>(n))), "");
        }
        EXPECT_EQ(chunkSizes(b), c.chunks);
        EXPECT_EQ(b.chunkCapacity(), c.lastCapacity);
        EXPECT_EQ(b.getSize(), static_cast<int32_t>(all.size()));

        RecordingOutput out;
        ASSERT_EQ(firstLine(b.writeTo(out)), "");
        EXPECT_EQ(out.bytes, all);
        // writeTo makes one target write per chunk, so the recorded sizes equal the chunk sizes.
        // This holds for the empty buffer too, which causes a single write of zero bytes.
        std::vector<int32_t> perChunk(c.chunks.begin(), c.chunks.end());
        EXPECT_EQ(out.writes, perChunk);

        testing::internal::CaptureStdout();
        b.dumpToStdout();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Bytes(printed.begin(), printed.end()), all);

        // Detaching comes last because it empties the buffer, while writeTo and dumpToStdout leave
        // the contents in place. Afterwards the buffer is back to a single unused chunk of 1024
        // bytes.
        CBuffer<uint8_t> detached;
        ASSERT_EQ(firstLine(b.detachData(detached)), "");
        EXPECT_EQ(toBytes(detached), all);
        EXPECT_EQ(b.getSize(), 0);
        EXPECT_EQ(chunkSizes(b), (std::vector<uint32_t>{0}));
        EXPECT_EQ(b.chunkCapacity(), 1024u);
    }
}

// A text writer opens a new chunk when the current one lacks room for the longest sequence a
// character of its kind can need, so no sequence is split. For 8-bit text that is two bytes: with
// 1023 used, the two bytes of E9 go to the next chunk.
TEST(WriteSeqBuffer, TextStartsNewChunksBeforeTheLongestSequence)
{
    CWriteSeqBuffer b;
    std::string text(1023, 'x');
    ASSERT_EQ(firstLine(b.writeText8(text.c_str(), false)), "");
    ASSERT_EQ(firstLine(b.writeText8("\xE9", false)), "");
    EXPECT_EQ(chunkSizes(b), (std::vector<uint32_t>{1023, 2}));
    EXPECT_EQ(b.getSize(), 1025);

    CWriteSeqBuffer w;
    // 1021 bytes leave three free. The euro sign needs just three, yet it moves to a new chunk,
    // because the wide writer wants room for four. The new chunk then holds three bytes and the
    // terminator.
    std::u32string wide(1021, U'y');
    ASSERT_EQ(firstLine(w.writeText32(wide.c_str(), false)), "");
    const char32_t euro[] = {0x20AC, 0};
    ASSERT_EQ(firstLine(w.writeText32(euro, true)), "");
    EXPECT_EQ(chunkSizes(w), (std::vector<uint32_t>{1021, 4}));

    // After reset the next write starts in the first chunk again, with nothing left of the earlier
    // two.
    w.reset();
    EXPECT_EQ(w.getSize(), 0);
    ASSERT_EQ(firstLine(w.write("ab", 2)), "");
    EXPECT_EQ(chunkSizes(w), (std::vector<uint32_t>{2}));
}

// 3000 bytes make chunks of 1024 and 1976. The target takes the first and refuses the second; it
// records the refused attempt too, hence two writes. The buffer keeps its 3000 bytes after the
// failure.
TEST(WriteSeqBuffer, FailedTargetStopsAtThatChunk)
{
    CWriteSeqBuffer b;
    Bytes w(3000, 5);
    ASSERT_EQ(firstLine(b.write(w.data(), 3000)), "");
    RecordingOutput out;
    out.failAfter = 1;
    EXPECT_EQ(firstLine(b.writeTo(out)), "Write refused.");
    EXPECT_EQ(out.writes.size(), 2u);
    EXPECT_EQ(b.getSize(), 3000);
}

// Every text writer gives the UTF-8 of the string, whatever the piece and chunk boundaries.
TEST(TextWriters, AllWritersGiveTheSameBytes)
{
    // The fixed seed makes each run draw the same lengths, characters and offsets, so a failing
    // round can be repeated.
    std::mt19937 rng(1106);
    const char32_t samples[] = {'a',    'Z',     0x7F,    0x80,     0xE9,     0xFF,
                                0x100,  0x7FF,   0x800,   0x20AC,   0xD800,   0xDFFF,
                                0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0x110000, 0x7FFFFFFF};
    for (int round = 0; round < 40; ++round)
    {
        // Odd rounds use wide text, even rounds 8-bit text.
        const bool wide = round % 2 == 1;
        const size_t length = rng() % 6000;
        std::u32string text32;
        std::string text8;
        for (size_t i = 0; i < length; ++i)
        {
            // The first six samples fit in one byte, so narrow rounds draw from those and the cast
            // below loses nothing. No sample is zero, since a zero would end the string early.
            char32_t c = samples[rng() % (wide ? std::size(samples) : 6)];
            text32 += c;
            text8 += static_cast<char>(c);
        }
        const bool terminator = rng() % 2 == 0;
        CString s = wide ? CString(text32.c_str()) : CString(text8.c_str());
        CBuffer<uint8_t> utf8;
        ASSERT_TRUE(s.toUTF8(utf8));
        // The converted buffer counts its terminating zero in its capacity, so one byte is dropped
        // when the writers are told to leave the terminator out.
        Bytes expected(utf8.data(), utf8.data() + utf8.capacity() - (terminator ? 0 : 1));

        auto writeWith = [&](COutputStream& out)
        {
            return firstLine(wide ? out.writeText32(text32.c_str(), terminator)
                                  : out.writeText8(text8.c_str(), terminator));
        };
        RecordingOutput plain;
        ASSERT_EQ(writeWith(plain), "");
        EXPECT_EQ(plain.bytes, expected) << round;

        RecordingOutput target;
        COutputBufStream buffered;
        ASSERT_EQ(firstLine(buffered.open(&target)), "");
        // Up to 32767 bytes of filler start the text at a random place in the buffer, so that some
        // rounds cross its end in the middle of the text. The lead bytes further down do the same
        // for the chunk limits.
        Bytes filler(rng() % 32768, 1);
        ASSERT_EQ(firstLine(buffered.write(filler.data(), static_cast<int32_t>(filler.size()))), "");
        ASSERT_EQ(writeWith(buffered), "");
        ASSERT_EQ(firstLine(buffered.flush()), "");
        EXPECT_EQ(Bytes(target.bytes.begin() + static_cast<long>(filler.size()), target.bytes.end()),
                  expected)
            << round;

        CWriteSeqBuffer seq;
        Bytes lead(rng() % 3000, 2);
        ASSERT_EQ(firstLine(seq.write(lead.data(), static_cast<int32_t>(lead.size()))), "");
        ASSERT_EQ(writeWith(seq), "");
        CBuffer<uint8_t> all;
        ASSERT_EQ(firstLine(seq.detachData(all)), "");
        EXPECT_EQ(Bytes(all.data() + lead.size(), all.data() + all.capacity()), expected) << round;
    }
}

} // namespace
