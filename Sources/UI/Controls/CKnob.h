// The knob ("ui:knob"): the rotary control that starts the main road of a user's change. A press, drag,
// wheel step or double-click on its disc becomes value changes of one parameter element through its
// parameter controller (the child ".ui-param-controller"), which writes them through its ui-param (the child
// "ui-param") to the audio side; the knob paints the value that comes back. It lights a hover highlight
// that fades over 0.15 s (driven by its window's "render" only while a fade runs), pops up a ring of value
// labels (the child "knob-labels", made from "knob-labels-tag") while hovered or while the pointer is over
// its read-out ("readout-enter", "readout-exit"), makes its linked knobs ("linked-knob": the knob of another
// channel group) follow it while Ctrl or the right button is held, can change the element in all channels
// at once ("show-all-channels-bridge") and accepts drags forwarded by a level meter
// ("is-from-level-meter").
//
// Drawing: three styles chosen by the image set's range names at each layout: the pointer knob ("KnobTeeth"
// defined), the layered knob ("BG" defined) and the frame strip (neither). Each prepare pass rebuilds a list
// of prepared image layers from the value, the hover level and the colours; paint only blits that list.
// Colour slots: 0 the view's colour, 1 "Indicator", 2 the colour swatch's colour for "color-index" (or,
// with "is-use-knob-pointer-color", a colour ramp the knob builds from it), 3 "/RulerLabelText", 4
// "/KnobHoverGlow" (its opacity scales the hover image: "ColorHover" of the layered knob, and of the pointer
// knob where its set has one, drawn over the body).
//
// Attributes: "element" (setter: -1 disables the knob), "color-swatch", "is-link-inversed",
// "is-knob-labels", "center-x", "center-y", "zone-start", "zone-end", "inner-radius", "outer-radius",
// "color-index", "knob-path-label-min", "knob-path-label-max", "knob-path-label-values",
// "is-use-knob-pointer-color" (read at initialisation), "multichange-display" (at initChilds),
// "show-all-channels-bridge", "linked-knob", "knob-labels-tag", "bridge", "group-selector",
// "knob-label-count" (read when used). Events handled: "adjust-value" ("delta": lowers the element's
// display value by delta in one change), "knob-label-values-change", "readout-enter", "readout-exit",
// "window-render". None of its mouse handlers runs the view's commands. It keeps "is-knob-labels-shown"
// (1 while its ring of labels is up, else 0), which a caption the ring would cover links to as its
// "is-hidden".
//
// Life cycle: made by its creator (value -1, no fade yet); init reads the attributes, names the colour
// slots and sets the label titles; initChilds finds the controller and applies the disabled rule (element
// below 0, or a bound ui-param that is inactive); the ui-param then registers and delivers values. A knob
// that becomes disabled during a drag ends the drag at once.
// Threads: the user interface's thread, except paint (paint threads, several sectors at once, only reading
// the draw list). Failure: error records located at their call with the knob's full name (a missing or
// mistyped controller at initChilds among them); errors inside drag steps, activation notices and the
// all-channels lookup are logged and dropped; a partner that does not resolve makes its step do nothing.
#pragma once

#include "CArray.h"
#include "CColor.h"
#include "CTarget.h"
#include "CUIParamUpdateHandler.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CColorSwatch;
class CKnobLabels;
class CMultiChangeDisplayLink;
class CUIParam;
class CUIParamController;
class CValueList;
struct CImageLayerDrawSource;

// Values of the knob's element per group, in display units, taken when a drag or a following starts.
struct CKnobValueSet
{
    // Groups recorded with an undo entry (all-channel sets only).
    CArray<uint32_t> undoGroups;
    // One group per value.
    CArray<int32_t> groups;
    CArray<double> values;
};

// One blit of the draw list: a prepared layer with its origin in window pixels, and where it came from (the
// image number, its layer and the opacity it was prepared at).
struct CKnobDrawItem
{
    int32_t x = 0;
    int32_t y = 0;
    CImageLayerDrawSource* layer = nullptr;
    int32_t image = -1;
    int32_t layerIndex = 0;
    double opacity = 1.0;
};

// An image index range of the knob's set ({0, -1}: none).
struct CKnobRange
{
    int32_t first = 0;
    int32_t last = -1;
};

class CKnob : public CView, public CUIParamUpdateHandler
{
public:
    // Drag modes.
    static constexpr int32_t kDragNone = 0;
    static constexpr int32_t kDragLinear = 1;
    static constexpr int32_t kDragRadial = 2;
    // Draw styles (0 before the first layout).
    static constexpr int32_t kStyleNone = 0;
    static constexpr int32_t kStyleStrip = 1;
    static constexpr int32_t kStyleLayered = 2;
    static constexpr int32_t kStylePointer = 4;
    // The ranges, by their index in ranges().
    enum Range : int32_t
    {
        kRangePage = 0, // the frame strip's page; the layered knob's "Base"
        kRangeBase = 0,
        kRangeIndicator = 1,
        kRangeLed = 2,
        kRangeColor = 3,
        kRangeColorHover = 4,
        kRangeHairlines = 5,
        kRangeHairlineZero = 6,
        kRangeKnobPointer = 7,
        kRangeKnobLight = 8,
        kRangeKnobTeeth = 9,
        kRangeKnobStatic = 10,
        kRangeKnobStaticColor = 11,
        kRangeCount = 12,
    };
    // The hover fade's duration in seconds.
    static constexpr double kFadeSeconds = 0.15;

    static CObject* create() noexcept { return new CKnob(); }
    // The view's entries, then "element" and the five events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CKnob() noexcept = default;
    // The references stop listening; the linked-knob references are deleted.
    ~CKnob() override;

    // --- phases
    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // --- hover and mouse (none runs the view's commands)
    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePressR(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseReleaseR(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override;
    // A knob disabled during a drag ends it: no release would reach it, leaving the change open and the
    // pointer hidden.
    [[nodiscard]] CErrorRecord* onDisabledChanged() noexcept override;

    // --- painting
    // The view's layout, then the image position, the pixel geometry, the zero hairline, the draw style and
    // its ranges.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Blits the draw list into the sector.
    void paint(CSector& sector) noexcept override;
    // Refreshes the pointer colour when its palette entry changed and rebuilds the draw list; always true.
    bool preparePaint() noexcept override;
    // The draw list follows the value, hover fade, look, area and colours, whose changes repaint the view;
    // not the pointer colour, whose palette entry is looked at in every preparation.
    bool keepsPreparedPaint() const noexcept override;

    // --- the ui-param
    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    // Value refresh: the element's first normalized value of the default group, repainted on a change.
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t first,
                                                int32_t count) noexcept override;

    // --- the knob's own setter and handlers
    [[nodiscard]] virtual CErrorRecord* attrElement(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onAdjustValue(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onKnobLabelValuesChange() noexcept;
    [[nodiscard]] virtual CErrorRecord* onReadoutEnter() noexcept;
    [[nodiscard]] virtual CErrorRecord* onReadoutExit() noexcept;
    [[nodiscard]] virtual CErrorRecord* onWindowRender() noexcept;

    // --- operations
    // Disabled when the element is negative or the bound ui-param is inactive.
    [[nodiscard]] CErrorRecord* updateDisabled() noexcept;
    // One step of the hover fade at the window's time; listens to "render" only while it runs.
    void updateHoverFade() noexcept;
    // Shows (creates, places) or releases the knob labels.
    [[nodiscard]] CErrorRecord* updateKnobLabels() noexcept;
    // Fills the linked-knob references once from "linked-knob".
    void resolveLinkedKnobs() noexcept;
    // The element's values per group: all active groups when the all-channels bridge is on (unless
    // singleGroup), else the current group.
    void collectValues(CKnobValueSet& set, bool singleGroup) noexcept;
    // Writes a value set, inside one change bracket unless noBracket.
    void applyValues(const CKnobValueSet& set, bool noBracket) noexcept;
    // Writes the drag snapshot shifted by delta (display units).
    void applyDelta(double delta) noexcept;
    // The current group's display change since the drag snapshot.
    double getGroupDelta() noexcept;
    // The radial value of a view point: the turn fraction mapped onto the zone arc, the dead zone to the
    // nearer end.
    double radialValue(double x, double y) const noexcept;
    // Begins a drag (linear: by the mouse distance; else radial with "radial-knob-mode"), or with reset puts
    // the element back to its default; master: the knob this one follows (it starts even when disabled).
    void startDrag(bool linear, bool reset, bool allChannels, CKnob* master, bool fromMeter,
                   bool meterVertical, double x, double y) noexcept;
    // Ends the drag, returning the pointer to the same spot of the knob, and the linked knobs' drags.
    void endDrag() noexcept;
    // Starts (from fresh snapshots) or stops the linked knobs' following.
    void setLinkFollowing(bool on, bool reset, bool allChannels, double x, double y) noexcept;
    // Hands the radial value of a view point to the controller (used only by a radial drag).
    void setRadialValue(double x, double y) noexcept;
    // Shows or hides the multi-change display ("offset-y" above the knob first); refreshes its items.
    [[nodiscard]] CErrorRecord* showMultiChange(bool show) noexcept;
    [[nodiscard]] CErrorRecord* updateMultiChange() noexcept;
    // The range of that name in the image set ({0, -1} without it); the empty name is the page.
    CKnobRange findImageRange(const CString& name) noexcept;
    // Where the zero hairline goes for displayed values a (normalized 0) and b (normalized 1): on the outer
    // radius at the travel's angle of the value 0 from the image position; (0, 0) for none (near an end or
    // the middle, or equal ends).
    static CPixelPoint zeroHairlinePosOf(double a, double b, CPixelPoint imagePos, double radius) noexcept;
    // Fills color with the knob's pointer ramp of base (red, green, blue in 0..1).
    static void buildPointerColorTable(CColor& color, double r, double g, double b) noexcept;

    // --- the record (tests and the painting read it)
    double value() const noexcept { return m_value; }
    int32_t element() const noexcept { return m_element; }
    int32_t dragMode() const noexcept { return m_dragMode; }
    double hoverLevel() const noexcept { return m_hoverLevel; }
    bool isHovered() const noexcept { return m_isHovered; }
    bool isFadeRunning() const noexcept { return m_isFadeRunning; }
    bool isRenderListening() const noexcept { return m_isRenderListening; }
    bool isKnobLabelsShown() const noexcept { return m_isKnobLabelsShown; }
    bool isLinkFollowing() const noexcept { return m_isLinkFollowing; }
    CKnobLabels* knobLabels() const noexcept { return m_knobLabels; }
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    CUIParamController* controller() const noexcept { return m_controller; }
    int32_t drawStyle() const noexcept { return m_drawStyle; }
    CPixelPoint imagePos() const noexcept { return m_imagePos; }
    CPixelPoint zeroHairlinePos() const noexcept { return m_zeroHairlinePos; }
    const CKnobRange& range(int32_t i) const noexcept { return m_ranges[i]; }
    const CArray<CKnobDrawItem, 8>& drawList() const noexcept { return m_drawList; }
    const CColor& pointerColor() const noexcept { return m_pointerColor; }
    int32_t linkedKnobCount() const noexcept { return m_linkedKnobs.count(); }

private:
    // The hover test of a mouse move; a change repaints and updates the fade and the labels.
    [[nodiscard]] CErrorRecord* updateHover(CEventArgs* args) noexcept;
    void updateRenderListening() noexcept;
    [[nodiscard]] CErrorRecord* onPress(CEventArgs* args, bool rightButton) noexcept;
    CMultiChangeDisplayLink* multiChangeDisplay() noexcept;
    bool isKnobDisabled() noexcept;
    bool isParamActive() noexcept;
    // "is-knob-labels-shown" with the flag, when it changes.
    [[nodiscard]] CErrorRecord* setKnobLabelsShown(bool shown) noexcept;
    // The hover highlight's opacity: the hover level times the opacity of the glow's colour (slot 4).
    double hoverOpacity() noexcept;
    // Appends one item of image index (none outside the set) with that layer; the hover glow's opacity
    // already holds its colour's (ownOpacity).
    void addItem(int32_t index, int32_t layer, double opacity, CPixelPoint at,
                 bool ownOpacity = false) noexcept;
    // The frame of a range at x: round((last - first) x clamp(x) + first), -1 for an empty range.
    static int32_t frameOf(const CKnobRange& range, double x) noexcept;
    void refreshPointerColor() noexcept;
    void nameSlot(int32_t i, const CString& name) noexcept;
    // Runs f on every resolved linked knob.
    template<class F>
    void forEachLinked(F f) noexcept
    {
        for (CTarget<CKnob*>* t : m_linkedKnobs)
            if (CKnob* k = t->resolve())
                f(k);
    }

    CTarget<CColorSwatch*> m_colorSwatch;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    int32_t m_dragMode = kDragNone;
    int32_t m_colorIndex = 0;
    double m_value = -1.0;
    double m_centerPxX = 0.0;
    double m_centerPxY = 0.0;
    double m_innerRadiusPx = 0.0;
    double m_outerRadiusPx = 0.0;
    CKnobValueSet m_dragSnapshot;
    double m_dragStartViewX = 0.0;
    double m_dragStartViewY = 0.0;
    int32_t m_element = 0;
    double m_hoverLevel = 0.0;
    double m_fadeStartTime = -1.0;
    bool m_fadeTarget = false;
    double m_innerRadius = 0.0;
    double m_outerRadius = 0.0;
    bool m_isCtrlAtPress = false;
    bool m_isHovered = false;
    bool m_isFadeRunning = false;
    bool m_isKnobLabels = false;
    bool m_isKnobLabelsShown = false;
    bool m_isLinkInversed = false;
    bool m_isReadoutActive = false;
    bool m_meterInvertFlag = false;
    bool m_isUseKnobPointerColor = false;
    bool m_isLinkFollowing = false;
    bool m_isRenderListening = false;
    CString m_renderWindow;
    CTarget<CView*> m_labelMinView;
    CTarget<CView*> m_labelMaxView;
    CTarget<CValueList*> m_labelValues;
    CKnobLabels* m_knobLabels = nullptr;
    CArray<CTarget<CKnob*>*> m_linkedKnobs;
    CTarget<CObject*> m_multiChangeDisplay;
    CUIParam* m_uiParam = nullptr;
    CUIParamController* m_controller = nullptr;
    double m_zoneStart = 0.0;
    double m_zoneEnd = 0.0;

    // Painting.
    CPixelPoint m_imagePos{0, 0};
    CPixelPoint m_zeroHairlinePos{0, 0};
    int32_t m_drawStyle = kStyleNone;
    CKnobRange m_ranges[kRangeCount];
    CArray<CKnobDrawItem, 8> m_drawList;
    CColor m_pointerColor;
    uint32_t m_pointerColorStamp = 0;
};

} // namespace zek
