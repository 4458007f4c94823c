// The module's start-up registers the product's creator tables before the shared data set loads: loaded as a
// host loads it, the module's shared tree holds real definitions, converters and generators, and the log
// names no tag of those tables as made without its creator. Loading and unloading it again and again leaves
// nothing behind (the sanitizer build checks the leaks at exit).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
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

class ProductModule
{
public:
    ProductModule()
    {
        std::remove(ZEK_PRODUCT_MODULE_LOG);
        m_handle = dlopen(ZEK_PRODUCT_MODULE, RTLD_NOW | RTLD_LOCAL);
    }
    ~ProductModule()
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

private:
    void* m_handle = nullptr;
};

using SharedState = int();
using KindOf = int(const char*);

TEST(ProductModuleTest, StartUpRegistersTheProductCreatorsBeforeTheSharedDataLoads)
{
    ProductModule module;
    ASSERT_TRUE(module.loaded()) << dlerror();
    EXPECT_EQ(module.fn<SharedState>("zekTestSharedState")(), 4); // loaded, every phase run

    auto kindOf = module.fn<KindOf>("zekTestKindOf");
    ASSERT_NE(kindOf, nullptr);
    EXPECT_EQ(kindOf("audio.modMain.modLMN226.delay"), 1);
    EXPECT_EQ(kindOf("audio.modMain.modLMN226.modOutGain.gain"), 1);
    EXPECT_EQ(kindOf("audio.paramcvt.time-exact"), 2);
    EXPECT_EQ(kindOf("audio.flt.firhilb"), 3);
    EXPECT_EQ(kindOf("project"), 0);

    // A tag without its creator is made as a plain object with a log line naming it; the registered tables'
    // tags must never appear there.
    for (const std::string& line : readLines(ZEK_PRODUCT_MODULE_LOG))
    {
        if (line.rfind("Creating CObject", 0) != 0)
            continue;
        for (const char* registered : {"'audio:param'", "'audio:param-", "'audio:cvt-", "'audio:fltgen-",
                                       "'audio:ext-param", "'other:param-interface"})
            EXPECT_EQ(line.find(registered), std::string::npos) << line;
    }
}

TEST(ProductModuleTest, LoadingAndUnloadingRepeatedlyStartsCleanEachTime)
{
    for (int i = 0; i < 100; ++i)
    {
        ProductModule module;
        ASSERT_TRUE(module.loaded()) << dlerror();
        ASSERT_EQ(module.fn<SharedState>("zekTestSharedState")(), 4) << "load " << i;
        ASSERT_EQ(module.fn<KindOf>("zekTestKindOf")("audio.modMain.bypass-enable"), 1) << "load " << i;
    }
}

} // namespace
