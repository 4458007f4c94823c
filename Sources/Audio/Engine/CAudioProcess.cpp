#include "CAudioProcess.h"

#include "CAudioParamValue.h"
#include "CAudioProcessBypassStateDef.h"
#include "CAudioProcessContext.h"
#include "CAudioProcessDef.h"
#include "CAudioProcessLinkDef.h"
#include "CAudioSchedule.h"
#include "CConsoleQueue.h"
#include "CMemPool.h"
#include "CRounding.h"

#include <algorithm>
#include <cmath>
#if ZEK_SCHEDULE_VERIFY
#include <cstdio>
#include <cstdlib>
#endif

namespace zek
{

namespace
{

const char kNodeTag[] = "audio:modNode";

// Prints an error record's lines through the console queue (lock-free, usable from the main thread and the
// audio thread alike) and frees it.
void logFromGraph(CErrorRecord* err) noexcept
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

void* CAudioProcessEntry::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}
void CAudioProcessEntry::operator delete(void* block) noexcept
{
    poolFree(block);
}
void* CAudioProcessBypassState::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}
void CAudioProcessBypassState::operator delete(void* block) noexcept
{
    poolFree(block);
}
void* CAudioProcessLinkState::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}
void CAudioProcessLinkState::operator delete(void* block) noexcept
{
    poolFree(block);
}

bool CAudioProcessBypassState::isBypassed(int32_t element) const noexcept
{
    const CAudioProcessBypassStateDef* d = definition;
    double v = 0.0;
    readParamValue(param, group, element, v);
    bool holds;
    if (d->andParam.isEmpty())
    {
        holds = d->range.valid ? d->range.contains(v) : std::fabs(v - d->value) <= 0.1;
    }
    else
    {
        double w = 0.0;
        readParamValue(andParam, group, element, w);
        // A single range without the other is not used: both values are then compared.
        if (d->range.valid && d->andRange.valid)
            holds = d->range.contains(v) && d->andRange.contains(w);
        else
            holds = std::fabs(v - d->value) <= 0.1 && std::fabs(w - d->andValue) <= 0.1;
    }
    return holds != (d->isInverted != 0);
}

CAudioProcess::CAudioProcess() noexcept
{
    setOwnsOutputs(false);
}

CAudioProcess::~CAudioProcess()
{
    for (auto& node : m_names)
    {
        CAudioProcessEntry* e = node.value;
        delete e->process;
        delete e;
    }
    for (CAudioProcessLinkState* s : m_linkStates)
        delete s;
    for (CAudioProcessBypassState* s : m_bypassStates)
        delete s;
    delete m_schedule;
}

CErrorRecord* CAudioProcess::init() noexcept
{
    const CString& myName = name() ? *name() : CString::empty;
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def)
        return makeError(
            nullptr, ZEK_HERE, myName,
            "@zekstr_CAudioProcess_init_InvalidDef Audio process def of invalid class supplied.");
    for (CAudioProcessDefBase* child : def->childDefs())
    {
        if (child->isPrototype())
            continue;
        if (CErrorRecord* err = addProcess(child, child->getShortName()))
            return makeError(err, ZEK_HERE, myName, CString::empty);
    }
    for (CAudioProcessLinkStateDef* s : def->linkStateDefs())
        addLinkState(s);
    for (CAudioProcessBypassStateDef* s : def->bypassStateDefs())
        addBypassState(s);
    for (CAudioProcessEntry* e : m_children)
        instantiateEntry(e);
    // The rebuild's lists hold at most every child and the output: they never grow on the audio thread.
    const int most = m_children.count() + 1;
    m_candidates.reserve(most);
    m_order.reserve(most);
    m_placed.reserve(most);
    m_sequence.reserve(most);
    reserveLinkRecords();
    m_initDone = 1;
    return nullptr;
}

void CAudioProcess::reserveLinkRecords() noexcept
{
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def)
        return;
    const bool autoLinks = def->isAutoLinks();
    const int children = m_children.count();
    // No destination takes in more links in one build than there are sources: every other child and the
    // container's input.
    const int cap = children + 1;
    // The links a node takes in at most in one build (a link out of it becomes one link from each), worked
    // out to a fixed point: its link from the automatic chain, whose predecessor may be any node, and one per
    // link definition to it, as many as its source takes in when that is a node.
    CArray<int32_t> fanIn;
    if (!fanIn.setCount(children))
        return;
    for (int32_t& f : fanIn)
        f = 1;
    const auto indexOf = [&](const CAudioProcessEntry* e) noexcept
    {
        for (int i = 0; i < children; ++i)
            if (m_children[i] == e)
                return i;
        return -1;
    };
    const auto linksInto = [&](const CAudioProcessEntry* destination) noexcept
    {
        int32_t chained = 0;
        if (autoLinks)
        {
            chained = 1;
            for (int i = 0; i < children; ++i)
                if (m_children[i]->isNode && m_children[i] != destination)
                    chained = std::max(chained, fanIn[i]);
        }
        int64_t n = chained;
        for (const auto& group : def->linkGroups())
            for (const CAudioProcessLinkDef* link : group.value)
            {
                bool srcIsInput = false;
                bool dstIsSink = false;
                const CAudioProcessEntry* src = resolveEnd(link->sourceName, srcIsInput);
                const CAudioProcessEntry* dst = resolveEnd(link->destinationName, dstIsSink);
                if (!(dstIsSink ? destination == nullptr : (dst && dst == destination)))
                    continue;
                const int at = src && src->isNode ? indexOf(src) : -1;
                n += at >= 0 ? fanIn[at] : 1;
            }
        return int32_t(std::min<int64_t>(n, cap));
    };
    for (int round = 0; round <= children; ++round)
    {
        bool changed = false;
        for (int i = 0; i < children; ++i)
            if (m_children[i]->isNode)
            {
                const int32_t f = linksInto(m_children[i]);
                changed = changed || f != fanIn[i];
                fanIn[i] = f;
            }
        if (!changed)
            break;
    }
    // A list holds the last build's links and the next one's.
    const auto reserve = [](CArray<CAudioProcessLinkRec, 2>& list, int32_t n) noexcept
    {
        if (list.capacity() < n)
            (void)list.setCapacity(n);
    };
    for (CAudioProcessEntry* e : m_children)
        reserve(e->links, 2 * linksInto(e));
    reserve(m_sinkLinks, 2 * linksInto(nullptr));
}

void CAudioProcess::instantiateEntry(CAudioProcessEntry* e) noexcept
{
    // Nodes dissolve into direct links and never run; an entry is built once, for the container's lifetime.
    if (e->isNode || e->process || e->failed)
        return;
    CErrorRecord* err = e->definition->instantiate(e->process, e->fullName, context(), group(), element(),
                                                   pool(), false, false, dcdawContext());
    if (err || !e->process)
    {
        // The entry is never connected, ordered or run.
        logFromGraph(err);
        delete e->process;
        e->process = nullptr;
        e->failed = 1;
    }
}

CErrorRecord* CAudioProcess::addProcess(CAudioProcessDefBase* childDef, const CString& shortName) noexcept
{
    const CString& myName = name() ? *name() : CString::empty;
    bool inserted = false;
    auto* node = m_names.findOrInsert(shortName, &inserted);
    if (!node)
        return makeError(nullptr, ZEK_HERE, myName,
                         "@zekstr_CAudioProcess_addProcess_NoMemory Out of memory adding process '%1'.",
                         shortName);
    if (!inserted)
        return makeError(nullptr, ZEK_HERE, myName,
                         "@zekstr_CAudioProcess_addProcess_Duplicate Duplicate audio process name '%1'.",
                         shortName);
    CAudioProcessEntry* e = new CAudioProcessEntry();
    if (!e || !m_children.add(e))
    {
        delete e;
        m_names.eraseNode(node);
        return makeError(nullptr, ZEK_HERE, myName,
                         "@zekstr_CAudioProcess_addProcess_NoMemory Out of memory adding process '%1'.",
                         shortName);
    }
    e->fullName = CString(myName, ".");
    e->fullName.append(shortName);
    e->isNode = childDef->tag().equalsChars(kNodeTag) ? 1 : 0;
    e->definition = childDef;
    node->value = e;
    // Added to a built container (main thread): built now, as init() builds the others.
    if (m_initDone)
    {
        instantiateEntry(e);
        reserveLinkRecords();
    }
    m_dirty = 1;
    return nullptr;
}

void CAudioProcess::addBypassState(CAudioProcessBypassStateDef* def) noexcept
{
    CAudioProcessBypassState* s = new CAudioProcessBypassState();
    if (!s || !m_bypassStates.add(s))
    {
        delete s;
        return;
    }
    const CString& myName = name() ? *name() : CString::empty;
    s->group = group();
    s->definition = def;
    allocParamByName(CAudioProcessDefBaseInit::resolvePath(def->param, myName), &s->param, &s->paramChanged,
                     false, false);
    if (!def->andParam.isEmpty())
        allocParamByName(CAudioProcessDefBaseInit::resolvePath(def->andParam, myName), &s->andParam,
                         &s->andParamChanged, false, false);
    // A later state with the same id takes the map slot; both stay in the list.
    if (auto* node = m_bypassMap.findOrInsert(def->id))
        node->value = s;
    m_dirty = 1;
}

void CAudioProcess::addLinkState(CAudioProcessLinkStateDef* def) noexcept
{
    CAudioProcessLinkState* s = new CAudioProcessLinkState();
    if (!s || !m_linkStates.add(s))
    {
        delete s;
        return;
    }
    s->group = group();
    s->definition = def;
    allocParamByName(def->param, &s->param, &s->paramChanged, false, false);
    m_dirty = 1;
}

void CAudioProcess::disableProcess(const CString& shortName) noexcept
{
    CAudioProcessEntry* e = findEntry(shortName);
    if (!e || !e->enabled)
        return;
    e->enabled = 0;
    ++m_disabledCount;
    m_dirty = 1;
}

CAudioProcessEntry* CAudioProcess::findEntry(const CString& shortName) const noexcept
{
    CAudioProcessEntry* const* found = m_names.findValue(shortName);
    return found ? *found : nullptr;
}

// --- per block

void CAudioProcess::update() noexcept
{
    for (CAudioProcessLinkState* s : m_linkStates)
    {
        double v = 0.0;
        const int32_t value = readParamValue(s->param, s->group, 0, v) ? roundToI32(v) : -99999;
        if (value != s->value)
        {
            s->value = value;
            m_dirty = 1;
        }
    }
    for (CAudioProcessBypassState* s : m_bypassStates)
    {
        if (s->paramChanged || s->andParamChanged)
            m_dirty = 1;
    }
    if (m_dirty)
    {
        m_dirty = 0;
        buildSequence();
    }
}

void CAudioProcess::process() noexcept
{
    const CAudioProcessContext* c = context();
    if (!c || c->walker || !m_scheduleEnabled)
    {
        processHead();
        runChildren();
        return;
    }
    c->walker = this;
    if (haveSchedule() && m_schedule->prepare(*this))
        m_schedule->run();
    else
    {
        processHead();
        runChildren();
    }
    c->walker = nullptr;
}

void CAudioProcess::processHead() noexcept
{
    preProcess();
    releaseBuffers();
}

void CAudioProcess::runChildren() noexcept
{
    for (CAudioProcessBase* child : m_sequence)
        child->process();
}

bool CAudioProcess::haveSchedule() noexcept
{
    if (m_schedule || m_scheduleTried)
        return m_schedule != nullptr;
    // Once: a schedule that cannot be made is not asked for again at every block.
    m_scheduleTried = 1;
    return reserveSchedule();
}

bool CAudioProcess::reserveSchedule() noexcept
{
    if (m_schedule)
        return true;
    m_schedule = new CAudioSchedule();
    if (m_schedule && !m_schedule->reserve(CAudioSchedule::reserveFor(*this)))
    {
        delete m_schedule;
        m_schedule = nullptr;
    }
    return m_schedule != nullptr;
}

void CAudioProcess::reset() noexcept
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : m_sequence)
        child->reset();
}

void CAudioProcess::connectLinks() noexcept
{
    for (CAudioProcessEntry* e : m_children)
    {
        if (e->instanceRefs >= 1 && e->process)
            e->process->connectLinks();
    }
    CAudioProcessBase::connectLinks();
}

// --- links

bool CAudioProcess::isIdBypassed(int32_t id) const noexcept
{
    CAudioProcessBypassState* const* s = m_bypassMap.findValue(id);
    return s && (*s)->isBypassed(element());
}

bool CAudioProcess::isEntryBypassed(const CAudioProcessEntry* e) const noexcept
{
    return isIdBypassed(e->definition->bypassStateId());
}

bool CAudioProcess::isLive(const CAudioProcessEntry* e) noexcept
{
    return e && e->process && !e->failed;
}

CAudioProcessEntry* CAudioProcess::resolveEnd(const CString& endName, bool& isContainer) const noexcept
{
    isContainer = endName.equalsChars("*");
    return isContainer ? nullptr : findEntry(endName);
}

void CAudioProcess::addLink(CAudioProcessEntry* destination, CAudioProcessEntry* source, uint32_t sourcePort,
                            uint32_t destinationPort) noexcept
{
    CArray<CAudioProcessLinkRec, 2>& list = destination ? destination->links : m_sinkLinks;
    for (CAudioProcessLinkRec& r : list)
    {
        if (r.source == source && r.sourcePort == sourcePort && r.destinationPort == destinationPort)
        {
            ++r.current;
            return;
        }
    }
    list.add(CAudioProcessLinkRec{source, sourcePort, destinationPort, 1, 0});
}

void CAudioProcess::linkThroughNode(CAudioProcessEntry* node, CAudioProcessEntry* destination,
                                    uint32_t port) noexcept
{
    // A ring of nodes ends at the revisit: it feeds nothing.
    if (node->visiting)
        return;
    node->visiting = 1;
    // Indexes, not iterators: adding to the destination's list never touches the node's list.
    for (int i = 0; i < node->links.count(); ++i)
    {
        const CAudioProcessLinkRec r = node->links[i];
        if (r.current == 0)
            continue;
        if (r.source && r.source->isNode)
            linkThroughNode(r.source, destination, port);
        else if (r.source)
            addLink(destination, r.source, 0, port);
        else if (destination)
            addLink(destination, nullptr, 0, port);
    }
    node->visiting = 0;
}

void CAudioProcess::buildLinks() noexcept
{
    // A container whose init failed on its definition's class has nothing to link.
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def)
        return;
    if (def->isAutoLinks())
    {
        m_candidates.clear();
        for (CAudioProcessEntry* e : m_children)
        {
            if (e->enabled && !e->definition->isOutOfOrder() && !isEntryBypassed(e))
                m_candidates.add(e);
        }
        const int n = m_candidates.count();
        if (n >= 1)
        {
            CAudioProcessEntry** c = m_candidates.data();
            // Nodes first, so that the other links can be routed through them.
            if (c[0]->isNode)
                addLink(c[0], nullptr, 0, 0);
            for (int i = 1; i < n; ++i)
            {
                if (c[i]->isNode)
                    addLink(c[i], c[i - 1], 0, 0);
            }
            if (!c[0]->isNode)
                addLink(c[0], nullptr, 0, 0);
            for (int i = 1; i < n; ++i)
            {
                if (c[i]->isNode)
                    continue;
                if (!c[i - 1]->isNode)
                    addLink(c[i], c[i - 1], 0, 0);
                else
                    linkThroughNode(c[i - 1], c[i], 0);
            }
            if (!c[n - 1]->isNode)
                addLink(nullptr, c[n - 1], 0, 0);
            else
                linkThroughNode(c[n - 1], nullptr, 0);
        }
    }

    for (auto& group : def->linkGroups())
    {
        bool active = group.key == -1;
        for (int i = 0; !active && i < m_linkStates.count(); ++i)
            active = m_linkStates[i]->value == group.key;
        if (!active)
            continue;
        for (int pass = 1; pass <= 2; ++pass)
        {
            for (CAudioProcessLinkDef* link : group.value)
            {
                bool bypassed = false;
                for (int32_t id : link->bypassStateIds)
                    bypassed = bypassed || isIdBypassed(id);
                if (bypassed)
                    continue;
                bool srcIsInput = false;
                bool dstIsSink = false;
                CAudioProcessEntry* src = resolveEnd(link->sourceName, srcIsInput);
                CAudioProcessEntry* dst = resolveEnd(link->destinationName, dstIsSink);
                if ((!srcIsInput && (!src || !src->enabled || isEntryBypassed(src))) ||
                    (!dstIsSink && (!dst || !dst->enabled || isEntryBypassed(dst))) ||
                    (srcIsInput && dstIsSink))
                    continue;
                const bool dstIsNode = dst && dst->isNode;
                if (pass == 1)
                {
                    if (dstIsNode)
                        addLink(dst, src, uint32_t(link->sourcePort), uint32_t(link->destinationPort));
                }
                else if (!dstIsNode)
                {
                    if (src && src->isNode)
                        linkThroughNode(src, dst, uint32_t(link->destinationPort));
                    else
                        addLink(dst, src, uint32_t(link->sourcePort), uint32_t(link->destinationPort));
                }
            }
        }
    }
}

// --- rebuild

void CAudioProcess::reserveForChannels(int32_t channels) noexcept
{
    reserveChannelRoom(channels);
    // The most output links a child can have in this graph, whatever its switches and states: one from the
    // automatic chain, one per link definition (a link through nodes makes one per source feeding them), and
    // those of this container, which a child feeding its output carries as its delegate. Reserved before the
    // child's own children, which take this capacity as their container's.
    int most = 1 + outputLinkCapacity();
    if (auto* def = dynamic_cast<CAudioProcessDef*>(definition()))
    {
        for (const auto& group : def->linkGroups())
            most += group.value.count();
    }
    const uint64_t latent = latentEntries();
    for (CAudioProcessEntry* entry : m_children)
    {
        if (!entry || !entry->process)
            continue;
        entry->process->reserveOutputLinks(most);
        // A record for every line the child can delay at once, as the compensation ring pool counts them
        // (compensationLinesAtMost).
        const int32_t delaying = delayingLinks(entry, latent);
        entry->process->reserveCompensation(delaying * channels);
        entry->process->setInputAligned(delaying == 0);
        entry->process->reserveForChannels(channels);
    }
}

bool CAudioProcess::reserveCompensationRings(double rate, int32_t longestDelay) noexcept
{
    bool ok = reserveOwnCompensationRings(rate, longestDelay);
    for (CAudioProcessEntry* entry : m_children)
        if (entry && entry->process)
            ok = entry->process->reserveCompensationRings(rate, longestDelay) && ok;
    return ok;
}

int32_t CAudioProcess::compensationLinesAtMost(int32_t channels) const noexcept
{
    const uint64_t latent = latentEntries();
    int32_t lines = 0;
    for (CAudioProcessEntry* entry : m_children)
    {
        if (!entry || !entry->process)
            continue;
        lines += delayingLinks(entry, latent) * channels + entry->process->compensationLinesAtMost(channels);
    }
    return lines;
}

bool CAudioProcess::lastReaders(CArray<int32_t>& last) const noexcept
{
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    const int32_t n = m_children.count();
    if (!def || n > 64 || !last.setCount(n))
        return false;
    for (const CAudioProcessEntry* e : m_children)
        if (!e || !e->definition)
            return false;
    auto indexOf = [this, n](const CAudioProcessEntry* e)
    {
        for (int32_t i = 0; i < n; ++i)
            if (m_children[i] == e)
                return i;
        return -1;
    };
    auto maySkip = [this](const CAudioProcessEntry* e)
    { return !e->enabled || m_bypassMap.findValue(e->definition->bypassStateId()) != nullptr; };
    // Every link a build can make, whatever the states, as (source, destination): -1 the container's input,
    // n its output. The automatic chain links a child to the next one in order, or past those a state may
    // leave out, and the last to the output; the definition's links count in every state.
    struct Link
    {
        int32_t source;
        int32_t destination;
    };
    CArray<Link> links;
    if (def->isAutoLinks())
        for (int32_t i = 0; i < n; ++i)
        {
            if (m_children[i]->definition->isOutOfOrder())
                continue;
            int32_t j = i + 1;
            for (; j < n; ++j)
            {
                if (m_children[j]->definition->isOutOfOrder())
                    continue;
                if (!links.add(Link{i, j}))
                    return false;
                if (!maySkip(m_children[j]))
                    break;
            }
            if (j >= n && !links.add(Link{i, n}))
                return false;
        }
    for (const auto& group : def->linkGroups())
        for (const CAudioProcessLinkDef* link : group.value)
        {
            bool input = false;
            bool sink = false;
            const CAudioProcessEntry* src = resolveEnd(link->sourceName, input);
            const CAudioProcessEntry* dst = resolveEnd(link->destinationName, sink);
            if ((!input && !src) || (!sink && !dst) || (input && sink))
                continue;
            if (!links.add(Link{input ? -1 : indexOf(src), sink ? n : indexOf(dst)}))
                return false;
        }
    // A node dissolves into links from the children feeding it (through other nodes too).
    uint64_t feeding[64] = {};
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const Link& l : links)
        {
            if (l.source < 0 || l.destination >= n || !m_children[l.destination]->isNode)
                continue;
            const uint64_t from =
                m_children[l.source]->isNode ? feeding[l.source] : uint64_t(1) << uint32_t(l.source);
            if ((feeding[l.destination] | from) != feeding[l.destination])
            {
                feeding[l.destination] |= from;
                grew = true;
            }
        }
    }
    for (int32_t i = 0; i < n; ++i)
        last[i] = -1;
    for (const Link& l : links)
    {
        if (l.source < 0 || (l.destination < n && m_children[l.destination]->isNode))
            continue;
        const uint64_t from =
            m_children[l.source]->isNode ? feeding[l.source] : uint64_t(1) << uint32_t(l.source);
        for (int32_t i = 0; i < n; ++i)
        {
            if ((from >> uint32_t(i) & 1u) == 0)
                continue;
            // A reader before its source: the order of the sequence is not the definition's.
            if (l.destination <= i)
                return false;
            last[i] = std::max(last[i], l.destination);
        }
    }
    // What nothing in the container reads may outlive its block, as what its output carries does.
    for (int32_t i = 0; i < n; ++i)
        if (last[i] < 0)
            last[i] = n;
    return true;
}

bool CAudioProcess::mayAddLatency() const noexcept
{
    for (const CAudioProcessEntry* entry : m_children)
        if (entry && entry->process && entry->process->mayAddLatency())
            return true;
    return false;
}

uint64_t CAudioProcess::latentEntries() const noexcept
{
    const int32_t n = m_children.count();
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def || n > 64)
        return ~uint64_t(0);
    uint64_t latent = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const CAudioProcessEntry* e = m_children[i];
        if (e && e->process && e->process->mayAddLatency())
            latent |= uint64_t(1) << i;
    }
    // Downstream of a latent entry is latent: through the automatic chain (any entry before it in the chain
    // may be the one that feeds it) and through the link definitions. A pass per child settles it.
    for (int32_t pass = 0; pass < n; ++pass)
    {
        const uint64_t before = latent;
        bool chainLatent = false;
        for (int32_t i = 0; i < n; ++i)
        {
            const CAudioProcessEntry* e = m_children[i];
            if (!e)
                continue;
            const bool inChain = def->isAutoLinks() && !e->definition->isOutOfOrder();
            if ((inChain && chainLatent) || sourcesLatent(e, latent))
                latent |= uint64_t(1) << i;
            if (inChain && (latent >> i & 1) != 0)
                chainLatent = true;
        }
        if (latent == before)
            break;
    }
    return latent;
}

bool CAudioProcess::sourcesLatent(const CAudioProcessEntry* entry, uint64_t latent) const noexcept
{
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def)
        return true;
    for (const auto& group : def->linkGroups())
        for (const CAudioProcessLinkDef* link : group.value)
        {
            bool sink = false;
            bool input = false;
            if (resolveEnd(link->destinationName, sink) != entry)
                continue;
            const CAudioProcessEntry* source = resolveEnd(link->sourceName, input);
            const int32_t index = source ? m_children.indexOf(const_cast<CAudioProcessEntry*>(source)) : -1;
            if (index >= 0 && (latent >> index & 1) != 0)
                return true;
        }
    return false;
}

int32_t CAudioProcess::delayingLinks(const CAudioProcessEntry* entry, uint64_t latent) const noexcept
{
    const int32_t links = inputLinksAtMost(entry);
    if (links <= 1)
        return 0;
    if (!inputAligned())
        return links - 1;
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def)
        return links - 1;
    // Its links come at the container's input latency unless one comes through a latent entry.
    if (sourcesLatent(entry, latent))
        return links - 1;
    if (def->isAutoLinks() && !entry->definition->isOutOfOrder())
        for (int32_t i = 0; i < m_children.count() && m_children[i] != entry; ++i)
        {
            const CAudioProcessEntry* before = m_children[i];
            if (before && !before->definition->isOutOfOrder() && (latent >> i & 1) != 0)
                return links - 1;
        }
    return 0;
}

int32_t CAudioProcess::blockBuffersAtMost(int32_t channels) const noexcept
{
    // The container's own merges, what the children that ran before one still hold for a reader at or after
    // it, and what that one takes while it runs: its own buffers and a copy for each line that can delay.
    // Every link of any state goes from an earlier child to a later one (else the plain sum below), so the
    // sequence runs in the definition's order and a child's outputs are given back once its last reader
    // ran.
    CArray<int32_t> last;
    const bool ordered = lastReaders(last);
    int32_t buffers = channels;
    int32_t most = 0;
    for (int32_t k = 0; k < m_children.count(); ++k)
    {
        const CAudioProcessEntry* entry = m_children[k];
        if (!entry || !entry->process)
            continue;
        const int32_t held = entry->process->blockBuffersHeld(channels);
        int32_t before = 0;
        for (int32_t i = 0; ordered && i < k; ++i)
        {
            const CAudioProcessEntry* earlier = m_children[i];
            if (earlier && earlier->process && last[i] >= k)
                before += earlier->process->blockBuffersHeld(channels);
        }
        if (!ordered)
            buffers += held;
        most = std::max(most, before + (inputLinksAtMost(entry) - 1) * channels +
                                  entry->process->blockBuffersAtMost(channels) - (ordered ? 0 : held));
    }
    return std::max(buffers + most, blockBuffersHeld(channels));
}

int32_t CAudioProcess::blockBuffersHeld(int32_t channels) const noexcept
{
    // The merges and the outputs of the children that the container's output may carry or nothing reads.
    CArray<int32_t> last;
    const bool ordered = lastReaders(last);
    int32_t buffers = channels;
    for (int32_t i = 0; i < m_children.count(); ++i)
    {
        const CAudioProcessEntry* entry = m_children[i];
        if (entry && entry->process && (!ordered || last[i] >= m_children.count()))
            buffers += entry->process->blockBuffersHeld(channels);
    }
    return buffers;
}

int32_t CAudioProcess::inputEnvsAtMost() const noexcept
{
    int32_t envs = 0;
    for (CAudioProcessEntry* entry : m_children)
        if (entry && entry->process)
            envs += inputLinksAtMost(entry) + entry->process->inputEnvsAtMost();
    return envs;
}

int32_t CAudioProcess::inputLinksAtMost(const CAudioProcessEntry* entry) const noexcept
{
    return linksInto(entry, m_children.count());
}

int32_t CAudioProcess::linksInto(const CAudioProcessEntry* entry, int32_t depth) const noexcept
{
    auto* def = dynamic_cast<CAudioProcessDef*>(definition());
    if (!def)
        return 1;
    // A ring of nodes feeds nothing (linkThroughNode ends at the revisit): no path is longer than the
    // children.
    if (depth <= 0)
        return 0;
    int32_t links = 0;
    // The automatic chain links an entry in its order to the one before it in the chain (the container's
    // input for the first); when that one is a node, the entry takes the node's links. Which one comes
    // before depends on the switches: the most any node before it brings, at least one. An entry out of
    // order, or in a container without the chain, takes none from it.
    if (def->isAutoLinks() && !entry->definition->isOutOfOrder())
    {
        int32_t chain = 1;
        for (const CAudioProcessEntry* before : m_children)
        {
            if (before == entry)
                break;
            if (before && before->isNode && !before->definition->isOutOfOrder())
                chain = std::max(chain, linksInto(before, depth - 1));
        }
        links += chain;
    }
    // One per link definition that names the child, whatever its state; a link from a node brings the
    // node's own.
    for (const auto& group : def->linkGroups())
        for (const CAudioProcessLinkDef* link : group.value)
        {
            bool sink = false;
            bool input = false;
            if (resolveEnd(link->destinationName, sink) != entry)
                continue;
            const CAudioProcessEntry* source = resolveEnd(link->sourceName, input);
            links += source && source->isNode ? linksInto(source, depth - 1) : 1;
        }
    return links;
}

void CAudioProcess::designAhead(double rate) noexcept
{
    for (CAudioProcessEntry* entry : m_children)
        if (entry && entry->process)
            entry->process->designAhead(rate);
}

void CAudioProcess::keepRingLines(double rate) noexcept
{
    for (CAudioProcessEntry* entry : m_children)
        if (entry && entry->process)
            entry->process->keepRingLines(rate);
}

void CAudioProcess::buildSequence() noexcept
{
    raiseGraphVersion();
    for (auto& node : m_names)
    {
        CArray<CAudioProcessLinkRec, 2>& links = node.value->links;
        // A node's links only feed this build's routing (syncLinks keeps the other entries' lists to what
        // the last build made): those the last build did not make go, so that the list holds two builds'.
        if (node.value->isNode)
        {
            int kept = 0;
            for (const CAudioProcessLinkRec& r : links)
                if (r.current >= 1)
                    links[kept++] = r;
            links.setCount(kept);
        }
        for (CAudioProcessLinkRec& r : links)
        {
            r.previous = r.current;
            r.current = 0;
        }
    }
    for (CAudioProcessLinkRec& r : m_sinkLinks)
    {
        r.previous = r.current;
        r.current = 0;
    }
    buildLinks();
    markReachability();
    for (auto& node : m_names)
    {
        if (!node.value->isNode)
            syncLinks(node.value, node.value->links);
    }
    syncLinks(nullptr, m_sinkLinks);
    restartReturningEntries();
    if (m_disabledCount >= 1)
        removeDisabled();
    orderSequence();
}

// An entry that leaves the graph keeps its instance, but one that comes back must sound as a newly made one
// would: it restarts from a clean state instead of playing out the signal it held when it left.
void CAudioProcess::restartReturningEntries() noexcept
{
    for (CAudioProcessEntry* e : m_children)
    {
        if (e->instanceRefs <= 0)
            e->left = 1;
        else if (e->left)
        {
            e->left = 0;
            if (isLive(e))
                e->process->reset();
        }
    }
}

void CAudioProcess::markReachability() noexcept
{
    const int limit = m_children.count();
    for (CAudioProcessEntry* start : m_children)
    {
        if (!start->enabled)
            continue;
        CAudioProcessEntry* cur = start;
        bool fed = false;
        // Every step moves to another entry; more steps than entries means a ring: not fed.
        for (int steps = 0; steps <= limit; ++steps)
        {
            const CAudioProcessLinkRec* next = nullptr;
            for (const CAudioProcessLinkRec& r : cur->links)
            {
                if (r.destinationPort == 0 && r.current >= 1)
                {
                    next = &r;
                    break;
                }
            }
            if (!next)
                break;
            if (!next->source)
            {
                fed = true;
                break;
            }
            cur = next->source;
        }
        start->fed = fed ? 1 : 0;
        if (!fed)
        {
            for (CAudioProcessLinkRec& r : start->links)
                r.current = 0;
        }
    }
    // An entry that is not fed loses all its links, also those it feeds (into another entry or the output):
    // otherwise a link out of it would create and run it without input.
    auto dropUnfedSources = [](CArray<CAudioProcessLinkRec, 2>& list)
    {
        for (CAudioProcessLinkRec& r : list)
        {
            if (r.source && (!r.source->fed || !r.source->enabled))
                r.current = 0;
        }
    };
    for (CAudioProcessEntry* e : m_children)
        dropUnfedSources(e->links);
    dropUnfedSources(m_sinkLinks);
}

void CAudioProcess::syncLinks(CAudioProcessEntry* e, CArray<CAudioProcessLinkRec, 2>& list) noexcept
{
    int kept = 0;
    for (int i = 0; i < list.count(); ++i)
    {
        const CAudioProcessLinkRec r = list[i];
        if (r.current >= 1)
        {
            list[kept++] = r;
            continue;
        }
        if (r.previous != 0)
        {
            disconnect(e, r);
            if (r.source)
                releaseInstance(r.source);
            releaseInstance(e);
        }
    }
    list.setCount(kept);
    for (int i = 0; i < list.count(); ++i)
    {
        const CAudioProcessLinkRec r = list[i];
        if (r.previous >= 1)
            continue;
        acquireInstance(e);
        if (r.source)
            acquireInstance(r.source);
        connect(e, r);
    }
}

void CAudioProcess::connect(CAudioProcessEntry* e, const CAudioProcessLinkRec& r) noexcept
{
    if (!e)
    {
        if (isLive(r.source))
            addDelegate(r.source->process);
    }
    else if (!r.source)
    {
        if (isLive(e))
            forwardPort(r.sourcePort, e->process, r.destinationPort);
    }
    else if (isLive(e) && isLive(r.source))
        r.source->process->addOutputLink(e->process, r.destinationPort, r.sourcePort);
}

void CAudioProcess::disconnect(CAudioProcessEntry* e, const CAudioProcessLinkRec& r) noexcept
{
    if (!e)
    {
        if (isLive(r.source))
            removeDelegate(r.source->process);
    }
    else if (!r.source)
    {
        if (isLive(e))
            unforwardPort(r.sourcePort, e->process, r.destinationPort);
    }
    else if (isLive(e) && isLive(r.source))
        r.source->process->removeOutputLink(e->process, r.destinationPort, r.sourcePort);
}

void CAudioProcess::acquireInstance(CAudioProcessEntry* e) noexcept
{
    int32_t& refs = e ? e->instanceRefs : m_sinkRefs;
    ++refs;
}

void CAudioProcess::releaseInstance(CAudioProcessEntry* e) noexcept
{
    int32_t& refs = e ? e->instanceRefs : m_sinkRefs;
    if (refs <= 0 || --refs > 0)
        return;
    // The instance stays built (destroyed with the container); it only leaves the graph.
    if (isLive(e))
        e->process->connectLinks();
}

void CAudioProcess::removeDisabled() noexcept
{
    for (int i = 0; i < m_children.count();)
    {
        CAudioProcessEntry* e = m_children[i];
        if (e->enabled)
        {
            ++i;
            continue;
        }
        m_children.removeAt(i);
        const CString shortName = e->fullName.substr(name() ? name()->length() + 1 : 0);
        m_names.erase(shortName);
        if (e->process)
        {
            e->process->connectLinks();
            delete e->process;
        }
        delete e;
    }
    m_disabledCount = 0;
}

void CAudioProcess::orderSequence() noexcept
{
    // The entries taking part in a live link, in definition order, and the container's output last.
    m_order.clear();
    for (CAudioProcessEntry* e : m_children)
    {
        if (e->instanceRefs < 1)
            continue;
        e->sequenceIndex = m_order.count();
        m_order.add(e);
    }
    if (m_sinkRefs >= 1)
        m_order.add(nullptr);
    const int n = m_order.count();
    m_placed.setCount(n);
    for (int i = 0; i < n; ++i)
        m_placed[i] = 0;
    m_sequence.clear();
    int placedCount = 0;
    auto isPlaced = [&](const CAudioProcessEntry* source)
    {
        if (!source)
            return true;
        const int k = source->sequenceIndex;
        return k >= 0 && k < n && m_order[k] == source && m_placed[k];
    };
    for (bool progress = true; progress;)
    {
        progress = false;
        for (int i = 0; i < n; ++i)
        {
            if (m_placed[i])
                continue;
            CAudioProcessEntry* e = m_order[i];
            const CArray<CAudioProcessLinkRec, 2>& list = e ? e->links : m_sinkLinks;
            bool ready = true;
            for (const CAudioProcessLinkRec& r : list)
                ready = ready && isPlaced(r.source);
            if (!ready)
                continue;
            m_placed[i] = 1;
            ++placedCount;
            progress = true;
            // A failed entry counts as placed (its consumers run without it) but is never run.
            if (isLive(e))
                m_sequence.add(e->process);
        }
    }
    if (placedCount < n)
    {
        const CString myName = name() ? name()->toNarrow() : CString();
        if (myName.isEmpty())
            printAudioLine("process seq err");
        else
            printAudioLine("%s // %.1279s", "process seq err", myName.narrowText());
    }
}

} // namespace zek
