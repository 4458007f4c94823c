/*
 * Answers the host's bus queries in two layers: the audio or event override writes the channel
 * count, then Bus::getInfo adds the name, type and flags.
 */
#include "Vst/Bus.h"

#include "Base/UString.h"

namespace Steinberg::Vst
{

Bus::Bus(const TChar* busName, BusType type, uint32 busFlags) : busType(type), flags(busFlags)
{
    strncpy16(name, busName, 128);
    // A bus flagged kDefaultActive starts active. The flags are not rewritten by setActive, so
    // getInfo keeps reporting the default.
    active = (flags & BusInfo::kDefaultActive) != 0;
}

void Bus::setName(const TChar* newName)
{
    strncpy16(name, newName, 128);
}

bool Bus::getInfo(BusInfo& info) const
{
    strncpy16(info.name, name, 128);
    info.busType = busType;
    info.flags = flags;
    return true;
}

AudioBus::AudioBus(const TChar* busName, BusType type, uint32 busFlags, SpeakerArrangement speakers)
    : Bus(busName, type, busFlags), arrangement(speakers)
{
}

bool AudioBus::getInfo(BusInfo& info) const
{
    // Derived from the arrangement on each call, so a setArrangement shows at once.
    info.channelCount = SpeakerArr::getChannelCount(arrangement);
    return Bus::getInfo(info);
}

EventBus::EventBus(const TChar* busName, BusType type, uint32 busFlags, int32 channels)
    : Bus(busName, type, busFlags), channelCount(channels)
{
}

bool EventBus::getInfo(BusInfo& info) const
{
    info.channelCount = channelCount;
    return Bus::getInfo(info);
}

Bus* BusList::at(int32 index) const
{
    // The sign is checked before the cast because -1 would become a huge size_t.
    if (index < 0 || index >= size())
    {
        return nullptr;
    }
    return buses[static_cast<size_t>(index)].get();
}

} // namespace Steinberg::Vst
