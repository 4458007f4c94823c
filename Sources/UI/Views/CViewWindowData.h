// What views use of their window's shared data ("ui.window-shared-data"), declared here because the window
// side sits above the views. Implemented by CWindowSharedData (the windows room), the per-window object that
// every view finds by that path at initialisation; views never keep a pointer to it.
//
// Life cycle: the shared data lives as long as its window's view tree (and its sector map). Threads: the user
// interface's thread only. Failure: openPopupWindow returns the opener's error wrapped with the shared data's
// location; the other operations never fail.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAttrMap;
class CColor;
class CDrawSourcePool;
class CHIDInfo;
class CImageLayer;
struct CImageLayerDrawSource;
class CObject;
class CViewBasePlacement;
class CViewSectorMap;

class CViewWindowData
{
public:
    virtual ~CViewWindowData() = default;

    // The time of the frame being rendered, in seconds of the one user-interface clock (the module clock).
    virtual double getFrameTime() const noexcept = 0;
    // The number of popups opened so far (starts at 0); the caller that opens one raises it.
    virtual uint32_t getPopupCounter() const noexcept = 0;
    virtual void setPopupCounter(uint32_t count) noexcept = 0;
    // The view under the mouse in the window under it (the capture window, or the given one unless it is
    // blocked), or null; hintMode also finds decorative views that have a "hint".
    virtual CViewBasePlacement* findViewUnderMouse(CObject* window, bool hintMode, bool flag) noexcept = 0;
    // Makes the view (or none) the hover view: "mouse-exit"/"mouse-enter" to the views that leave or join the
    // hovered chain, "mouse-exit-top"/"mouse-enter-top" to the previous and new innermost one.
    virtual void setHoverView(CViewBasePlacement* view) noexcept = 0;
    // The window's mouse and modifier state (never null while the shared data lives).
    virtual CHIDInfo* getHIDInfo() noexcept = 0;
    // Nested hiding of the system pointer (false hides, true shows): hiding raises the record's counter and
    // hides the pointer when it becomes positive, showing lowers it and shows the pointer at 0.
    virtual void showCursor(bool show) noexcept = 0;
    // Queues the opening of the popup window of that tag under the parent (a queued request of the same
    // parent and tag is replaced); the opener makes it at its next tick with the description's attributes.
    [[nodiscard]] virtual CErrorRecord* openPopupWindow(const CString& parentName, const CString& windowTag,
                                                        const CString& windowName,
                                                        const CAttrMap& description,
                                                        const CString& closedPopupName,
                                                        bool showErrors) noexcept = 0;
    // A new, empty paint-sector map for the window's root view, which owns it from then on; null when memory
    // is short (the view then works without one).
    virtual CViewSectorMap* createSectorMap() noexcept = 0;
    // The window's per-paint pool of image-layer draw sources, which the window empties after each paint.
    virtual CDrawSourcePool& drawSourcePool() noexcept = 0;
    // Fills a record taken from the pool to draw the layer at a window's total scale from the layer's copy
    // at that scale, with the colour, flag and opacity given; the record may be completed later in the same
    // paint, before any sector is rendered (the copy is made then), and draws nothing when no copy can be
    // had.
    virtual void prepareLayerDrawSource(CImageLayerDrawSource& record, const CImageLayer& layer,
                                        const CColor& color, bool ignoreColorOpacity, double opacity,
                                        double totalScale) noexcept = 0;
};

} // namespace zek
