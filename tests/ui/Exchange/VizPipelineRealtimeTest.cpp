// The visualisation pipeline's audio-thread side under the real-time counter: block starts that switch a
// source's enable parameter on and off as a user interface listens and stops listening, meter records, and
// the processing stop and start (flush, "stop-viz", "clear-client", "start-viz") made on the audio thread.
// After warm-up none of it allocates from the system, locks a mutex or writes.
#include "RealtimeCounter.h"
#include "VizPipelineTestSupport.h"

#include "CMemPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

constexpr int kWarmUpRounds = 10;
constexpr int kRounds = 60;
constexpr int kBlocksPerRound = 8;

class VizPipelineRealtime : public VizPipelineFixture
{
};

TEST_F(VizPipelineRealtime, ListenTransitionsAndStopStartOnTheAudioThreadMakeNoSystemCalls)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    VizInstance& a = addInstance("A");
    CVizSource* meter = a.viz()->getVizSource(CString("meter"));
    RecordingVizListener listener;
    std::atomic<int> started{0}, finished{0};
    RealtimeCounts counts;
    std::thread audio(
        [&]
        {
            AudioThreadScope scope;
            for (int round = 1; round <= kWarmUpRounds + kRounds; ++round)
            {
                while (started.load(std::memory_order_acquire) < round)
                    std::this_thread::yield();
                if (round == kWarmUpRounds + 1)
                    zek::test::resetRealtimeCounts();
                for (int k = 0; k < kBlocksPerRound; ++k)
                {
                    a.block();
                    a.post(meter, k, 0.0);
                }
                if (round % 5 == 0)
                {
                    a.base->sendStopViz(-1);
                    a.viz()->flushVizData();
                    a.base->sendClearClient();
                    a.base->sendStartViz(-1);
                }
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
            counts = zek::test::realtimeCounts();
        });
    int enabledRounds = 0;
    for (int round = 1; round <= kWarmUpRounds + kRounds; ++round)
    {
        const bool listening = round % 2 == 1;
        if (listening)
            a.exchange->addListener(&listener, CString("meter"), -1, -1, -1);
        else
            a.exchange->removeListener(&listener, CString("meter"));
        started.store(round, std::memory_order_release);
        while (finished.load(std::memory_order_acquire) < round)
            std::this_thread::yield();
        // The audio thread's switches reach the main side through the parameter collector's replay.
        a.params->replayAudioChanges();
        EXPECT_EQ(a.enableValue("meter"), listening ? 1.0 : 0.0) << round;
        enabledRounds += listening ? 1 : 0;
        a.tick();
        poolFlushThreadCache();
    }
    audio.join();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_GT(counts.poolCalls, 0u);
    EXPECT_FALSE(listener.got.empty());
    EXPECT_GT(listener.resets, 0);
    EXPECT_GT(enabledRounds, 0);
}

} // namespace
