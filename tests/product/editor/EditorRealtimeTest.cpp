// The host's audio thread under the real-time counter while the main window is driven: knobs dragged and
// turned by the wheel, values typed into their read-outs, switches clicked (each edit forwarded to the
// processor), the pointer moving over the window and the repaints leave the audio thread without allocation,
// free, mutex lock or write, counted from the first block after the host's activation: no edit is made
// beforehand, so each first shape the graph takes (with the correlation meter running) is counted too.
#include "MainWindowDriver.h"
#include "RealtimeCounter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

using EditorRealtime = MainWindowDriver;

TEST_F(EditorRealtime, DrivingTheEditorLeavesTheAudioThreadAlone)
{
    ASSERT_TRUE(realtimeCounterActive());
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    MarkAudioThread mark;
    resetRealtimeCounts();
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kQuadrature, 375.0, 0.5}, &mark));
    CKnob* delayL = knob(e, "delay", 0);
    CKnob* delayR = knob(e, "delay", 1);
    CKnob* phaseL = knob(e, "phase", 0);
    CKnob* gain = knob(e, "gain", 0);
    CView* phaseOn = button(e, "phase", "button-enable");
    CView* invertL = button(e, "phase", "button-phaseinv-l");
    ASSERT_TRUE(delayL && delayR && phaseL && gain && phaseOn && invertL);
    const std::vector<std::function<bool()>> edits = {
        [&] { return drag(e, delayL); },
        [&] { return type(e, readOut(delayR), "-4"); },
        [&] { return wheel(e, phaseL); },
        [&] { return type(e, readOut(gain), "-3"); },
        [&] { return click(e, phaseOn); },
        [&] { return type(e, readOut(delayL), "2"); },
        [&] { return type(e, readOut(phaseL), "-20"); },
        [&] { return click(e, invertL); },
        [&] { return click(e, phaseOn); },
        [&] { return click(e, invertL); },
    };
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < edits.size(); ++i)
            ASSERT_TRUE(edits[i]()) << "edit " << i << " of round " << round;
    auto* main = dynamic_cast<CView*>(mainWindow(e));
    ASSERT_NE(main, nullptr);
    for (int dx = -200; dx <= 200; dx += 25)
        ASSERT_TRUE(pointAt(e, main, dx));
    // The last edits reach the audio thread at the start of its next block.
    EXPECT_TRUE(runUntilTheAudioThreadTookIt(e)) << "the audio thread rendered no block";
    runFor(300);

    const RealtimeCounts counts = realtimeCounts();
    EXPECT_GT(e->audio()->framesRendered(), 48000) << "the audio thread stalled";
    e->stopAudio();
    EXPECT_EQ(e->audio()->failedCalls(), 0);
    EXPECT_GE(e->audio()->points().size(), 2 * edits.size()) << "the edits were not forwarded";
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
}

} // namespace
} // namespace zek::test
