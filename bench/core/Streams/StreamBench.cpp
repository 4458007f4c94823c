// Throughput of the stream formats: compressed blocks both ways, embedded TARN blocks decoded in place
// against copied, small writes through the write sequence buffer and the buffered writer, stream strings.
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CMemoryReader.h"
#include "COutputBufStream.h"
#include "CString.h"
#include "CWriteSeqBuffer.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

using namespace zek;

namespace
{

// Image-like data: runs and gradients with some noise, as image sets hold.
void makeData(CBuffer<uint8_t>& out, int n)
{
    // The capacity doubles as the data length throughout these benchmarks, so it is set to exactly
    // n.
    out.setCapacity(n);
    // The fixed seed gives the same bytes in each run, which keeps compression times comparable.
    std::mt19937 rng(7);
    // Each 256 bytes hold a flat run and then a falling ramp: i = 100 gives 100 / 64 = 1, i = 200
    // gives 255 - 200 % 97 = 249. About one byte in 16 gets 0 to 4 added. Sums above 255 wrap in
    // the cast, as does i / 64 from i = 16384 on.
    for (int i = 0; i < n; ++i)
        out[i] =
            static_cast<uint8_t>((i % 256 < 128 ? i / 64 : 255 - i % 97) + (rng() % 16 == 0 ? rng() % 5 : 0));
}

// Takes over the record: an error marks the run as failed and is freed here, so callers must not
// use it afterwards.
void check(CErrorRecord* err, benchmark::State& state)
{
    if (err)
    {
        state.SkipWithError("stream error");
        freeError(err);
    }
}

// Drops the data and counts its bytes, so the write benchmarks measure the format and not a
// destination.
class NullOutput : public COutputStream
{
public:
    CErrorRecord* write(const void*, int32_t count) override
    {
        bytes += count;
        return nullptr;
    }
    int64_t bytes = 0;
};

// Prepares the input of the read benchmarks by writing n generated bytes as one compressed block,
// in the TARN form or the zlib form.
void blockBytes(bool tarn, int n, CBuffer<uint8_t>& block)
{
    CBuffer<uint8_t> data;
    makeData(data, n);
    CWriteSeqBuffer out;
    CErrorRecord* err = tarn ? out.writeCompressedDataTARN(data, 0) : out.writeCompressedData(data, 0);
    freeError(err);
    // The readers take block.capacity() as the length of the stream.
    freeError(out.detachData(block));
}

void BM_WriteZlibBlock(benchmark::State& state)
{
    CBuffer<uint8_t> data;
    makeData(data, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        NullOutput out;
        check(out.writeCompressedData(data, 0), state);
    }
    // Counts the bytes before compression, as the read benchmarks do, so the rates of both
    // directions and both formats can be compared.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteZlibBlock)->Arg(64 << 10)->Arg(1 << 20);

void BM_ReadZlibBlock(benchmark::State& state)
{
    CBuffer<uint8_t> block;
    blockBytes(false, static_cast<int>(state.range(0)), block);
    for (auto _ : state)
    {
        CMemoryReader in(block.data(), block.capacity());
        // A new output buffer in each pass, so the time includes its allocation.
        CBuffer<uint8_t> out;
        check(in.readCompressedData(out, 0), state);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadZlibBlock)->Arg(64 << 10)->Arg(1 << 20);

// Uses the same data and sizes as BM_WriteZlibBlock, so the two results compare the formats
// directly.
void BM_WriteTarnBlock(benchmark::State& state)
{
    CBuffer<uint8_t> data;
    makeData(data, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        NullOutput out;
        check(out.writeCompressedDataTARN(data, 0), state);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteTarnBlock)->Arg(64 << 10)->Arg(1 << 20);

// range(1): 1 decodes in place (embedded resource), 0 copies the payload first.
void BM_ReadTarnBlock(benchmark::State& state)
{
    // Built once before the loop; both variants decode the same bytes.
    CBuffer<uint8_t> block;
    blockBytes(true, static_cast<int>(state.range(0)), block);
    for (auto _ : state)
    {
        CBuffer<uint8_t> out;
        if (state.range(1))
        {
            CMemoryReaderStatic in(block.data(), block.capacity());
            check(in.readCompressedDataTARN(out, 0), state);
        }
        else
        {
            CMemoryReader in(block.data(), block.capacity());
            check(in.readCompressedDataTARN(out, 0), state);
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadTarnBlock)->Args({64 << 10, 1})->Args({64 << 10, 0})->Args({1 << 20, 1})->Args({1 << 20, 0});

// Many 8-byte writes, as message and preset writers make them.
void BM_WriteSeqBufferSmallWrites(benchmark::State& state)
{
    const uint64_t value = 0x0123456789ABCDEFull;
    for (auto _ : state)
    {
        // Starts empty in each pass, so the cost of growing is included: to 800 bytes for 100
        // writes, to 800000 for 100000.
        CWriteSeqBuffer out;
        for (int i = 0; i < state.range(0); ++i)
            freeError(out.write(&value, 8));
        benchmark::DoNotOptimize(out.getSize());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(BM_WriteSeqBufferSmallWrites)->Arg(100)->Arg(100000);

void BM_BufferedSmallWrites(benchmark::State& state)
{
    const uint64_t value = 0x0123456789ABCDEFull;
    // Declared before the stream that writes to it, so it is destroyed after that stream.
    NullOutput target;
    COutputBufStream out;
    freeError(out.open(&target));
    for (auto _ : state)
    {
        for (int i = 0; i < 100000; ++i)
            freeError(out.write(&value, 8));
        // Flushed inside the loop, so that each pass also pays for the bytes still waiting in the
        // buffer. The 800000 below is 100000 writes of 8 bytes and must follow the loop count.
        freeError(out.flush());
    }
    state.SetBytesProcessed(state.iterations() * 800000);
}
BENCHMARK(BM_BufferedSmallWrites);

void BM_StreamStrings(benchmark::State& state)
{
    CString text("parameter-group.element-name");
    CWriteSeqBuffer out;
    // The read loop and the item count use the same 1000; reading more strings than were written
    // would run past the end of the data.
    for (int i = 0; i < 1000; ++i)
        freeError(out.writeString(text));
    CBuffer<uint8_t> bytes;
    freeError(out.detachData(bytes));
    for (auto _ : state)
    {
        CMemoryReader in(bytes.data(), bytes.capacity());
        // One string takes all 1000 reads of a pass, so most reads assign to a string that already
        // has contents.
        CString s;
        for (int i = 0; i < 1000; ++i)
            freeError(in.readString(s));
        benchmark::DoNotOptimize(s.length());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StreamStrings);

} // namespace

BENCHMARK_MAIN();
