// Drawing run-length encoded image layers: the walk over a layer's rows with clipping, and the span of each
// run kind for 1-, 2- and 4-channel layers in the two opacity bands.
#include "CColor.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CImageRuns.h"
#include "CLinearBitmap.h"
#include "CPixelLoops.h"
#include "CPixelLoopsInline.h"
#include "CRounding.h"

#include <cmath>
#include <cstring>

namespace zek
{

namespace
{

using Span = void (*)(const uint8_t* payload, uint32_t* dst, int32_t count, int32_t alpha,
                      const uint8_t* table) noexcept;

uint32_t load32(const uint8_t* p) noexcept
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t entry(const uint8_t* table, uint32_t i) noexcept
{
    return load32(table + 4 * i);
}

void spanNothing(const uint8_t*, uint32_t*, int32_t, int32_t, const uint8_t*) noexcept
{
}

// One channel: a mask in entry 255.
void span1TranslucentA(const uint8_t* p, uint32_t* d, int32_t n, int32_t a, const uint8_t* t) noexcept
{
    const uint32_t c = entry(t, 255);
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelFloor(d[i], c, int32_t(p[i]) * a, 23);
}
void span1TranslucentO(const uint8_t* p, uint32_t* d, int32_t n, int32_t, const uint8_t* t) noexcept
{
    blendMaskSse2Inline(d, p, n, entry(t, 255));
}
void span1SolidA(const uint8_t*, uint32_t* d, int32_t n, int32_t a, const uint8_t* t) noexcept
{
    const uint32_t c = entry(t, 255);
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelTruncating(d[i], c, a);
}
void span1SolidO(const uint8_t*, uint32_t* d, int32_t n, int32_t, const uint8_t* t) noexcept
{
    storeColor(d, n, entry(t, 255));
}

// Two channels: entry i of the colour's ramp, with coverage a in translucent runs.
void span2TranslucentA(const uint8_t* p, uint32_t* d, int32_t n, int32_t a, const uint8_t* t) noexcept
{
    const int32_t scale = a >> 8;
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelRounded(d[i], entry(t, p[2 * i]), int32_t(p[2 * i + 1]) * scale);
}
void span2TranslucentO(const uint8_t* p, uint32_t* d, int32_t n, int32_t, const uint8_t* t) noexcept
{
    blendRampMaskSse2Inline(d, p, n, t);
}
void span2OpaqueA(const uint8_t* p, uint32_t* d, int32_t n, int32_t a, const uint8_t* t) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelRounded(d[i], entry(t, p[i]), a);
}
void span2OpaqueO(const uint8_t* p, uint32_t* d, int32_t n, int32_t, const uint8_t* t) noexcept
{
    storeRampSse2Inline(d, p, n, t);
}
void span2SolidA(const uint8_t* p, uint32_t* d, int32_t n, int32_t a, const uint8_t* t) noexcept
{
    const uint32_t c = entry(t, p[0]);
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelTruncating(d[i], c, a);
}
void span2SolidO(const uint8_t* p, uint32_t* d, int32_t n, int32_t, const uint8_t* t) noexcept
{
    storeColor(d, n, entry(t, p[0]));
}

// Four channels: the pixels' own colours.
void span4TranslucentA(const uint8_t* p, uint32_t* d, int32_t n, int32_t a, const uint8_t*) noexcept
{
    const int32_t scale = a >> 8;
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelRounded(d[i], load32(p + 4 * i), int32_t(p[4 * i + 3]) * scale);
}
void span4TranslucentO(const uint8_t* p, uint32_t* d, int32_t n, int32_t, const uint8_t*) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelRounded(d[i], load32(p + 4 * i), int32_t(p[4 * i + 3]) * 128);
}
void span4OpaqueA(const uint8_t* p, uint32_t* d, int32_t n, int32_t a, const uint8_t*) noexcept
{
    // Through the row blend, which reads its source only with unaligned loads (the same rounded values).
    blendRow(d, reinterpret_cast<const uint32_t*>(p), n, a);
}
void span4OpaqueO(const uint8_t* p, uint32_t* d, int32_t n, int32_t, const uint8_t*) noexcept
{
    std::memcpy(d, p, size_t(n) * 4u);
}
void span4SolidA(const uint8_t* p, uint32_t* d, int32_t n, int32_t a, const uint8_t*) noexcept
{
    blendColor(d, n, load32(p), a);
}
void span4SolidO(const uint8_t* p, uint32_t* d, int32_t n, int32_t, const uint8_t*) noexcept
{
    storeColor(d, n, load32(p) | 0xFF000000u);
}

// [channel class][band: 0 translucent, 1 opaque][kind]
constexpr Span kSpans[3][2][4] = {
    {{spanNothing, span1TranslucentA, span1SolidA, span1SolidA},
     {spanNothing, span1TranslucentO, span1SolidO, span1SolidO}},
    {{spanNothing, span2TranslucentA, span2OpaqueA, span2SolidA},
     {spanNothing, span2TranslucentO, span2OpaqueO, span2SolidO}},
    {{spanNothing, span4TranslucentA, span4OpaqueA, span4SolidA},
     {spanNothing, span4TranslucentO, span4OpaqueO, span4SolidO}},
};

struct RunHeader
{
    int32_t kind;
    int32_t length;
};

inline RunHeader readHeader(const uint8_t*& p) noexcept
{
    uint32_t v = p[0];
    if (v & 4)
    {
        v |= uint32_t(p[1]) << 8;
        p += 2;
    }
    else
        p += 1;
    return {int32_t(v & 3), int32_t(v >> 3)};
}

uint8_t g_white[1024];
const bool g_whiteReady = (std::memset(g_white, 255, sizeof g_white), true);

} // namespace

const uint8_t* whiteColorTable() noexcept
{
    (void)g_whiteReady;
    return g_white;
}

void CImageLayerDrawSource::init(const CImageLayer& source, const CColor& color, bool ignoreColorOpacity,
                                 double opacity) noexcept
{
    const double effective = ignoreColorOpacity ? opacity : opacity * color.opacity();
    alpha = 0;
    if (!(effective >= 0.005))
        return;
    width = uint32_t(source.width());
    height = uint32_t(source.height());
    xOffset = source.xOffset();
    yOffset = source.yOffset();
    if (width == 0 || height == 0 || !source.isEncoded() || !source.pixels().data)
        return;
    channels = source.channels();
    colorTable = color.table() ? color.table() : whiteColorTable();
    layer = &source;
    alpha = roundToI32(effective * 32768.0);
    translucent = alpha < CLinearBitmap::kAlphaStore;
}

namespace
{

// The rows of one layer, with the span table of its channel class and band fixed at compile time so that
// the spans inline into the walk.
template<int32_t Class, int32_t Band>
void drawLayerRows(CLinearBitmap& bitmap, const CImageLayerDrawSource& source, int64_t left, int64_t top,
                   int64_t x0, int64_t x1, int64_t y0, int64_t y1) noexcept
{
    constexpr int32_t c = Class == 0 ? 1 : (Class == 1 ? 2 : 4);
    constexpr int32_t opaque = c == 4 ? 4 : c - 1;
    // Payload bytes of a run (computed, not looked up: the next header's address waits for it).
    auto runBytes = [](int32_t kind, int32_t length) noexcept
    { return kind == 1 ? length * c : (kind == 2 ? length * opaque : (kind == 3 ? opaque : 0)); };
    auto pixelBytes = [](int32_t kind) noexcept { return kind == 1 ? c : (kind == 2 ? opaque : 0); };
    auto span = [&](int32_t kind, const uint8_t* p, uint32_t* d, int32_t n) noexcept
    {
        switch (kind)
        {
            case 1:
                kSpans[Class][Band][1](p, d, n, source.alpha, source.colorTable);
                break;
            case 2:
                kSpans[Class][Band][2](p, d, n, source.alpha, source.colorTable);
                break;
            case 3:
                kSpans[Class][Band][3](p, d, n, source.alpha, source.colorTable);
                break;
            default:
                break;
        }
    };
    const uint8_t* data = source.layer->pixels().data;
    for (int64_t yy = y0; yy < y1; ++yy)
    {
        const uint32_t offset = load32(data + 2 + 4 * (yy - top));
        if (offset == 0)
            continue;
        const uint8_t* p = data + offset;
        uint32_t* dst = bitmap.row(int32_t(yy)) + left;
        int32_t skip = int32_t(x0 - left);
        int32_t remaining = int32_t(x1 - x0);
        RunHeader run = readHeader(p);
        while (skip > 0)
        {
            if (skip >= run.length)
            {
                p += runBytes(run.kind, run.length);
                dst += run.length;
                skip -= run.length;
                run = readHeader(p);
            }
            else
            {
                p += skip * pixelBytes(run.kind);
                dst += skip;
                run.length -= skip;
                skip = 0;
            }
        }
        for (;;)
        {
            if (remaining <= run.length)
            {
                span(run.kind, p, dst, remaining);
                break;
            }
            span(run.kind, p, dst, run.length);
            p += runBytes(run.kind, run.length);
            dst += run.length;
            remaining -= run.length;
            run = readHeader(p);
        }
    }
}

using RowsFunction = void (*)(CLinearBitmap&, const CImageLayerDrawSource&, int64_t, int64_t, int64_t,
                              int64_t, int64_t, int64_t) noexcept;
const RowsFunction kRows[3][2] = {{drawLayerRows<0, 0>, drawLayerRows<0, 1>},
                                  {drawLayerRows<1, 0>, drawLayerRows<1, 1>},
                                  {drawLayerRows<2, 0>, drawLayerRows<2, 1>}};

} // namespace

void CLinearBitmap::drawLayer(const CImageLayerDrawSource& source, int32_t x, int32_t y,
                              const CPixelRect& clip) noexcept
{
    if (source.alpha < 1 || !source.layer)
        return;
    if (m_recorder)
        m_recorder->layerDrawn(*this, source, x, y, clip);
    const int64_t left = int64_t(x) + source.xOffset;
    const int64_t top = int64_t(y) + source.yOffset;
    const int64_t x0 = clip.x > left ? clip.x : left;
    const int64_t x1 = left + source.width < int64_t(clip.x) + clip.width ? left + source.width
                                                                          : int64_t(clip.x) + clip.width;
    const int64_t y0 = clip.y > top ? clip.y : top;
    const int64_t y1 = top + source.height < int64_t(clip.y) + clip.height ? top + source.height
                                                                           : int64_t(clip.y) + clip.height;
    if (x1 <= x0 || y1 <= y0)
        return;
    const int32_t c = source.channels;
    const int32_t cls = c == 1 ? 0 : (c == 2 ? 1 : 2);
    kRows[cls][source.translucent ? 0 : 1](*this, source, left, top, x0, x1, y0, y1);
}

} // namespace zek
