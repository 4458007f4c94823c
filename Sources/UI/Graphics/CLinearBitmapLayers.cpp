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

// The same spans over a pending restore: the pixels below are read from under, the background, and each
// pixel of dst is written once. A span whose result ignores the pixels below is the plain one; the 1- and
// 2-channel spans, rare over a restore, copy the background in first.
using SpanOver = void (*)(const uint8_t* payload, uint32_t* dst, const uint32_t* under, int32_t count,
                          int32_t alpha, const uint8_t* table) noexcept;

// n background pixels into dst: the short runs and gaps of a row without a call.
inline void copyPixels(uint32_t* d, const uint32_t* u, int64_t n) noexcept
{
    if (n > 32)
    {
        std::memcpy(d, u, size_t(n) * 4u);
        return;
    }
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i)));
    for (; i < n; ++i)
        d[i] = u[i];
}

void overNothing(const uint8_t*, uint32_t* d, const uint32_t* u, int32_t n, int32_t, const uint8_t*) noexcept
{
    copyPixels(d, u, n);
}
template<Span Plain>
void overCopied(const uint8_t* p, uint32_t* d, const uint32_t* u, int32_t n, int32_t a,
                const uint8_t* t) noexcept
{
    std::memcpy(d, u, size_t(n) * 4u);
    Plain(p, d, n, a, t);
}
template<Span Plain>
void overIgnored(const uint8_t* p, uint32_t* d, const uint32_t*, int32_t n, int32_t a,
                 const uint8_t* t) noexcept
{
    Plain(p, d, n, a, t);
}
void over4TranslucentA(const uint8_t* p, uint32_t* d, const uint32_t* u, int32_t n, int32_t a,
                       const uint8_t*) noexcept
{
    const int32_t scale = a >> 8;
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelRounded(u[i], load32(p + 4 * i), int32_t(p[4 * i + 3]) * scale);
}
void over4TranslucentO(const uint8_t* p, uint32_t* d, const uint32_t* u, int32_t n, int32_t,
                       const uint8_t*) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        d[i] = blendPixelRounded(u[i], load32(p + 4 * i), int32_t(p[4 * i + 3]) * 128);
}
void over4OpaqueA(const uint8_t* p, uint32_t* d, const uint32_t* u, int32_t n, int32_t a,
                  const uint8_t*) noexcept
{
    blendRowOver(d, u, reinterpret_cast<const uint32_t*>(p), n, a);
}
void over4SolidA(const uint8_t* p, uint32_t* d, const uint32_t* u, int32_t n, int32_t a,
                 const uint8_t*) noexcept
{
    blendColorOver(d, u, n, load32(p), a);
}

// [channel class][band][kind], as kSpans.
constexpr SpanOver kSpansOver[3][2][4] = {
    {{overNothing, overCopied<span1TranslucentA>, overCopied<span1SolidA>, overCopied<span1SolidA>},
     {overNothing, overCopied<span1TranslucentO>, overIgnored<span1SolidO>, overIgnored<span1SolidO>}},
    {{overNothing, overCopied<span2TranslucentA>, overCopied<span2OpaqueA>, overCopied<span2SolidA>},
     {overNothing, overCopied<span2TranslucentO>, overIgnored<span2OpaqueO>, overIgnored<span2SolidO>}},
    {{overNothing, over4TranslucentA, over4OpaqueA, over4SolidA},
     {overNothing, over4TranslucentO, overIgnored<span4OpaqueO>, overIgnored<span4SolidO>}},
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

// The parts of a row's drawn pixels x0..x1 (exclusive) in order, each with whether it lies over pixels of the
// restore not written yet.
struct RowPieces
{
    int64_t start;
    int64_t end[5];
    bool over[5];
    int32_t count;

    void add(int64_t to, bool isOver) noexcept
    {
        if (to <= (count > 0 ? end[count - 1] : start))
            return;
        if (count > 0 && over[count - 1] == isOver)
            end[count - 1] = to;
        else
        {
            end[count] = to;
            over[count] = isOver;
            ++count;
        }
    }
};

// Where a layer draws: the bitmap's pixels and, over rows of a pending restore that have one span restored
// so far, the background, the columns between that span and the draw to copy in each row (gap0 to gap1,
// which keeps the restored part one span) and the row's pieces.
struct LayerTarget
{
    uint32_t* pixels;
    int64_t width;
    const uint32_t* under;
    int64_t gap0, gap1;
    RowPieces pieces;
};

enum LayerMode : int32_t
{
    kPlain = 0, // no restore under the rows
    kWholeRows, // the drawn columns of every row over pixels not restored yet
    kPieces,    // each row split into the pieces over the restore and the ones beside it
};

// The payload bytes of a run of channel class Class (computed, not looked up: the next header's address
// waits for it), and of one pixel of a run.
template<int32_t Class>
[[gnu::always_inline]] inline int32_t runBytes(int32_t kind, int32_t length) noexcept
{
    constexpr int32_t c = Class == 0 ? 1 : (Class == 1 ? 2 : 4);
    constexpr int32_t opaque = c == 4 ? 4 : c - 1;
    return kind == 1 ? length * c : (kind == 2 ? length * opaque : (kind == 3 ? opaque : 0));
}

template<int32_t Class>
[[gnu::always_inline]] inline int32_t pixelBytes(int32_t kind) noexcept
{
    constexpr int32_t c = Class == 0 ? 1 : (Class == 1 ? 2 : 4);
    constexpr int32_t opaque = c == 4 ? 4 : c - 1;
    return kind == 1 ? c : (kind == 2 ? opaque : 0);
}

// The span of a run's kind, from the table of its channel class and band.
template<int32_t Class, int32_t Band>
[[gnu::always_inline]] inline void spanOf(const CImageLayerDrawSource& source, int32_t kind, const uint8_t* p,
                                          uint32_t* d, int32_t n) noexcept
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
}

// The same spans over the restore's background.
template<int32_t Class, int32_t Band>
[[gnu::always_inline]] inline void spanOverOf(const CImageLayerDrawSource& source, int32_t kind,
                                              const uint8_t* p, uint32_t* d, const uint32_t* u,
                                              int32_t n) noexcept
{
    switch (kind)
    {
        case 1:
            kSpansOver[Class][Band][1](p, d, u, n, source.alpha, source.colorTable);
            break;
        case 2:
            kSpansOver[Class][Band][2](p, d, u, n, source.alpha, source.colorTable);
            break;
        case 3:
            kSpansOver[Class][Band][3](p, d, u, n, source.alpha, source.colorTable);
            break;
        default:
            overNothing(p, d, u, n, 0, nullptr);
            break;
    }
}

// One row's runs from skip pixels after its start on, remaining pixels, each handed to draw with its payload,
// pixels and count.
template<int32_t Class, class Draw>
[[gnu::always_inline]] inline void walkRuns(const uint8_t* p, uint32_t* dst, int32_t skip, int32_t remaining,
                                            Draw&& draw) noexcept
{
    RunHeader run = readHeader(p);
    while (skip > 0)
    {
        if (skip >= run.length)
        {
            p += runBytes<Class>(run.kind, run.length);
            dst += run.length;
            skip -= run.length;
            run = readHeader(p);
        }
        else
        {
            p += skip * pixelBytes<Class>(run.kind);
            dst += skip;
            run.length -= skip;
            skip = 0;
        }
    }
    for (;;)
    {
        if (remaining <= run.length)
        {
            draw(run.kind, p, dst, remaining);
            break;
        }
        draw(run.kind, p, dst, run.length);
        p += runBytes<Class>(run.kind, run.length);
        dst += run.length;
        remaining -= run.length;
        run = readHeader(p);
    }
}

// The rows of one layer, with the span table of its channel class and band fixed at compile time so that
// the spans inline into the walk; Mode: how a pending restore lies under them. Over the restore a row with
// nothing to draw has its drawn columns restored as they are.
template<int32_t Class, int32_t Band, int32_t Mode>
void drawLayerRows(const LayerTarget& target, const CImageLayerDrawSource& source, int64_t left, int64_t top,
                   int64_t x0, int64_t x1, int64_t y0, int64_t y1) noexcept
{
    auto pixelBytes = [](int32_t kind) noexcept { return zek::pixelBytes<Class>(kind); };
    auto span = [&](int32_t kind, const uint8_t* p, uint32_t* d, int32_t n) noexcept
    { spanOf<Class, Band>(source, kind, p, d, n); };
    auto spanOver = [&](int32_t kind, const uint8_t* p, uint32_t* d, const uint32_t* u, int32_t n) noexcept
    { spanOverOf<Class, Band>(source, kind, p, d, u, n); };
    // One row's runs from x0 to x1, each handed to draw with its payload, pixels and count.
    auto walkRow = [&](const uint8_t* p, uint32_t* dst, auto&& draw) noexcept
    { walkRuns<Class>(p, dst, int32_t(x0 - left), int32_t(x1 - x0), draw); };
    const uint8_t* data = source.layer->pixels().data;
    uint32_t* const pixels = target.pixels;
    const int64_t width = target.width;
    if constexpr (Mode == kPlain)
    {
        for (int64_t yy = y0; yy < y1; ++yy)
            if (const uint32_t offset = load32(data + 2 + 4 * (yy - top)))
                walkRow(data + offset, pixels + yy * width + left, span);
        return;
    }
    const int64_t shift = target.under - target.pixels;
    // Each row's gap first, a loop of its own.
    if (target.gap1 > target.gap0)
        for (int64_t yy = y0; yy < y1; ++yy)
        {
            uint32_t* gap = pixels + yy * width + target.gap0;
            copyPixels(gap, gap + shift, target.gap1 - target.gap0);
        }
    if constexpr (Mode == kWholeRows)
    {
        // The walk differs from the plain one only in reading the background.
        for (int64_t yy = y0; yy < y1; ++yy)
        {
            uint32_t* const rowStart = pixels + yy * width;
            const uint32_t offset = load32(data + 2 + 4 * (yy - top));
            if (offset == 0)
                copyPixels(rowStart + x0, rowStart + shift + x0, x1 - x0);
            else
                walkRow(data + offset, rowStart + left,
                        [&](int32_t kind, const uint8_t* q, uint32_t* d, int32_t n) noexcept
                        { spanOver(kind, q, d, d + shift, n); });
        }
    }
    else
    {
        const RowPieces& pieces = target.pieces;
        for (int64_t yy = y0; yy < y1; ++yy)
        {
            uint32_t* const rowStart = pixels + yy * width;
            const uint32_t offset = load32(data + 2 + 4 * (yy - top));
            if (offset == 0)
            {
                for (int32_t k = 0; k < pieces.count; ++k)
                    if (pieces.over[k])
                    {
                        const int64_t from = k > 0 ? pieces.end[k - 1] : pieces.start;
                        copyPixels(rowStart + from, rowStart + shift + from, pieces.end[k] - from);
                    }
                continue;
            }
            // A run's pixels split where the row's pieces change between plain and over the restore.
            int32_t piece = 0;
            walkRow(data + offset, rowStart + left,
                    [&](int32_t kind, const uint8_t* q, uint32_t* d, int32_t n) noexcept
                    {
                        int64_t x = d - rowStart;
                        while (n > 0)
                        {
                            while (x >= pieces.end[piece])
                                ++piece;
                            const int64_t room = pieces.end[piece] - x;
                            const int32_t m = room < n ? int32_t(room) : n;
                            if (pieces.over[piece])
                                spanOver(kind, q, d, d + shift, m);
                            else
                                span(kind, q, d, m);
                            q += m * pixelBytes(kind);
                            d += m;
                            x += m;
                            n -= m;
                        }
                    });
        }
    }
}

using RowsFunction = void (*)(const LayerTarget&, const CImageLayerDrawSource&, int64_t, int64_t, int64_t,
                              int64_t, int64_t, int64_t) noexcept;
// [mode][channel class][band]
const RowsFunction kRows[3][3][2] = {{{drawLayerRows<0, 0, kPlain>, drawLayerRows<0, 1, kPlain>},
                                      {drawLayerRows<1, 0, kPlain>, drawLayerRows<1, 1, kPlain>},
                                      {drawLayerRows<2, 0, kPlain>, drawLayerRows<2, 1, kPlain>}},
                                     {{drawLayerRows<0, 0, kWholeRows>, drawLayerRows<0, 1, kWholeRows>},
                                      {drawLayerRows<1, 0, kWholeRows>, drawLayerRows<1, 1, kWholeRows>},
                                      {drawLayerRows<2, 0, kWholeRows>, drawLayerRows<2, 1, kWholeRows>}},
                                     {{drawLayerRows<0, 0, kPieces>, drawLayerRows<0, 1, kPieces>},
                                      {drawLayerRows<1, 0, kPieces>, drawLayerRows<1, 1, kPieces>},
                                      {drawLayerRows<2, 0, kPieces>, drawLayerRows<2, 1, kPieces>}}};

// Makes row (relative to the restore's top) the first of a band, splitting the band it lies in; the band's
// index. There is room: bands are never empty, so there are never more than rows.
int32_t splitBandAt(CRestoreBand* bands, int32_t& count, int32_t rows, int32_t row) noexcept
{
    if (row >= rows)
        return count;
    int32_t k = count - 1;
    while (bands[k].row > row)
        --k;
    if (bands[k].row == row)
        return k;
    // The bands after it move by one (a few: the loop without a call).
    for (int32_t i = count; i > k + 1; --i)
        bands[i] = bands[i - 1];
    bands[k + 1] = CRestoreBand{row, bands[k].first, bands[k].end};
    ++count;
    return k + 1;
}

// Joins the neighbouring bands of the same span among bands from to to (inclusive, clamped).
void joinBands(CRestoreBand* bands, int32_t& count, int32_t from, int32_t to) noexcept
{
    from = from > 0 ? from : 0;
    to = to < count - 1 ? to : count - 1;
    int32_t out = from;
    for (int32_t k = from + 1; k <= to; ++k)
    {
        if (bands[k].first == bands[out].first && bands[k].end == bands[out].end)
            continue;
        bands[++out] = bands[k];
    }
    if (out == to)
        return;
    for (int32_t k = to + 1; k < count; ++k)
        bands[++out] = bands[k];
    count = out + 1;
}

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
    if (m_clearCount > 0)
        settleClear(CPixelRect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)}, false);
    const int32_t c = source.channels;
    const int32_t cls = c == 1 ? 0 : (c == 2 ? 1 : 2);
    const int32_t band = source.translucent ? 0 : 1;
    LayerTarget target;
    target.pixels = m_pixels;
    target.width = m_width;
    const CPixelRect& r = m_restoreRect;
    // The drawn part over the restore's rectangle.
    const int64_t a = x0 > r.x ? x0 : r.x;
    const int64_t b = x1 < int64_t(r.x) + r.width ? x1 : int64_t(r.x) + r.width;
    const int64_t overTop = y0 > r.y ? y0 : r.y;
    const int64_t overBottom = y1 < int64_t(r.y) + r.height ? y1 : int64_t(r.y) + r.height;
    if (!m_restoreFrom || a >= b || overTop >= overBottom)
    {
        // Without a restore under it the walk reads the pixels and the width alone.
        kRows[kPlain][cls][band](target, source, left, top, x0, x1, y0, y1);
        return;
    }
    target.under = m_restoreFrom->m_pixels;
    if (y0 < overTop)
        kRows[kPlain][cls][band](target, source, left, top, x0, x1, y0, overTop);
    // The bands under the drawn rows, split where the draw begins and ends: each is drawn by how its span
    // lies under the draw and takes the span the draw leaves.
    CRestoreBand* const bands = m_restoreBands;
    int32_t& count = m_restoreBandCount;
    const int32_t first = splitBandAt(bands, count, r.height, int32_t(overTop - r.y));
    const int32_t last = splitBandAt(bands, count, r.height, int32_t(overBottom - r.y));
    for (int32_t k = first; k < last; ++k)
    {
        CRestoreBand& s = bands[k];
        const int64_t from = r.y + int64_t(s.row);
        const int64_t to = r.y + int64_t(k + 1 < count ? bands[k + 1].row : r.height);
        const int64_t lo = s.first, hi = s.end;
        if (lo != hi && lo <= a && b <= hi)
        {
            kRows[kPlain][cls][band](target, source, left, top, x0, x1, from, to);
            continue;
        }
        target.gap0 = target.gap1 = 0;
        if (lo != hi && a > hi)
            target.gap0 = hi, target.gap1 = a;
        else if (lo != hi && b < lo)
            target.gap0 = b, target.gap1 = lo;
        s.first = int32_t(lo == hi || a < lo ? a : lo);
        s.end = int32_t(lo == hi || b > hi ? b : hi);
        // Whole rows when the drawn columns lie inside the rectangle and clear of the restored span.
        if (a == x0 && b == x1 && (lo == hi || a >= hi || b <= lo))
        {
            kRows[kWholeRows][cls][band](target, source, left, top, x0, x1, from, to);
            continue;
        }
        // Over the restore: [a, b) less the span restored before this draw.
        RowPieces& pieces = target.pieces;
        pieces.start = x0;
        pieces.count = 0;
        if (lo == hi)
        {
            pieces.add(a, false);
            pieces.add(b, true);
        }
        else
        {
            if (lo > a)
            {
                pieces.add(a, false);
                pieces.add(lo < b ? lo : b, true);
            }
            if (hi < b)
            {
                pieces.add(hi > a ? hi : a, false);
                pieces.add(b, true);
            }
        }
        pieces.add(x1, false);
        kRows[kPieces][cls][band](target, source, left, top, x0, x1, from, to);
    }
    joinBands(bands, count, first - 1, last);
    if (overBottom < y1)
        kRows[kPlain][cls][band](target, source, left, top, x0, x1, overBottom, y1);
}

} // namespace zek
