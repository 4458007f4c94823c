// The harness's audio side: a host's audio thread playing a test signal through one instance's processor in
// blocks of 256 frames at 48 kHz, paced in real time, while the test's thread drives the editor; and the
// recording component handler that forwards every edit it receives to that thread, as a host forwards edits
// to the processor (a parameter point at the start of the next block), and, in echo mode, sets each edited
// value back on the controller (setParamNormalized) as some hosts do.
//
// What the thread rendered is kept (input and output, the last kCapacity frames) and read back by absolute
// frame, counted from the first block; every point the thread handed to a process call is logged with its
// block's first frame.
//
// Threads: start, stop, setSignal, send and the read-backs on the test's thread; the audio thread makes no
// allocation, lock or write of its own after start (its buffers, the point queue and the parameter changes
// are fixed in size), so that a real-time counter sees only the instance's process calls.
#pragma once

#include "HostObjects.h"

#include "Vst/IAudioProcessor.h"
#include "Vst/IComponent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zek::test
{

// The signal the audio thread plays: a sine of one frequency and amplitude in both channels (kSame), with
// the right channel inverted (kOpposite) or a quarter period ahead, its cosine (kQuadrature); or silence.
struct TestSignal
{
    enum class Kind
    {
        kSame,
        kOpposite,
        kQuadrature,
        kSilence,
    };
    Kind kind = Kind::kSame;
    double frequency = 1000.0;
    double amplitude = 0.5;

    // The channel's sample at an absolute frame of the 48 kHz stream.
    double sample(int channel, int64_t frame) const;
};

// Runs on the audio thread at its start and end (a real-time counter marks the thread there).
class HarnessAudioObserver
{
public:
    virtual ~HarnessAudioObserver() = default;
    virtual void audioThreadStarted() = 0;
    virtual void audioThreadEnding() = 0;
};

class HarnessAudio
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 256;
    static constexpr int64_t kCapacity = int64_t(1) << 20; // frames kept (about 21.8 s)

    struct Stereo
    {
        std::vector<double> left;
        std::vector<double> right;
    };
    // A point the thread handed to a process call: the block's first frame, the parameter and its value.
    struct Point
    {
        int64_t frame;
        Steinberg::Vst::ParamID id;
        double value;
    };

    HarnessAudio(Steinberg::Vst::IComponent* component, Steinberg::Vst::IAudioProcessor* processor);
    ~HarnessAudio();
    HarnessAudio(const HarnessAudio&) = delete;
    HarnessAudio& operator=(const HarnessAudio&) = delete;

    // Sets up processing (48 kHz, 256 frames, 32 bits), activates the buses and the instance and starts the
    // thread; false when the instance refuses (nothing runs then). The observer (may be null) is kept.
    // Unpaced, the thread renders as fast as it can (a reference render: start, wait for the frames, stop).
    bool start(const TestSignal& signal, HarnessAudioObserver* observer = nullptr, bool paced = true);
    // Stops the thread, then processing and the instance. Idempotent.
    void stop();
    bool running() const { return m_thread.joinable(); }

    // The signal from the next block on.
    void setSignal(const TestSignal& signal);
    // Queues a point for the next block (the test's thread only); false when the queue is full.
    bool send(Steinberg::Vst::ParamID id, double value);

    // Frames rendered so far; process calls that did not answer kResultOk.
    int64_t framesRendered() const { return m_rendered.load(std::memory_order_acquire); }
    int64_t failedCalls() const { return m_failed.load(std::memory_order_relaxed); }
    // The output (or input) frames [from, from + count); false when they are not rendered yet or no longer
    // kept.
    bool output(int64_t from, int count, Stereo& out) const { return read(m_output, from, count, out); }
    bool input(int64_t from, int count, Stereo& out) const { return read(m_input, from, count, out); }
    // Every point handed to a process call so far, in order.
    std::vector<Point> points() const;
    // The latency the processor reports.
    uint32_t latency() const;

private:
    static constexpr int kQueueSize = 1024;
    static constexpr int kMaxPointLog = 8192;

    class Changes;
    void run();
    bool read(const std::vector<float>& ring, int64_t from, int count, Stereo& out) const;

    Steinberg::Vst::IComponent* m_component;
    Steinberg::Vst::IAudioProcessor* m_processor;
    HarnessAudioObserver* m_observer = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_paced = true;
    std::atomic<int> m_kind{0};
    std::atomic<double> m_frequency{1000.0};
    std::atomic<double> m_amplitude{0.5};
    std::atomic<int64_t> m_rendered{0};
    std::atomic<int64_t> m_failed{0};
    std::vector<float> m_input;  // interleaved L R, kCapacity frames
    std::vector<float> m_output; // interleaved L R, kCapacity frames
    // The point queue: one producer (the test's thread), one consumer (the audio thread).
    struct Queued
    {
        Steinberg::Vst::ParamID id;
        double value;
    };
    std::vector<Queued> m_queue;
    std::atomic<uint32_t> m_queueHead{0};
    std::atomic<uint32_t> m_queueTail{0};
    std::vector<Point> m_pointLog;
    std::atomic<int> m_pointCount{0};
    std::unique_ptr<Changes> m_changes;
    bool m_active = false;
};

// The recording handler (the in-house host's, its calls) with the host's side of each edit: performEdit is
// forwarded to the audio thread while it runs, and set back on the controller in echo mode.
class HarnessHandler : public zek::test::vst3::ComponentHandler
{
public:
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    // As a host that follows the plug-in's program hears it (Ardour 7 does so): at each program-list change
    // it reads, there and then, the controller's value of the parameter flagged as the program change, and
    // the names of the program list. What it read is kept in programsHeard.
    Steinberg::tresult PLUGIN_API notifyProgramListChange(Steinberg::Vst::ProgramListID listId,
                                                          Steinberg::int32 programIndex) override;

    struct ProgramHeard
    {
        double value = -1.0;            // the program parameter's normalized value; -1 without one
        std::vector<std::string> names; // the program list's names, in program order
    };
    std::vector<ProgramHeard> programsHeard;

    // The controller echo mode sets values on (not owned) and the audio thread edits go to (null: none).
    Steinberg::Vst::IEditController* controller = nullptr;
    HarnessAudio* audio = nullptr;
    bool echo = false;
    // The number of edits echoed back so far.
    int echoed = 0;
};

} // namespace zek::test
