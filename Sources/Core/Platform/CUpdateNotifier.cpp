#include "CUpdateNotifier.h"

#include <functional>
#include <new>
#include <pthread.h>
#include <sched.h>

namespace zek
{

namespace
{

constexpr uint32_t kStripeCount = 64;

struct Stripe
{
    pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    CTreeSet<uint64_t> live;
};

// Constant-initialised and never destroyed by the C++ runtime: the registry works from image load on, and
// nothing here frees pool blocks after the pools may be gone (shutdownUpdateNotifiers empties the sets).
union StripeTable
{
    constexpr StripeTable() : stripes() {}
    ~StripeTable() {}
    Stripe stripes[kStripeCount];
};
constinit StripeTable g_registry;

Stripe& stripeOf(const void* address)
{
    return g_registry.stripes[updateNotifierStripe(reinterpret_cast<uint64_t>(address))];
}

class CStripeLock
{
public:
    explicit CStripeLock(const void* address) : m_stripe(stripeOf(address))
    {
        pthread_mutex_lock(&m_stripe.mutex);
    }
    ~CStripeLock() { pthread_mutex_unlock(&m_stripe.mutex); }
    CStripeLock(const CStripeLock&) = delete;
    CStripeLock& operator=(const CStripeLock&) = delete;

    Stripe& stripe() { return m_stripe; }

private:
    Stripe& m_stripe;
};

void mul128(uint64_t a, uint64_t b, uint64_t& lo, uint64_t& hi)
{
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    lo = static_cast<uint64_t>(p);
    hi = static_cast<uint64_t>(p >> 64);
}

} // namespace

uint32_t updateNotifierStripe(uint64_t address) noexcept
{
    uint64_t lo1, hi1, lo2, hi2;
    mul128(address ^ 0x01D2EE0AE40A48DCull, 0x4EF2E8526FEA8BC8ull, lo1, hi1);
    uint64_t m = hi1 + 0x4EF2E8526FEA8BC9ull;
    mul128(lo1 ^ m, m, lo2, hi2);
    return static_cast<uint32_t>((lo2 ^ (m + hi2)) & (kStripeCount - 1));
}

void shutdownUpdateNotifiers() noexcept
{
    for (uint32_t i = 0; i < kStripeCount; ++i)
    {
        Stripe& stripe = g_registry.stripes[i];
        pthread_mutex_lock(&stripe.mutex);
        stripe.live.clear();
        pthread_mutex_unlock(&stripe.mutex);
    }
}

// --- notifier

CUpdateNotifier::CUpdateNotifier() noexcept
{
    CStripeLock lock(this);
    // Out of memory leaves the notifier unregistered: listeners then never attach, which is safe.
    lock.stripe().live.insert(reinterpret_cast<uint64_t>(this));
}

CUpdateNotifier::~CUpdateNotifier()
{
    // The notifier stays registered, its stripe held, until no listener points at it any more. A listener
    // busy on another thread (its mutex held, typically waiting for this stripe) makes us let go and retry,
    // so the lock orders never deadlock and no listener is cleared after it was freed. The notifier mutex is
    // only tried as well: a thread still notifying may need this stripe from one of its listeners.
    for (;;)
    {
        {
            CStripeLock lock(this);
            if (m_mutex.try_lock())
            {
                m_dying = true;
                bool cleared = clearListeners();
                if (cleared)
                    lock.stripe().live.erase(reinterpret_cast<uint64_t>(this));
                m_mutex.unlock();
                if (cleared)
                    break;
            }
        }
        sched_yield();
    }
    freeMap();
}

bool CUpdateNotifier::isRegistered(const CUpdateNotifier* notifier) noexcept
{
    return stripeOf(notifier).live.contains(reinterpret_cast<uint64_t>(notifier));
}

bool CUpdateNotifier::clearListeners() noexcept
{
    while (ListenerMap::Node* entry = m_listeners.first())
    {
        ListenerSet* set = entry->value;
        while (set && !set->isEmpty())
        {
            auto* node = set->first();
            CUpdateListener* listener = node->key;
            // While we hold the stripe, a listener in our map is alive: its destructor must pass the stripe
            // to leave us before it can go.
            if (!listener->m_mutex.try_lock())
                return false;
            if (listener->m_notifier == this)
            {
                listener->m_notifier = nullptr;
                listener->m_joined = false;
            }
            listener->m_mutex.unlock();
            set->eraseNode(node);
        }
        if (set)
        {
            set->~ListenerSet();
            poolFree(set);
        }
        m_listeners.eraseNode(entry);
    }
    return true;
}

void CUpdateNotifier::freeMap() noexcept
{
    for (auto& entry : m_listeners)
    {
        if (entry.value)
        {
            entry.value->~ListenerSet();
            poolFree(entry.value);
        }
    }
    m_listeners.clear();
}

void CUpdateNotifier::addListener(CUpdateListener* listener, int64_t key) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    bool inserted = false;
    ListenerMap::Node* entry = m_listeners.findOrInsert(key, &inserted);
    if (!entry)
        return;
    if (!entry->value)
    {
        void* block = poolAlloc(sizeof(ListenerSet));
        if (!block)
        {
            m_listeners.eraseNode(entry);
            return;
        }
        entry->value = new (block) ListenerSet();
    }
    entry->value->insert(listener);
    if (entry->value->isEmpty())
    {
        // The insert ran out of memory on a fresh set: keep the rule that only non-empty sets have entries.
        entry->value->~ListenerSet();
        poolFree(entry->value);
        m_listeners.eraseNode(entry);
    }
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, int64_t key) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    ListenerMap::Node* entry = m_listeners.find(key);
    if (!entry || !entry->value)
        return;
    entry->value->erase(listener);
    if (entry->value->isEmpty())
    {
        entry->value->~ListenerSet();
        poolFree(entry->value);
        m_listeners.eraseNode(entry);
    }
}

CUpdateListener* CUpdateNotifier::nextListener(int64_t key, const CUpdateListener* after) noexcept
{
    ListenerSet** set = m_listeners.findValue(key);
    if (!set || !*set)
        return nullptr;
    std::less<const CUpdateListener*> before;
    CUpdateListener* best = nullptr;
    for (auto* node = (*set)->root(); node;)
    {
        if (!after || before(after, node->key))
        {
            best = node->key;
            node = static_cast<decltype(node)>(node->left);
        }
        else
        {
            node = static_cast<decltype(node)>(node->right);
        }
    }
    return best;
}

void CUpdateNotifier::notifyListeners(CUpdateData* data) noexcept
{
    const int64_t key = data ? data->key : 0;
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    // The set is looked up again after every call: a listener may have left (the set may even be gone) or
    // been destroyed meanwhile, and only its address is compared, never followed.
    for (CUpdateListener* listener = nextListener(key, nullptr); listener;
         listener = nextListener(key, listener))
    {
        if (m_dying)
            return;
        listener->onUpdate(data);
    }
}

int CUpdateNotifier::listenerCount(int64_t key) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    ListenerSet** set = m_listeners.findValue(key);
    return set && *set ? (*set)->count() : 0;
}

int CUpdateNotifier::keyCount() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_listeners.count();
}

// --- listener

// A notifying thread holds the notifier mutex while its listeners run, and a listener may attach or detach
// any listener from there, which takes that listener's mutex and a stripe. So neither the notifier mutex nor
// (in the loops below) the listener mutex is ever waited for while the other side may hold what we hold:
// the notifier mutex is only tried, and when that fails every lock is let go and the step repeated.
CUpdateListener::Attempt CUpdateListener::tryLeave() noexcept
{
    CUpdateNotifier* notifier = m_notifier;
    CStripeLock lock(notifier);
    // A dying notifier stays registered until it has cleared us, so a joined listener finds it here.
    if (!CUpdateNotifier::isRegistered(notifier))
        return Attempt::NotLive;
    if (!notifier->m_mutex.try_lock())
        return Attempt::Busy;
    notifier->removeListener(this, m_key);
    notifier->m_mutex.unlock();
    return Attempt::Done;
}

CUpdateListener::Attempt CUpdateListener::tryJoin(int64_t param) noexcept
{
    CUpdateNotifier* notifier = m_notifier;
    CStripeLock lock(notifier);
    // The dying flag is written only with this stripe held.
    if (!CUpdateNotifier::isRegistered(notifier) || notifier->m_dying)
        return Attempt::NotLive;
    if (!notifier->m_mutex.try_lock())
        return Attempt::Busy;
    m_key = notifier->resolveUpdateKey(param);
    notifier->addListener(this, m_key);
    notifier->m_mutex.unlock();
    return Attempt::Done;
}

CUpdateListener::~CUpdateListener()
{
    for (;;)
    {
        {
            std::lock_guard<std::recursive_mutex> guard(m_mutex);
            if (!m_joined || tryLeave() != Attempt::Busy)
            {
                m_joined = false;
                m_notifier = nullptr;
                return;
            }
        }
        sched_yield();
    }
}

void CUpdateListener::setNotifier(CUpdateNotifier* notifier, int64_t param) noexcept
{
    // While backing off, another thread may change this listener: each round starts from its state then.
    while (!trySetNotifier(notifier, param))
        sched_yield();
}

bool CUpdateListener::trySetNotifier(CUpdateNotifier* notifier, int64_t param) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_joined)
    {
        if (tryLeave() == Attempt::Busy)
            return false;
        m_joined = false;
    }
    m_notifier = notifier;
    if (!notifier)
        return true;
    Attempt joined = tryJoin(param);
    if (joined == Attempt::Busy)
        return false;
    m_joined = joined == Attempt::Done;
    return true;
}

void CUpdateListener::clearNotifier() noexcept
{
    setNotifier(nullptr, 0);
}

CUpdateNotifier* CUpdateListener::notifier() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_notifier;
}

int64_t CUpdateListener::key() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_key;
}

} // namespace zek
