// Channel environments: the contract between a producer and one input port of a consumer in the process
// graph. The producer writes the channel layout and, block by block, the buffers; the consumer reads them.
//
// A channel is named by its id = output port x 16 + channel (0..31): channel 0..15 of the producer's output
// port 0 or 1. Used only by the thread that runs the graph.
#pragma once

#include "CArray.h"
#include "CAudioBufferPool.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

struct CAudioLinkCompensation;

// One channel of an environment or of a consumer's input port. 32 bytes.
struct CAudioChannelDesc
{
    uint32_t channel;        // 0..15; in an input port, 0xFFFFFFFF marks an unused slot
    int32_t group;           // the plug-in channel group the channel belongs to
    int32_t latency;         // samples accumulated from the plug-in input up to here
    int32_t outputPort;      // id >> 4; in an input port, the number of sources merged into the channel
    CAudioChannelDesc* link; // input ports: next channel of the merge list
    double* buffer;          // this block's samples (a pool buffer); the slot holds one reference
};
static_assert(sizeof(CAudioChannelDesc) == 32);

// One entry of a layout handed to setLayout; a process keeps its output layout in this form.
struct CAudioLayoutEntry
{
    int32_t id;
    int32_t group;
    int32_t latency;
    uint8_t reserved[20];
};
static_assert(sizeof(CAudioLayoutEntry) == 32);

class CAudioChannelEnv
{
public:
    static constexpr int kMaxChannels = 32;
    // The slots an environment holds within itself: a stereo pair and its sidechain. A layout of more takes
    // slots of the environment's own (reserve).
    static constexpr int kInlineChannels = 4;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // A new environment: sample rate 1.0 and no channels, so that any first layout counts as a change.
    CAudioChannelEnv(uint32_t selector, uint32_t* changeCounter) noexcept;
    CAudioChannelEnv(const CAudioChannelEnv&) = delete;
    CAudioChannelEnv& operator=(const CAudioChannelEnv&) = delete;
    // Releases buffers still held in the slots and destroys the compensation records.
    ~CAudioChannelEnv();
    // Back to a new environment's state for another link (its buffers released, no layout); the room stays.
    void recycle(uint32_t selector, uint32_t* changeCounter) noexcept;
    // Off the audio thread, no block running: room for a layout of `channels` entries (at most
    // kMaxChannels). Slots that move raise the consumer's change counter (and the graph version), as a new
    // layout does. False when memory is short; the room then stays as it was.
    bool reserve(int32_t channels) noexcept;
    // The slots the environment has room for.
    int32_t room() const noexcept { return m_room; }

    // Takes the producer's layout. Raises the consumer's change counter once when the rate, the count or
    // any entry's channel, output port, group or latency differs (exact comparison), else changes nothing;
    // the graph version goes up with the counter.
    // Counts above 32 are cut to 32; entries whose id lies outside 0..31 get no look-up by id. A layout
    // beyond the room makes room for it (the slots move; the consumer's change counter tells its readers),
    // cut to the room when memory is short.
    void setLayout(const CAudioLayoutEntry* entries, int32_t count, double sampleRate) noexcept;

    // The slot of channel id (output port x 16 + channel) as the latest layout holding that id placed it;
    // null for an id no layout placed. Meaningful for ids of the current layout.
    CAudioChannelDesc* find(int32_t id) const noexcept
    {
        const uint32_t slot = uint32_t(id) < uint32_t(kMaxChannels) ? m_slotOf[id] : 0u;
        return slot ? channels + (slot - 1) : nullptr;
    }

    // Producer side: puts a buffer into the slot of channel id, taking over one reference. A buffer the
    // slot still holds (its consumer did not run) is released first, so that nothing leaks.
    void publish(int32_t id, double* buffer) noexcept
    {
        CAudioChannelDesc* d = find(id);
        if (!d)
        {
            if (buffer)
                CAudioBufferPool::release(buffer);
            return;
        }
        if (d->buffer)
            CAudioBufferPool::release(d->buffer);
        d->buffer = buffer;
    }

    uint32_t selector;                // the producer's output port this link takes
    uint32_t* changeCounter;          // the consumer's input change counter
    uint32_t* graphVersion = nullptr; // the consumer's graph version, raised with the counter; may be null
    double sampleRate = 1.0;
    int32_t channelCount = 0;
    uint32_t blockLength = 0;    // beside the slots' address and the first inline slots: a block writes both
    CAudioChannelDesc* channels; // room() slots: the inline ones, or the environment's own

private:
    // The room of `channels` slots (more than the inline ones), the present slots copied in; null when
    // memory is short.
    CAudioChannelDesc* grow(int32_t channels) noexcept;
    void freeOwnSlots() noexcept;

    CAudioChannelDesc m_inline[kInlineChannels];

public:
    // Owned: one per channel the consumer delays; room for a stereo pair and its sidechain inline, so that a
    // link a switch brings in holds its records without growing the list.
    CArray<CAudioLinkCompensation*, 4> compensation;

private:
    CAudioChannelDesc* m_former = nullptr; // slots left by a layout that grew them in a block: freed off it
    int32_t m_room = kInlineChannels;
    uint8_t m_slotOf[kMaxChannels] = {}; // by channel id: 1 + its slot, 0 for none
};

} // namespace zek
