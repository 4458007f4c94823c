// Connects the object model's main-thread delivery (CMainThreadPoster) to the process's main loop: each
// posted id becomes one callback queued with CMainLoop::post, which runs it on the main thread later.
#pragma once

#include "CObjectEventBridge.h"

#include <cstdint>

namespace zek
{

class CMainLoopPoster : public CMainThreadPoster
{
public:
    // Queues runMainThreadPost(id) on the main loop; never runs it before returning. When the queue has no
    // memory left the failure is logged: the event then waits in its bridge until the bridge goes.
    void post(uint64_t id) noexcept override;
};

// Makes the process-wide CMainLoopPoster the object model's poster (start-up), and removes it again when it
// is the one in use (unload).
void installMainLoopPoster() noexcept;
void removeMainLoopPoster() noexcept;

} // namespace zek
