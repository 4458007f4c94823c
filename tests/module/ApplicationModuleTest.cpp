// The module's start-up and shut-down, seen from outside as a host sees it: a test module is loaded with
// dlopen (its constructor builds the globals and starts the application), looked into through a few
// exported functions, and unloaded with dlclose (its exit handlers undo everything). The module's log goes
// to a file of its own, named when it was built.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> readLines(const char* path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

int indexOf(const std::vector<std::string>& lines, const char* prefix)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (startsWith(lines[i], prefix))
            return static_cast<int>(i);
    return -1;
}

// A loaded test module and its exported functions.
class CTestModule
{
public:
    CTestModule(const char* path, const char* log) : m_path(path), m_log(log)
    {
        std::remove(log);
        m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
    ~CTestModule()
    {
        if (m_handle)
            dlclose(m_handle);
    }

    bool loaded() const { return m_handle != nullptr; }
    template<class F>
    F* fn(const char* name)
    {
        return reinterpret_cast<F*>(dlsym(m_handle, name));
    }
    std::vector<std::string> log() const { return readLines(m_log); }

    // Unloads the module; true when the image is gone afterwards.
    bool unload()
    {
        if (dlclose(m_handle) != 0)
            return false;
        m_handle = nullptr;
        void* again = dlopen(m_path, RTLD_NOW | RTLD_NOLOAD);
        if (again)
            dlclose(again);
        return again == nullptr;
    }

    std::string text(int (*get)(char*, int))
    {
        char buffer[512] = {};
        get(buffer, sizeof(buffer));
        return buffer;
    }

private:
    const char* m_path;
    const char* m_log;
    void* m_handle = nullptr;
};

using HasApplication = int();
using SharedState = int(int*);
using SharedAttr = int(const char*, const char*, char*, int);
using MakeRoots = int(int, uint32_t*, int32_t*, uint32_t*);
using RootFromMissingData = int(char*, int, int*);
using SecondSharedObject = int(char*, int);
using CountBench = void();
using ScaledCopy = int();

TEST(ApplicationModule, StartsAtLoadAndStopsInReverseAtUnload)
{
    CTestModule module(ZEK_APP_MODULE, ZEK_APP_MODULE_LOG);
    ASSERT_TRUE(module.loaded()) << dlerror();

    std::vector<std::string> lines = module.log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Initializing application...");
    const int loadLine = indexOf(lines, "loadXMLData \"SharedData.xml\" init time: ");
    ASSERT_GE(loadLine, 0);
    EXPECT_NE(lines[loadLine].find(" s @ "), std::string::npos) << lines[loadLine];
    EXPECT_EQ(indexOf(lines, "Finalizing application..."), -1);

    EXPECT_EQ(module.fn<HasApplication>("zekTestHasApplication")(), 1);
    int childCount = 0;
    EXPECT_EQ(module.fn<SharedState>("zekTestSharedState")(&childCount), 4); // loaded
    EXPECT_GT(childCount, 0);
    char appName[64] = {};
    ASSERT_GE(module.fn<SharedAttr>("zekTestSharedAttr")("project", "app-name", appName, sizeof(appName)), 0);
    EXPECT_STREQ(appName, "LMN-226");

    // Successive roots get environments 1, 2, 3 (then 4: an id is not reused after its root is gone); each
    // root has run its three phases and is object 0 of its environment, with an empty full name.
    uint32_t envIds[4] = {};
    int32_t objectIds[4] = {};
    uint32_t states[4] = {};
    auto makeRoots = module.fn<MakeRoots>("zekTestMakeRoots");
    ASSERT_EQ(makeRoots(3, envIds, objectIds, states), 3);
    ASSERT_EQ(makeRoots(1, envIds + 3, objectIds + 3, states + 3), 1);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(envIds[i], uint32_t(i + 1));
        EXPECT_EQ(objectIds[i], 0);
        EXPECT_EQ(states[i], 3u);
    }

    EXPECT_EQ(module.text(module.fn<SecondSharedObject>("zekTestSecondSharedObject")),
              "Shared object already exists.");
    EXPECT_EQ(module.fn<SharedState>("zekTestSharedState")(&childCount), 4);

    char missing[512] = {};
    int unchanged = 0;
    module.fn<RootFromMissingData>("zekTestRootFromMissingData")(missing, sizeof(missing), &unchanged);
    EXPECT_NE(std::string(missing), "");
    EXPECT_EQ(unchanged, 1);

    // Two bench counters with a call report at unload, after the application was finalized (the last
    // handler registered runs first) and from the last counter to the first.
    module.fn<CountBench>("zekTestCountBench")();
    // A scaled layer copy leaves a resampler work area in its pool; the exit handlers free it.
    EXPECT_EQ(module.fn<ScaledCopy>("zekTestScaledCopy")(), 1);
    ASSERT_TRUE(module.unload());
    lines = module.log();
    const int finalizing = indexOf(lines, "Finalizing application...");
    const int bench3 = indexOf(lines, "BENCH 3:");
    const int bench0 = indexOf(lines, "BENCH 0:");
    ASSERT_GE(finalizing, 0);
    EXPECT_GT(bench3, finalizing);
    EXPECT_GT(bench0, bench3);
    EXPECT_EQ(bench0, static_cast<int>(lines.size()) - 1);
}

TEST(ApplicationModule, StartsWithADamagedSharedDataSet)
{
    CTestModule module(ZEK_BROKEN_MODULE, ZEK_BROKEN_MODULE_LOG);
    ASSERT_TRUE(module.loaded()) << dlerror();
    std::vector<std::string> lines = module.log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Initializing application...");
    EXPECT_EQ(indexOf(lines, "loadXMLData"), -1);
    bool damaged = false;
    for (const std::string& line : lines)
        damaged = damaged || line.find("Damaged data set") != std::string::npos;
    EXPECT_TRUE(damaged);

    // The application exists; the shared object too, with nothing loaded into it.
    EXPECT_EQ(module.fn<HasApplication>("zekTestHasApplication")(), 1);
    int childCount = -1;
    EXPECT_EQ(module.fn<SharedState>("zekTestSharedState")(&childCount), 0);
    EXPECT_EQ(childCount, 0);
    uint32_t envId = 0;
    int32_t objectId = -1;
    uint32_t state = 0;
    EXPECT_EQ(module.fn<MakeRoots>("zekTestMakeRoots")(1, &envId, &objectId, &state), 1);
    EXPECT_EQ(envId, 1u);
    ASSERT_TRUE(module.unload());
    lines = module.log();
    EXPECT_EQ(lines.back(), "Finalizing application...");
}

} // namespace
