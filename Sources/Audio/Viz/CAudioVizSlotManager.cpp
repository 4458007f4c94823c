#include "CAudioVizSlotManager.h"

#include "CAudioVizData.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "COutputStream.h"

#include <atomic>
#include <mutex>
#include <new>

namespace zek
{

namespace
{

// Both constant-initialised: two instances may start their collectors at once, before or after any other
// static constructor of the module has run, and must make one table between them.
constinit std::atomic<CAudioVizSlotManager*> g_table{nullptr};
constinit std::mutex g_creationLock;

template<typename T>
T* makePooled() noexcept
{
    void* block = poolAlloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}

template<typename T>
void freePooled(T* object) noexcept
{
    if (object)
    {
        object->~T();
        poolFree(object);
    }
}

void releaseEntryIn(CAudioVizExportSlot& slot, CAudioVizExportEntry* entry) noexcept
{
    {
        CSpinLocker lock(slot.dataLock);
        CAudioVizData::release(entry->record);
    }
    delete entry;
}

// The audio thread's form, under the slot's lock it already holds: the records are let go there, and the
// entries are freed by deleteChain after the lock.
void releaseRecordsLocked(CAudioVizExportEntry* first) noexcept
{
    for (CAudioVizExportEntry* e = first; e; e = e->next)
    {
        CAudioVizData::release(e->record);
        e->record = nullptr;
    }
}

void deleteChain(CAudioVizExportEntry* first) noexcept
{
    while (first)
    {
        CAudioVizExportEntry* next = first->next;
        delete first;
        first = next;
    }
}

void releaseChainIn(CAudioVizExportSlot& slot, CAudioVizExportEntry* first) noexcept
{
    while (first)
    {
        CAudioVizExportEntry* next = first->next;
        releaseEntryIn(slot, first);
        first = next;
    }
}

// Releases every entry of a detached map and frees the map.
void destroyDataIn(CAudioVizExportSlot& slot, CVizDataMap* data) noexcept
{
    if (!data)
        return;
    for (auto& node : *data)
        releaseChainIn(slot, node.value.head);
    freePooled(data);
}

// The same in two steps, for a thread that holds the slot's lock: the records under it, then the entries
// and the map after it.
void releaseDataRecordsLocked(CVizDataMap* data) noexcept
{
    if (data)
        for (auto& node : *data)
            releaseRecordsLocked(node.value.head);
}

void deleteData(CVizDataMap* data) noexcept
{
    if (!data)
        return;
    for (auto& node : *data)
        deleteChain(node.value.head);
    freePooled(data);
}

} // namespace

void* CAudioVizExportEntry::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioVizExportEntry::operator delete(void* block) noexcept
{
    poolFree(block);
}

void* CAudioVizExportSlotName::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioVizExportSlotName::operator delete(void* block) noexcept
{
    poolFree(block);
}

CAudioVizExportSlot::~CAudioVizExportSlot()
{
    destroyDataIn(*this, data);
    data = nullptr;
    while (names)
    {
        CAudioVizExportSlotName* next = names->next;
        delete names;
        names = next;
    }
    freePooled(pendingListens);
    pendingListens = nullptr;
}

// --- the module's table

CAudioVizSlotManager* CAudioVizSlotManager::acquire(int32_t& instanceNumber) noexcept
{
    std::lock_guard<std::mutex> guard(g_creationLock);
    CAudioVizSlotManager* table = g_table.load(std::memory_order_acquire);
    if (!table)
    {
        table = create();
        if (!table)
            return nullptr;
        g_table.store(table, std::memory_order_release);
    }
    instanceNumber = ++table->m_instanceCounter;
    return table;
}

CAudioVizSlotManager* CAudioVizSlotManager::global() noexcept
{
    return g_table.load(std::memory_order_acquire);
}

void CAudioVizSlotManager::destroyGlobal() noexcept
{
    std::lock_guard<std::mutex> guard(g_creationLock);
    destroy(g_table.exchange(nullptr, std::memory_order_acq_rel));
}

void exitVizSlotManager() noexcept
{
    CAudioVizSlotManager::destroyGlobal();
}

CAudioVizSlotManager* CAudioVizSlotManager::create() noexcept
{
    return makePooled<CAudioVizSlotManager>();
}

void CAudioVizSlotManager::destroy(CAudioVizSlotManager* table) noexcept
{
    // The slots go from 47 down to 0 (the array's order of destruction), each with its data, names and
    // listen maps; then the table lock and the block.
    freePooled(table);
}

CAudioVizSlotManager::~CAudioVizSlotManager() = default;

CAudioVizExportSlot* CAudioVizSlotManager::slot(int32_t index) noexcept
{
    return index >= 0 && index < kSlotCount ? &m_slots[index] : nullptr;
}

// --- ownership

CAudioVizExportSlot* CAudioVizSlotManager::claimSlot(int32_t index, int32_t instance, bool* busy) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return nullptr;
    CSpinLockerOrTry lock(s->dataLock, busy);
    if (!lock.owns() || s->ownerInstance != -1)
        return nullptr;
    s->ownerInstance = instance;
    return s;
}

void CAudioVizSlotManager::releaseSlot(int32_t index, int32_t instance, bool* busy) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return;
    CVizDataMap* data = nullptr;
    {
        CSpinLockerOrTry lock(s->dataLock, busy);
        if (!lock.owns() || s->ownerInstance != instance)
            return;
        s->ownerInstance = -1;
        data = s->data;
        s->data = nullptr;
        releaseDataRecordsLocked(data);
    }
    deleteData(data);
    CAudioVizExportSlotName* removed = nullptr;
    {
        // The slot is released; a name the audio thread cannot remove now stays until the instance's next
        // setSlotNames, which the change of choice that brought this release makes anyway.
        bool nameBusy = false;
        CSpinLockerOrTry lock(m_tableLock, busy ? &nameBusy : nullptr);
        if (!lock.owns())
            return;
        bool wasFirst = false;
        CAudioVizExportSlotName** link = &s->names;
        while (*link && (*link)->instance != instance)
            link = &(*link)->next;
        if (*link)
        {
            wasFirst = link == &s->names;
            removed = *link;
            *link = removed->next;
        }
        if (wasFirst)
            ++m_namesVersion;
    }
    delete removed;
}

// --- data

void CAudioVizSlotManager::postData(int32_t index, const CString& name, CAudioVizData* record,
                                    int32_t expected, double time) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    auto* entry = s && record ? new CAudioVizExportEntry() : nullptr;
    if (!entry)
    {
        // Out of range or out of memory: the reference is dropped, as nobody else holds this record yet.
        CAudioVizData::release(record);
        return;
    }
    entry->postTime = time;
    entry->record = record;
    entry->expected = expected;
    bool posted = false;
    {
        // The audio thread's post: while another thread holds the slot, this frame's record is not exported.
        CSpinTryLocker lock(s->dataLock);
        if (lock.owns() && !s->data)
            s->data = makePooled<CVizDataMap>();
        if (auto* node = lock.owns() && s->data ? s->data->findOrInsert(name) : nullptr)
        {
            CAudioVizEntryList& list = node->value;
            entry->prev = list.tail;
            if (list.tail)
                list.tail->next = entry;
            else
                list.head = entry;
            list.tail = entry;
            posted = true;
        }
    }
    if (!posted)
    {
        // Nobody else holds the record yet: let go without the lock.
        CAudioVizData::release(record);
        delete entry;
        return;
    }
    m_postCount.fetch_add(1, std::memory_order_release);
}

void CAudioVizSlotManager::pruneData(int32_t index, double now) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return;
    CAudioVizExportEntry* expired = nullptr;
    {
        // The audio thread's prune: while another thread holds the slot, it waits for the next block.
        CSpinTryLocker lock(s->dataLock);
        if (!lock.owns() || !s->data)
            return;
        for (auto& node : *s->data)
        {
            CAudioVizEntryList& list = node.value;
            // Written as postTime + lifetime < now, so that a prune at exactly t + 0.75 keeps an entry of t.
            while (list.head && list.head->postTime + kEntryLifetime < now)
            {
                CAudioVizExportEntry* e = list.head;
                list.head = e->next;
                if (list.head)
                    list.head->prev = nullptr;
                else
                    list.tail = nullptr;
                e->prev = nullptr;
                e->next = expired;
                expired = e;
            }
        }
        releaseRecordsLocked(expired);
    }
    deleteChain(expired);
}

CVizDataMap* CAudioVizSlotManager::takeData(int32_t index) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return nullptr;
    CSpinLocker lock(s->dataLock);
    CVizDataMap* data = s->data;
    s->data = nullptr;
    return data;
}

void CAudioVizSlotManager::dropName(int32_t index, const CString& name) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return;
    CAudioVizExportEntry* entries = nullptr;
    {
        // The audio thread's: while another thread holds the slot, the name's entries stay until they expire.
        CSpinTryLocker lock(s->dataLock);
        auto* node = lock.owns() && s->data ? s->data->find(name) : nullptr;
        if (!node)
            return;
        entries = node->value.head;
        s->data->eraseNode(node);
        releaseRecordsLocked(entries);
    }
    deleteChain(entries);
}

bool CAudioVizSlotManager::dropData(int32_t index) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return true;
    CVizDataMap* data = nullptr;
    {
        CSpinTryLocker lock(s->dataLock);
        if (!lock.owns())
            return false;
        data = s->data;
        s->data = nullptr;
        releaseDataRecordsLocked(data);
    }
    deleteData(data);
    return true;
}

void CAudioVizSlotManager::releaseData(int32_t index, CVizDataMap* data) noexcept
{
    if (CAudioVizExportSlot* s = slot(index))
        destroyDataIn(*s, data);
}

void CAudioVizSlotManager::collectData(int32_t index, const CString& name, int32_t instance,
                                       CArray<CVizCollectedRecord, 16>& out) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return;
    CAudioVizExportEntry* done = nullptr;
    {
        CSpinLocker lock(s->dataLock);
        auto* node = s->data ? s->data->find(name) : nullptr;
        if (!node)
            return;
        CAudioVizEntryList& list = node->value;
        for (CAudioVizExportEntry* e = list.tail; e;)
        {
            CAudioVizExportEntry* older = e->prev;
            // This entry and every older one were taken before.
            if (e->delivered.indexOf(instance) >= 0)
                break;
            // Without room for the record the entry stays, to be taken at the next request.
            if (!out.add({e->record, int32_t(index)}))
                break;
            ++e->record->refCount;
            if (e->delivered.count() + 1 >= e->expected || !e->delivered.add(instance))
            {
                (older ? older->next : list.head) = e->next;
                (e->next ? e->next->prev : list.tail) = older;
                e->prev = nullptr;
                e->next = done;
                done = e;
            }
            e = older;
        }
    }
    releaseChainIn(*s, done);
}

void CAudioVizSlotManager::releaseCollected(const CVizCollectedRecord& taken) noexcept
{
    CAudioVizExportSlot* s = slot(taken.slot);
    if (!s)
        return;
    CSpinLocker lock(s->dataLock);
    CAudioVizData::release(taken.record);
}

// --- listens

void CAudioVizSlotManager::addListen(int32_t index, const CString& name) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return;
    CSpinLocker lock(s->listenLock);
    if (!s->pendingListens)
        s->pendingListens = makePooled<CVizListenMap>();
    bool inserted = false;
    if (auto* node = s->pendingListens ? s->pendingListens->findOrInsert(name, &inserted) : nullptr)
    {
        if (++node->value == 0)
            s->pendingListens->eraseNode(node);
    }
}

void CAudioVizSlotManager::removeListen(int32_t index, const CString& name) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return;
    CSpinLocker lock(s->listenLock);
    if (!s->pendingListens)
        s->pendingListens = makePooled<CVizListenMap>();
    if (auto* node = s->pendingListens ? s->pendingListens->findOrInsert(name) : nullptr)
    {
        if (--node->value == 0)
            s->pendingListens->eraseNode(node);
    }
}

CVizListenMap* CAudioVizSlotManager::takePendingListens(int32_t index) noexcept
{
    CAudioVizExportSlot* s = slot(index);
    if (!s)
        return nullptr;
    // The audio thread's: while another thread holds the list, its changes wait for the next block.
    CSpinTryLocker lock(s->listenLock);
    if (!lock.owns())
        return nullptr;
    CVizListenMap* pending = s->pendingListens;
    s->pendingListens = nullptr;
    return pending;
}

// --- names

bool CAudioVizSlotManager::removeName(CAudioVizExportSlot& s, int32_t instance, bool& wasFirst) noexcept
{
    wasFirst = false;
    CAudioVizExportSlotName** link = &s.names;
    while (*link && (*link)->instance != instance)
        link = &(*link)->next;
    if (!*link)
        return false;
    wasFirst = link == &s.names;
    CAudioVizExportSlotName* removed = *link;
    *link = removed->next;
    delete removed;
    return true;
}

void CAudioVizSlotManager::setSlotNames(const CTreeMap<int32_t, CString>& chosen, int32_t instance) noexcept
{
    CSpinLocker lock(m_tableLock);
    bool changed = false;
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        CAudioVizExportSlot& s = m_slots[i];
        if (!s.names || chosen.contains(i))
            continue;
        bool wasFirst = false;
        if (removeName(s, instance, wasFirst) && (wasFirst || !s.names))
            changed = true;
    }
    for (const auto& node : chosen)
    {
        CAudioVizExportSlot* s = slot(node.key);
        if (!s)
            continue;
        CAudioVizExportSlotName** link = &s->names;
        while (*link && (*link)->instance != instance)
            link = &(*link)->next;
        if (*link)
        {
            if ((*link)->text != node.value)
            {
                (*link)->text = node.value;
                changed |= link == &s->names;
            }
        }
        else if (auto* added = new CAudioVizExportSlotName())
        {
            added->instance = instance;
            added->text = node.value;
            changed |= !s->names;
            *link = added;
        }
    }
    if (changed)
        ++m_namesVersion;
}

CErrorRecord* CAudioVizSlotManager::writeSlotNames(COutputStream& out) noexcept
{
    // Copied under the lock and written after it: the stream may be slow, the lock is a spin lock.
    int32_t count = 0;
    int32_t indices[kSlotCount];
    CString texts[kSlotCount];
    {
        CSpinLocker lock(m_tableLock);
        for (int32_t i = 0; i < kSlotCount; ++i)
            if (m_slots[i].names)
            {
                indices[count] = i;
                texts[count] = m_slots[i].names->text;
                ++count;
            }
    }
    CErrorRecord* err = out.write(&count, 4);
    for (int32_t k = 0; !err && k < count; ++k)
    {
        err = out.write(&indices[k], 4);
        if (!err)
            err = out.writeString(texts[k]);
    }
    return err ? makeError(err, ZEK_HERE, CString::empty, CString::empty) : nullptr;
}

uint32_t CAudioVizSlotManager::namesVersion() const noexcept
{
    return m_namesVersion.load(std::memory_order_acquire);
}

} // namespace zek
