/*
 * Gives modules their shared plumbing: room for channels, the table of update flags, parameter
 * binding and reading, and handing buffers on by reference. Small counts live in arrays inside the
 * object and larger ones in pool memory, so the code compares pointers to tell which it must free.
 * Setting the flag count comes before binding, because binding fills only entries inside the
 * table. Until a terminal supplies its host, a shared detached one answers each query with an
 * empty or default value.
 */
#include "CAudioModule.h"

#include "CAudioBufferPool.h"
#include "CAudioParamReader.h"
#include "CConsoleQueue.h"
#include "CString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zek
{

namespace
{

// The process name narrowed (wide characters keep their low byte) into a fixed buffer: the audio thread
// may not allocate a narrow copy.
void narrowName(const CString& name, char* out, size_t capacity) noexcept
{
    // One byte stays free for the terminator, so a capacity of 1024 keeps at most 1023 characters;
    // capacity must be at least 1.
    const int n = name.length() < int(capacity - 1) ? name.length() : int(capacity - 1);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(name.charAt(i) & 0xFF);
    out[n] = 0;
}

} // namespace

CAudioModule::~CAudioModule()
{
    if (updateFlags != m_updateFlagsInline)
        poolFree(updateFlags);
    if (m_ownChannels)
        poolFree(m_ownChannels);
}

bool CAudioModule::reserveChannels(int32_t channels) noexcept
{
    channels = std::min(channels, kMaxInputs);
    if (channels <= m_channelRoom)
        return true;
    // Inputs and outputs share one block. The input part is rounded up to a multiple of 16 so the
    // output records start aligned: with 8-byte pointers, 5 channels take 40 bytes, rounded to 48.
    const size_t inputBytes = (size_t(channels) * sizeof(CAudioPortChannel*) + 15) / 16 * 16;
    void* own = poolAlloc(inputBytes + size_t(channels) * sizeof(CAudioModuleOutput));
    if (!own)
        return false;
    auto* ins = static_cast<const CAudioPortChannel**>(own);
    auto* outs = reinterpret_cast<CAudioModuleOutput*>(static_cast<char*>(own) + inputBytes);
    for (int32_t k = 0; k < channels; ++k)
    {
        // The old entries are copied before their block is freed below. Buffer pointers move
        // across as they are, with no change to their reference counts.
        ins[k] = k < m_channelRoom ? inputs[k] : nullptr;
        outs[k] = k < m_channelRoom ? outputs[k] : CAudioModuleOutput{};
    }
    if (m_ownChannels)
        poolFree(m_ownChannels);
    m_ownChannels = own;
    inputs = ins;
    outputs = outs;
    m_channelRoom = channels;
    return true;
}

bool CAudioModule::setUpdateFlagCount(int32_t count) noexcept
{
    if (count < 0)
        count = 0;
    // A pool table has more than kInlineUpdateFlags entries, so a later smaller count fits in it
    // and it is kept rather than swapped for the inline one.
    if (count > kInlineUpdateFlags)
    {
        auto* table = static_cast<uint8_t**>(poolAlloc(sizeof(uint8_t*) * size_t(count)));
        if (!table)
        {
            updateFlagCount = 0;
            return false;
        }
        std::memset(table, 0, sizeof(uint8_t*) * size_t(count));
        if (updateFlags != m_updateFlagsInline)
            poolFree(updateFlags);
        updateFlags = table;
    }
    else if (updateFlags == m_updateFlagsInline)
        std::memset(m_updateFlagsInline, 0, sizeof(m_updateFlagsInline));
    else
        std::memset(updateFlags, 0, sizeof(uint8_t*) * size_t(updateFlagCount));
    updateFlagCount = count;
    return true;
}

namespace
{

class CDetachedModuleHost final : public CAudioModuleHost
{
public:
    double* allocateBuffer(int32_t) noexcept override { return nullptr; }
    bool findModuleParam(int32_t, const CAudioParamStorage**) const noexcept override { return false; }
    int32_t nextModuleParam(int32_t, const CString**) const noexcept override { return -1; }
    const CString& processName() const noexcept override { return CString::empty; }
    CObject* processDefinition() const noexcept override { return nullptr; }
    const CAudioPortChannel* findLinkChannel(int32_t, const CAudioChannelKey&) const noexcept override
    {
        return nullptr;
    }
    void raiseLayoutChanged() noexcept override {}
    double currentTime() const noexcept override { return 0.0; }
    double vizFrameRate() const noexcept override { return 30.0; }
    CAudioVizCollector* vizCollector() const noexcept override { return nullptr; }
};

} // namespace

CAudioModuleHost& CAudioModule::detachedHost() noexcept
{
    // The host has no state, so one instance serves all modules.
    static CDetachedModuleHost host;
    return host;
}

void CAudioModule::regModuleParam(CAudioModuleHost* process, int32_t index,
                                  const CAudioParamStorage** storage) noexcept
{
    const CAudioParamStorage* found = nullptr;
    // A lookup that succeeds but yields a null storage counts as missing, which keeps the slot's
    // pointer non-null.
    if (process && process->findModuleParam(index, &found) && found)
    {
        *storage = found;
        return;
    }
    // A definition that lacks the allocation is a data mistake, not a reason to stop the audio: the slot
    // keeps its storage (the shared empty one) and the module runs on its fallback value.
    const CString& name = process ? process->processName() : CString::empty;
    if (name.isEmpty())
    {
        printAudioLine("regModuleParam error %i", int(index));
        return;
    }
    char narrow[1024];
    narrowName(name, narrow, sizeof(narrow));
    printAudioLine("regModuleParam error %i // %s", int(index), narrow);
}

// The table keeps the address of the slot's flag, so the slot must not move while bound. An index
// outside the table skips only the flag; the storage is still looked up.
void CAudioModule::bindParam(int32_t k, CAudioModuleParamSlot& slot) noexcept
{
    if (k >= 0 && k < updateFlagCount)
        updateFlags[k] = &slot.updateFlag;
    regModuleParam(host, k, &slot.storage);
}

double CAudioModule::paramValue(const CAudioModuleParamSlot& slot, double fallback) const noexcept
{
    return readParam(slot.storage, group, element, fallback);
}

double CAudioModule::paramValueClamped(const CAudioModuleParamSlot& slot, double fallback, double lo,
                                       double hi) const noexcept
{
    return readParamClamped(slot.storage, group, element, fallback, lo, hi);
}

bool CAudioModule::paramSwitch(const CAudioModuleParamSlot& slot, bool fallback) const noexcept
{
    return readSwitch(slot.storage, group, element, fallback);
}

int32_t CAudioModule::paramRounded(const CAudioModuleParamSlot& slot, int32_t fallback) const noexcept
{
    return readRounded(slot.storage, group, element, fallback);
}

// The earlier pointer in the record is overwritten without a release, so its reference must
// already have been handed on. The index is not checked here.
void CAudioModule::passBuffer(int32_t k, double* buffer) noexcept
{
    if (buffer)
        CAudioBufferPool::retainBuffer(buffer);
    outputs[k].buffer = buffer;
}

void CAudioModule::passInput(int32_t k) noexcept
{
    passBuffer(k, inputBuffer(k));
}

void CAudioModule::passAllInputs() noexcept
{
    // Outputs beyond inputCount become null: with one input and two outputs, output 1 carries no
    // buffer.
    const int32_t n = outputCount < m_channelRoom ? outputCount : m_channelRoom;
    for (int32_t k = 0; k < n; ++k)
        passInput(k);
}

bool countsAsUnity(double g) noexcept
{
    // Near 1 the tolerance is about 4.44e-16: 1 + 2^-51 passes, the next double above it does not,
    // and NaN compares false.
    constexpr double e = 2.2204461e-16;
    return std::fabs(g - 1.0) <= std::fabs(g) * e + e;
}

} // namespace zek
