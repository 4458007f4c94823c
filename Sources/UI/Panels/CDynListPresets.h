// The presets of one registry as a dynamic list ("ui:dynlist-presets"): with "is-show-banks" a root list of
// banks ("Session Bank", "Factory ROM", then the banks of the store item "store-name") whose items open the
// lists of their presets (1 the session, 2 the factory, 3 + i store bank i); without it one flat list of the
// first store bank's presets, a separator, then the first bank of "store-name-user". Items show the preset's
// display name (after the registry id's colon); with the routing check a preset that does not fit shows as
// "(n/a) " and its name, disabled. "activate-preset" ("list-id", "index") activates the chosen preset through
// the interface client.
//
// The store items are those the preset manager edits: a stored list replaces the banks only once read whole
// (a first load keeps the banks before a damage), so a damaged item never empties the list. The items are
// read when the lists are asked for after a change (a write costs nothing while the pop-up is closed); with a
// main loop both are read on the bank store client's worker thread, the lists showing the banks they have
// until both are read and then told to ask again.
//
// The store items and the registry are reached through the view's bank store client (CBankStoreClient).
//
// Life cycle: init reads the flags and the client; initChilds listens to the registry and the items, to be
// read when the lists first ask; dropLinks leaves both. Failure: damaged items are logged; nothing is sent
// without a registry. Threads: the main thread; the store listeners only post "shared-banks-update" through
// the event bridge; the items are read on the bank store client's worker thread when a main loop runs.
#pragma once

#include "CBankStoreClient.h"
#include "CDynList.h"
#include "CParamInterfaceClient.h"
#include "CStringList.h"
#include "CTarget.h"

namespace zek
{

class CAudioPresetBank;
class CDynListPresets;

class CDynListPresets : public CDynListObject,
                        public CParamInterfaceRegistryListener,
                        private CBankStoreClient::CLoadListener
{
public:
    static CObject* create() noexcept { return new CDynListPresets(); }
    // The object's entries, then "activate-preset" and "shared-banks-update".
    static void initClassInfo(CClassInfo* info) noexcept;

    CDynListPresets() noexcept = default;
    ~CDynListPresets() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Listens to the registry and the items, then loads the banks.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    void dropLinks() noexcept override;

    void onListenRegistry() noexcept override {}
    void onRegistryUpdate(bool isFactory, const CString& registryId, const CStringList& presetNames,
                          int32_t currentIndex) noexcept override;

    int32_t getSelectedIndex(int32_t listId) noexcept override;
    int32_t getChildListId(int32_t listId, int32_t index) noexcept override;
    void getListItems(int32_t listId, CStringList& out) noexcept override;

    // The chosen item ("list-id", "index") activated through the client.
    [[nodiscard]] virtual CErrorRecord* onActivatePreset(CEventArgs* args) noexcept;
    // The items changed: the lists are told, and both items are read again from the store's cache when the
    // lists are next asked for (a write of many banks costs nothing while the pop-up is closed); a change
    // told while they are read is read after it.
    [[nodiscard]] virtual CErrorRecord* onSharedBanksUpdate() noexcept;

    const CArray<CAudioPresetBank*>& storeBanks() noexcept
    {
        loadIfStale();
        return m_bankStore.banks();
    }
    int32_t listenId() const noexcept { return m_bankStore.listenId(); }
    // Whether the items are read on the worker thread (tests).
    bool isLoadingBanks() const noexcept { return m_bankStore.isLoading(); }
    // Whether that read has ended and waits for the main loop to take it (tests).
    bool hasBanksRead() const noexcept { return m_bankStore.isLoadRead(); }

private:
    // Reads both items when a change was told since they were read (errors logged): on the worker thread
    // when a main loop runs (the banks shown stay meanwhile), else in this turn.
    void loadIfStale() noexcept;
    // Both items read on the worker thread: their banks replaced in this one turn, the lists told; a change
    // told meanwhile is read next.
    void bankListLoaded(CBankStoreClient::CRead& read) noexcept override;
    [[nodiscard]] CErrorRecord* damagedError(CErrorRecord* damage, CBankStoreClient::List list) noexcept;
    // The preset items of a bank (the routing check marks those that do not fit).
    void addBankItems(const CAudioPresetBank& bank, int32_t listId, CStringList& out) noexcept;

    CBankStoreClient m_bankStore;
    int32_t m_currentProgram = -1;
    CStringList m_factoryNames;
    bool m_isCheckRoutingCompatibility = false;
    bool m_isMidSide = false;
    bool m_isSidechain = false;
    bool m_isShowBanks = false;
    bool m_banksStale = true; // a change was told since the items were read (or while they are)
    CStringList m_sessionNames;
};

} // namespace zek
