#include "CScaledLayerCache.h"

#include "CImageLayer.h"
#include "CImageResampler.h"
#include "CRounding.h"
#include "CWorkerThreadPool.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{

// The most a resampler work area kept between prepare passes may hold: the small passes' areas (meters'
// and hovers' copies), not the open's.
constexpr size_t kKeptResamplerBytes = size_t(64) * 1024;

} // namespace

// A worker task that drains one bucket beside the painting thread.
class CScaledLayerCache::CPrepareThread : public CWorkerThread
{
public:
    CPrepareThread(CScaledLayerCache* cache, int32_t bucket) noexcept : m_cache(cache), m_bucket(bucket) {}
    CErrorRecord* run() noexcept override
    {
        while (m_cache->prepareNextLayer(m_bucket))
        {
        }
        return nullptr;
    }

private:
    CScaledLayerCache* m_cache;
    int32_t m_bucket;
};

CScaledLayerCache::~CScaledLayerCache()
{
    for (Bucket* b : m_buckets)
        delete b;
}

CScaledLayerCache::Bucket* CScaledLayerCache::findBucket(double scale) const noexcept
{
    for (Bucket* b : m_buckets)
        if (b->scale == scale)
            return b;
    return nullptr;
}

int32_t CScaledLayerCache::taskCount(int32_t pendingLayers, int32_t maxWorkers, double load) noexcept
{
    return std::min({pendingLayers - 1, maxWorkers, roundToI32(load * kTasksPerLoad)});
}

void CScaledLayerCache::drawEstimate(const CImageLayer& layer, double totalScale, int64_t& pixels,
                                     int64_t& work) noexcept
{
    const int64_t w = layer.width();
    const int64_t h = layer.height();
    if (totalScale == layer.scale())
    {
        pixels = w * h;
        work = 0;
        return;
    }
    const double r = totalScale * layer.inverseScale();
    auto extent = [r](int64_t n, int64_t o)
    {
        const double exact = std::trunc(128.0 * (r * double(n + o) - std::floor(r * double(o))));
        return int64_t(roundToI64(std::ceil(exact / 128.0)));
    };
    const int64_t mx = extent(w, layer.xOffset());
    const int64_t my = extent(h, layer.yOffset());
    pixels = mx * my;
    work = std::max(w * h, mx * my) * layer.channels();
}

void CScaledLayerCache::complete(const Waiting& w, const CImageLayer* copy) noexcept
{
    if (copy && w.color)
    {
        w.record->init(*copy, *w.color, w.ignoreColorOpacity, w.opacity);
        return;
    }
    CImageLayerDrawSource* link = w.record->link;
    *w.record = CImageLayerDrawSource();
    w.record->link = link;
}

void CScaledLayerCache::prepareLayerDrawSource(CImageLayerDrawSource& record, const CImageLayer& layer,
                                               const CColor& color, bool ignoreColorOpacity, double opacity,
                                               double totalScale) noexcept
{
    const Waiting waiting{&record, &color, ignoreColorOpacity, opacity};
    Bucket* bucket = findBucket(totalScale);
    if (!bucket)
    {
        bucket = new Bucket();
        if (!bucket || !m_buckets.add(bucket))
        {
            // Without memory for the bucket the copy is made now.
            delete bucket;
            complete(waiting, layer.getScaledCopy(totalScale));
            return;
        }
        bucket->scale = totalScale;
    }
    const uint64_t serial = layer.serial();
    Recent& recent = bucket->recent[serial % kRecentSlots];
    if (serial != 0 && recent.serial == serial)
    {
        complete(waiting, recent.copy);
        return;
    }
    if (const CImageLayer* const* copy = bucket->copies.findValue(serial))
    {
        if (serial != 0)
            recent = Recent{serial, *copy};
        complete(waiting, *copy);
        return;
    }
    auto* node = bucket->pending.findOrInsert(serial);
    if (!node || !node->value.waiting.add(waiting))
    {
        complete(waiting, layer.getScaledCopy(totalScale));
        return;
    }
    node->value.layer = &layer;
    int64_t pixels = 0, work = 0;
    drawEstimate(layer, totalScale, pixels, work);
    bucket->pixelEstimate += pixels;
    bucket->workEstimate += work;
}

bool CScaledLayerCache::prepareNextLayer(int32_t index) noexcept
{
    Bucket* bucket = m_buckets[index];
    CArray<Waiting, 4> waiting;
    const CImageLayer* layer = nullptr;
    uint64_t serial = 0;
    bool more = false;
    {
        CSpinLocker hold(m_lock);
        auto* first = bucket->pending.first();
        if (!first)
            return false;
        more = bucket->pending.count() >= 2;
        serial = first->key;
        layer = first->value.layer;
        waiting.assign(first->value.waiting);
        bucket->pending.eraseNode(first);
    }
    const CImageLayer* copy = layer ? layer->getScaledCopy(bucket->scale) : nullptr;
    {
        CSpinLocker hold(m_lock);
        if (auto* node = bucket->copies.findOrInsert(serial))
            node->value = copy;
    }
    for (const Waiting& w : waiting)
        complete(w, copy);
    return more;
}

void CScaledLayerCache::runPrepareTasks(int32_t maxWorkers) noexcept
{
    m_startedTasks = 0;
    bool prepared = false;
    for (int32_t i = 0; i < m_buckets.count(); ++i)
    {
        Bucket* bucket = m_buckets[i];
        const int32_t pending = bucket->pending.count();
        if (pending < 1)
            continue;
        prepared = true;
        const double load = 35.0 * double(bucket->pixelEstimate) + 14.0 * double(bucket->workEstimate);
        const int32_t tasks = taskCount(pending, maxWorkers, load);
        bucket->pixelEstimate = 0;
        bucket->workEstimate = 0;
        if (tasks < 1)
        {
            while (prepareNextLayer(i))
            {
            }
            continue;
        }
        // The pool waits for its workers when it goes, also when a hand-over failed part way: every job it
        // took runs (woken below) before this function leaves.
        CWorkerThreadPool pool;
        for (int32_t t = 0; t < tasks; ++t)
        {
            auto* job = new CPrepareThread(this, i);
            if (!job)
                continue;
            if (CErrorRecord* err = pool.runJob(job))
            {
                logAndFreeError(err);
                continue;
            }
            ++m_startedTasks;
        }
        pool.wakeWorkers();
        while (prepareNextLayer(i))
        {
        }
        logAndFreeError(pool.waitAll(false));
    }
    // The resampler's work areas hold strip buffers and kernels sized by the pass's largest copies (the
    // open's and a change of scale's are the large ones); between passes nothing resamples, so they go rather
    // than stay resident for the window's life. One small area stays: the small passes while meters move
    // reuse it instead of mapping and unmapping its buffers each time.
    if (prepared)
        trimIdleImageResamplers(kKeptResamplerBytes);
}

int32_t CScaledLayerCache::pendingCount(double scale) const noexcept
{
    const Bucket* b = findBucket(scale);
    return b ? b->pending.count() : 0;
}

int64_t CScaledLayerCache::pixelEstimate(double scale) const noexcept
{
    const Bucket* b = findBucket(scale);
    return b ? b->pixelEstimate : 0;
}

int64_t CScaledLayerCache::workEstimate(double scale) const noexcept
{
    const Bucket* b = findBucket(scale);
    return b ? b->workEstimate : 0;
}

bool CScaledLayerCache::hasCopy(double scale, uint64_t serial) const noexcept
{
    const Bucket* b = findBucket(scale);
    return b && b->copies.find(serial) != nullptr;
}

} // namespace zek
