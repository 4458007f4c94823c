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

#include <new>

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

void CPresetManager::saveSharedBanks() noexcept
{
    const CString& item = getAttrString("store-name");
    CAppData* appData = store();
    if (item.isEmpty() || !appData)
        return;
    CWriteSeqBuffer buffer;
    logAndFreeError(CAudioPresetBank::saveList(buffer, m_banks));
    CBuffer<uint8_t> bytes;
    logAndFreeError(buffer.detachData(bytes));
    // What is written is what is shown from now on, whatever the item held before.
    m_isLoaded = true;
    (void)appData->writeData(item, bytes, this, kAppDataTagList);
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

CErrorRecord* CPresetManager::onBankAdd(CEventArgs* args) noexcept
{
    if (!m_bankList)
        return nullptr;
    const int32_t b = bankSelection();
    auto* bank = new CAudioPresetBank();
    if (!bank || !m_banks.add(bank))
    {
        delete bank;
        return nullptr;
    }
    int32_t i = m_banks.count() + 1;
    if (boolArg(args, "is-insert"))
    {
        i = b >= 3 ? b : 2;
        for (int32_t k = m_banks.count() - 1; k > i - 2; --k)
            m_banks[k] = m_banks[k - 1];
        m_banks[i - 2] = bank;
    }
    bank->name = getAttrString("defbankname");
    saveSharedBanks();
    selectAndShow(m_bankList, i);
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
    m_banks[b - 2]->name = m_bankList->wrapper()->paragraph(b).sourceText;
    saveSharedBanks();
    return nullptr;
}

CErrorRecord* CPresetManager::onBankDelete() noexcept
{
    const int32_t b = bankSelection();
    if (!m_bankList || b < 2 || b - 2 >= m_banks.count())
        return nullptr;
    delete m_banks[b - 2];
    m_banks.removeAt(b - 2);
    saveSharedBanks();
    return nullptr;
}

CErrorRecord* CPresetManager::onBankSort() noexcept
{
    const int32_t u = userBankIndex();
    if (u < 0 || u >= m_banks.count())
        return nullptr;
    CAudioPresetBank sorted;
    if (!m_banks[u]->copySortedByName(sorted))
        return nullptr;
    m_banks[u]->name = sorted.name;
    if (!m_banks[u]->assignFrom(sorted))
        return nullptr;
    saveSharedBanks();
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
    if (m_banks.isEmpty())
    {
        auto* bank = new CAudioPresetBank();
        if (!bank || !m_banks.add(bank))
        {
            delete bank;
            return;
        }
    }
    const int32_t u = userBankIndex();
    if (u < 0 || u >= m_banks.count())
        return;
    int32_t id = 0;
    CPresetManagerRequest* request = newRequest(id);
    if (!request)
        return;
    request->isAddFromState = true;
    request->bankIndex = u;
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
    // The bank may have been deleted or the list reloaded since the request went out.
    if (request.bankIndex < 0 || request.bankIndex >= m_banks.count())
    {
        logAndFreeError(
            makeError(nullptr, kPath, __LINE__, getFullName(),
                      "@zekstr_CPresetManager_add_BankGone The bank of the preset received is gone; "
                      "the preset is dropped."));
        return;
    }
    CAudioPresetBank& bank = *m_banks[request.bankIndex];
    const int32_t p = presetSelection();
    const bool inRange = p >= 0 && p < bank.count();
    bool replace = request.isReplace && inRange;
    int32_t k = p;
    if (request.isInsert && inRange)
    {
        CAudioPreset* added = bank.addPreset();
        if (!added)
            return;
        for (int32_t i = bank.count() - 1; i > p; --i)
            bank.presets[i] = bank.presets[i - 1];
        bank.presets[p] = added;
    }
    else if (!replace)
    {
        if (!bank.addPreset())
            return;
        k = bank.count() - 1;
    }
    CString name(m_registryId);
    name.append(CString(":"));
    if (replace)
        name.append(getDisplayName(bank.presets[k]->name));
    else
    {
        const CString display = getDisplayName(received.name);
        name.append(display.isEmpty() ? getAttrString("defpresetname") : display);
    }
    CAudioPreset& target = *bank.presets[k];
    if (!target.assign(received))
        return;
    target.name = name;
    saveSharedBanks();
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
    const CString& text = m_presetList->wrapper()->paragraph(i).sourceText;
    const int32_t u = userBankIndex();
    if (u == -2)
    {
        if (CParamInterfaceClient* client = listeningClient())
            client->renamePreset(m_listenId, i, text);
        return nullptr;
    }
    if (u < 0 || u >= m_banks.count() || i >= m_banks[u]->count())
        return nullptr;
    CAudioPreset& preset = *m_banks[u]->presets[i];
    CString head;
    CString tail;
    preset.name.splitAtColon(head, tail);
    head.append(CString(":"));
    head.append(text);
    preset.name = head;
    saveSharedBanks();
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
        CAudioPresetBank& bank = *m_banks[u];
        delete bank.presets[p];
        bank.presets.removeAt(p);
        saveSharedBanks();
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
    if (CAppData* local = appDataLocal())
        (void)local->writeData(kDefaultPresetItem, bytes, this, kAppDataTagPreset);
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

CErrorRecord* CPresetManager::showDialog(bool save, bool bank, CTextView* list) noexcept
{
    CPanelsFileDialogLink* dialog = CPanelsFileDialogLink::installed();
    if (!dialog)
        return nullptr;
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
    auto* bank = new CAudioPresetBank();
    if (!bank || !bank->assignFrom(loaded) || !m_banks.add(bank))
    {
        delete bank;
        return runErrorCommand("error-bank-load", __LINE__);
    }
    for (int32_t k = m_banks.count() - 1; k > t + 1; --k)
        m_banks[k] = m_banks[k - 1];
    m_banks[t + 1] = bank;
    bank->name = loaded.name;
    saveSharedBanks();
    if (m_bankList)
        selectAndShow(m_bankList, t + 3);
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformBankSave(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
    if (path.isEmpty())
        return nullptr;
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
    CAudioPresetBank& bank = *m_banks[u];
    CAudioPreset* added = bank.addPreset();
    if (!added)
        return nullptr;
    for (int32_t i = bank.count() - 1; i > p + 1; --i)
        bank.presets[i] = bank.presets[i - 1];
    bank.presets[p + 1] = added;
    if (!added->assign(loaded))
        return nullptr;
    saveSharedBanks();
    if (m_presetList)
        selectAndShow(m_presetList, p + 1);
    return nullptr;
}

CErrorRecord* CPresetManager::onPerformPresetSave(CEventArgs* args) noexcept
{
    const CString path = chosenPath(args);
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
