// A stand-in for what the visualisation collector reads of its instance (the audio environment and the live
// parameters): plain fields that the tests set, and a log of every enable change.
#pragma once

#include "CAudioVizCollectorLinks.h"
#include "CString.h"

#include <map>
#include <string>
#include <vector>

namespace viz_test
{

class FakeVizLinks : public zek::CAudioVizCollectorLinks
{
public:
    zek::CSpinLock& envLock() noexcept override { return lock; }
    double audioTime() noexcept override { return time; }
    double chunkTimeLocked() noexcept override { return chunkTime; }
    void setRequestedUpdateRateLocked(double rate) noexcept override { requestedRate = rate; }
    void* prepareSource(const zek::CString& name) noexcept override
    {
        if (!preparing)
            return nullptr;
        return &handles[std::string(name.toNarrow().narrowText())];
    }
    void setSourceEnabled(void*, const zek::CString& name, bool enabled) noexcept override
    {
        // Logged under the parameter's name, "<source>-enable".
        enables[std::string(name.toNarrow().narrowText()) + "-enable"].push_back(enabled ? 1 : 0);
    }
    double exportSlotValue(int32_t group) noexcept override { return slotValues[group]; }
    double exportOptionValue(int32_t option, int32_t group) noexcept override
    {
        return option == 1 ? option1[group] : option2[group];
    }
    zek::CString instanceName() noexcept override { return instance.c_str(); }
    zek::CString hostTrackName() noexcept override { return track.c_str(); }
    zek::CString groupName(int32_t group) noexcept override { return groups[group].c_str(); }

    zek::CSpinLock lock;
    bool preparing = true; // false: the enable parameters cannot be made (as on the audio thread)
    std::map<std::string, int> handles;
    double time = 0.0;
    double chunkTime = 0.0;
    double requestedRate = 30.0;
    double slotValues[8] = {};
    double option1[8] = {};
    double option2[8] = {};
    std::string instance, track;
    std::string groups[8] = {"Main", "Side", "G2", "G3", "G4", "G5", "G6", "G7"};
    std::map<std::string, std::vector<int>> enables;
};

} // namespace viz_test
