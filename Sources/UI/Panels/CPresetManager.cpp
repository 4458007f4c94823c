#include "CPresetManager.h"

#include "CPresetManagerEdits.h"

#include "AudioParamStreams.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CDynList.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CMainLoop.h"
#include "CMemoryReader.h"
#include "CPanelsFileDialogLink.h"
#include "CParamGroupSelector.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CValueList.h"
#include "CWriteSeqBuffer.h"
#include "EventArgs.h"
#include "PresetBankList.h"
#include "PresetBlocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace zek
{

using namespace presetmanager;

namespace
{
const CString kSelectionItem("preset-manager-selection");

CView* findView(CObject* owner, const CString& path) noexcept
{
    return dynamic_cast<CView*>(owner->findObject(path));
}

CString relative(const CString& path) noexcept
{
    CString out(".");
    out.append(path);
    return out;
}
} // namespace

void CPresetManager::initClassInfo(CClassInfo* info) noexcept
{
    CWinDrag::initClassInfo(info);
    using C = CPresetManager;
    info->addEventWithArgs("bank-add", &eventArgsThunk<C, &C::onBankAdd>);
    info->addEvent("bank-can-rename", &eventThunk<C, &C::onBankCanRename>);
    info->addEvent("bank-delete", &eventThunk<C, &C::onBankDelete>);
    info->addEvent("bank-rename", &eventThunk<C, &C::onBankRename>);
    info->addEvent("bank-rename-ended", &eventThunk<C, &C::onBankRenameEnded>);
    info->addEvent("bank-edit-box-shown", &eventThunk<C, &C::onBankEditBoxShown>);
    info->addEvent("bank-edit-box-hidden", &eventThunk<C, &C::onBankEditBoxHidden>);
    info->addEvent("bank-sort", &eventThunk<C, &C::onBankSort>);
    info->addEvent("bank-load", &eventThunk<C, &C::onBankLoad>);
    info->addEvent("bank-save", &eventThunk<C, &C::onBankSave>);
    info->addEvent("preset-load", &eventThunk<C, &C::onPresetLoad>);
    info->addEvent("preset-save", &eventThunk<C, &C::onPresetSave>);
    info->addEventWithArgs("perform-bank-load", &eventArgsThunk<C, &C::onPerformBankLoad>);
    info->addEventWithArgs("perform-bank-save", &eventArgsThunk<C, &C::onPerformBankSave>);
    info->addEventWithArgs("perform-preset-load", &eventArgsThunk<C, &C::onPerformPresetLoad>);
    info->addEventWithArgs("perform-preset-save", &eventArgsThunk<C, &C::onPerformPresetSave>);
    info->addEvent("preset-activate", &eventThunk<C, &C::onPresetActivate>);
    info->addEventWithArgs("preset-add", &eventArgsThunk<C, &C::onPresetAdd>);
    info->addEvent("preset-can-rename", &eventThunk<C, &C::onPresetCanRename>);
    info->addEvent("preset-delete", &eventThunk<C, &C::onPresetDelete>);
    info->addEventWithArgs("preset-rename", &eventArgsThunk<C, &C::onPresetRename>);
    info->addEvent("preset-replace", &eventThunk<C, &C::onPresetReplace>);
    info->addEvent("preset-set-default", &eventThunk<C, &C::onPresetSetDefault>);
    info->addEvent("preset-update", &eventThunk<C, &C::onPresetUpdate>);
    info->addEvent("shared-banks-update", &eventThunk<C, &C::onSharedBanksUpdate>);
}

CPresetManager::~CPresetManager()
{
    CMainLoop::removeTimer(m_storeCheck);
    finishBankFileLoad(false);
    leaveKeptEdits();
    for (CBankListChange* change : m_waitingChanges)
        delete change;
    forgetNewBank();
    if (m_shown)
        m_shown->release();
}

void CPresetManager::freeLater(CArray<CAudioPresetBank*>& banks) noexcept
{
    CBankStoreClient::freeLater(banks);
}

CErrorRecord* CPresetManager::error(CErrorRecord* inner, const CString& file, int line) noexcept
{
    return wrapError(inner, file, line, getFullName());
}

CErrorRecord* CPresetManager::init() noexcept
{
    if (CErrorRecord* err = CWinDrag::init())
        return error(err, ZEK_HERE);
    m_isCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_bankStore.init(this, this);
    if (CErrorRecord* err = findObjectByAttr(m_groupSelector, CString("group-selector"), false))
        return error(err, ZEK_HERE);
    const CString self = getFullName();
    listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

CErrorRecord* CPresetManager::initChilds() noexcept
{
    if (CErrorRecord* err = CWinDrag::initChilds())
        return error(err, ZEK_HERE);
    m_bankList = dynamic_cast<CTextView*>(findObject(relative(getAttrString("bank-list-path"))));
    m_presetList = dynamic_cast<CTextView*>(findObject(relative(getAttrString("preset-list-path"))));
    if (!m_presetList)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CPresetManager_initChilds_NoPresetList No preset list view found.");
    const CString presets = m_presetList->getFullName();
    listenObject(presets, CString("selected-paragraph-changed"), CString("preset-update"));
    if (m_bankList)
    {
        listenObject(m_bankList->getFullName(), CString("selected-paragraph-changed"),
                     CString("preset-update"));
        listenObject(m_bankList->getFullName(), CString("paragraph-text-changed"), CString("bank-rename"));
        listenObject(m_bankList->getFullName(), CString("editbox-shown"), CString("bank-edit-box-shown"));
        listenObject(m_bankList->getFullName(), CString("editbox-hidden"), CString("bank-edit-box-hidden"));
    }
    listenObject(presets, CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(presets, CString("paragraph-text-changed"), CString("preset-rename"));

    static const char* const kBankButtons[] = {"add", "delete", "load", "save"};
    static const char* const kPresetButtons[] = {"add", "load", "save", "activate", "set-default"};
    const CString bankButtons = relative(getAttrString("bank-buttons-path"));
    const CString presetButtons = relative(getAttrString("preset-buttons-path"));
    auto button = [&](const CString& parent, const char* name) -> CView*
    {
        CString path(parent);
        path.append(CString("."));
        path.append(CString(name));
        return findView(this, path);
    };
    for (int i = 0; i < 4; ++i)
        m_buttons[kBankAdd + i] = button(bankButtons, kBankButtons[i]);
    m_buttons[kPresetAdd] = button(presetButtons, kPresetButtons[0]);
    m_buttons[kPresetDelete] = button(presetButtons, "delete");
    m_buttons[kPresetReplace] = button(presetButtons, "replace");
    m_buttons[kPresetLoad] = button(presetButtons, kPresetButtons[1]);
    m_buttons[kPresetSave] = button(presetButtons, kPresetButtons[2]);
    m_buttons[kPresetActivate] = button(presetButtons, kPresetButtons[3]);
    m_buttons[kPresetSetDefault] = button(presetButtons, kPresetButtons[4]);

    m_bankStore.open(getAttrString("store-name"), CString::empty);
    // The list is read on the worker thread: the window shows at once, its banks and the remembered
    // selection a moment later (bankListLoaded). Without a main loop it is read in this turn.
    if (m_bankStore.startLoad(this, true))
    {
        m_loadTurn = m_banksTurn;
        m_loadAgain = false;
        m_openingLoad = true;
    }
    else
        logAndFreeError(loadSharedBanks(true));
    // Another process's writes reach the rows within a second while the window is open.
    if (!getAttrString("store-name").isEmpty() && m_storeCheck == 0 &&
        CMainLoop::addTimer(kStoreCheckMs, &onStoreCheck, this, m_storeCheck) != 0)
        m_storeCheck = 0;
    // Saves of bank and preset files that a kill cut short left their temporary files there.
    CPanelsFileDialogLink::sweepRememberedFolder(CString("defpath-bank"));
    CPanelsFileDialogLink::sweepRememberedFolder(CString("defpath-preset"));
    if (CErrorRecord* err = onPresetUpdate())
        return error(err, ZEK_HERE);
    if (m_bankList && !m_openingLoad)
        if (CErrorRecord* err = restoreSelection())
            return error(err, ZEK_HERE);
    return nullptr;
}

void CPresetManager::dropLinks() noexcept
{
    // Changes that wait for the list read at the opening go to the store without the window (the read is
    // not awaited: it ends on its own thread).
    keepWaitingChanges();
    // Changes the store still keeps outlive the window: saved once the holder lets go, or refused (said in
    // an open editor, or the next one). A message held for a name being typed is said through the settings'
    // report (the window is going).
    leaveKeptEdits();
    m_holdMessages = false;
    if (!m_heldMessage.isEmpty())
        CAppData::saveFailed(m_heldMessage, nullptr);
    m_heldMessage = CString();
    // Before the list read at the opening is shown, the remembered selection stays as it was.
    if (m_bankList && m_presetList && !m_openingLoad)
        saveSelection();
    m_openingLoad = false;
    CMainLoop::removeTimer(m_storeCheck);
    m_storeCheck = 0;
    finishBankFileLoad(false);
    m_bankStore.close();
    CWinDrag::dropLinks();
}

// --- the store of user banks

CErrorRecord* CPresetManager::damagedError(CErrorRecord* err, bool first) noexcept
{
    return makeError(err, ZEK_HERE, getFullName(),
                     first
                         ? "@zekstr_CPresetManager_load_DamagedFirst The stored banks '%1' are damaged; the "
                           "banks before the damage are kept."
                         : "@zekstr_CPresetManager_load_Damaged The stored banks '%1' are damaged; the banks "
                           "shown are kept.",
                     getAttrString("store-name"));
}

CErrorRecord* CPresetManager::loadSharedBanks(bool reload) noexcept
{
    const bool first = !m_bankStore.loaded();
    bool changed = false;
    m_stamp = m_bankStore.storedStamp();
    CErrorRecord* err = m_bankStore.load(CBankStoreClient::kMain, reload, changed);
    if (changed)
        ++m_banksTurn;
    // Shown as stored only when a list was read whole (an item that did not read leaves the banks as they
    // were).
    setShownAsStored(err == nullptr && changed);
    if (err)
        return damagedError(err, first);
    if (!changed)
        return nullptr;
    if (CErrorRecord* refresh = onPresetUpdate())
        return error(refresh, ZEK_HERE);
    return nullptr;
}

void CPresetManager::loadSharedBanksLater(bool reload) noexcept
{
    if (m_bankStore.isLoading())
    {
        m_loadAgain = true;
        return;
    }
    if (m_bankStore.startLoad(this, reload))
    {
        m_loadTurn = m_banksTurn;
        m_loadAgain = false;
        return;
    }
    logAndFreeError(loadSharedBanks(reload));
}

void CPresetManager::bankListLoaded(CBankStoreClient::CRead& read) noexcept
{
    const bool again = m_loadAgain;
    const bool opening = m_openingLoad;
    m_loadAgain = false;
    m_openingLoad = false;
    // Banks replaced since the read began are newer than it; a kept edit holds the banks shown.
    if (m_loadTurn == m_banksTurn && m_keptEdits.isEmpty())
    {
        bool changed = false;
        const bool first = !m_bankStore.loaded();
        CErrorRecord* err =
            m_bankStore.takeRead(CBankStoreClient::kMain, read.lists[CBankStoreClient::kMain], changed);
        m_stamp = read.stamp;
        setShownAsStored(err == nullptr && changed);
        if (err)
            logAndFreeError(damagedError(err, first));
        if (changed)
        {
            ++m_banksTurn;
            logAndFreeError(onPresetUpdate());
        }
        // The user's own choice made meanwhile stays.
        if (opening && m_bankList && m_waitingChanges.isEmpty())
            logAndFreeError(restoreSelection());
    }
    makeWaitingChanges();
    if (again)
        loadSharedBanksLater(true);
}

void CPresetManager::makeWaitingChanges() noexcept
{
    // Taken out first: a change that opens a name box or a message runs handlers of this window.
    CArray<CBankListChange*> waiting = std::move(m_waitingChanges);
    for (CBankListChange* change : waiting)
        (void)editBanks(change);
}

namespace presetmanager
{
bool& applyingToShown() noexcept
{
    // Per thread: the window applies a change to the banks shown while the store's worker applies changes to
    // the list as stored.
    thread_local bool shown = false;
    return shown;
}
} // namespace presetmanager

namespace
{
// The stored list as its bytes; a stream error is logged (out is then left as it was).
void listBytes(const CArray<CAudioPresetBank*>& banks, CBuffer<uint8_t>& out) noexcept
{
    logAndFreeError(
        writeExact([&](COutputStream& stream) { return CAudioPresetBank::saveList(stream, banks); }, out));
}

// The stored list's bytes, unless it would not read back or would pass the list's ceiling: a bank past a
// bank's ceilings (the reason a bank file's reader gives), or the list past kMaxBankListBytes, or past
// readSize when the list as read was larger already (an earlier version's: an edit may bring it back under
// the ceiling, never make it larger); then nothing is made and that reason returned.
// A bank kept unread goes back as it was read.
[[nodiscard]] CErrorRecord* checkedListBytes(const CArray<CAudioPresetBank*>& banks, CBuffer<uint8_t>& out,
                                             int64_t readSize) noexcept
{
    for (const CAudioPresetBank* bank : banks)
        if (!bank->isKept())
            if (CErrorRecord* err = bank->checkCeilings())
                return err;
    // The sizes counted first: a refusal makes nothing, and the bytes go into one block of their size.
    const int64_t ceiling = std::max<int64_t>(kMaxBankListBytes, readSize);
    CCountingOutput counter;
    CErrorRecord* err = audio_streams::writeI32(counter, banks.count());
    for (int32_t i = 0; !err && i < banks.count(); ++i)
    {
        const int64_t start = counter.size;
        err = banks[i]->save(counter);
        const int64_t size = counter.size - start;
        if (!err && !banks[i]->isKept() && size > kMaxBankBytes)
            return rawCeilingError("bank", size, kMaxBankBytes, ZEK_HERE);
        if (!err && counter.size > ceiling)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CPresetManager_edit_ListCeiling The stored banks hold at most %1 bytes in "
                "all; with this change they would hold more.",
                ceilingText(kMaxBankListBytes));
    }
    if (!err)
        err = writeExact(
            [&](COutputStream& stream)
            {
                CErrorRecord* failed = audio_streams::writeI32(stream, banks.count());
                for (int32_t i = 0; !failed && i < banks.count(); ++i)
                    failed = banks[i]->save(stream);
                return failed;
            },
            out);
    return err;
}

// One change of the user banks applied to the list the item holds now, then the new bytes. A damaged item
// is kept aside by the store, bytes and all, and the change acts on the banks shown before it instead: shown
// (their bytes), or without it the list as the store last read it or wrote it (its cached bytes: what the
// banks shown were read from or written as, with the window's changes before this one). A list that is
// whole but does not read here (another version's) is not changed: the edit ends with otherVersion set, to
// be made on this version's own list beside it (own: then a missing list starts from the banks shown). The
// list written is kept for the rows. store, item: the store and the item of the stored banks.
class CBankListEdit final : public CAppDataEdit
{
public:
    CBankListEdit(CBankListChange& change, bool own, CAppData* store, const CString& item,
                  const CBuffer<uint8_t>* shown) noexcept
        : m_change(change), m_own(own), m_store(store), m_item(item), m_shown(shown)
    {
    }
    ~CBankListEdit() { destroyBanks(result); }

    // The change's window and what it knows of its banks shown (null: none).
    void followShown(CShownBanks* shown) noexcept { m_shownBanks = shown; }

    CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead read, bool& keepAside) noexcept override
    {
        destroyBanks(result);
        // Under the folder's lock: the item is the file the banks shown are, with the changes before this
        // one.
        follows = m_shownBanks && m_store && read == CAppDataRead::kFound &&
                  m_shownBanks->stamp.load() != 0 &&
                  storedStampOf(m_store, m_item) == m_shownBanks->stamp.load();
        CErrorRecord* damage = nullptr;
        const int64_t readSize = read == CAppDataRead::kFound ? int64_t(bytes.capacity()) : 0;
        if (read == CAppDataRead::kFound && bytes.capacity() > 0)
            damage = readBankList(bytes, result);
        if (damage && !m_own)
        {
            otherVersion = true;
            return makeError(
                damage, ZEK_HERE, CString::empty,
                "@zekstr_CPresetManager_edit_OtherVersion The bank list does not read here; it was "
                "not changed.");
        }
        // The item reads (or is missing): this version's own list beside it, shown with it, goes into it.
        if (!damage && !m_own && read != CAppDataRead::kDamaged && m_store)
        {
            CArray<CAudioPresetBank*> mine;
            joinedOwn = readOwnBankList(m_store, m_item, mine, &ownRead);
            joinBankLists(result, mine);
        }
        started = m_own && read != CAppDataRead::kFound;
        if (damage || read == CAppDataRead::kDamaged || started)
        {
            logAndFreeError(damage);
            keepAside = !started;
            destroyBanks(result);
            CBuffer<uint8_t> cached;
            if (!m_shown && m_store)
                m_store->readData(m_item, cached, kAppDataTagList, false);
            const CBuffer<uint8_t>& shown = m_shown ? *m_shown : cached;
            if (CErrorRecord* err = shown.capacity() > 0 ? readBankList(shown, result) : nullptr)
                return wrapError(err, ZEK_HERE);
        }
        if (!m_change.apply(result))
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CPresetManager_edit_Gone The bank or preset changed is no longer stored.");
        // What the list's reader would refuse is not written: the item stays as it is.
        CBuffer<uint8_t> made;
        if (CErrorRecord* err = checkedListBytes(result, made, readSize))
        {
            refused = true;
            return wrapError(err, ZEK_HERE);
        }
        bytes = std::move(made);
        return nullptr;
    }

    CArray<CAudioPresetBank*> result;
    bool follows = false;      // the list read was the banks shown's (followShown)
    bool otherVersion = false; // the item is a whole list that does not read here
    bool started = false;      // this version's own list was begun
    bool joinedOwn = false;    // this version's own list was joined into the item
    bool refused = false;      // the list made would not read back: not written
    CBuffer<uint8_t> ownRead;  // and its bytes as read then

private:
    CBankListChange& m_change;
    CShownBanks* m_shownBanks = nullptr;
    bool m_own;
    CAppData* m_store;
    CString m_item;
    const CBuffer<uint8_t>* m_shown;
};

} // namespace

// One change of a window's user banks as the store keeps it (CAppData::keepEdit): the change, the item and
// the bytes of the banks shown before the change showed, so that it is made, with the own list's join and
// removal, whether its window is still open or not. Every try is the store worker's (the list may be tens of
// megabytes to read and write): the window shows the change at once and is told its end while open
// (editEnded).
class CBankListKeptEdit final : public CAppDataKeptEdit
{
public:
    CBankListKeptEdit(CPresetManager* view, CBankListChange* change, const CString& item,
                      CShownBanks* shown = nullptr) noexcept
        : m_view(view), m_sender(view), m_change(change), m_item(item), m_shownBanks(shown)
    {
        if (m_shownBanks)
            m_shownBanks->hold();
    }
    ~CBankListKeptEdit() override
    {
        destroyBanks(result);
        delete m_change;
        if (m_shownBanks)
            m_shownBanks->release();
    }

    CErrorRecord* perform(CAppData& store, int32_t waitMs, bool& busy) noexcept override
    {
        const CBuffer<uint8_t>* shown = m_hasShown ? &m_shownBytes : nullptr;
        CBankListEdit edit(*m_change, false, &store, m_item, shown);
        CBankListEdit own(*m_change, true, &store, m_item, shown);
        edit.followShown(m_shownBanks);
        CBankListEdit* made = &edit;
        void* sender = m_sender.load();
        CErrorRecord* err = store.editItem(m_item, kAppDataTagList, edit, sender, keptAs, waitMs, busy);
        if (err && edit.otherVersion)
        {
            // Another version's list stays theirs; this version's edit goes into its own list beside it, and
            // the item's listeners are told as after a write of the item.
            logAndFreeError(err);
            made = &own;
            err = store.editItem(ownBankListItem(m_item), kAppDataTagList, own, sender, keptAs, waitMs, busy);
            if (!err)
                store.tellListeners(m_item, sender);
        }
        if (err)
        {
            notReadBack = made->refused;
            // The banks shown hold this change, the list stored does not (should it end so).
            if (m_shownBanks)
                m_shownBanks->diverged.store(true);
            return err;
        }
        // The item holds this version's own banks now, forced to storage, as the edit made them: their own
        // list goes, so that nothing of it comes back.
        if (made == &edit && edit.joinedOwn)
            logAndFreeError(removeOwnBankList(&store, m_item, edit.ownRead));
        destroyBanks(result);
        writtenStamp = storedStampOf(&store, m_item);
        // The rows need the list written only when it is not what they show: a window gone shows nothing, and
        // one whose banks shown the list read was shows it already (the list made is freed here, off the
        // main thread).
        const bool shows = m_shownBanks && made == &edit && edit.follows && !m_shownBanks->diverged.load();
        if (m_shownBanks)
        {
            if (!shows)
                m_shownBanks->diverged.store(true);
            m_shownBanks->stamp.store(writtenStamp);
        }
        resultKept = m_sender.load() != nullptr && !shows;
        if (resultKept)
            result = std::move(made->result);
        ownStarted = own.started;
        return nullptr;
    }

    CErrorRecord* ended(CAppData&, CErrorRecord* reason, bool) noexcept override
    {
        CPresetManager* view = m_view;
        if (!view)
            return reason;
        leaveView();
        view->editEnded(*this, reason);
        return nullptr;
    }

    void leave() noexcept override { leaveView(); }
    bool endsOnMainThread() const noexcept override { return true; }
    bool triedOnWorkerOnly() const noexcept override { return true; }

    CString refusedText() const noexcept override
    {
        // A list its reader would refuse was never written; any other refusal left what is stored shown.
        return CString(notReadBack ? "Not saved."
                                   : "The bank list could not be saved; it shows what is stored.");
    }

    // The window goes (or the end is told): the change is made without it.
    void leaveView() noexcept
    {
        if (!m_view)
            return;
        const int at = m_view->m_keptEdits.indexOf(this);
        if (at >= 0)
            m_view->m_keptEdits.removeAt(at);
        m_view = nullptr;
        m_sender.store(nullptr);
    }

    // The bytes of the banks shown before the change showed, for a damaged item (takeShown): else the store's
    // cached list stands for them.
    void takeShown(const CArray<CAudioPresetBank*>& banks) noexcept
    {
        listBytes(banks, m_shownBytes);
        m_hasShown = true;
    }

    CBankListChange& change() noexcept { return *m_change; }
    const CString& item() const noexcept { return m_item; }

    CArray<CAudioPresetBank*> result; // the list written
    CString keptAs;                   // the name a damaged item was kept aside as
    bool ownStarted = false;          // this version's own list was begun beside another version's
    bool notReadBack = false;         // refused because the list made would not read back (a ceiling)
    int64_t writtenStamp = 0;         // the stored banks' stamp after the write
    bool resultKept = false;          // result is the list written (else the rows show it already)

private:
    CPresetManager* m_view;
    std::atomic<void*> m_sender; // the window while open, as the sender of its writes (read by the worker)
    CBankListChange* m_change;
    CString m_item;
    CShownBanks* m_shownBanks; // one hold (null: none)
    CBuffer<uint8_t> m_shownBytes;
    bool m_hasShown = false;
};

void CPresetManager::leaveKeptEdits() noexcept
{
    while (!m_keptEdits.isEmpty())
        m_keptEdits[0]->leaveView();
}

void CPresetManager::editEnded(CBankListKeptEdit& edit, CErrorRecord* reason) noexcept
{
    const CString& item = edit.item();
    CAppData* appData = m_bankStore.store();
    m_lastEditSaved = reason == nullptr;
    if (reason)
    {
        // The rows showed the change: they show what is stored once it is read again on the worker thread
        // (while a later change of this window is kept, the list it writes).
        loadSharedBanksLater(true);
        logAndFreeError(onPresetUpdate());
        showStoreMessage(edit.refusedText(), reason);
        edit.change().ended(false);
        return;
    }
    if (appData && !item.isEmpty())
        m_stamp = edit.writtenStamp;
    // The rows show the list written: they show it already, unless it met another list; then they take it,
    // unless a later change of this window is kept (they show this change already, and the later one's end
    // brings the list written then).
    if (!m_keptEdits.isEmpty())
        freeLater(edit.result);
    else
    {
        if (edit.resultKept)
        {
            freeLater(m_bankStore.banks());
            m_bankStore.banks() = std::move(edit.result);
            m_bankStore.loaded() = true;
            logAndFreeError(onPresetUpdate());
        }
        // A list read before is no newer than the list written.
        ++m_banksTurn;
        setShownAsStored(true);
    }
    if (edit.ownStarted)
    {
        CString text("The bank list was written by another version and does not read here; it stays as it "
                     "is, and the banks of this version are kept beside it in \"");
        text.append(ownBankListItem(item));
        text.append(CString("\"."));
        showStoreMessage(text, nullptr);
    }
    if (!edit.keptAs.isEmpty())
    {
        CString text("The bank list could not be read; it was kept as \"");
        text.append(edit.keptAs);
        text.append(CString("\" and a new list started."));
        showStoreMessage(text, nullptr);
    }
    edit.change().ended(true);
}

void CPresetManager::setShownAsStored(bool asStored) noexcept
{
    m_shownAsStored = asStored;
    // The worker's changes of this window set it meanwhile.
    if (!m_shown || !m_keptEdits.isEmpty())
        return;
    m_shown->stamp.store(asStored ? m_stamp : 0);
    m_shown->diverged.store(false);
}

void CPresetManager::showChange(CBankListChange& change) noexcept
{
    applyingToShown() = true;
    const bool applied = change.apply(m_bankStore.banks());
    applyingToShown() = false;
    // Not applied (what it changes is not shown): the rows show what the store made of it at its end.
    if (!applied)
    {
        if (m_shown)
            m_shown->diverged.store(true);
        return;
    }
    ++m_banksTurn;
    setShownAsStored(false);
    logAndFreeError(onPresetUpdate());
    if (change.shown())
        logAndFreeError(onPresetUpdate());
}

bool CPresetManager::editBanks(CBankListChange* change) noexcept
{
    // No change acts on a list not shown yet, and the main thread never waits for the list read at the
    // opening: a change made meanwhile waits for it, then is made on it (bankListLoaded), after the changes
    // made before it.
    if (m_openingLoad && change)
    {
        if (m_waitingChanges.add(change))
            return false;
        delete change;
        change = nullptr;
    }
    if (!change)
    {
        showStoreMessage(
            CString("The bank list could not be saved; it shows what is stored."),
            makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_CPresetManager_edit_Memory Out of memory."));
        return false;
    }
    const CString& item = getAttrString("store-name");
    CAppData* appData = m_bankStore.store();
    if (item.isEmpty() || !appData)
    {
        // Banks of no item: the change acts on the banks shown.
        CBuffer<uint8_t> bytes;
        listBytes(m_bankStore.banks(), bytes);
        CBankListEdit edit(*change, false, nullptr, CString::empty, &bytes);
        bool aside = false;
        CErrorRecord* err = edit.apply(bytes, CAppDataRead::kFound, aside);
        if (err)
        {
            logAndFreeError(onPresetUpdate());
            showStoreMessage(CString("The bank list could not be saved; it shows what is stored."), err);
        }
        else
        {
            destroyBanks(m_bankStore.banks());
            m_bankStore.banks() = std::move(edit.result);
            m_bankStore.loaded() = true;
            ++m_banksTurn;
            logAndFreeError(onPresetUpdate());
            (void)change->shown();
        }
        change->ended(err == nullptr);
        delete change;
        return err == nullptr;
    }
    if (!m_shown)
    {
        m_shown = new (std::nothrow) CShownBanks();
        setShownAsStored(m_shownAsStored);
    }
    auto* kept = new (std::nothrow) CBankListKeptEdit(this, change, item, m_shown);
    if (!kept || !m_keptEdits.add(kept))
    {
        delete kept;
        if (!kept)
            delete change;
        showStoreMessage(
            CString("The bank list could not be saved; it shows what is stored."),
            makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_CPresetManager_edit_Memory Out of memory."));
        return false;
    }
    // The banks shown stand for the list should the item be damaged: the store's cached list is them while
    // they are the item's file as read whole or written (a read under way, which holds the store, is not
    // waited for to tell), or once a change kept before this one was made (the list is not written out here);
    // else (a list that did not read whole, a file another process wrote since, a change refused) they are
    // written out.
    if (m_keptEdits.count() == 1 &&
        !(m_shownAsStored && !m_bankStore.isLoading() && m_bankStore.storedStamp() == m_stamp))
        kept->takeShown(m_bankStore.banks());
    // The change shows at once, and the store makes it on the list as stored, on its worker, after the
    // changes kept before it: its end comes to editEnded.
    showChange(*change);
    m_lastEditSaved = false;
    if (appData->keepEdit(kept))
        return false;
    return m_lastEditSaved;
}

void CPresetManager::keepWaitingChanges() noexcept
{
    // The list read at the opening is not shown: each change is made by the store on the list as stored,
    // without the window (nothing of its rows to act on should the item be damaged).
    CArray<CBankListChange*> waiting = std::move(m_waitingChanges);
    const CString& item = getAttrString("store-name");
    CAppData* appData = m_bankStore.store();
    for (CBankListChange* change : waiting)
    {
        auto* kept = appData && !item.isEmpty() ? new (std::nothrow) CBankListKeptEdit(nullptr, change, item)
                                                : nullptr;
        if (!kept)
        {
            delete change;
            continue;
        }
        (void)appData->keepEdit(kept);
    }
}

CString CPresetManager::withReason(const CString& text, CErrorRecord* reason) noexcept
{
    CString message(text);
    CString first;
    if (CErrorRecord::takeUserText(reason, first))
    {
        message.append(CString("\n"));
        message.append(first);
    }
    return message;
}

void CPresetManager::showStoreMessage(const CString& text, CErrorRecord* reason) noexcept
{
    CString message = withReason(text, reason);
    // The message window would take the keys of a name being typed: it waits until the edit box closes.
    if (m_holdMessages)
    {
        if (!m_heldMessage.isEmpty())
            message = CString(CString(m_heldMessage, "\n"), message);
        m_heldMessage = message;
        return;
    }
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("title-message"))
        v->setString(message);
    logAndFreeError(runCommand(CString("error-store"), &args));
}

void CPresetManager::checkStoredBanks() noexcept
{
    const CString& item = getAttrString("store-name");
    CAppData* appData = m_bankStore.store();
    if (item.isEmpty() || !appData || m_bankStore.isLoading() || m_bankStore.storedStamp() == m_stamp)
        return;
    loadSharedBanksLater(true);
}

void CPresetManager::onStoreCheck(void* context) noexcept
{
    auto* self = static_cast<CPresetManager*>(context);
    // A reload would end the name being typed: the check waits for the edit box to close.
    for (const CTextView* list : {self->m_bankList, self->m_presetList})
        if (list && !list->editBoxPath().isEmpty())
            return;
    self->checkStoredBanks();
}

CErrorRecord* CPresetManager::onMouseEnter() noexcept
{
    if (CErrorRecord* err = CWinDrag::onMouseEnter())
        return error(err, ZEK_HERE);
    // Another process may have changed the banks since they were shown.
    checkStoredBanks();
    return nullptr;
}

CErrorRecord* CPresetManager::onSharedBanksUpdate() noexcept
{
    // The message of this manager's own write (or of a list it has read since): the banks shown are those
    // stored and are not read again; the lists follow the selection made since (the refresh changes only
    // the rows that differ).
    // The message of a write while this window's changes are kept (its own, or another window's of this
    // process, which the list a change writes holds): their end brings the list as stored.
    if (!m_keptEdits.isEmpty())
        return nullptr;
    // A change told while a read is under way is read after it.
    if (m_bankStore.isLoading())
    {
        m_loadAgain = true;
        return nullptr;
    }
    const int64_t stamp = m_bankStore.storedStamp();
    if (m_bankStore.loaded() && stamp != 0 && stamp == m_stamp)
    {
        logAndFreeError(onPresetUpdate());
        return nullptr;
    }
    loadSharedBanksLater(false);
    return nullptr;
}

// --- the lists

CValueList* CPresetManager::textSourceOf(CTextView* list) noexcept
{
    if (!list)
        return nullptr;
    const CString& path = list->getAttrString("text-source");
    return path.isEmpty() ? nullptr : dynamic_cast<CValueList*>(list->findObject(path));
}

int32_t CPresetManager::bankSelection() const noexcept
{
    return m_bankList ? m_bankList->wrapper()->selectedParagraph() : 0;
}

int32_t CPresetManager::presetSelection() const noexcept
{
    return m_presetList ? m_presetList->wrapper()->selectedParagraph() : -1;
}

int32_t CPresetManager::userBankIndex() const noexcept
{
    return m_bankList ? bankSelection() - 2 : 0;
}

void CPresetManager::selectAndShow(CTextView* list, int32_t paragraph) noexcept
{
    (void)list->wrapper()->setSelectedParagraph(paragraph);
    list->updateTextRegions();
}

CString CPresetManager::getDisplayName(const CString& name) noexcept
{
    CString head;
    CString tail;
    name.splitAtColon(head, tail);
    return tail;
}

CString CPresetManager::bankRowText(int32_t u) const noexcept
{
    const CAudioPresetBank& bank = *m_bankStore.banks()[u];
    if (!bank.isKept())
        return bank.name;
    // A bank that does not read here: shown by its name, else by its place.
    if (!bank.name.isEmpty())
        return bank.name;
    CString text("Damaged bank ");
    text.append(CString::fromInt(u + 1));
    return text;
}

void CPresetManager::collectUserBankItems(int32_t u, CStringList& items) noexcept
{
    if (u < 0 || u >= m_bankStore.banks().count())
        return;
    if (const CAudioPresetBank& bank = *m_bankStore.banks()[u]; bank.isKept())
    {
        // Its one row says why it does not read; it is kept as it is until it is deleted.
        CString text(CDynList::notAvailablePrefix());
        text.append(CString("(n/a) Cannot be read: "));
        text.append(bank.keptReason);
        items.add(text);
        return;
    }
    for (const CAudioPreset* preset : m_bankStore.banks()[u]->presets)
    {
        CString text = getDisplayName(preset->name);
        if (m_isCheckRoutingCompatibility && !preset->fitsRouting(m_isMidSide, m_isSidechain))
        {
            CString marked(CDynList::notAvailablePrefix());
            marked.append(CString("(n/a) "));
            marked.append(text);
            text = marked;
        }
        items.add(text);
    }
}

CErrorRecord* CPresetManager::onPresetUpdate() noexcept
{
    CValueList* presetValues = textSourceOf(m_presetList);
    if (!presetValues)
        return nullptr;
    m_presetList->wrapper()->setActiveParagraph(-1);
    CStringList texts;
    bool sessionShown = false;
    CValueList* bankValues = textSourceOf(m_bankList);
    if (bankValues)
    {
        CStringList bankTexts;
        bankTexts.addChars("Session Bank");
        bankTexts.addChars("Factory ROM");
        for (int32_t u = 0; u < m_bankStore.banks().count(); ++u)
            bankTexts.add(bankRowText(u));
        if (CErrorRecord* err = bankValues->setValues(bankTexts))
            return error(err, ZEK_HERE);
        if (CErrorRecord* err = m_bankList->fixSelectedParagraph(false))
            return error(err, ZEK_HERE);
        const int32_t b = bankSelection();
        const bool listening = m_bankStore.listenId() != -1;
        if (b == 1 && listening)
            for (int i = 0; i < m_factoryNames.count(); ++i)
                texts.add(getDisplayName(m_factoryNames[i]));
        else if (b < 2 && b != 1 && listening)
        {
            for (int i = 0; i < m_sessionNames.count(); ++i)
                texts.add(getDisplayName(m_sessionNames[i]));
            sessionShown = true;
        }
        else if (b >= 2)
            collectUserBankItems(b - 2, texts);
    }
    else
        collectUserBankItems(0, texts);
    if (CErrorRecord* err = presetValues->setValues(texts))
        return error(err, ZEK_HERE);
    if (CErrorRecord* err = m_presetList->fixSelectedParagraph(false))
        return error(err, ZEK_HERE);
    if (sessionShown)
        m_presetList->wrapper()->setActiveParagraph(m_currentProgram);
    if (m_pendingPresetSelection >= 0 && texts.count() > 0)
    {
        if (m_pendingPresetSelection < texts.count())
            selectAndShow(m_presetList, m_pendingPresetSelection);
        m_pendingPresetSelection = -1;
    }
    if (CErrorRecord* err = updateButtonStates())
        return error(err, ZEK_HERE);
    if (m_isBankRenamePending)
    {
        m_isBankRenamePending = false;
        m_openingNewBankBox = true;
        m_newBankBoxPending = m_newBank != nullptr;
        CErrorRecord* err = m_bankList ? m_bankList->startEditing(-1, true) : nullptr;
        m_openingNewBankBox = false;
        if (!m_bankList || err)
            releaseMessages();
        if (err)
            return error(err, ZEK_HERE);
    }
    if (m_isPresetRenamePending)
    {
        m_isPresetRenamePending = false;
        if (CErrorRecord* err = m_presetList->startEditing(-1, true))
            return error(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CPresetManager::updateButtonStates() noexcept
{
    const int32_t b = bankSelection();
    const bool factory = b == 1;
    const bool user = !m_bankList || b > 1;
    CTextWrapper* presets = m_presetList->wrapper();
    presets->updateLayout();
    const int32_t p = presets->selectedParagraph();
    // A bank kept unread has no presets to act on: only its deletion is offered.
    const int32_t u = m_bankList ? b - 2 : 0;
    const bool kept = u >= 0 && u < m_bankStore.banks().count() && m_bankStore.banks()[u]->isKept();
    const bool placeholder = m_presetList->hasNoItems() || kept;
    const bool selected = !placeholder && p != -1;
    bool loadDisabled = (factory || !selected) && !user;
    if (b == 0 && (presets->activeParagraph() == -1 || presets->activeParagraph() != p))
        loadDisabled = true;
    const bool disabled[kButtonCount] = {
        false,               // bank add
        !user,               // bank delete
        false,               // bank load
        kept,                // bank save
        !user || kept,       // preset add
        !(user && selected), // preset delete
        !(user && selected), // preset replace
        loadDisabled,        // preset load
        !selected,           // preset save
        !selected,           // preset activate
        !selected,           // preset set-default
    };
    for (int i = 0; i < kButtonCount; ++i)
        if (m_buttons[i])
            logAndFreeError(m_buttons[i]->setDisabled(disabled[i]));
    const bool sortHidden = placeholder || presets->paragraphCount() < 2 || (m_bankList && b < 2);
    if (CErrorRecord* err = setAttrInt(CString("is-sort-button-hidden"), sortHidden ? 1 : 0, true))
        return error(err, ZEK_HERE);
    return nullptr;
}

// --- the remembered selection

void CPresetManager::saveSelection() noexcept
{
    CString text = CString::fromInt(bankSelection());
    text.append(CString(" "));
    text.append(CString::fromInt(presetSelection()));
    (void)CAppData::setString(appDataLocal(), kSelectionItem, text, this);
}

CErrorRecord* CPresetManager::restoreSelection() noexcept
{
    CString text;
    CAppData::getString(text, appDataLocal(), kSelectionItem, CString::empty);
    if (text.isEmpty() || !m_bankList)
        return nullptr;
    CStringList pieces;
    text.split(pieces, U' ', true, true);
    if (pieces.count() != 2)
        return nullptr;
    const int32_t rb = pieces[0].toInt(0);
    const int32_t rp = pieces[1].toInt(0);
    const int32_t paragraphs = m_bankList->hasNoItems() ? 0 : m_bankList->wrapper()->paragraphCount();
    if (rb < 0 || rb >= paragraphs || rp < 0)
        return nullptr;
    selectAndShow(m_bankList, rb);
    m_pendingPresetSelection = rp;
    if (CErrorRecord* err = onPresetUpdate())
        return error(err, ZEK_HERE);
    return nullptr;
}

// --- the registry

void CPresetManager::onRegistryUpdate(bool isFactory, const CString& registryId,
                                      const CStringList& presetNames, int32_t currentIndex) noexcept
{
    m_registryId = registryId;
    if (isFactory)
        m_factoryNames = presetNames;
    else
    {
        m_sessionNames = presetNames;
        m_currentProgram = currentIndex;
    }
    logAndFreeError(onPresetUpdate());
}

CPresetManagerRequest* CPresetManager::newRequest(int32_t& id) noexcept
{
    id = ++m_requestCounter;
    auto* node = m_requests.findOrInsert(id);
    if (!node)
        return nullptr;
    node->value = CPresetManagerRequest();
    return &node->value;
}

void CPresetManager::removeRequest(int32_t id) noexcept
{
    (void)m_requests.erase(id);
}

CErrorRecord* CPresetManager::onPresetReceived(int32_t requestTag, CAudioPreset& preset) noexcept
{
    CPresetManagerRequest* request = m_requests.findValue(requestTag);
    if (!request)
        return nullptr;
    if (request->isSnapshot)
    {
        removeRequest(requestTag);
        if (!m_bankStore.snapshot.active || m_bankStore.snapshot.requestId != requestTag)
            return nullptr;
        streamBytes(preset, m_bankStore.snapshot.bytes);
        m_bankStore.snapshot.ready = true;
        return m_bankStore.snapshot.path.isEmpty() ? nullptr : finishSave(m_bankStore.snapshot.path);
    }
    if (request->isAddFromState)
        completeAddFromState(*request, preset);
    else if (request->isPresetToFile)
    {
        CBuffer<uint8_t> bytes;
        streamBytes(preset, bytes);
        // A failed write keeps the request, as the answer was not used.
        if (CErrorRecord* err = writePresetFile(request->path, bytes))
            return error(err, ZEK_HERE);
    }
    else if (request->isSetDefault)
    {
        CBuffer<uint8_t> bytes;
        streamBytes(preset, bytes);
        storeDefaultPreset(bytes);
    }
    removeRequest(requestTag);
    return nullptr;
}

CErrorRecord* CPresetManager::onBankReceived(int32_t requestTag, CAudioPresetBank& bank) noexcept
{
    CPresetManagerRequest* request = m_requests.findValue(requestTag);
    if (!request)
        return nullptr;
    if (request->isSnapshot)
    {
        removeRequest(requestTag);
        if (!m_bankStore.snapshot.active || m_bankStore.snapshot.requestId != requestTag)
            return nullptr;
        streamBytes(bank, m_bankStore.snapshot.bytes);
        m_bankStore.snapshot.ready = true;
        return m_bankStore.snapshot.path.isEmpty() ? nullptr : finishSave(m_bankStore.snapshot.path);
    }
    if (request->isBankToFile)
    {
        CBuffer<uint8_t> bytes;
        streamBytes(bank, bytes);
        if (CErrorRecord* err = writeBankFile(request->path, bytes))
            return error(err, ZEK_HERE);
    }
    removeRequest(requestTag);
    return nullptr;
}

} // namespace zek
