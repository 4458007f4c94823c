#include "CGradientBase.h"

#include "CPixelLoops.h"
#include "CRounding.h"
#include "CSector.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{
// An integer attribute written as 0xRRGGBB, #RRGGBB or decimal.
int32_t colourAttr(CObject* o, const char* name) noexcept
{
    return o->readAttrString(name).toInt(o->readAttrInt(name));
}

void splitColour(int32_t c, uint8_t (&rgb)[3]) noexcept
{
    rgb[0] = uint8_t((c >> 16) & 0xFF);
    rgb[1] = uint8_t((c >> 8) & 0xFF);
    rgb[2] = uint8_t(c & 0xFF);
}

uint8_t mix(double a, double fa, double b, double fb) noexcept
{
    return uint8_t(std::clamp(roundToI32(a * fa + b * fb), 0, 255));
}
} // namespace

CErrorRecord* CGradientBase::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_rgbMode = getAttrBool("is-rgb-mode");
    m_multTop = getAttrDouble("mult-top");
    m_multCentre = getAttrDouble("mult-center");
    m_multBottom = getAttrDouble("mult-bottom");
    splitColour(colourAttr(this, "color-top"), m_top);
    splitColour(colourAttr(this, "color-center"), m_centre);
    splitColour(colourAttr(this, "color-bottom"), m_bottom);
    return nullptr;
}

int64_t CGradientBase::modulationFactor(double t, double op) const noexcept
{
    const double m = t < 0.5 ? m_multTop + 2.0 * t * (m_multCentre - m_multTop)
                             : (2.0 - 2.0 * t) * m_multCentre + (2.0 * t - 1.0) * m_multBottom;
    const double k = (m - 1.0) * op * 65536.0 + 65536.0;
    if (!(k > 0.0))
        return 0; // negative factors (and NaN) darken to black
    // Beyond 256 x every channel is 255 anyway (and 255 x k still fits 32 bits).
    return int64_t(std::min(k, 256.0 * 65536.0));
}

void CGradientBase::colourAt(double t, uint8_t (&rgb)[3]) const noexcept
{
    for (int i = 0; i < 3; ++i)
        rgb[i] = t < 0.5 ? mix(m_top[i], 1.0 - 2.0 * t, m_centre[i], 2.0 * t)
                         : mix(m_centre[i], 2.0 - 2.0 * t, m_bottom[i], 2.0 * t - 1.0);
}

void CGradientBase::paint(CSector& sector) noexcept
{
    const double op = drawOpacity();
    const CLayoutRect& total = lastTotalRect();
    CLinearBitmap* target = sector.target;
    const CPixelRect& clip = sector.clip;
    if (!target || op == 0.0 || !(total.h > 0.0) || clip.width <= 0 || clip.height <= 0)
        return;
    // A run of rows' values first, then their pixels: the rows' divisions overlap one another instead of each
    // waiting behind the pixels of the row before, and the modulation takes the run in one call.
    constexpr int32_t kRun = 32;
    const int32_t end = clip.y + clip.height;
    for (int32_t first = clip.y; first < end; first += kRun)
    {
        const int32_t count = std::min(kRun, end - first);
        uint32_t values[kRun];
        for (int32_t i = 0; i < count; ++i)
        {
            const double t = (sector.windowY + first + i - total.y) / total.h;
            if (m_rgbMode)
            {
                uint8_t rgb[3];
                colourAt(t, rgb);
                values[i] = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16 | 0xFF000000u;
            }
            else
                values[i] = uint32_t(modulationFactor(t, op));
        }
        if (!m_rgbMode)
        {
            modulateRows(target->row(first) + clip.x, target->width(), clip.width, values, count);
            continue;
        }
        for (int32_t i = 0; i < count; ++i)
            fillColor(target->row(first + i) + clip.x, clip.width, values[i]);
    }
}
} // namespace zek
