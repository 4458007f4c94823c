/*
 * Holds a list of text paragraphs and stacks their lines from top to bottom. Edits and setters do
 * no wrapping: they store values and mark what went stale, and updateLayout later wraps the stale
 * paragraphs and lets verticalPass place the lines, link them and index them by y. When more than
 * kEagerParagraphs are stale, each gets a placeholder instead, and layOutShown wraps those inside
 * the range from setShownRange. Positions and sizes are therefore current only after updateLayout,
 * which getSize and dumpLayout call themselves. Lines a paragraph gives up go to a spare pool for
 * the next wrap.
 */
#include "CTextWrapper.h"

#include "CFont.h"
#include "CFontObject.h"
#include "CLayoutGraph.h"
#include "CRounding.h"
#include "CViewArea.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{
// The layout's ascent: a hair short of the font's.
constexpr double kAscentFactor = 0.9998;
// Spare lines kept after a layout: at least this many, and up to half the lines in use (a re-wrap that
// needs more lines than the last one, as after a scale change, takes them with their element room).
constexpr int32_t kSpareLines = 8;

// A number of the layout report: rounded half away from zero to two decimals.
CString number(double v) noexcept
{
    // 0.125 becomes 12.5, then 13, and is shown as 0.13; -0.125 gives -0.13.
    return CString::fromFixedPoint(roundToI64(v * 100.0), 2);
}
} // namespace

// A paragraph owns its lines. clearParagraphLayout empties the list when it hands them to the
// spare pool, so no line is deleted twice.
CTextWrapper::Paragraph::~Paragraph()
{
    freeLines();
}

void CTextWrapper::Paragraph::freeLines() noexcept
{
    for (int32_t i = lines.count() - 1; i >= 0; --i)
        delete lines[i];
    lines.clear();
}

// Three owners are emptied: the paragraphs with their lines, the undo records, and the pool of
// spare lines, which clear leaves alone.
CTextWrapper::~CTextWrapper()
{
    clear();
    for (UndoRecord* r : m_undoRecords)
        delete r;
    trimSpareLines(0);
}

// The caller owns the line it gets. A pooled line still holds its last layout, so its fields are
// reset to match a fresh one.
CTextWrapper::Line* CTextWrapper::takeLine() noexcept
{
    if (m_spareLines.isEmpty())
        return new Line();
    Line* line = m_spareLines[m_spareLines.count() - 1];
    m_spareLines.setCount(m_spareLines.count() - 1);
    line->chars = Chars();
    line->height = line->naturalHeight = 0.0;
    line->next = line->prev = nullptr;
    line->firstCharIndex = line->paragraphIndex = 0;
    line->x = line->y = line->contentShiftY = line->width = line->justifyGap = 0.0;
    return line;
}

// Deletes from the end down to keep: 12 spare lines with keep 8 lose indexes 11 to 8. A negative
// keep counts as 0, and a pool already small enough is not grown.
void CTextWrapper::trimSpareLines(int32_t keep) noexcept
{
    for (int32_t i = m_spareLines.count() - 1; i >= keep && i >= 0; --i)
        delete m_spareLines[i];
    if (m_spareLines.count() > keep)
        m_spareLines.setCount(keep < 0 ? 0 : keep);
}

// Returns the new index, or -1 when the paragraph could not be made or stored; updateLayout uses
// that to leave its loop.
int32_t CTextWrapper::addParagraph(const CString& text) noexcept
{
    auto* p = new Paragraph();
    if (!p)
        return -1;
    if (!m_paragraphs.add(p))
    {
        delete p;
        return -1;
    }
    const int32_t index = m_paragraphs.count() - 1;
    setParagraphText(index, text);
    return index;
}

// An index equal to the count appends; one outside that range does nothing.
void CTextWrapper::insertParagraph(int32_t index, const CString& text) noexcept
{
    if (index < 0 || index > m_paragraphs.count())
        return;
    auto* p = new Paragraph();
    if (!p)
        return;
    if (!m_paragraphs.add(p))
    {
        delete p;
        return;
    }
    // The new pointer was added at the end only to grow the array. Inserting p at 1 in A B C goes
    // A B C p, then A B B C, then A p B C.
    for (int32_t i = m_paragraphs.count() - 1; i > index; --i)
        m_paragraphs[i] = m_paragraphs[i - 1];
    m_paragraphs[index] = p;
    // Paragraphs waiting for a re-wrap keep their place in the list.
    for (int32_t& dirty : m_dirtyParagraphs)
        if (dirty >= index)
            ++dirty;
    // After the shift above, because the mark this adds for index would otherwise be moved on to
    // index + 1.
    setParagraphText(index, text);
    // The paragraph that had the active prefix moved on: it and the one now at the active index re-wrap.
    if (m_activeParagraph >= index)
    {
        markDirty(m_activeParagraph);
        markDirty(m_activeParagraph + 1);
    }
    // The new paragraph has no lines yet, so renumbering starts behind it.
    renumberLinesFrom(index + 1);
    m_layoutDirty = true;
}

// Stores three forms: sourceText as given, text as shown, and laidOutText, which the existing
// lines still read. laidOutText is filled only while empty, so setting B and then C on a laid-out
// A keeps A until the next wrap.
void CTextWrapper::setParagraphText(int32_t index, const CString& text) noexcept
{
    if (index < 0 || index >= m_paragraphs.count())
        return;
    Paragraph& p = *m_paragraphs[index];
    ++m_paragraphTextCount;
    // The lines keep reading the text they were laid out in until the paragraph is wrapped again (a copy:
    // text may be this paragraph's own).
    if (p.laidOutText.isEmpty() && !p.elements.isEmpty())
        p.laidOutText = p.text;
    p.sourceText = text;
    p.text = text;
    // Cleared first, since a reused paragraph may have been disabled under its former text.
    p.isDisabled = false;
    const CString prefix(kNotAvailablePrefix);
    // The length test keeps substr inside the text. A text that is just the prefix gives a
    // disabled, empty paragraph.
    if (text.length() >= prefix.length() && text.substr(0, prefix.length()) == prefix)
    {
        p.isDisabled = true;
        p.text = text.substr(prefix.length());
    }
    // Applied after the prefix is removed, so the prefix does not count towards the limit; 0 or
    // less means no limit.
    if (m_maxParagraphLength > 0 && p.text.length() > m_maxParagraphLength)
        p.text = p.text.substr(0, m_maxParagraphLength);
    m_dirtyParagraphs.add(index);
}

// Compares with the shown text, so without prefix and after the length limit. Returns true only
// when the text was set.
bool CTextWrapper::setParagraphTextIfChanged(int32_t index, const CString& text) noexcept
{
    if (index < 0 || index >= m_paragraphs.count() || m_paragraphs[index]->text == text)
        return false;
    setParagraphText(index, text);
    return true;
}

void CTextWrapper::removeParagraph(int32_t index) noexcept
{
    if (index < 0 || index >= m_paragraphs.count())
        return;
    // Must happen before the delete: updateLayout and layOutShown rely on this count to know
    // whether placeholders are left.
    if (m_paragraphs[index]->isPending)
        --m_pendingCount;
    delete m_paragraphs[index];
    m_paragraphs.removeAt(index);
    // With marks 1 and 3, removing 1 leaves 1 and 2: the mark equal to index now names the
    // paragraph that moved into its place.
    for (int32_t& dirty : m_dirtyParagraphs)
        if (dirty > index)
            --dirty;
    // The paragraph now at the active index takes the prefix, the one that had it moved back.
    if (m_activeParagraph >= index)
    {
        markDirty(m_activeParagraph);
        markDirty(m_activeParagraph - 1);
    }
    renumberLinesFrom(index);
    // The line index and the neighbouring lines still point at the deleted lines. This flag makes
    // the next updateLayout run verticalPass, which rebuilds both; do not follow those pointers
    // before.
    m_layoutDirty = true;
}

// A negative first removes everything; a first at or past the end changes nothing, not even the
// layout flag.
void CTextWrapper::removeParagraphsFrom(int32_t first) noexcept
{
    if (first < 0)
        first = 0;
    if (first >= m_paragraphs.count())
        return;
    for (int32_t i = m_paragraphs.count() - 1; i >= first; --i)
    {
        if (m_paragraphs[i]->isPending)
            --m_pendingCount;
        delete m_paragraphs[i];
    }
    m_paragraphs.setCount(first);
    // Stale marks of the paragraphs gone go with them; the prefix of an active index among them is shown by
    // no paragraph left, so none re-wraps.
    int32_t kept = 0;
    // Compacts the array while reading it: kept never passes the read position, so no unread mark
    // is overwritten. Marks 5 1 7 2 with first 3 become 1 2.
    for (int32_t dirty : m_dirtyParagraphs)
        if (dirty < first)
            m_dirtyParagraphs[kept++] = dirty;
    m_dirtyParagraphs.setCount(kept);
    m_layoutDirty = true;
}

// Active and selected indexes and the spare lines are kept. The line index has to go along with
// the paragraphs, as it points at their lines.
void CTextWrapper::clear() noexcept
{
    for (int32_t i = m_paragraphs.count() - 1; i >= 0; --i)
        delete m_paragraphs[i];
    m_paragraphs.clear();
    m_pendingCount = 0;
    m_lineIndex.clear();
    m_dirtyParagraphs.clear();
    m_layoutDirty = true;
    m_metricsDirty = true;
}

// Any index may be passed: one out of range gives the shared null paragraph. A real reference ends
// when that paragraph is removed.
const CTextWrapper::Paragraph& CTextWrapper::paragraph(int32_t i) const noexcept
{
    return i >= 0 && i < m_paragraphs.count() ? *m_paragraphs[i] : m_nullParagraph;
}

// layOutShown and wrapInPlace find a paragraph through its line's paragraphIndex, so this has to
// follow every shift in the list.
void CTextWrapper::renumberLinesFrom(int32_t first) noexcept
{
    for (int32_t i = first; i < m_paragraphs.count(); ++i)
        for (Line* line : m_paragraphs[i]->lines)
            line->paragraphIndex = uint32_t(i);
}

// Adds an index once. The range is not checked here; layPlaceholder skips indexes that name no
// paragraph.
void CTextWrapper::markDirty(int32_t index) noexcept
{
    if (m_dirtyParagraphs.indexOf(index) < 0)
        m_dirtyParagraphs.add(index);
}

// The active paragraph shows a prefix, so both the one losing it and the one gaining it must wrap
// again.
void CTextWrapper::setActiveParagraph(int32_t index) noexcept
{
    if (index == m_activeParagraph)
        return;
    markDirty(m_activeParagraph);
    m_activeParagraph = index;
    markDirty(index);
    if (m_ownerArea && m_ownerArea->graph())
        m_ownerArea->graph()->addChangedArea(m_ownerArea);
}

// Without a font object this returns an error and leaves the current fonts and caches as they
// were.
CErrorRecord* CTextWrapper::setFontObject(const CFontObject* fontObject) noexcept
{
    if (!fontObject)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    // The glyph caches are made again from the fonts now given, even at the same addresses.
    for (GlyphCache(&caches)[kCachedScales] : m_glyphCache)
        for (GlyphCache& cache : caches)
        {
            cache.font = nullptr;
            cache.used = 0;
        }
    // Only the regular font gives the metrics; the other styles are taken when a text first shows them.
    const CFont* regular = fontObject->font(CFontObject::kRegular);
    // Widths and heights depend on the font, so a new one makes updateLayout lay out every
    // paragraph.
    if (fontObject != m_fontObject || regular != m_fonts[CFontObject::kRegular])
        m_metricsDirty = true;
    m_fontObject = fontObject;
    for (int32_t style = 0; style < CFontObject::kStyleCount; ++style)
        m_fonts[style] = style == CFontObject::kRegular ? regular : nullptr;
    return nullptr;
}

// Looks a style up without storing it. A style the font object lacks falls back to the regular
// font; the result is null for a style out of range or when no font is there at all.
const CFont* CTextWrapper::font(int32_t style) const noexcept
{
    if (style < 0 || style >= CFontObject::kStyleCount)
        return nullptr;
    if (m_fonts[style] || !m_fontObject)
        return m_fonts[style];
    const CFont* f = m_fontObject->font(style);
    return f ? f : m_fonts[CFontObject::kRegular];
}

// Stores what font() finds, the regular fallback included, so a style is normally looked up once
// per font object. The style must be in range, as it indexes the array before font() can check it.
const CFont* CTextWrapper::styleFont(int32_t style) noexcept
{
    if (!m_fonts[style])
        m_fonts[style] = font(style);
    return m_fonts[style];
}

void CTextWrapper::setTextWrapped(bool wrapped) noexcept
{
    if (wrapped != m_isTextWrapped)
        m_metricsDirty = true;
    m_isTextWrapped = wrapped;
}

void CTextWrapper::setTextAlignment(uint32_t alignment) noexcept
{
    if (alignment != m_textAlignment)
        m_metricsDirty = true;
    m_textAlignment = alignment;
}

void CTextWrapper::setTextAlignmentV(bool top) noexcept
{
    if (top != m_isTopAligned)
        m_metricsDirty = true;
    m_isTopAligned = top;
}

void CTextWrapper::setAvailableWidth(double width) noexcept
{
    if (!nearlyEqual(width, m_availableWidth))
        m_metricsDirty = true;
    m_availableWidth = width;
}

// Height only matters for centring, so top-aligned text needs no new layout when it changes.
void CTextWrapper::setAvailableHeight(double height) noexcept
{
    if (!nearlyEqual(height, m_availableHeight) && !m_isTopAligned)
        m_metricsDirty = true;
    m_availableHeight = height;
}

// Changes line heights but not line breaks, so a vertical pass is enough and nothing wraps again.
void CTextWrapper::setLineHeightModifier(double modifier) noexcept
{
    if (!nearlyEqual(modifier, m_lineHeightModifier))
        m_layoutDirty = true;
    m_lineHeightModifier = modifier;
}

void CTextWrapper::setParagraphSpacing(double spacing) noexcept
{
    if (!nearlyEqual(spacing, m_paragraphSpacing))
        m_layoutDirty = true;
    m_paragraphSpacing = spacing;
}

// Zero, negative, infinite and NaN scales are ignored and the old one stays. No flag is set:
// updateLayout compares the scale with the one of the last vertical pass.
void CTextWrapper::setVisualScale(double scale) noexcept
{
    if (std::isfinite(scale) && scale > 0.0)
        m_visualScale = scale;
}

void CTextWrapper::setInsets(double left, double top, double right, double bottom) noexcept
{
    // Only the left and right insets shape the lines.
    if (!nearlyEqual(left, m_insetLeft) || !nearlyEqual(right, m_insetRight))
        m_metricsDirty = true;
    m_insetLeft = left;
    m_insetTop = top;
    m_insetRight = right;
    m_insetBottom = bottom;
}

// Needs the regular font to be set; updateLayout checks that before calling.
void CTextWrapper::readMetrics() noexcept
{
    const CFontMetrics& m = m_fonts[CFontObject::kRegular]->metrics();
    m_fontAscent = m.ascent * m_visualScale * kAscentFactor;
    m_fontDescent = m.descent * m_visualScale;
    m_fontHeight = m.midHeight * m_visualScale;
}

// The order matters: paragraphs are wrapped or given placeholders, then verticalPass fills the
// line index, and only then can layOutShown search it.
void CTextWrapper::updateLayout() noexcept
{
    // Leaves the loop if adding fails, which would otherwise repeat forever.
    while (m_paragraphs.isEmpty() && !m_allowNoParagraphs)
        if (addParagraph(CString::empty) < 0)
            break;
    const double scale = m_visualScale;
    const bool scaleChanged = !nearlyEqual(scale, m_lastVisualScale);
    // Without a regular font only the marked paragraphs are handled, and m_metricsDirty stays set
    // until a font arrives.
    const bool all = (m_metricsDirty || scaleChanged) && m_fonts[CFontObject::kRegular];
    const int32_t stale = all ? m_paragraphs.count() : m_dirtyParagraphs.count();
    if (all)
    {
        m_metricsDirty = false;
        readMetrics();
    }
    // A long list lays out what is shown: the stale paragraphs wait, the shown ones are laid out below.
    const bool wait = stale > kEagerParagraphs;
    for (int32_t i = 0; i < stale; ++i)
    {
        const int32_t index = all ? i : m_dirtyParagraphs[i];
        if (wait)
            layPlaceholder(index);
        else
            wrapParagraph(index);
    }
    m_dirtyParagraphs.clear();
    if (stale > 0)
    {
        int32_t linesInUse = 0;
        for (const Paragraph* p : m_paragraphs)
            linesInUse += p->lines.count();
        // 40 lines in use allow 20 spare ones; 10 lines in use allow 8.
        trimSpareLines(linesInUse / 2 > kSpareLines ? linesInUse / 2 : kSpareLines);
    }
    if (m_layoutDirty || scaleChanged)
        verticalPass();
    // Also runs when nothing is stale, so a new shown range is enough to get the placeholders in
    // it wrapped.
    if (m_pendingCount > 0)
        layOutShown();
}

void CTextWrapper::setShownRange(double top, double bottom) noexcept
{
    m_shownTop = top;
    m_shownBottom = bottom;
}

// Wraps one waiting paragraph wherever it lies. Its height may differ from the placeholder's, so
// all lines are placed again.
void CTextWrapper::layOutParagraph(int32_t index) noexcept
{
    if (index < 0 || index >= m_paragraphs.count() || !m_paragraphs[index]->isPending)
        return;
    wrapParagraph(index);
    verticalPass();
}

// Hands the lines to the spare pool, which then owns them; a line the pool cannot take is deleted.
// The paragraph's text and pending flag are not touched.
void CTextWrapper::clearParagraphLayout(Paragraph& paragraph) noexcept
{
    for (Line* line : paragraph.lines)
        if (!m_spareLines.add(line))
            delete line;
    paragraph.lines.clear();
    paragraph.colorNames.clear();
    paragraph.elements.clear();
    paragraph.runs.clear();
}

void CTextWrapper::layPlaceholder(int32_t index) noexcept
{
    if (index < 0 || index >= m_paragraphs.count())
        return;
    Paragraph& paragraph = *m_paragraphs[index];
    clearParagraphLayout(paragraph);
    paragraph.laidOutText = CString::empty;
    m_layoutDirty = true;
    // Wrapped text without room has no lines: nothing to wait for.
    const bool room = !m_isTextWrapped || m_availableWidth - m_insetLeft - m_insetRight >= 1.0;
    // Counts only a change of the flag, so a paragraph that gets a placeholder twice is counted
    // once.
    if (paragraph.isPending != room)
        m_pendingCount += room ? 1 : -1;
    paragraph.isPending = room;
    if (room)
        layEmptyParagraph(paragraph, index);
}

// Relies on the index being sorted by y. With keys 0, 20 and 40, y 25 gives entry 1 and y -5 gives
// entry 0. An empty index gives 0 too, so callers compare with its count.
int32_t CTextWrapper::lineIndexAt(double y) const noexcept
{
    // The last line that starts at or above y.
    const auto* after = std::partition_point(m_lineIndex.begin(), m_lineIndex.end(),
                                             [y](const auto& line) { return line.y <= y; });
    return after > m_lineIndex.begin() ? int32_t(after - m_lineIndex.begin()) - 1 : 0;
}

// Tries to swap a placeholder for its real line without moving anything else. On false the links
// and the index entry are out of date, and the caller must run verticalPass.
bool CTextWrapper::wrapInPlace(int32_t entry) noexcept
{
    const LineKey key = m_lineIndex[entry];
    const int32_t p = int32_t(key.line->paragraphIndex);
    // The stand-in's place: wrapping gives its line back (it may come back as the new one).
    Line* const prev = key.line->prev;
    Line* const next = key.line->next;
    const double height = key.line->height;
    const double r = roundHalfAway(m_lineHeightModifier * 0.5 * m_visualScale);
    // Recovers the vertical centring offset: a line at y 140.3 with key 40, height 20 and
    // unrounded height 19.4 gives 140.3 - 40 - 0.3 = 100. It is added again to the new line below.
    const double shift = key.line->y - key.y - (height - (key.line->naturalHeight + 2.0 * r)) * 0.5;
    wrapParagraph(p);
    const Paragraph& paragraph = *m_paragraphs[p];
    if (paragraph.lines.count() != 1 || !(height > 0.0))
        return false;
    Line* line = paragraph.lines[0];
    const double h = line->naturalHeight + 2.0 * r;
    // Both sides are results of ceil, so an exact comparison works: 19.2 and 19.4 both fill a
    // height of 20.
    if (std::ceil(h) != height)
        return false;
    // One line of the stand-in's height: every other line keeps its place.
    line->height = height;
    line->y = key.y + (height - h) * 0.5 + shift;
    line->prev = prev;
    line->next = next;
    if (prev)
        prev->next = line;
    if (next)
        next->prev = line;
    m_lineIndex[entry].line = line;
    // Can only widen here; verticalPass measures the width again from zero.
    if (line->width > m_textWidth)
        m_textWidth = line->width;
    return true;
}

void CTextWrapper::layOutShown() noexcept
{
    // Rows far below their placeholders' height (or of none) bring more rows into the range each round: the
    // rounds and the rows of one layout are bounded, the next layout goes on from there.
    constexpr int32_t kRounds = 8;
    int32_t budget = kEagerParagraphs;
    for (int32_t round = 0; round < kRounds && m_pendingCount > 0 && budget > 0; ++round)
    {
        bool laid = false;
        bool moved = false;
        for (int32_t i = lineIndexAt(m_shownTop); i < m_lineIndex.count() && budget > 0; ++i)
        {
            if (m_lineIndex[i].y >= m_shownBottom)
                break;
            // A pending paragraph's one line is this entry: the entries after it stay valid.
            const int32_t p = int32_t(m_lineIndex[i].line->paragraphIndex);
            if (p < m_paragraphs.count() && m_paragraphs[p]->isPending)
            {
                // The call stands before the "||" so that it runs even when an earlier row has
                // already moved.
                moved = !wrapInPlace(i) || moved;
                --budget;
                laid = true;
            }
        }
        if (!laid)
            return;
        // Each new line fitted its placeholder's place, so positions already hold. verticalPass
        // had cleared the flag before this loop; dropping it again saves the next updateLayout a
        // needless pass.
        if (!moved)
        {
            m_layoutDirty = false;
            return;
        }
        // Places the lines anew, so the next round sees which rows have come into the range.
        verticalPass();
    }
}

// Rebuilds everything vertical from the wrapped lines: positions, links across paragraphs, line
// index and text size. It does not wrap, so its cost is one walk over the lines.
void CTextWrapper::verticalPass() noexcept
{
    ++m_verticalPassCount;
    const double scale = m_visualScale;
    m_layoutDirty = false;
    m_lastVisualScale = scale;
    m_lineIndex.clear();
    m_textWidth = 0.0;
    double y = 0.0;
    const double r = roundHalfAway(m_lineHeightModifier * 0.5 * scale);
    Line* previous = nullptr;
    bool anyLine = false;
    for (int32_t p = 0; p < m_paragraphs.count(); ++p)
    {
        Paragraph& paragraph = *m_paragraphs[p];
        // Taken before the spacing is added, so the gap belongs to the lower paragraph: after a
        // first one of height 20, with spacing 4 at scale 2, startY is 20 and the first line's box
        // begins at 28.
        paragraph.startY = y;
        paragraph.height = 0.0;
        if (p > 0)
            y += m_paragraphSpacing * scale;
        for (Line* line : paragraph.lines)
        {
            anyLine = true;
            line->prev = previous;
            line->next = nullptr;
            if (previous)
                previous->next = line;
            previous = line;
            const double h = line->naturalHeight + 2.0 * r;
            // Heights are whole numbers and the rest is split above and below: natural height 15.4
            // with r 2 gives 19.4, so height 20 and y moved by 0.3.
            line->height = std::ceil(h);
            line->y = y + (line->height - h) * 0.5;
            // The key is the plain stacking position, without the split rest or the centring
            // offset below, so lookups in the index must use the same measure.
            indexLine(y, line);
            y += line->height;
            paragraph.height += line->height;
            if (line->width > m_textWidth)
                m_textWidth = line->width;
        }
    }
    // Text without lines still reports the height of one line of the font.
    m_textHeight = anyLine ? y : m_fontAscent + m_fontDescent;
    if (!m_isTopAligned && !m_paragraphs.isEmpty())
    {
        // Negative when the text is taller than the room: 100 available and 140 used give -20, so
        // both ends overhang equally.
        const double offset = (m_availableHeight - m_textHeight) * 0.5;
        for (Paragraph* paragraph : m_paragraphs)
        {
            paragraph->startY += offset;
            for (Line* line : paragraph->lines)
                line->y += offset;
        }
    }
}

// Keeps the keys strictly ascending, as lineIndexAt needs. Normally a line lies below the last one
// and is appended at once.
void CTextWrapper::indexLine(double y, Line* line) noexcept
{
    const int32_t n = m_lineIndex.count();
    if (n == 0 || m_lineIndex[n - 1].y < y)
    {
        m_lineIndex.add(LineKey{y, line});
        return;
    }
    // A line at or above an earlier one (lines of negative height): its place in the order, or the line
    // with the same key replaced.
    int32_t lo = 0;
    int32_t hi = n;
    while (lo < hi)
    {
        const int32_t mid = (lo + hi) / 2;
        if (m_lineIndex[mid].y < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Happens after a line of zero height: the later line takes the entry, and the earlier one is
    // reachable only through its paragraph.
    if (m_lineIndex[lo].y == y)
    {
        m_lineIndex[lo].line = line;
        return;
    }
    // Grows the array by one empty entry to shift into; if that fails, the index stays as it was.
    if (!m_lineIndex.add(LineKey{}))
        return;
    // Adding key 10 to 0, 20, 40 finds place 1 and gives 0, 10, 20, 40.
    for (int32_t i = n; i > lo; --i)
        m_lineIndex[i] = m_lineIndex[i - 1];
    m_lineIndex[lo] = LineKey{y, line};
}

void CTextWrapper::getSize(double& width, double& height) noexcept
{
    updateLayout();
    width = m_textWidth;
    height = m_textHeight;
}

// Writes nothing without a regular font. The font values are computed here from the metrics
// because the stored ones may be stale until updateLayout runs further down.
void CTextWrapper::dumpLayout(CStringList& out) noexcept
{
    const CFont* regular = m_fonts[CFontObject::kRegular];
    if (!regular)
        return;
    const CFontMetrics& m = regular->metrics();
    const double scale = m_visualScale;
    out.add(CString("FontAscent ", number(m.ascent * scale * kAscentFactor)));
    out.add(CString("FontDescent ", number(m.descent * scale)));
    out.add(CString("FontHeight ", number(m.midHeight * scale)));
    // Shows the half modifier before rounding: 3 at scale 1 is reported as 1.50, while
    // verticalPass works with 2.
    CString modifier("LineHeightModifier ", number(m_lineHeightModifier * 0.5 * scale));
    modifier.append(" (original ");
    modifier.append(number(m_lineHeightModifier));
    modifier.append(", winscale ");
    modifier.append(number(scale));
    modifier.append(")");
    out.add(modifier);
    // Everything reported from here on depends on the layout being current.
    updateLayout();
    CString size("TextSize ", number(m_textWidth));
    size.append(" x ");
    size.append(number(m_textHeight));
    out.add(size);
    out.add(CString("AvailableHeight ", number(m_availableHeight)));
    out.add(
        CString("AlignOffsetY ", number(m_isTopAligned ? 0.0 : (m_availableHeight - m_textHeight) * 0.5)));
    for (int32_t p = 0; p < m_paragraphs.count(); ++p)
    {
        const CString para(CString("Paragraph[", CString::fromInt(p)), "]");
        out.add(CString(CString(para, ".StartY "), number(m_paragraphs[p]->startY)));
        const CArray<Line*>& lines = m_paragraphs[p]->lines;
        for (int32_t l = 0; l < lines.count(); ++l)
        {
            const CString line(CString(CString(para, ".Line["), CString::fromInt(l)), "]");
            out.add(CString(CString(line, ".StartY "), number(lines[l]->y)));
            out.add(CString(CString(line, ".Height "), number(lines[l]->height)));
            for (int32_t c = 0; c < lines[l]->chars.count(); ++c)
            {
                const CString ch(CString(CString(line, ".Char["), CString::fromInt(c)), "].ShiftY ");
                out.add(CString(ch, number(lines[l]->chars[c].shiftY)));
            }
        }
    }
}

// Returns true only when the selection changed. A disabled paragraph cannot be selected: with 2
// selected, asking for a disabled 5 keeps 2, or selects -1 if 2 has become disabled itself. An
// index out of range is taken as given, so -1 clears the selection.
bool CTextWrapper::setSelectedParagraph(int32_t index) noexcept
{
    int32_t target = index;
    if (index >= 0 && index < paragraphCount() && paragraph(index).isDisabled)
    {
        const int32_t current = m_selectedParagraph;
        const bool currentDisabled =
            current >= 0 && current < paragraphCount() && paragraph(current).isDisabled;
        target = currentDisabled ? -1 : current;
    }
    if (!m_isParagraphSelectable || target == m_selectedParagraph)
        return false;
    m_selectedParagraph = target;
    return true;
}
} // namespace zek
