// The ruler view ("ui:ruler"): draws a value scale along an edge of another view, its ruled view: short
// lines across the edge (hairlines) and value labels, either as captions on its label area (CRulerArea) or
// as read-out child views made from a template. Its embedded scale engine (CRulerScale) computes the scale;
// the ruler fills the engine's inputs, parses the stepping table and hairline lengths, turns the engine's
// output into window pixels, places the labels and optional end read-outs, and exports the positions of its
// non-minor hairlines to graph grids ("hairlines-update", getHairlinePositions). A level meter may drive
// its pixel range instead (isRangeExternal).
//
// Attributes read at init: "hairline-lengths" (four numbers, required), "is-export-channels-to-hint",
// "is-hairline-inward", "is-label-readout", "is-maxed", "is-show-hairlines", "is-show-labels",
// "is-use-in-channel-labels", "label-shift", "label-readout-tag", the "maxed-readout-..." lengths,
// "ruler-size", "is-hide-overlapping-labels", "is-labels-linear", "is-waveform", "label-size",
// "line-count", "label-text-align"; references "ruled-view", "min-max", "readout-min", "readout-max",
// "readout-min-title", "readout-max-title", "label-area-path", "titles", "hover-update-timer",
// "audio-routing-labels". Setters: "font-name", "label-format", "label-shift", "label-size", "min-max",
// "ruler-stepping". Handled events: "hover-update-timer", "readout-editbox-shown",
// "readout-editbox-hidden", "titles-update", "update-hint", "update-ruler". Fired: "ruler-ready",
// "hairlines-update".
//
// Life cycle: init reads the configuration, postInit runs the setters, initChilds hooks the titles, the
// hover timer and the hint; from then on every view-area update runs layout().
// Threads: the user interface's thread, except paint (paint threads, several sectors at once, reading only
// what the last layout and preparePaint left). Failure: error records located at their call with the
// ruler's full name; a missing ruled view or label area makes the layout skip what needs them.
#pragma once

#include "CArray.h"
#include "CRulerScale.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CUIParamUpdateHandler.h"
#include "CView.h"

namespace zek
{

class CCaptionText;
class CColor;
class CFontObject;
class CMinMax;
class CRulerArea;
class CUpdateTimer;
class CValueList;

// A hairline's anchor on the ruled view's edge, in window pixels.
struct CRulerPoint
{
    int32_t x;
    int32_t y;
};

class CRuler : public CView, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CRuler(); }
    // The view's entries, then the ruler's setters and events.
    static void registerHandlers(CClassInfo* info) noexcept;

    CRuler() noexcept = default;
    ~CRuler() override = default;

    // --- phases
    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The view's handling of the new area, then layout().
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Resolves the hairline colour; false (nothing painted) while hairlines are hidden.
    bool preparePaint() noexcept override;
    // Draws the hairlines of the last layout.
    void paint(CSector& sector) noexcept override;
    // Hover follows the pointer unless the ruler is maxed (then the hover timer decides).
    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override;
    [[nodiscard]] CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept override;

    // --- setters and handlers
    [[nodiscard]] virtual CErrorRecord* attrFontName(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrLabelFormat(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrLabelShift(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrLabelSize(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMinMax(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrRulerStepping(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onHoverUpdateTimer() noexcept;
    [[nodiscard]] virtual CErrorRecord* onReadoutEditboxShown() noexcept;
    [[nodiscard]] virtual CErrorRecord* onReadoutEditboxHidden() noexcept;
    [[nodiscard]] virtual CErrorRecord* onTitlesUpdate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateHint() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUpdateRuler() noexcept;

    // The layout pass: the engine fitted to the ruled view, anchors, exported positions, labels.
    [[nodiscard]] CErrorRecord* layout() noexcept;
    // Empties out, then appends the exported hairline positions, kinds ascending.
    void getHairlinePositions(CArray<double>& out) const noexcept;
    // Parses a stepping text ("a/b/c ...", "b/c" read as "b/b/c", "N%" a part of the range); false, with
    // an empty table, when an item has not three parts.
    static bool parseStepping(const CString& text, CArray<CRulerStep>& table) noexcept;
    // Parses "hairline-lengths": exactly four numbers, each rounded; false otherwise.
    static bool parseHairlineLengths(const CString& text, CArray<int32_t>& lengths) noexcept;
    // The position of the hairline (any kind) nearest to position, the first of equals (kinds ascending);
    // position itself without hairlines.
    static double snapToHairline(const CRulerScale& scale, double position) noexcept;
    // The window's total scale (1 without an area).
    double totalScale() const noexcept;

    // --- state read by other views and tests
    CRulerScale scale;
    bool isRangeExternal = false;
    CArray<CRulerPoint> hairlinePoints[CRulerScale::kHairlineKinds];
    CArray<double> hairlinePositions[CRulerScale::kHairlineKinds];
    CArray<int32_t> hairlineLengths;
    bool isHairlineInward = false;
    bool isLabelReadout = false;
    bool isMaxed = false;
    bool isShowHairlines = false;
    bool isShowLabels = false;
    bool isUseInChannelLabels = false;
    bool isExportChannelsToHint = false;
    bool isEditboxShown = false;
    bool isHovered = false;
    bool isVertical = true;
    int32_t labelTextAlign = 0;
    double labelShift = 0.0;
    double rulerSize = 0.0;
    double maxedReadoutHoverThreshold = 0.0;
    double maxedReadoutOffsetInside = 0.0;
    double maxedReadoutOffsetMax = 0.0;
    double maxedReadoutOffsetMin = 0.0;
    double maxedReadoutWidthIncr = 0.0;
    const CFontObject* font = nullptr;
    CString labelReadoutTag;
    CString hintTemplate;
    CArray<CView*> labelReadouts; // children of the ruler
    CStringList labelReadoutTexts;
    int32_t scaleUIParamId = 0;
    int32_t steppingUIParamId = 0;

    CTarget<CMinMax*> minMax;
    CTarget<CView*> ruledView;
    CTarget<CView*> readoutMax;
    CTarget<CView*> readoutMaxTitle;
    CTarget<CView*> readoutMin;
    CTarget<CView*> readoutMinTitle;
    CTarget<CRulerArea*> labelArea;
    CTarget<CUpdateTimer*> hoverTimer;
    CTarget<CValueList*> audioRoutingLabels;

private:
    // Forces the next layout update of the ruler's area to run handleViewAreaUpdate.
    void requestLayout() noexcept;
    // The width test of two-form labels: the text's width in the font at scale s.
    double textWidth(const CString& text, double s) const noexcept;
    [[nodiscard]] CErrorRecord* placeLabels(double s, const CLayoutRect& c, const CLayoutRect& t,
                                            int32_t placement, CRulerArea* area) noexcept;
    // The steps of placeLabels, at scale s. The label holders, index for index: the captions of the label
    // area, or the label read-outs (made from "label-readout-tag"; those beyond the labels hidden).
    [[nodiscard]] CErrorRecord* makeLabelHolders(double s, CRulerArea* labelView) noexcept;
    // Whether two-form texts ("long;short") show their long form: only where every long form fits in w.
    bool usesLongLabels(double s, double w) const noexcept;
    // The top-left corner of the label at along beside the content rectangle c (inside it when maxed).
    void labelCorner(double s, const CLayoutRect& c, int32_t placement, double along, double& left,
                     double& top) const noexcept;
    // The read-out of label i: its title (set only when it changed) and its box.
    [[nodiscard]] CErrorRecord* placeLabelReadout(CView* readout, int32_t i, const CString& text, double w,
                                                  double h, double left, double top) noexcept;
    // A caption of the label area: its text, measure and box, joined to the union of the boxes.
    void placeLabelCaption(CCaptionText* caption, const CString& text, double s, double left, double top,
                           double w, double h, CLayoutRect& unionRect) noexcept;
    // The minimum or maximum read-out at a label at an end of the scale, shown while hovered or editing.
    void placeEndReadout(const CRulerLabel& label, CView* rMin, CView* rMax, double s, double left,
                         double top, double w, bool& showMin, bool& showMax) noexcept;

    // Written by preparePaint, read by paint.
    const CColor* m_hairlineColor = nullptr;
    int32_t m_placement = 0;
    double m_paintScale = 1.0;
};

} // namespace zek
