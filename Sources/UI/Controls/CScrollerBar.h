// The scroll bar ("ui:scroller-bar"): the bar of a scroller container, which shows which part of a
// scrollable view is visible along one axis and lets the user move that window and, on a resizeable bar,
// change its size. It keeps the offset (where the visible window starts, a fraction of the content) and
// the ratio (the visible fraction), reads both from the scrolled view's layout area (the container's
// "scrolled-view", on its "update-scroller"), writes them back to the view's "offset-x"/"offset-y" and
// "ratio-x"/"ratio-y" when the user changes them, and mirrors them in the optional ui-params
// ".ui-param-offset" and ".ui-param-ratio". The thumb is drawn from images 0 (body, tiled), 1 (end cap) and
// 2 (start cap) of its image set, and on a resizeable bar 3 and 4 (the end and start handles); it is never
// shorter than min(L, 40 x the window's total scale). A bar that is not resizeable hides its container
// (state "shown" off) while everything is visible. Two snapshots of offset and ratio can be switched.
//
// Input: a left press on the thumb drags it (zone 0), on a resizeable bar its ends (zones 1, 2) and a right
// drag of the body change the ratio; a press on the track pages towards the pointer, at once and then,
// after "scroll-hold-time", "scroll-fast-fps" times a second until the visible window holds the point;
// "scroll-start" (the arrow buttons, "delta" -1 or 1) steps at once and then on every tick of the timer
// "scroll-timer" until "scroll-stop" or the left release; the wheel zooms a resizeable bar and scrolls the
// others by half a visible height per notch; a double-click switches snapshots ("is-snapshots-enabled").
// Timed input runs on the window's frame time (CView::getTime). While a zone is dragged, the wheel and
// "update-scroller" are ignored.
//
// Sound forms of values outside the design: a non-finite offset or ratio changes nothing; a scrolled view
// of total height 0 gives the wheel nothing to do; a "scroll-step-size" not above 0 (or not finite) starts
// no auto-scroll.
//
// Life cycle: made by its creator with offset 0, ratio 1, no zone; init registers the two ui-params, reads
// the attributes, adds its regions and starts listening to the scrolled view; initChilds finds its timer.
// Threads: the user interface's thread; paint on paint threads, reading what updateLayout and preparePaint
// left. Failure: error records located at their call with the full name; a missing scrolled view or timer
// makes the operations do nothing.
#pragma once

#include "CColor.h"
#include "CDragInfo.h"
#include "CTarget.h"
#include "CUIParamUpdateHandler.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CScrollerBar : public CView, public CUIParamUpdateHandler
{
public:
    static constexpr int32_t kImageCount = 5;
    // The thumb's least length at scale 1, pixels.
    static constexpr double kMinThumb = 40.0;

    static CObject* create() noexcept { return new CScrollerBar(); }
    // The view's entries, then "scroll-step-size" and the seven events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CScrollerBar() noexcept = default;
    ~CScrollerBar() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // --- input
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePressR(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseReleaseR(CEventArgs* args) noexcept override;
    // Also the cancelled release: the window sends it when the pointer left the bar before the button came
    // up, and a drag or page scroll must not outlive the button.
    [[nodiscard]] CErrorRecord* onMouseCancel() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override;

    // --- layout and paint
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    bool preparePaint() noexcept override;
    void paint(CSector& sector) noexcept override;

    // --- own handlers
    [[nodiscard]] virtual CErrorRecord* attrScrollStepSize(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onChangeRatioBy(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onScrollStart(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onScrollStop() noexcept;
    [[nodiscard]] virtual CErrorRecord* onScrollTimer() noexcept;
    [[nodiscard]] virtual CErrorRecord* onScrolledViewChanged() noexcept;
    [[nodiscard]] virtual CErrorRecord* onSwitchSnapshot() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateScroller() noexcept;
    [[nodiscard]] CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept override;

    // --- the model
    // The offset, clamped to [0, 1 - ratio]; with moveThumb the thumb follows; with notify the scrolled
    // view's attribute and the offset ui-param are written.
    [[nodiscard]] CErrorRecord* setOffset(bool notify, bool moveThumb, double offset) noexcept;
    // The ratio, clamped to [min ratio, 1], anchored at its start (-1), centre (0) or end (1).
    [[nodiscard]] CErrorRecord* setRatio(int32_t mode, bool notify, double ratio) noexcept;
    // Offset and ratio from the scrolled view's layout area; nothing is written back.
    [[nodiscard]] CErrorRecord* syncFromScrolledView() noexcept;
    [[nodiscard]] CErrorRecord* switchSnapshot() noexcept;
    // Regions, zones and image positions from the thumb.
    void updateLayout() noexcept;

    // --- the record
    double offset() const noexcept { return m_offset; }
    double ratio() const noexcept { return m_ratio; }
    double thumbStart() const noexcept { return m_thumbStart; }
    double thumbSize() const noexcept { return m_thumbSize; }
    int32_t activeZone() const noexcept { return m_activeZone; }
    const CLayoutRect& zoneRect(int32_t i) const noexcept { return m_zoneRects[i]; }
    bool isAutoScrolling() const noexcept { return m_isAutoScrolling; }
    double autoScrollStep() const noexcept { return m_autoScrollStep; }
    double autoScrollTarget() const noexcept { return m_autoScrollTarget; }
    int32_t realRangeRegion() const noexcept { return m_realRangeRegion; }
    CDragInfo& drag() noexcept { return m_drag; }
    // The bar's length along its axis and thickness, pixels.
    double length() const noexcept;
    double thickness() const noexcept;
    // The least thumb fraction m = min(L, 40 x total scale) / L.
    double minThumbFraction() const noexcept;

private:
    [[nodiscard]] CErrorRecord* startZoneDrag(bool right, bool pan, bool allowPage, double x,
                                              double y) noexcept;
    [[nodiscard]] CErrorRecord* startAutoScroll(bool page, double direction, double target) noexcept;
    [[nodiscard]] CErrorRecord* endLeftButton(bool pan) noexcept;
    // Offset and ratio of the scrolled view on the bar's axis (0 and 1 when it does not scroll).
    void readScrolledView(CView* view, double& offset, double& ratio) const noexcept;
    [[nodiscard]] CErrorRecord* writeScrolledView(CView* view, bool offset, double value) noexcept;
    void writeParam(int32_t id, double value) noexcept;
    void endHoverDrag() noexcept;
    bool inZone(int32_t k, double x, double y) const noexcept;
    void setAlong(int32_t region, double start, double size) noexcept;
    CLayoutRect alongRect(double start, double size) const noexcept;
    // The timer's interval in milliseconds ("interval" in seconds, else "fps").
    double timerIntervalMs(CObject* timer) noexcept;
    [[nodiscard]] CErrorRecord* showContainer() noexcept;

    int32_t m_regions[kImageCount] = {-1, -1, -1, -1, -1};
    double m_autoScrollFps = 0.0;
    double m_autoScrollStep = 0.0;
    double m_autoScrollTarget = 0.0;
    double m_autoScrollNextTime = 0.0;
    CPixelPoint m_imagePositions[kImageCount];
    int32_t m_snapshotIndex = 0;
    CPreparedImage m_images[kImageCount];
    int32_t m_panWarpCounter = 0;
    int32_t m_hoverZone = -1;
    CDragInfo m_drag;
    bool m_isAutoScrolling = false;
    bool m_hideCursorOnDrag = false;
    bool m_isHoverDrag = false;
    bool m_isPressed = false;
    bool m_isResizeable = false;
    bool m_isShowRealRange = false;
    bool m_isSnapshotsEnabled = false;
    bool m_isVertical = false;
    int32_t m_activeZone = -1;
    CLayoutRect m_zoneRects[3];
    int32_t m_realRangeRegion = -1;
    CTarget<CView*> m_scrolledView;
    double m_scrollFastFps = 0.0;
    double m_scrollFrameSize = 0.0;
    double m_scrollHoldTime = 0.0;
    double m_offset = 0.0;
    double m_ratio = 1.0;
    double m_scrollScreensPerSecond = 0.0;
    double m_scrollStepSize = 0.0;
    CTarget<CObject*> m_scrollTimer;
    double m_snapshots[2][2] = {{0.0, 1.0}, {0.0, 1.0}};
    double m_initTime = 0.0;
    int32_t m_offsetParamId = -1;
    int32_t m_ratioParamId = -1;
    double m_thumbStart = 0.0;
    double m_thumbSize = 1.0;
    // White for the real-range highlight, filled on the user interface's thread.
    CColor m_white;
};

} // namespace zek
