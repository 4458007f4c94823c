// The quick preset selector ("ui:quick-preset-selector"): a button whose popup lists the presets of the first
// bank of the store item "store-name", a separator, then those of "store-name-user" (the button is its own
// dynamic list), and applies the chosen one to the registry "param-registry". Its title is the value text of
// the child ".ui-param-title" (or "forced-title" while that text matches "forced-title-filter"); the wheel
// and the extra mouse buttons step to the next or previous preset from the one the title names.
// "perform-load- preset" and "perform-save-preset" (the file dialog's answers, "filename" and "path") read a
// preset file and apply it, or write the registry's live state to one (through a temporary file renamed into
// place, the old file whole on any failure, which the window's message box shows). A dialog that cannot
// open and a file that does not load are said in the same message box ("Not loaded", "Not saved"), as the
// click asked for them.
//
// Stored lists replace the names only once read whole; a reloaded item without banks clears its names.
//
// The store items, the registry and the file dialog are reached through the view's bank store client
// (CBankStoreClient).
//
// Life cycle: init registers the title ui-param; initChilds listens to the registry and the items and reads
// them from their files; dropLinks leaves both. Failure: "No 'title' parameter." for a choice or a step
// without the title ui-param; the file errors a click caused are shown and logged. Threads: the main thread;
// the store listeners only post "shared-banks-update"; with a main loop, both items are read on the bank
// store client's worker thread, at the opening and after each write (the names come when they are read).
#pragma once

#include "CBankStoreClient.h"
#include "CButton.h"
#include "CDynList.h"
#include "CParamInterfaceClient.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CTreeMap.h"

namespace zek
{

class CAudioPresetBank;
class CQuickPresetSelector;

struct CQuickPresetSelectorRequest
{
    CString path;
    bool isPresetToFile = false;
};

class CQuickPresetSelector : public CButton,
                             public CDynList,
                             public CParamInterfaceRegistryListener,
                             private CBankStoreClient::CLoadListener
{
public:
    static CObject* create() noexcept { return new CQuickPresetSelector(); }
    // The button's entries, the two title setters, then the selector's events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CQuickPresetSelector() noexcept = default;
    ~CQuickPresetSelector() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    void dropLinks() noexcept override;

    // The popup's choice ("selected-list", "selected-index") applied to the registry.
    [[nodiscard]] CErrorRecord* onPopupResult(CEventArgs* args) noexcept override;
    // From the name the title shows, step (+1, -1) with wrapping, as a popup choice.
    [[nodiscard]] CErrorRecord* selectNextItem(int32_t step, bool combine) noexcept override;
    [[nodiscard]] CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept override;

    void getListItems(int32_t listId, CStringList& out) noexcept override;
    [[nodiscard]] CErrorRecord* getItemAttributes(int32_t listId, int32_t index,
                                                  CDynListItemAttrs& attrs) noexcept override;

    void onListenRegistry() noexcept override {}
    [[nodiscard]] CErrorRecord* onPresetReceived(int32_t requestTag, CAudioPreset& preset) noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrForcedTitle(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrForcedTitleFilter(CAttrValue* value) noexcept;
    // "load-preset", "save-preset": the installed file dialog for "preset-file-ext" files
    // ("preset-file-descr"), its folder remembered under "preset-file-defpath"; a save proposes the title
    // parameter's text.
    [[nodiscard]] virtual CErrorRecord* onLoadPreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onSavePreset() noexcept;
    [[nodiscard]] virtual CErrorRecord* onPerformLoadPreset(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onPerformSavePreset(CEventArgs* args) noexcept;
    // Reads the items again (a write told): on the bank store client's worker thread when a main loop runs
    // (a list of many banks takes tens of megabytes to inflate and parse), the names shown meanwhile. A write
    // told during a read is read after it.
    [[nodiscard]] virtual CErrorRecord* onSharedBanksUpdate() noexcept;

    // "title" from the title ui-param's text or the forced title.
    [[nodiscard]] CErrorRecord* updateTitle() noexcept;

    const CStringList& storeNames() const noexcept { return m_storeNames; }
    // Whether the items are read on the worker thread (tests).
    bool isLoadingBanks() const noexcept { return m_bankStore.isLoading(); }
    // Whether that read has ended and waits for the main loop to take it (tests).
    bool hasBanksRead() const noexcept { return m_bankStore.isLoadRead(); }
    int32_t position() const noexcept { return m_position; }
    int32_t requestCount() const noexcept { return int32_t(m_requests.count()); }

private:
    [[nodiscard]] CErrorRecord* loadBanks(CBankStoreClient::List list, bool reload) noexcept;
    [[nodiscard]] CErrorRecord* rebuildNames(CBankStoreClient::List list) noexcept;
    // The damage of item list, said with its name.
    [[nodiscard]] CErrorRecord* damagedError(CErrorRecord* damage, CBankStoreClient::List list) noexcept;
    // Both items read again (reload: from their files), on the worker thread when a main loop runs.
    void reloadBanks(bool reload) noexcept;
    // Both items read on the worker thread: the names of each list that changed replaced in this one turn.
    void bankListLoaded(CBankStoreClient::CRead& read) noexcept override;
    [[nodiscard]] CErrorRecord* showDialog(bool save) noexcept;
    // "selected-item": the item of the list that the title names (the first list, the separator, then the
    // user's), or -1; the popup marks it.
    [[nodiscard]] CErrorRecord* updateSelectedItem() noexcept;
    CUIParam* titleParam() const noexcept;
    CString titleText() noexcept;
    [[nodiscard]] CErrorRecord* error(CErrorRecord* inner, int line) noexcept;

    CTreeMap<int32_t, CQuickPresetSelectorRequest> m_requests;
    CBankStoreClient m_bankStore;
    int32_t m_requestCounter = 1;
    CStringList m_storeNames;
    CStringList m_userStoreNames;
    int32_t m_titleParamId = -1;
    int32_t m_position = -1;
    bool m_loadAgain = false;   // a write was told while the items were read on the worker thread
    bool m_reloadAgain = false; // that read again from the files
};

} // namespace zek
