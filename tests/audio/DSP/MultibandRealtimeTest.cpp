// Real time: the shipped multiband correlation meter, its band count changed up and down between blocks
// while audio runs, makes no system allocation, takes no mutex and writes nothing on the audio thread once
// every count was visited: bands are switched in and out, never made or destroyed there.
#include "AudioParamTestAccess.h"
#include "CAudioParamAllocation.h"
#include "CAudioParamCollector.h"
#include "CAudioProcessMB.h"
#include "CAudioProcessTerminal.h"
#include "CMemPool.h"
#include "CModFilterIIR.h"
#include "HeldLock.h"
#include "RealtimeCounter.h"
#include "ShippedProcessSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

constexpr double kRate = 48000.0;
constexpr int kMaxBands = 32;

// The main side's value of a parameter, written as the instance's start-up leaves it (nobody told).
void setMainValue(CAudioParam* param, int32_t element, double value)
{
    CAudioParamChange change;
    change.first = element;
    change.count = 1;
    change.layout = param->values.layout();
    change.values = &value;
    applyAudioChange(param->values, nullptr, change);
}

class CorrMeter : public ShippedProcess
{
public:
    explicit CorrMeter(SharedTree& tree) : ShippedProcess("plugin.modCorr")
    {
        instance.listenViz("plugin.modCorr.mod");
        // The test's thread is the instance's main thread, and the two band parameters hold numbers on both
        // sides, as their definitions give them in the product.
        instance.params.initDetached(instance.env);
        for (const char* name : {"band-count", "freqs"})
        {
            CAudioParamLayout layout;
            layout.elementSize = 1;
            param(name)->values.setLayout(layout);
            param(name)->audioValues.setLayout(layout);
        }
        // The buses' channels, which the wrapper gives the graph's context before it builds the graph.
        instance.context.setChannelsReserved(2);
        if (!make(tree, "audio.modMain.modLMN226.modCorr"))
            return;
        source.setChannels({{0, 0, 0}, {1, 0, 0}}, kRate);
        // Sample index `origin` plays the signal's start, so that two meters can be fed alike from any point.
        source.signal = [this](int32_t c, int64_t i)
        { return 0.3 * std::sin(2.0 * M_PI * (c ? 331.0 : 440.0) * double(i - origin) / kRate); };
        source.attach(main, 0, instance.pool());
        // A frequency per band, ascending below half the rate, as the band filter lays them out.
        CAudioParam* freqs = param("freqs");
        CAudioParam* bw = param("bw");
        for (int32_t b = 0; b < kMaxBands - 1; ++b)
        {
            setAudioParamValue(freqs, 0, b, 40.0 * std::pow(1.2, double(b)));
            setMainValue(freqs, b, 40.0 * std::pow(1.2, double(b)));
            setAudioParamValue(bw, 0, b, 0.5);
        }
        setBands(1);
        setMainValue(param("band-count"), 0, 1.0);
    }
    CAudioParam* param(const char* name)
    {
        return instance.params.acquireParam(CString((std::string("plugin.modCorr.") + name).c_str()));
    }
    void setBands(int32_t count) { setAudioParamValue(param("band-count"), 0, 0, double(count)); }
    int bandCount() const { return static_cast<const CAudioProcessMB*>(main)->bandCount(); }
    const CAudioProcessMB* split() const { return static_cast<const CAudioProcessMB*>(main); }

    // The count as the editor sets it: one main-side change, queued for the audio side.
    void editBands(int32_t count) { param("band-count")->setValue(0, nullptr, nullptr, double(count)); }
    // The count and the frequencies as a state brings them: one batch of main-side changes.
    void loadBands(int32_t count)
    {
        instance.params.beginChange(0);
        std::vector<double> freqs;
        for (int32_t b = 0; b < kMaxBands - 1; ++b)
            freqs.push_back(40.0 * std::pow(1.2, double(b)));
        CAudioParam* f = param("freqs");
        {
            CAudioParamLock guard(f, nullptr);
            f->applyNumbersToGroup0(freqs.data(), int32_t(freqs.size()), nullptr);
        }
        editBands(count);
        instance.params.endChange(0);
    }
    // Blocks on a thread of their own, marked as the host's audio thread is: each block's start takes the
    // queued main-side changes, as the wrapper's chunk does. The counts are those of the blocks.
    RealtimeCounts runOnAudioThread(int blocks)
    {
        RealtimeCounts counts;
        std::thread audio(
            [&]
            {
                AudioThreadScope scope;
                CPoolRealtimeScope realtime;
                resetRealtimeCounts();
                for (int k = 0; k < blocks; ++k)
                {
                    instance.params.takeQueue(taken);
                    instance.params.applyQueuedChanges(taken);
                    run(kBlock);
                    ran += kBlock;
                }
                counts = realtimeCounts();
            });
        audio.join();
        instance.params.freeChangeList(taken);
        return counts;
    }
    // Every band's processes back at their starting state, and the signal from its start again.
    void restart()
    {
        main->reset();
        origin = ran;
        instance.clearMeters();
    }

    int64_t origin = 0;
    int64_t ran = 0;
    CAudioParamChangeList taken;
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

// The count changed on the main thread (an edit, a state's batch) while blocks run on an audio thread: the
// bands of the new count are made there before the blocks take the change, no more than the count, the
// blocks make and free nothing, and the meter then reads what a meter made at that count reads, record for
// record.
TEST(MultibandRealtime, CountsFromTheMainThreadMakeTheirBandsThere)
{
    ASSERT_TRUE(realtimeCounterActive());
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    CorrMeter changed(tree);
    ASSERT_NE(changed.main, nullptr);
    (void)changed.runOnAudioThread(4);
    EXPECT_EQ(changed.split()->madeBandCount(), 1);
    struct Step
    {
        int32_t count;
        bool fromState;
    };
    const Step steps[] = {{8, false}, {3, true}, {12, true}, {1, false}, {6, false}, {2, true}};
    // The first pass gives the instance's buffer pool the outputs of each count's bands (the set-up's
    // sizing gives it those of the count it is made at), and the framework's pools the blocks of the
    // bands' modules; the second makes and frees the bands again on the main thread and counts the blocks.
    int largest = 1;
    for (int pass = 0; pass < 2; ++pass)
        for (const Step step : steps)
        {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", " << step.count << " bands");
            if (step.fromState)
                changed.loadBands(step.count);
            else
                changed.editBands(step.count);
            // Made at the change's end, beside the bands the blocks still hold; those beyond the count stay
            // made for its return, so no more are made than the largest count run.
            largest = std::max(largest, step.count);
            EXPECT_GE(changed.split()->madeBandCount(), step.count);
            EXPECT_LE(changed.split()->madeBandCount(), largest);
            const RealtimeCounts counts = changed.runOnAudioThread(8);
            EXPECT_EQ(changed.bandCount(), step.count);
            if (pass == 0)
                continue;
            EXPECT_EQ(counts.allocs, 0u);
            EXPECT_EQ(counts.frees, 0u);
            EXPECT_EQ(counts.mutexLocks, 0u);
            EXPECT_EQ(counts.poolRefills, 0u);
            EXPECT_EQ(counts.writes, 0u);
            EXPECT_EQ(counts.fileCalls, 0u);

            CorrMeter fresh(tree);
            ASSERT_NE(fresh.main, nullptr);
            fresh.editBands(step.count);
            (void)fresh.runOnAudioThread(1);
            ASSERT_EQ(fresh.bandCount(), step.count);
            changed.restart();
            fresh.restart();
            (void)changed.runOnAudioThread(8);
            (void)fresh.runOnAudioThread(8);
            const auto& a = changed.instance.meters("plugin.modCorr.mod");
            const auto& b = fresh.instance.meters("plugin.modCorr.mod");
            ASSERT_EQ(a.size(), b.size());
            EXPECT_FALSE(a.empty());
            for (size_t i = 0; i < a.size(); ++i)
            {
                ASSERT_EQ(a[i].subIndex, b[i].subIndex) << "record " << i;
                ASSERT_EQ(a[i].value1, b[i].value1) << "record " << i;
                ASSERT_EQ(a[i].value2, b[i].value2) << "record " << i;
            }
        }
    // A lower count keeps the bands made: the largest count run, and no more.
    changed.editBands(6);
    (void)changed.runOnAudioThread(2);
    changed.editBands(2);
    (void)changed.runOnAudioThread(2);
    EXPECT_EQ(changed.split()->madeBandCount(), largest);
}

// The bands of a count made on the main thread, the first one's filters too (the first band, made with the
// split and running alone, has none): each filter holds room for its modules and those of a fade on each
// channel the split carries, so that the block that first splits the input or moves a band's frequency makes
// no module.
TEST(MultibandRealtime, EveryBandMadeHoldsItsFiltersModulesRoom)
{
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    CorrMeter meter(tree);
    ASSERT_NE(meter.main, nullptr);
    (void)meter.runOnAudioThread(1);
    ASSERT_EQ(meter.bandCount(), 1);
    EXPECT_EQ(meter.split()->spareCount(), 0) << "filters made ahead for the lone band";
    meter.editBands(3);
    (void)meter.runOnAudioThread(1);
    ASSERT_EQ(meter.bandCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const CAudioProcessMBBand* band = meter.split()->bandAt(i);
        std::vector<const CAudioProcessBase*> filters;
        for (const CAudioProcessMBSpare& spare : band->spares)
            filters.push_back(spare.process);
        for (const CArray<CAudioProcessBase*>* wired : {&band->lowPass, &band->highPass, &band->pre})
            for (const CAudioProcessBase* p : *wired)
                filters.push_back(p);
        int terminals = 0;
        for (const CAudioProcessBase* p : filters)
            if (const auto* t = dynamic_cast<const CAudioProcessTerminalBase*>(p))
            {
                ++terminals;
                EXPECT_GE(t->holderCount() + t->moduleBlockCount() + t->spareCount(), 4) << "band " << i;
                EXPECT_GE(t->mirrorRoom(), 2) << "band " << i;
            }
        EXPECT_GT(terminals, 0) << "band " << i;
    }
}

// Counts changed from the main thread, up, down to the lone band and back: the bands' terminals come with the
// modules their first blocks take and their filters designed for the rate, so the blocks that take the count
// make no module and design no filter (a band that comes back keeps its designs). The lone first band, made
// with the split before its channels are known, makes its own module in its first block.
TEST(MultibandRealtime, BandsFromTheMainThreadComeWithTheirModulesAndDesigns)
{
    ASSERT_TRUE(realtimeCounterActive());
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    CorrMeter meter(tree);
    ASSERT_NE(meter.main, nullptr);
    (void)meter.runOnAudioThread(4);
    for (const int32_t count : {5, 2, 9, 1, 9, 12})
    {
        SCOPED_TRACE(testing::Message() << count << " bands");
        meter.editBands(count);
        (void)meter.runOnAudioThread(8);
        ASSERT_EQ(meter.bandCount(), count);
        int filters = 0;
        for (int i = 0; i < count; ++i)
        {
            const CAudioProcessMBBand* band = meter.split()->bandAt(i);
            std::vector<const CAudioProcessBase*> processes;
            if (i > 0)
                processes.push_back(band->process);
            for (const CArray<CAudioProcessBase*>* wired : {&band->lowPass, &band->highPass, &band->pre})
                for (const CAudioProcessBase* p : *wired)
                    processes.push_back(p);
            for (const CAudioProcessBase* p : processes)
            {
                const auto* t = dynamic_cast<const CAudioProcessTerminalBase*>(p);
                if (!t)
                    continue;
                EXPECT_EQ(t->modulesCreated(), t->modulesMadeAhead())
                    << "band " << i << ": a module made in a block";
                for (int h = 0; h < t->holderCount(); ++h)
                    if (const auto* m = dynamic_cast<const CModFilterIIRModule*>(t->holderAt(h)->current))
                    {
                        ++filters;
                        EXPECT_GT(m->generations(), 0) << "band " << i;
                        EXPECT_EQ(m->generations(), m->aheadGenerations())
                            << "band " << i << ": designed in a block";
                    }
            }
        }
        if (count > 1)
        {
            EXPECT_EQ(filters, 2 * count) << "a filter per band and channel";
        }
    }
}

// A state loaded on a thread other than the main one (a host's worker or its audio thread): nothing there
// makes the new count's bands, and the blocks that take the count run the bands they have, making and
// freeing nothing, until the main thread's next tick (the replay timer's batch end) makes them; the count
// then ends right, on the blocks' own.
TEST(MultibandRealtime, ACountFromAStateOffTheMainThreadEndsRightAfterTheMainThreadsTick)
{
    ASSERT_TRUE(realtimeCounterActive());
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    CorrMeter meter(tree);
    ASSERT_NE(meter.main, nullptr);
    (void)meter.runOnAudioThread(4);
    ASSERT_EQ(meter.split()->madeBandCount(), 1);

    std::thread loader([&] { meter.loadBands(7); });
    loader.join();
    EXPECT_EQ(meter.split()->madeBandCount(), 1) << "bands made off the main thread";
    const RealtimeCounts counts = meter.runOnAudioThread(8);
    EXPECT_EQ(meter.bandCount(), 1);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);

    meter.instance.params.replayAudioChanges();
    EXPECT_EQ(meter.split()->madeBandCount(), 7);
    (void)meter.runOnAudioThread(2);
    EXPECT_EQ(meter.bandCount(), 7);
    meter.instance.clearMeters();
    (void)meter.runOnAudioThread(8);
    int32_t highest = -1;
    for (const RigInstance::Meter& m : meter.instance.meters("plugin.modCorr.mod"))
        highest = std::max(highest, m.subIndex);
    EXPECT_EQ(highest, 6) << "not every band of the count reports";
}

} // namespace
} // namespace zek::test
