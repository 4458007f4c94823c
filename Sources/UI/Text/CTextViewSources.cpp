// The text view's text sources: a dynamic list's current list or a value list's values read into the
// paragraphs (only what differs is set again), and the child list of a selected item asked for as a popup.
#include "CAttrMap.h"
#include "CDynList.h"
#include "CNotAvailablePrefix.h"
#include "CTextView.h"
#include "CValueList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zek
{

namespace
{
// The text before the last occurrence of the separator (the whole text without one).
CString cutAtSeparator(const CString& text, const CString& separator) noexcept
{
    // Tested first, so an empty separator cuts nothing, whatever a search for an empty string
    // would report.
    if (separator.isEmpty())
        return text;
    const int at = text.findLast(separator);
    // A separator at position 0 counts as found and leaves an empty text: with "/", "a/b/c" gives
    // "a/b" and "/a" gives "".
    return at >= 0 ? text.substr(0, at) : text;
}
} // namespace

CErrorRecord* CTextView::onTextSourceUpdate() noexcept
{
    if (CErrorRecord* err = refreshTextSource())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Gathers the new texts in items first, then changes the wrapper. An error stops the refresh at
// that step, so the steps after it, the event included, do not run.
CErrorRecord* CTextView::refreshTextSource() noexcept
{
    if (!m_wrapper)
        return nullptr;
    // Set again below only when the source gives no items.
    m_hasNoItems = false;
    CStringList items;
    int32_t active = -1;
    if (CDynList* list = dynListSource())
    {
        // Kept in a member because openSubListPopup later passes it on as the parent list of the
        // popup.
        m_currentListId = list->getChildListId(m_dynListParentId, m_dynListParentItem);
        list->fetchItems(m_currentListId, m_textSourceItems);
        for (int32_t i = 0; i < m_textSourceItems.count(); ++i)
        {
            // The cut comes before the prefix, so the separator is searched in the item's own text
            // only. The wrapper's setParagraphText reads a leading kNotAvailablePrefix as the
            // disabled mark and takes it off the shown text.
            CString text = cutAtSeparator(m_textSourceItems[i], m_separator);
            if (list->isItemDisabled(m_currentListId, i))
                text = setNotAvailablePrefix(text, false);
            items.add(text);
        }
        active = list->getSelectedIndex(m_currentListId);
    }
    else if (CValueList* values = m_textSourceValues.owner() ? m_textSourceValues.resolve() : nullptr)
    {
        m_textSourceItems.assign(values->values());
        const int32_t single = getAttrInt("text-source-single-value");
        // A negative index shows every value. An index past the end still adds one empty item: 3
        // values and index 5 give one blank row, not the "no items" state.
        if (single < 0)
            for (const CString* v : m_textSourceItems)
                items.add(cutAtSeparator(*v, m_separator));
        else
            items.add(single < m_textSourceItems.count()
                          ? cutAtSeparator(m_textSourceItems[single], m_separator)
                          : CString());
    }
    // Reached with an empty list and also when neither source exists, since items was never filled
    // then.
    if (items.isEmpty())
    {
        if (CErrorRecord* err = setAttrInt(CString("is-disabled"), 1, true))
            return wrapError(err, ZEK_HERE, getFullName());
        m_wrapper->clear();
        m_hasNoItems = true;
    }
    else if (CErrorRecord* err = setAttrInt(CString("is-disabled"), 0, true))
        return wrapError(err, ZEK_HERE, getFullName());

    // After a clear this gives a wrapper that must keep a paragraph its one empty paragraph back,
    // which the title below then fills.
    m_wrapper->updateLayout();
    updateParagraphs(items);
    followEditedRow();
    if (m_hasNoItems)
    {
        const CString& none = getAttrString("no-items-title");
        // One empty paragraph takes the title itself; adding another would leave a blank row above
        // it.
        if (m_wrapper->paragraphCount() == 1 && m_wrapper->paragraph(0).text.isEmpty())
            m_wrapper->setParagraphText(0, none);
        else
            m_wrapper->addParagraph(none);
    }
    // Stays -1 for a value list, so the wrapper's active paragraph is left alone there.
    if (active >= 0)
        m_wrapper->setActiveParagraph(active);
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    updateTextRegions();
    invalidate();
    // Fired last, when the paragraphs already hold the new texts.
    if (CErrorRecord* err = fireEventNoArgs(CString("text-source-updated")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Compares with sourceText, not text: text has lost the prefix and may be cut to the maximum
// length, so it could differ from an unchanged item.
void CTextView::updateParagraphs(const CStringList& items) noexcept
{
    // Only what changed is made again: the paragraphs that match the items at the start and at the end stay,
    // and a few items more or fewer between them (a preset added or deleted) are inserted or removed there.
    const int32_t want = items.count();
    const int32_t have = m_wrapper->paragraphCount();
    int32_t head = 0;
    while (head < want && head < have && items[head] == m_wrapper->paragraph(head).sourceText)
        ++head;
    int32_t tail = 0;
    // Bounded by what head left over, so no row is counted at both ends. From A B C D to A X B C
    // D, head is 1 and tail is 3.
    while (tail < want - head && tail < have - head &&
           items[want - 1 - tail] == m_wrapper->paragraph(have - 1 - tail).sourceText)
        ++tail;
    constexpr int32_t kFewRows = 16;
    // Each single insert or removal shifts the list and renumbers lines, so this way is kept for
    // small differences in count.
    if (want > 0 && tail > 0 && std::abs(want - have) <= kFewRows)
    {
        // From the back, so the indexes still to be removed stay valid. From A B C D to A D, index
        // 2 goes, then index 1.
        for (int32_t i = have - tail; i > want - tail; --i)
            m_wrapper->removeParagraph(i - 1);
        for (int32_t i = have - tail; i < want - tail; ++i)
            m_wrapper->insertParagraph(i, items[i]);
        // Rows between head and tail that exist on both sides may still differ: from A B C D to A
        // X D, C was removed above and B becomes X here.
        for (int32_t i = head; i < std::min(have, want) - tail; ++i)
            if (!(items[i] == m_wrapper->paragraph(i).sourceText))
                m_wrapper->setParagraphText(i, items[i]);
        return;
    }
    // Otherwise trimmed to the item count in one go (a wrapper that keeps one paragraph stops there) and set
    // from the first that differs.
    const int32_t keep = m_wrapper->allowsNoParagraphs() ? 0 : 1;
    // With no items, a paragraph kept here keeps its text; refreshTextSource has cleared the
    // wrapper before that case.
    m_wrapper->removeParagraphsFrom(std::max(want, keep));
    for (int32_t i = head; i < want; ++i)
    {
        if (i >= m_wrapper->paragraphCount())
            m_wrapper->addParagraph(items[i]);
        else if (!(items[i] == m_wrapper->paragraph(i).sourceText))
            m_wrapper->setParagraphText(i, items[i]);
    }
}

// opened stays false, without an error, when there is no dynamic list or the item has no child
// list.
CErrorRecord* CTextView::openSubListPopup(int32_t paragraph, bool& opened) noexcept
{
    opened = false;
    CDynList* list = dynListSource();
    if (!list)
        return nullptr;
    // Runs before the child list is looked up, so it happens for items without one too.
    if (CErrorRecord* err = runEvent(CString("popup-toggle"), nullptr))
        return wrapError(err, ZEK_HERE, getFullName());
    if (list->getChildListId(m_currentListId, m_wrapper->selectedParagraph()) == -1)
        return nullptr;
    // Set before the second event, so it is true even if that event returns an error.
    opened = true;
    // startY is in scaled units, the argument is not: 60 at scale 2 gives 30.
    const double shiftY = m_wrapper->paragraph(paragraph).startY / visualScale();
    CEventArgs args;
    const auto text = [&args](const char* name, const char* value)
    {
        if (CAttrValue* v = args.findOrInsertChars(name))
            v->setString(CString(value));
    };
    const auto number = [&args](const char* name, int32_t value)
    {
        if (CAttrValue* v = args.findOrInsertChars(name))
            v->setInt(value);
    };
    text("popup-tag", "ui:window-app-popup-list");
    number("is-local-popup", 1);
    number("is-popup-window", 0);
    number("is-same-width", 0);
    text("original-opener", "{original-opener}");
    // List id and item index: the same kind of pair refreshTextSource hands to getChildListId.
    number("popup-dynamic-list-parent-id", m_currentListId);
    number("popup-dynamic-list-parent-item", paragraph);
    text("popup-inner-border", "LR6");
    text("popup-result-target-redirect-attr", "original-opener");
    text("popup-text-alignment", "left");
    number("shift-x", -5);
    if (CAttrValue* v = args.findOrInsertChars("shift-y"))
        v->setDouble(shiftY);
    text("window-alignment", "right");
    if (CErrorRecord* err = runEvent(CString("popup-toggle"), &args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
