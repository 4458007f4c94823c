/*
 * Keeps a list, an optional select button and two step buttons in line with the undo history held
 * by the interface client. A change event pulls the entries and the position from the client,
 * fills the list and then derives the button states from the list's length. Clicks and picks run
 * the other way: they only send a target position, and the display follows with the next change
 * event.
 */
#include "CHistory.h"

#include "CClassInfo.h"
#include "CValueList.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
const CString kIsDisabled("is-disabled");
} // namespace

void CHistory::initClassInfo(CClassInfo* info) noexcept
{
    CView::initClassInfo(info);
    using C = CHistory;
    info->addEvent("history-change", &eventThunk<C, &C::onHistoryChange>);
    info->addEvent("redo-clicked", &eventThunk<C, &C::onRedoClicked>);
    info->addEvent("undo-clicked", &eventThunk<C, &C::onUndoClicked>);
}

CErrorRecord* CHistory::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectChecked(m_redoButton, CString(".button-redo")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectChecked(m_undoButton, CString(".button-undo")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectChecked(m_historyList, CString(".history-list")))
        return wrapError(err, ZEK_HERE, getFullName());
    // Without the flag m_selectButton stays null, which onHistoryChange tests before using it.
    if (getAttrBool("is-log-enabled"))
        if (CErrorRecord* err = findObjectChecked(m_selectButton, CString(".button-select")))
            return wrapError(err, ZEK_HERE, getFullName());
    const CString change("history-change");
    m_client.init(this, CString::empty, change, this, CString("interface-client"));
    m_client.reportMissing = 1;
    // Followed last, so that a change event finds the list and buttons already looked up.
    m_client.listen(CString("undo-history-changed"), change);
    return nullptr;
}

// Gives -1 while the client does not resolve, the value updateButtons treats as no history.
int32_t CHistory::position() noexcept
{
    CAudioInterfaceClient* client = m_client.resolve();
    return client ? client->historyPosition() : -1;
}

CErrorRecord* CHistory::onHistoryChange() noexcept
{
    CAudioInterfaceClient* client = m_client.resolve();
    if (!client || !m_historyList)
        return nullptr;
    const int32_t p = client->historyPosition();
    if (CErrorRecord* err = m_historyList->setValues(client->historyEntries()))
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_selectButton)
        if (CErrorRecord* err = m_selectButton->setAttrInt(CString("selected-item"), p, true))
            return wrapError(err, ZEK_HERE, getFullName());
    // Must come after setValues: the end of the history is judged by the list's new length.
    if (CErrorRecord* err = updateButtons())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CHistory::updateButtons() noexcept
{
    if (!m_historyList || !m_undoButton || !m_redoButton)
        return nullptr;
    const int32_t n = m_historyList->values().count();
    const int32_t p = position();
    // With 3 entries, position 2 disables redo and position 0 disables undo; a single entry at
    // position 0 disables both.
    const bool none = n == 0 || p == -1;
    if (CErrorRecord* err = m_redoButton->setAttrInt(kIsDisabled, none || p == n - 1 ? 1 : 0, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = m_undoButton->setAttrInt(kIsDisabled, none || p == 0 ? 1 : 0, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CHistory::sendPosition(int32_t target) noexcept
{
    if (CAudioInterfaceClient* client = m_client.resolve())
        client->setUndoHistoryPos(target);
}

CErrorRecord* CHistory::onUndoClicked() noexcept
{
    // The position is read from the client at the click, so no copy kept here can be out of date.
    sendPosition(position() - 1);
    return nullptr;
}

CErrorRecord* CHistory::onRedoClicked() noexcept
{
    sendPosition(position() + 1);
    return nullptr;
}

CErrorRecord* CHistory::onPopupResult(CEventArgs* args) noexcept
{
    // Used unshifted: list entries and history positions share one numbering from 0.
    sendPosition(intArg(args, "index"));
    return nullptr;
}

} // namespace zek
