// A window's grid of paint sectors. Each sector owns the bitmap its part of the window is rendered into,
// lists the views that overlap it by z-index (paint order: ascending z-index, then the order the views were
// added: the pre-order of the view tree), keeps its painted static background and which views that cache
// holds (only the part that its first dynamic view and the views above it cover: the rest is never
// restored), and collects its dirty area. The map keeps the dirty sectors (key (row << 16) | column, visited
// in key order) and the dirty rectangle of the whole window. The views tell it when they are invalidated,
// move or go; the paint pass asks it which sectors to render and which views to paint in each; the hover code
// asks it for the topmost view under a point.
//
// Sector size: 240 x 144 pixels (144 x 240 in a window taller than wide), rounded up to a multiple of the
// pixel unit of the scale (of its percentage: / 100 when a multiple of 100, / 10 when a multiple of 10,
// else itself), so that sector edges fall on whole points; the last column and row hold the rest.
//
// Implements the views' CViewSectorMap; the window shared data makes one for each root view, which owns it.
//
// Life cycle: made with the window's root view, empty until the first init; init runs when the window
// opens and whenever its size or scale changes: an unchanged grid only adjusts its edge sectors, a new one
// reuses the sectors inside both grids when the sector size stayed. All rectangles are window pixels; one
// narrower or lower than 1e-5 (or not a number) changes nothing.
// Threads: the user interface's thread, never while a paint pass renders; the render queue is taken under
// renderLock by the pass's workers.
// Failure: none reported; a scale below 0.005 (or not a number) keeps the grid as it is, and a sector
// bitmap that cannot get its pixels is logged and stays without them.
#pragma once

#include "CArray.h"
#include "CLayoutRect.h"
#include "CLinearBitmap.h"
#include "CLinearBitmapDC.h"
#include "CMemPool.h"
#include "CSector.h"
#include "CSpinLock.h"
#include "CTreeMap.h"
#include "CView.h"
#include "CViewSectorMap.h"

#include <cstdint>

namespace zek
{

class CX11Connection;

// The views the map holds.
using CSectorMapView = CView;
using CSectorViewList = CArray<CSectorMapView*, 8>;

// A view of a cell in paint order with its paint region (region 1; null when the view had none yet when the
// order was taken).
struct CSectorPaintEntry
{
    CSectorMapView* view = nullptr;
    CViewRegion* region = nullptr;
};

// One cell of the grid: the paint context views receive (its window position, visible size, clip, target and
// work bitmaps) and what the map and the paint pass keep per sector.
class CSectorMapCell : public CSector
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CSectorMapCell() noexcept = default;
    ~CSectorMapCell() override { delete bitmap; }
    CSectorMapCell(const CSectorMapCell&) = delete;
    CSectorMapCell& operator=(const CSectorMapCell&) = delete;

    int32_t key() const noexcept { return int32_t((row << 16) | column); }
    // The views in paint order, one contiguous array the paint pass walks instead of the tree: taken again
    // after views changed (viewsChanged). Null when there is no memory for it.
    const CArray<CSectorPaintEntry>* paintOrder() noexcept;
    // Tells the cell that views gained or lost a view.
    void viewsChanged() noexcept { m_paintOrderStale = true; }
    // The visible part of the cell, in window pixels.
    CLayoutRect windowRect() const noexcept
    {
        return {double(windowX), double(windowY), double(width), double(height)};
    }

    int32_t createdWidth = 0; // the map's sector size when the cell was made
    int32_t createdHeight = 0;
    uint32_t column = 0;
    uint32_t row = 0;
    int32_t fullWidth = 0; // the sector size (width and height: less in the last column and row)
    int32_t fullHeight = 0;
    // Owned, at the map's scale and unit: the visible size rounded up to the unit (fullWidth x fullHeight
    // but in the last column and row, whose bitmaps take the new size whenever the window's does).
    CLinearBitmapDC* bitmap = nullptr;
    CTreeMap<int32_t, CSectorViewList> views;
    CLinearBitmap backgroundCache;
    CSectorViewList cachedViews; // the views backgroundCache holds; empty: no valid cache
    CPixelRect cacheRect;        // the part of the sector backgroundCache holds (sector pixels)
    // backgroundCache not copied yet: the whole-sector cache is the bitmap's pixels, unchanged since that
    // render (the copy is made only before a render paints over them).
    bool cacheInBitmap = false;
    CLayoutRect dirtyArea;
    // The parts of the bitmap a render may have written since it was last cleared (sector pixels): beyond
    // them the bitmap is still zero, and a clear before a repaint leaves it alone.
    CArray<CPixelRect, 8> writtenRects;
    // The paint pass's lists: the views to paint, bottom to top, with each one's clip and the part of the
    // sector it covers opaquely (both one entry longer: a spare for the next candidate), and scratch lists.
    CSectorViewList paintList;
    CArray<CPixelRect, 8> paintClips;
    CArray<CPixelRect, 8> opaqueRects;
    CArray<CPixelRect, 8> visibleRects;
    CArray<CPixelRect, 8> cutRects;

private:
    CArray<CSectorPaintEntry> m_paintOrder;
    bool m_paintOrderStale = true;
};

class CSectorMap : public CViewSectorMap
{
public:
    static constexpr int32_t kBaseLong = 240;
    static constexpr int32_t kBaseShort = 144;
    static constexpr double kMinScale = 0.005;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CSectorMap() noexcept = default;
    ~CSectorMap() override;
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    // The pixel unit of a scale (at least 1).
    static int32_t pixelUnit(double scale) noexcept;

    // Fits the grid to a window of width x height pixels at a scale, registering the root view's tree in
    // every sector a rebuild makes.
    void init(CSectorMapView* rootView, double width, double height, double scale) noexcept;
    // The X connection, window and graphics context the sector bitmaps draw into (null connection: none),
    // given to every bitmap now and to the ones a later init makes; the staging they share is made again.
    void setDrawTarget(CX11Connection* connection, unsigned long window, void* gc) noexcept;
    // Flags the sectors of a rectangle a view asks to repaint, and adds it to their and the map's dirty area;
    // a sector whose cache holds the view loses its cache.
    void invalidateRect(const CLayoutRect& rect, CSectorMapView* view) noexcept override;
    // The paint pass's form of a view's pending repaint rectangle: the same, the cache dropped only where the
    // view is a cached static view.
    void invalidateViewRect(const CLayoutRect& rect, CSectorMapView* view) noexcept;
    // A view leaves the map (its area rectangle given); its rectangle is dirty.
    void removeView(CSectorMapView* view, const CLayoutRect& rect) noexcept override;
    // A view's area moved or changed size: the sectors it leaves and enters are updated and both rectangles
    // are dirty; in sectors it stays in it keeps its place in the paint order.
    void moveView(CSectorMapView* view, const CLayoutRect& from, const CLayoutRect& to) noexcept override;
    // The topmost view under a point that is shown, not fully transparent and not decorative (in hint mode a
    // decorative view with a "hint" counts, and the answer is the nearest view up the chain with a "hint");
    // click-through views are passed over when asked. Null when none.
    CSectorMapView* findViewAt(bool hintOnly, bool skipClickThrough, double x, double y) noexcept;
    // The sectors a rectangle touches, clamped to the grid; first 0 and last -1 for an empty rectangle or
    // grid.
    void getSectorRange(const CLayoutRect& rect, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                        int32_t& lastRow) const noexcept;
    // The view is static and its pixels are in the sector's cache.
    static bool isViewCached(const CSectorMapCell* sector, CSectorMapView* view) noexcept;

    // --- the grid
    double scale() const noexcept { return m_scale; }
    int32_t sectorWidth() const noexcept { return m_sectorWidth; }
    int32_t sectorHeight() const noexcept { return m_sectorHeight; }
    uint32_t columns() const noexcept { return m_columns; }
    uint32_t rows() const noexcept { return m_rows; }
    CSectorMapCell* sector(uint32_t column, uint32_t row) const noexcept;
    CSectorMapCell* sectorOfKey(int32_t key) const noexcept;
    const CArray<CSectorMapCell*>& sectors() const noexcept { return m_sectors; }
    const CLinearBitmapDC& windowFrame() const noexcept { return m_windowFrame; }

    // --- what the paint pass consumes
    CLayoutRect& dirtyArea() noexcept { return m_dirtyArea; }
    CTreeSet<int32_t>& dirtyKeys() noexcept { return m_dirtyKeys; }
    CArray<CSectorMapCell*>& renderQueue() noexcept { return m_renderQueue; }
    CSpinLock& renderLock() noexcept { return m_renderLock; }
    uint64_t loadEstimate = 0;
    uint32_t paintCount = 0;

    // Unites a rectangle into a dirty area (nothing for an empty rectangle).
    static void uniteDirty(CLayoutRect& area, const CLayoutRect& rect) noexcept;

private:
    void flagDirty(const CSectorMapCell* sector) noexcept { m_dirtyKeys.insert(sector->key()); }
    void addViewTree(CSectorMapCell* sector, CSectorMapView* view) noexcept;
    bool inRange(const CLayoutRect& rect, const CSectorMapCell* sector) const noexcept;
    // The grid stays (same sector size, columns and rows) for a window of W x H pixels: the cells of the last
    // column and row take the new remainders (dirty, their view lists emptied), and the cells' bitmaps the
    // scale and pixel unit.
    void resizeLastCells(int32_t W, int32_t H, double scale, int32_t unit) noexcept;
    void destroySectors() noexcept;
    // Removes a view from the list of its z-index in a sector; true when it was there.
    static bool removeFromSector(CSectorMapCell* sector, CSectorMapView* view) noexcept;

    double m_scale = 1.0;
    int32_t m_sectorWidth = 256;
    int32_t m_sectorHeight = 128;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
    CLinearBitmapDC m_windowFrame;
    // The staging image every sector bitmap puts through (one small block for the whole window).
    CDCStaging m_staging;
    CArray<CSectorMapCell*> m_sectors;
    CSpinLock m_renderLock;
    CLayoutRect m_dirtyArea;
    CTreeSet<int32_t> m_dirtyKeys;
    CArray<CSectorMapCell*> m_renderQueue;
    CX11Connection* m_connection = nullptr;
    unsigned long m_window = 0;
    void* m_gc = nullptr;
};

} // namespace zek
