/*
 * Passes text lines from threads that must not block to one drainer through a ring of 128 slots. A
 * producer claims a position by advancing m_head, fills that slot and publishes it through the
 * slot's sequence number. The drainer follows with m_tail, prints each published slot and then
 * frees it for the next lap. The free functions at the end work on one global queue and an
 * atomically held notice sink.
 */
#include "CConsoleQueue.h"

#include "CConsole.h"
#include "CTextFormat.h"

#include <cstdarg>
#include <cstring>

namespace zek
{

namespace
{

constexpr uint64_t kMask = CConsoleQueue::kCapacity - 1;
static_assert((CConsoleQueue::kCapacity & kMask) == 0, "the capacity must be a power of two");

CConsoleQueue g_audioConsoleQueue;
std::atomic<CConsoleNoticeSink*> g_noticeSink{nullptr};

} // namespace

bool CConsoleQueue::push(const char* text, bool notice) noexcept
{
    uint64_t position = m_head.load(std::memory_order_relaxed);
    Slot* slot;
    for (;;)
    {
        slot = &m_slots[position & kMask];
        // Position 130 is slot 2 on lap 1, so it needs sequence 2. A 1 there means lap 0's line is
        // still unread, and a 3 means another producer has already filled the slot.
        const uint64_t free = 2 * (position / kCapacity);
        const uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        if (sequence == free)
        {
            // Relaxed order is enough because m_head only hands out positions; the contents are
            // published by the sequence. A failed exchange reloads position, so the slot is worked
            // out anew.
            if (m_head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (sequence < free)
        {
            // The slot still holds the previous lap's line: the ring is full.
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            // Another producer took this position first.
            position = m_head.load(std::memory_order_relaxed);
        }
    }
    const size_t length = text ? strnlen(text, kLineBytes - 1) : 0;
    if (length)
        std::memcpy(slot->text, text, length);
    slot->text[length] = 0;
    slot->notice = notice;
    // Must stay the last store: its release makes text and notice visible to the drainer. Until
    // then the drainer stops at this slot, even if later ones are ready.
    slot->sequence.store(2 * (position / kCapacity) + 1, std::memory_order_release);
    return true;
}

bool CConsoleQueue::pushLine(const char* format, ...) noexcept
{
    // Formatting is done on the stack before a slot is claimed, so a claimed slot is held up only
    // by a short copy.
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    formatTextV(line, sizeof line, format, args);
    va_end(args);
    return push(line);
}

int CConsoleQueue::drain(CConsoleNoticeSink* notices)
{
    int printed = 0;
    for (;;)
    {
        Slot& slot = m_slots[m_tail & kMask];
        const uint64_t lap = m_tail / kCapacity;
        if (slot.sequence.load(std::memory_order_acquire) != 2 * lap + 1)
            break; // empty, or its producer is still writing: the next drain takes it
        CConsole::print(slot.text, true);
        if (slot.notice && notices)
            notices->showNotice(slot.text);
        // Comes after both calls, since they read the text in place and a producer may overwrite
        // it from here on. Slot 2 goes from 1 to 2, which is what position 130 waits for.
        slot.sequence.store(2 * (lap + 1), std::memory_order_release);
        ++m_tail;
        ++printed;
    }
    // The total only grows, so the difference is what is new: 5 dropped with 3 already reported
    // prints 2.
    const uint64_t dropped = m_dropped.load(std::memory_order_relaxed);
    if (dropped != m_droppedReported)
    {
        CConsole::printLine("%llu console lines dropped.",
                            static_cast<unsigned long long>(dropped - m_droppedReported));
        m_droppedReported = dropped;
    }
    return printed;
}

CConsoleQueue& audioConsoleQueue() noexcept
{
    return g_audioConsoleQueue;
}

void printAudioLine(const char* format, ...) noexcept
{
    char line[CConsoleQueue::kLineBytes];
    va_list args;
    va_start(args, format);
    formatTextV(line, sizeof line, format, args);
    va_end(args);
    g_audioConsoleQueue.push(line);
}

void printAudioNotice(const char* format, ...) noexcept
{
    char line[CConsoleQueue::kLineBytes];
    va_list args;
    va_start(args, format);
    formatTextV(line, sizeof line, format, args);
    va_end(args);
    g_audioConsoleQueue.push(line, true);
}

void setAudioNoticeSink(CConsoleNoticeSink* sink) noexcept
{
    g_noticeSink.store(sink, std::memory_order_release);
}

int drainAudioConsole()
{
    // The sink is loaded once per drain, so one that is replaced meanwhile must stay alive until
    // this drain returns.
    return g_audioConsoleQueue.drain(g_noticeSink.load(std::memory_order_acquire));
}

} // namespace zek
