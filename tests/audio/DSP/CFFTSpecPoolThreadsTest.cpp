// The FFT set-up pool shared by threads: an audio thread's FIR rebuild and other instances' activations take
// and give back holders at once, and the last instance's release empties the free lists meanwhile. No
// holder is handed to two owners, every holder is of its order and usable, and the counts add up.
#include "CFFTSpecPool.h"
#include "Fft.h"
#include "FftCpu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zek
{
namespace
{

// The holders owned right now, across the threads (the test's own bookkeeping, not the pool's).
class COwnedHolders
{
public:
    bool take(CFFTSpecHolder* h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_owned.insert(h).second;
    }
    void give(CFFTSpecHolder* h)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_owned.erase(h);
    }

private:
    std::mutex m_mutex;
    std::set<CFFTSpecHolder*> m_owned;
};

TEST(CFFTSpecPoolThreads, TakersGiversAndTheReleaseShareThePool)
{
    cpuInitDispatchLevel();
    freeFftSpecPool();
    constexpr int32_t kFirstOrder = 5;
    constexpr int32_t kOrders = 4;
    int32_t before[kOrders];
    for (int32_t k = 0; k < kOrders; ++k)
        before[k] = fftSpecHolderCount(kFirstOrder + k);

    COwnedHolders owned;
    std::atomic<int32_t> faults{0};
    auto worker = [&](int32_t seed)
    {
        std::vector<CFFTSpecHolder*> held;
        for (int32_t round = 0; round < 400; ++round)
        {
            // Up to three holders at once, of orders that change round by round, as stages of a rebuild.
            const int32_t order = kFirstOrder + (round * 7 + seed) % kOrders;
            CFFTSpecHolder* h = getFftSpecForOrder(order);
            if (!h || h->order != order || h->N != (1 << order) || h->next != nullptr || !owned.take(h))
            {
                faults.fetch_add(1);
                continue;
            }
            // One transform with the holder's own work buffer: a holder that is half made or shared shows.
            std::vector<double> v(size_t(h->N), 1.0);
            if (fftForwardRealToPerm(v.data(), v.data(), h->spec, h->workBuffer) != kFftOk ||
                v[0] != double(h->N))
                faults.fetch_add(1);
            held.push_back(h);
            if (held.size() == 3 || round % 5 == 0)
            {
                for (CFFTSpecHolder* g : held)
                {
                    owned.give(g);
                    returnFftSpecHolder(g);
                }
                held.clear();
            }
        }
        for (CFFTSpecHolder* g : held)
        {
            owned.give(g);
            returnFftSpecHolder(g);
        }
    };
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back(worker, t);
    threads.emplace_back(
        []
        {
            for (int32_t i = 0; i < 50; ++i)
            {
                freeFftSpecPool();
                std::this_thread::yield();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0);

    // Every holder is back on a free list: emptying them brings each count back to where it was.
    freeFftSpecPool();
    for (int32_t k = 0; k < kOrders; ++k)
        EXPECT_EQ(fftSpecHolderCount(kFirstOrder + k), before[k]) << kFirstOrder + k;
}

} // namespace
} // namespace zek
