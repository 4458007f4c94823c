// The published factory from many threads at once, as hosts scan and instantiate from workers: eight threads
// acquire, query and release it; each sees the factory with its class, and the last release withdraws it.
// Run under ThreadSanitizer as well (label tsan).
#include "Base/CPluginFactory.h"
#include "Base/UString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using namespace Steinberg;

std::atomic<int> g_made{0};

FUnknown* createNothing(void*)
{
    return nullptr;
}

CPluginFactory* makeFactory()
{
    ++g_made;
    PFactoryInfo info{};
    strncpy8(info.vendor, "Zekoran", sizeof info.vendor);
    auto* factory = new CPluginFactory(info);
    PClassInfo2 cls{};
    cls.cid[0] = 1;
    strncpy8(cls.name, "Threads", sizeof cls.name);
    factory->registerClass(&cls, &createNothing);
    return factory;
}

TEST(FactoryThreads, EightThreadsAcquireQueryAndReleaseTheOneFactory)
{
    std::atomic<int> missing{0};
    std::atomic<int> wrong{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 1000; ++i)
                {
                    IPluginFactory* factory = CPluginFactory::acquire(&makeFactory);
                    if (!factory)
                    {
                        ++missing;
                        continue;
                    }
                    void* obj = nullptr;
                    if (factory->queryInterface(IPluginFactory2::iid, &obj) == kResultOk && obj)
                    {
                        auto* factory2 = static_cast<IPluginFactory2*>(obj);
                        PClassInfo2 cls{};
                        if (factory2->countClasses() != 1 || factory2->getClassInfo2(0, &cls) != kResultOk)
                            ++wrong;
                        factory2->release();
                    }
                    else
                        ++missing;
                    factory->release();
                }
            });
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(g_made.load(), 1);
    EXPECT_EQ(gPluginFactory, nullptr);

    // While one reference is held, every caller gets that factory and no other is made.
    IPluginFactory* held = CPluginFactory::acquire(&makeFactory);
    const int made = g_made.load();
    IPluginFactory* again = CPluginFactory::acquire(&makeFactory);
    EXPECT_EQ(again, held);
    EXPECT_EQ(g_made.load(), made);
    EXPECT_EQ(again->release(), 1u);
    EXPECT_EQ(held->release(), 0u);
    EXPECT_EQ(gPluginFactory, nullptr);
}

} // namespace
