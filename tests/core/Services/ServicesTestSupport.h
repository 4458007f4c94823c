// Fixtures of the object-services tests: the object fixture plus the service creators, our own main loop
// attached to the test thread, the process-wide services, and a private settings folder.
#pragma once

#include "CMainLoop.h"
#include "CPollMainLoop.h"
#include "ObjectServices.h"
#include "ObjectTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zek::test
{

inline void registerServiceCreators()
{
    registerTestCreators();
    static std::once_flag once;
    std::call_once(once, [] { freeError(registerObjectServiceCreators()); });
}

// A fresh folder under the system's temporary folder (the test's own, TMPDIR), removed with everything in it.
// Root's cases hand the folder to other accounts: where another account cannot reach the test's folder (a
// clone in root's own home), the folder is made in /tmp instead, and removed from there just the same.
class CTempFolder
{
public:
    CTempFolder()
    {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (geteuid() == 0 && !othersMayReach(base))
            base = "/tmp";
        std::string pattern = (base / "zek-services-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path = made ? std::string(made) : std::string();
    }
    ~CTempFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    // Every folder on the way searchable by any account.
    static bool othersMayReach(const std::filesystem::path& folder)
    {
        std::error_code ec;
        for (std::filesystem::path at = std::filesystem::canonical(folder, ec); !ec; at = at.parent_path())
        {
            struct stat st
            {
            };
            if (stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
                return false;
            if (at == at.root_path())
                return true;
        }
        return false;
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    std::string path;
};

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Points the user's settings folder (XDG_CONFIG_HOME) at a private folder for the fixture's lifetime.
class CSettingsHome
{
public:
    CSettingsHome()
    {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld = old != nullptr;
        if (old)
            oldValue = old;
        config = temp.path + "/config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    ~CSettingsHome()
    {
        if (hadOld)
            setenv("XDG_CONFIG_HOME", oldValue.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    CTempFolder temp;
    std::string config;

private:
    bool hadOld = false;
    std::string oldValue;
};

class ServicesFixture : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        registerServiceCreators();
        ASSERT_EQ(errText(loop.init()), "");
        loop.attach();
        initObjectServices();
    }
    void TearDown() override
    {
        ObjectFixture::TearDown();
        shutdownObjectServices();
        loop.detach();
        CMainLoop::shutdown();
    }

    // Runs the loop until done() holds or about ms milliseconds have passed; done()'s last answer.
    bool runUntil(const std::function<bool()>& done, int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            loop.runOnce(10);
        }
        return true;
    }
    // Runs whatever is queued now (and what that queues) without waiting for timers.
    void drainPosts()
    {
        for (int i = 0; i < 100 && CMainLoop::pendingPostCount() > 0; ++i)
            loop.runOnce(0);
    }

    CSettingsHome home;
    CPollMainLoop loop;
};

} // namespace zek::test
