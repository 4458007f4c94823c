/*
 * Paints a round light over what is already in the target bitmap. Initialization reads the
 * attributes and picks the colour, and an area update only marks the geometry stale. The step
 * before painting recomputes centre and radius if needed and refills the falloff table when its
 * scale has changed. Painting changes none of this state, so that step has to run first: until
 * then the radius is 0 and nothing is drawn.
 */
#include "CSpotlightBase.h"

#include "CColor.h"
#include "CDynamicPalette.h"
#include "CRounding.h"
#include "CSector.h"
#include "CViewColorSlots.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{
// The curve's constants: table[i] = s (a - x) / (a + b i + c x^2 + x^4) with x = 0.07 i.
constexpr double kA = 11.768513091756;
constexpr double kB = 0.7445819484211781;
constexpr double kC = 5.82967906616499;
constexpr double kStep = 0.07;
// (1.5 / radius)^2 x this is the distance measure's factor: 100 / 7.
constexpr double kMeasure = 14.285714285714285;
} // namespace

CErrorRecord* CSpotlightBase::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_geometryDirty = true;
    m_radius = 0.0;
    // With opacity and brightness not negative, the scale in preparePaint cannot be -1, so its
    // first call fills the table.
    m_tableScale = -1.0;
    m_brightness = getAttrDouble("brightness");
    // The palette the view's colour table resolves against: its own, its root table's, the root view's.
    CViewColorSlots* slots = colorSlots();
    CDynamicPalette* palette = slots ? slots->palette() : nullptr;
    if (!palette && slots && slots->rootTable())
        palette = slots->rootTable()->palette();
    if (!palette && rootAsView() && rootAsView()->colorSlots())
        palette = rootAsView()->colorSlots()->palette();
    m_colour = palette ? palette->findColor(getAttrString("color"), 0.0) : nullptr;
    m_windowSizeCentre = getAttrBool("use-window-size-center");
    return nullptr;
}

CErrorRecord* CSpotlightBase::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    m_geometryDirty = true;
    return nullptr;
}

double CSpotlightBase::lengthAttr(const char* name, double reference) noexcept
{
    const CString& text = readAttrString(name);
    if (text.length() > 0 && text.charAt(text.length() - 1) == '%')
    {
        bool ok = false;
        const double n = parseDouble(text.substr(0, text.length() - 1), &ok);
        return ok && std::isfinite(n) ? n * 0.01 * reference : 0.0;
    }
    bool ok = false;
    const double n = parseDouble(text, &ok);
    return ok && std::isfinite(n) ? n * windowScale() : 0.0;
}

void CSpotlightBase::updateGeometry() noexcept
{
    const CLayoutRect& total = lastTotalRect();
    const CView* root = rootAsView();
    const CLayoutRect& basis = m_windowSizeCentre && root ? root->lastTotalRect() : total;
    // The centre is relative to the view, because paint adds total.x again. With the root's size
    // as basis, an offset of "-100%" cancels the view's position: root width 1000, "50%" and a
    // view at x = 200 give 500 - 200 = 300, which paint turns into 500, the root's middle.
    m_centreX = lengthAttr("center-x", basis.w) + lengthAttr("offset-x", total.x);
    m_centreY = lengthAttr("center-y", basis.h) + lengthAttr("offset-y", total.y);
    m_radius = lengthAttr("radius", std::max(total.w, total.h));
}

bool CSpotlightBase::preparePaint() noexcept
{
    if (m_geometryDirty)
    {
        m_geometryDirty = false;
        updateGeometry();
    }
    const double s = (m_colour ? m_colour->opacity() : 0.0) * 32768.0 * m_brightness;
    if (nearlyEqual(s, m_tableScale))
        return true;
    m_tableScale = s;
    ++m_tableBuilds;
    for (int32_t i = 0; i < kTableSize; ++i)
    {
        const double x = kStep * i;
        // Entry 0 is s itself. Entry 32, close to the light's radius, has x = 2.24 and keeps about
        // 0.106 s; entry 100 keeps about 0.0017 s.
        m_table[i] = s * (kA - x) / (kA + kB * i + kC * x * x + x * x * x * x);
    }
    return true;
}

double CSpotlightBase::falloffAt(double d) const noexcept
{
    // Compared as a double first: a d too large for an integer (or NaN) is past the table's end.
    if (!(d < 100.0))
        return m_table[100];
    if (!(d >= 0.0))
        return m_table[0];
    // d is below 100 here, so n is at most 99 and n + 1 stays inside the table. For d = 32.25 the
    // result lies a quarter of the way from entry 32 to entry 33.
    const int32_t n = int32_t(d);
    return m_table[n] + (m_table[n + 1] - m_table[n]) * (d - n);
}

void CSpotlightBase::paint(CSector& sector) noexcept
{
    CLinearBitmap* target = sector.target;
    const CPixelRect& clip = sector.clip;
    if (!target || !m_colour || clip.width <= 0 || clip.height <= 0 || !(m_radius > 0.0) ||
        !std::isfinite(m_radius) || !std::isfinite(m_tableScale))
        return;
    int32_t light[3] = {255, 255, 255};
    if (m_colour->table())
        for (int i = 0; i < 3; ++i)
            light[i] = m_colour->entry(255)[i];
    // Working on the squared distance saves a square root per pixel. At one radius the measure is
    // 2.25 x 100 / 7 = 32.14; it reaches 100 at about 1.76 radii, so the light spreads past its
    // radius.
    const double k = (1.5 / m_radius) * (1.5 / m_radius) * kMeasure;
    const CLayoutRect& total = lastTotalRect();
    const double cx = total.x + m_centreX;
    const double cy = total.y + m_centreY;
    // Past 32768 x 256 every blend has reached its end; the bound keeps the products within 64 bits.
    constexpr double kMaxAlpha = 32768.0 * 512.0;
    for (int32_t y = clip.y; y < clip.y + clip.height; ++y)
    {
        const double dy = sector.windowY + y - cy;
        uint32_t* p = target->row(y) + clip.x;
        for (int32_t x = clip.x; x < clip.x + clip.width; ++x, ++p)
        {
            const double dx = sector.windowX + x - cx;
            const double a = std::clamp(falloffAt((dx * dx + dy * dy) * k), -kMaxAlpha, kMaxAlpha);
            const int64_t alpha = int64_t(a);
            const uint32_t v = *p;
            uint32_t out = v & 0xFF000000u;
            for (int c = 0; c < 3; ++c)
            {
                const int64_t value = (v >> (8 * c)) & 0xFF;
                // Alpha 32768 is a full blend. A channel of 55 under light 255 with alpha 16384
                // gains (200 x 16384) >> 15 = 100 and becomes 155; with alpha 65536 it would be
                // 455, which the clamp below brings to 255.
                const int64_t blended = value + (((light[c] - value) * alpha) >> 15);
                out |= uint32_t(std::clamp<int64_t>(blended, 0, 255)) << (8 * c);
            }
            *p = out;
        }
    }
}
} // namespace zek
