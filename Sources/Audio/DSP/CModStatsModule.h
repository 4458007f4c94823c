// The base of the meter modules: it cuts the signal into frames of a fixed number of samples (from a frame
// rate), lets its family accumulate statistics over each stretch of samples, and at every frame end posts one
// meter record through the instance's visualisation collector. Meters publish no audio: their families set
// the output count to 0.
//
// The frame rate is the definition's "fps" text when it has one (fixed), else the audio environment's
// visualisation frame rate, taken over again at every frame end. A rate that is no usable number (0,
// negative, not finite, or no number at all) counts as 30 frames per second, and a frame lasts 32 to 2^30
// samples (an even count), so no rate can stall the process loop or overflow a sample count.
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass); records are posted through the collector's audio-thread side
// (CAudioVizCollector.h).
#pragma once

#include "CAudioModule.h"
#include "CAudioVizCollector.h"

namespace zek
{

class CModStatsModule : public CAudioModule
{
public:
    static constexpr double kDefaultFps = 30.0;
    static constexpr int32_t kMinPeriod = 32;
    static constexpr int32_t kMaxPeriod = 1 << 30;

    // Reads the frame rate, looks up the visualisation source (the process name) and leaves the module
    // unconfigured until its family's first full update.
    void init() noexcept override;
    // Restarts framing and statistics (nothing before the first full update): period from the sample rate
    // and the frame rate, the time from the audio environment, then updateStats.
    void reset() noexcept override;
    // Accumulates the block frame by frame and posts a record at every frame end; outputs nothing. Measures
    // nothing while nobody listens to its visualisation source, and restarts (reset) when someone does.
    double* process() noexcept override;
    // Nothing is read while nobody listens: the meter starts afresh when someone does.
    bool readsInput(int32_t port) const noexcept override;

    // Samples per frame for a sample rate and a frame rate: sample rate / fps rounded, made even, within
    // kMinPeriod..kMaxPeriod; an unusable fps counts as kDefaultFps.
    static int32_t framePeriod(double sampleRate, double fps) noexcept;
    // The frame rate a text gives (kDefaultFps when it is no usable number).
    static double fpsFromText(const CString& text) noexcept;
    static double usableFps(double fps) noexcept;

    double fps() const noexcept { return m_fps; }
    bool fixedFps() const noexcept { return m_fixedFps; }
    int32_t period() const noexcept { return m_period; }
    int32_t countdown() const noexcept { return m_countdown; }
    double time() const noexcept { return m_time; }
    bool configured() const noexcept { return m_configured; }

protected:
    // Family hooks. updateStats recomputes the family's coefficients from its parameters and resets its
    // statistics; accumulate works through segmentLength samples of the inputs from segmentOffset;
    // createVizData fills the record's two values from the statistics at a frame end; statsFinite tells
    // whether the statistics can still be trusted (a NaN or an infinity in them starts them afresh).
    virtual void updateStats() noexcept = 0;
    virtual void accumulate() noexcept = 0;
    virtual void createVizData(CAudioVizMeterValues& record) noexcept = 0;
    virtual bool statsFinite() const noexcept = 0;

    // A family's full update: configured, no outputs, reset.
    void configure() noexcept;
    // The module's sample rate where a rate is needed for arithmetic: 1.0 when it is not a positive finite
    // number (before the first layout, or from a hostile host).
    double rate() const noexcept;

    int32_t m_segmentLength = 0;
    int32_t m_segmentOffset = 0;

private:
    void endFrame() noexcept;

    double m_fps = kDefaultFps;
    bool m_fixedFps = false;
    CVizSource* m_vizSource = nullptr;
    double m_time = 0.0;
    bool m_configured = false;
    bool m_unheard = false; // the last block had no listener
    int32_t m_period = kMinPeriod;
    int32_t m_countdown = kMinPeriod;
};

} // namespace zek
