// The settings stores of a test program's run, in a scratch folder of its own: <temp>/<name>-<pid>, which
// XDG_CONFIG_HOME names while the program runs.
//
// Life cycle: registered once per program (::testing::AddGlobalTestEnvironment); SetUp opens the stores
// before the first test, TearDown closes them, frees the embedded resources' map and removes the folder after
// the last. Threads: the test's main thread. Failure: none reported; a folder that cannot be made leaves the
// stores without files.
#pragma once

#include "CAppData.h"
#include "CEmbeddedResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace zek::test
{

class CSettingsStoresEnvironment : public ::testing::Environment
{
public:
    explicit CSettingsStoresEnvironment(std::string name) : m_name(std::move(name)) {}
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / (m_name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        initAppDataStores();
    }
    void TearDown() override
    {
        shutdownAppDataStores();
        freeResourceMapNodes();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;

private:
    std::string m_name;
};

} // namespace zek::test
