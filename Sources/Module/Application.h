// The module's start-up and shut-down. The module has no main function: the module's load-time constructors
// (ModuleInit.cpp) build every module-wide object in a fixed order and start the application; exit handlers
// registered along the way undo it in reverse order when the module is unloaded.
#pragma once

#include "CErrorRecord.h"

#include <cstdint>

namespace zek
{

class CApplication;
struct CEmbeddedResourceEntry;

// The registration of a module's own creators (the tables of the libraries it links): Sources/Product's
// registerProductCreators, a test module's tables.
using ModuleCreatorsFunction = void (*)() noexcept;

// What a module hands its start-up: its embedded-resource table and its creators. startApplication registers
// both before the application loads the shared data set that the table holds and whose tags the creators
// name. A null member is none: without a table no resource is found, without creators only the object model's
// tables are registered.
struct CModuleContents
{
    const CEmbeddedResourceEntry* resources = nullptr;
    ModuleCreatorsFunction registerCreators = nullptr;
};

// Sets what the next startApplication registers. A module's entry source sets it at load through a static
// CModuleRegistration, before the module's start-up runs; a program sets it before startApplication.
void setModuleContents(const CModuleContents& contents) noexcept;

// A namespace-scope object of a module's entry source whose construction hands the module's contents to the
// start-up. Every module that links the start-up (zek_link_module_init) makes one.
class CModuleRegistration
{
public:
    explicit CModuleRegistration(const CModuleContents& contents) noexcept { setModuleContents(contents); }
};

// The first globals (start clock, seed sequence, console lock, memory pools), built before any other static
// initialiser of the module so that their exit handlers run after every other static destructor.
void initModuleMemory() noexcept;
// Builds the other module globals, starts the application (a start-up error is logged and freed) and
// registers finalizeApplicationAtExit last, so that it runs first at unload. Run once, on the loading thread.
void initModuleGlobals() noexcept;
// Probes the processor for the FFT, finds the module's bundle, makes the application object and runs its
// init. On error the application object is finalized and left null.
[[nodiscard]] CErrorRecord* startApplication() noexcept;
// The last-registered exit handler: finalizes the application object when there is one.
void finalizeApplicationAtExit() noexcept;

// The plug-in instance hooks of the audio wrapper's constructor and destructor (main thread). They count the
// instances; when the last one is gone, what the instances kept for each other goes back (the FFT set-ups on
// their pool's free lists, the shared convolver spectra nobody uses).
[[nodiscard]] CErrorRecord* onPluginInstanceCreated() noexcept;
void onPluginInstanceDestroyed() noexcept;

// The application object, or null when the framework did not start (or has been finalized).
CApplication* theApplication() noexcept;

} // namespace zek
