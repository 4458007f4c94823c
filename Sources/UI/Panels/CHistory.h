// The undo and redo control ("ui:history"): mirrors the interface client's copy of the audio side's undo
// history ("Undo history start", then the steps' names, oldest first, and the position of the current state)
// into its value list ".history-list", keeps ".button-undo" and ".button-redo" disabled at the ends (both
// before any history), gives the change-log button ".button-select" (with "is-log-enabled") the current
// entry as its "selected-item", and sends "set-undo-history-pos" for undo, redo and a pick from the log.
//
// Life cycle: initChilds finds the children (required: both buttons and the list) and follows the client's
// "undo-history-changed" ("history-change"); the view keeps no history of its own and never moves the
// position itself: the audio side answers with a new history.
//
// Failure: initChilds returns the lookup error of a missing or wrongly typed child, wrapped with
// "UI/Controls/CHistory"; errors of the list or the buttons stop a refresh and are returned; nothing is sent
// while the client does not resolve.
//
// Threads: the user interface's main thread only.
#pragma once

#include "CAudioInterfaceClient.h"
#include "CTarget.h"
#include "CView.h"

namespace zek
{

class CValueList;

class CHistory : public CView
{
public:
    static CObject* create() noexcept { return new CHistory(); }
    // The view's entries, then "history-change", "redo-clicked" and "undo-clicked".
    static void initClassInfo(CClassInfo* info) noexcept;

    CHistory() noexcept = default;
    ~CHistory() override = default;

    // The children, then the client reference and its "undo-history-changed".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // "popup-result" of the change log: the position becomes the picked entry ("index").
    [[nodiscard]] CErrorRecord* onPopupResult(CEventArgs* args) noexcept override;

    // The client's history into the list, the change log's entry and the buttons.
    [[nodiscard]] virtual CErrorRecord* onHistoryChange() noexcept;
    // One step back or forward from the client's position.
    [[nodiscard]] virtual CErrorRecord* onRedoClicked() noexcept;
    [[nodiscard]] virtual CErrorRecord* onUndoClicked() noexcept;
    // "is-disabled" of redo, then undo, from the list's length and the position.
    [[nodiscard]] CErrorRecord* updateButtons() noexcept;

private:
    void sendPosition(int32_t position) noexcept;
    int32_t position() noexcept;

    CObject* m_undoButton = nullptr;
    CObject* m_selectButton = nullptr;
    CObject* m_redoButton = nullptr;
    CValueList* m_historyList = nullptr;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace zek
