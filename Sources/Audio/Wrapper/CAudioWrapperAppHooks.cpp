// The application hooks' registration, in a file of its own: the module's start-up that registers them
// links only this, not the instance code around it.
#include "CAudioWrapper.h"

namespace zek
{

namespace
{

CAudioWrapperAppHooks* g_appHooks = nullptr;

} // namespace

void CAudioWrapper::setAppHooks(CAudioWrapperAppHooks* hooks) noexcept
{
    g_appHooks = hooks;
}

CAudioWrapperAppHooks* CAudioWrapper::appHooks() noexcept
{
    return g_appHooks;
}

} // namespace zek
