// The text view's side of user input: key focus arriving and going, keys to the wrapper's dispatcher or the
// tab group, pointer hover, selection and drags, and the result of a click on a list paragraph.
#include "CAttrMap.h"
#include "CDynList.h"
#include "CRounding.h"
#include "CTextView.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "EventArgs.h"

namespace zek
{

// The view's own flag is tested first, so the settings object is looked up just for views that may
// show a keyboard. Without a settings object the answer is no.
bool CTextView::showsVirtualKeyboard() noexcept
{
    if (!m_isVirtualKeyboardAllowed)
        return false;
    CObject* settings = findObject(CString("ui.global-settings"));
    return settings && settings->readAttrBool("show-virtual-keyboard");
}

// Null when the view has no window name or nothing is found under it, so callers test the result
// before sending the window an event.
CObject* CTextView::windowObject() noexcept
{
    const CString name = windowName();
    return name.isEmpty() ? nullptr : findObject(name);
}

// Takes a point relative to the view. The button's rectangle is kept in absolute pixels, so the
// area's origin is added before the two are compared.
void CTextView::updateRemoveButtonHover(double x, double y) noexcept
{
    if (!m_removeButton || !area() || !m_wrapper)
    {
        m_isOverRemoveButton = false;
        return;
    }
    // Brings the rectangle up to date for the paragraph hovered now; without this the test would
    // use the place of the previous one. False skips preparing the image, which only painting
    // needs.
    placeRemoveButton(false);
    const int32_t px = roundToI32(x + area()->totalRect().x);
    const int32_t py = roundToI32(y + area()->totalRect().y);
    const int32_t m = roundToI32(4.0 * area()->scale().total);
    const int32_t* r = m_removeButtonRect;
    // A width of 0 means no button is shown. The margin widens the target on all sides: with left
    // 100, width 16 and margin 4, px from 96 to 119 hits and 120 misses.
    const bool over =
        r[2] > 0 && r[0] - m <= px && px < r[0] + r[2] + m && r[1] - m <= py && py < r[1] + r[3] + m;
    // Repaints just when the state flips, not on every move. The strip covers the hovered
    // paragraph, 4 wider than the view on either side and one pixel taller.
    if (over != m_isOverRemoveButton)
    {
        m_isOverRemoveButton = over;
        const CTextWrapper::Paragraph& p = m_wrapper->paragraph(m_wrapper->hoverParagraph());
        invalidateTextRect(-4.0, p.startY, area()->totalRect().w + 8.0, p.height + 1.0);
    }
}

// Takes the hovered paragraph out of the source list and the wrapper together, then moves the
// selection index and scroll offset so that both still refer to the same text.
CErrorRecord* CTextView::removeHoveredParagraph(double x, double y) noexcept
{
    CValueList* list = m_textSourceValues.owner() ? m_textSourceValues.resolve() : nullptr;
    const int32_t hover = m_wrapper->hoverParagraph();
    CViewArea* a = area();
    if (!list || hover < 0 || !a)
        return nullptr;
    double w = 0.0, h = 0.0;
    m_wrapper->getSize(w, h);
    // The offset is a fraction of the text height, which is about to shrink, so it is turned into
    // pixels first. An offset of 0.3 in 1000 pixels is 300.
    const double scrolled = isScrollable() ? readAttrDouble("offset-y") * h : 0.0;
    // The edit is made on a copy, which goes back to the list in one setValues call below.
    CStringList values(list->values());
    if (hover < values.count())
    {
        values.removeAt(hover);
        // Indices after the removed one move down: with paragraph 2 removed, selection 5 becomes
        // 4, selection 2 becomes -1 and selection 1 stays.
        const int32_t selected = m_wrapper->selectedParagraph();
        if (selected == hover)
            (void)m_wrapper->setSelectedParagraph(-1);
        else if (hover < selected)
            (void)m_wrapper->setSelectedParagraph(selected - 1);
    }
    // The wrapper's paragraph goes even if the list had no value at that index. The hover index is
    // then cleared, as it would now name the following paragraph.
    m_wrapper->removeParagraph(hover);
    m_wrapper->setHoverParagraph(-1);
    if (CErrorRecord* err = list->setValues(values))
        return wrapError(err, ZEK_HERE, getFullName());
    m_wrapper->getSize(w, h);
    // Back to a fraction of the new height, so the text does not jump: 300 pixels in a text now
    // 950 high give about 0.316.
    const double o = h > 0.0 ? scrolled / h : 0.0;
    // The ratio is the visible share of the text. The offset is capped at 1 - ratio; a view that
    // doesn't scroll uses ratio 1, which forces the offset to 0.
    const double ratio = isScrollable() && findAttrChars("ratio-y") ? readAttrDouble("ratio-y") : 1.0;
    if (CErrorRecord* err =
            setAttrDouble(CString("offset-y"), o < 0.0 ? 0.0 : std::min(o, 1.0 - ratio), true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateScroller())
        return wrapError(err, ZEK_HERE, getFullName());
    // The next paint hovers the paragraph that slid under the pointer.
    m_pendingHoverX = x + a->totalRect().x;
    // Kept in absolute coordinates, since the area may move before the next paint; preparePaint
    // subtracts the origin it finds then.
    m_pendingHoverY = y + a->totalRect().y;
    return nullptr;
}

// Starts an editing session: remembers the text for a possible cancel, starts listening to the
// cursor timer, focuses the wrapper and runs the view's focus command last. onBlur undoes these
// steps.
CErrorRecord* CTextView::onFocus(CEventArgs* args) noexcept
{
    m_hasKeyFocus = true;
    if (!m_wrapper)
        return nullptr;
    // Must be taken before the user can type, because onBlur writes this text back to the title
    // when the edit is cancelled.
    m_focusText = m_wrapper->paragraph(0).text;
    if (auto* root = dynamic_cast<CObject*>(rootView()))
        listenObject(root->resolvePath(CString(".window-renderer.cursor-timer")), CString("tick"),
                     CString("cursor-timer"));
    if (CErrorRecord* err = updateViewArea())
        return wrapError(err, ZEK_HERE, getFullName());
    // Arriving by Tab sets just the first argument; the select-all setting sets both.
    m_wrapper->focus(m_isSelectAllOnFocus || boolArg(args, "is-tab"), m_isSelectAllOnFocus);
    keepCaretShown();
    if (showsVirtualKeyboard())
    {
        // The keyboard is only requested here. Marking the area brings a layout notice, and
        // updateCompactSize then carries out the request through runPendingWork.
        m_pendingVirtualKeyboard = true;
        if (CViewArea* a = area(); a && a->graph())
        {
            // Recomputed, and the owner told even when its rectangles stay.
            a->graph()->addChangedArea(a);
            a->graph()->addNotifyArea(a);
        }
    }
    if (CErrorRecord* err = runCommand(CString("focus"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Ends the editing session in the reverse sense of onFocus: the text is either put back or
// announced as changed, and the result is then fired as an event in both cases.
CErrorRecord* CTextView::onBlur() noexcept
{
    if (showsVirtualKeyboard())
        if (CErrorRecord* err = runEvent(CString("popup-toggle"), nullptr))
            return wrapError(err, ZEK_HERE, getFullName());
    // Cleared before keepCaretShown is called below, which passes this flag on to the wrapper.
    m_hasKeyFocus = false;
    if (!m_wrapper)
        return nullptr;
    m_wrapper->blur();
    keepCaretShown();
    if (auto* root = dynamic_cast<CObject*>(rootView()))
        unlistenObject(root->resolvePath(CString(".window-renderer.cursor-timer")), CString("tick"));
    // Read once, after the wrapper's blur and before the blur command runs, so the choice below
    // and the event's is-cancelled value agree whatever the command does.
    const bool cancelled = m_wrapper->isCancelled();
    if (CErrorRecord* err = runCommand(CString("blur"), nullptr))
        return wrapError(err, ZEK_HERE, getFullName());
    if (cancelled)
    {
        // The text the field had when the focus arrived, as data.
        if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), m_focusText, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    else if (CErrorRecord* err = notifyTextChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    m_wrapper->updateLayout();
    // The event is fired for a cancelled edit too, with the restored or kept text, so a listener
    // has to look at is-cancelled before it takes the text over.
    CEventArgs result;
    if (CAttrValue* v = result.findOrInsertChars("text"))
        v->setString(m_wrapper->paragraph(0).text);
    if (CAttrValue* v = result.findOrInsertChars("paragraph-index"))
        v->setInt(getAttrInt("paragraph-index"));
    if (CAttrValue* v = result.findOrInsertChars("is-cancelled"))
        v->setInt(cancelled ? 1 : 0);
    if (CErrorRecord* err = fireEvent(CString("editbox-text-changed"), &result))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Doesn't move the focus itself but asks the window to, by event. An empty name asks for no view,
// as the Return key does in onKeyPress. Without a window nothing happens.
CErrorRecord* CTextView::changeKeyFocus(const CString& viewName, bool isTab) noexcept
{
    CObject* window = windowObject();
    if (!window)
        return nullptr;
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("key-focus-view"))
        v->setString(viewName);
    if (CAttrValue* v = args.findOrInsertChars("is-tab"))
        v->setInt(isTab ? 1 : 0);
    if (CErrorRecord* err = window->runEvent(CString("change-key-focus"), &args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Walks the tab group's list of view names from this view's place and gives the focus to the first
// one that can take it. Finding none is not an error.
CErrorRecord* CTextView::focusNextInTabGroup(bool backwards) noexcept
{
    // A temporary edit box is not in the group itself; the text view it was opened for is, so the
    // search starts from that owner and uses its group path.
    auto* owner = dynamic_cast<CTextView*>(findObject(getAttrString("temp-editbox-owner")));
    if (!owner)
        owner = this;
    auto* root = dynamic_cast<CObject*>(owner->rootView());
    auto* group = (root && !owner->m_tabGroupPath.isEmpty())
                      ? dynamic_cast<CValueList*>(root->findObject(owner->m_tabGroupPath))
                      : nullptr;
    if (!group || group->values().count() < 2)
        return nullptr;
    const CStringList& values = group->values();
    const int32_t n = values.count();
    int32_t at = values.indexOf(owner->getFullName());
    if (at < 0)
        return nullptr;
    // The step wraps round at both ends: with 4 views, going back from 0 gives (0 + 3) % 4 = 3,
    // and going on from 3 gives 0. Adding n - 1 avoids a negative index, and the bound ends the
    // walk when no view qualifies.
    for (int32_t step = 0; step < 2 * n; ++step)
    {
        at = (at + (backwards ? n - 1 : 1)) % n;
        auto* view = dynamic_cast<CView*>(findObject(values[at]));
        // Passes over names that aren't views, the starting view and its edit box, and views
        // without an area or not shown.
        if (!view || view == owner || view == this || !view->area() || !view->area()->isShown())
            continue;
        // A disabled parent disables what it holds, so the whole chain is checked and not just the
        // view.
        bool enabled = true;
        for (CViewBasePlacement* v = view; v; v = v->parentView())
            enabled = enabled && !v->isDisabled();
        if (!enabled)
            continue;
        // A text view that turns editable on a click has to be opened for editing; other views get
        // the focus through the window, marked as arriving by Tab.
        auto* next = dynamic_cast<CTextView*>(view);
        CErrorRecord* err = (next && (next->m_isEditboxOnSingleclick || next->m_isEditboxOnDblclick))
                                ? next->startEditing(0, true)
                                : changeKeyFocus(view->getFullName(), true);
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    return nullptr;
}

// Return and Tab are dealt with before the wrapper sees them; the remaining keys go to it.
CErrorRecord* CTextView::onKeyPress(CEventArgs* args) noexcept
{
    const auto code = intArg(args, "keycode");
    const bool ctrl = boolArg(args, "is-ctrl");
    const bool shift = boolArg(args, "is-shift");
    // Return accepts the text by giving up the focus, which leads to onBlur; the key is not passed
    // to the wrapper as a line break.
    if (m_isAcceptEnter && code == CTextWrapper::kKeyReturn)
    {
        if (CErrorRecord* err = changeKeyFocus(CString(), false))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    // Tab is used up here even if there is no group to move in. Ctrl+Tab falls through to the
    // wrapper, and Shift reverses the direction.
    if (code == CTextWrapper::kKeyTab && !ctrl)
    {
        if (CErrorRecord* err = focusNextInTabGroup(shift))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    if (!m_wrapper)
        return nullptr;
    bool leave = false;
    // The key may have changed the text, so the size is published before the focus is dropped. The
    // wrapper sets leave when the key should end the editing.
    m_wrapper->handleKey(code, ctrl, shift, leave);
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    if (leave)
        if (CErrorRecord* err = dropFocus())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CTextView::onMouseEnter() noexcept
{
    return CView::onMouseEnter();
}

CErrorRecord* CTextView::onMouseExit() noexcept
{
    if (CErrorRecord* err = CView::onMouseExit())
        return err;
    // The point (-1, -1) lies outside the text, and false says that no drag is going on, so
    // leaving the view doesn't extend a selection.
    if (m_wrapper)
        m_wrapper->mouseMove(false, -1.0, -1.0);
    return nullptr;
}

CErrorRecord* CTextView::onMouseTopExit() noexcept
{
    if (m_wrapper)
        m_wrapper->mouseMove(false, -1.0, -1.0);
    return nullptr;
}

CErrorRecord* CTextView::onMouseMove(CEventArgs* args) noexcept
{
    // A real move replaces the point that removeHoveredParagraph left for the next paint; both
    // values at 0 mean that none is waiting.
    m_pendingHoverX = m_pendingHoverY = 0.0;
    if (m_wrapper)
    {
        const int32_t hover = m_wrapper->hoverParagraph();
        // It counts as a drag only if the press began in this view and the left button is still
        // down.
        m_wrapper->mouseMove(m_isPressed && boolArg(args, "is-button-l"), doubleArg(args, "x"),
                             doubleArg(args, "y"));
        if (m_isPressed && m_hasKeyFocus)
            keepCaretShown();
        // Compares with the hover from before the move, so the window is told when the pointer
        // reaches another paragraph and not for moves within one.
        if (hover != m_wrapper->hoverParagraph())
            if (CObject* window = windowObject())
                if (CErrorRecord* err = window->runEventNoArgs(CString("reset-auto-click")))
                    return wrapError(err, ZEK_HERE, getFullName());
        // Comes after the wrapper's move, because the button sits on the paragraph that is hovered
        // now.
        updateRemoveButtonHover(doubleArg(args, "x"), doubleArg(args, "y"));
    }
    return CView::onMouseMove(args);
}

CErrorRecord* CTextView::onMousePress(CEventArgs* args) noexcept
{
    if (!m_wrapper)
        return CView::onMousePress(args);
    const double x = doubleArg(args, "x");
    const double y = doubleArg(args, "y");
    bool doubleClick = boolArg(args, "is-double-click");
    updateRemoveButtonHover(x, y);
    // A double click on the button or on a disabled paragraph is treated as a single one. The
    // event's own value is rewritten too, as the base class receives the same arguments later.
    if (doubleClick && (m_isOverRemoveButton || m_wrapper->isDisabledAtY(y)))
    {
        doubleClick = false;
        if (CAttrValue* v = args ? args->findOrInsertChars("is-double-click") : nullptr)
            v->setInt(0);
    }
    m_isPressed = true;
    if (m_isOverRemoveButton)
    {
        // The press is just noted; the paragraph is removed on release. The wrapper and the base
        // class don't get this press, so it selects nothing.
        m_isPressOnRemoveButton = true;
        updateTextRegions();
        invalidate();
        return nullptr;
    }
    if (m_wrapper->isReadOnly() &&
        ((!doubleClick && m_isEditboxOnSingleclick) || (doubleClick && m_isEditboxOnDblclick)))
    {
        if (CErrorRecord* err = startEditing(0, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    else if (m_wrapper->isReadOnly() && doubleClick)
    {
        // Tells the coming release that this click is used up, so it doesn't start the edit box
        // timer.
        m_isReleaseHandled = true;
        if (m_wrapper->selectedParagraph() >= 0)
            if (CErrorRecord* err = fireEventNoArgs(CString("paragraph-dbl-clicked")))
                return wrapError(err, ZEK_HERE, getFullName());
    }
    m_wrapper->mousePress(doubleClick, x, y);
    if (m_hasKeyFocus)
        keepCaretShown();
    return CView::onMousePress(args);
}

// Hands a choice on in order: the event first, then a sub list if the paragraph has one, and
// otherwise the target object and the receiver it names.
CErrorRecord* CTextView::deliverResult() noexcept
{
    if (CErrorRecord* err = fireEventNoArgs(CString("selected-paragraph-changed")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (!m_editBoxPath.isEmpty())
        closeEditBox();
    const int32_t selected = m_wrapper->selectedParagraph();
    bool opened = false;
    if (CErrorRecord* err = openSubListPopup(selected, opened))
        return wrapError(err, ZEK_HERE, getFullName());
    // An opened sub list means the choice isn't final yet, so nothing is sent to the target.
    CObject* target = opened ? nullptr : findObject(getAttrString("result-target"));
    if (!target)
        return nullptr;
    const CString& indexAttr = getAttrString("result-target-index-attr");
    if (!indexAttr.isEmpty())
        if (CErrorRecord* err = target->setAttrInt(indexAttr, selected, true))
            return wrapError(err, ZEK_HERE, getFullName());
    // Two steps lead to the receiver: this attribute names an attribute of the target, and that
    // one's value is the name of the object that gets popup-result.
    const CString& redirect = getAttrString("result-target-redirect-attr");
    CObject* receiver =
        redirect.isEmpty() ? nullptr : findObject(target->readAttrString(redirect.toNarrow().narrowText()));
    if (!receiver)
        return nullptr;
    CEventArgs args;
    CDynList* list = dynListSource();
    if (list)
    {
        CDynListItemAttrs attrs;
        if (CErrorRecord* err = list->getItemAttributes(m_currentListId, selected, attrs))
            return wrapError(err, ZEK_HERE, getFullName());
        for (auto* node = attrs.first(); node; node = attrs.next(node))
            if (CAttrValue* v = args.findOrInsertValue(node->key))
                v->setString(node->value);
    }
    // The fixed keys are set after the item's own attributes, so an item attribute called "index"
    // or "text" is overwritten. List id -1 says that there is no dynamic list.
    if (CAttrValue* v = args.findOrInsertChars("list-id"))
        v->setInt(list ? m_currentListId : -1);
    if (CAttrValue* v = args.findOrInsertChars("index"))
        v->setInt(selected);
    // The source item's text is preferred to the wrapper's paragraph, which serves when the index
    // lies outside the items.
    if (CAttrValue* v = args.findOrInsertChars("text"))
        v->setString(selected >= 0 && selected < m_textSourceItems.count()
                         ? m_textSourceItems[selected]
                         : m_wrapper->paragraph(selected).text);
    if (CAttrValue* v = args.findOrInsertChars("source-popup"))
        if (auto* root = dynamic_cast<CObject*>(rootView()))
            v->setString(root->getFullName());
    if (CErrorRecord* err = receiver->runEvent(CString("popup-result"), &args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Completes a click, in order: a removal begun on the button, a new selection and its result, a
// repeated click that closes the window, and last the delayed edit box.
CErrorRecord* CTextView::onMouseRelease(CEventArgs* args) noexcept
{
    m_isPressed = false;
    if (!m_wrapper)
        return CView::onMouseRelease(args);
    const double y = doubleArg(args, "y");
    // Copied and cleared before the first return below, so a press on the button can't carry over
    // to a later release.
    const bool onButton = m_isPressOnRemoveButton;
    m_isPressOnRemoveButton = false;
    if (m_wrapper->isDisabledAtY(y))
        return nullptr;
    if (onButton)
    {
        if (CErrorRecord* err = removeHoveredParagraph(doubleArg(args, "x"), y))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    const int32_t before = m_wrapper->selectedParagraph();
    m_wrapper->selectParagraphAtY(y);
    const int32_t selected = m_wrapper->selectedParagraph();
    const int32_t hover = m_wrapper->hoverParagraph();
    // True for a click on the paragraph already selected: 3 before and 3 after counts, 1 before
    // and 3 after doesn't. The hovered paragraph must also be enabled.
    const bool again =
        selected == before && selected >= 0 && hover >= 0 && !m_wrapper->paragraph(hover).isDisabled;
    if (selected != before || m_doSendSameResult)
    {
        updateTextRegions();
        invalidate();
        if (CErrorRecord* err = deliverResult())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (again && getAttrBool("is-selected-paragraph-click-cancels"))
    {
        CDynList* list = dynListSource();
        // A paragraph with a sub list keeps the window open, since clicking it again is about that
        // list.
        if (!list || list->getChildListId(m_currentListId, selected) == -1)
        {
            if (CErrorRecord* err = runEventNoArgs(CString("close-window")))
                return wrapError(err, ZEK_HERE, getFullName());
            return nullptr;
        }
    }
    // A waiting edit box is dropped first, so two clicks don't leave two timers. The listener is
    // removed while the timer's name can still be read.
    if (m_editBoxTimer)
    {
        unlistenObject(m_editBoxTimer->getFullName(), CString("tick"));
        m_editBoxTimer->release();
        m_editBoxTimer = nullptr;
    }
    // Clears the mark set by a double click, so it holds for one release.
    if (m_isReleaseHandled)
        m_isReleaseHandled = false;
    else if (again && m_isEditboxOnClick)
    {
        CAttrMap timerArgs;
        if (CAttrValue* v = timerArgs.findOrInsertChars("interval"))
            v->setDouble(getAttrDouble("paragraph-click-edit-delay"));
        CObject* timer = nullptr;
        if (CErrorRecord* err = createChild(timer, getAttrString("interval-timer-tag"),
                                            CString("editbox-timer"), true, &timerArgs))
            return wrapError(err, ZEK_HERE, getFullName());
        m_editBoxTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("editbox-timer"));
    }
    return CView::onMouseRelease(args);
}

CErrorRecord* CTextView::onMouseReleaseR(CEventArgs* args) noexcept
{
    // With this setting a right click goes through the whole left release, result included, before
    // the base class handles it.
    if (getAttrBool("is-right-click-selects"))
        if (CErrorRecord* err = onMouseRelease(args))
            return err;
    return CView::onMouseReleaseR(args);
}

CErrorRecord* CTextView::onMouseWheel(CEventArgs* args) noexcept
{
    // The focus is dropped even if the view can't scroll, so turning the wheel ends an edit in
    // progress.
    if (CErrorRecord* err = dropFocus())
        return wrapError(err, ZEK_HERE, getFullName());
    if (!isScrollable() || !m_wrapper)
        return nullptr;
    if (CErrorRecord* err = passMouseWheelToScroller(args))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateViewArea())
        return wrapError(err, ZEK_HERE, getFullName());
    // The hover follows the scrolled text.
    double x = 0.0, y = 0.0;
    // The area was updated just above, so the point is tested against the scrolled place. The
    // right and lower edges don't belong to the view.
    if (getMousePosition(x, y, false, true) && area() && x >= 0.0 && y >= 0.0 && x < area()->totalRect().w &&
        y < area()->totalRect().h)
        m_wrapper->mouseMove(false, x, y);
    return nullptr;
}

// Selects the paragraph under the pointer and opens its sub list, but delivers no result, unlike a
// click. A paragraph already selected is left alone, so its list isn't opened again.
CErrorRecord* CTextView::onAutoClick(CEventArgs* args) noexcept
{
    if (!m_wrapper)
        return nullptr;
    const int32_t before = m_wrapper->selectedParagraph();
    m_wrapper->selectParagraphAtY(doubleArg(args, "y"));
    if (m_wrapper->selectedParagraph() == before)
        return nullptr;
    bool opened = false;
    if (CErrorRecord* err = openSubListPopup(m_wrapper->selectedParagraph(), opened))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CTextView::onCursorTimer() noexcept
{
    if (m_wrapper)
        m_wrapper->blinkCaret();
    return nullptr;
}
} // namespace zek
