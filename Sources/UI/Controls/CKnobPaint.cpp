// The knob's drawing: its layout step (image position, pixel geometry, zero hairline, draw style and
// ranges), its prepare step (pointer colour, draw list) and its paint step (the blits).
#include "CColorSwatch.h"
#include "CDynamicPalette.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CImageSet.h"
#include "CKnob.h"
#include "CRounding.h"
#include "CSector.h"
#include "CUIParam.h"
#include "CViewColorSlots.h"

#include <cmath>
#include <typeinfo>

namespace zek
{

namespace
{
constexpr double kPaintPi = 3.141592653589793;
// The zero hairline is left out near both ends and near the middle of the travel.
constexpr double kHairlineEnd = 0.05;
constexpr double kHairlineMiddle = 0.05;

// NaN fails both comparisons and comes back unchanged.
double paintClamp01(double x) noexcept
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// The order must match the range indices counted up from kRangeBase, since the layout step stores
// entry i at kRangeBase + i; a new name also needs the loop's bound of 7 raised.
const char* const kLayeredRanges[] = {"Base",       "Indicator", "LED",         "Color",
                                      "ColorHover", "Hairlines", "HairlineZero"};
// Same rule as above, counted from kRangeKnobPointer with a bound of 5.
const char* const kPointerRanges[] = {"KnobPointer", "KnobLight", "KnobTeeth", "KnobStatic",
                                      "KnobStaticColor"};
} // namespace

CErrorRecord* CKnob::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    // Has to come before the hairline, whose position is an offset from m_imagePos.
    getAlignedImageCoords(0, true, 0, 0, 1, m_imagePos);
    m_centerPxX = m_centerX * total.w;
    m_centerPxY = m_centerY * total.h;
    // Both radii are fractions of the width, even when the height differs.
    m_innerRadiusPx = m_innerRadius * total.w;
    m_outerRadiusPx = m_outerRadius * total.w;

    // {0, 0} stands for no hairline; preparePaint tests for exactly that pair.
    m_zeroHairlinePos = {0, 0};
    if (m_uiParam)
        m_zeroHairlinePos =
            zeroHairlinePosOf(m_uiParam->normalizedToValueAlt(0, 0.0),
                              m_uiParam->normalizedToValueAlt(0, 1.0), m_imagePos, m_outerRadiusPx);

    CImageSet* set = imageSet();
    // The set's range names choose the style. "KnobTeeth" is asked for first, so a set that has
    // both names is drawn as a pointer knob.
    if (set && set->findRange(CString("KnobTeeth")))
        m_drawStyle = kStylePointer;
    else if (set && set->findRange(CString("BG")))
        m_drawStyle = kStyleLayered;
    else
        m_drawStyle = kStyleStrip;
    // Just the chosen style's ranges are refreshed. Entries of the other styles may be left from
    // an earlier layout, so preparePaint must read no range that its style does not fill here.
    if (m_drawStyle == kStyleStrip)
        m_ranges[kRangePage] = findImageRange(CString());
    else if (m_drawStyle == kStyleLayered)
        for (int32_t i = 0; i < 7; ++i)
            m_ranges[kRangeBase + i] = findImageRange(CString(kLayeredRanges[i]));
    else
    {
        for (int32_t i = 0; i < 5; ++i)
            m_ranges[kRangeKnobPointer + i] = findImageRange(CString(kPointerRanges[i]));
        // The pointer knob's hover highlight, where its set draws one.
        m_ranges[kRangeColorHover] = findImageRange(CString("ColorHover"));
    }
    return nullptr;
}

CPixelPoint CKnob::zeroHairlinePosOf(double a, double b, CPixelPoint imagePos, double radius) noexcept
{
    // The share of the travel at which the value is 0: for -20 to 60 it is 20 / 80 = 0.25, which
    // gets a hairline, while -12 to 12 gives 0.5 and gets none.
    const double t = -a / (b - a);
    // NaN (equal ends) fails every comparison and makes no hairline either.
    if (b == a || !(t >= kHairlineEnd && t <= 1.0 - kHairlineEnd) ||
        (t > 0.5 - kHairlineMiddle && t < 0.5 + kHairlineMiddle))
        return {0, 0};
    // The travel runs from 225 degrees at the lower left down to -45 at the lower right. A share
    // of 0.25 gives 157.5 degrees, which at radius 40 is 37 pixels left and 15 up; the sine is
    // subtracted because y grows downwards.
    const double alpha = ((t * -270.0 + 225.0) * kPaintPi) / 180.0;
    return {imagePos.x + roundToI32(radius * std::cos(alpha)),
            imagePos.y - roundToI32(radius * std::sin(alpha))};
}

CKnobRange CKnob::findImageRange(const CString& name) noexcept
{
    CImageSet* set = imageSet();
    if (!set)
        return {};
    // An empty name stands for the current page's range, which is how the strip style asks for its
    // frames.
    const CImageSetRange* r = set->findRange(name.isEmpty() ? currentImageSetRange() : name);
    if (!r)
        return {};
    return {r->first, r->last};
}

// Maps a share of the travel to an image of the range, both ends included: 10 to 20 at 0.3 gives
// 13, and 1.2 is clamped to 20. An empty range gives -1, which addItem drops.
int32_t CKnob::frameOf(const CKnobRange& range, double x) noexcept
{
    if (range.last < range.first)
        return -1;
    return roundToI32(double(range.last - range.first) * paintClamp01(x) + double(range.first), -1);
}

// The hover level scaled by the opacity of slot 4's colour, so a level of 0.5 and an opacity of
// 0.8 give 0.4; without such a colour the level counts alone.
double CKnob::hoverOpacity() noexcept
{
    const CColor* glow = colorSlots() ? colorSlots()->getSlotColor(4) : nullptr;
    return m_hoverLevel * (glow ? glow->opacity() : 1.0);
}

// Prepares one image layer and appends it to the draw list. Items are painted in the order of the
// calls, so a later call covers an earlier one.
void CKnob::addItem(int32_t index, int32_t layerIndex, double opacity, CPixelPoint at,
                    bool ownOpacity) noexcept
{
    CImageSet* set = imageSet();
    // A negative index is the callers' way of saying there is nothing to draw, so they need no
    // test of their own.
    if (!set || index < 0 || index >= set->imageCount())
        return;
    const CImage* image = set->image(index);
    // Gaps, and layers the image does not have, make no item.
    if (!image || layerIndex >= image->layerCount() || !image->layer(layerIndex))
        return;
    const CImageLayer& layer = *image->layer(layerIndex);
    const CColor* colour = nullptr;
    // The knob's own pointer colour replaces slot 2 alone; the other layers keep their slot's
    // colour.
    if (m_isUseKnobPointerColor && layer.colorSlot() == 2)
        colour = &m_pointerColor;
    else if (colorSlots())
        colour = colorSlots()->getSlotColor(layer.colorSlot());
    CKnobDrawItem item;
    item.x = at.x;
    item.y = at.y;
    item.image = index;
    item.layerIndex = layerIndex;
    item.opacity = opacity;
    prepareImageLayer(item.layer, layer, colour, false, ownOpacity ? 1 : 0, opacity);
    // paint dereferences the layer without a test, so an item without one must not enter the list.
    if (item.layer)
        m_drawList.add(item);
}

void CKnob::refreshPointerColor() noexcept
{
    CViewColorSlots* slots = colorSlots();
    CDynamicPalette* palette = slots ? slots->palette() : nullptr;
    if (!palette)
        return;
    CColorSwatch* swatch = m_colorSwatch.get();
    const CString* name = swatch ? swatch->colorName(m_colorIndex) : nullptr;
    CColor* entry = palette->findColor(name ? *name : CString(), 0.0);
    // The table is rebuilt only when the palette entry's change counter differs from the one
    // stored at the last build.
    if (!entry || entry->changeCounter() == m_pointerColorStamp)
        return;
    double rgb[3] = {1.0, 1.0, 1.0};
    // Entry 255 supplies the base colour, scaled from bytes to 0 to 1; an entry without a table
    // leaves white.
    if (const uint8_t* full = entry->table() ? entry->entry(255) : nullptr)
        for (int k = 0; k < 3; ++k)
            rgb[k] = double(full[k]) / 255.0;
    buildPointerColorTable(m_pointerColor, rgb[0], rgb[1], rgb[2]);
    m_pointerColorStamp = entry->changeCounter();
}

// With the pointer colour in use the answer is false, because the palette is checked for changes
// only inside preparePaint and a kept list would go on showing the old colour.
bool CKnob::keepsPreparedPaint() const noexcept
{
    // A class built on it answers for itself.
    return !m_isUseKnobPointerColor && typeid(*this) == typeid(CKnob);
}

bool CKnob::preparePaint() noexcept
{
    // Must precede the addItem calls, which prepare slot 2 layers from m_pointerColor.
    if (m_isUseKnobPointerColor)
        refreshPointerColor();
    m_drawList.setCount(0);
    CImageSet* set = imageSet();
    if (!set || m_drawStyle == kStyleNone)
        return true;
    const CPixelPoint at = m_imagePos;
    if (m_drawStyle == kStyleStrip)
    {
        const int32_t page = set->getRangeStart(currentImageSetRange());
        if (set->imageCount() > 200)
            addItem(200, 0, 1.0, at);
        const int32_t frame = frameOf(m_ranges[kRangePage], m_value);
        if (frame >= 0)
        {
            // Layers 0 and 1 follow the value; layer 2 below is taken from the page's first image
            // whatever the value and lies on top.
            addItem(page + frame, 0, 1.0, at);
            addItem(page + frame, 1, 1.0, at);
        }
        addItem(page, 2, 1.0, at);
    }
    else if (m_drawStyle == kStyleLayered)
    {
        const int32_t page = set->getRangeStart(currentImageSetRange());
        auto first = [&](int32_t r)
        { return m_ranges[r].last >= m_ranges[r].first ? m_ranges[r].first : -1; };
        // Keeps -1 as it is: added to a page start of 5 it would become 4, a valid index of a
        // wrong image.
        auto at0 = [page](int32_t i) { return i >= 0 ? page + i : -1; };
        addItem(at0(first(kRangeHairlines)), 0, 1.0, at);
        if (m_zeroHairlinePos.x != 0 || m_zeroHairlinePos.y != 0)
            addItem(at0(first(kRangeHairlineZero)), 0, 1.0, m_zeroHairlinePos);
        addItem(page, 0, 1.0, at);
        if (m_hoverLevel != 0.0)
            addItem(at0(first(kRangeColorHover)), 0, hoverOpacity(), at, true);
        const int32_t degrees = roundToI32(m_value * 270.0);
        // The base frames repeat every 10 degrees: a value of 0.2 gives 54 degrees, (54 + 45) % 10
        // = 9 and so the last frame, while 0.5 gives 135, remainder 0 and the first.
        const int32_t c = (degrees + 45) % 10;
        addItem(at0(frameOf(m_ranges[kRangeBase], double(c) / 9.0)), 0, 1.0, at);
        // The LED and the indicator use the rounded degrees, not m_value, so they step together
        // with the base.
        addItem(at0(frameOf(m_ranges[kRangeLed], double(degrees) / 270.0)), 0, 1.0, at);
        addItem(at0(first(kRangeColor)), 0, 1.0, at);
        addItem(at0(frameOf(m_ranges[kRangeIndicator], double(degrees) / 270.0)), 0, 1.0, at);
    }
    else
    {
        addItem(m_ranges[kRangeKnobStatic].first, 0, 1.0, at);
        const CKnobRange& hover = m_ranges[kRangeColorHover];
        if (m_hoverLevel != 0.0 && hover.last >= hover.first)
            addItem(hover.first, 0, hoverOpacity(), at, true);
        const CKnobRange& teeth = m_ranges[kRangeKnobTeeth];
        // Counted in 64 bits so that the difference of two 32-bit indices cannot overflow.
        const int64_t n = int64_t(teeth.last) - int64_t(teeth.first) + 1;
        // An empty teeth range has no teeth to step through: no item (and no division by zero).
        if (n > 0)
        {
            const CKnobRange& pointer = m_ranges[kRangeKnobPointer];
            const int64_t s = roundToI64(double(pointer.last - pointer.first) * m_value);
            // The teeth cycle while the pointer advances: with 10 teeth images, step 47 shows
            // image 7. Adding n before the second remainder keeps a negative step in range, so -3
            // also gives 7.
            const int64_t r = ((s % n) + n) % n;
            addItem(int32_t(teeth.first + r), 0, 1.0, at);
        }
        addItem(frameOf(m_ranges[kRangeKnobPointer], m_value), 0, 1.0, at);
        addItem(m_ranges[kRangeKnobStaticColor].first, 0, 1.0, at);
        addItem(frameOf(m_ranges[kRangeKnobLight], m_value), 0, 1.0, at);
    }
    return true;
}

void CKnob::paint(CSector& sector) noexcept
{
    if (!sector.target)
        return;
    // Walks the list from back to front and changes nothing. Item positions are moved into the
    // sector's window: x 120 with windowX 100 is drawn at 20.
    for (const CKnobDrawItem& item : m_drawList)
        sector.target->drawLayer(*item.layer, item.x - sector.windowX, item.y - sector.windowY, sector.clip);
}

// Fills the table with shades of one colour, from black at entry 0 upwards, with extra saturation
// in the darker part and extra brightness near the top.
void CKnob::buildPointerColorTable(CColor& color, double r, double g, double b) noexcept
{
    uint8_t table[CColor::kTableBytes];
    for (int32_t i = 0; i < CColor::kEntryCount; ++i)
    {
        const double f = double(i) * 0.00392156862745098;
        double hsv[3];
        CColor::rgbToHsv({r * f, g * f, b * f}, hsv);
        // Stays 0 up to entry 193 and rises to 1 at entry 242, 49 steps later. Saturation is
        // thereby scaled from 1.65 down to 1 and brightness from 1 up to 1.35.
        const double k = paintClamp01(double(i - 193) * 0.0204081632653);
        const double s = hsv[1] * (1.0 + 0.65 * (1.0 - k));
        const double v = hsv[2] * (1.0 + 0.35 * k);
        const double whole = std::floor(6.0 * hsv[0]);
        // A hue of 1.0 gives 6 and wraps to sector 0, the same red as hue 0.
        const int sector = ((int(whole) % 6) + 6) % 6;
        const double fr = 6.0 * hsv[0] - whole;
        const double p = v * (1.0 - s), q = v * (1.0 - fr * s), u = v * (1.0 - (1.0 - fr) * s);
        const double rows[6][3] = {{v, u, p}, {q, v, p}, {p, v, u}, {p, q, v}, {u, p, v}, {v, p, q}};
        // The boosts can leave the range 0 to 1: saturation 1.32 at brightness 0.5 makes p -0.16.
        // Clamping before the conversion keeps the byte from wrapping.
        for (int ch = 0; ch < 3; ++ch)
            table[4 * i + ch] = uint8_t(roundToI32(paintClamp01(rows[sector][ch]) * 255.0));
        table[4 * i + 3] = 255;
    }
    color.setTable(table, 1.0);
}
} // namespace zek
