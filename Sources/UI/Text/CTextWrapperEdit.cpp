// The wrapper's editing state and operations: the caret and the selection placed by pointer or by index,
// moved by keys and turned into rectangles, the edits (characters, texts, paragraph splits and joins,
// deletions), the undo history and the clipboard. Each paragraph end counts as one character.
#include "CTextWrapper.h"

#include <algorithm>

namespace zek
{

namespace
{
// The lineY of a position that lies on no line. A never placed position has the lineY of a default
// TextPosition instead, so code that needs a placed position tests for both.
constexpr double kNoLine = -1000.0;
constexpr char32 kNewline = 10;
constexpr char32 kReturn = 13;
constexpr char32 kSpace = 32;
} // namespace

// Rebuilds the filter from scratch, keeping one copy of each code in range. An empty filter means
// no filtering, so passing an empty string lifts the restriction.
void CTextWrapper::setAcceptChars(const CString& chars) noexcept
{
    m_acceptChars = CString();
    for (int i = 0; i < chars.length(); ++i)
    {
        const char32 c = chars.charAt(i);
        if (c >= 1 && c <= char32(kMaxCharCode) && m_acceptChars.findChar(c) < 0)
            m_acceptChars.appendCodePoint(c);
    }
}

// The range test comes first, so a code outside 1 to kMaxCharCode is refused whether or not a
// filter is set.
bool CTextWrapper::isCharAccepted(int32_t code) const noexcept
{
    if (code < 1 || code > kMaxCharCode)
        return false;
    return m_acceptChars.isEmpty() || m_acceptChars.findChar(char32(code)) >= 0;
}

// --- repaints

void CTextWrapper::invalidateRect(double x, double y, double w, double h) noexcept
{
    // Without an owner there is nobody to repaint, so the request is dropped; the editing state
    // changes all the same.
    if (m_owner)
        m_owner->invalidateTextRect(x, y, w, h);
}

bool CTextWrapper::caretRect(Rect& out) noexcept
{
    const Line* line = findLineAtY(m_caret.lineY, true);
    if (!line || m_caret.lineY == kNoLine)
        return false;
    out = Rect{m_caret.x, line->y, 2.0, line->height};
    return true;
}

// Repaints the strip a caret at pos covers. Moving the caret takes two calls, one with the old
// position and one with the new, or the old caret stays on screen.
void CTextWrapper::invalidateCaretAt(const TextPosition& pos) noexcept
{
    if (pos.lineY == kNoLine)
        return;
    if (const Line* line = findLineAtY(pos.lineY, true))
        invalidateRect(pos.x, line->y, 2.0, line->height);
}

void CTextWrapper::invalidateParagraph(int32_t index) noexcept
{
    const Paragraph& p = paragraph(index);
    // The band reaches 4 pixels past the room on each side and one below, so marks drawn slightly
    // outside the text are repainted too.
    invalidateRect(-4.0, p.startY, m_availableWidth + 8.0, p.height + 1.0);
}

// Works on the rectangles stored last, not on the positions. A change of selection is therefore
// framed by two calls: before updateSelectionRects for the area given up, after it for the new
// one.
void CTextWrapper::invalidateSelection() noexcept
{
    for (const Rect& r : m_selectionRects)
        invalidateRect(r.x, r.y, r.w, r.h);
}

// --- lines and positions

const CTextWrapper::Line* CTextWrapper::findLineAtY(double y, bool keepSeparators) noexcept
{
    // Every lookup brings the layout up to date first, so callers may ask right after an edit.
    updateLayout();
    if (m_lineIndex.count() == 1)
    {
        // A lone line also takes any y above it, negative ones included; only a y at or below its
        // bottom misses. The separator test is not applied here.
        const Line* only = m_lineIndex[0].line;
        return y < only->y + only->height ? only : nullptr;
    }
    if (y < 0.0 || m_lineIndex.isEmpty())
        return nullptr;
    // The candidate is chosen by the tops before centring; it holds y from there (its paragraph's band starts
    // there: the row's first pixel line finds the row) down to its centred bottom, unless centring moved it
    // by a line or more.
    const LineKey& key = m_lineIndex[lineIndexAt(y)];
    const Line* candidate = key.line;
    const double top =
        candidate->y - key.y < candidate->height ? std::min(key.y, candidate->y) : candidate->y;
    if (!(top <= y && y < candidate->y + candidate->height))
        return nullptr;
    // Pointer lookups pass false so that a separator row counts as no line, while lookups from a
    // stored position pass true to find whatever row it is on.
    if (!keepSeparators && paragraph(int32_t(candidate->paragraphIndex)).text.equalsChars(kSeparatorText))
        return nullptr;
    return candidate;
}

// A position stores no paragraph, only the top of its line, so the paragraph is found again
// through that y. The answer is -1 when no line is there.
int32_t CTextWrapper::paragraphAt(const TextPosition& pos) noexcept
{
    if (pos.lineY == kNoLine)
        return -1;
    const Line* line = findLineAtY(pos.lineY, true);
    return line ? int32_t(line->paragraphIndex) : -1;
}

// Gives the caret as paragraph and character index, the form the edits work in. On false, p is -1
// and the caller must not edit.
bool CTextWrapper::caretParagraph(int32_t& p, int32_t& i) noexcept
{
    p = paragraphAt(m_caret);
    i = int32_t(m_caret.charIndex);
    return p >= 0;
}

bool CTextWrapper::isSamePosition(const TextPosition& a, const TextPosition& b) noexcept
{
    // Exact comparison works because positions on a line copy its y. The same index at the end of
    // one wrapped line and at the start of the next differs by lineY; preferredX plays no part.
    return a.lineY == b.lineY && a.charIndex == b.charIndex && a.x == b.x;
}

// Puts pos at the character boundary nearest to x on the line, as a click does. With no line, pos
// gets kNoLine but keeps its old index and x. setPreferred also makes the result the column that
// later vertical moves aim for.
void CTextWrapper::placeOnLineAtX(const Line* line, TextPosition& pos, bool invalidate, bool setPreferred,
                                  double x) noexcept
{
    if (invalidate)
        invalidateCaretAt(pos);
    // A row of a long list not laid out yet is laid out first: its characters are where the position goes.
    if (line && paragraph(int32_t(line->paragraphIndex)).isPending)
    {
        const int32_t p = int32_t(line->paragraphIndex);
        layOutParagraph(p);
        line = paragraph(p).lines.isEmpty() ? nullptr : paragraph(p).lines[0];
    }
    if (line)
    {
        pos.lineY = line->y;
        double x0 = line->x;
        int32_t n = line->chars.count();
        int32_t counted = 0;
        for (; counted < n; ++counted)
        {
            const Char& c = line->chars[counted];
            // The left half of a character puts the position before it, the right half after it.
            // With 10 wide characters from x 0, a click at 4 stops at once (5 > 4) and gives x 0;
            // a click at 7 passes the middle, then stops at x 10, after the first character.
            if (x0 + c.width * 0.5 > x)
                break;
            x0 += c.width;
            if (x0 > x)
            {
                ++counted;
                break;
            }
            // Justified lines are stretched at their spaces, so the gap must be added here, as
            // placeAtIndex does, for pointer and index to agree on x.
            if (c.isSpace)
                x0 += line->justifyGap;
        }
        // An empty line has no character to take an index from, and past the last character the
        // index is one beyond that character's own.
        if (n == 0)
            pos.charIndex = line->firstCharIndex;
        else if (counted < n)
            pos.charIndex = line->chars[counted].textIndex;
        else
            pos.charIndex = line->chars[n - 1].textIndex + 1;
        // A scrolled text's characters left of the room lie at negative x.
        pos.x = m_scrollX > 0.0 ? x0 : std::max(0.0, x0);
    }
    else
        pos.lineY = kNoLine;
    // Vertical moves pass false here, so the column survives a pass through shorter lines.
    if (setPreferred)
        pos.preferredX = pos.x;
    if (invalidate)
        invalidateCaretAt(pos);
}

// Brings a paragraph and index pair into range, carrying an index that runs over either end into
// the neighbouring paragraph. Each paragraph is its length plus one long: with "ab" and "cd", (0,
// 3) becomes (1, 0) and (1, -1) becomes (0, 2). Beyond the whole text the result stops at its
// start or end.
void CTextWrapper::normalizeIndex(int32_t& p, int32_t& i) noexcept
{
    const int32_t count = paragraphCount();
    if (count == 0)
    {
        p = 0;
        i = 0;
        return;
    }
    p = std::clamp(p, 0, count - 1);
    for (;;)
    {
        if (i < 0)
        {
            if (p == 0)
            {
                i = 0;
                return;
            }
            --p;
            i += paragraph(p).text.length() + 1;
        }
        else if (i > paragraph(p).text.length())
        {
            if (p == count - 1)
            {
                i = paragraph(p).text.length();
                return;
            }
            i -= paragraph(p).text.length() + 1;
            ++p;
        }
        else
            return;
    }
}

// Turns a paragraph and character index into a position with line and x; the counterpart of
// placeOnLineAtX. The index may lie outside the paragraph, since it is normalized first, which is
// how a step of one crosses a paragraph end.
void CTextWrapper::placeAtIndex(int32_t p, int32_t index, TextPosition& pos, bool invalidate,
                                bool setPreferred, bool snapDown) noexcept
{
    updateLayout();
    if (invalidate)
        invalidateCaretAt(pos);
    normalizeIndex(p, index);
    // A paragraph of a long list may still be waiting for its layout; without lines there would be
    // nothing to place the position on.
    layOutParagraph(p);
    const Paragraph& para = paragraph(p);
    const Line* kept = nullptr;
    double keptX = 0.0;
    bool found = false;
    const int32_t lineCount = para.lines.count();
    for (int32_t l = 0; l < lineCount; ++l)
    {
        const Line* line = para.lines[l];
        // The line before this one had no character to take the index, so the position stays at
        // that line's end instead of slipping onto a line that starts later.
        if (int32_t(line->firstCharIndex) > index && kept)
            break;
        kept = line;
        // The line holding the index is the last one starting at or before it (snap-down would otherwise
        // settle on an earlier line's last character).
        if (l + 1 < lineCount && int32_t(para.lines[l + 1]->firstCharIndex) <= index)
            continue;
        double x = line->x;
        const int32_t n = line->chars.count();
        for (int32_t k = 0; k < n; ++k)
        {
            const Char& c = line->chars[k];
            // Laid out characters may skip text indices, and snapDown picks the side. With
            // characters at 0, 1 and 4 and index 2, the plain search settles on 4 and snap-down on
            // 1. A Left key stepping from 4 to 3 would otherwise bounce back to 4.
            const bool takes = snapDown ? (k + 1 == n || int32_t(line->chars[k + 1].textIndex) > index)
                                        : int32_t(c.textIndex) >= index;
            if (takes)
            {
                // The index is changed to that of the character found, so the stored charIndex
                // agrees with the x. When none is found the index stays and x is the line's end.
                index = int32_t(c.textIndex);
                found = true;
                break;
            }
            x += c.width + (c.isSpace ? line->justifyGap : 0.0);
        }
        keptX = x;
        if (found)
            break;
    }
    // A paragraph without lines still passes its index on, but the position counts as lying on no
    // line.
    if (!kept)
    {
        pos.lineY = kNoLine;
        pos.x = 0.0;
    }
    else
    {
        pos.lineY = kept->y;
        pos.x = keptX;
    }
    pos.charIndex = uint32_t(std::max(0, index));
    if (setPreferred)
        pos.preferredX = pos.x;
    if (invalidate)
        invalidateCaretAt(pos);
}

// Both ends are normalized before they are compared, since an index outside its paragraph may
// belong to another one and change the order.
void CTextWrapper::orderPositions(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2) noexcept
{
    normalizeIndex(p1, i1);
    normalizeIndex(p2, i2);
    if (p2 < p1 || (p2 == p1 && i2 < i1))
    {
        std::swap(p1, p2);
        std::swap(i1, i2);
    }
}

// Follows the links between lines and stops at the first or last one, so a move of -10 from the
// fourth line ends on the first. A null line stays null.
const CTextWrapper::Line* CTextWrapper::moveByLines(const Line* line, int32_t n) const noexcept
{
    while (line && n > 0 && line->next)
    {
        line = line->next;
        --n;
    }
    while (line && n < 0 && line->prev)
    {
        line = line->prev;
        ++n;
    }
    return line;
}

// Paragraphs not laid out may hold no lines, so the search goes on to the first that has one.
const CTextWrapper::Line* CTextWrapper::firstLine() const noexcept
{
    for (const Paragraph* p : m_paragraphs)
        if (!p->lines.isEmpty())
            return p->lines[0];
    return nullptr;
}

const CTextWrapper::Line* CTextWrapper::lastLine() const noexcept
{
    for (int32_t i = m_paragraphs.count() - 1; i >= 0; --i)
        if (!m_paragraphs[i]->lines.isEmpty())
            return m_paragraphs[i]->lines[m_paragraphs[i]->lines.count() - 1];
    return nullptr;
}

// --- sideways scrolling

void CTextWrapper::scrollCaretIntoView(bool editing) noexcept
{
    if (m_isTextWrapped || m_textAlignment != kLeft || (!editing && m_scrollX == 0.0))
        return;
    updateLayout();
    const double room = m_availableWidth - m_insetLeft - m_insetRight;
    const double caretWidth = 2.0 * m_visualScale;
    double target = 0.0;
    if (editing && m_caret.lineY != kNoLine && m_caret.lineY != TextPosition().lineY && room > caretWidth)
    {
        // The caret's x in the unscrolled text, from its start.
        const double at = m_caret.x + m_scrollX - m_insetLeft;
        target = m_scrollX;
        // The least shift that brings the caret in is taken, right edge first. With a room of 100,
        // a caret 2 wide and the caret at 150, target becomes 150 - 98 = 52.
        if (at - target > room - caretWidth)
            target = at - (room - caretWidth);
        if (at - target < 0.0)
            target = at;
        // Never scrolls further than the text's end plus the caret, so deleting at the end draws
        // the text back to the right instead of leaving a widening gap.
        target = std::clamp(target, 0.0, std::max(0.0, m_textWidth + caretWidth - room));
    }
    if (target == m_scrollX)
        return;
    const double moved = target - m_scrollX;
    m_scrollX = target;
    for (Paragraph* p : m_paragraphs)
        for (Line* line : p->lines)
            line->x -= moved;
    // These positions hold an x measured on the scrolled lines, and the preferred column must
    // follow too or the next vertical move would land off by the scroll.
    for (TextPosition* pos : {&m_caret, &m_selectionAnchor, &m_selectionEnd})
    {
        pos->x -= moved;
        pos->preferredX -= moved;
    }
    updateSelectionRects();
    if (m_owner)
        m_owner->invalidateAllText();
}

// --- selection

CTextWrapper::PlacedPositions CTextWrapper::notePositions() const noexcept
{
    PlacedPositions placed;
    const TextPosition* positions[3] = {&m_caret, &m_selectionAnchor, &m_selectionEnd};
    for (int32_t k = 0; k < 3; ++k)
    {
        placed.index[k] = int32_t(positions[k]->charIndex);
        if (positions[k]->lineY == kNoLine || positions[k]->lineY == TextPosition().lineY)
            continue;
        // A position holds its line's top exactly (a never placed one was left out above).
        for (int32_t p = 0; p < m_paragraphs.count() && placed.paragraph[k] < 0; ++p)
            for (const Line* line : m_paragraphs[p]->lines)
                if (line->y == positions[k]->lineY)
                {
                    placed.paragraph[k] = p;
                    break;
                }
    }
    return placed;
}

void CTextWrapper::placePositionsAgain(const PlacedPositions& placed) noexcept
{
    TextPosition* positions[3] = {&m_caret, &m_selectionAnchor, &m_selectionEnd};
    bool moved = false;
    for (int32_t k = 0; k < 3; ++k)
    {
        // A position that was on no line, or whose paragraph is gone, is left as it is.
        if (placed.paragraph[k] < 0 || placed.paragraph[k] >= paragraphCount())
            continue;
        TextPosition at = *positions[k];
        placeAtIndex(placed.paragraph[k], placed.index[k], at, false, false, false);
        // A new layout is no sideways move by the user, so the column aimed for by vertical moves
        // is kept.
        at.preferredX = positions[k]->preferredX;
        if (isSamePosition(at, *positions[k]))
            continue;
        if (k == 0)
            invalidateCaretAt(*positions[k]);
        *positions[k] = at;
        if (k == 0)
            invalidateCaretAt(*positions[k]);
        moved = true;
    }
    if (!moved)
        return;
    invalidateSelection();
    updateSelectionRects();
    invalidateSelection();
}

// Builds the selection from up to three rectangles: the rest of the first line, the full lines
// between, and the start of the last line. Those not needed stay empty, and so do all three for a
// read-only text or an empty selection.
void CTextWrapper::updateSelectionRects() noexcept
{
    for (Rect& r : m_selectionRects)
        r = Rect();
    const Line* la = findLineAtY(m_selectionAnchor.lineY, true);
    const Line* le = findLineAtY(m_selectionEnd.lineY, true);
    if (m_isReadOnly || !la || !le || m_selectionAnchor.lineY == kNoLine || m_selectionEnd.lineY == kNoLine ||
        isSamePosition(m_selectionAnchor, m_selectionEnd))
        return;
    const TextPosition* f = &m_selectionAnchor;
    const TextPosition* e = &m_selectionEnd;
    const Line* lf = la;
    const Line* ll = le;
    // The anchor is where selecting began and may lie after the end. The rectangles need text
    // order, so the local pointers are swapped while the members keep their roles.
    if (le->paragraphIndex < la->paragraphIndex ||
        (le->paragraphIndex == la->paragraphIndex && m_selectionEnd.charIndex < m_selectionAnchor.charIndex))
    {
        std::swap(f, e);
        std::swap(lf, ll);
    }
    if (lf == ll)
    {
        m_selectionRects[0] = Rect{f->x, lf->y, e->x - f->x + 1.0, lf->height};
        return;
    }
    // With 20 high lines and a room of 200, a selection from x 30 on the line at y 0 to x 50 on
    // the line at y 60 gives {30, 0, 170, 20}, then {0, 20, 200, 40} between, and {0, 60, 51, 20}.
    m_selectionRects[0] = Rect{f->x, lf->y, m_availableWidth - f->x, lf->height};
    m_selectionRects[2] = Rect{0.0, ll->y, e->x + 1.0, ll->height};
    const double middle = ll->y - (lf->y + lf->height);
    if (middle >= 0.0)
        m_selectionRects[1] = Rect{0.0, lf->y + lf->height, m_availableWidth, middle};
}

// Makes the selection empty at the caret, so the caret must be placed before the call. Passing
// false leaves the old highlight's area to the caller to repaint.
void CTextWrapper::collapseSelection(bool invalidateOld) noexcept
{
    if (invalidateOld)
        invalidateSelection();
    m_selectionAnchor = m_caret;
    m_selectionEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
}

// Moves only the end; the anchor stays, so dragging or shifted keys can grow, shrink or turn the
// selection around it.
void CTextWrapper::extendSelection(const TextPosition& pos) noexcept
{
    invalidateSelection();
    m_selectionEnd = pos;
    updateSelectionRects();
    invalidateSelection();
}

// Selects from the first paragraph's start to the last one's end. moveCaret first puts the caret
// at the end of the first line, by way of an x far to the right; the selection ends are set
// afterwards, as collapsing would undo them.
void CTextWrapper::selectAll(bool moveCaret) noexcept
{
    updateLayout();
    if (moveCaret)
    {
        TextPosition pos;
        pos.lineY = kNoLine;
        // The first line's top may lie a fraction of a pixel below 0.
        const Line* first = firstLine();
        placeOnLineAtX(findLineAtY(first ? std::max(0.0, first->y) : 0.0, false), pos, false, false, 9999.0);
        if (pos.lineY == kNoLine)
        {
            pos.charIndex = 0;
            pos.x = 0.0;
        }
        if (!isSamePosition(pos, m_caret))
        {
            invalidateCaretAt(m_caret);
            m_caret = pos;
            m_caret.preferredX = pos.x;
            invalidateCaretAt(m_caret);
            collapseSelection(true);
        }
    }
    invalidateSelection();
    const int32_t last = std::max(0, paragraphCount() - 1);
    placeAtIndex(0, 0, m_selectionAnchor, false, false, false);
    placeAtIndex(last, paragraph(last).text.length(), m_selectionEnd, false, false, false);
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::focus(bool selectAllText, bool keepOnFirstClick) noexcept
{
    m_caretVisible = 1;
    // Makes the next blink tick pass without effect, so the caret stays visible for a while after
    // focus. Keys do the same.
    m_caretBlinkSkip = 1;
    m_isCancelled = 0;
    invalidateCaretAt(m_caret);
    if (selectAllText && !m_isReadOnly)
    {
        m_selectAllOnFirstClick = keepOnFirstClick ? 1 : 0;
        selectAll(true);
    }
}

void CTextWrapper::blur() noexcept
{
    m_caretVisible = 0;
    m_caretBlinkSkip = 0;
    invalidateCaretAt(m_caret);
    // The caret goes back to the never placed state, and collapsing copies that to both selection
    // ends, so nothing stays selected.
    m_caret = TextPosition();
    collapseSelection(true);
}

void CTextWrapper::blinkCaret() noexcept
{
    if (m_caretBlinkSkip)
    {
        m_caretBlinkSkip = 0;
        return;
    }
    m_caretVisible = m_caretVisible ? 0 : 1;
    invalidateCaretAt(m_caret);
}

// Puts the caret at its index again after its line's content has changed. It relies on the line
// still being found at the stored y.
void CTextWrapper::refreshCaret() noexcept
{
    const Line* line = m_caret.lineY == kNoLine ? nullptr : findLineAtY(m_caret.lineY, true);
    if (!line)
        return;
    invalidateCaretAt(m_caret);
    placeAtIndex(int32_t(line->paragraphIndex), int32_t(m_caret.charIndex), m_caret, true, true, false);
    invalidateCaretAt(m_caret);
}

// --- pointer

void CTextWrapper::mouseMove(bool dragging, double x, double y) noexcept
{
    if (m_isParagraphHoverable)
    {
        // Hovering needs x within the room, while dragging below does not: a drag past either side
        // still selects to the line's end there.
        const Line* line = (x < 0.0 || x > m_availableWidth) ? nullptr : findLineAtY(y, false);
        int32_t target = line ? int32_t(line->paragraphIndex) : -1;
        if (target >= 0 && paragraph(target).isDisabled)
            target = -1;
        if (target != m_hoverParagraph)
        {
            invalidateParagraph(m_hoverParagraph);
            m_hoverParagraph = target;
            invalidateParagraph(m_hoverParagraph);
        }
    }
    // While the first click is to select everything, small pointer movements must not shorten that
    // selection, so drags are ignored until selectParagraphAtY clears the flag.
    if (dragging && !m_selectAllOnFirstClick)
    {
        TextPosition pos;
        placeOnLineAtX(findLineAtY(y, false), pos, false, false, x);
        if (pos.lineY != kNoLine)
            extendSelection(pos);
    }
}

// No line and a separator row count as disabled too, so callers need no further test before acting
// on a press.
bool CTextWrapper::isDisabledAtY(double y) noexcept
{
    const Line* line = findLineAtY(y, false);
    return !line || paragraph(int32_t(line->paragraphIndex)).isDisabled;
}

void CTextWrapper::mousePress(bool doubleClick, double x, double y) noexcept
{
    if (isDisabledAtY(y))
        return;
    if (!m_isReadOnly)
    {
        if (!doubleClick)
        {
            TextPosition pos;
            placeOnLineAtX(findLineAtY(y, false), pos, false, true, x);
            invalidateCaretAt(m_caret);
            m_caret = pos;
            invalidateCaretAt(m_caret);
            collapseSelection(true);
        }
        else
            selectAll(true);
    }
    // Done last so that it overrides the caret and empty selection the press has just set. The
    // flag stays set here; selectParagraphAtY clears it.
    if (m_selectAllOnFirstClick)
        selectAll(true);
}

void CTextWrapper::selectParagraphAtY(double y) noexcept
{
    if (isDisabledAtY(y))
        return;
    const Line* line = findLineAtY(y, true);
    if (line && !paragraph(int32_t(line->paragraphIndex)).text.equalsChars(kSeparatorText))
        (void)setSelectedParagraph(int32_t(line->paragraphIndex));
    if (m_selectAllOnFirstClick)
    {
        m_selectAllOnFirstClick = 0;
        selectAll(true);
    }
}

// --- edits

void CTextWrapper::insertChar(int32_t code, bool advance) noexcept
{
    int32_t p = 0, i = 0;
    if (!caretParagraph(p, i))
        return;
    const CString& text = paragraph(p).text;
    if (m_maxParagraphLength >= 1 && text.length() >= m_maxParagraphLength)
        return;
    i = std::clamp(i, 0, text.length());
    CString next = text.substr(0, i);
    next.appendCodePoint(char32(code));
    next.append(text.substr(i));
    // The paragraph is repainted before and after the change, because its height or place may
    // differ between the two.
    invalidateParagraph(p);
    (void)setParagraphTextIfChanged(p, next);
    updateLayout();
    invalidateParagraph(p);
    placeAtIndex(p, i + (advance ? 1 : 0), m_caret, true, true, false);
}

// Inserts as much of the piece as fits. With a limit of 10 and 8 characters present, a piece of 5
// is cut to 3 and the caret advances by 3.
void CTextWrapper::insertText(const CString& piece, bool advance) noexcept
{
    int32_t p = 0, i = 0;
    if (!caretParagraph(p, i))
        return;
    const CString& text = paragraph(p).text;
    const int32_t limit = m_maxParagraphLength < 1 ? 999999999 : m_maxParagraphLength;
    if (limit <= text.length())
        return;
    const int32_t n = std::min(piece.length(), limit - text.length());
    i = std::clamp(i, 0, text.length());
    CString next = text.substr(0, i);
    next.append(piece.substr(0, n));
    next.append(text.substr(i));
    invalidateParagraph(p);
    (void)setParagraphTextIfChanged(p, next);
    updateLayout();
    invalidateParagraph(p);
    placeAtIndex(p, i + (advance ? n : 0), m_caret, true, true, false);
}

void CTextWrapper::splitParagraph() noexcept
{
    int32_t p = 0, i = 0;
    if (!caretParagraph(p, i))
        return;
    // A copy is needed: paragraph p's text is replaced before the tail is cut from it.
    const CString text = paragraph(p).text;
    i = std::clamp(i, 0, text.length());
    invalidateParagraph(p);
    // The empty paragraph goes in at p and pushes the old one to p + 1. The head is then written
    // to p and the tail to p + 1, so "abcd" split at 2 gives "ab" and "cd" with the caret before
    // "c".
    insertParagraph(p, CString());
    (void)setParagraphTextIfChanged(p, text.substr(0, i));
    setParagraphText(p + 1, text.substr(i));
    updateLayout();
    invalidateParagraph(p);
    invalidateParagraph(p + 1);
    placeAtIndex(p + 1, 0, m_caret, true, true, false);
}

// Removes the text between two positions given in either order and reports the place left behind
// through p and i; the caret is the caller's to place. From "abc" at 1 to "defg" at 2 in the next
// paragraph, "a" and "fg" join as "afg".
void CTextWrapper::deleteRange(int32_t p1, int32_t i1, int32_t p2, int32_t i2, int32_t& p,
                               int32_t& i) noexcept
{
    orderPositions(p1, i1, p2, i2);
    CString joined = paragraph(p1).text.substr(0, i1);
    joined.append(paragraph(p2).text.substr(i2));
    invalidateCaretAt(m_caret);
    invalidateParagraph(p1);
    // Removal runs from the last paragraph down, so the indices still to be removed stay valid.
    // The joined text was built beforehand, as its tail comes from a removed paragraph.
    for (int32_t k = p2; k > p1; --k)
    {
        invalidateParagraph(k);
        removeParagraph(k);
    }
    (void)setParagraphTextIfChanged(p1, joined);
    updateLayout();
    invalidateParagraph(p1);
    p = p1;
    i = i1;
}

// Deletes n characters after pos, or before it when n is negative. A range leaving the paragraph
// is normalized: one character back from index 0 covers the previous paragraph's end and joins the
// two.
void CTextWrapper::deleteChars(const TextPosition& pos, int32_t n) noexcept
{
    const int32_t p = paragraphAt(pos);
    if (n == 0 || p < 0)
        return;
    int32_t rp = 0, ri = 0;
    deleteRange(p, int32_t(pos.charIndex), p, int32_t(pos.charIndex) + n, rp, ri);
    placeAtIndex(rp, ri, m_caret, true, true, false);
    collapseSelection(true);
}

void CTextWrapper::deleteSelection(bool pushUndo) noexcept
{
    if (pushUndo)
        pushUndoState();
    invalidateSelection();
    const int32_t pa = paragraphAt(m_selectionAnchor);
    const int32_t pe = paragraphAt(m_selectionEnd);
    if (pa >= 0 && pe >= 0 && !isSamePosition(m_selectionAnchor, m_selectionEnd))
    {
        int32_t rp = 0, ri = 0;
        deleteRange(pa, int32_t(m_selectionAnchor.charIndex), pe, int32_t(m_selectionEnd.charIndex), rp, ri);
        placeAtIndex(rp, ri, m_caret, true, true, false);
    }
    // Even with nothing to delete, the selection is drawn together at the caret, so an insertion
    // can follow directly.
    m_selectionAnchor = m_caret;
    m_selectionEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
}

// Gives the signed number of characters to the next word boundary, for moves and deletions. In "ab
// cd" it is -2 from index 5, landing just after the space, and 2 from index 0, landing just before
// it.
int32_t CTextWrapper::wordDistance(const TextPosition& pos, int32_t direction) noexcept
{
    int32_t p = paragraphAt(pos);
    if (direction == 0 || p < 0)
        return 0;
    // Going back, the scan starts one character earlier, so a space directly before the position
    // is passed over and not taken as the boundary.
    int32_t i = int32_t(pos.charIndex) - (direction < 0 ? 1 : 0);
    int32_t count = 0;
    // Bounded by the text's length: every step moves one character.
    for (int32_t guard = 0; guard < (1 << 30); ++guard)
    {
        i += direction;
        normalizeIndex(p, i);
        count += direction;
        const CString& text = paragraph(p).text;
        if (direction < 0 && i < 1)
            return count - 1;
        if (direction > 0 && i >= text.length() - 1)
            return count + 1;
        if (text.charAt(i) == kSpace)
            return count;
    }
    return count;
}

// --- undo

void CTextWrapper::pushUndoState() noexcept
{
    auto* record = new UndoRecord();
    if (!record)
        return;
    record->caret = m_caret;
    const Line* line = findLineAtY(m_caret.lineY, true);
    if (line && m_caret.lineY != kNoLine)
    {
        record->lineNumber = 0;
        // The caret's line is stored as a count from the top, since the line objects and perhaps
        // their tops do not outlast a restore.
        for (const Line* l = line->prev; l; l = l->prev)
            ++record->lineNumber;
    }
    for (int32_t i = 0; i < paragraphCount(); ++i)
        record->texts.add(paragraph(i).text);
    // Records after the current index belong to undone edits. A new edit starts another course, so
    // they are deleted, and redo then has nothing to bring back.
    const int32_t at = m_undoIndex + 1;
    while (m_undoRecords.count() > at)
    {
        delete m_undoRecords[m_undoRecords.count() - 1];
        m_undoRecords.removeAt(m_undoRecords.count() - 1);
    }
    if (!m_undoRecords.add(record))
    {
        delete record;
        return;
    }
    m_undoIndex = at;
}

// Rebuilds the paragraphs from the record at m_undoIndex without moving the index; undo and redo
// do that around the call.
void CTextWrapper::restoreUndoState() noexcept
{
    if (m_undoIndex < 0 || m_undoIndex >= m_undoRecords.count())
        return;
    const UndoRecord& record = *m_undoRecords[m_undoIndex];
    clear();
    for (const CString* t : record.texts)
        addParagraph(*t);
    updateLayout();
    m_caret = record.caret;
    // Walks down to the recorded line to give the caret a lineY valid in the new layout. If the
    // line is not there, the caret lies on no line.
    const Line* line = record.lineNumber >= 0 ? firstLine() : nullptr;
    for (int32_t n = 0; line && n < record.lineNumber; ++n)
        line = line->next;
    m_caret.lineY = line ? line->y : kNoLine;
    m_selectionAnchor = m_caret;
    m_selectionEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
    if (m_owner)
        m_owner->invalidateAllText();
}

// Between calls m_undoIndex is the record the next undo restores. With one record, index 0, undo
// adds the present state as record 1, restores record 0 and leaves the index at -1.
void CTextWrapper::undo() noexcept
{
    if (m_undoIndex < 0)
        return;
    // At the newest record the present state is not recorded yet: record it, so a redo brings it back.
    if (m_undoIndex == m_undoRecords.count() - 1)
    {
        pushUndoState();
        --m_undoIndex;
    }
    restoreUndoState();
    --m_undoIndex;
}

void CTextWrapper::redo() noexcept
{
    if (m_undoIndex >= m_undoRecords.count() - 2)
        return;
    // The present state is record m_undoIndex + 1, so the one to redo is two ahead. From index -1
    // with two records, record 1 is restored and the index ends at 0, ready to undo again.
    m_undoIndex += 2;
    restoreUndoState();
    --m_undoIndex;
}

// --- clipboard

void CTextWrapper::copySelection() noexcept
{
    if (m_isPassword || !m_owner)
        return;
    int32_t p1 = paragraphAt(m_selectionAnchor);
    int32_t p2 = paragraphAt(m_selectionEnd);
    if (p1 < 0 || p2 < 0 || isSamePosition(m_selectionAnchor, m_selectionEnd))
        return;
    int32_t i1 = int32_t(m_selectionAnchor.charIndex);
    int32_t i2 = int32_t(m_selectionEnd.charIndex);
    orderPositions(p1, i1, p2, i2);
    CString out;
    if (p1 == p2)
        out = paragraph(p1).text.substr(i1, i2 - i1);
    else
        for (int32_t p = p1; p <= p2; ++p)
        {
            const CString& text = paragraph(p).text;
            CString piece = p == p1 ? text.substr(i1) : (p == p2 ? text.substr(0, i2) : text);
            // Paragraphs are separated by line breaks here, so a newline inside one is written as
            // [BR]. Paragraphs "a\nb" and "c" become "a[BR]b\r\nc", which pasteClipboard can take
            // apart again.
            piece.replaceAll("\n", "[BR]");
            if (p > p1)
                out.append("\r\n");
            out.append(piece);
        }
    m_owner->writeClipboard(out);
}

// Inserts the clipboard text at the caret, one paragraph per line. It neither removes the
// selection nor records an undo state; handleKey does both before the call.
void CTextWrapper::pasteClipboard() noexcept
{
    CString text;
    // A field takes at most what it can hold: no more is read.
    const int32_t limit = m_maxParagraphLength >= 1 ? m_maxParagraphLength : kMaxPasteChars;
    if (m_owner)
        m_owner->readClipboard(text, limit);
    // The owner is given the limit, but the length is checked again here, so the loops below stay
    // bounded whatever it returned.
    if (text.length() > limit)
        text = text.substr(0, limit);
    // Characters a field cannot hold (above 0xDFFF, or filtered out) are dropped as typed ones are.
    CString kept;
    for (int i = 0; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        const bool accepted =
            m_acceptChars.isEmpty() ? (c >= 1 && c <= char32(kMaxCharCode)) : isCharAccepted(int32_t(c));
        if (accepted)
            kept.appendCodePoint(c);
    }
    CStringList pieces;
    (void)kept.split(pieces, kNewline, true, true);
    for (int k = 0; k < pieces.count(); ++k)
    {
        CString piece;
        const CString& raw = pieces[k];
        for (int i = 0; i < raw.length(); ++i)
            if (raw.charAt(i) != kReturn)
                piece.appendCodePoint(raw.charAt(i));
        // A piece with nothing in it adds neither text nor a paragraph, so blank lines in the
        // pasted text are skipped.
        if (piece.isEmpty())
            continue;
        // Turned back only after the split, or these newlines would start paragraphs of their own.
        piece.replaceAll("[BR]", "\n");
        insertText(piece, true);
        if (k + 1 < pieces.count())
            splitParagraph();
    }
    collapseSelection(true);
}

// --- keys

void CTextWrapper::moveVertically(int32_t lines) noexcept
{
    const Line* line = findLineAtY(m_caret.lineY, true);
    if (!line)
        return;
    if (lines < 0 && line == firstLine())
        placeOnLineAtX(line, m_caret, true, true, 0.0);
    else if (lines > 0 && line == lastLine())
        placeOnLineAtX(line, m_caret, true, true, m_availableWidth);
    else
        placeOnLineAtX(moveByLines(line, lines), m_caret, true, false, m_caret.preferredX);
}

// Applies one key: codes below 0xE000 are typed characters, those from there on are commands.
// leave tells the caller that editing should end. A read-only text ignores all keys.
void CTextWrapper::handleKey(int32_t code, bool ctrl, bool shift, bool& leave) noexcept
{
    m_caretVisible = 1;
    m_caretBlinkSkip = 1;
    leave = false;
    if (code < 1 || m_isReadOnly)
        return;
    if (code < 0xE000 && !isCharAccepted(code))
        return;
    updateLayout();
    // Everything below, undo and redo included, needs a caret that lies on a line.
    if (paragraphAt(m_caret) < 0)
        return;
    if (code == kKeyUndo)
        return undo();
    if (code == kKeyRedo)
        return redo();
    const bool emptySelection = isSamePosition(m_selectionAnchor, m_selectionEnd);
    // An empty selection may lag behind the caret; drawing it to the caret lets deleteSelection
    // and shifted moves start from the right place.
    if (emptySelection)
        collapseSelection(true);
    if (code < 0xE000)
    {
        // Of the typed characters only a space records a state, so an undo takes back a word or so
        // of typing and not a single letter.
        if (code == int32_t(kSpace))
            pushUndoState();
        // The selection goes first: its removal makes room in a text already at its maximum length
        // and leaves the caret where the character belongs.
        deleteSelection(false);
        insertChar(code, true);
        collapseSelection(true);
        return;
    }
    bool moved = false;
    switch (code)
    {
        case kKeyEscape:
            m_isCancelled = 1;
            leave = true;
            collapseSelection(true);
            return;
        case kKeyDelete:
        case kKeyBackspace:
        {
            const int32_t dir = code == kKeyDelete ? 1 : -1;
            pushUndoState();
            if (emptySelection)
                deleteChars(m_caret, ctrl ? wordDistance(m_caret, dir) : dir);
            else
                deleteSelection(false);
            return;
        }
        case kKeyTab:
            deleteSelection(true);
            insertText(CString("    "), true);
            collapseSelection(true);
            return;
        case kKeyReturn:
            deleteSelection(true);
            // With ctrl the line breaks inside the paragraph; otherwise the paragraph is split in
            // two.
            if (ctrl)
                insertChar(int32_t(kNewline), true);
            else
                splitParagraph();
            collapseSelection(true);
            return;
        case kKeyHome:
            // With ctrl the target is the whole text's first line instead of the caret's own.
            placeOnLineAtX(ctrl ? firstLine() : findLineAtY(m_caret.lineY, true), m_caret, true, true, 0.0);
            moved = true;
            break;
        case kKeyEnd:
            placeOnLineAtX(ctrl ? lastLine() : findLineAtY(m_caret.lineY, true), m_caret, true, true,
                           m_availableWidth);
            moved = true;
            break;
        case kKeyPageUp:
            moveVertically(-10);
            moved = true;
            break;
        case kKeyPageDown:
            moveVertically(10);
            moved = true;
            break;
        case kKeyUp:
            moveVertically(-1);
            moved = true;
            break;
        case kKeyDown:
            moveVertically(1);
            moved = true;
            break;
        case kKeyLeft:
        case kKeyRight:
        {
            const bool left = code == kKeyLeft;
            const int32_t p = paragraphAt(m_caret);
            const int32_t step = ctrl ? wordDistance(m_caret, left ? -1 : 1) : (left ? -1 : 1);
            // The step may leave the paragraph at either end; placeAtIndex carries it over. Moving
            // left snaps down so that the caret cannot be thrown back to where it came from.
            placeAtIndex(p, int32_t(m_caret.charIndex) + step, m_caret, true, true, left);
            m_caretVisible = 1;
            moved = true;
            break;
        }
        case kKeySelectAll:
            selectAll(true);
            return;
        case kKeyCut:
            // Copying must come first, since the deletion empties the selection it reads.
            copySelection();
            deleteSelection(true);
            return;
        case kKeyCopy:
            copySelection();
            return;
        case kKeyPaste:
            // Removes the selection and records the state before it, so one undo takes back the
            // whole paste.
            deleteSelection(true);
            pasteClipboard();
            if (m_owner)
                m_owner->invalidateAllText();
            return;
        default:
            return;
    }
    if (moved)
    {
        // The caret has already moved. With shift only the selection's end follows it; without,
        // the anchor follows too and the selection is gone.
        if (shift)
            extendSelection(m_caret);
        else
            collapseSelection(true);
    }
}

} // namespace zek
