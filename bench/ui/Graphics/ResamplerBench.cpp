// The layer resampler beside pixman's separable-convolution filter with a Lanczos-3 sample kernel (the same
// three-lobe windowed sinc), on one four-channel 288 x 288 piece of art scaled by 0.5 and 0.875 as a scaled
// copy places it (a layer at 2.0 drawn at 1.0 and 1.75); both keep their kernels between calls. The table at
// the end gives ours / pixman (target: at most 1.0). Also the one- and two-channel resampler and the
// run-length encoder's throughput. All rows come from one run.
#include "CImageLayer.h"
#include "CImageResampler.h"
#include "CImageRuns.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace zek;

constexpr int kSide = 288;
constexpr double kArtScale = 2.0;

// A knob: a shaded disc with an antialiased rim and a pointer, on a transparent ground, with a soft shadow.
std::vector<uint8_t> makeArt(int channels)
{
    std::vector<uint8_t> px(size_t(kSide) * kSide * size_t(channels));
    const double c = kSide / 2.0;
    for (int y = 0; y < kSide; ++y)
    {
        for (int x = 0; x < kSide; ++x)
        {
            const double dx = x + 0.5 - c;
            const double dy = y + 0.5 - c;
            const double dist = std::hypot(dx, dy);
            const double disc = std::fmin(1.0, std::fmax(0.0, 110.0 - dist));
            const double shadow = std::fmax(0.0, 1.0 - std::fabs(dist - 118.0) / 12.0) * 0.4;
            const bool pointer = std::fabs(dx) < 4.0 && dy < -30.0 && dy > -100.0;
            const double light = 120.0 + 0.5 * (c - y) * 0.6 - 0.2 * dx;
            const double alpha = std::fmax(disc, shadow);
            uint8_t* p = px.data() + (size_t(y) * kSide + size_t(x)) * size_t(channels);
            const auto value = uint8_t(std::fmin(255.0, pointer ? 240.0 : std::fmax(0.0, light * disc)));
            if (channels == 4)
            {
                p[0] = value;
                p[1] = uint8_t(value * 0.9);
                p[2] = uint8_t(value * 0.8);
            }
            else if (channels == 2)
                p[0] = value;
            p[channels - 1] = uint8_t(std::lround(alpha * 255.0));
        }
    }
    return px;
}

// Where a copy of the art at the given total scale lands, as getScaledCopy places it.
CImageLayerGeometry placement(double scale, int channels)
{
    CImageLayer layer;
    CErrorRecord* err =
        layer.setup(0, kSide, kSide, 0, 0, 0, 0, 0, channels, 128, nullptr, 0, kArtScale, 0.0);
    if (err)
        std::abort();
    return layer.computeScaledGeometry(scale * kArtScale);
}

void resampleArt(benchmark::State& state, double scale, int channels)
{
    const std::vector<uint8_t> src = makeArt(channels);
    const CImageLayerGeometry g = placement(scale, channels);
    std::vector<uint8_t> dst(size_t(g.width) * size_t(g.height) * size_t(channels));
    CImageResampleParams params;
    params.xStep = params.yStep = -g.step;
    params.xStart = g.xStart;
    params.yStart = g.yStart;
    CImageResampler work;
    for (auto _ : state)
    {
        const int32_t rows =
            work.resample(src.data(), kSide, kSide, dst.data(), g.width, g.height, channels, &params);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

void BM_Resampler4(benchmark::State& state)
{
    resampleArt(state, double(state.range(0)) / 1000.0, 4);
}

void BM_Resampler2(benchmark::State& state)
{
    resampleArt(state, double(state.range(0)) / 1000.0, 2);
}

void BM_Resampler1(benchmark::State& state)
{
    resampleArt(state, double(state.range(0)) / 1000.0, 1);
}

void BM_PixmanLanczos3(benchmark::State& state)
{
    const double scale = double(state.range(0)) / 1000.0;
    std::vector<uint8_t> src = makeArt(4);
    const CImageLayerGeometry g = placement(scale, 4);
    std::vector<uint32_t> dst(size_t(g.width) * size_t(g.height));
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide,
                                                      reinterpret_cast<uint32_t*>(src.data()), kSide * 4);
    pixman_image_t* target =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, g.width, g.height, dst.data(), g.width * 4);
    // Destination pixels map to source pixels by the step; the edges repeat, as the resampler's do.
    const pixman_fixed_t step = pixman_double_to_fixed(g.step);
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, step, step);
    pixman_image_set_transform(source, &transform);
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    int count = 0;
    pixman_fixed_t* filter = pixman_filter_create_separable_convolution(
        &count, step, step, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_LANCZOS3,
        PIXMAN_KERNEL_LANCZOS3, 4, 4);
    pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, filter, count);
    std::free(filter);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, g.width, g.height);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    pixman_image_unref(target);
    pixman_image_unref(source);
}

// The encoder over the 288 x 288 art, per channel count (block bytes: the size of the run-length form).
void BM_Encoder(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const std::vector<uint8_t> src = makeArt(channels);
    CBuffer<uint8_t> block;
    for (auto _ : state)
    {
        if (!encodeImageRuns(src.data(), channels * 8, kSide, kSide, channels, block))
            state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    state.counters["block bytes"] = double(block.capacity());
}

BENCHMARK(BM_Resampler4)->Arg(500)->Arg(875);
BENCHMARK(BM_PixmanLanczos3)->Arg(500)->Arg(875);
BENCHMARK(BM_Resampler2)->Arg(500)->Arg(875);
BENCHMARK(BM_Resampler1)->Arg(500)->Arg(875);
BENCHMARK(BM_Encoder)->Arg(1)->Arg(2)->Arg(4);

// Prints, after the usual output, ours beside pixman with the ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                m_times[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-8s %14s %14s %10s\n", "scale", "ours ns", "pixman ns", "ratio");
        for (int scale : {500, 875})
        {
            const double ours = m_times["BM_Resampler4/" + std::to_string(scale)];
            const double pixman = m_times["BM_PixmanLanczos3/" + std::to_string(scale)];
            std::printf("%-8.3f %14.0f %14.0f %10.3f\n", scale / 1000.0, ours, pixman,
                        pixman > 0 ? ours / pixman : 0.0);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
