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

// The slots and counts themselves.
struct RealOps
{
    static double* get(CAudioChannelDesc* slot) noexcept { return slot->buffer; }
    static void set(CAudioChannelDesc* slot, double* buffer) noexcept { slot->buffer = buffer; }
    static void addRef(double* buffer, int32_t count) noexcept { CAudioBufferPool::addRef(buffer, count); }
    static void release(double* buffer) noexcept { CAudioBufferPool::release(buffer); }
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
    return m_steps.reserve(steps) && m_moves.reserve(moves) && m_releases.reserve(moves) &&
           m_notes.reserve(moves) && m_envs.reserve(moves);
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
    m_moves.clear();
    m_releases.clear();
    m_notes.clear();
    m_envs.clear();
    m_root = &root;
    m_graphVersion = root.graphVersion();
    m_listenEpoch = root.listenEpoch();
    m_valid = 1;
    m_stale = 0;
    ++m_builds;
    m_fits = addNode(&root, 0) ? 1 : 0;
    return m_fits != 0;
}

bool CAudioSchedule::addNode(CAudioProcessBase* node, int32_t depth) noexcept
{
    if (!node || depth > kMaxDepth || m_steps.count() >= m_steps.capacity())
        return false;
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = node->children(&list);
    const int32_t index = m_steps.count();
    Step step{node, nullptr, node->stateVersion(), n >= 0 ? kHead : kLeaf, 0, index + 1, 0, 0, 0, 0, 0, 0,
              0,    0};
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

bool CAudioSchedule::addMove(CAudioChannelDesc* source, CAudioChannelDesc* target) noexcept
{
    return m_moves.count() < m_moves.capacity() && m_moves.add(Move{source, target, 0});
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

// --- running

void CAudioSchedule::run() noexcept
{
    for (int32_t i = 0, n = m_steps.count(); i < n;)
    {
#if ZEK_SCHEDULE_VERIFY
        verifyStep(i);
#else
        runStep(i);
#endif
    }
}

void CAudioSchedule::runStep(int32_t& i) noexcept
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
        // A pending container updates first, which may change its children: it runs its whole subtree.
        if (node->pending())
        {
            node->process();
            i = s.end;
            return;
        }
        if (s.aliased && current())
            runAlias(s);
        else
            node->processHead();
        ++i;
        return;
    }
    if (s.kind == kWhen)
    {
        if (whenHolds(s))
            runAlias(s);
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
    else if (!node->skipUnreadBlock())
        runAlias(s);
    ++i;
}

bool CAudioSchedule::whenHolds(const Step& s) noexcept
{
    // The node's own answer first: a stage that changes the signal runs its own block at once. A pending node
    // updates first; the description holds until its alias version moves.
    CAudioProcessBase* node = s.node;
    if (!node->passesInputsNow() || node->pending() || !node->gathersNothing() || !current())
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
            CAudioChannelDesc* target =
                id < uint32_t(CAudioChannelEnv::kMaxChannels) ? f->env->table[id] : nullptr;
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
    // A release of the last reference frees the buffer and leaves its count as it was, as the pool does.
    void release(double* buffer) noexcept
    {
        Count& c = count(buffer);
        if (c.refs > 1)
            --c.refs;
    }

    Slot slotList[kMax];
    Count countList[kMax];
    int slots = 0;
    int counts = 0;
};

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
        if (whenHolds(s))
            verifyAlias(s);
        else
            node->process();
        ++i;
        return;
    }
    if (node->stateVersion() != s.stateVersion)
        markStale();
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
    Step fresh{s.node, nullptr, 0, kLeaf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int32_t moves = m_moves.count();
    const int32_t releases = m_releases.count();
    const int32_t notes = m_notes.count();
    const int32_t envs = m_envs.count();
    if (!describe(s.node, fresh))
        scheduleFault(s.node, "no alias any more");
    bool same = fresh.moveEnd - fresh.moves == s.moveEnd - s.moves &&
                fresh.releaseEnd - fresh.releases == s.releaseEnd - s.releases &&
                fresh.noteEnd - fresh.notes == s.noteEnd - s.notes &&
                fresh.envEnd - fresh.envs == s.envEnd - s.envs && fresh.routing == s.routing;
    for (int32_t k = 0; same && k < s.moveEnd - s.moves; ++k)
        same = m_moves[fresh.moves + k].source == m_moves[s.moves + k].source &&
               m_moves[fresh.moves + k].target == m_moves[s.moves + k].target &&
               m_moves[fresh.moves + k].takesSource == m_moves[s.moves + k].takesSource;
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
    // On the stack: instances process on threads of their own, and each check is its own.
    ShadowOps shadow;
    shadow.slots = 0;
    shadow.counts = 0;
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
    else
        node->process();
    for (int i = 0; i < shadow.slots; ++i)
        if (shadow.slotList[i].slot->buffer != shadow.slotList[i].buffer)
            scheduleFault(node, "a slot holds another buffer");
    for (int i = 0; i < shadow.counts; ++i)
        if (CAudioBufferPool::refCount(shadow.countList[i].buffer) != shadow.countList[i].refs)
            scheduleFault(node, "a reference count differs");
    for (int32_t k = s.envs; k < s.envEnd; ++k)
        if (m_envs[k]->blockLength != node->blockLength())
            scheduleFault(node, "a block length differs");
    for (int32_t k = 0; k < noteCount && k < int32_t(std::size(noted)); ++k)
        if (s.routing->outputBuffer(m_notes[s.notes + k].output) != noted[k])
            scheduleFault(node, "a passed buffer differs");
}

#endif

} // namespace zek
