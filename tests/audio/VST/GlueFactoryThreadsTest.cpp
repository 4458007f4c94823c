// The factory under hosts that scan and instantiate from worker threads: eight threads get, query and release
// it at once; each sees the one class, and the last release leaves no factory behind (the sanitizer builds
// check the references).
#include "AudioVST3Factory.h"
#include "Base/CPluginFactory.h"
#include "GlueTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;

TEST(GlueFactoryThreads, EightThreadsGetQueryAndReleaseTheOneFactory)
{
    GlueData data;
    std::atomic<int> missing{0};
    std::atomic<int> wrongCount{0};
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
                    IPluginFactory* factory = audioVST3PluginFactory();
                    if (!factory)
                    {
                        ++missing;
                        continue;
                    }
                    void* obj = nullptr;
                    if (factory->queryInterface(IPluginFactory3::iid, &obj) == kResultOk && obj)
                    {
                        auto* factory3 = static_cast<IPluginFactory3*>(obj);
                        if (factory3->countClasses() != 1)
                            ++wrongCount;
                        PClassInfo2 info{};
                        if (factory3->getClassInfo2(0, &info) != kResultOk)
                            ++wrongCount;
                        factory3->release();
                    }
                    else
                        ++missing;
                    if (factory->countClasses() != 1)
                        ++wrongCount;
                    factory->release();
                }
            });
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(wrongCount.load(), 0);
    EXPECT_EQ(gPluginFactory, nullptr);
}

} // namespace
} // namespace zek::test
