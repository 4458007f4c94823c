/*
 * Runs one audio module per input channel, or a single module over all channels when `whole` is
 * set, and passes their output buffers on to the linked processes. A layout change rebuilds the
 * module list, initialises newly taken modules and updates every module in full. Otherwise
 * update() turns the change masks gathered by changeParam() into per-module flags and updates just
 * the flagged modules. process() runs the modules on the block, then publishes their output
 * records. Modules move between the active list and the spares, and both lists own what they hold.
 */
#include "CAudioProcessTerminal.h"

#include <algorithm>

namespace zek
{

CAudioProcessTerminalBase::CAudioProcessTerminalBase(CAudioBufferPool* pool, const char* n, bool w) noexcept
    : CAudioProcessBase(pool, n), whole(w)
{
    // Room for every channel id, so that laying out never grows a list on the audio thread.
    m_modules.reserve(kAudioMaxChannels);
    m_spares.reserve(2 * kAudioMaxChannels);
    m_taken.reserve(kAudioMaxChannels);
}

// Active and spare modules are owned here. m_taken merely repeats pointers from the active list,
// so deleting through it too would free them twice.
CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    for (CAudioModule* m : m_modules)
        delete m;
    for (CAudioModule* m : m_spares)
        delete m;
}

void CAudioProcessTerminalBase::addParam(int32_t index, const CAudioParamStorage* storage, bool useAllGroups)
{
    m_params.push_back({index, 0, useAllGroups, storage});
    m_maxIndex = std::max(m_maxIndex, index);
}

// Masks are OR-ed together, so several changes before the next update() add up: groups 0 and 2
// give 0x5.
void CAudioProcessTerminalBase::changeParam(int32_t index, uint32_t groupMask) noexcept
{
    for (ParamEntry& p : m_params)
        if (p.index == index)
            p.mask |= groupMask;
    CAudioProcessBase::changeParam(index, groupMask);
}

bool CAudioProcessTerminalBase::findModuleParam(int32_t index,
                                                const CAudioParamStorage** storage) const noexcept
{
    for (const ParamEntry& p : m_params)
        if (p.index == index)
        {
            *storage = p.storage;
            return true;
        }
    return false;
}

// An exact match of group and id wins. Failing that, the last channel of the same group is
// returned: with ids 0 and 1 in group 2, asking for id 5 in group 2 gives id 1. An unknown group
// or a port other than 0 and 1 gives null.
const CAudioPortChannel* CAudioProcessTerminalBase::findLinkChannel(int32_t portNumber,
                                                                    const CAudioChannelKey& ch) const noexcept
{
    if (portNumber < 0 || portNumber > 1)
        return nullptr;
    const Port& p = m_ports[portNumber];
    const CAudioPortChannel* sameGroup = nullptr;
    for (int32_t k = 0; k < p.count; ++k)
    {
        if (p.channels[k].desc.group != ch.group)
            continue;
        if (p.channels[k].desc.id == ch.id)
            return &p.channels[k];
        sameGroup = &p.channels[k];
    }
    return sameGroup;
}

// The most recently parked spare comes back first and keeps its earlier set-up. Only a newly
// created module is bound to this process here and counted in m_created.
CAudioModule* CAudioProcessTerminalBase::takeModule() noexcept
{
    if (!m_spares.empty())
    {
        CAudioModule* m = m_spares.back();
        m_spares.pop_back();
        return m;
    }
    CAudioModule* m = createModule();
    if (!m)
        return nullptr;
    ++m_created;
    m->owner = this;
    m->dcdawContext = dcdawContext;
    m->bufferPool = m_pool;
    m->element = element;
    // Flags are addressed by parameter index, hence one more than the highest: indices 0 to 4 need
    // five flags.
    m->setUpdateFlagCount(m_maxIndex + 1);
    m->regModuleParams();
    return m;
}

// Raises every flag around one update() so that the module sees all parameters as changed, then
// lowers them so that the next partial update starts clear.
void CAudioProcessTerminalBase::fullUpdate(CAudioModule* m) noexcept
{
    for (int32_t k = 0; k < m->updateFlagCount; ++k)
        if (uint8_t* f = m->updateFlagPtr(k))
            *f = 1;
    m->fullUpdate = 1;
    m->paramsChanged = 1;
    m->update();
    m->fullUpdate = 0;
    m->paramsChanged = 0;
    for (int32_t k = 0; k < m->updateFlagCount; ++k)
        if (uint8_t* f = m->updateFlagPtr(k))
            *f = 0;
}

void CAudioProcessTerminalBase::layoutModules() noexcept
{
    const Port& in = m_ports[0];
    // Only modules taken during this layout are listed here, and only they get init() below.
    // Modules that stay keep their running state.
    m_taken.clear();
    if (whole)
    {
        if (m_modules.empty())
            if (CAudioModule* m = takeModule())
            {
                m_modules.push_back(m);
                m_taken.push_back(m);
            }
        for (CAudioModule* m : m_modules)
        {
            m->group = group;
            m->channelId = -1;
            m->inputCount = in.count;
            for (int32_t k = 0; k < in.count; ++k)
                m->inputs[k] = &in.channels[k];
        }
    }
    else
    {
        // Modules of vanished ids go to the spares; new ids take a spare or a new module.
        for (size_t i = 0; i < m_modules.size();)
        {
            // After an erase the next module slides into position i, so i advances only when the
            // module stays.
            bool present = false;
            for (int32_t k = 0; k < in.count; ++k)
                present = present || in.channels[k].desc.id == m_modules[i]->channelId;
            if (present)
                ++i;
            else
            {
                m_spares.push_back(m_modules[i]);
                m_modules.erase(m_modules.begin() + long(i));
            }
        }
        // Rebuilds the list in port order. If ids 0, 1, 2 become 2, 3, the modules of 0 and 1 are
        // parked, 2 keeps its module, and 3 takes the one that served 1. A channel for which no
        // module can be had is skipped.
        CAudioModule* byChannel[kAudioMaxChannels] = {};
        int32_t n = 0;
        for (int32_t k = 0; k < in.count; ++k)
        {
            CAudioModule* m = nullptr;
            for (CAudioModule* r : m_modules)
                if (r->channelId == in.channels[k].desc.id)
                    m = r;
            if (!m)
            {
                m = takeModule();
                if (!m)
                    continue;
                m_taken.push_back(m);
            }
            m->group = in.channels[k].desc.group;
            m->channelId = in.channels[k].desc.id;
            m->inputs[0] = &in.channels[k];
            m->inputCount = 1;
            byChannel[n++] = m;
        }
        m_modules.clear();
        for (int32_t k = 0; k < n; ++k)
            m_modules.push_back(byChannel[k]);
    }

    // Output records start as a copy of the inputs, with the input latency. They are read back
    // only after init() and the full update, so what a module changes there reaches the output
    // layout.
    CAudioChannelKey descs[kAudioMaxChannels];
    int32_t count = 0;
    for (CAudioModule* m : m_modules)
    {
        m->sampleRate = m_inputRate;
        m->inputLatency = m_inputLatency;
        m->outputCount = m->inputCount;
        for (int32_t k = 0; k < m->inputCount; ++k)
            m->outputs[k] = {m->inputs[k]->desc.id, m->inputs[k]->desc.group, m_inputLatency, nullptr};
    }
    for (CAudioModule* m : m_taken)
        m->init();
    for (CAudioModule* m : m_modules)
    {
        fullUpdate(m);
        for (int32_t k = 0; k < m->outputCount && count < kAudioMaxChannels; ++k)
            descs[count++] = {m->outputs[k].channelId, m->outputs[k].group, m->outputs[k].latency};
    }
    layoutOutputs(m_inputRate, descs, count);
}

void CAudioProcessTerminalBase::update() noexcept
{
    // The layout has already updated every module in full, so pending masks are dropped rather
    // than applied a second time.
    if (m_layoutChanged)
    {
        layoutModules();
        for (ParamEntry& p : m_params)
            p.mask = 0;
        return;
    }
    for (ParamEntry& p : m_params)
    {
        if (p.mask == 0)
            continue;
        for (CAudioModule* m : m_modules)
        {
            // Mask 0x4 reaches modules of group 2. The range check keeps the shift valid; a group
            // outside 0 to 31 is reached only through useAllGroups or a single-group storage.
            const int32_t bit = p.storage && p.storage->singleGroup ? 0 : m->group;
            if (p.useAllGroups || (bit >= 0 && bit < 32 && ((p.mask >> bit) & 1u)))
                if (uint8_t* f = m->updateFlagPtr(p.index))
                {
                    *f = 1;
                    m->paramsChanged = 1;
                }
        }
        p.mask = 0;
    }
    // Flags from all parameters are collected first, so a module hit by several changes is updated
    // once.
    for (CAudioModule* m : m_modules)
    {
        if (!m->paramsChanged)
            continue;
        m->update();
        m->paramsChanged = 0;
        for (int32_t k = 0; k < m->updateFlagCount; ++k)
            if (uint8_t* f = m->updateFlagPtr(k))
                *f = 0;
    }
}

// Takes over the caller's one reference to the buffer. Each link needs its own, so three links add
// two more, and with no link the buffer is released at once.
void CAudioProcessTerminalBase::publish(double* buffer, int32_t channelId) noexcept
{
    const int32_t links = outputLinkCount();
    if (links == 0)
    {
        CAudioBufferPool::release(buffer);
        return;
    }
    if (buffer && links > 1)
        CAudioBufferPool::retain(buffer, links - 1);
    installOutput(channelId, buffer);
}

void CAudioProcessTerminalBase::process() noexcept
{
    preProcess();
    for (CAudioModule* m : m_modules)
    {
        m->blockLength = m_blockLength;
        // A record that the module leaves unfilled stays null and is published as null.
        for (int32_t k = 0; k < m->outputCount; ++k)
            m->outputs[k].buffer = nullptr;
        m->process();
    }
    // Publishing waits until all modules have run. The pointer is cleared afterwards because its
    // reference has been given away.
    for (CAudioModule* m : m_modules)
        for (int32_t k = 0; k < m->outputCount; ++k)
        {
            publish(m->outputs[k].buffer, m->outputs[k].channelId);
            m->outputs[k].buffer = nullptr;
        }
    // Without modules or output channels no output gets installed, so the block length is set
    // explicitly.
    if (m_modules.empty() || m_outCount == 0)
        setOutputBlockLength();
    releaseBuffers();
}

// Spares are left out; they go through init() when they are taken again.
void CAudioProcessTerminalBase::reset() noexcept
{
    for (CAudioModule* m : m_modules)
        m->reset();
}

// --- the module seam

bool terminalFindModuleParam(const CAudioProcessTerminalBase* t, int32_t index,
                             const CAudioParamStorage** storage) noexcept
{
    // A null process counts as not found, and *storage is then left untouched.
    return t && t->findModuleParam(index, storage);
}

const CString& terminalProcessName(const CAudioProcessTerminalBase* t) noexcept
{
    return t ? t->name : CString::empty;
}

CObject* terminalDefinition(const CAudioProcessTerminalBase* t) noexcept
{
    return t ? t->def : nullptr;
}

const CAudioPortChannel* terminalFindLinkChannel(const CAudioProcessTerminalBase* t, int32_t port,
                                                 const CAudioChannelKey& channel) noexcept
{
    return t ? t->findLinkChannel(port, channel) : nullptr;
}

double terminalCurrentTime(const CAudioProcessTerminalBase* t) noexcept
{
    return t && t->audioEnv ? t->audioEnv->time : 0.0;
}

double terminalVizFrameRate(const CAudioProcessTerminalBase* t) noexcept
{
    return t && t->audioEnv ? t->audioEnv->vizFrameRate : 30.0;
}

CAudioVizCollector* terminalVizCollector(const CAudioProcessTerminalBase* t) noexcept
{
    return t ? t->vizCollector : nullptr;
}

} // namespace zek
