// The editable read-out ("ui:readout-alt"): a one-line view of a parameter value that the user edits in
// place. It lays out and draws its own line: every character measured with its font's glyph images (a
// missing one as '?' at half opacity), the line placed by its alignment inside the view's insets, a
// horizontal scroll that keeps the caret in sight, the caret and selection as paint regions, and, while it
// is not focused and its text does not fit, "..." followed by the end of the text.
//
// It binds to one element of a parameter through its "ui-param" child (made at init from "bridge" or
// "shared-attribute"), shows that element's value text (or "default-value") and, once the focus leaves,
// sends a changed text back in one change bracket. Focused, it is a small text field: caret, selection,
// word jumps (Control with Left/Right, Backspace, Delete), its own undo history by words, the clipboard
// keys, Tab and Shift+Tab through its tab group (the value list ".tab-group-value-list-<group>" under the
// root view, which lists the fields' full names), a blinking caret on the window's cursor timer and an
// optional on-screen keyboard popup. Escape restores the text of focus time and sends nothing; Return and
// every other focus loss commit a changed text once and fire "editbox-text-changed".
//
// Life cycle: made by its creator; init adds the caret, selection and text regions, reads the accepted
// characters and the maximum length, makes the "ui-param" child and joins its tab group (making the list
// when nothing is at its path); initChilds binds the element, copies fixed sizes into the compact sizes and
// names colour slot 0; the layout then drives layoutText through the area updates; detachFromParent leaves
// the tab group. Threads: the user interface's thread, except paint (paint threads, only reading what
// preparePaint made). Failure: error records located at their call with the view's full name ("Attribute
// 'font-name' is empty", "Font '<name>' not found.", "Unable to create tab group value list", the object
// model's template errors); typed characters that are not accepted are dropped silently; without a font the
// read-out lays out an empty line and draws nothing, keeping its text, caret and selection.
#pragma once

#include "CArray.h"
#include "CGlobalSettings.h"
#include "CLayoutRect.h"
#include "CString.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CUIParamUpdateHandler.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CFont;
class CFontObject;
class CImage;
class CUIParam;
class CValueList;
struct CImageLayerDrawSource;

// An undo history of the read-out: records {caret, text} and the current index (-1: empty).
struct CReadOutAltHistory
{
    CArray<int32_t> carets;
    CStringList texts;
    int32_t index = -1;

    int32_t count() const noexcept { return carets.count(); }
    void clear() noexcept;
    // Both lists cut to n records.
    void cut(int32_t n) noexcept;
    bool assign(const CReadOutAltHistory& other) noexcept;
};

class CReadOutAlt : public CView, public CUIParamUpdateHandler
{
public:
    // A prepared glyph: window pixel position and the layer prepared in the text colour.
    struct Glyph
    {
        int32_t x = 0;
        int32_t y = 0;
        CImageLayerDrawSource* layer = nullptr;
    };

    static CObject* create() noexcept { return new CReadOutAlt(); }
    // Key codes of the window's "key-press" (characters are themselves, below kFirstKey).
    // The most characters a paste reads into a field without a maximum paragraph length: what a read-out
    // can show.
    static constexpr int32_t kMaxPasteChars = 256;
    static constexpr int32_t kFirstKey = 0xE000;
    static constexpr int32_t kKeyEscape = 0xE001;
    static constexpr int32_t kKeyDelete = 0xE003;
    static constexpr int32_t kKeyBackspace = 0xE004;
    static constexpr int32_t kKeyTab = 0xE005;
    static constexpr int32_t kKeyReturn = 0xE006;
    static constexpr int32_t kKeyHome = 0xE007;
    static constexpr int32_t kKeyEnd = 0xE008;
    static constexpr int32_t kKeyPageUp = 0xE009;
    static constexpr int32_t kKeyPageDown = 0xE00A;
    static constexpr int32_t kKeyLeft = 0xE00B;
    static constexpr int32_t kKeyRight = 0xE00C;
    static constexpr int32_t kKeyUp = 0xE00D;
    static constexpr int32_t kKeyDown = 0xE00E;
    static constexpr int32_t kKeySelectAll = 0xE014;
    static constexpr int32_t kKeyCut = 0xE015;
    static constexpr int32_t kKeyCopy = 0xE016;
    static constexpr int32_t kKeyPaste = 0xE017;
    static constexpr int32_t kKeyUndo = 0xE018;
    static constexpr int32_t kKeyRedo = 0xE019;
    // How long the window ignores "focus-lost" after a field opens its on-screen keyboard, in seconds.
    static constexpr double kFocusLostGuard = 0.2;

    // The view's entries, then "element", "font-name", "text-alignment", "text-alignment-v",
    // "text-color", "title" and the events "copy", "cursor-timer", "paste", "virtual-keyboard-press".
    static void initClassInfo(CClassInfo* info) noexcept;

    CReadOutAlt() noexcept = default;

    // The view's, then the three regions (caret, selection, text), "accept-chars",
    // "max-paragraph-length" and the other flags, the "ui-param" child and the tab group.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, then the element bound, fixed sizes copied into the compact sizes and colour slot 0
    // named by "text-color".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Leaves the tab group's list, then the view's.
    void detachFromParent() noexcept override;
    // The view's handling; a new visual scale asks the layout for one more update; then the line is laid
    // out again and caret and selection placed anew (clamped to the text); a due on-screen keyboard opens.
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    // layoutText, then the compact width and height that are "compact"; a due on-screen keyboard opens
    // (the layout's notice for an area whose rectangles did not change).
    [[nodiscard]] CErrorRecord* updateCompactSize() noexcept override;
    // The colour page ("Hover" while focused or hovered) and the glyph list; always true.
    bool preparePaint() noexcept override;
    // The glyphs within the text region, then (focused) the selection or the caret as highlights.
    void paint(CSector& sector) noexcept override;

    // --- the parameter binding (not indexed: every notice of the "ui-param" child arrives here)
    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    // The value text of the element (empty: "default-value") set literally as "title".
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;
    // Shows another element (nothing without a ui-param or when it is the same).
    [[nodiscard]] CErrorRecord* setElement(int32_t element) noexcept;
    // Disabled exactly while the ui-param exists and is inactive.
    [[nodiscard]] CErrorRecord* updateDisabledState() noexcept;
    // Sends the edit text (or "default-value" when empty) to the element in one change bracket when it
    // differs from the element's value text, then shows the element's value text (a text that names no
    // value leaves the value as it was); nothing without a ui-param or with a negative element.
    void commitEditText() noexcept;

    // --- input (the window's events)
    // Editing starts: everything selected with "is-tab" or select-all, an empty history, the blink, the
    // on-screen keyboard due; then the "focus" command.
    [[nodiscard]] CErrorRecord* onFocus(CEventArgs* args) noexcept override;
    // Editing ends: the keyboard closed, the "blur" command, no caret; a changed text is committed and
    // announced ("editbox-text-changed").
    [[nodiscard]] CErrorRecord* onBlur() noexcept override;
    // One key of the key table ("keycode", "is-ctrl", "is-shift").
    [[nodiscard]] CErrorRecord* onKeyPress(CEventArgs* args) noexcept override;
    // Caret at "x" (everything on "is-double-click"); the click that brought select-all keeps it.
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    // While the button is down: the selection's end follows "x".
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    // Hover (the colour page "Hover"), without the view's commands or states.
    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override;
    // "copy": the whole text to the clipboard.
    [[nodiscard]] virtual CErrorRecord* onCopy() noexcept;
    // "paste": the clipboard's text replaces the whole text and is committed at once.
    [[nodiscard]] virtual CErrorRecord* onPaste() noexcept;
    // The cursor timer's tick while focused: the caret blinks.
    [[nodiscard]] virtual CErrorRecord* onCursorTimer() noexcept;
    // A key of the on-screen keyboard ("key", "caps-button") as this read-out's own "key-press".
    [[nodiscard]] virtual CErrorRecord* onVirtualKeyboardPress(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrElement(CAttrValue* value) noexcept;

    [[nodiscard]] virtual CErrorRecord* attrFontName(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignment(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextAlignmentV(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTextColor(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTitle(CAttrValue* value) noexcept;

    // The one way the edit text changes: characters outside 1..0xDFFF or "accept-chars" dropped, cut to
    // "max-paragraph-length"; a new text is stored in "title", measured and repainted.
    [[nodiscard]] CErrorRecord* setEditText(const CString& text) noexcept;

    // --- editing
    // Caret and selection ends, each clamped to -1..length; with keep, the text under the caret keeps its
    // place (keepX: the caret's x before the text changed).
    void setCaret(int32_t caret, int32_t anchor, int32_t end, bool keep, double keepX = 0.0) noexcept;
    void pushUndoRecord() noexcept;
    // One step back (-1) or forward (+1) to the nearest record whose text differs from the edit text.
    [[nodiscard]] CErrorRecord* undoStep(int32_t direction) noexcept;
    // The history saved at the first key after the focus arrived becomes the live one.
    void restoreHistory() noexcept;
    // Start of the word before p (direction < 0) or of the next word (> 0); see the word-break characters.
    int32_t findWordBoundary(int32_t p, int32_t direction) const noexcept;
    // The characters of a text that the read-out accepts.
    CString filterText(const CString& text) const noexcept;
    // The most characters a paste reads: the maximum paragraph length, else kMaxPasteChars.
    int32_t pasteLimit() const noexcept
    {
        return m_maxParagraphLength >= 1 ? m_maxParagraphLength : kMaxPasteChars;
    }
    // The caret position for a view x: a character's right side begins at 60 % of its width.
    int32_t caretIndexAt(double x) const noexcept;
    // Gives the key focus to the next (backwards: previous) shown and enabled field of the tab group.
    [[nodiscard]] CErrorRecord* focusNextInTabGroup(bool backwards) noexcept;
    // Gives up the key focus at once (the window's guard time cleared first).
    [[nodiscard]] CErrorRecord* dropFocus() noexcept;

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
    // Focus as the input handling sets it.
    void setFocused(bool focused) noexcept;

    // --- the record
    const CString& editText() const noexcept { return m_editText; }
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    int32_t element() const noexcept { return m_element; }
    const CReadOutAltHistory& history() const noexcept { return m_history; }
    int32_t selStart() const noexcept { return m_selStart; }
    int32_t selEnd() const noexcept { return m_selEnd; }
    bool isFocused() const noexcept { return m_isFocused; }
    bool isCaretVisible() const noexcept { return m_isCaretVisible; }
    const CArray<double>& glyphX() const noexcept { return m_glyphX; }
    double textWidth() const noexcept { return m_textWidth; }
    double lineHeight() const noexcept { return m_lineHeight; }
    double lineTop() const noexcept { return m_lineTop; }
    double baselineY() const noexcept { return m_baselineY; }
    double originX() const noexcept { return m_originX; }
    bool overflows() const noexcept { return m_overflows; }
    double scrollX() const noexcept { return m_scrollX; }
    const CLayoutRect& caretRect() const noexcept { return m_caretRect; }
    const CLayoutRect& selectionRect() const noexcept { return m_selectionRect; }
    const CArray<Glyph>& glyphs() const noexcept { return m_glyphs; }
    int32_t caret() const noexcept { return m_caret; }
    int32_t alignH() const noexcept { return m_alignH; }
    int32_t alignV() const noexcept { return m_alignV; }
    // The window's visual scale: the scale record's total scale over its pixel scale (1 without an area).
    double windowVisualScale() const noexcept;

private:
    bool hasSelection() const noexcept { return m_selStart >= 0 && m_selEnd >= 0 && m_selStart != m_selEnd; }
    // The value text of the element (empty without a ui-param or element).
    CString valueText() noexcept;
    // The tab group's list, or null.
    CValueList* tabGroupList() noexcept;
    [[nodiscard]] CErrorRecord* joinTabGroup() noexcept;
    [[nodiscard]] CErrorRecord* makeUIParam() noexcept;
    // Replaces the selection, or inserts at the caret, by a text.
    [[nodiscard]] CErrorRecord* insertText(const CString& text) noexcept;
    // Removes the characters from..to and puts the caret at from.
    [[nodiscard]] CErrorRecord* removeRange(int32_t from, int32_t to) noexcept;
    // The caret moved to t by a key (with Shift the selection grows from its anchor).
    void moveCaretTo(int32_t t, bool shift) noexcept;
    [[nodiscard]] CErrorRecord* handleKey(int32_t code, bool ctrl, bool shift) noexcept;
    // The on-screen keyboard is shown (the global setting and "is-virtual-keyboard-allowed").
    bool showsVirtualKeyboard() noexcept;
    [[nodiscard]] CErrorRecord* openVirtualKeyboard() noexcept;
    // The window's time before which it ignores "focus-lost".
    void setFocusLostGuardTime(double time) noexcept;
    // The x of a position relative to the view (scroll included).
    double caretX(int32_t position) const noexcept;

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
    bool m_isCaretBlinkHeld = false;
    int32_t m_caret = -1;
    double m_lineTop = 0.0;
    bool m_isFocusClickPending = false;
    int32_t m_element = -1;
    CReadOutAltHistory m_savedHistory;
    CString m_committedText;
    const CFontObject* m_fontObject = nullptr;
    CTarget<CGlobalSettings*> m_globalSettings;
    CReadOutAltHistory m_history;
    CTreeSet<int32_t> m_acceptChars;
    bool m_isFocused = false;
    bool m_isHovered = false;
    bool m_isMouseDown = false;
    bool m_isSelectAllOnFocus = false;
    bool m_isVirtualKeyboardAllowed = false;
    double m_visualScale = 0.0;
    int32_t m_maxParagraphLength = 0;
    bool m_isUndoStepDue = false;
    bool m_isFirstKeyPending = false;
    bool m_isVirtualKeyboardPending = false;
    CLayoutRect m_selectionRect;
    int32_t m_selectionRegion = -1;
    int32_t m_selStart = -1;
    int32_t m_selEnd = -1;
    CString m_tabGroupListName;
    CString m_editText;
    int32_t m_alignH = -1;
    int32_t m_alignV = -1;
    int32_t m_textRegion = -1;
    double m_clipLeft = 0.0;
    // The text is wider than its box (kept apart from m_clipLeft, which is 0 without a left inset).
    bool m_overflows = false;
    double m_originX = 0.0;
    double m_baselineY = 0.0;
    double m_scrollX = 0.0;
    double m_textWidth = 0.0;
    double m_lineHeight = 0.0;
    CUIParam* m_uiParam = nullptr;
    CString m_wordBreakChars;
    CArray<Glyph> m_glyphs;
};

} // namespace zek
