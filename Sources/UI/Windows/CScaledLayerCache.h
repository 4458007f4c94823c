// The window shared data's cache of image layers scaled to the windows' total scales, and the prepare pass
// that makes the missing copies. Views ask for a layer draw while the paint pass prepares them: a copy
// already made completes the draw-source record at once, otherwise the record waits for the layer's copy.
// Then, before any sector is rendered, the prepare pass makes every missing copy, on the painting thread and,
// when the frame's estimated load is large enough, on worker-pool tasks beside it, and completes the waiting
// records.
//
// One bucket per total scale ever asked for (matched exactly), in order of first use. Copies are keyed by
// the layer's serial, never by its address: a layer freed and another made at the same address never gets
// the first one's (freed) copy. The copies belong to the layers' own caches.
//
// Life cycle: owned by the shared data; the buckets live as long as it. Threads: prepareLayerDrawSource and
// runPrepareTasks on the user interface's thread; during runPrepareTasks the prepare tasks share each
// bucket's maps under a spin lock held only for a lookup, insertion or removal.
// Failure: nothing is reported to the caller: a task that cannot start is logged (the painting thread drains
// the bucket anyway), and a copy that cannot be made leaves its records drawing nothing.
#pragma once

#include "CArray.h"
#include "CImageLayerDrawSource.h"
#include "CMemPool.h"
#include "CSpinLock.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CColor;
class CImageLayer;

class CScaledLayerCache
{
public:
    // Tasks per unit of load (35 x output pixels + 14 x work): a load of 400000 rounds to one task.
    static constexpr double kTasksPerLoad = 1.25e-6;

    CScaledLayerCache() noexcept = default;
    ~CScaledLayerCache();
    CScaledLayerCache(const CScaledLayerCache&) = delete;
    CScaledLayerCache& operator=(const CScaledLayerCache&) = delete;

    // Completes the record from the layer's copy at the total scale when it is cached, else queues it (with
    // its colour, flag and opacity) for the layer's copy and adds the draw to the scale's estimates.
    void prepareLayerDrawSource(CImageLayerDrawSource& record, const CImageLayer& layer, const CColor& color,
                                bool ignoreColorOpacity, double opacity, double totalScale) noexcept;
    // Makes every queued copy and completes its records, with up to maxWorkers tasks besides this thread.
    void runPrepareTasks(int32_t maxWorkers) noexcept;
    // Makes the copy of the queued layer with the lowest serial of a bucket and completes its records;
    // false when none was queued, true when more were queued than this one.
    bool prepareNextLayer(int32_t bucket) noexcept;

    // The number of tasks for a bucket: the fewest of pending layers - 1, maxWorkers and the rounded load x
    // kTasksPerLoad.
    static int32_t taskCount(int32_t pendingLayers, int32_t maxWorkers, double load) noexcept;
    // The estimates of one draw of a layer at a total scale: output pixels, and the work (the larger of
    // source and output pixels, times the channels; 0 at the layer's own scale).
    static void drawEstimate(const CImageLayer& layer, double totalScale, int64_t& pixels,
                             int64_t& work) noexcept;

    // --- inspection
    int32_t bucketCount() const noexcept { return m_buckets.count(); }
    // Layers waiting in the bucket of a scale (0 without one), its estimates and whether a copy is cached.
    int32_t pendingCount(double scale) const noexcept;
    int64_t pixelEstimate(double scale) const noexcept;
    int64_t workEstimate(double scale) const noexcept;
    bool hasCopy(double scale, uint64_t serial) const noexcept;
    // The tasks the last runPrepareTasks started, over all buckets.
    int32_t startedTasks() const noexcept { return m_startedTasks; }

private:
    struct Waiting
    {
        CImageLayerDrawSource* record = nullptr;
        const CColor* color = nullptr;
        bool ignoreColorOpacity = false;
        double opacity = 0.0;
    };
    struct Pending
    {
        const CImageLayer* layer = nullptr;
        CArray<Waiting, 4> waiting;
    };
    // A copy found in a bucket's map, remembered by its layer's serial (0: an empty slot).
    struct Recent
    {
        uint64_t serial = 0;
        const CImageLayer* copy = nullptr;
    };
    static constexpr uint64_t kRecentSlots = 256;
    struct Bucket
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        double scale = 0.0;
        CTreeMap<uint64_t, const CImageLayer*> copies;
        // The copies found last, one slot per serial's low bits: a frame asks for the same layers again, and
        // a copy once in the map stays there unchanged, so a slot that holds the serial answers without the
        // map's search (the user interface's thread only).
        Recent recent[kRecentSlots];
        CTreeMap<uint64_t, Pending> pending;
        int64_t pixelEstimate = 0;
        int64_t workEstimate = 0;
    };
    class CPrepareThread;

    Bucket* findBucket(double scale) const noexcept;
    static void complete(const Waiting& w, const CImageLayer* copy) noexcept;

    CArray<Bucket*> m_buckets;
    CSpinLock m_lock;
    int32_t m_startedTasks = 0;
};

} // namespace zek
