/*
 * Asks a list of views whether a window may close, and closes it once all have agreed. A queue is
 * made by createQueue, filled by addToQueue and run by processQueue, which fires
 * "pre-close-window" on the views in turn. They answer through the confirm and deny events, during
 * that call or later; recordAnswer notes the answer and tryClose closes the window when none is
 * open or negative. An answer can delete the queue, so queues are named by id and looked up again
 * after handlers have run.
 */
#include "CWindowCloser.h"

#include "CView.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableWindowCloserPath = "Sources/UI/CWindowCloser";

// The handler of one answer event, as the class's information gives it: a failure is passed on under the
// fixed line of that event.
template<CErrorRecord* (CWindowCloser::*Method)(CEventArgs*), int Line>
[[nodiscard]] CErrorRecord* answerThunk(CObject* object, CEventArgs* args) noexcept
{
    auto* closer = static_cast<CWindowCloser*>(object);
    CErrorRecord* err = (closer->*Method)(args);
    return err ? wrapError(err, kTableWindowCloserPath, Line, closer->getFullName()) : nullptr;
}
} // namespace

void CWindowCloser::initClassInfo(CClassInfo* info) noexcept
{
    using C = CWindowCloser;
    CObject::initClassInfo(info);
    info->addEventWithArgs("confirm-close-window", &answerThunk<&C::onConfirmCloseWindow, 66>);
    info->addEventWithArgs("deny-close-window", &answerThunk<&C::onDenyCloseWindow, 76>);
}

CWindowCloser::~CWindowCloser()
{
    // The closer owns its queues; the list holds bare pointers.
    for (Queue* q : m_queues)
        delete q;
}

int CWindowCloser::findQueue(int32_t queueId) const noexcept
{
    for (int i = 0; i < m_queues.count(); ++i)
        if (m_queues[i]->id == queueId)
            return i;
    return -1;
}

void CWindowCloser::removeQueue(int32_t queueId) noexcept
{
    const int i = findQueue(queueId);
    if (i < 0)
        return;
    delete m_queues[i];
    m_queues.removeAt(i);
}

int32_t CWindowCloser::createQueue(const CString& window) noexcept
{
    auto* q = new Queue();
    // A result of 0 tells the caller that no queue was made.
    if (!q || !m_queues.add(q))
    {
        delete q;
        return 0;
    }
    q->id = int32_t(m_nextId++);
    q->window.assign(window);
    return q->id;
}

void CWindowCloser::addToQueue(int32_t queueId, const CString& view) noexcept
{
    int i = findQueue(queueId);
    // An unknown id gets a new queue under that id, with no window name set.
    if (i < 0)
    {
        auto* q = new Queue();
        if (!q || !m_queues.add(q))
        {
            delete q;
            return;
        }
        q->id = queueId;
        i = m_queues.count() - 1;
    }
    Queue* q = m_queues[i];
    if (!q->views.add(view))
        return;
    if (!q->answered.add(0) || !q->confirmed.add(0))
    {
        // Keep the three lists in step: a view without its bytes is not asked.
        q->views.removeAt(q->views.count() - 1);
        // If only the second add failed, answered is one too long: with two views before, 3, 3, 2
        // entries go back to 2, 2, 2.
        q->answered.setCount(q->views.count());
    }
}

CErrorRecord* CWindowCloser::processQueue(int32_t queueId) noexcept
{
    // Handlers may answer (and so close or cancel) while they run: the queue is looked up again each time.
    for (int k = 0;; ++k)
    {
        const int i = findQueue(queueId);
        // A handler's answer has closed the window or cancelled the closing, so there is nobody
        // left to ask.
        if (i < 0)
            return nullptr;
        if (k >= m_queues[i]->views.count())
            break;
        // Copied, as the queue and its names may be deleted while the event runs.
        const CString name(m_queues[i]->views[k]);
        CView* view = nullptr;
        if (CErrorRecord* err = findObjectChecked(view, name))
            return wrapError(err, kTableWindowCloserPath, 42, getFullName());
        CEventArgs args;
        // The view needs both values to send its answer back to this closer and queue.
        args.findOrInsertChars("queue-id")->setInt(queueId);
        args.findOrInsertChars("window-closer")->setString(getFullName());
        if (CErrorRecord* err = view->runEvent(CString("pre-close-window"), &args))
        {
            // A failing handler counts as a refusal: its error is dropped and the window stays
            // open.
            freeError(err);
            removeQueue(queueId);
            return nullptr;
        }
    }
    // A queue without views gets no answer that could close it, so it is closed from here.
    if (CErrorRecord* err = tryClose(queueId))
        return wrapError(err, kTableWindowCloserPath, 65, getFullName());
    return nullptr;
}

int CWindowCloser::recordAnswer(CEventArgs* args, bool confirmed) noexcept
{
    const int i = findQueue(intArg(args, "queue-id"));
    if (i < 0)
        return -1;
    Queue* q = m_queues[i];
    const CString* name = stringArg(args, "window");
    const int k = q->views.indexOf(name ? *name : CString::empty);
    // A name not in the queue records nothing, yet the index is returned and the caller still
    // checks the queue. A repeated answer replaces the earlier one.
    if (k >= 0)
    {
        q->answered[k] = 1;
        q->confirmed[k] = confirmed ? 1 : 0;
    }
    return i;
}

CErrorRecord* CWindowCloser::onConfirmCloseWindow(CEventArgs* args) noexcept
{
    const int i = recordAnswer(args, true);
    if (i < 0)
        return nullptr;
    if (CErrorRecord* err = tryClose(m_queues[i]->id))
        return wrapError(err, kTableWindowCloserPath, 79, getFullName());
    return nullptr;
}

CErrorRecord* CWindowCloser::onDenyCloseWindow(CEventArgs* args) noexcept
{
    const int i = recordAnswer(args, false);
    if (i < 0)
        return nullptr;
    Queue* q = m_queues[i];
    // A denial cancels only when all views before it have answered. With views A and B, A's denial
    // drops the queue at once, while B's leaves it in place as long as A is silent.
    for (int k = 0; k < q->views.count(); ++k)
    {
        if (!q->answered[k])
            break;
        if (!q->confirmed[k])
        {
            removeQueue(q->id);
            return nullptr;
        }
    }
    if (CErrorRecord* err = tryClose(q->id))
        return wrapError(err, kTableWindowCloserPath, 100, getFullName());
    return nullptr;
}

CErrorRecord* CWindowCloser::tryClose(int32_t queueId) noexcept
{
    const int i = findQueue(queueId);
    if (i < 0)
        return nullptr;
    Queue* q = m_queues[i];
    // An empty list passes this check.
    for (int k = 0; k < q->views.count(); ++k)
        if (!q->answered[k] || !q->confirmed[k])
            return nullptr;
    CObject* window = nullptr;
    if (CErrorRecord* err = findObjectChecked(window, q->window))
        return wrapError(err, kTableWindowCloserPath, 152, getFullName());
    // Removed before the window's handlers run, so a late answer finds no queue and can't close
    // the window twice. The queue pointer is invalid from here on, which is why the window was
    // looked up first.
    removeQueue(queueId);
    if (CErrorRecord* err = window->runEventNoArgs(CString("perform-close-window")))
        return wrapError(err, kTableWindowCloserPath, 156, getFullName());
    return nullptr;
}

} // namespace zek
