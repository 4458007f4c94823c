// What the visualisation collector needs of the instance around it: the audio environment's spin lock and
// times, and three uses of the live parameters (a source's "<name>-enable" value, the export-slot choice of a
// channel group, the text under which the instance's groups appear in the slot list). The instance's tree
// provides them through its environment and parameter collector; tests provide a fake.
// Threads: the collector asks on the audio thread (while it posts and switches its sources) and on the
// request thread (CAudioVizCollector.h); what the audio thread asks takes no mutex and makes no system
// allocation.
#pragma once

#include "CSpinLock.h"

#include <cstdint>

namespace zek
{

class CString;

class CAudioVizCollectorLinks
{
public:
    virtual ~CAudioVizCollectorLinks() = default;

    // The environment's spin lock, held for a few field accesses only.
    virtual CSpinLock& envLock() noexcept = 0;
    // The audio thread's current time in seconds.
    virtual double audioTime() noexcept = 0;
    // Under envLock: the time of the latest processing chunk, and the display rate that the user interface
    // asked for (already clamped), which the environment hands to the modules at the next block.
    virtual double chunkTimeLocked() noexcept = 0;
    virtual void setRequestedUpdateRateLocked(double rate) noexcept = 0;

    // Off the audio thread: makes ready what setting the source's "<name>-enable" parameter needs (the
    // parameter, its definition, the mark through which the audio thread sets it) and returns it as a
    // handle; the same handle for the same name every time. Null when it cannot be made here (memory, or a
    // thread that may not build parameters): the collector asks again at the next chance.
    virtual void* prepareSource(const CString& sourceName) noexcept = 0;
    // Sets the enable parameter of a prepared source to 1 or 0, on the audio thread at the transitions of
    // its listening, or on the preparing thread right after preparation. On the audio thread it takes no
    // mutex and makes no system allocation.
    virtual void setSourceEnabled(void* handle, const CString& sourceName, bool enabled) noexcept = 0;
    // Off the audio thread: the raw export-slot value of a channel group (0 no slot, 1..48 slots 0..47);
    // read under the parameter's own guard.
    virtual double exportSlotValue(int32_t group) noexcept = 0;
    // What the slot names are built from (off the audio thread): option 1 or 2 of a group (0 for a parameter
    // without values), the instance name, the host's track name and the name of a channel group.
    virtual double exportOptionValue(int32_t option, int32_t group) noexcept = 0;
    virtual CString instanceName() noexcept = 0;
    virtual CString hostTrackName() noexcept = 0;
    virtual CString groupName(int32_t group) noexcept = 0;
};

} // namespace zek
