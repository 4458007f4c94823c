/*
 * Keeps a scroll bar's thumb in step with a scrolled view and with two UI parameters for offset
 * and ratio. Both values are fractions of the scrolled range, while the thumb has a start and size
 * of its own, which differ from them when the visible window is too small for a usable thumb.
 * setOffset() and setRatio() clamp these values, write them to the view and parameters on request,
 * and rebuild the layout. Values coming from the view enter through syncFromScrolledView(), which
 * calls the same two methods without writing back. init() has to come first, since it binds the
 * view and registers the parameters.
 */
#include "CScrollerBar.h"

#include "CAttrMap.h"
#include "CRounding.h"
#include "CSector.h"
#include "CUIParam.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"
#include "EventArgs.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{
const CString kShown("shown");
const CString kUpdateScroller("update-scroller");

// R(R(128 v) / 128): a position on the 1/128 grid, then a whole pixel.
double snap(double v) noexcept
{
    // The grid step can decide the final pixel: 10.497 first becomes 1344/128 = 10.5, and only
    // that value is rounded to a whole number.
    return double(roundToI64(double(roundToI64(128.0 * v)) / 128.0));
}
} // namespace

// The event names must match the strings that init() and initChilds() pass when they bind the view
// and the timer; a name changed on one side only would leave its handler uncalled.
void CScrollerBar::initClassInfo(CClassInfo* info) noexcept
{
    using C = CScrollerBar;
    CView::initClassInfo(info);
    info->addAttribute("scroll-step-size", &attrThunk<C, &C::attrScrollStepSize>);
    info->addEventWithArgs("change-ratio-by", &eventArgsThunk<C, &C::onChangeRatioBy>);
    info->addEventWithArgs("scroll-start", &eventArgsThunk<C, &C::onScrollStart>);
    info->addEvent("scroll-stop", &eventThunk<C, &C::onScrollStop>);
    info->addEvent("scroll-timer", &eventThunk<C, &C::onScrollTimer>);
    info->addEvent("scrolled-view-changed", &eventThunk<C, &C::onScrolledViewChanged>);
    info->addEvent("switch-snapshot", &eventThunk<C, &C::onSwitchSnapshot>);
    info->addEvent("update-scroller", &eventThunk<C, &C::onUpdateScroller>);
}

CScrollerBar::~CScrollerBar()
{
    // Explicit teardown fixes the order as timer, view reference, drag. Member destructors alone
    // would run later, in reverse order of declaration.
    m_scrollTimer.reset();
    m_scrolledView.reset();
    m_drag.endDrag();
}

CErrorRecord* CScrollerBar::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // A missing ui-param does not disable the bar; an inactive one does.
    disableWhenAbsent = false;
    m_offsetParamId = registerUIParam(CString(".ui-param-offset"), true);
    m_ratioParamId = registerUIParam(CString(".ui-param-ratio"), true);
    m_isResizeable = getAttrBool("is-resizeable");
    m_isShowRealRange = getAttrBool("is-show-real-range");
    m_isSnapshotsEnabled = getAttrBool("is-snapshots-enabled");
    m_isVertical = getAttrBool("is-vertical");
    m_scrollFastFps = getAttrDouble("scroll-fast-fps");
    m_scrollFrameSize = getAttrDouble("scroll-frame-size");
    m_scrollHoldTime = getAttrDouble("scroll-hold-time");
    m_scrollScreensPerSecond = getAttrDouble("scroll-screens-per-second");
    m_scrollStepSize = getAttrDouble("scroll-step-size");
    m_initTime = getTime();
    for (int32_t& region : m_regions)
        region = addRegion();
    if (m_isShowRealRange)
        m_realRangeRegion = addRegion();
    // Slot names are changed only when the slots are not shared, so other views keep theirs. Entry
    // 1 is read only after growSlotNames(1) has succeeded.
    if (CViewColorSlots* slots = colorSlots(); slots && !sharesColorSlots() && slots->growSlotNames(1))
    {
        if (!slots->slotNames()[0].isEmpty())
            slots->setSlotName(0, CString());
        if (!slots->slotNames()[1].equalsChars("Edge"))
            slots->setSlotName(1, CString("Edge"));
    }
    CView* container = parentAsView();
    // A resizeable bar shows its container here once and for good, because showContainer() returns
    // early for such bars.
    if (m_isResizeable && container)
        if (CErrorRecord* err = container->setState(kShown, true))
            return wrapError(err, ZEK_HERE, getFullName());
    if (container)
    {
        m_scrolledView.init(container, CString(), CString("scrolled-view-changed"), this,
                            CString("scrolled-view"));
        const CString& path = container->getAttrString("scrolled-view");
        if (!path.isEmpty())
            listenObject(container->resolvePath(path), kUpdateScroller, kUpdateScroller);
    }
    return nullptr;
}

CErrorRecord* CScrollerBar::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_scrollTimer.init(this, CString(), CString(), this, CString("scroll-timer"));
    m_scrollTimer.reportMissing = 1;
    // Each tick is routed by name to "scroll-timer", which initClassInfo() maps to
    // onScrollTimer().
    m_scrollTimer.listen(CString("tick"), CString("scroll-timer"));
    return nullptr;
}

// --- geometry

double CScrollerBar::length() const noexcept
{
    return m_isVertical ? lastTotalRect().h : lastTotalRect().w;
}

double CScrollerBar::thickness() const noexcept
{
    return m_isVertical ? lastTotalRect().w : lastTotalRect().h;
}

// Returns the smallest thumb size as a fraction of the bar, at most 1. With a scaled minimum of 20
// on a bar 200 long the result is 0.1; on a bar 15 long the minimum is cut to 15 and the thumb
// fills it.
double CScrollerBar::minThumbFraction() const noexcept
{
    const double l = length();
    // The negated test also catches NaN and keeps the division below from seeing a zero length.
    if (!(l > 0.0))
        return 1.0;
    return std::min(l, kMinThumb * windowScale()) / l;
}

CLayoutRect CScrollerBar::alongRect(double start, double size) const noexcept
{
    const double t = thickness();
    return m_isVertical ? CLayoutRect{0.0, start, t, size} : CLayoutRect{start, 0.0, size, t};
}

void CScrollerBar::setAlong(int32_t region, double start, double size) noexcept
{
    // Ids below 2 are skipped, the same limit updateLayout() applies to the real-range region.
    // Negative sizes become zero, which happens when the end pieces leave no room for the body.
    if (region >= 2)
        setRegionRect(region, alongRect(start, size > 0.0 ? size : 0.0));
}

bool CScrollerBar::inZone(int32_t k, double x, double y) const noexcept
{
    const CLayoutRect& r = m_zoneRects[k];
    // The far edges are excluded, so neighbouring zones never both claim a point on their common
    // border, and a zone of zero or negative size matches nothing.
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// --- the model

CErrorRecord* CScrollerBar::setOffset(bool notify, bool moveThumb, double p) noexcept
{
    CView* view = m_scrolledView.resolve();
    if (!view || !std::isfinite(p))
        return nullptr;
    // The window must end inside the range, so the upper limit is 1 - m_ratio: with a ratio of
    // 0.25, a request for 0.9 gives 0.75. Callers changing the ratio must therefore store it
    // before calling here.
    const double n = p < 0.0 ? 0.0 : std::min(p, 1.0 - m_ratio);
    // An unchanged position ends here, so nothing is written to the view or parameter even when
    // notify is set.
    if (nearlyEqual(n, m_offset))
        return nullptr;
    const double d = n - m_offset;
    m_offset = n;
    if (moveThumb)
    {
        m_thumbStart += d;
        // Example: ratio 0.02, thumb size 0.1, thumb start 0.46, offset going from 0.5 to 0.6.
        // Half the move gives a start of 0.51, but the window ends at 0.62 and the thumb at 0.61,
        // so the start is pushed on to 0.52.
        if (m_thumbSize > m_ratio)
        {
            // The enlarged thumb moves half as far and always covers the visible window.
            m_thumbStart -= d / 2.0;
            if (d < 0.0 && m_thumbStart > n)
                m_thumbStart = n;
            else if (d > 0.0 && n + m_ratio > m_thumbStart + m_thumbSize)
                m_thumbStart = n + m_ratio - m_thumbSize;
        }
        if (m_thumbStart < 0.0)
            m_thumbStart = 0.0;
        else if (m_thumbStart > 1.0 - m_thumbSize)
            m_thumbStart = 1.0 - m_thumbSize;
    }
    if (notify)
    {
        if (CErrorRecord* err = writeScrolledView(view, true, m_offset))
            return wrapError(err, ZEK_HERE, getFullName());
        writeParam(m_offsetParamId, m_offset);
    }
    updateLayout();
    invalidate();
    view->invalidate();
    return nullptr;
}

// The mode picks what stays fixed while the ratio changes: 0 keeps the window's centre, a negative
// value keeps its start, a positive value keeps its end. Nothing happens without a view, with a
// bar shorter than 0.1, or for a value that is not finite.
CErrorRecord* CScrollerBar::setRatio(int32_t mode, bool notify, double r) noexcept
{
    CView* view = m_scrolledView.resolve();
    const double l = length();
    if (!view || !(l >= 0.1) || !std::isfinite(r))
        return nullptr;
    const CViewArea* area = view->area();
    const double least = area ? area->minRatio(m_isVertical ? CViewArea::kVertical : CViewArea::kHorizontal)
                              : CViewArea::kLeastRatio;
    const double q = r < least ? least : (r > 1.0 ? 1.0 : r);
    if (nearlyEqual(q, m_ratio))
        return nullptr;
    const double old = m_ratio;
    const double d = q - old;
    const double m = minThumbFraction();
    if (mode == 0)
    {
        m_ratio = q;
        // Moving the offset by half the change holds the centre: offset 0.4 with the ratio going
        // from 0.2 to 0.4 gives 0.3, centred on 0.5 both times. Near the end the window is pinned
        // instead: offset 0.75 with a new ratio of 0.5 gives 0.5.
        const double target = m_offset > 1.0 - q + 0.01 ? 1.0 - q : m_offset - d / 2.0;
        // The thumb is not moved by this call because the code below derives it afresh from the
        // offset as actually clamped.
        if (CErrorRecord* err = setOffset(notify, false, target))
            return wrapError(err, ZEK_HERE, getFullName());
        if (m <= m_ratio)
        {
            m_thumbStart = m_offset;
            m_thumbSize = m_ratio;
        }
        else
        {
            m_thumbSize = m;
            // Centres the enlarged thumb on the window: offset 0.5, ratio 0.02 and minimum 0.1
            // give 0.5 - 0.04 = 0.46. The clamp keeps it on the bar at either end.
            m_thumbStart = std::clamp(m_offset + (m_ratio - m) / 2.0, 0.0, 1.0 - m);
        }
    }
    else if (mode < 0)
    {
        // The start stays put, so the ratio can grow only as far as the end of the range: offset
        // 0.7 with a request for 0.5 yields 0.3.
        m_ratio = m_offset > 1.0 - q ? 1.0 - m_offset : q;
        if (m_ratio > m)
        {
            m_thumbStart = m_offset;
            m_thumbSize = m_ratio;
        }
        else
        {
            m_thumbSize = m;
            // A growing window may pass the end of the minimum-size thumb, so the thumb is moved
            // forward just enough to cover it.
            if (m_ratio > old)
                m_thumbStart = std::max(m_thumbStart, m_offset + m_ratio - m);
        }
    }
    else
    {
        const double oldOffset = m_offset;
        const double oldStart = m_thumbStart;
        const double oldSize = m_thumbSize;
        // Whatever the ratio gains, the offset loses, so their sum is constant. If that would take
        // the offset below zero, the gain is limited to the offset: offset 0.1, ratio 0.2 and a
        // request for 0.5 give offset 0 and ratio 0.3, still ending at 0.3.
        const double e = m_offset - d < 0.0 ? m_offset : d;
        m_ratio = old + e;
        const double n = m_offset - e;
        double start = 0.0;
        double size = 0.0;
        if (m_ratio > m)
        {
            size = m_ratio;
            start = std::clamp(n, 0.0, 1.0 - m_ratio);
        }
        else
        {
            size = m;
            start = m_ratio > old && oldStart > oldOffset && oldStart + oldSize > m_ratio + oldOffset
                        ? oldOffset
                        : oldStart + oldSize - m;
        }
        if (CErrorRecord* err = setOffset(notify, false, n))
            return wrapError(err, ZEK_HERE, getFullName());
        // Stored after setOffset(), whose own layout pass still used the old thumb; the
        // updateLayout() call at the end applies these values.
        m_thumbStart = start;
        m_thumbSize = size;
    }
    if (notify)
    {
        if (CErrorRecord* err = writeScrolledView(view, false, m_ratio))
            return wrapError(err, ZEK_HERE, getFullName());
        writeParam(m_ratioParamId, m_ratio);
    }
    if (CErrorRecord* err = showContainer())
        return wrapError(err, ZEK_HERE, getFullName());
    updateLayout();
    invalidate();
    view->invalidate();
    return nullptr;
}

CErrorRecord* CScrollerBar::showContainer() noexcept
{
    CView* container = parentAsView();
    if (m_isResizeable || !container)
        return nullptr;
    // At once while the window is young (its first layouts), with the state's morph afterwards.
    const bool immediate = getTime() - m_initTime < 1.0;
    // A ratio of 1 means everything is visible and there is nothing to scroll, so the container
    // loses its "shown" state.
    return nearlyEqual(m_ratio, 1.0) ? container->unsetState(kShown, immediate)
                                     : container->setState(kShown, immediate);
}

void CScrollerBar::readScrolledView(CView* view, double& offset, double& ratio) const noexcept
{
    // A view without a scrollable area reads as fully visible, which leads showContainer() to hide
    // the container.
    offset = 0.0;
    ratio = 1.0;
    const CViewArea* area = view->area();
    if (!area || !area->isScrollable())
        return;
    offset = area->nodeValue(m_isVertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    ratio = area->nodeValue(m_isVertical ? CViewArea::kRatioY : CViewArea::kRatioX);
}

CErrorRecord* CScrollerBar::writeScrolledView(CView* view, bool offset, double value) noexcept
{
    const char* name =
        offset ? (m_isVertical ? "offset-y" : "offset-x") : (m_isVertical ? "ratio-y" : "ratio-x");
    return view->setAttrDouble(CString(name), value, true);
}

void CScrollerBar::writeParam(int32_t id, double value) noexcept
{
    // Each missing piece is skipped without an error, so the bar still drives the view when no
    // parameters are in use.
    if (!isIndexed() || !isUIParamSetActive())
        return;
    const CUIParamRegistration* r = registrations().findValue(id);
    if (!r || !r->param)
        return;
    CUIParamValues v;
    v.v[0] = value;
    r->param->setValues(0, -1, v);
}

CErrorRecord* CScrollerBar::syncFromScrolledView() noexcept
{
    CView* view = m_scrolledView.resolve();
    if (!view)
        return nullptr;
    double o = 0.0;
    double r = 1.0;
    readScrolledView(view, o, r);
    if (CErrorRecord* err = setOffset(false, true, o))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setRatio(0, false, r))
        return wrapError(err, ZEK_HERE, getFullName());
    // The offset is set again because the first call was clamped by the old ratio and setRatio()
    // then shifted it. From offset 0 and ratio 1 to 0.5 and 0.25, the first call stays at 0, the
    // ratio change moves it to 0.375, and this one reaches 0.5.
    if (CErrorRecord* err = setOffset(false, true, o))
        return wrapError(err, ZEK_HERE, getFullName());
    updateLayout();
    return nullptr;
}

CErrorRecord* CScrollerBar::onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept
{
    if (update.elementCount != 0)
        return nullptr;
    CView* view = m_scrolledView.resolve();
    const CUIParamRegistration* offsetReg = registrations().findValue(m_offsetParamId);
    const CUIParamRegistration* ratioReg = registrations().findValue(m_ratioParamId);
    if (!view || !offsetReg || !offsetReg->param || !ratioReg || !ratioReg->param)
        return nullptr;
    // Both parameters are read whichever one changed, so the view gets a matching pair.
    const double o = offsetReg->param->getNormalized(0, -1).v[0];
    const double r = ratioReg->param->getNormalized(0, -1).v[0];
    if (CErrorRecord* err = writeScrolledView(view, false, r))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = writeScrolledView(view, true, o))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = syncFromScrolledView())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CScrollerBar::onScrolledViewChanged() noexcept
{
    if (!m_scrolledView.resolve())
        return nullptr;
    const CUIParamRegistration* offsetReg = registrations().findValue(m_offsetParamId);
    const CUIParamRegistration* ratioReg = registrations().findValue(m_ratioParamId);
    if (isUIParamSetActive() && offsetReg && offsetReg->param && ratioReg && ratioReg->param)
    {
        // The handler reads only elementCount from this record, which must be zero for it to act,
        // and fetches both parameters itself.
        CUIParamUpdate update;
        update.param = ratioReg->param;
        update.registrationId = m_ratioParamId;
        if (CErrorRecord* err = onRegisteredUIParamUpdate(update))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CViewArea* own = area())
        own->requestForcedUpdate();
    return nullptr;
}

CErrorRecord* CScrollerBar::onUpdateScroller() noexcept
{
    // -1 stands for no active zone. While one is active the view's values are not pulled in, so
    // they cannot overwrite the bar's own.
    if (m_activeZone != -1)
        return nullptr;
    if (CErrorRecord* err = syncFromScrolledView())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CScrollerBar::switchSnapshot() noexcept
{
    CView* view = m_isSnapshotsEnabled ? m_scrolledView.resolve() : nullptr;
    if (!view)
        return nullptr;
    // Two slots are swapped: the current view goes into the slot in use, then the index flips and
    // the other slot is applied. With index 0, slot 0 is saved and slot 1 loaded; the next call
    // does the reverse.
    readScrolledView(view, m_snapshots[m_snapshotIndex][0], m_snapshots[m_snapshotIndex][1]);
    m_snapshotIndex = 1 - m_snapshotIndex;
    const double o = m_snapshots[m_snapshotIndex][0];
    const double r = m_snapshots[m_snapshotIndex][1];
    if (CErrorRecord* err = writeScrolledView(view, true, o))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = writeScrolledView(view, false, r))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = view->updateScroller())
        return wrapError(err, ZEK_HERE, getFullName());
    writeParam(m_offsetParamId, o);
    writeParam(m_ratioParamId, r);
    // The thumb may have moved away from the pointer, so the old highlight is dropped.
    m_hoverZone = -1;
    invalidate();
    return nullptr;
}

CErrorRecord* CScrollerBar::onSwitchSnapshot() noexcept
{
    if (CErrorRecord* err = switchSnapshot())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CScrollerBar::onChangeRatioBy(CEventArgs* args) noexcept
{
    if (!m_isResizeable)
        return nullptr;
    if (CErrorRecord* err = setRatio(0, true, m_ratio + doubleArg(args, "delta")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CScrollerBar::attrScrollStepSize(CAttrValue* value) noexcept
{
    double v = 0.0;
    // A null or unreadable value resets the step to 0 rather than keeping the previous one.
    m_scrollStepSize = value && value->readDouble(v) ? v : 0.0;
    return nullptr;
}

// --- layout and paint

void CScrollerBar::updateLayout() noexcept
{
    const double l = length();
    if (!(l >= 0.1))
        return;
    auto along = [this](int32_t n)
    {
        double w = 0.0;
        double h = 0.0;
        getImageSetImageSize(n, true, w, h, true);
        return std::trunc(m_isVertical ? h : w);
    };
    const double a1 = along(1);
    const double a2 = along(2);
    const double a3 = m_isResizeable ? along(3) : 0.0;
    const double a4 = m_isResizeable ? along(4) : 0.0;
    const double h3 = double(roundToI64(0.6 * a3));
    const double h4 = double(roundToI64(0.6 * a4));
    const double tS = m_thumbStart * l;
    const double tL = m_thumbSize * l;
    const double tE = tS + tL;
    if (m_realRangeRegion >= 2)
    {
        const double t = thickness();
        const CLayoutRect band = m_isVertical ? CLayoutRect{0.4 * t, m_offset * l, 0.2 * t, m_ratio * l}
                                              : CLayoutRect{m_offset * l, 0.4 * t, m_ratio * l, 0.2 * t};
        setRegionRect(m_realRangeRegion, band);
    }
    // Pieces 2, 0 and 1 must meet on whole pixels. With the thumb from 10.3 to 50.6 and end pieces
    // 4 long, they cover 10 to 14, 14 to 47 and 47 to 51, without gap or overlap.
    setAlong(m_regions[2], snap(tS), a2);
    setAlong(m_regions[1], snap(tE - a1), a1);
    const double bodyStart = double(roundToI64(128.0 * (snap(tS) + a2))) / 128.0;
    setAlong(m_regions[0], bodyStart, double(roundToI64(snap(tE - a1) - bodyStart)));
    setAlong(m_regions[4], tS, a4);
    setAlong(m_regions[3], tE - a3, a3);
    // Hit zones use the unsnapped thumb edges, and each handle zone takes 60 percent of its image
    // length, leaving the rest to the body zone.
    m_zoneRects[2] = alongRect(tS, h4);
    m_zoneRects[0] = alongRect(tS + h4, tL - h3 - h4);
    m_zoneRects[1] = alongRect(tE - h3, h3);
    if (!m_isResizeable)
    {
        // Zero-length zones can never be hit, so the body zone alone covers the thumb of a bar
        // that cannot be resized.
        m_zoneRects[1] = alongRect(tE, 0.0);
        m_zoneRects[2] = alongRect(tS, 0.0);
    }
    for (int32_t n = 0; n < kImageCount; ++n)
    {
        const int32_t end = n == 3 ? 1 : -1;
        getAlignedImageCoords(n, true, m_isVertical ? 0 : end, m_isVertical ? end : 0, m_regions[n],
                              m_imagePositions[n]);
    }
}

CErrorRecord* CScrollerBar::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    // Runs after the base class has handled the new rectangles, because all positions here are
    // measured from lastTotalRect().
    updateLayout();
    return nullptr;
}

bool CScrollerBar::preparePaint() noexcept
{
    CViewColorSlots* slots = colorSlots();
    auto state = [slots](const char* name)
    {
        if (slots)
            slots->selectColorState(CString(name));
    };
    // The colour state has to be selected before the images that use it are prepared. Zone 0
    // lights images 0 to 2 together, zone 1 image 3 and zone 2 image 4.
    state(m_hoverZone == 0 ? "Hilite" : "");
    for (int32_t n = 0; n < 3; ++n)
        prepareImageSetImage(m_images[n], n, true, 0, nullptr, 1.0);
    if (m_isResizeable)
    {
        state(m_hoverZone == 1 ? "Hover" : "");
        prepareImageSetImage(m_images[3], 3, true, 0, nullptr, 1.0);
        state(m_hoverZone == 2 ? "Hover" : "");
        prepareImageSetImage(m_images[4], 4, true, 0, nullptr, 1.0);
    }
    if (m_isShowRealRange && !m_white.table())
        (void)m_white.setLinearTint(255, 255, 255);
    return true;
}

void CScrollerBar::paint(CSector& sector) noexcept
{
    drawPreparedImage(sector, m_images[0], m_imagePositions[0], m_regions[0], !m_isVertical, m_isVertical);
    for (int32_t n = 1; n < (m_isResizeable ? kImageCount : 3); ++n)
        drawPreparedImage(sector, m_images[n], m_imagePositions[n], m_regions[n], false, false);
    CPixelRect band;
    // Filled last so that the true window shows over the thumb, even where the thumb has been
    // enlarged.
    if (m_isShowRealRange && m_white.table() && sector.target && regionClip(sector, m_realRangeRegion, band))
        sector.target->fillRect(band, m_white, 255, 64.0 / 255.0);
}
} // namespace zek
