#include "Application.h"

#include "CAppData.h"
#include "CApplication.h"
#include "CAudioVizSlotManager.h"
#include "CAudioWrapper.h"
#include "CBenchCounter.h"
#include "CBuildInfo.h"
#include "CClassInfo.h"
#include "CConsole.h"
#include "CConsoleQueue.h"
#include "CDynList.h"
#include "CEmbeddedResources.h"
#include "CFFTSpecPool.h"
#include "CFFTSpectraStore.h"
#include "CImageLayer.h"
#include "CMainLoop.h"
#include "CMemPool.h"
#include "CModuleClock.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CSeedSequence.h"
#include "CSystem.h"
#include "CThread.h"
#include "CUpdateNotifier.h"
#include "CWorkerThreadPool.h"
#include "FftCpu.h"
#include "ObjectServices.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace zek
{

namespace
{

int32_t g_cpuCount = 1;
CApplication* g_application = nullptr;
// Constant-initialised: set by a module's static registration before any start-up code runs.
constinit CModuleContents g_moduleContents;

// The convolver spectra the instances share: constant-initialised and empty (nothing is made at load); its
// entries come and go with the instances that use them, and what nobody uses goes at unload.
constinit CFFTSpectraStore g_spectraStore;
// The plug-in instances alive (made and destroyed on the host's main thread).
std::atomic<int32_t> g_instanceCount{0};

// The plug-in wrapper's view of the running application: registered while g_application exists.
class CModuleWrapperHooks : public CAudioWrapperAppHooks
{
public:
    CErrorRecord* onInstanceCreated() noexcept override { return onPluginInstanceCreated(); }
    void onInstanceDestroyed() noexcept override { onPluginInstanceDestroyed(); }
    CFFTSpectraStore* spectraStore() noexcept override { return &g_spectraStore; }
};
CModuleWrapperHooks g_wrapperHooks;

// --- exit handlers, one per global, registered right after the global is built

void exitSeedSequence()
{
    destroySeedSequence(g_seedSequence);
}

void exitConsole()
{
    // What the audio threads printed since the last tick reaches the log (no editor is left to show it).
    audioConsoleQueue().drain();
    shutdownConsole();
}

// After everything that returns blocks to the pools: only the console and the seed block follow.
void exitMemoryPools()
{
    poolDestroy();
}

void exitBenchCounters()
{
    reportBenchCounters();
}

void exitErrorRecords()
{
    shutdownErrorRecords();
}

void exitBuildInfo()
{
    shutdownBuildInfo();
}

void exitBundlePath()
{
    CString path(static_cast<CString&&>(CSystem::bundlePath)); // takes the text blocks and frees them
    CString folder(static_cast<CString&&>(CSystem::moduleFolder));
}

void exitThreadNames()
{
    CThread::shutdownNames();
}

void exitWorkerPool()
{
    CWorkerThreadPool::freeIdleThreads();
}

// Posts still waiting are dropped unrun and the timer table forgotten, after the shared tree (whose timer
// objects remove their own timers) and before the pools.
void exitMainLoop()
{
    CMainLoop::shutdown();
}

void exitUpdateNotifiers()
{
    shutdownUpdateNotifiers();
}

void exitResourceMap()
{
    freeResourceMapNodes();
}

// The settings stores, the main-loop poster of bridged events and the bridges' registry: after every tree
// is released, before the pools.
void exitObjectServices()
{
    shutdownObjectServices();
}

void exitSharedObject()
{
    if (CObject* shared = CObject::sharedObject())
    {
        shared->release();
        CObject::setSharedObject(nullptr);
    }
}

void exitCreatorRegistry()
{
    creators::freeAll();
}

// Only what nobody uses: a host may end the process with instances alive, whose stages let their entries go
// after this.
void exitSpectraStore()
{
    g_spectraStore.collect();
}

void onExit(void (*handler)()) noexcept
{
    // In a shared object atexit registers with the object itself: the handler runs when it is unloaded.
    std::atexit(handler);
}

// The first globals: start clock, seed sequence, console lock and memory pools. They depend on nothing
// that is initialised at run time, so they are built before every other static initialiser of the module,
// and their exit handlers, registered first, run last: every other static destructor of the module has
// returned its blocks when the pools go.
void buildMemoryGlobals() noexcept
{
    initModuleClock();
    initSeedSequence(g_seedSequence);
    onExit(exitSeedSequence);
    initConsole();
    onExit(exitConsole);
    poolInit();
    onExit(exitMemoryPools);
}

// The other globals in their fixed order. A global that other code keeps in a function-local static is
// reached here once, so that it is built (and its destructor registered) in its place in the order.
void buildGlobals() noexcept
{
    initBenchCounters();
    onExit(exitBenchCounters);
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    g_cpuCount = cpus > 0 ? static_cast<int32_t>(cpus) : 1;
    // The shared empty string is constant; the error records' out-of-memory line goes with it.
    initErrorRecords();
    onExit(exitErrorRecords);
    // The build-information map and the author name.
    initBuildInfo();
    onExit(exitBuildInfo);
    // The editor lists' two item texts of fixed meaning (the separator and the not-available prefix).
    CDynList::initSharedTexts();
    onExit(exitBundlePath);
    onExit(exitThreadNames);
    onExit(exitWorkerPool);
    // The main loop's post queue and timer table are constant; emptied at unload.
    onExit(exitMainLoop);
    // The listener mutexes are constant; their maps are emptied at unload.
    onExit(exitUpdateNotifiers);
    onExit(exitResourceMap);
    // The three settings stores (with the poster that delivers bridged events on the main thread).
    initObjectServices();
    onExit(exitObjectServices);
    onExit(exitSharedObject);
    // Default class info and creator map: built here, destroyed after the shared tree is released.
    creators::defaultClassInfo();
    // The environment map, counter and lock.
    CObjectEnv::mapLock();
    // The class-info records, the creator map and the default record's maps, freed before the shared tree
    // is released; the shared tree runs no handler on its way out.
    onExit(exitCreatorRegistry);
    // The visualisation export slots: their pointer and creation lock are constant; the table, made by the
    // first instance that exports, goes after the application and before the pools (registered last here,
    // so it runs first of these).
    onExit(exitVizSlotManager);
    // The resampler work areas that the image layers' scaled copies keep between calls: the pool's lock and
    // list are constant; the idle areas go at unload, before the pools.
    onExit(freeIdleImageResamplers);
    // The shared convolver spectra that instances left (none once every instance is gone), after the
    // application.
    onExit(exitSpectraStore);
}

} // namespace

void initModuleMemory() noexcept
{
    buildMemoryGlobals();
}

void initModuleGlobals() noexcept
{
    buildGlobals();
    if (CErrorRecord* err = startApplication())
        CSystem::handleError(err);
    onExit(finalizeApplicationAtExit);
}

[[nodiscard]] CErrorRecord* startApplication() noexcept
{
    // The FFT's processor probe; a processor of another vendor is only a warning.
    cpuInitDispatchLevel();
    CSystem::initBundlePath();
    void* block = poolAlloc(sizeof(CApplication));
    if (!block)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_Application_startApplication_NoMemory Out of memory creating the "
                         "application.");
    g_application = new (block) CApplication();
    // The module's own creators, before the application registers the object model's and loads the shared
    // data set that names their tags.
    if (g_moduleContents.registerCreators)
        g_moduleContents.registerCreators();
    if (CErrorRecord* err = g_application->init(g_moduleContents.resources))
    {
        g_application->finalize();
        g_application = nullptr;
        return err;
    }
    CAudioWrapper::setAppHooks(&g_wrapperHooks);
    return nullptr;
}

void setModuleContents(const CModuleContents& contents) noexcept
{
    g_moduleContents = contents;
}

void finalizeApplicationAtExit() noexcept
{
    // The settings stores' kept edits end first, while everything they may reach still exists (a host may
    // quit with an editor open); they tell no window, their views are let go before.
    CAppData::finishKeptEdits();
    if (g_application)
    {
        CAudioWrapper::setAppHooks(nullptr);
        g_application->finalize();
        g_application = nullptr;
    }
}

[[nodiscard]] CErrorRecord* onPluginInstanceCreated() noexcept
{
    g_instanceCount.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

void onPluginInstanceDestroyed() noexcept
{
    if (g_instanceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last instance is gone: what the instances kept for each other goes back to the system allocator.
    // The FFT set-ups on the pool's free lists (a stage takes one only while it lives) and the shared spectra
    // nobody uses. The allocator is not asked to return its free memory to the system (malloc_trim): a host
    // that reads memory it freed itself while it shuts down (Ardour 7.3 does, tearing down a Lua session)
    // would then fault where it reads stale values today.
    freeFftSpecPool();
    g_spectraStore.collect();
}

CApplication* theApplication() noexcept
{
    return g_application;
}

} // namespace zek
