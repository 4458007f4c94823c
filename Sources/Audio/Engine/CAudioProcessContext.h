// What every process of an instance's graph receives at creation.
// Threads: filled by the wrapper on the main thread when the instance is built; the processes read it on the
// thread that runs the graph, which alone writes graphVersion and walker (no lock, no atomic).
#pragma once

#include <atomic>
#include <cstdint>

namespace zek
{

class CAudioBufferAllocator;
class CAudioEnv;
class CAudioInputHistory;
struct CFFTConvolverScratch;
class CAudioBufferPoolSet;
class CAudioBufferPool;
class CAudioParamCollector;
class CAudioVizCollector;
struct CFFTSpectraShare;

// Pointers owned by the instance (the wrapper); processes only read them.
struct CAudioProcessContext
{
    CAudioEnv* env = nullptr;
    CAudioBufferPoolSet* poolSet = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CAudioBufferPool* pool0 = nullptr;
    // The blocks of the delay rings (latency compensation lines, delay modules' lines): a pool of the
    // instance's kept for them alone, which each set-up fills for the most compensation lines that can delay
    // at once and where the modules' lines keep theirs (null: each process's pool).
    CAudioBufferPool* ringPool = nullptr;
    // Where the convolvers find the process's shared spectra (and, at a set-up, make them); null: each keeps
    // its own.
    const CFFTSpectraShare* spectraShare = nullptr;
    // Where modules and routing processes take their buffers; null for each process's own pool (tests hand
    // in an allocator that fails on demand).
    CAudioBufferAllocator* moduleBuffers = nullptr;
    // The host inputs' last samples, which compensation lines fed with a host input read instead of keeping
    // their own (null: every line keeps its own ring).
    CAudioInputHistory* inputHistory = nullptr;
    // The input channels (main and sidechain) the buses allow, set by the wrapper before it builds the graph
    // and by each set-up that grows them (reserveForLayout): every node makes its input mirror's room for as
    // many when it is made. 0 without a wrapper (a test's graph makes the room at its first layout). Through
    // atomic_ref: a split may make bands on the main thread while a host sets up on another.
    mutable int32_t reservedChannels = 0;
    int32_t channelsReserved() const noexcept
    {
        return std::atomic_ref<int32_t>(reservedChannels).load(std::memory_order_relaxed);
    }
    void setChannelsReserved(int32_t channels) noexcept
    {
        std::atomic_ref<int32_t>(reservedChannels).store(channels, std::memory_order_relaxed);
    }
    // The transforms' scratch every FIR filter of the instance shares (the graph runs on one thread, and the
    // set-up's pass only while no block runs); null: each filter keeps its own.
    CFFTConvolverScratch* convolverScratch = nullptr;
    // Raised at every structural change of the graph: environments made or removed, output links, forwards,
    // output layouts, an environment's layout, a node's input reconfiguration, a container's sequence, a
    // stack's feeds, any reset. A steady block leaves it alone, so that what was worked out from the graph
    // stays valid while it holds. Its one writer is the thread that runs the graph; processes raise it
    // through their const context, hence mutable.
    mutable uint32_t graphVersion = 0;
    // The container whose process() runs the graph's outermost walk this block (null between blocks): a
    // container called inside it runs its own part of the walk and no schedule of its own.
    mutable const void* walker = nullptr;
};

} // namespace zek
