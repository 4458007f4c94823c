#include "CAudioChannelEnv.h"

#include "CAudioBufferPool.h"
#include "CAudioProcessBase.h"
#include "CMemPool.h"

namespace zek
{

void* CAudioChannelEnv::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioChannelEnv::operator delete(void* block) noexcept
{
    poolFree(block);
}

CAudioChannelEnv::CAudioChannelEnv(uint32_t sel, uint32_t* counter) noexcept
    : selector(sel), changeCounter(counter)
{
    for (CAudioChannelDesc& d : channels)
        d = CAudioChannelDesc{0, 0, 0, 0, nullptr, nullptr};
    for (CAudioChannelDesc*& t : table)
        t = nullptr;
}

CAudioChannelEnv::~CAudioChannelEnv()
{
    for (CAudioChannelDesc& d : channels)
    {
        CAudioBufferPool::releaseRef(&d.buffer);
        d.buffer = nullptr;
    }
    for (CAudioLinkCompensation* record : compensation)
        delete record;
}

void CAudioChannelEnv::recycle(uint32_t sel, uint32_t* counter) noexcept
{
    for (CAudioChannelDesc& d : channels)
    {
        CAudioBufferPool::releaseRef(&d.buffer);
        d = CAudioChannelDesc{0, 0, 0, 0, nullptr, nullptr};
    }
    for (CAudioChannelDesc*& t : table)
        t = nullptr;
    selector = sel;
    changeCounter = counter;
    graphVersion = nullptr;
    sampleRate = 1.0;
    channelCount = 0;
    blockLength = 0;
}

void CAudioChannelEnv::setLayout(const CAudioLayoutEntry* entries, int32_t count, double rate) noexcept
{
    if (count < 0)
        count = 0;
    if (count > kMaxChannels)
        count = kMaxChannels;
    bool same = rate == sampleRate && count == channelCount;
    for (int32_t i = 0; same && i < count; ++i)
    {
        const CAudioLayoutEntry& e = entries[i];
        const CAudioChannelDesc& d = channels[i];
        same = uint32_t(e.id & 15) == d.channel && (e.id >> 4) == d.outputPort && e.group == d.group &&
               e.latency == d.latency;
    }
    if (same)
        return;
    ++*changeCounter;
    if (graphVersion)
        ++*graphVersion;
    sampleRate = rate;
    channelCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        const CAudioLayoutEntry& e = entries[i];
        CAudioChannelDesc& d = channels[i];
        d.channel = uint32_t(e.id & 15);
        d.outputPort = e.id >> 4;
        d.group = e.group;
        d.latency = e.latency;
        if (e.id >= 0 && e.id < kMaxChannels)
            table[e.id] = &d;
    }
}

} // namespace zek
