// The wrapper's seam on the application: whether the framework started, and the instance hooks that the
// wrapper's constructor and destructor run.

#include "Application.h"
#include "CAudioWrapperSeam.h"

namespace zek
{

bool wrapperAppExists() noexcept
{
    return theApplication() != nullptr;
}

CErrorRecord* wrapperAppInstanceCreated() noexcept
{
    return onPluginInstanceCreated();
}

void wrapperAppInstanceDestroyed() noexcept
{
    onPluginInstanceDestroyed();
}

} // namespace zek
