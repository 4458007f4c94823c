// The interface base's parameter notifications may be built and queued on the audio thread: after the
// queues have carried their backlog once, a value-set message costs no system allocation, mutex or write.
#include "InterfaceTestSupport.h"
#include "RealtimeCounter.h"

#include "CMemPool.h"

#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

class InterfaceRealtime : public InterfaceFixture
{
};

TEST_F(InterfaceRealtime, ParamNotificationsMakeNoSystemCallsAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    CTranscriptClient* a = addInterfaceClient("a");
    CTranscriptParamListener la;
    la.client = a;
    la.id = a->listenParam(CString("proc.none"), &la);
    tickAll();
    a->take();
    // 100 values: the message needs a pooled block of its own and still fits the writer's inline kilobyte.
    const CAudioParamChange values = change(1, 0, std::vector<double>(100, 0.5));
    constexpr int kBurst = 300;
    RealtimeCounts counts;
    for (int round = 0; round < 3; ++round)
    {
        std::thread(
            [&]
            {
                AudioThreadScope audio;
                zek::test::resetRealtimeCounts();
                for (int n = 0; n < kBurst; ++n)
                {
                    realBase->sendParamUpdate(la.id, values);
                    realBase->sendParamInfo(la.id, nullptr, &values);
                }
                counts = zek::test::realtimeCounts();
            })
            .join();
        tickAll();
        EXPECT_EQ(a->take().size(), size_t(2 * kBurst));
        poolFlushThreadCache();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_GT(counts.poolCalls, 0u);
}

} // namespace
