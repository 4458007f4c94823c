#include "CAudioVizCollector.h"

#include "CAudioVizCollectorLinks.h"
#include "CAudioVizData.h"
#include "CAudioVizPayload.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "COutputStream.h"
#include "CRounding.h"

#include <cmath>
#include <new>

namespace zek
{

namespace
{

template<typename T>
T* makeCollectorPooled() noexcept
{
    void* block = poolAlloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}

template<typename T>
void freeCollectorPooled(T* object) noexcept
{
    if (object)
    {
        object->~T();
        poolFree(object);
    }
}

} // namespace

CAudioVizCollector::CAudioVizCollector(CAudioVizCollectorLinks& links, bool exportSlots) noexcept
    : m_links(links)
{
    for (int32_t g = 0; g < kGroupCount; ++g)
        m_groupSlot[g] = m_chosenSlots[g] = m_handedSlots[g] = -1;
    if (exportSlots)
        m_slotTable = CAudioVizSlotManager::acquire(m_instanceNumber);
    updateSlotNames();
}

CAudioVizCollector::~CAudioVizCollector()
{
    for (SourceEntry* e = m_firstEntry.load(std::memory_order_acquire); e;)
    {
        for (int32_t k = 0; k < e->count; ++k)
            CAudioVizData::release(e->ring[(e->first + k) % kQueueLimit]);
        poolFree(e->ring);
        SourceEntry* next = e->nextEntry;
        freeCollectorPooled(e);
        e = next;
    }
    poolRelease(sizeof(CAudioVizDataMeter), m_reservedRecords.load());
    freeCollectorPooled(m_exportListenDeltas);
}

// --- sources

CAudioVizCollector::SourceEntry* CAudioVizCollector::findIn(SourceEntry* from, SourceEntry* end,
                                                            const CString& name) noexcept
{
    for (SourceEntry* e = from; e && e != end; e = e->nextEntry)
        if (e->name == name)
            return e;
    return nullptr;
}

CAudioVizCollector::SourceEntry* CAudioVizCollector::findOrCreate(const CString& name) noexcept
{
    // Entries are never removed and join the list whole, so every thread reads it without a lock, and the
    // audio thread adds the entry of a name seen for the first time without waiting for anyone: a thread
    // whose swap at the head fails looks through the entries that joined meanwhile and takes the other
    // thread's entry of the same name, if one came, in place of its own. A name has one entry.
    SourceEntry* head = m_firstEntry.load(std::memory_order_acquire);
    if (SourceEntry* found = findIn(head, nullptr, name))
        return found;
    SourceEntry* made = makeCollectorPooled<SourceEntry>();
    if (made)
        made->name = name;
    if (!made || made->name != name) // out of memory for the name's copy
    {
        freeCollectorPooled(made);
        return nullptr;
    }
    made->source.collector = this;
    made->source.name = &made->name;
    made->nextEntry = head;
    while (!m_firstEntry.compare_exchange_weak(made->nextEntry, made, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
    {
        // made->nextEntry is now the newer head; the entries from it down to the head searched last are new.
        if (SourceEntry* found = findIn(made->nextEntry, head, name))
        {
            freeCollectorPooled(made);
            return found;
        }
        head = made->nextEntry;
    }
    return made;
}

void CAudioVizCollector::makeQueue(SourceEntry* entry) noexcept
{
    {
        CSpinLocker lock(m_queueLock);
        if (entry->ring)
            return;
    }
    // The queue is sized off every lock, so that the audio thread never spins behind a large allocation;
    // of two threads that size one at once, the second frees its own.
    auto* ring = static_cast<CAudioVizData**>(poolAlloc(sizeof(CAudioVizData*) * kQueueLimit));
    bool installed = false;
    if (ring)
    {
        CSpinLocker lock(m_queueLock);
        if (!entry->ring)
        {
            entry->ring = ring;
            installed = true;
        }
    }
    if (!installed)
        poolFree(ring);
    else if (poolReserve(sizeof(CAudioVizDataMeter), kQueueLimit))
    {
        // The audio thread makes a record for each post, and the queue holds up to kQueueLimit of them while
        // the user interface takes none: that many stay free in the pool, so that a queue filling up finds
        // its records there rather than sending the audio thread to the system allocator.
        m_reservedRecords.fetch_add(kQueueLimit);
    }
}

CVizSource* CAudioVizCollector::getVizSource(const CString& name) noexcept
{
    SourceEntry* entry = findOrCreate(name);
    if (!entry)
        return nullptr;
    prepareEnable(*entry);
    return &entry->source;
}

void CAudioVizCollector::prepareEnable(SourceEntry& entry) noexcept
{
    if (entry.enableHandle.load())
        return;
    void* handle = m_links.prepareSource(*entry.source.name);
    if (!handle)
        return;
    entry.enableHandle.store(handle);
    // A source that became active before it had a handle (listened to through an export slot first) is
    // switched on here; the audio thread switches every later transition itself.
    if (entry.enabled.load() != 0)
        m_links.setSourceEnabled(handle, *entry.source.name, true);
}

CAudioVizCollector::SourceEntry* CAudioVizCollector::entryOf(CVizSource* source) noexcept
{
    // The source is the entry's first member.
    return source && source->collector == this ? reinterpret_cast<SourceEntry*>(source) : nullptr;
}

void CAudioVizCollector::postVizData(CVizSource* source, CAudioVizData* record) noexcept
{
    if (!record)
        return;
    SourceEntry* entry = entryOf(source);
    const int32_t g = record->groupIndex;
    // A group outside the eight that index the export tables belongs to nobody.
    if (!entry || g < 0 || g >= kGroupCount)
    {
        CAudioVizData::release(record);
        return;
    }
    const int32_t total = source->listenCount;
    const int32_t exported = source->exportListenCount;
    const int32_t groupListens = source->groupListenCount[g];
    if (groupListens > 0 && m_ownedSlot[g])
    {
        CAudioVizData* toSlot = total == exported ? record : CAudioVizData::clone(*record);
        if (toSlot)
        {
            toSlot->exportSlot = m_groupSlot[g];
            toSlot->time = 0.0;
            m_slotTable->postData(m_groupSlot[g], *source->name, toSlot, groupListens, m_links.audioTime());
        }
        if (toSlot == record)
            return;
    }
    else if (total == exported)
    {
        CAudioVizData::release(record);
        return;
    }
    CAudioVizData* dropped = nullptr;
    {
        // While the request thread holds the queue this frame's record goes; the next frame posts anew.
        CSpinTryLocker lock(m_queueLock);
        if (!lock.owns() || !entry->ring)
            dropped = record;
        else
        {
            if (entry->count == kQueueLimit)
            {
                dropped = entry->ring[entry->first];
                entry->first = (entry->first + 1) % kQueueLimit;
                --entry->count;
            }
            record->exportSlot = -1;
            entry->ring[(entry->first + entry->count) % kQueueLimit] = record;
            ++entry->count;
        }
    }
    if (dropped != record)
        m_dataSequence.fetch_add(1, std::memory_order_release);
    CAudioVizData::release(dropped);
}

int32_t CAudioVizCollector::queuedRecords(CVizSource* source) noexcept
{
    SourceEntry* entry = entryOf(source);
    if (!entry)
        return 0;
    CSpinLocker lock(m_queueLock);
    return entry->count;
}

void CAudioVizCollector::dropQueue(SourceEntry& entry) noexcept
{
    int32_t first = 0, count = 0;
    CAudioVizData** ring = nullptr;
    {
        // While the request thread holds the queue its records stay: it takes them, or the queue's limit
        // drops them as new ones come. The ring itself is read under the lock too: an editor opening makes
        // it under this lock while processing stops.
        CSpinTryLocker lock(m_queueLock);
        if (!lock.owns() || !entry.ring)
            return;
        ring = entry.ring;
        first = entry.first;
        count = entry.count;
        entry.count = 0;
    }
    // Only this (the audio) thread writes the ring, so the slots stay as they were until its next post.
    for (int32_t k = 0; k < count; ++k)
        CAudioVizData::release(ring[(first + k) % kQueueLimit]);
}

// --- listening

void CAudioVizCollector::listenSource(CVizSource* source) noexcept
{
    SourceEntry* entry = entryOf(source);
    if (!entry)
        return;
    // The queue is made for the first listener, before the audio thread learns of it.
    makeQueue(entry);
    CSpinLocker lock(m_links.envLock());
    m_listenPending.store(true, std::memory_order_release);
    for (ListenChange& c : m_pendingOwnListens)
        if (c.source == source)
        {
            ++c.delta;
            return;
        }
    m_pendingOwnListens.add({source, 1});
}

void CAudioVizCollector::unlistenSource(CVizSource* source) noexcept
{
    if (!entryOf(source))
        return;
    CSpinLocker lock(m_links.envLock());
    m_listenPending.store(true, std::memory_order_release);
    for (ListenChange& c : m_pendingOwnListens)
        if (c.source == source)
        {
            --c.delta;
            return;
        }
    m_pendingOwnListens.add({source, -1});
}

void CAudioVizCollector::listenExport(int32_t slot, const CString& name) noexcept
{
    if (slot < 0 || slot >= CAudioVizSlotManager::kSlotCount)
        return;
    if (m_slotTable)
        m_slotTable->addListen(slot, name);
    // A map made before the lock, kept when none exists yet; freed after it otherwise.
    auto* fresh = makeCollectorPooled<CTreeMap<CString, SlotCounts>>();
    {
        CSpinLocker lock(m_exportListenLock);
        if (!m_exportListenDeltas)
            std::swap(m_exportListenDeltas, fresh);
        if (m_exportListenDeltas)
            if (auto* node = m_exportListenDeltas->findOrInsert(name))
            {
                bool found = false;
                for (SlotCount& c : node->value)
                    if (c.slot == slot)
                    {
                        ++c.count;
                        found = true;
                    }
                if (!found)
                    node->value.add({slot, 1});
            }
    }
    m_dataSequence.fetch_add(1, std::memory_order_release);
    freeCollectorPooled(fresh);
}

void CAudioVizCollector::unlistenExport(int32_t slot, const CString& name) noexcept
{
    if (slot < 0 || slot >= CAudioVizSlotManager::kSlotCount)
        return;
    if (m_slotTable)
        m_slotTable->removeListen(slot, name);
    auto* fresh = makeCollectorPooled<CTreeMap<CString, SlotCounts>>();
    {
        CSpinLocker lock(m_exportListenLock);
        if (!m_exportListenDeltas)
            std::swap(m_exportListenDeltas, fresh);
        if (m_exportListenDeltas)
            if (auto* node = m_exportListenDeltas->findOrInsert(name))
            {
                bool found = false;
                for (SlotCount& c : node->value)
                    if (c.slot == slot)
                    {
                        --c.count;
                        found = true;
                    }
                if (!found)
                    node->value.add({slot, -1});
            }
    }
    m_dataSequence.fetch_add(1, std::memory_order_release);
    freeCollectorPooled(fresh);
}

void CAudioVizCollector::applyListenDelta(CVizSource& source, int32_t delta, int32_t group) noexcept
{
    if (delta == 0)
        return;
    const int32_t old = source.listenCount;
    const bool becomesActive = delta >= 1 && old == 0;
    const bool becomesInactive = old != 0 && old + delta == 0;
    source.listenCount += delta;
    if (group >= 0 && group < kGroupCount)
    {
        source.exportListenCount += delta;
        source.groupListenCount[group] += delta;
    }
    if (source.listenCount < 0)
        source.listenCount = 0;
    if ((old > 0) != (source.listenCount > 0))
        ++m_listenEpoch;
    if (!becomesActive && !becomesInactive)
        return;
    SourceEntry* entry = entryOf(&source);
    if (!entry)
        return;
    if (becomesInactive)
        dropQueue(*entry);
    entry->enabled.store(becomesActive ? 1 : 0);
    if (void* handle = entry->enableHandle.load())
        m_links.setSourceEnabled(handle, *source.name, becomesActive);
}

int32_t CAudioVizCollector::chosenSlot(int32_t group) noexcept
{
    // 0 is no slot, 1..48 are slots 0..47; anything else (non-finite included) names no slot either.
    const double value = m_links.exportSlotValue(group);
    if (!std::isfinite(value))
        return -1;
    const int32_t rounded = roundToI32(value, 0);
    return rounded >= 1 && rounded <= CAudioVizSlotManager::kSlotCount ? rounded - 1 : -1;
}

void CAudioVizCollector::resetExportSlots() noexcept
{
    const int32_t* chosen = m_chosenSlots;
    m_claimPending = false;
    for (int32_t g = 0; g < kGroupCount; ++g)
    {
        const int32_t old = m_groupSlot[g];
        const int32_t now = chosen[g];
        if (now == old && (m_ownedSlot[g] || old == -1))
            continue;
        // A slot whose lock another thread holds is released or claimed at the next block.
        bool busy = false;
        if (CAudioVizExportSlot* owned = m_ownedSlot[g])
        {
            // The slot's listen counts are read while it is still owned; a release that finds the slot
            // locked gives them back.
            for (auto& node : owned->listenCounts)
                if (SourceEntry* e = findOrCreate(node.key))
                    applyListenDelta(e->source, -node.value, g);
            m_slotTable->releaseSlot(old, m_instanceNumber, &busy);
            if (busy)
            {
                for (auto& node : owned->listenCounts)
                    if (SourceEntry* e = findOrCreate(node.key))
                        applyListenDelta(e->source, node.value, g);
                m_resetRetry = true;
                continue;
            }
            --m_ownedCount;
            m_ownedSlot[g] = nullptr;
        }
        m_groupSlot[g] = now;
        if (now == -1)
            continue;
        CAudioVizExportSlot* claimed = m_slotTable->claimSlot(now, m_instanceNumber, &busy);
        if (busy)
            m_resetRetry = true;
        if (!claimed)
        {
            m_claimPending = true;
            continue;
        }
        m_ownedSlot[g] = claimed;
        ++m_ownedCount;
        for (auto& node : claimed->listenCounts)
            if (SourceEntry* e = findOrCreate(node.key))
                applyListenDelta(e->source, node.value, g);
    }
}

void CAudioVizCollector::takeListening() noexcept
{
    ListenChange changes[kMaxListenChanges];
    int32_t changeCount = 0;
    bool force = m_resetRetry;
    m_resetRetry = false;
    {
        // Only tried: while another thread holds the environment's lock everything here waits for the next
        // block (the pending flag stays set).
        CSpinTryLocker lock(m_links.envLock());
        if (!lock.owns())
        {
            m_resetRetry = force;
            return;
        }
        changeCount =
            m_pendingOwnListens.count() < kMaxListenChanges ? m_pendingOwnListens.count() : kMaxListenChanges;
        for (int32_t i = 0; i < changeCount; ++i)
            changes[i] = m_pendingOwnListens[i];
        for (int32_t i = changeCount; i < m_pendingOwnListens.count(); ++i)
            m_pendingOwnListens[i - changeCount] = m_pendingOwnListens[i];
        m_pendingOwnListens.setCount(m_pendingOwnListens.count() - changeCount);
        if (m_slotTable)
        {
            force = force || m_resetPending;
            m_resetPending = false;
            if (force)
                for (int32_t g = 0; g < kGroupCount; ++g)
                    m_chosenSlots[g] = m_handedSlots[g];
        }
        // The reset request is taken (without a slot table it has nothing to reset); what is left over is
        // taken at the next block.
        m_listenPending.store(m_pendingOwnListens.count() > 0, std::memory_order_relaxed);
    }
    if (m_slotTable)
    {
        if (m_claimPending)
        {
            const uint32_t version = m_slotTable->namesVersion();
            if (version != m_namesVersionSeenAudio)
                force = true;
            m_namesVersionSeenAudio = version;
        }
        if (force)
            resetExportSlots();
        const double now = m_links.audioTime();
        for (int32_t g = 0; g < kGroupCount; ++g)
        {
            CAudioVizExportSlot* owned = m_ownedSlot[g];
            if (!owned)
                continue;
            const int32_t slot = m_groupSlot[g];
            m_slotTable->pruneData(slot, now);
            CVizListenMap* pending = m_slotTable->takePendingListens(slot);
            if (!pending)
                continue;
            for (auto& change : *pending)
            {
                if (auto* count = owned->listenCounts.findOrInsert(change.key))
                    if ((count->value += change.value) == 0)
                        owned->listenCounts.eraseNode(count);
                SourceEntry* e = findOrCreate(change.key);
                if (!e)
                    continue;
                applyListenDelta(e->source, change.value, g);
                if (e->source.exportListenCount == 0)
                    m_slotTable->dropName(slot, change.key);
            }
            freeCollectorPooled(pending);
        }
    }
    for (int32_t i = 0; i < changeCount; ++i)
        applyListenDelta(*changes[i].source, changes[i].delta, -1);
}

void CAudioVizCollector::updateSlotNames() noexcept
{
    if (!m_slotTable)
        return;
    int32_t chosen[kGroupCount];
    for (int32_t g = 0; g < kGroupCount; ++g)
        chosen[g] = chosenSlot(g);
    {
        CSpinLocker lock(m_links.envLock());
        for (int32_t g = 0; g < kGroupCount; ++g)
            m_handedSlots[g] = chosen[g];
        m_resetPending = true;
        m_listenPending.store(true, std::memory_order_release);
    }
    CString instance = m_links.instanceName();
    if (instance.isEmpty())
        instance = m_links.hostTrackName().replaceChar('`', '\'');
    CTreeMap<int32_t, CString> names;
    for (int32_t g = 0; g < kGroupCount; ++g)
    {
        const int32_t slot = chosen[g];
        bool inserted = false;
        auto* node = slot >= 0 ? names.findOrInsert(slot, &inserted) : nullptr;
        if (!node || !inserted)
            continue;
        auto option = [&](int32_t k)
        {
            const double v = m_links.exportOptionValue(k, g);
            return CString::fromInt(std::isfinite(v) ? roundToI32(v, 0) : 0);
        };
        CString text = CString::fromInt(slot + 1);
        text.append(": ");
        text.append(instance);
        text.append(" (");
        text.append(m_links.groupName(g));
        text.append(")`opt1=");
        text.append(option(1));
        text.append("`opt2=");
        text.append(option(2));
        node->value = text;
    }
    m_slotTable->setSlotNames(names, m_instanceNumber);
}

// --- requests

CErrorRecord* CAudioVizCollector::writeVizData(COutputStream& out, double rate, bool* namesChanged) noexcept
{
    if (namesChanged)
        *namesChanged = false;
    if (std::isfinite(rate))
        m_updateRate = rate < kMinUpdateRate ? kMinUpdateRate : rate > kMaxUpdateRate ? kMaxUpdateRate : rate;
    double chunkTime = 0.0;
    {
        CSpinLocker lock(m_links.envLock());
        chunkTime = m_links.chunkTimeLocked();
        m_links.setRequestedUpdateRateLocked(m_updateRate);
    }
    // Room for every queued record is made before the queue lock, which the audio thread shares.
    // Sources registered meanwhile are put before this head and wait for the next request.
    SourceEntry* const head = m_firstEntry.load(std::memory_order_acquire);
    int32_t entries = 0;
    for (SourceEntry* e = head; e; e = e->nextEntry)
        ++entries;
    m_taken.clear();
    m_takenCounts.clear();
    if (!m_taken.reserve(entries * kQueueLimit) || !m_takenCounts.reserve(entries))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioVizCollector_writeVizData_NoMemory Out of memory taking the "
                         "visualisation queues.");
    int32_t walked = 0;
    for (SourceEntry* e = head; e && walked < entries; e = e->nextEntry, ++walked)
    {
        CSpinLocker lock(m_queueLock);
        m_takenCounts.add(e->count);
        for (int32_t k = 0; k < e->count; ++k)
            m_taken.add(e->ring[(e->first + k) % kQueueLimit]);
        e->count = 0;
    }

    CErrorRecord* err = out.write(&chunkTime, 8);
    int32_t at = 0;
    walked = 0;
    for (SourceEntry* e = head; !err && e && walked < m_takenCounts.count(); e = e->nextEntry, ++walked)
    {
        const int32_t count = m_takenCounts[walked];
        err = writeVizSourceBlock(out, *e->source.name, m_taken.data() + at, count);
        at += count;
    }
    bool changed = false;
    if (!err && m_slotTable)
    {
        std::lock_guard<std::recursive_mutex> guard(m_requestLock);
        const uint32_t version = m_slotTable->namesVersion();
        changed = version != m_namesVersionSeenRequest;
        m_namesVersionSeenRequest = version;
        err = writeExported(out);
    }
    else if (!err)
    {
        // Without a slot table the changes are only recorded.
        std::lock_guard<std::recursive_mutex> guard(m_requestLock);
        CTreeMap<CString, SlotCounts>* deltas = nullptr;
        {
            CSpinLocker lock(m_exportListenLock);
            std::swap(deltas, m_exportListenDeltas);
        }
        freeCollectorPooled(deltas);
    }
    if (!err)
        err = writeVizPayloadEnd(out);
    for (CAudioVizData* record : m_taken)
        CAudioVizData::release(record);
    m_taken.clear();
    if (err)
        return makeError(err, ZEK_HERE, CString::empty, CString::empty);
    if (namesChanged)
        *namesChanged = changed;
    return nullptr;
}

CErrorRecord* CAudioVizCollector::writeExported(COutputStream& out) noexcept
{
    CTreeMap<CString, SlotCounts>* deltas = nullptr;
    {
        CSpinLocker lock(m_exportListenLock);
        std::swap(deltas, m_exportListenDeltas);
    }
    if (deltas)
    {
        for (auto& change : *deltas)
            for (const SlotCount& d : change.value)
            {
                if (d.count == 0)
                    continue;
                auto* node = m_exportListens.findOrInsert(change.key);
                if (!node)
                    continue;
                SlotCounts& list = node->value;
                int32_t found = -1;
                for (int32_t i = 0; i < list.count(); ++i)
                    if (list[i].slot == d.slot)
                        found = i;
                if (found >= 0)
                {
                    if ((list[found].count += d.count) <= 0)
                        list.removeAt(found);
                }
                else if (d.count > 0)
                    list.add({d.slot, d.count});
                if (list.isEmpty())
                    m_exportListens.eraseNode(node);
            }
        freeCollectorPooled(deltas);
    }
    for (auto& listened : m_exportListens)
    {
        CArray<CVizCollectedRecord, 16> taken;
        for (const SlotCount& s : listened.value)
            m_slotTable->collectData(s.slot, listened.key, m_instanceNumber, taken);
        bool failed = false;
        for (const CVizCollectedRecord& t : taken)
        {
            const CAudioVizData* one = t.record;
            if (!failed)
                if (CErrorRecord* err = writeVizSourceBlock(out, listened.key, &one, 1))
                {
                    // Only this name's exported records end here; the reply goes on.
                    freeError(err);
                    failed = true;
                }
            m_slotTable->releaseCollected(t);
        }
    }
    return nullptr;
}

CErrorRecord* CAudioVizCollector::writeExportSlotNames(COutputStream& out) noexcept
{
    if (!m_slotTable)
    {
        const int32_t none = 0;
        return out.write(&none, 4);
    }
    return m_slotTable->writeSlotNames(out);
}

// --- stop and teardown

void CAudioVizCollector::flushVizData() noexcept
{
    for (SourceEntry* e = m_firstEntry.load(std::memory_order_acquire); e; e = e->nextEntry)
        dropQueue(*e);
    if (!m_slotTable)
        return;
    for (int32_t g = 0; g < kGroupCount; ++g)
        if (m_ownedSlot[g])
            (void)m_slotTable->dropData(m_groupSlot[g]);
}

void CAudioVizCollector::dropLinks() noexcept
{
    if (!m_slotTable)
        return;
    for (int32_t g = 0; g < kGroupCount; ++g)
        if (m_ownedSlot[g])
        {
            m_slotTable->releaseSlot(m_groupSlot[g], m_instanceNumber);
            m_ownedSlot[g] = nullptr;
        }
    m_ownedCount = 0;
    // No departed instance's name stays in the slot list.
    const CTreeMap<int32_t, CString> none;
    m_slotTable->setSlotNames(none, m_instanceNumber);
}

// --- the meters' records

bool CAudioVizCollector::postMeter(CVizSource* source, const CAudioVizMeterValues& v) noexcept
{
    if (!source)
        return false;
    auto* record = new CAudioVizDataMeter();
    if (!record)
        return false;
    record->channel = v.channel;
    record->groupIndex = v.groupIndex;
    record->subIndex = v.subIndex;
    record->time = v.time;
    record->value1 = v.value1;
    record->value2 = v.value2;
    postVizData(source, record);
    return true;
}

} // namespace zek
