// The editable read-out's input: keys, mouse, focus and blur, its undo history, word boundaries, the tab
// chain, the caret's blink, the clipboard and the on-screen keyboard.
#include "CAttrMap.h"
#include "CClipboard.h"
#include "CGlobalSettings.h"
#include "CLayoutGraph.h"
#include "CReadOutAlt.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CViewWindow.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
const CString kTick("tick");
const CString kCursorTimer("cursor-timer");
const CString kKeyPress("key-press");
const CString kPopupToggle("popup-toggle");
const CString kLastKeyboard("last-virtual-keyboard");

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// --- caret and text

double CReadOutAlt::caretX(int32_t position) const noexcept
{
    // A position without an entry, including a negative one, yields the end of the text. With
    // origin 10, scroll -4 and entry 14 the result is 20.
    const int32_t last = m_glyphX.count() - 1;
    const double entry = position >= 0 && position <= last ? m_glyphX[position] : m_textWidth;
    return m_originX + m_scrollX + entry;
}

// Changes of caret and selection made by the input code go through here, so that clamping, blink
// and rectangles stay together. Passing -1 for anchor and end drops the selection.
void CReadOutAlt::setCaret(int32_t caret, int32_t anchor, int32_t end, bool keep, double keepX) noexcept
{
    const int32_t length = m_editText.length();
    if (keep && m_scrollX != 0.0 && caret >= 0)
    {
        // The characters before the caret stay where they were: the scroll takes the change of layout.
        const int32_t before = clampTo(caret, 0, length);
        // If the caret's x was 30 before the change and the new layout puts it at 36, the scroll
        // drops by 6 and the text stays under the caret.
        m_scrollX += keepX - caretX(before);
        invalidate();
    }
    const int32_t c = clampTo(caret, -1, length);
    if (c != m_caret)
    {
        // A caret that moved is shown at once, and the hold makes onCursorTimer skip its next
        // toggle, so it doesn't vanish right after a move.
        m_isCaretVisible = true;
        m_isCaretBlinkHeld = true;
    }
    placeCaret(c, anchor, end);
}

CString CReadOutAlt::filterText(const CString& text) const noexcept
{
    CString kept;
    for (int32_t i = 0; i < text.length(); ++i)
    {
        // The upper bound keeps key codes, which start at 0xE000, out of the text, and the lower
        // one drops the zero character. An empty accept set means no restriction.
        const char32 c = text.charAt(i);
        if (c >= 1 && c < char32(kFirstKey) &&
            (m_acceptChars.isEmpty() || m_acceptChars.contains(int32_t(c))))
            kept.appendCodePoint(c);
    }
    return kept;
}

int32_t CReadOutAlt::caretIndexAt(double x) const noexcept
{
    const double origin = m_originX + m_scrollX;
    if (x < origin)
        return 0;
    const int32_t length = m_editText.length();
    // Entry i + 1 is read, hence the second bound. For a character from 20 to 30 (origin 0) the
    // limit is 26: x = 25 gives the place before it, x = 26 moves on to the next character.
    for (int32_t i = 0; i < length && i + 1 < m_glyphX.count(); ++i)
        if (origin + m_glyphX[i] + 0.6 * (m_glyphX[i + 1] - m_glyphX[i]) > x)
            return i;
    return length;
}

// In "ab cd ef", with the space as a break character, the words start at 0, 3 and 6. From 4,
// backwards gives 3 and forwards 6; from 3, backwards gives 0; from 6, forwards gives the length,
// 8.
int32_t CReadOutAlt::findWordBoundary(int32_t p, int32_t direction) const noexcept
{
    const int32_t length = m_editText.length();
    auto isBreak = [this](int32_t i) { return m_wordBreakChars.findChar(m_editText.charAt(i)) >= 0; };
    // The starts of the words, left to right; k is the last at or before p.
    CArray<int32_t> starts;
    // A word starts at a character that is no break and is either the first one or follows a
    // break, so a run of breaks counts as one gap.
    for (int32_t i = 0; i < length; ++i)
        if (!isBreak(i) && (i == 0 || isBreak(i - 1)))
            starts.add(i);
    int32_t k = -1;
    for (int32_t j = 0; j < starts.count(); ++j)
        if (starts[j] <= p)
            k = j;
    // No word starts at or before p: the text is empty, holds only breaks, or opens with breaks
    // that reach past p. Backwards then goes to 0, forwards to the first word or the end.
    if (k < 0)
        return direction < 0 ? 0 : (starts.isEmpty() ? length : starts[0]);
    if (direction < 0)
    {
        // Inside a word the way back ends at its own start; only from exactly that start does it
        // go on to the word before.
        if (p > starts[k])
            return starts[k];
        return k > 0 ? starts[k - 1] : 0;
    }
    return k + 1 < starts.count() ? starts[k + 1] : length;
}

// Filtering and the maximum length are left to setEditText. If it shortens the text, the caret
// computed here can lie past the end, and setCaret clamps it.
CErrorRecord* CReadOutAlt::insertText(const CString& text) noexcept
{
    if (hasSelection())
    {
        // The selection's end may lie before its anchor after a backward drag, so the two are
        // sorted first. Replacing 1..4 of "abcdef" by "X" gives "aXef" with the caret at 2.
        const int32_t lo = m_selStart < m_selEnd ? m_selStart : m_selEnd;
        const int32_t hi = m_selStart < m_selEnd ? m_selEnd : m_selStart;
        CString next = m_editText.substr(0, lo);
        next.append(text);
        next.append(m_editText.substr(hi));
        if (CErrorRecord* err = setEditText(next))
            return wrapError(err, ZEK_HERE, getFullName());
        setCaret(lo + text.length(), -1, -1, false);
        return nullptr;
    }
    const int32_t caret = clampTo(m_caret, 0, m_editText.length());
    // Taken before setEditText, which measures the text anew; afterwards the old position could no
    // longer be computed.
    const double keepX = caretX(caret);
    const bool scrolled = m_scrollX != 0.0;
    CString next = m_editText.substr(0, caret);
    next.append(text);
    next.append(m_editText.substr(caret));
    if (CErrorRecord* err = setEditText(next))
        return wrapError(err, ZEK_HERE, getFullName());
    // The scroll keeps the text before the caret in place; the caret then moves past the insertion.
    if (scrolled && m_overflows)
    {
        m_scrollX += keepX - caretX(caret);
        invalidate();
    }
    setCaret(caret + text.length(), -1, -1, false);
    return nullptr;
}

CErrorRecord* CReadOutAlt::removeRange(int32_t from, int32_t to) noexcept
{
    const int32_t length = m_editText.length();
    // The end is clamped to no less than the start, so a reversed range removes nothing.
    from = clampTo(from, 0, length);
    to = clampTo(to, from, length);
    CString next = m_editText.substr(0, from);
    next.append(m_editText.substr(to));
    if (CErrorRecord* err = setEditText(next))
        return wrapError(err, ZEK_HERE, getFullName());
    setCaret(from, -1, -1, false);
    return nullptr;
}

void CReadOutAlt::moveCaretTo(int32_t t, bool shift) noexcept
{
    if (t < 0)
        return;
    const int32_t length = m_editText.length();
    if (shift)
    {
        // The anchor of a selection stays put and only its end moves. From caret 3, Shift+Right
        // twice selects 3..4, then 3..5. Back at 3 both ends are equal, which counts as no
        // selection, and the caret serves as the anchor again.
        const int32_t anchor = hasSelection() ? m_selStart : m_caret;
        const int32_t c = clampTo(t, -1, length);
        setCaret(c, anchor, c, false);
    }
    else
        setCaret(t, -1, -1, false);
}

// --- undo

void CReadOutAlt::pushUndoRecord() noexcept
{
    // Records the state before an edit, so callers push first and change the text afterwards.
    // Cutting at the new index discards what could be redone: with four records and the index on
    // 1, the new one becomes record 2 and the old 2 and 3 are gone.
    m_history.index += 1;
    m_history.cut(m_history.index);
    m_history.carets.add(m_caret);
    m_history.texts.add(m_editText);
    // Short of memory the record is not made: the index stays on the last record there is.
    if (m_history.carets.count() != m_history.index + 1 || m_history.texts.count() != m_history.index + 1)
    {
        // If only one of the two lists grew, this cuts it back, so carets and texts keep the same
        // count.
        m_history.cut(m_history.index);
        m_history.index = m_history.count() - 1;
    }
}

CErrorRecord* CReadOutAlt::undoStep(int32_t direction) noexcept
{
    // On the newest record the current text is saved first, so that a redo can come back to it.
    // With records "a", "ab" and the edit text "abc", "abc" becomes record 2 and the step lands on
    // "ab". An empty history qualifies too, as -1 equals 0 - 1.
    if (direction < 0 && m_history.index == m_history.count() - 1)
        pushUndoRecord();
    // Records equal to the current text are passed over, since stepping to them would show no
    // change. If no other text is found, the edit text stays.
    for (int32_t i = m_history.index + direction; i >= 0 && i < m_history.count(); i += direction)
    {
        if (m_history.texts[i] == m_editText)
            continue;
        const int32_t caret = m_history.carets[i];
        if (CErrorRecord* err = setEditText(CString(m_history.texts[i])))
            return wrapError(err, ZEK_HERE, getFullName());
        setCaret(caret, -1, -1, false);
        // Moved only after the text was set, so an error leaves the index where it was.
        m_history.index = i;
        return nullptr;
    }
    return nullptr;
}

void CReadOutAlt::restoreHistory() noexcept
{
    // The saved history holds the one record made at the first key. Escape calls this and then
    // undoStep, which goes straight back to that text, however many words were typed since.
    if (!m_history.assign(m_savedHistory))
        m_history.clear();
}

// --- keys

CErrorRecord* CReadOutAlt::onKeyPress(CEventArgs* args) noexcept
{
    const bool ctrl = boolArg(args, "is-ctrl");
    const bool shift = boolArg(args, "is-shift");
    const int32_t code = intArg(args, "keycode");
    if (code < 1)
        return nullptr;
    // The record is made before the key acts, so it holds the text as it was before any key
    // changed it. The copy is what Escape returns to.
    if (m_isFirstKeyPending)
    {
        m_isFirstKeyPending = false;
        pushUndoRecord();
        if (!m_savedHistory.assign(m_history))
            m_savedHistory.clear();
    }
    const int32_t length = m_editText.length();
    // A key needs a place in the text: without a caret and a selection it goes to the end.
    if (m_caret < 0 && !hasSelection())
        setCaret(length, -1, -1, false);
    return handleKey(code, ctrl, shift);
}

CErrorRecord* CReadOutAlt::handleKey(int32_t code, bool ctrl, bool shift) noexcept
{
    // lo and hi are the selection in rising order; they mean something only where hasSelection is
    // true.
    const int32_t length = m_editText.length();
    const int32_t lo = m_selStart < m_selEnd ? m_selStart : m_selEnd;
    const int32_t hi = m_selStart < m_selEnd ? m_selEnd : m_selStart;
    if (code < kFirstKey)
    {
        // A maximum below 1 means the length is not limited.
        if (m_maxParagraphLength >= 1 && length >= m_maxParagraphLength)
            return nullptr;
        if (!m_acceptChars.isEmpty() && !m_acceptChars.contains(code))
            return nullptr;
        // A break character only arms the next record, and the first character of the following
        // word makes it. Typing "ab cd" records "ab " before the "c", so one undo takes away "cd".
        if (m_wordBreakChars.findChar(char32(code)) >= 0)
            m_isUndoStepDue = true;
        else if (m_isUndoStepDue)
        {
            m_isUndoStepDue = false;
            pushUndoRecord();
        }
        CString text;
        text.appendCodePoint(char32(code));
        return insertText(text);
    }
    switch (code)
    {
        case kKeyEscape:
            // After this the text equals the one of focus time, so onBlur finds nothing changed
            // and sends nothing.
            restoreHistory();
            if (CErrorRecord* err = undoStep(-1))
                return err;
            return dropFocus();
        case kKeyReturn:
            // Nothing is committed here: the loss of focus leads to onBlur, which does it.
            return dropFocus();
        case kKeyTab:
            return focusNextInTabGroup(shift);
        case kKeyDelete:
        case kKeyBackspace:
            if (hasSelection())
            {
                pushUndoRecord();
                // The next word typed after a deletion gets its own record, so it can be undone
                // apart from it.
                m_isUndoStepDue = true;
                return removeRange(lo, hi);
            }
            if (code == kKeyDelete)
            {
                if (m_caret >= length)
                    return nullptr;
                int32_t end = m_caret + 1;
                if (ctrl)
                {
                    pushUndoRecord();
                    m_isUndoStepDue = true;
                    // The search starts one past the caret, so that at least one character goes:
                    // in "ab cd" with the caret at 0 it finds 3 and "ab " is removed.
                    end = findWordBoundary(m_caret + 1, +1);
                }
                return removeRange(m_caret, end);
            }
            if (m_caret <= 0)
                return nullptr;
            {
                int32_t start = m_caret - 1;
                if (ctrl)
                {
                    pushUndoRecord();
                    m_isUndoStepDue = true;
                    // The search starts on the character before the caret: at the end of "ab cd"
                    // it starts from 4 and finds 3, so "cd" is removed.
                    start = findWordBoundary(m_caret - 1, -1);
                }
                return removeRange(start, m_caret);
            }
        // With a single line, the keys for up and page up have no other line to go to and act as
        // Home; down and page down act as End below.
        case kKeyHome:
        case kKeyPageUp:
        case kKeyUp:
            moveCaretTo(0, shift);
            return nullptr;
        case kKeyEnd:
        case kKeyPageDown:
        case kKeyDown:
            moveCaretTo(length, shift);
            return nullptr;
        case kKeyLeft:
        case kKeyRight:
        {
            const bool left = code == kKeyLeft;
            int32_t t;
            // Without Shift an arrow collapses the selection to its edge instead of stepping: with
            // 2..5 selected, Left goes to 2 and Right to 5.
            if (!shift && hasSelection())
                t = left ? lo : hi;
            else if (ctrl)
                t = findWordBoundary(m_caret, left ? -1 : +1);
            else
                t = m_caret + (left ? -1 : +1);
            // Clamped here because moveCaretTo ignores negative targets: Left at the start gives
            // -1, which becomes 0.
            moveCaretTo(clampTo(t, 0, length), shift);
            return nullptr;
        }
        case kKeySelectAll:
            // Anchor 0 with end and caret at the length, so a following Shift+Left shortens the
            // selection from the right.
            setCaret(length, 0, length, false);
            return nullptr;
        case kKeyCut:
        case kKeyCopy:
            if (!hasSelection())
                return nullptr;
            CClipboard::setText(m_editText.substr(lo, hi - lo));
            if (code == kKeyCopy)
                return nullptr;
            m_isUndoStepDue = true;
            pushUndoRecord();
            // A selection is known to exist here, so inserting an empty text just removes it.
            return insertText(CString());
        case kKeyPaste:
        {
            // The field keeps at most pasteLimit characters: only the room left beside the selection is read.
            const int32_t room = pasteLimit() - (length - (hasSelection() ? hi - lo : 0));
            if (room <= 0)
                return nullptr;
            CString text;
            CClipboard::getText(text, room);
            // Filtered before the record is made: a clipboard without any accepted character
            // leaves selection and history untouched.
            text = filterText(text);
            if (text.isEmpty())
                return nullptr;
            pushUndoRecord();
            return insertText(text);
        }
        case kKeyUndo:
            return undoStep(-1);
        case kKeyRedo:
            return undoStep(+1);
        default:
            return nullptr;
    }
}

// --- mouse

CErrorRecord* CReadOutAlt::onMousePress(CEventArgs* args) noexcept
{
    m_isMouseDown = true;
    // A click ends the current run of typing, so the next word character starts a new undo record.
    m_isUndoStepDue = true;
    // The press that brought the focus has already selected everything; placing the caret now
    // would undo that. The flag holds until the button is released.
    if (m_isFocusClickPending)
        return nullptr;
    const int32_t length = m_editText.length();
    if (boolArg(args, "is-double-click"))
        setCaret(length, 0, length, false);
    else
    {
        const int32_t i = caretIndexAt(doubleArg(args, "x"));
        // Both ends equal means nothing is selected yet, but it leaves the anchor from which
        // onMouseMove drags.
        setCaret(i, i, i, false);
    }
    return nullptr;
}

CErrorRecord* CReadOutAlt::onMouseMove(CEventArgs* args) noexcept
{
    if (!m_isFocused || !m_isMouseDown || m_isFocusClickPending)
        return nullptr;
    const int32_t i = caretIndexAt(doubleArg(args, "x"));
    // Only the end and the caret follow the pointer. Pressing at 2 and dragging to 1 gives anchor
    // 2 and end 1, so users of the selection must sort the two.
    setCaret(i, m_selStart, i, false);
    return nullptr;
}

CErrorRecord* CReadOutAlt::onMouseRelease(CEventArgs*) noexcept
{
    m_isMouseDown = false;
    m_isFocusClickPending = false;
    return nullptr;
}

CErrorRecord* CReadOutAlt::onMouseEnter() noexcept
{
    m_isHovered = true;
    invalidate();
    return nullptr;
}

CErrorRecord* CReadOutAlt::onMouseExit() noexcept
{
    m_isHovered = false;
    invalidate();
    return nullptr;
}

// --- focus

CErrorRecord* CReadOutAlt::onFocus(CEventArgs* args) noexcept
{
    // The text of focus time, against which onBlur decides whether there is anything to commit.
    m_committedText = m_editText;
    m_isFocused = true;
    const bool isTab = boolArg(args, "is-tab");
    if (m_isSelectAllOnFocus || isTab)
    {
        const int32_t length = m_editText.length();
        setCaret(length, 0, length, false);
        // Set only without "is-tab": it is the mouse release that clears the flag, and focus
        // gained by Tab has none.
        if (!isTab)
            m_isFocusClickPending = true;
    }
    // Undo reaches back only to the start of the current focus; the first key then makes the base
    // record.
    m_history.clear();
    m_isFirstKeyPending = true;
    invalidate();
    // Listening lasts only while the field is focused; onBlur ends it on the same timer.
    if (CView* root = rootAsView())
        listenObject(root->resolvePath(CString(".window-renderer.cursor-timer")), kTick, kCursorTimer);
    if (showsVirtualKeyboard())
    {
        // Only marked as due here; the area update that follows opens it. The guard time starts
        // now, so that it is in force when the popup takes the focus.
        m_isVirtualKeyboardPending = true;
        setFocusLostGuardTime(getTime() + kFocusLostGuard);
        // The keyboard opens at the next area update; an area whose rectangles stay as they are hears of
        // it through the notify list.
        if (area() && area()->graph())
        {
            area()->graph()->addChangedArea(area());
            area()->graph()->addNotifyArea(area());
        }
    }
    if (CErrorRecord* err = runCommand(CString("focus"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::onBlur() noexcept
{
    if (showsVirtualKeyboard())
    {
        // The event carries no popup tag here, unlike in openVirtualKeyboard, where it is given
        // one to open.
        CEventArgs none;
        if (CErrorRecord* err = runEvent(kPopupToggle, &none))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    m_isFocused = false;
    invalidate();
    if (CView* root = rootAsView())
        unlistenObject(root->resolvePath(CString(".window-renderer.cursor-timer")), kTick);
    if (CErrorRecord* err = runCommand(CString("blur"), nullptr))
        return wrapError(err, ZEK_HERE, getFullName());
    setCaret(-1, -1, -1, false);
    // Set as literal text, so braces typed by the user remain characters.
    if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), m_editText, false))
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_editText == m_committedText)
        return nullptr;
    // Updated before the commit, so another blur without a further edit finds no change.
    m_committedText = m_editText;
    // Copied first, because commitEditText ends by showing the parameter's own text. If "5" is
    // typed and the parameter answers "5.0", the event still carries "5".
    const CString typed = m_editText;
    commitEditText();
    CEventArgs changed;
    if (CAttrValue* v = changed.findOrInsertChars("text"))
        v->setString(typed);
    if (CAttrValue* v = changed.findOrInsertChars("paragraph-index"))
        v->setInt(0);
    if (CAttrValue* v = changed.findOrInsertChars("is-cancelled"))
        v->setBool(false);
    if (CErrorRecord* err = fireEvent(CString("editbox-text-changed"), &changed))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::dropFocus() noexcept
{
    // Within the guard time after the keyboard opened, the window would ignore this loss of focus
    // too, so the time is cleared first.
    setFocusLostGuardTime(0.0);
    if (CErrorRecord* err = CViewBaseCtlEvents::dropFocus())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CReadOutAlt::setFocusLostGuardTime(double time) noexcept
{
    // The focus loss that the opening keyboard popup causes is held off by the window until then.
    if (CViewWindow* window = getWindow())
        window->setFocusLostGuardTime(time);
}

CErrorRecord* CReadOutAlt::focusNextInTabGroup(bool backwards) noexcept
{
    CValueList* list = tabGroupList();
    CObject* window = findWindow();
    if (!list || !window)
        return nullptr;
    const CStringList& values = list->values();
    const int32_t n = values.count();
    // A view that isn't in the list has no neighbours, and Tab does nothing.
    int32_t pos = values.indexOf(getFullName());
    if (pos < 0)
        return nullptr;
    CView* target = nullptr;
    // The bound ends the search when no field qualifies. Positions wrap at both ends: with three
    // entries, forwards from 2 leads to 0 and backwards from 0 to 2.
    for (int32_t k = 0; k < 2 * n && !target; ++k)
    {
        pos += backwards ? -1 : 1;
        if (pos >= n)
            pos = 0;
        if (pos < 0)
            pos = n - 1;
        auto* view = dynamic_cast<CView*>(findObject(values[pos]));
        // Names that lead to no view are skipped, as are this view and fields without an area or
        // not shown.
        if (!view || view == this || !view->area() || !view->area()->isShown())
            continue;
        bool disabled = false;
        // A disabled ancestor rules a field out as well, so the whole chain of parents is checked.
        for (CView* v = view; v && !disabled; v = v->parentAsView())
            disabled = v->isDisabled();
        if (!disabled)
            target = view;
    }
    if (!target)
        return nullptr;
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("key-focus-view"))
        v->setString(target->getFullName());
    // The flag that onFocus reads to select everything in the field it enters.
    if (CAttrValue* v = args.findOrInsertChars("is-tab"))
        v->setBool(true);
    if (CErrorRecord* err = window->runEvent(CString("change-key-focus"), &args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- blink and clipboard events

CErrorRecord* CReadOutAlt::onCursorTimer() noexcept
{
    if (!m_isFocused)
        return nullptr;
    // After a caret move the first tick only ends the hold, so the caret stays visible until the
    // tick after it.
    if (m_isCaretBlinkHeld)
        m_isCaretBlinkHeld = false;
    else
    {
        m_isCaretVisible = !m_isCaretVisible;
        // Repaint is forced because a blink changes the visibility but not the rectangle.
        updateCaretRect(true);
    }
    return nullptr;
}

CErrorRecord* CReadOutAlt::onCopy() noexcept
{
    CClipboard::setText(m_editText);
    return nullptr;
}

CErrorRecord* CReadOutAlt::onPaste() noexcept
{
    CString text;
    CClipboard::getText(text, pasteLimit());
    // The clipboard text is passed on as read; setEditText drops the characters that are not
    // accepted. No undo record is made for it.
    if (CErrorRecord* err = setEditText(text))
        return wrapError(err, ZEK_HERE, getFullName());
    setCaret(-1, -1, -1, false);
    commitEditText();
    return nullptr;
}

// --- the on-screen keyboard

CErrorRecord* CReadOutAlt::openVirtualKeyboard() noexcept
{
    // Cleared first, so a later area update doesn't open the keyboard a second time, even if a
    // step below fails.
    m_isVirtualKeyboardPending = false;
    CObject* window = findWindow();
    if (window)
    {
        // The window remembers the name of the keyboard opened last, whichever field opened it, so
        // that one is closed before another opens.
        const CString last = window->getAttrString("last-virtual-keyboard");
        if (CObject* previous = last.isEmpty() ? nullptr : findObject(last))
            if (CErrorRecord* err = previous->runEventNoArgs(CString("close-window")))
                return wrapError(err, ZEK_HERE, getFullName());
    }
    const CString tag = getAttrString("virtual-keyboard-tag");
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("popup-tag"))
        v->setString(tag);
    if (CAttrValue* v = args.findOrInsertChars("is-popup-toggle-always-create"))
        v->setBool(true);
    if (CAttrValue* v = args.findOrInsertChars("window-alignment"))
        v->setString(CString("bottom-local-center"));
    if (CErrorRecord* err = runEvent(kPopupToggle, &args))
        return wrapError(err, ZEK_HERE, getFullName());
    // Looked up again after the event, rather than relying on the pointer fetched before it.
    window = findWindow();
    if (!window)
        return nullptr;
    // The keyboard the view now has open: its own popup, or the window tree's popup of that tag.
    CString opened;
    if (const CString* local = localPopupWindow())
        opened = *local;
    else if (CView* top = getTopWindowRootView())
        if (const CString* name = top->popupWindowOf(tag))
            opened = *name;
    // When no popup was found the name is empty, and the next opening then has nothing to close.
    if (CErrorRecord* err = window->setAttrFromLiteralText(kLastKeyboard, opened, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CReadOutAlt::onVirtualKeyboardPress(CEventArgs* args) noexcept
{
    const CString key = textArg(args, "key");
    if (key.isEmpty())
        return nullptr;
    const CString capsPath = textArg(args, "caps-button");
    CObject* caps = capsPath.isEmpty() ? nullptr : findObject(capsPath);
    int32_t code = 0;
    if (key.equalsChars("OK"))
        code = kKeyReturn;
    else if (key.equalsChars("Cancel"))
        code = kKeyEscape;
    else if (key.equalsChars("Bkspace"))
        code = kKeyBackspace;
    else if (key.equalsChars("Tab"))
        code = kKeyTab;
    else if (key.equalsChars("CAPS"))
    {
        if (!caps)
            return nullptr;
        // The caps key toggles the button's own "is-active", which is the only place its state is
        // kept, and sends no key press.
        const bool active = caps->getAttrInt("is-active") != 0;
        if (CErrorRecord* err = caps->setAttrInt(CString("is-active"), active ? 0 : 1, true))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    else
    {
        // Only the first character of other keys counts. A capital from A to Z becomes small
        // unless caps is on: 65 for "A" becomes 97 for "a".
        code = int32_t(key.charAt(0));
        const bool capsOn = caps && caps->getAttrInt("is-active") != 0;
        if (code >= 'A' && code <= 'Z' && !capsOn)
            code += 'a' - 'A';
    }
    CEventArgs press;
    if (CAttrValue* v = press.findOrInsertChars("keycode"))
        v->setInt(code);
    if (CAttrValue* v = press.findOrInsertChars("is-ctrl"))
        v->setInt(0);
    if (CAttrValue* v = press.findOrInsertChars("is-shift"))
        v->setInt(0);
    // Sent as the view's own event, so these keys take the same way as those of a real keyboard.
    // As Shift is 0, Tab from here moves forwards.
    if (CErrorRecord* err = runEvent(kKeyPress, &press))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
