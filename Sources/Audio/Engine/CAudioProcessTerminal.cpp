#include "CAudioProcessTerminal.h"

#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioParamAllocDef.h"
#include "CAudioProcessContext.h"
#include "CAudioProcessDef.h"
#include "CAudioSchedule.h"
#include "CConsoleQueue.h"
#include "CMemPool.h"
#include "CRounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zek
{

namespace
{

// The change-mask bit that concerns a module of `group`: bit 0 for a parameter with one group, else the
// group's bit.
uint32_t testedBit(const CAudioParamStorage* values, int32_t group) noexcept
{
    if (!values || values->layout().singleGroup || values->groupCount() <= 1)
        return 1u;
    return 1u << (uint32_t(group) & 31u);
}

} // namespace

void* CAudioModuleHolder::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioModuleHolder::operator delete(void* block) noexcept
{
    poolFree(block);
}

CAudioModuleHolder::~CAudioModuleHolder()
{
    if (oscillators != m_inlineOscillators)
        poolFree(oscillators);
}

void CAudioModuleHolder::clear() noexcept
{
    current = nullptr;
    previous = nullptr;
    fading = 0;
    fadeDone = 0;
    restartPending = 0;
    delayLeft = 0;
    fadeLeft = 0;
    oscillatorCount = 0;
}

bool CAudioModuleHolder::reserveOscillators(int32_t outputs) noexcept
{
    outputs = std::min(outputs, CAudioModule::kMaxInputs);
    if (outputs <= m_oscillatorRoom)
        return true;
    auto* room =
        static_cast<CAudioFadeOscillator*>(poolAlloc(size_t(outputs) * sizeof(CAudioFadeOscillator)));
    if (!room)
        return false;
    for (int32_t k = 0; k < outputs; ++k)
        room[k] = k < oscillatorCount ? oscillators[k] : CAudioFadeOscillator{};
    if (oscillators != m_inlineOscillators)
        poolFree(oscillators);
    oscillators = room;
    m_oscillatorRoom = outputs;
    return true;
}

CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    for (CAudioModule* m : m_spares)
        delete m;
    for (void* block : m_moduleBlocks)
        poolFree(block);
    for (CAudioModuleHolder* h : m_spareHolders)
        delete h;
    for (CAudioModuleHolder* h : m_holders)
    {
        delete h->previous;
        delete h->current;
        delete h;
    }
    if (m_outputList != m_outputListInline)
        poolFree(m_outputList);
    if (m_fadeCurve)
    {
        m_fadeCurve->~CAudioFadeCurve();
        poolFree(m_fadeCurve);
    }
}

// --- set-up

CErrorRecord* CAudioProcessTerminalBase::init() noexcept
{
    // The mirror's room for the channels the buses allow, made with the node (the graph's build, a stack's
    // instance, a split's band).
    if (context())
        (void)m_mirror.reserve(context()->channelsReserved());
    m_highestIndex = -1;
    m_bindings.clear();
    CAudioProcessDefBase* def = definition();
    if (def)
    {
        // Every binding first, then the registrations: the parameter system keeps the addresses of the
        // change masks and value pointers, which must not move afterwards.
        for (const auto& node : def->allocations())
        {
            CAudioParamAllocDef* a = node.value;
            CModuleParamBinding* b = a ? m_bindings.addSlot() : nullptr;
            if (!b)
                continue;
            *b = CModuleParamBinding{};
            b->index = a->index();
            b->smooth = a->isSmoothUpdate() ? 1 : 0;
            b->allGroups = a->useAllGroups() ? 1 : 0;
            if (b->index > m_highestIndex)
                m_highestIndex = b->index;
        }
        for (CModuleParamBinding& b : m_bindings)
            bindParamAlloc(def->findAllocation(b.index), &b.values, &b.changeMask);
    }
    m_runUsed = 0;
    m_runListChanged = 0;
    const double seconds =
        def && def->findAttrChars("xfade-length") ? def->readAttrDouble("xfade-length") : 0.0;
    // NaN compares false and falls back to the minimum as well.
    m_crossfadeSeconds = seconds > kMinCrossfadeSeconds ? seconds : kMinCrossfadeSeconds;
    // A crossfade ends on a timed flag: the first block of them is made here, not at the first fade.
    if (def && def->isSmoothUpdate())
        reserveTimedFlags();
    // Short of memory the terminal changes its modules at once, as it does without a timed flag.
    if (mayFade() && !m_fadeCurve)
        if (void* block = poolAlloc(sizeof(CAudioFadeCurve)))
            m_fadeCurve = ::new (block) CAudioFadeCurve();
    return nullptr;
}

// --- modules

void CAudioProcessTerminalBase::toSpares(CAudioModule* module) noexcept
{
    if (!module)
        return;
    // The spare array keeps its storage; it grows only until every position has had a spare.
    if (!m_spares.add(module))
        delete module;
}

bool CAudioProcessTerminalBase::acquireModule(CAudioModuleHolder* holder) noexcept
{
    CAudioModule* module = nullptr;
    if (!m_spares.isEmpty())
    {
        module = m_spares[m_spares.count() - 1];
        m_spares.removeAt(m_spares.count() - 1);
    }
    else if (!(module = makeModule()))
    {
        if (!m_loggedNoModule)
            printAudioLine("terminal: no memory for a module");
        m_loggedNoModule = 1;
        return false;
    }
    delete holder->current;
    holder->current = module;
    return true;
}

CAudioModule* CAudioProcessTerminalBase::makeModule() noexcept
{
    ++m_modulesCreated;
    CAudioModule* module = nullptr;
    if (!m_moduleBlocks.isEmpty())
    {
        module = createModuleIn(m_moduleBlocks[m_moduleBlocks.count() - 1]);
        m_moduleBlocks.removeAt(m_moduleBlocks.count() - 1);
    }
    else if (void* block = poolInRealtime() ? poolTryAlloc(moduleSize()) : nullptr)
        module = createModuleIn(block);
    else
    {
        // Beyond the reserve: the module is made all the same (a channel without one would sound
        // different), from the system if need be.
        module = createModule();
    }
    if (!module)
        return nullptr;
    module->host = this;
    module->element = element();
    module->dcdawContext = dcdawContext();
    module->setUpdateFlagCount(m_highestIndex + 1);
    module->regModuleParams();
    return module;
}

void CAudioProcessTerminalBase::setupOutputs(CAudioModule* m) const noexcept
{
    m->sampleRate = inputSampleRate();
    m->inputLatency = inputLatency();
    m->outputCount = m->inputCount;
    for (int32_t k = 0; k < m->outputCount; ++k)
    {
        const CAudioPortChannel* in = m->inputs[k];
        m->outputs[k] =
            CAudioModuleOutput{in ? in->desc.id : 0, in ? in->desc.group : 0, inputLatency(), nullptr};
    }
}

CAudioModuleHolder* CAudioProcessTerminalBase::appendHolder(int32_t group, int32_t channel) noexcept
{
    CAudioModuleHolder* holder = nullptr;
    if (!m_spareHolders.isEmpty())
    {
        holder = m_spareHolders[m_spareHolders.count() - 1];
        m_spareHolders.removeAt(m_spareHolders.count() - 1);
    }
    else
        holder = new CAudioModuleHolder();
    if (!holder)
        return nullptr;
    if (!acquireModule(holder) || !m_holders.add(holder))
    {
        // The channel stays without module for this pass; the next reconfiguration tries again.
        toSpares(holder->current);
        holder->current = nullptr;
        toSpareHolders(holder);
        return nullptr;
    }
    holder->current->group = group;
    holder->current->channelId = channel;
    m_runListChanged = 1;
    return holder;
}

void CAudioProcessTerminalBase::removeHolder(int index) noexcept
{
    CAudioModuleHolder* h = m_holders[index];
    toSpares(h->current);
    toSpares(h->previous);
    m_holders.removeAt(index);
    h->clear();
    toSpareHolders(h);
    m_runListChanged = 1;
}

void CAudioProcessTerminalBase::toSpareHolders(CAudioModuleHolder* holder) noexcept
{
    // Room for every holder the terminal has had is made at each rebuild (rebuildModules).
    if (!m_spareHolders.add(holder))
        delete holder;
}

void CAudioProcessTerminalBase::rebuildPerChannel(CAudioProcessPort* port) noexcept
{
    int32_t group[kAudioMaxChannels];
    int32_t position[kAudioMaxChannels];
    bool consumed[kAudioMaxChannels] = {};
    for (int32_t c = 0; c < kAudioMaxChannels; ++c)
        group[c] = position[c] = -1;
    // The mirrored channels: a channel beyond the mirror's room has no slot to read.
    const int32_t n = port ? m_mirrorCount[0] : 0;
    for (int32_t k = 0; k < n; ++k)
    {
        const uint32_t c = port->channels[k].channel;
        if (c < uint32_t(kAudioMaxChannels))
        {
            group[c] = port->channels[k].group;
            position[c] = k;
        }
    }
    for (int i = 0; i < m_holders.count();)
    {
        CAudioModule* m = m_holders[i]->current;
        const int32_t c = m->channelId;
        if (c >= 0 && c < kAudioMaxChannels && position[c] >= 0 && !consumed[c])
        {
            m->group = group[c];
            consumed[c] = true;
            ++i;
        }
        else
            removeHolder(i);
    }
    CAudioModule* created[kAudioMaxChannels];
    int32_t createdCount = 0;
    for (int32_t c = 0; c < kAudioMaxChannels; ++c)
    {
        if (position[c] < 0 || consumed[c])
            continue;
        if (CAudioModuleHolder* h = appendHolder(group[c], c))
            created[createdCount++] = h->current;
    }
    for (CAudioModuleHolder* h : m_holders)
    {
        h->current->inputs[0] = &m_mirror.slots(0)[position[h->current->channelId]];
        h->current->inputCount = 1;
        setupOutputs(h->current);
    }
    for (int32_t i = 0; i < createdCount; ++i)
        created[i]->init();
}

void CAudioProcessTerminalBase::rebuildWhole(CAudioProcessPort* port) noexcept
{
    const int32_t n = port ? m_mirrorCount[0] : 0;
    // Without an input channel a whole-mode module would read a channel that does not exist: no module
    // runs and nothing is published until channels arrive.
    if (n == 0)
    {
        while (!m_holders.isEmpty())
            removeHolder(m_holders.count() - 1);
        return;
    }
    CAudioModule* created = nullptr;
    if (m_holders.isEmpty())
    {
        CAudioModuleHolder* h = appendHolder(group(), -1);
        if (!h)
            return;
        created = h->current;
    }
    CAudioModule* m = m_holders[0]->current;
    // More channels than the set-up made the module room for: room now (short memory leaves the channels
    // beyond it unread).
    if (n > m->channelRoom())
        (void)m->reserveChannels(n);
    const int32_t inputs = std::min(n, m->channelRoom());
    for (int32_t k = 0; k < inputs; ++k)
        m->inputs[k] = &m_mirror.slots(0)[k];
    m->inputCount = inputs;
    setupOutputs(m);
    if (created)
        created->init();
}

void CAudioProcessTerminalBase::rebuildModules() noexcept
{
    CAudioProcessPort* port = findPort(0);
    if (definition() && definition()->isTerminalWhole())
        rebuildWhole(port);
    else
        rebuildPerChannel(port);
    // Lists that the audio thread fills during fades get their full room now, while rebuilding may allocate.
    m_fading.reserve(m_holders.count());
    m_runList.reserve(2 * m_holders.count() + 1);
    // A channel that leaves keeps its holder and module as spares, which it takes again when it comes back
    // (a sidechain joining and leaving every few blocks): the spare lists hold every position seen.
    (void)m_spareHolders.reserve(m_holders.count() + m_spareHolders.count());
    (void)m_spares.reserve(2 * (m_holders.count() + m_spareHolders.count()));
    // A fade takes a spare, else makes a module: one per holder at most before the next rebuild, less the
    // spares. Their memory is taken now, so that no fade sends the audio thread to the system allocator
    // (short memory leaves the fade to the pool as before).
    // On the audio thread only free blocks are taken, never a refill: the set-up's reserve
    // (reserveForChannels) holds what the sized layouts ask for.
    const bool realtime = poolInRealtime();
    const int32_t wanted = m_holders.count() - m_spares.count();
    if (m_moduleBlocks.count() < wanted && !m_moduleBlocks.reserve(wanted))
        return;
    while (m_moduleBlocks.count() < wanted)
    {
        void* block = realtime ? poolTryAlloc(moduleSize()) : poolAlloc(moduleSize());
        if (!block)
            break;
        (void)m_moduleBlocks.add(block);
    }
}

void CAudioProcessTerminalBase::takeRingBlocks() noexcept
{
    CAudioProcessBase::takeRingBlocks();
    for (CAudioModuleHolder* h : m_holders)
        if (h && h->current)
            h->current->takeRingBlocks();
}

int32_t CAudioProcessTerminalBase::crossfadeSamplesAt(double rate) const noexcept
{
    return std::max(roundToI32(m_crossfadeSeconds * rate, 1), 1);
}

void CAudioProcessTerminalBase::designAhead(double rate) noexcept
{
    CAudioProcessBase::designAhead(rate);
    // The fade table of the rate's length, which the first block's rebuild takes where the set-up's pass
    // could not apply the rate (the environment's lock held by another thread) or left the path out.
    if (m_fadeCurve)
        CAudioFadeCurve::keepTable(crossfadeSamplesAt(rate));
    for (CAudioModuleHolder* h : m_holders)
        if (h && h->current)
            h->current->designAhead(rate);
    if (modulesHoldRings())
        keepSpareLines(rate);
    if (!m_holders.isEmpty() || !modulesDesign())
        return;
    if (m_spares.isEmpty())
    {
        CAudioModule* spare = makeModule();
        if (!spare)
            return;
        spare->group = group();
        toSpares(spare);
    }
    // The spares the first block takes: the last one, or those made ahead for each position.
    const int32_t ahead = std::clamp(m_positionsAhead, 1, int32_t(m_spares.count()));
    for (int32_t i = m_spares.count() - ahead; i < m_spares.count(); ++i)
        m_spares[i]->designFirst(rate);
}

void CAudioProcessTerminalBase::makeModulesAhead(int32_t channels) noexcept
{
    if (!m_holders.isEmpty() || channels <= 0)
        return;
    const bool whole = definition() && definition()->isTerminalWhole();
    m_positionsAhead = whole ? 1 : std::min(channels, int32_t(kAudioMaxChannels));
    if (!m_spares.reserve(m_positionsAhead))
        return;
    while (m_spares.count() < m_positionsAhead)
    {
        CAudioModule* spare = makeModule();
        if (!spare)
            return;
        ++m_modulesMadeAhead;
        spare->group = group();
        toSpares(spare);
    }
}

void CAudioProcessTerminalBase::keepRingLines(double rate) noexcept
{
    if (modulesHoldRings())
        keepSpareLines(rate);
}

bool CAudioProcessTerminalBase::mayFade() const noexcept
{
    bool smooth = definition() && definition()->isSmoothUpdate();
    for (const CModuleParamBinding& b : m_bindings)
        smooth = smooth || b.smooth;
    return smooth;
}

int32_t CAudioProcessTerminalBase::blockBuffersAtMost(int32_t channels) const noexcept
{
    return channels * (mayFade() ? 3 : 1);
}

void CAudioProcessTerminalBase::keepSpareLines(double rate) noexcept
{
    // A module on every position in service, and a second for a fade where a change may fade from one module
    // to another (the path's own module comes back in from the spares, to the blocks it gave back); for a
    // path never in the graph, one on every channel the set-up allows.
    const bool whole = definition() && definition()->isTerminalWhole();
    const int32_t reserved = context() ? context()->channelsReserved() : 0;
    const int32_t perPosition = mayFade() ? 2 : 1;
    const int32_t wanted =
        whole ? perPosition : (m_holders.isEmpty() ? reserved : perPosition * m_holders.count());
    int32_t modules = m_spares.count();
    for (CAudioModuleHolder* h : m_holders)
    {
        modules += (h->current ? 1 : 0) + (h->previous ? 1 : 0);
        // A line in service still at another rate (its node not reached by the set-up's pass) is set up again
        // at its next block: it takes the rate's length now, as that update would (the graph was reset).
        if (h->current && h->current->sampleRate != rate)
        {
            h->current->sampleRate = rate;
            fullModuleUpdate(h->current);
            h->current->takeRingBlocks();
        }
    }
    for (; modules < wanted; ++modules)
    {
        CAudioModule* spare = makeModule();
        if (!spare)
            break;
        spare->group = group();
        toSpares(spare);
    }
    // Each spare's line at its longest for the rate, its blocks taken; the module taken later sets its line
    // up again (init, then the full update), which gives them back to the ring pool, free, for the line to
    // take.
    for (CAudioModule* spare : m_spares)
    {
        spare->sampleRate = rate;
        spare->init();
        fullModuleUpdate(spare);
        spare->takeRingBlocks();
    }
}

void CAudioProcessTerminalBase::reserveForChannels(int32_t channels) noexcept
{
    reserveChannelRoom(channels);
    const bool whole = definition() && definition()->isTerminalWhole();
    const int32_t n = whole ? 1 : std::clamp(channels, 0, kAudioMaxChannels);
    // The mirror's slots: a whole module reads every channel of port 0 too, and has room for them; either
    // way the terminal has an output per channel.
    (void)m_mirror.reserve(channels);
    (void)reserveOutputList(channels);
    if (whole)
    {
        for (CAudioModuleHolder* h : m_holders)
        {
            (void)h->reserveOscillators(channels);
            for (CAudioModule* m : {h->current, h->previous})
                if (m)
                    (void)m->reserveChannels(channels);
        }
        for (CAudioModuleHolder* h : m_spareHolders)
            (void)h->reserveOscillators(channels);
        for (CAudioModule* m : m_spares)
            (void)m->reserveChannels(channels);
    }
    // n channels that all arrive in one block, then a fade on each: n holders and 2n modules, with the
    // lists' room for them.
    const int32_t holders = std::max(n, m_holders.count() + m_spareHolders.count());
    if (!m_holders.reserve(n) || !m_spareHolders.reserve(holders) || !m_spares.reserve(2 * holders) ||
        !m_fading.reserve(n) || !m_runList.reserve(2 * n + 1))
        return;
    while (m_holders.count() + m_spareHolders.count() < n)
    {
        auto* holder = new CAudioModuleHolder();
        if (!holder)
            return;
        if (whole)
            (void)holder->reserveOscillators(channels);
        (void)m_spareHolders.add(holder); // room reserved above
    }
    int32_t modules = m_spares.count() + m_moduleBlocks.count();
    for (const CAudioModuleHolder* h : m_holders)
        modules += (h->current ? 1 : 0) + (h->previous ? 1 : 0);
    const int32_t wanted = m_moduleBlocks.count() + 2 * n - modules;
    if (wanted <= m_moduleBlocks.count() || !m_moduleBlocks.reserve(wanted))
        return;
    while (m_moduleBlocks.count() < wanted)
    {
        void* block = poolAlloc(moduleSize());
        if (!block)
            return;
        (void)m_moduleBlocks.add(block);
    }
}

// --- parameter flags

void CAudioProcessTerminalBase::setBindingFlags(CAudioModule* module, uint8_t value) const noexcept
{
    for (const CModuleParamBinding& b : m_bindings)
    {
        if (uint8_t* flag = module->updateFlagPtr(b.index))
            *flag = value;
    }
}

void CAudioProcessTerminalBase::fullModuleUpdate(CAudioModule* m) const noexcept
{
    setBindingFlags(m, 1);
    m->fullUpdate = 1;
    m->update();
    m->paramsChanged = 0;
    m->fullUpdate = 0;
    setBindingFlags(m, 0);
}

void CAudioProcessTerminalBase::flagChangedModules(const CModuleParamBinding& b) noexcept
{
    for (CAudioModuleHolder* h : m_holders)
    {
        CAudioModule* m = h->current;
        // The binding's own all-groups flag: a table with a gap in its indexes must not send the look-up to
        // another binding.
        if (!b.allGroups && !(b.changeMask & testedBit(b.values, m->group)))
            continue;
        if (uint8_t* flag = m->updateFlagPtr(b.index))
            *flag = 1;
        m->paramsChanged = 1;
    }
}

// --- crossfades

void CAudioProcessTerminalBase::endFade(CAudioModuleHolder* h) noexcept
{
    h->fading = 0;
    h->restartPending = 0;
    h->oscillatorCount = 0;
    toSpares(h->previous);
    h->previous = nullptr;
    m_runListChanged = 1;
}

void CAudioProcessTerminalBase::endAllFades() noexcept
{
    for (CAudioModuleHolder* h : m_fading)
        endFade(h);
    m_fading.clear();
}

bool CAudioProcessTerminalBase::startCrossfade(CAudioModuleHolder* h) noexcept
{
    toSpares(h->previous);
    h->previous = nullptr;
    CAudioModule* old = h->current;
    h->current = nullptr;
    if (!acquireModule(h))
    {
        // No instance to fade to: the change goes to the running module at once.
        h->current = old;
        h->fading = 0;
        h->restartPending = 0;
        fullModuleUpdate(old);
        return false;
    }
    h->previous = old;
    old->paramsChanged = 0;
    setBindingFlags(old, 0);
    m_outputsChanged = 1;
    m_runListChanged = 1;

    CAudioModule* m = h->current;
    m->group = old->group;
    m->channelId = old->channelId;
    if (old->inputCount > m->channelRoom())
        (void)m->reserveChannels(old->inputCount);
    m->inputCount = std::min(old->inputCount, m->channelRoom());
    for (int32_t k = 0; k < m->inputCount; ++k)
        m->inputs[k] = old->inputs[k];
    setupOutputs(m);
    m->sampleRate = old->sampleRate;
    m->inputLatency = old->inputLatency;
    m->init();
    fullModuleUpdate(m);

    bool sameOutputs = m->outputCount == old->outputCount;
    bool sameLatency = true;
    for (int32_t k = 0; sameOutputs && k < m->outputCount; ++k)
    {
        sameOutputs = m->outputs[k].channelId == old->outputs[k].channelId &&
                      m->outputs[k].group == old->outputs[k].group;
        sameLatency = sameLatency && m->outputs[k].latency == old->outputs[k].latency;
    }
    if (!sameOutputs)
    {
        // Other outputs cannot be crossfaded: the new instance takes over at once, and the output layout
        // follows it (the output list alone would no longer match the published layout).
        toSpares(old);
        h->previous = nullptr;
        h->fading = 0;
        h->restartPending = 0;
        m_layoutChanged = 1;
        return false;
    }
    if (!sameLatency)
        m_layoutChanged = 1;

    const int32_t n = m_crossfadeSamples;
    h->oscillatorCount = 0;
    if (!m_fadeCurve || (m->outputCount > h->oscillatorRoom() && !h->reserveOscillators(m->outputCount)))
    {
        // No curve or no room for the fade: the new instance takes over at once, as without a timer below.
        toSpares(old);
        h->previous = nullptr;
        h->fading = 0;
        return false;
    }
    for (int32_t k = 0; k < m->outputCount; ++k)
        h->oscillators[h->oscillatorCount++] = CAudioFadeOscillator{};
    int32_t latency = 0;
    for (int32_t k = 0; k < m->outputCount; ++k)
        latency = m->outputs[k].latency > latency ? m->outputs[k].latency : latency;
    // A module never has less latency than its input; the fade starts at once when it has no more.
    h->delayLeft = latency > inputLatency() ? latency - inputLatency() : 0;
    h->fadeLeft = n;
    h->fadeDone = 0;
    h->restartPending = 0;
    const double rate = m->sampleRate > 0.0 ? m->sampleRate : inputSampleRate();
    if (!addTimedFlag((double(h->delayLeft) + double(n)) / rate, &h->fadeDone))
    {
        // Without a timer the fade would never end: switch at once instead.
        toSpares(old);
        h->previous = nullptr;
        h->fading = 0;
        h->oscillatorCount = 0;
        return false;
    }
    h->fading = 1;
    return true;
}

void CAudioProcessTerminalBase::mixCrossfade(CAudioModuleHolder* h, int32_t n) noexcept
{
    CAudioModule* cur = h->current;
    CAudioModule* prev = h->previous;
    int32_t delayLeft = h->delayLeft;
    int32_t fadeLeft = h->fadeLeft;
    // Fades end whenever the input (and with it the fade length) changes, so every running fade has the
    // length the last rebuild gave the curve.
    for (int32_t k = 0; k < cur->outputCount; ++k)
    {
        double* a = prev->outputs[k].buffer;
        double* b = cur->outputs[k].buffer;
        double* out = (a || b) && n > 0 ? pool()->allocate(int32_t(n * int32_t(sizeof(double)))) : nullptr;
        delayLeft = h->delayLeft;
        fadeLeft = h->fadeLeft;
        if (out)
        {
            // A missing buffer (pool exhausted) stands in with the other instance's signal.
            const double* p = a ? a : b;
            const double* c = b ? b : a;
            int32_t i = 0;
            if (delayLeft > 0)
            {
                const int32_t m = n < delayLeft ? n : delayLeft;
                std::memcpy(out, p, size_t(m) * sizeof(double));
                i = m;
                delayLeft -= m;
            }
            if (fadeLeft > 0 && i < n)
            {
                const int32_t m = n - i < fadeLeft ? n - i : fadeLeft;
                m_fadeCurve->mix(p + i, c + i, out + i, m, h->oscillators[k]);
                i += m;
                fadeLeft -= m;
            }
            if (i < n)
                std::memcpy(out + i, c + i, size_t(n - i) * sizeof(double));
            CAudioBufferPool::releaseRef(&b);
            cur->outputs[k].buffer = out;
        }
        CAudioBufferPool::releaseRef(&a);
        prev->outputs[k].buffer = nullptr;
    }
    if (cur->outputCount == 0)
    {
        const int32_t d = n < delayLeft ? n : delayLeft;
        delayLeft -= d;
        fadeLeft = fadeLeft > n - d ? fadeLeft - (n - d) : 0;
    }
    h->delayLeft = delayLeft;
    h->fadeLeft = fadeLeft;
}

// --- outputs and run list

bool CAudioProcessTerminalBase::reserveOutputList(int32_t outputs) noexcept
{
    outputs = std::min(outputs, CAudioModule::kMaxOutputs);
    if (outputs <= m_outputRoom)
        return true;
    auto** room = static_cast<CAudioModuleOutput**>(poolAlloc(size_t(outputs) * sizeof(CAudioModuleOutput*)));
    if (!room)
        return false;
    for (int32_t k = 0; k < m_outputCount && k < outputs; ++k)
        room[k] = m_outputList[k];
    if (m_outputList != m_outputListInline)
        poolFree(m_outputList);
    m_outputList = room;
    m_outputRoom = outputs;
    return true;
}

int32_t CAudioProcessTerminalBase::outputsInService() noexcept
{
    int32_t outputs = 0;
    for (const CAudioModuleHolder* h : m_holders)
        outputs += h->current->outputCount;
    // More than the set-up made room for: room now, else the outputs beyond it are not published.
    if (outputs > m_outputRoom)
        (void)reserveOutputList(outputs);
    return std::min(outputs, m_outputRoom);
}

void CAudioProcessTerminalBase::updateOutputLayout() noexcept
{
    CAudioLayoutEntry entries[CAudioModule::kMaxOutputs] = {};
    const int32_t room = outputsInService();
    m_outputCount = 0;
    for (CAudioModuleHolder* h : m_holders)
    {
        CAudioModule* m = h->current;
        for (int32_t k = 0; k < m->outputCount && m_outputCount < room; ++k)
        {
            entries[m_outputCount].id = m->outputs[k].channelId;
            entries[m_outputCount].group = m->outputs[k].group;
            entries[m_outputCount].latency = m->outputs[k].latency;
            m_outputList[m_outputCount++] = &m->outputs[k];
        }
    }
    setOutputLayout(entries, m_outputCount, inputSampleRate());
}

void CAudioProcessTerminalBase::rebuildOutputList() noexcept
{
    const int32_t room = outputsInService();
    m_outputCount = 0;
    for (CAudioModuleHolder* h : m_holders)
    {
        CAudioModule* m = h->current;
        for (int32_t k = 0; k < m->outputCount && m_outputCount < room; ++k)
            m_outputList[m_outputCount++] = &m->outputs[k];
    }
}

void CAudioProcessTerminalBase::buildRunList() noexcept
{
    m_runList.clear();
    for (CAudioModuleHolder* h : m_holders)
    {
        m_runList.add(h->current);
        if (h->fading && h->previous)
            m_runList.add(h->previous);
    }
    m_runUsed = m_runList.count();
    if (m_runUsed > 0)
        m_runList.add(nullptr);
}

void CAudioProcessTerminalBase::publishOutputs() noexcept
{
    // The output list and the published layout run in the same order, so output k is layout entry k.
    for (int32_t k = 0; k < m_outputCount; ++k)
    {
        double* buffer = m_outputList[k]->buffer;
        // The reference goes to the links; the module keeps no pointer to a buffer it no longer holds.
        m_outputList[k]->buffer = nullptr;
        publishOutput(k, buffer);
    }
}

// --- input mirror

void CAudioProcessTerminalBase::mirrorLayout() noexcept
{
    int32_t counts[kMirroredPorts] = {};
    int32_t most = 0;
    for (int p = 0; p < kMirroredPorts; ++p)
    {
        CAudioProcessPort* port = findPort(uint32_t(p));
        m_mirroredPorts[p] = port;
        counts[p] = port ? int32_t(port->channelCount) : 0;
        most = std::max(most, counts[p]);
    }
    // The room may move here (to the room the set-up made ahead): the rebuild that follows points the
    // modules at the new slots, and the stored look-ups are worked out again.
    const int32_t room = m_mirror.prepare(most);
    m_stored.checked = 0;
    for (int p = 0; p < kMirroredPorts; ++p)
    {
        m_mirrorCount[p] = std::min(counts[p], room);
        CAudioPortChannel* slots = m_mirror.slots(p);
        for (int32_t k = 0; k < m_mirrorCount[p]; ++k)
        {
            const CAudioChannelDesc& d = m_mirroredPorts[p]->channels[k];
            slots[k].desc = CAudioChannelKey{int32_t(d.channel), d.group, d.latency};
            slots[k].buffer = nullptr;
        }
    }
}

void CAudioProcessTerminalBase::mirrorBuffers() noexcept
{
    for (int p = 0; p < kMirroredPorts; ++p)
    {
        if (m_mirrorCount[p] == 0)
            continue;
        CAudioProcessPort* port = m_mirroredPorts[p];
        CAudioPortChannel* slots = m_mirror.slots(p);
        for (int32_t k = 0; k < m_mirrorCount[p]; ++k)
            slots[k].buffer = port && port->channelPtrs[k] ? port->channelPtrs[k]->buffer : nullptr;
    }
}

void CAudioProcessTerminalBase::clearMirrorBuffers() noexcept
{
    for (int p = 0; p < kMirroredPorts; ++p)
    {
        CAudioPortChannel* slots = m_mirror.slots(p);
        for (int32_t k = 0; k < m_mirrorCount[p]; ++k)
            slots[k].buffer = nullptr;
    }
}

bool CAudioProcessTerminalBase::findModuleParam(int32_t index,
                                                const CAudioParamStorage** storage) const noexcept
{
    for (const CModuleParamBinding& b : m_bindings)
    {
        if (b.index == index && b.values)
        {
            *storage = b.values;
            return true;
        }
    }
    return false;
}

const CAudioPortChannel*
CAudioProcessTerminalBase::findLinkChannel(int32_t port, const CAudioChannelKey& channel) const noexcept
{
    if (port < 0 || port >= kMirroredPorts)
        return nullptr;
    const CAudioPortChannel* sameGroup = nullptr;
    for (int32_t k = 0; k < m_mirrorCount[port]; ++k)
    {
        const CAudioPortChannel& slot = m_mirror.slots(port)[k];
        if (slot.desc.group != channel.group)
            continue;
        if (slot.desc.id == channel.id)
            return &slot;
        sameGroup = &slot;
    }
    return sameGroup;
}

// --- slots

void CAudioProcessTerminalBase::update() noexcept
{
    if (inputChanged())
    {
        raiseAliasVersion();
        endAllFades();
        mirrorLayout();
        rebuildModules();
        m_layoutChanged = 1;
        dropTimedFlags();
        m_crossfadeSamples = crossfadeSamplesAt(inputSampleRate());
        // A rebuild may allocate: the fade curve's table is made here, never during a fade.
        if (m_fadeCurve)
            m_fadeCurve->setLength(m_crossfadeSamples);
        for (CAudioModuleHolder* h : m_holders)
            fullModuleUpdate(h->current);
    }
    else
    {
        bool smooth = definition() && definition()->isSmoothUpdate();
        bool changed = false;
        for (const CModuleParamBinding& b : m_bindings)
        {
            if (b.changeMask == 0)
                continue;
            changed = true;
            flagChangedModules(b);
            smooth = smooth || b.smooth;
        }
        if (changed)
        {
            for (CAudioModuleHolder* h : m_holders)
            {
                CAudioModule* m = h->current;
                if (!m->paramsChanged)
                    continue;
                if (!smooth)
                {
                    m->update();
                    m->paramsChanged = 0;
                    m->fullUpdate = 0;
                }
                else if (h->fading)
                {
                    // The change waits for the end of the running fade; the restart takes all values anew.
                    h->restartPending = 1;
                    m->paramsChanged = 0;
                }
                else if (startCrossfade(h))
                    m_fading.add(h);
            }
            for (CAudioModuleHolder* h : m_holders)
                setBindingFlags(h->current, 0);
        }
    }

    for (int i = 0; i < m_fading.count();)
    {
        CAudioModuleHolder* h = m_fading[i];
        if (!h->fadeDone)
        {
            ++i;
            continue;
        }
        if (!h->restartPending)
        {
            endFade(h);
            m_fading.removeAt(i);
        }
        else if (startCrossfade(h))
            ++i;
        else
            m_fading.removeAt(i);
    }
    if (m_layoutChanged || m_outputsChanged || m_runListChanged)
        raiseAliasVersion();
    if (m_layoutChanged)
    {
        m_layoutChanged = 0;
        m_outputsChanged = 0;
        updateOutputLayout();
    }
    else if (m_outputsChanged)
    {
        m_outputsChanged = 0;
        rebuildOutputList();
    }
    if (m_runListChanged)
    {
        m_runListChanged = 0;
        buildRunList();
    }
    notePassing();
}

bool CAudioProcessTerminalBase::storeLookUps() noexcept
{
    StoredLookUps& s = m_stored;
    s.valid = 0;
    s.checked = 0;
    if (!s.allowed || !context())
        return false;
    // Worked out for this version, fitting or not: a graph too large is not tried again until it changes.
    s.graphVersion = graphVersion();
    s.checked = 1;
    // publishOutput: without links every output is released, as is every output past the layout.
    s.links = ownsOutputs() ? outputLinkCount() : 0;
    s.outputs = s.links > 0 ? outputChannelCount() : 0;
    if (s.outputs * s.links > kStoredTargets)
        return false;
    // The descriptors go in the order a block reads them: mirror sources, releases, targets.
    CAudioChannelDesc** desc = s.descs;
    s.mirrors = 0;
    for (int p = 0; p < kMirroredPorts; ++p)
    {
        CAudioProcessPort* port = m_mirroredPorts[p];
        for (int32_t k = 0; k < m_mirrorCount[p]; ++k)
        {
            if (s.mirrors == kStoredMirrors)
                return false;
            s.mirrorSlots[s.mirrors++] = &m_mirror.slots(p)[k];
            *desc++ = port ? port->channelPtrs[k] : nullptr;
        }
    }
    // releaseBuffers' order: the merged channels, then every environment's channels.
    s.releases = 0;
    for (CAudioChannelDesc* ch = mergeList(); ch; ch = ch->link)
    {
        if (s.releases == kStoredReleases)
            return false;
        ++s.releases;
        *desc++ = ch;
    }
    for (CAudioChannelEnv* const* e = inputEnvs(); *e; ++e)
    {
        for (int32_t k = 0; k < (*e)->channelCount; ++k)
        {
            if (s.releases == kStoredReleases)
                return false;
            ++s.releases;
            *desc++ = &(*e)->channels[k];
        }
    }
    const CAudioLayoutEntry* layout = outputLayout();
    for (int32_t k = 0; k < s.outputs; ++k)
    {
        const int32_t id = layout[k].id;
        for (int32_t i = 0; i < s.links; ++i)
        {
            CAudioChannelEnv* env = outputEnvAt(i);
            *desc++ = env->find(id);
        }
    }
    s.valid = 1;
    return true;
}

inline void CAudioProcessTerminalBase::publishStoredOutputs() noexcept
{
    // publishOutputs and publishOutput with the environments' table entries taken from the store.
    const StoredLookUps& s = m_stored;
    bool published = false;
    for (int32_t k = 0; k < m_outputCount; ++k)
    {
        double* buffer = m_outputList[k]->buffer;
        if (!buffer)
            continue;
        m_outputList[k]->buffer = nullptr;
        if (k >= s.outputs)
        {
            CAudioBufferPool::release(buffer);
            continue;
        }
        if (s.links > 1)
            CAudioBufferPool::addRef(buffer, s.links - 1);
        CAudioChannelDesc* const* target = s.targets() + k * s.links;
        for (int32_t i = 0; i < s.links; ++i)
        {
            CAudioChannelDesc* d = target[i];
            if (!d)
            {
                CAudioBufferPool::release(buffer);
                continue;
            }
            if (d->buffer)
                CAudioBufferPool::release(d->buffer);
            d->buffer = buffer;
        }
        published = true;
    }
    if (!published)
        return;
    const uint32_t n = blockLength();
    for (int32_t i = 0; i < s.links; ++i)
        outputEnvAt(i)->blockLength = n;
}

inline void CAudioProcessTerminalBase::runModules() noexcept
{
    // The run list in order, then the fading holders' cross-fades in order.
    const int32_t n = int32_t(blockLength());
    for (CAudioModule* const* m = m_runList.data(); *m; ++m)
    {
        (*m)->blockLength = n;
        (*m)->process();
    }
    for (CAudioModuleHolder* h : m_fading)
        mixCrossfade(h, n);
}

// Inlined into process(): a steady block takes no further call.
[[gnu::always_inline]] inline void CAudioProcessTerminalBase::runBlock() noexcept
{
    // The update pass of preProcess may have changed the graph: the store is checked after it. (A valid store
    // implies a context; a graph too large for the store is worked out once per version.)
    bool stored = m_stored.valid && m_stored.graphVersion == context()->graphVersion;
    if (!stored && !(m_stored.checked && m_stored.graphVersion == context()->graphVersion))
        stored = storeLookUps();
    if (stored)
    {
        m_stored.used = 1;
        const StoredLookUps& s = m_stored;
        CAudioChannelDesc* const* sources = s.mirrorSources();
        for (int32_t i = 0; i < s.mirrors; ++i)
            s.mirrorSlots[i]->buffer = sources[i] ? sources[i]->buffer : nullptr;
        if (m_runUsed > 0)
        {
            runModules();
            publishStoredOutputs();
        }
        for (int32_t i = 0; i < s.mirrors; ++i)
            s.mirrorSlots[i]->buffer = nullptr;
        CAudioChannelDesc* const* releases = s.releaseList();
        for (int32_t i = 0; i < s.releases; ++i)
        {
            if (double* buffer = releases[i]->buffer)
            {
                releases[i]->buffer = nullptr;
                CAudioBufferPool::release(buffer);
            }
        }
        return;
    }
    m_stored.used = 0;
    mirrorBuffers();
    if (m_runUsed > 0)
    {
        runModules();
        publishOutputs();
    }
    clearMirrorBuffers();
    releaseBuffers();
}

void CAudioProcessTerminalBase::process() noexcept
{
    preProcess();
    runBlock();
}

void CAudioProcessTerminalBase::processGathered() noexcept
{
    runBlock();
}

void CAudioProcessTerminalBase::notePassing() noexcept
{
    bool passes = m_runUsed > 0 && m_fading.isEmpty() && gathersByDelayOnly();
    for (CAudioModule* const* m = m_runList.data(); passes && *m; ++m)
        passes = (*m)->passesInputs();
    setPassesInputs(passes);
}

bool CAudioProcessTerminalBase::describeAlias(CAudioSchedule& schedule) noexcept
{
    CAudioProcessPort* port = m_mirroredPorts[0];
    if (!gathersByDelayOnly() || !port || m_outputCount < 1 || m_holders.isEmpty())
        return false;
    // Only modules that may ever pass their inputs on are asked each block.
    for (const CAudioModuleHolder* h : m_holders)
    {
        if (!h->current->mayPassInputs())
            return false;
    }
    // publishOutput's targets: output k goes to the table entry of its layout id in every output
    // environment; outputs past the layout, or without links, are released.
    const int32_t links = ownsOutputs() ? outputLinkCount() : 0;
    const int32_t published = links > 0 ? outputChannelCount() : 0;
    const CAudioLayoutEntry* layout = outputLayout();
    for (int32_t k = 0; k < m_outputCount; ++k)
    {
        // The input slot that output k's module passes on as it: the port channel its mirror slot reads.
        const CAudioPortChannel* in = nullptr;
        for (const CAudioModuleHolder* h : m_holders)
        {
            const CAudioModule* m = h->current;
            for (int32_t o = 0; o < m->outputCount && o < m->channelRoom(); ++o)
            {
                if (&m->outputs[o] == m_outputList[k])
                    in = o < m->inputCount ? m->inputs[o] : nullptr;
            }
        }
        int32_t channel = 0;
        while (channel < m_mirrorCount[0] && &m_mirror.slots(0)[channel] != in)
            ++channel;
        if (!in || channel == m_mirrorCount[0] || !port->channelPtrs[channel])
            return false;
        CAudioChannelDesc* source = port->channelPtrs[channel];
        const int32_t id = k < published ? layout[k].id : -1;
        for (int32_t i = 0; id >= 0 && i < links; ++i)
        {
            CAudioChannelEnv* env = outputEnvAt(i);
            if (!schedule.addMove(source, env->find(id)))
                return false;
        }
    }
    for (int32_t i = 0; i < links; ++i)
    {
        if (!schedule.addEnv(outputEnvAt(i)))
            return false;
    }
    schedule.markConditional();
    if (!gathersNothing())
        schedule.markGathering();
    return describeReleases(schedule);
}

void CAudioProcessTerminalBase::reset() noexcept
{
    CAudioProcessBase::reset();
    dropTimedFlags();
    for (CAudioModuleHolder* h : m_holders)
        h->current->reset();
    endAllFades();
    buildRunList();
    raiseAliasVersion();
    notePassing();
}

void CAudioProcessTerminalBase::handBack() noexcept
{
    CAudioProcessBase::handBack();
    for (CAudioModuleHolder* h : m_holders)
        for (CAudioModule* m : {h->current, h->previous})
            if (m)
                m->giveBackBuffers();
    for (CAudioModule* m : m_spares)
        m->giveBackBuffers();
}

void CAudioProcessTerminalBase::useDCDAWContext(CDCDAWContext* context) noexcept
{
    CAudioProcessBase::useDCDAWContext(context);
    for (CAudioModuleHolder* h : m_holders)
        for (CAudioModule* m : {h->current, h->previous})
            if (m)
                m->dcdawContext = context;
    for (CAudioModule* m : m_spares)
        m->dcdawContext = context;
}

// --- CAudioModuleHost

const CString& CAudioProcessTerminalBase::processName() const noexcept
{
    return name() ? *name() : CString::empty;
}

CObject* CAudioProcessTerminalBase::processDefinition() const noexcept
{
    return definition();
}

int32_t CAudioProcessTerminalBase::nextModuleParam(int32_t after, const CString** name) const noexcept
{
    CAudioProcessDefBase* def = definition();
    if (!def)
        return -1;
    // The map is ordered by index: the first allocation above `after` is the next one.
    for (const auto& node : def->allocations())
    {
        if (node.key > after && node.value)
        {
            *name = &node.value->paramName();
            return node.key;
        }
    }
    return -1;
}

double CAudioProcessTerminalBase::currentTime() const noexcept
{
    const CAudioEnv* env = context() ? context()->env : nullptr;
    return env ? env->time : 0.0;
}

double CAudioProcessTerminalBase::vizFrameRate() const noexcept
{
    const CAudioEnv* env = context() ? context()->env : nullptr;
    return env ? env->updateRate : 30.0;
}

CAudioVizCollector* CAudioProcessTerminalBase::vizCollector() const noexcept
{
    return context() ? context()->vizCollector : nullptr;
}

const CFFTSpectraShare* CAudioProcessTerminalBase::spectraShare() const noexcept
{
    return context() ? context()->spectraShare : nullptr;
}

// --- who reads the outputs

CAudioBufferAllocator* CAudioProcessTerminalBase::ringBuffers() noexcept
{
    CAudioBufferPool* rings = context() ? context()->ringPool : nullptr;
    return rings ? static_cast<CAudioBufferAllocator*>(rings) : this;
}

CFFTConvolverScratch* CAudioProcessTerminalBase::convolverScratch() const noexcept
{
    return context() ? context()->convolverScratch : nullptr;
}

const CAudioInputHistory* CAudioProcessTerminalBase::inputHistory() const noexcept
{
    return context() ? context()->inputHistory : nullptr;
}

bool CAudioProcessTerminalBase::outputsRead() const noexcept
{
    return outputLinksRead();
}

bool CAudioProcessTerminalBase::readsPortSamples(uint32_t port) const noexcept
{
    if (paramsChangePending() || m_layoutChanged || !m_fading.isEmpty() || m_holders.isEmpty())
        return true;
    for (const CAudioModuleHolder* h : m_holders)
        if (!h->current || h->fading || h->previous || h->current->readsInput(int32_t(port)))
            return true;
    const CAudioProcessPort* p = findPort(port);
    return !p || !p->forwards.isEmpty();
}

bool CAudioProcessTerminalBase::readsInputEnv(uint32_t port, const CAudioChannelEnv* env,
                                              CAudioReadGuards* guards) const noexcept
{
    // The answer reads this terminal's state only (its modules change in its updates, a meter's listeners
    // with the listen epoch).
    if (guards)
        guards->add(this);
    // Whatever may change what the modules read before they run (a parameter, a timed flag, the layout, the
    // inputs), a fade in progress (the previous instance reads as before), forwarding or a compensation delay
    // line (the samples are kept for later) count as reading.
    if (!env || pending() || m_layoutChanged || !m_fading.isEmpty() || m_holders.isEmpty())
        return true;
    // The modules first: most read their inputs, and that settles it.
    for (const CAudioModuleHolder* h : m_holders)
        if (!h->current || h->fading || h->previous || h->current->readsInput(int32_t(port)))
            return true;
    const CAudioProcessPort* p = findPort(port);
    if (!p || !p->forwards.isEmpty())
        return true;
    for (CAudioLinkCompensation* const* r = compensationList(); r && *r; ++r)
        if ((*r)->descriptor >= env->channels && (*r)->descriptor < env->channels + env->room())
            return true;
    return false;
}

} // namespace zek
