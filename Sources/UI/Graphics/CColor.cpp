/*
 * Fills, converts and streams ramps of 256 RGBA entries. The three fill methods keep one order:
 * ensureTable first, then the colour's own counter and the shared fill count, then opacity and
 * entries, so a failed first allocation changes nothing. setTone converts its base colour with
 * rgbToLab once and comes back through labToRgb for each entry, with toByte as the step that
 * clamps. read and write translate between the interleaved table in memory and the separate colour
 * planes of the stream.
 */
#include "CColor.h"

#include "CErrorRecord.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CRounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zek
{

namespace
{

constexpr double kInv255 = 0.00392156862745098;
constexpr double kSixteenBy116 = 0.13793103448275862;

// sRGB byte scale to linear light.
double linearise(double v) noexcept
{
    // The test runs on the 0..1 scale, while both branches take v unscaled because 1/255 is folded
    // into their factors: 0.003717 is 1 / (255 * 1.055) and 0.00030353 is 1 / (255 * 12.92). Byte
    // 10 (0.0392) takes the linear branch, byte 11 (0.0431) the power.
    if (v * kInv255 > 0.04045)
        return std::pow(v * 0.0037171266610909765 + 0.05213270142180095, 2.4);
    return v * 0.0003035269835488375;
}

// The cube-root branch of L*a*b*, with the linear branch given for the unscaled XYZ value.
double labF(double relative, double unscaled, double linearFactor) noexcept
{
    // linearFactor must be 7.787 divided by the axis's white value, so that both branches meet at
    // the threshold: the cube root of 0.008856 and 7.787 * 0.008856 + 16/116 are both about
    // 0.2069.
    return relative > 0.008856 ? std::pow(relative, 1.0 / 3.0) : unscaled * linearFactor + kSixteenBy116;
}

double labInverse(double f) noexcept
{
    // The inverse of labF on relative values. The branch is chosen by the cube, which is the
    // candidate result, so the threshold is the same 0.008856; the linear constants are 1 / 7.787
    // and (16/116) / 7.787.
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : f * 0.1284191601386927 - 0.017712987605336922;
}

double gamma(double c) noexcept
{
    // Negative components, which colours outside sRGB produce, take the linear branch, so pow gets
    // no negative base. The result may lie outside 0..255.
    return 255.0 * (c > 0.0031308 ? 1.055 * std::pow(c, 0.4166666666666667) - 0.055 : 12.92 * c);
}

// 0..255 scale to a byte: clamped to 0..1 (NaN gives 0), then to the nearest integer, halves away from zero.
uint8_t toByte(double v) noexcept
{
    double unit = v * kInv255;
    unit = unit > 0.0 ? (unit < 1.0 ? unit : 1.0) : 0.0;
    return static_cast<uint8_t>(roundHalfAway(unit * 255.0));
}

} // namespace

CColor::~CColor()
{
    poolFree(m_table);
}

bool CColor::ensureTable() noexcept
{
    if (!m_table)
        m_table = static_cast<uint8_t*>(poolAlloc(kTableBytes));
    return m_table != nullptr;
}

void CColor::setHue(double (&rgb)[3], double hue) noexcept
{
    double h = hue < 1.0 ? hue : 1.0; // NaN fails the test and becomes 1
    h = h > 0.0 ? h : 0.0;
    const double x = 6.0 * h;
    const double whole = std::floor(x);
    // The modulo folds hue 1 back onto hue 0: x = 6 gives sector 0 with f = 0, which is red. Hue
    // 0.5 gives x = 3, sector 3, f = 0, g = 1 and so (0, 1, 1).
    const int sector = static_cast<int>(whole) % 6;
    const double f = x - whole;
    const double g = std::fabs(1.0 - f);
    const double table[6][3] = {{1, f, 0}, {g, 1, 0}, {0, 1, f}, {0, g, 1}, {f, 0, 1}, {1, 0, g}};
    for (int k = 0; k < 3; ++k)
        rgb[k] = table[sector][k];
}

void CColor::rgbToHsv(const double (&rgb)[3], double (&hsv)[3]) noexcept
{
    // The decimal epsilon of the colour tools, not the exact machine epsilon.
    constexpr double kEpsilon = 2.2204461e-16;
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double max = std::max(r, std::max(g, b));
    const double min = std::min(r, std::min(g, b));
    const double d = max - min;
    hsv[2] = max;
    // For a finite d this holds only when d is 0. Leaving here keeps the divisions by max and by d
    // below away from zero.
    if (kEpsilon * std::fabs(d) >= std::fabs(d))
    {
        hsv[0] = hsv[1] = 0.0;
        return;
    }
    hsv[1] = d / max;
    // The halves cancel in the differences below, leaving a sixth of the channel distance over d.
    // For (1, 0.5, 0), dB = 0.6667 and dG = 0.5833, so the hue is 0.0833, halfway from red to
    // yellow.
    const double dR = ((max - r) / 6.0 + d / 2.0) / d;
    const double dG = ((max - g) / 6.0 + d / 2.0) / d;
    const double dB = ((max - b) / 6.0 + d / 2.0) / d;
    auto isMax = [max](double x) { return std::fabs(x - max) <= (std::fabs(x) + std::fabs(max)) * kEpsilon; };
    double h = 0.0;
    if (isMax(r))
        h = dB - dG;
    else if (isMax(g))
        h = 1.0 / 3.0 + dR - dB;
    else if (isMax(b))
        h = 2.0 / 3.0 + dG - dR;
    // Reds that lean to blue come out negative: (1, 0, 0.5) gives -0.0833, wrapped to 0.9167.
    if (h < 0.0)
        h += 1.0;
    if (h > 1.0)
        h -= 1.0;
    hsv[0] = h;
}

void CColor::rgbToLab(const double (&rgb)[3], double (&lab)[3]) noexcept
{
    const double r = linearise(rgb[0]);
    const double g = linearise(rgb[1]);
    const double b = linearise(rgb[2]);
    // The matrix is scaled by 100: the y row sums to 100 for white, which the factor 0.01 below
    // turns into a relative 1 and thus L* = 100.
    const double x = 41.24 * r + 35.76 * g + 18.05 * b;
    const double y = 21.26 * r + 71.52 * g + 7.22 * b;
    const double z = 1.93 * r + 11.92 * g + 95.05 * b;
    const double fx = labF(x * 0.010521110608435826, x, 0.08192788830788977);
    const double fy = labF(y * 0.01, y, 0.07787);
    const double fz = labF(z * 0.009184170164304804, z, 0.0715171330694415);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void CColor::labToRgb(const double (&lab)[3], double (&rgb)[3]) noexcept
{
    const double fy = 0.00862068965517241 * lab[0] + 0.13793103448275856;
    const double fx = fy + lab[1] * 0.002;
    const double fz = fy - lab[2] * 0.005;
    const double fy3 = fy * fy * fy;
    // The linear branch works from L* directly; its factor is 1 / (116 * 7.787).
    const double yr = fy3 > 0.008856 ? fy3 : lab[0] * 0.0011070617253335572 - 7.128695419450087e-18;
    const double xr = labInverse(fx);
    const double zr = labInverse(fz);
    // The x and z columns already contain the white point (3.2406 * 0.95047 = 3.0801), so xr, yr
    // and zr go in as relative values.
    rgb[0] = gamma(3.0800930819999994 * xr - 1.5372 * yr - 0.5428906379999999 * zr);
    rgb[1] = gamma(-0.9209103829999999 * xr + 1.8758 * yr + 0.045186445 * zr);
    rgb[2] = gamma(0.052941179 * xr - 0.204 * yr + 1.1508933099999998 * zr);
}

bool CColor::setTone(int32_t r, int32_t g, int32_t b, double contrast, double opacity,
                     double brightness) noexcept
{
    if (!ensureTable())
        return false;
    ++m_changeCounter;
    s_fillCount.fetch_add(1, std::memory_order_relaxed);
    m_opacity = opacity;
    // Squaring keeps the exponent from going negative: contrast 0 gives 4, 0.75 gives 0.25, and
    // 1.5 gives 1 just as 0.5 does.
    const double e = (2.0 - 2.0 * contrast) * (2.0 - 2.0 * contrast);
    double lab[3];
    rgbToLab({double(r), double(g), double(b)}, lab);
    // Brightness is added before the scaling, so it fades along the ramp with the lightness; entry
    // 255 has s = 1 and gets it in full.
    const double lightness = lab[0] + brightness;
    for (int32_t i = 0; i < kEntryCount; ++i)
    {
        // The nine darkest entries are one shade: the ramp starts at intensity 8.
        const int32_t k = i < 9 ? 8 : i;
        const double s = std::pow(k * kInv255, e);
        double rgb[3];
        labToRgb({s * lightness, lab[1], lab[2]}, rgb);
        uint8_t* p = m_table + 4 * i;
        p[0] = toByte(rgb[0]);
        p[1] = toByte(rgb[1]);
        p[2] = toByte(rgb[2]);
        p[3] = 255;
    }
    return true;
}

bool CColor::setLinearTint(int32_t r, int32_t g, int32_t b) noexcept
{
    if (!ensureTable())
        return false;
    ++m_changeCounter;
    s_fillCount.fetch_add(1, std::memory_order_relaxed);
    m_opacity = 1.0;
    for (int32_t i = 0; i < kEntryCount; ++i)
    {
        uint8_t* p = m_table + 4 * i;
        // Entry 128 of a red of 200 is 128 / 255 * 200 = 100.4, stored as 100.
        p[0] = toByte(i * kInv255 * r);
        p[1] = toByte(i * kInv255 * g);
        p[2] = toByte(i * kInv255 * b);
        p[3] = 255;
    }
    return true;
}

bool CColor::setTable(const uint8_t (&entries)[kTableBytes], double opacity) noexcept
{
    if (!ensureTable())
        return false;
    ++m_changeCounter;
    s_fillCount.fetch_add(1, std::memory_order_relaxed);
    m_opacity = opacity;
    // The caller's alpha bytes are kept here, but they do not survive a write and read, which
    // restore 255.
    std::memcpy(m_table, entries, kTableBytes);
    return true;
}

CErrorRecord* CColor::read(CInputStream& in) noexcept
{
    uint8_t opacity[8];
    if (CErrorRecord* err = in.read(opacity, 8))
        return wrapError(err, ZEK_HERE);
    std::memcpy(&m_opacity, opacity, 8);
    // Counted before the planes are read: the opacity has already changed, and a failure further
    // down must not hide that from fillCount.
    s_fillCount.fetch_add(1, std::memory_order_relaxed);
    uint8_t planes[3 * kEntryCount];
    if (CErrorRecord* err = in.read(planes, sizeof planes))
        return wrapError(err, ZEK_HERE);
    // Allocated only once all bytes are in, so a colour without a table still has none after a
    // failed read.
    if (!ensureTable())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CColor_read_NoMemory Not enough memory for a colour table.");
    for (int32_t i = 0; i < kEntryCount; ++i)
    {
        uint8_t* p = m_table + 4 * i;
        p[0] = planes[i];
        p[1] = planes[kEntryCount + i];
        p[2] = planes[2 * kEntryCount + i];
        p[3] = 255;
    }
    return nullptr;
}

CErrorRecord* CColor::write(COutputStream& out) const noexcept
{
    if (!m_table)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CColor_write_NoTable A colour without a table cannot be written.");
    uint8_t bytes[kStreamBytes];
    std::memcpy(bytes, &m_opacity, 8);
    for (int32_t i = 0; i < kEntryCount; ++i)
    {
        // Entry 1 goes to bytes 9, 265 and 521: one byte into each plane, the planes starting at
        // 8, 264 and 520.
        bytes[8 + i] = m_table[4 * i];
        bytes[8 + kEntryCount + i] = m_table[4 * i + 1];
        bytes[8 + 2 * kEntryCount + i] = m_table[4 * i + 2];
    }
    if (CErrorRecord* err = out.write(bytes, kStreamBytes))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

} // namespace zek
