/*
 * Draws a panel from nine image cells plus a tenth that holds the right part of a top edge split
 * by a caption. Layout is lazy: area and caption changes only set m_piecesDirty, and the next
 * preparePaint runs updateFramePieces, then measureFramePieces, then prepares the images. The
 * order matters, because measuring reads the regions that the layout has just written. paint
 * decides nothing about geometry; it reads the regions, points, prepared images and centre colour
 * left behind. A frame without borders skips all of this and only fills its area with one colour.
 */
#include "CFrame.h"

#include "CColor.h"
#include "CRounding.h"
#include "CViewColorSlots.h"

#include <algorithm>
#include <typeinfo>

namespace zek
{

namespace
{
// The image of each cell, stored at column * 3 + row; -1: never drawn.
constexpr int32_t kCellImage[CFrame::kCells] = {6, 1, 4, 3, 8, 0, 7, 2, 5, 3, -1, -1};
// The corner images measured for the layout.
constexpr int32_t kTopLeft = 6, kBottomRight = 5, kTopRight = 7, kBottomLeft = 4;
// The image whose colour fills the centre.
constexpr int32_t kCenterColorImage = 5;
// A cell must be larger than this in both directions to get a rectangle; thinner ones keep an
// empty region.
constexpr double kMinExtent = 0.1;
constexpr double kOpaqueAbove = 0.99;
} // namespace

void CFrame::initClassInfo(CClassInfo* info) noexcept
{
    using C = CFrame;
    CView::initClassInfo(info);
    info->addEvent(CString("caption-changed"), &eventThunk<C, &C::onCaptionChanged>);
}

CErrorRecord* CFrame::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_caption.init(this, CString(), CString(), this, CString("path-caption"));
    m_caption.listen(CString("title-changed"), CString("caption-changed"));
    m_hasBorders = getAttrBool("has-borders");
    m_hasCenter = getAttrBool("has-center");
    m_hasCornersOnly = getAttrBool("has-corners-only");
    m_fixedFrame = getAttrBool("is-fixed-frame");
    m_ignoreColorOpacity = getAttrBool("is-ignore-color-opacity") ? 1 : 0;
    m_texturedBackground = getAttrBool("is-textured-background");
    m_textureOffsetX = getAttrInt("textured-background-offset-x");
    // The flags must be read before this point, since isBordered depends on them. A borderless
    // frame keeps -1 in every entry of m_regions and paints without them.
    if (isBordered())
        for (int32_t& r : m_regions)
            r = addRegion();
    const CString& second = getAttrString("second-layer-color");
    CViewColorSlots* slots = colorSlots();
    // Slots shared with another owner are not renamed. Otherwise slot 0 loses its name and slot 1
    // gets the attribute's name behind a slash, so "Panel" becomes "/Panel".
    if (!second.isEmpty() && slots && !sharesColorSlots())
    {
        slots->setSlotName(0, CString());
        CString name("/");
        name.append(second);
        slots->setSlotName(1, name);
    }
    return nullptr;
}

CErrorRecord* CFrame::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    m_piecesDirty = true;
    return nullptr;
}

CErrorRecord* CFrame::onCaptionChanged() noexcept
{
    m_piecesDirty = true;
    invalidate();
    return nullptr;
}

bool CFrame::isCellDrawn(int32_t column, int32_t row) const noexcept
{
    // Column 3 exists only in the top row, so its two lower cells have no image.
    if (kCellImage[cell(column, row)] < 0)
        return false;
    if (m_hasCornersOnly && (row == 1 || column == 1 || column == 3))
        return false;
    // The centre cell is drawn as an image only when textured; otherwise it is at most filled with
    // a flat colour.
    return !(column == 1 && row == 1 && !m_texturedBackground);
}

void CFrame::updateFramePieces() noexcept
{
    // Stays false on the early return below, which leaves the regions as they were; paint then
    // draws nothing from them.
    m_piecesValid = false;
    const CLayoutRect& total = lastTotalRect();
    const CLayoutRect& frame = m_fixedFrame ? lastClipRect() : total;
    const double width = frame.w, height = frame.h;
    if (width < kMinExtent || height < kMinExtent)
        return;
    double w6 = 0, h6 = 0, w5 = 0, h5 = 0, w7 = 0, h7 = 0, w4 = 0, h4 = 0;
    getImageSetImageSize(kTopLeft, true, w6, h6, true);
    getImageSetImageSize(kBottomRight, true, w5, h5, true);
    getImageSetImageSize(kTopRight, true, w7, h7, true);
    getImageSetImageSize(kBottomLeft, true, w4, h4, true);
    // Each border is as thick as the larger of the two corner images that touch it.
    double left = std::max(w6, w4), right = std::max(w5, w7);
    double top = std::max(h6, h7), bottom = std::max(h5, h4);
    // Corners that do not fit give up half of the excess each. With left 30, right 20 and width 40
    // the cut is 5, giving 25 and 15 and a middle column of width 0.
    if (left + right > width)
    {
        const double cut = (left + right - width) * 0.5;
        left -= cut, right -= cut;
    }
    if (top + bottom > height)
    {
        const double cut = (top + bottom - height) * 0.5;
        top -= cut, bottom -= cut;
    }
    const double widths[3] = {left, width - left - right, right};
    const double heights[3] = {top, height - top - bottom, bottom};
    const double xs[3] = {0.0, left, width - right};
    const double ys[3] = {0.0, top, height - bottom};
    // Region rectangles are relative to the view's total rectangle, so a layout over the clip
    // rectangle has to be shifted by the distance between the two.
    const double dx = m_fixedFrame ? frame.x - total.x : 0.0;
    const double dy = m_fixedFrame ? frame.y - total.y : 0.0;
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = 0; r < 3; ++r)
        {
            double w = widths[c];
            const double h = heights[r];
            CLayoutRect rect;
            const bool filled = w > kMinExtent && h > kMinExtent;
            if (filled)
            {
                rect = {xs[c], ys[r], w, h};
                // The top left corner alone decides whether the whole layout counts as valid.
                if (c == 0 && r == 0)
                    m_piecesValid = true;
            }
            rect.x += dx;
            rect.y += dy;
            bool split = false;
            double gap = 0.0, captionWidth = 0.0;
            if (c == 1 && r == 0)
            {
                CView* caption = m_caption.resolve();
                if (caption && !caption->getAttrString("title").isEmpty())
                {
                    split = true;
                    gap = kCaptionGap * windowScale();
                    captionWidth = caption->lastTotalRect().w;
                    // Half of the edge, less half the caption and one gap. For an edge 200 wide, a
                    // caption of 60 and a gap of 5, the left part is 65 wide and the right part
                    // starts at 65 + 60 + 10 = 135, ending at 200.
                    w = w * 0.5 - captionWidth * 0.5 - gap;
                    if (filled)
                        rect.w = w;
                }
            }
            setRegionRect(m_regions[cell(c, r)], rect);
            if (c == 1 && r == 0)
            {
                // Without a split this stays empty, which also clears the right part left by an
                // earlier caption.
                CLayoutRect part;
                if (split && filled)
                    part = {rect.x + w + captionWidth + 2.0 * gap, rect.y, w, h};
                setRegionRect(m_regions[cell(3, 0)], part);
            }
        }
}

void CFrame::measureFramePieces() noexcept
{
    const int32_t shift = roundToI32(double(m_textureOffsetX) * windowScale(), 0);
    for (int32_t c = 0; c < kColumns; ++c)
        for (int32_t r = 0; r < kRows; ++r)
        {
            if (!isCellDrawn(c, r))
                continue;
            const int32_t i = cell(c, r);
            getAlignedImageCoords(kCellImage[i], true, c == 2 ? 1 : -1, r == 2 ? 1 : -1, m_regions[i],
                                  m_points[i]);
            // The offset moves the images of the middle column and of the split part, never the
            // corners or the side edges.
            if (c == 1 || c == 3)
                m_points[i].x += shift;
        }
}

bool CFrame::takeCenterColor() noexcept
{
    CColor* color = nullptr;
    uint32_t average = 0;
    getImageSetImageColor(kCenterColorImage, true, color, average);
    m_centerColor = color;
    m_centerIndex = average;
    if (!color)
        return false;
    // A disabled frame fills in its disabled colour (CView::fillRegion): that colour says whether the fill
    // covers what lies below.
    const CColor* fill = color;
    if (const CViewColorSlots* slots = colorSlots();
        slots && isEffectivelyDisabled() && slots->disabledColor())
        fill = slots->disabledColor();
    m_opaque = fill->opacity() > kOpaqueAbove;
    return true;
}

bool CFrame::keepsPreparedPaint() const noexcept
{
    // A class built on it answers for itself.
    return typeid(*this) == typeid(CFrame);
}

bool CFrame::preparePaint() noexcept
{
    // Cleared first, so a colour from an earlier preparation cannot keep the frame reported as
    // opaque.
    m_opaque = false;
    if (!isBordered())
        return takeCenterColor();
    if (m_piecesDirty)
    {
        // Cleared before the layout runs, so an invalid layout is not retried until the next area
        // or caption change.
        m_piecesDirty = false;
        updateFramePieces();
        measureFramePieces();
    }
    if (!m_piecesValid)
        return true;
    if (!m_pieces)
        m_pieces.reset(new Pieces());
    // The pool's operator new is noexcept, so a failed allocation yields null here instead of
    // throwing.
    if (!m_pieces)
        return false;
    m_centerColor = nullptr;
    if (m_hasCenter && !m_texturedBackground)
        takeCenterColor();
    for (int32_t c = 0; c < kColumns; ++c)
        for (int32_t r = 0; r < kRows; ++r)
        {
            const int32_t i = cell(c, r);
            // Wider than isCellDrawn: edges are prepared even with corners only, so each cell that
            // paint draws has a prepared image.
            if (kCellImage[i] < 0 || (c == 1 && r == 1 && !m_texturedBackground))
                continue;
            prepareImageSetImage(m_pieces->images[i], kCellImage[i], true, m_ignoreColorOpacity, nullptr,
                                 1.0);
        }
    return true;
}

void CFrame::paint(CSector& sector) noexcept
{
    if (!isBordered())
    {
        if (m_centerColor)
            fillRegion(sector, 1, m_centerColor, m_centerIndex);
        return;
    }
    if (!m_piecesValid || !m_pieces)
        return;
    // The fill comes before the pieces, so the border images lie on top of it.
    if (m_centerColor)
        fillRegion(sector, m_regions[cell(1, 1)], m_centerColor, m_centerIndex);
    for (int32_t c = 0; c < kColumns; ++c)
        for (int32_t r = 0; r < kRows; ++r)
        {
            if (!isCellDrawn(c, r))
                continue;
            const int32_t i = cell(c, r);
            // The two flags are set for cells whose width or height follows the size of the view
            // instead of that of a corner.
            drawPreparedImage(sector, m_pieces->images[i], m_points[i], m_regions[i], c == 1 || c == 3,
                              r == 1);
        }
}
} // namespace zek
