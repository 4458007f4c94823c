// A bitmap font: an image set whose image numbers are Unicode code points (one 1-channel glyph layer each,
// offsets relative to the pen on the baseline, the advance in layer pixels), plus four line metrics in
// layer pixels at scale 1.
//
// File (".fnt", little-endian): u32 font version (1; any other version reads as success and leaves the font
// as it was), the image set exactly as an ".is" file, then f64 ascent, descent, third metric, mid height.
//
// Life cycle and threads: as CImageSet. Failure: errors located at their call; a read that fails keeps the
// glyphs and ranges read so far, and metrics not yet read keep their earlier values.
#pragma once

#include "CImageSet.h"

namespace zek
{

// Line metrics of a font.
struct CFontMetrics
{
    // Top of a line to the baseline.
    double ascent = 0.0;
    // Baseline to the bottom of a line; line height = ascent + descent.
    double descent = 0.0;
    // Stored and written back; text layout does not read it.
    double third = 0.0;
    // Height above the baseline of the band inline images are centred on.
    double midHeight = 0.0;
};

class CFont : public CImageSet
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CFont() noexcept = default;
    ~CFont() override = default;

    // "font".
    uint32_t getTypeTag() const override;
    [[nodiscard]] CErrorRecord* read(CInputStream& in) override;
    [[nodiscard]] CErrorRecord* write(COutputStream& out) override;

    const CFontMetrics& metrics() const noexcept { return m_metrics; }
    void setMetrics(const CFontMetrics& metrics) noexcept { m_metrics = metrics; }

private:
    CFontMetrics m_metrics;
};

} // namespace zek
