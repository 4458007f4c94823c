// The editable read-out ("ui:readout-alt"): a one-line view of a parameter value that the user edits in
// place. It lays out and draws its own line: every character measured with its font's glyph images (a
// missing one as '?' at half opacity), the line placed by its alignment inside the view's insets, a
// horizontal scroll that keeps the caret in sight, the caret and selection as paint regions, and, while it
// is not focused and its text does not fit, "..." followed by the end of the text.
//
// This step holds the view, its text and font attributes and its layout and painting; the parameter binding,
// the tab group and the editing (keys, mouse, focus, undo, clipboard, on-screen keyboard) join it later and
// move the caret and selection through placeCaret.
//
// Life cycle: made by its creator; init adds the caret, selection and text regions and reads the accepted
// characters and the maximum length; initChilds copies fixed sizes into the compact sizes and names colour
// slot 0; the layout then drives layoutText through the area updates. Threads: the user interface's thread,
// except paint (paint threads, only reading what preparePaint made). Failure: error records located at
// kHeaderPath with the view's full name ("Attribute 'font-name' is empty", "Font '<name>' not found.");
// without a font the read-out lays out an empty line and draws nothing, keeping its text, caret and
// selection.
#pragma once

#include "CArray.h"
#include "CLayoutRect.h"
#include "CString.h"
#include "CTreeMap.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CFont;
class CFontObject;
class CImage;
struct CImageLayerDrawSource;

class CReadOutAlt : public CView
{
public:
    static constexpr const char* kHeaderPath = "Sources/UI/Controls/CReadOutAlt";

    // A prepared glyph: window pixel position and the layer prepared in the text colour.
    struct Glyph
    {
        int32_t x = 0;
        int32_t y = 0;
        CImageLayerDrawSource* layer = nullptr;
    };

    static CObject* create() noexcept { return new CReadOutAlt(); }
    // The view's entries, then "font-name", "text-alignment", "text-alignment-v", "text-color", "title".
    static void initClassInfo(CClassInfo* info) noexcept;

    CReadOutAlt() noexcept = default;

    // The view's, then the three regions (caret, selection, text), "accept-chars" and
    // "max-paragraph-length".
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, then fixed sizes copied into the compact sizes and colour slot 0 named by "text-color".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The view's handling; a new visual scale asks the layout for one more update; then the line is laid
    // out again and caret and selection placed anew (clamped to the text).
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // layoutText, then the compact width and height that are "compact".
    [[nodiscard]] CErrorRecord* updateCompactSize() noexcept override;
    // The colour page ("Hover" while focused or hovered) and the glyph list; always true.
    bool preparePaint() noexcept override;
    // The glyphs within the text region, then (focused) the selection or the caret as highlights.
    void paint(CSector& sector) noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrFontName(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignment(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignmentV(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextColor(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTitle(CAttrValue* value) noexcept;

    // The one way the edit text changes: characters outside 1..0xDFFF or "accept-chars" dropped, cut to
    // "max-paragraph-length"; a new text is stored in "title", measured and repainted.
    [[nodiscard]] CErrorRecord* setEditText(const CString& text) noexcept;

    // --- layout
    // Positions of every character, the line in the box of the insets, the text region, then the caret and
    // selection rectangles.
    void layoutText() noexcept;
    // The caret rectangle and the scroll that keeps it in sight; forceRepaint repaints an unchanged caret.
    void updateCaretRect(bool forceRepaint) noexcept;
    void updateSelectionRect() noexcept;
    // Moves the caret (-1: none) and the selection's anchor and end (-1: none), each clamped to -1..length,
    // and places both rectangles.
    void placeCaret(int32_t caret, int32_t selStart, int32_t selEnd) noexcept;
    // Focus and hover as the input handling sets them.
    void setFocused(bool focused) noexcept;
    void setHovered(bool hovered) noexcept { m_isHovered = hovered; }

    // --- the record
    const CString& editText() const noexcept { return m_editText; }
    const CArray<double>& glyphX() const noexcept { return m_glyphX; }
    double textWidth() const noexcept { return m_textWidth; }
    double lineHeight() const noexcept { return m_lineHeight; }
    double lineTop() const noexcept { return m_lineTop; }
    double baselineY() const noexcept { return m_baselineY; }
    double originX() const noexcept { return m_originX; }
    double clipLeft() const noexcept { return m_clipLeft; }
    bool overflows() const noexcept { return m_overflows; }
    double scrollX() const noexcept { return m_scrollX; }
    const CLayoutRect& caretRect() const noexcept { return m_caretRect; }
    const CLayoutRect& selectionRect() const noexcept { return m_selectionRect; }
    const CArray<Glyph>& glyphs() const noexcept { return m_glyphs; }
    int32_t caret() const noexcept { return m_caret; }
    int32_t alignH() const noexcept { return m_alignH; }
    int32_t alignV() const noexcept { return m_alignV; }
    int32_t textRegion() const noexcept { return m_textRegion; }
    int32_t caretRegion() const noexcept { return m_caretRegion; }
    int32_t selectionRegion() const noexcept { return m_selectionRegion; }
    // The window's visual scale: the scale record's total scale over its pixel scale (1 without an area).
    double windowVisualScale() const noexcept;

private:
    // The regular font, or null.
    const CFont* font() const noexcept;
    // The glyph image of a character (or '?', with isFallback), null for none.
    const CImage* glyphOf(char32 c, bool& isFallback) const noexcept;
    // Names colour slot 0 (growing the slot names to hold it).
    void nameTextColorSlot(const CString& name) noexcept;
    // The view-local rectangle repainted, when not empty.
    void repaint(const CLayoutRect& rect) noexcept;

    CArray<double> m_glyphX;
    CLayoutRect m_caretRect;
    int32_t m_caretRegion = -1;
    bool m_isCaretVisible = true;
    int32_t m_caret = -1;
    double m_lineTop = 0.0;
    int32_t m_element = -1;
    const CFontObject* m_fontObject = nullptr;
    CTreeSet<int32_t> m_acceptChars;
    bool m_isFocused = false;
    bool m_isHovered = false;
    double m_visualScale = 0.0;
    int32_t m_maxParagraphLength = 0;
    CLayoutRect m_selectionRect;
    int32_t m_selectionRegion = -1;
    int32_t m_selStart = -1;
    int32_t m_selEnd = -1;
    CString m_editText;
    int32_t m_alignH = -1;
    int32_t m_alignV = -1;
    int32_t m_textRegion = -1;
    double m_clipLeft = 0.0;
    // The text is wider than its box (kept apart from clipLeft, which is 0 without a left inset).
    bool m_overflows = false;
    double m_originX = 0.0;
    double m_baselineY = 0.0;
    double m_scrollX = 0.0;
    double m_textWidth = 0.0;
    double m_lineHeight = 0.0;
    CArray<Glyph> m_glyphs;
};

} // namespace zek
