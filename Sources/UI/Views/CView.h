// The plain visible view ("ui:view") and the base of every visible element: controls, text views, meters,
// rulers, panels and the colour picker extend it. It joins the three view layers (placement, states and
// commands, control events) and adds what a view needs to live in a window: the window's shared data, the
// window's paint-sector map (owned by the root view), the view's paint regions, its colour table, its image
// set, a gradient animation of its colours, the popups opened from it, the handling of new layout rectangles
// and the drawing services with which view classes paint (CView::paint) into their window's sectors.
//
// Life cycle: made by its creator with every member zero; init (the layers, then sector map, colour table,
// regions 0 and 1), postInit (the queued attribute setters, the children, the compact size), initChilds (the
// root view lays the tree out and tells its window "content-ready"; every view fires "view-ready", children
// before parents). Leaving the tree lets the colour table go (freed with the last view using it) and takes
// the view out of the sector map; the destructor frees regions, popups and the sector map.
// Threads: the user interface's thread, except the paint entry (paintWithStates, paint and the drawing
// operations), which the window may run on paint threads, each thread on its own sector, while the user
// interface's thread waits. Those only read the view: the window's prepare pass brings the colour table up
// to date on the user interface's thread first (prepareColorStates), and the paint carries the colour state
// of the look it paints in the sector (CSector::colorState).
// Window services: a view never keeps its window; it finds it through the root view's "window" each time
// (a missing window is never an error: the services answer null, false, zeros or (-1, -1)). Screen
// coordinates are X root pixels; window pixel p is the screen point actual + p / pixel scale. Popups
// (menus, editors, the error box) open through the shared data's opener: "popup-toggle" opens or closes one
// ("popup-1", "popup-2" ... per window tree), "popup-created" tells the view it exists (a local popup of the
// view, or an entry of the top-level root view's popup map under its tag), "popup-result" runs the view's
// commands and forwards the result to "popup-result-target"; a result forwarded 16 times in a row, or back
// to its sender, stops with the line "Infinite loop caused by popup-result-target".
// Failure: error records with the location "UI/CView" and the view's full name; drawing never fails.
#pragma once

#include "CArray.h"
#include "CDragInfo.h"
#include "CDrawSourcePool.h"
#include "CLinearBitmap.h"
#include "CStyleLinks.h"
#include "CTreeMap.h"
#include "CViewBaseCtlEvents.h"
#include "CViewColorSlots.h"
#include "CViewRegion.h"

#include <cstdint>

namespace zek
{

class CColor;
class CDrawSourcePool;
class CImage;
class CImageLayer;
class CImageSet;
class CSector;
class CStringList;
class CViewSectorMap;
class CViewWindow;
class CViewWindowData;
struct CImageLayerDrawSource;

// An image of a view's image set made ready for drawing in this paint: its size at the window's scale and
// one draw-source record per layer, which belong to the window's per-paint pool.
struct CPreparedImage
{
    int32_t width = 0;
    int32_t height = 0;
    CArray<CImageLayerDrawSource*, 8> layers;
};

class CView : public CViewBase, public CInvalidatableView, public CDragOwner
{
public:
    // Forwards of one popup result from view to view before the loop line stops it.
    static constexpr int32_t kPopupResultHopLimit = 16;
    // The highlight of regions: XORed red, green, blue and fourth byte.
    static constexpr uint8_t kHighlightRed = 255;
    static constexpr uint8_t kHighlightGreen = 255;
    static constexpr uint8_t kHighlightBlue = 64;
    static constexpr uint8_t kHighlightFourth = 255;

    static CObject* create() noexcept { return new CView(); }
    // The control-event layer's entries, then the five attributes and eleven events of the view.
    static void initClassInfo(CClassInfo* info) noexcept;

    CView() noexcept = default;
    // Frees the local popup name, the popup map, the regions and (root view) the sector map.
    ~CView() override;

    // --- the three phases and leaving the tree
    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* postInit() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Lets the colour table go, leaves the sector map, then the parent.
    void detachFromParent() noexcept override;

    // --- the layers' operations
    // Root view: makes dirty every sector its own total rectangle overlaps (the rectangle of the view being
    // hidden), and the sectors that cache that view drop their paint lists.
    void invalidateWindowRect(const CLayoutRect& rect, CViewBasePlacement* view) noexcept override;
    // Lays the tree out again, then makes this view the hover view when it is now under the mouse.
    [[nodiscard]] CErrorRecord* onVisibilityChanged() noexcept override;
    // The frame time of the window's shared data (0 without one).
    double getTime() noexcept override;
    // The window's render tick: the state layer's morphs while they run, then the gradient animation.
    [[nodiscard]] CErrorRecord* onTimer() noexcept override;
    // While the gradient animation runs, the window's "render" stays listened to after the morphs.
    bool keepsRenderListening() const noexcept override { return !m_gradientWindow.isEmpty(); }
    // The style's repaint request: the whole view.
    void invalidateWhole() noexcept override { invalidate(); }

    // --- the view's own virtual operations
    // Writes the view (or object, when not null) and its subtree to the console as indented text shaped
    // like nested elements, extra lines (may be null) first.
    [[nodiscard]] virtual CErrorRecord* dumpViewTree(CObject* object, int32_t depth,
                                                     const CStringList* extra) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrColor(CAttrValue* value) noexcept;
    // "color-slots": the slots' colour names again ("." keeps the base colour), as initColorNames reads them.
    [[nodiscard]] CErrorRecord* attrColorSlots(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrDebugArea(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrImageSet(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrImageSetRange(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsGradientAnimated(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onCloseWindow() noexcept;
    [[nodiscard]] virtual CErrorRecord* onDropFiles(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onDynamicPaletteUpdated() noexcept;
    [[nodiscard]] virtual CErrorRecord* onGradientTimer() noexcept;
    [[nodiscard]] virtual CErrorRecord* onMinimizeWindow() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPreCloseWindow(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPopupClosed() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPopupCreated(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPopupToggle(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPopupResult(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onRequestViewAreaUpdates() noexcept;
    // New layout rectangles: regions, sector map, window bounds, "view-area-update", scroll ratios.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Draws the view into the sector's target within its clip; the plain view draws nothing.
    virtual void paint(CSector& sector) noexcept;
    // Prepares what paint needs (user interface's thread); false when there is nothing to paint.
    virtual bool preparePaint() noexcept { return true; }
    // Whether what preparePaint made depends only on what the prepare pass compares (see preparePaintPass),
    // so that it may be kept while none of that changed. Classes answer for themselves only.
    virtual bool keepsPreparedPaint() const noexcept { return false; }
    // Whether the view is a text view (the text room's views answer true).
    virtual bool isTextView() const noexcept { return false; }

    // --- the window's paint flow
    // The prepare pass, before preparePaint: the colour states of the displayed, morph-to and queued looks
    // join the colour table, the displayed one becomes current, and the table is refreshed. A view that
    // shares another's table leaves it to its owner.
    void prepareColorStates() noexcept;
    // The prepare pass's step for one view: the effectively disabled flag and the colour states, then the
    // view's own preparation (its draw records of the last one handed back first), whose answer, whether the
    // view paints, is returned and kept. A view that keeps its preparation (keepsPreparedPaint) skips it
    // when, since it last ran, no repaint request came, no look morph or gradient runs, and its disabled
    // flag, colour table and its resolution, image set, total rectangle, scale and draw opacity are the
    // same, no colour was filled, and its records are still its own; its colour states are then those the
    // last preparation found.
    bool preparePaintPass(bool effectivelyDisabled) noexcept;
    // The paint entry: reduced opacity through a work bitmap, the look cross-fade, the debug highlight.
    void paintWithStates(CSector& sector) noexcept;
    void setEffectivelyDisabled(bool on) noexcept { m_effectivelyDisabled = on; }
    bool isEffectivelyDisabled() const noexcept { return m_effectivelyDisabled; }
    bool hasPaintContent() const noexcept { return m_hasPaintContent; }

    // --- window answers
    // Answers a window closer's "pre-close-window" with "confirm-close-window" (answer true) or
    // "deny-close-window" and {"queue-id", "window": this view's full name}, run now or queued through the
    // closer's event bridge.
    [[nodiscard]] CErrorRecord* answerCloseWindow(CEventArgs* args, bool answer, bool queue) noexcept;
    // Fires "update-scroller" on the view.
    [[nodiscard]] CErrorRecord* updateScroller() noexcept;

    // --- regions (window pixels)
    // Layout rectangle to pixels: each edge snapped to 1/128, then rounded half away from zero.
    static CPixelRect toPixelRect(const CLayoutRect& rect) noexcept;
    // Appends an empty region (parent region 0 for all but the first); its index, or -1 when memory is short.
    int32_t addRegion() noexcept;
    // Index 2 and up: own := toPixelRect(rect) moved by the total rectangle's origin, clipped to its parent.
    void setRegionRect(int32_t index, const CLayoutRect& rect) noexcept;
    // Index 2 and up: own and clipped become empty.
    void clearRegion(int32_t index) noexcept;
    int32_t regionCount() const noexcept { return m_regions.count(); }
    // Region i, or null.
    CViewRegion* region(int32_t i) const noexcept;

    // --- drawing (paint threads)
    // Fills the region's part of the sector (index 1: the sector's clip) with entry of colour at the
    // effective draw opacity; an effectively disabled view fills with its disabled colour.
    void fillRegion(CSector& sector, int32_t regionIndex, const CColor* color, uint32_t entry) noexcept;
    // XORs the region's part of the sector with the highlight; twice restores the pixels.
    void highlightRegion(CSector& sector, int32_t regionIndex) noexcept;
    // A one-pixel horizontal (p0.x != p1.x, on row p0.y) or vertical line, ends included, within the clip.
    void drawHVLine(CSector& sector, CPixelPoint p0, CPixelPoint p1, const CColor* color, uint32_t entry,
                    double opacity) noexcept;
    // Draws every prepared layer with the image's top-left at p (window pixels), within the region's part of
    // the sector, tiled over the sector when asked.
    void drawPreparedImage(CSector& sector, const CPreparedImage& image, CPixelPoint p, int32_t regionIndex,
                           bool tileH, bool tileV) const noexcept;
    // Runs the shape's drawing member in the sector.
    void drawShape(CSector& sector, const CPolylineShape& shape) const noexcept;
    // The colour of slot s in the colour state the sector's paint carries (reads only).
    CColor* slotColor(const CSector& sector, int32_t s) const noexcept;

    // --- preparing (user interface's thread)
    // Prepares image n of the image set (of the displayed look's range with useStateRange); layer 0 in color
    // when given, else each layer in its slot's colour (the disabled colour for a disabled view). No image:
    // the layer list becomes empty.
    void prepareImageSetImage(CPreparedImage& out, int32_t n, bool useStateRange, uint8_t ignoreColorOpacity,
                              const CColor* color, double opacity) noexcept;
    // Takes a record from the window's pool and fills it for the layer at the window's scale.
    void prepareImageLayer(CImageLayerDrawSource*& out, const CImageLayer& layer, const CColor* color,
                           bool disabledText, uint8_t ignoreColorOpacity, double opacity) noexcept;
    // The top-left of image n aligned in the region's own rectangle (1 right/bottom, 0 centre, else
    // left/top); p untouched without the image.
    void getAlignedImageCoords(int32_t n, bool useStateRange, int32_t alignH, int32_t alignV,
                               int32_t regionIndex, CPixelPoint& p) noexcept;
    // Size of image n from its first layer, at the window's scale when scaled; 0 without it.
    void getImageSetImageSize(int32_t n, bool useStateRange, double& width, double& height,
                              bool scaled) noexcept;
    // The resolved colour entry of image n's first layer's kind and the layer's average value; 0 without it.
    void getImageSetImageColor(int32_t n, bool useStateRange, CColor*& color, uint32_t& average) noexcept;
    // Chooses the shape's drawing member (and scales its opacity by the effective draw opacity).
    void prepareShape(CPolylineShape& shape, bool onePixel, bool graph, bool gradientFill, int32_t alphaFill,
                      double edgeFactor, double peakFactor, double peakPosition) const noexcept;

    // --- the record
    CViewColorSlots* colorSlots() const noexcept { return m_colorSlots; }
    bool sharesColorSlots() const noexcept { return m_sharesColorSlots; }
    // This view and every view under it: colour tables looked up again, painted whole (a palette change).
    void recolourTree() noexcept;
    // The window's sector map (the root view's), or null.
    CViewSectorMap* sectorMap() const noexcept;
    CViewWindowData* windowData() const noexcept { return m_windowData; }
    CImageSet* imageSet() const noexcept { return m_imageSet; }
    CView* parentAsView() const noexcept { return m_parentView; }
    CView* rootAsView() const noexcept { return m_rootView; }
    bool isDebugArea() const noexcept { return m_debugArea; }
    bool isGradientAnimated() const noexcept { return m_gradientAnimated; }
    bool isPopupOpen() const noexcept { return m_popupOpen; }
    bool isWindowDraggable() const noexcept { return m_windowDraggable; }
    const CLayoutRect& lastClipRect() const noexcept { return m_lastClip; }
    const CLayoutRect& lastTotalRect() const noexcept { return m_lastTotal; }
    // The window object (the root view's "window"), or null.
    CObject* findWindow() noexcept;

    // --- window, pointer and popups
    // The renderer named by the root view's "window", or null (nothing named, or no window).
    CViewWindow* getWindow() noexcept;
    // The root view of the top-level window of the popup chain holding this view's window, or null.
    CView* getTopWindowRootView() noexcept;
    // The window's native window (X window id; 0 without), and the address of its member (null).
    uint64_t getNativeWindow() noexcept;
    const uint64_t* getNativeWindowRef() noexcept;
    // True when the window exists and the pointer is over it.
    bool isMouseOverWindow() noexcept;
    // The window's mouse and modifier record (in the shared data), or null.
    CHIDInfo* getHIDInfo() noexcept override;
    // The window's drag factor while it is open, else 1.0.
    double getMouseDeltaScale() noexcept override;
    // The window's refreshed screen position while it is open (a refresh error is logged), else (0, 0).
    void getWindowActualPos(double& x, double& y) noexcept override;
    // Window pixels per screen point (the window's scale record).
    double getPixelScale() noexcept override;
    // Listens to the window's "render" with the handler (nothing without a window name); one handler per
    // sender and event, so it takes the place of the morphs' and the gradient's listening.
    void listenWindowEvent(const CString& handler) noexcept;
    // The pointer in window pixels: false and (-1, -1) without an open window; relative to the view's clip
    // (useClip) or total rectangle when relative, then true when it lies in it (0.01 pixel tolerance);
    // otherwise whether the pointer is over the window.
    bool getMousePosition(double& x, double& y, bool useClip, bool relative) noexcept;
    // Moves the pointer to a window pixel ("update-window-origin", then "move-mouse-cursor" at actual +
    // p / pixel scale; errors are logged), to a point relative to the total rectangle, or to a screen point.
    void moveMouseCursor(double x, double y) noexcept override;
    void moveMouseCursorLocal(double x, double y) noexcept override;
    void moveMouseCursorRaw(double x, double y) noexcept;
    // Nested hiding of the pointer through the shared data (false hides).
    void showCursor(bool show) noexcept override;
    // The bar ".scroller-v.bar" of a scrollable view, or null.
    CView* getScrollerBarV() noexcept;
    // Runs "mouse-wheel" with the arguments on the vertical scroller bar (none: nothing).
    [[nodiscard]] CErrorRecord* passMouseWheelToScroller(CEventArgs* args) noexcept;
    // Shows the record's first line in the error box and frees the record; false for a null record.
    bool showErrorMessage(CErrorRecord* error, const CString& title, bool allowCopy) noexcept;
    // Toggles the error box ("win-error-message-tag") with the text and the title, trimmed; errors are
    // logged.
    void openErrorMessage(const CString& text, const CString& title, bool allowCopy) noexcept;
    // Something the user asked for with a click failed: logs reason and shows text with the reason's first
    // line under title in the message box of this view's window (its root view's "win-error-message-tag",
    // wrapped); frees reason.
    void showFailure(const CString& title, const CString& text, CErrorRecord* reason) noexcept;
    // A message of length characters too long for the message window's height: args widen the window
    // ("width", "message-width", "close-left"), else nothing.
    static void widenForLongText(CEventArgs& args, int32_t length) noexcept;
    // showFailure for a save ("Not saved").
    void showSaveError(const CString& text, CErrorRecord* reason) noexcept;
    // The local popup's full name, or null.
    const CString* localPopupWindow() const noexcept { return m_localPopupWindow; }
    // The popup map's entry of a tag (root view of a top-level window), or null.
    const CString* popupWindowOf(const CString& tag) const noexcept { return m_popupWindows.findValue(tag); }

    // --- as a drag's owner
    CObject* dragObject() noexcept override { return this; }
    CViewWindowData* getWindowData() noexcept override { return m_windowData; }

protected:
    // The image of number n (range start of the displayed look's range added with useStateRange), or null.
    CImage* resolveImage(int32_t n, bool useStateRange) noexcept;
    // The window's total scale (1 without an area).
    double windowScale() const noexcept;
    // The clip of a drawing for a region index (1: the sector's clip); false when nothing is left.
    bool regionClip(const CSector& sector, int32_t regionIndex, CPixelRect& out) const noexcept;
    // The image-set range of the displayed look, else the attribute "image-set-range".
    CString currentImageSetRange() noexcept;

    // Set when a popup opened from this view reports itself created, cleared when it closes.
    void setPopupOpen(bool open) noexcept { m_popupOpen = open; }

    // Popup windows opened from this view: popup tag -> full name of the open popup (root view of a
    // top-level window), and the local popup's full name (owned; null when none).
    CTreeMap<CString, CString> m_popupWindows;
    CString* m_localPopupWindow = nullptr;

private:
    // Runs an event without arguments on the view's window; nothing without one.
    [[nodiscard]] CErrorRecord* runWindowEvent(const char* event) noexcept;
    // The colour states of init's step 12 and "color-slots".
    void initColorNames() noexcept;
    // The colour state index the paint of a look uses (look 0 the displayed one, 1 the morph's target): the
    // one the prepare pass found, else the table's current state.
    int32_t paintStateOf(int32_t look) const noexcept;
    // One paint of a look into the sector's current target.
    void paintLook(CSector& sector, const CString& range, int32_t look) noexcept;
    // Sets ratio and offset of one axis of a scrollable view.
    [[nodiscard]] CErrorRecord* updateRatio(double clipSize, double compactSize, const char* ratioName,
                                            const char* offsetName) noexcept;
    [[nodiscard]] CErrorRecord* dumpObject(CObject* object, int32_t depth, const CStringList* extra) noexcept;
    // One render tick: the morphs while the state layer listens, then the gradient (always for its own event,
    // else while it runs).
    [[nodiscard]] CErrorRecord* renderTick(bool gradientEvent) noexcept;
    // The gradient's step of a render tick.
    void gradientStep() noexcept;

    bool m_debugArea = false;
    CViewWindowData* m_windowData = nullptr;
    CViewSectorMap* m_sectorMap = nullptr;
    CArray<CViewRegion*, 8> m_regions;
    CViewColorSlots* m_colorSlots = nullptr;
    double m_gradientStart = 0.0;
    CImageSet* m_imageSet = nullptr;
    // The range resolveImage found last: its image set, its name and its first image (a view resolves every
    // piece of a look through the same range; the user interface's thread only).
    const CImageSet* m_rangeSet = nullptr;
    CString m_rangeName;
    int32_t m_rangeStart = 0;
    // The colour states of the displayed and the morph's looks found by the last prepare pass (-1: none).
    int32_t m_paintStates[2] = {-1, -1};
    // The draw records of the view's last preparation, and what that preparation was made for.
    CDrawSourceChain m_drawSources;
    struct PreparedFor
    {
        CLayoutRect rect;
        double scale = 0.0;
        double drawOpacity = 0.0;
        const CImageSet* imageSet = nullptr;
        const CViewColorSlots* colorSlots = nullptr;
        uint32_t colorResolves = 0;
        uint64_t colorFills = 0;
        bool disabled = false;
        bool valid = false;
    } m_preparedFor;
    bool m_autoRatioX = false;
    bool m_autoRatioY = false;
    bool m_sharesColorSlots = false;
    bool m_effectivelyDisabled = false;
    bool m_gradientAnimated = false;
    bool m_popupOpen = false;
    bool m_hasPaintContent = false;
    bool m_areaUpdatesRequested = false;
    bool m_windowDraggable = false;
    CLayoutRect m_lastClip;
    CLayoutRect m_lastTotal;
    CView* m_parentView = nullptr;
    CView* m_rootView = nullptr;
    // The window whose "render" drives the gradient animation (empty when none); a view listens once to its
    // window's "render", with the state layer's "timer" or with "gradient-timer", whichever came first.
    CString m_gradientWindow;
};

} // namespace zek
