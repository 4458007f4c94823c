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

CDynListPresets::~CDynListPresets()
{
    m_storeListener.setNotifier(nullptr, 0);
    m_userStoreListener.setNotifier(nullptr, 0);
    destroyBanks(m_storeBanks);
    destroyBanks(m_userStoreBanks);
}

CErrorRecord* CDynListPresets::init() noexcept
{
    if (CErrorRecord* err = CDynListObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_client.init(this, CString::empty, CString::empty, this, CString("interface-client"));
    m_client.reportMissing = 1;
    m_isCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    m_isGlobalData = getAttrBool("is-global-data");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_isShowBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CAppData* CDynListPresets::store() const noexcept
{
    return m_isGlobalData ? appDataGlobal() : appDataLocal();
}

CErrorRecord* CDynListPresets::initChilds() noexcept
{
    if (CErrorRecord* err = CDynListObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    const CString& registry = getAttrString("param-registry");
    if (CAudioInterfaceClient* client = m_client.resolve(); client && !registry.isEmpty())
        client->listenRegistry(registry, this, m_listenId);
    m_storeName = getAttrString("store-name");
    if (!m_storeName.isEmpty())
    {
        m_storeListener.setOwner(this);
        CAppData::listenTo(m_storeListener, store(), m_storeName);
    }
    if (!m_isShowBanks)
    {
        m_userStoreName = getAttrString("store-name-user");
        if (!m_userStoreName.isEmpty())
        {
            m_userStoreListener.setOwner(this);
            CAppData::listenTo(m_userStoreListener, store(), m_userStoreName);
        }
    }
    if (CErrorRecord* err = onSharedBanksUpdate())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CDynListPresets::dropLinks() noexcept
{
    m_storeListener.setNotifier(nullptr, 0);
    m_storeListener.setOwner(nullptr);
    m_userStoreListener.setNotifier(nullptr, 0);
    m_userStoreListener.setOwner(nullptr);
    if (CParamInterfaceClient* client = listeningClient())
        client->unlistenRegistry(m_listenId);
    m_listenId = -1;
    CDynListObject::dropLinks();
}

CParamInterfaceClient* CDynListPresets::listeningClient() noexcept
{
    return m_listenId == -1 ? nullptr : m_client.resolve();
}

CErrorRecord* CDynListPresets::onSharedBanksUpdate() noexcept
{
    logAndFreeError(loadBanks(m_storeName, false, false));
    logAndFreeError(loadBanks(m_userStoreName, true, false));
    return nullptr;
}

CErrorRecord* CDynListPresets::loadBanks(const CString& item, bool isUserStore, bool reload) noexcept
{
    CArray<CAudioPresetBank*>& banks = isUserStore ? m_userStoreBanks : m_storeBanks;
    bool& loaded = isUserStore ? m_userStoreLoaded : m_storeLoaded;
    bool changed = false;
    CErrorRecord* damage = loadBankList(store(), item, reload, banks, loaded, changed);
    if (changed)
        if (CErrorRecord* err = notifyListUpdated())
        {
            freeError(damage);
            return wrapError(err, ZEK_HERE, getFullName());
        }
    if (damage)
        return makeError(
            damage, ZEK_HERE, getFullName(),
            "@zekstr_CDynListPresets_load_Damaged The stored banks '%1' are damaged; the banks read "
            "whole are kept.",
            item);
    return nullptr;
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
        if (m_isCheckRoutingCompatibility && !preset->fitsRouting(m_isMidSide, m_isSidechain))
        {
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
    if (!m_isShowBanks)
    {
        if (listId != 0 || m_storeBanks.isEmpty())
            return;
        addBankItems(*m_storeBanks[0], 0, out);
        if (!m_userStoreBanks.isEmpty() && m_userStoreBanks[0]->count() > 0)
        {
            out.add(CDynList::separatorText());
            addBankItems(*m_userStoreBanks[0], 0, out);
        }
        return;
    }
    if (listId == 0)
    {
        out.addChars("Session Bank");
        out.addChars("Factory ROM");
        for (const CAudioPresetBank* bank : m_storeBanks)
            out.add(bank->name);
        return;
    }
    if (listId < 3)
    {
        if (m_listenId == -1 || listId < 1)
            return;
        const CStringList& names = listId == 2 ? m_factoryNames : m_sessionNames;
        for (int i = 0; i < names.count(); ++i)
            out.add(CPresetManager::getDisplayName(names[i]));
        return;
    }
    if (listId - 3 < m_storeBanks.count())
    {
        addBankItems(*m_storeBanks[listId - 3], listId, out);
        return;
    }
    out.clear();
    CString text("Invalid list identifier ");
    text.append(CString::fromInt(listId));
    out.add(text);
    if (CDynListItemInfo* info = writeItemInfo(listId, 0))
        info->isDisabled = true;
}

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
    CParamInterfaceClient* client = listeningClient();
    if (!client)
        return nullptr;
    const int32_t k = m_isShowBanks ? intArg(args, "list-id") - 1 : -1;
    const int32_t n = intArg(args, "index");
    if (k == 0)
    {
        client->setCurrentProgram(m_listenId, n);
        return nullptr;
    }
    if (k == 1)
    {
        client->activateFactoryPreset(m_listenId, n);
        return nullptr;
    }
    if (m_storeBanks.isEmpty())
        return nullptr;
    if (m_isShowBanks)
    {
        if (k >= 2 && k - 2 < m_storeBanks.count() && n >= 0 && n < m_storeBanks[k - 2]->count())
            (void)client->activatePreset(m_listenId, *m_storeBanks[k - 2]->presets[n], -1);
        return nullptr;
    }
    const CAudioPresetBank& first = *m_storeBanks[0];
    const int32_t c = first.count();
    if (n >= 0 && n < c)
    {
        (void)client->activatePreset(m_listenId, *first.presets[n], -1);
        return nullptr;
    }
    if (m_userStoreBanks.isEmpty())
        return nullptr;
    const int32_t u = n - (c + 1);
    if (u >= 0 && u < m_userStoreBanks[0]->count())
        (void)client->activatePreset(m_listenId, *m_userStoreBanks[0]->presets[u], -1);
    return nullptr;
}

} // namespace zek
