/*
 * Keeps a process node's place in the audio graph: the input ports with an environment for each
 * incoming link, the outgoing links, the announced output layout, the parameter bindings and the
 * timed flags. A link is made from its source. A node that owns outputs has the destination create
 * an environment and gives it its layout; one that does not hands the link to its delegates or,
 * without any, forwards its own port 0. The reserve functions make room and spare records ahead,
 * so that relinking can draw on them instead of allocating. Changes of structure raise the graph
 * version, and runUpdate brackets update() with the handling of change masks and timed flags.
 */
#include "CAudioProcessBase.h"

#include "CAudioBufferPool.h"
#include "CAudioModuleHost.h"
#include "CAudioParam.h"
#include "CAudioParamAllocDef.h"
#include "CAudioParamAllocation.h"
#include "CAudioParamCollector.h"
#include "CAudioParamDef.h"
#include "CAudioParamFilter.h"
#include "CAudioProcessDef.h"
#include "CMemPool.h"

#include <algorithm>
#include <new>

namespace zek
{

namespace
{

// What a process reads for a parameter that exists nowhere: no layout, no values.
const CAudioParamStorage* emptyStorage() noexcept
{
    return CAudioParamStorage::empty();
}

constexpr int kTimedFlagBlock = 32;

} // namespace

// The operators new here are noexcept, so a null from the pool makes the whole new expression give
// null without running the constructor. The null checks after each new in this code depend on
// that.
void* CAudioLinkCompensation::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioLinkCompensation::operator delete(void* block) noexcept
{
    poolFree(block);
}

void* CAudioProcessPort::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioProcessPort::operator delete(void* block) noexcept
{
    poolFree(block);
}

// A port starts on its inline arrays with m_own unset, so it takes no pool memory for channels
// until reserve() has to exceed them.
CAudioProcessPort::CAudioProcessPort(uint32_t portId) noexcept
    : id(portId), channelPtrs(m_inlinePtrs), channels(m_inline)
{
    for (int i = 0; i < kInlineChannels; ++i)
    {
        channelPtrs[i] = nullptr;
        channels[i] = CAudioChannelDesc{kUnused, 0, 0, 0, nullptr, nullptr};
    }
}

// The environments belong to the port, while the source of each link holds a plain pointer to its
// environment (in m_outputEnvs or a forward link). The links must therefore be undone before the
// port goes.
CAudioProcessPort::~CAudioProcessPort()
{
    for (CAudioChannelEnv* env : envs)
        delete env;
    if (m_own)
        poolFree(m_own);
    if (m_former)
        poolFree(m_former);
}

// Grows the channel slots to count, capped at kMaxChannels, and never shrinks them. With
// keepFormer the replaced block stays readable in m_former until a later growth or a call without
// keepFormer; otherwise it is freed at once and moved is set, which tells the caller that old slot
// addresses are dead. When memory runs out it returns false and the slots in use stay as they
// were.
bool CAudioProcessPort::reserve(int32_t count, bool keepFormer) noexcept
{
    count = std::min(count, kMaxChannels);
    // This comes before the size test, so that a call that grows nothing still gives the former
    // block back.
    if (!keepFormer && m_former)
    {
        poolFree(m_former);
        m_former = nullptr;
    }
    if (count <= m_room)
        return true;
    // One block holds both arrays: for 8 channels, 8 descriptors and then 8 pointers. Descriptors
    // contain pointers themselves, so the table behind them is aligned, and freeing m_own frees
    // both.
    void* own = poolAlloc(size_t(count) * (sizeof(CAudioChannelDesc) + sizeof(CAudioChannelDesc*)));
    if (!own)
        return false;
    auto* slots = static_cast<CAudioChannelDesc*>(own);
    auto** ptrs = reinterpret_cast<CAudioChannelDesc**>(slots + count);
    for (int32_t i = 0; i < count; ++i)
    {
        slots[i] = i < m_room ? channels[i] : CAudioChannelDesc{kUnused, 0, 0, 0, nullptr, nullptr};
        ptrs[i] = i < m_room ? channelPtrs[i] : nullptr;
    }
    // A merged channel's pointer addresses its own slot: it follows the slot.
    for (int32_t i = 0; i < m_room; ++i)
        if (ptrs[i] == &channels[i])
            ptrs[i] = &slots[i];
    // m_own is null while the port still uses its inline arrays, which must not go to the pool.
    if (m_own)
    {
        if (keepFormer)
        {
            if (m_former)
                poolFree(m_former);
            m_former = m_own;
        }
        else
            poolFree(m_own);
    }
    m_own = own;
    channels = slots;
    channelPtrs = ptrs;
    m_room = count;
    if (!keepFormer)
        moved = 1;
    return true;
}

void* CAudioProcessBase::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioProcessBase::operator delete(void* block) noexcept
{
    poolFree(block);
}

CAudioProcessBase::CAudioProcessBase() noexcept
{
    // The terminators live in the arrays' inline storage: these cannot fail.
    m_inputEnvs.add(nullptr);
    // These lists end in a null entry, so a reader can walk them without a count, and an empty
    // list still has its terminator.
    m_compensation.add(nullptr);
    m_forwards.add(CAudioForwardEntry{nullptr, nullptr});
    // setup() has not run yet, so port 0 starts without the context's channel reservation;
    // reserveChannelRoom can widen it later.
    m_mainPort = findOrCreatePort(0);
    if (m_mainPort)
        m_mainPort->changeCounter = 1;
}

CAudioProcessBase::~CAudioProcessBase()
{
    // The allocations point at m_paramsChanged and at masks they were given, so the parameters
    // must let go of them before anything else here is torn down.
    dropBindings();
    // Remappings go after the bindings, whose names they resolved: each entry loses the use this process
    // added, and the last use takes it out of the table.
    if (CAudioParamCollector* collector = m_context ? m_context->paramCollector : nullptr)
        for (int i = 0; i < m_remapNames.count(); ++i)
            collector->removeRemap(m_remapNames[i]);
    m_remapNames.clear();
    // Each filter leaves its sources' filter lists; the last made goes first.
    for (int i = m_paramFilters.count() - 1; i >= 0; --i)
        delete m_paramFilters[i];
    m_paramFilters.clear();
    freeTimedFlags();
    for (CAudioLinkCompensation* record : m_spareCompensation)
        delete record;
    m_spareCompensation.clear();
    for (CAudioChannelEnv* env : m_spareEnvs)
        delete env;
    m_spareEnvs.clear();
    // Merged buffers of an interrupted block.
    for (CAudioChannelDesc* ch = m_mergeList; ch; ch = ch->link)
    {
        CAudioBufferPool::releaseRef(&ch->buffer);
        ch->buffer = nullptr;
    }
    // The ports go after the walk over m_mergeList, because that list runs through their channel
    // slots.
    for (CAudioProcessPort* port : m_ports)
        delete port;
    // Only a room taken by growOutputRoom is pool memory; the inline one is part of the object.
    if (m_outputLayout != m_outputLayoutInline)
        poolFree(m_outputLayout);
    if (m_formerOutputLayout)
        poolFree(m_formerOutputLayout);
}

// Name, definition and context are kept as pointers and not owned. They must outlive the process,
// whose destructor still reaches the collector through the context. This has to run before
// parameters are bound or links made, since both read these fields.
void CAudioProcessBase::setup(const CString* name, CAudioProcessDefBase* definition,
                              const CAudioProcessContext* context, int32_t group, int32_t element,
                              CAudioBufferPool* pool, CDCDAWContext* dcdaw) noexcept
{
    m_dcdawContext = dcdaw;
    m_name = name;
    m_definition = definition;
    m_context = context;
    m_poolSet = context ? context->poolSet : nullptr;
    m_group = group;
    m_element = element;
    m_pool = pool;
}

int32_t CAudioProcessBase::comboMode() const noexcept
{
    return m_definition ? m_definition->comboMode() : kComboSum;
}

// --- ports and environments

CAudioProcessPort* CAudioProcessBase::findOrCreatePort(uint32_t id) noexcept
{
    if (CAudioProcessPort* port = findPort(id))
        return port;
    // The port is returned only once it is in m_ports, which owns it; if the list cannot take it,
    // it is deleted and the caller gets null.
    CAudioProcessPort* port = new CAudioProcessPort(id);
    if (port)
        (void)port->reserve(m_context ? m_context->channelsReserved() : 0); // short: grows at its layout
    if (port && !m_ports.add(port))
    {
        delete port;
        port = nullptr;
    }
    return port;
}

// Flattens the ports' environments, in port order, into one null-terminated list: two links into
// the first port and one into the next give four entries. Without links the first entry is the
// terminator, so m_firstInputEnv becomes null. It must run after every change to a port's envs.
void CAudioProcessBase::rebuildInputEnvList() noexcept
{
    m_inputEnvs.clear();
    for (CAudioProcessPort* port : m_ports)
    {
        for (CAudioChannelEnv* env : port->envs)
            m_inputEnvs.add(env);
    }
    m_inputEnvs.add(nullptr);
    m_firstInputEnv = m_inputEnvs[0];
}

// Adds an incoming link at portId, reading the source's output port given by selector. A spare
// environment is used before a new one is made, so that links reserved by reserveInputLinks cost
// no allocation here. The port owns the result; the caller keeps the pointer only to set layouts
// and to detach it. Returns null when memory runs out.
CAudioChannelEnv* CAudioProcessBase::createInputEnv(uint32_t portId, uint32_t selector) noexcept
{
    CAudioProcessPort* port = findOrCreatePort(portId);
    if (!port)
        return nullptr;
    CAudioChannelEnv* env = nullptr;
    if (!m_spareEnvs.isEmpty())
    {
        env = m_spareEnvs[m_spareEnvs.count() - 1];
        m_spareEnvs.removeAt(m_spareEnvs.count() - 1);
        env->recycle(selector, &m_inputChangeCounter);
    }
    else if ((env = new CAudioChannelEnv(selector, &m_inputChangeCounter)))
        (void)env->reserve(m_context ? m_context->channelsReserved() : 0); // short: grows at its layout
    if (env && !port->envs.add(env))
    {
        keepEnv(env);
        env = nullptr;
    }
    if (env)
        env->graphVersion = m_context ? &m_context->graphVersion : nullptr;
    rebuildInputEnvList();
    raiseGraphVersion();
    return env;
}

void CAudioProcessBase::keepEnv(CAudioChannelEnv* env) noexcept
{
    // Only a node that made links' records ahead keeps them, within the room its list has: the audio thread
    // never grows it.
    if (m_spareEnvs.count() < m_envRoom && m_spareEnvs.count() < m_spareEnvs.capacity())
    {
        env->recycle(0, &m_inputChangeCounter); // its buffers go back now
        (void)m_spareEnvs.add(env);
    }
    else
        delete env;
}

// Prepares for further links into a port: room in its list, in the flat list and in the spare
// list, and the spare environments themselves. If environments run out of memory part way, those
// already made stay usable.
void CAudioProcessBase::reserveInputLinks(uint32_t portId, int32_t links) noexcept
{
    CAudioProcessPort* port = findOrCreatePort(portId);
    if (!port || links <= 0)
        return;
    int32_t inUse = 0;
    for (const CAudioProcessPort* p : m_ports)
        inUse += p->envs.count();
    // Every link the node reads then may go and leave its record.
    const int32_t room = inUse + m_spareEnvs.count() + links;
    // With 2 links in use, 1 spare and 3 asked for, the flat list needs 6 entries (5 links and the
    // terminator), and the spare list needs 6, since all of 2 + 1 + 3 may end up there at once.
    if (!port->envs.reserve(port->envs.count() + links) || !m_inputEnvs.reserve(inUse + links + 1) ||
        !m_spareEnvs.reserve(room))
        return;
    // Raised only after the lists have their room, and never lowered: keepEnv uses it as the limit
    // on how many environments it keeps.
    m_envRoom = room > m_envRoom ? room : m_envRoom;
    for (int32_t i = 0; i < links; ++i)
    {
        auto* env = new CAudioChannelEnv(0, &m_inputChangeCounter);
        if (!env)
            return;
        (void)env->reserve(m_context ? m_context->channelsReserved() : 0);
        (void)m_spareEnvs.add(env); // room reserved above
    }
}

// Widens whatever depends on the channel count: linked and spare environments, port slots and the
// output layout. It frees former rooms and moves slots, so no block may be running.
void CAudioProcessBase::reserveChannelRoom(int32_t channels) noexcept
{
    for (CAudioProcessPort* port : m_ports)
        for (CAudioChannelEnv* env : port->envs)
            (void)env->reserve(channels);
    for (CAudioChannelEnv* env : m_spareEnvs)
        (void)env->reserve(channels);
    // Found out before any port grows, because the merge list has to be walked while the slots it
    // runs through still exist.
    bool portsMove = false;
    for (const CAudioProcessPort* port : m_ports)
        portsMove = portsMove || port->room() < std::min(channels, CAudioProcessPort::kMaxChannels);
    if (portsMove)
    {
        // The merged channels' list runs through the ports' slots: let go of it as a reconfiguration does
        // (no block runs), and the next block's reconfiguration, which the move asks for, makes it again.
        for (CAudioChannelDesc* ch = m_mergeList; ch; ch = ch->link)
        {
            CAudioBufferPool::releaseRef(&ch->buffer);
            ch->buffer = nullptr;
        }
        m_mergeList = nullptr;
        m_mergeSources.clear();
    }
    for (CAudioProcessPort* port : m_ports)
        if (port->reserve(channels) && port->moved)
            ++m_inputChangeCounter; // read anew at the next block
    // No block runs: the room a layout left in one is read no more.
    if (m_formerOutputLayout)
        poolFree(m_formerOutputLayout);
    m_formerOutputLayout = nullptr;
    if (channels > m_outputRoom)
        (void)growOutputRoom(std::min(channels, int32_t(kMaxOutputChannels)), false);
}

// Moves the output layout to a room of count entries, with the new ones zeroed. With keepFormer
// the old room stays readable until the next such growth or reserveChannelRoom. A failure changes
// nothing and returns false.
bool CAudioProcessBase::growOutputRoom(int32_t count, bool keepFormer) noexcept
{
    auto* room = static_cast<CAudioLayoutEntry*>(poolAlloc(size_t(count) * sizeof(CAudioLayoutEntry)));
    if (!room)
        return false;
    for (int32_t i = 0; i < count; ++i)
        room[i] = i < m_outputRoom ? m_outputLayout[i] : CAudioLayoutEntry{};
    if (m_outputLayout != m_outputLayoutInline)
    {
        if (keepFormer)
        {
            if (m_formerOutputLayout)
                poolFree(m_formerOutputLayout);
            m_formerOutputLayout = m_outputLayout;
        }
        else
            poolFree(m_outputLayout);
    }
    m_outputLayout = room;
    m_outputRoom = count;
    return true;
}

// Makes room for links this node will pass on rather than feed itself. The flat forward list gets
// one entry more for its terminator. Failures are ignored, as this only saves later growth.
void CAudioProcessBase::reserveForwards(uint32_t portId, int32_t forwards, int32_t delegates) noexcept
{
    if (delegates > 0)
        (void)m_delegates.reserve(m_delegates.count() + delegates);
    CAudioProcessPort* port = findOrCreatePort(portId);
    if (!port || forwards <= 0)
        return;
    int32_t inUse = 0;
    for (const CAudioProcessPort* p : m_ports)
        inUse += p->forwards.count();
    (void)port->forwards.reserve(port->forwards.count() + forwards);
    (void)m_forwards.reserve(inUse + forwards + 1);
}

// Takes an environment out of whichever port holds it; one that no port holds is ignored. The
// pointer is dead to the caller afterwards, since keepEnv recycles or deletes it.
void CAudioProcessBase::removeInputEnv(CAudioChannelEnv* env) noexcept
{
    for (CAudioProcessPort* port : m_ports)
    {
        const int i = port->envs.indexOf(env);
        if (i < 0)
            continue;
        port->envs.removeAt(i);
        // The environment's records stay the node's, for the next link or latency that asks for one.
        for (CAudioLinkCompensation* record : env->compensation)
            keepCompensation(record);
        // Emptied before keepEnv recycles or deletes the environment, so that each record has a
        // single owner.
        env->compensation.clear();
        keepEnv(env);
        ++m_inputChangeCounter;
        rebuildInputEnvList();
        raiseGraphVersion();
        return;
    }
}

void CAudioProcessBase::detachEnv(CAudioProcessBase* destination, CAudioChannelEnv* env) noexcept
{
    destination->removeInputEnv(env);
}

// --- output links, forwarding, delegates

void CAudioProcessBase::addOutputLink(CAudioProcessBase* destination, uint32_t port,
                                      uint32_t outputPort) noexcept
{
    if (!destination)
        return;
    raiseGraphVersion();
    // The two kinds of node keep different records for a link: m_outputEnvs is filled only for
    // nodes that own outputs. m_ownsOutputs must therefore not change while links exist.
    if (m_ownsOutputs)
    {
        // A node has room for kMaxOutputLinks environments; further links are not made.
        if (m_outputLinks.count() >= kMaxOutputLinks)
            return;
        CAudioChannelEnv* env = destination->createInputEnv(port, outputPort);
        if (!env)
            return;
        // The environment exists before the link is recorded, so a failure here has to take it
        // back, or the destination would keep an input that no link can remove.
        if (!m_outputLinks.add(CAudioOutputLink{destination, port, outputPort}))
        {
            detachEnv(destination, env);
            return;
        }
        // m_outputEnvs runs parallel to m_outputLinks: entry i is the environment of link i.
        m_outputEnvs[m_outputLinks.count() - 1] = env;
        // The layout may have been set before this link existed, so the new environment is given
        // the current one now.
        env->setLayout(m_outputLayout, int32_t(m_outputChannelCount), m_outputSampleRate);
        return;
    }
    // The link is recorded even though the node feeds nothing itself: addDelegate and
    // removeDelegate replay this list when the delegates change.
    if (!m_outputLinks.add(CAudioOutputLink{destination, port, outputPort}))
        return;
    if (m_delegates.isEmpty())
        forwardPort(0, destination, port);
    else
    {
        // Each delegate makes its own link, so the destination port gets a separate environment
        // for each of them.
        for (CAudioProcessBase* d : m_delegates)
            d->addOutputLink(destination, port, outputPort);
    }
}

// Removes the first link that matches in all three values. Duplicate links are separate entries
// and need one call each; a link that is not there is ignored.
void CAudioProcessBase::removeOutputLink(CAudioProcessBase* destination, uint32_t port,
                                         uint32_t outputPort) noexcept
{
    int i = 0;
    const int n = m_outputLinks.count();
    for (; i < n; ++i)
    {
        const CAudioOutputLink& l = m_outputLinks[i];
        if (l.destination == destination && l.port == port && l.outputPort == outputPort)
            break;
    }
    if (i == n)
        return;
    raiseGraphVersion();
    m_outputLinks.removeAt(i);
    if (m_ownsOutputs)
    {
        CAudioChannelEnv* env = m_outputEnvs[i];
        // Closes the gap as removeAt did in m_outputLinks, to keep the indices parallel: with four
        // links, removing link 1 moves environments 2 and 3 to places 1 and 2.
        for (int k = i; k < kMaxOutputLinks - 1; ++k)
            m_outputEnvs[k] = m_outputEnvs[k + 1];
        m_outputEnvs[kMaxOutputLinks - 1] = nullptr;
        if (env)
            detachEnv(destination, env);
    }
    else if (m_delegates.isEmpty())
        unforwardPort(0, destination, port);
    else
    {
        for (CAudioProcessBase* d : m_delegates)
            d->removeOutputLink(destination, port, outputPort);
    }
}

// Announces a port's merged channels as the layout of the nodes it is forwarded to, at this node's
// input rate. The entries live on the stack, so an environment must not hold on to the pointer
// after the call.
void CAudioProcessBase::layoutForwards(CAudioProcessPort* port) noexcept
{
    CAudioLayoutEntry entries[CAudioProcessPort::kMaxChannels] = {};
    const int32_t count = int32_t(port->channelCount);
    for (int32_t j = 0; j < count; ++j)
    {
        entries[j].id = int32_t(port->channels[j].channel);
        entries[j].group = port->channels[j].group;
        entries[j].latency = port->channels[j].latency;
    }
    for (CAudioForwardLink& f : port->forwards)
        f.env->setLayout(entries, count, m_inputSampleRate);
}

// Flattens the forwards of all ports into pairs of environment and port, ended by a null pair.
// m_forwarding tells whether there is at least one.
void CAudioProcessBase::rebuildForwardList() noexcept
{
    m_forwards.clear();
    for (CAudioProcessPort* port : m_ports)
    {
        for (CAudioForwardLink& f : port->forwards)
            m_forwards.add(CAudioForwardEntry{f.env, port});
    }
    m_forwards.add(CAudioForwardEntry{nullptr, nullptr});
    m_forwarding = m_forwards[0].env ? 1 : 0;
}

// Lets destination read what arrives at fromPort of this node. The environment belongs to the
// destination's port, and the forward link kept here is what unforwardPort later finds it by.
void CAudioProcessBase::forwardPort(uint32_t fromPort, CAudioProcessBase* destination, uint32_t port) noexcept
{
    CAudioProcessPort* p = findOrCreatePort(fromPort);
    if (!p || !destination)
        return;
    CAudioChannelEnv* env = destination->createInputEnv(port, 0);
    if (!env)
        return;
    if (!p->forwards.add(CAudioForwardLink{destination, port, env}))
    {
        detachEnv(destination, env);
        return;
    }
    // Whatever channels the port has now are passed on at once; before its first layout the count
    // may be 0.
    CAudioLayoutEntry entries[CAudioProcessPort::kMaxChannels] = {};
    const int32_t count = int32_t(p->channelCount);
    for (int32_t j = 0; j < count; ++j)
    {
        entries[j].id = int32_t(p->channels[j].channel);
        entries[j].group = p->channels[j].group;
        entries[j].latency = p->channels[j].latency;
    }
    env->setLayout(entries, count, m_inputSampleRate);
    rebuildForwardList();
    raiseGraphVersion();
}

void CAudioProcessBase::unforwardPort(uint32_t fromPort, CAudioProcessBase* destination,
                                      uint32_t port) noexcept
{
    CAudioProcessPort* p = findPort(fromPort);
    if (!p)
        return;
    for (int i = 0; i < p->forwards.count(); ++i)
    {
        // Copied, because removeAt takes the entry out of the list.
        CAudioForwardLink f = p->forwards[i];
        if (f.destination != destination || f.port != port)
            continue;
        detachEnv(destination, f.env);
        p->forwards.removeAt(i);
        // A port left without sources and forwards goes at the next reconfiguration.
        if (p->id != 0 && p->envs.isEmpty() && p->forwards.isEmpty())
            ++m_inputChangeCounter;
        rebuildForwardList();
        raiseGraphVersion();
        return;
    }
}

// The first delegate takes over from forwarding: each recorded link loses its forward of port 0
// and is made again from the child. For later delegates the forwards are already gone, so only the
// child's links are added.
void CAudioProcessBase::addDelegate(CAudioProcessBase* child) noexcept
{
    if (!child || !m_delegates.add(child))
        return;
    const bool first = m_delegates.count() == 1;
    for (const CAudioOutputLink& l : m_outputLinks)
    {
        if (first)
            unforwardPort(0, l.destination, l.port);
        child->addOutputLink(l.destination, l.port, l.outputPort);
    }
}

// The reverse of addDelegate. Once the last delegate has left, each recorded link is forwarded
// from port 0 again, so a container without such children passes its input straight through.
void CAudioProcessBase::removeDelegate(CAudioProcessBase* child) noexcept
{
    const int i = m_delegates.indexOf(child);
    if (i < 0)
        return;
    for (const CAudioOutputLink& l : m_outputLinks)
        child->removeOutputLink(l.destination, l.port, l.outputPort);
    m_delegates.removeAt(i);
    if (m_delegates.isEmpty())
    {
        for (const CAudioOutputLink& l : m_outputLinks)
            forwardPort(0, l.destination, l.port);
    }
}

// This base version takes down every outgoing link, delegate and forward and makes none, so the
// node ends up feeding nobody.
void CAudioProcessBase::connectLinks() noexcept
{
    while (!m_outputLinks.isEmpty())
    {
        // A copy, since removeOutputLink erases the entry it came from. The delegates must still
        // be listed during this loop, because the removal reaches their links through them.
        const CAudioOutputLink l = m_outputLinks[0];
        removeOutputLink(l.destination, l.port, l.outputPort);
    }
    m_delegates.clear();
    for (CAudioProcessPort* port : m_ports)
    {
        // Forwards made directly by forwardPort have no entry in m_outputLinks, so the loop above
        // did not remove them.
        for (CAudioForwardLink& f : port->forwards)
            detachEnv(f.destination, f.env);
        port->forwards.clear();
    }
    rebuildForwardList();
}

void CAudioProcessBase::reserveForChannels(int32_t channels) noexcept
{
    reserveChannelRoom(channels);
    // A child of such a container reads the container's input or its sibling's output, and its own
    // latency may differ from either.
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
        {
            // Two possible delays for each channel, hence two records: a container of 6 channels
            // asks each child for 12.
            list[i]->reserveCompensation(2 * channels);
            list[i]->reserveForChannels(channels);
        }
}

// Goes over the gathered list m_compensation, whose terminator is why null is tested, and then
// down through the children.
void CAudioProcessBase::takeRingBlocks() noexcept
{
    for (CAudioLinkCompensation* record : m_compensation)
        if (record)
            record->delay.takeAllBlocks();
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            list[i]->takeRingBlocks();
}

// The base has nothing of its own to prepare and only passes the rate down, as keepRingLines does
// too. An override on a node with children has to reach them itself or call this one.
void CAudioProcessBase::designAhead(double rate) noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            list[i]->designAhead(rate);
}

void CAudioProcessBase::keepRingLines(double rate) noexcept
{
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            list[i]->keepRingLines(rate);
}

// Restarts this node's link delays. The children are not walked here, unlike in handBack.
void CAudioProcessBase::reset() noexcept
{
    ++m_stateVersion;
    raiseGraphVersion();
    // The records the input environments hold now, not the gathering's list: that one is brought up to date
    // by the next block, and a process reset as it comes back into the graph, after its links changed, would
    // find records in it that went with a link.
    for (CAudioProcessPort* port : m_ports)
    {
        for (CAudioChannelEnv* env : port->envs)
        {
            for (CAudioLinkCompensation* record : env->compensation)
            {
                if (record)
                {
                    record->delay.reset();
                    record->follow.drop();
                }
            }
        }
    }
}

// Only the collector's parameters are let go; m_localMasks keeps the masks of parameters that read
// fixed values.
void CAudioProcessBase::dropBindings() noexcept
{
    for (CAudioParamAllocation* a : m_allocations)
        a->param->removeAllocation(a);
    m_allocations.clear();
}

// Releases what the node shares while the node itself lives on: its parameter bindings and what
// its delays hold, in linked and spare records alike, and then the same for each child.
void CAudioProcessBase::handBack() noexcept
{
    // Off the main thread a binding whose lock is held leaves its list at a later block, changed no more.
    dropBindings();
    for (CAudioProcessPort* port : m_ports)
        for (CAudioChannelEnv* env : port->envs)
            for (CAudioLinkCompensation* record : env->compensation)
                if (record)
                    record->delay.reset();
    for (CAudioLinkCompensation* record : m_spareCompensation)
        record->delay.reset();
    CAudioProcessBase* const* list = nullptr;
    const int32_t n = children(&list);
    for (int32_t i = 0; i < n; ++i)
        if (list[i])
            list[i]->handBack();
}

// --- outputs

void CAudioProcessBase::setOutputLayout(const CAudioLayoutEntry* entries, int32_t count,
                                        double sampleRate) noexcept
{
    if (count < 0)
        count = 0;
    if (count > kMaxOutputChannels)
        count = kMaxOutputChannels;
    // Compares with the old layout before it is overwritten. Entries are read only when the counts
    // agree, which keeps the index within the room m_outputLayout has.
    bool same = uint32_t(count) == m_outputChannelCount && sampleRate == m_outputSampleRate;
    for (int32_t i = 0; same && i < count; ++i)
        same = entries[i].id == m_outputLayout[i].id && entries[i].group == m_outputLayout[i].group &&
               entries[i].latency == m_outputLayout[i].latency;
    if (!same)
        raiseGraphVersion();
    // If the room cannot grow, the layout is cut to the channels that fit. The old room is kept,
    // as it may still be read in the running block.
    if (count > m_outputRoom && !growOutputRoom(count, true))
        count = m_outputRoom;
    for (int32_t i = 0; i < count; ++i)
        m_outputLayout[i] = entries[i];
    m_outputChannelCount = uint32_t(count);
    m_outputSampleRate = sampleRate;
    if (!m_ownsOutputs)
        return;
    // Each recorded link has its environment, since addOutputLink makes no link without one. Nodes
    // that do not own outputs reach their destinations through layoutForwards instead.
    for (int i = 0; i < m_outputLinks.count(); ++i)
        m_outputEnvs[i]->setLayout(m_outputLayout, count, sampleRate);
}

// --- parameters

void CAudioProcessBase::allocParam(int32_t index, const CAudioParamStorage** storage, uint32_t* mask) noexcept
{
    if (!m_definition)
        return;
    // An index without an allocation leaves storage and mask untouched, so the caller must have
    // given them usable values.
    if (CAudioParamAllocDef* allocDef = m_definition->findAllocation(index))
        bindParamAlloc(allocDef, storage, mask);
}

// Binds one parameter under the process name, a dot and the parameter's name: "bus" and "gain"
// give "bus.gain". Only a remapped or global parameter is asked of the collector; any other reads
// the definition's defaults, or the empty storage when the definition does not know it.
void CAudioProcessBase::bindParamAlloc(CAudioParamAllocDef* allocDef, const CAudioParamStorage** storage,
                                       uint32_t* mask) noexcept
{
    if (!allocDef)
        return;
    CString fullName(m_name ? *m_name : CString::empty, ".");
    fullName.append(allocDef->paramName());
    CAudioParamCollector* collector = m_context ? m_context->paramCollector : nullptr;
    CAudioParamDef* paramDef = m_definition ? m_definition->findParamDef(allocDef->paramName()) : nullptr;
    if (collector && (collector->isParamRemapped(fullName) || (paramDef && paramDef->info().isGlobal)))
    {
        CAudioParam* param = collector->acquireParamRemapped(fullName);
        CAudioParamAllocation* a =
            param ? param->addAllocation(*storage, &m_paramsChanged, mask, allocDef->groupFilterFor(m_group),
                                         allocDef->elementFilterFor(m_element))
                  : nullptr;
        if (a && !m_allocations.add(a))
            param->removeAllocation(a);
        if (a)
            return;
    }
    *storage = paramDef ? &paramDef->info().defaults() : emptyStorage();
    // Fixed values never report a change, so this mask is raised and cleared by runUpdate only
    // when all parameters count as changed.
    m_localMasks.add(mask);
}

// Bindings look at the remappings when they are made, so a remapping has to be registered before
// the parameters it concerns are bound.
bool CAudioProcessBase::registerRemap(const CString& from, const CString& to) noexcept
{
    CAudioParamCollector* collector = m_context ? m_context->paramCollector : nullptr;
    // The name is kept first: an entry the destructor could not withdraw would outlive the process.
    if (!collector || !m_remapNames.add(from))
        return false;
    collector->addRemap(from, to);
    return true;
}

// Creates a filter between parameters, with its source and destination names resolved relative to
// this node. On success m_paramFilters owns it; on an error it is deleted and nothing is kept.
CErrorRecord* CAudioProcessBase::addParamFilter(CAudioParamFilterDef* definition,
                                                const CString& prefix) noexcept
{
    const CString& myName = m_name ? *m_name : CString::empty;
    CAudioParamFilter* filter = definition ? definition->createFilter() : nullptr;
    // The names resolved against this node's name + prefix; a list cut short by memory would shift the
    // parameters to other places of the filter.
    const CString base(myName, prefix);
    CStringList sources;
    CStringList destinations;
    // Room is reserved before the filter is initialised, so that adding it at the end cannot fail
    // once it is tied to its parameters.
    bool complete = filter && m_paramFilters.reserve(m_paramFilters.count() + 1);
    for (int i = 0; complete && i < definition->sourceNames().count(); ++i)
        complete = sources.add(CAudioProcessDefBaseInit::resolvePath(definition->sourceNames()[i], base));
    for (int i = 0; complete && i < definition->destinationNames().count(); ++i)
        complete =
            destinations.add(CAudioProcessDefBaseInit::resolvePath(definition->destinationNames()[i], base));
    if (!complete)
    {
        delete filter;
        return makeError(
            nullptr, ZEK_HERE, myName,
            "@zekstr_CAudioProcessBase_addParamFilter_NoMemory Out of memory creating a parameter "
            "filter.");
    }
    if (CErrorRecord* err =
            filter->init(definition, m_context ? m_context->paramCollector : nullptr, sources, destinations))
    {
        delete filter;
        return makeError(err, ZEK_HERE, myName, CString::empty);
    }
    filter->apply();
    m_paramFilters.add(filter);
    return nullptr;
}

// Binds a parameter by its full name, without the process name in front and without asking the
// definition. A filter of -1 stands for all groups or all elements. When the binding cannot be
// made, the process reads the empty storage.
void CAudioProcessBase::allocParamByName(const CString& name, const CAudioParamStorage** storage,
                                         uint32_t* mask, bool allGroups, bool allElements) noexcept
{
    CAudioParamCollector* collector = m_context ? m_context->paramCollector : nullptr;
    CAudioParam* param = collector ? collector->acquireParamRemapped(name) : nullptr;
    CAudioParamAllocation* a =
        param ? param->addAllocation(*storage, &m_paramsChanged, mask, allGroups ? -1 : m_group,
                                     allElements ? -1 : m_element)
              : nullptr;
    // A binding missing from m_allocations would never be removed, so it is undone, and clearing
    // the pointer leads to the fallback below.
    if (a && !m_allocations.add(a))
    {
        param->removeAllocation(a);
        a = nullptr;
    }
    if (!a)
    {
        *storage = emptyStorage();
        m_localMasks.add(mask);
    }
}

// --- update trigger and timed flags

bool CAudioProcessBase::reserveTimedFlags() noexcept
{
    // Ensures at least one free node, so that calling this ahead lets the next addTimedFlag do
    // without an allocation. Nodes come in blocks of 32 that are reused and go back to the pool
    // only in freeTimedFlags.
    if (m_timedFlagsFree)
        return true;
    auto* block = static_cast<CAudioTimedFlag*>(poolAlloc(sizeof(CAudioTimedFlag) * kTimedFlagBlock));
    if (!block || !m_timedFlagBlocks.add(block))
    {
        poolFree(block);
        return false;
    }
    for (int i = 0; i < kTimedFlagBlock; ++i)
        block[i].next = i + 1 < kTimedFlagBlock ? &block[i + 1] : nullptr;
    m_timedFlagsFree = block;
    return true;
}

// Has runUpdate set *flag to 1 once the time has run out. The flag must stay valid until then or
// until dropTimedFlags. Returns false, with nothing queued, when no node can be had.
bool CAudioProcessBase::addTimedFlag(double seconds, uint8_t* flag) noexcept
{
    if (!reserveTimedFlags())
        return false;
    CAudioTimedFlag* node = m_timedFlagsFree;
    m_timedFlagsFree = node->next;
    *node = CAudioTimedFlag{seconds, flag, nullptr};
    if (m_timedFlagsTail)
        m_timedFlagsTail->next = node;
    else
        m_timedFlagsHead = node;
    m_timedFlagsTail = node;
    // An update has to be due for the time to be counted down, since that happens in runUpdate.
    m_paramsChanged = 1;
    return true;
}

void CAudioProcessBase::dropTimedFlags() noexcept
{
    if (!m_timedFlagsHead)
        return;
    // Hooks the whole pending list in front of the free one in a single step. The flags are not
    // set, and no memory is returned.
    m_timedFlagsTail->next = m_timedFlagsFree;
    m_timedFlagsFree = m_timedFlagsHead;
    m_timedFlagsHead = m_timedFlagsTail = nullptr;
}

void CAudioProcessBase::findLinkChannels(CAudioChannelDesc** out[],
                                         CAudioChannelDesc* const* const channels[], int32_t count,
                                         uint32_t portId) noexcept
{
    if (count < 1)
        return;
    CAudioProcessPort* port = findPort(portId);
    for (int32_t k = 0; k < count; ++k)
    {
        out[k] = nullptr;
        // The result is the address of the port's pointer entry, not the channel itself, so it
        // follows later changes of that entry but not a move of the table by reserve(). It stays
        // null when nothing fits, which callers must expect.
        const CAudioChannelDesc* wanted = channels[k] ? *channels[k] : nullptr;
        if (!port || !wanted)
            continue;
        CAudioChannelDesc** sameGroup = nullptr;
        for (uint32_t j = 0; j < port->channelCount; ++j)
        {
            const CAudioChannelDesc& d = port->channels[j];
            if (d.group != wanted->group)
                continue;
            if (d.channel == wanted->channel)
            {
                out[k] = &port->channelPtrs[j];
                break;
            }
            // Overwritten at each channel of the group, so the last one wins. If group 2 has
            // channels 4 and 5 and channel 1 is wanted, a single request gets 5, while a request
            // for two or more gets null.
            sameGroup = &port->channelPtrs[j];
        }
        // Only a single request falls back to another channel of the group (a mono side input).
        if (!out[k] && count == 1)
            out[k] = sameGroup;
    }
}

// The nodes lie inside the blocks, so pending flags vanish unset and all three list pointers must
// be cleared with them.
void CAudioProcessBase::freeTimedFlags() noexcept
{
    for (CAudioTimedFlag* block : m_timedFlagBlocks)
        poolFree(block);
    m_timedFlagBlocks.clear();
    m_timedFlagsFree = m_timedFlagsHead = m_timedFlagsTail = nullptr;
}

// Runs update() with its inputs prepared: masks are raised if everything counts as changed, and
// due flags are set. Afterwards the masks are cleared, so update() must act on a change within the
// call or lose it.
void CAudioProcessBase::runUpdate() noexcept
{
    if (m_allParamsChanged)
    {
        for (CAudioParamAllocation* a : m_allocations)
        {
            if (a->groupMask)
                *a->groupMask = 0xFFFFFFFFu;
        }
        for (uint32_t* mask : m_localMasks)
        {
            if (mask)
                *mask = 0xFFFFFFFFu;
        }
    }
    // A rate that is not a positive number would keep a flag from ever firing; let it fire instead.
    const double elapsed = m_inputSampleRate > 0.0 ? double(m_blockLength) / m_inputSampleRate : 1e300;
    CAudioTimedFlag* prev = nullptr;
    for (CAudioTimedFlag* node = m_timedFlagsHead; node;)
    {
        // Read first, because a node that fires has its next pointer redirected into the free
        // list.
        CAudioTimedFlag* next = node->next;
        // Tested before the time is taken off, so a flag fires at the call after its time ran out.
        // With 512 frames at 48000 Hz (about 10.7 ms), 25 ms falls to 14.3, 3.7 and then below
        // zero, and the fourth call fires it. A NaN, which differs from itself, fires at once.
        if (node->secondsLeft <= 0.0 || !(node->secondsLeft == node->secondsLeft))
        {
            if (node->flag)
                *node->flag = 1;
            (prev ? prev->next : m_timedFlagsHead) = next;
            // When the last node fires, the tail steps back to the one before it, or to null if
            // the list is now empty; addTimedFlag appends through it.
            if (m_timedFlagsTail == node)
                m_timedFlagsTail = prev;
            node->next = m_timedFlagsFree;
            m_timedFlagsFree = node;
        }
        else
        {
            node->secondsLeft -= elapsed;
            prev = node;
        }
        node = next;
    }
    // Runs after the countdown, so a flag that became due is seen in this same call.
    update();
    // The local masks were raised only for this case, whereas those of the bindings can be set by
    // their parameters at other times and are cleared on each run below.
    if (m_allParamsChanged)
    {
        m_allParamsChanged = 0;
        for (uint32_t* mask : m_localMasks)
        {
            if (mask)
                *mask = 0;
        }
    }
    for (CAudioParamAllocation* a : m_allocations)
    {
        if (a->groupMask)
            *a->groupMask = 0;
    }
    m_inputChanged = 0;
    // Stays set while flags are pending, so that updates go on and the countdown continues. This
    // also covers a flag that update() itself has just added.
    m_paramsChanged = m_timedFlagsHead ? 1 : 0;
    ++m_stateVersion;
}

} // namespace zek
