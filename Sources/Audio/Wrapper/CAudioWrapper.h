// The host-independent core of one plug-in instance. The host glue (the VST3 component) derives from it and
// implements the four host slots (onExtParamChanged, onProgramChanged, beginEdit, endEdit); everything else
// an instance owns hangs off the wrapper: the instance tree built from the run-time template named by
// "shared::audio" "plugin-tag", the audio environment, the collectors, the exported parameters, the two
// root processes of the graph ("plugin.modMain" and its output "plugin.modOutput"), the buffer pools, the
// per-instance DCDAW context, the routing parameters, the editor size and the anti-denormal noise.
//
// Threads. Construction, init, postInit, destruction, the settings and editor operations run on the host's
// main thread. processBlock and everything it calls run on the host's audio thread: after the first block
// they allocate nothing from the system, take no mutex (the audio environment's spin lock only), print
// nothing and never wait on the main thread. startProcessing and stopProcessing run the graph for one idle
// sample on the calling thread while no block runs. The wrapper mutex (recursive) serialises the channel
// configuration and guards the host channel labels; where it and a parameter guard are held together, the
// wrapper mutex comes first.
#pragma once

#include "CAntiDenormNoise.h"
#include "CArray.h"
#include "CAudioInputHistory.h"
#include "CAudioParamCollector.h"
#include "CAudioPoolBufferSource.h"
#include "CAudioProcessContext.h"
#include "CAudioWrapperAppHooks.h"
#include "CAudioWrapperBases.h"
#include "CAudioWrapperEvent.h"
#include "CErrorRecord.h"
#include "CFFTConvolver.h"
#include "CFFTSpectraStore.h"
#include "CString.h"
#include "CStringList.h"
#include "CTreeMap.h"
#include "CUpdateNotifier.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zek
{

class CAudioBufferPool;
class CAudioBufferPoolSet;
class CAudioCCTable;
class CAudioChannelEnv;
class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioParam;
struct CAudioParamAudioSlot;
class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioProcessBase;
class CAudioVizCollector;
class CDCDAWContext;
class CLatencyDef;
class CObject;

class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider,
                      public CAudioParamTickHook
{
public:
    static constexpr int32_t kMaxChunk = 512;
    // Events reserved per exported parameter: the host glue thins every queue to 32 points, and events kept
    // over from calls that processed nothing get the same again before they are reduced.
    static constexpr int32_t kEventsPerParam = 64;
    static constexpr uint32_t kFtzDaz = 0x8040;
    // The routing parameters ("plugin.modMain.io-params." + name), in this order.
    enum RoutingParam : int32_t
    {
        kInChannelNames,
        kGroupNames,
        kInRouting,
        kGrouping,
        kOutRouting,
        kMsPairs,
        kSidechain,
        kSidechainMute,
    };
    static const char* const kRoutingNames[8];
    // Host channel labels taken into the routing (main and sidechain together).
    static constexpr int32_t kMaxLabels = 32;

    CAudioWrapper() noexcept;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;
    ~CAudioWrapper() override;

    // --- host slots, implemented by the host glue
    // (onExtParamChanged is the host bridge's pure operation)
    virtual void onProgramChanged(CUpdateData* data) noexcept = 0;
    virtual void beginEdit(int32_t index) noexcept = 0;
    virtual void endEdit(int32_t index) noexcept = 0;

    // --- interface data provider (channel configuration)
    int32_t getInternalChannelCount() noexcept override { return m_intChannelCount; }
    int32_t getGroupCount() noexcept override { return m_groupCount; }
    int32_t getInputChannelCount() noexcept override;
    int32_t getOutputChannelCount() noexcept override;
    int32_t getSidechainChannelCount() noexcept override;
    double getSampleRate() noexcept override;
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept override;
    void importChannelLabels() noexcept override;

    // --- the application (main thread): the hooks the module's start-up registers while the application
    // runs (null otherwise: init then fails with "No application object created.").
    static void setAppHooks(CAudioWrapperAppHooks* hooks) noexcept;
    static CAudioWrapperAppHooks* appHooks() noexcept;

    // --- instance life
    // Builds the instance (tree, parameters, graph, index map). An error leaves what was built for the
    // destructor; a second call first tears down what an earlier call built.
    [[nodiscard]] virtual CErrorRecord* init() noexcept;
    // After a successful init: registers the data provider, listens to program changes, starts the
    // registries, runs one processing start and stop, turns host notifications on and posts the reports
    // made during init again.
    void postInit() noexcept;
    [[nodiscard]] CErrorRecord* acquirePluginCode() noexcept;
    [[nodiscard]] CErrorRecord* parseVersion() noexcept;

    // --- channel configuration
    // Rebuilds the routing parameters while they still hold an automatic layout (main thread; takes the
    // wrapper mutex, then the routing parameters' guards). force marks the host layout as known.
    void reconfigure(bool force, CAudioParamUndoStep* undoStep, CAudioParamChangeList* changeList) noexcept;
    // The glue's reconfiguration after a layout change, from the audio thread: without "use-routing" it only
    // marks the layout known (no guard is taken); with it, it is left for runPendingReconfigure.
    void requestReconfigure() noexcept;
    // Main thread (the replay timer's tick, and the host's processing calls): runs a reconfiguration the
    // audio thread asked for.
    void runPendingReconfigure() noexcept;
    // Main thread (the replay timer's tick and the routing's readers): the host channel labels that a layout
    // set off the main thread left for it. Nothing by default; the glue takes its buses' arrangements.
    virtual void takeHostLabels() noexcept;
    // The replay timer's tick (main thread, after the collector's replay): what the host's calls made off
    // the main thread left for it (a pending reconfiguration, the host's labels, the sample rate's message
    // to the editors).
    void onReplayTick() noexcept override;
    // The stored value of a routing parameter at (group, element): the stored one, else the element's
    // default, else the first default (0.0 without defaults); the caller holds its guard.
    static double getStorageValue(CAudioParam* param, int32_t group, int32_t element) noexcept;
    virtual void reconfigureLocked(CAudioParamUndoStep* undoStep, CAudioParamChangeList* changeList) noexcept;
    void applyRoutingInfo(CAudioParamUndoStep* undoStep, CAudioParamChangeList* changeList) noexcept override;

    // --- editor size
    virtual bool onEditorSizeChanged(int32_t width, int32_t height) noexcept;

    // --- block processing (audio thread)
    virtual void onLatencyChanged() noexcept;
    virtual void onMiscEvent(const CAudioWrapperEvent& event) noexcept;
    // The one writer of host points: the exported parameter of the event's index takes the value (it alone
    // decides whether the point changes anything), then onHostPointApplied tells the host glue.
    virtual void applyParamEvent(const CAudioWrapperEvent& event) noexcept;
    // (audio) A host point of exported index applied, its value clamped into 0..1: the glue keeps its host
    // parameter's cached value here. Nothing by default.
    virtual void onHostPointApplied(int32_t index, double normalized) noexcept;
    // inputs/outputs: the host's channel pointer arrays (float or double by the 64-bit flags); frames > 0.
    void processBlock(void* const* inputs, void* const* outputs, int32_t frames) noexcept;
    void processIdle() noexcept;
    void beginChunk(bool first, int32_t length) noexcept;
    void convertInputs(void* const* channels, int32_t length, int32_t offset, bool interleaved, bool is64,
                       int32_t firstChannel, int32_t count) noexcept;
    void convertOutputs(void* const* channels, int32_t length, int32_t offset) noexcept;
    // Appends a pending event (offset, type, index, value); false when the reserve is full even after
    // reducing the kept events to the last per parameter (the event is then dropped). Audio thread.
    bool addEvent(int32_t offset, int32_t type, int32_t index, double value) noexcept;

    // --- host facts (glue)
    // A layout or rate change made since the last call reaches the graph's root here (the flag is read
    // without the spin lock first, so that a steady block costs that one load).
    void applyPendingLayout() noexcept
    {
        if (m_layoutChanged.load(std::memory_order_acquire))
            applyLayoutChange();
    }
    // (main thread) Lowers the latency-change flag once for the changes the graph's thread made since the
    // last call (the start-up state counts as one): a change is never taken twice and never lost.
    void takeLatencyChange() noexcept;
    // The latency the graph's thread last published with a change (samples), for the host's main thread.
    int32_t publishedLatency() const noexcept { return m_publishedLatency.load(std::memory_order_relaxed); }
    // The host's processing set-up (never a block; maybe off the main thread): the rate, which the offline
    // oversampling follows. A new rate's filter designs are made here (designForRate). Takes no lock and
    // reads no setting; off the main thread the editors' message waits for the main thread's tick.
    void setSampleRate(double rate) noexcept;
    void setHostTempo(double bpm) noexcept;
    // Every block tells it: the change alone costs more than the comparison.
    void setOffline(bool offline) noexcept
    {
        if (offline != m_offline)
            changeOffline(offline);
    }
    // The host's track name into "plugin.modMain.host-track-name" when it differs (main thread).
    void setTrackName(const CString& name) noexcept;
    // Channel counts of the main buses as the glue takes them from a host call (under the spin lock; a
    // change sets the layout-change flag), the sample formats, and the sidechain buffers. The counts are
    // taken with one try of the lock (the glue calls it on the audio thread): false when another thread held
    // it and nothing was taken, to be called again at the next block.
    bool setChannelCounts(int32_t inputs, int32_t sidechain, int32_t outputs) noexcept;
    void setSampleFormats(bool mainIs64, bool sidechainIs64, bool outputIs64) noexcept
    {
        m_mainIs64 = mainIs64;
        m_sidechainIs64 = sidechainIs64;
        m_outputIs64 = outputIs64;
    }
    void setSidechainBuffers(void* const* buffers) noexcept { m_sidechainBuffers = buffers; }

    // --- processing state, oversampling, editor size
    // Marks the instance processing (no block is refused for it) and runs one idle pass. Takes no memory
    // of its own: hosts may call it on their audio threads. With designsHere (a set-up call, while no block
    // can run) the idle pass runs as the calling thread's own work, not as the audio thread's: the filters a
    // new rate or block size changes are designed there, with the memory they need, so that no block has to
    // design them (a block never designs), and the delay rings then take every block their new lengths need
    // (CAudioProcessBase::takeRingBlocks). Without inBlock (the graph's first build) the pass is the calling
    // thread's own too, its designs made there, and nothing else of a set-up is done.
    void startProcessing(bool designsHere = false, bool inBlock = true) noexcept;
    // The set-up (the host's processing set-up or activation, on whatever thread it comes; allocation is
    // allowed there and no block runs): every node keeps, as memory of its own, what any position of the
    // switches can ask of it at the input layout (reserveForLayout), and the wrapper makes the main process's
    // flat schedule and the channel records a switch's links take. Makes nothing when neither the layout nor
    // the host's block grew since the last set-up, so that an activation on the audio thread after its
    // set-up takes no memory.
    void sizePools() noexcept;
    // The nodes' own memory for an input layout of the set-up layout's channels: each node's latency
    // compensation records, its input mirror's slots and a terminal's holders and modules
    // (CAudioProcessBase::reserveForChannels). Made again only when the layout grows; nodes made later make
    // their input mirrors for it as they are made (CAudioProcessContext::reservedChannels).
    void reserveForLayout() noexcept;
    // The longest delay a latency compensation line can be asked for at the rate (0 without a latency table).
    int32_t longestCompensation(double rate) const noexcept;
    // The sizing layout's channels, main and sidechain together.
    int32_t layoutChannels() noexcept;
    // The longest block the host announced it will send (0 or less: none announced), which the blocks are
    // split at from the next set-up on (at most kMaxChunk). Set-up thread, while no block runs.
    void setHostMaxBlock(int32_t frames) noexcept { m_hostMaxBlock = frames; }
    // The input layout the pools are sized for: main channels, and sidechain channels that may join them (0
    // for none). The wrapper's current counts; a glue that learns its channels only from the blocks answers
    // with its buses.
    virtual void sizingLayout(int32_t& main, int32_t& sidechain) noexcept;
    // Main thread: logs once for the instance when a block ran at a layout beyond the one the set-up made
    // for (more main or sidechain channels, or before any set-up).
    void noteUnsizedLayout() noexcept;
    // Marks the instance not processing, runs one idle pass and resets the graph. Like startProcessing it
    // waits for no other thread: the editors' messages of either are only tried off the main thread, and
    // go with the next block when their queues are busy (sendProcessingMessages).
    void stopProcessing() noexcept;
    // Sends the processing state's messages still unsent, in order (the state's, then the clearing); with
    // mayWait (the main thread) they all go, otherwise each is tried once and what is left waits.
    void sendProcessingMessages(bool mayWait) noexcept;
    // The oversampling mode reported for the current processing mode: the project's real-time mode, or the
    // offline mode (offlineOversampling). Reads no setting: a block that switches the instance offline calls
    // it.
    void updateOversampling(bool offline) noexcept;
    // Main thread (init, and a change of either setting, told on the writer's thread): reads the settings
    // "oversampling-level" and "force-auto-oversampling" and keeps them, atomically, for the host's calls.
    // Nothing else reads them: the processing set-up and the blocks touch no settings store.
    void refreshOfflineOversampling() noexcept;
    // The offline mode at the current rate from the settings as last read (any thread; no lock, no file).
    int32_t offlineOversampling() const noexcept;
    double readVisualScale() noexcept;
    void updateWindowSize() noexcept;
    bool refreshWindowSize() noexcept;
    bool constrainWindowSize(int32_t& width, int32_t& height) noexcept;
    void setWindowSize(int32_t width, int32_t height) noexcept;
    // The interface base's connector (the audio side's end of the exchange with the editors); null before
    // init has found the interface base.
    CObject* getInterfaceConnector() noexcept;

    // --- reading
    CObject* rootObject() const noexcept { return m_root; }
    CObject* pluginObject() const noexcept { return m_plugin; }
    CAudioEnv* audioEnv() const noexcept { return m_env; }
    CAudioParamCollector* paramCollector() const noexcept { return m_collector; }
    const CAudioProcessContext& processContext() const noexcept { return m_context; }
    CDCDAWContext* dcdawContext() const noexcept { return m_dcdaw; }
    CAudioProcessBase* mainProcess() const noexcept { return m_mainProcess; }
    CAudioProcessBase* outputProcess() const noexcept { return m_outputProcess; }
    uint32_t pluginCode() const noexcept { return m_pluginCode; }
    const int32_t* version() const noexcept { return m_version; }
    double tail() const noexcept { return m_tail; }
    int32_t oversamplingMode() const noexcept { return m_oversamplingMode; }
    double uiScale() const noexcept { return m_uiScale; }
    int32_t editorWidth() const noexcept { return m_editorWidth; }
    int32_t editorHeight() const noexcept { return m_editorHeight; }
    bool hostNotificationsOn() const noexcept { return m_hostNotifications; }
    // (main thread) Whether a latency change waits for takeLatencyChange.
    bool latencyChanged() const noexcept
    {
        return m_latencyChanges.load(std::memory_order_acquire) != m_latencyTaken;
    }
    int32_t pendingEventCount() const noexcept { return m_events.count(); }
    int32_t eventCapacity() const noexcept { return m_events.capacity(); }
    const CAntiDenormNoiseState& noiseState() const noexcept { return m_noise; }
    // The exported index of (param, group, element), or -1.
    int32_t findExportedIndex(CAudioParam* param, int32_t group, int32_t element) const noexcept;

protected:
    // The host channel labels; the glue fills them (under the wrapper mutex) and sets labelsKnown.
    std::recursive_mutex m_mutex;
    CStringList m_mainLabels;
    CStringList m_sidechainLabels;
    bool m_labelsKnown = false;

private:
    // Off the audio thread, no block running: the graph's filters, those of the paths switched off too,
    // design for `rate` (CAudioProcessBase::designAhead), into the store when its pins are set.
    void designAhead(double rate) noexcept;
    // The same for a new rate set outside a set-up's pass, its designs pinned by the instance in place of the
    // rate's before: a host that starts processing without a set-up finds them made.
    void designForRate(double rate) noexcept;
    // Posts a report through its slot; before postInit also keeps it for repostReports.
    void postReport(CAudioParamAudioSlot* slot, double value) noexcept;
    void repostReports() noexcept;
    class CProgramChangeListener : public COwnedUpdateListener<CAudioWrapper>
    {
    public:
        using COwnedUpdateListener<CAudioWrapper>::COwnedUpdateListener;
        ~CProgramChangeListener() override { setNotifier(nullptr, 0); }
        void onUpdate(CUpdateData* data) noexcept override;
    };
    // A setting of the offline oversampling changed (told on the writer's thread, never the audio thread).
    class COversamplingSettingListener : public COwnedUpdateListener<CAudioWrapper>
    {
    public:
        using COwnedUpdateListener<CAudioWrapper>::COwnedUpdateListener;
        ~COversamplingSettingListener() override { setNotifier(nullptr, 0); }
        void onUpdate(CUpdateData* data) noexcept override;
    };
    class CWinSizeParamListener : public COwnedUpdateListener<CAudioWrapper>
    {
    public:
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block) noexcept;
        using COwnedUpdateListener<CAudioWrapper>::COwnedUpdateListener;
        ~CWinSizeParamListener() override { setNotifier(nullptr, 0); }
        void onUpdate(CUpdateData* data) noexcept override;
    };

    void teardown() noexcept;
    bool routingRecognised(int32_t mainCount) noexcept;
    void writeRouting(const CStringList& mainLabels, const CStringList& sidechainLabels,
                      CAudioParamUndoStep* undoStep, CAudioParamChangeList* changeList) noexcept;
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* inner, int line, const CString& message,
                                     const CString& a1 = CString::empty) noexcept;
    // The steps of init. The project's names, channel and group counts, plug-in code, version and tail.
    [[nodiscard]] CErrorRecord* readProjectSettings() noexcept;
    // The host-state parameters (oversampling, offline, latency change, track name, bypass, tempo and
    // recording when the project uses them) with their report slots, and the project's switches read with
    // them.
    void acquireHostParams() noexcept;
    // The window-size parameter and listener, and the routing parameters of the project's options.
    void acquireOptionParams() noexcept;
    [[nodiscard]] CErrorRecord* findInstanceObjects() noexcept;
    [[nodiscard]] CErrorRecord* createProcesses() noexcept;
    void buildIndexMap() noexcept;
    void applyLayoutChange() noexcept;
    void changeOffline(bool offline) noexcept;
    void sortEvents() noexcept;
    void reduceKeptEvents() noexcept;
    // Applies the events due at the chunk position; returns the number applied and shortens length to the
    // next event's offset.
    int32_t applyDueEvents(int32_t& length) noexcept;
    void dispatchEvent(const CAudioWrapperEvent& event) noexcept;
    void computeWindowSize(CAudioParam* size, int32_t& width, int32_t& height) noexcept;
    int32_t scaled(double value) const noexcept;

    CObject* m_root = nullptr;
    CObject* m_project = nullptr;
    CObject* m_plugin = nullptr;
    CAudioExtParamList* m_extParams = nullptr;
    CAudioParamRegistry* m_registry = nullptr;
    uint32_t m_pluginCode = 0;
    int32_t m_intChannelCount = 0;
    int32_t m_groupCount = 0;
    int32_t m_version[3] = {};
    double m_tail = 0.0;
    // The latency changes the graph's thread made (onLatencyChanged; 1: the start-up state, reported once)
    // and how many of them the main thread has taken (takeLatencyChange), with the latency they published.
    std::atomic<uint32_t> m_latencyChanges{1};
    uint32_t m_latencyTaken = 0;
    std::atomic<int32_t> m_publishedLatency{0};
    bool m_useSidechain = false;
    bool m_vizAlwaysActive = false;
    bool m_symmetricIO = false;
    CAudioChannelEnv* m_rootEnv = nullptr;
    // The most main and sidechain channels a set-up made for (-1: none yet); read by setChannelCounts.
    std::atomic<int32_t> m_sizedMain{-1};
    std::atomic<int32_t> m_sizedSidechain{-1};
    // Channel records (the input side of a link) reserved for the audio thread, released at the teardown: a
    // path switch brings its links in on the audio thread, one record each, and the graph holds at most the
    // records its nodes say (CAudioProcessBase::inputEnvsAtMost). Raised by a set-up whose graph can hold
    // more.
    uint64_t m_channelEnvsReserved = 0;
    // The slots of those records for a layout beyond their own (CAudioChannelEnv::kInlineChannels): that
    // many of that size.
    uint64_t m_channelSlotsReserved = 0;
    size_t m_channelSlotBytes = 0;
    int32_t m_reservedChannels = 0; // the input channels the nodes' own memory was made for
    // The longest compensation delay, and the highest rate, the lines' rings have room for.
    int32_t m_reservedRingDelay = 0;
    double m_reservedRingRate = 0.0;
    // The latency uniformer's table in the graph's definition (null: none), which bounds every line.
    const CLatencyDef* m_latencyTable = nullptr;
    int32_t m_hostMaxBlock = 0;
    // The longest chunk a block runs: written by the set-up while no block runs, read by the blocks.
    std::atomic<int32_t> m_chunkLimit{kMaxChunk};
    std::atomic<bool> m_unsizedLayout{false}; // set by a layout change beyond the set-up's
    bool m_unsizedLogged = false;
    // The host's channel counts: written under the environment's spin lock (with the layout-change flag) by
    // the thread that takes them from the host, read without it (getInputChannelCount and the others), so
    // that the audio thread's own reports never wait for the lock.
    std::atomic<int32_t> m_inputCount{0};
    std::atomic<int32_t> m_outputCount{0};
    // Set under the environment's spin lock with the counts or the rate it announces; cleared under it by
    // applyLayoutChange.
    std::atomic<bool> m_layoutChanged{false};
    // The thread that runs the graph: a layout change's report to the editors waits to be sent again.
    bool m_ioCountsUnsent = false;
    // The processing state's messages to the editors not sent yet (setProcessing on an audio thread that
    // found their queues busy): sent with the next block, or by the next start or stop.
    static constexpr uint32_t kUnsentStartViz = 1;
    static constexpr uint32_t kUnsentStopViz = 2;
    static constexpr uint32_t kUnsentClearClient = 4;
    std::atomic<uint32_t> m_processingUnsent{0};
    // A rate set off the main thread: its message to the editors waits for the main thread's next tick.
    std::atomic<bool> m_rateUnsent{false};
    // Adds messages to the unsent ones (a start or a stop supersedes the other's) and sends what it can.
    void noteProcessingMessages(uint32_t messages) noexcept;
    void* const* m_sidechainBuffers = nullptr;
    std::atomic<int32_t> m_sidechainCount{0};
    bool m_hostNotifications = false;
    CArray<CAudioWrapperEvent, 2> m_events;
    int32_t m_eventCursor = 0;
    int32_t m_chunkPosition = 0;
    CAudioEnv* m_env = nullptr;
    CAudioInterfaceBase* m_interface = nullptr;
    CAudioBufferPoolSet* m_poolSet = nullptr;
    CAudioProcessContext m_context;
    CAudioInputHistory m_inputHistory; // the context's, made by the set-up
    // The context's convolver scratch and where it takes its block (the instance's buffer pool).
    CAudioPoolBufferSource m_scratchSource;
    CFFTConvolverScratch m_convolverScratch;
    // The process's shared convolver spectra: the graph finds them through m_spectraShare. The entries the
    // last set-up (or the first build) designed or found stay pinned while the instance lives, so that
    // another instance's end, which collects what nobody uses, leaves what this one's blocks will look for.
    CFFTSpectraShare m_spectraShare;
    CFFTSpectraPins m_spectraPins;
    double m_passRate = 0.0; // the rate of the last idle pass that started processing
    bool m_setUp = false;    // a set-up's pass ran
    CDCDAWContext* m_dcdaw = nullptr;
    CString m_appName;
    CString m_vendorName;
    CString m_mainName;
    CAudioProcessBase* m_mainProcess = nullptr;
    CString m_outputName;
    CAudioProcessBase* m_outputProcess = nullptr;
    CAudioProcessBase* m_outputNode = nullptr; // the output process, once known to be the output node
    CAudioCCTable* m_ccTable = nullptr;
    CTreeMap<CAudioParam*, CTreeMap<int32_t, int32_t>> m_indexMap;
    bool m_mainIs64 = false;
    bool m_sidechainIs64 = false;
    bool m_outputIs64 = false;
    int32_t m_rtOversampling = 0;
    int32_t m_oversamplingMode = 0;
    // The two settings of the offline oversampling as refreshOfflineOversampling read them last.
    std::atomic<int64_t> m_oversamplingLevel{1};
    std::atomic<bool> m_forceOversampling{false};
    double m_hostTempo = -1.0;
    bool m_recording = false;
    bool m_useHostTempo = false;
    bool m_useHostRecording = false;
    bool m_offline = false;
    CAudioParam* m_hostOversampling = nullptr;
    CAudioParam* m_hostOffline = nullptr;
    CAudioParam* m_hostLatencyChange = nullptr;
    CAudioParam* m_hostBpm = nullptr;
    CAudioParam* m_hostRec = nullptr;
    CAudioParam* m_hostTrackName = nullptr;
    CAudioParam* m_bypassEnable = nullptr;
    CAudioParam* m_windowSize = nullptr;
    // The report slots of the parameters the wrapper sets from whichever thread it is on.
    CAudioParamAudioSlot* m_reportOversampling = nullptr;
    CAudioParamAudioSlot* m_reportOffline = nullptr;
    CAudioParamAudioSlot* m_reportLatencyChange = nullptr;
    CAudioParamAudioSlot* m_reportBpm = nullptr;
    // Reports made before postInit (main thread), each slot's latest value.
    static constexpr int32_t kReportSlots = 4;
    struct EarlyReport
    {
        CAudioParamAudioSlot* slot = nullptr;
        double value = 0.0;
    };
    EarlyReport m_earlyReports[kReportSlots];
    int32_t m_earlyReportCount = 0;
    double m_uiScale = 1.0;
    int32_t m_editorWidth = 0;
    int32_t m_editorHeight = 0;
    bool m_useWindowResizing = false;
    bool m_useRouting = false;
    std::atomic<bool> m_layoutKnown{false}; // set from the audio thread by requestReconfigure
    std::atomic<bool> m_reconfigurePending{false};
    bool m_useMidSide = false;
    CAntiDenormNoiseState m_noise;
    bool m_useDenorm = false;
    CAudioParam* m_routing[8] = {};
    CWinSizeParamListener* m_winSizeListener = nullptr;
    CProgramChangeListener m_programListener;
    COversamplingSettingListener m_levelListener{this};
    COversamplingSettingListener m_forceListener{this};
    CAudioParamCollector* m_collector = nullptr;
    CAudioVizCollector* m_viz = nullptr;
};

} // namespace zek
