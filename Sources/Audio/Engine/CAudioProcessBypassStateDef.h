// Bypass states ("audio:process-bypass-state"): a named condition on one or two parameter values. While it
// holds, the container leaves out the processes and links that name its id.
// Threads: made and initialised on the main thread with the shared data; read-only afterwards, so the
// processes built from it read it from any thread without a lock.
#pragma once

#include "CObject.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

// An interval in quanta: "[low;high]" or "(low;high)" with "*" for an open end and an optional quantum as a
// third piece ("[0;1;0.5]"); the quantum is 0.01 without one.
struct CAudioBypassStateRange
{
    uint8_t valid = 0;
    int32_t low = 0;
    uint8_t lowOpen = 0;
    uint8_t lowInclusive = 0;
    int32_t high = 0;
    uint8_t highOpen = 0;
    uint8_t highInclusive = 0;
    double quantum = 0.01;

    // Whether v / quantum, rounded half away from zero, lies in the interval.
    bool contains(double v) const noexcept;
};

class CAudioProcessBypassStateDef : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioProcessBypassStateDef(); }

    CErrorRecord* init() noexcept override;
    // Parses a range text into range; false (range unchanged in meaning, not valid) for any malformed text,
    // a quantum that is not a finite number above 0, or a bound whose quanta fall outside 32 bits.
    static bool parseRange(CAudioBypassStateRange& range, const CString& text) noexcept;

    int32_t id = 0;
    CString param;
    double value = 0.0;
    CAudioBypassStateRange range;
    CString andParam;
    double andValue = 0.0;
    CAudioBypassStateRange andRange;
    uint8_t isInverted = 0;
};

} // namespace zek
