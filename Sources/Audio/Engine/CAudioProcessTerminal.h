// The terminal process: the leaf of the process graph that runs DSP modules (CAudioModule).
//
// A terminal owns one module per input channel, or one for all of port 0's channels when its definition
// sets "is-terminal-whole". It turns the definition's parameter allocations into a binding table that the
// modules read through regModuleParam, flags the modules a parameter change concerns, runs the modules once
// per block and publishes their output buffers.
//
// Smooth updates: a change of a parameter flagged "is-smooth-update" (or any change when the definition
// sets it) is not applied to the running module. A fresh instance is set up with the new values and the
// output crosses from the old instance to the new one along a raised cosine over "xfade-length" seconds
// (at least 0.0001). A change during a fade waits for its end and then starts a new fade from the instance
// that was current. Instances that leave service become spares and are reused, so that once every module
// position has had a spare, a smooth change allocates nothing on the audio thread. A channel that leaves
// the layout leaves its holder and module as spares too, which a channel joining takes again.
//
// Modules see the engine through CAudioModuleHost, which the terminal implements: it keeps, for ports 0 and
// 1, a mirror of each port channel (id, group, latency and this block's buffer) that the modules' input
// pointers address, with room for the channels the set-up allows (CAudioPortMirror).
//
// init runs on the thread that builds the graph; update, process and reset on the thread that runs it.
#pragma once

#include "CArray.h"
#include "CAudioFadeCurve.h"
#include "CAudioModule.h"
#include "CAudioModuleHost.h"
#include "CAudioPortMirror.h"
#include "CAudioProcessBase.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace zek
{

class CAudioParamStorage;

// One module position of a terminal: the module in service and, during a crossfade, the one fading out.
struct CAudioModuleHolder
{
    // The fades a holder runs within itself: one per output of a module reading a stereo pair and its
    // sidechain at most; a wider module's fade takes room of the holder's own (reserveOscillators).
    static constexpr int32_t kInlineOscillators = CAudioModule::kInlineChannels;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CAudioModuleHolder() noexcept = default;
    CAudioModuleHolder(const CAudioModuleHolder&) = delete;
    CAudioModuleHolder& operator=(const CAudioModuleHolder&) = delete;
    ~CAudioModuleHolder();
    // Back to a new holder's state (no module, no fade); its room stays.
    void clear() noexcept;
    // Room for the fades of `outputs` outputs (at most CAudioModule::kMaxInputs); false when memory is short.
    bool reserveOscillators(int32_t outputs) noexcept;
    int32_t oscillatorRoom() const noexcept { return m_oscillatorRoom; }

    CAudioModule* current = nullptr;
    CAudioModule* previous = nullptr;
    uint8_t fading = 0;
    uint8_t fadeDone = 0;       // set by the process's timed flag once delay and fade have run
    uint8_t restartPending = 0; // a smooth change arrived during the fade
    int32_t delayLeft = 0;      // samples of the previous output still to pass before the fade
    int32_t fadeLeft = 0;       // samples of fade still to run
    int32_t oscillatorCount = 0;
    CAudioFadeOscillator* oscillators = m_inlineOscillators; // oscillatorRoom() entries

private:
    CAudioFadeOscillator m_inlineOscillators[kInlineOscillators] = {};
    int32_t m_oscillatorRoom = kInlineOscillators;
};

// One parameter allocation of the definition, as the modules see it.
struct CModuleParamBinding
{
    int32_t index = 0;
    uint32_t changeMask = 0; // written through the allocation; bit g = group g changed (bit 0 otherwise)
    uint8_t smooth = 0;
    uint8_t allGroups = 0;
    const CAudioParamStorage* values = nullptr;
};

class CAudioProcessTerminalBase : public CAudioProcessBase, public CAudioModuleHost
{
public:
    static constexpr double kMinCrossfadeSeconds = 0.0001;

    CAudioProcessTerminalBase() noexcept = default;
    // Destroys every module: spares, previous and current instances.
    ~CAudioProcessTerminalBase() override;

    // Builds the parameter bindings and the crossfade length. Never fails.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Returns every module to its initial state and ends all fades.
    void reset() noexcept override;
    // And every module's buffers, in service, fading out and spare.
    void handBack() noexcept override;
    // Every module's too.
    void useDCDAWContext(CDCDAWContext* context) noexcept override;
    // Rebuilds the modules after a change of the input layout; otherwise applies parameter changes (in
    // place, or through a crossfade for smooth ones) and ends finished fades.
    void update() noexcept override;
    void process() noexcept override;
    // Keeps the mirror's slots, modules (in memory of their own, set aside in m_moduleBlocks) and list room
    // for `channels` input channels arriving at once, each then fading (one whole-mode module and its fade
    // for a whole terminal): a rebuild or fade on the audio thread then finds them here, whatever another
    // thread took from the framework's pools meanwhile. Modules stay with the terminal (as spares) once made,
    // so the reserve lasts.
    void reserveForChannels(int32_t channels) noexcept override;
    // The compensation lines' blocks and those of the modules in service.
    void takeRingBlocks() noexcept override;
    // An output per channel, three while a change fades (the two modules' and their mix).
    int32_t blockBuffersAtMost(int32_t channels) const noexcept override;
    // Its outputs: the fade's buffers go back within the block.
    int32_t blockBuffersHeld(int32_t channels) const noexcept override { return channels; }
    // The modules in service; a terminal that has never had one (its path never in the graph) makes a spare
    // of a type that designs (CAudioModule::kDesigns), which makes the design its first module takes on
    // the audio thread, and is the module the path then takes (the spares makeModulesAhead made design each).
    // A terminal of delay-line modules
    // (CAudioModule::kHoldsRing) keeps a module for each position its reserved channels and their fades can
    // bring in, each spare set up for the rate with its line's blocks taken: a module the audio thread takes
    // sets its line up again and finds those blocks free in the pool.
    void designAhead(double rate) noexcept override;
    // A terminal of delay-line modules: keepSpareLines.
    void keepRingLines(double rate) noexcept override;
    // Off the audio thread, for a terminal made beside a running graph (a split's band) that has never had a
    // module: the modules its first block takes for `channels` input channels (one for a whole terminal), as
    // spares; designAhead then designs each of them where the type designs.
    void makeModulesAhead(int32_t channels) noexcept;

    // A new, zero-filled module of the concrete class's module type; null when memory runs out.
    virtual CAudioModule* createModule() noexcept = 0;
    // The same module made in block, a pool block of moduleSize bytes; never null.
    virtual CAudioModule* createModuleIn(void* block) noexcept = 0;
    // The size of the concrete class's module type.
    virtual size_t moduleSize() const noexcept = 0;
    // Whether the module type makes designs ahead (CAudioModule::designFirst).
    virtual bool modulesDesign() const noexcept { return false; }
    // Whether the module type holds a delay line (CAudioModule::kHoldsRing).
    virtual bool modulesHoldRings() const noexcept { return false; }

    // --- CAudioModuleHost: what its modules use
    // A buffer from the context's module allocator, else from the process's pool.
    [[nodiscard]] double* allocateBuffer(int32_t samples) noexcept override { return moduleBuffer(samples); }
    [[nodiscard]] double* reserveBuffer(int32_t samples) noexcept override
    {
        return moduleReserveBuffer(samples);
    }
    // The value block bound for that allocation index; false without a binding.
    bool findModuleParam(int32_t index, const CAudioParamStorage** storage) const noexcept override;
    // The definition's module parameter allocations in increasing index.
    int32_t nextModuleParam(int32_t after, const CString** name) const noexcept override;
    // The process name, empty when unnamed.
    const CString& processName() const noexcept override;
    // The process definition; null without one.
    CObject* processDefinition() const noexcept override;
    // The mirrored slot of port `port` (0 or 1) matching the channel's id and group, else the last slot of
    // its group, else null.
    const CAudioPortChannel* findLinkChannel(int32_t port,
                                             const CAudioChannelKey& channel) const noexcept override;
    // A module whose update changed an output latency outside a full update asks for a new output layout.
    void raiseLayoutChanged() noexcept override { m_layoutChanged = 1; }
    // The environment's time (0.0 without one): the audio thread is its only writer, and the meters read it
    // on that thread.
    double currentTime() const noexcept override;
    // The rate in effect for the current host block (30.0 without an environment), which the wrapper copies
    // from the requested one at each block start.
    double vizFrameRate() const noexcept override;
    // The graph's visualisation collector; null without one.
    CAudioVizCollector* vizCollector() const noexcept override;
    // The context's share of convolver spectra; null without one.
    const CFFTSpectraShare* spectraShare() const noexcept override;
    // False only when each output link is this process's own environment on a port of a terminal that does
    // not read it (readsInputEnv) and that delays nothing of it.
    bool outputsRead() const noexcept override;
    const CAudioInputHistory* inputHistory() const noexcept override;
    CFFTConvolverScratch* convolverScratch() const noexcept override;
    // The context's ring pool (CAudioProcessContext::ringPool) when it has one.
    CAudioBufferAllocator* ringBuffers() noexcept override;
    // Whether this terminal's next process reads the environment env of its input port `port`: false only
    // with no parameter, layout or input change pending, no fade running, the port forwarding nothing, no
    // compensation delay on env, and every current module leaving the port alone.
    bool readsInputEnv(uint32_t port, const CAudioChannelEnv* env,
                       CAudioReadGuards* guards) const noexcept override;
    using CAudioProcessBase::readsInputEnv;
    // False only with no parameter change or fade pending, the port forwarding nothing, and every current
    // module leaving the port alone.
    bool readsPortSamples(uint32_t port) const noexcept override;
    // A terminal that gathers nothing but its links' compensation delay lines and whose modules may pass
    // input k on as output k (CAudioModule::mayPassInputs): the inputs moved to the output environments as
    // publishing would, held while passesInputsNow(): no fade running, nothing to merge or forward and every
    // module in the run list passing its inputs on, as the last update or reset left them. With delay lines,
    // the alias gathers first (the lines run as in the terminal's own block; CAudioSchedule::markGathering).
    bool describeAlias(CAudioSchedule& schedule) noexcept override;
    // process() without its preProcess.
    void processGathered() noexcept override;
    // Whether a block may take the stored look-ups (on by default); off, every block looks everything up
    // (tests compare the two).
    void setStoredLookUps(bool on) noexcept
    {
        m_stored.allowed = on ? 1 : 0;
        m_stored.checked = 0;
        m_stored.valid = 0;
    }
    // Whether the last block ran on stored look-ups.
    bool ranOnStoredLookUps() const noexcept { return m_stored.used != 0; }

    // --- inspection
    int32_t crossfadeSamples() const noexcept { return m_crossfadeSamples; }
    // The fade length at the rate.
    int32_t crossfadeSamplesAt(double rate) const noexcept;
    int holderCount() const noexcept { return m_holders.count(); }
    const CAudioModuleHolder* holderAt(int i) const noexcept { return m_holders[i]; }
    int spareCount() const noexcept { return m_spares.count(); }
    int spareHolderCount() const noexcept { return m_spareHolders.count(); }
    // Pool blocks kept for the modules that fades may make before the next rebuild.
    int moduleBlockCount() const noexcept { return m_moduleBlocks.count(); }
    int fadingCount() const noexcept { return m_fading.count(); }
    // Channels the mirror has room for on each input port.
    int32_t mirrorRoom() const noexcept { return m_mirror.room(); }
    int runCount() const noexcept { return m_runUsed; }
    int outputListCount() const noexcept { return m_outputCount; }
    // Calls of createModule so far (failed ones included), and of them those of makeModulesAhead.
    int32_t modulesCreated() const noexcept { return m_modulesCreated; }
    int32_t modulesMadeAhead() const noexcept { return m_modulesMadeAhead; }

private:
    // The engine's layout test reads the offsets of the fields a block reads first.
    friend struct CAudioHotFieldsCheck;

    static constexpr int kMirroredPorts = CAudioPortMirror::kPorts;
    static constexpr int kStoredTargets = 16;
    static constexpr int kStoredMirrors = 8;
    static constexpr int kStoredReleases = 16;

    // What a steady block would otherwise look up, worked out again whenever the graph version moved: the
    // descriptor each mirror slot reads, the descriptor (the environment's table entry) each output goes to
    // in each output environment, and the descriptors released at the block's end. Run list, fading list and
    // output list change with every fade and are read from the terminal itself. A graph larger than the
    // arrays runs on look-ups.
    struct StoredLookUps
    {
        uint8_t allowed = 1;
        uint8_t checked = 0; // worked out for graphVersion
        uint8_t valid = 0;   // and it fits
        uint8_t used = 0;
        uint32_t graphVersion = 0;
        int32_t outputs = 0; // outputs with targets; further ones are released, as publishOutput does
        int32_t links = 0;
        int32_t mirrors = 0;
        int32_t releases = 0;
        CAudioPortChannel* mirrorSlots[kStoredMirrors] = {};
        // In the order a block reads them, each part as long as its count: the descriptor each mirror slot
        // reads, the descriptors released at the end, and the targets (output k, link i at k x links + i).
        CAudioChannelDesc* descs[kStoredMirrors + kStoredReleases + kStoredTargets] = {};
        CAudioChannelDesc* const* mirrorSources() const noexcept { return descs; }
        CAudioChannelDesc* const* releaseList() const noexcept { return descs + mirrors; }
        CAudioChannelDesc* const* targets() const noexcept { return descs + mirrors + releases; }
    };

    bool acquireModule(CAudioModuleHolder* holder) noexcept;
    // A new module set up for this terminal, from the kept blocks, the pool or the system; null when memory
    // runs out.
    CAudioModule* makeModule() noexcept;
    void rebuildModules() noexcept;
    void rebuildPerChannel(CAudioProcessPort* port) noexcept;
    void rebuildWhole(CAudioProcessPort* port) noexcept;
    CAudioModuleHolder* appendHolder(int32_t group, int32_t channel) noexcept;
    void removeHolder(int index) noexcept;
    void setupOutputs(CAudioModule* module) const noexcept;
    bool startCrossfade(CAudioModuleHolder* holder) noexcept;
    void endFade(CAudioModuleHolder* holder) noexcept;
    void endAllFades() noexcept;
    void toSpares(CAudioModule* module) noexcept;
    // designAhead's and keepRingLines' part for delay-line modules.
    void keepSpareLines(double rate) noexcept;
    // Whether a parameter change may fade from one module to another (a smooth update).
    bool mayFade() const noexcept;
    void toSpareHolders(CAudioModuleHolder* holder) noexcept;
    void setBindingFlags(CAudioModule* module, uint8_t value) const noexcept;
    void fullModuleUpdate(CAudioModule* module) const noexcept;
    void flagChangedModules(const CModuleParamBinding& binding) noexcept;
    // Room in the output list for `outputs` outputs (at most CAudioModule::kMaxOutputs); false when memory
    // is short.
    bool reserveOutputList(int32_t outputs) noexcept;
    // The outputs of the modules in service, room made for them where it is short.
    int32_t outputsInService() noexcept;
    void updateOutputLayout() noexcept;
    void rebuildOutputList() noexcept;
    void buildRunList() noexcept;
    void mixCrossfade(CAudioModuleHolder* holder, int32_t n) noexcept;
    void publishOutputs() noexcept;
    void mirrorLayout() noexcept;
    void mirrorBuffers() noexcept;
    void clearMirrorBuffers() noexcept;
    bool storeLookUps() noexcept;
    void publishStoredOutputs() noexcept;
    void runModules() noexcept;
    // Notes passesInputsNow's answer for the settings and fades as they are now.
    void notePassing() noexcept;
    // A block once its inputs are gathered: the modules, publishing and releases.
    void runBlock() noexcept;

    // A steady block reads the fields up to the mirror slots, in this order; the rest is the updates'.
    int32_t m_runUsed = 0;
    int32_t m_outputCount = 0;
    uint8_t m_layoutChanged = 0;
    uint8_t m_outputsChanged = 0;
    uint8_t m_runListChanged = 0;
    uint8_t m_loggedNoModule = 0;
    StoredLookUps m_stored;
    CArray<CAudioModule*> m_runList; // null-terminated when not empty
    CArray<CAudioModuleHolder*> m_fading;
    CAudioModuleOutput** m_outputList = m_outputListInline; // m_outputRoom entries
    // The slots the modules read their inputs through (port 0, then port 1), filled for each block.
    CAudioPortMirror m_mirror;
    CArray<CAudioModuleHolder*> m_holders;
    CArray<CAudioModule*> m_spares;
    // Holders of channels that left, reused when channels come back.
    CArray<CAudioModuleHolder*> m_spareHolders;
    // Pool blocks taken at the last rebuild for the modules that fades may make before the next one.
    CArray<void*> m_moduleBlocks;
    int32_t m_crossfadeSamples = 1;
    // The curve of m_crossfadeSamples, made at each rebuild; only a terminal that may fade has one (init).
    CAudioFadeCurve* m_fadeCurve = nullptr;
    double m_crossfadeSeconds = kMinCrossfadeSeconds;
    int32_t m_highestIndex = -1;
    CArray<CModuleParamBinding, 2> m_bindings;
    int32_t m_modulesCreated = 0;
    int32_t m_modulesMadeAhead = 0;
    // The module positions makeModulesAhead made spares for, which designAhead designs (at least one).
    int32_t m_positionsAhead = 0;
    int32_t m_mirrorCount[kMirroredPorts] = {};
    // The ports the mirror was taken from (ports go only in a reconfiguration, which mirrors again).
    CAudioProcessPort* m_mirroredPorts[kMirroredPorts] = {};
    int32_t m_outputRoom = CAudioModule::kInlineChannels;
    CAudioModuleOutput* m_outputListInline[CAudioModule::kInlineChannels] = {};
};

// The concrete terminal of one module class.
template<class TModule>
class CAudioProcessTerminal : public CAudioProcessTerminalBase
{
public:
    CAudioModule* createModule() noexcept override { return new TModule(); }
    CAudioModule* createModuleIn(void* block) noexcept override { return ::new (block) TModule(); }
    size_t moduleSize() const noexcept override { return sizeof(TModule); }
    bool modulesDesign() const noexcept override { return TModule::kDesigns; }
    bool modulesHoldRings() const noexcept override { return TModule::kHoldsRing; }
    bool mayAddLatency() const noexcept override { return TModule::kAddsLatency; }
};

} // namespace zek
