// Messages from the audio side to one user interface: queuePacket on one thread, takePacket on another,
// beside boost's single-producer single-consumer queue carrying the same packet records.
//
// Both sides do the same work per message: the producer fills a 60-byte packet (an "update-param" of one
// element) and hands it on, the consumer takes it into its own buffer and frees the record. The queue is
// filled to the backlog before timing and the producer never lets it grow past the backlog, so the queue
// works at that depth (64: a busy editor; 65536: the bound of a stalled one). One iteration is one message.
#include "CParamInterfaceBaseConnectorUni.h"
#include "CParamInterfacePacket.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <thread>

using namespace zek;

namespace
{

constexpr int kPacketBytes = 60;

void fill(CParamInterfacePacket& p, int64_t n) noexcept
{
    p.setCapacity(kPacketBytes);
    std::memset(p.data(), 0x5A, kPacketBytes);
    std::memcpy(p.data(), &n, sizeof(n));
}

// The flow control shared by both runs: at most `backlog` messages in flight.
struct Flow
{
    std::atomic<int64_t> produced{0};
    std::atomic<int64_t> consumed{0};
    void waitForRoom(int64_t backlog) noexcept
    {
        int64_t p = produced.load(std::memory_order_relaxed);
        while (p - consumed.load(std::memory_order_acquire) >= backlog)
            _mm_pause();
    }
};

void BM_ConnectorQueueTake(benchmark::State& state)
{
    const int64_t backlog = state.range(0);
    auto* connector = new CParamInterfaceBaseConnectorUni();
    const int32_t client = connector->registerClient(nullptr);
    Flow flow;
    CParamInterfacePacket packet;
    for (int64_t n = 0; n < backlog; ++n)
    {
        fill(packet, n);
        connector->sendToClient(client, packet);
    }
    flow.produced.store(backlog);
    const int64_t total = backlog + int64_t(state.max_iterations);
    std::thread consumer(
        [&]
        {
            CParamInterfacePacket out;
            int64_t taken = 0;
            while (taken < total)
            {
                if (connector->takePacket(client, out))
                {
                    benchmark::DoNotOptimize(out.data()[0]);
                    flow.consumed.store(++taken, std::memory_order_release);
                }
                else
                    _mm_pause();
            }
        });
    int64_t n = backlog;
    for (auto _ : state)
    {
        flow.waitForRoom(backlog);
        fill(packet, n);
        connector->sendToClient(client, packet);
        flow.produced.store(++n, std::memory_order_relaxed);
    }
    consumer.join();
    if (connector->takeDroppedCount(client) != 0)
        state.SkipWithError("packets were dropped");
    state.SetItemsProcessed(int64_t(state.iterations()));
    connector->unregisterClient(client);
    delete connector;
}

void BM_BoostSpscQueue(benchmark::State& state)
{
    const int64_t backlog = state.range(0);
    auto* queue = new boost::lockfree::spsc_queue<CParamInterfacePacket*>(size_t(backlog) + 1);
    Flow flow;
    CParamInterfacePacket packet;
    for (int64_t n = 0; n < backlog; ++n)
    {
        fill(packet, n);
        queue->push(newPacketRecord(packet));
    }
    flow.produced.store(backlog);
    const int64_t total = backlog + int64_t(state.max_iterations);
    std::thread consumer(
        [&]
        {
            CParamInterfacePacket out;
            int64_t taken = 0;
            CParamInterfacePacket* record = nullptr;
            while (taken < total)
            {
                if (queue->pop(record))
                {
                    movePacket(out, *record);
                    freePacketRecord(record);
                    benchmark::DoNotOptimize(out.data()[0]);
                    flow.consumed.store(++taken, std::memory_order_release);
                }
                else
                    _mm_pause();
            }
        });
    int64_t n = backlog;
    for (auto _ : state)
    {
        flow.waitForRoom(backlog);
        fill(packet, n);
        CParamInterfacePacket* record = newPacketRecord(packet);
        while (!queue->push(record))
            _mm_pause();
        flow.produced.store(++n, std::memory_order_relaxed);
    }
    consumer.join();
    state.SetItemsProcessed(int64_t(state.iterations()));
    delete queue;
}

BENCHMARK(BM_ConnectorQueueTake)->Arg(64)->Arg(65536)->UseRealTime();
BENCHMARK(BM_BoostSpscQueue)->Arg(64)->Arg(65536)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
