/*
 * Positions and draws one image of the view's image set. The attributes are turned into plain
 * members at init, layout derives the crop rectangle and the image position from them,
 * preparePaint fills the prepared image, and paint combines these results without computing
 * anything itself.
 */
#include "CPicture.h"

namespace zek
{

CErrorRecord* CPicture::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    const CString& h = getAttrString("pic-alignment-h");
    // Alignment is kept as -1, 0 or 1 for left, centre or right, and likewise for top, centre or
    // bottom; an unknown word falls to -1.
    m_alignH = h.equalsChars("center") ? 0 : (h.equalsChars("right") ? 1 : -1);
    const CString& v = getAttrString("pic-alignment-v");
    m_alignV = v.equalsChars("center") ? 0 : (v.equalsChars("bottom") ? 1 : -1);
    m_alignTarget.init(this, CString(), CString(), nullptr, CString("pic-alignment-target"));
    m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0.0;
    const CString crop = getAttrString("crop");
    m_isCrop = !crop.equalsChars("0");
    m_isTilingX = getAttrBool("is-tiling-x");
    m_isTilingY = getAttrBool("is-tiling-y");
    m_drawRegion = 1;
    if (m_isCrop)
    {
        parseBorders(crop, m_cropLeft, m_cropTop, m_cropRight, m_cropBottom, false, true);
        const int32_t index = addRegion();
        // Short of memory for the region: the picture stays uncropped.
        if (index >= 2)
            m_drawRegion = index;
        else
            m_isCrop = false;
    }
    return nullptr;
}

CErrorRecord* CPicture::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    // The crop rectangle is set before the alignment below, which may read that very region. A
    // width of 100 with borders of 10 and 15 gives x 10 and width 75.
    if (m_isCrop)
        setRegionRect(m_drawRegion, {m_cropLeft, m_cropTop, total.w - m_cropLeft - m_cropRight,
                                     total.h - m_cropTop - m_cropBottom});
    CView* alignView = m_alignTarget.resolve();
    if (!alignView)
        alignView = this;
    // A target without a region of the crop region's index aligns in its own region 1.
    const int32_t regionIndex = m_drawRegion < alignView->regionCount() ? m_drawRegion : 1;
    alignView->getAlignedImageCoords(0, true, m_alignH, m_alignV, regionIndex, m_picturePos);
    return nullptr;
}

bool CPicture::preparePaint() noexcept
{
    // Layout does not touch the prepared image, so a changed image shows only after another
    // prepare pass.
    prepareImageSetImage(m_preparedImage, 0, true, 0, nullptr, 1.0);
    return true;
}

void CPicture::paint(CSector& sector) noexcept
{
    drawPreparedImage(sector, m_preparedImage, m_picturePos, m_drawRegion, m_isTilingX, m_isTilingY);
}

CErrorRecord* CPicture::updateCompactSize() noexcept
{
    double w = 0.0, h = 0.0;
    getImageSetImageSize(0, true, w, h, false);
    // A failed width write returns at once and leaves the height unwritten.
    if (CErrorRecord* err = setAttrDouble(CString("compact-width"), w, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setAttrDouble(CString("compact-height"), h, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
