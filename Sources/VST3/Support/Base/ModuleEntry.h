// The functions a Linux VST3 host looks up in the module with dlsym. They have C linkage and default
// visibility; everything else in the module stays hidden.
//
// The module itself defines GetPluginFactory. ModuleEntry, ModuleExit, bundleEntry and bundleExit come
// from this layer's entry object library, linked into every module (zek_add_vst3_module).
#pragma once

#include "Base/IPluginFactory.h"

extern "C"
{
    SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

    // Called by the host once after dlopen (with the library handle) and once before dlclose. Nested calls
    // are counted; only the first entry and the last exit matter.
    SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
    SMTG_EXPORT_SYMBOL bool ModuleExit();

    // The macOS names of the same pair, kept for hosts that look for them.
    SMTG_EXPORT_SYMBOL bool bundleEntry(void* bundleRef);
    SMTG_EXPORT_SYMBOL bool bundleExit();
}

namespace Steinberg
{
// The handle passed to the first ModuleEntry, null outside an entry/exit pair.
void* getModuleHandle();
} // namespace Steinberg
