// The container process: holds child processes built from a container definition ("audio:process-def"),
// links them (an automatic chain and/or the definition's links), leaves out what bypass states say, lets
// node children ("audio:modNode") dissolve into direct links, orders the children so that every one runs
// after its sources, and rebuilds all of this at the start of a block when a parameter that drives a bypass
// or link state changed. Every child that can run is instantiated when the container is initialised (main
// thread) and lives as long as the container: a rebuild on the audio thread only links and unlinks existing
// instances, never creates, destroys or binds one; an instance that comes back into the graph is reset
// first, so that it starts as a newly made one would. (A disabled entry is an exception of the tools: it is
// destroyed at the next rebuild.)
#pragma once

#include "CArray.h"
#include "CAudioProcessBase.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CAudioParamStorage;
class CAudioProcessBypassStateDef;
class CAudioProcessDefBase;
class CAudioProcessLinkStateDef;
struct CAudioProcessEntry;

// One link into an entry (or into the container's output). A null source is the container's input.
struct CAudioProcessLinkRec
{
    CAudioProcessEntry* source;
    uint32_t sourcePort;
    uint32_t destinationPort;
    int32_t current;  // times the latest build produced the link; 0 = not produced
    int32_t previous; // current of the build before
};

// One child definition of the container.
struct CAudioProcessEntry
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CString fullName; // the child process refers to it as its name
    uint8_t enabled = 1;
    uint8_t isNode = 0;
    uint8_t failed = 0;   // its instantiation failed: never connected, ordered or run
    uint8_t visiting = 0; // guard of the walk through chains of nodes
    uint8_t fed = 0;      // the last rebuild found a port-0 chain from the container's input
    CAudioProcessDefBase* definition = nullptr;
    CAudioProcessBase* process = nullptr; // owned; built at the container's init, null for nodes and failures
    CArray<CAudioProcessLinkRec, 2> links;
    int32_t sequenceIndex = 0;
    int32_t instanceRefs = 0; // live links the entry takes part in (as source or destination)
    uint8_t left = 0;         // a rebuild took it out of the graph (its instance stays built)
};

struct CAudioProcessBypassState
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Whether the state holds for the container's element.
    bool isBypassed(int32_t element) const noexcept;

    int32_t group = 0;
    CAudioProcessBypassStateDef* definition = nullptr;
    const CAudioParamStorage* param = nullptr;
    uint32_t paramChanged = 0;
    const CAudioParamStorage* andParam = nullptr;
    uint32_t andParamChanged = 0;
};

struct CAudioProcessLinkState
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    int32_t group = 0;
    int32_t value = -99999;
    CAudioProcessLinkStateDef* definition = nullptr;
    const CAudioParamStorage* param = nullptr;
    uint32_t paramChanged = 0;
};

class CAudioProcess : public CAudioProcessBase
{
public:
    CAudioProcess() noexcept;
    ~CAudioProcess() override;

    CErrorRecord* init() noexcept override;
    void reset() noexcept override;
    void update() noexcept override;
    // The outermost container of a walk runs its block through its flat schedule when it can (see
    // CAudioSchedule), else, as every container inside a walk, its own share and then its children.
    void process() noexcept override;
    void connectLinks() noexcept override;
    int32_t children(CAudioProcessBase* const** list) const noexcept override
    {
        *list = m_sequence.data();
        return m_sequence.count();
    }
    void processHead() noexcept override;
    bool describeAlias(CAudioSchedule& schedule) noexcept override { return describeForwarding(schedule); }
    // Every entry's process, the ones its switches leave out of the sequence now included: a switch may
    // bring one in at any block.
    void reserveForChannels(int32_t channels) noexcept override;
    // Every child it may run, not only those it runs now.
    [[nodiscard]] bool reserveCompensationRings(double rate, int32_t longestDelay) noexcept override;
    // Every child, in the graph or not.
    int32_t compensationLinesAtMost(int32_t channels) const noexcept override;
    bool mayAddLatency() const noexcept override;
    int32_t blockBuffersAtMost(int32_t channels) const noexcept override;
    int32_t blockBuffersHeld(int32_t channels) const noexcept override;
    int32_t inputEnvsAtMost() const noexcept override;
    void designAhead(double rate) noexcept override;
    void keepRingLines(double rate) noexcept override;

    [[nodiscard]] CErrorRecord* addProcess(CAudioProcessDefBase* definition,
                                           const CString& shortName) noexcept;
    void addLinkState(CAudioProcessLinkStateDef* definition) noexcept;
    void addBypassState(CAudioProcessBypassStateDef* definition) noexcept;
    // Flags an entry for removal at the next rebuild.
    void disableProcess(const CString& shortName) noexcept;
    void buildSequence() noexcept;

    // Test and tool view.
    CAudioProcessEntry* findEntry(const CString& shortName) const noexcept;
    int sequenceCount() const noexcept { return m_sequence.count(); }
    CAudioProcessBase* sequenceAt(int i) const noexcept { return m_sequence[i]; }
    bool isDirty() const noexcept { return m_dirty != 0; }
    // Whether the container, as the outermost of a walk, runs its blocks through a schedule (the default);
    // off, it walks plainly. Main thread, between blocks.
    void setScheduleEnabled(bool enabled) noexcept { m_scheduleEnabled = enabled ? 1 : 0; }
    // Makes and reserves the schedule of the outermost container now (the host's activation, main thread, no
    // block running) rather than at its first block. False when memory runs out; its first block tries again.
    bool reserveSchedule() noexcept;
    // The schedule the container keeps (null before its first outermost block or when it could not be made).
    const CAudioSchedule* schedule() const noexcept { return m_schedule; }

private:
    void buildLinks() noexcept;
    // Room in every destination's link records for what the builds of any switches make (off the audio
    // thread: at init, and when a child is added), so that a build on the audio thread never grows them.
    void reserveLinkRecords() noexcept;
    void addLink(CAudioProcessEntry* destination, CAudioProcessEntry* source, uint32_t sourcePort,
                 uint32_t destinationPort) noexcept;
    void linkThroughNode(CAudioProcessEntry* node, CAudioProcessEntry* destination, uint32_t port) noexcept;
    void syncLinks(CAudioProcessEntry* entry, CArray<CAudioProcessLinkRec, 2>& list) noexcept;
    void restartReturningEntries() noexcept;
    void connect(CAudioProcessEntry* entry, const CAudioProcessLinkRec& r) noexcept;
    void disconnect(CAudioProcessEntry* entry, const CAudioProcessLinkRec& r) noexcept;
    void instantiateEntry(CAudioProcessEntry* entry) noexcept;
    void acquireInstance(CAudioProcessEntry* entry) noexcept;
    void releaseInstance(CAudioProcessEntry* entry) noexcept;
    void markReachability() noexcept;
    void removeDisabled() noexcept;
    void orderSequence() noexcept;
    bool isIdBypassed(int32_t id) const noexcept;
    bool isEntryBypassed(const CAudioProcessEntry* entry) const noexcept;
    // The entry named by a link end ("*" gives null and sets isContainer), or null when there is none.
    CAudioProcessEntry* resolveEnd(const CString& name, bool& isContainer) const noexcept;
    // For each child (in m_children's order), the last child that may read its outputs in a block, whatever
    // the switches and states: m_children.count() where the container's output may carry them or nothing
    // reads them (they may outlive the block). False where a link of some state may go from a later child
    // to an earlier one (the sequence then need not run in the definition's order), or with more than 64
    // children.
    bool lastReaders(CArray<int32_t>& last) const noexcept;
    // The most input links the child can have in this graph, whatever its switches and states.
    int32_t inputLinksAtMost(const CAudioProcessEntry* entry) const noexcept;
    // inputLinksAtMost through at most `depth` nodes.
    int32_t linksInto(const CAudioProcessEntry* entry, int32_t depth) const noexcept;
    // The children (bit i: m_children[i]) whose outputs may come at another latency than the container's
    // input, whatever the switches: those that may add latency and every one downstream of them. All of
    // them beyond 64 children.
    uint64_t latentEntries() const noexcept;
    // Whether a link definition into the entry comes from a latent child.
    bool sourcesLatent(const CAudioProcessEntry* entry, uint64_t latent) const noexcept;
    // The child's input links that can delay at once: all but the latest of them (inputLinksAtMost - 1),
    // and none when the container's input is aligned and no link can come through a latent child.
    int32_t delayingLinks(const CAudioProcessEntry* entry, uint64_t latent) const noexcept;
    static bool isLive(const CAudioProcessEntry* entry) noexcept;
    void runChildren() noexcept;
    // The schedule of an outermost walk, made and reserved at the first one unless reserveSchedule made it;
    // false when it cannot be made.
    bool haveSchedule() noexcept;

    CArray<CAudioProcessLinkRec, 2> m_sinkLinks;
    CTreeMap<CString, CAudioProcessEntry*> m_names;
    CArray<CAudioProcessEntry*> m_children;
    CArray<CAudioProcessLinkState*> m_linkStates;
    CArray<CAudioProcessBypassState*> m_bypassStates;
    CTreeMap<int32_t, CAudioProcessBypassState*> m_bypassMap;
    int32_t m_disabledCount = 0;
    uint8_t m_dirty = 1;
    uint8_t m_initDone = 0;
    int32_t m_sinkRefs = 0; // live links into the container's output
    CArray<CAudioProcessBase*> m_sequence;
    // Scratch of the rebuild, kept to avoid allocating at every rebuild.
    CArray<CAudioProcessEntry*> m_candidates;
    CArray<CAudioProcessEntry*> m_order;
    CArray<uint8_t> m_placed;
    CAudioSchedule* m_schedule = nullptr; // owned
    uint8_t m_scheduleEnabled = 1;
    uint8_t m_scheduleTried = 0;
};

} // namespace zek
