// Forward and inverse real transforms of N = 2^5 .. 2^22 on the build the processor selects, side by side
// with FFTW 3 (double, r2c/c2r, FFTW_MEASURE, 64-byte aligned buffers). After the runs it prints our time
// divided by FFTW's per size and direction, the median ratio over 2^5 .. 2^15 (the convolver's sizes) and
// the median over 2^18 .. 2^22 (the four-step sizes). With
// --benchmark_repetitions the fastest repetition of each counts.
#include "Fft.h"
#include "FftCpu.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr int kMinOrder = 5;
constexpr int kMaxOrder = 22;

double* allocDoubles(size_t n)
{
    return static_cast<double*>(fftw_malloc(n * sizeof(double) + 64));
}

// 5 N log2 N / 2 floating-point operations per real transform.
benchmark::Counter flopRate(int order)
{
    const double n = std::ldexp(1.0, order);
    return benchmark::Counter(5.0 * n * order / 2.0 * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void fillSignal(double* x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(0.01 * static_cast<double>(i)) + 0.25 * static_cast<double>(i % 7);
}

void BM_Zek(benchmark::State& state, bool inverse)
{
    const int order = static_cast<int>(state.range(0));
    const size_t n = size_t(1) << order;
    int32_t specSize = 0, bufSize = 0, workSize = 0;
    zek::fftGetSizeReal(order, zek::kFftNoScale, 1, &specSize, &bufSize, &workSize);
    std::vector<uint8_t> specMem(specSize), specBuf(bufSize + 1), work(workSize + 1);
    zek::FftSpecReal* spec = nullptr;
    if (zek::fftInitReal(&spec, order, zek::kFftNoScale, 1, specMem.data(), specBuf.data()) != zek::kFftOk)
    {
        state.SkipWithError("fftInitReal failed");
        return;
    }
    double* in = allocDoubles(n);
    double* out = allocDoubles(n);
    fillSignal(in, n);
    for (auto _ : state)
    {
        if (inverse)
            zek::fftInversePermToReal(in, out, spec, work.data());
        else
            zek::fftForwardRealToPerm(in, out, spec, work.data());
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["GFLOP/s"] = flopRate(order);
    fftw_free(in);
    fftw_free(out);
}

void BM_Fftw(benchmark::State& state, bool inverse)
{
    const int order = static_cast<int>(state.range(0));
    const size_t n = size_t(1) << order;
    double* real = allocDoubles(n);
    fftw_complex* spectrum = static_cast<fftw_complex*>(fftw_malloc((n / 2 + 1) * sizeof(fftw_complex)));
    // A quick run (ZEK_BENCH_QUICK, the release tests' single pass) only checks that every case runs: its
    // plans are estimated, which takes no time, where measuring them takes minutes for the large orders.
    const unsigned flags = std::getenv("ZEK_BENCH_QUICK") ? FFTW_ESTIMATE : FFTW_MEASURE;
    fftw_plan plan = inverse ? fftw_plan_dft_c2r_1d(static_cast<int>(n), spectrum, real, flags)
                             : fftw_plan_dft_r2c_1d(static_cast<int>(n), real, spectrum, flags);
    fillSignal(real, n);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        spectrum[k][0] = real[k % n];
        spectrum[k][1] = k == 0 || k == n / 2 ? 0.0 : 0.5;
    }
    for (auto _ : state)
    {
        // c2r destroys its input; the time of a fresh spectrum would be the same.
        fftw_execute(plan);
        benchmark::DoNotOptimize(real);
        benchmark::ClobberMemory();
    }
    state.counters["GFLOP/s"] = flopRate(order);
    fftw_destroy_plan(plan);
    fftw_free(real);
    fftw_free(spectrum);
}

// Collects the times of the runs so that the ratios can be printed after the regular report.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
            {
                // The ratios use process CPU time, which other load on the machine disturbs less than wall
                // time; with repetitions the fastest run counts.
                const auto [it, fresh] = times_.try_emplace(r.benchmark_name(), r.GetAdjustedCPUTime());
                if (!fresh)
                    it->second = std::min(it->second, r.GetAdjustedCPUTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nlevel %d: our CPU time / FFTW's, and GFLOP/s (5 N log2 N / 2 per transform)\n",
                    zek::fftDispatchLevel);
        std::printf("%8s %9s %9s | %9s %9s %9s %9s\n", "N", "fwd", "inv", "zek fwd", "fftw fwd", "zek inv",
                    "fftw inv");
        std::vector<double> medianSet, largeSet;
        for (int order = kMinOrder; order <= kMaxOrder; ++order)
        {
            const double flops = 5.0 * std::ldexp(1.0, order) * order / 2.0;
            double ratio[2] = {NAN, NAN}, rate[4] = {NAN, NAN, NAN, NAN};
            for (int dir = 0; dir < 2; ++dir)
            {
                const std::string suffix =
                    std::string(dir ? "inverse" : "forward") + "/" + std::to_string(order);
                const auto ours = times_.find("zek_" + suffix), theirs = times_.find("fftw_" + suffix);
                if (ours == times_.end() || theirs == times_.end())
                    continue;
                ratio[dir] = ours->second / theirs->second;
                rate[2 * dir] = flops / ours->second;
                rate[2 * dir + 1] = flops / theirs->second;
                if (order <= 15)
                    medianSet.push_back(ratio[dir]);
                if (order >= 18)
                    largeSet.push_back(ratio[dir]);
            }
            std::printf("%8lld %9.3f %9.3f | %9.2f %9.2f %9.2f %9.2f\n", 1LL << order, ratio[0], ratio[1],
                        rate[0], rate[1], rate[2], rate[3]);
        }
        if (!medianSet.empty())
            std::printf("median ratio over 2^5 .. 2^15 (both directions): %.3f\n", median(medianSet));
        if (!largeSet.empty())
            std::printf("median ratio over 2^18 .. 2^22 (both directions): %.3f\n", median(largeSet));
    }

    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t m = v.size();
        return m % 2 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    zek::cpuInitDispatchLevel();
    // ZEK_FFT_BENCH_CODE=<processor type code> forces a build (32 SSE3, 33 SSSE3, 38 SSE4.1, 70 AVX).
    if (const char* code = std::getenv("ZEK_FFT_BENCH_CODE"))
        zek::cpuSelectLevelByCode(std::atoi(code));
    for (const bool inverse : {false, true})
    {
        const std::string dir = inverse ? "inverse" : "forward";
        benchmark::RegisterBenchmark(("zek_" + dir).c_str(), BM_Zek, inverse)
            ->DenseRange(kMinOrder, kMaxOrder);
        benchmark::RegisterBenchmark(("fftw_" + dir).c_str(), BM_Fftw, inverse)
            ->DenseRange(kMinOrder, kMaxOrder);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
