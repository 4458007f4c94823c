// Link definitions of a container definition ("audio:process-link"): one output port of a child (or the
// container's input, "*") to one input port of a child (or the container's output, "*"), optionally in a
// link group selected by a link state and left out while bypass states hold.
// Threads: made and initialised on the main thread with the shared data; read-only afterwards, so the
// processes built from it read it from any thread without a lock.
#pragma once

#include "CArray.h"
#include "CObject.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioProcessLinkDef : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioProcessLinkDef(); }

    // Parses "src" and "dst" (process or process/port), "state-id" and "bypass-state-id".
    CErrorRecord* init() noexcept override;

    int32_t stateId = -1;           // -1: the always active group
    CArray<int32_t> bypassStateIds; // document order
    CString sourceName;             // a child's short name, or "*"
    int32_t sourcePort = 0;
    CString destinationName;
    int32_t destinationPort = 0;

private:
    // Splits "name/port" at the first '/'; false for a negative or unreadable port (-1) or an empty name.
    static bool parseEnd(const CString& text, CString& name, int32_t& port, bool& badPort) noexcept;
};

// Names a parameter whose rounded value selects the active link group of its container. No creator tag is
// registered for it.
class CAudioProcessLinkStateDef : public CObject
{
public:
    CErrorRecord* init() noexcept override;

    CString param;
};

} // namespace zek
