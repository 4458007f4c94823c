// One channel of the FFT convolver bank in steady state, beside zita-convolver 4 (Convproc, 1 in, 1 out)
// on the same random impulse, in ns per sample. Impulses of 2401, 4803 and 9605 taps (the Hilbert FIR at
// 48, 96 and 192 kHz); blocks 32, 64, 128, 256 and 1024 (our first block, zita's quantum and smallest
// partition).
//
// zita runs twice: with one partition size, and with partitions growing up to 8192. Its later partitions
// run on helper threads, so every row is timed as process CPU time. zita cannot partition below 64: its
// 32 row (smallest partition 64, so a latency of 64) is for information. The floor beside each row is one
// forward and one inverse real FFT of 2B points per B samples (the transforms the stage runs: its own from
// 64 points on, the FFT library's below), summed over the stages of our plan. After
// the regular report the program prints the table, and the time of one rebuild of two channels' banks for
// the 48 kHz Hilbert FIR.
#include "CFFTConvolverBank.h"
#include "CFFTConvolverKernels.h"
#include "CFFTSpecPool.h"
#include "FIRRebuildBench.h"
#include "Fft.h"
#include "FftCpu.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

namespace
{

using zek::CFFTConvolverBank;

constexpr int kTaps[] = {2401, 4803, 9605};
constexpr int kBlocks[] = {32, 64, 128, 256, 1024};
constexpr int kZitaMaxPart = 8192;

std::vector<double> randomImpulse(int taps, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> h(static_cast<size_t>(taps));
    for (double& v : h)
        v = dist(rng) * std::exp(-3.0 * double(&v - h.data()) / taps);
    return h;
}

std::vector<double> randomInput(size_t n)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(rng);
    return x;
}

// Input is fed from a buffer of a few seconds so that the data is not one cached block.
constexpr size_t kInputLength = 1 << 17;

void BM_Bank(benchmark::State& state)
{
    const int taps = int(state.range(0)), B = int(state.range(1));
    const std::vector<double> h = randomImpulse(taps, 1);
    const std::vector<double> x = randomInput(kInputLength);
    std::vector<double> y(static_cast<size_t>(B));
    CFFTConvolverBank bank;
    if (!bank.build(zek::dspHeapBufferSource(), B, h.data(), taps))
    {
        state.SkipWithError("build failed");
        return;
    }
    size_t pos = 0;
    // Warm-up: every stage past its priming and its first blocks.
    for (int i = 0; i < 64 * 16384 / B; ++i, pos = (pos + size_t(B)) % kInputLength)
        bank.process(x.data() + pos, y.data(), B);
    for (auto _ : state)
    {
        bank.process(x.data() + pos, y.data(), B);
        benchmark::DoNotOptimize(y.data());
        pos = (pos + size_t(B)) % kInputLength;
    }
    state.SetItemsProcessed(state.iterations() * B);
}

// One bank as BM_Bank, built with kernel set range(2) (CFFTConvolverKernels.h); range(3) = 1: the same set
// with the FFT library's transforms in place of its own.
void BM_BankSet(benchmark::State& state)
{
    zek::CFFTConvolverKernels kernels = zek::fftConvolverKernelSet(int32_t(state.range(2)));
    if (state.range(3) != 0)
        kernels.forward = nullptr, kernels.inverse = nullptr;
    state.SetLabel(std::string(kernels.name) + (state.range(3) != 0 ? "+library" : ""));
    zek::fftConvolverUseKernels(kernels);
    BM_Bank(state);
    zek::fftConvolverUseKernels(zek::fftConvolverKernelSet(zek::fftConvolverKernelSetCount() - 1));
}

void BM_Zita(benchmark::State& state)
{
    const int taps = int(state.range(0)), B = int(state.range(1)), maxPart = int(state.range(2));
    const int minPart = std::max(B, int(Convproc::MINPART));
    const std::vector<double> hd = randomImpulse(taps, 1);
    std::vector<float> h(hd.begin(), hd.end());
    const std::vector<double> xd = randomInput(kInputLength);
    std::vector<float> x(xd.begin(), xd.end());
    // A stopped Convproc is kept to the end of the program, never destroyed: its helper threads mark
    // themselves idle before they have quite left the object, so deleting it once check_stop() answers
    // can race with their last steps (a crash seen once under heavy load). Not at the exit either: the
    // list is never freed, since the destructor's cleanup waits for every helper thread to end, and under
    // load one of them can still sit in its semaphore then, so that the program never ended.
    static auto& stopped = *new std::vector<std::unique_ptr<Convproc>>;
    auto owned = std::make_unique<Convproc>();
    Convproc& conv = *owned;
    // zita at its best: FFTW plans measured, and its vector multiply-accumulate.
    conv.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
    if (conv.configure(1, 1, uint32_t(taps), uint32_t(B), uint32_t(minPart),
                       uint32_t(std::max(maxPart, minPart)), 0.0f) ||
        conv.impdata_create(0, 0, 1, h.data(), 0, taps) || conv.start_process(0, SCHED_OTHER))
    {
        state.SkipWithError("zita set-up failed");
        stopped.push_back(std::move(owned));
        return;
    }
    size_t pos = 0;
    auto step = [&]
    {
        std::copy_n(x.data() + pos, B, conv.inpdata(0));
        conv.process(true);
        benchmark::DoNotOptimize(conv.outdata(0)[B - 1]);
        pos = (pos + size_t(B)) % kInputLength;
    };
    for (int i = 0; i < 64 * 16384 / B; ++i)
        step();
    for (auto _ : state)
        step();
    state.SetItemsProcessed(state.iterations() * B);
    conv.stop_process();
    while (!conv.check_stop())
        sched_yield();
    stopped.push_back(std::move(owned));
}

// Forward plus inverse real transform of 2^order points with a pooled set-up, as a stage runs them.
void BM_FftPair(benchmark::State& state)
{
    const int order = int(state.range(0));
    zek::CFFTSpecHolder* holder = zek::getFftSpecForOrder(order);
    const size_t n = size_t(1) << order;
    double* a = static_cast<double*>(zek::dspHeapBufferSource().allocateBuffer(n * sizeof(double)));
    double* b = static_cast<double*>(zek::dspHeapBufferSource().allocateBuffer(n * sizeof(double)));
    const std::vector<double> x = randomInput(n);
    std::copy(x.begin(), x.end(), a);
    for (auto _ : state)
    {
        zek::fftForwardRealToPerm(a, b, holder->spec, holder->workBuffer);
        zek::fftInversePermToReal(b, b, holder->spec, holder->workBuffer);
        benchmark::DoNotOptimize(b);
    }
    zek::dspHeapBufferSource().releaseBuffer(a);
    zek::dspHeapBufferSource().releaseBuffer(b);
    zek::returnFftSpecHolder(holder);
}

// The same pair with the convolver's own transforms, as a stage of block 2^(order-1) runs them from order 6
// on: the fastest kernel set, or (second argument) the set of that index.
void BM_OwnPair(benchmark::State& state)
{
    const int order = int(state.range(0));
    const zek::CFFTConvolverTables* tables = zek::fftConvolverTables(order);
    const zek::CFFTConvolverKernels& k =
        state.range(1) < 0 ? zek::fftConvolverKernels() : zek::fftConvolverKernelSet(int32_t(state.range(1)));
    state.SetLabel(k.name);
    const size_t n = size_t(1) << order;
    zek::CDSPBufferSource& src = zek::dspHeapBufferSource();
    auto* a = static_cast<double*>(src.allocateBuffer(n * sizeof(double)));
    auto* b = static_cast<double*>(src.allocateBuffer(n * sizeof(double)));
    auto* work = static_cast<double*>(src.allocateBuffer(2 * n * sizeof(double)));
    const std::vector<double> x = randomInput(n);
    std::copy(x.begin(), x.end(), a);
    for (auto _ : state)
    {
        k.forward(a, b, false, *tables, work);
        k.inverse(b, b, *tables, work);
        benchmark::DoNotOptimize(b);
    }
    src.releaseBuffer(a);
    src.releaseBuffer(b);
    src.releaseBuffer(work);
}

// The partition multiply-accumulate alone, as a stage of block n / 2 with count partitions runs it over two
// blocks (one sweep, one finish). Items: the complex products of two blocks.
void BM_PartitionProducts(benchmark::State& state)
{
    const int count = int(state.range(0)), n = int(state.range(1));
    const zek::CFFTConvolverKernels& k = zek::fftConvolverKernels();
    zek::CDSPBufferSource& src = zek::dspHeapBufferSource();
    auto* spectra = static_cast<double*>(src.allocateBuffer(sizeof(double) * size_t(count) * size_t(n)));
    auto* parts = static_cast<double*>(src.allocateBuffer(sizeof(double) * size_t(count) * size_t(n)));
    auto* out = static_cast<double*>(src.allocateBuffer(sizeof(double) * size_t(n)));
    auto* next = static_cast<double*>(src.allocateBuffer(sizeof(double) * size_t(n)));
    const std::vector<double> x = randomInput(size_t(count) * size_t(n));
    std::copy(x.begin(), x.end(), spectra);
    std::copy(x.begin(), x.end(), parts);
    std::vector<const double*> list;
    for (int j = 0; j < count; ++j)
        list.push_back(spectra + size_t(j) * size_t(n));
    for (auto _ : state)
    {
        k.sweep(out, next, list.data(), parts, count, count - 1, n);
        benchmark::DoNotOptimize(out);
        k.finish(out, spectra, parts, next, n);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * count * n);
    src.releaseBuffer(spectra);
    src.releaseBuffer(parts);
    src.releaseBuffer(out);
    src.releaseBuffer(next);
}

// Keeps the fastest CPU time per iteration of every run (with repetitions the best one counts).
class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
            {
                const double ns = r.GetAdjustedCPUTime(); // the time unit is ns
                // The names end in "/process_time"; the table looks them up without it.
                std::string name = r.benchmark_name();
                const size_t cut = name.rfind("/process_time");
                if (cut != std::string::npos)
                    name.resize(cut);
                const auto [it, fresh] = m_times.try_emplace(name, ns);
                if (!fresh)
                    it->second = std::min(it->second, ns);
            }
        ConsoleReporter::ReportRuns(runs);
    }

    double time(const std::string& name) const
    {
        const auto it = m_times.find(name);
        return it == m_times.end() ? NAN : it->second;
    }

private:
    std::map<std::string, double> m_times;
};

std::string planText(int firstBlock, int taps, double* floorNs, const TableReporter& rep)
{
    zek::CArray<CFFTConvolverBank::PlanStage> plan;
    CFFTConvolverBank::planStages(firstBlock, taps, plan);
    std::string s;
    *floorNs = 0.0;
    for (const auto& st : plan)
    {
        const int B = 16 << st.index;
        if (!s.empty())
            s += ',';
        s += std::to_string(B);
        s += 'x';
        s += std::to_string(st.partitions);
        const int order = st.index + 5;
        const bool own = (1 << order) >= zek::kMinOwnTransformSize && zek::fftConvolverKernels().forward;
        *floorNs += rep.time(own ? "own_pair/" + std::to_string(order) + "/-1"
                                 : "fft_pair/" + std::to_string(order)) /
                    B;
    }
    return s;
}

void printTable(const TableReporter& rep)
{
    std::printf("\nFFT dispatch level %d, convolver kernels %s\n", zek::fftDispatchLevel,
                zek::fftConvolverKernels().name);
    std::printf("ns per sample, CPU time (zita: whole process). ratio = ours / better zita; '-' where zita's "
                "latency differs from ours\n");
    std::printf("%6s %6s %-26s %8s %8s %8s %8s %7s\n", "taps", "block", "our plan", "ours", "zita 1",
                "zita 8k", "floor", "ratio");
    for (const int taps : kTaps)
        for (const int B : kBlocks)
        {
            const std::string key = std::to_string(taps) + "/" + std::to_string(B);
            double floorNs = 0.0;
            const std::string plan = planText(B, taps, &floorNs, rep);
            const double ours = rep.time("bank/" + key) / B;
            const double single = rep.time("zita_single/" + key + "/" + std::to_string(std::max(B, 64))) / B;
            const double grow = rep.time("zita_grow/" + key + "/" + std::to_string(kZitaMaxPart)) / B;
            const double best = std::min(single, grow);
            char ratio[16] = "-";
            if (B >= Convproc::MINPART)
                std::snprintf(ratio, sizeof ratio, "%.3f", ours / best);
            std::printf("%6d %6d %-26s %8.3f %8.3f %8.3f %8.3f %7s\n", taps, B, plan.c_str(), ours, single,
                        grow, floorNs, ratio);
        }
}

// Two channels of the 48 kHz Hilbert FIR (2401 taps, first block 128) rebuilt, with the set-up pool warm as
// it is on a parameter change.
void printRebuild()
{
    const std::vector<double> h = randomImpulse(2401, 5);
    CFFTConvolverBank banks[2];
    double best = 1e30;
    for (int rep = 0; rep < 50; ++rep)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (CFFTConvolverBank& bank : banks)
            bank.build(zek::dspHeapBufferSource(), 128, h.data(), 2401);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::printf("\nrebuild of two channels' banks (2401 taps, first block 128, warm spec pool): %.1f us "
                "(the Hilbert design itself not included)\n",
                best);
}

// The FIR module's whole rebuild, as the shipped modHilb makes it on a parameter change.
void printModuleRebuild(const TableReporter& rep)
{
    std::printf(
        "one modHilb rebuild (48 kHz, two channels, Hilbert design included, warm spec pool): %.1f us\n",
        rep.time("fir_rebuild_modhilb") / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    zek::cpuInitDispatchLevel();
    for (const int taps : kTaps)
        for (const int B : kBlocks)
        {
            benchmark::RegisterBenchmark("bank", BM_Bank)->Args({taps, B})->MeasureProcessCPUTime();
            benchmark::RegisterBenchmark("zita_single", BM_Zita)
                ->Args({taps, B, std::max(B, 64)})
                ->MeasureProcessCPUTime();
            benchmark::RegisterBenchmark("zita_grow", BM_Zita)
                ->Args({taps, B, kZitaMaxPart})
                ->MeasureProcessCPUTime();
        }
    for (int set = 0; set < zek::fftConvolverKernelSetCount(); ++set)
        for (int library = 0; library < 2; ++library)
            benchmark::RegisterBenchmark("bank_set", BM_BankSet)
                ->Args({2401, 1024, set, library})
                ->Args({9605, 128, set, library})
                ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("partition_products", BM_PartitionProducts)
        ->Args({3, 256})
        ->Args({4, 1024})
        ->Args({10, 512})
        ->Args({7, 256})
        ->Args({9, 2048});
    benchmark::RegisterBenchmark("fft_pair", BM_FftPair)->DenseRange(5, 15)->MeasureProcessCPUTime();
    // Only the sets with transforms of their own have a pair to time (the portable set borrows the FFT
    // library's, which fft_pair times).
    if (zek::fftConvolverKernels().forward)
        for (int order = 6; order <= 15; ++order)
            benchmark::RegisterBenchmark("own_pair", BM_OwnPair)->Args({order, -1})->MeasureProcessCPUTime();
    for (int set = 0; set < zek::fftConvolverKernelSetCount(); ++set)
        if (zek::fftConvolverKernelSet(set).forward)
            benchmark::RegisterBenchmark("own_pair_set", BM_OwnPair)
                ->Args({11, set})
                ->Args({12, set})
                ->MeasureProcessCPUTime();
    bench::registerFIRRebuildBenchmark();
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter);
    printRebuild();
    printModuleRebuild(reporter);
    benchmark::Shutdown();
    return 0;
}
