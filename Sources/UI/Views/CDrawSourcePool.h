// A window's per-paint pool of image-layer draw-source records: views take one record for each image layer
// they prepare to draw in this paint, and the window hands them all back in one step when the paint is
// done, so that a prepared image is valid only within the paint that prepared it and preparing allocates
// nothing once the pool has grown to its working size. Records live in pages of kPageSize; free ones form a
// list through their link field, handed-out ones an in-use list, newest first, with its oldest record.
//
// Life cycle: owned by the window's shared data (the windows room), which reaches views through
// CViewWindowData::drawSourcePool; destroying the pool frees its pages. Threads: the user interface's
// thread only (the prepare pass); paint threads only read the records.
// Failure: take returns null when a new page cannot be had.
#pragma once

#include "CArray.h"
#include "CImageLayerDrawSource.h"
#include "CMemPool.h"

#include <cstdint>

namespace zek
{

class CColor;
class CImageLayer;

class CDrawSourcePool
{
public:
    static constexpr int32_t kPageSize = 2048;

    CDrawSourcePool() noexcept = default;
    ~CDrawSourcePool();
    CDrawSourcePool(const CDrawSourcePool&) = delete;
    CDrawSourcePool& operator=(const CDrawSourcePool&) = delete;

    // A record from the free list, linked in front of the in-use list. An empty free list first grows the
    // pool by whole pages to hold one record more than now, the new records pushed so that the highest index
    // comes out first. Null when memory is short.
    CImageLayerDrawSource* take() noexcept;
    // Every record in use goes back to the free list at once.
    void releaseAll() noexcept;
    // Fills the record for the layer at the window's total scale, drawn from the layer's scaled copy at that
    // scale (the layer itself when it is made for it); a layer that has no copy there draws nothing.
    static void prepare(CImageLayerDrawSource& record, const CImageLayer& layer, double scale,
                        const CColor& color, bool ignoreColorOpacity, double opacity) noexcept;

    int32_t capacity() const noexcept { return m_pages.count() * kPageSize; }
    int32_t inUseCount() const noexcept { return m_inUse; }

private:
    CArray<CImageLayerDrawSource*> m_pages;
    CImageLayerDrawSource* m_free = nullptr;
    CImageLayerDrawSource* m_newest = nullptr;
    CImageLayerDrawSource* m_oldest = nullptr;
    int32_t m_inUse = 0;
};

} // namespace zek
