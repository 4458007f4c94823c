// The process's store of designs and spectra shared by threads: audio threads look designs up while other
// instances add theirs, let them go and end (collecting what nobody uses). A look-up of an entry someone
// keeps finds it every time, whatever the others do; an entry a thread holds is never freed under it, and
// when everybody has let go the store empties.
#include "CFFTSpectraStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace zek
{
namespace
{

constexpr int32_t kKeyWords = 3;

void keyOf(uint64_t n, uint64_t (&key)[kKeyWords])
{
    key[0] = 7;
    key[1] = 0x40e7700000000000u;
    key[2] = n;
}

TEST(CFFTSpectraStoreThreads, AKeptDesignIsFoundWhileOthersAddReleaseAndCollect)
{
    CFFTSpectraStore store;
    const std::vector<double> taps(257, 0.125);
    uint64_t keptKey[kKeyWords];
    keyOf(0, keptKey);
    CFFTSpectraPins pins;
    const CFFTSpectra* kept = store.addDesign(keptKey, kKeyWords, taps.data(), int64_t(taps.size()), 64);
    ASSERT_NE(kept, nullptr);
    pins.pin(kept);
    CFFTSpectraStore::release(kept);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> missed{0}, wrong{0}, lookups{0};
    std::vector<std::thread> threads;
    // Two "audio threads": the kept design, and others that come and go, read while held.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(
            [&, t]
            {
                uint64_t other[kKeyWords];
                for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n)
                {
                    const CFFTSpectra* e = store.findDesign(keptKey, kKeyWords);
                    lookups.fetch_add(1, std::memory_order_relaxed);
                    if (!e)
                        missed.fetch_add(1, std::memory_order_relaxed);
                    else if (e != kept || e->taps[256] != 0.125)
                        wrong.fetch_add(1, std::memory_order_relaxed);
                    CFFTSpectraStore::release(e);
                    keyOf(1 + (n + uint64_t(t)) % 8, other);
                    if (const CFFTSpectra* o = store.findDesign(other, kKeyWords))
                    {
                        if (o->designKey[2] != other[2] || o->taps[0] != 0.125)
                            wrong.fetch_add(1, std::memory_order_relaxed);
                        CFFTSpectraStore::release(o);
                    }
                }
            });
    // Two "instances' set-ups": equal and different designs added and let go at once.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(
            [&, t]
            {
                uint64_t key[kKeyWords];
                for (uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n)
                {
                    keyOf(1 + (n * 3 + uint64_t(t)) % 8, key);
                    const CFFTSpectra* e =
                        store.addDesign(key, kKeyWords, taps.data(), int64_t(taps.size()), 64);
                    if (!e || std::memcmp(e->designKey, key, sizeof key) != 0)
                        wrong.fetch_add(1, std::memory_order_relaxed);
                    CFFTSpectraStore::release(e);
                }
            });
    // "Instances' ends".
    threads.emplace_back(
        [&]
        {
            while (!stop.load(std::memory_order_relaxed))
                store.collect();
        });
    while (lookups.load() < 200000)
        std::this_thread::yield();
    stop.store(true);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(missed.load(), 0) << "a kept design was not found while others used the store";
    EXPECT_EQ(wrong.load(), 0);
    store.collect();
    EXPECT_EQ(store.entryCount(), 1) << "only the pinned design stays";
    pins.releaseAll();
    store.collect();
    EXPECT_EQ(store.entryCount(), 0);
}

} // namespace
} // namespace zek
