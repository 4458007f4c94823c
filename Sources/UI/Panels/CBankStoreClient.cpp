#include "CBankStoreClient.h"

#include "CAudioPresetBank.h"
#include "CMainLoop.h"
#include "CObject.h"
#include "CPanelsFileDialogLink.h"
#include "CThread.h"
#include "PresetBankList.h"

#include <algorithm>
#include <unistd.h>
#include <utility>

namespace zek
{

// One read of a client's stored lists on its own thread (CBankStoreClient::startLoad): each item read from
// the store, the main one first, and parsed, nothing else touched; the main thread takes the result once done
// is set.
class CBankListLoader final : public CThread
{
public:
    CBankListLoader(CAppData* store, const CString (&items)[CBankStoreClient::kListCount],
                    bool reload) noexcept
        : CThread(CString("bank-list-load")), m_store(store), m_reload(reload)
    {
        for (int list = 0; list < CBankStoreClient::kListCount; ++list)
            m_items[list] = items[list];
    }
    ~CBankListLoader() override { stopThread(); }

    CErrorRecord* run() noexcept override
    {
        read.stamp = storedStampOf(m_store, m_items[CBankStoreClient::kMain]);
        for (int list = 0; list < CBankStoreClient::kListCount; ++list)
            readStoredBankList(m_store, m_items[list], m_reload, read.lists[list]);
        // Nobody takes what an abandoned read read: it is freed here, off the main thread.
        if (__atomic_load_n(&abandoned, __ATOMIC_ACQUIRE))
            for (CStoredBankList& list : read.lists)
                list.clear();
        __atomic_store_n(&done, true, __ATOMIC_RELEASE);
        return nullptr;
    }
    bool isDone() const noexcept { return __atomic_load_n(&done, __ATOMIC_ACQUIRE); }
    void abandon() noexcept { __atomic_store_n(&abandoned, true, __ATOMIC_RELEASE); }

    CBankStoreClient::CRead read;
    bool done = false;
    bool abandoned = false;

private:
    CAppData* m_store;
    CString m_items[CBankStoreClient::kListCount];
    bool m_reload;
};

namespace
{
// What a client lets go that takes long to end: the reads let go before they ended (their window went; the
// main thread never joins a read under way), each deleted once its body has ended (the join is then at once),
// and the banks of a window that went (a list at its ceiling holds some hundred thousand blocks), freed a
// slice per turn; from a main-loop timer. What is left at the module's end is joined and freed then, before
// the stores go (this is made at the first use, after the stores, and so ends before them). A forked child
// has none of the reads' threads, and the pool may be held by one of the parent's: it leaves both alone. Main
// thread only.
class CAbandonedLoads
{
public:
    static constexpr int32_t kFreeSlicePresets = 256;

    ~CAbandonedLoads()
    {
        if (getpid() != m_owner)
            return;
        for (CBankListLoader* loader : m_loaders)
            delete loader;
        m_loaders.clear();
        destroyBanks(m_banks);
    }
    // Takes the banks (left empty) to free them a slice per turn; at once without a main loop.
    void free(CArray<CAudioPresetBank*>& banks) noexcept
    {
        for (CAudioPresetBank*& bank : banks)
        {
            if (bank && (!CMainLoop::attached() || !m_banks.add(bank)))
                delete bank;
            bank = nullptr;
        }
        banks.clear();
        startTimer();
    }
    static CAbandonedLoads& get() noexcept
    {
        static CAbandonedLoads loads;
        return loads;
    }
    // Takes loader (its body may still run); without the memory to keep it, it is joined here.
    void take(CBankListLoader* loader) noexcept
    {
        reap();
        loader->abandon();
        if (loader->isDone() || !m_loaders.add(loader))
        {
            delete loader;
            return;
        }
        startTimer();
    }
    int32_t count() const noexcept { return m_loaders.count() + m_banks.count(); }

private:
    void startTimer() noexcept
    {
        if ((m_loaders.isEmpty() && m_banks.isEmpty()) || m_timer != 0)
            return;
        if (CMainLoop::addTimer(1, &onTimer, this, m_timer) != 0)
        {
            // Without a timer, what is let go ends here.
            m_timer = 0;
            for (CBankListLoader* loader : m_loaders)
                delete loader;
            m_loaders.clear();
            destroyBanks(m_banks);
        }
    }
    void reap() noexcept
    {
        for (int32_t i = m_loaders.count() - 1; i >= 0; --i)
            if (m_loaders[i]->isDone())
            {
                delete m_loaders[i];
                m_loaders.removeAt(i);
            }
        int32_t budget = kFreeSlicePresets;
        while (budget > 0 && !m_banks.isEmpty())
        {
            CAudioPresetBank* bank = m_banks[m_banks.count() - 1];
            const int32_t left = std::max(bank->count() - budget, 0);
            budget -= bank->count() - left;
            (void)bank->resize(left);
            if (left > 0)
                break;
            delete bank;
            m_banks.removeAt(m_banks.count() - 1);
            --budget;
        }
        if (m_loaders.isEmpty() && m_banks.isEmpty() && m_timer != 0)
        {
            CMainLoop::removeTimer(m_timer);
            m_timer = 0;
        }
    }
    static void onTimer(void* context) noexcept { static_cast<CAbandonedLoads*>(context)->reap(); }

    CArray<CBankListLoader*> m_loaders;
    CArray<CAudioPresetBank*> m_banks;
    uint64_t m_timer = 0;
    pid_t m_owner = getpid();
};
} // namespace

int32_t CBankStoreClient::abandonedLoadCount() noexcept
{
    return CAbandonedLoads::get().count();
}

void CBankStoreClient::freeLater(CArray<CAudioPresetBank*>& banks) noexcept
{
    CAbandonedLoads::get().free(banks);
}

CBankStoreClient::~CBankStoreClient()
{
    endLoad();
    m_mainListener.setNotifier(nullptr, 0);
    m_userListener.setNotifier(nullptr, 0);
    // A window's banks outlive it by a few turns: freed a slice per turn.
    for (CArray<CAudioPresetBank*>& banks : m_banks)
        CAbandonedLoads::get().free(banks);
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

CErrorRecord* CBankStoreClient::takeRead(List list, CStoredBankList& read, bool& changed) noexcept
{
    CArray<CAudioPresetBank*> shown = std::move(m_banks[list]);
    m_banks[list] = CArray<CAudioPresetBank*>();
    CErrorRecord* damage = takeStoredBankList(read, m_banks[list], m_loaded[list], changed);
    if (changed)
        freeLater(shown);
    else
        m_banks[list] = std::move(shown);
    return damage;
}

bool CBankStoreClient::startLoad(CLoadListener* listener, bool reload) noexcept
{
    if (m_loader)
        return true;
    // Without a main loop nothing would take the list read (a tool, a test without one): read in place.
    CAppData* appData = store();
    if (!listener || !appData || (m_items[kMain].isEmpty() && m_items[kUser].isEmpty()) ||
        !CMainLoop::attached())
        return false;
    auto* loader = new CBankListLoader(appData, m_items, reload);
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
    listener->bankListLoaded(loader->read);
    delete loader;
}

void CBankStoreClient::endLoad() noexcept
{
    if (m_loadPoll != 0)
        CMainLoop::removeTimer(m_loadPoll);
    m_loadPoll = 0;
    // What the read reads goes unused: it ends on its own thread, never joined here while it reads.
    if (m_loader)
        CAbandonedLoads::get().take(m_loader);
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
