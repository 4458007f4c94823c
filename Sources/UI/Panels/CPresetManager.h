// The preset manager ("ui:preset-manager"): the window in which the user keeps presets in banks, the root
// view of its popup window (a window-drag area: its background moves the window). It shows a bank list
// ("Session Bank", "Factory ROM", then the user banks) and the preset list of the selected bank, both text
// views fed by their value lists, and follows one parameter registry through the interface client
// ("interface-client", "param-registry") for the Session Bank's and the Factory ROM's names.
//
// User banks are the manager's own data: one settings item ("store-name", tag 'alst': an i32 bank count,
// then each bank's stream form) of the local store, or of the global one with "is-global-data". Every edit
// shows at once on the banks shown and is one change of what the item holds now, made by the store's worker
// (CAppData::editItem: under the folder's lock the item is read again, the change applied to it, the result
// written), so that managers of two processes never undo each other's edits and the main thread never reads
// or writes the list; the bank and preset changed are found again by their place and name. The rows then show
// the list written; a failed save shows the list as stored and says so in the window ("error-store", the
// message window with its "title-message"), as does an item that did not read whole and was kept aside. A
// list that is whole but does not read here (another version's) stays as it is: this version's banks live in
// a list of their own beside it (ownBankListItem), shown with the item's while both read, and written into
// the item by the next edit once it reads again. A message that comes while a new bank's name is about to
// be typed waits until the edit box that opened for it closes, so that it does not take the typing. Every
// manager of the item reloads it on "shared-banks-update", which its store listener posts through the event
// bridge, and when the pointer enters it or a half-second check of the open window finds the item's file
// changed (another process: one stat of each list file a check). A stored list
// replaces the banks in memory only once it was read whole: a damaged item is logged and leaves the banks
// shown (a first load keeps the banks read before the damage).
//
// A save dialog writes what it proposed when it opened: the bank or preset is taken then (for the Session
// Bank and the Factory ROM, asked of the registry then), not when the dialog answers.
//
// The store item, the registry, the save snapshot and the file dialog are the view's bank store client's
// (CBankStoreClient), which the preset list and the quick selector use alike.
//
// Life cycle: init reads the flags, the client and the group selector; initChilds finds the lists and
// buttons, listens to the registry and the item, starts the banks' read (on the worker thread with a main
// loop: the window shows on the built-in banks until it is read), refreshes and restores the remembered
// selection ("preset-manager-selection", local store) once the banks are shown; dropLinks remembers the
// selection, leaves the item and the registry; the changes the store still keeps for it go on without it.
//
// Failure: errors of the lists, value lists and buttons during a refresh are wrapped with
// "UI/CPresetManager" and returned; store reads are logged; failed saves are logged and shown
// ("error-store"); a bank or preset file its reader refuses is logged and shown by "error-bank-load" or
// "error-preset-load" with the reader's reason under the row's line; commands whose preconditions fail do
// nothing.
//
// Threads: the user interface's main thread only; the store listener may be told on any thread and only
// posts.
#pragma once

#include "CBankStoreClient.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CWinDrag.h"

namespace zek
{

class CAudioPreset;
class CAudioPresetBank;
class CBankListKeptEdit;
class CParamGroupSelector;
class CBankFileLoader;
class CPresetManager;
class CTextView;
class CValueList;
class CView;

namespace presetmanager
{
class CNewBankPlace;
class CShownBanks;
} // namespace presetmanager

// One registry request waiting for its answer.
struct CPresetManagerRequest
{
    bool isPresetToFile = false;
    bool isBankToFile = false;
    bool isAddFromState = false;
    bool isInsert = false;
    bool isReplace = false;
    bool isSetDefault = false;
    bool isSnapshot = false; // the answer a save dialog writes
    bool createBank = false; // an add-from-state request that makes the first bank
    CString path;            // the file of a to-file request
    int32_t bankIndex = 0;   // the user bank of an add-from-state request
    CString bankName;        // and its name then
};

// What one change found, for the step that follows its end: the place of the bank or preset it made, and why
// it could not be made.
struct CBankEditOutcome
{
    int32_t at = -1;
    bool replace = false; // a preset was replaced rather than added
    bool gone = false;    // the bank it was for is gone
    bool memory = false;  // memory ran out
};

// The steps of a change after it is made: shown (applied to the banks shown, at once), then saved or refused
// (the store's end).
enum class CBankEditStep
{
    kShown,
    kSaved,
    kRefused
};

// One change of the user banks, applied to the banks shown at once and to the list as stored by the store's
// worker; false when it cannot be made (the bank or preset it names is gone). It owns what it needs: it is
// applied again on the worker, after the changes made before it. shown follows its making on the banks
// shown, ended once it was saved or refused.
class CBankListChange
{
public:
    virtual ~CBankListChange() = default;
    virtual bool apply(CArray<CAudioPresetBank*>& banks) noexcept = 0;
    // Applied to the banks shown, their rows refreshed (main thread): true when it changed a selection or
    // asked for a name box (the rows are refreshed again).
    virtual bool shown() noexcept { return false; }
    // The edit ended: saved (the rows show the list written) or not (they show what is stored).
    virtual void ended(bool saved) noexcept { (void)saved; }

    CBankEditOutcome outcome;
};

class CPresetManager : public CWinDrag,
                       public CParamInterfaceRegistryListener,
                       private CBankStoreClient::CLoadListener
{
public:
    static CObject* create() noexcept { return new CPresetManager(); }
    // The frame's entries, then the manager's events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CPresetManager() noexcept = default;
    ~CPresetManager() override;

    // The frame, the flags, the client, the group selector, the file dialogs' result events.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The lists and buttons, the registry and the item, the first load, refresh and remembered selection;
    // fails without a preset list.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Remembers the selection, leaves the item and the registry.
    void dropLinks() noexcept override;

    // The registry's reports and answers.
    void onListenRegistry() noexcept override {}
    void onRegistryUpdate(bool isFactory, const CString& registryId, const CStringList& presetNames,
                          int32_t currentIndex) noexcept override;
    [[nodiscard]] CErrorRecord* onPresetReceived(int32_t requestTag, CAudioPreset& preset) noexcept override;
    [[nodiscard]] CErrorRecord* onBankReceived(int32_t requestTag, CAudioPresetBank& bank) noexcept override;

    // Reads the user banks from the item (reload: from its file); a list replaces the banks only once read
    // whole. The error of a damaged item is returned; the banks shown stay.
    [[nodiscard]] CErrorRecord* loadSharedBanks(bool reload) noexcept;
    // The damage of the stored list, said with its item (first: the banks before the damage were taken).
    [[nodiscard]] CErrorRecord* damagedError(CErrorRecord* err, bool first) noexcept;
    // loadSharedBanks with the item read and parsed on a worker thread (a list of many banks takes tens of
    // megabytes to inflate and hundreds of thousands of presets to read): the banks shown stay, and every
    // edit works, until the list read replaces them in one short turn (bankListLoaded). A load that cannot
    // start a thread is made in place.
    void loadSharedBanksLater(bool reload) noexcept;
    // The list read on the worker thread: it replaces the banks shown unless they were replaced since the
    // read began (an edit ended, a load in place) or an edit is kept: then it goes, and the store's next
    // check reads again what changed. The list read at the opening also restores the remembered selection,
    // unless changes waited for it: those are made then (makeWaitingChanges).
    void bankListLoaded(CBankStoreClient::CRead& read) noexcept override;
    // Makes the changes that waited for the list read at the opening, oldest first.
    void makeWaitingChanges() noexcept;
    // The window goes before the list read at the opening was shown: the changes that wait for it are made by
    // the store without the window.
    void keepWaitingChanges() noexcept;
    // Applies change (taken) to the banks shown at once, and hands it to the store, which applies it to the
    // stored list (see the opening) on its worker, after the changes kept before it: the main thread waits
    // neither for the lock nor for the list's read or write. While another process holds the lock the store
    // tries again until it is saved, or refused after CAppData::kLockRetryMs with the holder named
    // (CAppData::keepEdit). Its end (editEnded) shows the list written, or, refused, what is stored; its
    // ended step follows either way while this window is open. A change kept when the window goes is still
    // saved or refused by the store (a refusal then shows in an open editor or the next one). True when it
    // was saved before the answer (without a main loop, where the store makes it in place). While the list is
    // still read at the opening the change waits for it (the main thread never joins the read, and no change
    // acts on a list not shown): it is made once the list is shown (bankListLoaded), after those made before
    // it.
    bool editBanks(CBankListChange* change) noexcept;
    // The changes that wait for the list read at the opening (tests).
    int32_t waitingChangeCount() const noexcept { return m_waitingChanges.count(); }
    // This window's changes the store keeps until their end (tests).
    int32_t pendingEditCount() const noexcept { return m_keptEdits.count(); }
    // Reloads the banks when the item's file changed since they were read (another process wrote it): read
    // on a worker thread (loadSharedBanksLater), none while one is read.
    void checkStoredBanks() noexcept;
    // Whether a read of the stored banks on the worker thread is under way, and whether it has read and waits
    // to be taken (tests).
    bool isLoadingBanks() const noexcept { return m_bankStore.isLoading(); }
    bool hasBanksRead() const noexcept { return m_bankStore.isLoadRead(); }
    // Whether the list read at the opening is still read on the worker thread (tests).
    bool isOpeningLoad() const noexcept { return m_openingLoad; }
    // How often the open window looks at the store's files.
    static constexpr uint32_t kStoreCheckMs = 500;
    // The open window's check of the store: checkStoredBanks, unless a name is being typed.
    static void onStoreCheck(void* context) noexcept;
    // The pointer came in: the frame's handling, then checkStoredBanks.
    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override;
    // Rebuilds both lists, the active and pending selections, the buttons, and opens a pending rename.
    [[nodiscard]] virtual CErrorRecord* onPresetUpdate() noexcept;
    // Handler of "shared-banks-update": reloads from the store's cache on the worker thread
    // (loadSharedBanksLater), logging a failure; when the item's file is the one the banks shown were read
    // from or written to (the message of its own write), only refreshes the lists (onPresetUpdate). While a
    // read is under way, another follows it; while changes of this window are kept, nothing (their end brings
    // the list as stored).
    [[nodiscard]] virtual CErrorRecord* onSharedBanksUpdate() noexcept;
    // The list texts of user bank u (nothing outside the banks).
    // The text of user bank u's row: its name; a bank kept unread without a name, "Damaged bank N".
    CString bankRowText(int32_t u) const noexcept;
    void collectUserBankItems(int32_t u, CStringList& items) noexcept;
    // Enables and disables the buttons and sets "is-sort-button-hidden".
    [[nodiscard]] CErrorRecord* updateButtonStates() noexcept;
    // The name after the first ':' (the whole name without one).
    static CString getDisplayName(const CString& name) noexcept;
    // "preset-manager-selection": "<bank> <preset>" in the local store.
    void saveSelection() noexcept;
    [[nodiscard]] CErrorRecord* restoreSelection() noexcept;
    // Writes "default-preset" (tag 'aprs') to the store; a failure is shown.
    void storeDefaultPreset(const CBuffer<uint8_t>& bytes) noexcept;

    // Bank and preset commands (events of the same names).
    [[nodiscard]] virtual CErrorRecord* onBankAdd(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onBankCanRename() noexcept;
    [[nodiscard]] virtual CErrorRecord* onBankRename() noexcept;
    // The name of a new bank is typed ("bank-rename-ended"): the messages held meanwhile.
    [[nodiscard]] virtual CErrorRecord* onBankRenameEnded() noexcept;
    // The bank list's edit box opened ("bank-edit-box-shown") and closed ("bank-edit-box-hidden"): the
    // typing ends when a box that was open closes (the list also says "hidden" before it opens one, when none
    // was open: that is no end).
    [[nodiscard]] virtual CErrorRecord* onBankEditBoxShown() noexcept;
    [[nodiscard]] virtual CErrorRecord* onBankEditBoxHidden() noexcept;
    [[nodiscard]] virtual CErrorRecord* onBankDelete() noexcept;
    [[nodiscard]] virtual CErrorRecord* onBankSort() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetActivate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetAdd(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetReplace() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetCanRename() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetRename(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetDelete() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetSetDefault() noexcept;

    // "bank-load", "bank-save", "preset-load", "preset-save": the installed file dialog for bank (".cbf") or
    // preset (".cpf") files, its folder remembered under "defpath-bank" or "defpath-preset"; a save proposes
    // "filename-prefix" followed by the selected paragraph's text.
    [[nodiscard]] virtual CErrorRecord* onBankLoad() noexcept;
    [[nodiscard]] virtual CErrorRecord* onBankSave() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetLoad() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPresetSave() noexcept;
    // File dialogs' answers ("filename", "path"): read a bank or preset file into the user banks (or the
    // Session Bank's program), write the selected bank or preset (registry data once it arrives).
    // The file dialog's answer for a bank file: the file is read on a thread of its own (at once without a
    // main loop), then goes into the list after the bank selected when the answer came (takeBankFile). A
    // file read before it goes in first.
    [[nodiscard]] virtual CErrorRecord* onPerformBankLoad(CEventArgs* args) noexcept;
    // Whether a bank file is being read on its thread (tests).
    bool isLoadingBankFile() const noexcept { return m_fileLoader != nullptr; }
    static constexpr uint32_t kFileLoadPollMs = 10;
    static void onBankFilePoll(void* context) noexcept;
    // Ends the bank file's read under way (waiting for it) and, with take, puts the bank in the list; else it
    // goes unused (the window closes).
    void finishBankFileLoad(bool take) noexcept;
    // The bank file read: refused with the reader's reason, or added to the list (an edit).
    [[nodiscard]] CErrorRecord* takeBankFile() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPerformBankSave(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPerformPresetLoad(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPerformPresetSave(CEventArgs* args) noexcept;
    // Write one compressed block ('abnk', 'aprs') in place of the file at path, through a temporary file
    // renamed over it once complete; any failure runs "error-bank-save" ("error-preset-save") and leaves
    // the old file whole.
    [[nodiscard]] CErrorRecord* writeBankFile(const CString& path, const CBuffer<uint8_t>& bytes) noexcept;
    [[nodiscard]] CErrorRecord* writePresetFile(const CString& path, const CBuffer<uint8_t>& bytes) noexcept;
    // The accepted registry id test of a loaded preset: its own id, or "preset-id-compat" (then renamed).
    bool acceptPresetId(CAudioPreset& preset) noexcept;

    // The state, read by tests and the lists.
    const CArray<CAudioPresetBank*>& banks() const noexcept { return m_bankStore.banks(); }
    int32_t listenId() const noexcept { return m_bankStore.listenId(); }
    int32_t pendingPresetSelection() const noexcept { return m_pendingPresetSelection; }
    int32_t requestCount() const noexcept { return int32_t(m_requests.count()); }
    CTextView* bankList() const noexcept { return m_bankList; }
    CTextView* presetList() const noexcept { return m_presetList; }
    // The bank selection b (0 without a bank list) and the preset selection p.
    int32_t bankSelection() const noexcept;
    int32_t presetSelection() const noexcept;

private:
    enum Button
    {
        kBankAdd,
        kBankDelete,
        kBankLoad,
        kBankSave,
        kPresetAdd,
        kPresetDelete,
        kPresetReplace,
        kPresetLoad,
        kPresetSave,
        kPresetActivate,
        kPresetSetDefault,
        kButtonCount
    };

    // u = b - 2, or 0 without a bank list.
    int32_t userBankIndex() const noexcept;
    int32_t groupIndex() noexcept;
    // A new request under the next id.
    CPresetManagerRequest* newRequest(int32_t& id) noexcept;
    void removeRequest(int32_t id) noexcept;
    // Asks the registry for the live state, to be added (inserted) or to replace the selected preset.
    void requestState(bool insert, bool replace) noexcept;
    // The answer to an add or update: the state becomes a user preset.
    void completeAddFromState(const CPresetManagerRequest& request, const CAudioPreset& preset) noexcept;
    static void selectAndShow(CTextView* list, int32_t paragraph) noexcept;
    // Runs the view command of an error ("error-bank-load" ...), its own error wrapped.
    [[nodiscard]] CErrorRecord* runErrorCommand(const char* command, const CString& file, int line) noexcept;
    // A file its reader refused ("error-bank-load", "error-preset-load"), or one not written because its
    // reader would refuse it ("error-bank-save", "error-preset-save", with text "Not saved."): the reason is
    // logged, and the command's message window says text followed by the reason's first line (the ceiling
    // and the count, the damaged block, the other kind of file). The reason is freed.
    [[nodiscard]] CErrorRecord*
    refuseFile(const char* command, CErrorRecord* reason, const CString& file, int line,
               const char* text = "Unsupported file or file read error.") noexcept;
    // Runs "error-store" with text and the reason's first line (reason freed; may be null); while a new
    // bank's name is typed the message is held until the edit box closes (releaseMessages).
    void showStoreMessage(const CString& text, CErrorRecord* reason) noexcept;
    // text, then a new line and the reason's first line in words (CErrorRecord::takeUserText; reason freed,
    // may be null).
    static CString withReason(const CString& text, CErrorRecord* reason) noexcept;
    void releaseMessages() noexcept;
    template<class F>
    bool editBanksWith(F&& change) noexcept;
    template<class F, class G>
    bool editBanksWith(F&& change, G&& after) noexcept;
    friend class CBankListKeptEdit;
    // The step after a change of this window ended (saved: the rows show the list written; refused: reason
    // taken, the window says so and the rows show what is stored once it is read again on the worker
    // thread); its ended step follows.
    void editEnded(CBankListKeptEdit& edit, CErrorRecord* reason) noexcept;
    // The window goes: the store's kept changes of it are made without it.
    void leaveKeptEdits() noexcept;
    // Applies change to the banks shown, refreshes the rows and tells its shown step.
    void showChange(CBankListChange& change) noexcept;
    // The banks shown are the item's list as read whole or written (as stored, m_stamp) or not: told to the
    // store's worker (CShownBanks) while no change of this window is kept.
    void setShownAsStored(bool asStored) noexcept;
    // The banks an edit's end or a list read replaced (taken, banks left empty) are freed a slice per turn of
    // the main loop (CBankStoreClient::freeLater: a list at its ceiling holds some hundred thousand blocks),
    // at once without a loop; the window may go meanwhile.
    void freeLater(CArray<CAudioPresetBank*>& banks) noexcept;
    // The bank the last add made is no longer the one a name typed goes to (a box for another row opened, or
    // the name was typed).
    void forgetNewBank() noexcept;
    CString shownBankName(int32_t u) const noexcept;
    CString shownPresetName(int32_t u, int32_t p) const noexcept;
    // Takes what a save dialog opening now proposes (the client's snapshot).
    void takeSaveSnapshot(bool bank) noexcept;
    // Writes the proposed bytes to path once they are there.
    [[nodiscard]] CErrorRecord* finishSave(const CString& path) noexcept;
    [[nodiscard]] CErrorRecord* showDialog(bool save, bool bank, CTextView* list) noexcept;
    [[nodiscard]] CErrorRecord* writeFile(const CString& path, const CBuffer<uint8_t>& bytes, uint32_t id,
                                          const char* errorCommand) noexcept;
    static CValueList* textSourceOf(CTextView* list) noexcept;
    [[nodiscard]] CErrorRecord* error(CErrorRecord* inner, const CString& file, int line) noexcept;

    CTreeMap<int32_t, CPresetManagerRequest> m_requests;
    CBankStoreClient m_bankStore;
    CTextView* m_bankList = nullptr;
    CView* m_buttons[kButtonCount] = {};
    int32_t m_currentProgram = -1;
    CStringList m_factoryNames;
    bool m_isCheckRoutingCompatibility = false;
    bool m_isMidSide = false;
    bool m_isSidechain = false;
    int32_t m_requestCounter = -1;
    bool m_isBankRenamePending = false;
    bool m_isPresetRenamePending = false;
    int32_t m_pendingPresetSelection = -1;
    CParamGroupSelector* m_groupSelector = nullptr;
    CString m_registryId;
    CTextView* m_presetList = nullptr;
    int64_t m_stamp = 0;          // the item file's stamp when the banks were read or written
    bool m_shownAsStored = false; // the banks shown are the item's list as read whole or written, unchanged
    uint32_t m_banksTurn = 0;     // counts each replacement of the banks shown in this window's turn
    uint32_t m_loadTurn = 0;      // m_banksTurn when the read on the worker thread began
    bool m_loadAgain = false;     // the item changed while it was read on the worker thread
    bool m_openingLoad = false;   // the list read at the opening is read on the worker thread, not shown yet
    CBankFileLoader* m_fileLoader = nullptr; // the bank file being read on its thread
    uint64_t m_fileLoadPoll = 0;             // the main-loop timer that looks for its end
    uint64_t m_storeCheck = 0;   // the main-loop timer of the store's check while the window is open
    bool m_holdMessages = false; // a new bank's name is about to be typed
    bool m_bankBoxOpen = false;  // the bank list's edit box is open
    CString m_heldMessage;
    CArray<CBankListKeptEdit*> m_keptEdits;    // this window's changes the store keeps, oldest first
    CArray<CBankListChange*> m_waitingChanges; // changes made while the list read at the opening was read
    bool m_lastEditSaved = false;              // the last change that ended was saved
    // The bank the last add made, until its name is typed or a box the add did not open opens
    // (CNewBankPlace).
    presetmanager::CNewBankPlace* m_newBank = nullptr; // one hold of it
    presetmanager::CShownBanks* m_shown = nullptr;     // one hold of it, made with the first change kept
    bool m_openingNewBankBox = false; // the new bank's name box is being opened (its rename asked)
    bool m_newBankBoxPending = false; // and is not shown yet
    CStringList m_sessionNames;
};

} // namespace zek
