// The knob labels ("ui:knob-labels"): a picture that puts a ring of value labels about its parent knob, one
// caption per text of its value list ".scale" (its child "scale"), spread by index over an arc of 252
// degrees about the knob's centre (index 0 at the lower left, the middle straight above, the last at the
// lower right), each caption's centre "label-radius" (unscaled) from the centre. With "use-small-circles"
// only every third text gets a caption and the view's own picture is not painted. The knob creates it on
// hover as its child "knob-labels" and releases it when the hover ends.
//
// Attributes: "center-x", "center-y" of the parent view (read at initialisation), "label-radius",
// "use-small-circles" (read at initialisation), "label-tag" (the run-time template of each caption, read
// whenever captions are made); the picture's own. Event handled: "scale-values-change" (no arguments: the
// value list changed; rebuild the captions).
//
// Life cycle: init reads the attributes; initChilds follows the value list's "values-changed" and builds
// the captions once; each value change rebuilds them (the titles taken literally: the texts are data),
// every layout places them again. Captions beyond the list's count are released through the event bridge,
// so they leave the tree after the current update. The captions are children named "label", addressed
// through the labels array only.
// Threads: the user interface's thread, except paint (the picture's). Failure: errors of the phases, of
// caption creation and of the title writes come back with the passing call's location and the view's full
// name; a missing value list is logged by its reference and leaves the labels as they are; a parent that is
// no view reads centre 0 and places nothing.
#pragma once

#include "CPicture.h"

namespace zek
{

class CCaption;
class CValueList;

class CKnobLabels : public CPicture
{
public:
    static CObject* create() noexcept { return new CKnobLabels(); }
    // The view's entries, then the event "scale-values-change".
    static void initClassInfo(CClassInfo* info) noexcept;

    CKnobLabels() noexcept = default;

    // The picture's initialisation, then the knob's centre and the label attributes.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, then the value list followed and the captions built.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The picture's layout, then the captions placed again.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // The picture's painting, unless small circles stand for it.
    void paint(CSector& sector) noexcept override;

    // Handler of "scale-values-change": marks the captions dirty and updates them.
    [[nodiscard]] virtual CErrorRecord* onScaleValuesChange() noexcept;

    // Rebuilds the captions when dirty and places them; nothing without a value list or a parent view.
    [[nodiscard]] CErrorRecord* updateLabels() noexcept;

    // One entry per text; null where no caption is made.
    const CArray<CCaption*, 8>& labels() const noexcept { return m_labels; }

private:
    // Places the captions about the knob's centre.
    void placeLabels() noexcept;

    bool m_labelsDirty = false;
    double m_knobCenterX = 0.0;
    double m_knobCenterY = 0.0;
    CArray<CCaption*, 8> m_labels;
    double m_labelRadius = 0.0;
    CTarget<CValueList*> m_scaleList;
    bool m_useSmallCircles = false;
};

} // namespace zek
