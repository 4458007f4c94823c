// The colour every drawing operation consumes: not one RGB triple but a ramp of 256 RGBA entries, entry i the
// colour at intensity i (entry 255 is the colour itself, lower entries darker shades of it), with an opacity
// and a change counter. A plain mask is drawn in entry 255, a shaded mask picks the entry by its value.
//
// Also the colour arithmetic of the palette: 8-bit sRGB to and from CIE L*a*b* (D65 white), the perceptual
// ramp built in L*a*b* (setTone), a plain linear ramp (setLinearTint) and the hue-to-RGB conversion of the
// colour editor, and its inverse (rgbToHsv).
//
// Life cycle: a new colour has opacity 1.0, no table and counter 0. The table (1024 bytes) is allocated by
// the first fill or read and refilled in place afterwards, so that a pointer to it stays valid as long as the
// colour. Consumers keep the last change counter they used and rebuild what they derived when it differs.
//
// Stream form (little-endian, kStreamBytes = 776): f64 opacity, then the red bytes of entries 0..255, the
// green bytes, the blue bytes. Alpha is not stored; reading sets it to 255 and leaves the counter alone.
//
// Threads: created, filled and read on the user interface's main thread; render threads only read filled
// tables. No locks.
//
// Failure: stream errors come back wrapped with the passing call's location; a read that fails inside the
// planes keeps the old table (the opacity already read stays). Fills fail only for lack of memory for a first
// table.
#pragma once

#include "CMemPool.h"

#include <atomic>
#include <cstdint>

namespace zek
{

class CErrorRecord;
class CInputStream;
class COutputStream;

class CColor
{
public:
    static constexpr int32_t kEntryCount = 256;
    static constexpr int32_t kTableBytes = kEntryCount * 4;
    static constexpr int32_t kStreamBytes = 8 + 3 * kEntryCount;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CColor() noexcept = default;
    // Frees the table.
    ~CColor();
    // The table's address is what consumers hold: a colour is not copied.
    CColor(const CColor&) = delete;
    CColor& operator=(const CColor&) = delete;

    // Overall opacity, 0.0 to 1.0.
    double opacity() const noexcept { return m_opacity; }
    // The 256 entries, bytes red, green, blue, alpha each; null before the first fill or read.
    const uint8_t* table() const noexcept { return m_table; }
    // Entry i (0..255) of a colour that has a table.
    const uint8_t* entry(int32_t i) const noexcept { return m_table + 4 * i; }
    // Incremented by every fill, also one with the same arguments.
    uint32_t changeCounter() const noexcept { return m_changeCounter; }
    // Incremented by every fill of any colour: while it stands, no colour's table or opacity changed.
    static uint64_t fillCount() noexcept { return s_fillCount.load(std::memory_order_relaxed); }

    // Fills the table with the perceptual ramp of (r, g, b) (0..255 each): lightness is raised by brightness
    // (L* units) and scaled along the ramp with the exponent (2 - 2 contrast)^2, so contrast 0.5 gives a ramp
    // linear in lightness and 1.0 one flat ramp; a* and b* stay. Sets the opacity. False, with the colour
    // unchanged, when the first table cannot be allocated.
    bool setTone(int32_t r, int32_t g, int32_t b, double contrast, double opacity,
                 double brightness) noexcept;
    // Fills the table with the linear ramp from black to (r, g, b); opacity 1.0. False as setTone.
    bool setLinearTint(int32_t r, int32_t g, int32_t b) noexcept;
    // Fills the table with 256 given entries (red, green, blue, alpha bytes each) at that opacity, for ramps
    // a caller computes itself. False as setTone.
    bool setTable(const uint8_t (&entries)[kTableBytes], double opacity) noexcept;

    // Hue (0..1; clamped, NaN counts as 1) to red, green and blue (0..1) in the six sectors of the colour
    // wheel; 0 and 1 are red.
    static void setHue(double (&rgb)[3], double hue) noexcept;
    // Red, green and blue (0..1) to hue (0..1, wrapped), saturation (delta / max) and value (max); hue and
    // saturation are 0 for a grey. A component counts as the maximum within a relative 2.2204461e-16, tested
    // red, green, blue in that order.
    static void rgbToHsv(const double (&rgb)[3], double (&hsv)[3]) noexcept;
    // sRGB (0..255 each) to L*, a*, b* relative to D65.
    static void rgbToLab(const double (&rgb)[3], double (&lab)[3]) noexcept;
    // L*, a*, b* to sRGB on the 0..255 scale, not clamped.
    static void labToRgb(const double (&lab)[3], double (&rgb)[3]) noexcept;

    // The stream form; see the file comment.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) noexcept;
    // The stream form. A colour without a table has nothing to write: an error, and nothing is written.
    [[nodiscard]] CErrorRecord* write(COutputStream& out) const noexcept;

private:
    bool ensureTable() noexcept;

    double m_opacity = 1.0;
    uint8_t* m_table = nullptr;
    static inline std::atomic<uint64_t> s_fillCount{0};
    uint32_t m_changeCounter = 0;
};

} // namespace zek
