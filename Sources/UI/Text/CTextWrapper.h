// The layout engine behind every text view: the view's text as a list of paragraphs, each parsed for the
// inline mark-up ([B], [I], [C1], [C2], [SUP] with their closing tags, [BR] and [IMG=set#image:colour]),
// laid out in the five styles of a font object (bold, bold-italic, italic, regular, superscript) and broken
// into lines (word wrapping at spaces, a word longer than a line broken inside it, forced breaks, centre,
// left, right or justified lines), then stacked vertically with a line-height modifier, paragraph spacing
// and an optional vertical centring. The result is a plain model of paragraphs, lines and positioned glyph
// records that the text view paints and that caret, selection and hit testing work on. Lengths are device
// pixels: unscaled values times the visual scale the owner hands in (setVisualScale, the window's visual
// scale).
//
// Life cycle: made empty by its owning view (no paragraphs, no fonts, centre and top alignment, no active
// paragraph); setters only mark what is stale (the metrics, the vertical layout, the paragraphs to re-wrap)
// and updateLayout brings the model up to date: a metrics change or a new visual scale re-wraps every
// paragraph, a text change only the paragraphs it touched. A long list (more stale paragraphs than
// kEagerParagraphs) lays out only the rows its owner shows (setShownRange); the others wait behind one-line
// stand-ins until they are shown. Destroyed with its owner, freeing every record.
// Threads: the user interface's thread only. Failure: setFontObject without a font object returns an error
// record; everything else is silent (out-of-range indices do nothing, lookups give an empty paragraph).
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CString.h"
#include "CStringList.h"

#include <bit>
#include <cstdint>

namespace zek
{

class CFont;
class CFontObject;
class CImage;
class CViewArea;

// What the wrapper's editing asks of its owner: repainting a rectangle of its text (the owner's highlight
// regions brought up to date first) or all of it, and the clipboard's text. Implemented by CTextView.
class CTextWrapperOwner
{
public:
    virtual ~CTextWrapperOwner() = default;
    // A rectangle in the owner's coordinates (x, y, width, height).
    virtual void invalidateTextRect(double x, double y, double width, double height) noexcept = 0;
    virtual void invalidateAllText() noexcept = 0;
    // At most maxChars characters of the clipboard's text (the reading stops there).
    virtual void readClipboard(CString& out, int32_t maxChars) noexcept = 0;
    virtual void writeClipboard(const CString& text) noexcept = 0;
};

class CTextWrapper
{
public:
    // Line alignments (textAlignment).
    enum Alignment : uint32_t
    {
        kCentre = 0,
        kLeft = 1,
        kRight = 2,
        kJustify = 3,
    };
    // The paragraph text that stands for a separator in lists, drawn as a horizontal rule.
    static constexpr const char* kSeparatorText = "[IMG=is.button#HR:Action]";
    // The prefix of a list item shown disabled.
    static constexpr const char* kNotAvailablePrefix = "[N/A]";

    // The colour names a paragraph's elements can point at (Char::colorIndex); a coloured inline image beyond
    // them takes the text colour.
    static constexpr int32_t kMaxColorNames = 0x7FFF;

    // One laid-out character or inline image of a line, as its readers see it (the wrapper keeps it packed:
    // Element and Run).
    struct Char
    {
        // The font glyph, or the inline image.
        const CImage* image = nullptr;
        // Horizontal advance in pixels: a whole number (a glyph's rounded advance, an image's truncated
        // width), held exactly.
        float width = 0.0F;
        // Vertical offset of the image from the line's top.
        float shiftY = 0.0F;
        // Index of the character in the laid-out text (active prefix included).
        uint32_t textIndex = 0;
        // Index into the paragraph's colour names, -1 for none.
        int16_t colorIndex = -1;
        // 0 the text colour, 1 text colour 1 ([C1]), 2 text colour 2 ([C2], wins over [C1]).
        uint8_t colorMode : 2 = 0;
        bool usesTextColor : 1 = true;
        bool isGlyph : 1 = true;
        // The inline image is the horizontal rule (set "is.button", image "HR").
        bool isRule : 1 = false;
        bool isSpace : 1 = false;
    };

    // A laid-out element as a paragraph keeps it (8 bytes: one is written for every character): the advance,
    // and the text index with the space flag in its top bit (a text index is below 2^31). What the elements
    // of a run share is kept once in the run; a glyph's image is its font's for the character at the index.
    struct Element
    {
        static constexpr uint32_t kSpaceBit = 0x80000000U;
        float width;
        uint32_t indexAndSpace;
    };
    // What consecutive elements of a paragraph share, from the element first on to the next run's first:
    // the font of their glyphs (a CFont) or their inline image (a CImage), and the vertical offset's bits,
    // the colour index, the colour mode and the glyph, rule and text-colour flags packed in one word
    // (packRun).
    struct Run
    {
        const void* source;
        uint64_t shared;
        int32_t first;
    };
    // The flags of a run's shared word (Char's usesTextColor, isGlyph and isRule).
    static constexpr uint64_t kRunUsesTextColor = uint64_t(1) << 50;
    static constexpr uint64_t kRunIsGlyph = uint64_t(1) << 51;
    static constexpr uint64_t kRunIsRule = uint64_t(1) << 52;
    // The shared word of a run: the offset's bits, then the colour index, the colour mode and the flags.
    static uint64_t packRun(float shiftY, int32_t colorIndex, uint32_t colorMode, bool usesTextColor,
                            bool isGlyph, bool isRule) noexcept
    {
        return uint64_t(std::bit_cast<uint32_t>(shiftY)) | (uint64_t(uint16_t(colorIndex)) << 32) |
               (uint64_t(colorMode & 3) << 48) | (usesTextColor ? kRunUsesTextColor : 0) |
               (isGlyph ? kRunIsGlyph : 0) | (isRule ? kRunIsRule : 0);
    }

    struct Paragraph;
    // The elements of one line: a range of its paragraph's elements, read as Char values.
    class Chars
    {
    public:
        int32_t count() const noexcept { return m_count; }
        bool isEmpty() const noexcept { return m_count == 0; }
        // Element i of the line (0 <= i < count).
        Char operator[](int32_t i) const noexcept;
        // Walks the elements in order, following the runs.
        class Iterator
        {
        public:
            Char operator*() const noexcept;
            Iterator& operator++() noexcept;
            bool operator!=(const Iterator& other) const noexcept { return m_at != other.m_at; }

        private:
            friend class Chars;
            const Paragraph* m_paragraph = nullptr;
            int32_t m_at = 0;
            int32_t m_run = 0;
        };
        Iterator begin() const noexcept;
        Iterator end() const noexcept;

    private:
        friend class CTextWrapper;
        // The paragraph whose elements m_first.. the line holds.
        const Paragraph* m_paragraph = nullptr;
        int32_t m_first = 0;
        int32_t m_count = 0;
    };

    // One line of a paragraph; the lines of the whole text are linked through prev and next.
    struct Line
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* p) noexcept { poolFree(p); }

        // Its elements: a range of its paragraph's (empty until the line is laid out).
        Chars chars;
        // Final height (vertical pass).
        double height = 0.0;
        // Height found while wrapping: the font's line, a taller inline image, or 0 for the separator.
        double naturalHeight = 0.0;
        Line* next = nullptr;
        uint32_t firstCharIndex = 0;
        uint32_t paragraphIndex = 0;
        Line* prev = nullptr;
        // Left edge of the content and top of the line.
        double x = 0.0;
        double y = 0.0;
        // Added to every glyph's y (under a tall inline image).
        double contentShiftY = 0.0;
        double width = 0.0;
        // Extra advance after every space (justified wrapped lines).
        double justifyGap = 0.0;
    };

    // One paragraph with its lines.
    struct Paragraph
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* p) noexcept { poolFree(p); }
        Paragraph() noexcept = default;
        // Frees the lines.
        ~Paragraph();
        Paragraph(const Paragraph&) = delete;
        Paragraph& operator=(const Paragraph&) = delete;
        void freeLines() noexcept;

        // Colour names of the paragraph's coloured inline images (Char::colorIndex points here).
        CStringList colorNames;
        // The text laid out when it is not text itself (masked, with the active prefix, or text as it was
        // before a change that waits for the next wrap), else empty.
        CString laidOutText;
        // The laid-out elements of all lines in order (a space a line was broken at may stay between two
        // lines' ranges) and their runs, rewritten in place by every wrap.
        CArray<Element, 1> elements;
        CArray<Run, 1> runs;
        double height = 0.0;
        // The text began with "[N/A]".
        bool isDisabled = false;
        // Not laid out yet: one empty line of the font's height stands in for it (see updateLayout).
        bool isPending = false;
        CArray<Line*> lines;
        double startY = 0.0;
        // The shown text: the source without a leading "[N/A]", cut to the maximum paragraph length.
        CString text;
        // The text exactly as last set.
        CString sourceText;
    };

    CTextWrapper() noexcept = default;
    // Frees every paragraph and the undo history.
    ~CTextWrapper();
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;

    // --- paragraphs (callers pass valid indices to set, insert and remove)
    // Appends a paragraph with that text; its index, or -1 when memory is short.
    int32_t addParagraph(const CString& text) noexcept;
    // Inserts a paragraph at index (0..count) with that text.
    void insertParagraph(int32_t index, const CString& text) noexcept;
    // Sets the source and shown text ("[N/A]" prefix: disabled, prefix dropped; cut to the maximum length)
    // and marks the paragraph for re-wrapping.
    void setParagraphText(int32_t index, const CString& text) noexcept;
    // False for an index out of range or a text equal to the shown one; else setParagraphText and true.
    bool setParagraphTextIfChanged(int32_t index, const CString& text) noexcept;
    void removeParagraph(int32_t index) noexcept;
    // Removes the paragraphs from first on, the last first, in time proportional to their number; the
    // paragraphs before first keep their layout.
    void removeParagraphsFrom(int32_t first) noexcept;
    // Frees every paragraph (the last first); metrics and layout become stale.
    void clear() noexcept;
    int32_t paragraphCount() const noexcept { return m_paragraphs.count(); }
    // Paragraph i, or an empty paragraph for an index out of range.
    const Paragraph& paragraph(int32_t i) const noexcept;
    // Shows the prefix before that paragraph (-1: none); both paragraphs re-wrap and the owner's area (when
    // set) is entered as changed in its layout graph.
    void setActiveParagraph(int32_t index) noexcept;
    int32_t activeParagraph() const noexcept { return m_activeParagraph; }

    // --- settings
    // The five fonts of the object's styles (a missing style takes the regular font); a style other than the
    // regular one is decoded when a text first shows it. No object: the error "Font object is empty." and
    // nothing changes.
    [[nodiscard]] CErrorRecord* setFontObject(const CFontObject* fontObject) noexcept;
    // The font of a style (CFontObject::Style), or null.
    const CFont* font(int32_t style) const noexcept;
    void setTextWrapped(bool wrapped) noexcept;
    // CTextWrapper::Alignment.
    void setTextAlignment(uint32_t alignment) noexcept;
    // True: the text starts at the top; false: the text block is centred vertically.
    void setTextAlignmentV(bool top) noexcept;
    void setAvailableWidth(double width) noexcept;
    void setAvailableHeight(double height) noexcept;
    // Extra line height in unscaled pixels, half above, half below.
    void setLineHeightModifier(double modifier) noexcept;
    // Gap between paragraphs in unscaled pixels.
    void setParagraphSpacing(double spacing) noexcept;
    // The window's visual scale; a value that is not a positive finite number is ignored.
    void setVisualScale(double scale) noexcept;
    double visualScale() const noexcept { return m_visualScale; }
    // The owner's content insets (left and right shape the lines; the other two are kept).
    void setInsets(double left, double top, double right, double bottom) noexcept;
    void setMaxParagraphLength(int32_t length) noexcept { m_maxParagraphLength = length; }
    void setPassword(bool password) noexcept { m_isPassword = password; }
    void setAllowNoParagraphs(bool allow) noexcept { m_allowNoParagraphs = allow; }
    void setActiveParagraphPrefix(const CString& prefix) noexcept { m_activeParagraphPrefix = prefix; }
    // The owner's layout area, entered as changed when the active paragraph changes (may be null).
    void setOwnerArea(CViewArea* area) noexcept { m_ownerArea = area; }
    void invalidateMetrics() noexcept { m_metricsDirty = true; }

    // --- caret, selection and editing
    // A caret or selection end: the top of its line (-1000: on no line; -1: never placed), the index of the
    // character it stands before, its x and the x kept for vertical moves.
    struct TextPosition
    {
        double lineY = -1.0;
        uint32_t charIndex = 0;
        double x = 0.0;
        double preferredX = 0.0;
    };
    // A rectangle of the selection (x, y, width, height).
    struct Rect
    {
        double x = 0.0;
        double y = 0.0;
        double w = 0.0;
        double h = 0.0;
    };
    // One state of the undo history: the caret, the number of its line from the first (-1: none), every text.
    struct UndoRecord
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* p) noexcept { poolFree(p); }
        TextPosition caret;
        int32_t lineNumber = -1;
        CStringList texts;
    };
    // Private key codes of the editing keys and command shortcuts.
    enum Key : int32_t
    {
        kKeyEscape = 0xE001,
        kKeyDelete = 0xE003,
        kKeyBackspace = 0xE004,
        kKeyTab = 0xE005,
        kKeyReturn = 0xE006,
        kKeyHome = 0xE007,
        kKeyEnd = 0xE008,
        kKeyPageUp = 0xE009,
        kKeyPageDown = 0xE00A,
        kKeyLeft = 0xE00B,
        kKeyRight = 0xE00C,
        kKeyUp = 0xE00D,
        kKeyDown = 0xE00E,
        kKeySelectAll = 0xE014,
        kKeyCut = 0xE015,
        kKeyCopy = 0xE016,
        kKeyPaste = 0xE017,
        kKeyUndo = 0xE018,
        kKeyRedo = 0xE019,
    };
    // Characters a field holds: 1 .. 0xDFFF.
    static constexpr int32_t kMaxCharCode = 0xDFFF;
    // The most characters a paste reads into a field without a maximum paragraph length.
    static constexpr int32_t kMaxPasteChars = 65536;

    // The owner told about repaints and asked for the clipboard (may be null: nothing is told, the
    // clipboard is empty).
    void setOwner(CTextWrapperOwner* owner) noexcept { m_owner = owner; }
    // The line holding y (any y above the end of a single line); separator paragraphs' lines only when kept.
    const Line* findLineAtY(double y, bool keepSeparators) noexcept;
    // The caret's, the selection anchor's and the selection end's paragraph (-1: on no line) and character,
    // read from the lines as they stand (nothing laid out first).
    struct PlacedPositions
    {
        int32_t paragraph[3] = {-1, -1, -1};
        int32_t index[3] = {0, 0, 0};
    };
    PlacedPositions notePositions() const noexcept;
    // Each noted position placed at its character in the layout as it is now (laid out first), and the
    // selection's rectangles anew: a focused edit box keeps its caret and band on its characters when a
    // new size, scale or inset lays it out again (its first layout among them).
    void placePositionsAgain(const PlacedPositions& placed) noexcept;
    // An unwrapped left-aligned text being edited, wider than its room, scrolls sideways so that the caret
    // stays inside it (its end stays at the room's right edge while the text overflows); not being edited
    // or without a caret it goes back to its start. Lines, caret and selection move together and the owner
    // repaints the whole text. Any other text stays put.
    void scrollCaretIntoView(bool editing) noexcept;
    // How far the text is scrolled to the left (pixels).
    double scrollX() const noexcept { return m_scrollX; }
    // Hit test along a line: the position before the character under x (none: only lineY, -1000).
    void placeOnLineAtX(const Line* line, TextPosition& pos, bool invalidate, bool setPreferred,
                        double x) noexcept;
    // Puts a position before the character index of a paragraph (snapDown: on the character before it).
    void placeAtIndex(int32_t paragraph, int32_t index, TextPosition& pos, bool invalidate, bool setPreferred,
                      bool snapDown) noexcept;
    // Moves an index past a paragraph's end into the next or previous paragraph (each end one character).
    void normalizeIndex(int32_t& paragraph, int32_t& index) noexcept;
    // The paragraph of a position's line, -1 when it lies on no line.
    int32_t paragraphAt(const TextPosition& pos) noexcept;
    static bool isSamePosition(const TextPosition& a, const TextPosition& b) noexcept;
    void collapseSelection(bool invalidateOld) noexcept;
    void extendSelection(const TextPosition& pos) noexcept;
    void updateSelectionRects() noexcept;
    void selectAll(bool moveCaret) noexcept;
    void focus(bool selectAll, bool keepOnFirstClick) noexcept;
    void blur() noexcept;
    void blinkCaret() noexcept;
    void refreshCaret() noexcept;
    // Pointer tracking: the hovered paragraph and, while dragging, the selection's end.
    void mouseMove(bool dragging, double x, double y) noexcept;
    // Places the caret at the pointer (a double click selects everything).
    void mousePress(bool doubleClick, double x, double y) noexcept;
    void selectParagraphAtY(double y) noexcept;
    bool isDisabledAtY(double y) noexcept;
    // The key dispatcher: characters and the private key codes; leave asks the owner to give up the focus.
    void handleKey(int32_t code, bool ctrl, bool shift, bool& leave) noexcept;
    void insertChar(int32_t code, bool advance) noexcept;
    void insertText(const CString& text, bool advance) noexcept;
    void splitParagraph() noexcept;
    void deleteRange(int32_t p1, int32_t i1, int32_t p2, int32_t i2, int32_t& p, int32_t& i) noexcept;
    void deleteChars(const TextPosition& pos, int32_t n) noexcept;
    void deleteSelection(bool pushUndo) noexcept;
    // Signed distance to the next word boundary (direction +1 or -1).
    int32_t wordDistance(const TextPosition& pos, int32_t direction) noexcept;
    void pushUndoState() noexcept;
    void restoreUndoState() noexcept;
    // Back one record; at the newest record the present state is recorded first, so a redo brings it back.
    void undo() noexcept;
    void redo() noexcept;
    // The selected text to the clipboard; nothing for an empty selection or a password text.
    void copySelection() noexcept;
    // The clipboard's text inserted at the caret (filtered, empty pieces dropped, pieces as paragraphs).
    void pasteClipboard() noexcept;
    bool isCharAccepted(int32_t code) const noexcept;

    const TextPosition& caret() const noexcept { return m_caret; }
    const TextPosition& selectionAnchor() const noexcept { return m_selectionAnchor; }
    const TextPosition& selectionEnd() const noexcept { return m_selectionEnd; }
    const Rect* selectionRects() const noexcept { return m_selectionRects; }
    bool caretVisible() const noexcept { return m_caretVisible != 0; }
    bool isCancelled() const noexcept { return m_isCancelled != 0; }
    // The caret's rectangle (x, y, 2, line height); false when it lies on no line.
    bool caretRect(Rect& out) noexcept;

    // --- the owner's list state: the paragraph under the pointer and the selected one (-1: none)
    void setParagraphHoverable(bool on) noexcept { m_isParagraphHoverable = on; }
    void setParagraphSelectable(bool on) noexcept { m_isParagraphSelectable = on; }
    void setReadOnly(bool on) noexcept { m_isReadOnly = on; }
    bool isReadOnly() const noexcept { return m_isReadOnly; }
    uint32_t textAlignment() const noexcept { return m_textAlignment; }
    bool isTopAligned() const noexcept { return m_isTopAligned; }
    double lineHeightModifier() const noexcept { return m_lineHeightModifier; }
    bool allowsNoParagraphs() const noexcept { return m_allowNoParagraphs; }
    // The characters typing and pasting accept (empty: every character).
    void setAcceptChars(const CString& chars) noexcept;
    int32_t selectedParagraph() const noexcept { return m_selectedParagraph; }
    // A disabled target keeps the current selection (-1 when that one is disabled too); any other index,
    // -1 or out of range included, is the target. True when paragraphs are selectable and it changed.
    bool setSelectedParagraph(int32_t index) noexcept;
    int32_t hoverParagraph() const noexcept { return m_hoverParagraph; }
    void setHoverParagraph(int32_t index) noexcept { m_hoverParagraph = index; }

    // --- layout
    // Paragraphs stale at once beyond which a layout lays out only the rows shown (a long list).
    static constexpr int32_t kEagerParagraphs = 1000;
    // Brings the model up to date: re-wraps what is stale, then the vertical pass. With more than
    // kEagerParagraphs stale paragraphs, those outside the shown range wait (isPending): each holds one empty
    // line of the font's height, so that positions, the text's height and hit tests cover the whole text,
    // and is laid out once the shown range reaches it. Pending paragraphs count in no line's width.
    void updateLayout() noexcept;
    // The rows the owner shows: lines whose keys (lineIndex) lie in top..bottom are laid out by every
    // layout. Starts empty (0..0).
    void setShownRange(double top, double bottom) noexcept;
    // Lays a pending paragraph out now, then the vertical pass (an index out of range or a paragraph laid
    // out does nothing).
    void layOutParagraph(int32_t index) noexcept;
    // Paragraphs waiting to be laid out.
    int32_t pendingCount() const noexcept { return m_pendingCount; }
    // Lays one paragraph out into lines; an index out of range does nothing.
    void wrapParagraph(int32_t index) noexcept;
    // updateLayout, then the widest line's width and the text's height.
    void getSize(double& width, double& height) noexcept;
    // Appends the layout report (metrics, sizes, every paragraph's, line's and element's position), one
    // entry a string; nothing without a regular font.
    void dumpLayout(CStringList& out) noexcept;

    // A line of the line index: its unshifted top y.
    struct LineKey
    {
        double y = 0.0;
        Line* line = nullptr;
    };

    // --- the model after updateLayout
    double textWidth() const noexcept { return m_textWidth; }
    double textHeight() const noexcept { return m_textHeight; }
    double fontAscent() const noexcept { return m_fontAscent; }
    double fontDescent() const noexcept { return m_fontDescent; }
    // Every line by its unshifted top y, ascending (of lines with the same y only the last).
    const CArray<LineKey>& lineIndex() const noexcept { return m_lineIndex; }
    // The line index's last entry whose key is at most y (0 when every key is above y).
    int32_t lineIndexAt(double y) const noexcept;
    // Paragraph wraps run so far (the cost of re-layouts, for measurements).
    int64_t wrapCount() const noexcept { return m_wrapCount; }
    // Paragraphs given a text (added, inserted or set again) since the wrapper was made: the rows an update
    // of the text made.
    int64_t paragraphTextCount() const noexcept { return m_paragraphTextCount; }
    // Vertical passes run so far (each walks every line; for measurements).
    int64_t verticalPassCount() const noexcept { return m_verticalPassCount; }

private:
    struct WrapState;
    // A glyph of a style at the visual scale: the image (null: none) and its advance rounded down and
    // rounded half away from zero, as integers and as the bits of their floats; a negative advance marks an
    // entry not looked up yet.
    struct CachedGlyph
    {
        const CImage* image = nullptr;
        int32_t floorWidth = -1;
        int32_t roundWidth = -1;
        uint32_t floorBits = 0;
        uint32_t roundBits = 0;
    };
    // What a run of plain characters does with a byte of an 8-bit text (GlyphCache::kinds).
    enum RunKind : uint8_t
    {
        // Left to the general path: a code not looked up yet, beyond the cache, a control character, "[", a
        // character without a glyph, with a negative advance or one of 2^24 pixels or more.
        kRunGeneral = 0,
        kRunGlyph = 1,
        kRunSpace = 2,
    };
    // The glyphs of one style's character codes below kCachedCodes, for one font and scale, with the run
    // kind of every byte; used is the clock of its last use.
    struct GlyphCache
    {
        const CFont* font = nullptr;
        double scale = 0.0;
        uint64_t used = 0;
        CArray<CachedGlyph> entries;
        uint8_t kinds[256] = {};
    };
    static constexpr int32_t kCachedCodes = 128;
    // Scales whose glyphs each style keeps (switching between two scales measures nothing again).
    static constexpr int32_t kCachedScales = 2;
    // The glyph of a character in a style with its two advances, through the paragraph's glyph caches; null
    // when it has none.
    const CImage* glyph(WrapState& state, int32_t style, char32 c, double& floorWidth,
                        double& roundWidth) noexcept;
    // The cache of a style's font at the visual scale (the least recently used one emptied for it when none
    // matches); null when memory is short.
    GlyphCache* glyphCache(int32_t style) noexcept;
    // The font of a style for wrapping, taken from the font object the first time a text of the style needs
    // it (decoding it then), so that styles no text uses cost nothing.
    const CFont* styleFont(int32_t style) noexcept;
    // The metrics of the regular font at the visual scale.
    void readMetrics() noexcept;
    void renumberLinesFrom(int32_t first) noexcept;
    void markDirty(int32_t index) noexcept;
    void verticalPass() noexcept;
    // Enters a line in the line index under y (a line with the same key is replaced).
    void indexLine(double y, Line* line) noexcept;
    // The laid-out text of a paragraph: masked, with the active prefix.
    CString laidOutText(int32_t index) const noexcept;
    // A spare line emptied, else a new one; null when memory is short.
    Line* takeLine() noexcept;
    // Frees spare lines beyond keep.
    void trimSpareLines(int32_t keep) noexcept;
    // Ends the line being built with the paragraph's elements up to end; the next line's begin at nextFirst.
    // False when memory is short.
    bool endLine(Paragraph& paragraph, int32_t index, WrapState& state, bool wrapped, int32_t end,
                 int32_t nextFirst) noexcept;
    // The one line of an empty paragraph: the font's height, placed by the alignment.
    void layEmptyParagraph(Paragraph& paragraph, int32_t index) noexcept;
    // Gives a paragraph back its lines and elements and makes it pending, with one empty line.
    void layPlaceholder(int32_t index) noexcept;
    // Drops what the paragraph's last layout made: its lines (back to the spares), colours, elements, runs.
    void clearParagraphLayout(Paragraph& paragraph) noexcept;
    // Lays out the pending paragraphs whose lines lie in the shown range, with a vertical pass after each
    // round (heights laid out may differ from the placeholders', moving the range's rows).
    void layOutShown() noexcept;
    // Lays out the pending paragraph whose stand-in is that entry of the line index; when it makes one line
    // of the stand-in's height the line takes its place and the index entry, and true is returned (no
    // vertical pass needed), else false.
    bool wrapInPlace(int32_t entry) noexcept;

    void invalidateRect(double x, double y, double w, double h) noexcept;
    void invalidateCaretAt(const TextPosition& pos) noexcept;
    void invalidateParagraph(int32_t index) noexcept;
    void invalidateSelection() noexcept;
    // The caret's paragraph and index (-1 when on no line).
    bool caretParagraph(int32_t& paragraph, int32_t& index) noexcept;
    void orderPositions(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2) noexcept;
    const Line* moveByLines(const Line* line, int32_t n) const noexcept;
    const Line* firstLine() const noexcept;
    const Line* lastLine() const noexcept;
    void moveVertically(int32_t lines) noexcept;

    CTextWrapperOwner* m_owner = nullptr;
    TextPosition m_caret;
    uint8_t m_caretVisible = 0;
    uint8_t m_caretBlinkSkip = 0;
    CArray<UndoRecord*> m_undoRecords;
    int32_t m_undoIndex = -1;
    uint8_t m_isCancelled = 0;
    uint8_t m_selectAllOnFirstClick = 0;
    Rect m_selectionRects[3];
    TextPosition m_selectionAnchor;
    TextPosition m_selectionEnd;
    double m_insetLeft = 0.0;
    // The sideways scroll of an unwrapped left-aligned text (scrollCaretIntoView), taken off every line's x.
    double m_scrollX = 0.0;
    bool m_isParagraphHoverable = false;
    bool m_isParagraphSelectable = false;
    bool m_isReadOnly = false;
    CString m_acceptChars;
    int32_t m_selectedParagraph = -1;
    int32_t m_hoverParagraph = -1;
    double m_insetRight = 0.0;
    double m_insetTop = 0.0;
    double m_insetBottom = 0.0;
    CArray<LineKey> m_lineIndex;
    int32_t m_maxParagraphLength = 0;
    CViewArea* m_ownerArea = nullptr;
    int32_t m_activeParagraph = -1;
    CString m_activeParagraphPrefix;
    double m_availableHeight = 0.0;
    Paragraph m_nullParagraph;
    // The regular font from setFontObject on; another style's once styleFont took it (null until then).
    const CFont* m_fonts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    const CFontObject* m_fontObject = nullptr;
    bool m_layoutDirty = true;
    bool m_allowNoParagraphs = false;
    bool m_isPassword = false;
    bool m_isTextWrapped = false;
    double m_lastVisualScale = 0.0;
    double m_visualScale = 1.0;
    double m_lineHeightModifier = 0.0;
    double m_fontAscent = 0.0;
    double m_fontDescent = 0.0;
    double m_fontHeight = 0.0;
    bool m_metricsDirty = true;
    double m_paragraphSpacing = 0.0;
    CArray<Paragraph*> m_paragraphs;
    uint32_t m_textAlignment = kCentre;
    bool m_isTopAligned = true;
    double m_textHeight = 0.0;
    double m_textWidth = 0.0;
    CArray<int32_t> m_dirtyParagraphs;
    double m_availableWidth = 0.0;
    int64_t m_wrapCount = 0;
    int64_t m_paragraphTextCount = 0;
    int64_t m_verticalPassCount = 0;
    GlyphCache m_glyphCache[5][kCachedScales];
    uint64_t m_glyphCacheClock = 0;
    // Lines taken off re-wrapped paragraphs, given out again (with their element room) by takeLine.
    CArray<Line*> m_spareLines;
    int32_t m_pendingCount = 0;
    double m_shownTop = 0.0;
    double m_shownBottom = 0.0;
};

} // namespace zek
