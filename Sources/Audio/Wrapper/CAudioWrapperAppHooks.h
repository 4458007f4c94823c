// What the plug-in wrapper needs of the application that hosts its instances: whether it runs (an instance
// needs its shared tree) and the hooks that each instance's construction and destruction run. The module's
// start-up (Sources/Module) implements it and registers it with CAudioWrapper::setAppHooks once the
// application has started, and takes it back when the application is finalized.
//
// Threads: registered, cleared and called on the host's main thread (instances are made and destroyed
// there).
#pragma once

#include "CErrorRecord.h"

namespace zek
{

class CAudioWrapperAppHooks
{
public:
    virtual ~CAudioWrapperAppHooks() = default;

    // Run by each instance's constructor; an error is logged and the instance goes on.
    [[nodiscard]] virtual CErrorRecord* onInstanceCreated() noexcept = 0;
    // Run by each instance's destructor, after its teardown.
    virtual void onInstanceDestroyed() noexcept = 0;
};

} // namespace zek
