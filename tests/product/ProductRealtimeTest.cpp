// The product's process call under the real-time counter: after the first call, thousands of calls in 32
// and 64 bits, of changing lengths, with automation on every exported parameter (the bypass and the switches
// included, so that the graph re-sequences all the time), make no system allocation, free, mutex lock, write
// or pool call: activation sized the pools for the cross-fades that start throughout the counted calls.
#include "AutomatedProcessCalls.h"
#include "HostObjects.h"
#include "ProductHost.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kMaxFrames = 1024;

std::vector<ParamID> exportedIds(IEditController* controller)
{
    std::vector<ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk &&
            !(info.flags & ParameterInfo::kIsProgramChange))
            ids.push_back(info.id);
    }
    return ids;
}

// Runs one call, then counts the plug-in's side of `calls` process calls in one sample size.
RealtimeCounts countProcessCalls(ProductHost& host, bool is64, int calls)
{
    IAudioProcessor* processor = host.plugin->processor();
    ProcessSetup setup{kRealtime, is64 ? kSample64 : kSample32, kMaxFrames, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(host.plugin->setActive(true), kResultOk);
    EXPECT_EQ(processor->setProcessing(true), kResultOk);

    // Host-side objects are made up front: only the plug-in's side is counted.
    const std::vector<ParamID> ids = exportedIds(host.controller());
    EXPECT_EQ(ids.size(), 15u);
    zek::test::vst3::AutomatedProcessCalls automated(
        {.ids = ids, .pointsPerParam = 8, .seed = is64 ? 11u : 7u, .maxFrames = kMaxFrames, .is64 = is64});
    const CountedCalls run =
        countAfterWarmUp(1, calls, [&](int k) { return automated.process(*processor, k) == kResultOk; });
    EXPECT_TRUE(run.allCallsOk);
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(host.plugin->setActive(false), kResultOk);
    return run.counts;
}

TEST(ProductRealtime, ProcessCallsStayOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    ProductHost host;
    ASSERT_TRUE(host.ready());
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    for (const bool is64 : {false, true})
    {
        const RealtimeCounts counts = countProcessCalls(host, is64, 6000);
        EXPECT_EQ(counts.allocs, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.frees, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.mutexLocks, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.writes, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.poolCalls, 0u) << (is64 ? "64" : "32");
    }
}

} // namespace
} // namespace zek::test
