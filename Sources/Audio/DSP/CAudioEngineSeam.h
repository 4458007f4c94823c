// What the DSP modules and routing processes use of the audio engine and of the parameter storages, and
// nothing more. The engine (buffer pool, terminal process) and the parameter subsystem define these
// functions beside their own classes; the modules never see those classes' layouts, so either side can
// change its insides without touching the other.
//
// Everything here is called on the host's audio thread and must not allocate from the system, lock a
// mutex or print.
#pragma once

#include <cstdint>

namespace zek
{

class CAudioBufferPool;
class CAudioParamStorage;
class CAudioProcessTerminalBase;
class CAudioVizCollector;
class CDCDAWContext;
class CObject;
class CString;

// A channel as the modules see it: the id keys every environment and port (0..15), the group selects whose
// parameter values apply, the latency is accumulated along the graph (samples). The engine's own channel
// descriptor (CAudioChannelDesc) carries more; the engine mirrors these three fields for the modules.
struct CAudioChannelKey
{
    int32_t id = -1;
    int32_t group = 0;
    int32_t latency = 0;
};

inline bool operator==(const CAudioChannelKey& a, const CAudioChannelKey& b) noexcept
{
    return a.id == b.id && a.group == b.group && a.latency == b.latency;
}

// One channel slot of an input port: the channel's descriptor and its buffer of the current block. The
// process base fills the buffer before every process call; modules and routing processes keep pointers to
// slots across blocks (the slot stays while the layout stays).
struct CAudioPortChannel
{
    CAudioChannelKey desc;
    double* buffer = nullptr;
};

// Most channels one port or one process carries.
inline constexpr int32_t kAudioMaxChannels = 16;

// --- buffer pool (engine)

// A new buffer of at least `samples` doubles (samples >= 1), 16-byte aligned, with one reference; null when
// memory runs out.
double* audioBufferAllocate(CAudioBufferPool* pool, int32_t samples) noexcept;
// Adds `count` references to a pool buffer.
void audioBufferRetain(double* data, int32_t count = 1) noexcept;
// Drops one reference; at zero the buffer returns to its pool. Null is ignored.
void audioBufferRelease(double* data) noexcept;

// --- parameter storages (parameter subsystem)

// A storage without layout that every module slot points at until a parameter is bound: reading it gives
// the module's fallback value, so a missing allocation can never leave a module with a dangling reference.
const CAudioParamStorage* emptyAudioParamStorage() noexcept;
// True once a layout came from the definition or from stored data.
bool audioParamHasLayout(const CAudioParamStorage* storage) noexcept;
// The value at (group, element) by the storage's lookup rule (single-group and single-element storages use
// index 0; beyond the stored values the defaults apply). Only meaningful with a layout.
double audioParamValueAt(const CAudioParamStorage* storage, int32_t group, int32_t element) noexcept;
// The stored values themselves, whatever the layout flags say: group count, element count of one group,
// and one stored value (group < group count, element < that group's count).
int32_t audioParamGroupCount(const CAudioParamStorage* storage) noexcept;
int32_t audioParamElementCount(const CAudioParamStorage* storage, int32_t group) noexcept;
double audioParamStoredValue(const CAudioParamStorage* storage, int32_t group, int32_t element) noexcept;

// The stored values a process of `group` reads as one run (group 0 of a single-group storage): elementCount
// elements of elementSize doubles each, contiguous, element 0 first. Without a layout everything is empty;
// without stored values for that group, values is null and elementCount 0 while elementSize stays the
// layout's. The run stays valid until the storage's layout or the group's element count changes.
struct CAudioParamRow
{
    const double* values = nullptr;
    int32_t elementCount = 0;
    int32_t elementSize = 0;
};
CAudioParamRow audioParamGroupRow(const CAudioParamStorage* storage, int32_t group) noexcept;

// --- the terminal process, as its modules see it (engine)

// The storage of the terminal's module parameter table entry with that allocation index; false when the
// definition has no such allocation.
bool terminalFindModuleParam(const CAudioProcessTerminalBase* terminal, int32_t index,
                             const CAudioParamStorage** storage) noexcept;
// The process name (empty when unnamed), for console lines.
const CString& terminalProcessName(const CAudioProcessTerminalBase* terminal) noexcept;
// The process definition, whose attributes modules read; null when the terminal has none.
CObject* terminalDefinition(const CAudioProcessTerminalBase* terminal) noexcept;
// The link channel for `channel` on the input port numbered `port`: the slot with the same id and group,
// else the last slot of the same group, else null (also when the terminal has no such port).
const CAudioPortChannel* terminalFindLinkChannel(const CAudioProcessTerminalBase* terminal, int32_t port,
                                                 const CAudioChannelKey& channel) noexcept;
// The definition's module parameter allocations in increasing index: the smallest allocation index above
// `after` (pass -1 to start), with the allocation's parameter name in *name; -1 when there is none.
int32_t terminalNextModuleParam(const CAudioProcessTerminalBase* terminal, int32_t after,
                                const CString** name) noexcept;
// Raises the terminal's layout-changed flag: a module whose output latencies changed outside a full update
// has the terminal lay its outputs out again, so that the new latency reaches the graph.
void terminalRaiseLayoutChanged(CAudioProcessTerminalBase* terminal) noexcept;

// --- the instance's audio environment and visualisation collector, as the statistics modules see them
// (engine: the terminal's graph context)

// The environment's current time in seconds (0.0 without an environment).
double terminalCurrentTime(const CAudioProcessTerminalBase* terminal) noexcept;
// The environment's visualisation frame rate: what the user interface last asked for, 30.0 until it asks
// (also without an environment). The value is passed on as it is; the meters bound it themselves.
double terminalVizFrameRate(const CAudioProcessTerminalBase* terminal) noexcept;
// The instance's visualisation collector; null when the graph has none (records are then not made).
CAudioVizCollector* terminalVizCollector(const CAudioProcessTerminalBase* terminal) noexcept;

} // namespace zek
