// The level meter's knob link on the X11 fixture's server: the meter in a window embedded in a host window; a
// press, a move and a release on the meter put the pointer on the current threshold's line (along the meter's
// axis only); a press and a release without a move leave it where it was.
#include "CX11Platform.h"
#include "LevelMeterViewSupport.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zek::test
{
namespace
{

CTestXServer g_server;

class CPaintForwarder : public CUISurfaceListener
{
public:
    void handleSurfaceEvent(const char* event, CEventArgs* args) noexcept override
    {
        if (window && std::string(event) == "paint")
            freeError(window->runEvent(CString(event), args));
    }
    CWindowRenderer* window = nullptr;
};

class LevelMeterX11 : public LevelMeterViewFixture
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "Xvfb could not be started"; }
    static void TearDownTestSuite() { g_server.stop(); }
    void SetUp() override
    {
        LevelMeterViewFixture::SetUp();
        ASSERT_TRUE(g_server.isRunning());
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        host = createParentWindow(display, 100, 100, 600, 600);
        platform = std::make_unique<CX11Platform>();
        ASSERT_EQ(errText(platform->open()), "");
        data->setPlatform(platform.get());
    }
    void TearDown() override
    {
        if (x11Surface)
        {
            if (forwarder.window)
                forwarder.window->setSurface(nullptr, false);
            platform->closeSurface(x11Surface);
        }
        if (data)
            data->setPlatform(nullptr);
        LevelMeterViewFixture::TearDown();
        platform.reset();
        if (display)
        {
            XDestroyWindow(display, host);
            XCloseDisplay(display);
        }
    }
    bool open(CWindowRenderer* window)
    {
        forwarder.window = window;
        CUISurfaceRequest request;
        request.kind = CUISurfaceKind::kEmbedded;
        request.parentWindow = host;
        request.rect = {0, 0, int32_t(window->widthInPoints()), int32_t(window->heightInPoints())};
        request.listener = &forwarder;
        EXPECT_EQ(errText(platform->openSurface(request, x11Surface)), "");
        if (!x11Surface)
            return false;
        window->setSurface(x11Surface, true);
        EXPECT_EQ(errText(window->positionWindow()), "");
        return runUntil([&] { return window->paintCount() > 0; }, 5000);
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

    std::unique_ptr<CX11Platform> platform;
    CPaintForwarder forwarder;
    CUISurface* x11Surface = nullptr;
    Display* display = nullptr;
    Window host = None;
};

TEST_F(LevelMeterX11, DragOnTheMeterPutsThePointerOnTheThresholdLine)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"target-knob", "ui.mroot.knob"}});
    ASSERT_NE(m, nullptr);
    CObject* holder = build(mwin->rootView(), "ui:view", "knob", {{"width", "10"}, {"height", "10"}});
    auto* knob = static_cast<CRecordingKnobView*>(build(holder, "test:knob-view", "knob-base"));
    ASSERT_TRUE(open(mwin));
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
