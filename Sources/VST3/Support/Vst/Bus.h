// The component's buses: a name, a type, flags and an active state, audio buses with their speaker
// arrangement and event buses with their channel count, kept in one list per media type and direction.
#pragma once

#include "Base/FObject.h"
#include "Vst/IComponent.h"

#include <vector>

namespace Steinberg::Vst
{

class Bus : public FObject
{
public:
    Bus(const TChar* name, BusType busType, uint32 flags);

    ZEK_VST3_OBJ_METHODS(Bus, FObject)

    bool isActive() const { return active; }
    void setActive(bool state) { active = state; }
    const TChar* getName() const { return name; }
    void setName(const TChar* newName);

    // Fills the name, bus type, flags and channel count; the list fills media type and direction.
    virtual bool getInfo(BusInfo& info) const;

protected:
    String128 name;
    BusType busType;
    uint32 flags;
    bool active = false;
};

class AudioBus : public Bus
{
public:
    AudioBus(const TChar* name, BusType busType, uint32 flags, SpeakerArrangement arrangement);

    ZEK_VST3_OBJ_METHODS(AudioBus, Bus)

    SpeakerArrangement getArrangement() const { return arrangement; }
    void setArrangement(SpeakerArrangement value) { arrangement = value; }

    bool getInfo(BusInfo& info) const override;

private:
    SpeakerArrangement arrangement;
};

class EventBus : public Bus
{
public:
    EventBus(const TChar* name, BusType busType, uint32 flags, int32 channelCount);

    ZEK_VST3_OBJ_METHODS(EventBus, Bus)

    bool getInfo(BusInfo& info) const override;

private:
    int32 channelCount;
};

// The buses of one media type and direction, in index order; owns one reference to each.
class BusList
{
public:
    BusList(MediaType type, BusDirection direction) : type(type), direction(direction) {}

    MediaType getType() const { return type; }
    BusDirection getDirection() const { return direction; }
    int32 size() const { return static_cast<int32>(buses.size()); }
    bool empty() const { return buses.empty(); }
    // The bus at index, or null when there is none.
    Bus* at(int32 index) const;
    void append(IPtr<Bus> bus) { buses.push_back(std::move(bus)); }
    void clear() { buses.clear(); }

private:
    MediaType type;
    BusDirection direction;
    std::vector<IPtr<Bus>> buses;
};

} // namespace Steinberg::Vst
