// The small single-line text engine of captions, ruler labels and knob labels: measures a one-line text in
// the regular font of a font object, lays its glyphs out once per paint preparation as positioned, coloured,
// prepared image layers (optionally after a shadow and outline in a second colour) and blends them into the
// sector being painted. Its one mark-up is the inline image tag "[IMG=set#image:colour]" ("Text", or no
// colour, for the text colour); any other bracket text is logged as "Errors in caption: <text>" and skipped.
//
// A plain record embedded in its owner view: the owner fills the public fields (font, text, alignments,
// area, scale), stores measure's result in textWidth and textHeight, calls layout from its paint
// preparation and draw from its paint. Lengths are device pixels (unscaled values times visualScale).
// Threads: measure and layout on the user interface's thread; draw on paint threads, several sectors at
// once, only reading the glyph list. Failure: layout answers false without a font; nothing else fails.
#pragma once

#include "CArray.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CSector;
class CView;
struct CImageLayerDrawSource;

class CCaptionText
{
public:
    // One laid-out glyph: top-left of the layer's frame in window pixels and its prepared layer (owned by the
    // window's per-paint pool).
    struct Glyph
    {
        int32_t x = 0;
        int32_t y = 0;
        CImageLayerDrawSource* layer = nullptr;
    };

    // The owner's colour slot of the text and of the shadow and outline (-1: none).
    int32_t colorSlot = -1;
    int32_t shadowColorSlot = -1;
    // The font resource; only its regular font is used.
    const CFontObject* fontObject = nullptr;
    // Unscaled gap kept free at the right edge of right-aligned text.
    double rightSideGap = 0.0;
    CString text;
    // 1 right, 0 centre, anything else left.
    int32_t alignmentH = -1;
    // 1 bottom, 0 centre, anything else top.
    int32_t alignmentV = -1;
    // The measured size, stored by the owner.
    double textWidth = 0.0;
    double textHeight = 0.0;
    // The area the text is aligned in (window pixels) and the owner area's right inset.
    double areaX = 0.0;
    double areaY = 0.0;
    double areaWidth = 0.0;
    double areaHeight = 0.0;
    double insetRight = 0.0;
    // The window's visual scale the text is laid out for.
    double visualScale = 0.0;
    // The laid-out glyphs in drawing order.
    CArray<Glyph, 4> glyphs;
    // The view whose colours, palette and paint pool are used.
    CView* owner = nullptr;

    // The text's extent: the sum of the advances (the last character's rounded to 1/1000 pixel when precise,
    // to whole pixels otherwise) and the line's height, raised to any taller inline image; 0 x 0 without a
    // font or text.
    void measure(double& width, double& height, bool precise) const noexcept;
    // Rebuilds the glyph list: the shadow and outline runs first (with a shadow colour slot), then the text.
    // False without a font object.
    bool layout() noexcept;
    // Blends the glyphs into the sector's target within its clip.
    void draw(CSector& sector) const noexcept;
    // The glyph at position (moved to the closing "]" of a tag): its layer (null for none) and, for an
    // inline image, its colour name ("Text" when the tag names none); a glyph with an empty colour name is
    // measured and placed as a character.
    void nextGlyph(int32_t& position, const CImageLayer*& layer, CString& colorName) const noexcept;
    // Appends one copy of the text at (dx, dy) in runColor (null: each glyph's own colour).
    void addGlyphRun(const CFont& font, const CColor* runColor, double dx, double dy) noexcept;

private:
    // Logs "Errors in caption: <text>".
    void logError() const noexcept;
};

} // namespace zek
