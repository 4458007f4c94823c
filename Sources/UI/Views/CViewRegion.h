// One paint region of a view: a rectangle of window pixels that the view clips a part of its drawing to.
// Region 0 is the view's visible (clip) rectangle, region 1 its total rectangle clipped to region 0, and
// view classes add their own, each clipped to region 0 (its parent).
//
// Life cycle: made by the view (CView::addRegion), refreshed by its layout updates, freed with the view.
// Threads: written on the user interface's thread; paint threads only read it.
// Failure: nothing here fails; an empty overlap is a rectangle of width and height 0.
#pragma once

#include "CLinearBitmap.h"
#include "CMemPool.h"

#include <cstdint>

namespace zek
{

class CSector;

struct CViewRegion
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // Region 1 only: bounds holds the part of the view that its own painting covers opaquely.
    bool valid = false;
    // The region this one is clipped to (region 0 of the view for every region after the first).
    CViewRegion* parent = nullptr;
    CPixelRect bounds;
    // The own rectangle clipped to the parent's clipped rectangle.
    CPixelRect clipped;
    // The rectangle the region was last set to.
    CPixelRect own;

    // The clipped rectangle in the sector's pixels, cut to the sector's clip; false (out untouched) when
    // nothing of it is left. The valid flag is not consulted.
    bool clipToSector(const CSector& sector, CPixelRect& out) const noexcept;
    // The bounds in the sector's pixels; false (out untouched) for a region that is not valid.
    bool toSectorRect(const CSector& sector, CPixelRect& out) const noexcept;
    // clipped := own cut to the parent's clipped rectangle (own alone without a parent).
    void clipToParent() noexcept;

    // r := r cut to q; an empty overlap keeps x and y and sets width and height to 0.
    static void intersect(CPixelRect& r, const CPixelRect& q) noexcept;
};

} // namespace zek
