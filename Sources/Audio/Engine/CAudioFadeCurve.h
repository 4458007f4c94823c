// The raised-cosine curve of the terminals' crossfades, evaluated fast and exactly enough on the audio
// thread.
//
// Over a fade of N samples the outgoing instance weighs a(j) = 0.5 + c(j) and the incoming one 1 - a(j) at
// fade sample j, with c(j) = 0.5 x cos(pi x j / N). A two-term recurrence would cost one multiply a sample
// but drifts off the cosine by about 1e-12 over a few hundred samples, and a libm call a sample is far too
// slow.
//
// Fades up to kMaxTable samples (0.17 s at 96 kHz) read a table of a(j) made by setLength, which the
// terminal calls when its input, and with it the fade length, changes: a graph rebuild, where allocating is
// allowed. The mix is then as cheap as any weighted sum of two buffers. Longer fades (or a table that could
// not be allocated) use j = 64q + r: a small fixed table of the 64 angles r x pi / N turns into
// c(j) = C_q x cos_r - S_q x sin_r, where (C_q, S_q) = (cos, sin)(64q x pi / N) is a phasor that each output
// carries through the fade. The phasor advances by one complex rotation per 64 samples and is set afresh
// from libm every 64 rotations, so its error never grows past a few dozen rounding steps (below 1e-14 of
// full scale). Both inner loops have no dependency from sample to sample and vectorise.
#pragma once

#include <cstdint>

namespace zek
{

// One output's place in a fade: the phasor of the current 64-sample block and the fade sample it has
// reached. A value-initialised one starts a fade at sample 0.
struct CAudioFadeOscillator
{
    double c = 1.0;
    double s = 0.0;
    int32_t position = 0;
};

class CAudioFadeCurve
{
public:
    static constexpr int32_t kBlock = 64;
    // Blocks between two exact settings of the phasor.
    static constexpr int32_t kReseedBlocks = 64;
    // Longest fade with a table of its own (128 KB).
    static constexpr int32_t kMaxTable = 16384;

    CAudioFadeCurve() noexcept = default;
    CAudioFadeCurve(const CAudioFadeCurve&) = delete;
    CAudioFadeCurve& operator=(const CAudioFadeCurve&) = delete;
    ~CAudioFadeCurve();

    // Builds the tables for fades of n samples (at least 1); does nothing when n is the current length. The
    // weight table's storage grows only (it may allocate: call it where the graph may); without memory the
    // phasor serves.
    void setLength(int32_t n) noexcept;
    int32_t length() const noexcept { return m_length; }
    bool hasTable() const noexcept { return m_tableReady; }

    // out[i] = (0.5 + c(j)) x previous[i] + (0.5 - c(j)) x current[i] for the next n fade samples j of the
    // oscillator, which advances by n. The first fade sample gives exactly previous[i].
    void mix(const double* previous, const double* current, double* out, int32_t n,
             CAudioFadeOscillator& oscillator) const noexcept;

    // a(j) as mix uses it, for tests.
    double weight(int32_t j) const noexcept;

private:
    void seed(CAudioFadeOscillator& oscillator, int32_t block) const noexcept;
    void mixTable(const double* previous, const double* current, double* out, int32_t n,
                  CAudioFadeOscillator& oscillator) const noexcept;
    void mixPhasor(const double* previous, const double* current, double* out, int32_t n,
                   CAudioFadeOscillator& oscillator) const noexcept;

    int32_t m_length = 0;
    double* m_table = nullptr; // a(j) for j < m_length when m_tableReady
    int32_t m_tableCapacity = 0;
    bool m_tableReady = false;
    double m_halfCos[kBlock] = {}; // 0.5 x cos(r x pi / N)
    double m_halfSin[kBlock] = {}; // 0.5 x sin(r x pi / N)
    double m_stepCos = 1.0;        // cos(64 x pi / N)
    double m_stepSin = 0.0;        // sin(64 x pi / N)
};

} // namespace zek
