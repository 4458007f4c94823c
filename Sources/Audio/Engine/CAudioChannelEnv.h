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

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // A new environment: sample rate 1.0 and no channels, so that any first layout counts as a change.
    CAudioChannelEnv(uint32_t selector, uint32_t* changeCounter) noexcept;
    CAudioChannelEnv(const CAudioChannelEnv&) = delete;
    CAudioChannelEnv& operator=(const CAudioChannelEnv&) = delete;
    // Releases buffers still held in the slots and destroys the compensation records.
    ~CAudioChannelEnv();
    // Back to a new environment's state for another link (its buffers released, no layout).
    void recycle(uint32_t selector, uint32_t* changeCounter) noexcept;

    // Takes the producer's layout. Raises the consumer's change counter once when the rate, the count or
    // any entry's channel, output port, group or latency differs (exact comparison), else changes nothing;
    // the graph version goes up with the counter.
    // Counts above 32 are cut to 32; entries whose id lies outside 0..31 get no channel table slot.
    void setLayout(const CAudioLayoutEntry* entries, int32_t count, double sampleRate) noexcept;

    // Producer side: puts a buffer into the slot of channel id, taking over one reference. A buffer the
    // slot still holds (its consumer did not run) is released first, so that nothing leaks.
    void publish(int32_t id, double* buffer) noexcept
    {
        CAudioChannelDesc* d = id >= 0 && id < kMaxChannels ? table[id] : nullptr;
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
    uint32_t blockLength = 0; // beside the first slots: a block writes both
    CAudioChannelDesc channels[kMaxChannels];
    CAudioChannelDesc* table[kMaxChannels]; // by channel id; meaningful for ids of the current layout
    // Owned: one per channel the consumer delays; room for a stereo pair and its sidechain inline, so that a
    // link a switch brings in holds its records without growing the list.
    CArray<CAudioLinkCompensation*, 4> compensation;
};

} // namespace zek
