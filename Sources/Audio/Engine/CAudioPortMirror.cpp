#include "CAudioPortMirror.h"

#include "CMemPool.h"

#include <algorithm>
#include <new>

namespace zek
{

CAudioPortMirror::~CAudioPortMirror()
{
    drop(m_slots);
    drop(m_made);
    drop(m_former);
}

CAudioPortChannel* CAudioPortMirror::make(int32_t channels) noexcept
{
    // From the system, not the framework's pools: a room lives as long as its node.
    return new (std::nothrow) CAudioPortChannel[size_t(kPorts) * size_t(channels)];
}

void CAudioPortMirror::drop(CAudioPortChannel*& slots) noexcept
{
    delete[] slots;
    slots = nullptr;
}

bool CAudioPortMirror::reserve(int32_t channels) noexcept
{
    const int32_t n = std::clamp(channels, 0, kAudioMaxChannels);
    if (n <= m_room || n <= m_madeRoom)
        return true;
    // On a thread marked real-time (a node made there, such as a configuration a stack never saw, whose
    // making takes memory anyway) only a first room is made, and nothing is freed.
    const bool realtime = poolInRealtime();
    if (realtime && (m_slots || m_made))
        return false;
    if (!realtime)
        drop(m_former);
    CAudioPortChannel* slots = make(n);
    if (!slots)
        return false;
    if (m_slots && m_read)
    {
        // Read by the modules and the blocks until the next layout, which takes the new room.
        drop(m_made);
        m_made = slots;
        m_madeRoom = n;
        return true;
    }
    drop(m_slots);
    m_slots = slots;
    m_room = n;
    return true;
}

int32_t CAudioPortMirror::prepare(int32_t channels) noexcept
{
    const int32_t n = std::clamp(channels, 0, kAudioMaxChannels);
    const bool realtime = poolInRealtime();
    if (m_made)
    {
        // Nothing is freed on the audio thread: the former room waits for the next reserve (none waits now,
        // reserve freed it before making this one).
        m_former = m_slots;
        m_slots = m_made;
        m_room = m_madeRoom;
        m_made = nullptr;
        m_madeRoom = 0;
    }
    if (!realtime)
        drop(m_former);
    if (n > m_room)
    {
        // Off the audio thread the room is made as the layout needs. On it, a layout the set-up did not
        // allow (reported as an unsized layout) gets its room all the same, as a channel beyond the room
        // would go silent; the former room waits for the next reserve.
        if (CAudioPortChannel* slots = make(n))
        {
            if (realtime)
            {
                drop(m_former);
                m_former = m_slots;
            }
            else
                drop(m_slots);
            m_slots = slots;
            m_room = n;
        }
    }
    m_read = 1;
    return std::min(n, m_room);
}

} // namespace zek
