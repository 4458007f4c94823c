// Test stand-ins for the UI-audio exchange's visualisation records and collector, under their real names and
// record layout, with only what the meter modules use: getVizSource and postVizData under the collector's
// spin lock. Every source queues its records as if its user interface listened (at most kQueueLimit, the
// oldest dropped), and the tests read them back. The exchange's own classes replace these; the seam
// functions of CAudioVizSeam.h are defined here on top of them.
#pragma once

#include "CCheckedObject.h"
#include "CMemPool.h"
#include "CSpinLock.h"
#include "CString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zek
{

class CAudioVizCollector;

// A visualisation record's header; pooled, one reference at creation.
class CAudioVizData : public CCheckedObject
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CAudioVizData() noexcept = default;
    virtual ~CAudioVizData() = default;

    int32_t kind = 2;
    int32_t channel = 0;
    int32_t groupIndex = 0;
    int32_t subIndex = 0;
    double time = 0.0;
    int32_t exportSlot = -1;
    int32_t refCount = 1;
    CAudioVizData* next = nullptr;
};

// Kind 0: one statistics window of a meter.
class CAudioVizDataMeter : public CAudioVizData
{
public:
    CAudioVizDataMeter() noexcept { kind = 0; }

    double value1 = 0.0;
    double value2 = 0.0;
};

struct CVizSource
{
    CAudioVizCollector* collector = nullptr;
    int32_t listenCount = 0;
    int32_t exportListenCount = 0;
    int32_t groupListenCount[8] = {};
    const CString* name = nullptr;
};

class CAudioVizCollector
{
public:
    static constexpr int32_t kQueueLimit = 1024;

    CAudioVizCollector() = default;
    ~CAudioVizCollector();
    CAudioVizCollector(const CAudioVizCollector&) = delete;
    CAudioVizCollector& operator=(const CAudioVizCollector&) = delete;

    // Finds or creates the source of a name (a new source's queue is sized once, here).
    CVizSource* getVizSource(const CString& name) noexcept;
    // Takes over the record's reference and queues it behind the source's earlier records; a full queue
    // drops (and releases, after the lock) its oldest.
    void postVizData(CVizSource* source, CAudioVizData* record) noexcept;

    // --- inspection (not while an audio thread posts)
    struct Meter
    {
        int32_t channel, groupIndex, subIndex;
        double time, value1, value2;
    };
    // The queued meter records of a source, oldest first.
    std::vector<Meter> meters(const std::string& name) const;
    // Every record posted since construction, and the number of sources.
    int64_t posted() const noexcept { return m_posted; }
    int32_t sourceCount() const noexcept { return int32_t(m_sources.size()); }
    // Releases every queued record.
    void clear() noexcept;

private:
    struct Entry
    {
        CString name;
        CVizSource source;
        std::vector<CAudioVizData*> queue; // a ring of kQueueLimit slots
        int32_t first = 0;
        int32_t count = 0;
    };
    CSpinLock m_sourceLock;
    CSpinLock m_queueLock;
    std::map<std::string, std::unique_ptr<Entry>> m_sources;
    int64_t m_posted = 0;
};

} // namespace zek
