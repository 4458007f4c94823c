/*
 * Shows paragraphs of text by feeding a CTextWrapper, which holds the paragraphs, the selection
 * and the alignment. init creates the wrapper and copies the fixed options into it; initChilds
 * then fills it from the title, a text source or child texts, and uses it without a check, so init
 * must have succeeded first. Later attribute changes arrive in the attr handlers, which pass them
 * to the wrapper or rename a colour slot and then ask for a repaint or a new layout where needed.
 * Errors travel up as records, wrapped with the view's full name at each level.
 */
#include "CTextView.h"

#include "CClipboard.h"
#include "CDynList.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageSet.h"
#include "CImageSetObject.h"
#include "CLayoutGraph.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace zek
{

namespace
{
// A null value and one that holds no string both read as empty text, so the handlers below need no
// null check of their own.
CString textOf(CAttrValue* value) noexcept
{
    const CString* s = value ? value->readString() : nullptr;
    return s ? *s : CString();
}

// The match is exact: "true" and "1" are on, and other text, the empty one included, is off.
bool boolOf(CAttrValue* value) noexcept
{
    const CString t = textOf(value);
    return t.equalsChars("true") || t.equalsChars("1");
}

// The whole text must be a finite number: "1.5" gives 1.5, while "12px" and "inf" give 0.
double doubleOf(CAttrValue* value) noexcept
{
    const CString t = textOf(value).toNarrow();
    if (t.isEmpty())
        return 0.0;
    char* end = nullptr;
    const double v = std::strtod(t.narrowText(), &end);
    return (end && *end == 0 && std::isfinite(v)) ? v : 0.0;
}
} // namespace

// The line owns its glyph records, so a pointer taken from the list must not outlive the line.
CTextLinePaint::~CTextLinePaint()
{
    for (CTextGlyphPaint* g : glyphs)
        delete g;
}

void CTextView::initClassInfo(CClassInfo* info) noexcept
{
    using C = CTextView;
    CView::initClassInfo(info);
    info->addAttribute("font-name", &attrThunk<C, &C::attrFontName>);
    info->addAttribute("is-paragraph-hoverable", &attrThunk<C, &C::attrIsParagraphHoverable>);
    info->addAttribute("is-paragraph-selectable", &attrThunk<C, &C::attrIsParagraphSelectable>);
    info->addAttribute("is-text-wrapped", &attrThunk<C, &C::attrIsTextWrapped>);
    info->addAttribute("line-height-modifier", &attrThunk<C, &C::attrLineHeightModifier>);
    info->addAttribute("max-text-height", &attrThunk<C, &C::attrMaxTextHeight>);
    info->addAttribute("paragraph-hover-color", &attrThunk<C, &C::attrParagraphHoverColor>);
    info->addAttribute("paragraph-select-color", &attrThunk<C, &C::attrParagraphSelectColor>);
    info->addAttribute("paragraph-select-text-color", &attrThunk<C, &C::attrParagraphSelectTextColor>);
    info->addAttribute("paragraph-spacing", &attrThunk<C, &C::attrParagraphSpacing>);
    info->addAttribute("text-alignment", &attrThunk<C, &C::attrTextAlignment>);
    info->addAttribute("text-alignment-v", &attrThunk<C, &C::attrTextAlignmentV>);
    info->addAttribute("text-color", &attrThunk<C, &C::attrTextColor>);
    info->addAttribute("text-color1", &attrThunk<C, &C::attrTextColor1>);
    info->addAttribute("text-color2", &attrThunk<C, &C::attrTextColor2>);
    info->addAttribute("title", &attrThunk<C, &C::attrTitle>);
    info->addEventWithArgs("auto-click", &eventArgsThunk<C, &C::onAutoClick>);
    info->addEvent("copy", &eventThunk<C, &C::onCopy>);
    info->addEvent("cursor-timer", &eventThunk<C, &C::onCursorTimer>);
    info->addEventWithArgs("editbox-text-changed", &eventArgsThunk<C, &C::onEditboxTextChanged>);
    info->addEvent("editbox-timer", &eventThunk<C, &C::onEditboxTimer>);
    info->addEvent("paste", &eventThunk<C, &C::onPaste>);
    // initChilds passes this event name to listen for both kinds of text source, so the two
    // strings must stay equal.
    info->addEvent("text-source-update", &eventThunk<C, &C::onTextSourceUpdate>);
    info->addEventWithArgs("virtual-keyboard-press", &eventArgsThunk<C, &C::onVirtualKeyboardPress>);
}

// The wrapper belongs to the view; if init never ran or failed early, deleting a null pointer does
// nothing.
CTextView::~CTextView()
{
    resizeLinePaint(0);
    delete m_wrapper;
}

// Device pixels per unscaled unit. Without an area the answer is 1, so callers can divide by it
// before the view has been placed.
double CTextView::visualScale() const noexcept
{
    if (!area())
        return 1.0;
    const CViewAreaScale& s = area()->scale();
    return s.total * s.invPixel;
}

// Returns true when the slot's name really changed. Slots shared with another owner are left
// untouched, since renaming one here would change that owner's colours too.
bool CTextView::nameSlot(int32_t i, const CString& name) noexcept
{
    CViewColorSlots* slots = colorSlots();
    if (!slots || sharesColorSlots())
        return false;
    // An index past the end counts as a change even for an empty name, and the test also guards
    // the element read below: with 3 names, slot 5 is set without being read.
    const bool grows = slots->slotNames().count() <= i;
    if (!grows && slots->slotNames()[i] == name)
        return false;
    slots->setSlotName(i, name);
    return true;
}

CErrorRecord* CTextView::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_disabledParagraphOpacity = getAttrDouble("disabled-paragraph-opacity");
    m_separator = getAttrString("separator-char");
    m_paintRegion = 1;
    m_isAcceptEnter = getAttrBool("is-accept-enter");
    m_isEditboxOnDblclick = getAttrBool("is-editbox-on-dblclick");
    // Double-click editing wins over the other two modes: with "is-editbox-on-dblclick" set, both
    // flags stay false whatever their attributes say.
    m_isEditboxOnSingleclick = !m_isEditboxOnDblclick && getAttrBool("is-editbox-on-singleclick");
    m_isEditboxOnClick = !m_isEditboxOnDblclick && getAttrBool("is-editbox-on-click");
    m_isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    m_isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    m_doSendSameResult = getAttrBool("do-send-same-result");
    m_doUpdateWhenFocused = getAttrBool("do-update-when-focused");
    m_maxParagraphLength = getAttrInt("max-paragraph-length");
    if (CErrorRecord* err = joinTabGroup())
        return wrapError(err, ZEK_HERE, getFullName());
    m_caretRegion = addRegion();
    m_hoverRegion = addRegion();
    m_selectedRegion = addRegion();
    for (int32_t& r : m_selectionRegions)
        r = addRegion();
    // Dropping an earlier wrapper first lets init run again without leaking it.
    delete m_wrapper;
    // The function is noexcept, so a throwing allocation would end the program; the nothrow form
    // turns a failed one into an error record.
    m_wrapper = new (std::nothrow) CTextWrapper();
    if (!m_wrapper)
        return makeError(nullptr, ZEK_HERE, getFullName(), "Out of memory");
    m_wrapper->setOwnerArea(area());
    m_wrapper->setOwner(this);
    m_wrapper->setVisualScale(visualScale());
    m_wrapper->setPassword(getAttrBool("is-password"));
    m_wrapper->setReadOnly(getAttrBool("is-read-only"));
    m_wrapper->setAcceptChars(getAttrString("accept-chars"));
    m_wrapper->setActiveParagraphPrefix(getAttrString("active-paragraph-prefix"));
    m_wrapper->setAllowNoParagraphs(getAttrBool("allow-no-paragraphs"));
    // The view keeps its own copy of this flag because attrIsTextWrapped compares against it to
    // skip unchanged values.
    m_isTextWrapped = getAttrBool("is-text-wrapped");
    m_wrapper->setTextWrapped(m_isTextWrapped);
    m_wrapper->setMaxParagraphLength(m_maxParagraphLength);
    if (getAttrBool("is-paragraph-removable"))
        if (CErrorRecord* err = findRemoveButton())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Adds this view's full name to a value list shared by the views of the same tab group, creating
// the list under the root when the first member arrives. detachFromParent takes the name out
// again, using the path stored here.
CErrorRecord* CTextView::joinTabGroup() noexcept
{
    m_tabGroupPath = getAttrString("tab-group");
    if (m_tabGroupPath.isEmpty())
        return nullptr;
    // Dots and hashes have a meaning in object paths, so they are replaced before the group name
    // becomes part of one: "main.tabs" leads to ".tab-group-value-list-main--tabs".
    m_tabGroupPath.replaceAll(".", "--");
    m_tabGroupPath.replaceAll("#", "--");
    CString path(".tab-group-value-list-");
    path.append(m_tabGroupPath);
    m_tabGroupPath = path;
    auto* root = dynamic_cast<CObject*>(rootView());
    if (!root)
        root = this;
    auto* list = dynamic_cast<CValueList*>(root->findObject(m_tabGroupPath));
    if (!list)
    {
        CObject* made = nullptr;
        // The search path starts with a dot, but the child's own name does not, hence substr(1).
        if (CErrorRecord* err = root->createChild(made, getAttrString("value-list-manual-tag"),
                                                  m_tabGroupPath.substr(1), false, nullptr))
            return wrapError(err, ZEK_HERE, getFullName());
        list = dynamic_cast<CValueList*>(made);
        if (!list)
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
    }
    // The change is made on a copy and handed back through setValues, so the list object itself
    // takes part in the update.
    CStringList values(list->values());
    values.add(getFullName());
    if (CErrorRecord* err = list->setValues(values))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Looks up the glyph for removing paragraphs. init calls this when "is-paragraph-removable" is
// set, and then a missing set or glyph makes the view's initialisation fail.
CErrorRecord* CTextView::findRemoveButton() noexcept
{
    CImageSetObject* setObject = nullptr;
    if (CErrorRecord* err = findObjectByAttr(setObject, CString("remove-paragraph-image-set"), false))
        return wrapError(err, ZEK_HERE, getFullName());
    if (!setObject || !setObject->imageSet())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CTextView_init_BadRemoveParagraphImageSet Image set not found");
    const CImageSet* set = setObject->imageSet();
    const int32_t index = set->getRangeStart(getAttrString("remove-paragraph-glyph"));
    // A start index outside the set, negative or too large, ends up as the same "not found" error
    // as a null image.
    m_removeButton = (index >= 0 && index < set->imageCount()) ? set->image(index) : nullptr;
    if (!m_removeButton)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CTextView_init_BadRemoveGlyph Glyph not found");
    return nullptr;
}

// Chooses where the paragraphs come from, in falling priority: a non-empty "title", a dynamic
// list, a value list, and last the text paragraphs of the view's own children. The selection is
// set at the end, because it refers to paragraphs that must exist by then.
CErrorRecord* CTextView::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    nameSlot(kTextSlot, getAttrString("text-color"));
    nameSlot(kTextSlot + 1, getAttrString("text-color1"));
    nameSlot(kTextSlot + 2, getAttrString("text-color2"));
    if (getAttrString("title").isEmpty())
    {
        m_wrapper->clear();
        // The "text-source" attribute may name either kind of object. It is first tried as a
        // dynamic list; if that does not resolve, the same attribute is tried as a value list.
        m_textSourceList.init(this, CString(), CString(), this, CString("text-source"));
        if (CDynList* list = m_textSourceList.resolve())
        {
            (void)list;
            m_dynListParentId = getAttrInt("dynamic-list-parent-id");
            m_dynListParentItem = getAttrInt("dynamic-list-parent-item");
            m_textSourceList.listen(CString("dynamic-list-updated"), CString("text-source-update"));
            const CImage* arrow =
                CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false);
            // An image without layers is treated like a missing one, which leaves the arrow null.
            m_dynListArrow = (arrow && arrow->layerCount() > 0) ? arrow->layer(0) : nullptr;
            if (CErrorRecord* err = refreshTextSource())
                return wrapError(err, ZEK_HERE, getFullName());
        }
        else
        {
            m_textSourceValues.init(this, CString(), CString(), this, CString("text-source"));
            if (getAttrBool("is-text-source-forced"))
                m_textSourceValues.reportMissing = 1;
            // The listener is set up before the list is resolved, so it is also registered when
            // the fallback to child texts is taken.
            m_textSourceValues.listen(CString("values-changed"), CString("text-source-update"));
            if (m_textSourceValues.resolve())
            {
                if (CErrorRecord* err = refreshTextSource())
                    return wrapError(err, ZEK_HERE, getFullName());
            }
            else
            {
                CStringList texts;
                CValueList::collectTextParagraphs(this, texts);
                for (const CString* t : texts)
                    m_wrapper->addParagraph(*t);
                if (CErrorRecord* err = updateCompactSize())
                    return wrapError(err, ZEK_HERE, getFullName());
            }
        }
    }
    const int32_t maxItems = getAttrInt("max-item-count");
    if (maxItems > 0)
    {
        // The font's ascent and descent are read from the wrapper just below, so its layout has to
        // be current first.
        m_wrapper->updateLayout();
        // Room for one line more than the item count, plus a spacing per item, turned back into
        // unscaled units. For 5 items, a line of 20, a spacing of 2 and a scale of 2 this is (6 *
        // 20 + 5 * 2) / 2 = 65.
        const double h = ((maxItems + 1) * (m_wrapper->fontAscent() + m_wrapper->fontDescent()) +
                          maxItems * getAttrDouble("paragraph-spacing")) /
                         visualScale();
        if (CErrorRecord* err = setAttrDouble(CString("max-text-height"), h, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    m_wrapper->setSelectedParagraph(getAttrInt("selected-paragraph"));
    // Read back instead of reusing the attribute, so the field holds the selection the wrapper
    // actually has.
    m_initialSelection = m_wrapper->selectedParagraph();
    m_initialScrollUntil = getTime() + 1.0;
    if (area() && area()->graph())
        area()->graph()->addNotifyArea(area());
    return nullptr;
}

// Leaves the tab group, then detaches. The order matters: the group's list is found through the
// root view, which has to be reachable while the name is removed.
void CTextView::detachFromParent() noexcept
{
    if (!m_tabGroupPath.isEmpty())
    {
        auto* root = dynamic_cast<CObject*>(rootView());
        // Falls back to this view when there is no root, exactly as joinTabGroup does, so both
        // look in the same place.
        auto* list = dynamic_cast<CValueList*>((root ? root : this)->findObject(m_tabGroupPath));
        if (list)
        {
            CStringList values(list->values());
            const int32_t i = values.indexOf(getFullName());
            if (i >= 0)
                values.removeAt(i);
            // There is no caller to return the record to, so it is logged and freed here, and
            // detaching goes on.
            if (CErrorRecord* err = list->setValues(values))
                logAndFreeError(err);
        }
    }
    CView::detachFromParent();
}

// The wrapper's layout lines come first and the caller's extra lines after them; the base class
// receives the joined list.
CErrorRecord* CTextView::dumpViewTree(CObject* object, int32_t depth, const CStringList* extra) noexcept
{
    CStringList lines;
    if (m_wrapper)
        m_wrapper->dumpLayout(lines);
    if (extra)
        for (const CString* l : *extra)
            lines.add(*l);
    return CView::dumpViewTree(object, depth, &lines);
}

CErrorRecord* CTextView::attrFontName(CAttrValue* value) noexcept
{
    const CString name = textOf(value);
    if (name.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    // An unchanged name ends here, which saves the object search and the new size calculation.
    if (name == m_fontName)
        return nullptr;
    m_fontName = name;
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CTextView_attrFontName_NoFont Font '%1' not found.", name);
    if (!m_wrapper)
        return nullptr;
    if (CErrorRecord* err = m_wrapper->setFontObject(font))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CTextView::attrIsParagraphHoverable(CAttrValue* value) noexcept
{
    if (m_wrapper)
        m_wrapper->setParagraphHoverable(boolOf(value));
    return nullptr;
}

CErrorRecord* CTextView::attrIsParagraphSelectable(CAttrValue* value) noexcept
{
    if (m_wrapper)
        m_wrapper->setParagraphSelectable(boolOf(value));
    return nullptr;
}

// Before init has made the wrapper just the flag changes; init reads the attribute afresh and
// passes it on.
CErrorRecord* CTextView::attrIsTextWrapped(CAttrValue* value) noexcept
{
    const bool on = boolOf(value);
    if (on != m_isTextWrapped)
    {
        m_isTextWrapped = on;
        if (m_wrapper)
            m_wrapper->setTextWrapped(on);
    }
    return nullptr;
}

CErrorRecord* CTextView::attrLineHeightModifier(CAttrValue* value) noexcept
{
    if (m_wrapper)
        m_wrapper->setLineHeightModifier(doubleOf(value));
    return nullptr;
}

// The limit affects the view's size and not just its pixels, so the area is reported to the layout
// graph as changed instead of being repainted.
CErrorRecord* CTextView::attrMaxTextHeight(CAttrValue* value) noexcept
{
    m_maxTextHeight = doubleOf(value);
    if (CViewArea* a = area(); a && a->graph())
        a->graph()->addChangedArea(a);
    return nullptr;
}

// The slot is renamed by nameSlot, which may decline; the repaint is requested either way. The
// other colour handlers work the same way.
CErrorRecord* CTextView::attrParagraphHoverColor(CAttrValue* value) noexcept
{
    nameSlot(kHoverSlot, textOf(value));
    invalidate();
    return nullptr;
}

CErrorRecord* CTextView::attrParagraphSelectColor(CAttrValue* value) noexcept
{
    nameSlot(kSelectSlot, textOf(value));
    invalidate();
    return nullptr;
}

CErrorRecord* CTextView::attrParagraphSelectTextColor(CAttrValue* value) noexcept
{
    nameSlot(kSelectTextSlot, textOf(value));
    invalidate();
    return nullptr;
}

CErrorRecord* CTextView::attrParagraphSpacing(CAttrValue* value) noexcept
{
    if (m_wrapper)
        m_wrapper->setParagraphSpacing(doubleOf(value));
    return nullptr;
}

// Text other than "left", "right" and "justify", including an empty value, means centred. The
// repaint is skipped when the code stays the same.
CErrorRecord* CTextView::attrTextAlignment(CAttrValue* value) noexcept
{
    const CString t = textOf(value);
    uint32_t code = CTextWrapper::kCentre;
    if (t.equalsChars("left"))
        code = CTextWrapper::kLeft;
    else if (t.equalsChars("right"))
        code = CTextWrapper::kRight;
    else if (t.equalsChars("justify"))
        code = CTextWrapper::kJustify;
    if (m_wrapper && code != m_wrapper->textAlignment())
    {
        m_wrapper->setTextAlignment(code);
        invalidate();
    }
    return nullptr;
}

// Just the exact text "top" selects top alignment; any other value switches it off.
CErrorRecord* CTextView::attrTextAlignmentV(CAttrValue* value) noexcept
{
    const bool top = textOf(value).equalsChars("top");
    if (m_wrapper && top != m_wrapper->isTopAligned())
    {
        m_wrapper->setTextAlignmentV(top);
        invalidate();
    }
    return nullptr;
}

CErrorRecord* CTextView::attrTextColor(CAttrValue* value) noexcept
{
    nameSlot(kTextSlot, textOf(value));
    invalidate();
    return nullptr;
}

// The three text colours occupy consecutive slots from kTextSlot on, in the same order in which
// initChilds names them.
CErrorRecord* CTextView::attrTextColor1(CAttrValue* value) noexcept
{
    nameSlot(kTextSlot + 1, textOf(value));
    invalidate();
    return nullptr;
}

CErrorRecord* CTextView::attrTextColor2(CAttrValue* value) noexcept
{
    nameSlot(kTextSlot + 2, textOf(value));
    invalidate();
    return nullptr;
}

// Replaces all paragraphs by the one given text. While the view has the key focus the new title is
// ignored, unless "do-update-when-focused" is set, so an outside update does not overwrite what
// the user is typing.
CErrorRecord* CTextView::attrTitle(CAttrValue* value) noexcept
{
    if (!m_wrapper || (m_hasKeyFocus && !m_doUpdateWhenFocused))
        return nullptr;
    const CString text = textOf(value);
    m_wrapper->updateLayout();
    // Equal text counts as unchanged just when there are fewer than two paragraphs: with "a" and
    // "b" shown, the title "a" still replaces both.
    if (m_wrapper->paragraphCount() < 2 && m_wrapper->paragraph(0).text == text)
        return nullptr;
    m_title = text;
    m_wrapper->clear();
    m_wrapper->addParagraph(text);
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    // Fired last, so a handler that reads the view finds the new text already in place.
    if (CErrorRecord* err = fireEventNoArgs(CString("title-changed")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CTextClipboard& CTextClipboard::system() noexcept
{
    class CSystemClipboard : public CTextClipboard
    {
    public:
        void getText(CString& out, int32_t maxChars) noexcept override { CClipboard::getText(out, maxChars); }
        void setText(const CString& text) noexcept override { CClipboard::setText(text); }
    };
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held.
    static CSystemClipboard clipboard;
    return clipboard;
}

// A clipboard set in m_clipboard takes precedence over the system's, here and in writeClipboard,
// so both directions use the same one.
void CTextView::readClipboard(CString& out, int32_t maxChars) noexcept
{
    (m_clipboard ? *m_clipboard : CTextClipboard::system()).getText(out, maxChars);
}

void CTextView::writeClipboard(const CString& text) noexcept
{
    (m_clipboard ? *m_clipboard : CTextClipboard::system()).setText(text);
}

// Regions are brought up to date before the repaint request, so that they match the changed text;
// invalidateAllText keeps the same order.
void CTextView::invalidateTextRect(double x, double y, double width, double height) noexcept
{
    updateTextRegions();
    invalidateRect(CLayoutRect{x, y, width, height});
}

void CTextView::invalidateAllText() noexcept
{
    updateTextRegions();
    invalidate();
}

// Copies the whole text, not the user's selection: everything is selected, copied and the
// selection collapsed, so an earlier selection is not restored.
CErrorRecord* CTextView::onCopy() noexcept
{
    if (!m_wrapper)
        return nullptr;
    m_wrapper->selectAll(false);
    m_wrapper->copySelection();
    m_wrapper->collapseSelection(true);
    return nullptr;
}

// The selection is deleted before pasting, so the clipboard's text takes its place. The wrapper is
// focused for the edit and blurred again before "text-changed" is fired, so handlers run after the
// edit has ended.
CErrorRecord* CTextView::onPaste() noexcept
{
    if (!m_wrapper)
        return nullptr;
    m_wrapper->focus(true, true);
    m_wrapper->deleteSelection(true);
    m_wrapper->pasteClipboard();
    m_wrapper->blur();
    if (CErrorRecord* err = notifyTextChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CTextView::notifyTextChanged() noexcept
{
    if (CErrorRecord* err = fireEventNoArgs(CString("text-changed")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Uses the wrapper without a check, so it must not be called before init has succeeded.
CErrorRecord* CTextView::fixSelectedParagraph(bool notify) noexcept
{
    m_wrapper->updateLayout();
    const int32_t s = m_wrapper->selectedParagraph();
    const int32_t n = m_wrapper->paragraphCount();
    // The index is clamped into the list: with 4 paragraphs, -3 becomes 0 and 9 becomes 3; with
    // none it is -1.
    const int32_t t = n == 0 ? -1 : (s < 0 ? 0 : (s >= n ? n - 1 : s));
    const bool valid = (s == -1 && n == 0) || (s >= 0 && s < n);
    if (valid && !m_wrapper->paragraph(t).isDisabled)
        return nullptr;
    if (notify)
        if (CErrorRecord* err = fireEventNoArgs(CString("selected-paragraph-changed")))
            return wrapError(err, ZEK_HERE, getFullName());
    // Regions and pixels are refreshed just when the wrapper reports a change.
    if (m_wrapper->setSelectedParagraph(t))
    {
        updateTextRegions();
        invalidate();
    }
    return nullptr;
}
} // namespace zek
