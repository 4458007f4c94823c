/*
 * Implements a view that edits one line of text and lays out and paints it from a font's glyph
 * images itself. Changed text passes through setEditText, which filters it, and updateCompactSize,
 * which runs layoutText. That fills m_glyphX and the line's position, from which the caret and
 * selection rectangles follow. These positions are relative to the view area; preparePaint adds
 * the area's origin and snaps glyphs to pixels, and paint draws the prepared list. Anything that
 * changes the font, text, alignment or scale must therefore run layoutText before the caret is
 * placed or the glyphs are prepared.
 */
#include "CReadOutAlt.h"

#include "CFont.h"
#include "CFontObject.h"
#include "CGlobalSettings.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CLayoutGraph.h"
#include "CRounding.h"
#include "CSector.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <cmath>

namespace zek
{

namespace
{
// The highest character a text keeps (the private key codes start above it).
constexpr char32 kMaxChar = 0xDFFF;

// A missing value reads as empty text, so the setters treat both alike: an error for the font
// name, the near edge for an alignment.
CString readOutTextOf(CAttrValue* value) noexcept
{
    const CString* s = value ? value->readString() : nullptr;
    return s ? *s : CString();
}

// "right" / "bottom" 1, "center" 0, anything else -1.
int32_t readOutAlignmentOf(const CString& text, const char* far) noexcept
{
    if (text.equalsChars(far))
        return 1;
    return text.equalsChars("center") ? 0 : -1;
}

// Compares with a tolerance, so rounding noise from a new layout does not cause repaints.
bool sameRect(const CLayoutRect& a, const CLayoutRect& b) noexcept
{
    return nearlyEqual(a.x, b.x) && nearlyEqual(a.y, b.y) && nearlyEqual(a.w, b.w) && nearlyEqual(a.h, b.h);
}

// Negative sizes count as empty too, which the selection code relies on when its right end falls
// left of its clipped start.
bool isEmpty(const CLayoutRect& r) noexcept
{
    return r.w < 1e-5 || r.h < 1e-5;
}

// A glyph counts as present only if it has a layer; an image without layers is treated like a
// missing one.
const CImageLayer* firstLayer(const CImage* image) noexcept
{
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}
} // namespace

void CReadOutAlt::initClassInfo(CClassInfo* info) noexcept
{
    using C = CReadOutAlt;
    // The base entries go in first, then this view's own attributes and events.
    CView::initClassInfo(info);
    info->addAttribute("element", &attrThunk<C, &C::attrElement>);
    info->addAttribute("font-name", &attrThunk<C, &C::attrFontName>);
    info->addAttribute("text-alignment", &attrThunk<C, &C::attrTextAlignment>);
    info->addAttribute("text-alignment-v", &attrThunk<C, &C::attrTextAlignmentV>);
    info->addAttribute("text-color", &attrThunk<C, &C::attrTextColor>);
    info->addAttribute("title", &attrThunk<C, &C::attrTitle>);
    info->addEvent("copy", &eventThunk<C, &C::onCopy>);
    info->addEvent("cursor-timer", &eventThunk<C, &C::onCursorTimer>);
    info->addEvent("paste", &eventThunk<C, &C::onPaste>);
    info->addEventWithArgs("virtual-keyboard-press", &eventArgsThunk<C, &C::onVirtualKeyboardPress>);
}

CErrorRecord* CReadOutAlt::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_element = -1;
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    m_globalSettings.reportMissing = 1;
    // The three regions are kept by the handles returned here. Layout sets or clears their
    // rectangles, and paint uses the text region for clipping and the others for highlighting.
    m_caretRegion = addRegion();
    m_selectionRegion = addRegion();
    m_textRegion = addRegion();
    // An empty set means that there is no restriction, so an "accept-chars" without usable
    // characters lets setEditText keep everything in range.
    m_acceptChars.clear();
    const CString accept = getAttrString("accept-chars");
    for (int32_t i = 0; i < accept.length(); ++i)
    {
        const char32 c = accept.charAt(i);
        if (c >= 1 && c <= kMaxChar)
            m_acceptChars.insert(int32_t(c));
    }
    m_isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    m_isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    m_maxParagraphLength = getAttrInt("max-paragraph-length");
    m_wordBreakChars = getAttrString("word-break-chars");
    // Remembered so that handleViewAreaUpdate can tell when the scale has changed.
    m_visualScale = windowVisualScale();
    if (CErrorRecord* err = makeUIParam())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = joinTabGroup())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setElement(getAttrInt("element")))
        return wrapError(err, ZEK_HERE, getFullName());
    // A fixed size is copied to the compact attribute once, here. "compact" is left out because
    // updateCompactSize measures the text for it.
    const CString width = getAttrString("width");
    if (!width.isEmpty() && !width.equalsChars("compact"))
        if (CErrorRecord* err = setAttrFromText(CString("compact-width"), width, true))
            return wrapError(err, ZEK_HERE, getFullName());
    const CString height = getAttrString("height");
    if (!height.isEmpty() && !height.equalsChars("compact"))
        if (CErrorRecord* err = setAttrFromText(CString("compact-height"), height, true))
            return wrapError(err, ZEK_HERE, getFullName());
    nameTextColorSlot(getAttrString("text-color"));
    return nullptr;
}

void CReadOutAlt::nameTextColorSlot(const CString& name) noexcept
{
    // Slot 0 is the one preparePaint reads the text colour from. Shared slots are left untouched,
    // so the name is then not applied.
    CViewColorSlots* slots = colorSlots();
    if (slots && !sharesColorSlots())
        slots->setSlotName(0, name);
}

double CReadOutAlt::windowVisualScale() const noexcept
{
    // Falls back to 1.0 without an area, which also keeps the divisions in updateCompactSize
    // defined.
    if (!area())
        return 1.0;
    const CViewAreaScale& s = area()->scale();
    return s.total * s.invPixel;
}

const CFont* CReadOutAlt::font() const noexcept
{
    return m_fontObject ? m_fontObject->font(CFontObject::kRegular) : nullptr;
}

const CImage* CReadOutAlt::glyphOf(char32 c, bool& isFallback) const noexcept
{
    isFallback = false;
    const CFont* f = font();
    if (!f)
        return nullptr;
    // The character code is the image index. The comparison is made in 64 bits so that a large
    // code cannot turn negative and pass the range check.
    const CImage* image = int64_t(c) < f->imageCount() ? f->image(int32_t(c)) : nullptr;
    if (firstLayer(image))
        return image;
    // Set before the substitute is looked up, so it is true even when the font has no usable '?'
    // and null is returned.
    isFallback = true;
    image = f->imageCount() > '?' ? f->image('?') : nullptr;
    return firstLayer(image) ? image : nullptr;
}

// --- attributes and text

CErrorRecord* CReadOutAlt::attrFontName(CAttrValue* value) noexcept
{
    const CString name = readOutTextOf(value);
    if (name.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CReadOutAlt_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    // The cast makes an object of another type fail in the same way as a missing one. The current
    // font stays in place in both cases.
    auto* object = dynamic_cast<CFontObject*>(findObject(name));
    if (!object)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CReadOutAlt_attrFontName_NoFont Font '%1' not found.", name);
    // Setting the same font object again costs no layout.
    if (object == m_fontObject)
        return nullptr;
    m_fontObject = object;
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    return nullptr;
}

CErrorRecord* CReadOutAlt::attrTextAlignment(CAttrValue* value) noexcept
{
    const int32_t a = readOutAlignmentOf(readOutTextOf(value), "right");
    if (a == m_alignH)
        return nullptr;
    m_alignH = a;
    // layoutText repaints only caret and selection areas that moved, so the whole view is
    // invalidated for the glyphs.
    layoutText();
    invalidate();
    return nullptr;
}

CErrorRecord* CReadOutAlt::attrTextAlignmentV(CAttrValue* value) noexcept
{
    const int32_t a = readOutAlignmentOf(readOutTextOf(value), "bottom");
    if (a == m_alignV)
        return nullptr;
    m_alignV = a;
    layoutText();
    invalidate();
    return nullptr;
}

CErrorRecord* CReadOutAlt::attrTextColor(CAttrValue* value) noexcept
{
    nameTextColorSlot(readOutTextOf(value));
    invalidate();
    return nullptr;
}

CErrorRecord* CReadOutAlt::attrTitle(CAttrValue* value) noexcept
{
    if (CErrorRecord* err = setEditText(readOutTextOf(value)))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::setEditText(const CString& text) noexcept
{
    // Characters that are out of range or not accepted are skipped and do not count towards the
    // limit. With accepted digits and a limit of 3, "1a234" becomes "123": the "a" is dropped and
    // the loop stops at "4". A limit below 1 means no limit.
    CString kept;
    for (int32_t i = 0; i < text.length(); ++i)
    {
        const char32 c = text.charAt(i);
        if (c < 1 || c > kMaxChar || (!m_acceptChars.isEmpty() && !m_acceptChars.contains(int32_t(c))))
            continue;
        if (m_maxParagraphLength >= 1 && kept.length() >= m_maxParagraphLength)
            break;
        kept.appendCodePoint(c);
    }
    if (kept == m_editText)
        return nullptr;
    m_editText = kept;
    // The attribute keeps the text as shown, literally, without running its setter again.
    if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), kept, false))
        return wrapError(err, ZEK_HERE, getFullName());
    // Must come before the caret check below, since placeCaret works from the glyph positions this
    // call rebuilds.
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    // A shorter text (a parameter update, an undo) brings caret and selection back inside it.
    const int32_t length = m_editText.length();
    if (m_caret > length || m_selStart > length || m_selEnd > length)
        placeCaret(m_caret, m_selStart, m_selEnd);
    invalidate();
    return nullptr;
}

// --- layout

void CReadOutAlt::layoutText() noexcept
{
    // Rebuilds every text position from the font, the area's inner edges and the scale. m_glyphX
    // receives the start of each character plus a final entry for the end of the text, so a caret
    // behind the last character has a position too.
    const double scale = windowVisualScale();
    m_glyphX.clear();
    const CFont* f = font();
    const CViewArea* a = area();
    const double left = a ? a->nodeValue(CViewArea::kInnerLeft) : 0.0;
    const double top = a ? a->nodeValue(CViewArea::kInnerTop) : 0.0;
    const double width = (a ? a->totalRect().w - a->nodeValue(CViewArea::kInnerRight) : 0.0) - left;
    const double height = (a ? a->totalRect().h - a->nodeValue(CViewArea::kInnerBottom) : 0.0) - top;
    // Without a font one zero entry remains, so the index arithmetic still holds, and the zero
    // line height makes the caret and selection rectangles empty.
    if (!f)
    {
        m_glyphX.add(0.0);
        m_overflows = false;
        m_lineTop = m_originX = m_baselineY = m_textWidth = m_lineHeight = 0.0;
        clearRegion(m_textRegion);
        updateCaretRect(false);
        updateSelectionRect();
        return;
    }
    const double baselineOffset = f->metrics().ascent * scale;
    m_lineHeight = (f->metrics().ascent + f->metrics().descent) * scale;
    double x = 0.0;
    const int32_t length = m_editText.length();
    for (int32_t i = 0; i < length; ++i)
    {
        m_glyphX.add(x);
        bool fallback = false;
        const CImageLayer* layer = firstLayer(glyphOf(m_editText.charAt(i), fallback));
        // A character without any image takes no width, but its entry was already added, so
        // indices into the text and into m_glyphX stay aligned.
        if (!layer)
            continue;
        const double advance = layer->advance() * layer->inverseScale() * scale;
        // Advances are cut to whole units except the last, which is rounded. Two characters of 7.6
        // give the entries 0, 7 and 15, so the width is 15.
        x += i + 1 == length ? std::floor(advance + 0.5) : std::floor(advance);
    }
    m_glyphX.add(x);
    m_textWidth = x;
    m_overflows = m_textWidth > width;
    m_clipLeft = m_overflows ? left : 0.0;
    // Text that does not fit is aligned right whatever the attribute says, leaving two scaled
    // units for the caret. With left 0, width 100, text 120 and scale 1, the origin is -22 and the
    // text ends at 98.
    const int32_t alignH = m_overflows ? 1 : m_alignH;
    if (alignH == 1)
        m_originX = left + width - m_textWidth - 2.0 * scale;
    else if (alignH == 0)
        m_originX = left + (width - m_textWidth) * 0.5;
    else
        m_originX = left;
    if (m_alignV == 1)
        m_lineTop = top + height - m_lineHeight;
    else if (m_alignV == 0)
        m_lineTop = top + (height - m_lineHeight) * 0.5;
    else
        m_lineTop = top;
    m_baselineY = m_lineTop + baselineOffset;
    setRegionRect(m_textRegion, CLayoutRect{left, top, width, height});
    // Comes after the origin, the line top and the clip edge are set, because both rectangles are
    // computed from them.
    updateCaretRect(false);
    updateSelectionRect();
}

void CReadOutAlt::repaint(const CLayoutRect& rect) noexcept
{
    if (!isEmpty(rect))
        invalidateRect(rect);
}

void CReadOutAlt::updateCaretRect(bool forceRepaint) noexcept
{
    CLayoutRect rect;
    const int32_t last = m_glyphX.count() - 1;
    // No caret also resets the scroll, which handleViewAreaUpdate uses to start afresh.
    if (m_caret < 0 || last < 0)
        m_scrollX = 0.0;
    else
    {
        const double scale = windowVisualScale();
        // Right after the text was shortened the caret may still lie beyond the last entry; it
        // then counts as being at the end of the text.
        auto entry = [&](int32_t i) { return i <= last ? m_glyphX[i] : m_textWidth; };
        const double caretX = m_originX + entry(m_caret);
        const double nextX = m_originX + entry(m_caret + 1);
        const double endX = m_originX + m_textWidth;
        const double cw = 2.0 * scale;
        const bool overflows = m_overflows;
        // Starts from the previous scroll and moves only as far as needed. With origin -22 and
        // clip edge 0, a caret at index 0 sits at -22, so the scroll becomes 22.
        double s = overflows ? m_scrollX : 0.0;
        if (s + caretX < m_clipLeft)
            s = m_clipLeft - caretX;
        // Keeps the start of an overflowing text from being scrolled to the right of the clip
        // edge, which would leave a gap before it.
        if (overflows && s + m_originX > m_clipLeft)
            s = m_clipLeft - m_originX;
        const double limit = endX + cw - (nextX - caretX);
        if (s + caretX > limit)
            s = limit - caretX;
        rect = CLayoutRect{s + caretX - 1.0, m_lineTop, cw, m_lineHeight};
        if (rect.x < m_clipLeft - cw)
            rect = CLayoutRect{};
        // A changed scroll moves all glyphs, so repainting the caret rectangle alone would not be
        // enough.
        if (!nearlyEqual(s, m_scrollX))
        {
            m_scrollX = s;
            invalidate();
        }
    }
    if (!sameRect(rect, m_caretRect))
    {
        // The old place is repainted before the rectangle is replaced and the new one afterwards;
        // without the first, the old caret would remain visible.
        repaint(m_caretRect);
        m_caretRect = rect;
        if (isEmpty(rect))
            clearRegion(m_caretRegion);
        else
            setRegionRect(m_caretRegion, rect);
        repaint(rect);
    }
    else if (forceRepaint)
        repaint(rect);
}

void CReadOutAlt::updateSelectionRect() noexcept
{
    CLayoutRect rect;
    const int32_t last = m_glyphX.count() - 1;
    if (m_selStart >= 0 && m_selEnd >= 0 && m_selStart != m_selEnd && last >= 0)
    {
        auto entry = [&](int32_t i) { return i <= last ? m_glyphX[i] : m_textWidth; };
        // The selection may run backwards, with its end before its start, so the ends are sorted
        // for drawing while the members keep their direction.
        const int32_t lo = m_selStart < m_selEnd ? m_selStart : m_selEnd;
        const int32_t hi = m_selStart < m_selEnd ? m_selEnd : m_selStart;
        const double x1 = std::fmax(m_clipLeft, m_originX + m_scrollX + entry(lo));
        const double x2 = m_originX + m_scrollX + entry(hi);
        rect = CLayoutRect{x1, m_lineTop, x2 - x1, m_lineHeight};
        const CViewArea* a = area();
        if (!isEmpty(rect) && a)
        {
            // The rectangle is cut to the inner edges, rounded to whole units, so the highlight
            // stays within the text's area. If nothing is left, it becomes empty and the region is
            // cleared.
            const double left = roundHalfAway(a->nodeValue(CViewArea::kInnerLeft));
            const double top = roundHalfAway(a->nodeValue(CViewArea::kInnerTop));
            const double right = a->totalRect().w - roundHalfAway(a->nodeValue(CViewArea::kInnerRight));
            const double bottom = a->totalRect().h - roundHalfAway(a->nodeValue(CViewArea::kInnerBottom));
            const double l = std::fmax(rect.x, left);
            const double t = std::fmax(rect.y, top);
            const double r = std::fmin(rect.x + rect.w, right);
            const double b = std::fmin(rect.y + rect.h, bottom);
            rect = r > l && b > t ? CLayoutRect{l, t, r - l, b - t} : CLayoutRect{};
        }
        else if (isEmpty(rect))
            rect = CLayoutRect{};
    }
    if (sameRect(rect, m_selectionRect))
        return;
    repaint(m_selectionRect);
    m_selectionRect = rect;
    if (isEmpty(rect))
        clearRegion(m_selectionRegion);
    else
        setRegionRect(m_selectionRegion, rect);
    repaint(rect);
}

void CReadOutAlt::placeCaret(int32_t caret, int32_t selStart, int32_t selEnd) noexcept
{
    const int32_t length = m_editText.length();
    // Limits positions to -1 through the text length, where -1 means none. For a text of length 3,
    // -5 becomes -1 and 9 becomes 3.
    auto clamp = [length](int32_t v) { return v < -1 ? -1 : (v > length ? length : v); };
    // A caret that moves is shown at once, even if it was hidden at that moment.
    if (clamp(caret) != m_caret)
        m_isCaretVisible = true;
    m_caret = clamp(caret);
    m_selStart = clamp(selStart);
    m_selEnd = clamp(selEnd);
    updateCaretRect(false);
    updateSelectionRect();
}

void CReadOutAlt::setFocused(bool focused) noexcept
{
    if (focused == m_isFocused)
        return;
    m_isFocused = focused;
    // Focus changes the colour state, the leading dots and the highlights, so the whole view is
    // repainted.
    invalidate();
}

CErrorRecord* CReadOutAlt::updateCompactSize() noexcept
{
    // Has to run first: the width and line height used below are its results.
    layoutText();
    const double scale = windowVisualScale();
    // Layout values include the scale and the attributes do not, so it is divided out: a width of
    // 30 at scale 2 is stored as 15. The height is rounded up before the division, so 20.4 becomes
    // 21 and is stored as 10.5.
    if (getAttrString("width").equalsChars("compact"))
        if (CErrorRecord* err = setAttrDouble(CString("compact-width"), m_textWidth / scale, true))
            return wrapError(err, ZEK_HERE, getFullName());
    if (getAttrString("height").equalsChars("compact"))
        if (CErrorRecord* err =
                setAttrDouble(CString("compact-height"), std::ceil(m_lineHeight) / scale, true))
            return wrapError(err, ZEK_HERE, getFullName());
    if (m_isVirtualKeyboardPending)
        if (CErrorRecord* err = openVirtualKeyboard())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    const double scale = windowVisualScale();
    // The new scale is stored before the area is handed to the graph, so a later update at the
    // same scale does not hand it over again.
    if (scale != m_visualScale)
    {
        m_visualScale = scale;
        if (area() && area()->graph())
            area()->graph()->addNotifyArea(area());
    }
    layoutText();
    const int32_t caret = m_caret, selStart = m_selStart, selEnd = m_selEnd;
    // Taking the caret away sets the scroll to zero; putting it back computes the scroll for the
    // new size alone, instead of starting from the old one.
    placeCaret(-1, -1, -1);
    placeCaret(caret, selStart, selEnd);
    if (m_isVirtualKeyboardPending)
        if (CErrorRecord* err = openVirtualKeyboard())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- painting

bool CReadOutAlt::preparePaint() noexcept
{
    CViewColorSlots* slots = colorSlots();
    if (slots && !sharesColorSlots())
        slots->selectColorState(CString(m_isFocused || m_isHovered ? "Hover" : ""));
    // Cleared before the early return, so a view that has lost its font does not paint the
    // previous glyphs.
    m_glyphs.clear();
    const CFont* f = font();
    if (!f || !slots || !area())
        return true;
    const CColor* color = slots->getSlotColor(0);
    const double ox = area()->totalRect().x;
    const double oy = area()->totalRect().y;
    const double scale = windowVisualScale();
    double limit = m_clipLeft;
    const bool overflows = m_overflows;
    const CImageLayer* dot = f->imageCount() > '.' ? firstLayer(f->image('.')) : nullptr;
    // Dots stand for the cut-off start of the text, and only while the view is unfocused; during
    // editing the text scrolls instead.
    const bool dots = !m_isFocused && overflows && dot;
    double dotW = 0.0;
    if (dots)
    {
        dotW = std::floor(scale * dot->advance() * dot->inverseScale());
        // Reserves room for three dots. Glyphs starting left of this limit are left out when
        // unfocused, so none appears half cut.
        limit += 3.0 * dotW;
    }
    const int32_t y = snapToPixel(oy + m_baselineY);
    double firstX = 0.0;
    bool haveFirst = false;
    const int32_t length = m_editText.length();
    for (int32_t i = 0; i < length && i < m_glyphX.count(); ++i)
    {
        const double x = m_originX + m_scrollX + m_glyphX[i];
        if (!m_isFocused && x < limit)
            continue;
        const char32 c = m_editText.charAt(i);
        bool fallback = false;
        const CImageLayer* layer = firstLayer(glyphOf(c, fallback));
        if (!layer)
            continue;
        Glyph g;
        g.x = snapToPixel(ox + x);
        g.y = y;
        // A character drawn through the substitute '?' gets 0.5 instead of 1.0, which sets it
        // apart from a real question mark.
        prepareImageLayer(g.layer, *layer, color, false, 0, fallback ? 0.5 : 1.0);
        if (g.layer)
            m_glyphs.add(g);
        // Spaces are passed over, so that the dots stand directly before the first visible
        // character.
        if (!haveFirst && c != ' ')
        {
            firstX = x;
            haveFirst = true;
        }
    }
    if (dots)
        for (int32_t k = 1; k <= 3; ++k)
        {
            Glyph g;
            // Placed leftwards from that character: with a dot width of 4 and the character at 14,
            // they go to 10, 6 and 2.
            g.x = snapToPixel(ox + firstX - k * dotW);
            g.y = y;
            prepareImageLayer(g.layer, *dot, color, false, 0, 1.0);
            if (g.layer)
                m_glyphs.add(g);
        }
    return true;
}

void CReadOutAlt::paint(CSector& sector) noexcept
{
    const CViewRegion* text = region(m_textRegion);
    CPixelRect clip;
    // Draws the list made by preparePaint, moved into the sector's own coordinates. If the text
    // region misses the sector, the glyphs are skipped.
    if (sector.target && text && text->clipToSector(sector, clip))
        for (const Glyph& g : m_glyphs)
            sector.target->drawLayer(*g.layer, g.x - sector.windowX, g.y - sector.windowY, clip);
    if (!m_isFocused)
        return;
    // A selection replaces the caret: the caret is highlighted only when both selection ends are
    // equal or one is unset.
    if (m_selStart >= 0 && m_selEnd >= 0 && m_selStart != m_selEnd)
        highlightRegion(sector, m_selectionRegion);
    else if (m_caret >= 0 && m_isCaretVisible)
        highlightRegion(sector, m_caretRegion);
}
} // namespace zek
