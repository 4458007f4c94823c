// The view's drawing services: regions, the paint entry with opacity and look cross-fades, fills, lines,
// highlights, prepared images and shapes.
#include "CColor.h"
#include "CConsole.h"
#include "CDrawSourcePool.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CSector.h"
#include "CView.h"
#include "CViewWindowData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace zek
{

namespace
{
// The greatest value <= edge that lies on the grid anchor + k x step.
int64_t gridStart(int64_t anchor, int64_t edge, int64_t step) noexcept
{
    // Division rounds towards zero, so an edge left of the anchor needs one step more. For anchor
    // 10, edge 3 and step 5, k goes from -1 to -2 and the result is 0. The step must be above
    // zero.
    int64_t k = (edge - anchor) / step;
    if ((edge - anchor) % step < 0)
        --k;
    return anchor + k * step;
}

// Of the tiles start + k x step below end, the ones whose span [tile + lo, tile + hi) meets [c0, c1): from
// first up to (not including) last, on the same grid; first >= last when none does.
void tileSpan(int64_t start, int64_t end, int64_t step, int64_t lo, int64_t hi, int64_t c0, int64_t c1,
              int64_t& first, int64_t& last) noexcept
{
    // The first tile with tile + hi > c0, and the first with tile + lo >= c1 (or end).
    const int64_t before = c0 - hi - start;
    // For start 0, step 10, span 0 to 10 and c0 = 25, before is 15 and first becomes 20, whose
    // tile covers 25. A tile that ends exactly at c0 is skipped, as its end is exclusive.
    first = start + (before < 0 ? 0 : (before / step + 1) * step);
    const int64_t stop = std::min(end, c1 - lo);
    // Rounds up to the grid: with the same start and step, a stop of 45 gives 50, so the last tile
    // taken is 40.
    last = stop <= start ? start : start + ((stop - start - 1) / step + 1) * step;
}

// The untiled axis of a tiled image: its one place at `at` as tileSpan gives it with a step of 1 (first =
// at, last = at + 1 when [at + lo, at + hi) meets [c0, c1), else last = at), without its divisions.
void singleSpan(int64_t at, int64_t lo, int64_t hi, int64_t c0, int64_t c1, int64_t& first,
                int64_t& last) noexcept
{
    first = at;
    last = at + hi > c0 && at + lo < c1 ? at + 1 : at;
}

// Size of a layer's image at scale k (trunc).
int32_t scaledSize(double k, int32_t size, int32_t margin) noexcept
{
    // A scale of 1.5 turns size 15 into 22. Results below 1, from 2e9 up, or not a number become
    // 0, which also keeps the conversion to int32_t in range.
    const double v = std::trunc(k * (double(size) + double(margin)));
    return v > 0.0 && v < 2e9 ? int32_t(v) : 0;
}
} // namespace

// --- regions

int32_t CView::addRegion() noexcept
{
    auto* r = new CViewRegion();
    if (!r)
        return -1;
    // The first region is the parent of those added after it and has none itself.
    r->parent = m_regions.count() > 0 ? m_regions[0] : nullptr;
    if (!m_regions.add(r))
    {
        delete r;
        return -1;
    }
    return m_regions.count() - 1;
}

CViewRegion* CView::region(int32_t i) const noexcept
{
    return i >= 0 && i < m_regions.count() ? m_regions[i] : nullptr;
}

void CView::setRegionRect(int32_t index, const CLayoutRect& rect) noexcept
{
    // Indexes 0 and 1 are not for callers to place or clear; such calls do nothing, as do indexes
    // past the end.
    if (index < 2 || index >= m_regions.count())
        return;
    CViewRegion& r = *m_regions[index];
    r.own = toPixelRect(rect);
    // Moves the rectangle from the view's own coordinates to the window's: x = 5 in a view that
    // starts at pixel 100 becomes 105. This has to precede clipToParent, which must see the final
    // place.
    r.own.x = int32_t(int64_t(r.own.x) + snapToPixel(m_lastTotal.x));
    r.own.y = int32_t(int64_t(r.own.y) + snapToPixel(m_lastTotal.y));
    r.clipToParent();
}

void CView::clearRegion(int32_t index) noexcept
{
    if (index < 2 || index >= m_regions.count())
        return;
    m_regions[index]->own = {};
    m_regions[index]->clipped = {};
}

bool CView::regionClip(const CSector& sector, int32_t regionIndex, CPixelRect& out) const noexcept
{
    // Region 1 stands for the sector's whole clip and is answered without the region list. For the
    // others a missing region gives false, so callers draw nothing.
    if (regionIndex == 1)
    {
        out = sector.clip;
        return out.width > 0 && out.height > 0;
    }
    const CViewRegion* r = region(regionIndex);
    return r && r->clipToSector(sector, out);
}

// --- the paint entry

void CView::paint(CSector&) noexcept
{
}

// Look 0 is the displayed one and look 1 the target of a morph. A view on a shared table, or one
// with no state recorded for the look, paints in the table's current state.
int32_t CView::paintStateOf(int32_t look) const noexcept
{
    if (!m_colorSlots)
        return 0;
    const int32_t found = m_sharesColorSlots ? -1 : m_paintStates[look];
    return found >= 0 ? found : m_colorSlots->currentState();
}

void CView::paintLook(CSector& sector, const CString& range, int32_t look) noexcept
{
    // The sector keeps a pointer to the range name, so the name has to outlive the paint call.
    sector.stateName = &range;
    sector.colorState = paintStateOf(look);
    paint(sector);
}

// Paints the view into the sector, through a separate layer when it is translucent and through two
// more while one look fades into another. The sector's target is switched along the way and is the
// caller's again at the end.
void CView::paintWithStates(CSector& sector) noexcept
{
    CLinearBitmap* target = sector.target;
    if (!target)
        return;
    const CPixelRect clip = sector.clip;
    const double opacity = effectiveOpacity();
    CLinearBitmap* b = target;
    if (opacity < 0.99)
    {
        // The layer starts as a copy of what is already there, so that blending it back leaves
        // pixels the view does not paint as they were.
        sector.opacityLayer.copyRectFrom(*target, clip);
        b = &sector.opacityLayer;
    }
    const CViewStateData* sd = stateData();
    if (!sd || !sd->lookMorphRunning)
    {
        sector.target = b;
        paintLook(sector, sd ? sd->displayed.imageSetRange : CString::empty, 0);
    }
    else
    {
        // Progress from the displayed look to the morph's target. A look whose share is 0.01 or
        // less is not painted: at f = 0.005 just the displayed one is, at f = 0.995 just the
        // target.
        const double f = sd->fraction;
        sector.morphFrom.copyRectFrom(*b, clip);
        sector.target = &sector.morphFrom;
        sector.stateName = &sd->displayed.imageSetRange;
        if (1.0 - f > 0.01)
        {
            paintLook(sector, sd->displayed.imageSetRange, 0);
            b->blendFrom(sector.morphFrom, clip, 1.0 - f);
        }
        // Copied after the first blend, so the second look is painted over a background that
        // already holds the first one's share.
        sector.morphTo.copyRectFrom(*b, clip);
        sector.target = &sector.morphTo;
        sector.stateName = &sd->morphTo.imageSetRange;
        if (f > 0.01)
        {
            paintLook(sector, sd->morphTo.imageSetRange, 1);
            b->blendFrom(sector.morphTo, clip, f);
        }
    }
    // Must be restored before anything else uses the sector, as it may still point to one of the
    // scratch layers.
    sector.target = target;
    if (m_debugArea)
        highlightRegion(sector, 1);
    if (opacity < 0.99)
        target->blendFrom(sector.opacityLayer, clip, opacity);
}

// --- fills and lines

void CView::fillRegion(CSector& sector, int32_t regionIndex, const CColor* color, uint32_t entry) noexcept
{
    CPixelRect rect;
    if (!sector.target || !regionClip(sector, regionIndex, rect))
        return;
    // The disabled colour takes over even when the caller passed none, so this has to come before
    // the null test.
    if (m_effectivelyDisabled && m_colorSlots && m_colorSlots->disabledColor())
        color = m_colorSlots->disabledColor();
    if (!color)
        return;
    sector.target->fillRect(rect, *color, entry, effectiveDrawOpacity());
}

void CView::highlightRegion(CSector& sector, int32_t regionIndex) noexcept
{
    const CViewRegion* r = region(regionIndex);
    CPixelRect rect;
    if (!sector.target || !r || !r->clipToSector(sector, rect))
        return;
    sector.target->xorRect(rect, kHighlightFourth, kHighlightRed, kHighlightGreen, kHighlightBlue);
}

// Draws a horizontal line at p0.y when the x values differ, otherwise a vertical one at p0.x;
// equal points give a single pixel. The ends may come in either order, and both belong to the
// line.
void CView::drawHVLine(CSector& sector, CPixelPoint p0, CPixelPoint p1, const CColor* color, uint32_t entry,
                       double opacity) noexcept
{
    if (!sector.target || !color)
        return;
    // Opacity as a fixed-point number with 32768 for fully opaque. Lines below 129, about 0.4
    // percent, are dropped: 0.0039 gives 128 and is not drawn, 0.004 gives 131 and is.
    const int32_t a = roundToI32(opacity * 32768.0 * color->opacity());
    if (a < 129)
        return;
    // White unless the colour has a table and the entry lies within its 0 to 255.
    uint32_t red = 255, green = 255, blue = 255;
    if (entry <= 255 && color->table())
    {
        const uint8_t* e = color->entry(int32_t(entry));
        red = e[0], green = e[1], blue = e[2];
    }
    const CPixelRect& c = sector.clip;
    // Inclusive limits: x = 10 with width 5 allows 10 to 14. An empty clip gives an end before its
    // start, and the line is rejected below.
    const int64_t cx0 = c.x, cx1 = int64_t(c.x) + c.width - 1;
    const int64_t cy0 = c.y, cy1 = int64_t(c.y) + c.height - 1;
    if (p0.x != p1.x)
    {
        const int64_t y = int64_t(p0.y) - sector.windowY;
        if (y < cy0 || y > cy1)
            return;
        // Ends are ordered, moved from window to sector coordinates and then clamped. The 64-bit
        // arithmetic keeps the subtraction from overflowing.
        int64_t x0 = int64_t(p0.x < p1.x ? p0.x : p1.x) - sector.windowX;
        int64_t x1 = int64_t(p0.x < p1.x ? p1.x : p0.x) - sector.windowX;
        x0 = x0 < cx0 ? cx0 : x0;
        x1 = x1 > cx1 ? cx1 : x1;
        if (x0 > x1)
            return;
        sector.target->drawHLine(int32_t(x0), int32_t(x1), int32_t(y), red, green, blue, uint32_t(a));
        return;
    }
    const int64_t x = int64_t(p0.x) - sector.windowX;
    if (x < cx0 || x > cx1)
        return;
    int64_t y0 = int64_t(p0.y < p1.y ? p0.y : p1.y) - sector.windowY;
    int64_t y1 = int64_t(p0.y < p1.y ? p1.y : p0.y) - sector.windowY;
    y0 = y0 < cy0 ? cy0 : y0;
    y1 = y1 > cy1 ? cy1 : y1;
    if (y0 > y1)
        return;
    sector.target->drawVLine(int32_t(x), int32_t(y0), int32_t(y1), red, green, blue, uint32_t(a));
}

CColor* CView::slotColor(const CSector& sector, int32_t s) const noexcept
{
    // The state comes from the sector and not from the table's current one, since a cross-fade
    // paints two looks that may differ in colour state.
    return m_colorSlots ? m_colorSlots->slotColorAt(sector.colorState, s) : nullptr;
}

// --- images

double CView::windowScale() const noexcept
{
    return area() ? area()->totalScale() : 1.0;
}

// The displayed state's range goes first; the "image-set-range" attribute serves when there is
// none.
CString CView::currentImageSetRange() noexcept
{
    const CViewStateData* sd = stateData();
    if (sd && !sd->displayed.imageSetRange.isEmpty())
        return sd->displayed.imageSetRange;
    return getAttrString("image-set-range");
}

// Finds image n of the set, counted from the start of the current range if asked: with a range
// starting at 12, n = 3 is image 15. Null without a set or when the index falls outside it.
CImage* CView::resolveImage(int32_t n, bool useStateRange) noexcept
{
    if (!m_imageSet)
        return nullptr;
    int64_t index = n;
    if (useStateRange)
    {
        const CViewStateData* sd = stateData();
        const CString& name = sd && !sd->displayed.imageSetRange.isEmpty() ? sd->displayed.imageSetRange
                                                                           : getAttrString("image-set-range");
        // The last range found is remembered by set and name, so repeated look-ups skip the
        // search. Either one changing forces a new search.
        if (m_rangeSet == m_imageSet && m_rangeName == name)
            index += m_rangeStart;
        else if (const CImageSetRange* range = m_imageSet->findRange(name))
        {
            m_rangeName.assign(name);
            // Remembered only when the name could be copied.
            m_rangeSet = m_rangeName == name ? m_imageSet : nullptr;
            m_rangeStart = range->first;
            index += m_rangeStart;
        }
        else
        {
            // A missing range starts at 0 and is reported at every look-up.
            m_rangeSet = nullptr;
            index += m_imageSet->getRangeStart(name);
        }
    }
    if (index < 0 || index >= m_imageSet->imageCount())
        return nullptr;
    return m_imageSet->image(int32_t(index));
}

// Fills out with one draw source per layer and the size used as the tile step. This is the
// preparing half; drawPreparedImage does the drawing later.
void CView::prepareImageSetImage(CPreparedImage& out, int32_t n, bool useStateRange,
                                 uint8_t ignoreColorOpacity, const CColor* color, double opacity) noexcept
{
    CImage* image = resolveImage(n, useStateRange);
    if (!image)
    {
        // Without layers drawPreparedImage returns at once, so an earlier image does not linger.
        out.layers.setCount(0);
        return;
    }
    if (!out.layers.setCount(image->layerCount()) || image->layerCount() == 0)
        return;
    const CColor* disabled = nullptr;
    if (m_effectivelyDisabled && m_colorSlots)
    {
        // The disabled colour is read as last resolved, so the table has to be brought up to date
        // first.
        m_colorSlots->refresh();
        disabled = m_colorSlots->disabledColor();
    }
    for (int32_t i = 0; i < image->layerCount(); ++i)
    {
        const CImageLayer* layer = image->layer(i);
        const CColor* c = nullptr;
        // The caller's colour counts for the first layer alone; the others take the disabled
        // colour or their slot's. In a disabled view prepareImageLayer then replaces even the
        // caller's colour, if a disabled one exists.
        if (i == 0 && color)
            c = color;
        else if (disabled)
            c = disabled;
        else if (m_colorSlots)
            c = m_colorSlots->getSlotColor(layer->colorSlot());
        prepareImageLayer(out.layers[i], *layer, c, false, ignoreColorOpacity, opacity);
    }
    // The first layer alone sets the size; larger layers above it do not widen the tile step.
    const CImageLayer* first = image->layer(0);
    const double k = first->inverseScale() * windowScale();
    out.width = scaledSize(k, first->width(), first->widthDelta());
    out.height = scaledSize(k, first->height(), first->heightDelta());
}

// Takes a draw source from the window's pool and fills it for one layer. On failure out is null,
// which the drawing loops over several layers skip.
void CView::prepareImageLayer(CImageLayerDrawSource*& out, const CImageLayer& layer, const CColor* color,
                              bool disabledText, uint8_t ignoreColorOpacity, double opacity) noexcept
{
    out = m_windowData ? m_windowData->drawSourcePool().take(m_drawSources) : nullptr;
    if (!out)
    {
        // Memory short: the next pass prepares again.
        setPreparationStale(true);
        return;
    }
    if (m_effectivelyDisabled && m_colorSlots)
    {
        m_colorSlots->refresh();
        // The disabled colour overrides the one passed in; if it did not resolve, the passed one
        // stays.
        if (const CColor* d =
                disabledText ? m_colorSlots->disabledTextColor() : m_colorSlots->disabledColor())
            color = d;
    }
    if (!color)
    {
        // Nothing to draw with: a record that draws nothing.
        CImageLayerDrawSource* link = out->link;
        *out = CImageLayerDrawSource();
        // The reset overwrote link along with the rest, so the value saved before it goes back in.
        out->link = link;
        return;
    }
    // The window data is not null here: without it no record would have been taken above.
    m_windowData->prepareLayerDrawSource(*out, layer, *color, ignoreColorOpacity != 0,
                                         opacity * effectiveDrawOpacity(), windowScale());
}

// Draws a prepared image once at p, or repeats it along one or both axes on a grid that passes
// through p and covers the sector in both directions. p is in window coordinates.
void CView::drawPreparedImage(CSector& sector, const CPreparedImage& image, CPixelPoint p,
                              int32_t regionIndex, bool tileH, bool tileV) const noexcept
{
    CPixelRect clip;
    if (image.layers.count() == 0 || !sector.target || !regionClip(sector, regionIndex, clip))
        return;
    CLinearBitmap& target = *sector.target;
    CImageLayerDrawSource* const* layers = image.layers.data();
    const int32_t count = image.layers.count();
    const int64_t wx = sector.windowX, wy = sector.windowY;
    // Draws all layers at one place, the first at the bottom, turning window coordinates into the
    // sector's. Layers that got no record are skipped.
    auto drawAt = [&](int64_t x, int64_t y)
    {
        for (int32_t i = 0; i < count; ++i)
            if (const CImageLayerDrawSource* r = layers[i])
                target.drawLayer(*r, int32_t(x - wx), int32_t(y - wy), clip);
    };
    if (!tileH && !tileV)
    {
        drawAt(p.x, p.y);
        return;
    }
    // The size is the tile step, and 0 would mean a division by zero in gridStart. The untiled
    // case has returned by now, as it does not need the size.
    if (image.width <= 0 || image.height <= 0)
        return;
    // Only the tiles whose layers reach into the clip: the others would draw nothing.
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    // The joint extent of all layers relative to a tile's origin. Layers may begin before the
    // origin or reach past the step, so the step alone would miss tiles that still touch the clip.
    for (int32_t i = 0; i < count; ++i)
        if (const CImageLayerDrawSource* r = layers[i])
        {
            left = std::min<int64_t>(left, r->xOffset);
            right = std::max<int64_t>(right, int64_t(r->xOffset) + r->width);
            top = std::min<int64_t>(top, r->yOffset);
            bottom = std::max<int64_t>(bottom, int64_t(r->yOffset) + r->height);
        }
    // Also true when no layer has a record, since the limits then keep their starting values.
    if (left >= right || top >= bottom)
        return;
    // The clip in window coordinates, the system in which the tiles are placed.
    const int64_t cx0 = wx + clip.x, cx1 = cx0 + clip.width;
    const int64_t cy0 = wy + clip.y, cy1 = cy0 + clip.height;
    // An untiled axis steps by 1 over a span of at most one place, so the same loops serve both
    // cases.
    const int64_t xStep = tileH ? image.width : 1, yStep = tileV ? image.height : 1;
    int64_t xFirst, xLast, yFirst, yLast;
    // The grid starts at or before the sector's left edge: p.x = 10, width 32 and an edge at 100
    // give a first place of 74. Neighbouring sectors compute the same grid, so the pattern joins
    // up.
    if (tileH)
        tileSpan(gridStart(p.x, wx, image.width), wx + sector.width, xStep, left, right, cx0, cx1, xFirst,
                 xLast);
    else
        singleSpan(p.x, left, right, cx0, cx1, xFirst, xLast);
    if (tileV)
        tileSpan(gridStart(p.y, wy, image.height), wy + sector.height, yStep, top, bottom, cy0, cy1, yFirst,
                 yLast);
    else
        singleSpan(p.y, top, bottom, cy0, cy1, yFirst, yLast);
    if (count == 1)
    {
        // One layer (the common piece): the tiles' draws without the layer loop around each.
        const CImageLayerDrawSource* r = layers[0];
        for (int64_t y = yFirst; y < yLast; y += yStep)
        {
            const auto ty = int32_t(y - wy);
            for (int64_t x = xFirst; x < xLast; x += xStep)
                target.drawLayer(*r, int32_t(x - wx), ty, clip);
        }
        return;
    }
    // A tile is finished with all its layers before the next begins, so where tiles overlap the
    // later one lies on top.
    for (int64_t y = yFirst; y < yLast; y += yStep)
        for (int64_t x = xFirst; x < xLast; x += xStep)
            drawAt(x, y);
}

// Works out where to place an image in a region so that it is aligned on both axes. If the image,
// its first layer or the region is missing, p keeps the value it came with.
void CView::getAlignedImageCoords(int32_t n, bool useStateRange, int32_t alignH, int32_t alignV,
                                  int32_t regionIndex, CPixelPoint& p) noexcept
{
    // Logged as a misuse, but the work goes on with region 0.
    if (regionIndex == 0)
    {
        CString line("getAlignedImageCoords CLIP 0");
        if (!getFullName().isEmpty())
        {
            line.append(" // ");
            line.append(getFullName());
        }
        CConsole::print(line.toNarrow().narrowText(), true);
    }
    CImage* image = resolveImage(n, useStateRange);
    const CViewRegion* r = region(regionIndex);
    if (!image || image->layerCount() == 0 || !image->layer(0) || !r)
        return;
    const CImageLayer* first = image->layer(0);
    const double k = first->inverseScale() * windowScale();
    const int64_t iw = scaledSize(k, first->width(), first->widthDelta());
    const int64_t ih = scaledSize(k, first->height(), first->heightDelta());
    // Alignment 1 means the far edge, 0 the centre and other values the near edge. A region at 100
    // of size 50 and an image of 20 give 130, 115 and 100. An image larger than the region starts
    // before it when centred: size 70 gives 90.
    auto place = [](int64_t at, int64_t size, int64_t inner, int32_t align) -> int32_t
    {
        if (align == 1)
            return int32_t(at + size - inner);
        if (align == 0)
            return int32_t(at + int64_t(roundHalfAway(double(size - inner) * 0.5)));
        return int32_t(at);
    };
    // Uses the region's full rectangle and not its clipped one, so the image does not shift when
    // part of the region is hidden.
    p.x = place(r->own.x, r->own.width, iw, alignH);
    p.y = place(r->own.y, r->own.height, ih, alignV);
}

// Gives the first layer's size in whole pixels, with or without the window's scale; both values
// are 0 when there is no image to measure.
void CView::getImageSetImageSize(int32_t n, bool useStateRange, double& width, double& height,
                                 bool scaled) noexcept
{
    width = height = 0.0;
    CImage* image = resolveImage(n, useStateRange);
    if (!image || image->layerCount() == 0 || !image->layer(0))
        return;
    const CImageLayer* first = image->layer(0);
    const double s = scaled ? windowScale() : 1.0;
    width = std::trunc(first->inverseScale() * s * (double(first->width()) + first->widthDelta()));
    height = std::trunc(s * first->inverseScale() * (double(first->height()) + first->heightDelta()));
}

void CView::getImageSetImageColor(int32_t n, bool useStateRange, CColor*& color, uint32_t& average) noexcept
{
    // Set before the look-up, so a missing image leaves null and 0 and not old values.
    color = nullptr;
    average = 0;
    CImage* image = resolveImage(n, useStateRange);
    if (!image || image->layerCount() == 0 || !image->layer(0))
        return;
    const CImageLayer* first = image->layer(0);
    color = m_colorSlots ? m_colorSlots->getColor(first->colorSlot()) : nullptr;
    average = uint32_t(first->averageValue());
}

// --- shapes

void CView::prepareShape(CPolylineShape& shape, bool onePixel, bool graph, bool gradientFill,
                         int32_t alphaFill, double edgeFactor, double peakFactor,
                         double peakPosition) const noexcept
{
    // Fewer than two points make no line. The shape still gets a drawing routine, so drawShape
    // needs no special case for it.
    if (shape.count < 2)
    {
        shape.draw = &CLinearBitmap::drawNoShape;
        return;
    }
    // Multiplied into the shape itself, so preparing the same shape twice without resetting its
    // opacity would fade it twice: at 0.5, 1.0 becomes 0.5 and then 0.25.
    shape.opacity *= effectiveDrawOpacity();
    if (onePixel)
    {
        if (!graph)
            shape.draw = &CLinearBitmap::drawThinPolyline;
        else if (!gradientFill)
            shape.draw = &CLinearBitmap::drawThinGraph;
        else
        {
            shape.draw = &CLinearBitmap::fillGraphGradient;
            // The gradient is measured over the view's whole height, not over the shape's points,
            // so it stays put as the graph's values change.
            shape.bandHeight = m_lastTotal.h;
            shape.bandOffset = m_lastTotal.y;
            shape.edgeFactor = edgeFactor;
            shape.peakFactor = peakFactor;
            shape.peakPosition = peakPosition;
            shape.alphaFill = alphaFill != 0;
        }
        return;
    }
    // Wider lines are stroked with a brush; a shape without one draws nothing.
    if (!shape.brush)
        shape.draw = &CLinearBitmap::drawNoShape;
    else
        shape.draw = graph ? &CLinearBitmap::strokeGraph : &CLinearBitmap::strokePolyline;
}

void CView::drawShape(CSector& sector, const CPolylineShape& shape) const noexcept
{
    // A shape that never went through prepareShape may have no routine chosen, and it is passed
    // over. Otherwise the chosen one gets the negated sector origin as an offset, which brings
    // window coordinates into the sector.
    if (!sector.target || !shape.draw)
        return;
    (sector.target->*shape.draw)(shape, -sector.windowX, -sector.windowY, sector.clip);
}

} // namespace zek
