// What drawing one image layer at one colour and opacity needs, filled once (by the window's per-paint pool
// or a meter) and then read by every sector task that draws the layer (CLinearBitmap::drawLayer).
//
// Life cycle: init fills it from a layer that must outlive the drawing; link belongs to the pool that owns
// the record and is left alone. Threads: filled on the main thread, only read afterwards.
//
// Failure: an opacity below 0.005 (or not a number), an empty layer or one that is not run-length encoded
// leaves alpha 0: drawLayer then draws nothing.
#pragma once

#include <cstdint>

namespace zek
{

class CColor;
class CImageLayer;

struct CImageLayerDrawSource
{
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    // Next record of the owning pool's list.
    CImageLayerDrawSource* link = nullptr;
    // The colour's 256 entries (red, green, blue, alpha); all white for a colour without a table.
    const uint8_t* colorTable = nullptr;
    const CImageLayer* layer = nullptr;
    int32_t channels = 0;
    // Opacity on the 32768 scale; 0 draws nothing.
    int32_t alpha = 0;
    // alpha below 32640: every run blends.
    bool translucent = false;

    // Fills the record for layer in color at opacity (times the colour's opacity unless ignoreColorOpacity).
    void init(const CImageLayer& layer, const CColor& color, bool ignoreColorOpacity,
              double opacity) noexcept;
};

// 256 white entries, the table of a colour without one.
const uint8_t* whiteColorTable() noexcept;

} // namespace zek
