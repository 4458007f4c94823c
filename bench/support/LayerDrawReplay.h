// The recorded-draw replay of the UI benchmarks: records every layer draw of the bitmaps it is handed to
// (CLayerDrawRecorder, on one drawing thread) and draws them again alone, in order, into the same bitmaps:
// the raster floor of a paint, without the views' preparation, paint lists and caches.
#pragma once

#include "CImageLayerDrawSource.h"
#include "CLinearBitmap.h"

#include <cstdint>
#include <vector>

namespace zek::bench
{

class LayerDrawReplay : public CLayerDrawRecorder
{
public:
    struct Draw
    {
        CLinearBitmap* target;
        CImageLayerDrawSource source; // a copy: the paint's records go back to their pool
        int32_t x;
        int32_t y;
        CPixelRect clip;
    };

    void layerDrawn(CLinearBitmap& target, const CImageLayerDrawSource& source, int32_t x, int32_t y,
                    const CPixelRect& clip) noexcept override
    {
        draws.push_back({&target, source, x, y, clip});
    }
    // Draws every recorded layer again (the recorder must be detached from the bitmaps first).
    void replay() const noexcept
    {
        for (const Draw& d : draws)
            d.target->drawLayer(d.source, d.x, d.y, d.clip);
    }

    std::vector<Draw> draws;
};

} // namespace zek::bench
