// What the plug-in wrapper needs of the application that hosts its instances: whether it runs (an instance
// needs its shared tree), the hooks that each instance's construction and destruction run, and what the
// application keeps for all instances (the shared convolver spectra). The module's
// start-up (Sources/Module) implements it and registers it with CAudioWrapper::setAppHooks once the
// application has started, and takes it back when the application is finalized.
//
// Threads: registered, cleared and called on the host's main thread (instances are made and destroyed
// there).
#pragma once

#include "CErrorRecord.h"

namespace zek
{

class CFFTSpectraStore;

class CAudioWrapperAppHooks
{
public:
    virtual ~CAudioWrapperAppHooks() = default;

    // Run by each instance's constructor; an error is logged and the instance goes on.
    [[nodiscard]] virtual CErrorRecord* onInstanceCreated() noexcept = 0;
    // Run by each instance's destructor, after its teardown.
    virtual void onInstanceDestroyed() noexcept = 0;
    // The process's store of convolver spectra, which the instances share (the application owns it); null:
    // each instance's convolvers keep their own.
    virtual CFFTSpectraStore* spectraStore() noexcept { return nullptr; }
};

} // namespace zek
