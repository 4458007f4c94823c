/*
 * Runs instances of its own definition as a grid in every channel group: levels in series, and
 * beside each other one column per channel for a channel stack or a single column otherwise. The
 * update pass matches groups, then columns, then depth to the inputs and the depth parameter, and
 * flattens the result into two lists ending in a null entry. The block pass hands the input
 * buffers to the level 0 environments through the feeds, then runs the sequence. Cells that drop
 * out are unlinked and parked, and come back after a reset; the destructor frees them.
 */
#include "CAudioProcessStack.h"

#include "CAudioBufferPool.h"
#include "CAudioParam.h"
#include "CAudioProcessDef.h"
#include "CAudioSchedule.h"
#include "CConsoleQueue.h"
#include "CMemPool.h"
#include "CRounding.h"

#include <algorithm>

namespace zek
{

namespace
{

// Instantiation errors on the audio thread go to the console queue, line by line.
void logStackError(CErrorRecord* err) noexcept
{
    if (!err)
        return;
    // Lines are narrowed one at a time, and the error is freed only after the last one is queued,
    // since the loop reads from it.
    for (int i = 0; i < err->lines.count(); ++i)
    {
        const CString line = err->lines[i].toNarrow();
        printAudioLine("%s", line.narrowText());
    }
    freeError(err);
}

} // namespace

// Because these operators are noexcept, a null from the pool makes the new expression yield null
// without running the constructor. The null checks after each new in this code rely on that.
#define ZEK_POOL_OPERATORS(Type)                                                                             \
    void* Type::operator new(size_t size) noexcept                                                           \
    {                                                                                                        \
        return poolAlloc(size);                                                                              \
    }                                                                                                        \
    void Type::operator delete(void* block) noexcept                                                         \
    {                                                                                                        \
        poolFree(block);                                                                                     \
    }

ZEK_POOL_OPERATORS(CAudioProcessStackPort)
ZEK_POOL_OPERATORS(CAudioProcessStackInstance)
ZEK_POOL_OPERATORS(CAudioProcessStackLevel)
ZEK_POOL_OPERATORS(CAudioProcessStackGroup)

#undef ZEK_POOL_OPERATORS

CAudioProcessStack::CAudioProcessStack() noexcept
{
    // The instances of the last level are registered as delegates and stand for the stack's
    // outputs, so the stack holds none of its own.
    setOwnsOutputs(false);
}

// Walks the records by group number, not the active groups, so that parked groups, levels and
// columns are freed too. A process may be null here after a failed set-up, which delete accepts.
CAudioProcessStack::~CAudioProcessStack()
{
    for (CAudioProcessStackGroup* g : m_records)
    {
        if (!g)
            continue;
        for (CAudioProcessStackLevel* level : g->levels)
        {
            for (CAudioProcessStackInstance* inst : level->columns)
            {
                delete inst->process;
                delete inst;
            }
            delete level;
        }
        for (CAudioProcessStackPort* p : g->ports)
            delete p;
        delete g;
    }
}

// Without a definition this is false, so the stack then counts as one column per group.
bool CAudioProcessStack::isChannelStack() const noexcept
{
    return definition() && definition()->isChannelStack();
}

// The first argument is a position among the active groups, not a group number. Level and column
// are checked against the depth and column count in use, so a parked cell gives null even though
// it still exists.
CAudioProcessBase* CAudioProcessStack::instanceAt(int g, int level, int column) const noexcept
{
    if (g < 0 || g >= m_groups.count() || level < 0 || level >= m_groups[g]->depth)
        return nullptr;
    const CAudioProcessStackGroup* group = m_groups[g];
    const CAudioProcessStackLevel* l = group->levels[level];
    return column >= 0 && uint32_t(column) < group->columnCount && column < l->columns.count()
               ? l->columns[column]->process
               : nullptr;
}

// --- slots

CErrorRecord* CAudioProcessStack::init() noexcept
{
    m_depthValues = nullptr;
    m_depthMask = 0;
    m_hasDepthParam = 0;
    CAudioProcessDefBase* def = definition();
    if (def && !def->stackParam().isEmpty())
    {
        const CString full =
            CAudioProcessDefBaseInit::resolvePath(def->stackParam(), name() ? *name() : CString::empty);
        // The parameter name is resolved against this process's own name first, so two stacks of
        // one definition can read different depth values.
        allocParamByName(full, &m_depthValues, &m_depthMask, false, false);
        m_hasDepthParam = 1;
    }
    // The lists the update rebuilds are sized here for the usual case, so that the update only fills them.
    m_groups.reserve(32);
    m_sequence.reserve(64);
    m_feeds.reserve(64);
    m_sequence.clear();
    m_feeds.clear();
    // The block pass walks the feeds without testing for an empty list, so the end entry has to be
    // there even before the first update.
    m_feeds.add(Feed{nullptr, nullptr});
    return nullptr;
}

// Only the cells in the running sequence are reset. Parked ones are left as they are, since
// linkCell resets them when they return.
void CAudioProcessStack::reset() noexcept
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : m_sequence)
    {
        if (p)
            p->reset();
    }
}

// Visits every made instance that has a process, parked or not, by walking the records instead of
// the active groups. Work done here therefore also holds for cells that come back later without
// being made anew.
template<class Call>
void CAudioProcessStack::forEachInstance(Call&& call) const noexcept
{
    for (CAudioProcessStackGroup* g : m_records)
    {
        if (!g)
            continue;
        for (CAudioProcessStackLevel* level : g->levels)
        {
            for (CAudioProcessStackInstance* inst : level->columns)
            {
                if (inst->process)
                    call(inst->process);
            }
        }
    }
}

void CAudioProcessStack::connectLinks() noexcept
{
    // Parked instances hold no links, but every made one is detached alike.
    forEachInstance([](CAudioProcessBase* p) { p->connectLinks(); });
    CAudioProcessBase::connectLinks();
}

void CAudioProcessStack::designAhead(double rate) noexcept
{
    forEachInstance([rate](CAudioProcessBase* p) { p->designAhead(rate); });
}

void CAudioProcessStack::keepRingLines(double rate) noexcept
{
    forEachInstance([rate](CAudioProcessBase* p) { p->keepRingLines(rate); });
}

void CAudioProcessStack::update() noexcept
{
    // With a depth parameter bound the pass goes on even when the inputs are unchanged, because
    // the depth alone may have moved.
    if (!inputChanged() && m_depthMask == 0)
        return;
    // The order matters: groups decide which records are visited, ports decide the columns, and
    // depth then makes cells for those columns. A new group with channels 0 and 1 in a channel
    // stack first counts two columns at depth 0 with no cells; a wanted depth of 3 then makes six.
    syncStackGroups();
    m_sequence.clear();
    for (CAudioProcessStackGroup* g : m_groups)
    {
        syncGroupPorts(g);
        setStackDepth(g);
        // Cells are listed level by level, so in every column a level runs after the one that
        // feeds it.
        for (int32_t level = 0; level < g->depth; ++level)
        {
            CAudioProcessStackLevel* l = g->levels[level];
            for (uint32_t c = 0; c < g->columnCount && int(c) < l->columns.count(); ++c)
            {
                if (l->columns[int(c)]->process)
                    m_sequence.add(l->columns[int(c)]->process);
            }
        }
    }
    // The end entry is added only to a list that has cells; process() tests for the empty list
    // before it walks to the null.
    if (!m_sequence.isEmpty())
        m_sequence.add(nullptr);
    buildStackFeeds();
}

int32_t CAudioProcessStack::compensationLinesAtMost(int32_t channels) const noexcept
{
    // The depth can change with the parameter, so the present cells give no upper bound and the
    // base's answer is used. With a fixed depth the largest need of one cell is enough, because
    // cells run one after another.
    if (m_hasDepthParam)
        return CAudioProcessBase::compensationLinesAtMost(channels);
    int32_t lines = 0;
    for (int32_t i = 0; i < sequenceCount(); ++i)
        if (m_sequence[i])
            lines = std::max(lines, m_sequence[i]->compensationLinesAtMost(channels));
    return lines;
}

// The bound is what stays held plus the largest extra need of a single running cell. For 2
// channels and two cells that need at most 6 and 9 buffers and hold 2 and 3 of them, held is 2 + 3
// = 5, the extra is the larger of 4 and 6, and the result is 11.
int32_t CAudioProcessStack::blockBuffersAtMost(int32_t channels) const noexcept
{
    if (m_hasDepthParam)
        return CAudioProcessBase::blockBuffersAtMost(channels);
    int32_t running = 0;
    for (int32_t i = 0; i < sequenceCount(); ++i)
        if (m_sequence[i])
            running = std::max(running, m_sequence[i]->blockBuffersAtMost(channels) -
                                            m_sequence[i]->blockBuffersHeld(channels));
    return blockBuffersHeld(channels) + running;
}

int32_t CAudioProcessStack::blockBuffersHeld(int32_t channels) const noexcept
{
    if (m_hasDepthParam)
        return CAudioProcessBase::blockBuffersHeld(channels);
    int32_t held = 0;
    for (int32_t i = 0; i < sequenceCount(); ++i)
        if (m_sequence[i])
            held = std::max(held, m_sequence[i]->blockBuffersHeld(channels));
    return channels + held;
}

// The inputs must be published to the level 0 environments before the first cell runs, as those
// environments are all that level reads.
void CAudioProcessStack::process() noexcept
{
    processHead();
    if (m_sequence.isEmpty())
        return;
    for (CAudioProcessBase* const* p = m_sequence.data(); *p; ++p)
        (*p)->process();
}

// Publishes each input buffer to its environment without copying samples. The feed holds the
// address of a descriptor pointer, so the descriptor is looked up anew in every block.
void CAudioProcessStack::processHead() noexcept
{
    preProcess();
    const uint32_t n = blockLength();
    for (const Feed* f = m_feeds.data(); f->env; ++f)
    {
        CAudioChannelDesc* desc = *f->channel;
        double* buffer = desc ? desc->buffer : nullptr;
        if (buffer)
        {
            // The environment gets its own reference before releaseBuffers drops the stack's
            // below. In the other order the buffer could go back to the pool while level 0 still
            // has to read it.
            CAudioBufferPool::addRef(buffer);
            f->env->publish(int32_t(desc->channel), buffer);
        }
        // Set even when there is no buffer to publish, so that the instance knows the block's
        // length with a missing channel as well.
        f->env->blockLength = n;
    }
    releaseBuffers();
}

// Tells the schedule the same moves that processHead makes, one per feed, followed by the same
// releases. It gives false as soon as the schedule refuses an entry, or when the stack has
// gathering work of its own, which plain moves can't express.
bool CAudioProcessStack::describeAlias(CAudioSchedule& schedule) noexcept
{
    if (!gathersNothing() || m_feeds.isEmpty())
        return false;
    for (const Feed* f = m_feeds.data(); f->env; ++f)
    {
        CAudioChannelDesc* desc = *f->channel;
        const uint32_t id = desc ? desc->channel : 0;
        CAudioChannelDesc* target = f->env->find(int32_t(id));
        if ((desc && !schedule.addMove(desc, target, true)) || !schedule.addEnv(f->env))
            return false;
    }
    return describeReleases(schedule);
}

// --- groups

CAudioProcessStackGroup* CAudioProcessStack::groupRecord(uint32_t group) noexcept
{
    // Records are made on first use and kept under their group number, so a group that returns
    // finds its parked instances again. The index must be below 32, which the caller's loop
    // ensures.
    if (!m_records[group])
    {
        auto* record = new CAudioProcessStackGroup();
        if (!record)
            return nullptr;
        record->group = group;
        m_records[group] = record;
    }
    return m_records[group];
}

// Port 0 alone decides which groups exist; a group seen only on another port gets no record.
// Groups outside 0 to 31 don't fit the bit mask and are left out. The active list comes out in
// ascending group order.
void CAudioProcessStack::syncStackGroups() noexcept
{
    uint32_t present = 0;
    if (CAudioProcessPort* port = findPort(0))
    {
        for (uint32_t j = 0; j < port->channelCount; ++j)
        {
            const int32_t g = port->channels[j].group;
            if (g >= 0 && g < 32)
                present |= 1u << g;
        }
    }
    m_groups.clear();
    for (uint32_t g = 0; g < 32; ++g)
    {
        if (!(present & (1u << g)))
        {
            // The active flag makes sure a group is parked once when it disappears, not again on
            // each later update.
            if (m_records[g] && m_records[g]->active)
                parkGroup(m_records[g]);
            continue;
        }
        CAudioProcessStackGroup* record = groupRecord(g);
        if (!record || !m_groups.add(record))
            continue;
        record->active = 1;
    }
}

// Unlinks every instance of the group and forgets its channels; the records and instances stay made.
void CAudioProcessStack::parkGroup(CAudioProcessStackGroup* g) noexcept
{
    // Delegates and links are found through depth and column count, so both must still hold their
    // old values here and are cleared only afterwards.
    setLastLevelDelegates(g, false);
    for (int32_t level = 0; level < g->depth; ++level)
    {
        for (uint32_t c = 0; c < g->columnCount; ++c)
            unlinkCell(g, level, c);
    }
    g->depth = 0;
    g->columnCount = 0;
    g->channelRefs = 0;
    for (uint32_t c = 0; c < 16; ++c)
    {
        g->refsPerChannel[c] = 0;
        g->columnOfChannel[c] = 0;
    }
    // Emptying the ports' channel lists belongs with zeroing the reference counts: when the group
    // returns, syncGroupPort sees its channels as new and counts them from zero.
    for (CAudioProcessStackPort* item : g->ports)
        item->count = 0;
    g->active = 0;
}

// Marks and sweeps: the marks are cleared, every present port sets its own again, and whatever
// stays unmarked is emptied.
void CAudioProcessStack::syncGroupPorts(CAudioProcessStackGroup* g) noexcept
{
    for (CAudioProcessStackPort* item : g->ports)
        item->seen = 0;
    for (int i = 0; i < portCount(); ++i)
        syncGroupPort(g, portAt(i));
    // An item whose port is gone (the base keeps its ports, so this is defensive) loses its channels and
    // environments but stays made.
    for (int i = 0; i < g->ports.count(); ++i)
    {
        CAudioProcessStackPort* item = g->ports[i];
        if (item->seen)
            continue;
        for (uint32_t k = 0; k < item->count; ++k)
            removeStackColumn(g, item->channels[k]);
        item->count = 0;
        item->port = nullptr;
        if (g->levels.isEmpty())
            continue;
        for (CAudioProcessStackInstance* inst : g->levels[0]->columns)
        {
            if (i < inst->envs.count() && inst->envs[i])
            {
                if (inst->process)
                    inst->process->removeInputEnv(inst->envs[i]);
                inst->envs[i] = nullptr;
            }
        }
    }
}

// Matches one port's channel list for this group with what the port carries now, adding and
// removing columns as needed. The item's position in the group's port list is also the position of
// its environment in each level 0 instance, so items must not be reordered.
void CAudioProcessStack::syncGroupPort(CAudioProcessStackGroup* g, CAudioProcessPort* port) noexcept
{
    int index = -1;
    for (int i = 0; i < g->ports.count(); ++i)
    {
        if (g->ports[i]->portId == port->id)
            index = i;
    }
    if (index < 0)
    {
        auto* item = new CAudioProcessStackPort();
        if (!item || !g->ports.add(item))
        {
            delete item;
            return;
        }
        item->portId = port->id;
        index = g->ports.count() - 1;
        if (!g->levels.isEmpty())
        {
            for (CAudioProcessStackInstance* inst : g->levels[0]->columns)
            {
                // Keeps the environment lists in step with the port list. Instances whose list is
                // shorter are filled up by openLevel0Envs when they are linked.
                if (inst->envs.count() == index)
                    inst->envs.add(nullptr);
            }
        }
    }
    CAudioProcessStackPort* item = g->ports[index];
    item->port = port;
    item->seen = 1;

    bool present[16] = {};
    for (uint32_t j = 0; j < port->channelCount; ++j)
    {
        const CAudioChannelDesc& d = port->channels[j];
        // Channel numbers from 16 up are ignored; the tables per channel and per column have 16
        // places.
        if (d.group == int32_t(g->group) && d.channel < 16)
            present[d.channel] = true;
    }
    bool listed[16] = {};
    uint32_t kept = 0;
    // Compacts the list in place, which works because the write position never passes the read
    // position. With 0, 1, 2 listed and 0, 2, 3 present, it keeps 0 and 2, drops 1 and then
    // appends 3. Removing first lets the new channel take over the cells just parked.
    for (uint32_t k = 0; k < item->count; ++k)
    {
        const uint32_t c = item->channels[k];
        if (present[c])
        {
            item->channels[kept++] = c;
            listed[c] = true;
        }
        else
            removeStackColumn(g, c);
    }
    item->count = kept;
    for (uint32_t c = 0; c < 16; ++c)
    {
        if (present[c] && !listed[c])
        {
            // The channel is counted before the column is added, since linking a level 0 cell
            // opens environments only for ports whose count is above zero.
            item->channels[item->count++] = c;
            addStackColumn(g, c);
        }
    }
    // With no level in use yet there is nothing to open; setStackDepth opens the environments when
    // it links level 0.
    if (g->depth == 0)
        return;
    CAudioProcessStackLevel* level0 = g->levels[0];
    // Covers columns that were already linked while this port went from no channels to some or
    // back. Columns added just above already have their environment and are passed over.
    for (uint32_t c = 0; c < g->columnCount && int(c) < level0->columns.count(); ++c)
    {
        CAudioProcessStackInstance* inst = level0->columns[int(c)];
        if (index >= inst->envs.count() || !inst->process)
            continue;
        CAudioChannelEnv*& env = inst->envs[index];
        if (item->count == 0 && env)
        {
            inst->process->removeInputEnv(env);
            env = nullptr;
        }
        else if (item->count > 0 && !env)
            env = inst->process->createInputEnv(item->portId, 0);
    }
}

// --- cells: one instance of a level in a column

CAudioProcessStackInstance* CAudioProcessStack::newInstance(uint32_t group, int32_t level) noexcept
{
    // Returns null only when the record itself can't be had. A record without a process is a valid
    // result, and the code that links and runs cells skips it.
    auto* inst = new CAudioProcessStackInstance();
    if (!inst)
        return nullptr;
    CAudioProcessDefBase* def = definition();
    if (def && name())
    {
        CErrorRecord* err = def->instantiate(inst->process, *name(), context(), int32_t(group), level, pool(),
                                             true, false, dcdawContext());
        // An instance whose set-up failed is not used: the column runs without it, and the record (with no
        // process) keeps the failure from being tried again.
        if (err)
        {
            logStackError(err);
            delete inst->process;
            inst->process = nullptr;
        }
    }
    return inst;
}

CAudioProcessStackInstance* CAudioProcessStack::cellAt(CAudioProcessStackGroup* g, int32_t level,
                                                       uint32_t column) noexcept
{
    // Callers pass depth - 1 to get the last level, which is -1 for a group of depth 0 and gives
    // null here. Columns are checked against the cells made, so parked cells are found as well.
    if (level < 0 || level >= g->levels.count())
        return nullptr;
    CAudioProcessStackLevel* l = g->levels[level];
    return int(column) < l->columns.count() ? l->columns[int(column)] : nullptr;
}

// The cell's record, made when the level has no instance there yet (parked ones come first: they sit
// right after the active columns).
CAudioProcessStackInstance* CAudioProcessStack::makeCell(CAudioProcessStackGroup* g, int32_t level,
                                                         uint32_t column) noexcept
{
    CAudioProcessStackLevel* l = g->levels[level];
    // The level must exist already. Normally this adds one cell at most, but it also fills gaps
    // left below the wanted column by an earlier failed allocation.
    while (l->columns.count() <= int(column))
    {
        CAudioProcessStackInstance* inst = newInstance(g->group, level);
        if (!inst)
            return nullptr;
        if (!l->columns.add(inst))
        {
            delete inst->process;
            delete inst;
            return nullptr;
        }
    }
    return l->columns[int(column)];
}

// Levels must be linked in ascending order, because a cell above level 0 is attached to the output
// of the cell below it in the same column. Level 0 has no such cell and reads the stack's inputs
// through environments.
void CAudioProcessStack::linkCell(CAudioProcessStackGroup* g, int32_t level, uint32_t column) noexcept
{
    CAudioProcessStackInstance* inst = cellAt(g, level, column);
    if (!inst || !inst->process)
        return;
    // A parked cell still carries the state of its last run, so it is reset before it can be heard
    // again.
    if (inst->parked)
    {
        inst->parked = 0;
        inst->process->reset();
    }
    if (level == 0)
    {
        openLevel0Envs(g, inst);
        return;
    }
    CAudioProcessStackInstance* prev = cellAt(g, level - 1, column);
    if (prev && prev->process)
        prev->process->addOutputLink(inst->process, 0, 0);
}

// The upstream cell is looked up by column position, so this must run before the column's cells
// are moved.
void CAudioProcessStack::unlinkCell(CAudioProcessStackGroup* g, int32_t level, uint32_t column) noexcept
{
    CAudioProcessStackInstance* inst = cellAt(g, level, column);
    if (!inst || !inst->process)
        return;
    inst->parked = 1;
    if (level == 0)
    {
        closeLevel0Envs(inst);
        return;
    }
    CAudioProcessStackInstance* prev = cellAt(g, level - 1, column);
    if (prev && prev->process)
        prev->process->removeOutputLink(inst->process, 0, 0);
}

void CAudioProcessStack::openLevel0Envs(CAudioProcessStackGroup* g, CAudioProcessStackInstance* inst) noexcept
{
    // Brings the list to one place per port first, since it is indexed by port position below.
    // Places already open are kept, so calling this twice opens nothing twice.
    while (inst->envs.count() < g->ports.count())
    {
        if (!inst->envs.add(nullptr))
            return;
    }
    for (int i = 0; i < g->ports.count(); ++i)
    {
        CAudioChannelEnv*& env = inst->envs[i];
        if (!env && g->ports[i]->count > 0)
            env = inst->process->createInputEnv(g->ports[i]->portId, 0);
    }
}

void CAudioProcessStack::closeLevel0Envs(CAudioProcessStackInstance* inst) noexcept
{
    for (CAudioChannelEnv*& env : inst->envs)
    {
        if (env)
            inst->process->removeInputEnv(env);
        env = nullptr;
    }
}

// Works on the level that depth names at the time of the call. A depth change therefore has to
// take the delegates off before depth moves and put them on afterwards.
void CAudioProcessStack::setLastLevelDelegates(CAudioProcessStackGroup* g, bool delegate) noexcept
{
    if (g->depth == 0)
        return;
    CAudioProcessStackLevel* last = g->levels[g->depth - 1];
    for (uint32_t c = 0; c < g->columnCount && int(c) < last->columns.count(); ++c)
    {
        CAudioProcessBase* p = last->columns[int(c)]->process;
        if (!p)
            continue;
        if (delegate)
            addDelegate(p);
        else
            removeDelegate(p);
    }
}

// --- columns and levels

void CAudioProcessStack::addStackColumn(CAudioProcessStackGroup* g, uint32_t c) noexcept
{
    // References are counted per pair of port and channel. Channels 0 and 1 on two ports give
    // channelRefs 4 and two references for each channel, but a channel stack makes only two
    // columns, and any other stack only one, for the first reference.
    ++g->channelRefs;
    if (++g->refsPerChannel[c] > 1)
        return;
    if (!isChannelStack() && g->channelRefs > 1)
        return;
    if (g->columnCount >= 16)
        return;
    const uint32_t column = g->columnCount++;
    g->columnOfChannel[c] = isChannelStack() ? int32_t(column) : 0;
    g->channelOfColumn[column] = c;
    // The new column takes the position right after the active ones, where the first parked cells
    // lie, so those are used before new ones are made. At depth 0 no cell is made here.
    for (int32_t level = 0; level < g->depth; ++level)
    {
        if (makeCell(g, level, column))
            linkCell(g, level, column);
    }
    if (CAudioProcessStackInstance* last = cellAt(g, g->depth - 1, column); last && last->process)
        addDelegate(last->process);
}

// The reverse of addStackColumn: the column goes only with the last reference to its channel, or,
// when the stack isn't a channel stack, with the last reference in the group.
void CAudioProcessStack::removeStackColumn(CAudioProcessStackGroup* g, uint32_t c) noexcept
{
    if (g->channelRefs > 0)
        --g->channelRefs;
    if (g->refsPerChannel[c] > 0)
        --g->refsPerChannel[c];
    if (g->refsPerChannel[c] > 0)
        return;
    if (!isChannelStack() && g->channelRefs > 0)
        return;
    const int32_t column = isChannelStack() ? g->columnOfChannel[c] : 0;
    if (column < 0 || uint32_t(column) >= g->columnCount)
        return;
    // The delegate and the links are taken off while the cells still sit at the column's position;
    // after the move below, that position belongs to another channel.
    if (CAudioProcessStackInstance* last = cellAt(g, g->depth - 1, uint32_t(column)); last && last->process)
        removeDelegate(last->process);
    for (int32_t level = 0; level < g->depth; ++level)
        unlinkCell(g, level, uint32_t(column));
    // The column's instances move behind the active ones of every level made, keeping their order, so
    // that the column's chain is found again in one piece when a column comes back.
    for (CAudioProcessStackLevel* l : g->levels)
    {
        if (column >= l->columns.count())
            continue;
        CAudioProcessStackInstance* inst = l->columns[column];
        l->columns.removeAt(column);
        l->columns.add(inst); // the capacity is there: the slot was just freed
    }
    // Closes the gap in both tables together. With channels 0, 1, 2 in columns 0, 1, 2, removing
    // channel 0 gives channel 1 column 0 and channel 2 column 1, and the count becomes 2.
    for (uint32_t k = uint32_t(column) + 1; k < g->columnCount; ++k)
    {
        --g->columnOfChannel[g->channelOfColumn[k]];
        g->channelOfColumn[k - 1] = g->channelOfColumn[k];
    }
    --g->columnCount;
}

// The depth is 1 without a depth parameter or when its storage has no values at all. A result of 0
// is allowed and leaves the group with no running cells and no delegates. A parameter with a
// single group is read from row 0 for all groups.
int32_t CAudioProcessStack::wantedDepth(uint32_t group) const noexcept
{
    const CAudioParamStorage* s = m_depthValues;
    if (!m_hasDepthParam || !s || (s->groupCount() == 0 && s->defaultElementCount() == 0))
        return 1;
    const int32_t g = s->layout().singleGroup ? 0 : int32_t(group);
    // The group's first element, else the default row's first.
    const double value = s->elementCount(g) > 0 ? s->getValue(g, 0, 0) : s->defaultValue(0, 0);
    // Saturating rounding (NaN gives 0); below 0 counts as 0.
    const int32_t depth = roundToI32(value, 0);
    return depth < 0 ? 0 : depth > kMaxDepth ? kMaxDepth : depth;
}

// Moves the delegates from the old last level to the new one and links or parks the levels
// between. Going from 3 to 1 parks levels 1 and 2 and makes level 0 the output; going back to 3
// finds both again.
void CAudioProcessStack::setStackDepth(CAudioProcessStackGroup* g) noexcept
{
    const int32_t depth = wantedDepth(g->group);
    const int32_t old = g->depth;
    if (depth == old)
        return;
    setLastLevelDelegates(g, false);
    if (depth < old)
    {
        // Unlinking level L drops the link from level L-1: the first parked level leaves the new last one.
        for (int32_t level = depth; level < old; ++level)
        {
            for (uint32_t c = 0; c < g->columnCount; ++c)
                unlinkCell(g, level, c);
        }
        g->depth = depth;
    }
    else
    {
        g->levels.reserve(depth);
        for (int32_t level = old; level < depth; ++level)
        {
            // A level is made only the first time the depth reaches it; parked levels are still in
            // the list and are linked again.
            if (level == g->levels.count())
            {
                auto* l = new CAudioProcessStackLevel();
                if (!l || !g->levels.add(l))
                {
                    delete l;
                    break;
                }
            }
            for (uint32_t c = 0; c < g->columnCount; ++c)
            {
                if (makeCell(g, level, c))
                    linkCell(g, level, c);
            }
            // Depth advances one finished level at a time, so when a level can't be made the stack
            // runs with those below it and the delegates go to the last of them.
            g->depth = level + 1;
        }
    }
    setLastLevelDelegates(g, true);
}

// --- feeds

void CAudioProcessStack::buildStackFeeds() noexcept
{
    raiseGraphVersion();
    m_feeds.clear();
    const bool perChannel = isChannelStack();
    for (CAudioProcessStackGroup* g : m_groups)
    {
        if (g->depth == 0)
            continue;
        CAudioProcessStackLevel* level0 = g->levels[0];
        for (int i = 0; i < g->ports.count(); ++i)
        {
            CAudioProcessStackPort* item = g->ports[i];
            CAudioProcessPort* port = item->port;
            if (item->count == 0 || !port)
                continue;
            CAudioLayoutEntry entries[16] = {};
            CAudioChannelDesc* const* slots[16] = {};
            for (uint32_t k = 0; k < item->count; ++k)
            {
                const uint32_t c = item->channels[k];
                entries[k].id = int32_t(c);
                entries[k].group = int32_t(g->group);
                entries[k].latency = inputLatency();
                for (uint32_t j = 0; j < port->channelCount; ++j)
                {
                    // Keeps the address of the port's pointer entry, not the descriptor, so the
                    // block pass follows the entry if it points elsewhere later. A channel without
                    // a match keeps a null slot and gets no feed.
                    if (port->channels[j].channel == c && port->channels[j].group == int32_t(g->group))
                        slots[k] = &port->channelPtrs[j];
                }
            }
            if (!perChannel)
            {
                CAudioProcessStackInstance* inst = level0->columns.isEmpty() ? nullptr : level0->columns[0];
                CAudioChannelEnv* env = inst && i < inst->envs.count() ? inst->envs[i] : nullptr;
                if (!env)
                    continue;
                env->setLayout(entries, int32_t(item->count), inputSampleRate());
                for (uint32_t k = 0; k < item->count; ++k)
                {
                    if (slots[k])
                        m_feeds.add(Feed{env, slots[k]});
                }
                continue;
            }
            for (uint32_t k = 0; k < item->count; ++k)
            {
                const int32_t column = g->columnOfChannel[item->channels[k]];
                CAudioProcessStackInstance* inst =
                    column >= 0 && column < level0->columns.count() ? level0->columns[column] : nullptr;
                CAudioChannelEnv* env = inst && i < inst->envs.count() ? inst->envs[i] : nullptr;
                if (!env)
                    continue;
                // The single entry keeps the channel's own number, which processHead uses when it
                // publishes the buffer.
                env->setLayout(&entries[k], 1, inputSampleRate());
                if (slots[k])
                    m_feeds.add(Feed{env, slots[k]});
            }
        }
    }
    m_feeds.add(Feed{nullptr, nullptr});
}

} // namespace zek
