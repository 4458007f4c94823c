// The paint context a view receives when it paints: one cell of its window's grid of paint sectors, with the
// bitmap the view draws into now, the clip of the part of the sector the view may paint, and the work
// bitmaps of reduced opacity and look cross-fades. The window's sector map (the windows room) derives its
// grid cell from it and owns the sector's pixels; views only read the geometry and draw into target.
//
// Life cycle: made and destroyed by the sector map; the window's paint pass sets clip and target before each
// view paints. Threads: one paint task uses a sector at a time, on any paint thread; the view's paint writes
// target, the work bitmaps, stateName and colorState, and nothing else of the sector.
// Failure: nothing here fails.
#pragma once

#include "CLinearBitmap.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CSector
{
public:
    CSector() noexcept = default;
    virtual ~CSector() = default;
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;

    // The sector's top-left corner in window pixels: window coordinates minus these are bitmap coordinates.
    int32_t windowX = 0;
    int32_t windowY = 0;
    // The visible size of the sector in pixels.
    int32_t width = 0;
    int32_t height = 0;
    // The part of the sector the current view may paint, in sector pixels.
    CPixelRect clip;
    // The bitmap drawing goes to now (the sector's own outside a view's paint).
    CLinearBitmap* target = nullptr;
    // Work bitmaps: the view's painting under reduced opacity, and the two looks of a cross-fade.
    CLinearBitmap opacityLayer;
    CLinearBitmap morphFrom;
    CLinearBitmap morphTo;
    // The image-set range of the look being painted (the painting view's own name, while it paints).
    const CString* stateName = nullptr;
    // The colour state (index into the painting view's colour table) of the look being painted.
    int32_t colorState = 0;
};

} // namespace zek
