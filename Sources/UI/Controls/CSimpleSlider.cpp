/*
 * Draws a one-value slider and turns mouse input into calls on its parameter controller. Layout
 * stores the thumb size, the travel and the pit's pieces; thumbPoint combines these with m_value,
 * and both painting and hit testing rely on it. The mouse handlers do not set m_value themselves:
 * a change made through the controller comes back in onUIParamUpdate, which stores it and asks for
 * a repaint. preparePaint must run before paint, which draws the images it left. A release and a
 * disabling both finish in endDragAtThumb.
 */
#include "CSimpleSlider.h"

#include "CAttrMap.h"
#include "CGlobalSettings.h"
#include "CParamBridge.h"
#include "CRounding.h"
#include "CSector.h"
#include "CUIParam.h"
#include "CUIParamController.h"
#include "CViewColorSlots.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{
// Half the thumb box: 0.4 of the thumb's size each side of its centre.
constexpr double kThumbBox = 0.4;

// The images in their order of preparation and their roles.
enum Image : int32_t
{
    // These are positions in m_images, not image numbers. Images that share a colour stand
    // together, so that preparePaint sets each colour once for its group.
    kPitFirst = 0,  // image 2
    kPitMiddle = 1, // image 3
    kPitLast = 2,   // image 4
    kShadow = 3,    // image 5
    kThumb = 4,     // image 0
    kThumbDrag = 5, // image 1
};
// Indexed by the enum above and bound to its order: slot 4, kThumb, holds image 0. Moving an entry
// in one without the other would draw the wrong picture.
constexpr int32_t kImageNumbers[6] = {2, 3, 4, 5, 0, 1};
} // namespace

void CSimpleSlider::initClassInfo(CClassInfo* info) noexcept
{
    using C = CSimpleSlider;
    CView::initClassInfo(info);
    info->addAttribute("ui-style-shadow-hidden", &attrThunk<C, &C::attrUiStyleShadowHidden>);
}

CErrorRecord* CSimpleSlider::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_isHover = false;
    m_isShadowHidden = false;
    // The direction is read here once and no setter is registered for it in this class, so layout,
    // painting and hit testing go on using this value if the attribute changes later.
    m_isVertical = getAttrBool("is-vertical");
    m_value = 0.0;
    for (int32_t& region : m_pitRegions)
        region = addRegion();
    return nullptr;
}

CErrorRecord* CSimpleSlider::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    // The controller is looked up once and its pointer kept, and a failed lookup ends the set-up.
    // The display below is optional: it is resolved at each use and skipped when it is not there.
    if (CErrorRecord* err = findObjectChecked(m_controller, CString(".ui-param-controller")))
        return wrapError(err, ZEK_HERE, getFullName());
    m_multiChangeDisplay.init(this, CString(), CString(), this, CString("multichange-display"));
    return nullptr;
}

CErrorRecord* CSimpleSlider::updateCompactSize() noexcept
{
    double w = 0.0;
    double h = 0.0;
    getImageSetImageSize(0, true, w, h, true);
    // Image sizes are in window pixels, so they are divided by the window's scale: a thumb 24
    // pixels wide at scale 1.5 gives a compact width of 16. The negated comparisons below also
    // catch a NaN; in that case both attributes keep their earlier values.
    const double scale = windowScale();
    if (!(w > 0.0) || !(scale > 0.0))
        return nullptr;
    if (CErrorRecord* err = setAttrDouble(CString("compact-width"), w / scale, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setAttrDouble(CString("compact-height"), h / scale, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- layout

CErrorRecord* CSimpleSlider::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    getImageSetImageSize(0, true, m_thumbWidth, m_thumbHeight, true);
    // The distance the thumb's centre can cover: a view 200 pixels long with a thumb of 20 leaves
    // 180. Half a thumb stays free at each end, which thumbPoint adds back.
    m_travel = m_isVertical ? total.h - m_thumbHeight : total.w - m_thumbWidth;
    CPixelPoint track{roundToI32(clip.x), roundToI32(clip.y)};
    getAlignedImageCoords(0, true, -1, -1, 1, track);
    m_trackX = track.x;
    m_trackY = track.y;
    double w2 = 0.0;
    double w4 = 0.0;
    double other = 0.0;
    if (m_isVertical)
    {
        getImageSetImageSize(2, true, other, w2, true);
        getImageSetImageSize(4, true, other, w4, true);
    }
    else
    {
        getImageSetImageSize(2, true, w2, other, true);
        getImageSetImageSize(4, true, w4, other, true);
    }
    const double length = m_isVertical ? total.h : total.w;
    const double across = m_isVertical ? total.w : total.h;
    // With a length of 200 and caps of 10 the pieces run 0 to 10, 10 to 190 and 190 to 200. These
    // positions count from the view's own start, while the points kept in m_pitPoints also carry
    // the track's position.
    const double starts[3] = {0.0, w2, length - w4};
    const double ends[3] = {w2, length - w4, length};
    for (int32_t i = 0; i < 3; ++i)
    {
        // In a view shorter than its two caps the middle piece would end before it starts: length
        // 15 with caps of 10 gives 10 to 5. Its size is then 0 instead of negative.
        const double size = ends[i] > starts[i] ? ends[i] - starts[i] : 0.0;
        const CLayoutRect r = m_isVertical ? CLayoutRect{0.0, starts[i], across, size}
                                           : CLayoutRect{starts[i], 0.0, size, across};
        if (m_pitRegions[i] >= 2)
            setRegionRect(m_pitRegions[i], r);
        m_pitPoints[i] = track;
    }
    // The caps' points move to the centres of their pieces, since centredOn later takes off half
    // the image: with the numbers above, 5 and 195. The middle point stays at the track's start,
    // because paint uses it as an origin and not as a centre.
    const int32_t first = roundToI32(w2 / 2.0);
    const int32_t last = roundToI32(length - w4 / 2.0);
    (m_isVertical ? m_pitPoints[0].y : m_pitPoints[0].x) += first;
    (m_isVertical ? m_pitPoints[2].y : m_pitPoints[2].x) += last;
    return nullptr;
}

// For a horizontal slider with its track at 100, a thumb of 20, a travel of 180 and a value of
// 0.5, the centre lies at 100 + 10 + 90 = 200. The values 0 and 1 put it half a thumb from either
// end. The value is not clamped here.
CPixelPoint CSimpleSlider::thumbPoint() const noexcept
{
    const CLayoutRect& total = lastTotalRect();
    CPixelPoint p{m_trackX, m_trackY};
    if (m_isVertical)
    {
        p.x += roundToI32(total.w / 2.0);
        p.y += roundToI32(m_thumbHeight / 2.0 + m_value * m_travel);
    }
    else
    {
        p.x += roundToI32(m_thumbWidth / 2.0 + m_value * m_travel);
        p.y += roundToI32(total.h / 2.0);
    }
    return p;
}

bool CSimpleSlider::isOnThumb(double x, double y) const noexcept
{
    const CPixelPoint p = thumbPoint();
    const CLayoutRect& total = lastTotalRect();
    // The thumb point is in window pixels and the arguments are local to the view, so the view's
    // origin is taken off first. A thumb 20 pixels wide is hit up to 8 pixels to each side of its
    // centre.
    const double dx = x - (p.x - total.x);
    const double dy = y - (p.y - total.y);
    return std::fabs(dx) <= kThumbBox * m_thumbWidth && std::fabs(dy) <= kThumbBox * m_thumbHeight;
}

// --- paint

bool CSimpleSlider::preparePaint() noexcept
{
    // The colour table is also used outside this view, so its name and state are noted before the
    // first change and put back at the end. Without a table the images are prepared with no colour
    // selected here.
    CViewColorSlots* table = colorSlots();
    const CString savedName = table ? table->baseName() : CString();
    const int32_t savedState = table ? table->currentState() : 0;
    auto colour = [&](const char* name, const char* state)
    {
        if (!table)
            return;
        if (!table->baseName().equalsChars(name))
            table->setBaseName(CString(name));
        table->selectColorState(CString(state));
    };
    colour("CSSliderBarPit", "");
    for (int32_t i = kPitFirst; i <= kPitLast; ++i)
        prepareImageSetImage(m_images[i], kImageNumbers[i], true, 0, nullptr, 1.0);
    // paint tests the same flag before drawing the shadow, so a slot that was not prepared in this
    // pass is not drawn while the flag stands.
    if (!m_isShadowHidden)
    {
        colour("Shadow", "");
        prepareImageSetImage(m_images[kShadow], kImageNumbers[kShadow], true, 0, nullptr, 1.0);
    }
    // Under the pointer the thumb takes the accent colour, a cue as plain as the knobs' glow (the bar's own
    // hover variant is a few grey levels lighter, which a user barely sees on a thumb this small).
    colour(m_isHover ? "Action" : "CSSliderBar", "");
    // Both thumb images are prepared every time, because paint chooses between them by the drag
    // state it finds when it runs.
    prepareImageSetImage(m_images[kThumb], kImageNumbers[kThumb], true, 0, nullptr, 1.0);
    prepareImageSetImage(m_images[kThumbDrag], kImageNumbers[kThumbDrag], true, 0, nullptr, 1.0);
    if (table)
    {
        // The window's own colour state comes back for the rest of its pass.
        if (!(table->baseName() == savedName))
            table->setBaseName(savedName);
        table->setCurrentState(savedState);
    }
    return true;
}

CPixelPoint CSimpleSlider::centredOn(const CPreparedImage& image, CPixelPoint p, bool bothWays) const noexcept
{
    // Rounded as the points are, so that a cap meets its region's edge exactly.
    const int32_t halfW = roundToI32(image.width / 2.0);
    // A cap 10 pixels high centred on point 5 starts at 0. When bothWays is false the coordinate
    // across the slider is passed through unchanged, so the caps line up with the middle piece,
    // which is drawn from the track's own edge.
    const int32_t halfH = roundToI32(image.height / 2.0);
    if (m_isVertical)
        return CPixelPoint{bothWays ? p.x - halfW : p.x, p.y - halfH};
    return CPixelPoint{p.x - halfW, bothWays ? p.y - halfH : p.y};
}

void CSimpleSlider::paint(CSector& sector) noexcept
{
    // Read once per call, so that the shadow and the thumb image agree even if a drag starts or
    // ends meanwhile. The drawing order matters: the pit lies lowest, then the shadow, then the
    // thumb.
    const bool dragging = m_controller && m_controller->isDragging();
    drawPreparedImage(sector, m_images[kPitFirst], centredOn(m_images[kPitFirst], m_pitPoints[0], false),
                      m_pitRegions[0], false, false);
    drawPreparedImage(sector, m_images[kPitMiddle], m_pitPoints[1], m_pitRegions[1], !m_isVertical,
                      m_isVertical);
    drawPreparedImage(sector, m_images[kPitLast], centredOn(m_images[kPitLast], m_pitPoints[2], false),
                      m_pitRegions[2], false, false);
    const CPixelPoint thumb = thumbPoint();
    if (!m_isShadowHidden && !dragging)
        drawPreparedImage(sector, m_images[kShadow], centredOn(m_images[kShadow], thumb, true), 1, false,
                          false);
    const CPreparedImage& image = m_images[dragging ? kThumbDrag : kThumb];
    drawPreparedImage(sector, image, centredOn(image, thumb, true), 1, false, false);
}

// --- the ui-param

void CSimpleSlider::onUIParamActivated(CUIParam*) noexcept
{
    // Activation does not simply enable the slider: one whose "is-disabled" is set stays disabled.
    // The callback returns nothing, so an error can only be logged and freed here.
    if (CErrorRecord* err = setDisabled(getAttrBool("is-disabled")))
        logAndFreeError(err);
}

void CSimpleSlider::onUIParamDeactivated(CUIParam*) noexcept
{
    if (CErrorRecord* err = setDisabled(true))
        logAndFreeError(err);
}

CErrorRecord* CSimpleSlider::onUIParamUpdate(CUIParam* param, int32_t, int32_t) noexcept
{
    if (!param)
        return nullptr;
    // Element 0 is read whatever range the update names, so a change of other elements ends at the
    // comparison below. That comparison is with the last value accepted, so a run of tiny steps
    // still shows once their sum is large enough. A value that is not finite leaves the thumb
    // where it was.
    const double v = param->getNormalized(0, -1).v[0];
    if (!std::isfinite(v) || nearlyEqual(v, m_value))
        return nullptr;
    m_value = v;
    invalidate();
    return nullptr;
}

CErrorRecord* CSimpleSlider::attrUiStyleShadowHidden(CAttrValue*) noexcept
{
    // The flag is cached because preparePaint and paint both read it; the repaint makes the change
    // visible.
    m_isShadowHidden = getAttrBool("ui-style-shadow-hidden");
    invalidate();
    return nullptr;
}

// --- mouse

CErrorRecord* CSimpleSlider::onMouseExit() noexcept
{
    if (m_isHover)
    {
        m_isHover = false;
        invalidate();
    }
    // The view's own hover state goes as it came, at the enter.
    if (CErrorRecord* err = CView::onMouseExit())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSimpleSlider::onMousePress(CEventArgs* args) noexcept
{
    if (!m_controller)
        return nullptr;
    const double x = doubleArg(args, "x");
    const double y = doubleArg(args, "y");
    bool alt = boolArg(args, "is-alt");
    // The alt key counts unless the parameter is known to have no groups.
    CUIParam* param = m_controller->resolveUIParam();
    CParamBridge* bridge = param ? param->bridge() : nullptr;
    if (bridge && bridge->hasInfo() && bridge->isSingleGroup())
        alt = false;
    // Tested before the double-click, so a reset too needs the pointer on the thumb.
    if (!isOnThumb(x, y))
        return nullptr;
    if (boolArg(args, "is-double-click"))
    {
        m_controller->resetElements(0, 1);
        return nullptr;
    }
    const CPixelPoint p = thumbPoint();
    const CLayoutRect& total = lastTotalRect();
    // How far from the thumb's centre it was grabbed, say 3 pixels to the right. endDragAtThumb
    // adds this to the thumb's final place to put the pointer back.
    m_grabOffsetX = x - (p.x - total.x);
    m_grabOffsetY = y - (p.y - total.y);
    m_controller->beginDrag(CUIParamController::kModeShift, 0, 1, nullptr, false, false);
    double pixelScale = getPixelScale();
    if (!(pixelScale > 0.0) || !std::isfinite(pixelScale))
        pixelScale = 1.0;
    // Dividing by the pixel scale makes the same movement in logical pixels count the same on any
    // display: with a drag factor of 1 the gain is 2 at scale 1 and 1 at scale 2. The check above
    // keeps a zero or a NaN out of the division.
    m_controller->setDragGain(2.0 * CGlobalSettings::settingsOf(this).dragFactor / pixelScale);
    if (CMultiChangeDisplayLink* display = m_multiChangeDisplay.resolve())
    {
        // Called without the alt key as well, and then hides the display, so one left showing does
        // not stay for this drag.
        if (CErrorRecord* err = display->setShown(alt))
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = display->updateItems())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    invalidate();
    return nullptr;
}

CErrorRecord* CSimpleSlider::onMouseMove(CEventArgs* args) noexcept
{
    // The thumb lights while the pointer is anywhere over the slider (the wheel steps it there).
    const CLayoutRect& total = lastTotalRect();
    const double x = doubleArg(args, "x");
    const double y = doubleArg(args, "y");
    // The far edges are excluded: in a view 200 pixels wide, x = 199.5 is inside and 200 is not.
    // This area is wider than isOnThumb, which decides about presses.
    const bool hover = x >= 0.0 && y >= 0.0 && x < total.w && y < total.h;
    if (hover != m_isHover)
    {
        m_isHover = hover;
        invalidate();
    }
    if (!m_controller)
        return nullptr;
    // No coordinates are handed over: the controller gets only the shift state and two fixed
    // flags, so the hover test above has no bearing on the drag.
    m_controller->updateDrag(boolArg(args, "is-shift"), false, true);
    if (CMultiChangeDisplayLink* display = m_multiChangeDisplay.resolve())
        if (CErrorRecord* err = display->updateItems())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSimpleSlider::onMouseRelease(CEventArgs*) noexcept
{
    if (CErrorRecord* err = endDragAtThumb())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CSimpleSlider::endDragAtThumb() noexcept
{
    if (!m_controller)
        return nullptr;
    // The state has to be asked before endDrag. Without a running drag there is no grab offset to
    // use, so neither the pointer nor the display is touched.
    if (!m_controller->isDragging())
    {
        // A double-click's reset ends its host edit here (the release, or the slider disabled).
        m_controller->endDrag();
        return nullptr;
    }
    m_controller->endDrag();
    if (CMultiChangeDisplayLink* display = m_multiChangeDisplay.resolve())
        if (CErrorRecord* err = display->setShown(false))
            return wrapError(err, ZEK_HERE, getFullName());
    // The pointer shows up again on the thumb where it took hold of it.
    const CPixelPoint p = thumbPoint();
    const CLayoutRect& total = lastTotalRect();
    // With the thumb's centre at 100 in the view and a grab 3 pixels to its right, the pointer
    // goes to 103. The thumb point comes from m_value, so it is the place where the slider shows
    // the thumb, not where the mouse travelled.
    const double x = p.x - total.x + m_grabOffsetX;
    const double y = p.y - total.y + m_grabOffsetY;
    moveMouseCursorLocal(x, y);
    // Set directly from the new position, so the highlight is right without waiting for another
    // mouse move.
    m_isHover = isOnThumb(x, y);
    invalidate();
    return nullptr;
}

CErrorRecord* CSimpleSlider::onMouseWheel(CEventArgs* args) noexcept
{
    // Steps element 0 alone, and without a hit test, unlike a press.
    if (m_controller)
        m_controller->addDelta(0, 1, boolArg(args, "is-shift"), doubleArg(args, "delta"));
    return nullptr;
}

CErrorRecord* CSimpleSlider::onDisabledChanged() noexcept
{
    // The base class handles the change first. The part below runs only on disabling, and also
    // when no drag is running, so that a reset still held is closed.
    if (CErrorRecord* err = CView::onDisabledChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    // No release reaches a disabled view: its drag ends now.
    if (isDisabled())
        if (CErrorRecord* err = endDragAtThumb())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
