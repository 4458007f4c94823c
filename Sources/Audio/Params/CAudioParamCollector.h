// The per-instance home of all parameters ("audio:param-collector"): creates each CAudioParam on first use
// by full name, carries changes to the audio thread, binds parameters to processes, counts the change
// batch and delivers the host notifications when its outermost level ends, follows the name remapping of
// the process graph, and mirrors chosen parameters to settings items.
//
// The hand-off between the threads:
// - main -> audio: applyChange queues a self-contained copy (CAudioParamQueuedChange) under the audio
//   environment's spin lock; while the host is not processing, or while the audio thread has left many
//   changes untaken (a host that stopped calling process), changes of one parameter and group merge.
//   At every chunk start the wrapper takes the queue (takeQueue), applies it (applyQueuedChanges) and hands
//   the records back (freeChangeList): the audio thread moves text and raw items into its copy and never
//   frees a record, so no large block is allocated or freed there; the main thread frees them later. The
//   audio thread only ever tries the lock: a queue it finds locked waits for the next chunk, records it
//   cannot hand back wait for its next hand-over.
// - audio -> main: a host point (writeFromAudio) goes into the audio copy at once and marks its
//   CAudioParamAudioSlot, without a record or a lock. The wrapper's own reports (applyFromAudio) are queued
//   as records the way main-thread changes are, so the audio copy takes them at the next chunk start, and
//   mark their slots too (with the lock held elsewhere, a report is written at once as a host point is). The
//   main thread replays marked slots through CAudioParam::applyChange (listeners, filters, exported
//   parameters) on a main-loop timer and first in its entries (replayAudioChanges). The replay queues the
//   change again only when the main thread queued the same parameter after it, so that both copies end with
//   the change that the audio thread applied last.
// - order: the audio copy takes records and direct writes in the order they were made. A direct write made
//   while main-thread records wait in the queue is noted; when the chunk start applies records of its
//   parameter that were queued before it, the write is made again after them.
// - host notifications are delivered on the main thread only; a batch that ends elsewhere leaves them
//   pending for the next main-thread end or replay.
//
// Lock order: the registry mutex, the registry batch, the parameter map lock, a parameter guard, then this
// collector's notifier mutex (a change tells its listeners under both); the batch spin lock is taken
// briefly before a parameter mutex; the environment's spin lock may be taken while a parameter mutex is
// held; nothing is held while host notifications and batch hooks run. A listener therefore takes no guard
// of another parameter: work that needs one waits for the end of the batch (CAudioParamBatchHook).
#pragma once

#include "CAppData.h"
#include "CArray.h"
#include "CAudioParam.h"
#include "CAudioParamAllocation.h"
#include "CAudioParamChange.h"
#include "CAudioParamUndoStep.h"
#include "CObject.h"
#include "CSpinLock.h"
#include "CString.h"
#include "CTreeMap.h"
#include "CUpdateNotifier.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zek
{

class CAudioEnv;
class CAudioExtParamHostBridge;
class CAudioParamRegistryListener;

struct CAudioParamPendingNotification
{
    CAudioExtParamHostBridge* listener = nullptr;
    uint32_t index = 0;
    double value = 0.0;
};

// Work that a change makes necessary but that must not run inside it: a listener runs under the changed
// parameter's guard and the collector's notifier mutex, so a guard of another parameter taken there would
// come after the notifier mutex, the reverse of every change. The listener asks for its hook instead
// (requestBatchEnd), and the collector runs onBatchEnd on the main thread when the outermost change batch
// ends, once however many changes asked, with no parameter guard and no notifier mutex of its own held.
// Registered on the main thread; a hook still registered when the collector goes is let go (collector()
// becomes null), so that its owner never comes back to a destroyed collector.
class CAudioParamBatchHook
{
public:
    virtual ~CAudioParamBatchHook() = default;
    virtual void onBatchEnd() noexcept = 0;

    CAudioParamCollector* collector() const noexcept { return m_collector; }

private:
    friend class CAudioParamCollector;
    CAudioParamCollector* m_collector = nullptr; // while registered
    CAudioParamBatchHook* m_next = nullptr;      // the collector's list, under its batch lock
    bool m_requested = false;                    // under the batch lock
    std::atomic<bool> m_askedFromAudio{false};   // requestBatchEndFromAudio
};

// The main-thread work of the collector's owner that each tick of the replay timer runs after the replay:
// what the host's calls made off the main thread left for the main thread (a message to the editors, the
// host's channel labels, the audio threads' console lines). Set and cleared on the main thread; like the
// timer, it rests while an editor holds the timer off.
class CAudioParamTickHook
{
public:
    virtual ~CAudioParamTickHook() = default;
    virtual void onReplayTick() noexcept = 0;
};

// The main-side mark of changes that the audio thread makes to one element of one parameter. Registered on
// the main thread before processing starts; written by the audio thread (a direct write without a lock, a
// report under the environment's spin lock), read and cleared by the main thread's replay.
// mode kElement sets element `element` of `group` (a gap before it is filled with defaults); kWholeGroup
// makes `group` exactly one element (the wrapper's single-value reports).
struct CAudioParamAudioSlot
{
    enum Mode : uint8_t
    {
        kElement = 0,
        kWholeGroup = 1,
    };

    CAudioParam* param = nullptr;
    void* source = nullptr;
    int32_t group = 0;
    int32_t element = 0;
    Mode mode = kElement;
    // The audio thread's last value and the collector's sequence number it was made at; marked (stored
    // last, with release) until the main thread replays them.
    std::atomic<double> value{0.0};
    std::atomic<uint64_t> seq{0};
    std::atomic<bool> marked{false};
    CAudioParamAudioSlot* nextSlot = nullptr; // the collector's list (main thread)
    // (audio) The direct writes made while main-thread records waited: the collector's list, and the
    // number of the queue take that the write precedes.
    CAudioParamAudioSlot* nextWrite = nullptr;
    uint64_t writeTake = 0;
    // Whether the slot reports (main thread): its collector keeps spare records for it.
    bool reports = false;
};

class CAudioParamCollector : public CObject, public CUpdateNotifier, public CAudioParamUndoTarget
{
public:
    static constexpr int32_t kAllocBlock = 64;
    // Interval of the main-loop timer that replays audio-thread changes and frees returned records.
    static constexpr uint32_t kReplayIntervalMs = 20;
    // Longest remap chain followed; a longer one is a cycle in the data.
    static constexpr int kMaxRemapSteps = 64;

    static CObject* create() noexcept { return new CAudioParamCollector(); }

    CAudioParamCollector() noexcept = default;
    ~CAudioParamCollector() override;

    // "env" (required): the instance's CAudioEnv. The calling thread (the host's main thread, which builds
    // the instance) becomes the collector's main thread; starts the replay timer.
    CErrorRecord* init() noexcept override;
    // In place of init for a collector outside any instance tree (the parameters of a scratch copy of the
    // graph): env as "env" would name it, the calling thread as its main thread, no replay timer (records
    // handed back are freed with the collector), and no shared parameters (addSharedParam does nothing), so
    // that nothing of it reaches a settings store or another instance.
    void initDetached(CAudioEnv* env) noexcept;
    bool isDetached() const noexcept { return m_detached; }
    // Main thread: every parameter here takes the values of the parameter of the same name in source, as a
    // preset's load gives them (and its definition, where one here has none); parameters that source lacks
    // keep theirs.
    void copyValuesFrom(CAudioParamCollector& source) noexcept;
    // Main thread: calls visit(param) for every parameter here, in name order.
    template<class Visit>
    void forEachParam(Visit&& visit) noexcept
    {
        for (auto& node : m_params)
            if (node.value)
                visit(node.value);
    }

    // --- parameters (main thread)
    CAudioParam* acquireParam(const CString& fullName) noexcept;
    // Follows the remapping first; a cycle stops at the first repeated name, with a log line.
    CAudioParam* acquireParamRemapped(const CString& fullName) noexcept;
    bool isParamRemapped(const CString& fullName) noexcept;
    // The remap table: {target, use count}; two processes may enter the same pair.
    void addRemap(const CString& from, const CString& to) noexcept;
    void removeRemap(const CString& from) noexcept;
    CAudioParam* findParam(const CString& fullName) noexcept;

    // --- main -> audio
    // immediate: applied to the audio copy at once when called on the audio thread; queued otherwise.
    void queueChange(CAudioParam* param, const CAudioParamChange& change, bool immediate) noexcept;
    // Takes every record of list (left empty).
    void queueChangeList(CAudioParamChangeList& list) noexcept;
    // Audio thread, chunk start: moves the queue into out (left empty here); takes nothing while another
    // thread holds the lock (the queue waits for the next chunk).
    void takeQueue(CAudioParamChangeList& out) noexcept;
    // Audio thread: applies every record to its parameter's audio copy and tells the bound processes.
    void applyQueuedChanges(CAudioParamChangeList& list) noexcept;
    // Frees the records on the main thread; on the audio thread hands them to the main thread instead.
    void freeChangeList(CAudioParamChangeList& list) noexcept;

    // --- audio -> main
    // Records the collector keeps for each slot that reports: a slot reports a value or two between the
    // audio thread's takes of the queue (one at each chunk start), and its records come back at the take.
    static constexpr int32_t kAudioRecordsPerSlot = 4;
    // A slot still registered when the collector is destroyed is let go: its parameter becomes null. With
    // reports (the slot's changes go through applyFromAudio, which queues a record each) the collector makes
    // kAudioRecordsPerSlot records of its own for the audio thread, once for as many reporting slots as are
    // registered at a time; a slot of host points only (writeFromAudio, no record) makes none.
    void addAudioSlot(CAudioParamAudioSlot* slot, bool reports) noexcept;
    void removeAudioSlot(CAudioParamAudioSlot* slot) noexcept;
    // Audio thread: queues the slot's change with value in one of the collector's spare records and marks
    // the slot; allocation-free. Nothing when the parameter's audio copy has no layout. While another thread
    // holds the lock, or with no spare record left, it writes the change as writeFromAudio does instead.
    // True when the change was queued or written.
    bool applyFromAudio(CAudioParamAudioSlot& slot, double value) noexcept;
    // Audio thread, a host point: writes the slot's change with value into the audio copy at once (the bound
    // processes are told) and marks the slot for the main side; no record, no lock. Nothing when the audio
    // copy has no layout or holds items or elements larger than a record's inline values. True when
    // written.
    bool writeFromAudio(CAudioParamAudioSlot& slot, double value) noexcept;
    // Audio thread: whether records were queued since the audio side last took the queue (main-side edits
    // among them): the next take applies them over the audio copy, so what the copy holds now may not stay.
    bool changesWaiting() const noexcept { return m_seq.load(std::memory_order_relaxed) != m_takenSeq; }
    // A report slot: the mark through which an owner's reports (the wrapper's latency change, offline,
    // oversampling mode, host tempo) set a single-valued parameter from whichever thread makes them, without
    // a guard. Made on the main thread before processing starts and registered with the parameter's
    // collector (null when memory runs out or param is null); destroyed on the main thread, before or after
    // the collector.
    static CAudioParamAudioSlot* createReportSlot(CAudioParam* param, void* source) noexcept;
    static void destroyReportSlot(CAudioParamAudioSlot* slot) noexcept;
    // Group 0 of the slot's parameter becomes exactly `value`: on the main thread through the guard at once,
    // on the audio thread in the audio values at the next chunk start and on the main side when the
    // collector replays the slot. Nothing for a null slot.
    static void postReport(CAudioParamAudioSlot* slot, double value) noexcept;
    // Main thread: replays marked slots, frees records handed back, delivers pending notifications.
    void replayAudioChanges() noexcept;
    // Main thread: an editor of the instance that sleeps (hidden) holds the replay timer off, as before the
    // first editor's run loop; the main thread's entries still replay first. The last hold let go installs
    // the timer again and replays at once. Holds count (two editors); nothing for a detached collector.
    void holdReplayTimer(bool hold) noexcept;
    int32_t replayTimerHolds() const noexcept { return m_replayHolds; }
    // Main thread: the hook each replay timer tick runs after its replay (null: none).
    void setTickHook(CAudioParamTickHook* hook) noexcept { m_tickHook = hook; }
    bool hasReplayTimer() const noexcept { return m_timer != 0; }

    // --- batches and host notifications
    // Appends a host notification for the end of the outermost batch; one that waits already for the same
    // listener and index takes the new value instead.
    void queueNotification(CAudioExtParamHostBridge* listener, uint32_t index, double value) noexcept;
    // Batch hooks, registered and removed on the main thread. requestBatchEnd runs the hook at the end of
    // the outermost batch, at once when none is open on the main thread; asked for on another thread, it
    // waits for the next end on the main thread, as host notifications do. A hook that is asked for again
    // while it runs runs again; one that is not registered here is ignored.
    void addBatchHook(CAudioParamBatchHook* hook) noexcept;
    void removeBatchHook(CAudioParamBatchHook* hook) noexcept;
    void requestBatchEnd(CAudioParamBatchHook* hook) noexcept;
    // The same from the audio thread, without a lock: the hook runs at the end of the main thread's next
    // replay (replayAudioChanges).
    void requestBatchEndFromAudio(CAudioParamBatchHook* hook) noexcept;
    // Opens a batch level: n = 0 for a parameter guard, 1 for a registry operation.
    void beginChange(int n) noexcept;
    void endChange(int n) noexcept;

    // --- process bindings (graph building; path switches on the audio thread)
    // Under allocLock: a record of the pool (grown by a block when the free list is empty), or one back.
    CAudioParamAllocation* takeAllocation() noexcept;
    void returnAllocation(CAudioParamAllocation* allocation) noexcept;
    CSpinLock& allocLock() noexcept { return m_allocLock; }
    // Audio thread, while another thread holds allocLock: the binding joins or leaves its parameter's list at
    // a later block (linkDeferredBindings). A record that joins later comes from the framework's pool.
    CAudioParamAllocation* takeDeferredAllocation() noexcept;
    void deferBinding(CAudioParamAllocation* allocation) noexcept;
    // A record still waiting to join leaves the deferred list and is freed (its process went first).
    void dropDeferredBinding(CAudioParamAllocation* allocation) noexcept;
    // Audio thread, at a block's start: with one try of allocLock, the deferred bindings join and leave
    // their lists; a process whose binding joins is told to read all its groups again, as for a change it
    // may have missed meanwhile. Nothing happens while another thread holds the lock (the next block tries
    // again). Cheap when nothing waits.
    void linkDeferredBindings() noexcept;
    // For tests: bindings waiting for the lock.
    int32_t deferredBindingCount() const noexcept;

    // --- shared parameters
    class CSharedParam;
    // Mirrors the parameter into the item itemName of store; visualName is what the user calls it, named
    // when a save is refused (the parameter's visual name when empty).
    [[nodiscard]] CErrorRecord* addSharedParam(const CString& paramName, CAppData* store,
                                               const CString& itemName,
                                               const CString& visualName = CString::empty) noexcept;

    // --- registries
    // Registries join in their initialisation and leave when their links drop. The list keeps longer
    // hierarchy prefixes first, so that the most specific registry is asked first.
    void registerRegistry(CAudioParamRegistryListener* registry) noexcept;
    void unregisterRegistry(CAudioParamRegistryListener* registry) noexcept;
    bool isStarted() const noexcept { return m_started; }
    // Offers every existing parameter to the registries, then starts each registry in list order; from then
    // on every new parameter is offered as it is created.
    void startRegistries() noexcept;
    // The registry whose object path is path, or null.
    CAudioParamRegistryListener* findRegistry(const CString& path) noexcept;
    // The registry that a definition's "param-registry" names, as a selector's sink: the path is given from
    // the instance template ("plugin.param-registry-corrscale"), so its part after the template's name is
    // looked for among this instance's registries. Null when none matches.
    CAudioParamSelectorSink* findSelectorSink(const CString& path) noexcept;

    // --- undo target: undo and redo apply their changes through here as one list
    void applyUndoChange(const CString& fullName, const CAudioParamChange& change,
                         CAudioParamChangeList& list) noexcept override;
    void queueUndoChanges(CAudioParamChangeList& list) noexcept override;

    // The thread on which guards, listeners and host notifications run.
    bool isMainThread() const noexcept;
    CAudioEnv* env() const noexcept { return m_env; }
    // For tests: records waiting in the queue, and pending notifications.
    int32_t queuedCount() noexcept;
    int32_t pendingCount() noexcept;

private:
    static void onReplayTimer(void* self) noexcept;
    static void destroySharedParam(CSharedParam* shared) noexcept;
    CSpinLock& queueLock() noexcept;
    void freeReturned() noexcept;
    bool replaySlot(CAudioParamAudioSlot& slot) noexcept;
    // Under the batch lock: the first registered hook that was asked for, its request cleared; or null.
    CAudioParamBatchHook* takeRequestedHookLocked() noexcept;
    // Under the batch lock: whether any registered hook was asked for.
    bool hookRequestedLocked() const noexcept;
    // Audio thread: a record of the change in one of the spares; null when none is left.
    CAudioParamQueuedChange* makeAudioRecord(CAudioParam* param, const CAudioParamChange& change) noexcept;
    // A record that is not queued after all: back to the spares when it is one, else freed.
    void dropRecord(CAudioParamQueuedChange* record) noexcept;
    // Under the queue lock, for count more queued changes: whether they merge into the queue.
    bool mergesQueuedChanges(int32_t count) noexcept;
    // Audio thread: the slot's element (or whole group) becomes value in the audio copy, and the bound
    // processes are told. False when the layout does not allow it.
    static bool writeAudioSlot(CAudioParamAudioSlot& slot, double value) noexcept;
    // Audio thread, applying a taken list: the noted direct writes made before a record of sequence number
    // seq are made again where a record of their parameter was applied since, and leave the list.
    void rewriteNotedWrites(uint64_t seq, uint64_t mark) noexcept;
    // Under the queue lock: the next sequence number.
    uint64_t nextSeqLocked() noexcept;
    // Enumerated registries first (the first that accepts keeps the parameter), else every other one.
    void offerToRegistries(const CString& fullName, CAudioParam* param) noexcept;

    struct RemapTarget
    {
        CString target;
        int32_t uses = 0;
    };

    CAudioEnv* m_env = nullptr;
    bool m_detached = false; // initDetached: no shared parameters
    std::thread::id m_mainThread;
    bool m_started = false;
    uint64_t m_timer = 0;
    int32_t m_replayHolds = 0; // holdReplayTimer: sleeping editors
    CAudioParamTickHook* m_tickHook = nullptr;

    // Under the environment's spin lock.
    CAudioParamChangeList m_queue;
    CAudioParamChangeList m_returned; // records applied by the audio thread, to be freed on the main thread
    // Under the environment's spin lock: the records the main thread made for reporting slots, which the
    // audio thread's next take moves into its spares.
    CAudioParamChangeList m_sparesMade;
    // (main thread) Records made for reporting slots so far, and the reporting slots registered.
    int32_t m_sparesMadeCount = 0;
    int32_t m_reportingSlots = 0;
    // The audio thread's own (no lock): the records for slot changes. It queues its changes in them and
    // takes them back when it has applied them; it never allocates one.
    CAudioParamChangeList m_audioSpares;
    // The audio thread's own (no lock): applied records bound for m_returned that it could not hand over
    // while another thread held the lock; they go with its next hand-over or take.
    CAudioParamChangeList m_audioHeld;
    // Written under the lock; the audio thread reads it without the lock for its direct writes.
    std::atomic<uint64_t> m_seq{0};
    std::atomic<bool> m_hooksAskedFromAudio{false}; // a hook's m_askedFromAudio may be set
    // (audio) m_seq at the last take: a direct write made while it is unchanged has no main-thread record
    // before it still waiting.
    uint64_t m_takenSeq = 0;
    // (audio) Queue takes and applied lists, counted; the direct writes noted for the next take, and those
    // that preceded the last take, waiting for its list to be applied.
    uint64_t m_takeCount = 0;
    uint64_t m_applyCount = 0;
    CAudioParamAudioSlot* m_notedWrites = nullptr;
    CAudioParamAudioSlot* m_takenWrites = nullptr;
    // Changes queued since the audio thread last took the queue; past kMergeUntakenAfter they merge.
    int32_t m_untaken = 0;
    CAudioParamAudioSlot* m_slots = nullptr; // main thread; the audio thread touches slots, not the list

    // Every parameter (the list, under the map's lock). False when memory runs out.
    bool takeParamList(CArray<CAudioParam*>& out) noexcept;
    // The name the remap table leads fullName to; under m_lock.
    CString remapTargetLocked(const CString& fullName) noexcept;

    // The parameters and the remaps: the last lock of every order, nothing is taken under it.
    std::recursive_mutex m_lock;
    CTreeMap<CString, CAudioParam*> m_params;
    CTreeMap<CString, RemapTarget> m_remaps;

    CSpinLock m_allocLock;
    CArray<CAudioParamAllocation*> m_allocBlocks;
    CAudioParamAllocation* m_freeAllocations = nullptr;
    // The audio thread's: bindings waiting for allocLock, newest first.
    CAudioParamAllocation* m_deferredBindings = nullptr;

    CSpinLock m_batchLock;
    CArray<CAudioParamPendingNotification>* m_pending = nullptr;
    CAudioParamBatchHook* m_hooks = nullptr;
    int32_t m_registryDepth = 0;
    int32_t m_paramDepth = 0;

    CArray<CSharedParam*> m_sharedParams;
    CArray<CAudioParamRegistryListener*> m_registries; // main thread
};

} // namespace zek
