// The module's class factory: one published class, an audio effect whose instances are CAudioWrapperVST3,
// described by the "project" object of the shared tree. A module's GetPluginFactory returns
// audioVST3PluginFactory() once the shared tree holds that object.
// Threads: any host thread: GetPluginFactory and the factory's calls come as the host makes them; the factory
// is made once, under the publication lock of CPluginFactory::acquire.
#pragma once

#include "Base/IPluginFactory.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

// The factory with one reference for the caller, or null when "project" is missing or its "plugin-uuid" is
// not a dashed UUID (nothing is kept then, so a later call tries again). While a factory lives, the same one
// is returned with one more reference. The factory and class records are built once per process.
Steinberg::IPluginFactory* audioVST3PluginFactory() noexcept;

// A 36-character dashed UUID into the 16 class-id bytes in text order (the dash positions are not looked
// at); false for a short text or a non-hexadecimal digit.
bool audioVST3ParseClassId(const CString& text, uint8_t (&bytes)[16]) noexcept;

} // namespace zek
