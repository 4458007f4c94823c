// The audio-side gathering point of one instance's visualisation data. DSP modules register a source by name
// and post one record per statistics window on the audio thread; the collector counts who listens to each
// source (the instance's own user interface, and other instances' through the export slots), switches the
// source's enable parameter at the transitions between nobody and somebody listening, queues records for its
// own user interface (at most kQueueLimit per source, the oldest dropped), hands the records of chosen
// channel groups to its export slots, and writes the "viz-data" payload on request.
//
// Threads: the audio thread posts and runs updateListening; the request thread listens, unlistens and writes
// replies. The audio thread takes spin locks only (its own and one slot's), with one try each, never waits
// on the request thread, and allocates pool blocks only for records and export entries once its sources
// exist. A source's queue is made when the instance's own user interface first listens to it (nothing of it
// before: an instance whose editor never opens holds no queue), with a queue's worth of meter records
// reserved in the pool, released with the collector.
#pragma once

#include "CArray.h"
#include "CAudioVizSlotManager.h"
#include "CSpinLock.h"
#include "CString.h"
#include "CTreeMap.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zek
{

class CAudioVizCollector;
class CAudioVizCollectorLinks;
class CAudioVizData;
class CErrorRecord;
class COutputStream;

// A source: its handle is its address, stable for the collector's life.
struct CVizSource
{
    CAudioVizCollector* collector = nullptr;
    int32_t listenCount = 0;
    int32_t exportListenCount = 0;
    int32_t groupListenCount[8] = {};
    const CString* name = nullptr;
};

// The fields a meter module gives one CAudioVizDataMeter record: the header's channel, group index,
// sub-index (the module's element) and time (seconds, the middle of the frame), and the two values (level
// and peak; the correlation meter puts its correlation in both).
struct CAudioVizMeterValues
{
    int32_t channel = 0;
    int32_t groupIndex = 0;
    int32_t subIndex = 0;
    double time = 0.0;
    double value1 = 0.0;
    double value2 = 0.0;
};

class CAudioVizCollector
{
public:
    static constexpr int32_t kQueueLimit = 1024;
    static constexpr int32_t kGroupCount = 8;
    // Listen changes taken per block; more wait for the next block.
    static constexpr int32_t kMaxListenChanges = 64;
    // Bounds of the display rate that a request may set (updates per second).
    static constexpr double kMinUpdateRate = 1.0;
    static constexpr double kMaxUpdateRate = 144.0;

    // With exportSlots set the collector joins the module's slot table (made by the first such collector).
    CAudioVizCollector(CAudioVizCollectorLinks& links, bool exportSlots) noexcept;
    ~CAudioVizCollector();
    CAudioVizCollector(const CAudioVizCollector&) = delete;
    CAudioVizCollector& operator=(const CAudioVizCollector&) = delete;

    // --- modules
    // Finds or creates the source of a name; null when memory runs out. Its queue waits for a listener.
    CVizSource* getVizSource(const CString& name) noexcept;
    // Takes over the record's reference (see the class comment); a record of a group outside 0..7 or that
    // nobody wants is deleted.
    void postVizData(CVizSource* source, CAudioVizData* record) noexcept;
    // Makes a pooled CAudioVizDataMeter with reference count 1 from the values and posts it. False, with
    // nothing posted, without a source or when the pool is exhausted.
    bool postMeter(CVizSource* source, const CAudioVizMeterValues& values) noexcept;

    // --- the user interface (request thread)
    // The first listen of a source makes its queue.
    void listenSource(CVizSource* source) noexcept;
    void unlistenSource(CVizSource* source) noexcept;
    void listenExport(int32_t slot, const CString& name) noexcept;
    void unlistenExport(int32_t slot, const CString& name) noexcept;
    // The "viz-data" payload; rate is the display rate (clamped to 1..144, non-finite keeps the last).
    // namesChanged tells whether the slot names moved since the last reply.
    [[nodiscard]] CErrorRecord* writeVizData(COutputStream& out, double rate,
                                             bool* namesChanged = nullptr) noexcept;
    [[nodiscard]] CErrorRecord* writeExportSlotNames(COutputStream& out) noexcept;
    // The export-slot choice changed: the same as updateSlotNames.
    void exportSlotsChanged() noexcept { updateSlotNames(); }
    // Off the audio thread (at construction and whenever one of the parameters they come from changes):
    // reads each group's chosen slot, rebuilds the texts under which this instance's groups appear in the
    // slot list and hands them to the slot table, and hands the chosen slots to the audio thread together
    // with a reset request (under the environment's lock), so that the audio thread never reads a
    // parameter. When two groups choose one slot, the lower group, which owns it, names it.
    void updateSlotNames() noexcept;

    // --- the wrapper (audio thread)
    // Once per block: takes the own listen changes and the reset flag under the environment's lock, then
    // applies them and the export slots' changes. With nothing handed over, no slot owned and no claim
    // waiting there is nothing to do, and the lock is not taken. The audio thread only tries its locks: what
    // it finds held waits for the next block, a record for the next frame.
    void updateListening() noexcept
    {
        if (m_ownedCount != 0 || m_claimPending || m_resetRetry ||
            m_listenPending.load(std::memory_order_acquire))
            takeListening();
    }
    // Processing stopped: queued and exported data go (each lock only tried: held, that data stays until it
    // is taken or expires).
    void flushVizData() noexcept;
    // Teardown: every owned slot is released and the instance's slot names go.
    void dropLinks() noexcept;

    // --- inspection
    int32_t instanceNumber() const noexcept { return m_instanceNumber; }
    // Raised (audio thread) whenever a source's listen count goes from 0 to some or from some to 0, so
    // that an answer worked out from who listens holds while this is unchanged.
    uint32_t listenEpoch() const noexcept { return m_listenEpoch; }
    int32_t groupSlot(int32_t group) const noexcept { return m_groupSlot[group]; }
    bool claimPending() const noexcept { return m_claimPending; }
    CAudioVizSlotManager* slotTable() const noexcept { return m_slotTable; }
    // The lock of the own queues (tests hold it to see the audio thread go on without it).
    CSpinLock& queueLock() noexcept { return m_queueLock; }
    // Records waiting in the source's own queue.
    int32_t queuedRecords(CVizSource* source) noexcept;
    // Any thread, without a lock: a count that moves whenever a reply would carry something new (a record
    // queued for the own user interface, an export listening changed, a record exported to the slot table or
    // the slot names changed there). A request taken after reading it carries at least what it counts.
    uint32_t dataSequence() const noexcept
    {
        uint32_t n = m_dataSequence.load(std::memory_order_acquire);
        if (m_slotTable)
            n += m_slotTable->postCount() + m_slotTable->namesVersion();
        return n;
    }

private:
    struct SourceEntry
    {
        CVizSource source;
        // The enable parameter's handle (set once, off the audio thread) and the state the audio thread
        // gave it last (1 active); either side that sees both sets the parameter.
        std::atomic<void*> enableHandle{nullptr};
        std::atomic<int8_t> enabled{0};
        CAudioVizData** ring = nullptr; // kQueueLimit slots, null for a source no module registered
        int32_t first = 0;
        int32_t count = 0;
        SourceEntry* nextEntry = nullptr; // the list of every entry, newest first, walked without a lock
        CString name;                     // source.name points here
    };
    struct ListenChange
    {
        CVizSource* source;
        int32_t delta;
    };
    struct SlotCount
    {
        int32_t slot;
        int32_t count;
    };
    using SlotCounts = CArray<SlotCount, 4>;

    SourceEntry* entryOf(CVizSource* source) noexcept;
    void applyListenDelta(CVizSource& source, int32_t delta, int32_t group) noexcept;
    void resetExportSlots() noexcept;
    void takeListening() noexcept;
    int32_t chosenSlot(int32_t group) noexcept;
    void prepareEnable(SourceEntry& entry) noexcept;
    void dropQueue(SourceEntry& entry) noexcept;
    // The entry of the name, made when there is none. Any thread, the audio thread included: no lock.
    SourceEntry* findOrCreate(const CString& name) noexcept;
    // The entry of the name among the list's entries from `from` up to (not including) `end`.
    static SourceEntry* findIn(SourceEntry* from, SourceEntry* end, const CString& name) noexcept;
    // The source's queue and its reserve of records, unless it has them (off the audio thread).
    void makeQueue(SourceEntry* entry) noexcept;
    [[nodiscard]] CErrorRecord* writeExported(COutputStream& out) noexcept;

    CAudioVizCollectorLinks& m_links;
    CSpinLock m_queueLock;
    CSpinLock m_exportListenLock;
    std::recursive_mutex m_requestLock; // the request path only
    // Every source entry, newest first: entries join with one compare-and-swap at the head and leave only
    // with the collector.
    std::atomic<SourceEntry*> m_firstEntry{nullptr};
    // Meter records reserved in the pool, a queue's worth for each source with a queue (see findOrCreate).
    std::atomic<uint64_t> m_reservedRecords{0};
    // Under the environment's lock.
    CArray<ListenChange, kMaxListenChanges> m_pendingOwnListens;
    bool m_resetPending = true;
    // Written under the environment's lock: whether own listen changes or a reset wait for the audio thread
    // (read without the lock first).
    std::atomic<bool> m_listenPending{true};
    int32_t m_handedSlots[kGroupCount]; // the chosen slots that come with a reset request
    // Under m_exportListenLock / m_requestLock.
    CTreeMap<CString, SlotCounts>* m_exportListenDeltas = nullptr;
    CTreeMap<CString, SlotCounts> m_exportListens;
    // The request path's copies of the queues (kept, so that a reply sizes nothing in the steady state).
    CArray<CAudioVizData*, 64> m_taken;
    CArray<int32_t, 16> m_takenCounts;
    double m_updateRate = 30.0;
    // Raised (release) after each change that dataSequence counts; any thread.
    std::atomic<uint32_t> m_dataSequence{0};
    // The audio thread's.
    CAudioVizSlotManager* m_slotTable = nullptr;
    int32_t m_instanceNumber = 0;
    int32_t m_chosenSlots[kGroupCount]; // the last handed-over choice
    int32_t m_groupSlot[kGroupCount];
    CAudioVizExportSlot* m_ownedSlot[kGroupCount] = {};
    int32_t m_ownedCount = 0;
    bool m_claimPending = false;
    bool m_resetRetry = false; // a slot was found locked: the reset runs again at the next block
    uint32_t m_namesVersionSeenAudio = 0;
    uint32_t m_listenEpoch = 0; // the audio thread only
    uint32_t m_namesVersionSeenRequest = ~0u;
};

} // namespace zek
