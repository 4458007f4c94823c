// The level meter's knob link on the X11 fixture's server: the meter in a window embedded in a host window; a
// press, a move and a release on the meter put the pointer on the current threshold's line (along the meter's
// axis only); a press and a release without a move leave it where it was.
#include "LevelMeterViewSupport.h"
#include "TestXServer.h"
#include "X11HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zek::test
{
namespace
{

CTestXServer g_server;

class LevelMeterX11 : public X11HostFixture<LevelMeterViewFixture>
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "Xvfb could not be started"; }
    static void TearDownTestSuite() { g_server.stop(); }
    void SetUp() override
    {
        LevelMeterViewFixture::SetUp();
        openHost(g_server, 600, 600);
    }
    // The pointer in the surface's window.
    void pointer(int& x, int& y)
    {
        Window rootReturn = None, child = None;
        int rx = 0, ry = 0;
        unsigned mask = 0;
        XSync(display, False);
        XQueryPointer(display, Window(x11Surface->windowId()), &rootReturn, &child, &rx, &ry, &x, &y, &mask);
    }
};

TEST_F(LevelMeterX11, DragOnTheMeterPutsThePointerOnTheThresholdLine)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"target-knob", "ui.mroot.knob"}});
    ASSERT_NE(m, nullptr);
    CObject* holder = build(mwin->rootView(), "ui:view", "knob", {{"width", "10"}, {"height", "10"}});
    auto* knob = static_cast<CRecordingKnobView*>(build(holder, "test:knob-view", "knob-base"));
    ASSERT_TRUE(openEmbedded(mwin));
    // The window's position attributes, as its position timer keeps them.
    EXPECT_EQ(errText(mwin->updateActualPos(false)), "");
    EXPECT_EQ(errText(mwin->runPendingAttributes()), "");
    m->thresholds.findOrInsert(0)->value = 0.5;
    m->currentThresholdIndex = 0;
    const CLayoutRect t = m->area()->totalRect();
    const int line = int(std::lround(m->scaleRuler()->scale.valueToPosition(false, false, 0.5) + t.y));
    for (const bool move : {false, true})
    {
        SCOPED_TRACE(move);
        const int startX = int(t.x) + 20;
        const int startY = int(t.y) + 80;
        XWarpPointer(display, None, Window(x11Surface->windowId()), 0, 0, 0, 0, startX, startY);
        XSync(display, False);
        m->getHIDInfo()->updateFromSystem(true, false);
        CEventArgs press, moved, release;
        EXPECT_EQ(errText(m->onMousePress(&press)), "");
        if (move)
        {
            EXPECT_EQ(errText(m->onMouseMove(&moved)), "");
        }
        EXPECT_EQ(errText(m->onMouseRelease(&release)), "");
        int x = -1, y = -1;
        pointer(x, y);
        EXPECT_EQ(x, startX);
        EXPECT_EQ(y, move ? line : startY);
    }
    EXPECT_FALSE(knob->calls.empty());
}

} // namespace
} // namespace zek::test
