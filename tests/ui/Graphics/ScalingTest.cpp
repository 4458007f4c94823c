// Scaled copies and the resampler: placement arithmetic, kernel widths, uniform sources, the copy cache, the
// argument edges, and every byte against a double-precision windowed-sinc reference written from the filter's
// definition.
#include "CImageResampler.h"
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

using namespace zek;
using namespace zek::test;

namespace
{

// The weight row of the filter for a fraction f: distances d = i - r + u with u = 1 - q / 1000 for the
// quantised phase q, sin(w1 d) sin(w2 d) / d^2 (w1 w2 at d = 0), the outer taps cut at the support, summing
// to 1. Everything in doubles.
std::vector<double> referenceRow(double f, double lobes, double step, int& r)
{
    const double fc = std::min(1.0, 1.0 / step);
    const double w1 = M_PI * fc;
    const double w2 = w1 / lobes;
    const double support = lobes / fc;
    r = int(std::ceil(support));
    const int taps = 2 * r;
    const double u = 1.0 - std::trunc(f * 1000 + 0.5) / 1000;
    std::vector<double> w(size_t(taps), 0.0);
    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        const double d = i - r + u;
        if (std::fabs(d) < 2.3e-13)
            w[size_t(i)] = w1 * w2;
        else if (!((i == 0 && d < -support) || (i == taps - 1 && d > support)))
            w[size_t(i)] = std::sin(w1 * d) * std::sin(w2 * d) / (d * d);
        sum += w[size_t(i)];
    }
    for (double& v : w)
        v /= sum;
    return w;
}

// The taps of one axis of the reference: per output j, the first source sample and the weights around
// start + j step.
struct ReferenceTaps
{
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

ReferenceTaps referenceTaps(int m, double start, double step, double lobes)
{
    ReferenceTaps taps;
    for (int j = 0; j < m; ++j)
    {
        const double x = start + j * step;
        const double whole = std::floor(x);
        int r = 0;
        taps.weights.push_back(referenceRow(x - whole, lobes, step, r));
        taps.first.push_back(int(whole) - r + 1);
    }
    return taps;
}

// out[j] = sum of weights x samples (channels interleaved, sample s at s x stride), the edges repeated.
void referenceAxis(const double* in, int n, int stride, const ReferenceTaps& taps, int channels, double* out,
                   int outStride)
{
    for (size_t j = 0; j < taps.first.size(); ++j)
    {
        const std::vector<double>& w = taps.weights[j];
        for (int ch = 0; ch < channels; ++ch)
        {
            double acc = 0.0;
            for (size_t t = 0; t < w.size(); ++t)
                acc += w[t] *
                       in[size_t(std::clamp(taps.first[j] + int(t), 0, n - 1)) * size_t(stride) + size_t(ch)];
            out[j * size_t(outStride) + size_t(ch)] = acc;
        }
    }
}

// The whole reference, with steps and starts as a negative step gives them (start = centre of pixel 0):
// vertical first, then horizontal, in doubles; bytes clamped and rounded halves to even.
Bytes referenceResample(const Bytes& src, int sw, int sh, int dw, int dh, int channels, double xStep,
                        double yStep, double xStart, double yStart, double lobes = 3.0)
{
    const std::vector<double> in(src.begin(), src.end());
    const int rowStride = sw * channels;
    std::vector<double> columns(size_t(dh) * size_t(rowStride));
    const ReferenceTaps vertical = referenceTaps(dh, yStart, yStep, lobes);
    for (int x = 0; x < sw; ++x)
        referenceAxis(in.data() + x * channels, sh, rowStride, vertical, channels,
                      columns.data() + x * channels, rowStride);
    const ReferenceTaps horizontal = referenceTaps(dw, xStart, xStep, lobes);
    std::vector<double> rows(size_t(dh) * size_t(dw) * size_t(channels));
    for (int j = 0; j < dh; ++j)
        referenceAxis(columns.data() + size_t(j) * size_t(rowStride), sw, channels, horizontal, channels,
                      rows.data() + size_t(j) * size_t(dw) * size_t(channels), channels);
    Bytes out(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        out[k] = uint8_t(std::nearbyint(std::clamp(rows[k], 0.0, 255.0)));
    return out;
}

Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    // Smooth areas and hard edges both: a random walk with occasional jumps.
    int v = 128;
    for (uint8_t& x : b)
    {
        v = rng() % 9 == 0 ? int(rng() % 256) : std::clamp(v + int(rng() % 21) - 10, 0, 255);
        x = uint8_t(v);
    }
    return b;
}

int maxDifference(const Bytes& a, const Bytes& b)
{
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

TEST(ImageScaling, PlacementOfCopies)
{
    struct Case
    {
        const char* name;
        int32_t width, x, alignment;
        double from, to;
        int32_t copyX, copyWidth;
        double xStart, step;
    } cases[] = {
        {"40 wide at x 2 halved", 40, 2, 0, 2.0, 1.0, 1, 20, 0.5, 2.0},
        {"1 pixel halved", 1, 0, 0, 2.0, 1.0, 0, 1, 0.5, 2.0},
        {"1 pixel halved, alignment 2", 1, 0, 2, 2.0, 1.0, 0, 1, 1.5, 2.0},
        {"1 pixel halved, alignment 1", 1, 0, 1, 2.0, 1.0, 0, 1, 1.0, 2.0},
        {"alignment code 3 adds nothing", 1, 0, 3, 2.0, 1.0, 0, 1, 0.5, 2.0},
        // floor(-3 x 0.75) = -3: the copy's edge lies one source pixel left of the layer's, 11 x 0.75 wide.
        {"negative offset", 10, -3, 0, 2.0, 1.5, -3, 9, -1.0 + (4.0 / 3.0) / 2.0 - 0.5, 4.0 / 3.0},
        {"enlarged", 3, 1, 0, 1.0, 2.5, 2, 8, -0.2 + 0.2 - 0.5, 0.4},
        {"own scale", 7, -2, 2, 2.0, 2.0, -2, 7, 0.0, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImageLayer> layer(
            rawLayer(c.width, 4, 1, Bytes(size_t(c.width) * 4, 255), c.from, c.x, 0, c.alignment));
        const CImageLayerGeometry g = layer->computeScaledGeometry(c.to);
        EXPECT_EQ(g.xOffset, c.copyX);
        EXPECT_EQ(g.width, c.copyWidth);
        EXPECT_NEAR(g.xStart, c.xStart, 1e-12);
        EXPECT_NEAR(g.step, c.step, 1e-12);
    }
    // The vertical code sits in bits 2-3.
    std::unique_ptr<CImageLayer> corner(rawLayer(1, 1, 1, Bytes{255}, 2.0, 0, 0, 8));
    EXPECT_EQ(corner->computeScaledGeometry(1.0).yStart, 1.5);
    EXPECT_EQ(corner->computeScaledGeometry(1.0).xStart, 0.5);
}

TEST(ImageScaling, KernelWidths)
{
    CImageResampleKernel kernel;
    ASSERT_TRUE(kernel.make(3.0, 2.0, 4));
    EXPECT_EQ(kernel.taps(), 12); // reducing by 2
    EXPECT_EQ(kernel.rowLength(), 48);
    ASSERT_TRUE(kernel.make(3.0, 0.5, 1));
    EXPECT_EQ(kernel.taps(), 6); // enlarging
    EXPECT_EQ(kernel.rowLength(), 8);
    ASSERT_TRUE(kernel.make(3.0, 1.0 / 0.875, 2));
    EXPECT_EQ(kernel.taps(), 8);
    // Rows sum to 1 whatever the phase, each weight repeated per channel.
    for (double f : {0.0, 0.0004, 0.0005, 0.25, 0.5, 0.9999})
    {
        const float* row = kernel.row(f);
        ASSERT_NE(row, nullptr);
        double sum = 0.0;
        for (int i = 0; i < kernel.taps(); ++i)
        {
            EXPECT_EQ(row[2 * i], row[2 * i + 1]);
            sum += row[2 * i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << f;
    }
    EXPECT_FALSE(kernel.make(3.0, 50.0, 1)); // wider than the widest kernel
}

TEST(ImageScaling, UniformSourcesStayUniformToTheEdges)
{
    for (int channels : {1, 2, 4})
    {
        for (double scale : {0.5, 0.875, 1.3, 2.0, 0.27})
        {
            SCOPED_TRACE(testing::Message() << channels << " channels, scale " << scale);
            Bytes src(size_t(37) * 23 * size_t(channels));
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = uint8_t(200 - 60 * int(i % size_t(channels)));
            const int dw = std::max(1, int(37 * scale));
            const int dh = std::max(1, int(23 * scale));
            Bytes dst(size_t(dw) * size_t(dh) * size_t(channels), 7);
            CImageResampler work;
            ASSERT_EQ(work.resample(src.data(), 37, 23, dst.data(), dw, dh, channels, nullptr), dh);
            for (size_t i = 0; i < dst.size(); ++i)
                ASSERT_EQ(dst[i], src[i % size_t(channels)]) << "byte " << i;
        }
    }
}

TEST(ImageScaling, EveryByteWithinOneOfTheReference)
{
    std::mt19937 rng(99);
    struct Case
    {
        int channels, sw, sh, dw, dh;
        double xStep, yStep, xStart, yStart; // negative steps: starts are pixel centres
    } cases[] = {
        {4, 50, 40, 25, 20, -2.0, -2.0, 0.5, 0.5},
        {4, 48, 32, 42, 28, -8.0 / 7.0, -8.0 / 7.0, 0.07, -0.2},
        {2, 30, 20, 75, 50, -0.4, -0.4, -0.3, -0.3},
        {1, 61, 17, 20, 9, -3.0, -2.0, 1.0, 0.5},
        {3, 20, 20, 33, 11, -0.6, -1.8, 0.0, 0.4},
        {2, 9, 64, 9, 64, -1.0, -1.0, 0.25, -0.75},
        // Start far outside the source: the edges repeat.
        {4, 12, 12, 10, 10, -1.5, -1.5, -20.0, 30.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " channels, " << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
        const Bytes src = randomBytes(rng, size_t(c.sw) * size_t(c.sh) * size_t(c.channels));
        const Bytes expected = referenceResample(src, c.sw, c.sh, c.dw, c.dh, c.channels, -c.xStep, -c.yStep,
                                                 c.xStart, c.yStart);
        CImageResampleParams params;
        params.xStep = c.xStep;
        params.yStep = c.yStep;
        params.xStart = c.xStart;
        params.yStart = c.yStart;
        Bytes dst(expected.size());
        CImageResampler work;
        ASSERT_EQ(work.resample(src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh, c.channels, &params), c.dh);
        EXPECT_LE(maxDifference(dst, expected), 1);
        // The same work area again (kernels and taps reused) gives the same bytes.
        Bytes again(expected.size());
        ASSERT_EQ(work.resample(src.data(), c.sw, c.sh, again.data(), c.dw, c.dh, c.channels, &params), c.dh);
        EXPECT_EQ(again, dst);
    }

    // Positive steps measure the start from the destination's edge: step / 2 - 0.5 is added. Strides leave
    // the bytes between rows alone.
    const Bytes src = randomBytes(rng, 16 * 10 * 2);
    Bytes padded(size_t(20) * 10 * 2 + 8, 0);
    for (int y = 0; y < 10; ++y)
        std::copy_n(src.begin() + y * 32, 32, padded.begin() + y * 40);
    CImageResampleParams params;
    params.sourceStride = 40;
    params.destinationStride = 7 * 2 + 3;
    params.xStep = 2.0;
    params.yStep = 2.0;
    params.xStart = 0.25;
    Bytes dst(size_t(params.destinationStride) * 5, 0xEE);
    CImageResampler work;
    ASSERT_EQ(work.resample(padded.data(), 16, 10, dst.data(), 7, 5, 2, &params), 5);
    const Bytes expected = referenceResample(src, 16, 10, 7, 5, 2, 2.0, 2.0, 0.25 + 0.5, 0.5);
    for (int y = 0; y < 5; ++y)
    {
        const Bytes row(dst.begin() + y * params.destinationStride,
                        dst.begin() + y * params.destinationStride + 14);
        EXPECT_LE(maxDifference(row, Bytes(expected.begin() + y * 14, expected.begin() + (y + 1) * 14)), 1);
        EXPECT_EQ(dst[size_t(y * params.destinationStride + 14)], 0xEE);
    }
}

TEST(ImageScaling, LargeImagesRunInStripsAndStillMatch)
{
    // 2400 x 2400 bytes reduced by 4: the strip holds far fewer than the 600 destination rows.
    std::mt19937 rng(5);
    const Bytes src = randomBytes(rng, size_t(2400) * 2400);
    CImageResampler work;
    Bytes dst(size_t(600) * 600);
    ASSERT_EQ(work.resample(src.data(), 2400, 2400, dst.data(), 600, 600, 1, nullptr), 600);
    EXPECT_LE(maxDifference(dst, referenceResample(src, 2400, 2400, 600, 600, 1, 4.0, 4.0, 1.5, 1.5)), 1);
}

// What a work area holds grows with the largest copy it made: a small mask's area (as the meters' copies) is
// one kept between passes (under 64 kB), a large one's is not.
TEST(ImageScaling, HeldBytesFollowTheLargestCopy)
{
    CImageResampler work;
    EXPECT_EQ(work.heldBytes(), 0u);
    std::mt19937 rng(7);
    const Bytes small = randomBytes(rng, size_t(48) * 20);
    Bytes smallOut(size_t(24) * 10);
    ASSERT_EQ(work.resample(small.data(), 48, 20, smallOut.data(), 24, 10, 1, nullptr), 10);
    const size_t afterSmall = work.heldBytes();
    EXPECT_GT(afterSmall, 0u);
    EXPECT_LT(afterSmall, size_t(64) * 1024);
    const Bytes large = randomBytes(rng, size_t(1200) * 600);
    Bytes largeOut(size_t(600) * 300);
    ASSERT_EQ(work.resample(large.data(), 1200, 600, largeOut.data(), 600, 300, 1, nullptr), 300);
    EXPECT_GT(work.heldBytes(), size_t(64) * 1024);
}

TEST(ImageScaling, ArgumentEdges)
{
    const Bytes src(16, 9);
    Bytes dst(16, 7);
    CImageResampler work;
    CImageResampleParams thin;
    thin.lobes = 1.5;
    struct Case
    {
        const char* name;
        const uint8_t* src;
        int sw, sh;
        uint8_t* dst;
        int dw, dh, channels;
        const CImageResampleParams* params;
    } refused[] = {
        {"destination width 0", src.data(), 4, 4, dst.data(), 0, 4, 1, nullptr},
        {"destination height -1", src.data(), 4, 4, dst.data(), 4, -1, 1, nullptr},
        {"null source", nullptr, 4, 4, dst.data(), 4, 4, 1, nullptr},
        {"null destination", src.data(), 4, 4, nullptr, 4, 4, 1, nullptr},
        {"same buffer", dst.data(), 4, 4, dst.data(), 4, 4, 1, nullptr},
        {"negative source width", src.data(), -4, 4, dst.data(), 4, 4, 1, nullptr},
        {"no channels", src.data(), 4, 4, dst.data(), 4, 4, 0, nullptr},
        {"one lobe and a half", src.data(), 4, 4, dst.data(), 4, 4, 1, &thin},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(work.resample(c.src, c.sw, c.sh, c.dst, c.dw, c.dh, c.channels, c.params), 0);
        EXPECT_EQ(dst, Bytes(16, 7)); // untouched
    }
    // A source of width 0 gives zeros.
    EXPECT_EQ(work.resample(src.data(), 0, 4, dst.data(), 4, 2, 2, nullptr), 2);
    EXPECT_EQ(dst, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageScaling, CopiesAreCachedPerScale)
{
    std::mt19937 rng(3);
    Bytes raw = randomBytes(rng, 40 * 40 * 2);
    for (size_t i = 1; i < raw.size(); i += 8)
        raw[i] = uint8_t(i % 3 ? 255 : 2); // opaque and transparent stretches
    std::unique_ptr<CImageLayer> layer(rawLayer(40, 40, 2, raw, 2.0, 2, 0));

    const CImageLayer* half = layer->getScaledCopy(1.0);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(layer->getScaledCopy(1.0), half);
    const CImageLayer* other = layer->getScaledCopy(1.0000001);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, half);
    EXPECT_EQ(layer->getScaledCopy(1.0 + 1e-16), half); // nearly equal
    EXPECT_EQ(layer->scaledCopyCount(), 2);
    EXPECT_EQ(layer->getScaledCopy(0.0), nullptr);
    EXPECT_EQ(layer->getScaledCopy(std::nan("")), nullptr);

    // The copy: encoded, placed as the geometry says, colour slot and channels kept, pixels those of the
    // resampler's output as encoding keeps them.
    EXPECT_TRUE(half->isEncoded());
    EXPECT_EQ(half->xOffset(), 1);
    EXPECT_EQ(half->width(), 20);
    EXPECT_EQ(half->height(), 20);
    EXPECT_EQ(half->colorSlot(), 1);
    EXPECT_EQ(half->scale(), 1.0);
    EXPECT_EQ(half->averageValue(), 100);
    CImageResampleParams params;
    params.xStep = params.yStep = -2.0;
    params.xStart = params.yStart = 0.5;
    Bytes direct(20 * 20 * 2);
    CImageResampler work;
    ASSERT_EQ(work.resample(raw.data(), 40, 40, direct.data(), 20, 20, 2, &params), 20);
    EXPECT_EQ(layerPixels(*half), keptPixels(direct, 2));
    // An encoded layer is drawn as it is.
    EXPECT_EQ(half->getScaledCopy(3.0), half);

    // A copy at the layer's own scale decodes to its raw pixels.
    const CImageLayer* own = layer->getScaledCopy(2.0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->width(), 40);
    EXPECT_EQ(own->xOffset(), 2);
    EXPECT_EQ(layerPixels(*own), keptPixels(raw, 2));

    // A layer set up without pixels gives transparent copies; one without area an empty one.
    CImageLayer bare;
    ASSERT_EQ(firstLine(bare.setup(0, 8, 8, 0, 0, 0, 0, 0, 4, -1, nullptr, 0, 2.0, 0.0)), "");
    const CImageLayer* clear = bare.getScaledCopy(1.5);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(layerPixels(*clear), Bytes(size_t(clear->width()) * size_t(clear->height()) * 4, 0));
    CImageLayer empty;
    ASSERT_EQ(firstLine(empty.setup(0, 0, 5, 0, 0, 0, 0, 0, 1, 7, nullptr, 0, 2.0, 0.0)), "");
    const CImageLayer* none = empty.getScaledCopy(1.0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->width(), 0);
    EXPECT_EQ(none->averageValue(), 7);
}
