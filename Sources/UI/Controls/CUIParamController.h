// The parameter controller ("ui:ui-param-controller"): the invisible child view through which knobs,
// sliders and read-outs turn the user's gestures into parameter changes. Its "ui-param" names the control's
// ui-param ("^ui-param"); the control keeps the mouse and calls beginDrag, updateDrag and endDrag for a
// drag, addDelta for a wheel step, setDragValue for an absolute drag, resetElements for a double-click and
// scaleElements for a scale gesture. Other objects drive it through its events "start-shift",
// "advance-shift", "finish-shift", "start-scale", "advance-scale", "finish-scale" and "scale".
//
// Every value is a normalized value (0 to 1) of the working component of one or more elements (component 1
// when the parameter's elements have exactly two, else 0). A drag is computed from the whole movement since
// the press: each element from its snapshot at the press, shifted (mode 1), scaled about an axis value
// (mode 0) or set by the caller (mode 2). The gain is the drag precision of the global settings per logical
// pixel times "sensitivity" (0 when absent: nothing moves). Discrete parameters snap to whole values;
// "is-param-min-max-enabled" clamps to the parameter's current range; with holdAtRange a value past the
// range stops the movement from accumulating, so that moving back responds at once. With "update-fps" 1 or
// more, writes wait for the next tick of a child timer (made from "timer-tag"), one per element, the last.
// A change can carry the same normalized difference to the active audio groups ("active-audio-groups")
// while the multi-change display has set the multi-group flag.
//
// One gesture is one undo step: a drag's change opens at its first write (under the controller's undo
// group, which names the step after the parameters changed) and closes at endDrag; a wheel step and a scale
// event are one bracket each; a reset is one step per element, held open until endDrag (the button's
// release), so that the host hears its edit last as long as the press, as a drag's does: a host that writes
// automation by sampling the controls being touched writes the reset. beginDrag while a drag or a held reset
// runs ends it first.
// Without an interface client ("interface-client") a drag brackets its ui-param itself: one step, named by
// the bridge.
//
// Life cycle: made by its creator (sensitivity 1.0, everything else zero); init reads its settings; the
// objects named by "ui-param", "ui-param-count" and "control-surface" are looked up at the first
// value-changing call that finds them and kept. Threads: the user interface's main thread only. Failure:
// event handlers return error records located at their call with the full name; inside drag steps,
// lookups and timer ticks errors are logged and dropped.
#pragma once

#include "CArray.h"
#include "CDragInfo.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CUIParamUndoGroup.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CAudioInterfaceClient;
class CControlSurfaceExtern;
class CUIParam;

class CUIParamController : public CView
{
public:
    enum DragMode : int32_t
    {
        kModeScale = 0,
        kModeShift = 1,
        kModeAbsolute = 2,
    };

    static CObject* create() noexcept;
    // The view's entries, then "update-fps" and the eight events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CUIParamController() noexcept;
    // The drag tracking goes with its pointer shown again; the timer goes with the children.
    ~CUIParamController() override = default;

    // The view's, then the settings, the references and the undo group.
    [[nodiscard]] CErrorRecord* init() noexcept override;

    // --- attribute setter and event handlers
    [[nodiscard]] virtual CErrorRecord* attrUpdateFps(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onAdvanceScale(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onAdvanceShift(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onFinishScale() noexcept;
    [[nodiscard]] virtual CErrorRecord* onFinishShift() noexcept;
    [[nodiscard]] virtual CErrorRecord* onScale(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onStartScale(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onStartShift(CEventArgs* args) noexcept;
    // Writes the pending values (the update timer's "tick").
    [[nodiscard]] virtual CErrorRecord* onUpdateTimer() noexcept;

    // --- gestures (element -1 or count -1: every element from 0, see getDefaultElementCount)
    // Starts a drag of count elements from element: snapshots, axis value, master (may be null; else the
    // one of "forced-master-controller"), mouse tracking on the axis (axisIsVertical with hasAxis, else
    // "is-vertical"), gain. A running drag is ended first.
    void beginDrag(int32_t mode, int32_t element, int32_t count, CUIParamController* master, bool hasAxis,
                   bool axisIsVertical) noexcept;
    // Recomputes and writes every dragged element from the movement since beginDrag (not in mode 2).
    void updateDrag(bool fine, bool invert, bool holdAtRange) noexcept;
    // Writes what is pending, closes the change (one undo step) and submits held resets, ends the mouse
    // tracking (the pointer goes back to where the drag began unless tablet mode is on). Safe without a drag.
    void endDrag() noexcept;
    // One step (the wheel) of count elements from first: delta times the wheel precision (times the
    // shift-key precision when fine), or one whole unit of a discrete parameter; one undo step. Ignored
    // while a drag's change is open; before it, the drag's snapshots follow the step.
    void addDelta(int32_t first, int32_t count, bool fine, double delta) noexcept;
    // In mode 2 during a drag: every dragged element takes the value.
    void setDragValue(double value) noexcept;
    // Resets the element range to its defaults, one undo step per element (and group), each submitted (its
    // host edit ended) by the next endDrag.
    void resetElements(int32_t element, int32_t count) noexcept;
    // Multiplies every element's distance from the axis value by scale, as one undo step; a scale that is
    // not finite writes nothing.
    void scaleElements(int32_t element, int32_t count, double scale) noexcept;
    // While the drag's change is open: one more ui-param in its undo step.
    void addUndoParam(CUIParam* param) noexcept;

    // --- readers
    // The axis of a scale drag: the position of the value 0 ("is-axis-zero", the ui-param's own attribute
    // deciding when it has one), else the middle of the spread of the default range's elements.
    double getAxisValue() noexcept;
    // Elements of a range given as -1: the first value of "ui-param-count" rounded, else the ui-param's
    // default group's element count.
    int32_t getDefaultElementCount() noexcept;
    // The element's working value, normalized / in the parameter's unit (the ui-param must be found).
    double getNormalizedValue(int32_t element) noexcept;
    double getValue(int32_t element) noexcept;
    // Creates (fps >= 1), retunes or removes (fps < 1) the update timer.
    [[nodiscard]] CErrorRecord* setUpdateFps(int32_t fps) noexcept;

    // --- the record
    bool isDragging() const noexcept { return m_isDragging; }
    bool isChangeOpen() const noexcept { return m_isChangeOpen; }
    // A reset's step waits for endDrag.
    bool holdsReset() const noexcept { return !m_heldResets.isEmpty(); }
    int32_t mode() const noexcept { return m_mode; }
    int32_t firstElement() const noexcept { return m_firstElement; }
    int32_t elementCount() const noexcept { return m_elementCount; }
    // The normalized change per device pixel; a control may replace it right after beginDrag.
    double dragGain() const noexcept { return m_dragGain; }
    void setDragGain(double gain) noexcept { m_dragGain = gain; }
    // The mouse tracking; a control may move its start point (where the pointer goes back) before endDrag.
    CDragInfo& dragInfo() noexcept { return m_dragInfo; }
    double sensitivity() const noexcept { return m_sensitivity; }
    // The ui-param once found (null before).
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    // Looks the named objects up again while missing; the ui-param, or null.
    CUIParam* resolveUIParam() noexcept;
    // Set by the multi-change display while it is shown: changes then reach the active audio groups.
    bool isMultiGroup() const noexcept { return m_isMultiGroup; }
    void setMultiGroup(bool on) noexcept { m_isMultiGroup = on; }
    // The audio groups the last change reached besides the default group (0-based).
    const CArray<uint32_t>& activeGroups() const noexcept { return m_activeGroups; }
    CObject* updateTimer() const noexcept { return m_updateTimer; }
    int32_t pendingCount() const noexcept { return m_pendingValues.count(); }

private:
    void resolveTargets() noexcept;
    // The range rule: element and count as given, or 0 and the default count.
    void rangeOf(int32_t element, int32_t count, int32_t& first, int32_t& n) noexcept;
    int32_t workingIndex() const noexcept { return m_useSecondValue ? 1 : 0; }
    bool isDiscrete() const noexcept;
    void openChange() noexcept;
    void setElementValue(int32_t element, double value) noexcept;
    // Whether the parameter has the element offset in the group (-1: the default group).
    bool hasElement(int32_t element, int32_t group) noexcept;
    void collectActiveGroups() noexcept;
    void flushPending() noexcept;
    // The drag step of one element: snapped, clamped and written, or left pending.
    void writeDragValue(int32_t element, double value) noexcept;
    double dragPrecision() noexcept;
    double wheelPrecision() noexcept;
    double shiftKeyPrecision() noexcept;

    int32_t m_mode = 0;
    bool m_isDragging = false;
    bool m_isMouseDrag = false;
    bool m_isChangeOpen = false;
    // The change was bracketed on the ui-param alone (no undo group to tie it to).
    bool m_isChangeOwnBracket = false;
    int32_t m_firstElement = 0;
    int32_t m_elementCount = 0;
    CArray<double, 8> m_snapshot;
    double m_axisValue = 0.0;
    CDragInfo m_dragInfo;
    double m_dragGain = 0.0;
    CUIParamController* m_master = nullptr;
    CTarget<CUIParamController*> m_forcedMaster;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    CUIParamUndoGroup m_undoGroup;
    bool m_hasUndoGroup = false;
    CUIParam* m_uiParam = nullptr;
    CUIParam* m_elementCountParam = nullptr;
    bool m_useSecondValue = false;
    CControlSurfaceExtern* m_controlSurface = nullptr;
    CObject* m_scaleReadout = nullptr;
    CObject* m_updateTimer = nullptr;
    CTreeMap<int32_t, double> m_pendingValues;
    // The undo steps of resets that endDrag submits.
    CArray<int32_t> m_heldResets;
    CArray<uint32_t> m_activeGroups;
    bool m_isMultiGroup = false;
    bool m_isAxisZero = false;
    bool m_isParamMinMaxEnabled = false;
    bool m_useFirstElementReset = false;
    bool m_isVertical = false;
    double m_sensitivity = 1.0;
};

} // namespace zek
