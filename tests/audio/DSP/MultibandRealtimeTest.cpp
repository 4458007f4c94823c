// Real time: the shipped multiband correlation meter, its band count changed up and down between blocks
// while audio runs, makes no system allocation, takes no mutex and writes nothing on the audio thread once
// every count was visited: bands are switched in and out, never made or destroyed there.
#include "AudioParamTestAccess.h"
#include "CAudioProcessMB.h"
#include "HeldLock.h"
#include "RealtimeCounter.h"
#include "ShippedProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

namespace zek::test
{
namespace
{

constexpr double kRate = 48000.0;
constexpr int kMaxBands = 32;

class CorrMeter : public ShippedProcess
{
public:
    explicit CorrMeter(SharedTree& tree) : ShippedProcess("plugin.modCorr")
    {
        instance.listenViz("plugin.modCorr.mod");
        if (!make(tree, "audio.modMain.modLMN226.modCorr"))
            return;
        source.setChannels({{0, 0, 0}, {1, 0, 0}}, kRate);
        source.signal = [](int32_t c, int64_t i)
        { return 0.3 * std::sin(2.0 * M_PI * (c ? 331.0 : 440.0) * double(i) / kRate); };
        source.attach(main, 0, instance.pool());
        // A frequency per band, ascending below half the rate, as the band filter lays them out.
        CAudioParam* freqs = param("freqs");
        CAudioParam* bw = param("bw");
        for (int32_t b = 0; b < kMaxBands - 1; ++b)
        {
            setAudioParamValue(freqs, 0, b, 40.0 * std::pow(1.2, double(b)));
            setAudioParamValue(bw, 0, b, 0.5);
        }
        setBands(1);
    }
    CAudioParam* param(const char* name)
    {
        return instance.params.acquireParam(CString((std::string("plugin.modCorr.") + name).c_str()));
    }
    void setBands(int32_t count) { setAudioParamValue(param("band-count"), 0, 0, double(count)); }
    int bandCount() const { return static_cast<const CAudioProcessMB*>(main)->bandCount(); }
};

TEST(MultibandRealtime, BandCountChangesLeaveTheAudioThreadAlone)
{
    ASSERT_TRUE(realtimeCounterActive());
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    CorrMeter meter(tree);
    ASSERT_NE(meter.main, nullptr);
    // Up and down, the largest count included, with single-band steps both ways (the lone band is wired
    // apart and rebuilt).
    const int32_t counts[] = {8, 16, 1, 32, 2, 3, 1, 8, 31, 4, 32, 1};
    bool allSeen = true;
    // The value is set and the records read off the audio thread, as the user interface does; the blocks
    // that follow pick the value up. Every band of the count reports.
    auto cycle = [&]
    {
        for (int32_t n : counts)
        {
            meter.setBands(n);
            {
                AudioThreadScope audio;
                meter.run(8 * ShippedProcess::kBlock);
            }
            int32_t highest = -1;
            for (const RigInstance::Meter& m : meter.instance.meters("plugin.modCorr.mod"))
                highest = std::max(highest, m.subIndex);
            meter.instance.clearMeters();
            allSeen = allSeen && meter.bandCount() == n && highest == n - 1;
        }
    };
    // Warm-up: every count once. A band's first run still builds its modules (the first block of any
    // process does); from then on it only comes and goes.
    cycle();
    resetRealtimeCounts();
    cycle();
    cycle();
    const RealtimeCounts counted = realtimeCounts();
    EXPECT_TRUE(allSeen);
    EXPECT_EQ(counted.allocs, 0u);
    EXPECT_EQ(counted.frees, 0u);
    EXPECT_EQ(counted.mutexLocks, 0u);
    EXPECT_EQ(counted.writes, 0u);
    EXPECT_GT(counted.poolCalls, 0u); // the counting saw the blocks
}

// The first blocks of a meter, which make its bands and bind their parameters on the audio thread, while
// another thread holds the parameter collector's binding lock for good: the blocks return without waiting,
// the bindings join their parameters at the first block after the lock is free, and the meter reports what a
// meter whose lock nobody held reports, record for record, through the band count changes that follow.
TEST(MultibandRealtime, BandsBoundWhileTheBindingLockIsHeldMeterAsWithoutIt)
{
    ASSERT_TRUE(realtimeCounterActive());
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    CorrMeter held(tree);
    CorrMeter free(tree);
    ASSERT_TRUE(held.main && free.main);
    for (CorrMeter* m : {&held, &free})
        m->setBands(6);
    int32_t waiting = 0;
    {
        HeldLock lock(held.instance.params.allocLock());
        RealtimeCounts counts;
        bool returned = false;
        returned = returnsOnAThreadWhileHeld(lock,
                                             [&]
                                             {
                                                 AudioThreadScope scope;
                                                 resetRealtimeCounts();
                                                 held.run(3 * ShippedProcess::kBlock);
                                                 counts = realtimeCounts();
                                             });
        EXPECT_TRUE(returned) << "a block waited for the held lock";
        EXPECT_EQ(counts.lockWaits, 0u);
        waiting = held.instance.params.deferredBindingCount();
    }
    EXPECT_GT(waiting, 0) << "the first blocks bound nothing while the lock was held";
    free.run(3 * ShippedProcess::kBlock);
    for (int32_t n : {6, 4, 9, 2, 16})
    {
        for (CorrMeter* m : {&held, &free})
        {
            m->setBands(n);
            m->run(8 * ShippedProcess::kBlock);
        }
        EXPECT_EQ(held.instance.params.deferredBindingCount(), 0);
        EXPECT_EQ(held.bandCount(), n);
        const auto& a = held.instance.meters("plugin.modCorr.mod");
        const auto& b = free.instance.meters("plugin.modCorr.mod");
        ASSERT_EQ(a.size(), b.size()) << n << " bands";
        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_EQ(a[i].subIndex, b[i].subIndex) << n << " bands, record " << i;
            ASSERT_EQ(a[i].value1, b[i].value1) << n << " bands, record " << i;
            ASSERT_EQ(a[i].value2, b[i].value2) << n << " bands, record " << i;
        }
        held.instance.clearMeters();
        free.instance.clearMeters();
    }
}

} // namespace
} // namespace zek::test
