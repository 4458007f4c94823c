/*
 * Draws a measuring scale along one edge of another view: hairlines, their labels, and two
 * readouts at the ends of the range. Attribute setters, hover changes and listened events don't
 * compute anything; they store state and ask the area for an update, which comes back through
 * handleViewAreaUpdate() into layout(). There the range and the ruled view's rectangles are copied
 * into the scale, the scale produces hairlines and labels, and these are turned into pixel anchors
 * and placed label holders. Painting works only from what the last layout stored, so anything that
 * changes the geometry has to go through requestLayout().
 */
#include "CRuler.h"

#include "CAttrMap.h"
#include "CColor.h"
#include "CDynamicPalette.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CHIDInfo.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CLayoutGraph.h"
#include "CMinMax.h"
#include "CRounding.h"
#include "CRulerArea.h"
#include "CSector.h"
#include "CTextFormat.h"
#include "CUIParam.h"
#include "CUpdateTimer.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <cmath>

namespace zek
{

namespace
{
// Shared by nearly every binding made in init(), so that changes from different sources end in the
// one handler registered under this name, onUpdateRuler().
const CString kUpdateRuler("update-ruler");

constexpr const char* kBadStepping = "@zekstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format.";

// A missing value and a value that is not a string both give an empty string, so callers have only
// one case to test.
CString textOf(CAttrValue* value) noexcept
{
    const CString* s = value ? value->readString() : nullptr;
    return s ? *s : CString();
}

// Missing or non-numeric values read as 0.0, which setters then store like any other number.
double doubleOf(CAttrValue* value) noexcept
{
    double d = 0.0;
    if (!value || !value->readDouble(d))
        return 0.0;
    return d;
}

// Text that does not parse counts as 0.0 instead of failing, so the list parsers below reject a
// wrong number of parts but not a malformed number: "4 x 6 8" gives the lengths 4, 0, 6, 8.
double numberOf(const CString& text) noexcept
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    return ok ? v : 0.0;
}

// round2: to 1/128 pixel, then to a whole pixel.
int32_t round2(double v) noexcept
{
    return snapToPixel(v);
}

// Both ends are inclusive, with a tolerance, so a hairline lying exactly on the edge of the clip
// rectangle is not lost to floating-point error. Expects a <= b.
bool isWithin(double p, double a, double b) noexcept
{
    return (p >= a && p <= b) || nearlyEqual(p, a) || nearlyEqual(p, b);
}

// A rectangle without extent in either direction is empty; placeLabelCaption() relies on this to
// recognise a union that holds nothing yet.
bool isEmptyRect(const CLayoutRect& r) noexcept
{
    return r.w < 1e-5 || r.h < 1e-5;
}

} // namespace

// The base class registers first, then the ruler adds its own names. The event names must stay
// equal to the ones passed to init() and listen() on the bindings, since that string is the only
// link between a source and its handler.
void CRuler::registerHandlers(CClassInfo* info) noexcept
{
    using C = CRuler;
    CView::initClassInfo(info);
    info->addAttribute("font-name", &attrThunk<C, &C::attrFontName>);
    info->addAttribute("label-format", &attrThunk<C, &C::attrLabelFormat>);
    info->addAttribute("label-shift", &attrThunk<C, &C::attrLabelShift>);
    info->addAttribute("label-size", &attrThunk<C, &C::attrLabelSize>);
    info->addAttribute("min-max", &attrThunk<C, &C::attrMinMax>);
    info->addAttribute("ruler-stepping", &attrThunk<C, &C::attrRulerStepping>);
    info->addEvent("hover-update-timer", &eventThunk<C, &C::onHoverUpdateTimer>);
    info->addEvent("readout-editbox-shown", &eventThunk<C, &C::onReadoutEditboxShown>);
    info->addEvent("readout-editbox-hidden", &eventThunk<C, &C::onReadoutEditboxHidden>);
    info->addEvent("titles-update", &eventThunk<C, &C::onTitlesUpdate>);
    info->addEvent("update-hint", &eventThunk<C, &C::onUpdateHint>);
    info->addEvent("update-ruler", &eventThunk<C, &C::onUpdateRuler>);
}

// Falls back to 1.0 while the ruler has no area, so sizes multiplied by it stay usable.
double CRuler::totalScale() const noexcept
{
    return area() ? area()->scale().total : 1.0;
}

// Only asks for an update; the work is done later by layout(), called from handleViewAreaUpdate().
// Without an area the request is dropped.
void CRuler::requestLayout() noexcept
{
    if (CViewArea* a = area())
        a->requestForcedUpdate();
}

// Exactly four lengths are required, one per hairline kind, because paint() indexes the array by
// kind and also reads entry 3 as its reference length. On failure the array is left empty.
bool CRuler::parseHairlineLengths(const CString& text, CArray<int32_t>& lengths) noexcept
{
    lengths.clear();
    CStringList pieces;
    text.split(pieces, ' ', true, true);
    if (pieces.count() != 4)
        return false;
    for (int32_t i = 0; i < 4; ++i)
        lengths.add(roundToI32(numberOf(pieces[i])));
    return true;
}

// Each space-separated item becomes one table row with three levels divided by '/', and a level
// ending in '%' is stored as a fraction in percent instead of as an absolute step. Any bad item
// empties the whole table, so callers never see half of one. Text without items succeeds with an
// empty table.
bool CRuler::parseStepping(const CString& text, CArray<CRulerStep>& table) noexcept
{
    table.clear();
    CStringList items;
    text.split(items, ' ', true, true);
    for (int32_t i = 0; i < items.count(); ++i)
    {
        CStringList parts;
        items[i].split(parts, '/', true, true);
        // The row is added before its parts are checked, which is why each failure path below has
        // to clear the table.
        CRulerStep* step = table.addSlot();
        if (!step)
        {
            table.clear();
            return false;
        }
        // The two-part short form repeats its first part for the middle level: "50%/10" is read as
        // "50%/50%/10", giving fractions 0.5 and 0.5 and an absolute step of 10. The parts are
        // copied out first because clear() destroys the originals.
        if (parts.count() == 2)
        {
            const CString first = parts[0];
            const CString second = parts[1];
            parts.clear();
            parts.add(first);
            parts.add(first);
            parts.add(second);
        }
        if (parts.count() != 3)
        {
            table.clear();
            return false;
        }
        for (int32_t level = 0; level < 3; ++level)
        {
            const CString& part = parts[level];
            if (part.length() > 0 && part.charAt(part.length() - 1) == '%')
            {
                step->isPercent[level] = 1;
                step->percent[level] = numberOf(part.substr(0, part.length() - 1)) * 0.01;
            }
            else
                step->step[level] = numberOf(part);
        }
    }
    return true;
}

CErrorRecord* CRuler::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // The ids returned here are what onRegisteredUIParamUpdate() compares against to tell the two
    // parameters apart.
    scaleUIParamId = registerUIParam(CString(".ui-param-ruler-scale"), false);
    steppingUIParamId = registerUIParam(CString(".ui-param-ruler-stepping"), false);

    minMax.init(this, CString::empty, kUpdateRuler, this, CString("min-max"));
    minMax.listen(CString("min-max-update"), kUpdateRuler);
    readoutMax.init(this, CString::empty, kUpdateRuler, this, CString("readout-max"));
    readoutMaxTitle.init(this, CString::empty, kUpdateRuler, this, CString("readout-max-title"));
    readoutMaxTitle.listen(CString("editbox-shown"), CString("readout-editbox-shown"));
    readoutMaxTitle.listen(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    readoutMin.init(this, CString::empty, kUpdateRuler, this, CString("readout-min"));
    readoutMinTitle.init(this, CString::empty, kUpdateRuler, this, CString("readout-min-title"));
    readoutMinTitle.listen(CString("editbox-shown"), CString("readout-editbox-shown"));
    readoutMinTitle.listen(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    ruledView.init(this, CString::empty, kUpdateRuler, this, CString("ruled-view"));
    ruledView.listen(CString("view-area-update"), kUpdateRuler);
    // The ruled view may not exist yet. In that case its path is watched for "view-ready", which
    // triggers an update once the view is there; until then layout() returns early.
    if (!ruledView.resolve())
        listenObject(resolvePath(getAttrString("ruled-view")), CString("view-ready"), kUpdateRuler);
    labelArea.init(this, CString::empty, CString::empty, this, CString("label-area-path"));
    labelArea.reportMissing = 1;

    if (!parseHairlineLengths(getAttrString("hairline-lengths"), hairlineLengths))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CRuler_init_InvalidHairlineLengths Invalid 'hairline-lengths' value.");
    // While this is false, layout() derives the pixel range from the ruled view; when true, it
    // leaves pixelStart and pixelEnd as they were set elsewhere.
    isRangeExternal = false;
    isExportChannelsToHint = getAttrBool("is-export-channels-to-hint");
    isHairlineInward = getAttrBool("is-hairline-inward");
    isLabelReadout = getAttrBool("is-label-readout");
    isMaxed = getAttrBool("is-maxed");
    isEditboxShown = false;
    isShowHairlines = getAttrBool("is-show-hairlines");
    isShowLabels = getAttrBool("is-show-labels");
    isUseInChannelLabels = getAttrBool("is-use-in-channel-labels");
    // Only a starting value: layout() sets it from the area's placement on each pass.
    isVertical = true;
    labelShift = getAttrDouble("label-shift");
    labelReadoutTag = getAttrString("label-readout-tag");
    maxedReadoutHoverThreshold = getAttrDouble("maxed-readout-hover-threshold");
    maxedReadoutOffsetInside = getAttrDouble("maxed-readout-offset-inside");
    maxedReadoutOffsetMin = getAttrDouble("maxed-readout-offset-min");
    maxedReadoutOffsetMax = getAttrDouble("maxed-readout-offset-max");
    maxedReadoutWidthIncr = getAttrDouble("maxed-readout-width-incr");
    rulerSize = getAttrDouble("ruler-size");
    scale.isHideOverlappingLabels = getAttrBool("is-hide-overlapping-labels") ? 1 : 0;
    scale.isLabelsLinear = getAttrBool("is-labels-linear") ? 1 : 0;
    scale.isWaveform = getAttrBool("is-waveform") ? 1 : 0;
    scale.labelSize = getAttrDouble("label-size");
    scale.lineCount = getAttrInt("line-count");
    // Spacing follows the label size, so a size of 10 asks for at least 16 between labels.
    scale.minLabelSpacing = scale.labelSize * 1.6;
    const CString& align = getAttrString("label-text-align");
    // Stored as -1 for left, 1 for right and 0 for anything else, and handed unchanged to the
    // captions as their horizontal alignment.
    labelTextAlign = align.equalsChars("left") ? -1 : align.equalsChars("right") ? 1 : 0;
    return nullptr;
}

CErrorRecord* CRuler::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    scale.titles.init(this, CString::empty, CString::empty, this, CString("titles"));
    if (!getAttrBool("is-ignore-titles-update"))
        scale.titles.listen(CString("values-changed"), CString("titles-update"));
    // A maxed ruler tracks hovering by timer, since onMouseEnter() and onMouseExit() ignore it in
    // that mode.
    if (isMaxed)
    {
        hoverTimer.init(this, CString::empty, CString::empty, this, CString("hover-update-timer"));
        hoverTimer.reportMissing = 1;
        hoverTimer.listen(CString("tick"), CString("hover-update-timer"));
    }
    if (isExportChannelsToHint)
    {
        // The template is kept apart because onUpdateHint() overwrites the "hint" attribute;
        // reading it back later would find the markers already replaced.
        hintTemplate = getAttrString("hint");
        audioRoutingLabels.init(this, CString::empty, CString::empty, this, CString("audio-routing-labels"));
        audioRoutingLabels.reportMissing = 1;
        audioRoutingLabels.listen(CString("values-changed"), CString("update-hint"));
        // Run once by hand so that the hint is filled in before the first change of the routing
        // labels.
        if (CErrorRecord* err = onUpdateHint())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // Fired last, so listeners find the bindings and the hint already set up.
    if (CErrorRecord* err = fireEventNoArgs(CString("ruler-ready")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- setters

CErrorRecord* CRuler::attrFontName(CAttrValue* value) noexcept
{
    const CString name = textOf(value);
    if (name.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CRuler_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    auto* found = dynamic_cast<CFontObject*>(findObject(name));
    if (!found)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CRuler_attrFontName_NoFont Font '%1' not found.", name);
    if (found != font)
    {
        font = found;
        requestLayout();
    }
    return nullptr;
}

CErrorRecord* CRuler::attrLabelFormat(CAttrValue* value) noexcept
{
    const CString format = textOf(value);
    if (format.compare(scale.labelFormat) == 0)
        return nullptr;
    // Only a format of one floating conversion may print a value: anything else is undefined in printf.
    const CString narrow = format.isWide() ? format.toNarrow() : format;
    if (!isNumberFormat(narrow.narrowText()))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CRuler_attrLabelFormat_BadFormat Invalid label-format '%1'.", format);
    scale.labelFormat = format;
    requestLayout();
    return nullptr;
}

// Compared with a tolerance, so setting the same value again does not cause another layout.
CErrorRecord* CRuler::attrLabelShift(CAttrValue* value) noexcept
{
    const double v = doubleOf(value);
    if (!nearlyEqual(v, labelShift))
    {
        labelShift = v;
        requestLayout();
    }
    return nullptr;
}

CErrorRecord* CRuler::attrLabelSize(CAttrValue* value) noexcept
{
    const double v = doubleOf(value);
    if (!nearlyEqual(v, scale.labelSize))
    {
        scale.labelSize = v;
        requestLayout();
    }
    return nullptr;
}

// The value itself is not used: layout() reads the range through the minMax binding, so a change
// only needs a new pass.
CErrorRecord* CRuler::attrMinMax(CAttrValue*) noexcept
{
    requestLayout();
    return nullptr;
}

CErrorRecord* CRuler::attrRulerStepping(CAttrValue* value) noexcept
{
    if (!parseStepping(textOf(value), scale.stepping))
        return makeError(nullptr, ZEK_HERE, getFullName(), kBadStepping);
    requestLayout();
    return nullptr;
}

// Tells the two registered parameters apart by id. The scale parameter only needs a new layout,
// because the scale holds the parameter itself; the stepping parameter has to be parsed into the
// table here.
CErrorRecord* CRuler::onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept
{
    if (update.registrationId == scaleUIParamId)
    {
        requestLayout();
        return nullptr;
    }
    if (update.registrationId != steppingUIParamId || !update.param)
        return nullptr;
    CString text;
    update.param->getValueText(0, text, -1, -1, 0);
    // Parsed into a temporary table first, so invalid or empty text from the parameter does not
    // destroy the stepping in use. In that case the "ruler-stepping" attribute is parsed instead,
    // and only its failure is reported.
    CArray<CRulerStep> parsed;
    if (parseStepping(text, parsed) && parsed.count() > 0)
    {
        scale.stepping.clear();
        for (const CRulerStep& step : parsed)
            scale.stepping.add(step);
    }
    else if (!parseStepping(getAttrString("ruler-stepping"), scale.stepping))
        return makeError(nullptr, ZEK_HERE, getFullName(), kBadStepping);
    requestLayout();
    return nullptr;
}

// --- hover, edit boxes, updates

CErrorRecord* CRuler::onMouseEnter() noexcept
{
    if (isMaxed)
        return nullptr;
    isHovered = true;
    requestLayout();
    return nullptr;
}

CErrorRecord* CRuler::onMouseExit() noexcept
{
    if (isMaxed)
        return nullptr;
    isHovered = false;
    requestLayout();
    return nullptr;
}

// The timer counterpart of enter and exit for a maxed ruler: the pointer is hovering when it is
// near either end readout. A layout is requested only when the answer changes, not on each tick.
CErrorRecord* CRuler::onHoverUpdateTimer() noexcept
{
    CHIDInfo* hid = getHIDInfo();
    // While a mouse button is down the state is frozen, so a readout does not appear or vanish in
    // the middle of a drag.
    if (hid && (hid->isButtonL || hid->isButtonR))
        return nullptr;
    const double t = maxedReadoutHoverThreshold * totalScale();
    double px = 0.0;
    double py = 0.0;
    getMousePosition(px, py, false, false);
    auto isNear = [&](CView* view)
    {
        if (!view || !view->area())
            return false;
        const CLayoutRect& r = view->area()->clipRect();
        // The rectangle is widened by the scaled threshold on all sides, with the far edges
        // excluded. With x 100, width 40 and threshold 5, positions from 95 up to but not
        // including 145 count as near.
        return r.x - t <= px && px < r.x + r.w + t && r.y - t <= py && py < r.y + r.h + t;
    };
    const bool hovered = isNear(readoutMin.resolve()) || isNear(readoutMax.resolve());
    if (hovered != isHovered)
    {
        isHovered = hovered;
        requestLayout();
    }
    return nullptr;
}

// An open edit box keeps the end readouts visible even after the pointer has left, because
// placeEndReadout() accepts either condition.
CErrorRecord* CRuler::onReadoutEditboxShown() noexcept
{
    isEditboxShown = true;
    requestLayout();
    return nullptr;
}

CErrorRecord* CRuler::onReadoutEditboxHidden() noexcept
{
    isEditboxShown = false;
    requestLayout();
    return nullptr;
}

CErrorRecord* CRuler::onTitlesUpdate() noexcept
{
    requestLayout();
    return nullptr;
}

CErrorRecord* CRuler::onUpdateRuler() noexcept
{
    requestLayout();
    return nullptr;
}

// Starts from the saved template each time and puts the joined routing labels in place of each
// marker, or "N/A" when there are none.
CErrorRecord* CRuler::onUpdateHint() noexcept
{
    CString text = hintTemplate;
    CString labels;
    if (CValueList* list = audioRoutingLabels.resolve())
        labels = CStringList::join(list->values(), CString(", "));
    if (labels.isEmpty())
        labels = "N/A";
    const CString marker("%s");
    // The search resumes behind the inserted text. A label that itself contains the marker is
    // therefore left as it is, and the loop cannot go on replacing its own output.
    for (int at = text.find(marker); at >= 0; at = text.find(marker, at + labels.length()))
        text.replace(at, marker.length(), labels);
    // Routing labels come from the audio side: they are data, never references.
    if (CErrorRecord* err = setAttrFromLiteralText(CString("hint"), text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- layout

CErrorRecord* CRuler::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = layout())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Returns the positions of the last layout without minor hairlines, in the same coordinates as the
// view rectangles. They are grouped by kind, so the list as a whole need not be sorted.
void CRuler::getHairlinePositions(CArray<double>& out) const noexcept
{
    out.clear();
    for (const auto& kind : hairlinePositions)
        for (double p : kind)
            out.add(p);
}

// Looks through the hairlines of all kinds for the nearest one. On equal distance the first found
// wins, and with no hairlines the position comes back unchanged.
double CRuler::snapToHairline(const CRulerScale& scale, double position) noexcept
{
    double snapped = position;
    double best = 999999.0;
    for (const auto& kind : scale.hairlines)
        for (const CRulerHairline& h : kind)
            if (std::fabs(h.position - position) < best)
            {
                best = std::fabs(h.position - position);
                snapped = h.position;
            }
    return snapped;
}

// Adds up glyph advances at the given scale; without a font the width is 0.
double CRuler::textWidth(const CString& text, double s) const noexcept
{
    const CFont* f = font ? font->font(CFontObject::kRegular) : nullptr;
    if (!f)
        return 0.0;
    double width = 0.0;
    const int32_t n = text.length();
    for (int32_t i = 0; i < n; ++i)
    {
        const char32 c = text.charAt(i);
        const CImage* image = int64_t(c) < f->imageCount() ? f->image(int32_t(c)) : nullptr;
        // A character the font lacks has no width.
        const CImageLayer* layer = image && image->layerCount() > 0 ? image->layer(0) : nullptr;
        if (!layer)
            continue;
        const double w = layer->advance() * s * layer->inverseScale();
        // Each advance is cut to whole pixels except the last character's, which is rounded: three
        // advances of 7.6 give 7 + 7 + 8 = 22.
        width += i == n - 1 ? roundHalfAway(w) : std::floor(w);
    }
    return width;
}

// Runs in a fixed order: range and geometry go into the scale, the scale computes hairlines and
// labels, then those are converted to pixels and placed. If the ruled view or one of the areas is
// missing, it returns without error and the previous result stays.
CErrorRecord* CRuler::layout() noexcept
{
    CView* ruled = ruledView.resolve();
    if (!ruled || !ruled->area() || !area())
        return nullptr;
    const double s = totalScale();
    // If the range object can't be resolved, the scale keeps the last values it was given.
    if (CMinMax* range = minMax.resolve())
    {
        scale.isLog = range->isLog() ? 1 : 0;
        scale.exponent = range->scalePower();
        scale.minValue = range->minValue();
        scale.maxValue = range->maxValue();
    }
    scale.visualScale = s;
    const CLayoutRect c = ruled->area()->clipRect();
    const CLayoutRect t = ruled->area()->totalRect();
    const int32_t placement = area()->placement();
    isVertical = placement == CViewArea::kLeft || placement == CViewArea::kRight;
    // A maxed ruler takes no room in the layout; its labels and readouts are placed over the ruled
    // view instead.
    const double thickness = isMaxed ? 0.0 : s * rulerSize;
    if (isVertical)
        area()->setFixedWidth(thickness);
    else
        area()->setFixedHeight(thickness);
    // The start pixel belongs to the maximum: top for a vertical ruler, right for a horizontal
    // one. A vertical view 200 high gives start 0 and end 199. placeEndReadout() depends on this
    // when it matches labels to the two ends.
    if (!isRangeExternal)
    {
        scale.pixelStart = isVertical ? 0.0 : t.w - 1.0;
        scale.pixelEnd = isVertical ? t.h - 1.0 : 0.0;
    }
    // The visible part is measured from the start of the total rectangle. With a total y of -50, a
    // clip y of 0 and a clip height of 100, it runs from 50 to 150.
    scale.visibleStart = isVertical ? c.y - t.y : c.x - t.x;
    scale.visibleEnd = scale.visibleStart + (isVertical ? c.h : c.w);
    // Both parameters are looked up on demand and then kept, so one that does not exist yet is
    // tried again on the next pass.
    if (!scale.lineCountUIParam)
        scale.lineCountUIParam = dynamic_cast<CUIParam*>(findObject(getAttrString("line-count-ui-param")));
    if (!scale.scaleUIParam)
        if (const auto* registration = registrations().findValue(scaleUIParamId))
            scale.scaleUIParam = registration->param;
    scale.layout(isVertical);

    for (auto& kind : hairlinePoints)
        kind.clear();
    for (auto& kind : hairlinePositions)
        kind.clear();
    const double origin = isVertical ? t.y : t.x;
    // The coordinate across the ruler: the edge of the clip rectangle the ruler sits against, from
    // which paint() draws outwards.
    int32_t cross = 0;
    if (isVertical)
        cross = round2(placement == CViewArea::kRight ? c.x + c.w : c.x);
    else
        cross = round2(placement == CViewArea::kBottom ? c.y + c.h : c.y);
    const double a = isVertical ? c.y : c.x;
    const double b = a + (isVertical ? c.h : c.w);
    for (int32_t kind = 0; kind < CRulerScale::kHairlineKinds; ++kind)
        for (const CRulerHairline& h : scale.hairlines[kind])
        {
            // The scale works from the start of the total rectangle; adding the origin gives view
            // coordinates that can be tested against the clip rectangle.
            const double p = h.position + origin;
            if (!isWithin(p, a, b))
                continue;
            const CRulerPoint anchor =
                isVertical ? CRulerPoint{cross, round2(p)} : CRulerPoint{round2(p), cross};
            // Anchors for painting are whole pixels and include minor hairlines, while the
            // positions handed out by getHairlinePositions() stay unrounded and leave the minor
            // ones out.
            hairlinePoints[kind].add(anchor);
            if (!h.isMinor)
                hairlinePositions[kind].add(p);
        }

    // The labels are owned through plain pointers, so they are deleted before the list is cleared.
    // With the count now 0, placeLabels() still runs and removes or hides the holders left from
    // earlier.
    if (!isShowLabels)
    {
        for (CRulerLabel* label : scale.labels)
            delete label;
        scale.labels.clear();
    }
    CRulerArea* labelView = isLabelReadout ? nullptr : labelArea.get();
    // Saved for paint(), so that it draws with the same placement and scale the anchors were
    // computed for.
    m_placement = placement;
    m_paintScale = s;
    if (CErrorRecord* err = placeLabels(s, c, t, placement, labelView))
        return err;
    // Fired after hairlines and labels are final, so a listener that asks for the positions gets
    // the new ones.
    if (CErrorRecord* err = fireEventNoArgs(CString("hairlines-update")))
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    return nullptr;
}

// Makes sure there is one holder per label, matched by index: captions in the label area, or child
// views when labels are readouts. Must run before the loop in placeLabels(), which fills the
// holders.
CErrorRecord* CRuler::makeLabelHolders(double s, CRulerArea* labelView) noexcept
{
    const int32_t count = scale.labels.count();
    // Label holders, index for index.
    if (!isLabelReadout && labelView)
    {
        // Which captions go does not matter, because placeLabels() writes or blanks the text of
        // all that remain.
        while (labelView->captionCount() > count)
            labelView->removeCaption(0);
        while (labelView->captionCount() < count)
        {
            CCaptionText* caption = labelView->appendCaption();
            // Running short of captions is not an error here; placeLabels() checks the index and
            // skips labels without one.
            if (!caption)
                break;
            caption->owner = labelView;
            caption->fontObject = font;
            caption->colorSlot = 0;
            caption->shadowColorSlot = -1;
            caption->rightSideGap = 2.0;
            caption->alignmentH = labelTextAlign;
            caption->alignmentV = isVertical ? 0 : -1;
            caption->visualScale = s;
        }
    }
    if (isLabelReadout)
    {
        // Surplus readouts are made invisible but not removed, so they can be used again when the
        // number of labels grows.
        for (int32_t i = count; i < labelReadouts.count(); ++i)
            labelReadouts[i]->setOpacity(0.0);
        while (labelReadouts.count() < count)
        {
            CAttrMap attrs;
            attrs.findOrInsertChars("element")->setInt(labelReadouts.count());
            attrs.findOrInsertChars("opacity")->setInt(0);
            attrs.findOrInsertChars("title")->setString(CString());
            attrs.findOrInsertChars("tab-group")->setString(getAttrString("tab-group"));
            if (isVertical)
                attrs.findOrInsertChars("text-alignment-v")->setString(CString("center"));
            attrs.findOrInsertChars("virtual-keyboard-tag")->setString(getAttrString("virtual-keyboard-tag"));
            CView* view = nullptr;
            if (CErrorRecord* err = createChild(view, labelReadoutTag, CString("label"), false, &attrs))
                return wrapError(err, ZEK_HERE, getFullName());
            if (!view || !labelReadouts.add(view))
                return makeError(nullptr, ZEK_HERE, getFullName(), CString("Out of memory"));
            // Must grow in step with labelReadouts, as placeLabelReadout() uses the same index for
            // both. The empty text matches the empty title the view was created with.
            labelReadoutTexts.add(CString());
        }
    }
    return nullptr;
}

// Decides once for all labels, so long and short forms are never mixed on one ruler.
bool CRuler::usesLongLabels(double s, double w) const noexcept
{
    // Two-form texts "long;short": the long form only where every long form fits.
    bool useLong = isUseInChannelLabels && font;
    for (int32_t i = 0; useLong && i < scale.labels.count(); ++i)
    {
        const CString& text = scale.labels[i]->text;
        const int32_t split = text.findChar(';');
        if (split < 0)
            continue;
        const CString longForm = text.substr(0, split);
        // A long form of one character is always accepted. Anything longer must fit the label
        // width on a horizontal ruler and is refused outright on a vertical one, so "Left;L" there
        // turns the whole ruler to short forms.
        if (longForm.length() >= 2 && (isVertical || textWidth(longForm, s) > w))
            useLong = false;
    }
    return useLong;
}

// Centres the label on its hairline along the ruler and puts it beside the view, or just inside
// the view's edge when maxed. For right placement with scale 2, shift 3 and ruler size 20, the
// left side is 6 past the view's right edge, or 46 before it when maxed.
void CRuler::labelCorner(double s, const CLayoutRect& c, int32_t placement, double along, double& left,
                         double& top) const noexcept
{
    const double d = s * (labelShift + rulerSize);
    const double e = s * labelShift;
    if (isVertical)
    {
        // Half the size is cut to a whole pixel, so a scaled size of 11 moves the label by 5, not
        // 5.5.
        top = along - std::floor(0.5 * s * scale.labelSize);
        if (placement == CViewArea::kRight)
            left = isMaxed ? c.x + c.w - d : c.x + c.w + e;
        else
            left = isMaxed ? c.x + e : c.x - d;
    }
    else
    {
        left = along - std::floor(0.5 * s * scale.labelSize);
        if (placement == CViewArea::kBottom)
            top = isMaxed ? c.y + c.h - d : c.y + c.h + e;
        else
            top = isMaxed ? c.y + e : c.y - d;
    }
}

CErrorRecord* CRuler::placeLabelReadout(CView* readout, int32_t i, const CString& text, double w, double h,
                                        double left, double top) noexcept
{
    // The title is set only when the text differs from the last one written, while size and
    // position are refreshed each time. The text is passed as literal, since labels are data.
    if (!(text == labelReadoutTexts[i]))
    {
        labelReadoutTexts[i] = text;
        if (CErrorRecord* err = readout->setAttrFromLiteralText(CString("title"), text, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CViewArea* ra = readout->area())
    {
        ra->setFixedWidth(w);
        ra->setFixedHeight(h);
        ra->setOuterBorderLeft(left);
        ra->setOuterBorderTop(top);
    }
    return nullptr;
}

// Fills one caption and widens unionRect to cover its box; placeLabels() later gives the label
// area that rectangle.
void CRuler::placeLabelCaption(CCaptionText* caption, const CString& text, double s, double left, double top,
                               double w, double h, CLayoutRect& unionRect) noexcept
{
    caption->text = text;
    caption->visualScale = s;
    caption->fontObject = font;
    caption->measure(caption->textWidth, caption->textHeight, false);
    const CLayoutRect box{roundHalfAway(left), roundHalfAway(top), roundHalfAway(w), roundHalfAway(h)};
    caption->areaX = box.x;
    caption->areaY = box.y;
    caption->areaWidth = box.w;
    caption->areaHeight = box.h;
    // The first box replaces the empty start value, since merging with it would pull the union
    // towards 0,0. Boxes of 20 by 12 at (10, 0) and (10, 50) give a union at (10, 0) of 20 by 62.
    if (isEmptyRect(unionRect))
        unionRect = box;
    else if (!isEmptyRect(box))
    {
        const double x0 = std::fmin(unionRect.x, box.x);
        const double y0 = std::fmin(unionRect.y, box.y);
        const double x1 = std::fmax(unionRect.x + unionRect.w, box.x + box.w);
        const double y1 = std::fmax(unionRect.y + unionRect.h, box.y + box.h);
        unionRect = CLayoutRect{x0, y0, x1 - x0, y1 - y0};
    }
}

// Acts only on a label sitting at one end of the pixel range and moves the matching readout onto
// it. It reports visibility through the two flags and leaves the opacity to the caller, which
// knows the result only after all labels are seen.
void CRuler::placeEndReadout(const CRulerLabel& label, CView* rMin, CView* rMax, double s, double left,
                             double top, double w, bool& showMin, bool& showMax) noexcept
{
    // The start is tested first and the end only if that fails, so a label counts for one end even
    // when the range has shrunk to a single pixel.
    const bool isMaxEnd = nearlyEqual(label.position, scale.pixelStart);
    const bool isMinEnd = !isMaxEnd && nearlyEqual(label.position, scale.pixelEnd);
    if (!isMaxEnd && !isMinEnd)
        return;
    CView* end = isMaxEnd ? rMax : rMin;
    const CLayoutRect r = area()->totalRect();
    // Borders of the readout are given relative to the ruler's own area, so its origin is
    // subtracted.
    double x = left - r.x;
    double y = top - r.y;
    double width = w;
    // In maxed mode the readout is shifted across the ruler by the inside offset and along it by
    // the offset of its end, and made wider, all in scaled units.
    if (isMaxed)
    {
        const double inside = s * maxedReadoutOffsetInside;
        const double offset = s * (isMaxEnd ? maxedReadoutOffsetMax : maxedReadoutOffsetMin);
        if (isVertical)
        {
            x -= inside;
            y += offset;
        }
        else
        {
            y -= inside;
            x += offset;
        }
        width = s * maxedReadoutWidthIncr + w;
    }
    if (CViewArea* ea = end->area())
    {
        ea->setFixedWidth(width);
        ea->setOuterBorderLeft(x);
        ea->setOuterBorderTop(y);
    }
    if (isHovered || isEditboxShown)
        (isMaxEnd ? showMax : showMin) = true;
}

CErrorRecord* CRuler::placeLabels(double s, const CLayoutRect& c, const CLayoutRect& t, int32_t placement,
                                  CRulerArea* labelView) noexcept
{
    if (CErrorRecord* err = makeLabelHolders(s, labelView))
        return err;
    const int32_t count = scale.labels.count();

    // Width and height swap roles with the direction: the ruler size always runs across the ruler
    // and the label size along it.
    const double w = isVertical ? s * rulerSize : s * scale.labelSize;
    const double h = isVertical ? s * scale.labelSize : s * rulerSize;
    const bool isBoxEmpty = roundHalfAway(w) < 1e-5 || roundHalfAway(h) < 1e-5;
    (void)isBoxEmpty;
    const bool useLong = usesLongLabels(s, w);

    CLayoutRect unionRect;
    bool showMax = false;
    bool showMin = false;
    CView* rMin = readoutMin.resolve();
    CView* rMax = readoutMax.resolve();
    const double origin = isVertical ? t.y : t.x;
    const double a = isVertical ? c.y : c.x;
    const double b = a + (isVertical ? c.h : c.w);
    for (int32_t i = 0; i < count; ++i)
    {
        const CRulerLabel& label = *scale.labels[i];
        CString text = label.text;
        const int32_t split = text.findChar(';');
        // The part before ';' is the long form and the part after it the short one; text without
        // ';' is used whole.
        if (split >= 0)
            text = useLong ? text.substr(0, split) : text.substr(split + 1);
        CCaptionText* caption = labelView && i < labelView->captionCount() ? labelView->caption(i) : nullptr;
        CView* readout = isLabelReadout && i < labelReadouts.count() ? labelReadouts[i] : nullptr;

        // Labels move to the nearest hairline so that text and line meet exactly; the origin is
        // added afterwards, because hairlines are stored relative to the total rectangle.
        const double along = snapToHairline(scale, label.position) + origin;
        // Labels outside the visible part keep their holder but are blanked, which preserves the
        // match by index.
        if (!isWithin(along, a, b))
        {
            if (readout)
                readout->setOpacity(0.0);
            if (caption)
                caption->text = CString();
            continue;
        }
        double left = 0.0;
        double top = 0.0;
        labelCorner(s, c, placement, along, left, top);
        if (readout)
            if (CErrorRecord* err = placeLabelReadout(readout, i, text, w, h, left, top))
                return err;
        if (caption)
            placeLabelCaption(caption, text, s, left, top, w, h, unionRect);
        // A maxed ruler draws over the view, so a label hanging more than 30 % of its size past
        // the total rectangle is hidden. With a height of 10 and the view starting at 0, a top of
        // -3 still shows and -4 does not.
        bool hidden = false;
        if (isMaxed)
            hidden = isVertical ? top - t.y < -0.3 * h || top + h - (t.y + t.h) > 0.3 * h
                                : left - t.x < -0.3 * w || left + w - (t.x + t.w) > 0.3 * w;
        if (readout)
            readout->setOpacity(hidden ? 0.0 : 1.0);
        // Blanked only after placement, so the box of a hidden caption still counts in the union.
        if (caption && hidden)
            caption->text = CString();

        // Both readouts must exist; if one is missing, the flags stay false and the other is
        // hidden below.
        if (rMin && rMax)
            placeEndReadout(label, rMin, rMax, s, left, top, w, showMin, showMax);
    }
    // Done after the loop, so a readout whose end has no visible label is hidden instead of
    // keeping its old state.
    if (rMin)
        rMin->setOpacity(showMin ? 1.0 : 0.0);
    if (rMax)
        rMax->setOpacity(showMax ? 1.0 : 0.0);

    if (labelView && labelView->area())
    {
        if (isEmptyRect(unionRect))
            unionRect = CLayoutRect{};
        labelView->area()->setFixedWidth(unionRect.w);
        labelView->area()->setFixedHeight(unionRect.h);
        labelView->area()->setOuterBorderLeft(unionRect.x);
        labelView->area()->setOuterBorderTop(unionRect.y);
        labelView->invalidate();
    }
    return nullptr;
}

// --- painting

bool CRuler::preparePaint() noexcept
{
    if (!isShowHairlines)
        return false;
    CViewColorSlots* slots = colorSlots();
    CDynamicPalette* palette = slots ? slots->palette() : nullptr;
    m_hairlineColor = palette ? palette->findColor(getAttrString("color"), 0.0) : nullptr;
    return true;
}

// Draws each stored anchor as a straight line leading away from the ruled view, starting behind a
// small scaled gap. It needs one length per kind, hence the check on the count.
void CRuler::paint(CSector& sector) noexcept
{
    if (!isShowHairlines || hairlineLengths.count() < CRulerScale::kHairlineKinds)
        return;
    const double s = m_paintScale;
    const int32_t g = roundToI32(3.0 * s);
    const int32_t l3 = roundToI32(hairlineLengths[3] * s);
    for (int32_t kind = 0; kind < CRulerScale::kHairlineKinds; ++kind)
    {
        const int32_t lk = roundToI32(hairlineLengths[kind] * s);
        // Shorter lines are pushed out by their difference to kind 3, which lines up their outer
        // ends; inward lines instead all start at the same gap. For bottom placement at y 100 and
        // scale 1, with lengths 10 and 6, the lines cover 103 to 112 and 107 to 112, or 103 to 108
        // for the shorter one when inward.
        const int32_t d = isHairlineInward ? 0 : l3 - lk;
        for (const CRulerPoint& p : hairlinePoints[kind])
        {
            CPixelPoint p1{p.x, p.y};
            CPixelPoint p2{p.x, p.y};
            switch (m_placement)
            {
                case CViewArea::kTop:
                    p1 = {p.x, p.y - g - d};
                    // The one-pixel corrections here and in the other cases make a line cover
                    // exactly lk pixels, counting both end points.
                    p2 = {p.x, p.y + 1 - lk - g - d};
                    break;
                case CViewArea::kBottom:
                    p1 = {p.x, p.y + g + d};
                    p2 = {p.x, p.y + lk + g - 1 + d};
                    break;
                case CViewArea::kLeft:
                    p1 = {p.x - g - 1 - d, p.y};
                    p2 = {p.x - lk - g - d, p.y};
                    break;
                case CViewArea::kRight:
                    p1 = {p.x + g + d, p.y};
                    p2 = {p.x + lk + g - 1 + d, p.y};
                    break;
                default:
                    break;
            }
            drawHVLine(sector, p1, p2, m_hairlineColor, 255, 1.0);
        }
    }
}

} // namespace zek
