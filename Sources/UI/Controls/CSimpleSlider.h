// The simple slider ("ui:simple-slider"): a straight slider drawn from its image set (numbered from the
// start of its image-set range): the thumb (0), the thumb while dragged (1), the pit's first cap (2), middle
// piece (3) and last cap (4), and the thumb's shadow (5). It shows the normalized value of element 0 of its
// ui-param child and changes it through its parameter controller child (".ui-param-controller"): a drag of
// the thumb (shift for finer steps) at twice the drag precision per logical pixel, whatever the
// controller's "sensitivity"; a double-click on the thumb resets the value; the wheel anywhere over the view
// steps it. A press beside the thumb does nothing. The thumb lights (in the accent colour "Action") while the
// pointer is anywhere over the view, which takes and drops the view's hover state at the enter and the
// exit. At the release the pointer comes back on the thumb where it took hold of it. With the alt key on a
// parameter with groups, a press shows the multi-change display named by "multichange-display"
// (CMultiChangeDisplayLink), which then spreads the change to the active audio groups.
//
// Attributes: "ui-style-shadow-hidden" (setter), "is-vertical" (value 0 at the left or top),
// "is-disabled" (the state taken back when the parameter becomes active), "multichange-display".
// Geometry (window pixels): the thumb's centre, the thumb point, moves along the view's middle over the
// view's length less the thumb's. The image set's images have no anchors of their own (their top-left is
// their origin), so the thumb and its shadow are drawn centred on the thumb point, the caps centred on their
// points along the slider (from the view's top, or left when vertical), and the middle piece is repeated
// along the middle of the pit.
//
// Life cycle: made by its creator; init adds its three pit regions; initChilds finds its controller; the
// geometry follows every layout, the thumb's position every paint preparation. A slider disabled during a
// drag (its parameter gone inactive) ends the drag at once as a release would, since the window sends no
// release to a disabled view. Threads: the user interface's main thread; paint on render threads reads what
// preparePaint left and the controller's drag flag. Failure: error records located at their call with the
// full name; a slider without its controller fails in initChilds.
#pragma once

#include "CControlLinks.h"
#include "CTarget.h"
#include "CUIParamUpdateHandler.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CSimpleSlider(); }
    // The view's entries, then "ui-style-shadow-hidden".
    static void initClassInfo(CClassInfo* info) noexcept;

    CSimpleSlider() noexcept = default;
    ~CSimpleSlider() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // "compact-width" and "compact-height": the thumb's size in logical pixels.
    [[nodiscard]] CErrorRecord* updateCompactSize() noexcept override;

    // --- mouse (none but the exit, which drops the hover state, runs the view's commands)
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override;
    // A drag still running when the slider becomes disabled ends here.
    [[nodiscard]] CErrorRecord* onDisabledChanged() noexcept override;

    // --- layout and paint
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    bool preparePaint() noexcept override;
    void paint(CSector& sector) noexcept override;

    // --- the ui-param
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;
    [[nodiscard]] virtual CErrorRecord* attrUiStyleShadowHidden(CAttrValue* value) noexcept;

    // --- the record
    double value() const noexcept { return m_value; }
    bool isHover() const noexcept { return m_isHover; }
    double travel() const noexcept { return m_travel; }
    // The thumb's centre in window pixels at the current value.
    CPixelPoint thumbPoint() const noexcept;
    // Whether a view-local point lies on the thumb (within 0.4 of its size of the centre, edges included).
    bool isOnThumb(double x, double y) const noexcept;
    CUIParamController* controller() const noexcept { return m_controller; }

private:
    // Ends a drag and shows the pointer again on the thumb; without a drag, ends a held reset's edit.
    [[nodiscard]] CErrorRecord* endDragAtThumb() noexcept;
    // The image's origin for a point it is centred on: along the slider only, or both ways.
    CPixelPoint centredOn(const CPreparedImage& image, CPixelPoint p, bool bothWays) const noexcept;

    CUIParamController* m_controller = nullptr;
    CTarget<CMultiChangeDisplayLink*> m_multiChangeDisplay;
    double m_value = 0.0;
    bool m_isVertical = false;
    bool m_isHover = false;
    bool m_isShadowHidden = false;
    double m_grabOffsetX = 0.0;
    double m_grabOffsetY = 0.0;
    int32_t m_trackX = 0;
    int32_t m_trackY = 0;
    double m_thumbWidth = 0.0;
    double m_thumbHeight = 0.0;
    double m_travel = 0.0;
    CPixelPoint m_pitPoints[3];
    int32_t m_pitRegions[3] = {-1, -1, -1};
    // Images 2, 3, 4, 5, 0 and 1, prepared for the paint.
    CPreparedImage m_images[6];
};

} // namespace zek
