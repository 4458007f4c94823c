// The level meter. Per frame it posts a level (RMS with release, or a K-weighted loudness reading) and a
// peak held over the last N windows of 25 ms. Definition flags make it a level-difference meter of two
// signals ("is-diff"), a gain-reduction meter that tracks minima ("is-compression") or a meter of reciprocal
// values ("is-inverted"); parameters add a bias tracker and the loudness window.
//
// Four kernels share the window logic: P (plain level), D (difference of input 0 and the second channel),
// C (compression) and E (loudness). The hold keeps the window extremes of the last N windows in a ring and
// searches it only when the held extreme leaves it.
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CModStatsModule.h"

namespace zek
{

class CModMeterModule : public CModStatsModule
{
public:
    enum Param : int32_t
    {
        kPeakTime = 0, // seconds
        kRmsTime = 1,
        kGain = 2, // linear factor
        kBiasTime = 3,
        kUseBias = 4, // switch
        kRelease = 5,
        kPeakGain = 6, // linear factor
        kRmsTime2 = 7,
        kRelease2 = 8,
        kUseTime2 = 9,   // switch
        kUseEbu128 = 10, // switch
        kParamCount = 11,
    };

    enum class Kernel : int32_t
    {
        P,
        D,
        C,
        E,
    };

    // A biquad in direct form II: b0, b1, b2, -a1, -a2 and the two memories.
    struct Biquad
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, na1 = 0.0, na2 = 0.0;
        double w1 = 0.0, w2 = 0.0;

        double run(double x) noexcept
        {
            const double w = x + na1 * w1 + na2 * w2;
            const double y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            return y;
        }
    };

    // The level factor of the loudness reading: the K-weighting gain at 1 kHz taken out again.
    static constexpr double kLoudnessScale = 0.927414538975768;
    // Longest loudness window (samples): 5 s at 384 kHz fits; a hostile rate cannot ask for more.
    static constexpr int32_t kMaxLoudnessWindow = 1 << 21;

    ~CModMeterModule() override;
    void init() noexcept override;
    // The ring and the loudness window.
    void giveBackBuffers() noexcept override;
    void update() noexcept override;
    void regModuleParams() noexcept override;

    // The smoothing coefficient of a time constant T at a sample rate: c - 1 + sqrt((2 - c)^2 - 1) with
    // c = cos(2 pi / sample rate / (T x 1.362)).
    static double smoothing(double time, double sampleRate) noexcept;
    // The K-weighting filters at a sample rate (the loudness high shelf and the high-pass).
    static Biquad shelfFilter(double sampleRate) noexcept;
    static Biquad highPassFilter(double sampleRate) noexcept;

    Kernel kernel() const noexcept { return m_kernel; }
    int32_t windowLength() const noexcept { return m_W; }
    int32_t holdWindows() const noexcept { return m_N; }
    int32_t loudnessLength() const noexcept { return m_L; }
    double held() const noexcept { return m_held; }

protected:
    void updateStats() noexcept override;
    void accumulate() noexcept override;
    void createVizData(CAudioVizMeterValues& record) noexcept override;
    bool statsFinite() const noexcept override;

private:
    // Makes `buffer` hold at least n doubles (a smaller one is released and a new one taken); false when the
    // pool is exhausted (the buffer is then null).
    bool ensureBuffer(double*& buffer, int32_t& capacity, int32_t n) noexcept;
    template<bool Max>
    void holdStep() noexcept;
    void endWindow() noexcept;
    void runSamples(const double* a, const double* b, int32_t n) noexcept;

    CAudioModuleParamSlot m_slots[kParamCount];
    const CAudioPortChannel* m_second = nullptr;

    bool m_diff = false;
    bool m_compression = false;
    bool m_inverted = false;
    double m_gain = 1.0;
    double m_peakGain = 1.0;
    int32_t m_N = 1;
    int32_t m_W = 1;
    double m_rmsTime = 0.0;
    double m_releaseTime = 0.0;
    double m_biasTime = 1.0;
    bool m_useBias = false;
    bool m_useLoudness = false;
    Kernel m_kernel = Kernel::P;
    double m_start = 0.0;
    double m_cR = 1.0, m_cRel = 1.0, m_cB = 1.0;
    double m_A1 = 0.0, m_A2 = 0.0, m_A3 = 0.0, m_A4 = 0.0;
    double m_held = 0.0;
    double m_windowExtreme = 0.0;
    int32_t m_windowLeft = 1;
    double m_running = 0.0;
    int32_t m_age = 0;
    int32_t m_ringIndex = 0;
    Biquad m_shelf;
    Biquad m_highPass;
    int32_t m_L = 0;
    int32_t m_loudnessIndex = 0;
    int32_t m_loudnessFill = 0;
    int32_t m_loudnessResync = 0;
    double m_loudnessBlockSum = 0.0;

    double* m_ring = nullptr;
    int32_t m_ringCapacity = 0;
    double* m_window = nullptr;
    int32_t m_windowCapacity = 0;
    // The hold of one window when the pool cannot give a ring.
    double m_ringInline = 0.0;
};

} // namespace zek
