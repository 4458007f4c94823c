/*
 * Scales interleaved byte pixels by giving each output position a short row of weights and summing
 * source samples with it, first down the columns, then along the rows. resample resolves steps and
 * starts, makes or reuses the kernels, builds the tap lists and then works through the destination
 * in strips. For each strip verticalPass fills float rows, resample repeats their end pixels
 * outwards and horizontalPass turns them into bytes. Tap lists point into their kernel's weight
 * rows, so a kernel must be made before the lists are built on it.
 */
#include "CImageResampler.h"

#include "CRounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zek
{

namespace
{

constexpr double kPi = 3.14159265358979323846;
// Distances this close to 0 take the weight's limit w1 w2.
constexpr double kZeroDistance = 2.3e-13;
// The working set a strip is sized for.
constexpr double kStripBytes = 5500000.0;
constexpr int32_t kMinStripRows = 8;

int32_t roundUp4(int32_t n) noexcept
{
    return (n + 3) & ~3;
}

// Bytes to floats, sixteen at a time.
void bytesToFloats(const uint8_t* in, float* out, int32_t n) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + 16 <= n; k += 16)
    {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        const __m128i lo = _mm_unpacklo_epi8(b, zero);
        const __m128i hi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(out + k, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(out + k + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(out + k + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(out + k + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
    for (; k < n; ++k)
        out[k] = float(in[k]);
}

// A float to a byte: clamped to 0..255, then to the nearest integer, halves to even.
uint8_t toByte(float v) noexcept
{
    // The maximum comes first with v as its first operand: SSE then returns the second operand for
    // a not-a-number, so such a value ends as 0.
    const __m128 x = _mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(255.0f));
    return uint8_t(_mm_cvtss_si32(x));
}

// Four floats to four bytes by the same rule.
void storeBytes4(__m128 v, uint8_t* out) noexcept
{
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvtps_epi32(v);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const int32_t word = _mm_cvtsi128_si32(packed);
    std::memcpy(out, &word, 4);
}

float sumLanes(__m128 v) noexcept
{
    const __m128 pair = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

} // namespace

// --- CImageResampleKernel

CImageResampleKernel::~CImageResampleKernel()
{
    freeBanks();
}

void CImageResampleKernel::freeBanks() noexcept
{
    for (int32_t b = 0; b < m_bankCount; ++b)
        poolFree(m_banks[b]);
    m_bankCount = 0;
    m_rowsUsed = 0;
}

bool CImageResampleKernel::isFor(double lobes, double step, int32_t channels) const noexcept
{
    return m_made && lobes == m_lastLobes && step == m_lastStep && channels == m_channels;
}

bool CImageResampleKernel::make(double lobes, double step, int32_t channels) noexcept
{
    // The generation rises even when the make fails, because the old rows are freed either way and
    // tap lists built on them must not be reused.
    ++m_generation;
    m_made = false;
    freeBanks();
    std::memset(static_cast<void*>(m_phase), 0, sizeof m_phase);
    // A step above 1 lowers the cut-off and widens the filter: at three lobes a step of 2 gives fc
    // 0.5, support 6 and 12 taps, while a step of 1 or less gives support 3 and 6 taps.
    const double fc = std::min(1.0, 1.0 / step);
    const double support = lobes / fc;
    // Written as a negated test so that a not-a-number support is refused too. Passing it bounds r
    // by 128 and the taps by 256, the size of the stack arrays in row and verticalPass.
    if (!(support * 2.0 <= kMaxTaps))
        return false;
    m_w1 = kPi * fc;
    m_w2 = m_w1 / lobes;
    m_support = support;
    m_r = int32_t(std::ceil(support));
    m_taps = 2 * m_r;
    m_channels = channels;
    m_rowLength = roundUp4(m_taps * channels);
    m_banks[0] = static_cast<float*>(poolAlloc(sizeof(float) * size_t(kBankRows) * size_t(m_rowLength)));
    if (!m_banks[0])
        return false;
    m_bankCount = 1;
    m_lastLobes = lobes;
    m_lastStep = step;
    m_made = true;
    return true;
}

// Rows are computed on first use and kept in m_phase, so outputs with the same phase share one. A
// fraction of 0.25 uses phase 250; 0.9996 rounds up to phase 1000, which is why the table has
// kPhases + 1 places. A full bank stays where it is and a new one is added, so pointers already
// handed out hold until the next make.
const float* CImageResampleKernel::row(double fraction) noexcept
{
    // The nearest phase (fractions are never negative).
    const int32_t q = std::clamp(roundToI32(fraction * kPhases), 0, kPhases);
    if (m_phase[q])
        return m_phase[q];
    if (m_rowsUsed == kBankRows)
    {
        if (m_bankCount == kMaxBanks)
            return nullptr; // not reached: 1001 phases fit four banks
        m_banks[m_bankCount] =
            static_cast<float*>(poolAlloc(sizeof(float) * size_t(kBankRows) * size_t(m_rowLength)));
        if (!m_banks[m_bankCount])
            return nullptr;
        ++m_bankCount;
        m_rowsUsed = 0;
    }
    float* out = m_banks[m_bankCount - 1] + size_t(m_rowsUsed) * m_rowLength;
    ++m_rowsUsed;

    // Tap i lies at distance d = i - r + u from the output position; both sines by their recurrence.
    const double u = 1.0 - double(q) / kPhases;
    // Phase 0 gives u = 1, which puts distance 0 on tap r - 1; phase 1000 gives u = 0 and puts it
    // on tap r. Those two taps are the ones tested for the limit value.
    const double d0 = u - m_r;
    // sin(a + h) = 2 cos(h) sin(a) - sin(a - h): each tap moves d by 1, so two starting sines per
    // factor replace a sine call per tap.
    const double c1 = 2.0 * std::cos(m_w1);
    const double c2 = 2.0 * std::cos(m_w2);
    double s1Prev = std::sin(m_w1 * (d0 - 1.0));
    double s1 = std::sin(m_w1 * d0);
    double s2Prev = std::sin(m_w2 * (d0 - 1.0));
    double s2 = std::sin(m_w2 * d0);
    float weights[kMaxTaps];
    double sum = 0.0;
    for (int32_t i = 0; i < m_taps; ++i)
    {
        const double d = d0 + i;
        double w = 0.0;
        // r is the support rounded up, so only the outermost taps can lie outside it, and they get
        // 0. With support 3.3, r is 4, and at phase 0 the last tap lies at distance 4 and drops
        // out.
        if ((i == m_r - 1 && std::fabs(u - 1.0) < kZeroDistance) ||
            (i == m_r && std::fabs(u) < kZeroDistance))
            w = m_w1 * m_w2;
        else if (!((i == 0 && d < -m_support) || (i == m_taps - 1 && d > m_support)))
            w = s1 * s2 / (d * d);
        weights[i] = float(w);
        sum += double(weights[i]);
        const double s1Next = c1 * s1 - s1Prev;
        const double s2Next = c2 * s2 - s2Prev;
        s1Prev = s1;
        s1 = s1Next;
        s2Prev = s2;
        s2 = s2Next;
    }
    const double norm = 1.0 / sum;
    for (int32_t i = 0; i < m_taps; ++i)
    {
        const float w = float(double(weights[i]) * norm);
        for (int32_t ch = 0; ch < m_channels; ++ch)
            out[i * m_channels + ch] = w;
    }
    for (int32_t k = m_taps * m_channels; k < m_rowLength; ++k)
        out[k] = 0.0f;
    m_phase[q] = out;
    return out;
}

// --- CImageResampleTaps

bool CImageResampleTaps::build(CImageResampleKernel& kernel, int32_t n, int32_t m, double p,
                               double k) noexcept
{
    // The kernel's generation is part of the key because a kernel remade at the same address has
    // freed the rows the entries point to.
    if (m_valid && n == m_n && m == m_m && p == m_p && k == m_k && &kernel == m_kernel &&
        kernel.generation() == m_generation)
        return true;
    m_valid = false;
    const int32_t r = kernel.radius();
    // An output at x reads samples floor(x) - r + 1 to floor(x) + r. With r = 3, n = 10, m = 20, p
    // = -0.25 and k = 0.5 the first output starts at sample -3 and the last, at 9.25, ends at 12,
    // so both extensions are 3. k must not be negative, since only the first and last outputs are
    // looked at here.
    const double firstFloor = std::floor(p);
    const double lastFloor = std::floor(p + (m - 1) * k);
    const double leading = std::max(0.0, r - 1 - firstFloor);
    const double trailing = std::max(0.0, r - n + lastFloor + 1);
    if (!(leading <= kMaxExtension && trailing <= kMaxExtension) || !m_entries.setCapacity(m))
        return false;
    m_leading = int32_t(leading);
    m_trailing = int32_t(trailing);
    const int64_t extended = int64_t(m_leading) + n + m_trailing;
    for (int32_t j = 0; j < m; ++j)
    {
        // The last position repeats the expression behind lastFloor, so its floor agrees with the
        // trailing extension.
        const double x = j == m - 1 ? p + (m - 1) * k : p + j * k;
        const double whole = std::floor(x);
        Entry& e = m_entries.data()[j];
        e.weights = kernel.row(x - whole);
        e.first = int32_t(whole) - r + 1;
        e.index = e.first + m_leading;
        if (!e.weights || e.index < 0 || e.index + kernel.taps() > extended)
            return false;
    }
    m_n = n;
    m_m = m;
    m_p = p;
    m_k = k;
    m_kernel = &kernel;
    m_generation = kernel.generation();
    m_valid = true;
    return true;
}

// --- CImageResampler

bool CResampleFloats::reserve(int32_t n) noexcept
{
    if (n <= m_capacity)
        return true;
    if (n < 0)
        return false;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, and the surplus counts as capacity: with pages of 4096 bytes a
    // request for 1000 floats yields 1024.
    const size_t bytes = (size_t(n) * sizeof(float) + page - 1) / page * page;
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return false;
    release();
    m_data = static_cast<float*>(pages);
    m_capacity = int32_t(std::min<size_t>(bytes / sizeof(float), size_t(INT32_MAX)));
    m_bytes = bytes;
    return true;
}

void CResampleFloats::release() noexcept
{
    if (m_data)
        munmap(m_data, m_bytes);
    m_data = nullptr;
    m_capacity = 0;
    m_bytes = 0;
}

// Needs m_vTaps built and m_strip reserved. Each result starts m_hTaps.leading() pixels into its
// strip row, leaving room for the extension that resample fills in afterwards. False when the
// source rows exceed a 32-bit count of floats or cannot be mapped.
bool CImageResampler::verticalPass(const uint8_t* src, int32_t sw, int32_t sh, int32_t srcStride,
                                   int32_t channels, int32_t j0, int32_t j1) noexcept
{
    const int32_t taps = m_vertical.taps();
    // Tap positions never decrease with j, so the strip's first and last entries bound the source
    // rows it needs; the clamp keeps one edge row when the taps lie wholly outside.
    const int32_t lo = std::clamp(m_vTaps[j0].first, 0, sh - 1);
    const int32_t hi = std::clamp(m_vTaps[j1 - 1].first + taps - 1, 0, sh - 1);
    const int32_t rowBytes = sw * channels;
    m_rowFloats = roundUp4(rowBytes);
    if (int64_t(hi - lo + 1) * m_rowFloats > INT32_MAX)
        return false;
    if (m_rows.capacity() < (hi - lo + 1) * m_rowFloats && !m_rows.reserve((hi - lo + 1) * m_rowFloats))
        return false;
    for (int32_t y = lo; y <= hi; ++y)
    {
        float* row = m_rows.data() + int64_t(y - lo) * m_rowFloats;
        bytesToFloats(src + int64_t(y) * srcStride, row, rowBytes);
        for (int32_t k = rowBytes; k < m_rowFloats; ++k)
            row[k] = 0.0f;
    }
    const float* rowPtr[CImageResampleKernel::kMaxTaps];
    __m128 weight[CImageResampleKernel::kMaxTaps];
    for (int32_t j = j0; j < j1; ++j)
    {
        const CImageResampleTaps::Entry& e = m_vTaps[j];
        float* out = m_strip.data() + int64_t(j - j0) * m_stripStride + int64_t(m_hTaps.leading()) * channels;
        for (int32_t t = 0; t < taps; ++t)
        {
            // Rows before the first and past the last repeat the edge rows.
            rowPtr[t] = m_rows.data() + int64_t(std::clamp(e.first + t, 0, sh - 1) - lo) * m_rowFloats;
            weight[t] = _mm_set1_ps(e.weights[t * channels]);
        }
        // The rounded-up length may write up to three floats past the source columns. The spare
        // floats of the strip row leave room for them, and resample then overwrites them with the
        // extension or zeros.
        for (int32_t k = 0; k < m_rowFloats; k += 4)
        {
            __m128 acc = _mm_setzero_ps();
            for (int32_t t = 0; t < taps; ++t)
                acc = _mm_add_ps(acc, _mm_mul_ps(weight[t], _mm_loadu_ps(rowPtr[t] + k)));
            _mm_storeu_ps(out + k, acc);
        }
    }
    return true;
}

void CImageResampler::horizontalPass(const float* row, uint8_t* out, int32_t dw, int32_t channels) noexcept
{
    const CImageResampleKernel& kernel = *m_xKernel;
    const int32_t taps = kernel.taps();
    const int32_t rowLength = kernel.rowLength();
    for (int32_t i = 0; i < dw; ++i)
    {
        const CImageResampleTaps::Entry& e = m_hTaps[i];
        const float* w = e.weights;
        const float* x = row + int64_t(e.index) * channels;
        if (channels == 4)
        {
            __m128 acc = _mm_setzero_ps();
            for (int32_t t = 0; t < taps; ++t)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(w + 4 * t), _mm_loadu_ps(x + 4 * t)));
            storeBytes4(acc, out + 4 * int64_t(i));
        }
        else if (channels <= 2)
        {
            // Whole rows of four: the weight row's padding is zero, the strip row's padding too.
            __m128 acc = _mm_setzero_ps();
            // With one channel and 6 taps the weight row is 8 long, so two extra samples are read
            // and multiplied by 0.
            for (int32_t k = 0; k < rowLength; k += 4)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(w + k), _mm_loadu_ps(x + k)));
            if (channels == 1)
                out[i] = toByte(sumLanes(acc));
            else
            {
                const __m128 pairs = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));
                out[2 * int64_t(i)] = toByte(_mm_cvtss_f32(pairs));
                out[2 * int64_t(i) + 1] = toByte(_mm_cvtss_f32(_mm_shuffle_ps(pairs, pairs, 1)));
            }
        }
        else
        {
            for (int32_t ch = 0; ch < channels; ++ch)
            {
                float acc = 0.0f;
                for (int32_t t = 0; t < taps; ++t)
                    acc += w[t * channels + ch] * x[t * channels + ch];
                out[int64_t(i) * channels + ch] = toByte(acc);
            }
        }
    }
}

int32_t CImageResampler::resample(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw,
                                  int32_t dh, int32_t channels, const CImageResampleParams* params) noexcept
{
    const CImageResampleParams defaults;
    const CImageResampleParams& p = params ? *params : defaults;
    if (!src || !dst || src == dst || sw < 0 || sh < 0 || dw <= 0 || dh <= 0 || channels < 1 ||
        channels > kMaxChannels || !(p.lobes >= 2.0))
        return 0;
    const int64_t dstStride = p.destinationStride > 0 ? p.destinationStride : int64_t(dw) * channels;
    if (sw == 0 || sh == 0)
    {
        for (int32_t j = 0; j < dh; ++j)
            std::memset(dst + j * dstStride, 0, size_t(dw) * channels);
        return dh;
    }
    // Rows are addressed in 32 bits inside the work area.
    if (int64_t(sw) * channels > INT32_MAX / 4)
        return 0;
    const int64_t srcStride = p.sourceStride > 0 ? p.sourceStride : int64_t(sw) * channels;
    double xStep = p.xStep == 0.0 ? double(sw) / dw : p.xStep;
    double yStep = p.yStep == 0.0 ? double(sh) / dh : p.yStep;
    double xStart = p.xStart;
    double yStart = p.yStart;
    if (xStep > 0.0)
        xStart += xStep / 2.0 - 0.5;
    else
        xStep = -xStep;
    if (yStep > 0.0)
        yStart += yStep / 2.0 - 0.5;
    else
        yStep = -yStep;
    if (!std::isfinite(xStep) || !std::isfinite(yStep) || !std::isfinite(xStart) || !std::isfinite(yStart) ||
        srcStride > INT32_MAX)
        return 0;

    if (!m_vertical.isFor(p.lobes, yStep, channels))
    {
        if (!m_vertical.make(p.lobes, yStep, channels))
            return 0;
    }
    m_xKernel = &m_vertical;
    // With equal steps one kernel serves both axes; m_horizontal then keeps its last rows for a
    // later call that needs them.
    if (xStep != yStep)
    {
        if (!m_horizontal.isFor(p.lobes, xStep, channels) && !m_horizontal.make(p.lobes, xStep, channels))
            return 0;
        m_xKernel = &m_horizontal;
    }
    if (!m_vTaps.build(m_vertical, sh, dh, yStart, yStep) ||
        !m_hTaps.build(*m_xKernel, sw, dw, xStart, xStep))
        return 0;

    // An extended row: the horizontal taps' leading extension, the source width, the trailing extension.
    const int64_t lead = int64_t(m_hTaps.leading()) * channels;
    const int64_t rowEnd = lead + int64_t(sw) * channels;
    const int64_t extended = rowEnd + int64_t(m_hTaps.trailing()) * channels;
    // The four spare floats cover the reads and writes of the four-wide loops that run past the
    // extended row.
    const int64_t stride = roundUp4(int32_t(extended)) + 4;
    // The cost of one destination row is its share of the source bytes plus its extended floats.
    // Shrinking 4000 x 3000 pixels of four channels to 1000 x 750 at three lobes extends rows to
    // 16080 floats and gives a fit of about 42.9, so strips of 42 rows.
    const double fit = kStripBytes * dh / (double(srcStride) * sh + 1.0 + 4.0 * dh * double(extended));
    const int32_t strip = int32_t(std::min<double>(dh, std::max<double>(kMinStripRows, std::trunc(fit))));
    if (stride * strip > INT32_MAX)
        return 0;
    m_stripStride = int32_t(stride);
    if (m_strip.capacity() < stride * strip && !m_strip.reserve(int32_t(stride * strip)))
        return 0;

    // A shortage of memory in a later strip returns 0 with the earlier strips already written to
    // dst.
    for (int32_t j0 = 0; j0 < dh; j0 += strip)
    {
        const int32_t j1 = std::min(dh, j0 + strip);
        if (!verticalPass(src, sw, sh, int32_t(srcStride), channels, j0, j1))
            return 0;
        for (int32_t j = j0; j < j1; ++j)
        {
            float* row = m_strip.data() + int64_t(j - j0) * stride;
            // The ends repeat the outermost pixels; the padding stays zero for the four-wide sums.
            for (int64_t k = 0; k < lead; ++k)
                row[k] = row[lead + k % channels];
            for (int64_t k = rowEnd; k < extended; ++k)
                row[k] = row[rowEnd - channels + (k - rowEnd) % channels];
            for (int64_t k = extended; k < stride; ++k)
                row[k] = 0.0f;
            horizontalPass(row, dst + j * dstStride, dw, channels);
        }
    }
    return dh;
}

} // namespace zek
