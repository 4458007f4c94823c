// The text view's painting (paint records prepared once per pass, replayed per sector) and sizing (compact
// size, scroll ratios, scrolling the initial selection into view).
#include "CDynList.h"
#include "CDynamicPalette.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CRounding.h"
#include "CSector.h"
#include "CTextView.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zek
{

namespace
{
// The colour of slot s, null outside the table or for a slot without a name.
CColor* slotColorOrNull(CViewColorSlots* slots, int32_t s) noexcept
{
    if (!slots || s >= slots->slotNames().count() || slots->slotNames()[s].isEmpty())
        return nullptr;
    return slots->getSlotColor(s);
}
} // namespace

// Records are kept from one pass to the next, so their glyphs and prepared layers are reused and
// just the difference in number is created or deleted.
void CTextView::resizeLinePaint(int32_t n) noexcept
{
    while (m_linePaint.count() > n)
    {
        // The array holds plain pointers, so the record is deleted before its entry goes.
        delete m_linePaint[m_linePaint.count() - 1];
        m_linePaint.removeAt(m_linePaint.count() - 1);
    }
    while (m_linePaint.count() < n)
    {
        auto* record = new CTextLinePaint();
        // A failure leaves fewer records than asked for; preparePaint reads the count back for
        // this reason.
        if (!record || !m_linePaint.add(record))
        {
            delete record;
            return;
        }
    }
}

void CTextView::layerPixelSize(const CImageLayer& layer, int32_t& width, int32_t& height) noexcept
{
    const double f = visualScale() * layer.inverseScale();
    width = int32_t((layer.width() + layer.widthDelta()) * f);
    height = int32_t((layer.height() + layer.heightDelta()) * f);
}

// Null when the view isn't bound to a dynamic list, which callers take as having no sub lists.
CDynList* CTextView::dynListSource() noexcept
{
    return m_textSourceList.owner() ? m_textSourceList.resolve() : nullptr;
}

// Does the layout and colour work once, so that paint can run for each sector by just replaying
// the records. The order matters: hover, colours, layout, line records, then the remove button.
bool CTextView::preparePaint() noexcept
{
    CViewArea* a = area();
    if (!m_wrapper || !a)
        return true;
    // Carries out the hover left by removeHoveredParagraph, now that the area's present origin is
    // known, and clears it so it runs once.
    if (m_pendingHoverX != 0.0 || m_pendingHoverY != 0.0)
    {
        m_wrapper->mouseMove(false, m_pendingHoverX - a->totalRect().x, m_pendingHoverY - a->totalRect().y);
        m_pendingHoverX = m_pendingHoverY = 0.0;
    }
    CViewColorSlots* slots = colorSlots();
    if (slots)
        slots->refresh();
    m_hoverColor = slotColorOrNull(slots, kHoverSlot);
    m_selectColor = slotColorOrNull(slots, kSelectSlot);
    m_selectTextColor = slotColorOrNull(slots, kSelectTextSlot);
    const CLayoutRect& total = a->totalRect();
    const CLayoutRect& clip = a->clipRect();
    // The clip in the text's own coordinates: with the text scrolled to y -300 and the clip at 0,
    // top is 300.
    const double top = clip.y - total.y;
    const double bottom = top + clip.h;
    // Lays out the rows shown (a long list's others wait); rows whose height differs from their placeholder's
    // change the text's size, published by the next layout.
    const double heightBefore = m_wrapper->textHeight();
    m_wrapper->setShownRange(top, bottom);
    m_wrapper->updateLayout();
    if (m_wrapper->textHeight() != heightBefore && a->graph())
        a->graph()->addNotifyArea(a);
    const CArray<CTextWrapper::LineKey>& index = m_wrapper->lineIndex();
    // The line at the top: the last key at or above it, else the first.
    int32_t first = m_wrapper->lineIndexAt(top);
    int32_t count = 0;
    while (first + count < index.count() && index[first + count].y < bottom)
        ++count;
    // The count is read back because the records may have stopped short; the loop below must not
    // index past them.
    resizeLinePaint(count);
    count = m_linePaint.count();

    // Rounded once for all lines, so they shift together when the text scrolls by a fraction of a
    // pixel.
    const double baseY = roundToI32(total.y);
    const int32_t selected = m_wrapper->selectedParagraph();
    // An unwrapped line not being edited, cut at the view's right edge or its clip's (where its glyphs stop
    // being drawn), ends with three dots where its cut characters would start, when the font has a dot.
    const double cutRight = std::min(total.x + total.w, clip.x + clip.w);
    const CImage* dot = nullptr;
    double dotWidth = 0.0;
    // Font images are indexed by character code, so the count must exceed the dot's code before
    // its image is read. A line being edited is never shortened.
    if (!m_hasKeyFocus && !m_isTextWrapped)
        if (const CFont* font = m_wrapper->font(CFontObject::kRegular);
            font && font->imageCount() > '.' && font->image('.') && font->image('.')->layerCount() > 0)
        {
            const CImageLayer& layer = *font->image('.')->layer(0);
            dot = font->image('.');
            // Whole pixels keep the three dots evenly spaced. A width that rounds down to 0 turns
            // the dots off below.
            dotWidth = std::floor(layer.advance() * visualScale() * layer.inverseScale());
        }
    CDynList* list = m_dynListArrow ? dynListSource() : nullptr;
    CDynamicPalette* palette = slots ? slots->palette() : nullptr;
    for (int32_t k = 0; k < count; ++k)
    {
        const CTextWrapper::Line& line = *index[first + k].line;
        CTextLinePaint& record = *m_linePaint[k];
        const CTextWrapper::Paragraph& para = m_wrapper->paragraph(int32_t(line.paragraphIndex));
        // paint compares these keys with the sector's edges to pick its lines.
        record.keyY = index[first + k].y;
        record.hasRule = false;
        const double opacity = para.isDisabled ? m_disabledParagraphOpacity : 1.0;
        record.hasArrow = list && list->getChildListId(m_currentListId, int32_t(line.paragraphIndex)) != -1;

        // The half pixel of tolerance keeps a line that just fits from getting dots through a
        // rounding difference.
        const bool dotted = dot && dotWidth > 0.0 && total.x + line.x + line.width > cutRight + 0.5;
        // Leaves room for three dots: with the cut at 200 and dots 4 wide, characters have to end
        // by 188.
        const double limit = dotted ? cutRight - 3.0 * dotWidth : clip.x + clip.w;
        // The elements inside the horizontal clip (a dotted line's up to its dots, on the last glyph's
        // baseline).
        double x = total.x + line.x;
        double dotShift = 0.0;
        // The elements are read in order (each read looks its run up otherwise).
        int32_t firstChar = -1;
        // The first pass finds where the visible characters start and how many there are. This
        // iterator remembers the start, so the second pass needn't search again.
        CTextWrapper::Chars::Iterator first = line.chars.begin();
        double firstX = 0.0;
        int32_t counted = 0;
        CTextWrapper::Chars::Iterator it = line.chars.begin();
        for (int32_t c = 0; c < line.chars.count(); ++c, ++it)
        {
            const CTextWrapper::Char ch = *it;
            if (ch.isRule)
                record.hasRule = true;
            if (ch.isGlyph)
                dotShift = ch.shiftY;
            // Characters wholly left of the clip are skipped. A rule starts the range even there.
            if (firstChar < 0 && (x + ch.width >= clip.x || ch.isRule))
            {
                firstChar = c;
                first = it;
                firstX = x;
            }
            // The character that would cross the limit isn't counted; one that ends exactly on it
            // stays.
            if (dotted && x + ch.width > limit)
                break;
            if (firstChar >= 0)
                ++counted;
            // Justified lines widen their spaces. The second pass must advance in the same way, or
            // the glyphs would miss the places measured here.
            x += ch.width + (ch.isSpace ? line.justifyGap : 0.0);
            if (x >= clip.x + clip.w)
                break;
        }
        // Where the first character left out would have begun, and so where the dots go.
        const double dotsX = x;
        const int32_t chars = counted;
        if (dotted)
            counted += 3;
        // Glyph records are reused like the line records; surplus ones are deleted here, and the
        // dots take the last three.
        while (record.glyphs.count() > counted)
        {
            delete record.glyphs[record.glyphs.count() - 1];
            record.glyphs.removeAt(record.glyphs.count() - 1);
        }
        while (record.glyphs.count() < counted)
        {
            auto* g = new CTextGlyphPaint();
            if (!g || !record.glyphs.add(g))
            {
                delete g;
                break;
            }
        }
        // Back to the characters alone, without the dots, and lower still if glyph records could
        // not be created.
        counted = std::min(record.glyphs.count(), chars);

        const CColor* arrowColor = nullptr;
        x = firstX;
        for (int32_t j = 0; j < counted; ++j, ++first)
        {
            const CTextWrapper::Char ch = *first;
            CTextGlyphPaint& g = *record.glyphs[j];
            g.left = x;
            g.right = x + ch.width;
            // At most 8 layers of a glyph are prepared; a character without an image gets none but
            // still takes up its width.
            g.layerCount = ch.image ? std::min(ch.image->layerCount(), 8) : 0;
            g.pixelX = snapToPixel(x);
            g.pixelY = snapToPixel(ch.shiftY + line.y + baseY + line.contentShiftY);
            CString colorName;
            // An index past the paragraph's names leaves the name empty.
            if (ch.colorIndex != -1 && ch.colorIndex < para.colorNames.count())
                colorName = para.colorNames[ch.colorIndex];
            for (int32_t l = 0; l < g.layerCount; ++l)
            {
                const CImageLayer& layer = *ch.image->layer(l);
                const CColor* color = nullptr;
                // Colours are chosen in this order: the selected text colour on the selected
                // paragraph, then the view's colour slots for index -1, then the palette by name.
                // If none applies the colour stays null.
                if (int32_t(line.paragraphIndex) == selected && selected >= 0 &&
                    (ch.usesTextColor || ch.isGlyph) && m_selectTextColor)
                {
                    color = m_selectTextColor;
                    arrowColor = color;
                }
                else if (ch.colorIndex == -1)
                {
                    color = slotColorOrNull(slots, kTextSlot + ch.colorMode);
                    if (ch.colorMode == 0)
                        arrowColor = color;
                }
                else if (palette)
                {
                    CString name(colorName);
                    // Layers with their own colour slot look up a variant of the name: slot 2 of
                    // "gold" becomes "gold[2]", while slot 0 uses "gold" as it is.
                    if (layer.colorSlot() != 0)
                    {
                        char suffix[16];
                        std::snprintf(suffix, sizeof suffix, "[%d]", int(layer.colorSlot()));
                        name.append(CString(suffix));
                    }
                    color = palette->findColor(name, 0.0);
                }
                prepareImageLayer(g.layers[l], layer, color, true, 0, opacity);
            }
            x += ch.width + (ch.isSpace ? line.justifyGap : 0.0);
        }
        // The dots, in the line's text colour.
        for (int32_t j = counted; dotted && j < record.glyphs.count(); ++j)
        {
            CTextGlyphPaint& g = *record.glyphs[j];
            // With dotsX 186 and a width of 4, the dots start at 186, 190 and 194.
            const double at = dotsX + double(j - counted) * dotWidth;
            g.left = at;
            g.right = at + dotWidth;
            g.layerCount = std::min(dot->layerCount(), 8);
            g.pixelX = snapToPixel(at);
            g.pixelY = snapToPixel(dotShift + line.y + baseY + line.contentShiftY);
            const CColor* color = int32_t(line.paragraphIndex) == selected && m_selectTextColor
                                      ? m_selectTextColor
                                      : slotColorOrNull(slots, kTextSlot);
            for (int32_t l = 0; l < g.layerCount; ++l)
                prepareImageLayer(g.layers[l], *dot->layer(l), color, true, 0, opacity);
        }

        if (record.hasArrow)
        {
            int32_t w = 0, h = 0;
            layerPixelSize(*m_dynListArrow, w, h);
            // Set against the view's right edge and centred in the line: a 10 pixel arrow in a 20
            // pixel line starts 5 below its top.
            record.arrowX = roundToI32(total.x + total.w - w);
            record.arrowY = roundToI32((line.height - h) * 0.5 + line.y + baseY + line.contentShiftY);
            // The arrow takes the text colour met in this line, or the hover colour if there was
            // none. It is drawn at full opacity on disabled paragraphs too.
            prepareImageLayer(record.arrowLayer, *m_dynListArrow, arrowColor ? arrowColor : m_hoverColor,
                              true, 0, 1.0);
        }
    }
    placeRemoveButton(true);
    return true;
}

// Works out the button's rectangle in absolute pixels for the hovered paragraph. An all-zero
// rectangle means no button, and the hover test and paint both go by its width.
void CTextView::placeRemoveButton(bool prepare) noexcept
{
    const int32_t hover = m_wrapper ? m_wrapper->hoverParagraph() : -1;
    // Paragraphs may have gone since the hover was set; an index past the end is cleared before it
    // is used.
    if (m_wrapper && hover >= m_wrapper->paragraphCount())
        m_wrapper->setHoverParagraph(-1);
    if (!m_removeButton || m_removeButton->layerCount() == 0 || !m_wrapper || m_wrapper->hoverParagraph() < 0)
    {
        m_removeButtonRect[0] = m_removeButtonRect[1] = m_removeButtonRect[2] = m_removeButtonRect[3] = 0;
        return;
    }
    // The hover region is empty while the hovered paragraph is also the selected one, as
    // updateTextRegions clears it, so the selected region is used then.
    const bool onSelected = hover == m_wrapper->selectedParagraph();
    const CViewRegion* r = region(onSelected ? m_selectedRegion : m_hoverRegion);
    const double x0 = r ? r->clipped.x : 0.0;
    const double w0 = r ? r->clipped.width : 0.0;
    const CImageLayer& layer = *m_removeButton->layer(0);
    int32_t bw = 0, bh = 0;
    layerPixelSize(layer, bw, bh);
    const CTextWrapper::Paragraph& p = m_wrapper->paragraph(hover);
    const double vs = visualScale();
    // Measured from the clipped region, so the button stays in the visible part of a wide row.
    // With left 10, width 200, a button of 16 and scale 1 it starts at 190.
    m_removeButtonRect[0] = int32_t(x0 + w0 - bw - 4 * vs);
    // Centred in the paragraph: a 16 pixel button in a height of 30 sits 7 below the top.
    m_removeButtonRect[1] =
        snapToPixel(int32_t(p.startY + snapToPixel(area()->totalRect().y)) + (int32_t(p.height) - bh) * 0.5);
    m_removeButtonRect[2] = bw;
    m_removeButtonRect[3] = bh;
    if (prepare)
        prepareImageLayer(m_removeButtonLayer, layer,
                          slotColorOrNull(colorSlots(), onSelected ? kSelectTextSlot : kTextSlot), false, 0,
                          1.0);
}

// Replays what preparePaint recorded for one sector, from back to front: row fills, glyphs and
// arrows, selection and caret highlights, then the remove button. Nothing is laid out here.
void CTextView::paint(CSector& sector) noexcept
{
    const CViewRegion* paintRegion = region(m_paintRegion);
    CPixelRect clip;
    if (!paintRegion || !paintRegion->clipToSector(sector, clip))
        return;
    // The fill of the selected row needs both the hover and the select colour, and a view that
    // isn't disabled.
    if (m_wrapper && m_wrapper->selectedParagraph() >= 0 && m_hoverColor && !isEffectivelyDisabled() &&
        m_selectColor)
        fillRegion(sector, m_selectedRegion, m_selectColor, 255);
    if (m_hoverColor)
        fillRegion(sector, m_hoverRegion, m_hoverColor, 255);

    const double left = sector.windowX;
    const double right = sector.windowX + sector.width;
    // The line keys count from the top of the text, so the sector's vertical range is converted.
    // Glyph edges are absolute, so left and right are not.
    const double top = sector.windowY - (area() ? area()->totalRect().y : 0.0);
    const double bottom = top + sector.height;
    const int32_t vs16 = int32_t(16 * visualScale());
    const bool button = m_removeButtonRect[2] > 0;
    for (int32_t k = 0; k < m_linePaint.count(); ++k)
    {
        const CTextLinePaint& record = *m_linePaint[k];
        // A line ends where the next begins. With keys 0, 20 and 40 and top 25, the first line is
        // skipped because the next starts at 20, and the second is drawn. The last line has no
        // successor and isn't skipped here.
        if (k + 1 < m_linePaint.count() && m_linePaint[k + 1]->keyY <= top)
            continue;
        // Keys rise from line to line, so the remaining lines lie below the sector as well.
        if (record.keyY >= bottom)
            break;
        for (const CTextGlyphPaint* g : record.glyphs)
        {
            // In a line with a rule, glyphs are not skipped for ending left of the sector.
            if (g->right < left && !record.hasRule)
                continue;
            if (g->left >= right)
                break;
            // Leaves out glyphs whose origin falls in the button's rows, from 16 scaled units left
            // of it onwards, so that text doesn't show around or through it.
            if (button && g->pixelY > m_removeButtonRect[1] &&
                g->pixelY < m_removeButtonRect[1] + m_removeButtonRect[3] &&
                g->pixelX > m_removeButtonRect[0] - vs16)
                continue;
            for (int32_t l = 0; l < g->layerCount; ++l)
                if (g->layers[l])
                    sector.target->drawLayer(*g->layers[l], g->pixelX - sector.windowX,
                                             g->pixelY - sector.windowY, clip);
        }
        if (record.hasArrow && record.arrowLayer)
            sector.target->drawLayer(*record.arrowLayer, record.arrowX - sector.windowX,
                                     record.arrowY - sector.windowY, clip);
    }
    if (m_regionsActive)
    {
        for (int32_t r : m_selectionRegions)
            highlightRegion(sector, r);
        highlightRegion(sector, m_caretRegion);
    }
    if (button && m_removeButtonLayer)
        sector.target->drawLayer(*m_removeButtonLayer, m_removeButtonRect[0] - sector.windowX,
                                 m_removeButtonRect[1] - sector.windowY, clip);
}

// Carries the wrapper's hover, selection and caret over to the view's regions, which paint fills
// and highlights. Until the regions exist, which a negative hover region shows, nothing is done.
void CTextView::updateTextRegions() noexcept
{
    if (!m_wrapper || !area() || m_hoverRegion < 0)
        return;
    if (m_wrapper->hoverParagraph() >= m_wrapper->paragraphCount())
        m_wrapper->setHoverParagraph(-1);
    const double w = area()->totalRect().w;
    const int32_t hover = m_wrapper->hoverParagraph();
    const int32_t selected = m_wrapper->selectedParagraph();
    // A paragraph both hovered and selected is marked as selected alone, so its row isn't filled
    // twice; placeRemoveButton relies on this.
    if (hover != selected && hover >= 0)
    {
        const CTextWrapper::Paragraph& p = m_wrapper->paragraph(hover);
        setRegionRect(m_hoverRegion, CLayoutRect{0.0, p.startY, w, p.height});
    }
    else
        clearRegion(m_hoverRegion);
    if (selected >= 0 && selected < m_wrapper->paragraphCount())
    {
        const CTextWrapper::Paragraph& p = m_wrapper->paragraph(selected);
        setRegionRect(m_selectedRegion, CLayoutRect{0.0, p.startY, w, p.height});
    }
    else
        clearRegion(m_selectedRegion);
    const CTextWrapper::Rect* rects = m_wrapper->selectionRects();
    bool sized = false;
    // The wrapper describes a selection by up to three rectangles. Those without a real width or
    // height clear their region, so parts of an older selection don't stay visible.
    for (int32_t k = 0; k < 3; ++k)
    {
        const CTextWrapper::Rect& r = rects[k];
        if (r.w >= 1e-5 && r.h >= 1e-5)
        {
            setRegionRect(m_selectionRegions[k], CLayoutRect{r.x, r.y, r.w, r.h});
            sized = true;
        }
        else
            clearRegion(m_selectionRegions[k]);
    }
    CTextWrapper::Rect caret;
    if (m_wrapper->caretVisible() && m_wrapper->caretRect(caret))
    {
        setRegionRect(m_caretRegion, CLayoutRect{caret.x, caret.y, caret.w, caret.h});
        sized = sized || (caret.w >= 1e-5 && caret.h >= 1e-5);
    }
    else
        clearRegion(m_caretRegion);
    if (sized)
        m_regionsActive = true;
}

// Publishes the text's size for the layout and then updates what depends on it: scroll ratios,
// caret, regions and the first scroll to the selection.
CErrorRecord* CTextView::updateCompactSize() noexcept
{
    if (!m_wrapper)
        return nullptr;
    const double scale = visualScale();
    m_wrapper->setVisualScale(scale);
    // The scale and the shown rows are set before measuring, because both can change the size that
    // getSize returns.
    showClipRows();
    double w = 0.0, h = 0.0;
    m_wrapper->getSize(w, h);
    // Wrapped text publishes its height alone. Unwrapped text publishes its width as well, with 2
    // pixels more when it is editable.
    if (!m_isTextWrapped)
    {
        if (!m_wrapper->isReadOnly())
            w += 2.0;
        if (CErrorRecord* err = setAttrDouble(CString("compact-width"), w / scale, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // The attributes hold unscaled sizes, so pixels are divided by the scale. Rounding up first
    // keeps the last row whole: 40.2 becomes 41, which at scale 1.25 gives 32.8.
    if (CErrorRecord* err = setAttrDouble(CString("compact-height"), std::ceil(h) / scale, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateScrollRatios())
        return wrapError(err, ZEK_HERE, getFullName());
    keepCaretShown();
    m_wrapper->refreshCaret();
    updateTextRegions();
    // For a limited time after the start the text is scrolled to its selection on each update, as
    // its size may still be settling. After that the user's own scrolling is left alone.
    if (m_initialScrollUntil > getTime())
        if (CErrorRecord* err = scrollToSelection(1.0))
            return wrapError(err, ZEK_HERE, getFullName());
    // The layout's notice of a requested edit box or keyboard arrives here.
    if (CErrorRecord* err = runPendingWork())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CTextView::keepCaretShown() noexcept
{
    // The argument is true just for an editable view with the focus, so plain text isn't scrolled
    // to a caret.
    if (m_wrapper)
        m_wrapper->scrollCaretIntoView(m_hasKeyFocus && !m_wrapper->isReadOnly());
}

void CTextView::showClipRows() noexcept
{
    // Gives the wrapper the same clip range that preparePaint works out, so measuring and painting
    // lay out the same rows.
    if (CViewArea* a = area(); a && m_wrapper)
        m_wrapper->setShownRange(a->clipRect().y - a->totalRect().y,
                                 a->clipRect().y - a->totalRect().y + a->clipRect().h);
}

// Keeps the offset and ratio attributes in step with the text and clip sizes, then updates the
// scroll bar.
CErrorRecord* CTextView::updateScrollRatios() noexcept
{
    CViewArea* a = area();
    // The clip height is a divisor further down, so a clip of less than a pixel ends the work
    // here.
    if (!a || !isScrollable() || a->clipRect().h < 1.0 || !m_wrapper)
        return nullptr;
    double w = 0.0, h = 0.0;
    m_wrapper->getSize(w, h);
    w = roundToI32(w + a->nodeValue(CViewArea::kInnerLeft) + a->nodeValue(CViewArea::kInnerRight));
    h = roundToI32(h + a->nodeValue(CViewArea::kInnerTop) + a->nodeValue(CViewArea::kInnerBottom));
    const auto axis = [this](double clipSize, double size, const char* offsetName,
                             const char* ratioName) -> CErrorRecord*
    {
        // The visible share: a clip of 300 in a text of 1200 gives 0.25, so the offset may go up
        // to 0.75. Above 0.99 it becomes 1, so an overflow of a pixel or so doesn't make the text
        // scrollable.
        double ratio = size > 1.0 ? clipSize / size : 1.0;
        ratio = std::clamp(ratio, 0.0, 1.0);
        if (ratio > 0.99)
            ratio = 1.0;
        // An offset left over from a longer text is pulled back to the new end before the ratio is
        // published.
        if (readAttrDouble(offsetName) > 1.0 - ratio)
            if (CErrorRecord* err = setAttrDouble(CString(offsetName), 1.0 - ratio, true))
                return err;
        return setAttrDouble(CString(ratioName), ratio, true);
    };
    if (CErrorRecord* err = axis(a->clipRect().w, w, "offset-x", "ratio-x"))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = axis(a->clipRect().h, h, "offset-y", "ratio-y"))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CView* bar = getScrollerBarV())
    {
        const double vs = visualScale();
        // One line's height as a share of the clip: a modifier of 4 at scale 1 gives 4, ascent and
        // descent of 15.4 round up to 16, and 20 in a clip of 400 is a step of 0.05.
        const double step = (2.0 * roundToI32(m_wrapper->lineHeightModifier() * 0.5 * vs) +
                             std::ceil(m_wrapper->fontAscent() + m_wrapper->fontDescent())) /
                            a->clipRect().h;
        if (CErrorRecord* err = bar->setAttrDouble(CString("scroll-step-size"), step, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = updateScroller())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Scrolls so that the initially selected paragraph lies in the middle of the clip, as far as the
// ends of the text allow.
CErrorRecord* CTextView::scrollToSelection(double factor) noexcept
{
    CViewArea* a = area();
    const int32_t s = m_initialSelection;
    if (!a || !m_wrapper || s < 0 || a->totalRect().h < 1.0)
        return nullptr;
    const double ratio = findAttrChars("ratio-y") ? readAttrDouble("ratio-y") : 1.0;
    double offset = 0.0;
    // An index past the last paragraph means the end of the text.
    if (s >= m_wrapper->paragraphCount())
        offset = 1.0 - ratio;
    else
    {
        // The paragraph and the next one laid out (in a long list they may be waiting), so that the middle
        // between their tops is the selection's.
        m_wrapper->layOutParagraph(s);
        m_wrapper->layOutParagraph(s + 1);
        const double y0 = m_wrapper->paragraph(s).startY;
        double y1 = s + 1 < m_wrapper->paragraphCount() ? m_wrapper->paragraph(s + 1).startY : 0.0;
        // The last paragraph has no next one, so its own top stands for both values.
        if (y1 < 1.0)
            y1 = y0;
        // With a factor other than 0, a paragraph at the very top leaves the offset as it is; with
        // 0 the offset is set even then.
        if (factor != 0.0 && y0 <= 1.0)
            return nullptr;
        double w = 0.0, h = 0.0;
        m_wrapper->getSize(w, h);
        // With tops at 500 and 520, a clip of 200 and a height of 1000, the offset is (510 - 100)
        // / 1000 = 0.41. The clamp keeps it from passing either end.
        offset = h > 0.0 ? ((y0 + y1) * 0.5 - a->clipRect().h * 0.5) / h : 0.0;
        offset = std::clamp(offset, 0.0, std::max(0.0, 1.0 - ratio));
    }
    if (CErrorRecord* err = setAttrDouble(CString("offset-y"), offset, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateScroller())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
