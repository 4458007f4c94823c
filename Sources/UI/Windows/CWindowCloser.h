// Closes a window only once every view that has a say agrees ("ui:window-closer", found by the shared data
// at ".window-closer"). A close request is a numbered queue: the window object that receives
// "perform-close-window" and the views to ask, in order (the shared data fills it with the root views of the
// window and of the windows inside it, modal ones first). Each view gets "pre-close-window" ("queue-id",
// "window-closer") and answers, at once or later, with "confirm-close-window" or "deny-close-window"
// ("queue-id", "window": its full name); when all have confirmed the queue goes and the window is closed; a
// denial that comes before any unanswered view cancels the close.
//
// Life cycle: made from the data set; queues live from createQueue until their window closes, a denial or a
// handler error cancels them, or the closer goes (with its queues). Queue ids start at 1 and are never
// reused. Threads: the user interface's thread only.
// Failure: error records with the location "Sources/UI/CWindowCloser" and the closer's full name; a view or
// window that cannot be found fails and the queue stays (a later answer may still complete it); a
// "pre-close-window" handler error silently vetoes the close; answers for unknown queues or names are
// ignored.
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CStringList.h"

#include <cstdint>

namespace zek
{

class CWindowCloser : public CObject
{
public:
    static CObject* create() noexcept { return new CWindowCloser(); }
    // The plain object's entries and the events "confirm-close-window" and "deny-close-window".
    static void initClassInfo(CClassInfo* info) noexcept;
    ~CWindowCloser() override;

    // A new queue for the window (its full name); returns its id (0 when memory is short).
    int32_t createQueue(const CString& window) noexcept;
    // Appends a view that must agree (the queue is made, without a window, when the id is new).
    void addToQueue(int32_t queueId, const CString& view) noexcept;
    // Asks every view in order, then closes when all have confirmed; a handler error or a denial given
    // during its handler abandons the close.
    [[nodiscard]] CErrorRecord* processQueue(int32_t queueId) noexcept;
    // A view's answer ("queue-id", "window").
    [[nodiscard]] virtual CErrorRecord* onConfirmCloseWindow(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onDenyCloseWindow(CEventArgs* args) noexcept;

    // Whether a queue is open.
    bool hasQueue(int32_t queueId) const noexcept { return findQueue(queueId) >= 0; }

private:
    struct Queue
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        int32_t id = 0;
        CString window;
        CStringList views;
        CArray<uint8_t> answered;
        CArray<uint8_t> confirmed;
    };

    int findQueue(int32_t queueId) const noexcept;
    void removeQueue(int32_t queueId) noexcept;
    // Marks the first view of that name answered (confirmed or denied); the queue's index, or -1.
    int recordAnswer(CEventArgs* args, bool confirmed) noexcept;
    // Closes the window when every view has confirmed; nothing while one is unanswered or denied.
    [[nodiscard]] CErrorRecord* tryClose(int32_t queueId) noexcept;

    int32_t m_nextId = 1;
    CArray<Queue*> m_queues;
};

} // namespace zek
