/*
 * Collects meter records from the modules in one ring per named source, for tests to read back. A
 * module looks up its source once by name, then posts values through vizPostMeter(), which makes a
 * record and hands its single reference to the ring. The record is released when it is pushed out,
 * when its source is unknown, or in clear(). Reading and clearing take no lock, so they must not
 * overlap with posting.
 */
#include "CAudioVizCollector.h"

#include "CAudioVizSeam.h"

namespace zek
{

namespace
{

void releaseRecord(CAudioVizData* record) noexcept
{
    if (record && --record->refCount < 1)
        delete record;
}

} // namespace

CAudioVizCollector::~CAudioVizCollector()
{
    clear();
}

CVizSource* CAudioVizCollector::getVizSource(const CString& name) noexcept
{
    CSpinLocker lock(m_sourceLock);
    // Empty and wide names share one key and therefore one source, which keeps the name it was
    // first made with.
    const std::string key = name.isEmpty() || name.isWide() ? std::string() : std::string(name.narrowText());
    auto it = m_sources.find(key);
    if (it == m_sources.end())
    {
        // Each entry has its own heap block, so the returned source pointer and the name pointer
        // inside it hold while the map grows.
        auto entry = std::make_unique<Entry>();
        entry->name = name;
        entry->source.collector = this;
        entry->source.name = &entry->name;
        entry->queue.assign(kQueueLimit, nullptr);
        it = m_sources.emplace(key, std::move(entry)).first;
    }
    return &it->second->source;
}

void CAudioVizCollector::postVizData(CVizSource* source, CAudioVizData* record) noexcept
{
    if (!record)
        return;
    CAudioVizData* dropped = nullptr;
    {
        CSpinLocker lock(m_queueLock);
        Entry* e = nullptr;
        for (auto& [key, entry] : m_sources)
            if (&entry->source == source)
                e = entry.get();
        if (!e)
            dropped = record;
        else
        {
            record->exportSlot = -1;
            // With first at 5 and the ring full, slot 5 is dropped, first becomes 6 and count
            // 1023, and the new record lands in (6 + 1023) % 1024 = 5.
            if (e->count == kQueueLimit)
            {
                dropped = e->queue[size_t(e->first)];
                e->first = (e->first + 1) % kQueueLimit;
                --e->count;
            }
            e->queue[size_t((e->first + e->count) % kQueueLimit)] = record;
            ++e->count;
            ++m_posted;
        }
    }
    releaseRecord(dropped);
}

std::vector<CAudioVizCollector::Meter> CAudioVizCollector::meters(const std::string& name) const
{
    std::vector<Meter> out;
    auto it = m_sources.find(name);
    if (it == m_sources.end())
        return out;
    const Entry& e = *it->second;
    for (int32_t k = 0; k < e.count; ++k)
    {
        const CAudioVizData* r = e.queue[size_t((e.first + k) % kQueueLimit)];
        // Only kind 0 is a CAudioVizDataMeter, so this test must come before the cast.
        if (r->kind != 0)
            continue;
        const auto* m = static_cast<const CAudioVizDataMeter*>(r);
        out.push_back({m->channel, m->groupIndex, m->subIndex, m->time, m->value1, m->value2});
    }
    return out;
}

// Sources and the posted count stay, so source pointers held by modules remain usable.
void CAudioVizCollector::clear() noexcept
{
    for (auto& [key, e] : m_sources)
    {
        for (int32_t k = 0; k < e->count; ++k)
            releaseRecord(e->queue[size_t((e->first + k) % kQueueLimit)]);
        e->first = 0;
        e->count = 0;
    }
}

// --- the modules' seam

CVizSource* vizGetSource(CAudioVizCollector* collector, const CString& name) noexcept
{
    return collector ? collector->getVizSource(name) : nullptr;
}

bool vizPostMeter(CAudioVizCollector* collector, CVizSource* source, const CAudioVizMeterValues& v) noexcept
{
    if (!collector || !source)
        return false;
    // The record's operator new is noexcept, so a failed allocation yields null here instead of
    // throwing.
    auto* record = new CAudioVizDataMeter();
    if (!record)
        return false;
    record->channel = v.channel;
    record->groupIndex = v.groupIndex;
    record->subIndex = v.subIndex;
    record->time = v.time;
    record->value1 = v.value1;
    record->value2 = v.value2;
    collector->postVizData(source, record);
    return true;
}

} // namespace zek
