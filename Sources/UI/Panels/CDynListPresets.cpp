/*
 * Shows stored, session and factory presets as dynamic lists and activates the row the user picks.
 * A change of the stored banks only marks them stale and tells the lists; the next getListItems
 * starts the read through loadIfStale and normally answers with the banks held so far, then
 * bankListLoaded takes the read and tells the lists again if needed. The row and list numbers laid
 * out by getListItems and getChildListId are decoded by onActivatePreset, so the three must change
 * together. "is-show-banks" chooses between a list of banks with child lists and a single flat
 * list.
 */
#include "CDynListPresets.h"

#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CPresetManager.h"
#include "EventArgs.h"
#include "PresetBankList.h"

namespace zek
{

void CDynListPresets::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CDynListPresets;
    info->addEventWithArgs("activate-preset", &eventArgsThunk<C, &C::onActivatePreset>);
    info->addEvent("shared-banks-update", &eventThunk<C, &C::onSharedBanksUpdate>);
}

CDynListPresets::~CDynListPresets() = default;

CErrorRecord* CDynListPresets::init() noexcept
{
    if (CErrorRecord* err = CDynListObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_bankStore.init(this, this);
    m_isCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_isShowBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CErrorRecord* CDynListPresets::initChilds() noexcept
{
    if (CErrorRecord* err = CDynListObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    // Without the bank list the flat list shows the first bank of a second item after the first's.
    m_bankStore.open(getAttrString("store-name"),
                     m_isShowBanks ? CString::empty : getAttrString("store-name-user"));
    // The store has to be open by now: this call marks the banks as not yet read and prompts the
    // lists to ask for them.
    if (CErrorRecord* err = onSharedBanksUpdate())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CDynListPresets::dropLinks() noexcept
{
    m_bankStore.close();
    CDynListObject::dropLinks();
}

CErrorRecord* CDynListPresets::onSharedBanksUpdate() noexcept
{
    // Nothing is read here, so several changes before a list asks cost one read. A failing
    // notification is logged and the event itself returns no error.
    m_banksStale = true;
    logAndFreeError(notifyListUpdated());
    return nullptr;
}

void CDynListPresets::loadIfStale() noexcept
{
    // A change told while a read is under way is read after it (bankListLoaded).
    if (!m_banksStale || m_bankStore.isLoading())
        return;
    // Cleared before the read starts, so that a change arriving meanwhile sets it again and is not
    // lost.
    m_banksStale = false;
    // The lists were told at the change: they are asking now, and are told again once the read is taken.
    if (m_bankStore.startLoad(this, false))
        return;
    // No main loop: nothing would take a read made on the worker thread.
    for (CBankStoreClient::List list : {CBankStoreClient::kMain, CBankStoreClient::kUser})
    {
        // The changed flag is not needed here: the list that is asking gets the new banks as soon
        // as this method returns.
        bool changed = false;
        if (CErrorRecord* damage = m_bankStore.load(list, false, changed))
            logAndFreeError(damagedError(damage, list));
    }
}

void CDynListPresets::bankListLoaded(CBankStoreClient::CRead& read) noexcept
{
    bool anyChanged = false;
    for (CBankStoreClient::List list : {CBankStoreClient::kMain, CBankStoreClient::kUser})
    {
        bool changed = false;
        if (CErrorRecord* damage = m_bankStore.takeRead(list, read.lists[list], changed))
            logAndFreeError(damagedError(damage, list));
        // A read that changes neither list sends no new notification, which ends the cycle of
        // asking, reading and telling unless another change came in meanwhile.
        anyChanged = anyChanged || changed;
    }
    // The lists asked while the items were read and were given the banks shown then: they ask again, which
    // reads a change told meanwhile.
    if (anyChanged || m_banksStale)
        logAndFreeError(notifyListUpdated());
}

CErrorRecord* CDynListPresets::damagedError(CErrorRecord* damage, CBankStoreClient::List list) noexcept
{
    return makeError(damage, ZEK_HERE, getFullName(),
                     "@zekstr_CDynListPresets_load_Damaged The stored banks '%1' are damaged; the banks read "
                     "whole are kept.",
                     m_bankStore.item(list));
}

void CDynListPresets::onRegistryUpdate(bool isFactory, const CString&, const CStringList& presetNames,
                                       int32_t currentIndex) noexcept
{
    if (isFactory)
        m_factoryNames = presetNames;
    else
    {
        m_sessionNames = presetNames;
        m_currentProgram = currentIndex;
    }
    logAndFreeError(notifyListUpdated());
}

void CDynListPresets::addBankItems(const CAudioPresetBank& bank, int32_t listId, CStringList& out) noexcept
{
    for (const CAudioPreset* preset : bank.presets)
    {
        CString text = CPresetManager::getDisplayName(preset->name);
        // A preset that does not fit is marked and disabled but keeps its row, since
        // onActivatePreset uses the row number as the index into the bank.
        if (m_isCheckRoutingCompatibility && !preset->fitsRouting(m_isMidSide, m_isSidechain))
        {
            // out.count() is the row this preset is about to take, so the info must be written
            // before out.add. After three presets and a separator the first user preset has row 4.
            if (CDynListItemInfo* info = writeItemInfo(listId, out.count()))
                info->isDisabled = true;
            CString marked("(n/a) ");
            marked.append(text);
            text = marked;
        }
        out.add(text);
    }
}

void CDynListPresets::getListItems(int32_t listId, CStringList& out) noexcept
{
    loadIfStale();
    const CArray<CAudioPresetBank*>& mainBanks = m_bankStore.banks(CBankStoreClient::kMain);
    const CArray<CAudioPresetBank*>& userBanks = m_bankStore.banks(CBankStoreClient::kUser);
    if (!m_isShowBanks)
    {
        if (listId != 0 || mainBanks.isEmpty())
            return;
        addBankItems(*mainBanks[0], 0, out);
        // The separator takes a row of its own and is added only when user presets follow it.
        if (!userBanks.isEmpty() && userBanks[0]->count() > 0)
        {
            out.add(CDynList::separatorText());
            addBankItems(*userBanks[0], 0, out);
        }
        return;
    }
    if (listId == 0)
    {
        out.addChars("Session Bank");
        out.addChars("Factory ROM");
        for (const CAudioPresetBank* bank : mainBanks)
            out.add(bank->name);
        return;
    }
    // List 1 holds the session names and list 2 the factory names; both stay empty while the
    // listen id is -1.
    if (listId < 3)
    {
        if (m_bankStore.listenId() == -1 || listId < 1)
            return;
        const CStringList& names = listId == 2 ? m_factoryNames : m_sessionNames;
        for (int i = 0; i < names.count(); ++i)
            out.add(CPresetManager::getDisplayName(names[i]));
        return;
    }
    // Stored banks start at list 3, so list 4 shows mainBanks[1].
    if (listId - 3 < mainBanks.count())
    {
        addBankItems(*mainBanks[listId - 3], listId, out);
        return;
    }
    out.clear();
    CString text("Invalid list identifier ");
    text.append(CString::fromInt(listId));
    out.add(text);
    if (CDynListItemInfo* info = writeItemInfo(listId, 0))
        info->isDisabled = true;
}

// List -1 leads to the top list 0. With banks shown, row 0 of that list opens list 1 and row 2
// opens list 3; other lists have no children.
int32_t CDynListPresets::getChildListId(int32_t listId, int32_t index) noexcept
{
    if (listId == -1)
        return 0;
    return listId == 0 && m_isShowBanks ? index + 1 : -1;
}

int32_t CDynListPresets::getSelectedIndex(int32_t listId) noexcept
{
    return listId == 1 && m_isShowBanks ? m_currentProgram : -1;
}

CErrorRecord* CDynListPresets::onActivatePreset(CEventArgs* args) noexcept
{
    // The index is of a row shown: it names a preset of the banks the lists were given.
    CParamInterfaceClient* client = m_bankStore.registryClient();
    const int32_t listen = m_bankStore.listenId();
    const CArray<CAudioPresetBank*>& mainBanks = m_bankStore.banks(CBankStoreClient::kMain);
    const CArray<CAudioPresetBank*>& userBanks = m_bankStore.banks(CBankStoreClient::kUser);
    if (!client)
        return nullptr;
    // A preset the registry refuses (names this version does not have past their ceiling) is logged with the
    // registry's reason: a list has no message of its own, and nothing of the preset was applied.
    auto activate = [&](const CAudioPreset& preset)
    {
        CErrorRecord* reason = nullptr;
        if (!client->activatePreset(listen, preset, -1, &reason))
            logAndFreeError(wrapError(reason, ZEK_HERE, getFullName()));
    };
    // Shifted back by one, k is the row in the list of banks: 0 session, 1 factory, 2 and up the
    // stored banks, so list 3 gives k = 2 and mainBanks[0]. The flat list uses -1 and passes both
    // registry branches.
    const int32_t k = m_isShowBanks ? intArg(args, "list-id") - 1 : -1;
    const int32_t n = intArg(args, "index");
    if (k == 0)
    {
        client->setCurrentProgram(listen, n);
        return nullptr;
    }
    if (k == 1)
    {
        client->activateFactoryPreset(listen, n);
        return nullptr;
    }
    if (mainBanks.isEmpty())
        return nullptr;
    if (m_isShowBanks)
    {
        if (k >= 2 && k - 2 < mainBanks.count() && n >= 0 && n < mainBanks[k - 2]->count())
            activate(*mainBanks[k - 2]->presets[n]);
        return nullptr;
    }
    const CAudioPresetBank& first = *mainBanks[0];
    const int32_t c = first.count();
    if (n >= 0 && n < c)
    {
        activate(*first.presets[n]);
        return nullptr;
    }
    if (userBanks.isEmpty())
        return nullptr;
    // With three presets in the first bank, rows 0 to 2 are handled above, row 3 is the separator
    // and gives -1, and row 4 gives user preset 0.
    const int32_t u = n - (c + 1);
    if (u >= 0 && u < userBanks[0]->count())
        activate(*userBanks[0]->presets[u]);
    return nullptr;
}

} // namespace zek
