// The program-wide set-up of the registry tests: settings stores in a private temporary folder (state names
// and enumerated registries read stored preset lists, a master registry its stored default preset), the
// embedded resources, the compiled data set, and the creators of the engine's audio environment and of the
// undo stand-in. One gtest environment per program; the suites ask it whether the set-up went well.
#pragma once

#include "AudioEnvFixture.h"
#include "CAppData.h"
#include "CEmbeddedResources.h"
#include "FakeParamUndo.h"
#include "PresetsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{

class RegistryTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder() = std::filesystem::temp_directory_path() /
                   std::filesystem::path("presets-registry-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder());
        setenv("XDG_CONFIG_HOME", folder().c_str(), 1);
        if (!registerEmbeddedResources(zekEmbeddedResources))
            error() = "embedded resources not registered";
        initAppDataStores();
        if (error().empty())
            error() = loadParamsTestTree();
        if (error().empty())
            error() = firstLine(registerAudioEnvCreator()) + firstLine(FakeParamUndo::registerCreator());
    }
    void TearDown() override
    {
        clearScratch();
        shutdownAppDataStores();
        freeResourceMapNodes();
        std::filesystem::remove_all(folder());
    }

    // "" when the set-up went well.
    static std::string& error()
    {
        static std::string text;
        return text;
    }
    static std::filesystem::path& folder()
    {
        static std::filesystem::path path;
        return path;
    }
};

} // namespace zek::test
