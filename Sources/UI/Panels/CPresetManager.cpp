#include "CPresetManager.h"

#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CDynList.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CMemoryReader.h"
#include "CPanelsFileDialogLink.h"
#include "CParamGroupSelector.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CValueList.h"
#include "CWriteSeqBuffer.h"
#include "EventArgs.h"
#include "PresetBankList.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zek
{

namespace
{
const CString kPath(CPresetManager::kHeaderPath);
const CString kSelectionItem("preset-manager-selection");
const CString kDefaultPresetItem("default-preset");

// The bytes of an object's stream form; a write error is logged (the bytes so far are kept).
template<typename T>
void streamBytes(const T& object, CBuffer<uint8_t>& out) noexcept
{
    CWriteSeqBuffer buffer;
    logAndFreeError(object.save(buffer));
    logAndFreeError(buffer.detachData(out));
}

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
    m_listListener.setNotifier(nullptr, 0);
    destroyBanks(m_banks);
}

CErrorRecord* CPresetManager::error(CErrorRecord* inner, int line) noexcept
{
    return wrapError(inner, kPath, line, getFullName());
}

CErrorRecord* CPresetManager::init() noexcept
{
    if (CErrorRecord* err = CWinDrag::init())
        return error(err, __LINE__);
    m_isCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_client.init(this, CString::empty, CString::empty, this, CString("interface-client"));
    m_client.reportMissing = 1;
    if (CErrorRecord* err = findObjectByAttr(m_groupSelector, CString("group-selector"), false))
        return error(err, __LINE__);
    m_isGlobalData = getAttrBool("is-global-data");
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
        return error(err, __LINE__);
    m_bankList = dynamic_cast<CTextView*>(findObject(relative(getAttrString("bank-list-path"))));
    m_presetList = dynamic_cast<CTextView*>(findObject(relative(getAttrString("preset-list-path"))));
    if (!m_presetList)
        return makeError(nullptr, kPath, __LINE__, getFullName(),
                         "@zekstr_CPresetManager_initChilds_NoPresetList No preset list view found.");
    const CString presets = m_presetList->getFullName();
    listenObject(presets, CString("selected-paragraph-changed"), CString("preset-update"));
    if (m_bankList)
    {
        listenObject(m_bankList->getFullName(), CString("selected-paragraph-changed"),
                     CString("preset-update"));
        listenObject(m_bankList->getFullName(), CString("paragraph-text-changed"), CString("bank-rename"));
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

    const CString& registry = getAttrString("param-registry");
    if (CAudioInterfaceClient* client = m_client.resolve(); client && !registry.isEmpty())
        client->listenRegistry(registry, this, m_listenId);
    const CString& item = getAttrString("store-name");
    if (!item.isEmpty())
    {
        m_listListener.setOwner(this);
        CAppData::listenTo(m_listListener, store(), item);
    }
    logAndFreeError(loadSharedBanks(true));
    if (CErrorRecord* err = onPresetUpdate())
        return error(err, __LINE__);
    if (m_bankList)
        if (CErrorRecord* err = restoreSelection())
            return error(err, __LINE__);
    return nullptr;
}

void CPresetManager::dropLinks() noexcept
{
    if (m_bankList && m_presetList)
        saveSelection();
    m_listListener.setNotifier(nullptr, 0);
    m_listListener.setOwner(nullptr);
    if (CParamInterfaceClient* client = listeningClient())
        client->unlistenRegistry(m_listenId);
    m_listenId = -1;
    CWinDrag::dropLinks();
}

CAppData* CPresetManager::store() const noexcept
{
    return m_isGlobalData ? appDataGlobal() : appDataLocal();
}

CParamInterfaceClient* CPresetManager::listeningClient() noexcept
{
    return m_listenId == -1 ? nullptr : m_client.resolve();
}

// --- the store of user banks

CErrorRecord* CPresetManager::loadSharedBanks(bool reload) noexcept
{
    const CString& item = getAttrString("store-name");
    const bool first = !m_isLoaded;
    bool changed = false;
    if (CAppData* appData = store(); appData && !item.isEmpty())
        m_stamp = appData->itemStamp(item);
    if (CErrorRecord* err = loadBankList(store(), item, reload, m_banks, m_isLoaded, changed))
        return makeError(
            err, kPath, __LINE__, getFullName(),
            first ? "@zekstr_CPresetManager_load_DamagedFirst The stored banks '%1' are damaged; the "
                    "banks before the damage are kept."
                  : "@zekstr_CPresetManager_load_Damaged The stored banks '%1' are damaged; the banks "
                    "shown are kept.",
            item);
    if (!changed)
        return nullptr;
    if (CErrorRecord* refresh = onPresetUpdate())
        return error(refresh, __LINE__);
    return nullptr;
}

namespace
{
// The stored list as its bytes; a stream error is logged (the bytes so far are kept).
void listBytes(const CArray<CAudioPresetBank*>& banks, CBuffer<uint8_t>& out) noexcept
{
    CWriteSeqBuffer buffer;
    logAndFreeError(CAudioPresetBank::saveList(buffer, banks));
    logAndFreeError(buffer.detachData(out));
}

// One change of the user banks applied to the list the item holds now, then the new bytes. A stored list
// that does not read whole (damaged, or a newer version's) is kept aside by the store, bytes and all, and
// the change acts on the banks shown instead. The list written is kept for the rows.
class CBankListEdit final : public CAppDataEdit
{
public:
    CBankListEdit(CBankListChange& change, const CArray<CAudioPresetBank*>& shown) noexcept
        : m_change(change), m_shown(shown)
    {
    }
    ~CBankListEdit() { destroyBanks(result); }

    CErrorRecord* apply(CBuffer<uint8_t>& bytes, CAppDataRead read, bool& keepAside) noexcept override
    {
        destroyBanks(result);
        CErrorRecord* damage = nullptr;
        if (read == CAppDataRead::kFound && bytes.capacity() > 0)
            damage = readBankList(bytes, result);
        if (damage || read == CAppDataRead::kDamaged)
        {
            logAndFreeError(damage);
            keepAside = true;
            CBuffer<uint8_t> shown;
            listBytes(m_shown, shown);
            if (CErrorRecord* err = readBankList(shown, result))
                return wrapError(err, kPath, __LINE__);
        }
        if (!m_change.apply(result))
            return makeError(
                nullptr, kPath, __LINE__, CString::empty,
                "@zekstr_CPresetManager_edit_Gone The bank or preset changed is no longer stored.");
        listBytes(result, bytes);
        return nullptr;
    }

    CArray<CAudioPresetBank*> result;

private:
    CBankListChange& m_change;
    const CArray<CAudioPresetBank*>& m_shown;
};

// A change given as a callable (bool(CArray<CAudioPresetBank*>&)).
template<class F>
class CBankListChangeOf final : public CBankListChange
{
public:
    explicit CBankListChangeOf(F& f) noexcept : m_f(f) {}
    bool apply(CArray<CAudioPresetBank*>& banks) noexcept override { return m_f(banks); }

private:
    F& m_f;
};

// The index in banks of the bank shown at u under name: u itself while it still holds that name, else the
// first bank of that name; -1 when none.
int32_t findBank(const CArray<CAudioPresetBank*>& banks, int32_t u, const CString& name) noexcept
{
    if (u >= 0 && u < banks.count() && banks[u]->name == name)
        return u;
    for (int32_t i = 0; i < banks.count(); ++i)
        if (banks[i]->name == name)
            return i;
    return -1;
}

int32_t findPreset(const CAudioPresetBank& bank, int32_t p, const CString& name) noexcept
{
    if (p >= 0 && p < bank.count() && bank.presets[p]->name == name)
        return p;
    for (int32_t i = 0; i < bank.count(); ++i)
        if (bank.presets[i]->name == name)
            return i;
    return -1;
}
} // namespace

bool CPresetManager::editBanks(CBankListChange& change) noexcept
{
    const CString& item = getAttrString("store-name");
    CAppData* appData = store();
    CBankListEdit edit(change, m_banks);
    CString keptAs;
    CErrorRecord* err = nullptr;
    if (item.isEmpty() || !appData)
    {
        // Banks of no item: the change acts on the banks shown.
        CBuffer<uint8_t> bytes;
        listBytes(m_banks, bytes);
        bool aside = false;
        err = edit.apply(bytes, CAppDataRead::kFound, aside);
    }
    else
        err = appData->editItem(item, kAppDataTagList, edit, this, keptAs);
    if (err)
    {
        CErrorRecord::log(err);
        // The rows show what is stored, whatever the edit would have made of it.
        logAndFreeError(loadSharedBanks(true));
        logAndFreeError(onPresetUpdate());
        showStoreMessage(CString("The bank list could not be saved; it shows what is stored."), err);
        return false;
    }
    destroyBanks(m_banks);
    m_banks = std::move(edit.result);
    m_isLoaded = true;
    if (appData && !item.isEmpty())
        m_stamp = appData->itemStamp(item);
    if (!keptAs.isEmpty())
    {
        CString text("The bank list could not be read; it was kept as \"");
        text.append(keptAs);
        text.append(CString("\" and a new list started."));
        showStoreMessage(text, nullptr);
    }
    logAndFreeError(onPresetUpdate());
    return true;
}

template<class F>
bool CPresetManager::editBanksWith(F&& change) noexcept
{
    CBankListChangeOf<F> wrapped(change);
    return editBanks(wrapped);
}

void CPresetManager::showStoreMessage(const CString& text, CErrorRecord* reason) noexcept
{
    CString message(text);
    CString first;
    if (CErrorRecord::takeUserText(reason, first))
    {
        message.append(CString("\n"));
        message.append(first);
    }
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("title-message"))
        v->setString(message);
    logAndFreeError(runCommand(CString("error-store"), &args));
}

void CPresetManager::checkStoredBanks() noexcept
{
    const CString& item = getAttrString("store-name");
    CAppData* appData = store();
    if (item.isEmpty() || !appData || appData->itemStamp(item) == m_stamp)
        return;
    logAndFreeError(loadSharedBanks(true));
}

CErrorRecord* CPresetManager::onMouseEnter() noexcept
{
    if (CErrorRecord* err = CWinDrag::onMouseEnter())
        return error(err, __LINE__);
    // Another process may have changed the banks since they were shown.
    checkStoredBanks();
    return nullptr;
}

CErrorRecord* CPresetManager::onSharedBanksUpdate() noexcept
{
    logAndFreeError(loadSharedBanks(false));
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

void CPresetManager::collectUserBankItems(int32_t u, CStringList& items) noexcept
{
    if (u < 0 || u >= m_banks.count())
        return;
    for (const CAudioPreset* preset : m_banks[u]->presets)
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
        for (const CAudioPresetBank* bank : m_banks)
            bankTexts.add(bank->name);
        if (CErrorRecord* err = bankValues->setValues(bankTexts))
            return error(err, __LINE__);
        if (CErrorRecord* err = m_bankList->fixSelectedParagraph(false))
            return error(err, __LINE__);
        const int32_t b = bankSelection();
        const bool listening = m_listenId != -1;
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
        return error(err, __LINE__);
    if (CErrorRecord* err = m_presetList->fixSelectedParagraph(false))
        return error(err, __LINE__);
    if (sessionShown)
        m_presetList->wrapper()->setActiveParagraph(m_currentProgram);
    if (m_pendingPresetSelection >= 0 && texts.count() > 0)
    {
        if (m_pendingPresetSelection < texts.count())
            selectAndShow(m_presetList, m_pendingPresetSelection);
        m_pendingPresetSelection = -1;
    }
    if (CErrorRecord* err = updateButtonStates())
        return error(err, __LINE__);
    if (m_isBankRenamePending)
    {
        m_isBankRenamePending = false;
        if (m_bankList)
            if (CErrorRecord* err = m_bankList->startEditing(-1, true))
                return error(err, __LINE__);
    }
    if (m_isPresetRenamePending)
    {
        m_isPresetRenamePending = false;
        if (CErrorRecord* err = m_presetList->startEditing(-1, true))
            return error(err, __LINE__);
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
    const bool placeholder = m_presetList->hasNoItems();
    const bool selected = !placeholder && p != -1;
    bool loadDisabled = (factory || !selected) && !user;
    if (b == 0 && (presets->activeParagraph() == -1 || presets->activeParagraph() != p))
        loadDisabled = true;
    const bool disabled[kButtonCount] = {
        false,               // bank add
        !user,               // bank delete
        false,               // bank load
        false,               // bank save
        !user,               // preset add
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
        return error(err, __LINE__);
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
        return error(err, __LINE__);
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
        if (!m_save.active || m_save.requestId != requestTag)
            return nullptr;
        streamBytes(preset, m_save.bytes);
        m_save.ready = true;
        return m_save.path.isEmpty() ? nullptr : finishSave(m_save.path);
    }
    if (request->isAddFromState)
        completeAddFromState(*request, preset);
    else if (request->isPresetToFile)
    {
        CBuffer<uint8_t> bytes;
        streamBytes(preset, bytes);
        // A failed write keeps the request, as the answer was not used.
        if (CErrorRecord* err = writePresetFile(request->path, bytes))
            return error(err, __LINE__);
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
        if (!m_save.active || m_save.requestId != requestTag)
            return nullptr;
        streamBytes(bank, m_save.bytes);
        m_save.ready = true;
        return m_save.path.isEmpty() ? nullptr : finishSave(m_save.path);
    }
    if (request->isBankToFile)
    {
        CBuffer<uint8_t> bytes;
        streamBytes(bank, bytes);
        if (CErrorRecord* err = writeBankFile(request->path, bytes))
            return error(err, __LINE__);
    }
    removeRequest(requestTag);
    return nullptr;
}

// --- bank commands

namespace
{
bool insertBank(CArray<CAudioPresetBank*>& banks, int32_t at, CAudioPresetBank* bank) noexcept
{
    if (!bank || !banks.add(bank))
    {
        delete bank;
        return false;
    }
    for (int32_t k = banks.count() - 1; k > at; --k)
        banks[k] = banks[k - 1];
    banks[at] = bank;
    return true;
}

bool insertPreset(CAudioPresetBank& bank, int32_t at, const CAudioPreset& preset) noexcept
{
    CAudioPreset* added = bank.addPreset();
    if (!added)
        return false;
    for (int32_t i = bank.count() - 1; i > at; --i)
        bank.presets[i] = bank.presets[i - 1];
    bank.presets[at] = added;
    return added->assign(preset);
}
} // namespace

CString CPresetManager::shownBankName(int32_t u) const noexcept
{
    return u >= 0 && u < m_banks.count() ? m_banks[u]->name : CString();
}

CString CPresetManager::shownPresetName(int32_t u, int32_t p) const noexcept
{
    if (u < 0 || u >= m_banks.count() || p < 0 || p >= m_banks[u]->count())
        return CString();
    return m_banks[u]->presets[p]->name;
}

CErrorRecord* CPresetManager::onBankAdd(CEventArgs* args) noexcept
{
    if (!m_bankList)
        return nullptr;
    const int32_t u = bankSelection() - 2;
    const bool insert = boolArg(args, "is-insert");
    const CString anchor = shownBankName(u);
    const CString name = getAttrString("defbankname");
    int32_t at = -1;
    // Inserted before the selected bank (at the top without one), or added at the end.
    const bool done = editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            at = insert ? std::max(findBank(banks, u, anchor), 0) : banks.count();
            auto* bank = new CAudioPresetBank();
            if (bank)
                bank->name = name;
            return insertBank(banks, at, bank);
        });
    if (!done)
        return nullptr;
    selectAndShow(m_bankList, at + 2);
    m_isBankRenamePending = true;
    return nullptr;
}

CErrorRecord* CPresetManager::onBankCanRename() noexcept
{
    if (!m_bankList || bankSelection() < 2)
        return nullptr;
    if (CErrorRecord* err = m_bankList->startEditing(-1, false))
        return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CPresetManager::onBankRename() noexcept
{
    const int32_t b = bankSelection();
    if (!m_bankList || b < 2 || b - 2 >= m_banks.count())
        return nullptr;
    m_bankList->wrapper()->updateLayout();
    if (b >= m_bankList->wrapper()->paragraphCount())
        return nullptr;
    const CString text = m_bankList->wrapper()->paragraph(b).sourceText;
    const CString old = shownBankName(b - 2);
    (void)editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t k = findBank(banks, b - 2, old);
            if (k < 0)
                return false;
            banks[k]->name = text;
            return true;
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onBankDelete() noexcept
{
    const int32_t b = bankSelection();
    if (!m_bankList || b < 2 || b - 2 >= m_banks.count())
        return nullptr;
    const CString name = shownBankName(b - 2);
    (void)editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t k = findBank(banks, b - 2, name);
            if (k < 0)
                return false;
            delete banks[k];
            banks.removeAt(k);
            return true;
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onBankSort() noexcept
{
    const int32_t u = userBankIndex();
    if (u < 0 || u >= m_banks.count())
        return nullptr;
    const CString name = shownBankName(u);
    (void)editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t k = findBank(banks, u, name);
            CAudioPresetBank sorted;
            if (k < 0 || !banks[k]->copySortedByName(sorted))
                return false;
            banks[k]->name = sorted.name;
            return banks[k]->assignFrom(sorted);
        });
    return nullptr;
}

// --- preset commands

int32_t CPresetManager::groupIndex() noexcept
{
    return m_groupSelector ? m_groupSelector->getGroupIndex() : -1;
}

CErrorRecord* CPresetManager::onPresetActivate() noexcept
{
    CParamInterfaceClient* client = listeningClient();
    if (!client)
        return nullptr;
    const int32_t p = presetSelection();
    int32_t u = 0;
    if (m_bankList)
    {
        const int32_t b = bankSelection();
        if (b == 1)
        {
            client->activateFactoryPreset(m_listenId, p);
            return nullptr;
        }
        if (b == 0)
        {
            client->setCurrentProgram(m_listenId, p);
            return nullptr;
        }
        if (b < 0)
            return nullptr;
        u = b - 2;
    }
    if (u >= m_banks.count() || p < 0 || p >= m_banks[u]->count())
        return nullptr;
    (void)client->activatePreset(m_listenId, *m_banks[u]->presets[p], groupIndex());
    return nullptr;
}

void CPresetManager::requestState(bool insert, bool replace) noexcept
{
    CParamInterfaceClient* client = listeningClient();
    if (!client || (m_bankList && bankSelection() < 2) || m_registryId.isEmpty())
        return;
    const int32_t u = userBankIndex();
    // Without a bank list the presets are the first bank's, made with the first preset.
    const bool create = !m_bankList && m_banks.isEmpty();
    if (u < 0 || (u >= m_banks.count() && !create))
        return;
    int32_t id = 0;
    CPresetManagerRequest* request = newRequest(id);
    if (!request)
        return;
    request->isAddFromState = true;
    request->bankIndex = u;
    request->bankName = shownBankName(u);
    request->createBank = create;
    request->isInsert = insert;
    request->isReplace = replace;
    client->requestPreset(m_listenId, id, false, -1, groupIndex());
}

CErrorRecord* CPresetManager::onPresetAdd(CEventArgs* args) noexcept
{
    requestState(boolArg(args, "is-insert"), false);
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetReplace() noexcept
{
    requestState(false, true);
    return nullptr;
}

void CPresetManager::completeAddFromState(const CPresetManagerRequest& request,
                                          const CAudioPreset& received) noexcept
{
    const int32_t p = presetSelection();
    const CString shown = shownPresetName(request.bankIndex, p);
    CString head(m_registryId);
    head.append(CString(":"));
    const CString display = getDisplayName(received.name);
    const CString fresh = display.isEmpty() ? getAttrString("defpresetname") : display;
    int32_t k = -1;
    bool replace = false;
    bool gone = false;
    const bool done = editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            int32_t b = findBank(banks, request.bankIndex, request.bankName);
            if (b < 0 && request.createBank && banks.isEmpty())
            {
                b = 0;
                if (!insertBank(banks, 0, new CAudioPresetBank()))
                    return false;
            }
            // The bank may have been deleted since the request went out.
            gone = b < 0;
            if (gone)
                return false;
            CAudioPresetBank& bank = *banks[b];
            const int32_t at = shown.isEmpty() ? -1 : findPreset(bank, p, shown);
            replace = request.isReplace && at >= 0;
            CString name(head);
            if (replace)
            {
                k = at;
                name.append(getDisplayName(bank.presets[k]->name));
                if (!bank.presets[k]->assign(received))
                    return false;
            }
            else
            {
                k = request.isInsert && at >= 0 ? at : bank.count();
                name.append(fresh);
                if (!insertPreset(bank, k, received))
                    return false;
            }
            bank.presets[k]->name = name;
            return true;
        });
    if (!done)
    {
        if (gone)
            logAndFreeError(
                makeError(nullptr, kPath, __LINE__, getFullName(),
                          "@zekstr_CPresetManager_add_BankGone The bank of the preset received is gone; "
                          "the preset is dropped."));
        return;
    }
    if (m_presetList)
    {
        (void)m_presetList->wrapper()->setSelectedParagraph(k);
        if (!replace)
        {
            selectAndShow(m_presetList, k);
            m_isPresetRenamePending = true;
        }
    }
}

CErrorRecord* CPresetManager::onPresetCanRename() noexcept
{
    if (m_bankList && bankSelection() == 1)
        return nullptr;
    if (CErrorRecord* err = m_presetList->startEditing(-1, false))
        return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetRename(CEventArgs* args) noexcept
{
    const int32_t i = intArg(args, "paragraph-index", -1);
    if (i < 0 || !m_presetList)
        return nullptr;
    m_presetList->wrapper()->updateLayout();
    if (i >= m_presetList->wrapper()->paragraphCount())
        return nullptr;
    const CString text = m_presetList->wrapper()->paragraph(i).sourceText;
    const int32_t u = userBankIndex();
    if (u == -2)
    {
        if (CParamInterfaceClient* client = listeningClient())
            client->renamePreset(m_listenId, i, text);
        return nullptr;
    }
    if (u < 0 || u >= m_banks.count() || i >= m_banks[u]->count())
        return nullptr;
    const CString bankName = shownBankName(u);
    const CString old = shownPresetName(u, i);
    (void)editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t b = findBank(banks, u, bankName);
            const int32_t k = b < 0 ? -1 : findPreset(*banks[b], i, old);
            if (k < 0)
                return false;
            CAudioPreset& preset = *banks[b]->presets[k];
            CString head;
            CString tail;
            preset.name.splitAtColon(head, tail);
            head.append(CString(":"));
            head.append(text);
            preset.name = head;
            return true;
        });
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetDelete() noexcept
{
    if (m_bankList && bankSelection() < 2)
        return nullptr;
    const int32_t u = userBankIndex();
    const int32_t p = presetSelection();
    if (u >= 0 && u < m_banks.count() && p >= 0 && p < m_banks[u]->count())
    {
        const CString bankName = shownBankName(u);
        const CString name = shownPresetName(u, p);
        (void)editBanksWith(
            [&](CArray<CAudioPresetBank*>& banks)
            {
                const int32_t b = findBank(banks, u, bankName);
                const int32_t k = b < 0 ? -1 : findPreset(*banks[b], p, name);
                if (k < 0)
                    return false;
                delete banks[b]->presets[k];
                banks[b]->presets.removeAt(k);
                return true;
            });
    }
    if (m_bankList)
        if (CErrorRecord* err = m_bankList->fixSelectedParagraph(true))
            return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CPresetManager::onPresetSetDefault() noexcept
{
    const int32_t p = presetSelection();
    if (p < 0)
        return nullptr;
    const int32_t u = userBankIndex();
    if (u < 0)
    {
        CParamInterfaceClient* client = listeningClient();
        int32_t id = 0;
        CPresetManagerRequest* request = client ? newRequest(id) : nullptr;
        if (!request)
            return nullptr;
        request->isSetDefault = true;
        client->requestPreset(m_listenId, id, u == -1, p, -1);
        return nullptr;
    }
    if (u < m_banks.count() && p < m_banks[u]->count())
    {
        CBuffer<uint8_t> bytes;
        streamBytes(*m_banks[u]->presets[p], bytes);
        storeDefaultPreset(bytes);
    }
    return nullptr;
}

void CPresetManager::storeDefaultPreset(const CBuffer<uint8_t>& bytes) noexcept
{
    // The plug-in's controller reads the default preset from the local store only.
    CAppData* local = appDataLocal();
    if (!local)
        return;
    if (CErrorRecord* err = local->writeItem(kDefaultPresetItem, bytes, this, kAppDataTagPreset))
    {
        CErrorRecord::log(err);
        showStoreMessage(CString("The default preset could not be saved; the old one stays."), err);
    }
}

// --- files

namespace
{
// The answer of a file dialog: the folder followed by the name; empty without a name.
CString chosenPath(CEventArgs* args) noexcept
{
    const CString* name = stringArg(args, "filename");
    if (!name || name->isEmpty())
        return CString::empty;
    CString folder = textArg(args, "path");
    folder.append(*name);
    return folder;
}
// Reads a bank or preset file: exactly one whole compressed block of its kind.
template<class T>
[[nodiscard]] CErrorRecord* loadFile(T& object, const CString& path) noexcept
{
    CFileReader reader;
    if (CErrorRecord* err = reader.open(path, false))
        return err;
    return object.loadCompressed(reader);
}
} // namespace

CErrorRecord* CPresetManager::runErrorCommand(const char* command, int line) noexcept
{
    if (CErrorRecord* err = runCommand(CString(command), nullptr))
        return error(err, line);
    return nullptr;
}

bool CPresetManager::acceptPresetId(CAudioPreset& preset) noexcept
{
    CString head;
    CString tail;
    preset.name.splitAtColon(head, tail);
    const CString& compat = getAttrString("preset-id-compat");
    if (!compat.isEmpty() && head == compat)
    {
        CString renamed(m_registryId);
        renamed.append(CString(":"));
        renamed.append(tail);
        preset.name = renamed;
        return true;
    }
    return head == m_registryId;
}

void CPresetManager::takeSaveSnapshot(bool bank) noexcept
{
    m_save = CPresetManagerSave();
    const int32_t u = userBankIndex();
    const int32_t p = presetSelection();
    if (u >= 0)
    {
        if (u >= m_banks.count() || (!bank && (p < 0 || p >= m_banks[u]->count())))
            return;
        if (bank)
            streamBytes(*m_banks[u], m_save.bytes);
        else
            streamBytes(*m_banks[u]->presets[p], m_save.bytes);
        m_save.active = m_save.ready = true;
        m_save.bank = bank;
        return;
    }
    // The Session Bank or the Factory ROM: the registry's answer of now, before anything else changes it.
    CParamInterfaceClient* client = listeningClient();
    if (!client || (!bank && p < 0))
        return;
    int32_t id = 0;
    CPresetManagerRequest* request = newRequest(id);
    if (!request)
        return;
    request->isSnapshot = true;
    m_save.active = true;
    m_save.bank = bank;
    m_save.requestId = id;
    if (bank)
        client->requestBank(m_listenId, id, u == -1);
    else
        client->requestPreset(m_listenId, id, u == -1, p, -1);
}

CErrorRecord* CPresetManager::finishSave(const CString& path) noexcept
{
    if (!m_save.ready)
    {
        m_save.path = path;
        return nullptr;
    }
    CPresetManagerSave save = static_cast<CPresetManagerSave&&>(m_save);
    m_save = CPresetManagerSave();
    if (CErrorRecord* err = save.bank ? writeBankFile(path, save.bytes) : writePresetFile(path, save.bytes))
        return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CPresetManager::showDialog(bool save, bool bank, CTextView* list) noexcept
{
    CPanelsFileDialogLink* dialog = CPanelsFileDialogLink::installed();
    if (!dialog)
        return nullptr;
    m_save = CPresetManagerSave();
    if (save)
        takeSaveSnapshot(bank);
    CPanelsFileRequest request;
    request.isSave = save;
    if (save && list)
    {
        request.fileName = getAttrString("filename-prefix");
        list->wrapper()->updateLayout();
        const int32_t selected = list->wrapper()->selectedParagraph();
        if (!list->hasNoItems() && selected >= 0 && selected < list->wrapper()->paragraphCount())
            request.fileName.append(list->wrapper()->paragraph(selected).sourceText);
    }
    request.extension = CString(bank ? "cbf" : "cpf");
    request.description = CString(bank ? "Compressed bank files" : "Compressed preset files");
    request.resultEvent = CString(bank ? (save ? "on-bank-save" : "on-bank-load")
                                       : (save ? "on-preset-save" : "on-preset-load"));
    request.folderKey = CString(bank ? "defpath-bank" : "defpath-preset");
    if (CErrorRecord* err = dialog->show(this, request))
        return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CPresetManager::onBankLoad() noexcept
{
    return showDialog(false, true, m_bankList);
}

CErrorRecord* CPresetManager::onBankSave() noexcept
{
    return m_bankList ? showDialog(true, true, m_bankList) : nullptr;
}

CErrorRecord* CPresetManager::onPresetLoad() noexcept
{
    return showDialog(false, false, m_presetList);
}

CErrorRecord* CPresetManager::onPresetSave() noexcept
{
    return showDialog(true, false, m_presetList);
}

CErrorRecord* CPresetManager::onPerformBankLoad(CEventArgs* args) noexcept
{
    const int32_t u = userBankIndex();
    int32_t t = u >= 0 ? u : -1;
    if (t >= m_banks.count())
        t = m_banks.count() - 1;
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
    CAudioPresetBank loaded;
    if (CErrorRecord* err = loadFile(loaded, path))
    {
        logAndFreeError(err);
        return runErrorCommand("error-bank-load", __LINE__);
    }
    for (CAudioPreset* preset : loaded.presets)
        if (!acceptPresetId(*preset))
            return runErrorCommand("error-bank-load", __LINE__);
    const CString anchor = shownBankName(t);
    int32_t at = 0;
    bool memory = false;
    const bool done = editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            at = t < 0 ? 0 : findBank(banks, t, anchor) + 1;
            auto* bank = new CAudioPresetBank();
            memory = !bank || !bank->assignFrom(loaded);
            if (memory)
            {
                delete bank;
                return false;
            }
            bank->name = loaded.name;
            return insertBank(banks, at, bank);
        });
    if (!done && memory)
        return runErrorCommand("error-bank-load", __LINE__);
    if (done && m_bankList)
        selectAndShow(m_bankList, at + 2);
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformBankSave(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
    if (m_save.active && m_save.bank)
        return finishSave(path);
    const int32_t u = userBankIndex();
    if (u == -2 || u == -1)
    {
        CParamInterfaceClient* client = listeningClient();
        int32_t id = 0;
        CPresetManagerRequest* request = client ? newRequest(id) : nullptr;
        if (!request)
            return nullptr;
        request->isBankToFile = true;
        request->path = path;
        client->requestBank(m_listenId, id, u == -1);
        return nullptr;
    }
    if (u < 0 || u >= m_banks.count())
        return nullptr;
    CBuffer<uint8_t> bytes;
    streamBytes(*m_banks[u], bytes);
    if (CErrorRecord* err = writeBankFile(path, bytes))
        return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformPresetLoad(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
    CAudioPreset loaded;
    if (CErrorRecord* err = loadFile(loaded, path))
    {
        logAndFreeError(err);
        return runErrorCommand("error-preset-load", __LINE__);
    }
    if (!acceptPresetId(loaded))
        return runErrorCommand("error-preset-load", __LINE__);
    int32_t p = presetSelection();
    if (!m_presetList || m_presetList->hasNoItems() || m_presetList->wrapper()->paragraphCount() == 0 ||
        p < -1)
        p = -1;
    const int32_t u = userBankIndex();
    if (u == -2)
    {
        CParamInterfaceClient* client = listeningClient();
        if (client && !client->activatePreset(m_listenId, loaded, -1))
            return runErrorCommand("error-preset-type", __LINE__);
        return nullptr;
    }
    if (u < 0 || u >= m_banks.count() || p >= m_banks[u]->count())
        return nullptr;
    const CString bankName = shownBankName(u);
    const CString anchor = shownPresetName(u, p);
    int32_t at = 0;
    const bool done = editBanksWith(
        [&](CArray<CAudioPresetBank*>& banks)
        {
            const int32_t b = findBank(banks, u, bankName);
            const int32_t k = b < 0 || p < 0 ? -1 : findPreset(*banks[b], p, anchor);
            if (b < 0 || (p >= 0 && k < 0))
                return false;
            at = k + 1;
            return insertPreset(*banks[b], at, loaded);
        });
    if (done && m_presetList)
        selectAndShow(m_presetList, at);
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformPresetSave(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (!path.isEmpty() && m_save.active && !m_save.bank)
        return finishSave(path);
    const int32_t p = presetSelection();
    if (path.isEmpty() || p < 0)
        return nullptr;
    const int32_t u = userBankIndex();
    if (u < 0)
    {
        CParamInterfaceClient* client = listeningClient();
        int32_t id = 0;
        CPresetManagerRequest* request = client ? newRequest(id) : nullptr;
        if (!request)
            return nullptr;
        request->isPresetToFile = true;
        request->path = path;
        client->requestPreset(m_listenId, id, u == -1, p, -1);
        return nullptr;
    }
    if (u >= m_banks.count() || p >= m_banks[u]->count())
        return nullptr;
    CBuffer<uint8_t> bytes;
    streamBytes(*m_banks[u]->presets[p], bytes);
    if (CErrorRecord* err = writePresetFile(path, bytes))
        return error(err, __LINE__);
    return nullptr;
}

CErrorRecord* CPresetManager::writeFile(const CString& path, const CBuffer<uint8_t>& bytes, uint32_t id,
                                        const char* errorCommand) noexcept
{
    CFileWriter writer;
    CErrorRecord* err = writer.openReplace(path);
    if (!err)
        err = writer.writeCompressedData(bytes, id);
    if (!err)
        err = writer.commitReplace();
    if (!err)
        return nullptr;
    // The old file stays whole: the temporary file is removed with the writer.
    logAndFreeError(err);
    return runErrorCommand(errorCommand, __LINE__);
}

CErrorRecord* CPresetManager::writeBankFile(const CString& path, const CBuffer<uint8_t>& bytes) noexcept
{
    return writeFile(path, bytes, kBankBlockId, "error-bank-save");
}

CErrorRecord* CPresetManager::writePresetFile(const CString& path, const CBuffer<uint8_t>& bytes) noexcept
{
    return writeFile(path, bytes, kPresetBlockId, "error-preset-save");
}

} // namespace zek
