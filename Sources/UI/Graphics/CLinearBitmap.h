// The software raster target of the editor: a 32-bit bitmap that every view paints into (the window's sector
// bitmaps, the temporary bitmaps of reduced opacity and state cross-fades), with the rasteriser's operations:
// rectangles, one-pixel lines, copies and blends; anti-aliased brush strokes, one-pixel polylines and graph
// curves; run-length encoded image layers.
//
// Pixels: 4 bytes each in memory order red, green, blue, fourth byte; rows packed top to bottom (stride =
// width x 4). Operations that paint a colour put 255 in the fourth byte or blend it towards 255.
//
// Alpha: fixed point with 32768 for full opacity, an opacity becoming round(opacity x 32768) half away from
// zero. Below 129 nothing is drawn; from 32640 (255 x 128) up a colour is stored or a pixel copied without
// blending; in between the rounded blend d + ((s - d) x a + 16384) >> 15 applies to every byte. Some spans
// use the truncating blend d + floor((s - d) x a / 32768) on the three colour bytes only.
//
// Life cycle: a new bitmap is empty; resize gives it pixels (not cleared unless asked). Only copyRectOffset,
// beginRestore and beginClear clip to the bitmap: callers pass rectangles and coordinates inside it. The
// anti-aliasing work buffer, the row value buffer and the restore's row spans are made on first use and kept.
//
// Restores: beginRestore marks a rectangle to be copied from a background bitmap without copying it yet.
// Layer draws over the rectangle then read the background under the pixels not restored so far and write
// each of them once; every other operation, pixels() and row() copy the rest first (finishRestore), so the
// pixels read the same as after the copy followed by the draws.
//
// Clears: beginClear marks a rectangle to be set to zero without writing it yet. A fill that stores its
// colour over a part of it writes those pixels once, and the part leaves the clear; fills and layer draws
// beside it leave it pending; every other operation, one that touches it, pixels() and row() zero the rest
// first (finishRestore), so the pixels read the same as after the clear followed by the draws.
//
// Threads: no lock. One task draws into a bitmap at a time; colours, brushes and layers are only read.
//
// Failure: resize reports memory it cannot get and leaves the bitmap empty; everything else draws nothing
// for degenerate input (alpha below 129, empty rectangles, different sizes for the blends).
#pragma once

#include "CMemPool.h"

#include <cstdint>

namespace zek
{

class CBrush;
class CColor;
class CCoverageBuffer;
class CErrorRecord;
class CImageLayer;
class CLinearBitmap;
struct CImageLayerDrawSource;

// A rectangle of bitmap pixels: top-left corner and size.
struct CPixelRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A pixel offset.
struct CPixelPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

// A shape prepared once by a view and drawn into each sector it touches by its draw member.
struct CPolylineShape
{
    using DrawFunction = void (CLinearBitmap::*)(const CPolylineShape&, int32_t, int32_t,
                                                 const CPixelRect&) noexcept;

    DrawFunction draw = nullptr;
    // Points (x, y pairs) in the drawing's own coordinates; the second curve of a two-curve fill.
    const double* points = nullptr;
    const double* secondPoints = nullptr;
    int32_t count = 0;
    const CColor* color = nullptr;
    double opacity = 1.0;
    // Gradient fill: band height and top offset in pixels, intensities at the band's edges and its peak row
    // (the alpha factors at the two curves of a two-curve alpha fill), the peak row as a fraction of the
    // band.
    double bandHeight = 0.0;
    double bandOffset = 0.0;
    double edgeFactor = 0.0;
    double peakFactor = 1.0;
    double peakPosition = 0.0;
    bool alphaFill = false;
    // The round brush of anti-aliased strokes.
    const CBrush* brush = nullptr;
    uint32_t colorIndex = 255;
    bool softEdge = false;
    bool twoCurves = false;
};

// Rows of a pending restore that have the same part restored so far: from row (counted from the restore's
// top) to the next band's row, each with the one span [first, end) of bitmap columns restored (first ==
// end: none yet). Neighbouring bands differ in their span.
struct CRestoreBand
{
    int32_t row = 0;
    int32_t first = 0;
    int32_t end = 0;
};

// Hears of every layer draw of the bitmaps it is handed to: the benchmarks record a repaint's draws and
// replay them alone, the floor of its raster work. Implemented by the benchmarks' recorder (bench/support).
class CLayerDrawRecorder
{
public:
    virtual ~CLayerDrawRecorder() = default;
    // Called on the drawing thread before the layer is drawn, with drawLayer's arguments.
    virtual void layerDrawn(CLinearBitmap& target, const CImageLayerDrawSource& source, int32_t x, int32_t y,
                            const CPixelRect& clip) noexcept = 0;
};

class CLinearBitmap
{
public:
    // The alpha bands.
    static constexpr int32_t kAlphaOne = 32768;
    static constexpr int32_t kAlphaMin = 129;
    static constexpr int32_t kAlphaStore = 32640;
    // The largest pixel storage resize asks for (16 GiB); a larger size fails like a failed allocation.
    static constexpr size_t kMaxBytes = size_t(1) << 34;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CLinearBitmap() noexcept = default;
    // Frees the pixels, the anti-aliasing work buffer and the row values.
    virtual ~CLinearBitmap();
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;

    // Gives the bitmap width x height pixels (zero-filled when clear is set). The same size does nothing, not
    // even the clearing; a width or height of 0 or below empties it. Sizes are computed in 64 bits; when
    // the memory cannot be had the bitmap is left empty and an error comes back.
    [[nodiscard]] virtual CErrorRecord* resize(int32_t width, int32_t height, bool clear) noexcept;

    // The pixels, a pending restore finished first.
    uint32_t* pixels() const noexcept
    {
        finishRestore();
        return m_pixels;
    }
    int32_t width() const noexcept { return m_width; }
    int32_t height() const noexcept { return m_height; }
    int32_t stride() const noexcept { return m_stride; }
    uint32_t* row(int32_t y) const noexcept
    {
        finishRestore();
        return m_pixels + int64_t(y) * m_width;
    }

    // Restores the rectangle (clipped to the bitmap) from background, which has this bitmap's size, when the
    // next operation other than a layer draw needs it; the layer draws before it blend over the background
    // where they write first. background must stay alive and unchanged until then. A pending restore is
    // finished first; a background of another size, or no memory for the row spans, copies at once.
    void beginRestore(const CLinearBitmap& background, const CPixelRect& rect) noexcept;
    // Copies what a pending restore has not written yet and zeroes what a pending clear has not had written
    // (nothing without either).
    void finishRestore() const noexcept
    {
        if (m_restoreFrom)
            completeRestore();
        if (m_clearCount > 0)
            completeClear();
    }
    bool isRestorePending() const noexcept { return m_restoreFrom != nullptr; }

    // Sets the rectangle (clipped to the bitmap) to zero when an operation needs its pixels: a storing fill
    // over a part of it writes that part once instead. A pending restore is finished first; a clear already
    // pending stays and this one joins it (past its room the rectangle is cleared at once).
    void beginClear(const CPixelRect& rect) noexcept;
    // The parts of a pending clear not written yet (0: none).
    int32_t clearPartCount() const noexcept { return m_clearCount; }

    // Fills the rectangle with entry index of the colour (white for an index of 256 or more or no table) at
    // opacity x the colour's opacity: stored from 32640, blended (all four bytes towards 255) below.
    void fillRect(const CPixelRect& rect, const CColor& color, uint32_t index, double opacity) noexcept;
    // XORs every pixel of the rectangle with (red, green, blue, fourth).
    void xorRect(const CPixelRect& rect, uint8_t fourth, uint8_t red, uint8_t green, uint8_t blue) noexcept;
    // Pixels x0..x1 of row y (inclusive), stored at alpha 32640 and up, blended below (no lower limit).
    void drawHLine(int32_t x0, int32_t x1, int32_t y, uint32_t red, uint32_t green, uint32_t blue,
                   uint32_t alpha) noexcept;
    // Pixels y0..y1 of column x, likewise.
    void drawVLine(int32_t x, int32_t y0, int32_t y1, uint32_t red, uint32_t green, uint32_t blue,
                   uint32_t alpha) noexcept;
    // Takes the size of source (through resize; a failing resize copies nothing) and all its pixels.
    void copyFrom(const CLinearBitmap& source) noexcept;
    // The same resize step, then the rectangle of source to the same place here.
    void copyRectFrom(const CLinearBitmap& source, const CPixelRect& rect) noexcept;
    // The source rectangle to (x + dx, y + dy) here, clipped to this bitmap.
    void copyRectOffset(const CLinearBitmap& source, CPixelPoint offset, const CPixelRect& rect) noexcept;
    // Blends every pixel towards the source's at opacity (copies from 32640); same sizes only.
    void blendAllFrom(const CLinearBitmap& source, double opacity) noexcept;
    // The same for one rectangle.
    void blendFrom(const CLinearBitmap& source, const CPixelRect& rect, double opacity) noexcept;
    // Adds 16 to every byte below 240.
    void lighten() noexcept;
    // Sets the row value buffer's capacity to count entries (inline up to 16). False when memory is short,
    // the buffer then unchanged.
    bool reserveRowValues(int32_t count) noexcept;
    int32_t rowValueCapacity() const noexcept { return m_rowCapacity; }
    uint32_t* rowValues() const noexcept { return m_rowValues; }

    // Shapes: each draws shape with (x, y) added to its points, within clip (inside the bitmap).
    // Nothing.
    void drawNoShape(const CPolylineShape& shape, int32_t x, int32_t y, const CPixelRect& clip) noexcept;
    // Anti-aliased polyline with the shape's brush: stamps merged by maximum coverage, then blended.
    void strokePolyline(const CPolylineShape& shape, int32_t x, int32_t y, const CPixelRect& clip) noexcept;
    // The same for a curve of one point per column, using only the points near the clip's columns.
    void strokeGraph(const CPolylineShape& shape, int32_t x, int32_t y, const CPixelRect& clip) noexcept;
    // Anti-aliased polyline stamped straight into the pixels.
    void stampPolyline(const CPolylineShape& shape, int32_t x, int32_t y, const CPixelRect& clip) noexcept;
    // Aliased one-pixel polyline.
    void drawThinPolyline(const CPolylineShape& shape, int32_t x, int32_t y, const CPixelRect& clip) noexcept;
    // Connected one-pixel curve of one point per column.
    void drawThinGraph(const CPolylineShape& shape, int32_t x, int32_t y, const CPixelRect& clip) noexcept;
    // The area under a curve of one point per column (or between two curves) filled with the band's
    // gradient: colours of the colour ramped by intensity, or alphas of one colour (alpha fill); the curve
    // itself fades in a ramp with the soft edge. The per-row values live in the row value buffer.
    void fillGraphGradient(const CPolylineShape& shape, int32_t x, int32_t y,
                           const CPixelRect& clip) noexcept;

    // Column primitives, for column x and rows y0 to y1 - 1 (rounded blend; nothing when y1 <= y0):
    // the colour at (coverage[k] x a) >> 15, a advancing by da per row;
    void blendColumnCoverageRamp(const uint32_t* coverage, int32_t a, int32_t da, int32_t red, int32_t green,
                                 int32_t blue, int32_t x, int32_t y0, int32_t y1) noexcept;
    // colours[k] at a, a advancing by da per row;
    void blendColumnColorsRamp(const uint32_t* colors, int32_t a, int32_t da, int32_t x, int32_t y0,
                               int32_t y1) noexcept;
    // the colour at a0 + k x ((a1 - a0) / max(1, rows - 1));
    void blendColumnAlphaGradient(int32_t a0, int32_t a1, int32_t red, int32_t green, int32_t blue, int32_t x,
                                  int32_t y0, int32_t y1) noexcept;
    // the colour at alphas[k];
    void blendColumnAlphas(const uint32_t* alphas, int32_t red, int32_t green, int32_t blue, int32_t x,
                           int32_t y0, int32_t y1) noexcept;
    // colours[k] stored at alpha 32640 and up, blended below.
    void drawColumnColors(const uint32_t* colors, int32_t alpha, int32_t x, int32_t y0, int32_t y1) noexcept;

    // Draws the layer of source with its corner at (x, y) plus the layer's offsets, within clip (inside the
    // bitmap).
    void drawLayer(const CImageLayerDrawSource& source, int32_t x, int32_t y,
                   const CPixelRect& clip) noexcept;

    // Who hears of this bitmap's layer draws (kept, not owned; null: nobody).
    void setDrawRecorder(CLayerDrawRecorder* recorder) noexcept { m_recorder = recorder; }

    // The anti-aliasing work buffer, null before the first stroke (tests).
    CCoverageBuffer* coverageBuffer() const noexcept { return m_coverage; }

protected:
    // Frees the pixels of a plain bitmap; a derived bitmap whose pixels live elsewhere clears the fields.
    void freePixels() noexcept;
    CCoverageBuffer* ensureCoverage() noexcept;
    void completeRestore() const noexcept;
    void completeClear() const noexcept;
    // Before a fill or layer draw of the rectangle: a storing fill takes its part out of a pending clear;
    // anything else over it zeroes the whole clear first. Nothing for a rectangle beside it.
    void settleClear(const CPixelRect& rect, bool stores) noexcept;

    uint32_t* m_pixels = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    CCoverageBuffer* m_coverage = nullptr;
    CLayerDrawRecorder* m_recorder = nullptr;
    int32_t m_rowCapacity = 0;
    uint32_t* m_rowValues = nullptr;
    uint32_t m_rowInline[16] = {};
    // The pending restore: its background (null: none), rectangle, and its rows in bands of rows restored
    // alike, top to bottom (room for one band per row of the rectangle).
    mutable const CLinearBitmap* m_restoreFrom = nullptr;
    CPixelRect m_restoreRect;
    CRestoreBand* m_restoreBands = nullptr;
    int32_t m_restoreBandCount = 0;
    int32_t m_restoreRows = 0;
    // The pending clear: the parts of its rectangles not written yet.
    static constexpr int32_t kClearParts = 8;
    mutable int32_t m_clearCount = 0;
    CPixelRect m_clearParts[kClearParts];
};

// Cohen-Sutherland clipping of the segment to the box {x min, y min, x max, y max}: 0 when a part lies in the
// box (the coordinates then replaced by the clipped ones), non-zero when it lies wholly outside.
int32_t clipLineToBox(const double (&box)[4], double& x1, double& y1, double& x2, double& y2) noexcept;

} // namespace zek
