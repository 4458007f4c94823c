// Console lines from threads that may not print: the audio thread formats a line into a fixed slot of a
// lock-free queue, and the main thread (the instances' replay timer ticks) or the module's unload drains the
// queue into CConsole::print, which locks and may write a file. A line that tells of something the user
// hears (a refusal or a failure that changes the sound) is queued as a notice: the drain also hands it to the
// notice sink, which an open editor installs, so that it reaches the user where a release build has no log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zek
{

// Where drained notices go besides the log (the editor's message window). Implemented above this room, by
// whoever shows them; called on the draining thread (the main thread).
class CConsoleNoticeSink
{
public:
    virtual ~CConsoleNoticeSink() = default;
    virtual void showNotice(const char* text) noexcept = 0;
};

// A bounded multi-producer, single-consumer queue of text lines. Several instances of a plug-in may run on
// several audio threads at once, so pushes may race each other; draining happens on one thread at a time
// (the drainer takes no lock of its own: callers serialise, as the main thread does by being one thread).
// Pushing never allocates, never blocks and never calls the system: a full queue drops the line and counts
// it, and the next drain reports how many were lost.
class CConsoleQueue
{
public:
    static constexpr size_t kLineBytes = 256;  // longer lines are cut
    static constexpr uint32_t kCapacity = 128; // a power of two

    constexpr CConsoleQueue() noexcept = default;
    CConsoleQueue(const CConsoleQueue&) = delete;
    CConsoleQueue& operator=(const CConsoleQueue&) = delete;

    // Copies a line into the queue, a notice when notice is set. False when the queue is full (the line is
    // dropped and counted).
    bool push(const char* text, bool notice = false) noexcept;
    // Formats a line (printf conversions, locale-independent, see CTextFormat.h) and pushes it.
    bool pushLine(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

    // Prints every queued line, oldest first, with CConsole::print (newline added), and hands each notice to
    // notices (when not null) after printing it; then one line "%u console lines dropped." when lines were
    // lost since the last drain. Returns the number of lines printed from the queue.
    int drain(CConsoleNoticeSink* notices = nullptr);

    // Lines lost because the queue was full, since construction.
    uint64_t droppedTotal() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    // A slot's sequence tells whose turn it is, per lap of the ring (lap = position / kCapacity): 2 x lap
    // while free for that lap's producer, 2 x lap + 1 once written and waiting for the consumer. Zero, the
    // constant-initialised value, is "free for lap 0". Positions are 64-bit and never wrap in practice.
    struct Slot
    {
        std::atomic<uint64_t> sequence{0};
        bool notice = false;
        char text[kLineBytes] = {};
    };

    Slot m_slots[kCapacity];
    std::atomic<uint64_t> m_head{0}; // next position to claim (producers)
    uint64_t m_tail = 0;             // next position to read (consumer only)
    std::atomic<uint64_t> m_dropped{0};
    uint64_t m_droppedReported = 0; // consumer only
};

// The process-wide queue for lines printed on audio threads (constant-initialised: usable at any time).
CConsoleQueue& audioConsoleQueue() noexcept;

// Shorthand: formats a line into the audio console queue.
void printAudioLine(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
// The same as a notice: a refusal or failure the user hears, shown by an open editor as well as logged.
void printAudioNotice(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// The process-wide notice sink (null: none; the notices are only logged). Set on the main thread; the sink
// must outlive its installation.
void setAudioNoticeSink(CConsoleNoticeSink* sink) noexcept;
// Main thread: drains the audio console queue into the log, its notices also into the installed sink.
int drainAudioConsole();

} // namespace zek
