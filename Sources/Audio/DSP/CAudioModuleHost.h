// What a DSP module or routing process uses of the process that runs it: channel slots, sample buffers,
// the process definition and its parameter table, the instance's clock and visualisation collector, and the
// process's shared convolver spectra.
// The engine's terminal process implements CAudioModuleHost and hands itself to each module it creates (as
// a process context); the buffer pool implements CAudioBufferAllocator, and tests hand in allocators that
// fail on demand.
//
// Everything here is called on the host's audio thread and must not allocate from the system, lock a
// mutex or print.
#pragma once

#include <cstdint>

namespace zek
{

class CAudioInputHistory;
struct CFFTConvolverScratch;
class CAudioParamStorage;
class CAudioVizCollector;
struct CFFTSpectraShare;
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

// Where sample buffers come from (CAudioBufferPool, or a test's allocator that fails on demand).
class CAudioBufferAllocator
{
public:
    // A new pool buffer of at least `samples` doubles, 16-byte aligned, with one reference (released with
    // CAudioBufferPool::releaseBuffer); null for samples < 1 or when memory runs out.
    [[nodiscard]] virtual double* allocateBuffer(int32_t samples) noexcept = 0;
    // A buffer for memory kept ahead of its use (a delay ring's blocks taken at a set-up): a free one of its
    // own size class when there is one, else a new one, never a larger free buffer that a block's output may
    // need. The same as allocateBuffer for an allocator that keeps no free buffers.
    [[nodiscard]] virtual double* reserveBuffer(int32_t samples) noexcept { return allocateBuffer(samples); }

protected:
    ~CAudioBufferAllocator() = default;
};

// The terminal process, as its modules see it.
class CAudioModuleHost : public CAudioBufferAllocator
{
public:
    // The storage of the module parameter table entry with that allocation index; false when the
    // definition has no such allocation.
    virtual bool findModuleParam(int32_t index, const CAudioParamStorage** storage) const noexcept = 0;
    // The definition's module parameter allocations in increasing index: the smallest allocation index above
    // `after` (pass -1 to start), with the allocation's parameter name in *name; -1 when there is none.
    virtual int32_t nextModuleParam(int32_t after, const CString** name) const noexcept = 0;
    // The process name (empty when unnamed), for console lines.
    virtual const CString& processName() const noexcept = 0;
    // The process definition, whose attributes modules read; null when there is none.
    virtual CObject* processDefinition() const noexcept = 0;
    // The link channel for `channel` on the input port numbered `port`: the slot with the same id and group,
    // else the last slot of the same group, else null (also when there is no such port).
    virtual const CAudioPortChannel* findLinkChannel(int32_t port,
                                                     const CAudioChannelKey& channel) const noexcept = 0;
    // Raises the layout-changed flag: a module whose output latencies changed outside a full update has its
    // outputs laid out again, so that the new latency reaches the graph.
    virtual void raiseLayoutChanged() noexcept = 0;
    // The instance's current time in seconds (0.0 without an environment).
    virtual double currentTime() const noexcept = 0;
    // The visualisation frame rate: what the user interface last asked for, 30.0 until it asks (also without
    // an environment). Passed on as it is; the meters bound it themselves.
    virtual double vizFrameRate() const noexcept = 0;
    // The instance's visualisation collector; null when the graph has none (records are then not made).
    virtual CAudioVizCollector* vizCollector() const noexcept = 0;
    // Where the convolvers of the instance find (and, while the graph is built off the audio thread for its
    // activation, make) spectra shared across the process; null: every convolver keeps its own.
    virtual const CFFTSpectraShare* spectraShare() const noexcept { return nullptr; }
    // Whether anything reads the process's outputs in the current block. False only when every link goes
    // straight (no latency compensation, no forwarding) to a terminal that, with no change pending and no
    // fade running, has only modules that leave that input alone; a module may then skip work whose only
    // result is its output, provided its state stays as if it had not.
    virtual bool outputsRead() const noexcept { return true; }
    // The host inputs' history of the instance (CAudioInputHistory), where a convolver that only takes its
    // input in finds samples that are a host input's; null: none.
    virtual const CAudioInputHistory* inputHistory() const noexcept { return nullptr; }
    // The transforms' scratch the instance's filters share; null: a filter keeps its own.
    virtual CFFTConvolverScratch* convolverScratch() const noexcept { return nullptr; }
    // Where a module's delay line takes its ring's blocks: the instance's pool kept for delay rings, which
    // nothing else draws from, so that the blocks a line gives back when it is set up again stay free for it.
    // The host itself by default.
    virtual CAudioBufferAllocator* ringBuffers() noexcept { return this; }

protected:
    ~CAudioModuleHost() = default;
};

} // namespace zek
