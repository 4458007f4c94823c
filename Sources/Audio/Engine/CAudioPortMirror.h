// The slots a node mirrors its input ports 0 and 1 into (id, group, latency and the block's buffer), with
// room on each port for the channels the node is set up to carry rather than for the most a port can hold.
//
// The room is made off the audio thread: when the node is made, for the channels the set-up allows (which
// the process context carries), or by reserve at a set-up, or by a layout mirrored on a thread not marked
// real-time (a graph built and run without a set-up). A larger room reserved while the old one is read is
// taken at the next layout (which points every reader anew), on whatever thread; the old one is freed at the
// next reserve, off the audio thread, or with the mirror. Only a layout the set-up did not allow makes
// room on the audio thread.
#pragma once

#include "CAudioModuleHost.h"

#include <cstdint>

namespace zek
{

class CAudioPortMirror
{
public:
    static constexpr int32_t kPorts = 2;

    CAudioPortMirror() noexcept = default;
    CAudioPortMirror(const CAudioPortMirror&) = delete;
    CAudioPortMirror& operator=(const CAudioPortMirror&) = delete;
    ~CAudioPortMirror();

    // When the node is made or set up, no block running: room for `channels` on each port (at most
    // kAudioMaxChannels). On a thread marked real-time (a node made there) only a first room is made and
    // nothing is freed. False when memory is short or the room cannot be made there; the room stays as it
    // was.
    bool reserve(int32_t channels) noexcept;
    // At a new layout, before its slots are written: the room reserved ahead is taken, and room for
    // `channels` made when short. Returns the channels that fit on each port (fewer only when memory is
    // short); the slots of the former room are not to be read any more.
    int32_t prepare(int32_t channels) noexcept;

    // Room on each port, in channels.
    int32_t room() const noexcept { return m_room; }
    // Port p's slots (p 0 or 1); without room, one empty slot that is never written.
    CAudioPortChannel* slots(int32_t p) noexcept { return m_room > 0 ? m_slots + p * m_room : &m_none; }
    const CAudioPortChannel* slots(int32_t p) const noexcept
    {
        return m_room > 0 ? m_slots + p * m_room : &m_none;
    }

private:
    // Empty slots for both ports; null when memory is short.
    static CAudioPortChannel* make(int32_t channels) noexcept;
    static void drop(CAudioPortChannel*& slots) noexcept;

    CAudioPortChannel* m_slots = nullptr; // port 0's room, then port 1's
    int32_t m_room = 0;
    int32_t m_madeRoom = 0;
    uint8_t m_read = 0;                    // a layout was mirrored into m_slots
    CAudioPortChannel* m_made = nullptr;   // reserved while m_slots was read: taken at the next layout
    CAudioPortChannel* m_former = nullptr; // left at a layout on the audio thread: freed at the next reserve
    CAudioPortChannel m_none{};
};

} // namespace zek
