// The raised-cosine curve of the terminals' crossfades, evaluated fast and exactly enough on the audio
// thread.
//
// Over a fade of N samples the outgoing instance weighs a(j) = 0.5 + c(j) and the incoming one 1 - a(j) at
// fade sample j, with c(j) = 0.5 x cos(pi x j / N). A two-term recurrence would cost one multiply a sample
// but drifts off the cosine by about 1e-12 over a few hundred samples, and a libm call a sample is far too
// slow.
//
// Fades up to kMaxTable samples (0.17 s at 96 kHz) read a table of a(j) found by setLength, which the
// terminal calls when its input, and with it the fade length, changes. Tables are shared by length across
// the process and kept for its life: the first curve of a length builds its table (a system allocation),
// every later one finds it without a lock or an allocation; so a terminal that first joins the graph long
// after processing started (a path switched in), or that a set-up's pass left at the rate before, reads a
// table that the set-up built off the audio thread for each terminal's length at the rate (keepTable). At
// most kSharedTables lengths are kept. The mix is then as cheap as any weighted sum of two buffers. Longer
// fades (or a table that could not be allocated) use j = 64q
// + r: a small fixed table of the 64 angles r x pi / N turns into c(j) = C_q x cos_r - S_q x sin_r, where
// (C_q, S_q) = (cos, sin)(64q x pi / N) is a phasor that each output carries through the fade. The phasor
// advances by one complex rotation per 64 samples and is set afresh from libm every 64 rotations, so its
// error never grows past a few dozen rounding steps (below 1e-14 of full scale). Both inner loops have no
// dependency from sample to sample and vectorise.
#pragma once

#include "CSpinLock.h"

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
    // Longest fade with a table (128 KB).
    static constexpr int32_t kMaxTable = 16384;
    // Fade lengths whose tables are kept (a few per sample rate in use).
    static constexpr int32_t kSharedTables = 64;

    CAudioFadeCurve() noexcept = default;
    CAudioFadeCurve(const CAudioFadeCurve&) = delete;
    CAudioFadeCurve& operator=(const CAudioFadeCurve&) = delete;
    ~CAudioFadeCurve() = default;

    // Sets up fades of n samples (at least 1); does nothing when n is the current length. The weight table
    // of a length not seen before in the process is built here (it allocates: call it where the graph may);
    // without memory, beyond kSharedTables lengths, or while another thread enters a table (the audio thread
    // never waits for that), the phasor serves.
    void setLength(int32_t n) noexcept;
    // Off the audio thread: builds the shared table of fades of n samples now, if it has none, so that a
    // curve set to that length later (a block's) finds it.
    static void keepTable(int32_t n) noexcept;
    // The lock under which new tables join the shared ones (tests hold it to see a curve go on without it).
    static CSpinLock& tableLock() noexcept;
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

    // The shared table of a(j), j < n: found, or built and kept; null without memory or room.
    static const double* sharedTable(int32_t n) noexcept;

    int32_t m_length = 0;
    const double* m_table = nullptr; // a(j) for j < m_length when m_tableReady (shared, never freed)
    bool m_tableReady = false;
    double m_halfCos[kBlock] = {}; // 0.5 x cos(r x pi / N)
    double m_halfSin[kBlock] = {}; // 0.5 x sin(r x pi / N)
    double m_stepCos = 1.0;        // cos(64 x pi / N)
    double m_stepSin = 0.0;        // sin(64 x pi / N)
};

} // namespace zek
