// Real time: the shipped multiband correlation meter, its band count changed up and down between blocks
// while audio runs, makes no system allocation, takes no mutex and writes nothing on the audio thread once
// every count was visited: bands are made on the main thread, switched in there and handed back, never made
// or destroyed on the audio thread.
#include "CAudioProcessTerminal.h"
#include "CModFilterIIR.h"
#include "HeldLock.h"
#include "MultibandMeterRig.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

// The meter with the real-time counter on its blocks' thread: runOnAudioThread gives the counts of its
// blocks, and `counted` sums them from the last reset.
class CorrMeter : public MultibandMeterRig
{
public:
    using MultibandMeterRig::MultibandMeterRig;
    RealtimeCounts runOnAudioThread(int blocks)
    {
        MultibandMeterRig::runOnAudioThread(blocks);
        return m_last;
    }

    RealtimeCounts counted;

protected:
    void blocksBegin() override
    {
        m_scope = std::make_unique<AudioThreadScope>();
        resetRealtimeCounts();
    }
    void blocksEnd() override
    {
        m_last = realtimeCounts();
        m_scope.reset();
        counted += m_last;
    }

private:
    std::unique_ptr<AudioThreadScope> m_scope;
    RealtimeCounts m_last;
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
    // The editor sets the value and reads the records on the main thread, whose tick frees the bands the
    // blocks handed back; the blocks that follow pick the value up. Every band of the count reports.
    auto cycle = [&]
    {
        for (int32_t n : counts)
        {
            meter.editBands(n);
            (void)meter.runOnAudioThread(8);
            meter.mainTick();
            allSeen = allSeen && meter.bandCount() == n && meter.highestBandHeard() == n - 1 &&
                      meter.split()->madeBandCount() == n;
            meter.instance.clearMeters();
        }
    };
    // Warm-up: every count once (the instance's pool gets the outputs of each count's bands).
    cycle();
    meter.counted = {};
    cycle();
    cycle();
    const RealtimeCounts counted = meter.counted;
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
            // Made at the change's end, beside the bands the blocks still hold; those the blocks handed back
            // are freed there, so no more are made than the largest count run.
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
    // A lower count's bands beyond it go at the main thread's next tick.
    changed.editBands(6);
    (void)changed.runOnAudioThread(2);
    changed.editBands(2);
    (void)changed.runOnAudioThread(2);
    changed.mainTick();
    EXPECT_EQ(changed.split()->madeBandCount(), 2);
}

// The bands beyond a lowered count handed back by the blocks and freed at the main thread's tick, and the
// count raised again before and after that tick (lowerAndRaiseAgain): the blocks make, free and wait for
// nothing. The first run warms up (the instance's pool takes the outputs of eight bands).
TEST(MultibandRealtime, BandsHandedBackLeaveTheAudioThreadAlone)
{
    ASSERT_TRUE(realtimeCounterActive());
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    CorrMeter meter(tree);
    ASSERT_NE(meter.main, nullptr);
    lowerAndRaiseAgain(meter);
    meter.counted = {};
    lowerAndRaiseAgain(meter);
    EXPECT_EQ(meter.counted.allocs, 0u);
    EXPECT_EQ(meter.counted.frees, 0u);
    EXPECT_EQ(meter.counted.mutexLocks, 0u);
    EXPECT_EQ(meter.counted.lockWaits, 0u);
    EXPECT_EQ(meter.counted.poolRefills, 0u);
    EXPECT_EQ(meter.counted.writes, 0u);
    EXPECT_EQ(meter.counted.fileCalls, 0u);
    EXPECT_GT(meter.counted.poolCalls, 0u); // the counting saw the blocks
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
