// The caption view ("ui:caption"): a light, non-interactive view that shows one line of text (its "title")
// in a font, a text colour and an optional shadow colour, aligned inside its area, and that can size itself
// to its text ("width" or "height" "compact"). Its embedded CCaptionText does the text work; the view hands
// it the font, colours, area and the window's visual scale and forwards paint preparation and paint. Knob
// labels measure their text through measure.
//
// Attributes: "font-name" (path of a font object), "text-alignment" ("right", "center", else left),
// "text-alignment-v" ("bottom", "center", else top), "text-color" (colour slot 0), "title"; read at
// initialisation: "right-side-gap", "shadow-color" (colour slot 1), "width", "height". Event fired:
// "title-changed" (no arguments) after the title changed.
//
// Life cycle: made by its creator with an empty text and no font; init takes over the owner and the gap,
// initChilds the compact sizes and the colour slots; later attribute changes re-measure and repaint.
// Threads: the user interface's thread, except paint (paint threads, only reading what preparePaint
// prepared). Failure: error records located at their call with the view's full name ("Attribute
// 'font-name' is empty", "Font '<name>' not found."), and the errors of the view's phases and of the
// attribute writes; a caption without a font draws nothing.
#pragma once

#include "CCaptionText.h"
#include "CView.h"

namespace zek
{

class CCaption : public CView
{
public:
    static CObject* create() noexcept { return new CCaption(); }
    // The view's entries, then "font-name", "text-alignment", "text-alignment-v", "text-color", "title".
    static void initClassInfo(CClassInfo* info) noexcept;

    CCaption() noexcept = default;

    // The view's initialisation, then the caption text's owner and right-side gap.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, then fixed sizes copied into the compact sizes and the colour slots named.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The view's handling, then the caption text's area, right inset and visual scale (a new scale asks
    // the layout for another update).
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // Measures the text into the caption text and sets the compact width and height that are "compact".
    [[nodiscard]] CErrorRecord* updateCompactSize() noexcept override;
    // Lays the glyphs out; false without a font.
    bool preparePaint() noexcept override;
    // The glyphs follow the text, font, alignments, area, scale and colours, whose changes repaint the view.
    bool keepsPreparedPaint() const noexcept override;
    // Draws the laid-out glyphs into the sector.
    void paint(CSector& sector) noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrFontName(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignment(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignmentV(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextColor(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTitle(CAttrValue* value) noexcept;

    // The text's extent at the window's visual scale (CCaptionText::measure).
    void measure(double& width, double& height, bool precise) noexcept;
    const CCaptionText& captionText() const noexcept { return m_captionText; }
    // The window's visual scale: the scale record's total scale over its pixel scale (1 without an area).
    double visualScale() const noexcept;

private:
    // Names colour slot i (growing the slot names to hold it).
    void nameSlot(int32_t i, const CString& name) noexcept;

    CCaptionText m_captionText;
};

} // namespace zek
