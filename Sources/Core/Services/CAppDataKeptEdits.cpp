// Kept edits: the changes a store keeps while another process holds its folder's lock.
#include "CAppData.h"

#include "CErrorRecord.h"
#include "CMainLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace zek
{

// --- kept edits

namespace
{
// An edit performed by the worker whose end waits for the main thread (CAppDataKeptEdit::endsOnMainThread).
struct WaitingEnd
{
    CAppData* store = nullptr;
    CAppDataKeptEdit* edit = nullptr;
    CErrorRecord* reason = nullptr;
};

// The kept edits' process-wide part: the stores that keep edits, the worker, the views attached, the refusals
// no view took yet and the ends that wait for the main thread. Everything here, and every store's list of
// kept edits, is guarded by mutex, which is held only to look at or change these lists: never across a
// perform, an end or a call into a view. Lock order: this mutex, then a store's (never both in the store's
// code, which takes only its own).
//
// The process that made this state owns it: a child the host forks neither performs, waits for nor touches
// the parent's edits. The fork takes the mutex (held only for short list changes) so that the lists are whole
// at the fork; the child's handler then gives the child a state of its own, the parent's edits forgotten
// (CAppData::onForkChild).
struct KeptEdits
{
    std::mutex mutex;
    std::condition_variable changed; // the worker's stop, and the end of its turn on a store
    pid_t owner = getpid();
    CArray<CAppData*> stores;
    CArray<CAppDataViewListener*> views;
    CArray<CString*> texts; // refusals not shown yet, with their reasons
    CArray<CErrorRecord*> reasons;
    CArray<WaitingEnd> ends;
    // Items the worker wrote whose listeners are told on the main thread: store and item id.
    CArray<CAppData*> toldStores;
    CArray<uint64_t> toldIds;
    // The store whose edit the worker performs or ends now (a store that goes waits for it).
    CAppData* busyStore = nullptr;
    // The worker: makes every try after the first; its body ends once no store keeps an edit, and it is
    // joined by the next keepEdit, the last store's end or unload (never left running into the module's
    // unload). started: a thread not joined yet; working: its body still runs.
    pthread_t worker{};
    bool started = false;
    bool working = false;
    bool stopping = false;
    bool wake = false; // an edit tried on the worker only was kept: its first try is due now
    // The process ends (finishKeptEdits): no view is told anything, refusals are logged only.
    std::atomic<bool> closing{false};

    bool ownedHere() const noexcept { return getpid() == owner; }

    // The process ends: a worker still running stops at its next turn. A forked child has none to stop.
    ~KeptEdits()
    {
        if (ownedHere())
            stopWorker();
    }

    // Stops the worker and joins it; a later keepEdit may start another. Without the mutex held.
    void stopWorker() noexcept
    {
        pthread_t thread{};
        bool join = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            stopping = true;
            join = started;
            thread = worker;
            started = false;
        }
        changed.notify_all();
        if (join)
            pthread_join(thread, nullptr);
        std::lock_guard<std::mutex> guard(mutex);
        stopping = false;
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

// The refusals not shown yet, taken out. With the mutex held.
void takeWaitingRefusals(CArray<CString*>& texts, CArray<CErrorRecord*>& reasons) noexcept
{
    KeptEdits& state = keptEdits();
    texts = static_cast<CArray<CString*>&&>(state.texts);
    reasons = static_cast<CArray<CErrorRecord*>&&>(state.reasons);
    state.texts = CArray<CString*>();
    state.reasons = CArray<CErrorRecord*>();
}

// Gives the refusals taken out to view, or frees them (null view: they were logged when refused).
void giveTaken(CAppDataViewListener* view, CArray<CString*>& texts, CArray<CErrorRecord*>& reasons) noexcept
{
    for (int i = 0; i < texts.count(); ++i)
    {
        if (view && i < reasons.count())
            view->keptEditRefused(*texts[i], reasons[i]);
        else if (i < reasons.count())
            freeError(reasons[i]);
        delete texts[i];
    }
}

// On the main thread: the refusals that the worker kept go to the view attached last, if one is.
void onRefusalsWaiting(void*) noexcept
{
    KeptEdits& state = keptEdits();
    CAppDataViewListener* view = nullptr;
    CArray<CString*> texts;
    CArray<CErrorRecord*> reasons;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (state.views.isEmpty() || state.closing.load())
            return;
        view = state.views[state.views.count() - 1];
        takeWaitingRefusals(texts, reasons);
    }
    giveTaken(view, texts, reasons);
}

// A refusal no edit showed: to the view attached last, else kept for the next one attached. Views live on the
// main thread: off it, the refusal waits for the main loop (or the next view attached). While the process
// ends, no view is told (the refusal was logged).
void giveRefusal(const CString& text, CErrorRecord* reason) noexcept
{
    KeptEdits& state = keptEdits();
    const bool main = CMainLoop::isMainThread();
    CAppDataViewListener* view = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (state.closing.load())
        {
            freeError(reason);
            return;
        }
        if (main && !state.views.isEmpty())
            view = state.views[state.views.count() - 1];
        else
        {
            auto* kept = new (std::nothrow) CString(text);
            if (!kept || !state.texts.add(kept))
            {
                delete kept;
                freeError(reason);
                return;
            }
            if (!state.reasons.add(reason))
            {
                state.texts.removeAt(state.texts.count() - 1);
                delete kept;
                freeError(reason);
                return;
            }
        }
    }
    if (view)
        view->keptEditRefused(text, reason);
    else if (!main)
        logAndFreeError(CMainLoop::post(&onRefusalsWaiting, nullptr));
}

} // namespace

// On the main thread: the ends that waited for it.
void CAppData::deliverEnds(void*) noexcept
{
    KeptEdits& state = keptEdits();
    CArray<WaitingEnd> ends;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        ends = static_cast<CArray<WaitingEnd>&&>(state.ends);
        state.ends = CArray<WaitingEnd>();
    }
    // A store takes its own ends out before it goes (finishOwnKeptEdits): every one here is alive.
    for (const WaitingEnd& end : ends)
        endWaiting(*end.store, end.edit, end.reason, true);
}

bool CAppData::keepEdit(CAppDataKeptEdit* edit) noexcept
{
    if (!edit)
        return false;
    KeptEdits& state = keptEdits();
    // Off the main thread the edit waits for the lock itself (nobody else is held up meanwhile) and ends; so
    // does every edit of a forked child, which has no worker.
    if (!CMainLoop::isMainThread() || !state.ownedHere())
    {
        bool busy = false;
        endKeptEdit(edit, edit->perform(*this, lockWaitHere(), busy), false);
        return false;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        first = m_keptEdits.isEmpty();
    }
    // The first try on this thread; after the edits kept before it, never before them. An edit tried on the
    // worker only is kept at once.
    const bool workerOnly = edit->triedOnWorkerOnly();
    if (first && !workerOnly)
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
    // Every later try is the worker's: what it needs of this thread's objects is taken now.
    edit->kept();
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (m_keptEdits.add(KeptEdit{edit, steadyMs()}) &&
            (state.stores.indexOf(this) >= 0 || state.stores.add(this)) && startWorkerLocked())
        {
            state.wake = state.wake || workerOnly;
            if (workerOnly)
                state.changed.notify_all();
            return true;
        }
        if (!m_keptEdits.isEmpty() && m_keptEdits[m_keptEdits.count() - 1].edit == edit)
            m_keptEdits.removeAt(m_keptEdits.count() - 1);
        if (m_keptEdits.isEmpty() && state.stores.indexOf(this) >= 0)
            state.stores.removeAt(state.stores.indexOf(this));
    }
    endKeptEdit(edit,
                makeError(nullptr, ZEK_HERE, CString::empty,
                          "@zekstr_CAppData_kept_NoWorker Out of memory, or no thread for the later tries."),
                false);
    return false;
}

bool CAppData::startWorkerLocked() noexcept
{
    KeptEdits& state = keptEdits();
    if (state.started && !state.working)
    {
        // Its body has ended (and let the mutex go for good): joined here.
        pthread_join(state.worker, nullptr);
        state.started = false;
    }
    if (!state.started && !state.stopping)
    {
        state.working = pthread_create(&state.worker, nullptr, &keptEditWorker, nullptr) == 0;
        state.started = state.working;
    }
    // While the worker is stopped for the unload, what is kept is performed by the unload itself.
    return state.started || state.stopping;
}

bool CAppData::onKeptEditWorker() noexcept
{
    return t_keptEditWorker;
}

void CAppData::tellLater(uint64_t id) noexcept
{
    KeptEdits& state = keptEdits();
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (!state.toldStores.add(this))
            return;
        if (!state.toldIds.add(id))
        {
            state.toldStores.removeAt(state.toldStores.count() - 1);
            return;
        }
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
        std::lock_guard<std::mutex> guard(state.mutex);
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
    KeptEdits& state = keptEdits();
    // A forked child keeps none (the parent's are not its own).
    if (!state.ownedHere())
        return 0;
    std::lock_guard<std::mutex> guard(state.mutex);
    return m_keptEdits.count();
}

void CAppData::endKeptEdit(CAppDataKeptEdit* edit, CErrorRecord* reason, bool waited) noexcept
{
    KeptEdits& state = keptEdits();
    if (state.closing.load())
        edit->leave();
    else if (waited && edit->endsOnMainThread() && !CMainLoop::isMainThread())
    {
        bool queued = false;
        {
            std::lock_guard<std::mutex> guard(state.mutex);
            queued = state.ends.add(WaitingEnd{this, edit, reason});
        }
        if (queued)
        {
            logAndFreeError(CMainLoop::post(&deliverEnds, nullptr));
            return;
        }
        // Without the memory to wait, the end is told here, its view let go first.
        edit->leave();
    }
    endWaiting(*this, edit, reason, waited);
}

void CAppData::endWaiting(CAppData& store, CAppDataKeptEdit* edit, CErrorRecord* reason, bool waited) noexcept
{
    if (reason)
    {
        CString text = edit->refusedText();
        logAndFreeError(makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_CAppData_kept_Refused %1 %2",
                                  text, CErrorRecord::joinLines(reason)));
        if (CErrorRecord* notShown = edit->ended(store, reason, waited))
            giveRefusal(text, notShown);
    }
    else
        freeError(edit->ended(store, nullptr, waited));
    delete edit;
}

void* CAppData::keptEditWorker(void*) noexcept
{
    KeptEdits& state = keptEdits();
    pthread_setname_np(pthread_self(), "kept edits");
    t_keptEditWorker = true;
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;)
    {
        state.changed.wait_for(lock, std::chrono::milliseconds(kKeptEditTickMs),
                               [&] { return state.stopping || state.wake; });
        state.wake = false;
        if (state.stopping || state.stores.isEmpty())
        {
            state.working = false;
            return nullptr;
        }
        CArray<CAppData*> stores;
        (void)stores.assign(state.stores);
        for (CAppData* store : stores)
            // A store that went meanwhile left the list.
            while (!state.stopping && state.stores.indexOf(store) >= 0 && store->tryOldestKeptEdit(lock))
            {
            }
    }
}

bool CAppData::tryOldestKeptEdit(std::unique_lock<std::mutex>& lock) noexcept
{
    KeptEdits& state = keptEdits();
    if (m_keptEdits.isEmpty())
        return false;
    const KeptEdit head = m_keptEdits[0];
    const bool last = steadyMs() - head.keptAtMs >= kLockRetryMs;
    state.busyStore = this;
    // The edit stays first in the list while it is tried: an edit kept meanwhile goes after it.
    lock.unlock();
    bool busy = false;
    // One try without waiting: the holder may keep the lock a long time, and the store's end waits for this.
    CErrorRecord* err = head.edit->perform(*this, 0, busy);
    const bool ends = !(err && busy && !last);
    if (!ends)
        freeError(err);
    lock.lock();
    if (ends)
    {
        m_keptEdits.removeAt(0);
        if (m_keptEdits.isEmpty() && state.stores.indexOf(this) >= 0)
            state.stores.removeAt(state.stores.indexOf(this));
        lock.unlock();
        endKeptEdit(head.edit, err, true);
        lock.lock();
    }
    state.busyStore = nullptr;
    state.changed.notify_all();
    return ends;
}

void CAppData::finishOwnKeptEdits() noexcept
{
    KeptEdits& state = keptEdits();
    // A forked child's copy of the parent's edits is not its own: neither performed nor waited for.
    if (!state.ownedHere())
        return;
    CArray<KeptEdit> kept;
    CArray<WaitingEnd> ends;
    bool none = false;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        const int at = state.stores.indexOf(this);
        if (at >= 0)
            state.stores.removeAt(at);
        // The worker's try of this store's edit ends first; it takes none of them after this.
        state.changed.wait(lock, [&] { return state.busyStore != this; });
        kept = static_cast<CArray<KeptEdit>&&>(m_keptEdits);
        m_keptEdits = CArray<KeptEdit>();
        for (int i = state.ends.count() - 1; i >= 0; --i)
            if (state.ends[i].store == this)
            {
                (void)ends.add(state.ends[i]);
                state.ends.removeAt(i);
            }
        for (int i = state.toldStores.count() - 1; i >= 0; --i)
            if (state.toldStores[i] == this)
            {
                state.toldStores.removeAt(i);
                state.toldIds.removeAt(i);
            }
        none = state.stores.isEmpty();
    }
    // Told here: off the main thread, or while the process ends, without the view they came from.
    const bool main = CMainLoop::isMainThread();
    for (int i = ends.count() - 1; i >= 0; --i)
    {
        if (!main || state.closing.load())
            ends[i].edit->leave();
        endWaiting(*this, ends[i].edit, ends[i].reason, true);
    }
    for (const KeptEdit& head : kept)
    {
        if (!main || state.closing.load())
            head.edit->leave();
        const int64_t left = kLockRetryMs - (steadyMs() - head.keptAtMs);
        bool busy = false;
        CErrorRecord* err = head.edit->perform(*this, int32_t(left > 0 ? left : 0), busy);
        endWaiting(*this, head.edit, err, true);
    }
    // No store keeps an edit: the worker, if one is there, ends and is joined.
    if (none)
        state.stopWorker();
}

void CAppData::finishKeptEdits() noexcept
{
    KeptEdits& state = keptEdits();
    if (!state.ownedHere())
        return;
    // Nothing that ends now tells a view: the windows may be on their way out with the process.
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        state.closing.store(true);
        state.views.clear();
    }
    // The worker stops first: what remains is performed here, each edit waiting out its time.
    state.stopWorker();
    for (;;)
    {
        CAppData* store = nullptr;
        {
            std::lock_guard<std::mutex> guard(state.mutex);
            if (!state.stores.isEmpty())
                store = state.stores[0];
            else
                for (const WaitingEnd& end : state.ends)
                    store = end.store;
        }
        if (!store)
            break;
        store->finishOwnKeptEdits();
    }
    // The refusals no view took were logged; no view comes any more.
    CArray<CString*> texts;
    CArray<CErrorRecord*> reasons;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        takeWaitingRefusals(texts, reasons);
        state.closing.store(false);
    }
    giveTaken(nullptr, texts, reasons);
}

void CAppData::watchForks() noexcept
{
    static const bool watched = pthread_atfork(&onForkPrepare, &onForkParent, &onForkChild) == 0;
    (void)watched;
}

void CAppData::onForkPrepare() noexcept
{
    keptEdits().mutex.lock();
}

void CAppData::onForkParent() noexcept
{
    keptEdits().mutex.unlock();
}

void CAppData::onForkChild() noexcept
{
    KeptEdits& state = keptEdits();
    // The parent's edits stay the parent's: the lists are forgotten (their blocks are not freed: a thread of
    // the parent may have held the pool), the worker, which the child does not have, and a wait on the
    // condition, whose waiter it does not have either, start afresh. Only this thread runs here, holding
    // the mutex since the fork.
    for (int i = 0; i < state.stores.count(); ++i)
        new (&state.stores[i]->m_keptEdits) CArray<KeptEdit>();
    new (&state.changed) std::condition_variable();
    new (&state.stores) CArray<CAppData*>();
    new (&state.views) CArray<CAppDataViewListener*>();
    new (&state.texts) CArray<CString*>();
    new (&state.reasons) CArray<CErrorRecord*>();
    new (&state.ends) CArray<WaitingEnd>();
    new (&state.toldStores) CArray<CAppData*>();
    new (&state.toldIds) CArray<uint64_t>();
    state.busyStore = nullptr;
    state.worker = pthread_t{};
    state.started = false;
    state.working = false;
    state.stopping = false;
    state.wake = false;
    state.closing.store(false);
    state.owner = getpid();
    t_keptEditWorker = false;
    state.mutex.unlock();
}

bool CAppData::keptEditsClosing() noexcept
{
    return keptEdits().closing.load();
}

void CAppData::attachView(CAppDataViewListener& view) noexcept
{
    KeptEdits& state = keptEdits();
    if (!state.ownedHere())
        return;
    CArray<CString*> texts;
    CArray<CErrorRecord*> reasons;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (state.views.indexOf(&view) < 0 && !state.views.add(&view))
            return;
        takeWaitingRefusals(texts, reasons);
    }
    giveTaken(&view, texts, reasons);
}

void CAppData::detachView(CAppDataViewListener& view) noexcept
{
    KeptEdits& state = keptEdits();
    if (!state.ownedHere())
        return;
    std::lock_guard<std::mutex> guard(state.mutex);
    const int at = state.views.indexOf(&view);
    if (at >= 0)
        state.views.removeAt(at);
}

} // namespace zek
