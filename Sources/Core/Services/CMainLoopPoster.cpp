/*
 * Sends each id through the main loop's queue as the callback's context pointer itself, so a post
 * allocates no block here and a failed one leaves only the error to free.
 */
#include "CMainLoopPoster.h"

#include "CMainLoop.h"

namespace zek
{

namespace
{

CMainLoopPoster g_poster;

void runPostedId(void* context) noexcept
{
    runMainThreadPost(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)));
}

} // namespace

void CMainLoopPoster::post(uint64_t id) noexcept
{
    static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "the id travels as the callback's context");
    if (CErrorRecord* err =
            CMainLoop::post(&runPostedId, reinterpret_cast<void*>(static_cast<uintptr_t>(id))))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

void installMainLoopPoster() noexcept
{
    setMainThreadPoster(&g_poster);
}

void removeMainLoopPoster() noexcept
{
    // A different poster installed since then stays in place.
    if (mainThreadPoster() == &g_poster)
        setMainThreadPoster(nullptr);
}

} // namespace zek
