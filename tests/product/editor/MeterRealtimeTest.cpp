// The host's audio thread under the real-time counter while the correlation meter's window is open: the
// meter's data flowing to the window as the signal changes, and the window repainting, leave the audio thread
// without allocation, free, mutex lock or write. The pool is the audio side's real-time allocator (the
// visualisation records come from it), so its calls are not counted against the thread.
#include "CLevelMeterListener.h"
#include "EventWait.h"
#include "MeterWindowDriver.h"
#include "RealtimeCounter.h"

#include <optional>

namespace zek::test
{
namespace
{

// Marks the harness's audio thread for the counter for as long as it runs.
class MarkAudioThread : public HarnessAudioObserver
{
public:
    void audioThreadStarted() override { m_scope.emplace(); }
    void audioThreadEnding() override { m_scope.reset(); }

private:
    std::optional<AudioThreadScope> m_scope;
};

class MeterRealtime : public MeterWindowHarness
{
protected:
    void SetUp() override
    {
        MeterWindowHarness::SetUp();
        ASSERT_TRUE(realtimeCounterActive());
        w = openMeterWindow(e);
        ASSERT_TRUE(w);
        listener = dynamic_cast<CLevelMeterListener*>(
            w->rootView()->findObject(CString(".meter-frame.main-container.level-meter.listener")));
        ASSERT_TRUE(listener);
        ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kSame}, &mark));
    }
    // Types the band setting into the window's read-out and runs until the meter shows that many bands and
    // the audio thread has switched to them (the read-out sends the change to the audio side before the
    // meter shows the count), then a while in that state.
    void setBands(const char* typed, int32_t count)
    {
        auto* field =
            dynamic_cast<CView*>(w->rootView()->findObject(CString(".band-controls.readout-bands")));
        ASSERT_NO_FATAL_FAILURE(typeInto(w, field, typed));
        EXPECT_TRUE(runUntil([&] { return listener->bandCount() == count; }, kEventWaitMs))
            << listener->bandCount();
        EXPECT_TRUE(runUntilTheAudioThreadTookIt(e)) << "the audio thread rendered no block";
        runFor(300);
    }
    static void expectNoSystemCalls(const RealtimeCounts& counts)
    {
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.mutexLocks, 0u);
        EXPECT_EQ(counts.writes, 0u);
    }

    MarkAudioThread mark;
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = nullptr;
    CLevelMeterListener* listener = nullptr;
};

TEST_F(MeterRealtime, TheLitMeterLeavesTheAudioThreadAlone)
{
    // Warm-up: the first blocks at eight bands, each signal once.
    ASSERT_NO_FATAL_FAILURE(setBands("8", 8));
    for (TestSignal::Kind kind : {TestSignal::Kind::kOpposite, TestSignal::Kind::kQuadrature})
    {
        e->audio()->setSignal(TestSignal{kind});
        runFor(300);
    }

    resetRealtimeCounts();
    for (TestSignal::Kind kind :
         {TestSignal::Kind::kSame, TestSignal::Kind::kOpposite, TestSignal::Kind::kQuadrature})
    {
        e->audio()->setSignal(TestSignal{kind});
        EXPECT_TRUE(runUntilTheAudioThreadTookIt(e)) << "the audio thread rendered no block";
        runFor(500);
    }
    const RealtimeCounts counts = realtimeCounts();
    double peak = 0.0, level = 0.0;
    EXPECT_TRUE(listener->getBandValues(7, peak, level)) << "the meter got no data";
    e->stopAudio();
    expectNoSystemCalls(counts);
    EXPECT_EQ(e->audio()->failedCalls(), 0);
}

// A band count typed while audio runs, up and down through the single band, after a warm-up through the same
// counts: the multiband meter switches its bands in and out on the audio thread without allocating, freeing,
// locking or writing.
TEST_F(MeterRealtime, ABandCountChangeLeavesTheAudioThreadAlone)
{
    for (const auto& [typed, count] : {std::pair{"8", 8}, std::pair{"16", 16}, std::pair{"0", 1}})
        ASSERT_NO_FATAL_FAILURE(setBands(typed, count));
    resetRealtimeCounts();
    for (const auto& [typed, count] : {std::pair{"8", 8}, std::pair{"16", 16}, std::pair{"0", 1}})
        ASSERT_NO_FATAL_FAILURE(setBands(typed, count));
    const RealtimeCounts counts = realtimeCounts();
    e->stopAudio();
    expectNoSystemCalls(counts);
}

} // namespace
} // namespace zek::test
