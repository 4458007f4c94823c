// The drag state that mouse-dragged controls embed (the parameter controller behind knobs and sliders, the
// scroll bar): CDragInfo turns the pointer's movement into per-axis offsets of one or more CDragTarget
// records, with gains, fine mode (the shift-key precision of the global settings), limits and axis locks;
// it can hide the pointer during the drag, put it back where the drag began, centre it in a rectangle and
// let the window wrap it around the screen's edges. A drag may follow another one (linked): it then copies
// that drag's start and movement.
//
// Limits come in two kinds. Two-sided (setAxisLimits): the delta is the movement the owner shows; it
// stops at a limit, where the position stays, and resumes once the pointer came back past it. One-sided
// (setLimitFromValue, setLimitsFromRects): the deltas follow the pointer and the position is clamped.
//
// Positions are window pixels from the window's top-left corner: the pointer of the window's CHIDInfo
// minus the window's actual position, times the pixel scale. The drag reads them, and moves, hides and
// shows the pointer, through its owner view's window services (CDragOwner, implemented by CView). In
// tablet mode (global settings) the pointer is never hidden, moved back, centred or wrapped.
//
// Life cycle: a member of its control; idle until beginDrag, active (a listener of the window's CHIDInfo)
// until endDrag, which the destructor runs too. The pointer is hidden at most once per drag and shown again
// at its end. Construction, beginDrag and endDrag each leave exactly one fresh target.
// Threads: the user interface's main thread only. Failure: nothing fails; an error of the window's wrap
// event is logged and dropped.
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CHIDInfo.h"
#include "CLayoutRect.h"

#include <cstdint>

namespace zek
{

class CObject;
class CViewWindowData;

// What a drag uses of its owner view: the window services of the view (implemented by CView).
class CDragOwner
{
public:
    virtual ~CDragOwner() = default;
    // The view as an object of the tree (settings are found from it).
    virtual CObject* dragObject() noexcept = 0;
    // The window's shared data (null without one); its attribute "window" names the window.
    virtual CViewWindowData* getWindowData() noexcept = 0;
    // The window's mouse and modifier record (null without shared data).
    virtual CHIDInfo* getHIDInfo() noexcept = 0;
    // The window's refreshed screen position, (0, 0) while it is not open.
    virtual void getWindowActualPos(double& x, double& y) noexcept = 0;
    // Window pixels per screen point.
    virtual double getPixelScale() noexcept = 0;
    // The window's factor for drag movement (1.0 while it is not open).
    virtual double getMouseDeltaScale() noexcept = 0;
    // Nested hiding of the pointer (false hides).
    virtual void showCursor(bool show) noexcept = 0;
    // Moves the pointer to a window pixel / to a point relative to the view's total rectangle.
    virtual void moveMouseCursor(double x, double y) noexcept = 0;
    virtual void moveMouseCursorLocal(double x, double y) noexcept = 0;
};

// One dragged value: its movement per update and what it accumulated.
struct CDragTarget
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    double deltaX = 0.0; // the movement applied by the last update
    double deltaY = 0.0;
    double gainX = 1.0; // set by the owning control
    double gainY = 1.0;
    double positionX = 0.0; // accumulated, limited
    double positionY = 0.0;
    double rawX = 0.0; // accumulated without limits
    double rawY = 0.0;
    double totalX = 0.0; // accumulated deltas
    double totalY = 0.0;
    double lockPositionX = 0.0; // restored while an axis lock is on
    double lockPositionY = 0.0;
    double lockTotalX = 0.0;
    double lockTotalY = 0.0;
};

class CDragInfo : public CHIDInfoUpdateHandler
{
public:
    enum Side : int32_t
    {
        kLeft = 0,
        kTop = 1,
        kRight = 2,
        kBottom = 3,
    };

    // Idle, no limits, one target, no owner.
    CDragInfo() noexcept;
    // Ends an active drag, then frees the targets.
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    // Starts a drag for the view: limits, locks and targets fresh, factor 1.0; the start point is the
    // linked drag's or the current position; listens to the window's CHIDInfo (once). Never fails.
    [[nodiscard]] CErrorRecord* beginDrag(CDragOwner* view, CDragInfo* linked, bool vertical, bool hideCursor,
                                          bool restorePosition) noexcept;
    // While active: takes the movement since the last update (or the linked drag's) into every target;
    // fine scales it by the shift-key precision, useWindowScale by the window's delta scale. Hides the
    // pointer at the first update when asked (not in tablet mode).
    void update(bool fine, bool useWindowScale) noexcept;
    // Applies a target's delta to its raw, total and position, through the limits and the axis locks.
    void applyToTarget(CDragTarget& target) noexcept;
    // While active: stops listening, fresh targets, puts the pointer back at the start (restorePosition,
    // not in tablet mode) and shows it when the drag hid it.
    void endDrag() noexcept;

    // Two-sided limits low .. high on the main axis (y when vertical), the other axis free.
    void setAxisLimits(double low, double high) noexcept;
    // One-sided: the first target's position on the main axis becomes its upper limit (when above 0) or its
    // lower limit.
    void setLimitFromValue() noexcept;
    // One-sided, all four: rectangle b moved by the position keeps touching rectangle a.
    void setLimitsFromRects(const CLayoutRect& a, const CLayoutRect& b) noexcept;

    // While active and not in tablet mode: moves the pointer to the start point (hidden first when asked).
    void warpToStart() noexcept;
    // With an owner, not in tablet mode: moves the pointer to the centre of a rectangle of view coordinates
    // and makes that the start point.
    void centerMouseInRect(const CLayoutRect& rect) noexcept;
    // While active, not in tablet mode: lets the window wrap the pointer at the screen's edges; the jump
    // does not count as movement.
    void wrapMouse() noexcept;

    // The current window position of the pointer ((0, 0) without owner).
    void getPosition(double& x, double& y) noexcept;
    // The distance from the start point to the current position (0 without owner).
    double getDistance() noexcept;

    // The window moved the pointer: the reference point follows.
    void handleHIDInfoUpdate() noexcept override;

    // --- targets: the first exists always
    CDragTarget& target(int i = 0) noexcept { return *m_targets[i]; }
    int targetCount() const noexcept { return m_targets.count(); }
    // Adds a fresh target (null when memory runs out).
    CDragTarget* addTarget() noexcept;

    // --- the record
    bool isActive() const noexcept { return m_active; }
    bool isTwoSided() const noexcept { return m_twoSided; }
    bool isVertical() const noexcept { return m_vertical; }
    bool isCursorHidden() const noexcept { return m_cursorHidden; }
    bool hasLimit(Side side) const noexcept { return m_limitOn[side]; }
    double limit(Side side) const noexcept { return m_limit[side]; }
    double startX() const noexcept { return m_startX; }
    double startY() const noexcept { return m_startY; }
    // Moves the start point (where endDrag puts the pointer back) by the owner view's own movement in the
    // window since the drag began.
    void moveStart(double dx, double dy) noexcept
    {
        m_startX += dx;
        m_startY += dy;
    }
    double referenceX() const noexcept { return m_refX; }
    CDragInfo* linkedDrag() const noexcept { return m_linked; }
    CDragOwner* owner() const noexcept { return m_owner; }

    // Read and written by the owning control: the factor (1.0 at begin) and the axis locks.
    double factor = 1.0;
    bool lockX = false;
    bool lockY = false;

private:
    void resetTargets() noexcept;
    void clearLimits() noexcept;
    bool tabletMode() noexcept;
    double shiftKeyFactor() noexcept;
    // Hides the pointer when asked and not hidden by this drag yet.
    void hideOnce() noexcept;

    bool m_limitOn[4] = {false, false, false, false};
    double m_limit[4] = {0.0, 0.0, 0.0, 0.0};
    CArray<CDragTarget*, 8> m_targets;
    bool m_twoSided = false;
    bool m_cursorHidden = false;
    bool m_restorePosition = false;
    bool m_active = false;
    bool m_vertical = false;
    double m_refX = 0.0;
    double m_refY = 0.0;
    CDragInfo* m_linked = nullptr;
    bool m_hideCursor = false;
    double m_startX = 0.0;
    double m_startY = 0.0;
    CDragOwner* m_owner = nullptr;
    // The record the drag listens to while active (its owner's at begin).
    CHIDInfo* m_listeningTo = nullptr;
};

} // namespace zek
