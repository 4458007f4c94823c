// The export slots through which instances of the plug-in in one process share visualisation data: an
// instance exports a channel group's records into one of 48 slots, and the user interface of any instance
// can listen to a slot. One table per loaded module, shared by every instance's visualisation collector
// (its only user), created by the first collector that has an export-slot parameter and destroyed by an
// exit handler at unload.
//
// Locks: the owner's audio thread posts, prunes and takes listen changes, so every lock here is a spin lock
// held for a short list or map edit only; records and entries are released after the lock is left. The
// audio thread only tries them: what it finds locked waits for its next block, or its record for the next
// frame (see each operation). No operation holds two slot locks, and the table lock is never taken under a
// slot lock. An index outside
// 0..47 names no slot: the operations do nothing (claimSlot gives null).
#pragma once

#include "CArray.h"
#include "CSpinLock.h"
#include "CString.h"
#include "CTreeMap.h"

#include <atomic>
#include <cstdint>

namespace zek
{

class CAudioVizData;
class CErrorRecord;
class COutputStream;

// One exported record with the instances that have taken it. Pooled.
struct CAudioVizExportEntry
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    double postTime = 0.0;
    CAudioVizData* record = nullptr; // the entry holds one reference
    CArray<int32_t, 16> delivered;
    int32_t expected = 0;
    CAudioVizExportEntry* prev = nullptr;
    CAudioVizExportEntry* next = nullptr;
};

// A source's exported entries, oldest at the head.
struct CAudioVizEntryList
{
    CAudioVizExportEntry* head = nullptr;
    CAudioVizExportEntry* tail = nullptr;
};

using CVizDataMap = CTreeMap<CString, CAudioVizEntryList>;
using CVizListenMap = CTreeMap<CString, int32_t>;

// One instance's wish to show a name on a slot; the first of a slot's list is shown.
struct CAudioVizExportSlotName
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    int32_t instance = 0;
    CString text;
    CAudioVizExportSlotName* next = nullptr;
};

struct CAudioVizExportSlot
{
    CAudioVizExportSlot() noexcept = default;
    ~CAudioVizExportSlot();
    CAudioVizExportSlot(const CAudioVizExportSlot&) = delete;
    CAudioVizExportSlot& operator=(const CAudioVizExportSlot&) = delete;

    CSpinLock dataLock;   // ownerInstance, data, the entries and their records' counts
    CSpinLock listenLock; // pendingListens
    CVizListenMap* pendingListens = nullptr;
    CVizListenMap listenCounts; // the owner's audio thread only
    int32_t ownerInstance = -1;
    CAudioVizExportSlotName* names = nullptr; // under the table lock
    CVizDataMap* data = nullptr;
};

// A record taken by collectData with the slot it came from; the taker holds one reference.
struct CVizCollectedRecord
{
    CAudioVizData* record;
    int32_t slot;
};

class CAudioVizSlotManager
{
public:
    static constexpr int32_t kSlotCount = 48;
    // Exported entries older than this (seconds of the exporter's time) are pruned.
    static constexpr double kEntryLifetime = 0.75;

    // --- the module's table
    // Creates the table on first use and hands out the next instance number (1, 2, ...; never reused).
    // Null, with no number, without memory. Off the audio thread.
    static CAudioVizSlotManager* acquire(int32_t& instanceNumber) noexcept;
    // The table, or null before the first acquire.
    static CAudioVizSlotManager* global() noexcept;
    // The exit handler: destroys the table (no collector may be left).
    static void destroyGlobal() noexcept;

    // A table of its own (tests); free it with destroy.
    static CAudioVizSlotManager* create() noexcept;
    static void destroy(CAudioVizSlotManager* table) noexcept;

    CAudioVizSlotManager() noexcept = default;
    ~CAudioVizSlotManager();
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    // --- slot operations
    // The slot, now owned by instance, when it was free; null otherwise. With busy given (the audio thread)
    // the slot's lock is only tried: found held, it sets *busy and claims nothing.
    CAudioVizExportSlot* claimSlot(int32_t slot, int32_t instance, bool* busy = nullptr) noexcept;
    // The owner frees the slot: its data goes (released after the lock) and its first name record of the
    // instance, moving namesVersion when that record was shown. Anyone else changes nothing. With busy
    // given, the locks are only tried: a held slot sets *busy and nothing changes; a held table leaves the
    // name record to the instance's next setSlotNames.
    void releaseSlot(int32_t slot, int32_t instance, bool* busy = nullptr) noexcept;
    // Audio thread. Appends an entry at the tail of the name's list; the caller's reference passes to it
    // (released at once when the slot is out of range, memory runs out, or another thread holds the slot).
    void postData(int32_t slot, const CString& name, CAudioVizData* record, int32_t expected,
                  double time) noexcept;
    // Audio thread. Removes, oldest first, every entry posted before now - kEntryLifetime (nothing while
    // another thread holds the slot).
    void pruneData(int32_t slot, double now) noexcept;
    // +1 / -1 on the name's pending listen change; a change that reaches 0 goes.
    void addListen(int32_t slot, const CString& name) noexcept;
    void removeListen(int32_t slot, const CString& name) noexcept;
    // Audio thread. Detaches the pending listen changes (null when none, or while another thread holds the
    // list); the caller frees the map.
    CVizListenMap* takePendingListens(int32_t slot) noexcept;
    // Detaches the data; the caller releases it with releaseData.
    CVizDataMap* takeData(int32_t slot) noexcept;
    // Audio thread. Removes a name's list from the slot's data (its entries are released): nobody listens to
    // it any more. While another thread holds the slot the entries stay until they expire.
    void dropName(int32_t slot, const CString& name) noexcept;
    // Audio thread (the instance's processing stops). Drops the slot's data with its entries, trying the
    // slot's lock once: false while another thread holds it, the entries then staying until they expire.
    bool dropData(int32_t slot) noexcept;
    // Releases the entries of a detached data map and frees it.
    void releaseData(int32_t slot, CVizDataMap* data) noexcept;
    // Adds the name's entries not yet taken by instance to out, newest first, each with a reference for the
    // caller; an entry taken by all it expected goes. Stops at the first entry the instance took before.
    void collectData(int32_t slot, const CString& name, int32_t instance,
                     CArray<CVizCollectedRecord, 16>& out) noexcept;
    // Drops a reference that collectData handed out.
    void releaseCollected(const CVizCollectedRecord& taken) noexcept;
    // The slots instance has chosen, with the text it wants shown on each (key: slot index).
    void setSlotNames(const CTreeMap<int32_t, CString>& names, int32_t instance) noexcept;
    // The "export-slot-names" body: the count of named slots, then index and shown text for each.
    [[nodiscard]] CErrorRecord* writeSlotNames(COutputStream& out) noexcept;
    uint32_t namesVersion() const noexcept;
    // Records exported so far (any thread, without a lock): moves with each one posted.
    uint32_t postCount() const noexcept { return m_postCount.load(std::memory_order_acquire); }

    // The slot (tests and the collector's claim), or null outside 0..47.
    CAudioVizExportSlot* slot(int32_t index) noexcept;
    // The lock of the names (tests hold it to see the audio thread go on without it).
    CSpinLock& tableLock() noexcept { return m_tableLock; }

private:
    // Unlinks the first name record of instance; returns whether one was removed and whether it was shown.
    static bool removeName(CAudioVizExportSlot& slot, int32_t instance, bool& wasFirst) noexcept;

    CSpinLock m_tableLock;                   // every slot's names and namesVersion
    std::atomic<uint32_t> m_namesVersion{0}; // written under m_tableLock, read without it
    std::atomic<uint32_t> m_postCount{0};    // raised after each posted record
    int32_t m_instanceCounter = 0;
    CAudioVizExportSlot m_slots[kSlotCount];
};

// The exit handler registered at module start-up.
void exitVizSlotManager() noexcept;

} // namespace zek
