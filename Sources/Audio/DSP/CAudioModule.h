// The module side of the terminal-process contract. A terminal process creates one module per channel id
// of its input (or one for all channels in whole mode), fills the base fields, binds the parameters through
// regModuleParams and drives init, update, process and reset on the host's audio thread. A module knows
// nothing of links or publishing: it reads its input channels and its parameters and leaves, in each output
// record up to the output count, one buffer that carries one reference for that record (a new pool buffer,
// or an existing buffer whose count it raised by one). It never frees an output buffer itself.
//
// Life cycle: created zeroed except for its parameter slots, which point at the shared empty storage, so
// that a parameter whose allocation is missing reads as its fallback value. `init` and a full `update`
// must bring an instance to a clean state even after it ran before, since the terminal reuses spare
// instances for new channels and for smooth-update replacements.
#pragma once

#include "CAudioModuleHost.h"
#include "CAudioParamStorage.h"
#include "CCheckedObject.h"
#include "CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CDCDAWContext;

// A module's binding of one parameter: the storage it reads and the update flag the terminal raises when
// the parameter changes.
struct CAudioModuleParamSlot
{
    const CAudioParamStorage* storage = CAudioParamStorage::empty();
    uint8_t updateFlag = 0;
};

// What a module leaves for one output channel.
struct CAudioModuleOutput
{
    int32_t channelId = 0;
    int32_t group = 0;
    int32_t latency = 0;
    double* buffer = nullptr;
};

class CAudioModule : public CCheckedObject
{
public:
    static constexpr int32_t kMaxInputs = kAudioMaxChannels;
    static constexpr int32_t kMaxOutputs = 32;
    // The inputs and outputs a module holds within itself: a stereo pair and its sidechain, which a
    // whole-mode module of the product reads at most (a per-channel module reads one). More take room of the
    // module's own (reserveChannels).
    static constexpr int32_t kInlineChannels = 4;
    static constexpr int32_t kInlineUpdateFlags = 8;

    // Modules live in the framework's pool, which the audio thread may use.
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CAudioModule() noexcept = default;
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;

    // Frees the update-flag table when it left its inline storage.
    virtual ~CAudioModule();
    // Put to work (after creation and each time a spare instance is taken): read definition attributes,
    // seed generators.
    virtual void init() noexcept {}
    // Clear running state on a process reset.
    virtual void reset() noexcept {}
    // On the thread that runs the graph, the module out of it for good (a split's band that leaves): gives
    // the sample buffers and ring blocks it holds back to their pools, which belong to that thread, so that
    // the module may be destroyed on another one. It runs no more.
    virtual void giveBackBuffers() noexcept {}
    // Off the audio thread, no block running: takes now the memory the module's present settings will fill
    // as blocks run (a delay line's blocks up to its length), so that the audio thread does not ask for it.
    virtual void takeRingBlocks() noexcept {}
    // Off the audio thread, no block running, at a set-up for `rate`: a module whose design its path needs
    // when it comes in (a module out of the graph, still designed for another rate) designs for the rate now,
    // so that the block that brings the path in finds it.
    virtual void designAhead(double rate) noexcept { (void)rate; }
    // Off the audio thread, no block running, on a module made for a path that has never been in the graph
    // (kDesigns): makes the design its first update would make at `rate` (the module has no channels yet),
    // where the stages that come in later find it.
    virtual void designFirst(double rate) noexcept { (void)rate; }
    // Whether modules of the type make designs that designFirst can make ahead.
    static constexpr bool kDesigns = false;
    // Whether modules of the type hold a delay line whose blocks takeRingBlocks takes ahead.
    static constexpr bool kHoldsRing = false;
    // Whether modules of the type may report an output latency beyond their input's.
    static constexpr bool kAddsLatency = false;
    // Recompute from the parameters; called with fullUpdate and every flag raised after creation and after
    // a layout change, and with the changed parameters' flags raised otherwise.
    virtual void update() noexcept {}
    // One block of blockLength samples; returns the first output buffer (or null without outputs).
    virtual double* process() noexcept = 0;
    // Binds every parameter the module uses (once per instance, before the first init).
    virtual void regModuleParams() noexcept {}
    // Whether the next process call reads the input port numbered `port` as things stand now (no parameter
    // or layout change pending): true unless the module knows it leaves that port alone.
    virtual bool readsInput(int32_t port) const noexcept
    {
        (void)port;
        return true;
    }
    // Whether the next process call, as things stand now (no parameter or layout change pending), only
    // passes each input k on as output k (passInput) and changes nothing of the module's own state: the
    // engine may then leave the call out and move the buffers itself. False unless the module knows.
    virtual bool passesInputs() const noexcept { return false; }
    // Whether passesInputs may ever be true for this module class (the engine asks only such modules).
    virtual bool mayPassInputs() const noexcept { return false; }

    // Looks up the terminal's parameter table entry with that allocation index and stores its storage in
    // `storage`. Without one, `storage` keeps its value and the console gets "regModuleParam error <index>"
    // (with " // " and the process name when the process is named).
    static void regModuleParam(CAudioModuleHost* process, int32_t index,
                               const CAudioParamStorage** storage) noexcept;

    // Sizes the update-flag table (entries start null); false when memory runs out (the table is then
    // empty). Called by the terminal before regModuleParams.
    // Room for `channels` inputs and outputs (at most kMaxInputs), the present ones copied in: the terminal
    // asks before it sets more inputs than there is room for (off the audio thread at a set-up, else where
    // the layout arrives). False when memory is short; the room then stays as it was.
    bool reserveChannels(int32_t channels) noexcept;
    int32_t channelRoom() const noexcept { return m_channelRoom; }
    bool setUpdateFlagCount(int32_t count) noexcept;
    // Entry k, or null when k is outside the table.
    uint8_t* updateFlagPtr(int32_t k) const noexcept
    {
        return k >= 0 && k < updateFlagCount ? updateFlags[k] : nullptr;
    }

    // A host with no process behind it, which modules hold until their terminal hands them its own: no
    // definition, parameters or link channels, an empty name, no buffers, time 0, 30 frames per second.
    static CAudioModuleHost& detachedHost() noexcept;

    // --- base fields, set by the terminal (a module writes only its output records, and where its family
    // says so the output count and latencies)
    // (Those a block reads first, beside the object's start.)
    CAudioModuleHost* host = &detachedHost();
    int32_t blockLength = 0;
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    const CAudioPortChannel** inputs = m_inputsInline; // channelRoom() entries
    CAudioModuleOutput* outputs = m_outputsInline;     // channelRoom() entries
    CDCDAWContext* dcdawContext = nullptr;
    int32_t group = 0;
    int32_t channelId = 0;
    int32_t element = 0;
    int32_t updateFlagCount = 0;
    uint8_t** updateFlags = m_updateFlagsInline;
    uint8_t fullUpdate = 0;
    uint8_t paramsChanged = 0;
    double sampleRate = 0.0;
    int32_t inputLatency = 0;

protected:
    // regModuleParams helper: update-flag entry k := the slot's flag, then regModuleParam for the slot.
    void bindParam(int32_t k, CAudioModuleParamSlot& slot) noexcept;

    // Parameter values at the module's group and element (see CAudioParamReader.h).
    double paramValue(const CAudioModuleParamSlot& slot, double fallback) const noexcept;
    double paramValueClamped(const CAudioModuleParamSlot& slot, double fallback, double lo,
                             double hi) const noexcept;
    bool paramSwitch(const CAudioModuleParamSlot& slot, bool fallback) const noexcept;
    int32_t paramRounded(const CAudioModuleParamSlot& slot, int32_t fallback) const noexcept;

    // Input k's buffer of the current block (null when the slot or its buffer is missing).
    double* inputBuffer(int32_t k) const noexcept
    {
        if (k < 0 || k >= inputCount || k >= m_channelRoom || !inputs[k])
            return nullptr;
        return inputs[k]->buffer;
    }
    // Output k := input k's buffer with one more reference (null stays null).
    void passInput(int32_t k) noexcept;
    // Output k := `buffer` with one more reference.
    void passBuffer(int32_t k, double* buffer) noexcept;
    // Every output := its input, by reference: what a module does with an empty block or no inputs.
    void passAllInputs() noexcept;
    // A new pool buffer of blockLength samples for output k, or null when the pool is exhausted (output k
    // is then left null and the caller falls back to passing its input). Inline: every module's block asks
    // for its outputs here.
    double* newOutput(int32_t k) noexcept
    {
        double* b = blockLength > 0 ? host->allocateBuffer(blockLength) : nullptr;
        outputs[k].buffer = b;
        return b;
    }
    // The first output buffer, for process's return value.
    double* firstOutput() const noexcept { return outputCount > 0 ? outputs[0].buffer : nullptr; }

private:
    uint8_t* m_updateFlagsInline[kInlineUpdateFlags] = {};
    const CAudioPortChannel* m_inputsInline[kInlineChannels] = {};
    CAudioModuleOutput m_outputsInline[kInlineChannels];
    void* m_ownChannels = nullptr; // the room beyond the inline one: inputs, then outputs
    int32_t m_channelRoom = kInlineChannels;
};

// Unity test for gain factors: g counts as 1 when |g - 1| <= |g| x e + e, with e the double nearest to
// 2.2204461e-16 (a little above 2^-52, so factors one or two units of the last place away still count).
bool countsAsUnity(double g) noexcept;

} // namespace zek
