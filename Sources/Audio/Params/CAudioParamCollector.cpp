#include "CAudioParamCollector.h"

#include "CAudioEnv.h"
#include "CAudioParamRegistryListener.h"

#include "CAudioExtParamHostBridge.h"
#include "CConsole.h"
#include "CMainLoop.h"

#include <cstdint>
#include <new>

namespace zek
{

namespace
{
// Stands in for the environment's lock while a collector has none (never initialised).
CSpinLock& fallbackLock() noexcept
{
    static CSpinLock lock;
    return lock;
}

// The change that a slot makes with value: its element (the element's further components as in values), or
// its whole group as exactly that element. element receives the element's values. False when the layout
// does not allow it (none, items, or elements larger than a record holds inline).
bool makeSlotChange(const CAudioParamAudioSlot& slot, const CAudioParamStorage& values, double value,
                    double (&element)[CAudioParamQueuedChange::kInlineValues],
                    CAudioParamChange& change) noexcept
{
    if (!values.hasLayout())
        return false;
    const CAudioParamLayout& layout = values.layout();
    if (layout.holdsItems() || layout.elementSize > CAudioParamQueuedChange::kInlineValues)
        return false;
    for (int32_t c = 0; c < layout.elementSize; ++c)
        element[c] = values.getValue(slot.group, slot.element, c);
    element[0] = value;
    change.group = slot.group;
    change.first = slot.mode == CAudioParamAudioSlot::kWholeGroup ? 0 : slot.element;
    change.count = 1;
    change.toEnd = slot.mode == CAudioParamAudioSlot::kWholeGroup ? 1 : 0;
    change.source = slot.source;
    change.layout = layout;
    change.values = element;
    return true;
}
// The change that sets a slot's element in its parameter's audio copy (false without a parameter or when
// the element does not fit a record's inline values).
bool makeAudioSlotChange(const CAudioParamAudioSlot& slot, double value,
                         double (&element)[CAudioParamQueuedChange::kInlineValues],
                         CAudioParamChange& change) noexcept
{
    return slot.param && makeSlotChange(slot, slot.param->audioValues, value, element, change);
}
} // namespace

CAudioParamCollector::~CAudioParamCollector()
{
    if (m_timer)
        CMainLoop::removeTimer(m_timer);
    // Owners of slots that outlive the collector (a later sibling in the tree) must not come back here.
    while (CAudioParamAudioSlot* slot = m_slots)
    {
        m_slots = slot->nextSlot;
        slot->nextSlot = nullptr;
        slot->param = nullptr;
        slot->reports = false;
    }
    while (CAudioParamBatchHook* hook = m_hooks)
    {
        m_hooks = hook->m_next;
        hook->m_next = nullptr;
        hook->m_collector = nullptr;
        hook->m_requested = false;
    }
    for (int i = m_sharedParams.count() - 1; i >= 0; --i)
        destroySharedParam(m_sharedParams[i]);
    m_sharedParams.setCount(0);
    delete m_pending;
    m_pending = nullptr;
    m_queue.clear();
    m_returned.clear();
    m_audioHeld.clear();
    // Bindings still waiting for the lock go with the collector (their processes went before it).
    while (CAudioParamAllocation* a = m_deferredBindings)
    {
        m_deferredBindings = a->nextDeferred;
        if (a->fromPool)
            poolFree(a);
    }
    for (auto& node : m_params)
        delete node.value;
    m_params.clear();
    for (int i = 0; i < m_allocBlocks.count(); ++i)
        poolFree(m_allocBlocks[i]);
}

CErrorRecord* CAudioParamCollector::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectByAttr(m_env, "env", true))
        return wrapError(err, ZEK_HERE, getFullName());
    m_mainThread = std::this_thread::get_id();
    m_started = false;
    m_paramDepth = 0;
    m_registryDepth = 0;
    if (!m_timer && m_replayHolds == 0)
        CMainLoop::addTimer(kReplayIntervalMs, &CAudioParamCollector::onReplayTimer, this, m_timer);
    return nullptr;
}

void CAudioParamCollector::initDetached(CAudioEnv* env) noexcept
{
    m_env = env;
    m_detached = true;
    m_mainThread = std::this_thread::get_id();
    m_started = false;
    m_paramDepth = 0;
    m_registryDepth = 0;
}

bool CAudioParamCollector::takeParamList(CArray<CAudioParam*>& out) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    out.clear();
    if (!out.reserve(m_params.count()))
        return false;
    for (auto& node : m_params)
        if (node.value)
            (void)out.add(node.value); // room reserved above
    return true;
}

void CAudioParamCollector::copyValuesFrom(CAudioParamCollector& source) noexcept
{
    // The map's lock is the last of every order: the list is taken under it, and the parameters' guards and
    // the source collector's lock are taken without it.
    CArray<CAudioParam*> params;
    if (!takeParamList(params))
        return;
    CBuffer<uint8_t> data;
    for (CAudioParam* param : params)
    {
        CAudioParam* from = source.findParam(param->fullName());
        if (!from)
            continue;
        // A parameter that only a binding made here (no definition of its own yet) takes the source's.
        if (!param->info() && from->info())
            param->setDefinition(from->info(), nullptr, nullptr);
        from->save(data, nullptr, -1);
        if (CErrorRecord* err = param->load(data, nullptr, false, nullptr, -1, 0, true))
            freeError(err);
    }
}

bool CAudioParamCollector::isMainThread() const noexcept
{
    // A plain comparison: the audio thread asks too, and the main loop's own test takes a mutex.
    return std::this_thread::get_id() == m_mainThread;
}

CSpinLock& CAudioParamCollector::queueLock() noexcept
{
    return m_env ? m_env->lock : fallbackLock();
}

// --- parameters

CAudioParam* CAudioParamCollector::acquireParam(const CString& fullName) noexcept
{
    CAudioParam* param = nullptr;
    bool offer = false;
    {
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        bool inserted = false;
        auto* node = m_params.findOrInsert(fullName, &inserted);
        if (!node)
            return nullptr;
        if (inserted)
        {
            node->value = new CAudioParam();
            if (!node->value)
            {
                m_params.eraseNode(node);
                return nullptr;
            }
            node->value->bind(this, &node->key);
            offer = m_started;
        }
        param = node->value;
    }
    // The registries (their mutexes, the parameter's guard) hear of it without the map's lock held.
    if (offer)
        offerToRegistries(param->fullName(), param);
    return param;
}

CAudioParam* CAudioParamCollector::findParam(const CString& fullName) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    CAudioParam* const* p = m_params.findValue(fullName);
    return p ? *p : nullptr;
}

CAudioParam* CAudioParamCollector::acquireParamRemapped(const CString& fullName) noexcept
{
    CString target;
    {
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        target = remapTargetLocked(fullName);
    }
    return acquireParam(target);
}

CString CAudioParamCollector::remapTargetLocked(const CString& fullName) noexcept
{
    const CString* current = &fullName;
    const CString* seen[kMaxRemapSteps];
    int steps = 0;
    seen[steps++] = current;
    for (;;)
    {
        const RemapTarget* next = m_remaps.findValue(*current);
        if (!next)
            break;
        bool repeated = steps >= kMaxRemapSteps;
        for (int i = 0; i < steps && !repeated; ++i)
            repeated = *seen[i] == next->target;
        if (repeated)
        {
            // A cycle in the remapping data would never end: stop at the name reached.
            CConsole::printLine("Parameter remapping of '%s' runs in a cycle at '%s'.",
                                fullName.toNarrow().narrowText(), next->target.toNarrow().narrowText());
            break;
        }
        current = &next->target;
        seen[steps++] = current;
    }
    return *current;
}

bool CAudioParamCollector::isParamRemapped(const CString& fullName) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    const RemapTarget* next = m_remaps.findValue(fullName);
    return next && !(next->target == fullName);
}

void CAudioParamCollector::addRemap(const CString& from, const CString& to) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    auto* node = m_remaps.findOrInsert(from);
    if (!node)
        return;
    node->value.target = to;
    ++node->value.uses;
}

void CAudioParamCollector::removeRemap(const CString& from) noexcept
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    auto* node = m_remaps.find(from);
    if (node && --node->value.uses <= 0)
        m_remaps.eraseNode(node);
}

// --- main -> audio

bool CAudioParamCollector::mergesQueuedChanges(int32_t count) noexcept
{
    // While the audio thread takes the queue at every block, each change reaches it in order; once it has
    // left this many untaken (a host that stays active without calling process), a newer change of a
    // parameter supersedes the queued one, as while the host is not processing, and the queue stays bounded.
    constexpr int32_t kMergeUntakenAfter = 1024;
    m_untaken = count < kMergeUntakenAfter - m_untaken ? m_untaken + count : kMergeUntakenAfter;
    return !(m_env && m_env->active) || m_untaken >= kMergeUntakenAfter;
}

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change,
                                       bool immediate) noexcept
{
    if (!param)
        return;
    if (immediate && !isMainThread())
    {
        applyAudioChange(param->audioValues, param->allocHead, change);
        ++param->audioWrites;
        return;
    }
    // In a block run on this thread (marked real-time: a host or a test that processes on the main thread),
    // a change of values a record holds inline takes one of the spares, as a report does.
    CAudioParamQueuedChange* record = nullptr;
    if (poolInRealtime() && !change.layout.holdsItems() &&
        int64_t(change.count) * change.layout.elementSize <= CAudioParamQueuedChange::kInlineValues)
        record = makeAudioRecord(param, change);
    if (!record)
        record = new CAudioParamQueuedChange(param, change);
    if (!record)
        return;
    if (!record->isValid())
    {
        dropRecord(record);
        return;
    }
    CSpinLock& lock = queueLock();
    lock.lock();
    param->mainQueueSeq = nextSeqLocked();
    if (mergesQueuedChanges(1) && m_queue.mergeChange(param, change))
    {
        lock.unlock();
        dropRecord(record);
        return;
    }
    record->seq = param->mainQueueSeq;
    m_queue.append(record);
    lock.unlock();
}

void CAudioParamCollector::queueChangeList(CAudioParamChangeList& list) noexcept
{
    if (list.isEmpty())
        return;
    CSpinLock& lock = queueLock();
    lock.lock();
    const uint64_t seq = nextSeqLocked();
    int32_t count = 0;
    for (CAudioParamQueuedChange* r = list.head; r; r = r->next)
    {
        ++count;
        r->seq = seq;
        if (r->param)
            r->param->mainQueueSeq = seq;
    }
    if (mergesQueuedChanges(count))
        m_queue.mergeFrom(list);
    else
        m_queue.appendFrom(list);
    lock.unlock();
}

uint64_t CAudioParamCollector::nextSeqLocked() noexcept
{
    const uint64_t seq = m_seq.load(std::memory_order_relaxed) + 1;
    m_seq.store(seq, std::memory_order_relaxed);
    return seq;
}

void CAudioParamCollector::takeQueue(CAudioParamChangeList& out) noexcept
{
    const bool wasEmpty = out.isEmpty();
    // The audio thread never waits for the lock: while another thread holds it, the queue stays where it is
    // and is taken at the next chunk's start.
    CSpinLock& lock = queueLock();
    if (!lock.tryLock())
        return;
    m_returned.appendFrom(m_audioHeld);
    m_audioSpares.appendFrom(m_sparesMade);
    out.appendFrom(m_queue);
    m_untaken = 0;
    m_takenSeq = m_seq.load(std::memory_order_relaxed);
    lock.unlock();
    // The noted direct writes matter only against records taken now, which were queued before them.
    ++m_takeCount;
    m_takenWrites = wasEmpty && out.isEmpty() ? nullptr : m_notedWrites;
    m_notedWrites = nullptr;
}

void CAudioParamCollector::rewriteNotedWrites(uint64_t seq, uint64_t mark) noexcept
{
    // A slot written again after the take belongs to the next take's list: the walk ends there.
    for (CAudioParamAudioSlot** p = &m_takenWrites; *p && (*p)->writeTake == m_takeCount;)
    {
        CAudioParamAudioSlot* slot = *p;
        if (seq <= slot->seq.load(std::memory_order_relaxed))
        {
            p = &slot->nextWrite;
            continue;
        }
        *p = slot->nextWrite;
        slot->nextWrite = nullptr;
        if (slot->param && slot->param->audioApplyMark == mark)
            (void)writeAudioSlot(*slot, slot->value.load(std::memory_order_relaxed));
    }
}

void CAudioParamCollector::applyQueuedChanges(CAudioParamChangeList& list) noexcept
{
    const uint64_t mark = ++m_applyCount;
    for (CAudioParamQueuedChange* r = list.head; r; r = r->next)
    {
        // A direct write made before this record was queued comes after the records queued before it.
        if (m_takenWrites)
            rewriteNotedWrites(r->seq, mark);
        if (!r->param)
            continue;
        // The record's items move into the audio copy and the items it replaces move into the record, which
        // the main thread frees: no payload is copied or freed here.
        r->param->audioValues.applyChangeMovingItems(r->change, r->ownData, r->ownData);
        ++r->param->audioWrites;
        CAudioParamAllocation::notifyAll(r->param->allocHead, r->change);
        r->param->audioApplyMark = mark;
    }
    if (m_takenWrites)
        rewriteNotedWrites(UINT64_MAX, mark);
    m_takenWrites = nullptr;
}

void CAudioParamCollector::freeChangeList(CAudioParamChangeList& list) noexcept
{
    // Records made for slot changes (values inline, no items: nothing to free) go back to the spares, on
    // whichever thread takes the queue; the rest the main thread frees, and the audio thread hands them to
    // the main thread, or keeps them in the held list while another thread has the lock.
    CAudioParamChangeList rest;
    while (CAudioParamQueuedChange* r = list.head)
    {
        list.head = r->next;
        r->next = nullptr;
        const bool spare = r->isAudioMade && r->buffer == r->inlineValues && r->ownData.count() == 0;
        (spare ? m_audioSpares : rest).append(r);
    }
    list.tail = nullptr;
    if (isMainThread())
        return; // rest frees its records
    m_audioHeld.appendFrom(rest);
    CSpinLock& lock = queueLock();
    if (m_audioHeld.isEmpty() || !lock.tryLock())
        return;
    m_returned.appendFrom(m_audioHeld);
    lock.unlock();
}

CAudioParamQueuedChange* CAudioParamCollector::makeAudioRecord(CAudioParam* param,
                                                               const CAudioParamChange& change) noexcept
{
    // The spares are the audio thread's own: no lock. With none left, records made for a slot since the last
    // take are fetched at once (a try of the lock).
    if (!m_audioSpares.head)
    {
        CSpinLock& lock = queueLock();
        if (lock.tryLock())
        {
            m_audioSpares.appendFrom(m_sparesMade);
            lock.unlock();
        }
    }
    CAudioParamQueuedChange* record = m_audioSpares.head;
    if (!record)
        return nullptr;
    m_audioSpares.head = record->next;
    if (!m_audioSpares.head)
        m_audioSpares.tail = nullptr;
    // Values inline and no items (a slot's change is one element of at most kInlineValues): taking the
    // record apart and building it again touches no memory outside it.
    record->~CAudioParamQueuedChange();
    record = ::new (static_cast<void*>(record)) CAudioParamQueuedChange(param, change);
    record->isAudioMade = 1;
    return record;
}

void CAudioParamCollector::dropRecord(CAudioParamQueuedChange* record) noexcept
{
    if (record->isAudioMade && record->buffer == record->inlineValues && record->ownData.count() == 0)
        m_audioSpares.append(record);
    else
        delete record;
}

void CAudioParamCollector::freeReturned() noexcept
{
    CAudioParamChangeList returned;
    CSpinLock& lock = queueLock();
    lock.lock();
    returned.appendFrom(m_returned);
    lock.unlock();
    returned.clear();
}

int32_t CAudioParamCollector::queuedCount() noexcept
{
    CSpinLock& lock = queueLock();
    lock.lock();
    int32_t n = 0;
    for (CAudioParamQueuedChange* r = m_queue.head; r; r = r->next)
        ++n;
    lock.unlock();
    return n;
}

// --- audio -> main

void CAudioParamCollector::addAudioSlot(CAudioParamAudioSlot* slot, bool reports) noexcept
{
    if (!slot)
        return;
    slot->nextSlot = m_slots;
    m_slots = slot;
    slot->reports = reports;
    if (!reports)
        return;
    // A report queues a record that the audio thread takes back at its next take: the collector makes
    // records for the reporting slots registered at a time, once (a slot that goes leaves its records to the
    // next one). A host point queues none (it is written into the audio copy), so the slots of exported
    // parameters, one per parameter and instance, make nothing. Short memory leaves fewer records: a report
    // finding none is written at once, as a host point is.
    ++m_reportingSlots;
    CAudioParamChangeList made;
    int32_t count = 0;
    while (m_sparesMadeCount + count < m_reportingSlots * kAudioRecordsPerSlot)
    {
        auto* record = new CAudioParamQueuedChange(nullptr, CAudioParamChange());
        if (!record)
            break;
        record->isAudioMade = 1;
        made.append(record);
        ++count;
    }
    if (made.isEmpty())
        return;
    m_sparesMadeCount += count;
    CSpinLock& lock = queueLock();
    lock.lock();
    m_sparesMade.appendFrom(made);
    lock.unlock();
}

void CAudioParamCollector::removeAudioSlot(CAudioParamAudioSlot* slot) noexcept
{
    for (CAudioParamAudioSlot** p = &m_slots; *p; p = &(*p)->nextSlot)
        if (*p == slot)
        {
            *p = slot->nextSlot;
            slot->nextSlot = nullptr;
            if (slot->reports)
                --m_reportingSlots;
            slot->reports = false;
            return;
        }
}

bool CAudioParamCollector::applyFromAudio(CAudioParamAudioSlot& slot, double value) noexcept
{
    // Further components of the element keep their current audio-side values.
    double element[CAudioParamQueuedChange::kInlineValues];
    CAudioParamChange change;
    if (!makeAudioSlotChange(slot, value, element, change))
        return false;
    CAudioParamQueuedChange* record = makeAudioRecord(slot.param, change);
    if (!record)
        return writeFromAudio(slot, value);
    // While another thread holds the lock the change is not queued but written at once, as a host point is
    // (the audio copy takes it a chunk early, the main side replays it from the slot as ever); the record
    // waits for the next change.
    CSpinLock& lock = queueLock();
    if (!lock.tryLock())
    {
        const bool spare = record->buffer == record->inlineValues && record->ownData.count() == 0;
        (spare ? m_audioSpares : m_audioHeld).append(record);
        return writeFromAudio(slot, value);
    }
    record->seq = nextSeqLocked();
    m_queue.append(record);
    slot.value.store(value, std::memory_order_relaxed);
    slot.seq.store(record->seq, std::memory_order_relaxed);
    slot.marked.store(true, std::memory_order_release);
    lock.unlock();
    return true;
}

bool CAudioParamCollector::writeAudioSlot(CAudioParamAudioSlot& slot, double value) noexcept
{
    double element[CAudioParamQueuedChange::kInlineValues];
    CAudioParamChange change;
    if (!makeAudioSlotChange(slot, value, element, change))
        return false;
    applyAudioChange(slot.param->audioValues, slot.param->allocHead, change);
    ++slot.param->audioWrites;
    return true;
}

bool CAudioParamCollector::writeFromAudio(CAudioParamAudioSlot& slot, double value) noexcept
{
    if (!writeAudioSlot(slot, value))
        return false;
    // The write stands after every record queued so far. While none has been queued since the last take,
    // none waits that the next take would apply over it; otherwise it is noted, to be made again after
    // those records of its parameter.
    const uint64_t seq = m_seq.load(std::memory_order_relaxed);
    if (seq != m_takenSeq && slot.writeTake != m_takeCount + 1)
    {
        slot.writeTake = m_takeCount + 1;
        slot.nextWrite = m_notedWrites;
        m_notedWrites = &slot;
    }
    slot.value.store(value, std::memory_order_relaxed);
    slot.seq.store(seq, std::memory_order_relaxed);
    slot.marked.store(true, std::memory_order_release);
    return true;
}

bool CAudioParamCollector::replaySlot(CAudioParamAudioSlot& slot) noexcept
{
    // The mark is cleared before the value is read: a change the audio thread makes meanwhile marks the
    // slot again and is replayed by the next pass.
    if (!slot.marked.exchange(false, std::memory_order_acquire))
        return false;
    CAudioParam* param = slot.param;
    if (!param)
        return false;
    const double value = slot.value.load(std::memory_order_relaxed);
    const uint64_t seq = slot.seq.load(std::memory_order_relaxed);
    // The main thread queued this parameter after the audio thread's change: queue the replay as well, so
    // that the audio copy ends with the value the main side ends with.
    CSpinLock& lock = queueLock();
    lock.lock();
    const bool requeue = param->mainQueueSeq > seq;
    lock.unlock();
    CAudioParamLock guard(param, nullptr);
    double element[CAudioParamQueuedChange::kInlineValues];
    CAudioParamChange change;
    if (!makeSlotChange(slot, param->values, value, element, change))
        return true;
    CAudioParamApplyContext context;
    context.fromAudio = requeue ? 0 : 1;
    param->applyChange(change, &guard, &context);
    return true;
}

void CAudioParamCollector::replayAudioChanges() noexcept
{
    if (!isMainThread())
        return;
    freeReturned();
    beginChange(0);
    for (CAudioParamAudioSlot* slot = m_slots; slot; slot = slot->nextSlot)
        replaySlot(*slot);
    if (m_hooksAskedFromAudio.exchange(false, std::memory_order_acq_rel))
    {
        CSpinLocker locker(m_batchLock);
        for (CAudioParamBatchHook* hook = m_hooks; hook; hook = hook->m_next)
            if (hook->m_askedFromAudio.exchange(false, std::memory_order_acq_rel))
                hook->m_requested = true;
    }
    // Delivers what the replay (or a batch that ended on another thread) left pending.
    endChange(0);
}

void CAudioParamCollector::holdReplayTimer(bool hold) noexcept
{
    if (m_detached || (!hold && m_replayHolds == 0))
        return;
    m_replayHolds += hold ? 1 : -1;
    if (hold && m_replayHolds == 1 && m_timer)
    {
        CMainLoop::removeTimer(m_timer);
        m_timer = 0;
    }
    else if (!hold && m_replayHolds == 0)
    {
        if (!m_timer)
            CMainLoop::addTimer(kReplayIntervalMs, &CAudioParamCollector::onReplayTimer, this, m_timer);
        replayAudioChanges();
    }
}

void CAudioParamCollector::onReplayTimer(void* self) noexcept
{
    auto* collector = static_cast<CAudioParamCollector*>(self);
    collector->replayAudioChanges();
    if (collector->m_tickHook)
        collector->m_tickHook->onReplayTick();
}

// --- batches and host notifications

void CAudioParamCollector::queueNotification(CAudioExtParamHostBridge* listener, uint32_t index,
                                             double value) noexcept
{
    CSpinLocker locker(m_batchLock);
    if (!m_pending)
        m_pending = new (std::nothrow) CArray<CAudioParamPendingNotification>();
    if (!m_pending)
        return;
    // The host needs the element's last value of a batch, once: a later change of the same exported
    // parameter in the same batch updates its waiting entry.
    for (CAudioParamPendingNotification& waiting : *m_pending)
        if (waiting.listener == listener && waiting.index == index)
        {
            waiting.value = value;
            return;
        }
    CAudioParamPendingNotification n;
    n.listener = listener;
    n.index = index;
    n.value = value;
    m_pending->add(n);
}

int32_t CAudioParamCollector::pendingCount() noexcept
{
    CSpinLocker locker(m_batchLock);
    return m_pending ? m_pending->count() : 0;
}

void CAudioParamCollector::addBatchHook(CAudioParamBatchHook* hook) noexcept
{
    if (!hook || hook->m_collector)
        return;
    CSpinLocker locker(m_batchLock);
    hook->m_collector = this;
    hook->m_requested = false;
    hook->m_next = m_hooks;
    m_hooks = hook;
}

void CAudioParamCollector::removeBatchHook(CAudioParamBatchHook* hook) noexcept
{
    CSpinLocker locker(m_batchLock);
    for (CAudioParamBatchHook** p = &m_hooks; *p; p = &(*p)->m_next)
        if (*p == hook)
        {
            *p = hook->m_next;
            hook->m_next = nullptr;
            hook->m_collector = nullptr;
            hook->m_requested = false;
            return;
        }
}

void CAudioParamCollector::requestBatchEnd(CAudioParamBatchHook* hook) noexcept
{
    if (!hook)
        return;
    // A level of its own: outside every batch on the main thread, its end runs the hook at once.
    beginChange(0);
    {
        CSpinLocker locker(m_batchLock);
        if (hook->m_collector == this)
            hook->m_requested = true;
    }
    endChange(0);
}

void CAudioParamCollector::requestBatchEndFromAudio(CAudioParamBatchHook* hook) noexcept
{
    if (!hook)
        return;
    hook->m_askedFromAudio.store(true, std::memory_order_release);
    m_hooksAskedFromAudio.store(true, std::memory_order_release);
}

CAudioParamBatchHook* CAudioParamCollector::takeRequestedHookLocked() noexcept
{
    for (CAudioParamBatchHook* hook = m_hooks; hook; hook = hook->m_next)
        if (hook->m_requested)
        {
            hook->m_requested = false;
            return hook;
        }
    return nullptr;
}

bool CAudioParamCollector::hookRequestedLocked() const noexcept
{
    for (const CAudioParamBatchHook* hook = m_hooks; hook; hook = hook->m_next)
        if (hook->m_requested)
            return true;
    return false;
}

void CAudioParamCollector::beginChange(int n) noexcept
{
    CSpinLocker locker(m_batchLock);
    if (n == 0)
        ++m_paramDepth;
    else
        ++m_registryDepth;
}

void CAudioParamCollector::endChange(int n) noexcept
{
    const bool onMain = isMainThread();
    for (;;)
    {
        m_batchLock.lock();
        const int32_t p = m_paramDepth + n - 1;
        const int32_t r = m_registryDepth - n;
        // Host notifications and hooks run on the main thread only; elsewhere they wait for the next end
        // there. The level stays open while they run, so that what they change is delivered by this loop.
        if (r > 0 || p > 0 || !onMain || (!m_pending && !hookRequestedLocked()))
        {
            m_paramDepth = p;
            m_registryDepth = r;
            m_batchLock.unlock();
            return;
        }
        if (CArray<CAudioParamPendingNotification>* pending = m_pending)
        {
            m_pending = nullptr;
            m_batchLock.unlock();
            for (const CAudioParamPendingNotification& entry : *pending)
                if (entry.listener)
                    entry.listener->onExtParamChanged(entry.index, entry.value);
            delete pending;
            continue;
        }
        // One hook at a time, taken under the lock: a hook that an earlier one removed is not called.
        CAudioParamBatchHook* hook = takeRequestedHookLocked();
        m_batchLock.unlock();
        if (hook)
            hook->onBatchEnd();
    }
}

// --- allocation pool

CAudioParamAllocation* CAudioParamCollector::takeAllocation() noexcept
{
    if (!m_freeAllocations)
    {
        void* block = poolAlloc(sizeof(CAudioParamAllocation) * kAllocBlock);
        if (!block)
            return nullptr;
        if (!m_allocBlocks.add(static_cast<CAudioParamAllocation*>(block)))
        {
            poolFree(block);
            return nullptr;
        }
        auto* records = static_cast<CAudioParamAllocation*>(block);
        for (int32_t i = kAllocBlock - 1; i >= 0; --i)
        {
            new (&records[i]) CAudioParamAllocation();
            records[i].next = m_freeAllocations;
            m_freeAllocations = &records[i];
        }
    }
    CAudioParamAllocation* a = m_freeAllocations;
    m_freeAllocations = a->next;
    *a = CAudioParamAllocation();
    return a;
}

void CAudioParamCollector::returnAllocation(CAudioParamAllocation* a) noexcept
{
    if (a->fromPool)
    {
        poolFree(a);
        return;
    }
    *a = CAudioParamAllocation();
    a->next = m_freeAllocations;
    m_freeAllocations = a;
}

CAudioParamAllocation* CAudioParamCollector::takeDeferredAllocation() noexcept
{
    // The framework's pool is lock-free: the audio thread takes a record there without the lock.
    void* block = poolAlloc(sizeof(CAudioParamAllocation));
    if (!block)
        return nullptr;
    auto* a = new (block) CAudioParamAllocation();
    a->fromPool = 1;
    return a;
}

void CAudioParamCollector::deferBinding(CAudioParamAllocation* a) noexcept
{
    a->nextDeferred = m_deferredBindings;
    m_deferredBindings = a;
}

void CAudioParamCollector::dropDeferredBinding(CAudioParamAllocation* a) noexcept
{
    for (CAudioParamAllocation** p = &m_deferredBindings; *p; p = &(*p)->nextDeferred)
    {
        if (*p == a)
        {
            *p = a->nextDeferred;
            returnAllocation(a);
            return;
        }
    }
}

void CAudioParamCollector::linkDeferredBindings() noexcept
{
    if (!m_deferredBindings)
        return;
    CSpinTryLocker lock(m_allocLock);
    if (!lock.owns())
        return;
    // Oldest first, so that a parameter's list keeps the order in which its bindings were made.
    CAudioParamAllocation* list = nullptr;
    while (CAudioParamAllocation* a = m_deferredBindings)
    {
        m_deferredBindings = a->nextDeferred;
        a->nextDeferred = list;
        list = a;
    }
    while (CAudioParamAllocation* a = list)
    {
        list = a->nextDeferred;
        a->nextDeferred = nullptr;
        CAudioParam* param = a->param;
        if (a->deferred == CAudioParamAllocation::kLeaves)
        {
            param->unlinkAllocation(a);
            returnAllocation(a);
            continue;
        }
        a->deferred = CAudioParamAllocation::kNotDeferred;
        param->linkAllocation(a);
        // Changes applied since the binding did not reach the process: it reads its groups again.
        if (a->updateFlag)
            *a->updateFlag = 1;
        if (a->groupMask)
            *a->groupMask |= param->initialAllocationMask(a->groupFilter);
    }
}

int32_t CAudioParamCollector::deferredBindingCount() const noexcept
{
    int32_t n = 0;
    for (const CAudioParamAllocation* a = m_deferredBindings; a; a = a->nextDeferred)
        ++n;
    return n;
}

// --- registries

void CAudioParamCollector::registerRegistry(CAudioParamRegistryListener* registry) noexcept
{
    if (!registry || m_registries.indexOf(registry) >= 0)
        return;
    const int n = registry->hierarchyPrefix().length();
    int at = 0;
    while (at < m_registries.count() && m_registries[at]->hierarchyPrefix().length() >= n)
        ++at;
    if (!m_registries.add(registry))
    {
        CConsole::printLine("Not enough memory to register the registry.");
        return;
    }
    for (int i = m_registries.count() - 1; i > at; --i)
        m_registries[i] = m_registries[i - 1];
    m_registries[at] = registry;
}

void CAudioParamCollector::unregisterRegistry(CAudioParamRegistryListener* registry) noexcept
{
    const int i = m_registries.indexOf(registry);
    if (i >= 0)
        m_registries.removeAt(i);
}

void CAudioParamCollector::offerToRegistries(const CString& fullName, CAudioParam* param) noexcept
{
    for (int i = 0; i < m_registries.count(); ++i)
        if (m_registries[i]->isEnumerated() && m_registries[i]->offerParam(fullName, param))
            return;
    for (int i = 0; i < m_registries.count(); ++i)
        if (!m_registries[i]->isEnumerated())
            (void)m_registries[i]->offerParam(fullName, param);
}

void CAudioParamCollector::startRegistries() noexcept
{
    // The parameters made from here on offer themselves; those before are offered from the list, without
    // the map's lock held.
    CArray<CAudioParam*> params;
    {
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        if (m_started)
            return;
        m_started = true;
    }
    (void)takeParamList(params);
    for (CAudioParam* param : params)
        offerToRegistries(param->fullName(), param);
    for (int i = 0; i < m_registries.count(); ++i)
        m_registries[i]->start();
}

CAudioParamRegistryListener* CAudioParamCollector::findRegistry(const CString& path) noexcept
{
    for (int i = 0; i < m_registries.count(); ++i)
        if (m_registries[i]->registryPath() == path)
            return m_registries[i];
    return nullptr;
}

CAudioParamSelectorSink* CAudioParamCollector::findSelectorSink(const CString& path) noexcept
{
    int dot = 0;
    while (dot < path.length() && path.charAt(dot) != U'.')
        ++dot;
    const CString tail = dot < path.length() ? path.substr(dot + 1) : path;
    for (int i = 0; i < m_registries.count(); ++i)
    {
        const CString& name = m_registries[i]->registryPath();
        const int at = name.length() - tail.length();
        if (at == 0 ? name == tail : at > 0 && name.charAt(at - 1) == U'.' && name.substr(at) == tail)
            return m_registries[i]->selectorSink();
    }
    return nullptr;
}

void CAudioParamCollector::applyUndoChange(const CString& fullName, const CAudioParamChange& change,
                                           CAudioParamChangeList& list) noexcept
{
    CAudioParam* param = acquireParam(fullName);
    if (!param)
        return;
    CAudioParamApplyContext context;
    context.changeList = &list;
    param->applyChange(change, nullptr, &context);
}

void CAudioParamCollector::queueUndoChanges(CAudioParamChangeList& list) noexcept
{
    queueChangeList(list);
}

CAudioParamAudioSlot* CAudioParamCollector::createReportSlot(CAudioParam* param, void* source) noexcept
{
    CAudioParamCollector* owner = param ? param->owner() : nullptr;
    if (!owner)
        return nullptr;
    auto* slot = new (std::nothrow) CAudioParamAudioSlot();
    if (!slot)
        return nullptr;
    slot->param = param;
    slot->source = source;
    slot->mode = CAudioParamAudioSlot::kWholeGroup;
    owner->addAudioSlot(slot, true);
    return slot;
}

void CAudioParamCollector::destroyReportSlot(CAudioParamAudioSlot* slot) noexcept
{
    if (!slot)
        return;
    // A collector destroyed first has let the slot go already (its parameter is null then).
    if (CAudioParamCollector* owner = slot->param ? slot->param->owner() : nullptr)
        owner->removeAudioSlot(slot);
    delete slot;
}

void CAudioParamCollector::postReport(CAudioParamAudioSlot* slot, double value) noexcept
{
    if (!slot || !slot->param)
        return;
    CAudioParamCollector* owner = slot->param->owner();
    // On the main thread the change takes the ordinary way through the guard: the main side at once (its
    // listeners and the host hear it), the audio copy at the next chunk; it also reaches a parameter whose
    // audio copy has not received its layout yet, which the audio thread's way drops.
    if (owner->isMainThread())
        slot->param->setValue(slot->group, slot->source, nullptr, value);
    else
        owner->applyFromAudio(*slot, value);
}

} // namespace zek
