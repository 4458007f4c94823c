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
    CMainLoop::removeTimer(m_freeSlice);
    destroyBanks(m_banksToFree);
}

void CPresetManager::freeLater(CArray<CAudioPresetBank*>& banks) noexcept
{
    for (CAudioPresetBank*& bank : banks)
    {
        if (bank && !m_banksToFree.add(bank))
            delete bank;
        bank = nullptr;
    }
    banks.clear();
    if (!m_banksToFree.isEmpty() && m_freeSlice == 0 &&
        (!CMainLoop::attached() || CMainLoop::addTimer(1, &onFreeSlice, this, m_freeSlice) != 0))
    {
        m_freeSlice = 0;
        destroyBanks(m_banksToFree);
    }
}

void CPresetManager::onFreeSlice(void* context) noexcept
{
    auto* self = static_cast<CPresetManager*>(context);
    int32_t budget = kFreeSlicePresets;
    while (budget > 0 && !self->m_banksToFree.isEmpty())
    {
        CAudioPresetBank* bank = self->m_banksToFree[self->m_banksToFree.count() - 1];
        const int32_t left = std::max(bank->count() - budget, 0);
        budget -= bank->count() - left;
        (void)bank->resize(left);
        if (left > 0)
            break;
        delete bank;
        self->m_banksToFree.removeAt(self->m_banksToFree.count() - 1);
        --budget;
    }
    if (self->m_banksToFree.isEmpty())
    {
        CMainLoop::removeTimer(self->m_freeSlice);
        self->m_freeSlice = 0;
    }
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
    // A list of many banks is read on the worker thread: the window shows at once, its banks and the
    // remembered selection a moment later (bankListLoaded). A smaller one is read in this turn.
    if (m_bankStore.storedSize() > kOpenInPlaceBytes && m_bankStore.startLoad(this, true))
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
    // Changes that wait for the list read at the opening are made before the window goes: the read is
    // awaited (it ends in time linear in the list's bytes, at most the list's ceiling).
    if (!m_waitingChanges.isEmpty())
        m_bankStore.finishLoad();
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

void CPresetManager::bankListLoaded(CStoredBankList& read, int64_t stamp) noexcept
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
        CErrorRecord* err = takeStoredBankList(read, m_bankStore.banks(), m_bankStore.loaded(), changed);
        m_stamp = stamp;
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
CSharedBanks*& CSharedBanks::current() noexcept
{
    // Per thread: the store's worker applies kept changes while the window applies its own.
    thread_local CSharedBanks* banks = nullptr;
    return banks;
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

// The banks of an edit's list that are the banks shown, not the edit's own (taken without reading the item
// again, when the banks shown are the item's as it is), each with the place of its stream form in the item's
// bytes: written as those bytes, and copied before a change changes one (CSharedBanks).
class CBorrowedBanks final : public CSharedBanks
{
public:
    struct Entry
    {
        const CAudioPresetBank* bank;
        CBankRange range;
    };

    // The entry of bank, or null when the bank is the edit's own.
    const Entry* find(const CAudioPresetBank* bank) const noexcept
    {
        const Entry* begin = m_entries.begin();
        const Entry* end = m_entries.end();
        const Entry* at = std::lower_bound(begin, end, bank,
                                           [](const Entry& e, const CAudioPresetBank* b)
                                           { return std::less<const CAudioPresetBank*>()(e.bank, b); });
        return at != end && at->bank == bank ? at : nullptr;
    }
    bool isEmpty() const noexcept { return m_entries.isEmpty(); }
    // The banks with their ranges; false without memory (then none).
    bool assign(const CArray<CAudioPresetBank*>& banks, const CArray<CBankRange>& ranges) noexcept
    {
        m_entries.clear();
        for (int32_t i = 0; i < banks.count(); ++i)
            if (!m_entries.add(Entry{banks[i], ranges[i]}))
            {
                m_entries.clear();
                return false;
            }
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const Entry& a, const Entry& b)
                  { return std::less<const CAudioPresetBank*>()(a.bank, b.bank); });
        return true;
    }
    bool own(CAudioPresetBank*& slot) noexcept override
    {
        if (!slot || !find(slot))
            return true;
        auto* copy = new CAudioPresetBank();
        if (!copy || !copy->assignFrom(*slot) || !copy->keptBytes.assign(slot->keptBytes))
        {
            delete copy;
            return false;
        }
        copy->name = slot->name;
        copy->kept = slot->kept;
        copy->keptReason = slot->keptReason;
        slot = copy;
        return true;
    }
    // Frees banks' own banks; the shared ones stay the banks shown's.
    void destroy(CArray<CAudioPresetBank*>& banks) noexcept
    {
        for (CAudioPresetBank*& bank : banks)
            if (find(bank))
                bank = nullptr;
        destroyBanks(banks);
    }
    void clear() noexcept { m_entries.clear(); }

private:
    CArray<Entry> m_entries;
};

// The list of banks written over read, the item's bytes its shared banks were read from, in place: their
// bytes move within read to their new places and the banks the change made are written between them, so
// that an edit of one bank neither writes the others again nor fills a second block as large as the list
// (whose fresh pages cost as much as the writing). False, with read unchanged, when the shared banks are not
// in read's order or memory is short: then the list is made anew. An error: read is no list any more.
[[nodiscard]] bool spliceListBytes(const CArray<CAudioPresetBank*>& banks, const CBorrowedBanks& borrowed,
                                   CBuffer<uint8_t>& read, CErrorRecord*& err) noexcept
{
    struct Piece
    {
        int64_t from; // in read, or -1: the bank's bytes are in made
        int64_t size;
        int64_t to;
        int64_t made; // where in made
    };
    CArray<Piece> pieces;
    int64_t to = 4;
    int64_t readEnd = 4;
    int64_t madeSize = 0;
    for (const CAudioPresetBank* bank : banks)
    {
        Piece piece{-1, 0, to, madeSize};
        if (const CBorrowedBanks::Entry* e = borrowed.find(bank))
        {
            if (e->range.start < readEnd)
                return false;
            piece.from = e->range.start;
            piece.size = e->range.size;
            readEnd = e->range.start + e->range.size;
        }
        else
        {
            CCountingOutput counter;
            if (CErrorRecord* failed = bank->save(counter))
            {
                freeError(failed);
                return false;
            }
            piece.size = counter.size;
            madeSize += counter.size;
        }
        if (!pieces.add(piece))
            return false;
        to += piece.size;
    }
    // The banks the change made, one after another, and the count.
    CBuffer<uint8_t> made;
    CBuffer<uint8_t> head;
    if (madeSize > INT32_MAX || to > INT32_MAX ||
        writeExact(
            [&](COutputStream& stream)
            {
                CErrorRecord* failed = nullptr;
                for (int32_t i = 0; !failed && i < banks.count(); ++i)
                    if (!borrowed.find(banks[i]))
                        failed = banks[i]->save(stream);
                return failed;
            },
            made) != nullptr ||
        writeExact([&](COutputStream& stream) { return audio_streams::writeI32(stream, banks.count()); },
                   head) != nullptr ||
        head.capacity() != 4)
        return false;
    if (to > read.capacity() && !read.setCapacity(int32_t(to)))
        return false;
    // Each shared bank moves on its own side first: those moving down in ascending order, then those moving
    // up in descending order; none lands on the bytes of one not moved yet.
    for (const Piece& p : pieces)
        if (p.from >= 0 && p.to < p.from)
            std::memmove(read.data() + p.to, read.data() + p.from, size_t(p.size));
    for (int32_t i = pieces.count() - 1; i >= 0; --i)
        if (pieces[i].from >= 0 && pieces[i].to > pieces[i].from)
            std::memmove(read.data() + pieces[i].to, read.data() + pieces[i].from, size_t(pieces[i].size));
    for (const Piece& p : pieces)
        if (p.from < 0 && p.size > 0)
            std::memcpy(read.data() + p.to, made.data() + p.made, size_t(p.size));
    std::memcpy(read.data(), head.data(), 4);
    if (to < read.capacity() && !read.setCapacity(int32_t(to)))
        err =
            makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_PresetBankList_read_Memory Out of memory.");
    return true;
}

// The stored list's bytes, unless it would not read back or would pass the list's ceiling: a bank past a
// bank's ceilings (the reason a bank file's reader gives), or the list past kMaxBankListBytes, or past
// readSize when the list as read was larger already (an earlier version's: an edit may bring it back under
// the ceiling, never make it larger); then nothing is made and that reason returned.
// A bank kept unread goes back as it was read.
// A bank shared with the banks shown (borrowed, with the item's bytes it was read from) was checked when it
// was read and goes back as those bytes: only the banks the change made are checked and written. With shared
// banks the list is written over read when it may be (spliced: out is then left as it is).
[[nodiscard]] CErrorRecord* checkedListBytes(const CArray<CAudioPresetBank*>& banks, CBuffer<uint8_t>& out,
                                             int64_t readSize, const CBorrowedBanks* borrowed = nullptr,
                                             CBuffer<uint8_t>* read = nullptr,
                                             bool* spliced = nullptr) noexcept
{
    auto shared = [&](const CAudioPresetBank* bank)
    { return borrowed && read ? borrowed->find(bank) : nullptr; };
    for (const CAudioPresetBank* bank : banks)
        if (!bank->isKept() && !shared(bank))
            if (CErrorRecord* err = bank->checkCeilings())
                return err;
    auto save = [&](COutputStream& stream, const CAudioPresetBank* bank) -> CErrorRecord*
    {
        if (const CBorrowedBanks::Entry* e = shared(bank))
            return stream.write(read->data() + e->range.start, int32_t(e->range.size));
        return bank->save(stream);
    };
    // The sizes counted first: a refusal makes nothing, and the bytes go into one block of their size.
    const int64_t ceiling = std::max<int64_t>(kMaxBankListBytes, readSize);
    CCountingOutput counter;
    CErrorRecord* err = audio_streams::writeI32(counter, banks.count());
    for (int32_t i = 0; !err && i < banks.count(); ++i)
    {
        const int64_t start = counter.size;
        err = save(counter, banks[i]);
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
    if (!err && spliced && borrowed && read && !borrowed->isEmpty())
        *spliced = spliceListBytes(banks, *borrowed, *read, err);
    if (!err && !(spliced && *spliced))
        err = writeExact(
            [&](COutputStream& stream)
            {
                CErrorRecord* failed = audio_streams::writeI32(stream, banks.count());
                for (int32_t i = 0; !failed && i < banks.count(); ++i)
                    failed = save(stream, banks[i]);
                return failed;
            },
            out);
    return err;
}

// One change of the user banks applied to the list the item holds now, then the new bytes. A damaged item
// is kept aside by the store, bytes and all, and the change acts on the banks shown instead (shown: their
// bytes, or shownBanks: the banks, written only then). A list that is whole but does not read here (another
// version's) is not changed: the edit ends with otherVersion set, to be made on this version's own list
// beside it (own: then a missing list starts from the banks shown). The list written is kept for the rows.
class CBankListEdit final : public CAppDataEdit
{
public:
    CBankListEdit(CBankListChange& change, const CBuffer<uint8_t>& shown, bool own, CAppData* store = nullptr,
                  const CString& item = CString::empty,
                  const CArray<CAudioPresetBank*>* shownBanks = nullptr) noexcept
        : m_change(change), m_shown(shown), m_shownBanks(shownBanks), m_own(own), m_store(store), m_item(item)
    {
    }
    ~CBankListEdit() { borrowed.destroy(result); }

    // The banks shown may be taken as the list's banks, not read again, while the stored banks' stamp is
    // still stamp (client's, read under the folder's lock): they were read from, or written as, the item
    // as it is.
    void mayBorrow(CBankStoreClient* client, int64_t stamp) noexcept
    {
        m_client = client;
        m_stamp = stamp;
    }

    CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead read, bool& keepAside) noexcept override
    {
        borrowed.destroy(result);
        borrowed.clear();
        CErrorRecord* damage = nullptr;
        const int64_t readSize = read == CAppDataRead::kFound ? int64_t(bytes.capacity()) : 0;
        if (read == CAppDataRead::kFound && bytes.capacity() > 0 && !borrow(bytes))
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
        if (!damage && !m_own && read != CAppDataRead::kDamaged && borrowed.isEmpty())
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
            CBuffer<uint8_t> shownBytes;
            if (m_shownBanks)
                listBytes(*m_shownBanks, shownBytes);
            if (CErrorRecord* err = readBankList(m_shownBanks ? shownBytes : m_shown, result))
                return wrapError(err, ZEK_HERE);
        }
        CSharedBanks::current() = borrowed.isEmpty() ? nullptr : &borrowed;
        const bool changed = m_change.apply(result);
        CSharedBanks::current() = nullptr;
        if (!changed)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CPresetManager_edit_Gone The bank or preset changed is no longer stored.");
        // What the list's reader would refuse is not written: the item stays as it is.
        CBuffer<uint8_t> made;
        bool spliced = false;
        if (CErrorRecord* err = checkedListBytes(result, made, readSize, &borrowed, &bytes, &spliced))
        {
            refused = !spliced;
            return wrapError(err, ZEK_HERE);
        }
        if (!spliced)
            bytes = std::move(made);
        return nullptr;
    }

    CArray<CAudioPresetBank*> result;
    CBorrowedBanks borrowed;   // the banks of result that are the banks shown's
    bool otherVersion = false; // the item is a whole list that does not read here
    bool started = false;      // this version's own list was begun
    bool joinedOwn = false;    // this version's own list was joined into the item
    bool refused = false;      // the list made would not read back: not written
    CBuffer<uint8_t> ownRead;  // and its bytes as read then

private:
    // The banks shown as result when they are the item's bytes as they are (mayBorrow) and no own list waits
    // to be joined: the bytes are only walked for where each bank lies.
    bool borrow(const CBuffer<uint8_t>& bytes) noexcept
    {
        CArray<CBankRange> ranges;
        if (!m_client || !m_shownBanks || m_own || m_stamp == 0 || m_client->storedStamp() != m_stamp ||
            !m_store || m_store->itemStamp(ownBankListItem(m_item)) != 0 || !bankListRanges(bytes, ranges) ||
            ranges.count() != m_shownBanks->count() || !borrowed.assign(*m_shownBanks, ranges))
            return false;
        for (CAudioPresetBank* bank : *m_shownBanks)
            if (!result.add(bank))
            {
                result.clear();
                borrowed.clear();
                return false;
            }
        return true;
    }

    CBankListChange& m_change;
    const CBuffer<uint8_t>& m_shown;
    const CArray<CAudioPresetBank*>* m_shownBanks;
    CBankStoreClient* m_client = nullptr;
    int64_t m_stamp = 0;
    bool m_own;
    CAppData* m_store;
    CString m_item;
};

} // namespace

// One change of a window's user banks as the store keeps it (CAppData::keepEdit): the change, the item and
// the banks shown, so that it is made, with the own list's join and removal, whether its window is still open
// or not. The window is told its end while open (editEnded).
class CBankListKeptEdit final : public CAppDataKeptEdit
{
public:
    CBankListKeptEdit(CPresetManager* view, CBankListChange* change, const CString& item) noexcept
        : m_view(view), m_sender(view), m_change(change), m_item(item)
    {
    }
    ~CBankListKeptEdit() override
    {
        borrowed.destroy(result);
        delete m_change;
    }

    CErrorRecord* perform(CAppData& store, int32_t waitMs, bool& busy) noexcept override
    {
        // The banks shown now while the window is open (an earlier change may have changed them), written
        // only when the change acts on them; else those shown when it went.
        // Once kept, the tries run on the store's worker and read nothing of the window.
        CPresetManager* view = m_taken ? nullptr : m_view;
        const CArray<CAudioPresetBank*>* shown = view ? &view->m_bankStore.banks() : nullptr;
        CBankListEdit edit(*m_change, m_shown, false, &store, m_item, shown);
        CBankListEdit own(*m_change, m_shown, true, nullptr, CString::empty, shown);
        if (view && view->m_bankStore.loaded())
            edit.mayBorrow(&view->m_bankStore, view->m_stamp);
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
            return err;
        }
        // The item holds this version's own banks now, forced to storage, as the edit made them: their own
        // list goes, so that nothing of it comes back.
        if (made == &edit && edit.joinedOwn)
            logAndFreeError(removeOwnBankList(&store, m_item, edit.ownRead));
        borrowed.destroy(result);
        result = std::move(made->result);
        borrowed = std::move(made->borrowed);
        ownStarted = own.started;
        return nullptr;
    }

    CErrorRecord* ended(CAppData&, CErrorRecord* reason, bool) noexcept override
    {
        CPresetManager* view = m_view;
        if (!view)
            return reason;
        // Ended: nothing of the banks shown is needed any more.
        leaveView(false);
        view->editEnded(*this, reason);
        return nullptr;
    }

    // The banks shown now are what the later tries act on (the worker reads nothing of the window).
    void kept() noexcept override
    {
        if (m_view && !m_taken)
            takeShown(*m_view);
        m_taken = true;
    }
    void leave() noexcept override { leaveView(false); }
    bool endsOnMainThread() const noexcept override { return true; }

    CString refusedText() const noexcept override
    {
        // A list its reader would refuse was never written; any other refusal left what is stored shown.
        return CString(notReadBack ? "Not saved."
                                   : "The bank list could not be saved; it shows what is stored.");
    }

    // The window goes: the change is made without it, on the banks shown now (keepShown).
    void leaveView(bool keepShown = true) noexcept
    {
        if (!m_view)
            return;
        if (keepShown && !m_taken)
            listBytes(m_view->m_bankStore.banks(), m_shown);
        const int at = m_view->m_keptEdits.indexOf(this);
        if (at >= 0)
            m_view->m_keptEdits.removeAt(at);
        m_view = nullptr;
        m_sender.store(nullptr);
    }

    CBankListChange& change() noexcept { return *m_change; }
    const CString& item() const noexcept { return m_item; }

    // The bytes of the banks shown, taken without writing the list out on the main thread where they are at
    // hand (a list at its ceiling takes a good part of a second to write out): the bytes the window's kept
    // change before this one took while the same banks were shown (a bank a kept add shows meanwhile is not
    // among them: this change is made after that add, on the list it wrote); or the item's file as the store
    // holds it, when the banks shown are that file's (read from it or written as it, no other list joined,
    // no change of the window kept); else the banks written out.
    void takeShown(CPresetManager& view) noexcept
    {
        m_shownTurn = view.m_banksTurn;
        const int at = view.m_keptEdits.indexOf(this);
        const CBankListKeptEdit* before = at > 0 ? view.m_keptEdits[at - 1] : nullptr;
        if (before && before->m_taken && before->m_shownTurn == m_shownTurn &&
            m_shown.assign(before->m_shown))
            return;
        CAppData* store = view.m_bankStore.store();
        if (at == 0 && view.m_keptEdits.count() == 1 && store && view.m_bankStore.loaded() &&
            view.m_stamp != 0 && view.m_waitingChanges.isEmpty() &&
            store->itemStamp(ownBankListItem(m_item)) == 0 &&
            view.m_bankStore.storedStamp() == view.m_stamp &&
            store->heldFileBytes(m_item, kAppDataTagList, m_shown))
            return;
        listBytes(view.m_bankStore.banks(), m_shown);
    }

    CArray<CAudioPresetBank*> result; // the list written
    CBorrowedBanks borrowed;          // its banks that are the banks shown's
    CString keptAs;                   // the name a damaged item was kept aside as
    bool ownStarted = false;          // this version's own list was begun beside another version's
    bool notReadBack = false;         // refused because the list made would not read back (a ceiling)

private:
    CPresetManager* m_view;
    std::atomic<void*> m_sender; // the window while open, as the sender of its writes (read by the worker)
    CBankListChange* m_change;
    CString m_item;
    CBuffer<uint8_t> m_shown;
    bool m_taken = false;     // kept: m_shown holds the banks shown then, the tries read no window
    uint32_t m_shownTurn = 0; // the window's m_banksTurn when m_shown was taken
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
        // The rows show what is stored, whatever the edit would have made of it: a list its reader would
        // refuse was made apart from the banks shown and never written, so those stay (another process's
        // write meanwhile reaches them at the store's next check). The list is read again on the worker
        // thread: the rows show the banks they have until it is read.
        if (!edit.notReadBack)
            loadSharedBanksLater(true);
        logAndFreeError(onPresetUpdate());
        showStoreMessage(edit.refusedText(), reason);
        edit.change().ended(false);
        return;
    }
    // The banks shown that the list written still holds stay (borrowed); the others go.
    if (!edit.borrowed.isEmpty())
    {
        CArray<CAudioPresetBank*> kept;
        bool whole = true;
        for (CAudioPresetBank* bank : edit.result)
            if (edit.borrowed.find(bank))
                whole = kept.add(bank) && whole;
        std::sort(kept.begin(), kept.end(), std::less<CAudioPresetBank*>());
        // Without the memory to tell them apart, none goes (a leak, never a bank freed while shown).
        for (CAudioPresetBank*& bank : m_bankStore.banks())
            if (!whole || std::binary_search(kept.begin(), kept.end(), bank, std::less<CAudioPresetBank*>()))
                bank = nullptr;
        edit.borrowed.clear();
    }
    freeLater(m_bankStore.banks());
    m_bankStore.banks() = std::move(edit.result);
    m_bankStore.loaded() = true;
    ++m_banksTurn;
    if (appData && !item.isEmpty())
        m_stamp = m_bankStore.storedStamp();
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
    logAndFreeError(onPresetUpdate());
    edit.change().ended(true);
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
        m_openingLoad = false;
        m_bankStore.finishLoad();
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
        CBankListEdit edit(*change, bytes, false);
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
        }
        change->ended(err == nullptr);
        delete change;
        return err == nullptr;
    }
    auto* kept = new (std::nothrow) CBankListKeptEdit(this, change, item);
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
    // After the changes the store keeps before it, never before them; its end comes to editEnded.
    m_lastEditSaved = false;
    if (appData->keepEdit(kept))
        return false;
    return m_lastEditSaved;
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
    // A read under way holds the store's lock: asking for the stamp would wait for it.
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
