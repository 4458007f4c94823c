// The node of the audio process graph. Every process derives from it: containers, terminals that run DSP
// modules, routing processes.
//
// The base owns what links nodes: input ports with the channel environments producers registered in them,
// output links with their environments (or, for a node that does not own its outputs, pass-through
// forwarding and delegates), the binding of parameters, the update trigger and timed flags, and the input
// gathering done at the start of each block (latency compensation, merging of several sources, forwarding).
//
// Per node and block the parent calls process(); a process() runs preProcess() first, computes and
// publishes its outputs, and ends with releaseBuffers(). Graph changes happen on the thread that runs the
// graph and are picked up lazily: they raise the node's input change counter and the next preProcess()
// re-reads the inputs. Per block nothing is allocated but pool buffers.
#pragma once

#include "CArray.h"
#include "CAudioBufferPool.h"
#include "CAudioChannelEnv.h"
#include "CAudioInputHistory.h"
#include "CAudioProcessContext.h"
#include "CCheckedObject.h"
#include "CDSPModDelay.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CStringList.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CAudioBufferPool;
class CAudioBufferPoolSet;
class CAudioMixAccumulator;
class CAudioParamAllocDef;
class CAudioParamFilter;
class CAudioParamFilterDef;
struct CAudioParamAllocation;
class CAudioParamStorage;
class CAudioProcessBase;
class CAudioProcessDefBase;
class CAudioSchedule;
class CDCDAWContext;

// One delayed channel of an environment: aligns that producer's latency to the node's input latency.
struct CAudioLinkCompensation
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    uint32_t channel = 0;
    int32_t group = 0;
    uint32_t port = 0; // the consumer's input port of the channel
    CAudioChannelDesc* descriptor = nullptr;
    CDSPModDelay delay;
    CAudioHistoryFollow follow; // the line's following of the host inputs' history
};

// A link of this node's port to a destination made for pass-through.
struct CAudioForwardLink
{
    CAudioProcessBase* destination;
    uint32_t port;
    CAudioChannelEnv* env;
};

// An input port: the environments linked to it and the port's own view of its channels, with room for the
// channels the node carries (a stereo pair and its sidechain within the port; more in room of its own).
struct CAudioProcessPort
{
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;
    static constexpr int32_t kMaxChannels = 16;
    static constexpr int32_t kInlineChannels = 4;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    explicit CAudioProcessPort(uint32_t portId) noexcept;
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;
    // Destroys the environments (with their compensation records).
    ~CAudioProcessPort();

    // Room for `channels` port channels (at most kMaxChannels), the present ones copied in. With keepFormer
    // (a reconfiguration in a block) the former room stays readable until the next reserve; without it (off
    // the audio thread, no block running) it is freed, and the port is marked moved, so that the node's next
    // reconfiguration counts it as changed and every reader takes the new room. False when memory is short.
    bool reserve(int32_t channels, bool keepFormer = false) noexcept;
    int32_t room() const noexcept { return m_room; }

    uint32_t id;
    CArray<CAudioChannelEnv*> envs;
    CArray<CAudioForwardLink, 2> forwards;
    CAudioChannelDesc**
        channelPtrs;             // room() entries per port channel: the descriptor whose buffer carries it
    CAudioChannelDesc* channels; // room() entries: the port's layout; channel kUnused = slot not in use
    uint32_t channelCount = 0;
    uint32_t changeCounter = 0;
    uint8_t moved = 0; // the room moved off the audio thread: the next reconfiguration reads it as changed

private:
    void* m_own = nullptr;    // the room when beyond the inline one: channels, then channelPtrs
    void* m_former = nullptr; // left by a reconfiguration that grew the room in a block
    int32_t m_room = kInlineChannels;
    CAudioChannelDesc* m_inlinePtrs[kInlineChannels];
    CAudioChannelDesc m_inline[kInlineChannels];
};

struct CAudioOutputLink
{
    CAudioProcessBase* destination;
    uint32_t port;
    uint32_t outputPort;
};

// An entry of the forward list walked every block.
struct CAudioForwardEntry
{
    CAudioChannelEnv* env;
    CAudioProcessPort* port;
};

// The nodes whose state an answer about who reads was worked out from, each with the state version it had.
// The answer holds while the graph version and the visualisation listen epoch hold and none of these nodes
// is pending (an input, parameter or timed-flag change waiting for its update) or has updated since.
struct CAudioReadGuards
{
    static constexpr int kMaxNodes = 6;
    struct Entry
    {
        const CAudioProcessBase* node;
        uint32_t version;
    };
    // Notes that the answer read node's state; a node of another context than the asker's, or more nodes than
    // there is room for, leave the answer unkept.
    void add(const CAudioProcessBase* node) noexcept;
    // The answer depends on something no version tells: it is asked again every time.
    void giveUp() noexcept { count = kMaxNodes + 1; }
    bool kept() const noexcept { return count <= kMaxNodes; }

    const CAudioProcessContext* context = nullptr; // the asker's
    int32_t count = 0;
    Entry nodes[kMaxNodes];
};

// A kept answer of outputLinksRead, with what it holds under.
struct CAudioReadCache
{
    uint32_t graphVersion = 0;
    uint32_t listenEpoch = 0;
    uint8_t valid = 0;
    uint8_t answer = 0;
    CAudioReadGuards guards;
};

// The node's own readsPortSamples answers for ports 0..7 (one bit each), kept while the graph version, the
// node's state version and the listen epoch are those recorded and the node is not pending.
struct CAudioPortReadCache
{
    uint32_t graphVersion = 0;
    uint32_t stateVersion = 0;
    uint32_t listenEpoch = 0;
    uint8_t known = 0;
    uint8_t read = 0;
};

// A flag set once a time has passed (counted in blocks of audio); scheduled by processes that fade.
struct CAudioTimedFlag
{
    double secondsLeft;
    uint8_t* flag;
    CAudioTimedFlag* next;
};

class CAudioProcessBase : public CCheckedObject
{
public:
    static constexpr int kMaxOutputLinks = 16;
    static constexpr int kMaxOutputChannels = 32;
    // The output layout a node holds within itself: a stereo pair and its sidechain. A wider one takes room
    // of the node's own (reserveChannelRoom).
    static constexpr int kInlineOutputChannels = 4;
    enum ComboMode : int32_t
    {
        kComboSum = 0,
        kComboAvg = 1,
        kComboMax = 2,
    };

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CAudioProcessBase() noexcept;
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;
    // Unbinds parameters and frees everything the node owns. Environments it registered in other nodes are
    // not touched: connectLinks() must have run before.
    virtual ~CAudioProcessBase();

    // --- the slots every process may implement
    [[nodiscard]] virtual CErrorRecord* init() noexcept { return nullptr; }
    // Clears the signal history: every compensation delay line of the node. Overrides call the base.
    virtual void reset() noexcept;
    // Called by the update trigger only: read changed parameters (masks), and when inputChanged() adapt to
    // the new input layout (publish the output layout, set the output latency).
    virtual void update() noexcept {}
    virtual void process() noexcept {}
    // Detaches the node from its downstream neighbours; runs before the node is destroyed or re-wired.
    virtual void connectLinks() noexcept;
    // On the thread that runs the graph, the node out of it for good, unlinked and reset (a split's band that
    // leaves): its parameter bindings leave their parameters' lists, which that thread walks without a lock,
    // its compensation lines give their ring blocks back, a terminal's modules their buffers
    // (CAudioModule::giveBackBuffers), and so does every node it runs. It then holds nothing of that thread's
    // and may be destroyed on another one; it runs no more.
    virtual void handBack() noexcept;
    // Binds the node's parameters; called once by the instantiation before init().
    virtual void allocParams() noexcept {}
    // --- the shape of the walk, for the flat schedule (CAudioSchedule)
    // A container: the children it runs after its own share of a block, in order, and their count; -1 for a
    // node that runs no children of its own.
    virtual int32_t children(CAudioProcessBase* const** list) const noexcept
    {
        *list = nullptr;
        return -1;
    }
    // A container's own share of a block: what its process() does before it runs its children.
    virtual void processHead() noexcept {}
    // Off the audio thread, no block running (a set-up): takes ahead what an input layout of up to
    // `channels` channels may ask of this node's own memory when it arrives in a block (a terminal's
    // per-channel modules and those its fades make), and keeps it in the node, where no other thread can
    // take it. A container does it for every node it may run (by default the children it runs now).
    virtual void reserveForChannels(int32_t channels) noexcept;
    // Off the audio thread, no block running (a set-up): the node keeps latency compensation records of its
    // own for `records` delayed input channels, the most its links and latencies can ask for at once, with
    // room in its lists for every record it owns; a link or a latency that a switch brings in takes one of
    // them in a block, and one that goes gives its record back. Only a node past that many makes more.
    void reserveCompensation(int32_t records) noexcept;
    int32_t spareCompensationCount() const noexcept { return m_spareCompensation.count(); }
    // Off the audio thread, no block running (a set-up for `rate`): every compensation line of this node and
    // of every node it may run (in use and spare) has room in its ring's pointer array for the longest delay
    // a line can be asked for at the rate, so that a switch that lengthens one in a block takes no memory
    // for it. False when memory ran out (the lines then grow as before).
    [[nodiscard]] virtual bool reserveCompensationRings(double rate, int32_t longestDelay) noexcept;
    // The latency compensation lines of the nodes this node may run that can delay at once with an input
    // layout of `channels` channels, whatever the switches: a node delays every link but its latest one, so
    // a child that can have k input links delays at most (k - 1) x channels lines, and none when no position
    // of the switches can bring its links in at different latencies (see CAudioProcess::delayingLinks). A
    // container counts every child it may run (by default the children it runs now).
    virtual int32_t compensationLinesAtMost(int32_t channels) const noexcept;
    // Whether this node, at some position of its switches, may hand its outputs on at a latency beyond its
    // input's: it may run a module type that reports one (CAudioModule::kAddsLatency). A container asks
    // every node it may run (by default the children it runs now).
    virtual bool mayAddLatency() const noexcept;
    // Set by the container (a set-up, off the audio thread): whether every channel of every port of this
    // node's input comes in at one latency whatever the switches (the host's buses do). Unset, a node counts
    // on nothing of the kind.
    void setInputAligned(bool aligned) noexcept { m_inputAligned = aligned ? 1 : 0; }
    bool inputAligned() const noexcept { return m_inputAligned != 0; }
    // The sample buffers this node and the nodes it may run can hold at once in a block with an input layout
    // of `channels` channels, whatever the switches: a node's outputs (and its merges), a terminal's fading
    // modules' outputs and their mix, a compensation line's copy of a shared input. A container runs its
    // children one after another, and a child gives back its inputs, its copies and its fade's buffers before
    // the next takes its own: what its children still hold (blockBuffersHeld) and the most one of them takes
    // beyond that while it runs. A container counts every child it may run (by default the children it runs
    // now).
    virtual int32_t blockBuffersAtMost(int32_t channels) const noexcept;
    // Of blockBuffersAtMost, what the node may still hold once its block ended: its outputs (for a container,
    // its merges and every buffer its children may still hold), which live on until the nodes they feed ran.
    // A node without children: all of it.
    virtual int32_t blockBuffersHeld(int32_t channels) const noexcept;
    // The input environments (one per link into a node's port) the nodes this node may run can hold at once,
    // whatever the switches: a container's links into each child it may run, and a child's own. A node
    // without children holds none of its own; one with children (a stack's levels, a split's bands) is fed
    // one per port of each.
    virtual int32_t inputEnvsAtMost() const noexcept;
    // The longest a compensation line's ring holds at the rate when its delay is at most longestDelay (a
    // fresh line holds its fade too).
    static int32_t longestCompensationLine(double rate, int32_t longestDelay) noexcept;
    // Off the audio thread, no block running, after a block ran at the present rate and layout (the
    // set-up's idle pass): the delay rings of this node (its latency compensation lines, a terminal's
    // modules' lines) take now the blocks their present lengths need, which they would otherwise take one by
    // one from the pool as they fill, on the audio thread; a container does it for the children it runs.
    virtual void takeRingBlocks() noexcept;
    // Off the audio thread, no block running, at a set-up for `rate` (after its idle pass): the modules out
    // of the graph make their designs for the rate (CAudioModule::designAhead); a container does it for every
    // node it may run (by default the children it runs now).
    virtual void designAhead(double rate) noexcept;
    // Off the audio thread, no block running, at a set-up for `rate` (before its idle pass, which may run as
    // a host's block would): the delay lines of a terminal's modules, in service and spare, hold their
    // longest length at the rate with their blocks taken from the ring pool (designAhead does it again after
    // the pass for the modules it brought in); a container does it for every node it may run (by default
    // the children it runs now).
    virtual void keepRingLines(double rate) noexcept;
    // The block of a node whose inputs were gathered already (preProcess ran): a node that describes a
    // gathering alias (CAudioSchedule::markGathering) overrides it with its process() after preProcess, so
    // that the schedule's check can run the node's own processing beside its alias.
    virtual void processGathered() noexcept { process(); }
    // Describes into schedule the buffer moves of this node's steady block (nothing pending) when that is all
    // the block does: false for a node whose block does more, which then runs its own processing.
    virtual bool describeAlias(CAudioSchedule& schedule) noexcept
    {
        (void)schedule;
        return false;
    }
    // For a node whose alias holds only while its settings make it pass its inputs on (it told the schedule
    // so with markConditional): whether its next block, nothing pending, would do no more than the alias (the
    // node keeps the answer as its settings change), and the version of what the alias was described from
    // (the node raises it when that changes).
    bool passesInputsNow() const noexcept { return m_passesInputs != 0; }
    uint32_t aliasVersion() const noexcept { return m_aliasVersion; }

    // --- set-up by the creator (the definition's instantiation)
    void setup(const CString* name, CAudioProcessDefBase* definition, const CAudioProcessContext* context,
               int32_t group, int32_t element, CAudioBufferPool* pool,
               CDCDAWContext* dcdaw = nullptr) noexcept;
    void setStackElement(bool isStackElement) noexcept { m_isStackElement = isStackElement ? 1 : 0; }

    // --- ports and links (graph thread)
    CAudioProcessPort* findOrCreatePort(uint32_t id) noexcept;
    CAudioProcessPort* findPort(uint32_t id) const noexcept
    {
        for (CAudioProcessPort* port : m_ports)
        {
            if (port->id == id)
                return port;
        }
        return nullptr;
    }
    // A new environment in port of this node, taking the producer's output port selector: a spare one when
    // the node keeps one (reserveInputLinks), else one from the pool. Null when memory runs out.
    CAudioChannelEnv* createInputEnv(uint32_t port, uint32_t selector) noexcept;
    // Removes env from whichever port holds it and, in a node that made links' records ahead, keeps it as a
    // spare within that room (else destroys it); raises the change counter.
    void removeInputEnv(CAudioChannelEnv* env) noexcept;
    // Off the audio thread, the node out of the graph: the port, room in its lists and an environment made
    // ahead for `links` more links into it, so that wiring the node in on the audio thread makes none.
    void reserveInputLinks(uint32_t port, int32_t links) noexcept;
    // Off the audio thread, no block running (a set-up): every environment of the node's ports and its spares
    // has room for a layout of `channels` entries (CAudioChannelEnv::reserve), and so has the node's output
    // layout.
    void reserveChannelRoom(int32_t channels) noexcept;
    int32_t spareEnvCount() const noexcept { return m_spareEnvs.count(); }
    // Off the audio thread, no block running: room for `forwards` more forwards from port and for `delegates`
    // more delegates.
    void reserveForwards(uint32_t port, int32_t forwards, int32_t delegates = 0) noexcept;
    void addOutputLink(CAudioProcessBase* destination, uint32_t port, uint32_t outputPort) noexcept;
    // Off the audio thread, no block running (a set-up): room for `links` output links, so that a
    // rebuild of the graph on the audio thread adds its links without growing the array. Short of memory,
    // or past the room, the array still grows where the link is added: the sound never depends on it.
    void reserveOutputLinks(int links) noexcept
    {
        if (m_outputLinks.capacity() < links)
            (void)m_outputLinks.reserve(links);
    }
    void removeOutputLink(CAudioProcessBase* destination, uint32_t port, uint32_t outputPort) noexcept;
    void forwardPort(uint32_t fromPort, CAudioProcessBase* destination, uint32_t port) noexcept;
    void unforwardPort(uint32_t fromPort, CAudioProcessBase* destination, uint32_t port) noexcept;
    void addDelegate(CAudioProcessBase* child) noexcept;
    void removeDelegate(CAudioProcessBase* child) noexcept;

    // --- parameters
    // Binds the definition's allocation of that index, if any; nothing otherwise.
    void allocParam(int32_t index, const CAudioParamStorage** storage, uint32_t* mask) noexcept;
    void bindParamAlloc(CAudioParamAllocDef* allocDef, const CAudioParamStorage** storage,
                        uint32_t* mask) noexcept;
    // Enters the remapping from -> to (full names) into the context's collector and keeps the name, so that
    // the destructor withdraws the entry again. Main thread, before allocParams. False, with no entry made,
    // without a collector or when memory runs short.
    bool registerRemap(const CString& from, const CString& to) noexcept;
    int remapNameCount() const noexcept { return m_remapNames.count(); }
    // Makes definition's filter with its parameter names relative to this node's name + prefix (empty, or
    // "." + group), applies it once and keeps it until the node goes. On failure the filter is deleted and
    // the error, named after the node, returned. Main thread, before allocParams.
    [[nodiscard]] CErrorRecord* addParamFilter(CAudioParamFilterDef* definition,
                                               const CString& prefix) noexcept;
    int paramFilterCount() const noexcept { return m_paramFilters.count(); }
    // Binds the collector's parameter of that full name (following remappings).
    void allocParamByName(const CString& name, const CAudioParamStorage** storage, uint32_t* mask,
                          bool allGroups, bool allElements) noexcept;
    // Sets *flag to 1 once seconds of audio have passed (checked at each update pass).
    bool addTimedFlag(double seconds, uint8_t* flag) noexcept;
    // Makes sure a free timed flag is at hand (a block of them from the pooled allocator), so that a
    // process that will schedule one takes the memory when it is made rather than at its first flag. False
    // when memory runs out.
    bool reserveTimedFlags() noexcept;
    // Drops every pending timed flag (their nodes go back to the free list); the parameters-changed flag
    // then clears at the end of the current update pass.
    void dropTimedFlags() noexcept;

    // --- link channels
    // For each of count requested channels (each the address of a channel pointer, as a module's inputs),
    // the address of the matching channel pointer of the input port with that id. With count 1: same
    // channel and group, else the last channel of the same group, else null. With more: same channel and
    // group or null (all null when the port has no channels). Without such a port every result is null.
    void findLinkChannels(CAudioChannelDesc** out[], CAudioChannelDesc* const* const channels[],
                          int32_t count, uint32_t port) noexcept;

    // --- per block
    void preProcess() noexcept
    {
        // A node without any input environment reads nothing; its block length stays 0.
        if (CAudioChannelEnv* first = m_firstInputEnv)
            m_blockLength = first->blockLength;
        // Most nodes, most blocks: nothing to reconfigure, update, delay, merge or forward.
        if (m_inputChangeCounter > 0 || m_paramsChanged || m_compensates || m_mergeList || m_forwarding)
            gatherInputs();
    }
    void releaseBuffers() noexcept;
    // The input history's length that lets every compensation line of delay up to longestDelay follow it.
    static int32_t historyLengthFor(int32_t longestDelay) noexcept;
    // The samples of a latency compensation line's ring block: a size class of the ring pool that no other
    // line takes (the uniformer's are 512, the delay stage's 2,048), as the set-up counts the blocks of this
    // class for the compensation lines alone (CAudioWrapper::reserveForLayout); and beyond the framework
    // pool's classes, so that the set-up making them never waits on another thread's refill of a class.
    static constexpr int32_t kCompensationBlockSize = 1024;
    // A new buffer with (sum of the accumulator's pending buffers) x gain.
    void mixBuffers(double gain, double** out, CAudioMixAccumulator* accumulator) noexcept;

    // --- outputs of a node that owns them
    // Stores the output layout and lays it out in every output environment. A layout wider than the room
    // the set-up made (reserveChannelRoom) makes room for it (cut to the room when memory is short).
    void setOutputLayout(const CAudioLayoutEntry* entries, int32_t count, double sampleRate) noexcept;
    // Publishes output channel i's buffer (one reference, taken over) to every output environment, adding a
    // reference per further environment; with no environment the buffer is released.
    void publishOutput(int32_t channel, double* buffer) noexcept
    {
        if (!buffer)
            return;
        const int links = m_ownsOutputs ? m_outputLinks.count() : 0;
        if (links == 0 || channel < 0 || channel >= int32_t(m_outputChannelCount))
        {
            CAudioBufferPool::release(buffer);
            return;
        }
        CAudioBufferPool::addRef(buffer, links - 1);
        const int32_t id = m_outputLayout[channel].id;
        for (int i = 0; i < links; ++i)
        {
            m_outputEnvs[i]->publish(id, buffer);
            m_outputEnvs[i]->blockLength = m_blockLength;
        }
    }

    // --- reading
    const CString* name() const noexcept { return m_name; }
    CAudioProcessDefBase* definition() const noexcept { return m_definition; }
    const CAudioProcessContext* context() const noexcept { return m_context; }
    CAudioBufferPool* pool() const noexcept { return m_pool; }
    // The pool the process and its modules take buffers from from now on (a split has a band's designs made
    // on the main thread in a pool of the band's, then hands the band its own pool back).
    void usePool(CAudioBufferPool* pool) noexcept { m_pool = pool; }
    // A buffer of `samples` doubles for a module or routing process, from the context's module allocator
    // when it has one, else from the process's pool; null when none is left or there is no pool.
    double* moduleBuffer(int32_t samples) const noexcept
    {
        if (CAudioBufferAllocator* allocator = m_context ? m_context->moduleBuffers : nullptr)
            return allocator->allocateBuffer(samples);
        return m_pool ? m_pool->allocateBuffer(samples) : nullptr;
    }
    // The same for memory kept ahead of its use (CAudioBufferAllocator::reserveBuffer).
    double* moduleReserveBuffer(int32_t samples) const noexcept
    {
        if (CAudioBufferAllocator* allocator = m_context ? m_context->moduleBuffers : nullptr)
            return allocator->reserveBuffer(samples);
        return m_pool ? m_pool->reserveBuffer(samples) : nullptr;
    }
    // The instance's DSP call context (filter workspaces); null until the wrapper provides one.
    CDCDAWContext* dcdawContext() const noexcept { return m_dcdawContext; }
    // The context the process and its modules run their filters on from now on (a split has the designs of a
    // band made on the main thread run on a context of the band's, then hands the band the instance's).
    virtual void useDCDAWContext(CDCDAWContext* context) noexcept { m_dcdawContext = context; }
    int32_t group() const noexcept { return m_group; }
    int32_t element() const noexcept { return m_element; }
    bool ownsOutputs() const noexcept { return m_ownsOutputs != 0; }
    bool inputChanged() const noexcept { return m_inputChanged != 0; }
    double inputSampleRate() const noexcept { return m_inputSampleRate; }
    int32_t inputLatency() const noexcept { return m_inputLatency; }
    uint32_t blockLength() const noexcept { return m_blockLength; }
    uint32_t inputChangeCounter() const noexcept { return m_inputChangeCounter; }
    // Raised at the end of every update pass and at every reset: an answer the node gave (who reads, what
    // passes) holds while the node is not pending and this is unchanged.
    uint32_t stateVersion() const noexcept { return m_stateVersion; }
    // The graph version of the node's context (0 without a context).
    uint32_t graphVersion() const noexcept { return m_context ? m_context->graphVersion : 0; }
    // A parameter change (or a due timed flag) waits for the node's next update.
    bool paramsChangePending() const noexcept { return m_paramsChanged != 0 || m_allParamsChanged != 0; }
    // An input, parameter or timed-flag change waits for the node's next update.
    bool pending() const noexcept
    {
        return m_inputChangeCounter > 0 || m_paramsChanged != 0 || m_allParamsChanged != 0;
    }
    // Whether the node's next process reads the input environment env of its port `port`; true unless the
    // node knows better (a terminal whose modules leave the port alone). An override adds to guards (when
    // not null) every node whose state its answer reads, its own included, or gives up on them when the
    // answer depends on anything else that the graph version or the listen epoch does not cover.
    virtual bool readsInputEnv(uint32_t port, const CAudioChannelEnv* env,
                               CAudioReadGuards* guards) const noexcept
    {
        (void)port;
        (void)env;
        (void)guards;
        return true;
    }
    bool readsInputEnv(uint32_t port, const CAudioChannelEnv* env) const noexcept
    {
        return readsInputEnv(port, env, nullptr);
    }
    // False only when every output link is this node's own environment on a port of a node that does not
    // read it (readsInputEnv); true for a node without output links of its own. The answer is kept under
    // its guards and asked again only when one of them moved.
    bool outputLinksRead() const noexcept;
    // For a node whose process only passes buffers on (a routing process): when nothing is pending (a
    // parameter change, a timed flag, an input change), it forwards nothing and no destination reads what it
    // would publish, the block is skipped: its compensation delay lines only take their samples in (so
    // that read again it gathers what it would have), the inputs are released, the block length goes on,
    // nothing is merged or published. True when the block was skipped.
    bool skipUnreadBlock() noexcept
    {
        if (!blockUnread())
            return false;
        skipBlock();
        return true;
    }
    // Whether skipUnreadBlock would skip this block.
    bool blockUnread() const noexcept { return !pending() && !m_forwarding && !outputLinksRead(); }
    // Whether this block's process reads the samples of input port `port`, asked after the block's update
    // pass: true unless the node knows better (a terminal whose modules leave the port alone). A delay line
    // aligning a channel of a port not read only takes the samples in. The answer may read only the node's
    // own state: it is kept while the node is not pending and its state version, the graph version and the
    // listen epoch hold.
    virtual bool readsPortSamples(uint32_t port) const noexcept
    {
        (void)port;
        return true;
    }
    int portCount() const noexcept { return m_ports.count(); }
    CAudioProcessPort* portAt(int i) const noexcept { return m_ports[i]; }
    int outputLinkCount() const noexcept { return m_outputLinks.count(); }
    int outputLinkCapacity() const noexcept { return m_outputLinks.capacity(); }
    CAudioChannelEnv* outputEnvAt(int i) const noexcept { return m_outputEnvs[i]; }
    int delegateCount() const noexcept { return m_delegates.count(); }
    CAudioProcessBase* delegateAt(int i) const noexcept { return m_delegates[i]; }
    CAudioChannelEnv* const* inputEnvs() const noexcept { return m_inputEnvs.data(); }
    CAudioLinkCompensation* const* compensationList() const noexcept { return m_compensation.data(); }
    int32_t outputChannelCount() const noexcept { return int32_t(m_outputChannelCount); }
    const CAudioLayoutEntry* outputLayout() const noexcept { return m_outputLayout; }
    int32_t comboMode() const noexcept;

protected:
    // The ring room of this node's own compensation lines (see reserveCompensationRings).
    [[nodiscard]] bool reserveOwnCompensationRings(double rate, int32_t longestDelay) noexcept;
    // Containers produce no outputs of their own: they forward their input or delegate to children.
    void setOwnsOutputs(bool owns) noexcept { m_ownsOutputs = owns ? 1 : 0; }
    // The input channels merged from several sources (linked through `link`), released first at a block's
    // end.
    CAudioChannelDesc* mergeList() const noexcept { return m_mergeList; }
    // The alias of a container that only forwards its input (no delay line, no merge): the forwarded
    // channels' moves and the input releases. False when it does more or the schedule is full.
    bool describeForwarding(CAudioSchedule& schedule) const noexcept;
    // Every input slot's release at a block's end, in releaseBuffers' order (merged channels excluded).
    bool describeReleases(CAudioSchedule& schedule) const noexcept;
    // No delay line, merge or forward: preProcess only takes the block length when nothing is pending.
    bool gathersNothing() const noexcept { return !m_compensates && !m_mergeList && !m_forwarding; }
    // No merge or forward: what preProcess gathers when nothing is pending is at most the links'
    // compensation delay lines, which fill the input slots in place.
    bool gathersByDelayOnly() const noexcept { return !m_mergeList && !m_forwarding; }
    void setPassesInputs(bool passes) noexcept { m_passesInputs = passes ? 1 : 0; }
    void raiseAliasVersion() noexcept { ++m_aliasVersion; }
    // A structural change of the graph (see CAudioProcessContext::graphVersion).
    void raiseGraphVersion() noexcept
    {
        if (m_context)
            ++m_context->graphVersion;
    }

private:
    // Every parameter binding leaves its parameter's list (CAudioParam::removeAllocation).
    void dropBindings() noexcept;
    // A link's environment that went: a spare where the list has room, else destroyed.
    void keepEnv(CAudioChannelEnv* env) noexcept;
    // The schedule runs the aliases' blocks: it takes the block length and reads the listen epoch.
    friend class CAudioSchedule;
    // The engine's layout test reads the offsets of the fields a block reads first.
    friend struct CAudioHotFieldsCheck;
    // Room for an output layout of `count` entries, the present ones copied in; false when memory is short.
    // With keepFormer, the former room stays readable until the next reserve (a layout in a block).
    bool growOutputRoom(int32_t count, bool keepFormer) noexcept;
    // The rest of preProcess once its block length is taken: reconfiguration and update, compensation,
    // merging and forwarding.
    void gatherInputs() noexcept;
    bool reconfigureInputs() noexcept;
    void rebuildCompensation(bool recreate) noexcept;
    // A compensation record of the node's own (made only when none is left), and one given back: kept, its
    // ring's blocks released, while there is room for it.
    CAudioLinkCompensation* takeCompensation() noexcept;
    void keepCompensation(CAudioLinkCompensation* record) noexcept;
    // outputLinksRead worked out afresh, noting the nodes it read in guards (when not null).
    bool askOutputLinksRead(CAudioReadGuards* guards) const noexcept;
    // The skipped block of skipUnreadBlock.
    void skipBlock() noexcept;
    // Works outputLinksRead out afresh and keeps the answer with its guards when they can tell its changes.
    [[gnu::noinline]] bool keepOutputLinksRead() const noexcept;
    // None of the guarded nodes is pending or has updated since the answer.
    static bool readGuardsHold(const CAudioReadGuards& guards) noexcept;
    // readsPortSamples through the node's kept answers.
    bool portSamplesRead(uint32_t port) noexcept;
    // Asks readsPortSamples and keeps the answer when nothing is pending.
    [[gnu::noinline]] bool keepPortSamplesRead(uint32_t port) noexcept;
    // The context's visualisation listen epoch (0 without a collector).
    uint32_t listenEpoch() const noexcept;
    void compensateLink(CAudioLinkCompensation* record) noexcept;
    // A block into a line whose port is not read: the samples taken in (or counted, while the line follows
    // the input history).
    void takeLinkSamples(CAudioLinkCompensation* record, const double* in) noexcept;
    CAudioInputHistory* inputHistory() const noexcept
    {
        return m_context ? m_context->inputHistory : nullptr;
    }
    void runUpdate() noexcept;
    void mergeChannels() noexcept;
    void rebuildInputEnvList() noexcept;
    void rebuildForwardList() noexcept;
    void layoutForwards(CAudioProcessPort* port) noexcept;
    void detachEnv(CAudioProcessBase* destination, CAudioChannelEnv* env) noexcept;
    void freeTimedFlags() noexcept;

    // What every block reads comes first, in the order a block reads it (the flags and counters of
    // preProcess and pending(), the input list, the gathering lists, the output links and environments),
    // so that a node's block touches a few lines of it; what the graph's changes alone read follows.
    uint8_t m_ownsOutputs = 1;
    uint8_t m_inputChanged = 0;
    uint8_t m_allParamsChanged = 0;
    uint8_t m_paramsChanged = 0;
    uint8_t m_compensates = 0;  // the compensation list is not empty
    uint8_t m_forwarding = 0;   // the forward list is not empty
    uint8_t m_passesInputs = 0; // passesInputsNow
    uint32_t m_blockLength = 0;
    uint32_t m_inputChangeCounter = 1;
    uint32_t m_stateVersion = 0;
    const CAudioProcessContext* m_context = nullptr;
    CAudioBufferPool* m_pool = nullptr;
    CAudioChannelDesc* m_mergeList = nullptr;
    CAudioChannelEnv* m_firstInputEnv = nullptr; // the input list's first entry
    CAudioChannelEnv* m_outputEnvs[kMaxOutputLinks] = {};
    CArray<CAudioChannelEnv*, 4> m_inputEnvs;          // null-terminated
    CArray<CAudioLinkCompensation*, 4> m_compensation; // null-terminated
    CArray<CAudioForwardEntry, 2> m_forwards;          // terminated by a null environment
    CArray<CAudioOutputLink, 2> m_outputLinks;
    CAudioPortReadCache m_portsRead;
    mutable CAudioReadCache m_linksRead;
    uint8_t m_isStackElement = 0;
    uint8_t m_inputAligned = 0;
    uint32_t m_aliasVersion = 0;
    CAudioBufferPoolSet* m_poolSet = nullptr;
    CDCDAWContext* m_dcdawContext = nullptr;
    const CString* m_name = nullptr;
    CAudioProcessDefBase* m_definition = nullptr;
    int32_t m_group = 0;
    int32_t m_element = 0;
    CArray<CAudioProcessPort*> m_ports;
    CAudioProcessPort* m_mainPort = nullptr;
    double m_inputSampleRate = 1.0;
    int32_t m_inputLatency = 0;
    CArray<CAudioProcessBase*> m_delegates;
    double m_outputSampleRate = 44100.0;
    uint32_t m_outputChannelCount = 0;
    CAudioLayoutEntry* m_outputLayout = m_outputLayoutInline; // m_outputRoom entries: inline or owned
    int32_t m_outputRoom = kInlineOutputChannels;
    CAudioLayoutEntry* m_formerOutputLayout = nullptr; // left by a layout that grew in a block: freed off it
    CAudioLayoutEntry m_outputLayoutInline[kInlineOutputChannels] = {};
    CArray<CAudioChannelDesc*> m_mergeSources;
    CArray<CAudioParamAllocation*> m_allocations;
    CStringList m_remapNames;                  // remappings this process entered into the collector
    CArray<CAudioParamFilter*> m_paramFilters; // owned; they leave their sources when deleted
    CArray<CAudioTimedFlag*> m_timedFlagBlocks;
    CArray<CAudioLinkCompensation*> m_spareCompensation; // owned, made at the set-up
    CArray<CAudioChannelEnv*> m_spareEnvs;               // owned: made ahead or left by links that went
    int32_t m_envRoom = 0;                               // the spares kept at most (reserveInputLinks)
    CAudioTimedFlag* m_timedFlagsFree = nullptr;
    CAudioTimedFlag* m_timedFlagsHead = nullptr;
    CAudioTimedFlag* m_timedFlagsTail = nullptr;
    CArray<uint32_t*> m_localMasks;
};

inline void CAudioReadGuards::add(const CAudioProcessBase* node) noexcept
{
    if (count >= kMaxNodes || !node || node->context() != context)
    {
        giveUp();
        return;
    }
    nodes[count++] = Entry{node, node->stateVersion()};
}

} // namespace zek
