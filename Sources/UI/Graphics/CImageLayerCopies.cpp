// The scaled copies of image layers: placement, the per-layer cache under the process-wide copy lock, and the
// pool of resampler work areas.
#include "CImageLayer.h"

#include "CErrorRecord.h"
#include "CImageResampler.h"
#include "CInputStream.h"
#include "CRounding.h"
#include "CSpinLock.h"

#include <cmath>
#include <cstring>

namespace zek
{

namespace
{

// Guards every layer's copies and the idle work areas; held for a search, an append or a pool operation only.
CSpinLock g_copyLock;
CImageResampler* g_idleWork = nullptr;

// The run-length form stores the height in 16 bits.
constexpr int32_t kMaxCopySide = 0xFFFF;

} // namespace

CImageLayerGeometry CImageLayer::computeScaledGeometry(double t) const noexcept
{
    CImageLayerGeometry g;
    if (nearlyEqual(t, m_scale))
    {
        g.width = m_width;
        g.height = m_height;
        g.xOffset = m_xOffset;
        g.yOffset = m_yOffset;
        return g;
    }
    if (!std::isfinite(t) || !(t > 0.0))
        return g;
    const double r = t * m_inverseScale;
    const double step = 1.0 / r;
    const double x = std::floor(m_xOffset * r);
    const double y = std::floor(m_yOffset * r);
    // Where the copy's edges fall in the source: never right of or below the layer's own edges.
    const double px = x * step - m_xOffset;
    const double py = y * step - m_yOffset;
    const double exactWidth = (m_width - px) * r;
    const double exactHeight = (m_height - py) * r;
    const double w = std::ceil(std::trunc(exactWidth * 128.0) / 128.0);
    const double h = std::ceil(std::trunc(exactHeight * 128.0) / 128.0);
    g.xOffset = roundToI32(x);
    g.yOffset = roundToI32(y);
    g.width = roundToI32(w);
    g.height = roundToI32(h);
    g.step = step;
    g.xStart = px + step / 2.0 - 0.5;
    g.yStart = py + step / 2.0 - 0.5;
    // Code 2 moves the content by the whole part of a pixel the size was taken up by, code 1 by half of it.
    const int32_t horizontal = m_alignment & 3;
    const int32_t vertical = (m_alignment >> 2) & 3;
    if (horizontal == 1 || horizontal == 2)
        g.xStart += (w - exactWidth) * step * (horizontal == 2 ? 1.0 : 0.5);
    if (vertical == 1 || vertical == 2)
        g.yStart += (h - exactHeight) * step * (vertical == 2 ? 1.0 : 0.5);
    return g;
}

CImageLayer* CImageLayer::findCopyLocked(double t) const noexcept
{
    for (CImageLayer* copy : m_copies)
    {
        if (nearlyEqual(copy->m_scale, t))
            return copy;
    }
    return nullptr;
}

int32_t CImageLayer::scaledCopyCount() const noexcept
{
    CSpinLocker lock(g_copyLock);
    return m_copies.count();
}

CImageLayer* CImageLayer::makeCopy(double t, CImageResampler& work) const noexcept
{
    const bool ownScale = nearlyEqual(t, m_scale);
    const CImageLayerGeometry g = computeScaledGeometry(t);
    const int64_t bytes = int64_t(g.width) * g.height * m_channels;
    if (g.width < 0 || g.height < 0 || g.width > kMaxCopySide || g.height > kMaxCopySide ||
        bytes > kMaxStreamBlockBytes)
        return nullptr;
    CBuffer<uint8_t> raw;
    if (!raw.setCapacity(int32_t(bytes)))
        return nullptr;

    // A source without its full pixel block (a layer set up without pixels) counts as transparent.
    CBuffer<uint8_t> unpacked;
    const CImagePixels source = rawPixels(unpacked);
    // Packed pixels that do not come back (no memory) make no copy, rather than a transparent one kept.
    if (isPacked() && !source.data)
        return nullptr;
    const bool hasPixels = source.data && source.length >= int64_t(m_width) * m_height * m_channels;
    if (bytes > 0 && !hasPixels)
        std::memset(raw.data(), 0, size_t(bytes));
    else if (bytes > 0 && ownScale)
        std::memcpy(raw.data(), source.data, size_t(bytes));
    else if (bytes > 0)
    {
        CImageResampleParams params;
        params.xStep = -g.step;
        params.yStep = -g.step;
        params.xStart = g.xStart;
        params.yStart = g.yStart;
        params.lobes = kLobes;
        if (work.resample(source.data, m_width, m_height, raw.data(), g.width, g.height, m_channels,
                          &params) != g.height)
            return nullptr;
    }

    auto* copy = new CImageLayer();
    if (!copy)
        return nullptr;
    copy->m_colorSlot = m_colorSlot;
    copy->m_alignment = m_alignment;
    copy->m_channels = m_channels;
    copy->setScale(t);
    copy->m_width = g.width;
    copy->m_height = g.height;
    copy->m_xOffset = g.xOffset;
    copy->m_yOffset = g.yOffset;
    copy->m_averageValue = m_averageValue >= 0 ? m_averageValue
                                               : imageAverageValue(bytes > 0 ? raw.data() : nullptr, g.width,
                                                                   g.height, m_channels);
    if (CErrorRecord* err = copy->encodePixels(raw.data(), m_channels * 8))
    {
        freeError(err);
        delete copy;
        return nullptr;
    }
    return copy;
}

const CImageLayer* CImageLayer::getScaledCopy(double t) const noexcept
{
    if (m_encoded)
        return this;
    if (!std::isfinite(t) || !(t > 0.0))
        return nullptr;
    CImageResampler* work = nullptr;
    {
        CSpinLocker lock(g_copyLock);
        if (CImageLayer* found = findCopyLocked(t))
            return found;
        work = g_idleWork;
        if (work)
            g_idleWork = work->next();
    }
    if (!work)
        work = new CImageResampler();
    CImageLayer* made = work ? makeCopy(t, *work) : nullptr;

    CImageLayer* result = nullptr;
    {
        CSpinLocker lock(g_copyLock);
        if (work)
        {
            work->setNext(g_idleWork);
            g_idleWork = work;
        }
        // Another thread may have kept a copy of this scale meanwhile: every caller gets the first one.
        result = findCopyLocked(t);
        if (!result && made && m_copies.add(made))
        {
            result = made;
            made = nullptr;
        }
    }
    delete made;
    return result;
}

void freeIdleImageResamplers() noexcept
{
    trimIdleImageResamplers(0);
}

void trimIdleImageResamplers(size_t keepBytes) noexcept
{
    CImageResampler* list = nullptr;
    {
        CSpinLocker lock(g_copyLock);
        list = g_idleWork;
        g_idleWork = nullptr;
    }
    CImageResampler* kept = nullptr;
    while (list)
    {
        CImageResampler* next = list->next();
        if (!kept && keepBytes > 0 && list->heldBytes() <= keepBytes)
            kept = list;
        else
            delete list;
        list = next;
    }
    if (kept)
    {
        CSpinLocker lock(g_copyLock);
        kept->setNext(g_idleWork);
        g_idleWork = kept;
    }
}

} // namespace zek
