// The flat schedule of a graph: what the outermost container's walk does in a block, laid out once per graph
// shape so that a steady block runs through one array instead of the nested walk.
//
// The steps are the nodes in the order the walk runs them (a container's own share first, then its
// children). A node that only passes buffers on in a steady block (a container that forwards its input, a
// stack feeding its first level, a routing process with a pass plan) is an alias: its step moves the buffers
// from its input slots into the slots of the environments it feeds, resolved when the schedule was made, with
// the reference counts, releases and block lengths its own processing would leave. A node whose settings may
// make it change nothing (a terminal whose modules pass their inputs on at unity gain, a phase of 0, a bypass
// off) has a conditional alias: each block asks the node whether it passes its inputs now, and runs the alias
// or the node's own processing. Such a node whose links have compensation delay lines gathers first (its
// preProcess: the lines fill its input slots), then runs the alias; it is never part of a chain. Every other
// node runs its own process(). A node with a change pending (an input, parameter or timed-flag change) falls
// back to its own processing; a container then runs its whole subtree itself. After a block, every node's
// outputs, buffers and reference counts are those the plain walk leaves.
//
// Consecutive aliases form a chain, laid out once more as one program: the buffers the chain's first steps
// read, the reference count changes and passed buffers of its steps in their order, each slot the chain
// writes with the buffer it holds at the chain's end (a buffer moved on through several slots is written
// once where it ends, the slots between emptied), and the block lengths. A block whose chain holds at its
// start in every step (nothing pending, each pass plan and conditional alias as it would run) runs the
// program; otherwise (or when a buffer a move made only when there is one moves on is missing) the chain's
// steps run one by one as above.
//
// Life cycle: made and reserved by the outermost container when the activation sizes the pools, or else at
// its first block (its capacity fixed then); laid out again at the start of a block when the graph version
// or the visualisation listen epoch moved, or when a pass plan's node updated since (its state version
// moved; for a conditional alias, its alias version). A graph with more steps or moves than the storage
// holds runs the plain walk until its shape changes. Threads: the thread that runs the graph only (the
// activation's sizing runs while no block does). Failure: none reported; a schedule that cannot be made
// leaves the plain walk in charge.
//
// A build with ZEK_SCHEDULE_VERIFY runs every step's plain processing instead, and beside it checks that the
// schedule's order is the walk's, that each alias's resolution is what the node would resolve now, and that
// the alias, run against a shadow of the slots and counts, leaves exactly what the plain step left (slots,
// reference counts, block lengths, passed buffers). A chain's program runs against a shadow of its own
// before its steps, and what it leaves is checked against what they left. Any difference aborts.
#pragma once

#include "CArray.h"

#include <cstdint>

namespace zek
{

class CAudioProcessBase;
class CAudioChannelEnv;
class CAudioRoutingProcess;
struct CAudioChannelDesc;

class CAudioSchedule
{
public:
    // A buffer moved from an input slot (null: no buffer) into an environment's slot (null: dropped). A move
    // that is its source's only target takes the source's reference along and empties the slot itself. A
    // move `whenSome` is made only when the source holds a buffer (else the target keeps what it holds).
    struct Move
    {
        CAudioChannelDesc* source;
        CAudioChannelDesc* target;
        int32_t takesSource;
        int32_t whenSome;
    };
    // An input slot emptied at the end of the node's block, with the number of targets that took its buffer
    // (a slot whose one move took it along has no release).
    struct Release
    {
        CAudioChannelDesc* slot;
        int32_t targets;
    };
    // A pass plan's output k and the input slot it passes.
    struct Note
    {
        int32_t output;
        CAudioChannelDesc* source;
    };

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Room for `steps` steps and for the moves of their aliases. False when memory runs out.
    [[nodiscard]] bool reserve(int32_t steps) noexcept;
    // The steps to reserve for root's graph: its walk now, with room for shapes that bring more nodes in.
    static int32_t reserveFor(const CAudioProcessBase& root) noexcept;
    bool reserved() const noexcept { return m_steps.capacity() > 0; }
    // Brings the schedule up to date with root's graph; false when root's walk does not fit the storage.
    bool prepare(CAudioProcessBase& root) noexcept;
    // Runs one block of root's walk, root's own share included. prepare() must have returned true.
    void run() noexcept;

    // --- describing an alias (the nodes' describeAlias)
    // False when the storage is full: the node then runs its own processing.
    bool addMove(CAudioChannelDesc* source, CAudioChannelDesc* target, bool whenSome = false) noexcept;
    bool addRelease(CAudioChannelDesc* slot) noexcept;
    bool addNote(int32_t output, CAudioChannelDesc* source) noexcept;
    bool addEnv(CAudioChannelEnv* env) noexcept;
    void setRouting(CAudioRoutingProcess* routing) noexcept { m_describedRouting = routing; }
    // The alias holds only while the node's passesInputsNow() does.
    void markConditional() noexcept { m_describedConditional = 1; }
    // A conditional alias whose node gathers its inputs first (its links' compensation delay lines, which
    // fill the input slots the moves read): the step runs the node's preProcess, then the alias. Such a
    // step is never part of a chain.
    void markGathering() noexcept { m_describedGathering = 1; }

    // Test view.
    int32_t stepCount() const noexcept { return m_steps.count(); }
    int32_t aliasCount() const noexcept;
    // Steps a conditional alias ran in place of its node, all blocks together.
    uint32_t conditionalRuns() const noexcept { return m_conditionalRuns; }
    // Of those, the runs whose node gathered first (markGathering), all blocks together.
    uint32_t gatheringRuns() const noexcept { return m_gatheringRuns; }
    // Chains laid out as one program now, and the blocks' runs of such programs, all blocks together.
    int32_t chainCount() const noexcept { return m_chains.count(); }
    uint32_t chainRuns() const noexcept { return m_chainRuns; }

private:
    enum Kind : uint8_t
    {
        kLeaf, // runs its own process()
        kHead, // a container: its own share, then its children's steps up to `end`
        kPass, // a routing process with a pass plan
        kWhen, // a conditional alias: while the node passes its inputs on
    };
    struct Step
    {
        CAudioProcessBase* node;
        CAudioRoutingProcess* routing; // kPass: where the passed buffers are noted
        uint32_t stateVersion;         // kPass: the plan holds while this holds (kWhen: the alias version)
        Kind kind;
        uint8_t aliased;
        uint8_t gathers; // kWhen: the node's preProcess runs before the moves
        int32_t end;     // kHead: the index after the subtree
        int32_t moves, moveEnd, releases, releaseEnd, notes, noteEnd, envs, envEnd;
        int32_t chain; // the chain that starts at this step, or -1
    };
    // What a block reads of each step, kept apart so that the walk touches the steps' full records only for
    // aliases.
    struct Hot
    {
        CAudioProcessBase* node;
        uint32_t stateVersion;
        Kind kind;
        uint8_t aliased;
        uint8_t gathers;
        // kPass: the node's outputs are read whatever the state of the nodes it feeds (its kept answer reads
        // none), as long as the schedule holds.
        uint8_t linksRead;
        int32_t end;
        int32_t chain;
    };
    // A chain's program (each range into the array of that name). A value is 1 + the index of a slot in
    // `loads`, standing for the buffer it holds at the chain's start, or 0 for none. The first `quiet` loads
    // are buffers the chain only drops; when they are all none, the refs from refEnd to loudRefEnd (the
    // others') and the writes from loudWrites on are all the chain changes. The `required` loads after them
    // are buffers a move made only when there is one moves on: a block without one of them runs the steps.
    struct Chain
    {
        int32_t first, end; // its steps
        int32_t whens;      // conditional aliases among them
        int32_t quiet, required;
        int32_t loads, loadEnd, refs, refEnd, loudRefEnd, notes, noteEnd, writes, loudWrites, writeEnd,
            lengths, lengthEnd, lengthTargets;
    };
    // A reference count change of a value: a release (count 0) or count more references.
    struct RefChange
    {
        int32_t value;
        int32_t count;
    };
    struct ChainNote
    {
        CAudioRoutingProcess* routing;
        int32_t output;
        int32_t value;
    };
    struct Write
    {
        CAudioChannelDesc* slot;
        int32_t value;
    };
    // A length the chain sets: the source's (which no step of the chain sets) into the targets from the last
    // one's end to `end`.
    struct Length
    {
        const uint32_t* source;
        int32_t end;
    };
    template<class Ops>
    friend void runMoves(const CAudioSchedule& schedule, const Step& step, Ops& ops) noexcept;
    template<class Ops>
    friend bool runChainOps(const CAudioSchedule& schedule, const Chain& chain, Ops& ops) noexcept;

    bool build(CAudioProcessBase& root) noexcept;
    bool addNode(CAudioProcessBase* node, int32_t depth) noexcept;
    // Lets node describe its alias into the arrays from their current ends; false (with the arrays cut
    // back) when it has none or it does not fit.
    bool describe(CAudioProcessBase* node, Step& step) noexcept;
    bool settleReleases(Step& step) noexcept;
    // Lets the one move of a slot with one target take the slot along, and drops that slot's release.
    void fuseSingleMoves(Step& step) noexcept;
    // Lays out each run of two or more consecutive aliases as a chain; a chain that does not fit the storage
    // is left to its steps.
    void buildChains() noexcept;
    // The chain of the steps from first to end, by the builder below.
    bool buildChain(int32_t first, int32_t end) noexcept;
    class ChainBuilder;
    bool current() const noexcept;
    // Whether the step would run its alias this block (a chain's steps, asked before any of them runs).
    bool stepHolds(const Hot& step) const noexcept;
    // Whether a pass plan's outputs are read as long as the schedule holds.
    bool readWhateverTheirState(const CAudioProcessBase* node) const noexcept;
    bool chainHolds(const Chain& chain) const noexcept;
    void runStep(int32_t& i) noexcept;
    void runAlias(const Step& step) noexcept;
    // Whether a conditional alias runs this block (a moved alias version marks the schedule stale).
    bool whenHolds(const Hot& step) noexcept;
    void markStale() noexcept { m_stale = 1; }
#if ZEK_SCHEDULE_VERIFY
    void verifyStep(int32_t& i) noexcept;
    void verifyChildren(int32_t i) const noexcept;
    void verifyResolution(const Step& step) noexcept;
    void verifyAlias(const Step& step) noexcept;
    // Runs the chain checked; false (nothing run) when the program would not run.
    bool verifyChain(const Chain& chain) noexcept;
#endif

    CArray<Step> m_steps;
    CArray<Hot> m_hot;
    CArray<Move> m_moves;
    CArray<Release> m_releases;
    CArray<Note> m_notes;
    CArray<CAudioChannelEnv*> m_envs;
    CArray<Chain> m_chains;
    CArray<CAudioChannelDesc*> m_loads;
    CArray<RefChange> m_refs;
    CArray<ChainNote> m_chainNotes;
    CArray<Write> m_writes;
    CArray<Length> m_lengths;
    CArray<uint32_t*> m_lengthTargets;
    CAudioRoutingProcess* m_describedRouting = nullptr;
    uint8_t m_describedConditional = 0;
    uint8_t m_describedGathering = 0;
    CAudioProcessBase* m_root = nullptr;
    uint32_t m_graphVersion = 0;
    uint32_t m_listenEpoch = 0;
    int32_t m_builds = 0;
    // Counts that wrap in a session of weeks.
    uint32_t m_conditionalRuns = 0;
    uint32_t m_gatheringRuns = 0;
    uint32_t m_chainRuns = 0;
    uint8_t m_valid = 0;
    uint8_t m_fits = 0;
    uint8_t m_stale = 0;
};

} // namespace zek
