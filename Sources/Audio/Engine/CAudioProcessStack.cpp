#include "CAudioProcessStack.h"

#include "CAudioBufferPool.h"
#include "CAudioParam.h"
#include "CAudioProcessDef.h"
#include "CConsoleQueue.h"
#include "CMemPool.h"
#include "CRounding.h"

namespace zek
{

namespace
{

// Instantiation errors on the audio thread go to the console queue, line by line.
void logStackError(CErrorRecord* err) noexcept
{
    if (!err)
        return;
    for (int i = 0; i < err->lines.count(); ++i)
    {
        const CString line = err->lines[i].toNarrow();
        printAudioLine("%s", line.narrowText());
    }
    freeError(err);
}

} // namespace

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
    setOwnsOutputs(false);
}

CAudioProcessStack::~CAudioProcessStack()
{
    for (CAudioProcessStackGroup* g : m_groups)
    {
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

bool CAudioProcessStack::isChannelStack() const noexcept
{
    return definition() && definition()->isChannelStack();
}

CAudioProcessBase* CAudioProcessStack::instanceAt(int g, int level, int column) const noexcept
{
    if (g < 0 || g >= m_groups.count() || level < 0 || level >= m_groups[g]->levels.count())
        return nullptr;
    const CAudioProcessStackLevel* l = m_groups[g]->levels[level];
    return column >= 0 && column < l->columns.count() ? l->columns[column]->process : nullptr;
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
        allocParamByName(full, &m_depthValues, &m_depthMask, false, false);
        m_hasDepthParam = 1;
    }
    m_sequence.clear();
    m_feeds.clear();
    m_feeds.add(Feed{nullptr, nullptr});
    return nullptr;
}

void CAudioProcessStack::reset() noexcept
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : m_sequence)
    {
        if (p)
            p->reset();
    }
}

void CAudioProcessStack::connectLinks() noexcept
{
    for (CAudioProcessStackGroup* g : m_groups)
    {
        for (CAudioProcessStackLevel* level : g->levels)
        {
            for (CAudioProcessStackInstance* inst : level->columns)
            {
                if (inst->process)
                    inst->process->connectLinks();
            }
        }
    }
    CAudioProcessBase::connectLinks();
}

void CAudioProcessStack::update() noexcept
{
    if (!inputChanged() && m_depthMask == 0)
        return;
    syncStackGroups();
    m_sequence.clear();
    for (CAudioProcessStackGroup* g : m_groups)
    {
        syncGroupPorts(g);
        setStackDepth(g);
        for (CAudioProcessStackLevel* level : g->levels)
        {
            for (CAudioProcessStackInstance* inst : level->columns)
            {
                if (inst->process)
                    m_sequence.add(inst->process);
            }
        }
    }
    if (!m_sequence.isEmpty())
        m_sequence.add(nullptr);
    buildStackFeeds();
}

void CAudioProcessStack::process() noexcept
{
    preProcess();
    const uint32_t n = blockLength();
    for (const Feed* f = m_feeds.data(); f->env; ++f)
    {
        CAudioChannelDesc* desc = *f->channel;
        double* buffer = desc ? desc->buffer : nullptr;
        if (buffer)
        {
            CAudioBufferPool::addRef(buffer);
            f->env->publish(int32_t(desc->channel), buffer);
        }
        f->env->blockLength = n;
    }
    releaseBuffers();
    if (m_sequence.isEmpty())
        return;
    for (CAudioProcessBase* const* p = m_sequence.data(); *p; ++p)
        (*p)->process();
}

// --- groups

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
    for (int i = 0; i < m_groups.count();)
    {
        if (present & (1u << m_groups[i]->group))
        {
            present &= ~(1u << m_groups[i]->group);
            ++i;
            continue;
        }
        CAudioProcessStackGroup* g = m_groups[i];
        m_groups.removeAt(i);
        destroyGroup(g);
    }
    for (uint32_t g = 0; g < 32; ++g)
    {
        if (!(present & (1u << g)))
            continue;
        auto* record = new CAudioProcessStackGroup();
        if (!record)
            continue;
        record->group = g;
        int at = 0;
        while (at < m_groups.count() && m_groups[at]->group < g)
            ++at;
        if (!m_groups.add(record))
        {
            delete record;
            continue;
        }
        for (int k = m_groups.count() - 1; k > at; --k)
            m_groups[k] = m_groups[k - 1];
        m_groups[at] = record;
    }
}

void CAudioProcessStack::destroyGroup(CAudioProcessStackGroup* g) noexcept
{
    setLastLevelDelegates(g, false);
    for (CAudioProcessStackLevel* level : g->levels)
    {
        for (CAudioProcessStackInstance* inst : level->columns)
            destroyInstance(inst);
        delete level;
    }
    for (CAudioProcessStackPort* p : g->ports)
        delete p;
    delete g;
}

void CAudioProcessStack::syncGroupPorts(CAudioProcessStackGroup* g) noexcept
{
    for (CAudioProcessStackPort* item : g->ports)
        item->seen = 0;
    for (int i = 0; i < portCount(); ++i)
        syncGroupPort(g, portAt(i));
    for (int i = 0; i < g->ports.count();)
    {
        if (g->ports[i]->seen)
        {
            ++i;
            continue;
        }
        if (!g->levels.isEmpty())
        {
            for (CAudioProcessStackInstance* inst : g->levels[0]->columns)
            {
                if (i < inst->envs.count())
                {
                    if (inst->envs[i] && inst->process)
                        inst->process->removeInputEnv(inst->envs[i]);
                    inst->envs.removeAt(i);
                }
            }
        }
        delete g->ports[i];
        g->ports.removeAt(i);
    }
}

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
                inst->envs.add(nullptr);
        }
    }
    CAudioProcessStackPort* item = g->ports[index];
    item->port = port;
    item->seen = 1;

    bool present[16] = {};
    for (uint32_t j = 0; j < port->channelCount; ++j)
    {
        const CAudioChannelDesc& d = port->channels[j];
        if (d.group == int32_t(g->group) && d.channel < 16)
            present[d.channel] = true;
    }
    bool listed[16] = {};
    uint32_t kept = 0;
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
            item->channels[item->count++] = c;
            addStackColumn(g, c);
        }
    }
    if (g->levels.isEmpty())
        return;
    for (CAudioProcessStackInstance* inst : g->levels[0]->columns)
    {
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

// --- columns and levels

CAudioProcessStackInstance* CAudioProcessStack::newInstance(uint32_t group, int32_t level) noexcept
{
    auto* inst = new CAudioProcessStackInstance();
    if (!inst)
        return nullptr;
    CAudioProcessDefBase* def = definition();
    if (def && name())
    {
        CErrorRecord* err = def->instantiate(inst->process, *name(), context(), int32_t(group), level, pool(),
                                             true, false, dcdawContext());
        // An instance whose set-up failed is not used: the column runs without it.
        if (err)
        {
            logStackError(err);
            delete inst->process;
            inst->process = nullptr;
        }
    }
    return inst;
}

void CAudioProcessStack::destroyInstance(CAudioProcessStackInstance* inst) noexcept
{
    if (!inst)
        return;
    if (inst->process)
    {
        inst->process->connectLinks();
        delete inst->process;
    }
    delete inst;
}

void CAudioProcessStack::openLevel0Envs(CAudioProcessStackGroup* g, CAudioProcessStackInstance* inst) noexcept
{
    inst->envs.clear();
    for (CAudioProcessStackPort* item : g->ports)
    {
        CAudioChannelEnv* env =
            item->count > 0 && inst->process ? inst->process->createInputEnv(item->portId, 0) : nullptr;
        inst->envs.add(env);
    }
}

void CAudioProcessStack::setLastLevelDelegates(CAudioProcessStackGroup* g, bool delegate) noexcept
{
    if (g->levels.isEmpty())
        return;
    for (CAudioProcessStackInstance* inst : g->levels[g->levels.count() - 1]->columns)
    {
        if (!inst->process)
            continue;
        if (delegate)
            addDelegate(inst->process);
        else
            removeDelegate(inst->process);
    }
}

void CAudioProcessStack::addStackColumn(CAudioProcessStackGroup* g, uint32_t c) noexcept
{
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
    const int levels = g->levels.count();
    for (int level = 0; level < levels; ++level)
    {
        CAudioProcessStackInstance* inst = newInstance(g->group, level);
        if (!inst || !g->levels[level]->columns.add(inst))
        {
            destroyInstance(inst);
            continue;
        }
        if (level == 0)
            openLevel0Envs(g, inst);
        else
        {
            CAudioProcessStackLevel* prev = g->levels[level - 1];
            CAudioProcessBase* source =
                int(column) < prev->columns.count() ? prev->columns[int(column)]->process : nullptr;
            if (source && inst->process)
                source->addOutputLink(inst->process, 0, 0);
        }
        if (level == levels - 1 && inst->process)
            addDelegate(inst->process);
    }
}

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
    for (uint32_t k = uint32_t(column) + 1; k < g->columnCount; ++k)
    {
        --g->columnOfChannel[g->channelOfColumn[k]];
        g->channelOfColumn[k - 1] = g->channelOfColumn[k];
    }
    --g->columnCount;
    const int levels = g->levels.count();
    for (int level = 0; level < levels; ++level)
    {
        CAudioProcessStackLevel* l = g->levels[level];
        if (column >= l->columns.count())
            continue;
        CAudioProcessStackInstance* inst = l->columns[column];
        if (level == levels - 1 && inst->process)
            removeDelegate(inst->process);
        l->columns.removeAt(column);
        destroyInstance(inst);
    }
}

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

void CAudioProcessStack::setStackDepth(CAudioProcessStackGroup* g) noexcept
{
    const int32_t depth = wantedDepth(g->group);
    const int32_t old = g->levels.count();
    if (depth == old)
        return;
    setLastLevelDelegates(g, false);
    if (depth < old)
    {
        if (depth >= 1)
        {
            CAudioProcessStackLevel* from = g->levels[depth - 1];
            CAudioProcessStackLevel* to = g->levels[depth];
            for (int k = 0; k < from->columns.count() && k < to->columns.count(); ++k)
            {
                if (from->columns[k]->process && to->columns[k]->process)
                    from->columns[k]->process->removeOutputLink(to->columns[k]->process, 0, 0);
            }
        }
        // Upstream first: an instance's links into the next level go while that level still exists.
        for (int32_t level = depth; level < old; ++level)
        {
            CAudioProcessStackLevel* l = g->levels[level];
            for (CAudioProcessStackInstance* inst : l->columns)
                destroyInstance(inst);
            delete l;
        }
        g->levels.setCount(depth);
    }
    else
    {
        for (int32_t level = old; level < depth; ++level)
        {
            auto* l = new CAudioProcessStackLevel();
            if (!l || !g->levels.add(l))
            {
                delete l;
                break;
            }
            for (uint32_t column = 0; column < g->columnCount; ++column)
            {
                CAudioProcessStackInstance* inst = newInstance(g->group, level);
                if (!inst || !l->columns.add(inst))
                {
                    destroyInstance(inst);
                    continue;
                }
                if (level == 0)
                {
                    for (int i = 0; i < g->ports.count(); ++i)
                        inst->envs.add(nullptr);
                    continue;
                }
                CAudioProcessStackLevel* prev = g->levels[level - 1];
                CAudioProcessBase* source =
                    int(column) < prev->columns.count() ? prev->columns[int(column)]->process : nullptr;
                if (source && inst->process)
                    source->addOutputLink(inst->process, 0, 0);
            }
        }
        if (old == 0 && !g->levels.isEmpty())
        {
            for (CAudioProcessStackInstance* inst : g->levels[0]->columns)
                openLevel0Envs(g, inst);
        }
    }
    setLastLevelDelegates(g, true);
}

// --- feeds

void CAudioProcessStack::buildStackFeeds() noexcept
{
    m_feeds.clear();
    const bool perChannel = isChannelStack();
    for (CAudioProcessStackGroup* g : m_groups)
    {
        if (g->levels.isEmpty())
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
                env->setLayout(&entries[k], 1, inputSampleRate());
                if (slots[k])
                    m_feeds.add(Feed{env, slots[k]});
            }
        }
    }
    m_feeds.add(Feed{nullptr, nullptr});
}

} // namespace zek
