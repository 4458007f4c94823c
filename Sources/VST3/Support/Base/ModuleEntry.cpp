/*
 * Counts module entries and exits, and keeps the library handle from the first entry to the last
 * exit.
 */
#include "Base/ModuleEntry.h"

#include <atomic>

namespace
{
std::atomic<int> entryCount{0};
std::atomic<void*> moduleHandle{nullptr};
} // namespace

extern "C"
{

    bool ModuleEntry(void* sharedLibraryHandle)
    {
        // fetch_add returns the old count, so 0 marks the first entry; handles of nested entries
        // are ignored.
        if (entryCount.fetch_add(1) == 0)
        {
            moduleHandle.store(sharedLibraryHandle);
        }
        return true;
    }

    bool ModuleExit()
    {
        int count = entryCount.load();
        // An exit without a matching entry is ignored rather than driving the count negative.
        while (count > 0 && !entryCount.compare_exchange_weak(count, count - 1))
        {
        }
        // count still holds the value before the decrement, so 1 means the last exit.
        if (count == 1)
        {
            moduleHandle.store(nullptr);
        }
        return count > 0;
    }

    bool bundleEntry(void*)
    {
        return true;
    }

    bool bundleExit()
    {
        return true;
    }
}

namespace Steinberg
{
void* getModuleHandle()
{
    return moduleHandle.load();
}
} // namespace Steinberg
