// The spotlight overlay ("ui:spotlight-base"): a circular light over what lies below the view. Every pixel
// is blended towards the light's colour by a bell-shaped falloff of its distance from the light's centre,
// read from a 101-entry table (in units of 1/32768) that is built for the colour's opacity x "brightness" and
// rebuilt only when that product changes.
//
// Attributes read at init: "brightness", "color" (a name of the view's palette, position 0.0; a name the
// palette lacks is logged and gives its default colour), "use-window-size-center". Read as text at each
// geometry update: "center-x", "center-y", "offset-x", "offset-y", "radius"; "n%" is n/100 of a reference
// length (centre: the view's size, or the root view's with "use-window-size-center"; offset: the view's own
// window position; radius: the larger of the view's width and height), any other text a number of logical
// pixels (times the window's total scale); unreadable text counts as 0.
//
// A light without a colour (no palette), or with a radius not above 0 or not finite, draws nothing.
// Channels stay within 0..255 whatever the brightness.
//
// Life cycle: made by its creator; init reads the attributes and marks the geometry dirty; every area update
// marks it dirty again; preparePaint computes the geometry when dirty and the table when its scale changed.
// Threads: everything but paint on the user interface's thread; paint on any paint thread, reading what
// preparePaint left. Failure: the view's errors passed on with the passing call's location and the full name.
#pragma once

#include "CView.h"

#include <cstdint>

namespace zek
{

class CColor;

class CSpotlightBase : public CView
{
public:
    static constexpr int32_t kTableSize = 101;

    static CObject* create() noexcept { return new CSpotlightBase(); }

    CSpotlightBase() noexcept = default;
    ~CSpotlightBase() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's handling, then the geometry is computed again before the next paint.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // The geometry when dirty, the table when its scale changed; always true.
    bool preparePaint() noexcept override;
    void paint(CSector& sector) noexcept override;

    // The table's value at a distance measure d (100 x (1.5 x distance / radius)^2 / 7), before truncation.
    double falloffAt(double d) const noexcept;

    // --- the record
    double table(int32_t i) const noexcept { return m_table[i]; }
    double tableScale() const noexcept { return m_tableScale; }
    int32_t tableBuilds() const noexcept { return m_tableBuilds; }
    double centreX() const noexcept { return m_centreX; }
    double centreY() const noexcept { return m_centreY; }
    double radius() const noexcept { return m_radius; }
    const CColor* colour() const noexcept { return m_colour; }

private:
    void updateGeometry() noexcept;
    // An attribute as a length: "n%" of reference, else a number times the window's total scale.
    double lengthAttr(const char* name, double reference) noexcept;

    double m_table[kTableSize] = {};
    double m_brightness = 0.0;
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    CColor* m_colour = nullptr;
    bool m_geometryDirty = true;
    double m_radius = 0.0;
    bool m_windowSizeCentre = false;
    double m_tableScale = -1.0;
    int32_t m_tableBuilds = 0;
};

} // namespace zek
