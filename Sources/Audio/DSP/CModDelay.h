// The delay module and the uniformer's shared base: modules that run their channel through one engine
// delay line (CDSPModDelay), whose every change of delay crossfades between the old and the new read
// position so that it never clicks.
//
// CModDelayModule delays each channel by a time, a number of samples or a distance in air. A definition
// may give it a latency budget ("latency", in seconds with "is-latency-seconds", else in samples) that it
// reports to the host on top of its input latency: the line then runs at budget + delay (or budget - delay
// without "is-latency-positive"), so the user's delay may be negative within the budget while the reported
// latency never moves. "is-comp-input" starts a fresh line from its first input sample instead of silence,
// so a constant input gives no step at the start.
//
// The line's ring holds, from each set-up of the line on, the longest delay any values within the bound
// parameters' ranges give at the rate (a parameter held at its definition's default counts as its value),
// when that is at most kMaxReservedSeconds: a state or an edit that lengthens the delay then reads blocks the
// set-up took (CAudioProcessBase::takeRingBlocks) and takes none on the audio thread. A longer range grows
// the ring as the delay needs it.
//
// Bounds: the budget is 0..12 s, the delay before the budget -12..12 s, "trans-time" 0.0001..1 s and
// "block-size" 64..32768; a total below 0 delays by 0. NaN reads as the fallback, infinities land on the
// bounds (CAudioParamReader.h).
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CAudioModule.h"
#include "CDSPModDelay.h"

namespace zek
{

// A module with one delay line: its process, reset and the line's release on destruction.
class CDelayLineModule : public CAudioModule
{
public:
    static constexpr bool kHoldsRing = true;
    static constexpr bool kAddsLatency = true; // the delay's budget, the uniformer's padding

    // Empties the line (a pending change of delay takes effect; the line is fresh again).
    void reset() noexcept override;
    // The line's blocks, as reset gives them back.
    void giveBackBuffers() noexcept override { m_line.reset(); }
    // The line's blocks up to its present length.
    void takeRingBlocks() noexcept override { m_line.takeAllBlocks(); }
    // Output 0 := the input through the line, in a new pool buffer. Without a block or an input it passes
    // its inputs on; with the pool exhausted it passes the input undelayed rather than drop the channel.
    double* process() noexcept override;

    const CDSPModDelay& line() const noexcept { return m_line; }

protected:
    CDSPModDelay m_line;
};

class CModDelayModule : public CDelayLineModule
{
public:
    enum Param : int32_t
    {
        kTime = 0,      // seconds (a distance in meters or feet / 1000 in the distance modes)
        kSamples = 1,   // samples, added to the time
        kTransTime = 2, // crossfade length, seconds
        kBlockSize = 3, // the line's block size, samples
        kTimeMode = 4,  // 0 Msec, 1 Meter, 2 Foot
        kParamCount = 5,
    };
    enum TimeMode : int32_t
    {
        kMsec = 0,
        kMeter = 1,
        kFoot = 2,
    };

    static constexpr double kMaxSeconds = 12.0;
    // The longest delay range whose ring is kept whole from the set-up on.
    static constexpr double kMaxReservedSeconds = 1.0;
    // Seconds of delay per stored unit: 1000 / 340.29 (meters, sound at 340.29 m/s) and the feet factor as
    // the product has always used it.
    static constexpr double kMeterSeconds = 2.9386699579770195;
    static constexpr double kFootSeconds = 0.8957066095086422;

    // The line's delay in samples for these settings at a positive sample rate: the time (scaled by the
    // mode's factor) plus the sample count, at most 12 s, rounded; with a budget, budget plus or minus
    // that; never below 0.
    static int32_t delaySamples(double time, int32_t mode, double samples, double sampleRate, int32_t budget,
                                bool positive) noexcept;

    // Reads "latency", "is-latency-seconds", "is-latency-positive" and "is-comp-input".
    void init() noexcept override;
    // A full update or a new "trans-time" or "block-size" sets the line up afresh (empty) and reports
    // budget + input latency; then, and on a new "time", "samples" or "time-mode", the line heads for the
    // new delay (a crossfade, or at once while the line is fresh).
    void update() noexcept override;
    void regModuleParams() noexcept override;

    // The budget in samples as of the last set-up.
    int32_t latencySamples() const noexcept { return m_latencySamples; }

private:
    double rate() const noexcept;
    // The longest delay, in samples at the rate, that any values within the bound parameters' ranges give.
    int32_t longestDelay() const noexcept;
    void configureLine() noexcept;
    void applyDelay() noexcept;

    CAudioModuleParamSlot m_params[kParamCount];
    int32_t m_latencySampleForm = 0;
    double m_latencySecondForm = 0.0;
    bool m_latencyInSeconds = false;
    bool m_latencyPositive = false;
    bool m_compensatedInput = false;
    int32_t m_latencySamples = 0;
};

} // namespace zek
