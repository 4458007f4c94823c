// The level meter's lamps: column layout, lamp geometry, the lamp masks and bar images, the lamp colours.
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CLevelMeter.h"
#include "CLevelMeterListener.h"
#include "CLinearBitmap.h"
#include "CRounding.h"
#include "CRuler.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <cmath>

namespace zek
{

namespace
{

int32_t nearest(double x) noexcept
{
    return roundToI32(x);
}

// The multiplication copies one byte into all three colour bytes, so g has to stay within 0 to
// 255: 100, which is 0x64, gives 0xFF646464.
uint32_t grey(int32_t g) noexcept
{
    return 0xFF000000u + uint32_t(g) * 0x10101u;
}
} // namespace

// Works from the lamp size to the lamp count and on to the pixel range the lamps cover, which goes
// to the ruler. The lamp masks come first, because columnStart and lampPosition read the sizes
// that buildLampImage stores.
CErrorRecord* CLevelMeter::updateLamps() noexcept
{
    updateFromMinMax();
    const double lampSize = getAttrDouble("lamp-size") * windowScale();
    // A lamp size that is not finite counts as 0 and ends in the error below, which also keeps the
    // later divisions by s away from zero.
    const int32_t s = isFlat ? 1 : (std::isfinite(lampSize) ? nearest(lampSize) : 0);
    if (s < 1)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.");
    const int32_t w = layoutColumns(lengthAcross());
    if (CErrorRecord* err = buildLampImage(w, s, 0))
        return wrapError(err, ZEK_HERE, getFullName());
    zeroLampOffset = 0;
    partialLampSize = 0;
    const double length = lengthAlong();
    const bool zeroBased = isZeroBase();
    double far = 0.0;
    double near = 0.0;
    if (isFlat)
    {
        // With a zero base the lamp count must be odd, so that one lamp lies in the middle. A
        // length of 100 gives e = 98 and 99 lamps, while 101 keeps e = 100 and 101 lamps.
        double e = length - 1.0;
        if (zeroBased && nearest(length - 1.0) % 2 != 0)
            e = length - 2.0;
        lampCount = nearest(e + 1.0);
        far = e;
        near = 0.0;
    }
    else if (zeroBased)
    {
        // The middle lamp is placed first, and the shorter side decides how many whole lamps k go
        // on both sides. For length 101 and s = 7, c and r are 47, k is 6, and 13 lamps cover
        // pixels 5 to 95.
        const int32_t c = nearest((length - s) / 2.0);
        const int32_t total = nearest(length);
        const int32_t r = total - s - c;
        const int32_t k = (r < c ? r : c) / s;
        lampCount = 2 * k + 1;
        zeroLampOffset = isReversed ? c - k * s : k * s - r;
        far = std::fmin(length - 1.0, double((k + 1) * s + c - 1));
        near = std::fmax(double(c - k * s), 0.0);
    }
    else
    {
        // Rounding up lets the last lamp reach past the end. The limits apply before the
        // conversion, since a double beyond the int32_t range must not be converted; a NaN ratio
        // fails the first comparison and gives 1.
        const double ratio = std::ceil(length / s);
        lampCount = ratio > 1.0 ? (ratio < 1048576.0 ? int32_t(ratio) : 1048576) : 1;
        if (!isUpdateRulerScale)
            return nullptr;
        // The part of the last lamp beyond the length. Up to a third of a lamp the range still
        // spans the full length; above that it stops at the last whole lamp. Length 100 with s = 8
        // gives 13 lamps, over = 4, partialLampSize = 4 and f = 95; with s = 17, over is 2 and f
        // stays 99.
        const int32_t over = lampCount * s - int32_t(std::floor(length));
        double f = length - 1.0;
        if (over > s / 3)
        {
            partialLampSize = s - over;
            f = double((lampCount - 1) * s - 1);
        }
        far = isReversed ? length - 1.0 : f;
        near = isReversed ? (length - 1.0) - f : 0.0;
    }
    if (!isUpdateRulerScale)
        return nullptr;
    if (CRuler* ruler = m_rulerScale.resolve())
    {
        // The ruler counts from the opposite end. For length 100, near 0 and far 95, a vertical
        // ruler runs from 4 to 99 and a horizontal one from 99 down to 4.
        const double start = isVertical ? (length - 1.0) - far : (length - 1.0) - near;
        const double end = isVertical ? (length - 1.0) - near : (length - 1.0) - far;
        // A new layout of the ruler only for a new range: the ruler's layout would bring this one back.
        if (!ruler->isRangeExternal || !nearlyEqual(ruler->scale.pixelStart, start) ||
            !nearlyEqual(ruler->scale.pixelEnd, end))
        {
            ruler->scale.pixelStart = start;
            ruler->scale.pixelEnd = end;
            ruler->isRangeExternal = true;
            if (CViewArea* a = ruler->area())
                a->requestForcedUpdate();
        }
    }
    return nullptr;
}

// Returns the basic column width and flags the columns that take one pixel more. Three columns
// over 100 pixels are 33 wide with rounded edges at 0, 33, 67 and 100, so the flags are 0, 1, 0.
int32_t CLevelMeter::layoutColumns(double across) noexcept
{
    const int32_t count = columnCount();
    int32_t w = 0;
    double span = across;
    if (count >= 2)
    {
        w = int32_t(std::floor(across * (1.0 / count)));
        if (isHalfLampMargin)
        {
            // The margin spreads the columns over one more column width, and takeFrameGeometry
            // moves the origin back by half a column to match. With 100 pixels and three columns,
            // span becomes 133 and w grows from 33 to 44.
            span = across + w;
            w = int32_t(std::floor(span * (1.0 / count)));
        }
    }
    else
    {
        w = nearest(across);
        if (isHalfLampMargin)
            w = nearest(across + w);
    }
    columnWideFlags.clear();
    if (count >= 2 && columnWideFlags.setCount(count))
    {
        const double step = std::floor(span) / count;
        for (int32_t j = 0; j < count; ++j)
            columnWideFlags[j] = nearest((j + 1) * step) - nearest(j * step) != w ? 1 : 0;
    }
    else if (count == 1 && columnWideFlags.setCount(1))
        columnWideFlags[0] = 0;
    return w;
}

// Adds the extra pixels of the columns before this one: with widths 33, 34 and 33, column 2 starts
// at 2 * 33 + 1 = 67. A missing flag, as after a failed allocation, counts as 0.
int32_t CLevelMeter::columnStart(int32_t column) const noexcept
{
    const int32_t w = isVertical ? lampImageWidth : lampImageHeight;
    int32_t wide = 0;
    for (int32_t j = 0; j < column && j < columnWideFlags.count(); ++j)
        wide += columnWideFlags[j];
    return column * w + wide;
}

// Paints a lamp mask in greys, which renderBarImage later tints. Variant 0 has the basic column
// width; it stores the size and then calls this method again for variant 1, one pixel wider. A
// missing layer or an empty size is not an error.
CErrorRecord* CLevelMeter::buildLampImage(int32_t columnWidth, int32_t lampSize, int32_t variant) noexcept
{
    const int32_t width = isVertical ? columnWidth : lampSize;
    const int32_t height = isVertical ? lampSize : columnWidth;
    if (width <= 0 || height <= 0 || !lampImages[variant])
        return nullptr;
    if (variant == 0 && width == lampImageWidth && height == lampImageHeight)
        return nullptr;
    CImageLayer& layer = *lampImages[variant];
    const double scale = windowScale();
    // Sizes the layer cannot hold fail here, before any pixel is made.
    if (CErrorRecord* err = layer.setup(0, width, height, 0, 0, 0, 0, 0, 2, 255, nullptr, 32, scale, 0.0))
        return wrapError(err, ZEK_HERE, getFullName());
    CArray<uint32_t> block;
    if (!block.setCount(width * height))
        return makeError(nullptr, ZEK_HERE, getFullName(), "Out of memory.");
    uint32_t* px = block.data();
    // A mask one pixel wide or high has no interior for the shading below to lighten, so it starts
    // with a lighter grey.
    const uint32_t fill = (width == 1 || height == 1) ? 0xFFF0F0F0u : 0xFFA0A0A0u;
    for (uint32_t& p : block)
        p = fill;
    const bool inverted = isInvertedAttr;
    const bool zeroBased = isZeroBase();
    auto shade = [&](int32_t n, auto&& paintLine)
    {
        // The lines darken in equal steps from 255 to 192. Since step is the largest int32_t
        // divided by the c rising steps, acc cannot overflow, and its top six value bits are what
        // is subtracted. For n = 10, c is 8 and the nine lines run 255, 248, 240 and so on down to
        // 192. From n = 102 on, c is below n - 2 and the ramp turns back at the end.
        const int32_t c = n == 2 ? 2 : int32_t(std::ceil(0.99 * (n - 2)));
        const int32_t step = n == 2 ? 0x3FFFFFFF : (c > 0 ? int32_t(0x7FFFFFFF / c) : 0);
        const int32_t lines = n == 2 ? 1 : n - 1;
        int32_t acc = 0;
        for (int32_t k = 0; k < lines; ++k)
        {
            paintLine(k, grey(255 - (acc >> 25)));
            acc = k < c ? acc + step : acc - step;
        }
    };
    if (isFlat)
    {
        px[0] = 0xFFA0A0A0u;
        px[width * height - 1] = 0xFFA0A0A0u;
    }
    else if (isVertical)
    {
        // The dark row that separates lamps. As shade delivers height - 1 lines, a lamp of height
        // 8 that is not inverted has its gap in row 0 and its shading in rows 1 to 7.
        const int32_t gap = (height >= 3 && !inverted) ? 0 : height - 1;
        for (int32_t x = 0; x < width; ++x)
            px[gap * width + x] = 0xFF646464u;
        if (height >= 2)
        {
            const int32_t first = ((inverted && !zeroBased) || height == 2) ? 0 : 1;
            shade(height,
                  [&](int32_t k, uint32_t colour)
                  {
                      const int32_t y = first + k;
                      if (y < height)
                          for (int32_t x = 1; x <= width - 2; ++x)
                              px[y * width + x] = colour;
                  });
        }
    }
    else
    {
        // The same layout turned by 90 degrees, with the gap on the right unless the lamp is
        // inverted and at least three pixels wide. The outer rows keep the fill colour as an edge.
        const int32_t gap = (width >= 3 && inverted) ? 0 : width - 1;
        for (int32_t y = 0; y < height; ++y)
            px[y * width + gap] = 0xFF646464u;
        if (width >= 2)
        {
            const int32_t first = (inverted && !zeroBased && width != 2) ? 1 : 0;
            shade(width,
                  [&](int32_t k, uint32_t colour)
                  {
                      const int32_t x = first + k;
                      if (x < width)
                          for (int32_t y = 1; y <= height - 2; ++y)
                              px[y * width + x] = colour;
                  });
        }
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(px);
    if (CErrorRecord* err = layer.setup(0, width, height, 0, 0, 0, 0, 0, 2, -1, bytes, 32, scale, 0.0))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = layer.encodePixels(bytes, 32))
        return wrapError(err, ZEK_HERE, getFullName());
    if (variant != 0)
        return nullptr;
    // Stored after the mask is encoded, so that a failure above lets the next call try again. The
    // sizes and the wider mask must both be in place before renderBarImage, which reads them for
    // its two variants.
    lampImageWidth = width;
    lampImageHeight = height;
    if (CErrorRecord* err = buildLampImage(columnWidth + 1, lampSize, 1))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = renderBarImage(0))
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    return nullptr;
}

// Places each lamp on a scale t: 0 to 0.5 blends from zone 0 to zone 1, and 0.5 to 1 from zone 1
// to zone 2. In the cases below, b picks the half of the scale and w the place within it. A zone
// without a colour is white.
CErrorRecord* CLevelMeter::updateLampColors() noexcept
{
    double zone[3][3];
    CViewColorSlots* slots = colorSlots();
    for (int32_t k = 0; k < 3; ++k)
    {
        const CColor* colour = slots ? slots->getSlotColor(3 + k) : nullptr;
        const uint8_t* e = colour && colour->table() ? colour->entry(255) : nullptr;
        for (int32_t c = 0; c < 3; ++c)
            zone[k][c] = e ? e[c] : 255.0;
    }
    lampColors.clear();
    const int32_t n = lampCount;
    if (n == 1)
    {
        lampColors.add({zone[0][0] / 255.0, zone[0][1] / 255.0, zone[0][2] / 255.0});
        return nullptr;
    }
    // With an invalid range both positions stay equal and just below the first lamp, so a meter
    // without a zero base gives all its lamps the zone 2 colour.
    double red = -0.0001;
    double yellow = -0.0001;
    if (isRangeValid)
    {
        red = (zoneRed - rangeMin) / rangeSize;
        yellow = (zoneYellow - rangeMin) / rangeSize;
        if (isInvertedAttr)
        {
            red = 1.0 - red;
            yellow = 1.0 - yellow;
        }
    }
    redPosition = red;
    yellowPosition = yellow;
    auto differ = [](double a, double b)
    { return std::fabs(a - b) > kNearlyEqualEpsilon * (std::fabs(a) + std::fabs(b)); };
    const bool zeroBased = isZeroBase();
    if (n >= 2 && !lampColors.reserve(n))
        return makeError(nullptr, ZEK_HERE, getFullName(), "Out of memory.");
    for (int32_t i = 0; i < n; ++i)
    {
        const double f = double(i) / (n - 1);
        double w = 0.0;
        double b = 0.0;
        const double R = red;
        const double Y = yellow;
        // Squaring w makes the colour change slowly at first. With Y = 0.7 and R = 0.9, a lamp at
        // f = 0.35 has w = 0.5 and t = 0.125, a quarter of the way from zone 0 to zone 1; at f =
        // 0.8, t is 0.625, a quarter of the way from zone 1 to zone 2.
        if (R > Y)
        {
            if (f < Y)
                w = differ(Y, 0.0) ? f / Y : 0.0;
            else if (differ(R, Y))
            {
                b = 0.5;
                w = f < R ? (f - Y) / (R - Y) : 1.0;
            }
            else
                w = differ(Y, 0.0) ? f / Y : 0.0;
        }
        else if (!zeroBased)
        {
            // The scale runs backwards here: zone 2 below R, zone 1 at Y, zone 0 at f = 1. With R
            // = 0.1 and Y = 0.3, f = 0.2 gives t = 0.625 and f = 0.65 gives 0.125. The test of Y
            // against 1 avoids a division by zero.
            b = 0.5;
            if (f < R || !differ(R, Y))
                w = 1.0;
            else if (f < Y)
                w = 1.0 - (f - R) / (Y - R);
            else
            {
                b = 0.0;
                w = std::fabs(Y - 1.0) <= kNearlyEqualEpsilon * std::fabs(Y) + kNearlyEqualEpsilon
                        ? 1.0
                        : 1.0 - (f - Y) / (1.0 - Y);
            }
        }
        else
        {
            if (differ(R, Y) && f >= R && f < Y)
            {
                // The roots hold the colour near zone 1 for longer: halfway between R and Y, w is
                // about 0.77 and t about 0.30, where a straight w of 0.5 would give 0.125.
                const double q = std::sqrt(1.0 - (f - R) / (Y - R));
                w = (std::sqrt(q) + q) / 2.0;
            }
            else if (differ(R, Y) && f >= Y)
                w = 0.0;
            else
            {
                b = 0.5;
                w = differ(R, 0.0) ? 1.0 - f / R : 1.0;
            }
        }
        const double t = 0.5 * w * w + b;
        double u = 2.0 * t;
        const double* p = zone[0];
        const double* q = zone[1];
        if (t >= 0.5)
        {
            u = 2.0 * t - 1.0;
            p = zone[1];
            q = zone[2];
        }
        CLevelMeterLampColor colour;
        colour.r = p[0] / 255.0 + (q[0] / 255.0 - p[0] / 255.0) * u;
        colour.g = p[1] / 255.0 + (q[1] / 255.0 - p[1] / 255.0) * u;
        colour.b = p[2] / 255.0 + (q[2] / 255.0 - p[2] / 255.0) * u;
        lampColors.add(colour);
    }
    if (CErrorRecord* err = renderBarImage(0))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Mirrors the colours around the zero lamp: with zeroLamp = 5, lamps 3 and 7 both give m = 7 and
// index 6. colorCount must be at least 1, which renderBarImage ensures by returning early when
// there are no colours.
int32_t CLevelMeter::getZoneColorIndex(int32_t zeroLamp, int32_t lamp, int32_t colorCount) noexcept
{
    const int32_t m = lamp > zeroLamp ? lamp : 2 * zeroLamp - lamp;
    if (m <= 0)
        return 0;
    return m - 1 < colorCount - 1 ? m - 1 : colorCount - 1;
}

// Draws a full bar by tinting the lamp mask once per lamp. Variant 0 goes on to variant 1, so one
// call renews the bars of both column widths.
CErrorRecord* CLevelMeter::renderBarImage(int32_t variant) noexcept
{
    CImageLayer* bar = barImages[variant];
    const CImageLayer* lamp = lampImages[variant];
    if (!bar || !lamp)
        return nullptr;
    const int32_t length = nearest(lengthAlong());
    const int32_t width = isVertical ? lampImageWidth + variant : length;
    const int32_t height = isVertical ? length : lampImageHeight + variant;
    if (lampColors.isEmpty() || width <= 0 || height <= 0)
    {
        bar->reset();
        return nullptr;
    }
    CLinearBitmap bitmap;
    if (CErrorRecord* err = bitmap.resize(width, height, true))
        return wrapError(err, ZEK_HERE, getFullName());
    const int32_t n = lampCount;
    const int32_t s = isVertical ? lampImageHeight : lampImageWidth;
    // Rounding to 1/128 of a lamp first absorbs small floating-point errors: 6.4999 becomes 832 /
    // 128 = 6.5 and is then rounded as an exact 6.5 would be.
    const int32_t zero = nearest(nearest(128.0 * zeroPosition * (n - 1)) / 128.0);
    const int32_t colours = lampColors.count();
    const CPixelRect clip{0, 0, width, height};
    for (int32_t i = 0; i < n; ++i)
    {
        // Lamp 0 sits at the far end of the image unless the meter is reversed. For length 100 and
        // s = 8, lamp 12 starts at -4 and is drawn clipped.
        const int32_t p = isReversed ? s * i : length - s * (i + 1);
        if (p + s <= 0 || p >= length)
            continue;
        const int32_t k =
            isMirroredZones ? getZoneColorIndex(zero, i, colours) : (i < colours ? i : colours - 1);
        const CLevelMeterLampColor& c = lampColors[k];
        if (!tintColor.setLinearTint(nearest(c.r * 255.0), nearest(c.g * 255.0), nearest(c.b * 255.0)))
            return makeError(nullptr, ZEK_HERE, getFullName(), "Out of memory.");
        CImageLayerDrawSource source;
        source.init(*lamp, tintColor, false, 1.0);
        bitmap.drawLayer(source, isVertical ? 0 : p, isVertical ? p : 0, clip);
    }
    uint32_t* px = bitmap.pixels();
    const int64_t total = int64_t(width) * height;
    for (int64_t i = 0; i < total; ++i)
    {
        const uint32_t v = px[i];
        const uint32_t b0 = v & 0xFFu;
        const uint32_t b1 = (v >> 8) & 0xFFu;
        const uint32_t b2 = (v >> 16) & 0xFFu;
        // Alpha comes from the colour alone, so a black pixel turns transparent and any other
        // opaque. The first and third colour bytes change places: 0x00112233 becomes 0xFF332211.
        const uint32_t alpha = (b0 | b1 | b2) ? 0xFF000000u : 0u;
        px[i] = alpha | (b0 << 16) | (b1 << 8) | b2;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(px);
    if (CErrorRecord* err = bar->setup(0, width, height, 0, 0, 0, 0, 0, 4, -1, bytes, 32, windowScale(), 0.0))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = bar->encodePixels(bytes, 32))
        return wrapError(err, ZEK_HERE, getFullName());
    if (variant != 0)
        return nullptr;
    if (CErrorRecord* err = renderBarImage(1))
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    return nullptr;
}

// Reads the area's geometry afresh on each call. For many lamps of one frame, takeFrameGeometry
// can run once and its result serve repeated calls of lampPosition.
void CLevelMeter::getLampPosition(int32_t column, int32_t lamp, bool absolute, int32_t& x,
                                  int32_t& y) noexcept
{
    FrameShared f;
    takeFrameGeometry(f);
    lampPosition(f, column, lamp, absolute, x, y);
}

void CLevelMeter::takeFrameGeometry(FrameShared& f) noexcept
{
    const CLayoutRect t = area() ? area()->totalRect() : CLayoutRect{};
    f.total = t;
    f.originAcross = nearest(isVertical ? t.x : t.y);
    if (isHalfLampMargin)
        f.originAcross -= (isVertical ? lampImageWidth : lampImageHeight) / 2;
    f.originAlong = nearest(isVertical ? t.y : t.x);
    f.lengthAlong = nearest(isVertical ? t.h : t.w);
}

void CLevelMeter::lampPosition(const FrameShared& f, int32_t column, int32_t lamp, bool absolute, int32_t& x,
                               int32_t& y) const noexcept
{
    const int32_t s = isVertical ? lampImageHeight : lampImageWidth;
    int32_t across = columnStart(column);
    int32_t along = 0;
    // The lamp number -999 asks for the start of the column itself, so along stays 0.
    if (lamp != -999)
        along = isReversed ? s * lamp : f.lengthAlong - s * (lamp + 1);
    if (absolute)
    {
        across += f.originAcross;
        along += f.originAlong;
    }
    x = isVertical ? across : along;
    y = isVertical ? along : across;
}

} // namespace zek
