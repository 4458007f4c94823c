#include "CBankStoreClient.h"

#include "CAudioPresetBank.h"
#include "CObject.h"
#include "CPanelsFileDialogLink.h"
#include "PresetBankList.h"

namespace zek
{

CBankStoreClient::~CBankStoreClient()
{
    m_mainListener.setNotifier(nullptr, 0);
    m_userListener.setNotifier(nullptr, 0);
    for (CArray<CAudioPresetBank*>& banks : m_banks)
        destroyBanks(banks);
}

void CBankStoreClient::init(CObject* owner, CParamInterfaceRegistryListener* registryListener) noexcept
{
    m_owner = owner;
    m_registryListener = registryListener;
    m_isGlobalData = owner->getAttrBool("is-global-data");
    m_interface.init(owner, CString::empty, CString::empty, owner, CString("interface-client"));
    m_interface.reportMissing = 1;
}

CAppData* CBankStoreClient::store() const noexcept
{
    return m_isGlobalData ? appDataGlobal() : appDataLocal();
}

void CBankStoreClient::open(const CString& mainItem, const CString& userItem) noexcept
{
    if (!m_owner)
        return;
    const CString& registry = m_owner->getAttrString("param-registry");
    if (CAudioInterfaceClient* client = m_interface.resolve();
        client && !registry.isEmpty() && m_registryListener)
        client->listenRegistry(registry, m_registryListener, m_listenId);
    m_items[kMain] = mainItem;
    m_items[kUser] = userItem;
    CBridgedStoreListener<CObject>* listeners[kListCount] = {&m_mainListener, &m_userListener};
    for (int list = 0; list < kListCount; ++list)
        if (!m_items[list].isEmpty())
        {
            listeners[list]->setOwner(m_owner);
            CAppData::listenTo(*listeners[list], store(), m_items[list]);
        }
}

void CBankStoreClient::close() noexcept
{
    for (CBridgedStoreListener<CObject>* listener : {&m_mainListener, &m_userListener})
    {
        listener->setNotifier(nullptr, 0);
        listener->setOwner(nullptr);
    }
    if (CParamInterfaceClient* client = registryClient())
        client->unlistenRegistry(m_listenId);
    m_listenId = -1;
}

CErrorRecord* CBankStoreClient::load(List list, bool reload, bool& changed) noexcept
{
    return loadBankList(store(), m_items[list], reload, m_banks[list], m_loaded[list], changed);
}

int64_t CBankStoreClient::storedStamp() noexcept
{
    const CString& item = m_items[kMain];
    CAppData* appData = store();
    if (item.isEmpty() || !appData)
        return 0;
    return int64_t(uint64_t(appData->itemStamp(item)) +
                   uint64_t(appData->itemStamp(ownBankListItem(item))) * 31);
}

CParamInterfaceClient* CBankStoreClient::registryClient() noexcept
{
    return m_listenId == -1 ? nullptr : m_interface.resolve();
}

CErrorRecord* CBankStoreClient::showFileDialog(const CPanelsFileRequest& request) noexcept
{
    if (!m_owner)
        return nullptr;
    return CPanelsFileDialogLink::current().show(m_owner, request);
}

} // namespace zek
