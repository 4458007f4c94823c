// Messages to the user interfaces are also sent from the audio thread (channel counts, processing start and
// stop): once the queues have carried their working backlog, a send makes no system allocation, takes no
// mutex and writes nothing, whether it is queued, copied to every client or dropped at a full queue.
#include "ExchangeTestSupport.h"
#include "HeldLock.h"
#include "RealtimeCounter.h"

#include "CMemPool.h"
#include "CParamInterfaceMessageWriter.h"

#include <thread>
#include <vector>

using namespace zek;
using namespace zek::test;
using zek::test::AudioThreadScope;
using zek::test::RealtimeCounts;

namespace
{

class RealtimeSends : public ExchangeFixture
{
protected:
    // Runs the sends on a thread marked as an audio thread, and real-time for the pools as the host's audio
    // calls mark theirs (the reserves set aside for it are its own); the counts of that run.
    template<class Sends>
    RealtimeCounts onAudioThread(Sends sends)
    {
        RealtimeCounts counts;
        std::thread(
            [&]
            {
                AudioThreadScope audio;
                CPoolRealtimeScope realtime;
                zek::test::resetRealtimeCounts();
                sends();
                counts = zek::test::realtimeCounts();
            })
            .join();
        return counts;
    }
    // Delivers everything and hands the freed blocks of this thread back to the shared pool lists, where
    // the audio thread finds them (a long-running editor's cache overflows into them the same way).
    size_t deliver(TestClient& c)
    {
        freeError(c.timer()->tick());
        size_t n = c.probe->take().size();
        poolFlushThreadCache();
        return n;
    }
};

void expectNoSystemCalls(const RealtimeCounts& counts)
{
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
}

} // namespace

// First in this file, on pool lists no earlier send has filled: a backlog as long as a client's reservation,
// sent from the audio thread while the editor takes nothing, finds its records free in the pool.
TEST_F(RealtimeSends, ABacklogWithinTheReservationMakesNoSystemCallsWithoutWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    TestClient a = addClient("a");
    constexpr int kBacklog = int(CParamInterfaceBaseConnectorUni::kReservedRecordsPerClient);
    const RealtimeCounts counts = onAudioThread(
        [&]
        {
            for (int n = 0; n < kBacklog; ++n)
                sendNote(0, n);
        });
    expectNoSystemCalls(counts);
    EXPECT_EQ(deliver(a), size_t(kBacklog));
}

TEST_F(RealtimeSends, QueuedAndBroadcastSendsMakeNoSystemCallsAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    TestClient a = addClient("a");
    TestClient b = addClient("b");
    // Long enough that the packet needs a block of its own, and a backlog that spans queue segments.
    const std::string longText(300, 'l');
    constexpr int kBurst = 600;
    auto burst = [&]
    {
        for (int n = 0; n < kBurst; ++n)
        {
            sendNote(0, n);
            sendNote(kAllClients, n, longText.c_str());
            sendNote(1, n);
        }
    };
    RealtimeCounts counts;
    for (int round = 0; round < 3; ++round)
    {
        counts = onAudioThread(burst);
        EXPECT_EQ(deliver(a), size_t(2 * kBurst));
        EXPECT_EQ(deliver(b), size_t(2 * kBurst));
    }
    expectNoSystemCalls(counts);
    // The pooled allocator is used, and seen: the check is not counting nothing.
    EXPECT_GT(counts.poolCalls, 0u);
}

TEST_F(RealtimeSends, SendsDroppedAtAFullQueueMakeNoSystemCalls)
{
    TestClient a = addClient("a");
    constexpr int kMax = CParamInterfacePacketQueue::kMaxPackets;
    RealtimeCounts fill = onAudioThread(
        [&]
        {
            for (int n = 0; n < kMax; ++n)
                sendNote(0, n);
        });
    (void)fill;
    RealtimeCounts counts = onAudioThread(
        [&]
        {
            for (int n = 0; n < 100; ++n)
            {
                sendNote(0, n);
                sendNote(kAllClients, n);
            }
        });
    expectNoSystemCalls(counts);
    EXPECT_EQ(baseConnector->queuedCount(0), kMax);
    EXPECT_EQ(deliver(a), size_t(kMax));
    int logged = 0;
    for (const std::string& line : logLines())
        logged += line.find("200 messages to client 0 were dropped") != std::string::npos;
    EXPECT_EQ(logged, 1);
}

TEST_F(RealtimeSends, LongMessagesMakeNoSystemCallsAfterWarmUp)
{
    TestClient a = addClient("a");
    TestClient b = addClient("b");
    // Texts held by the sender beforehand, up to the longest stream string that a reader accepts; a
    // message with two of those is the largest kind sent here.
    std::vector<CString> texts;
    for (size_t len : {2000u, 5000u, 20000u, 0xF000u - 1})
        texts.emplace_back(std::string(len, 'l').c_str());
    auto burst = [&]
    {
        for (int n = 0; n < 8; ++n)
            for (const CString& text : texts)
            {
                CParamInterfaceMessageWriter w;
                w.begin("note");
                w.writeInt(n);
                w.writeText(text);
                if (n % 2)
                    w.writeText(text);
                CParamInterfacePacket packet;
                ASSERT_TRUE(w.detach(packet));
                baseConnector->sendToClient(n % 3 == 0 ? kAllClients : 0, packet);
            }
    };
    RealtimeCounts counts;
    std::vector<std::string> lines;
    for (int round = 0; round < 3; ++round)
    {
        counts = onAudioThread(burst);
        freeError(a.timer()->tick());
        lines = a.probe->take();
        poolFlushThreadCache();
        EXPECT_EQ(deliver(b), size_t(3 * texts.size()));
    }
    expectNoSystemCalls(counts);
    // The padding after a large message's arguments is not part of it.
    ASSERT_EQ(lines.size(), 8 * texts.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const size_t len = size_t(texts[i % texts.size()].length());
        EXPECT_EQ(lines[i].size(), std::string("note 0 ").size() + len) << i;
    }
}

// The audio thread's sends while the records' pool is dry and another thread holds its refill: they never
// wait or refill; the records kept aside for them carry some, then a send is refused whole (nothing queued)
// and goes later, once the pool has free blocks again.
TEST_F(RealtimeSends, TrySendsNeverRefillADryPoolAndGoLater)
{
    TestClient a = addClient("a");
    CMemPool& pool = g_memPools[poolClassOf(sizeof(CParamInterfacePacket))];
    std::vector<void*> drained;
    while (void* block = pool.tryAlloc())
        drained.push_back(block);
    auto trySend = [&](int32_t client, int32_t n)
    {
        CParamInterfacePacket p = CPacketBuilder("note").i(n).s("x").packet();
        return baseConnector->trySendToClient(client, p);
    };
    int sent = 0;
    bool refused = false;
    RealtimeCounts counts;
    {
        HeldLock held(pool.refillLock());
        const bool returned = returnsOnAThreadWhileHeld(held,
                                                        [&]
                                                        {
                                                            AudioThreadScope audio;
                                                            resetRealtimeCounts();
                                                            for (int n = 0; n < 1000 && !refused; ++n)
                                                            {
                                                                if (trySend(n % 2 ? 0 : kAllClients, n))
                                                                    ++sent;
                                                                else
                                                                    refused = true;
                                                            }
                                                            counts = realtimeCounts();
                                                        });
        EXPECT_TRUE(returned) << "a send waited for the refill";
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(baseConnector->queuedCount(0), sent) << "a refused send queued something";
    for (void* block : drained)
        pool.free(block);
    bool later = false;
    std::thread([&] { later = trySend(0, -1); }).join();
    EXPECT_TRUE(later);
    EXPECT_EQ(deliver(a), size_t(sent + 1));
}
