#include "CBankStoreClient.h"

#include "CAppDataItemSize.h"
#include "CAudioPresetBank.h"
#include "CMainLoop.h"
#include "CObject.h"
#include "CPanelsFileDialogLink.h"
#include "CThread.h"
#include "PresetBankList.h"

namespace zek
{

// One read of a stored list on its own thread (CBankStoreClient::startLoad): the store read under its lock,
// the list parsed, nothing else touched; the main thread takes the result once done is set.
class CBankListLoader final : public CThread
{
public:
    CBankListLoader(CAppData* store, const CString& item, bool reload) noexcept
        : CThread(CString("bank-list-load")), m_store(store), m_item(item), m_reload(reload)
    {
    }
    ~CBankListLoader() override { stopThread(); }

    CErrorRecord* run() noexcept override
    {
        stamp = storedStampOf(m_store, m_item);
        readStoredBankList(m_store, m_item, m_reload, read);
        __atomic_store_n(&done, true, __ATOMIC_RELEASE);
        return nullptr;
    }
    bool isDone() const noexcept { return __atomic_load_n(&done, __ATOMIC_ACQUIRE); }

    CStoredBankList read;
    int64_t stamp = 0;
    bool done = false;

private:
    CAppData* m_store;
    CString m_item;
    bool m_reload;
};

CBankStoreClient::~CBankStoreClient()
{
    endLoad();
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
    endLoad();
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

bool CBankStoreClient::startLoad(CLoadListener* listener, bool reload) noexcept
{
    if (m_loader)
        return true;
    // Without a main loop nothing would take the list read (a tool, a test without one): read in place.
    CAppData* appData = store();
    if (!listener || !appData || m_items[kMain].isEmpty() || !CMainLoop::attached())
        return false;
    auto* loader = new CBankListLoader(appData, m_items[kMain], reload);
    if (!loader)
        return false;
    if (CMainLoop::addTimer(kLoadPollMs, &onLoadPoll, this, m_loadPoll) != 0)
    {
        m_loadPoll = 0;
        delete loader;
        return false;
    }
    if (CErrorRecord* err = loader->runThread(false))
    {
        logAndFreeError(err);
        CMainLoop::removeTimer(m_loadPoll);
        m_loadPoll = 0;
        delete loader;
        return false;
    }
    m_loader = loader;
    m_loadListener = listener;
    return true;
}

bool CBankStoreClient::isLoadRead() const noexcept
{
    return m_loader && m_loader->isDone();
}

void CBankStoreClient::onLoadPoll(void* context) noexcept
{
    auto* self = static_cast<CBankStoreClient*>(context);
    if (!self->m_loader || !self->m_loader->isDone())
        return;
    CBankListLoader* loader = self->m_loader;
    CLoadListener* listener = self->m_loadListener;
    self->m_loader = nullptr;
    self->m_loadListener = nullptr;
    CMainLoop::removeTimer(self->m_loadPoll);
    self->m_loadPoll = 0;
    loader->stopThread();
    listener->bankListLoaded(loader->read, loader->stamp);
    delete loader;
}

void CBankStoreClient::finishLoad() noexcept
{
    if (!m_loader)
        return;
    // The body reads to its end whatever the stop asks: the join waits for the list read.
    m_loader->stopThread();
    onLoadPoll(this);
}

int64_t CBankStoreClient::storedSize() noexcept
{
    CAppData* appData = store();
    if (!appData || m_items[kMain].isEmpty())
        return -1;
    return announcedItemSize(*appData, m_items[kMain]);
}

void CBankStoreClient::endLoad() noexcept
{
    if (m_loadPoll != 0)
        CMainLoop::removeTimer(m_loadPoll);
    m_loadPoll = 0;
    // The read ends in time linear in the list's bytes; what it read goes unused.
    delete m_loader;
    m_loader = nullptr;
    m_loadListener = nullptr;
}

int64_t CBankStoreClient::storedStamp() noexcept
{
    return storedStampOf(store(), m_items[kMain]);
}

int64_t storedStampOf(CAppData* appData, const CString& item) noexcept
{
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
