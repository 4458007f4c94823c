// The text view's edit box (a temporary child over a paragraph whose text view takes the key focus and
// reports its text when it loses it), its view-area hook (insets, growth with the text, the pending edit box
// and on-screen keyboard) and the on-screen keyboard's keys.
#include "CAttrMap.h"
#include "CLayoutGraph.h"
#include "CTextView.h"
#include "CViewArea.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{
// Existing entries are overwritten, because the lookup finds or inserts. When it yields no value,
// the argument is left out and no error is raised.
void put(CAttrMap& map, const char* name, const CString& value) noexcept
{
    if (CAttrValue* v = map.findOrInsertChars(name))
        v->setString(value);
}

// A length with exactly four decimals, rounded half away from zero.
CString fourDecimals(double v) noexcept
{
    // The value is scaled to whole ten-thousandths first: 12.34567 becomes 123456.7, rounds to
    // 123457 and is written as 12.3457.
    const double scaled = std::round(v * 10000.0);
    return CString::fromFixedPoint(int64_t(scaled), 4);
}
} // namespace

// The order of steps matters. The wrapper gets its scale, insets and size first, then the noted
// caret and selection are put back, then the caret is scrolled into view and the regions follow.
// Pending work comes last because the edit box is placed from the inset and the paragraph position
// this pass has just settled.
CErrorRecord* CTextView::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    // Requests for an edit box or keyboard stay pending on this early return and are served by a
    // later update that has both an area and a wrapper.
    CViewArea* a = area();
    if (!a || !m_wrapper)
        return nullptr;
    // A focused box's caret and selection name characters: a new size, scale or inset (the first layout of
    // a box that took the focus as it was made among them) places them at those characters again.
    const bool keepsPositions = m_hasKeyFocus && !m_wrapper->isReadOnly();
    // Noted before the first setter below and put back only after the available width and height
    // are set, since each of these can move the characters.
    const CTextWrapper::PlacedPositions placed =
        keepsPositions ? m_wrapper->notePositions() : CTextWrapper::PlacedPositions();
    m_wrapper->setVisualScale(visualScale());
    m_wrapper->setInsets(a->nodeValue(CViewArea::kInnerLeft), a->nodeValue(CViewArea::kInnerTop),
                         a->nodeValue(CViewArea::kInnerRight), a->nodeValue(CViewArea::kInnerBottom));
    // The clip is turned into rows relative to the view's top: with total.y 100, clip.y 140 and
    // clip.h 50, the shown range is 40 to 90.
    m_wrapper->setShownRange(clip.y - total.y, clip.y - total.y + clip.h);
    bool notify = false;
    if (m_maxTextHeight > 1.0)
    {
        double w = 0.0, h = 0.0;
        m_wrapper->getSize(w, h);
        // The height is set only when the text's height differs from the one last seen, so an
        // update that finds the same height asks for no further layout.
        if (h != m_lastTextHeight)
        {
            m_lastTextHeight = h;
            const CViewAreaScale& s = a->scale();
            const double hu = h * s.invTotal;
            // The limit has a tolerance of 8 units. With a maximum of 100, a text of 105 gives
            // 105.3, because 108 is above 105, while a text of 108 or more gives exactly 100. The
            // text height is first converted with invTotal, so both sides are in the attribute's
            // units.
            const double height = m_maxTextHeight + 8.0 > hu ? hu + 0.3 : m_maxTextHeight;
            if (CErrorRecord* err = setAttrDouble(CString("height"), height, true))
                return wrapError(err, ZEK_HERE, getFullName());
            notify = true;
        }
    }
    m_wrapper->setAvailableWidth(total.w);
    m_wrapper->setAvailableHeight(total.h);
    if (keepsPositions)
        m_wrapper->placePositionsAgain(placed);
    keepCaretShown();
    if (notify && a->graph())
        a->graph()->addNotifyArea(a);
    updateTextRegions();
    if (CErrorRecord* err = runPendingWork())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Each flag is cleared before its work runs, so a failure is reported once instead of being
// repeated at every layout, and a request made during the work is kept. The keyboard flag is
// tested after the edit box is made, so a keyboard asked for in that step is still served in this
// pass.
CErrorRecord* CTextView::runPendingWork() noexcept
{
    if (m_pendingEditBox)
    {
        m_pendingEditBox = false;
        if (CErrorRecord* err = createEditBox())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (m_pendingVirtualKeyboard)
    {
        m_pendingVirtualKeyboard = false;
        if (CErrorRecord* err = openVirtualKeyboard())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

// With check set and a rename event configured, this call requests no box. It only runs the event
// on the target, and a target that can't be found counts as success. Otherwise it records the
// request and leaves the work to runPendingWork.
CErrorRecord* CTextView::startEditing(int32_t paragraph, bool check) noexcept
{
    const CString& renameEvent = getAttrString("editbox-can-rename-event");
    if (check && !renameEvent.isEmpty())
    {
        CObject* target = findObject(getAttrString("editbox-can-rename-target"));
        if (!target)
            return nullptr;
        if (CErrorRecord* err = target->runEventNoArgs(renameEvent))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    // One request is held at a time: a second call before the next update replaces the paragraph
    // of the first.
    m_editBoxRequestParagraph = paragraph;
    m_pendingEditBox = true;
    if (CViewArea* a = area(); a && a->graph())
    {
        // Recomputed, and the owner told even when its rectangles stay.
        a->graph()->addChangedArea(a);
        a->graph()->addNotifyArea(a);
    }
    return nullptr;
}

CErrorRecord* CTextView::onEditboxTimer() noexcept
{
    // The timer works once. Its name is needed to stop listening, so that happens before the
    // release, and the cleared pointer keeps a later call from releasing it again.
    if (m_editBoxTimer)
    {
        unlistenObject(m_editBoxTimer->getFullName(), CString("tick"));
        m_editBoxTimer->releaseBridged();
        m_editBoxTimer = nullptr;
    }
    if (CErrorRecord* err = startEditing(-1, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Any earlier box is closed first, so the view has one at most. The new box is created, recorded,
// given its text, listened to and focused, in that order, and "editbox-shown" is fired when all of
// this is in place.
CErrorRecord* CTextView::createEditBox() noexcept
{
    closeEditBox();
    // A request of -1 is resolved here and not in startEditing, so a selection changed between the
    // request and this layout pass decides which row is edited.
    const int32_t index =
        m_editBoxRequestParagraph >= 0 ? m_editBoxRequestParagraph : m_wrapper->selectedParagraph();
    m_initialSelection = index;
    if (CErrorRecord* err = scrollToSelection(0.0))
        return wrapError(err, ZEK_HERE, getFullName());
    // The layout is brought up to date before the paragraph is read, because p.startY sets the top
    // of the box below.
    m_wrapper->updateLayout();
    const CTextWrapper::Paragraph& p = m_wrapper->paragraph(index);
    const bool full = getAttrBool("is-editbox-full");
    CString alignment = getAttrString("editbox-text-alignment");
    if (alignment.equalsChars("inherit"))
        alignment = getAttrString("text-alignment");
    CString alignmentV = getAttrString("editbox-text-alignment-v");
    if (alignmentV.equalsChars("inherit"))
        alignmentV = getAttrString("text-alignment-v");
    const CString keyboard = getAttrString("virtual-keyboard-tag");
    CAttrMap args;
    put(args, "accept-chars", getAttrString("accept-chars"));
    put(args, "virtual-keyboard-tag", keyboard.isEmpty() ? CString("ui:virtual-keyboard") : keyboard);
    put(args, "max-paragraph-length", CString::fromInt(m_maxParagraphLength));
    put(args, "paragraph-index", CString::fromInt(index));
    put(args, "placement", getAttrString("editbox-placement"));
    put(args, "placement-match", getFullName());
    put(args, "readout-placement", getAttrString("editbox-readout-placement"));
    put(args, "readout-placement-match", getFullName());
    put(args, "tab-group", getAttrString("tab-group"));
    put(args, "text-alignment", alignment);
    put(args, "text-alignment-v", alignmentV);
    put(args, "temp-editbox-owner", getFullName());
    put(args, "title", p.text);
    // The offset lifts the box above its list: a view at z-index 5 gets a box at 10005.
    put(args, "z-index", CString::fromInt(zIndex() + 10000));
    put(args, "width", full ? "100%" : "compact");
    put(args, "height", full ? "100%" : "compact");
    // A compact box is moved onto its row by its outer border. With a left inset of 4, startY 36
    // and invTotal 0.5 the border reads "L4.0000 T18.0000". Only startY is scaled; the inset is
    // used as it is. A full box needs no offset.
    if (!full)
    {
        const CViewAreaScale s = area() ? area()->scale() : CViewAreaScale();
        CString border("L");
        border.append(fourDecimals(area() ? area()->nodeValue(CViewArea::kInnerLeft) : 0.0));
        border.append(" T");
        border.append(fourDecimals(p.startY * s.invTotal));
        put(args, "outer-border", border);
    }
    CObject* box = nullptr;
    if (CErrorRecord* err =
            createChild(box, getAttrString("editbox-popup-tag"), CString("temp-editbox"), true, &args))
        return wrapError(err, ZEK_HERE, getFullName());
    // These three fields describe the open box together. They are set only after createChild
    // succeeds, so a failed creation leaves the path as closeEditBox cleared it.
    m_editBoxPath = box->getFullName();
    m_editBoxParagraph = index;
    m_editBoxGivenText = p.text;
    CString readout(m_editBoxPath);
    readout.append(".readout");
    // The text is the box's own from now on: its arguments lasted only while it was made, and a reference of
    // its text view to the box's "title" would otherwise find an ancestor's (the list's own title, which a
    // state load leaves behind) and show, and return, a name the row no longer has.
    if (CErrorRecord* err = showInEditBox(p.text))
        return wrapError(err, ZEK_HERE, getFullName());
    // Listening starts before the focus moves, so a text reported as soon as the focus is lost
    // again still arrives. closeEditBox removes this same pair of name and event, so the two must
    // stay alike.
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    // Passing true for isTab makes the text view treat the focus as reached by Tab, which selects
    // its whole text, so typing replaces the old name.
    if (CErrorRecord* err = changeKeyFocus(readout, true))
        return wrapError(err, ZEK_HERE, getFullName());
    m_wrapper->mouseMove(false, -1.0, -1.0);
    invalidate();
    if (CErrorRecord* err = fireEventNoArgs(CString("editbox-shown")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// The box is looked up by name on every call, and a box that is gone counts as success. Both the
// box and its text view get the title, as literal text.
CErrorRecord* CTextView::showInEditBox(const CString& text) noexcept
{
    CObject* box = m_editBoxPath.isEmpty() ? nullptr : findObject(m_editBoxPath);
    if (!box)
        return nullptr;
    if (CErrorRecord* err = box->setAttrFromLiteralText(CString("title"), text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CObject* readout = box->findObject(CString(".readout")))
        if (CErrorRecord* err = readout->setAttrFromLiteralText(CString("title"), text, true))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Nothing happens without an open box, or when the list has shrunk so far that the edited row no
// longer exists. If row "Lead" becomes "Bass" under an untouched box, the box shows "Bass" and
// ending the edit renames nothing. If "Leads" was already typed, it stays and is applied when the
// edit ends.
void CTextView::followEditedRow() noexcept
{
    if (m_editBoxPath.isEmpty() || m_editBoxParagraph < 0 ||
        m_editBoxParagraph >= m_wrapper->paragraphCount())
        return;
    const CString& now = m_wrapper->paragraph(m_editBoxParagraph).text;
    if (now == m_editBoxGivenText)
        return;
    CString path(m_editBoxPath);
    path.append(".readout");
    auto* readout = dynamic_cast<CTextView*>(findObject(path));
    if (!readout || !readout->m_wrapper)
        return;
    readout->m_wrapper->updateLayout();
    // What the user typed stays; an untouched box shows the row as it is now, whole text selected.
    if (!(readout->m_wrapper->paragraph(0).text == m_editBoxGivenText))
        return;
    m_editBoxGivenText = now;
    // The focused text view takes a new title only when told to.
    const bool updates = readout->m_doUpdateWhenFocused;
    readout->m_doUpdateWhenFocused = true;
    CErrorRecord* err = showInEditBox(now);
    // The previous setting is put back before the error is looked at, so it is restored on both
    // paths.
    readout->m_doUpdateWhenFocused = updates;
    if (err)
    {
        logAndFreeError(err);
        return;
    }
    // The text remembered for the focus moves along with the title; otherwise the text view would
    // go on holding the row's old name.
    readout->m_focusText = now;
    readout->m_wrapper->focus(true, false);
    readout->invalidate();
}

// The fields are reset and "editbox-hidden" is fired even when no box was open. m_editBoxGivenText
// is left as it is, because onEditboxTextChanged compares the result with it after calling this.
// With no error to return, a failing event is logged.
void CTextView::closeEditBox() noexcept
{
    if (!m_editBoxPath.isEmpty())
        if (CObject* box = findObject(m_editBoxPath))
        {
            CString readout(m_editBoxPath);
            readout.append(".readout");
            // The listener goes before the box does, so a box that loses the focus while being
            // released can't report its text back here.
            unlistenObject(readout, CString("editbox-text-changed"));
            box->releaseBridged();
        }
    m_editBoxPath = CString();
    m_editBoxParagraph = -1;
    invalidate();
    if (CErrorRecord* err = fireEventNoArgs(CString("editbox-hidden")))
        logAndFreeError(err);
}

// The box is closed whatever the outcome, and then the result passes three tests: cancelled, equal
// to the text the box was given, and equal to what the row holds now. Only a text that passes all
// of them is written and announced.
CErrorRecord* CTextView::onEditboxTextChanged(CEventArgs* args) noexcept
{
    // The release of the press that ended the edit is not a click on the list; a box ended by a key has no
    // release to skip, and the next click must not be lost.
    m_isReleaseHandled = m_isPressed;
    closeEditBox();
    const CString* cancelled = stringArg(args, "is-cancelled");
    if (cancelled && (cancelled->equalsChars("1") || cancelled->equalsChars("true")))
        return nullptr;
    const CString* given = stringArg(args, "text");
    // Nothing typed: the text the box showed comes back, which names nothing new even when the row changed
    // meanwhile (a host's state load under an open box).
    if (given && *given == m_editBoxGivenText)
        return nullptr;
    CString text = given ? *given : CString();
    // An emptied box, or an event without a text, takes the configured replacement: with
    // "Untitled" there, clearing "Lead" renames the row to "Untitled".
    if (text.isEmpty())
        text = getAttrString("editbox-empty-value");
    const CString* indexText = stringArg(args, "paragraph-index");
    // Views edited by single or double click always write paragraph 0, whatever index the event
    // carries. For others a missing index also means 0.
    const int32_t index =
        (m_isEditboxOnDblclick || m_isEditboxOnSingleclick) ? 0 : (indexText ? indexText->toInt(0) : 0);
    m_wrapper->updateLayout();
    // This second comparison catches a row that already has the new text, for instance when the
    // replacement for an empty text is what the row showed before.
    if (m_wrapper->paragraph(index).text == text)
        return nullptr;
    (void)m_wrapper->setParagraphTextIfChanged(index, text);
    // The paragraph has its new text and the compact size is published before "text-changed" is
    // fired, so handlers find both up to date. "paragraph-text-changed" follows last and adds the
    // index.
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = notifyTextChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    if (CErrorRecord* err = updateScroller())
        return wrapError(err, ZEK_HERE, getFullName());
    CEventArgs changed;
    if (CAttrValue* v = changed.findOrInsertChars("paragraph-index"))
        v->setInt(index);
    if (CErrorRecord* err = fireEvent(CString("paragraph-text-changed"), &changed))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// The name of the open keyboard is kept on the window, not on the view, so a keyboard opened
// through another text view of the same window is closed here too. Without a window a keyboard is
// still opened, but none is closed or recorded.
CErrorRecord* CTextView::openVirtualKeyboard() noexcept
{
    CObject* window = windowObject();
    if (window)
    {
        const CString& last = window->readAttrString("last-virtual-keyboard");
        if (CObject* keyboard = last.isEmpty() ? nullptr : findObject(last))
            if (CErrorRecord* err = keyboard->runEventNoArgs(CString("close-window")))
                return wrapError(err, ZEK_HERE, getFullName());
    }
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("popup-tag"))
        v->setString(getAttrString("virtual-keyboard-tag"));
    if (CAttrValue* v = args.findOrInsertChars("is-popup-toggle-always-create"))
        v->setInt(1);
    if (CAttrValue* v = args.findOrInsertChars("window-alignment"))
        v->setString(CString("bottom-local-center"));
    if (CErrorRecord* err = runEvent(CString("popup-toggle"), &args))
        return wrapError(err, ZEK_HERE, getFullName());
    // The popup the view recorded as opened.
    CString opened;
    // The popup recorded under the keyboard's tag is preferred, then the local popup. If neither
    // exists the recorded name is empty, and the next call finds nothing to close.
    if (const CString* name = m_popupWindows.findValue(getAttrString("virtual-keyboard-tag")))
        opened = *name;
    else if (m_localPopupWindow)
        opened = *m_localPopupWindow;
    if (window)
        if (CErrorRecord* err =
                window->setAttrFromLiteralText(CString("last-virtual-keyboard"), opened, true))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// The key's label is turned into a key code and run through the view's own "key-press" event, so
// it takes the same path as a typed key. An empty or missing label does nothing.
CErrorRecord* CTextView::onVirtualKeyboardPress(CEventArgs* args) noexcept
{
    const CString* label = stringArg(args, "key");
    if (!label || label->isEmpty())
        return nullptr;
    const CString* capsPath = stringArg(args, "caps-button");
    CObject* caps = capsPath ? findObject(*capsPath) : nullptr;
    // The caps state lives only in the button's "is-active" attribute, so it is read afresh for
    // each key.
    const bool active = caps && caps->readAttrBool("is-active");
    int32_t code = -1;
    if (label->equalsChars("OK"))
        code = CTextWrapper::kKeyReturn;
    else if (label->equalsChars("Cancel"))
        code = CTextWrapper::kKeyEscape;
    else if (label->equalsChars("Bkspace"))
        code = CTextWrapper::kKeyBackspace;
    else if (label->equalsChars("Tab"))
        code = CTextWrapper::kKeyTab;
    else if (label->equalsChars("CAPS"))
    {
        if (caps)
        {
            // The CAPS key only flips its button and sends no key press.
            if (CErrorRecord* err = caps->setAttrInt(CString("is-active"), active ? 0 : 1, true))
                return wrapError(err, ZEK_HERE, getFullName());
            return nullptr;
        }
    }
    else
    {
        // Labels other than the named keys send their first character. With caps off, "A" (65)
        // becomes 97, which is "a"; with caps on it stays 65. Digits and signs pass unchanged.
        code = int32_t(label->charAt(0));
        if (!active && code >= 'A' && code <= 'Z')
            code += 32;
    }
    CEventArgs key;
    if (CAttrValue* v = key.findOrInsertChars("is-ctrl"))
        v->setInt(0);
    // Shift is always reported as up, because the code already carries the letter's case.
    if (CAttrValue* v = key.findOrInsertChars("is-shift"))
        v->setInt(0);
    if (CAttrValue* v = key.findOrInsertChars("keycode"))
        v->setInt(code);
    if (CErrorRecord* err = runEvent(CString("key-press"), &key))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
