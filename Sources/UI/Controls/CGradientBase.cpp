#include "CGradientBase.h"

#include "CRounding.h"
#include "CSector.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace zek
{

namespace
{
const CString kPath(CGradientBase::kHeaderPath);
constexpr int kLineInit = 30;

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

// Red, green and blue of n pixels become (value x k) >> 16, at most 255; alpha stays. k is at most 256 x
// 65536 (so a channel times k fits 32 bits). Four pixels at a time: with k = q x 65536 + r, value x k >> 16
// is value x q + (value x r) >> 16 exactly, both in 16-bit lanes.
void modulateRow(uint32_t* p, int32_t n, uint32_t k) noexcept
{
    const __m128i q = _mm_set1_epi16(int16_t(k >> 16));
    const __m128i r = _mm_set1_epi16(int16_t(k & 0xFFFFu));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lift = _mm_set1_epi16(int16_t(0xFFFF - 255));
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    auto scale = [&](__m128i c)
    {
        const __m128i v = _mm_adds_epu16(_mm_mullo_epi16(c, q), _mm_mulhi_epu16(c, r));
        return _mm_subs_epu16(_mm_adds_epu16(v, lift), lift); // min(v, 255)
    };
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i lo = scale(_mm_unpacklo_epi8(v, zero));
        const __m128i hi = scale(_mm_unpackhi_epi8(v, zero));
        const __m128i out = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_or_si128(_mm_andnot_si128(alpha, out), _mm_and_si128(alpha, v)));
    }
    for (; i < n; ++i)
    {
        const uint32_t v = p[i];
        const uint32_t red = std::min((v & 0xFFu) * k >> 16, 255u);
        const uint32_t green = std::min((v >> 8 & 0xFFu) * k >> 16, 255u);
        const uint32_t blue = std::min((v >> 16 & 0xFFu) * k >> 16, 255u);
        p[i] = (v & 0xFF000000u) | red | green << 8 | blue << 16;
    }
}

uint8_t mix(double a, double fa, double b, double fb) noexcept
{
    return uint8_t(std::clamp(roundToI32(a * fa + b * fb), 0, 255));
}
} // namespace

CErrorRecord* CGradientBase::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, kPath, kLineInit, getFullName());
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
    for (int32_t y = clip.y; y < clip.y + clip.height; ++y)
    {
        const double t = (sector.windowY + y - total.y) / total.h;
        uint32_t* p = target->row(y) + clip.x;
        if (m_rgbMode)
        {
            uint8_t rgb[3];
            colourAt(t, rgb);
            const uint32_t pixel =
                uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16 | 0xFF000000u;
            std::fill(p, p + clip.width, pixel);
            continue;
        }
        modulateRow(p, clip.width, uint32_t(modulationFactor(t, op)));
    }
}

} // namespace zek
