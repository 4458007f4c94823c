#include "CAudioSchedule.h"

#include "CAudioBufferPool.h"
#include "CAudioChannelEnv.h"
#include "CAudioProcessBase.h"
#include "CAudioRoutingHost.h"
#include "CMemPool.h"

#if ZEK_SCHEDULE_VERIFY
#include "CString.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#endif

namespace zek
{

namespace
{

// Deeper nesting than this is not laid out: the plain walk runs it.
constexpr int32_t kMaxDepth = 64;
// Per step, room for this many moves and releases: a stereo alias moves 2 to 4 buffers, and most steps
// (every node that runs its own processing) none, so that this times the steps reserved (twice the walk's
// nodes and more) leaves room for every alias to move many times that.
constexpr int32_t kMovesPerStep = 3;
// A chain reads at most this many slots' buffers at its start, and sees this many slots in all; a longer
// one is left to its steps.
constexpr int32_t kChainValues = 32;
constexpr int32_t kChainSlots = 64;

// The slots and counts themselves.
struct RealOps
{
    static double* get(CAudioChannelDesc* slot) noexcept { return slot->buffer; }
    static void set(CAudioChannelDesc* slot, double* buffer) noexcept { slot->buffer = buffer; }
    static void addRef(double* buffer, int32_t count) noexcept { CAudioBufferPool::addRef(buffer, count); }
    static void release(double* buffer) noexcept { CAudioBufferPool::release(buffer); }
    static void note(CAudioRoutingProcess* routing, int32_t output, double* buffer) noexcept
    {
        routing->notePassed(output, buffer);
    }
    static void setLength(uint32_t* target, uint32_t length) noexcept { *target = length; }
};

int32_t countSteps(const CAudioProcessBase* node, int32_t depth) noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = node->children(&list);
    int32_t steps = 1;
    for (int32_t k = 0; k < n && depth < kMaxDepth; ++k)
        steps += countSteps(list[k], depth + 1);
    return steps;
}

} // namespace

// The moves of an alias, then its releases: what the plain forwarding or pass does to the slots, without the
// reference taken for each move and dropped again at the release (a buffer that goes to one target keeps
// its count; to none, it is released; to n, it gains n - 1).
template<class Ops>
void runMoves(const CAudioSchedule& schedule, const CAudioSchedule::Step& step, Ops& ops) noexcept
{
    const CAudioSchedule::Move* m = schedule.m_moves.data() + step.moves;
    for (const CAudioSchedule::Move* end = schedule.m_moves.data() + step.moveEnd; m < end; ++m)
    {
        if (!m->target)
            continue;
        double* buffer = m->source ? ops.get(m->source) : nullptr;
        if (m->whenSome && !buffer)
            continue;
        if (m->takesSource)
            ops.set(m->source, nullptr);
        if (double* old = ops.get(m->target))
            ops.release(old);
        ops.set(m->target, buffer);
    }
}

template<class Ops>
void runReleases(const CAudioSchedule::Release* r, const CAudioSchedule::Release* end, Ops& ops) noexcept
{
    for (; r < end; ++r)
    {
        double* buffer = ops.get(r->slot);
        if (!buffer)
            continue;
        ops.set(r->slot, nullptr);
        if (r->targets == 0)
            ops.release(buffer);
        else if (r->targets > 1)
            ops.addRef(buffer, r->targets - 1);
    }
}

// A chain's program: the buffers its slots hold at its start (value 0 is no buffer), the reference count
// changes and passed buffers in the steps' order, each written slot's buffer at the chain's end, the block
// lengths.
template<class Ops>
bool runChainOps(const CAudioSchedule& schedule, const CAudioSchedule::Chain& chain, Ops& ops) noexcept
{
    double* values[kChainValues + 1];
    values[0] = nullptr;
    CAudioChannelDesc* const* loads = schedule.m_loads.data() + chain.loads;
    uintptr_t quiet = 0;
    for (int32_t j = 0; j < chain.quiet; ++j)
    {
        values[j + 1] = ops.get(loads[j]);
        quiet |= reinterpret_cast<uintptr_t>(values[j + 1]);
    }
    bool some = true;
    for (int32_t j = chain.quiet, n = chain.quiet + chain.required; j < n; ++j)
    {
        values[j + 1] = ops.get(loads[j]);
        some = some && values[j + 1];
    }
    if (!some)
        return false;
    for (int32_t j = chain.quiet + chain.required, n = chain.loadEnd - chain.loads; j < n; ++j)
        values[j + 1] = ops.get(loads[j]);
    // With every quiet value none, their drops and the emptied slots that held them change nothing.
    const bool loud = quiet != 0;
    const CAudioSchedule::RefChange* r = schedule.m_refs.data() + (loud ? chain.refs : chain.refEnd);
    const CAudioSchedule::RefChange* refEnd =
        schedule.m_refs.data() + (loud ? chain.refEnd : chain.loudRefEnd);
    for (; r < refEnd; ++r)
    {
        if (double* buffer = values[r->value])
        {
            if (r->count == 0)
                ops.release(buffer);
            else
                ops.addRef(buffer, r->count);
        }
    }
    for (const CAudioSchedule::ChainNote *n = schedule.m_chainNotes.data() + chain.notes,
                                         *end = schedule.m_chainNotes.data() + chain.noteEnd;
         n < end; ++n)
        ops.note(n->routing, n->output, values[n->value]);
    for (const CAudioSchedule::Write *w = schedule.m_writes.data() + (loud ? chain.writes : chain.loudWrites),
                                     *end = schedule.m_writes.data() + chain.writeEnd;
         w < end; ++w)
        ops.set(w->slot, values[w->value]);
    uint32_t* const* target = schedule.m_lengthTargets.data() + chain.lengthTargets;
    for (const CAudioSchedule::Length *l = schedule.m_lengths.data() + chain.lengths,
                                      *end = schedule.m_lengths.data() + chain.lengthEnd;
         l < end; ++l)
    {
        const uint32_t length = *l->source;
        for (uint32_t* const* targetEnd = schedule.m_lengthTargets.data() + l->end; target < targetEnd;
             ++target)
            ops.setLength(*target, length);
    }
    return true;
}

void* CAudioSchedule::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioSchedule::operator delete(void* block) noexcept
{
    poolFree(block);
}

bool CAudioSchedule::reserve(int32_t steps) noexcept
{
#if ZEK_SCHEDULE_VERIFY
    // Room to describe every alias again beside the schedule's own.
    const int32_t moves = steps * kMovesPerStep * 2;
#else
    const int32_t moves = steps * kMovesPerStep;
#endif
    // The chains' programs: about a slot read, a reference change, a slot written and a block length per
    // move of their steps, and fewer passed buffers.
    return m_steps.reserve(steps) && m_hot.reserve(steps) && m_moves.reserve(moves) &&
           m_releases.reserve(moves) && m_notes.reserve(moves) && m_envs.reserve(moves) &&
           m_chains.reserve(steps / 4 + 1) && m_loads.reserve(moves) && m_refs.reserve(moves) &&
           m_chainNotes.reserve(moves / 2) && m_writes.reserve(moves) && m_lengths.reserve(moves / 2) &&
           m_lengthTargets.reserve(moves);
}

int32_t CAudioSchedule::reserveFor(const CAudioProcessBase& root) noexcept
{
    // Room for shapes that bring more nodes in than the first one.
    return countSteps(&root, 0) * 2 + 32;
}

int32_t CAudioSchedule::aliasCount() const noexcept
{
    int32_t n = 0;
    for (const Step& s : m_steps)
        n += s.aliased;
    return n;
}

bool CAudioSchedule::prepare(CAudioProcessBase& root) noexcept
{
    if (!reserved())
        return false;
    const bool holds = m_valid && m_root == &root && !m_stale && m_graphVersion == root.graphVersion() &&
                       m_listenEpoch == root.listenEpoch();
    if (!holds)
        build(root);
    return m_fits != 0;
}

bool CAudioSchedule::current() const noexcept
{
    return m_root->graphVersion() == m_graphVersion;
}

// --- building

bool CAudioSchedule::build(CAudioProcessBase& root) noexcept
{
    m_steps.clear();
    m_hot.clear();
    m_moves.clear();
    m_releases.clear();
    m_notes.clear();
    m_envs.clear();
    m_chains.clear();
    m_loads.clear();
    m_refs.clear();
    m_chainNotes.clear();
    m_writes.clear();
    m_lengths.clear();
    m_lengthTargets.clear();
    m_root = &root;
    m_graphVersion = root.graphVersion();
    m_listenEpoch = root.listenEpoch();
    m_valid = 1;
    m_stale = 0;
    ++m_builds;
    m_fits = addNode(&root, 0) ? 1 : 0;
    if (m_fits)
    {
        buildChains();
        m_hot.clear();
        for (const Step& step : m_steps)
        {
            if (m_hot.count() == m_hot.capacity())
                m_fits = 0;
            else
                m_hot.add(Hot{step.node, step.stateVersion, step.kind, step.aliased, step.gathers,
                              uint8_t(step.kind == kPass && readWhateverTheirState(step.node) ? 1 : 0),
                              step.end, step.chain});
        }
    }
    return m_fits != 0;
}

bool CAudioSchedule::addNode(CAudioProcessBase* node, int32_t depth) noexcept
{
    if (!node || depth > kMaxDepth || m_steps.count() >= m_steps.capacity())
        return false;
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = node->children(&list);
    const int32_t index = m_steps.count();
    Step step{
        node, nullptr, node->stateVersion(), n >= 0 ? kHead : kLeaf, 0, 0, index + 1, 0, 0, 0, 0, 0, 0, 0,
        0,    -1};
    step.aliased = describe(node, step) ? 1 : 0;
    m_steps.add(step);
    for (int32_t k = 0; k < n; ++k)
    {
        if (!addNode(list[k], depth + 1))
            return false;
    }
    m_steps[index].end = m_steps.count();
    return true;
}

bool CAudioSchedule::describe(CAudioProcessBase* node, Step& step) noexcept
{
    step.moves = step.moveEnd = m_moves.count();
    step.releases = step.releaseEnd = m_releases.count();
    step.notes = step.noteEnd = m_notes.count();
    step.envs = step.envEnd = m_envs.count();
    m_describedRouting = nullptr;
    m_describedConditional = 0;
    m_describedGathering = 0;
    const bool described = node->describeAlias(*this);
    step.moveEnd = m_moves.count();
    step.releaseEnd = m_releases.count();
    step.noteEnd = m_notes.count();
    step.envEnd = m_envs.count();
    const bool settled = described && settleReleases(step);
    if (settled)
    {
        fuseSingleMoves(step);
        m_releases.setCount(step.releaseEnd);
    }
    if (!settled)
    {
        m_moves.setCount(step.moves);
        m_releases.setCount(step.releases);
        m_notes.setCount(step.notes);
        m_envs.setCount(step.envs);
        step.moveEnd = step.moves;
        step.releaseEnd = step.releases;
        step.noteEnd = step.notes;
        step.envEnd = step.envs;
        return false;
    }
    if (m_describedRouting)
    {
        step.kind = kPass;
        step.routing = m_describedRouting;
    }
    else if (m_describedConditional)
    {
        step.kind = kWhen;
        step.stateVersion = node->aliasVersion();
        step.gathers = m_describedGathering;
    }
    return true;
}

// Counts each release's targets, and refuses an alias whose moves the plain order would see differently: a
// source that is no input slot, a target that is one, or a target taken twice.
bool CAudioSchedule::settleReleases(Step& step) noexcept
{
    Release* releases = m_releases.data();
    const Move* moves = m_moves.data();
    for (int32_t r = step.releases; r < step.releaseEnd; ++r)
        releases[r].targets = 0;
    for (int32_t i = step.moves; i < step.moveEnd; ++i)
    {
        const Move& m = moves[i];
        bool sourceFound = m.source == nullptr;
        for (int32_t r = step.releases; r < step.releaseEnd; ++r)
        {
            if (m.target && releases[r].slot == m.target)
                return false;
            if (m.source && releases[r].slot == m.source)
            {
                sourceFound = true;
                releases[r].targets += m.target ? 1 : 0;
            }
        }
        for (int32_t j = step.moves; m.target && j < i; ++j)
        {
            if (moves[j].target == m.target)
                return false;
        }
        if (!sourceFound)
            return false;
    }
    return true;
}

void CAudioSchedule::fuseSingleMoves(Step& step) noexcept
{
    Release* releases = m_releases.data();
    Move* moves = m_moves.data();
    int32_t kept = step.releases;
    for (int32_t r = step.releases; r < step.releaseEnd; ++r)
    {
        Move* only = nullptr;
        for (int32_t i = step.moves; releases[r].targets == 1 && i < step.moveEnd; ++i)
        {
            if (moves[i].source == releases[r].slot && moves[i].target)
                only = &moves[i];
        }
        if (only)
            only->takesSource = 1;
        else
            releases[kept++] = releases[r];
    }
    step.releaseEnd = kept;
}

bool CAudioSchedule::addMove(CAudioChannelDesc* source, CAudioChannelDesc* target, bool whenSome) noexcept
{
    return m_moves.count() < m_moves.capacity() && m_moves.add(Move{source, target, 0, whenSome ? 1 : 0});
}

bool CAudioSchedule::addRelease(CAudioChannelDesc* slot) noexcept
{
    return m_releases.count() < m_releases.capacity() && m_releases.add(Release{slot, 0});
}

bool CAudioSchedule::addNote(int32_t output, CAudioChannelDesc* source) noexcept
{
    return m_notes.count() < m_notes.capacity() && m_notes.add(Note{output, source});
}

bool CAudioSchedule::addEnv(CAudioChannelEnv* env) noexcept
{
    return m_envs.count() < m_envs.capacity() && m_envs.add(env);
}

// The graph version and listen epoch the schedule holds under are all a kept answer without guards reads.
bool CAudioSchedule::readWhateverTheirState(const CAudioProcessBase* node) const noexcept
{
    const bool read = node->outputLinksRead();
    const CAudioReadCache& kept = node->m_linksRead;
    return read && kept.valid && kept.guards.count == 0 && node->m_context == m_root->m_context;
}

// --- chains

void CAudioSchedule::buildChains() noexcept
{
    const int32_t n = m_steps.count();
    for (int32_t i = 0; i < n;)
    {
        int32_t end = i;
        while (end < n && m_steps[end].aliased && m_steps[end].kind != kLeaf && !m_steps[end].gathers)
            ++end;
        if (end - i >= 2)
            buildChain(i, end);
        i = end > i ? end : i + 1;
    }
}

// Lays out one chain's program. It runs the chain's steps on symbols: each slot holds the value it held at
// the chain's start (its load), a value moved in, or none; each block length the chain sets is noted with the
// length at the chain's start it copies in the end. Then it groups the lengths by source, puts the loads in
// their order (the quiet ones, the required ones, the others) and adds what a block that finds the quiet
// values all none runs: the refs without theirs, the writes without the slots that held them. Everything
// goes at the ends of the schedule's arrays; a chain that does not fit is cut back from them.
class CAudioSchedule::ChainBuilder
{
public:
    ChainBuilder(CAudioSchedule& schedule, int32_t first, int32_t end) noexcept;
    // False (the arrays as they were) when the chain does not fit.
    bool build() noexcept;

private:
    struct Symbol
    {
        CAudioChannelDesc* slot;
        int32_t value; // 1 + the load, 0 for none
        int32_t own;   // the slot's value at the start
        bool written;
    };
    // A block length the chain sets, and the length at the chain's start it copies.
    struct Copy
    {
        uint32_t* target;
        const uint32_t* source;
    };

    // The slot's symbol; a slot seen first reads its buffer at the start.
    Symbol& find(CAudioChannelDesc* slot) noexcept;
    static void set(Symbol& symbol, int32_t value) noexcept
    {
        symbol.value = value;
        symbol.written = true;
    }
    void ref(int32_t value, int32_t count) noexcept;
    void length(uint32_t* target, const uint32_t* source) noexcept;
    // One step on the symbols: its block length, passed buffers, moves, the lengths it sets, its releases.
    void addStep(const Step& step) noexcept;
    void noteValues(const Step& step) noexcept;
    void moveValues(const Step& step) noexcept;
    void releaseValues(const Step& step) noexcept;
    // The lengths grouped by source; a source the chain also sets leaves the chain to its steps.
    void groupLengths() noexcept;
    // The loads again, the quiet ones first, then the required ones, and each value renamed to its place.
    void placeLoads() noexcept;
    // The refs again without the quiet values', for a block that finds them all none.
    void addLoudRefs() noexcept;
    // The writes: first those a block with the quiet values all none leaves out (an emptied slot that held a
    // quiet value), then the others.
    void addWrites() noexcept;
    // The chain's ends, then the chain added, or the arrays cut back.
    bool finish() noexcept;

    CAudioSchedule& m_schedule;
    Chain m_chain;
    bool m_fits;
    int32_t m_symbolCount = 0;
    int32_t m_copyCount = 0;
    bool m_required[kChainValues + 1] = {};
    int32_t m_renamed[kChainValues + 1] = {};
    Symbol m_spare{nullptr, 0, 0, false}; // what a slot past the bounds finds
    Symbol m_symbols[kChainSlots];
    Copy m_copies[kChainSlots];
};

CAudioSchedule::ChainBuilder::ChainBuilder(CAudioSchedule& schedule, int32_t first, int32_t end) noexcept
    : m_schedule(schedule), m_chain{first,
                                    end,
                                    0,
                                    0,
                                    0,
                                    schedule.m_loads.count(),
                                    0,
                                    schedule.m_refs.count(),
                                    0,
                                    0,
                                    schedule.m_chainNotes.count(),
                                    0,
                                    schedule.m_writes.count(),
                                    0,
                                    0,
                                    schedule.m_lengths.count(),
                                    0,
                                    schedule.m_lengthTargets.count()},
      m_fits(schedule.m_chains.count() < schedule.m_chains.capacity())
{
}

bool CAudioSchedule::ChainBuilder::build() noexcept
{
    for (int32_t k = m_chain.first; k < m_chain.end && m_fits; ++k)
        addStep(m_schedule.m_steps[k]);
    groupLengths();
    placeLoads();
    addLoudRefs();
    addWrites();
    return finish();
}

CAudioSchedule::ChainBuilder::Symbol& CAudioSchedule::ChainBuilder::find(CAudioChannelDesc* slot) noexcept
{
    for (int32_t i = 0; i < m_symbolCount; ++i)
    {
        if (m_symbols[i].slot == slot)
            return m_symbols[i];
    }
    CArray<CAudioChannelDesc*>& loads = m_schedule.m_loads;
    const int32_t value = loads.count() - m_chain.loads + 1;
    if (m_symbolCount == kChainSlots || value > kChainValues || loads.count() == loads.capacity())
    {
        m_fits = false;
        return m_spare;
    }
    loads.add(slot);
    m_symbols[m_symbolCount] = Symbol{slot, value, value, false};
    return m_symbols[m_symbolCount++];
}

void CAudioSchedule::ChainBuilder::ref(int32_t value, int32_t count) noexcept
{
    CArray<RefChange>& refs = m_schedule.m_refs;
    m_fits = m_fits && refs.count() < refs.capacity() && refs.add(RefChange{value, count});
}

void CAudioSchedule::ChainBuilder::length(uint32_t* target, const uint32_t* source) noexcept
{
    for (int32_t i = 0; i < m_copyCount; ++i)
    {
        if (m_copies[i].target == source)
            source = m_copies[i].source;
    }
    for (int32_t i = 0; i < m_copyCount; ++i)
    {
        if (m_copies[i].target == target)
        {
            m_copies[i].source = source;
            return;
        }
    }
    if (m_copyCount == kChainSlots)
        m_fits = false;
    else
        m_copies[m_copyCount++] = Copy{target, source};
}

void CAudioSchedule::ChainBuilder::addStep(const Step& s) noexcept
{
    CAudioProcessBase* node = s.node;
    m_chain.whens += s.kind == kWhen ? 1 : 0;
    if (CAudioChannelEnv* input = node->m_firstInputEnv)
        length(&node->m_blockLength, &input->blockLength);
    noteValues(s);
    moveValues(s);
    for (int32_t i = s.envs; i < s.envEnd; ++i)
        length(&m_schedule.m_envs[i]->blockLength, &node->m_blockLength);
    releaseValues(s);
}

void CAudioSchedule::ChainBuilder::noteValues(const Step& s) noexcept
{
    CArray<ChainNote>& chainNotes = m_schedule.m_chainNotes;
    for (int32_t i = s.notes; i < s.noteEnd && m_fits; ++i)
    {
        const Note& n = m_schedule.m_notes[i];
        const int32_t value = n.source ? find(n.source).value : 0;
        m_fits = m_fits && chainNotes.count() < chainNotes.capacity() &&
                 chainNotes.add(ChainNote{s.routing, n.output, value});
    }
}

void CAudioSchedule::ChainBuilder::moveValues(const Step& s) noexcept
{
    for (int32_t i = s.moves; i < s.moveEnd && m_fits; ++i)
    {
        const Move& m = m_schedule.m_moves[i];
        if (!m.target)
            continue;
        int32_t value = 0;
        if (m.source)
        {
            Symbol& source = find(m.source);
            value = source.value;
            // A move made only when there is a buffer: none known moves nothing, else the chain needs one.
            if (m.whenSome && !value)
                continue;
            m_required[value] = m_required[value] || m.whenSome != 0;
            if (m.takesSource)
                set(source, 0);
        }
        else if (m.whenSome)
            continue;
        Symbol& target = find(m.target);
        if (target.value)
            ref(target.value, 0);
        set(target, value);
    }
}

void CAudioSchedule::ChainBuilder::releaseValues(const Step& s) noexcept
{
    for (int32_t i = s.releases; i < s.releaseEnd && m_fits; ++i)
    {
        const Release& r = m_schedule.m_releases[i];
        Symbol& slot = find(r.slot);
        const int32_t value = slot.value;
        if (!value)
            continue;
        set(slot, 0);
        if (r.targets != 1)
            ref(value, r.targets == 0 ? 0 : r.targets - 1);
    }
}

void CAudioSchedule::ChainBuilder::groupLengths() noexcept
{
    for (int32_t i = 0; i < m_copyCount && m_fits; ++i)
    {
        for (int32_t j = 0; j < m_copyCount; ++j)
            m_fits = m_fits && m_copies[j].target != m_copies[i].source;
    }
    CArray<Length>& lengths = m_schedule.m_lengths;
    CArray<uint32_t*>& targets = m_schedule.m_lengthTargets;
    for (int32_t i = 0; i < m_copyCount && m_fits; ++i)
    {
        bool seen = false;
        for (int32_t j = 0; j < i; ++j)
            seen = seen || m_copies[j].source == m_copies[i].source;
        for (int32_t j = i; j < m_copyCount && m_fits && !seen; ++j)
        {
            if (m_copies[j].source == m_copies[i].source)
                m_fits = targets.count() < targets.capacity() && targets.add(m_copies[j].target);
        }
        if (!seen && m_fits)
            m_fits = lengths.count() < lengths.capacity() &&
                     lengths.add(Length{m_copies[i].source, targets.count()});
    }
}

// The quiet values are buffers the chain never passes on (no note, no slot holds them at its end), only
// drops. In a steady block each is none: their slots were emptied at the last block's end.
void CAudioSchedule::ChainBuilder::placeLoads() noexcept
{
    CArray<CAudioChannelDesc*>& loads = m_schedule.m_loads;
    CArray<ChainNote>& chainNotes = m_schedule.m_chainNotes;
    const int32_t values = loads.count() - m_chain.loads;
    bool passed[kChainValues + 1] = {};
    for (int32_t i = 0; i < m_symbolCount; ++i)
        passed[m_symbols[i].value] = true;
    for (int32_t i = m_chain.notes; i < chainNotes.count(); ++i)
        passed[chainNotes[i].value] = true;
    for (int32_t v = 1; v <= values; ++v)
        passed[v] = passed[v] || m_required[v];
    CAudioChannelDesc* slots[kChainValues];
    int32_t placed = 0;
    // The quiet ones, the required ones, the others.
    for (int32_t pass = 0; pass < 3 && m_fits; ++pass)
    {
        for (int32_t v = 1; v <= values; ++v)
        {
            const int32_t group = !passed[v] ? 0 : m_required[v] ? 1 : 2;
            if (group == pass)
            {
                slots[placed++] = loads[m_chain.loads + v - 1];
                m_renamed[v] = placed;
            }
        }
        if (pass == 0)
            m_chain.quiet = placed;
        if (pass == 1)
            m_chain.required = placed - m_chain.quiet;
    }
    for (int32_t v = 1; v <= values && m_fits; ++v)
        loads[m_chain.loads + v - 1] = slots[v - 1];
    CArray<RefChange>& refs = m_schedule.m_refs;
    for (int32_t i = m_chain.refs; i < refs.count() && m_fits; ++i)
        refs[i].value = m_renamed[refs[i].value];
    for (int32_t i = m_chain.notes; i < chainNotes.count() && m_fits; ++i)
        chainNotes[i].value = m_renamed[chainNotes[i].value];
}

void CAudioSchedule::ChainBuilder::addLoudRefs() noexcept
{
    CArray<RefChange>& refs = m_schedule.m_refs;
    m_chain.refEnd = refs.count();
    for (int32_t i = m_chain.refs; i < m_chain.refEnd && m_fits; ++i)
    {
        const RefChange r = refs[i];
        if (r.value > m_chain.quiet)
            m_fits = refs.count() < refs.capacity() && refs.add(r);
    }
}

void CAudioSchedule::ChainBuilder::addWrites() noexcept
{
    CArray<Write>& writes = m_schedule.m_writes;
    for (int32_t pass = 0; pass < 2 && m_fits; ++pass)
    {
        for (int32_t i = 0; i < m_symbolCount && m_fits; ++i)
        {
            const Symbol& symbol = m_symbols[i];
            if (!symbol.written || symbol.value == symbol.own)
                continue;
            const bool leftOut = symbol.value == 0 && m_renamed[symbol.own] <= m_chain.quiet;
            if (leftOut == (pass == 0))
                m_fits = writes.count() < writes.capacity() &&
                         writes.add(Write{symbol.slot, m_renamed[symbol.value]});
        }
        if (pass == 0)
            m_chain.loudWrites = writes.count();
    }
}

bool CAudioSchedule::ChainBuilder::finish() noexcept
{
    CAudioSchedule& s = m_schedule;
    m_chain.loadEnd = s.m_loads.count();
    m_chain.loudRefEnd = s.m_refs.count();
    m_chain.noteEnd = s.m_chainNotes.count();
    m_chain.writeEnd = s.m_writes.count();
    m_chain.lengthEnd = s.m_lengths.count();
    if (!m_fits)
    {
        s.m_loads.setCount(m_chain.loads);
        s.m_refs.setCount(m_chain.refs);
        s.m_chainNotes.setCount(m_chain.notes);
        s.m_writes.setCount(m_chain.writes);
        s.m_lengths.setCount(m_chain.lengths);
        s.m_lengthTargets.setCount(m_chain.lengthTargets);
        return false;
    }
    s.m_steps[m_chain.first].chain = s.m_chains.count();
    s.m_chains.add(m_chain);
    return true;
}

bool CAudioSchedule::buildChain(int32_t first, int32_t end) noexcept
{
    ChainBuilder builder(*this, first, end);
    return builder.build();
}

bool CAudioSchedule::stepHolds(const Hot& s) const noexcept
{
    const CAudioProcessBase* node = s.node;
    if (node->pending())
        return false;
    if (s.kind == kPass)
        return node->stateVersion() == s.stateVersion && (s.linksRead || !node->blockUnread());
    if (s.kind == kWhen)
        return node->passesInputsNow() && node->gathersNothing() && node->aliasVersion() == s.stateVersion;
    return true;
}

bool CAudioSchedule::chainHolds(const Chain& chain) const noexcept
{
    if (!current())
        return false;
    for (int32_t k = chain.first; k < chain.end; ++k)
    {
        if (!stepHolds(m_hot[k]))
            return false;
    }
    return true;
}

// --- running

void CAudioSchedule::run() noexcept
{
    for (int32_t i = 0, n = m_steps.count(); i < n;)
    {
        const Hot& step = m_hot[i];
        // Most steps: a node that runs its own processing.
        if (step.kind == kLeaf)
        {
            step.node->process();
            ++i;
            continue;
        }
        const int32_t chain = step.chain;
        if (chain >= 0 && chainHolds(m_chains[chain]))
        {
            const Chain& c = m_chains[chain];
#if ZEK_SCHEDULE_VERIFY
            // The steps' own checks count their conditional aliases.
            const bool ran = verifyChain(c);
#else
            RealOps ops;
            const bool ran = runChainOps(*this, c, ops);
            m_conditionalRuns += ran ? uint32_t(c.whens) : 0u;
#endif
            if (ran)
            {
                ++m_chainRuns;
                i = c.end;
                continue;
            }
        }
#if ZEK_SCHEDULE_VERIFY
        verifyStep(i);
#else
        runStep(i);
#endif
    }
}

void CAudioSchedule::runStep(int32_t& i) noexcept
{
    const Hot& s = m_hot[i];
    CAudioProcessBase* node = s.node;
    if (s.kind == kLeaf)
    {
        node->process();
        ++i;
        return;
    }
    if (s.kind == kHead)
    {
        // A pending container updates first, which may change its children: it runs its whole subtree.
        if (node->pending())
        {
            node->process();
            i = s.end;
            return;
        }
        if (s.aliased && current())
            runAlias(m_steps[i]);
        else
            node->processHead();
        ++i;
        return;
    }
    if (s.kind == kWhen)
    {
        if (whenHolds(s))
        {
            // The delay lines fill the input slots the moves read, as the node's own block would.
            if (s.gathers)
            {
                node->preProcess();
                ++m_gatheringRuns;
            }
            runAlias(m_steps[i]);
        }
        else
            node->process();
        ++i;
        return;
    }
    // A pass plan holds until its node's next update.
    if (node->stateVersion() != s.stateVersion)
        markStale();
    if (node->pending() || node->stateVersion() != s.stateVersion || !current())
        node->process();
    else if (s.linksRead || !node->skipUnreadBlock())
        runAlias(m_steps[i]);
    ++i;
}

bool CAudioSchedule::whenHolds(const Hot& s) noexcept
{
    // The node's own answer first: a stage that changes the signal runs its own block at once. A pending node
    // updates first; the description holds until its alias version moves.
    CAudioProcessBase* node = s.node;
    if (!node->passesInputsNow() || node->pending() ||
        !(s.gathers ? node->gathersByDelayOnly() : node->gathersNothing()) || !current())
        return false;
    if (node->aliasVersion() != s.stateVersion)
    {
        markStale();
        return false;
    }
    ++m_conditionalRuns;
    return true;
}

void CAudioSchedule::runAlias(const Step& s) noexcept
{
    CAudioProcessBase* node = s.node;
    if (CAudioChannelEnv* first = node->m_firstInputEnv)
        node->m_blockLength = first->blockLength;
    // The notes read the input slots before the moves empty them.
    for (const Note *n = m_notes.data() + s.notes, *end = m_notes.data() + s.noteEnd; n < end; ++n)
        s.routing->notePassed(n->output, n->source ? n->source->buffer : nullptr);
    RealOps ops;
    runMoves(*this, s, ops);
    for (CAudioChannelEnv *const *e = m_envs.data() + s.envs, *const *end = m_envs.data() + s.envEnd; e < end;
         ++e)
        (*e)->blockLength = node->m_blockLength;
    runReleases(m_releases.data() + s.releases, m_releases.data() + s.releaseEnd, ops);
}

// --- the nodes' descriptions

bool CAudioProcessBase::describeReleases(CAudioSchedule& schedule) const noexcept
{
    for (CAudioChannelEnv* const* e = m_inputEnvs.data(); *e; ++e)
    {
        for (int32_t k = 0; k < (*e)->channelCount; ++k)
        {
            if (!schedule.addRelease(&(*e)->channels[k]))
                return false;
        }
    }
    return true;
}

bool CAudioProcessBase::describeForwarding(CAudioSchedule& schedule) const noexcept
{
    if (m_compensates || m_mergeList)
        return false;
    for (const CAudioForwardEntry* f = m_forwards.data(); f->env; ++f)
    {
        const CAudioProcessPort* port = f->port;
        for (uint32_t j = 0; j < port->channelCount; ++j)
        {
            const uint32_t id = port->channels[j].channel;
            CAudioChannelDesc* target = f->env->find(int32_t(id));
            if (!schedule.addMove(port->channelPtrs[j], target))
                return false;
        }
        if (!schedule.addEnv(f->env))
            return false;
    }
    return describeReleases(schedule);
}

#if ZEK_SCHEDULE_VERIFY

namespace
{

[[noreturn]] void scheduleFault(const CAudioProcessBase* node, const char* what) noexcept
{
    const CString* name = node ? node->name() : nullptr;
    std::fprintf(stderr, "zek: the schedule differs from the walk: %s (%s)\n", what,
                 name && !name->isWide() ? name->narrowText() : "unnamed");
    std::abort();
}

// The slots and counts an alias would leave, worked out on the side: the real ones are not touched.
struct ShadowOps
{
    static constexpr int kMax = 256;
    struct Slot
    {
        CAudioChannelDesc* slot;
        double* buffer;
    };
    struct Count
    {
        double* buffer;
        int32_t refs;
    };
    struct Noted
    {
        CAudioRoutingProcess* routing;
        int32_t output;
        double* buffer;
    };

    double* get(CAudioChannelDesc* slot) noexcept
    {
        for (int i = 0; i < slots; ++i)
            if (slotList[i].slot == slot)
                return slotList[i].buffer;
        return slot->buffer;
    }
    void set(CAudioChannelDesc* slot, double* buffer) noexcept
    {
        for (int i = 0; i < slots; ++i)
            if (slotList[i].slot == slot)
            {
                slotList[i].buffer = buffer;
                return;
            }
        if (slots == kMax)
            scheduleFault(nullptr, "too many slots to check");
        slotList[slots++] = Slot{slot, buffer};
    }
    Count& count(double* buffer) noexcept
    {
        for (int i = 0; i < counts; ++i)
            if (countList[i].buffer == buffer)
                return countList[i];
        if (counts == kMax)
            scheduleFault(nullptr, "too many buffers to check");
        countList[counts] = Count{buffer, CAudioBufferPool::refCount(buffer)};
        return countList[counts++];
    }
    void addRef(double* buffer, int32_t n) noexcept { count(buffer).refs += n; }
    void note(CAudioRoutingProcess* routing, int32_t output, double* buffer) noexcept
    {
        if (notes == kMax)
            scheduleFault(nullptr, "too many passed buffers to check");
        noteList[notes++] = Noted{routing, output, buffer};
    }
    // Checked once the steps ran: each target then holds its source's length.
    static void setLength(uint32_t* target, uint32_t length) noexcept
    {
        (void)target;
        (void)length;
    }
    // A release of the last reference frees the buffer and leaves its count as it was, as the pool does.
    void release(double* buffer) noexcept
    {
        Count& c = count(buffer);
        if (c.refs > 1)
            --c.refs;
    }

    Slot slotList[kMax];
    Count countList[kMax];
    Noted noteList[kMax];
    int slots = 0;
    int counts = 0;
    int notes = 0;
};

// What the real slots and counts hold now against what the shadow worked out.
void checkShadow(const ShadowOps& shadow, const CAudioProcessBase* node) noexcept
{
    for (int i = 0; i < shadow.slots; ++i)
        if (shadow.slotList[i].slot->buffer != shadow.slotList[i].buffer)
            scheduleFault(node, "a slot holds another buffer");
    for (int i = 0; i < shadow.counts; ++i)
        if (CAudioBufferPool::refCount(shadow.countList[i].buffer) != shadow.countList[i].refs)
            scheduleFault(node, "a reference count differs");
}

} // namespace

void CAudioSchedule::verifyStep(int32_t& i) noexcept
{
    const Step& s = m_steps[i];
    CAudioProcessBase* node = s.node;
    if (s.kind == kLeaf)
    {
        node->process();
        ++i;
        return;
    }
    if (s.kind == kHead)
    {
        if (node->pending())
        {
            node->process();
            i = s.end;
            return;
        }
        verifyChildren(i);
        if (s.aliased && current())
            verifyAlias(s);
        else
            node->processHead();
        ++i;
        return;
    }
    if (s.kind == kWhen)
    {
        if (whenHolds(m_hot[i]))
            verifyAlias(s);
        else
            node->process();
        ++i;
        return;
    }
    if (node->stateVersion() != s.stateVersion)
        markStale();
    if (m_hot[i].linksRead && !node->pending() && node->blockUnread())
        scheduleFault(node, "outputs taken as read are not");
    if (node->pending() || node->stateVersion() != s.stateVersion || !current() || node->blockUnread())
        node->process();
    else
        verifyAlias(s);
    ++i;
}

void CAudioSchedule::verifyChildren(int32_t i) const noexcept
{
    const Step& s = m_steps[i];
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = s.node->children(&list);
    int32_t j = i + 1;
    for (int32_t k = 0; k < n; ++k)
    {
        if (j >= s.end || m_steps[j].node != list[k])
            scheduleFault(s.node, "children in another order");
        j = m_steps[j].kind == kHead ? m_steps[j].end : j + 1;
    }
    if (j != s.end)
        scheduleFault(s.node, "children left over");
}

// The alias described afresh at the arrays' ends must be the kept one.
void CAudioSchedule::verifyResolution(const Step& s) noexcept
{
    Step fresh{s.node, nullptr, 0, kLeaf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    const int32_t moves = m_moves.count();
    const int32_t releases = m_releases.count();
    const int32_t notes = m_notes.count();
    const int32_t envs = m_envs.count();
    if (!describe(s.node, fresh))
        scheduleFault(s.node, "no alias any more");
    bool same = fresh.moveEnd - fresh.moves == s.moveEnd - s.moves &&
                fresh.releaseEnd - fresh.releases == s.releaseEnd - s.releases &&
                fresh.noteEnd - fresh.notes == s.noteEnd - s.notes &&
                fresh.envEnd - fresh.envs == s.envEnd - s.envs && fresh.routing == s.routing &&
                fresh.gathers == s.gathers;
    for (int32_t k = 0; same && k < s.moveEnd - s.moves; ++k)
        same = m_moves[fresh.moves + k].source == m_moves[s.moves + k].source &&
               m_moves[fresh.moves + k].target == m_moves[s.moves + k].target &&
               m_moves[fresh.moves + k].takesSource == m_moves[s.moves + k].takesSource &&
               m_moves[fresh.moves + k].whenSome == m_moves[s.moves + k].whenSome;
    for (int32_t k = 0; same && k < s.releaseEnd - s.releases; ++k)
        same = m_releases[fresh.releases + k].slot == m_releases[s.releases + k].slot &&
               m_releases[fresh.releases + k].targets == m_releases[s.releases + k].targets;
    for (int32_t k = 0; same && k < s.noteEnd - s.notes; ++k)
        same = m_notes[fresh.notes + k].output == m_notes[s.notes + k].output &&
               m_notes[fresh.notes + k].source == m_notes[s.notes + k].source;
    for (int32_t k = 0; same && k < s.envEnd - s.envs; ++k)
        same = m_envs[fresh.envs + k] == m_envs[s.envs + k];
    m_moves.setCount(moves);
    m_releases.setCount(releases);
    m_notes.setCount(notes);
    m_envs.setCount(envs);
    if (!same)
        scheduleFault(s.node, "an alias resolved otherwise");
}

// Runs the alias against a shadow, the node's own processing for real, and compares what each left.
void CAudioSchedule::verifyAlias(const Step& s) noexcept
{
    verifyResolution(s);
    CAudioProcessBase* node = s.node;
    // A gathering alias's moves read the slots its node's delay lines filled.
    if (s.gathers)
    {
        node->preProcess();
        ++m_gatheringRuns;
    }
    // On the stack: instances process on threads of their own, and each check is its own.
    ShadowOps shadow;
    shadow.slots = 0;
    shadow.counts = 0;
    shadow.notes = 0;
    double* noted[CAudioChannelEnv::kMaxChannels * 2] = {};
    const int32_t noteCount = s.noteEnd - s.notes;
    for (int32_t k = 0; k < noteCount && k < int32_t(std::size(noted)); ++k)
    {
        CAudioChannelDesc* source = m_notes[s.notes + k].source;
        noted[k] = source ? source->buffer : nullptr;
    }
    runMoves(*this, s, shadow);
    runReleases(m_releases.data() + s.releases, m_releases.data() + s.releaseEnd, shadow);
    if (s.kind == kHead)
        node->processHead();
    else if (s.gathers)
        node->processGathered();
    else
        node->process();
    checkShadow(shadow, node);
    for (int32_t k = s.envs; k < s.envEnd; ++k)
        if (m_envs[k]->blockLength != node->blockLength())
            scheduleFault(node, "a block length differs");
    for (int32_t k = 0; k < noteCount && k < int32_t(std::size(noted)); ++k)
        if (s.routing->outputBuffer(m_notes[s.notes + k].output) != noted[k])
            scheduleFault(node, "a passed buffer differs");
}

// Runs the chain's program against a shadow, then its steps, each checked as above and each still answering
// as the chain found it, and compares what the program would have left with what the steps left.
bool CAudioSchedule::verifyChain(const Chain& c) noexcept
{
    ShadowOps shadow;
    shadow.slots = 0;
    shadow.counts = 0;
    shadow.notes = 0;
    // A block without a buffer the program needs runs the steps alone (the caller's verifyStep).
    if (!runChainOps(*this, c, shadow))
        return false;
    for (int32_t k = c.first; k < c.end;)
    {
        if (!stepHolds(m_hot[k]))
            scheduleFault(m_steps[k].node, "a chain's step answers otherwise in its turn");
        verifyStep(k);
    }
    const CAudioProcessBase* node = m_steps[c.first].node;
    checkShadow(shadow, node);
    for (int i = 0; i < shadow.notes; ++i)
        if (shadow.noteList[i].routing->outputBuffer(shadow.noteList[i].output) != shadow.noteList[i].buffer)
            scheduleFault(node, "a chain's passed buffer differs");
    for (int32_t k = c.lengths, t = c.lengthTargets; k < c.lengthEnd; ++k)
        for (; t < m_lengths[k].end; ++t)
            if (*m_lengthTargets[t] != *m_lengths[k].source)
                scheduleFault(node, "a chain's block length differs");
    return true;
}

#endif

} // namespace zek
