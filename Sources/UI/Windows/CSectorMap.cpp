/*
 * Cuts a window into a grid of cells, each with its own bitmap and z-ordered view lists, and
 * records which cells have to be painted again. An init builds or adjusts the grid and registers
 * the view tree. After that, view notices are turned into cell ranges by getSectorRange, and the
 * cells in range get a wider dirty area, lose their cache where it no longer holds, and have their
 * key put in m_dirtyKeys for the paint pass. An empty cachedViews list is the sign for no valid
 * cache, so clearing it is how a cache is dropped. Hit testing reads the same lists from the top
 * down.
 */
#include "CSectorMap.h"

#include "CRounding.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{

constexpr double kMinExtent = 1e-5;

// Written as a negated test because a comparison with NaN is false: a rectangle whose width or
// height is not a number counts as empty here.
bool isEmptyRect(const CLayoutRect& r) noexcept
{
    return !(r.w >= kMinExtent && r.h >= kMinExtent);
}

// n rounded up to a multiple of unit.
int32_t roundUpTo(int32_t n, int32_t unit) noexcept
{
    // The sum is taken in 64 bits so that a size near the 32-bit limit cannot overflow before the
    // division. For example 240 with unit 125 gives 364 / 125 = 2, so 250.
    return int32_t((int64_t(n) + unit - 1) / unit * unit);
}

// A coordinate as a whole number of pixels, saturated to 32 bits (NaN: 0).
int32_t wholePixels(double v) noexcept
{
    return roundToI32(v, 0);
}

// Gives a cell's bitmap the cell's visible part, rounded up to the pixel unit (at most the sector size, at
// least a pixel): the cells of the last column and row hold no pixels beyond the window. A bitmap of a new
// size comes cleared, so nothing is written in it yet.
void fitBitmap(CSectorMapCell* s, int32_t unit) noexcept
{
    if (!s->bitmap)
        return;
    // Example: a 500 pixel wide window with 240 pixel sectors leaves 20 pixels for the last
    // column; with unit 15 its bitmaps become 30 pixels wide.
    const int32_t w = std::max(1, std::min(roundUpTo(s->width, unit), s->fullWidth));
    const int32_t h = std::max(1, std::min(roundUpTo(s->height, unit), s->fullHeight));
    if (s->bitmap->width() != w || s->bitmap->height() != h)
    {
        logAndFreeError(s->bitmap->resize(w, h, true));
        s->writtenRects.clear();
    }
    // Set even when the size stayed, since the cell's position in the window may be new.
    s->bitmap->setArea(CPixelRect{s->windowX, s->windowY, w, h});
}

} // namespace

// Counts the views first so that the array is sized once, then fills it from the lowest z-index
// up. When the array cannot be sized the order stays stale, so the next call tries again. Each
// entry keeps the region pointer read at this moment, and it is not read again until viewsChanged
// marks the order stale. The returned array is overwritten by the next rebuild.
const CArray<CSectorPaintEntry>* CSectorMapCell::paintOrder() noexcept
{
    if (!m_paintOrderStale)
        return &m_paintOrder;
    int32_t n = 0;
    for (auto* node = views.first(); node; node = views.next(node))
        n += node->value.count();
    if (!m_paintOrder.setCount(n))
    {
        m_paintOrder.clear();
        return nullptr;
    }
    int32_t i = 0;
    for (auto* node = views.first(); node; node = views.next(node))
        for (CSectorMapView* v : node->value)
            m_paintOrder[i++] = CSectorPaintEntry{v, v->region(1)};
    m_paintOrderStale = false;
    return &m_paintOrder;
}

CSectorMap::~CSectorMap()
{
    // Runs before the members are destroyed, so the bitmaps, which were given a pointer to
    // m_staging, go while it still exists.
    destroySectors();
}

// The queue and the keys refer to the deleted cells, so they are emptied with them. m_columns and
// m_rows keep their values: a caller that goes on using the map must zero them, because sector()
// checks nothing else before it indexes m_sectors.
void CSectorMap::destroySectors() noexcept
{
    for (CSectorMapCell* s : m_sectors)
        delete s;
    m_sectors.clear();
    m_renderQueue.clear();
    m_dirtyKeys.clear();
}

int32_t CSectorMap::pixelUnit(double scale) noexcept
{
    const int32_t percent = roundToI32(scale * 100.0, 100);
    if (percent < 1)
        return 1;
    if (percent % 100 == 0)
        return percent / 100;
    if (percent % 10 == 0)
        return percent / 10;
    return percent;
}

// Cells lie row by row. The unsigned parameters make a negative index, once cast, a huge one,
// which the bounds test turns into null.
CSectorMapCell* CSectorMap::sector(uint32_t column, uint32_t row) const noexcept
{
    if (column >= m_columns || row >= m_rows)
        return nullptr;
    return m_sectors[int(row * m_columns + column)];
}

// Undoes the packing of CSectorMapCell::key: 131075 is 2 x 65536 + 3, so column 3 of row 2. A key
// outside the present grid gives null.
CSectorMapCell* CSectorMap::sectorOfKey(int32_t key) const noexcept
{
    return sector(uint32_t(key) & 0xFFFFu, uint32_t(key) >> 16);
}

void CSectorMap::uniteDirty(CLayoutRect& area, const CLayoutRect& rect) noexcept
{
    if (isEmptyRect(rect))
        return;
    // An area that is still empty is replaced rather than united; otherwise its default origin
    // would stretch the result to the window's corner.
    if (area.w < kMinExtent || area.h < kMinExtent)
    {
        area = rect;
        return;
    }
    // The far edges are taken before x and y change, as they depend on them. An area at x 10,
    // width 20, united with x 5, width 10, has its right edge at 30 and becomes x 5, width 25.
    const double right = std::fmax(area.x + area.w, rect.x + rect.w);
    const double bottom = std::fmax(area.y + area.h, rect.y + rect.h);
    area.x = std::fmin(area.x, rect.x);
    area.y = std::fmin(area.y, rect.y);
    area.w = right - area.x;
    area.h = bottom - area.y;
}

void CSectorMap::getSectorRange(const CLayoutRect& rect, int32_t& firstColumn, int32_t& lastColumn,
                                int32_t& firstRow, int32_t& lastRow) const noexcept
{
    // A last index below the first makes the callers' loops run zero times, so they need no test
    // of their own for an empty range.
    firstColumn = 0;
    lastColumn = -1;
    firstRow = 0;
    lastRow = -1;
    if (isEmptyRect(rect) || m_columns == 0 || m_rows == 0)
        return;
    // A rectangle wholly beyond an edge is pulled to the nearest column or row, not reported as
    // empty.
    auto clamp = [](int64_t v, uint32_t count) { return int32_t(v < 0 ? 0 : v >= count ? count - 1 : v); };
    const int64_t left = roundToI32(std::floor(rect.x));
    const int64_t top = roundToI32(std::floor(rect.y));
    // The last pixel touched, not the edge after it: from x 0, a width of 240 ends at pixel 239 in
    // column 0, while 240.5 ends at pixel 240 in column 1. The 64-bit type keeps the subtraction
    // from overflowing on a saturated coordinate.
    const int64_t right = int64_t(roundToI32(std::ceil(rect.x + rect.w))) - 1;
    const int64_t bottom = int64_t(roundToI32(std::ceil(rect.y + rect.h))) - 1;
    firstColumn = clamp(left / m_sectorWidth, m_columns);
    lastColumn = clamp(right / m_sectorWidth, m_columns);
    firstRow = clamp(top / m_sectorHeight, m_rows);
    lastRow = clamp(bottom / m_sectorHeight, m_rows);
}

// Uses getSectorRange, clamping included, so that views are registered in the same cells that a
// later notice with the same rectangle will visit.
bool CSectorMap::inRange(const CLayoutRect& rect, const CSectorMapCell* sector) const noexcept
{
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    return int32_t(sector->column) >= c0 && int32_t(sector->column) <= c1 && int32_t(sector->row) >= r0 &&
           int32_t(sector->row) <= r1;
}

// A view that is dynamic now does not count as cached, even if the list still holds it.
bool CSectorMap::isViewCached(const CSectorMapCell* sector, CSectorMapView* view) noexcept
{
    return !view->isDynamic() && sector->cachedViews.indexOf(view) >= 0;
}

// Looks in the list of the view's present z-index, so a view has to be taken out before that index
// changes. A list that becomes empty stays in the tree.
bool CSectorMap::removeFromSector(CSectorMapCell* sector, CSectorMapView* view) noexcept
{
    CSectorViewList* list = sector->views.findValue(view->zIndex());
    if (!list)
        return false;
    const int i = list->indexOf(view);
    if (i < 0)
        return false;
    list->removeAt(i);
    sector->viewsChanged();
    return true;
}

// Adds each parent before its children, which gives the paint order within one z-index. Children
// are visited even when the parent is hidden or outside the cell. Nothing checks for a view
// already listed, so the cell's lists must be empty before the first call.
void CSectorMap::addViewTree(CSectorMapCell* sector, CSectorMapView* view) noexcept
{
    if (view->area() && view->area()->isShown() && inRange(view->area()->totalRect(), sector))
    {
        if (auto* node = sector->views.findOrInsert(view->zIndex()))
            node->value.add(view);
        sector->viewsChanged();
    }
    for (int i = 0; i < view->childCount(); ++i)
    {
        auto* child = dynamic_cast<CSectorMapView*>(view->childAt(i));
        if (child && child->parentAsView() == view)
            addViewTree(sector, child);
    }
}

// A null connection also drops the window and graphics context. The values are kept so that init
// can hand them to the bitmaps it makes later.
void CSectorMap::setDrawTarget(CX11Connection* connection, unsigned long window, void* gc) noexcept
{
    m_connection = connection;
    m_window = connection ? window : 0;
    m_gc = connection ? gc : nullptr;
    // Made for the old target (its segment is detached on the connection it was made on).
    m_staging.release();
    for (CSectorMapCell* s : m_sectors)
        if (s->bitmap)
            s->bitmap->setTarget(m_connection, m_window, m_gc);
}

void CSectorMap::resizeLastCells(int32_t W, int32_t H, double scale, int32_t unit) noexcept
{
    const int32_t sw = m_sectorWidth;
    const int32_t sh = m_sectorHeight;
    const uint32_t columns = m_columns;
    const uint32_t rows = m_rows;
    // A window without width or height has no cells, and columns - 1 would wrap around below.
    if (m_sectors.isEmpty())
        return;
    // What the full columns leave over: with 240 pixel sectors and three columns, a window going
    // from 500 to 510 pixels changes the last width from 20 to 30. The top cell speaks for its
    // whole column, as all cells of a column share one width.
    const int32_t lastWidth = W - sw * int32_t(columns - 1);
    if (sector(columns - 1, 0)->width != lastWidth)
    {
        for (uint32_t r = 0; r < rows; ++r)
        {
            CSectorMapCell* s = sector(columns - 1, r);
            s->width = lastWidth;
            s->cachedViews.clear();
            if (lastWidth >= 1 && s->height >= 1)
                uniteDirty(m_dirtyArea, s->windowRect());
            flagDirty(s);
        }
    }
    const int32_t lastHeight = H - sh * int32_t(rows - 1);
    if (sector(columns - 1, rows - 1)->height != lastHeight)
    {
        for (uint32_t c = 0; c < columns; ++c)
        {
            CSectorMapCell* s = sector(c, rows - 1);
            s->height = lastHeight;
            s->cachedViews.clear();
            if (lastHeight >= 1 && s->width >= 1)
                uniteDirty(m_dirtyArea, s->windowRect());
            flagDirty(s);
        }
    }
    // Done even when no remainder changed, because the unit may have: going from scale 1 to 2
    // keeps 240 x 144 sectors but raises the unit from 1 to 2. The second loop stops before the
    // corner cell, which the first has handled.
    for (uint32_t r = 0; r < rows; ++r)
        fitBitmap(sector(columns - 1, r), unit);
    for (uint32_t c = 0; c + 1 < columns; ++c)
        fitBitmap(sector(c, rows - 1), unit);
    // All bitmaps are given the same scale and unit together, so the first one tells whether the
    // rest need them.
    CLinearBitmapDC* first = m_sectors[0]->bitmap;
    if (first && first->scale() == scale && first->unit() == unit)
        return;
    for (CSectorMapCell* s : m_sectors)
    {
        if (s->bitmap)
        {
            s->bitmap->setScale(scale);
            s->bitmap->setUnit(unit);
        }
    }
}

// Works out the sector size and the grid, then either adjusts the edge cells or rebuilds. In a
// rebuild, cells present in both grids are carried over with their bitmaps, but their view lists
// and caches start afresh, and the whole window becomes dirty.
void CSectorMap::init(CSectorMapView* rootView, double width, double height, double scale) noexcept
{
    // The negated comparison also rejects NaN. Returning before the first assignment leaves the
    // old grid intact.
    if (!(scale >= kMinScale) || !std::isfinite(scale))
        return;
    // A window size that is no number counts as nothing.
    if (!(width >= 0.0) || !std::isfinite(width))
        width = 0.0;
    if (!(height >= 0.0) || !std::isfinite(height))
        height = 0.0;
    m_scale = scale;
    const int32_t unit = pixelUnit(scale);
    const bool tall = height > width;
    // At scale 1.5 a wide window gets 240 x 150 sectors, at scale 1.25 it gets 250 x 250.
    const int32_t sw = roundUpTo(tall ? kBaseShort : kBaseLong, unit);
    const int32_t sh = roundUpTo(tall ? kBaseLong : kBaseShort, unit);
    int32_t W = wholePixels(width);
    int32_t H = wholePixels(height);
    if (W < 0)
        W = 0;
    if (H < 0)
        H = 0;
    // Division rounded up: 500 pixels over 240 gives 739 / 240 = 3 columns, and 0 pixels gives 239
    // / 240 = 0.
    const uint32_t columns = uint32_t((int64_t(sw) + W - 1) / sw);
    const uint32_t rows = uint32_t((int64_t(sh) + H - 1) / sh);

    m_windowFrame.setScale(scale);
    m_windowFrame.setUnit(unit);
    m_windowFrame.setArea(CPixelRect{0, 0, roundUpTo(W, unit), roundUpTo(H, unit)});

    // The members start at 256 x 128, which cannot match because the height here is at least 144,
    // so the first accepted init takes the rebuild path.
    const bool sameSize = sw == m_sectorWidth && sh == m_sectorHeight;
    if (sameSize && columns == m_columns && rows == m_rows)
    {
        resizeLastCells(W, H, scale, unit);
        return;
    }

    // Rebuild, keeping the cells inside both grids when the sector size stayed.
    CArray<CSectorMapCell*> old;
    old.assign(m_sectors);
    const uint32_t oldColumns = m_columns;
    const uint32_t oldRows = m_rows;
    m_sectors.clear();
    m_renderQueue.clear();
    m_dirtyKeys.clear();
    m_sectorWidth = sw;
    m_sectorHeight = sh;
    m_dirtyArea = CLayoutRect{0.0, 0.0, width, height};
    if (!m_sectors.setCount(int(columns * rows)))
    {
        // Without memory for the grid the window has no sectors.
        m_columns = 0;
        m_rows = 0;
        for (CSectorMapCell* s : old)
            delete s;
        return;
    }
    // Set before the cells are filled: addViewTree asks getSectorRange, which finds no cells in a
    // grid of 0 columns or rows.
    m_columns = columns;
    m_rows = rows;
    for (uint32_t r = 0; r < rows; ++r)
    {
        for (uint32_t c = 0; c < columns; ++c)
        {
            CSectorMapCell* s = nullptr;
            if (sameSize && c < oldColumns && r < oldRows)
            {
                // The index depends on the column count: row 1, column 2 is entry 5 in a grid of 3
                // columns and entry 6 in one of 4. Nulling the old entry marks the cell as taken
                // over, so the deletion after the loops frees just the cells left behind.
                s = old[int(r * oldColumns + c)];
                old[int(r * oldColumns + c)] = nullptr;
            }
            if (!s)
            {
                s = new CSectorMapCell();
                if (!s)
                    continue;
                s->createdWidth = sw;
                s->createdHeight = sh;
                s->bitmap = new CLinearBitmapDC();
                if (s->bitmap)
                {
                    // Its pixels come with its size, cleared (fitBitmap below): where no view paints, the
                    // window shows black, never stale memory.
                    s->bitmap->setTarget(m_connection, m_window, m_gc);
                    s->bitmap->setStaging(&m_staging);
                }
            }
            s->column = c;
            s->row = r;
            // The last column and row take the remainder: with W 500 and sectors of 240, column 2
            // gets 500 - 480 = 20.
            s->width = c + 1 == columns ? W - sw * int32_t(c) : sw;
            s->height = r + 1 == rows ? H - sh * int32_t(r) : sh;
            s->windowX = int32_t(c) * sw;
            s->windowY = int32_t(r) * sh;
            s->fullWidth = sw;
            s->fullHeight = sh;
            if (s->bitmap)
            {
                s->bitmap->setScale(scale);
                s->bitmap->setUnit(unit);
                fitBitmap(s, unit);
            }
            // A carried-over cell still has its old lists, and addViewTree appends without looking
            // for duplicates, so they are emptied first. The cell's column and row must be set by
            // now, as the range test reads them.
            s->cachedViews.clear();
            s->views.clear();
            s->viewsChanged();
            if (rootView)
                addViewTree(s, rootView);
            m_sectors[int(r * columns + c)] = s;
            flagDirty(s);
        }
    }
    for (CSectorMapCell* s : old)
        delete s;
    // A cell that could not be made leaves no hole: the grid shrinks to nothing rather than hold a null.
    if (m_sectors.indexOf(nullptr) >= 0)
    {
        destroySectors();
        m_columns = 0;
        m_rows = 0;
    }
}

// An empty rectangle or grid returns before anything is marked. The view may be null, in which
// case no cache is dropped.
void CSectorMap::invalidateRect(const CLayoutRect& rect, CSectorMapView* view) noexcept
{
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    if (c1 < c0)
        return;
    // The rectangle also joins the dirty areas: a sector with a valid cache repaints only its dirty area,
    // so a dynamic view repainted through here would otherwise not be drawn at all.
    uniteDirty(m_dirtyArea, rect);
    for (int32_t r = r0; r <= r1; ++r)
    {
        for (int32_t c = c0; c <= c1; ++c)
        {
            CSectorMapCell* s = sector(uint32_t(c), uint32_t(r));
            // Looks at the list directly rather than through isViewCached, so a view that was
            // cached and has since become dynamic also drops the cache.
            if (view && s->cachedViews.indexOf(view) >= 0)
                s->cachedViews.clear();
            uniteDirty(s->dirtyArea, rect);
            flagDirty(s);
        }
    }
}

void CSectorMap::invalidateViewRect(const CLayoutRect& rect, CSectorMapView* view) noexcept
{
    if (isEmptyRect(rect))
        return;
    // Comes before the range is taken, so the window's dirty area grows even while the grid has no
    // cells.
    uniteDirty(m_dirtyArea, rect);
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t r = r0; r <= r1; ++r)
    {
        for (int32_t c = c0; c <= c1; ++c)
        {
            CSectorMapCell* s = sector(uint32_t(c), uint32_t(r));
            if (view && isViewCached(s, view))
                s->cachedViews.clear();
            uniteDirty(s->dirtyArea, rect);
            flagDirty(s);
        }
    }
}

// Works in two passes: first the cells the rectangle reaches, then the whole grid for pointers
// left elsewhere. The view must still be alive, since its z-index and dynamic flag are read.
void CSectorMap::removeView(CSectorMapView* view, const CLayoutRect& rect) noexcept
{
    uniteDirty(m_dirtyArea, rect);
    int32_t c0, c1, r0, r1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (int32_t r = r0; r <= r1; ++r)
    {
        for (int32_t c = c0; c <= c1; ++c)
        {
            CSectorMapCell* s = sector(uint32_t(c), uint32_t(r));
            if (!s->views.find(view->zIndex()))
                continue;
            // Without a valid cache the cell is not limited to its dirty area, so the rectangle
            // needs adding just when the cache is kept.
            if (isViewCached(s, view))
                s->cachedViews.clear();
            else
                uniteDirty(s->dirtyArea, rect);
            flagDirty(s);
            removeFromSector(s, view);
        }
    }
    // A view registered where its rectangle no longer reaches (hidden, or moved without a notice) leaves no
    // pointer behind either.
    for (CSectorMapCell* s : m_sectors)
    {
        // The second test finds a view that is in no z-index list but still named by a cache.
        if (removeFromSector(s, view) || s->cachedViews.indexOf(view) >= 0)
        {
            s->cachedViews.clear();
            flagDirty(s);
        }
    }
}

// Enters the new cells first, then handles the old ones. With 240 pixel sectors, a view 100 wide
// moving from x 100 to x 200 stays in column 0 and enters column 1; its list entry in column 0 is
// untouched, which keeps its place in the order. An empty target rectangle has no cells, so the
// view leaves all the cells of its old range.
void CSectorMap::moveView(CSectorMapView* view, const CLayoutRect& from, const CLayoutRect& to) noexcept
{
    uniteDirty(m_dirtyArea, from);
    uniteDirty(m_dirtyArea, to);
    int32_t oc0, oc1, or0, or1, nc0, nc1, nr0, nr1;
    getSectorRange(from, oc0, oc1, or0, or1);
    getSectorRange(to, nc0, nc1, nr0, nr1);
    auto inOld = [&](int32_t c, int32_t r) { return c >= oc0 && c <= oc1 && r >= or0 && r <= or1; };
    auto inNew = [&](int32_t c, int32_t r) { return c >= nc0 && c <= nc1 && r >= nr0 && r <= nr1; };
    for (int32_t r = nr0; r <= nr1; ++r)
    {
        for (int32_t c = nc0; c <= nc1; ++c)
        {
            if (inOld(c, r))
                continue;
            CSectorMapCell* s = sector(uint32_t(c), uint32_t(r));
            uniteDirty(s->dirtyArea, to);
            if (auto* node = s->views.findOrInsert(view->zIndex()))
            {
                // The view can already be listed here if it was registered outside the old
                // rectangle; a second entry would have it painted twice.
                if (node->value.indexOf(view) < 0)
                    node->value.add(view);
            }
            s->viewsChanged();
            // A static view arriving in a sector with a cache belongs in the cache's stack of static views:
            // painted over the cache it would cover higher static views.
            if (!view->isDynamic())
                s->cachedViews.clear();
            flagDirty(s);
        }
    }
    for (int32_t r = or0; r <= or1; ++r)
    {
        for (int32_t c = oc0; c <= oc1; ++c)
        {
            CSectorMapCell* s = sector(uint32_t(c), uint32_t(r));
            uniteDirty(s->dirtyArea, from);
            flagDirty(s);
            if (!inNew(c, r) && s->views.find(view->zIndex()))
            {
                if (isViewCached(s, view))
                    s->cachedViews.clear();
                removeFromSector(s, view);
            }
        }
    }
}

CSectorMapView* CSectorMap::findViewAt(bool hintOnly, bool skipClickThrough, double x, double y) noexcept
{
    if (m_columns == 0 || m_rows == 0)
        return nullptr;
    // The fallback for a coordinate that is not a number must divide to a negative index: -241 /
    // 240 is -1, whereas -1 / 240 would truncate to 0. Points slightly left of or above the window
    // do truncate to cell 0, where the rectangle test decides.
    const int64_t column = int64_t(roundToI32(x, -1 - m_sectorWidth)) / m_sectorWidth;
    const int64_t row = int64_t(roundToI32(y, -1 - m_sectorHeight)) / m_sectorHeight;
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return nullptr;
    CSectorMapCell* s = sector(uint32_t(column), uint32_t(row));
    // Goes from the highest z-index down and through each list backwards, the reverse of the paint
    // order, so the first match is the topmost view.
    for (auto* node = s->views.last(); node; node = s->views.prev(node))
    {
        CSectorViewList& list = node->value;
        for (int i = list.count() - 1; i >= 0; --i)
        {
            CSectorMapView* v = list[i];
            CViewArea* area = v->area();
            if (!area || !area->isShown() || v->effectiveOpacity() == 0.0)
                continue;
            if (v->isDecorative() && (!hintOnly || v->getAttrString("hint").isEmpty()))
                continue;
            if (skipClickThrough && v->getAttrBool("is-click-through"))
                continue;
            // The right and bottom edges are outside, so a point on the border of two adjoining
            // views belongs to one of them.
            const CLayoutRect& r = area->totalRect();
            if (!(x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h))
                continue;
            if (!hintOnly)
                return v;
            // When neither the view nor a parent has a hint, the search goes on with the views
            // below it.
            for (CSectorMapView* up = v; up; up = up->parentAsView())
            {
                if (!up->getAttrString("hint").isEmpty())
                    return up;
            }
        }
    }
    return nullptr;
}

} // namespace zek
