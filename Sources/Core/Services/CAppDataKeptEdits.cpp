// Kept edits: the changes a store keeps while another process holds its folder's lock.
#include "CAppData.h"

#include "CErrorRecord.h"
#include "CMainLoop.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace zek
{

// --- kept edits

namespace
{
// The kept edits' process-wide part: the stores that keep edits, their one timer, the worker, the views
// attached and the refusals no view took yet. Everything here, and every store's list of kept edits, is
// guarded by mutex (recursive: an edit's end may keep another edit). Lock order: this mutex, then a store's.
struct KeptEdits
{
    std::recursive_mutex mutex;
    CArray<CAppData*> stores;
    CArray<CAppDataViewListener*> views;
    CArray<CString*> texts; // refusals not shown yet, with their reasons
    CArray<CErrorRecord*> reasons;
    uint64_t timer = 0;
    // Items the worker wrote whose listeners are told on the main thread: store and item id.
    CArray<CAppData*> toldStores;
    CArray<uint64_t> toldIds;
    // The worker: tries the kept edits while no main loop runs (a host runs ours only while an editor is
    // open); its body ends once no store keeps an edit, and it is joined by the next keepEdit, the last
    // store's end or unload (never left running into the module's unload). started: a thread not joined yet;
    // working: its body still runs (it lets the mutex go for the last time when it clears this).
    pthread_t worker{};
    bool started = false;
    bool working = false;
    std::atomic<bool> stopping{false};

    // The process ends: a worker still running stops at its next turn.
    ~KeptEdits() { stopWorker(); }

    // Stops the worker and joins it; a later keepEdit may start another. Without the mutex held.
    void stopWorker() noexcept
    {
        stopping.store(true, std::memory_order_relaxed);
        pthread_t thread{};
        bool join = false;
        {
            std::lock_guard<std::recursive_mutex> guard(mutex);
            join = started;
            thread = worker;
            started = false;
        }
        if (join)
            pthread_join(thread, nullptr);
        stopping.store(false, std::memory_order_relaxed);
    }
};

KeptEdits& keptEdits() noexcept
{
    static KeptEdits state;
    return state;
}

constexpr uint32_t kKeptEditTickMs = 25;

thread_local bool t_keptEditWorker = false; // this thread is the kept edits' worker

int64_t steadyMs() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives the refusals not shown yet to view. With the mutex held, on the main thread.
void giveWaitingRefusals(CAppDataViewListener& view) noexcept
{
    KeptEdits& state = keptEdits();
    CArray<CString*> texts = static_cast<CArray<CString*>&&>(state.texts);
    CArray<CErrorRecord*> reasons = static_cast<CArray<CErrorRecord*>&&>(state.reasons);
    state.texts = CArray<CString*>();
    state.reasons = CArray<CErrorRecord*>();
    for (int i = 0; i < texts.count(); ++i)
    {
        view.keptEditRefused(*texts[i], reasons[i]);
        delete texts[i];
    }
}

// On the main thread: the refusals that the worker kept go to the view attached last, if one is.
void onRefusalsWaiting(void*) noexcept
{
    KeptEdits& state = keptEdits();
    std::lock_guard<std::recursive_mutex> guard(state.mutex);
    if (!state.views.isEmpty())
        giveWaitingRefusals(*state.views[state.views.count() - 1]);
}

// A refusal no edit showed: to the view attached last, else kept for the next one attached. Views live on the
// main thread: off it, the refusal waits for the main loop (or the next view attached).
void giveRefusal(const CString& text, CErrorRecord* reason) noexcept
{
    KeptEdits& state = keptEdits();
    std::lock_guard<std::recursive_mutex> guard(state.mutex);
    const bool main = CMainLoop::isMainThread();
    if (main && !state.views.isEmpty())
    {
        state.views[state.views.count() - 1]->keptEditRefused(text, reason);
        return;
    }
    auto* kept = new (std::nothrow) CString(text);
    if (!kept || !state.texts.add(kept) || !state.reasons.add(reason))
    {
        if (kept && state.texts.count() > state.reasons.count())
            state.texts.removeAt(state.texts.count() - 1);
        delete kept;
        freeError(reason);
        return;
    }
    if (!main)
        logAndFreeError(CMainLoop::post(&onRefusalsWaiting, nullptr));
}

// The timer's id when no store keeps an edit any more (it is then forgotten here), else 0. With the mutex
// held; the caller removes the timer once the mutex is let go (a tick may be waiting for it).
uint64_t idleTimer() noexcept
{
    KeptEdits& state = keptEdits();
    if (!state.stores.isEmpty())
        return 0;
    const uint64_t timer = state.timer;
    state.timer = 0;
    return timer;
}
} // namespace

bool CAppData::keepEdit(CAppDataKeptEdit* edit) noexcept
{
    if (!edit)
        return false;
    // Off the main thread the edit waits for the lock itself (nobody else is held up meanwhile) and ends.
    if (!CMainLoop::isMainThread())
    {
        bool busy = false;
        endKeptEdit(edit, edit->perform(*this, lockWaitHere(), busy), false);
        return false;
    }
    KeptEdits& state = keptEdits();
    std::lock_guard<std::recursive_mutex> guard(state.mutex);
    // After the edits kept before it, never before them.
    if (m_keptEdits.isEmpty())
    {
        bool busy = false;
        CErrorRecord* err = edit->perform(*this, lockWaitHere(), busy);
        if (!err || !busy)
        {
            endKeptEdit(edit, err, false);
            return false;
        }
        freeError(err);
    }
    if (!m_keptEdits.add(KeptEdit{edit, steadyMs()}) ||
        (state.stores.indexOf(this) < 0 && !state.stores.add(this)))
    {
        if (!m_keptEdits.isEmpty() && m_keptEdits[m_keptEdits.count() - 1].edit == edit)
            m_keptEdits.removeAt(m_keptEdits.count() - 1);
        endKeptEdit(edit,
                    makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_CAppData_NoMemory Out of memory."),
                    false);
        return false;
    }
    if (!state.timer && CMainLoop::addTimer(kKeptEditTickMs, &onKeptEditTimer, nullptr, state.timer) != 0)
        state.timer = 0;
    // The main loop may stop before the edit ends (its editor closes): the worker tries it then.
    if (state.started && !state.working)
    {
        // Its body has ended (and let the mutex go for good): joined here.
        pthread_join(state.worker, nullptr);
        state.started = false;
    }
    if (!state.started && !state.stopping.load(std::memory_order_relaxed))
    {
        state.working = pthread_create(&state.worker, nullptr, &keptEditWorker, nullptr) == 0;
        state.started = state.working;
    }
    return true;
}

bool CAppData::onKeptEditWorker() noexcept
{
    return t_keptEditWorker;
}

void CAppData::tellLater(uint64_t id) noexcept
{
    KeptEdits& state = keptEdits();
    std::lock_guard<std::recursive_mutex> guard(state.mutex);
    if (!state.toldStores.add(this))
        return;
    if (!state.toldIds.add(id))
    {
        state.toldStores.removeAt(state.toldStores.count() - 1);
        return;
    }
    logAndFreeError(CMainLoop::post(&tellWorkerWrites, nullptr));
}

// On the main thread: the listeners of the items the worker wrote are told.
void CAppData::tellWorkerWrites(void*) noexcept
{
    KeptEdits& state = keptEdits();
    CArray<CAppData*> stores;
    CArray<uint64_t> ids;
    {
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        stores = static_cast<CArray<CAppData*>&&>(state.toldStores);
        ids = static_cast<CArray<uint64_t>&&>(state.toldIds);
        state.toldStores = CArray<CAppData*>();
        state.toldIds = CArray<uint64_t>();
    }
    // Stores end only at unload, on this thread, taking their entries out first: every one here is alive.
    for (int i = 0; i < stores.count() && i < ids.count(); ++i)
        stores[i]->tellWritten(ids[i], nullptr);
}

int32_t CAppData::keptEditCount() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(keptEdits().mutex);
    return m_keptEdits.count();
}

bool CAppData::tryKeptEdit(bool last) noexcept
{
    const KeptEdit head = m_keptEdits[0];
    bool busy = false;
    CErrorRecord* err = head.edit->perform(*this, 0, busy);
    if (err && busy && !last)
    {
        freeError(err);
        return false;
    }
    m_keptEdits.removeAt(0);
    endKeptEdit(head.edit, err, true);
    return true;
}

void CAppData::endKeptEdit(CAppDataKeptEdit* edit, CErrorRecord* reason, bool waited) noexcept
{
    if (reason)
    {
        CString text = edit->refusedText();
        logAndFreeError(makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_CAppData_kept_Refused %1 %2",
                                  text, CErrorRecord::joinLines(reason)));
        if (CErrorRecord* notShown = edit->ended(*this, reason, waited))
            giveRefusal(text, notShown);
    }
    else
        freeError(edit->ended(*this, nullptr, waited));
    delete edit;
}

void CAppData::tryKeptEdits() noexcept
{
    KeptEdits& state = keptEdits();
    CArray<CAppData*> stores;
    (void)stores.assign(state.stores);
    for (CAppData* store : stores)
    {
        // A store an ended step destroyed left the list.
        if (state.stores.indexOf(store) < 0)
            continue;
        // One try each, without waiting: the main loop's turn stays short while the holder keeps the lock.
        while (!store->m_keptEdits.isEmpty())
        {
            const bool last = steadyMs() - store->m_keptEdits[0].keptAtMs >= kLockRetryMs;
            if (!store->tryKeptEdit(last))
                break;
        }
    }
    for (int i = state.stores.count() - 1; i >= 0; --i)
        if (state.stores[i]->m_keptEdits.isEmpty())
            state.stores.removeAt(i);
}

void CAppData::onKeptEditTimer(void*) noexcept
{
    uint64_t timer = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(keptEdits().mutex);
        tryKeptEdits();
        timer = idleTimer();
    }
    if (timer)
        CMainLoop::removeTimer(timer);
}

void* CAppData::keptEditWorker(void*) noexcept
{
    KeptEdits& state = keptEdits();
    pthread_setname_np(pthread_self(), "kept edits");
    t_keptEditWorker = true;
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kKeptEditTickMs));
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        if (state.stopping.load(std::memory_order_relaxed) || state.stores.isEmpty())
        {
            state.working = false;
            return nullptr;
        }
        // While a main loop runs, its timer tries them: an edit may still read the window it came from, and
        // the item's listeners are told on the main thread. Without one no window is open.
        if (!CMainLoop::attached())
            tryKeptEdits();
    }
}

void CAppData::finishOwnKeptEdits() noexcept
{
    KeptEdits& state = keptEdits();
    uint64_t timer = 0;
    bool none = false;
    {
        std::lock_guard<std::recursive_mutex> guard(state.mutex);
        while (!m_keptEdits.isEmpty())
        {
            const KeptEdit head = m_keptEdits[0];
            const int64_t left = kLockRetryMs - (steadyMs() - head.keptAtMs);
            bool busy = false;
            CErrorRecord* err = head.edit->perform(*this, int32_t(left > 0 ? left : 0), busy);
            m_keptEdits.removeAt(0);
            endKeptEdit(head.edit, err, true);
        }
        const int at = state.stores.indexOf(this);
        if (at >= 0)
            state.stores.removeAt(at);
        for (int i = state.toldStores.count() - 1; i >= 0; --i)
            if (state.toldStores[i] == this)
            {
                state.toldStores.removeAt(i);
                state.toldIds.removeAt(i);
            }
        none = state.stores.isEmpty();
        timer = idleTimer();
    }
    if (timer)
        CMainLoop::removeTimer(timer);
    // No store keeps an edit: the worker, if one is there, ends and is joined.
    if (none)
        state.stopWorker();
}

void CAppData::finishKeptEdits() noexcept
{
    KeptEdits& state = keptEdits();
    // The worker stops first: what remains is performed here, each edit waiting out its time.
    state.stopWorker();
    for (;;)
    {
        CAppData* store = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(state.mutex);
            if (state.stores.isEmpty())
                break;
            store = state.stores[0];
        }
        store->finishOwnKeptEdits();
    }
}

void CAppData::attachView(CAppDataViewListener& view) noexcept
{
    KeptEdits& state = keptEdits();
    std::lock_guard<std::recursive_mutex> guard(state.mutex);
    if (state.views.indexOf(&view) < 0 && !state.views.add(&view))
        return;
    giveWaitingRefusals(view);
}

void CAppData::detachView(CAppDataViewListener& view) noexcept
{
    KeptEdits& state = keptEdits();
    std::lock_guard<std::recursive_mutex> guard(state.mutex);
    const int at = state.views.indexOf(&view);
    if (at >= 0)
        state.views.removeAt(at);
}

} // namespace zek
