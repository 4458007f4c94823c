// A shared object that the system test copies into a bundle layout and loads: it reports where
// CSystem::initBundlePath finds it.
#include "CSystem.h"

extern "C" __attribute__((visibility("default"))) const char* zekProbeBundlePath()
{
    zek::CSystem::initBundlePath();
    return zek::CSystem::bundlePath.narrowText();
}

extern "C" __attribute__((visibility("default"))) const char* zekProbeModuleFolder()
{
    return zek::CSystem::moduleFolder.narrowText();
}

extern "C" __attribute__((visibility("default"))) void zekProbeShutdown()
{
    zek::CSystem::shutdownPaths();
}
