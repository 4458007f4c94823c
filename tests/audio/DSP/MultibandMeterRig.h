// The shipped multiband correlation meter with both sides of its band count: the test's thread is the
// instance's main thread, where the editor and a state change the count (and the split makes the new count's
// bands at the change's end), and blocks run on a thread of their own marked real-time as the host's audio
// thread is.
#pragma once

#include "AudioParamTestAccess.h"
#include "CAudioParamAllocation.h"
#include "CAudioParamCollector.h"
#include "CAudioProcessMB.h"
#include "CMemPool.h"
#include "ShippedProcessSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace zek::test
{

class MultibandMeterRig : public ShippedProcess
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kMaxBands = 32;

    explicit MultibandMeterRig(SharedTree& tree) : ShippedProcess("plugin.modCorr")
    {
        instance.listenViz("plugin.modCorr.mod");
        // The two band parameters hold numbers on both sides, as their definitions give them in the product.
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
        // Modules take their buffers where the product's do, from their process's pool: a band's designs made
        // on the main thread from the band's own, not from the pool of the thread that runs the graph.
        instance.context.moduleBuffers = nullptr;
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
            setAudioParamValue(freqs, 0, b, frequency(b));
            setMainValue(freqs, b, frequency(b));
            setAudioParamValue(bw, 0, b, 0.5);
        }
        setBands(1);
        setMainValue(param("band-count"), 0, 1.0);
    }

    static double frequency(int32_t band) { return 40.0 * std::pow(1.2, double(band)); }
    CAudioParam* param(const char* name)
    {
        return instance.params.acquireParam(CString((std::string("plugin.modCorr.") + name).c_str()));
    }
    // The count in the audio copy alone.
    void setBands(int32_t count) { setAudioParamValue(param("band-count"), 0, 0, double(count)); }
    int bandCount() const { return split()->bandCount(); }
    const CAudioProcessMB* split() const { return static_cast<const CAudioProcessMB*>(main); }

    // The count as the editor sets it: one main-side change, queued for the audio side.
    void editBands(int32_t count) { param("band-count")->setValue(0, nullptr, nullptr, double(count)); }
    // The count and the frequencies as a state brings them: one batch of main-side changes.
    void loadBands(int32_t count)
    {
        instance.params.beginChange(0);
        std::vector<double> freqs;
        for (int32_t b = 0; b < kMaxBands - 1; ++b)
            freqs.push_back(frequency(b));
        CAudioParam* f = param("freqs");
        {
            CAudioParamLock guard(f, nullptr);
            f->applyNumbersToGroup0(freqs.data(), int32_t(freqs.size()), nullptr);
        }
        editBands(count);
        instance.params.endChange(0);
    }
    // The main thread's replay tick: what the audio side asked of the main side runs at its end.
    void mainTick() { instance.params.replayAudioChanges(); }

    // Blocks on a thread of their own, marked real-time: each block's start takes the queued main-side
    // changes, as the wrapper's chunk does.
    void runOnAudioThread(int blocks)
    {
        std::thread audio(
            [&]
            {
                CPoolRealtimeScope realtime;
                blocksBegin();
                for (int k = 0; k < blocks; ++k)
                    runBlock();
                blocksEnd();
            });
        audio.join();
    }
    // One block on the calling thread, after the queued main-side changes, whose records it hands back to
    // the main side.
    void runBlock()
    {
        CAudioParamChangeList taken;
        instance.params.takeQueue(taken);
        instance.params.applyQueuedChanges(taken);
        instance.params.freeChangeList(taken);
        run(kBlock);
        ran += kBlock;
    }
    // Every band's processes back at their starting state, and the signal from its start again.
    void restart()
    {
        main->reset();
        origin = ran;
        instance.clearMeters();
    }
    // The highest band that reported since the meters were last cleared (-1: none).
    int32_t highestBandHeard()
    {
        int32_t highest = -1;
        for (const RigInstance::Meter& m : instance.meters("plugin.modCorr.mod"))
            highest = std::max(highest, m.subIndex);
        return highest;
    }
    // The processes a parameter's changes reach: the bindings in its list that still point at a process.
    int boundTo(const char* name)
    {
        int n = 0;
        for (const CAudioParamAllocation* a = param(name)->allocHead; a; a = a->next)
            n += a->updateFlag != nullptr;
        return n;
    }

    int64_t origin = 0;
    int64_t ran = 0;

protected:
    // Around the blocks of runOnAudioThread, on their thread.
    virtual void blocksBegin() {}
    virtual void blocksEnd() {}

private:
    // The main side's value of a parameter, written as the instance's start-up leaves it (nobody told).
    static void setMainValue(CAudioParam* param, int32_t element, double value)
    {
        CAudioParamChange change;
        change.first = element;
        change.count = 1;
        change.layout = param->values.layout();
        change.values = &value;
        applyAudioChange(param->values, nullptr, change);
    }
};

// The bands beyond a lowered count, 8 -> 2: the blocks hand them back (their bindings leave the parameters
// at once, as the blocks run) and the main thread's next tick frees them. A count raised again before that
// tick (from a state loaded on another thread) waits for the bands the tick makes; one raised on the main
// thread gets its bands made at the change. Every count's bands report.
inline void lowerAndRaiseAgain(MultibandMeterRig& meter)
{
    // Blocks and the main thread's ticks in turn until the count is taken and what left it is freed.
    auto settle = [&](int32_t count)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            meter.runOnAudioThread(4);
            meter.mainTick();
        }
        ASSERT_EQ(meter.bandCount(), count);
        EXPECT_EQ(meter.split()->madeBandCount(), count);
        meter.instance.clearMeters();
        meter.runOnAudioThread(8);
        EXPECT_EQ(meter.highestBandHeard(), count - 1) << "not every band of the count reports";
    };
    meter.editBands(2);
    settle(2);
    const int bound = meter.boundTo("freqs");
    const int spares = meter.split()->spareCount();
    meter.editBands(8);
    settle(8);
    EXPECT_GT(meter.boundTo("freqs"), bound);

    meter.editBands(2);
    meter.runOnAudioThread(4);
    EXPECT_EQ(meter.bandCount(), 2);
    EXPECT_EQ(meter.boundTo("freqs"), bound) << "handed back still bound";
    EXPECT_EQ(meter.split()->madeBandCount(), 8) << "freed before the main thread's tick";
    meter.mainTick();
    EXPECT_EQ(meter.split()->madeBandCount(), 2);
    EXPECT_EQ(meter.split()->spareCount(), spares);

    meter.editBands(8);
    settle(8);
    meter.editBands(3);
    meter.runOnAudioThread(4);
    ASSERT_EQ(meter.bandCount(), 3);
    std::thread loader([&] { meter.loadBands(8); });
    loader.join();
    meter.runOnAudioThread(4);
    EXPECT_EQ(meter.bandCount(), 3) << "bands handed back taken again";
    EXPECT_EQ(meter.split()->madeBandCount(), 8);
    settle(8);
}

} // namespace zek::test
