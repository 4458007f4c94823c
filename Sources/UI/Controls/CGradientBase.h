// The gradient overlay ("ui:gradient-base"): a vertical three-point gradient over the view's rectangle. In
// modulation mode it brightens or darkens what lies below it, row by row, by a factor that runs from
// "mult-top" at the top edge through "mult-center" in the middle to "mult-bottom" at the bottom edge, scaled
// towards 1 by the view's draw opacity. In RGB mode ("is-rgb-mode") it paints an opaque gradient from
// "color-top" through "color-center" to "color-bottom" (0xRRGGBB each). Nothing is drawn at draw opacity 0.
//
// Attributes are read once, at init; later changes do nothing. Channels stay within 0..255 whatever the
// factors (a negative factor darkens to black).
//
// Life cycle: made by its creator; init reads the attributes. Threads: init on the user interface's thread;
// paint on any paint thread, only reading the fields. Failure: the view's init errors passed on with
// the call's location and the full name; drawing never fails.
#pragma once

#include "CView.h"

#include <cstdint>

namespace zek
{

class CGradientBase : public CView
{
public:
    static CObject* create() noexcept { return new CGradientBase(); }

    CGradientBase() noexcept = default;
    ~CGradientBase() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    void paint(CSector& sector) noexcept override;
    // RGB mode paints every pixel of the view opaquely (1.0); modulation mode keeps what lies below (0.0).
    double getOpaqueCoverage() noexcept override { return m_rgbMode ? 1.0 : 0.0; }

    // The factor k (1.0 = 65536) of modulation mode at t (0 top, 1 bottom) and draw opacity op.
    int64_t modulationFactor(double t, double op) const noexcept;
    // The colour (red, green, blue) of RGB mode at t.
    void colourAt(double t, uint8_t (&rgb)[3]) const noexcept;

private:
    uint8_t m_top[3] = {0, 0, 0};
    uint8_t m_centre[3] = {0, 0, 0};
    uint8_t m_bottom[3] = {0, 0, 0};
    bool m_rgbMode = false;
    double m_multTop = 0.0;
    double m_multCentre = 0.0;
    double m_multBottom = 0.0;
};

} // namespace zek
