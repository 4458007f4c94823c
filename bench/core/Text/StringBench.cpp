// Hot paths of the text layer: short strings must not allocate, numbers convert without the C library.
#include "CMemPool.h"
#include "CString.h"
#include "CStringList.h"
#include "CTextFormat.h"

#include <benchmark/benchmark.h>

using namespace zek;

static void BM_CopyShortString(benchmark::State& state)
{
    const CString source("ui:knob-label");
    for (auto _ : state)
    {
        CString copy(source);
        benchmark::DoNotOptimize(copy.narrowText());
    }
}
BENCHMARK(BM_CopyShortString);

// The counterpart to BM_CopyShortString: 47 characters against 13, so the difference shows what a
// longer text costs.
static void BM_CopyLongString(benchmark::State& state)
{
    const CString source("shared::ui.main-window.panel.controls.knob-gain");
    for (auto _ : state)
    {
        CString copy(source);
        benchmark::DoNotOptimize(copy.narrowText());
    }
}
BENCHMARK(BM_CopyLongString);

static void BM_AppendChars(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Starts empty in each pass, so the time includes the growth up to the full length.
        CString s;
        for (int i = 0; i < state.range(0); ++i)
            s.appendChar('x');
        benchmark::DoNotOptimize(s.narrowText());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendChars)->Arg(16)->Arg(1024);

static void BM_CompareEqualLength(benchmark::State& state)
{
    // Both texts have 20 characters and differ only in the last, so neither the length nor an
    // early mismatch can settle the comparison.
    const CString a("is-visible-in-editor"), b("is-visible-in-editos");
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(BM_CompareEqualLength);

static void BM_ToInt(benchmark::State& state)
{
    const CString text("#FF336699");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toInt(0));
}
BENCHMARK(BM_ToInt);

static void BM_ParseDouble(benchmark::State& state)
{
    bool ok;
    for (auto _ : state)
        benchmark::DoNotOptimize(parseDoubleNarrow("-12.3456e-2", &ok));
}
BENCHMARK(BM_ParseDouble);

static void BM_FromFixedPoint(benchmark::State& state)
{
    int64_t v = 0;
    for (auto _ : state)
    {
        // The value goes up by one each pass, so the input is never constant and slowly gains
        // digits.
        CString s = CString::fromFixedPoint(v++, 2);
        benchmark::DoNotOptimize(s.narrowText());
    }
}
BENCHMARK(BM_FromFixedPoint);

static void BM_FormatLogLine(benchmark::State& state)
{
    char line[1024];
    double t = 0.0125;
    for (auto _ : state)
    {
        formatText(line, sizeof(line), "CAudioWrapper init time: %.4f s @ %.4f s", t, t * 3);
        benchmark::DoNotOptimize(line);
        // Moves the numbers a little: at four decimals the first one changes about every 100
        // passes.
        t += 1e-6;
    }
}
BENCHMARK(BM_FormatLogLine);

static void BM_UTF8RoundTrip(benchmark::State& state)
{
    // Mixes characters of one, two and three UTF-8 bytes; the bullet U+2022 takes three, the Greek
    // letters and the degree sign two.
    const CString source(U"Delay \u0394t = 12.5 ms \u2022 Phase \u03C6 = 90\u00B0");
    CBuffer<uint8_t> bytes;
    CString back;
    for (auto _ : state)
    {
        source.toUTF8(bytes);
        // The capacity counts the closing zero that toUTF8 writes, which is not part of the text,
        // hence the minus one.
        back.assignUTF8Bytes(reinterpret_cast<const char*>(bytes.data()), bytes.capacity() - 1);
        benchmark::DoNotOptimize(back.wideText());
    }
}
BENCHMARK(BM_UTF8RoundTrip);

static void BM_Split(benchmark::State& state)
{
    // Two separators, so three parts. The list is declared outside the loop and reused by each
    // pass.
    const CString text("_build-arch-list=x86_64;_build-plat=gcc-linux64;_plugin-format=VST3");
    CStringList out;
    for (auto _ : state)
    {
        text.split(out, ';', true, true);
        benchmark::DoNotOptimize(out.count());
    }
}
BENCHMARK(BM_Split);

int main(int argc, char** argv)
{
    // The reason for a separate main: the pool must be ready before the benchmarks create their
    // strings.
    poolInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
