// The host's audio thread under the real-time counter while the editor is driven: values typed into the main
// window's read-outs (each edit forwarded to the processor), the pointer moving over the window and repaints
// leave the audio thread without allocation, free, mutex lock or write. The warm-up makes each edit once: the
// first time the graph takes a new shape with the correlation meter running, its buffer pool may grow.
#include "CReadOutAlt.h"
#include "CView.h"
#include "EditorHarness.h"
#include "RealtimeCounter.h"
#include "TestXTools.h"

#include <optional>
#include <string>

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

class EditorRealtime : public EditorHarness
{
protected:
    void pointAt(HarnessEditor* e, CView* v, int dx)
    {
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, e->window(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        x += int((r.x + r.w / 2) * q) + dx;
        y += int((r.y + r.h / 2) * q);
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
        runFor(20);
    }
    // A value typed into a read-out: a click, everything selected, the text, Return; run until its edit ends.
    void type(HarnessEditor* e, const char* ext, const std::string& text)
    {
        auto* r = dynamic_cast<CReadOutAlt*>(
            e->uiRoot()->findObject(CString((std::string("ui.main-window.readout-") + ext).c_str())));
        ASSERT_NE(r, nullptr) << ext;
        pointAt(e, r, 0);
        ASSERT_TRUE(xdotool("click 1"));
        ASSERT_TRUE(runUntil([&] { return r->isFocused(); }, 2000));
        ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
        ASSERT_TRUE(xdotool("type --delay 20 -- '" + text + "'"));
        const size_t before = e->handler().calls.size();
        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        ASSERT_TRUE(runUntil(
            [&]
            { return e->handler().calls.size() > before && e->handler().calls.back().name == "endEdit"; }))
            << ext;
        runFor(50);
    }
};

TEST_F(EditorRealtime, DrivingTheEditorLeavesTheAudioThreadAlone)
{
    ASSERT_TRUE(realtimeCounterActive());
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    MarkAudioThread mark;
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kQuadrature, 375.0, 0.5}, &mark));
    // Warm-up: the first blocks, and each edit the counted run makes.
    runFor(500);
    const char* edits[][2] = {{"DelayL", "7.5"}, {"DelayR", "-4"}, {"PhaseL", "60"},  {"OGain", "-3"},
                              {"PhEnab", "Off"}, {"DelayL", "2"},  {"PhaseL", "-20"}, {"PhEnab", "On"}};
    for (const auto& edit : edits)
        ASSERT_NO_FATAL_FAILURE(type(e, edit[0], edit[1]));
    runFor(300);
    const int64_t start = e->audio()->framesRendered();
    resetRealtimeCounts();

    for (int round = 0; round < 2; ++round)
        for (const auto& edit : edits)
            ASSERT_NO_FATAL_FAILURE(type(e, edit[0], edit[1]));
    auto* main = dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window")));
    ASSERT_NE(main, nullptr);
    for (int dx = -200; dx <= 200; dx += 25)
        ASSERT_NO_FATAL_FAILURE(pointAt(e, main, dx));
    runFor(300);

    const RealtimeCounts counts = realtimeCounts();
    EXPECT_GT(e->audio()->framesRendered() - start, 48000) << "the audio thread stalled";
    e->stopAudio();
    EXPECT_EQ(e->audio()->failedCalls(), 0);
    EXPECT_GE(e->audio()->points().size(), 16u) << "the edits were not forwarded";
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
}

} // namespace
} // namespace zek::test
