/*
 * Turns incoming audio into a level and a held peak, written as the two values of a meter record.
 * update() stores the gains directly, while a changed time or switch goes through configure();
 * updateStats() then derives window lengths, coefficients, the kernel and a fresh start state, and
 * must have run before samples arrive because it sizes the buffers. accumulate() cuts a segment at
 * the window ends, runSamples() advances the averages and the open window's extreme, and
 * endWindow() passes that extreme to the hold. createVizData() combines the open window, the held
 * value and the gains.
 */
#include "CModMeter.h"

#include "CAudioBufferPool.h"
#include "CObject.h"
#include "CRounding.h"

#include <cmath>
#include <numbers>

namespace zek
{

namespace
{

// The shipped ranges of the meter times (seconds) and gains (linear factors of -96..96 dB and -12..12 dB).
constexpr double kMinPeakTime = 0.001, kMaxPeakTime = 10.0;
constexpr double kMinBiasTime = 0.001, kMaxBiasTime = 10.0;
// Bounds the release times as well as the RMS times. There is no minimum beside it because 0 is
// allowed here and ends as coefficient 1.
constexpr double kMaxRmsTime = 5.0;
constexpr double kMinGain = 1.5848931924611134e-05, kMaxGain = 63095.734448019324;
constexpr double kMinPeakGain = 0.25118864315095796, kMaxPeakGain = 3.9810717055349722;
// Below this a time constant means "no smoothing" (coefficient 1).
constexpr double kMinSmoothingTime = 0.0001;

int32_t boundedRound(double x, double lo, double hi) noexcept
{
    // Negated so that a NaN also lands on lo; the conversion below then sees a value within
    // lo..hi.
    if (!(x >= lo))
        x = lo;
    if (x > hi)
        x = hi;
    return roundToI32(x, int32_t(lo));
}

bool finiteFilter(const CModMeterModule::Biquad& f) noexcept
{
    return std::isfinite(f.b0) && std::isfinite(f.b1) && std::isfinite(f.b2) && std::isfinite(f.na1) &&
           std::isfinite(f.na2);
}

// A filter that passes its input unchanged.
CModMeterModule::Biquad identityFilter() noexcept
{
    CModMeterModule::Biquad f;
    // A default Biquad has b0 at 0 and would output silence.
    f.b0 = 1.0;
    return f;
}

} // namespace

// Gives the k of y += (x - y) * k whose response is 3 dB down at 1 / (1.362 * time) Hz. For 0.15 s
// at 48 kHz that is about 4.9 Hz, with k about 0.00064. A time of 0 would divide by zero, so
// updateStats() compares with kMinSmoothingTime before calling.
double CModMeterModule::smoothing(double time, double sampleRate) noexcept
{
    const double c = std::cos(2.0 * std::numbers::pi / sampleRate / (time * 1.362));
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

// Leaves low frequencies at gain 1 and lifts the top by A squared, about 1.585 or 4 dB. na1 and
// na2 are stored already negated, since Biquad::run() adds them. At a rate near 3 kHz sw
// approaches 0 and the sinh argument grows without bound, which is why updateStats() tests the
// result for finiteness.
CModMeterModule::Biquad CModMeterModule::shelfFilter(double sr) noexcept
{
    constexpr double A = 1.2588999027632095;
    const double w0 = 9429.912441572329 / sr;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double alpha = sw * std::sinh(6168.293148788002 / (sr * sw));
    const double a0 = 2.2588999027632095 - 0.2588999027632095 * cw + 2.244014173540987 * alpha;
    Biquad f;
    f.b0 = A * (2.2588999027632095 + 0.2588999027632095 * cw + 2.244014173540987 * alpha) / a0;
    f.b1 = (-0.6518581248280177 - 5.687457735880856 * cw) / a0;
    f.b2 = A * (2.2588999027632095 + 0.2588999027632095 * cw - 2.244014173540987 * alpha) / a0;
    f.na1 = (4.517799805526419 * cw - 0.517799805526419) / a0;
    f.na2 = (0.2588999027632095 * cw - 2.2588999027632095 + 2.244014173540987 * alpha) / a0;
    return f;
}

CModMeterModule::Biquad CModMeterModule::highPassFilter(double sr) noexcept
{
    const double w0 = 239.61223106957323 / sr;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double alpha = sw * std::sinh(211.07623108366076 / (sr * sw));
    const double a0 = 1.0 + alpha;
    Biquad f;
    // The three numerator terms sum to 0, so a constant input is removed, while the gain at half
    // the sample rate is 1.
    f.b0 = (1.0 + cw) / 2.0 / a0;
    f.b1 = -(1.0 + cw) / a0;
    f.b2 = f.b0;
    f.na1 = 2.0 * cw / a0;
    f.na2 = (alpha - 1.0) / a0;
    return f;
}

CModMeterModule::~CModMeterModule()
{
    CAudioBufferPool::releaseBuffer(m_ring);
    CAudioBufferPool::releaseBuffer(m_window);
}

// m_N and m_L keep their old lengths although the buffers are gone, so updateStats() has to run
// again before the next samples. The zeroed capacities make ensureBuffer() allocate there.
void CModMeterModule::giveBackBuffers() noexcept
{
    CAudioBufferPool::releaseBuffer(m_ring);
    CAudioBufferPool::releaseBuffer(m_window);
    m_ring = m_window = nullptr;
    m_ringCapacity = m_windowCapacity = 0;
}

void CModMeterModule::regModuleParams() noexcept
{
    for (int32_t k = 0; k < kParamCount; ++k)
        bindParam(k, m_slots[k]);
}

void CModMeterModule::init() noexcept
{
    CModStatsModule::init();
    CObject* def = host->processDefinition();
    m_diff = def && def->getAttrBool("is-diff");
    m_compression = def && def->getAttrBool("is-compression");
    m_inverted = def && def->getAttrBool("is-inverted");
}

void CModMeterModule::update() noexcept
{
    // These parameters change window lengths, coefficients or the kernel, so they need the whole
    // setup. The two gains are left out: they enter in createVizData() alone, and moving them
    // leaves the averages and the hold untouched.
    bool timing = fullUpdate != 0;
    for (int32_t k :
         {kRmsTime, kBiasTime, kUseBias, kPeakTime, kRelease, kRmsTime2, kRelease2, kUseTime2, kUseEbu128})
        timing = timing || m_slots[k].updateFlag;
    if (timing)
    {
        // The linked channel comes first, then input 1, then input 0 itself. In the last case a
        // difference meter compares a signal with itself and reads a ratio of 1.
        m_second = inputCount > 0 && inputs[0] ? host->findLinkChannel(1, inputs[0]->desc) : nullptr;
        if (!m_second)
            m_second = inputCount >= 2 ? inputs[1] : inputs[0];
        configure();
    }
    if (m_slots[kGain].updateFlag)
        m_gain = paramValueClamped(m_slots[kGain], 1.0, kMinGain, kMaxGain);
    if (m_slots[kPeakGain].updateFlag)
        m_peakGain = paramValueClamped(m_slots[kPeakGain], 1.0, kMinPeakGain, kMaxPeakGain);
}

// Grows but never shrinks: a ring for 40 windows is kept when 10 are needed. Old contents are not
// carried over, so the caller has to initialise what it reads. The old buffer is released before
// the new request, so a failure leaves no buffer and capacity 0.
bool CModMeterModule::ensureBuffer(double*& buffer, int32_t& capacity, int32_t n) noexcept
{
    if (buffer && capacity >= n)
        return true;
    CAudioBufferPool::releaseBuffer(buffer);
    buffer = host->allocateBuffer(n);
    capacity = buffer ? n : 0;
    return buffer != nullptr;
}

void CModMeterModule::updateStats() noexcept
{
    const double sr = rate();
    // At 48 kHz this gives 1200 samples. The lower bound of 1 keeps the loop in accumulate()
    // advancing and the division below defined.
    m_W = boundedRound(0.025 * sr, 1.0, double(kMaxPeriod));
    const double peakTime = paramValueClamped(m_slots[kPeakTime], 1.0, kMinPeakTime, kMaxPeakTime);
    // Counts whole windows, using the rounded m_W: 1 s at 48 kHz is 48000 / 1200 = 40. A peak time
    // of 1 ms gives 0.04, rounds to 0 and becomes one window below, so the hold is never shorter
    // than that.
    m_N = boundedRound(peakTime * sr / double(m_W), 0.0, double(kMaxPeriod));
    if (m_N < 2)
        m_N = 1;

    const bool use2 = paramSwitch(m_slots[kUseTime2], false);
    m_rmsTime = paramValueClamped(m_slots[use2 ? kRmsTime2 : kRmsTime], 0.15, 0.0, kMaxRmsTime);
    m_releaseTime = paramValueClamped(m_slots[use2 ? kRelease2 : kRelease], 0.0, 0.0, kMaxRmsTime);
    m_biasTime = paramValueClamped(m_slots[kBiasTime], 1.0, kMinBiasTime, kMaxBiasTime);
    m_useBias = paramSwitch(m_slots[kUseBias], false);
    m_useLoudness = paramSwitch(m_slots[kUseEbu128], false);

    m_L = 0;
    if (m_useLoudness)
    {
        // At least one sample: an empty window would have no slot to write and nothing to divide by.
        m_L = boundedRound(m_rmsTime * sr, 1.0, double(kMaxLoudnessWindow));
        if (!ensureBuffer(m_window, m_windowCapacity, m_L))
        {
            m_useLoudness = false; // no window memory: the plain level instead of no reading
            m_L = 0;
        }
    }
    if (!ensureBuffer(m_ring, m_ringCapacity, m_N))
        m_N = 1; // no ring memory: hold over one window, in the inline slot

    // Kernels D and C measure ratios and track minima, so their neutral start is 1; the level
    // kernels track maxima from 0.
    m_start = m_diff || m_compression ? 1.0 : 0.0;
    m_cR = m_rmsTime >= kMinSmoothingTime ? smoothing(m_rmsTime, sr) : 1.0;
    m_cRel = m_releaseTime >= kMinSmoothingTime ? smoothing(m_releaseTime, sr) : 1.0;
    // The bias time never reaches the smoothing with 0 (its formula is then not a number): like cR and cRel,
    // a time too short to smooth gives coefficient 1.
    m_cB = m_biasTime >= kMinSmoothingTime ? smoothing(m_biasTime, sr) : 1.0;

    // Chosen after the window allocation, because a failure there has cleared m_useLoudness. The
    // definition flags take precedence, so a difference or compression meter does not become a
    // loudness meter.
    m_kernel = m_diff ? Kernel::D : m_compression ? Kernel::C : m_useLoudness ? Kernel::E : Kernel::P;
    if (m_useLoudness)
    {
        m_shelf = shelfFilter(sr);
        m_highPass = highPassFilter(sr);
        // Near the rates where the designs degenerate (a few kHz and below) the K-weighting has no meaning.
        if (!finiteFilter(m_shelf) || !finiteFilter(m_highPass))
            m_shelf = m_highPass = identityFilter();
    }

    m_A1 = m_A2 = m_A3 = m_A4 = m_start;
    // The open window starts at the same value as m_running and moves only towards the held
    // direction, so the first finished window of finite samples always replaces the start value in
    // holdStep().
    m_held = m_windowExtreme = m_start;
    m_windowLeft = m_W;
    double* ring = m_ring ? m_ring : &m_ringInline;
    for (int32_t k = 0; k < m_N; ++k)
        ring[k] = m_start;
    m_running = m_start;
    m_age = m_N;
    m_ringIndex = m_N - 1;
    if (m_useLoudness)
    {
        m_shelf.w1 = m_shelf.w2 = m_highPass.w1 = m_highPass.w2 = 0.0;
        m_loudnessIndex = 0;
        // The window memory is not cleared; instead this count stops runSamples() from subtracting
        // slots that have not been written since the setup.
        m_loudnessFill = m_L;
        m_loudnessResync = m_L;
        m_loudnessBlockSum = 0.0;
    }
}

// Stores the finished window's extreme and updates the maximum (Max) or minimum over the last m_N
// windows. m_age counts the windows the held extreme can still outlast. With m_N = 4 a new extreme
// gets age 3; three weaker windows bring it to 0, and the fourth overwrites its slot, so the ring
// is searched exactly then.
template<bool Max>
void CModMeterModule::holdStep() noexcept
{
    double* ring = m_ring ? m_ring : &m_ringInline;
    const double we = m_windowExtreme;
    ring[m_ringIndex] = we;
    m_ringIndex = m_ringIndex == 0 ? m_N - 1 : m_ringIndex - 1;
    // A tie counts as a new extreme, which restarts its age and postpones the next search.
    if (Max ? we >= m_running : we <= m_running)
    {
        m_running = we;
        m_age = m_N - 1;
    }
    else if (m_age > 0)
        --m_age;
    else
    {
        // Oldest to newest: the slot written next, then backwards (the ring is written in falling order).
        double best = ring[m_ringIndex];
        int32_t age = 0;
        // Position j, counted from the oldest, survives j more windows, so j is directly the new
        // age. The >= and <= keep the newest of equal values, the one that lasts longest.
        for (int32_t j = 0, slot = m_ringIndex; j < m_N; ++j, slot = slot == 0 ? m_N - 1 : slot - 1)
        {
            const double v = ring[slot];
            if (Max ? v >= best : v <= best)
            {
                best = v;
                age = j;
            }
        }
        m_running = best;
        m_age = age;
    }
    m_held = m_running;
}

// holdStep() reads m_windowExtreme, so it has to come before the restart value is written.
void CModMeterModule::endWindow() noexcept
{
    switch (m_kernel)
    {
        case Kernel::P:
            holdStep<true>();
            // The next window starts from the current smoothed level rather than 0, so the peak
            // before gains does not fall below the level.
            m_windowExtreme = m_A3;
            break;
        case Kernel::D:
            // Without the bias no extreme is tracked; createVizData() derives the peak from the
            // level.
            if (m_useBias)
            {
                holdStep<false>();
                m_windowExtreme = m_A3;
            }
            break;
        case Kernel::C:
            holdStep<false>();
            m_windowExtreme = m_A3;
            break;
        case Kernel::E:
            holdStep<true>();
            // The extreme here is an absolute sample value while m_A3 is a sum of squares, so m_A3
            // cannot seed the next window.
            m_windowExtreme = 0.0;
            break;
    }
}

// a and b may be the same buffer, which __restrict permits because both are only read. The caller
// keeps n within the open window, and the members are written back at the end so that endWindow()
// sees current values.
void CModMeterModule::runSamples(const double* __restrict a, const double* __restrict b, int32_t n) noexcept
{
    double A1 = m_A1, A2 = m_A2, A3 = m_A3, A4 = m_A4, we = m_windowExtreme;
    const double cR = m_cR, cRel = m_cRel, cB = m_cB;
    switch (m_kernel)
    {
        case Kernel::P:
            for (int32_t i = 0; i < n; ++i)
            {
                const double q = a[i] * a[i];
                if (q > we)
                    we = q;
                A1 += (q - A1) * cR;
                // Rises at once with the average and falls with the release coefficient; with cRel
                // = 1 it simply equals A1.
                A3 = A1 > A3 ? A1 : A3 + (A1 - A3) * cRel;
                if (A3 > we)
                    we = A3;
            }
            break;
        case Kernel::D:
            for (int32_t i = 0; i < n; ++i)
            {
                A1 += (a[i] * a[i] - A1) * cR;
                A2 += (b[i] * b[i] - A2) * cR;
                if (m_useBias)
                {
                    // The small offsets make silence on both inputs a ratio of 1 instead of 0 / 0.
                    const double r = (A1 + 1e-15) / (A2 + 1e-15);
                    // A4 follows the ratio slowly, so a lasting offset cancels: a steady ratio of
                    // 0.25 pulls A4 to 0.25 and A3 back to 1.
                    A4 += (r - A4) * cB;
                    A3 = r / A4;
                    if (A3 < we)
                        we = A3;
                }
            }
            break;
        case Kernel::C:
            for (int32_t i = 0; i < n; ++i)
            {
                const double q = a[i] * a[i];
                double r = q;
                if (m_useBias)
                {
                    // Divides by the average as it stood before this sample; the sample enters A4
                    // afterwards.
                    r = q / A4;
                    A4 += (q - A4) * cB;
                }
                if (r < we)
                    we = r;
                A1 += (r - A1) * cR;
                // The mirror image of kernel P: a drop is followed at once, and the return upwards
                // is slowed by cRel.
                A3 = A1 >= A3 ? A3 + (A1 - A3) * cRel : A1;
                if (A3 < we)
                    we = A3;
            }
            break;
        case Kernel::E:
        {
            double* window = m_window;
            const int32_t L = m_L;
            for (int32_t i = 0; i < n; ++i)
            {
                const double x = a[i];
                const double ax = std::fabs(x);
                if (ax > we)
                    we = ax;
                const double y = m_shelf.run(m_highPass.run(x));
                const double q = y * y;
                A1 += q;
                // A1 is the sum over the last L filtered squares. Once L samples are in, the slot
                // about to be overwritten holds the oldest one, so it must be subtracted before
                // the write.
                if (m_loudnessFill > 0)
                    --m_loudnessFill;
                else
                    A1 -= window[m_loudnessIndex];
                window[m_loudnessIndex] = q;
                m_loudnessIndex = m_loudnessIndex == 0 ? L - 1 : m_loudnessIndex - 1;
                m_loudnessBlockSum += q;
                if (--m_loudnessResync == 0)
                {
                    // Against the drift of adding and subtracting: every L samples the exact sum of the last
                    // L.
                    A1 = m_loudnessBlockSum;
                    m_loudnessResync = L;
                    m_loudnessBlockSum = 0.0;
                }
                A3 = A1;
            }
            break;
        }
    }
    m_A1 = A1;
    m_A2 = A2;
    m_A3 = A3;
    m_A4 = A4;
    m_windowExtreme = we;
}

// Windows run on across segments. With 1200-sample windows and 512-sample segments, the third
// segment is split into 176 samples, a window end, and 336 samples. Without an input buffer
// nothing advances and the hold stands still.
void CModMeterModule::accumulate() noexcept
{
    const double* a = inputBuffer(0);
    if (!a)
        return;
    const double* b = m_second && m_second->buffer ? m_second->buffer : a;
    a += m_segmentOffset;
    b += m_segmentOffset;
    int32_t left = m_segmentLength;
    while (left > 0)
    {
        const int32_t n = left < m_windowLeft ? left : m_windowLeft;
        runSamples(a, b, n);
        a += n;
        b += n;
        left -= n;
        m_windowLeft -= n;
        if (m_windowLeft == 0)
        {
            endWindow();
            m_windowLeft = m_W;
        }
    }
}

void CModMeterModule::createVizData(CAudioVizMeterValues& record) noexcept
{
    double level, peak;
    if (m_kernel == Kernel::D && !m_useBias)
    {
        level = std::sqrt((m_A1 + 1e-15) / (m_A2 + 1e-15)) * m_gain;
        peak = level * m_peakGain;
    }
    else if (m_kernel == Kernel::D || m_kernel == Kernel::C)
    {
        level = std::sqrt(std::fabs(m_A3)) * m_gain;
        // Includes the window still open, so a new extreme shows before that window ends.
        const double low = m_windowExtreme < m_held ? m_windowExtreme : m_held;
        peak = std::sqrt(low) * m_gain * m_peakGain;
    }
    else if (m_kernel == Kernel::E)
    {
        // Divides by the full m_L even while the window is filling, so a steady signal reads half
        // its power after m_L / 2 samples. fabs() covers a sum that rounding has left slightly
        // below 0.
        level = m_gain * kLoudnessScale * std::sqrt(std::fabs(m_A3 / double(m_L)));
        // The loudness kernel holds absolute sample values: no square root for the peak.
        peak = (m_windowExtreme > m_held ? m_windowExtreme : m_held) * m_gain * m_peakGain;
    }
    else
    {
        level = std::sqrt(std::fabs(m_A3)) * m_gain;
        peak = std::sqrt(m_windowExtreme > m_held ? m_windowExtreme : m_held) * m_gain * m_peakGain;
    }
    // Taken last, so the gains are inverted too: 0.5 after gain reads as 2.
    if (m_inverted)
    {
        level = 1.0 / level;
        peak = 1.0 / peak;
    }
    record.value1 = level;
    record.value2 = peak;
}

// A NaN in a running average would stay there for good. The filter memories need no test of their
// own, because a non-finite one reaches m_A1 with the same sample.
bool CModMeterModule::statsFinite() const noexcept
{
    return std::isfinite(m_A1) && std::isfinite(m_A2) && std::isfinite(m_A3) && std::isfinite(m_A4) &&
           std::isfinite(m_held) && std::isfinite(m_windowExtreme) && std::isfinite(m_running);
}

} // namespace zek
