// The latency uniformer: makes the latency the plug-in reports one fixed number of samples per supported
// sample rate, whatever the latency of the processing in front of it. The definition's table (CLatencyDef)
// gives the latency L of the first row whose rate is at least the sample rate (rounded); the module pads the
// signal by L - input latency and reports L on its outputs.
//
// - No row (a rate above every table rate, an empty table, or no table): "Unsupported sample rate %f in
//   LatencyUniformer", no padding, the input latency reported.
// - Input latency above L: "Too high latency %i at sample rate %f in LatencyUniformer", no padding, and L is
//   still reported: the host sees a latency that never moves.
//
// The padding is the engine's delay line (CDSPModDelay: 512-sample blocks, a crossfade of 15 ms at the sample
// rate, compensated input off), set up afresh on every full update and set to addedDelay() while still
// fresh, so the padding applies at once and starts from silence. Since the padding never changes on a line
// that has history, a short padding (up to kShortPadding samples) needs no more history than itself: it
// runs through the last samples alone, kept in the module, and the line's ring is never read. The ring holds
// the row's whole latency (the padding of an input without latency) whatever the padding is, so that an
// update that lengthens it (a stage with latency switched out in front) takes back the blocks the line gave
// the pool, and a set-up takes them all ahead (CAudioProcessBase::takeRingBlocks).
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CModDelay.h"

namespace zek
{

class CLatencyDef;

class CModLatencyUniformerModule : public CDelayLineModule
{
public:
    static constexpr int32_t kLineBlockSize = 512;
    static constexpr double kCrossfadeSeconds = 0.015;
    static constexpr int32_t kShortPadding = 64;

    struct Plan
    {
        bool supported = false;    // a table row applies
        bool tooHigh = false;      // the input latency exceeds the row's latency
        int32_t addedDelay = 0;    // samples of padding
        int32_t outputLatency = 0; // what the outputs report
    };

    // The row choice for a table (null: none), a sample rate and an input latency. A rate that is not a
    // positive finite number is unsupported.
    static Plan plan(const CLatencyDef* table, double sampleRate, int32_t inputLatency) noexcept;

    // The definition's latency table, when the definition carries one.
    void init() noexcept override;
    // Only on a full update (creation, layout or rate change): plan, console line, the line set up and
    // padded, output latencies.
    void update() noexcept override;
    // A short padding through the kept samples, a longer one through the line (CDelayLineModule).
    double* process() noexcept override;
    // Empties the line and the kept samples.
    void reset() noexcept override;

    const Plan& currentPlan() const noexcept { return m_plan; }
    int32_t addedDelay() const noexcept { return m_plan.addedDelay; }

private:
    // The short padding: the last addedDelay() input samples, oldest first.
    void padShort(const double* in, double* out, int32_t n) noexcept;

    const CLatencyDef* m_table = nullptr;
    Plan m_plan;
    double m_tail[kShortPadding] = {};
};

} // namespace zek
