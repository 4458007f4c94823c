// The X11 platform inside a host: the host's run loop (the test host's frame) is the main loop, the X
// connection one of its event handlers, and X events arrive when the host polls; after the last close no
// handler, timer or window of ours is left; a handler removed in its own callback is unregistered later.
#include "CHostRunLoop.h"
#include "CMainLoop.h"
#include "CUIRecordingPlatform.h"
#include "CX11Platform.h"
#include "PlugFrame.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

using namespace zek;
using namespace zek::test;

TEST(UIPlatformHostLoop, TheHostsRunLoopDeliversXEvents)
{
    CTestXServer server;
    ASSERT_TRUE(server.start()) << "the X server did not start";
    CMainLoop::shutdown();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = createParentWindow(display, 100, 100, 400, 300);

    Steinberg::IPtr<vst3::PlugFrame> frame = Steinberg::owned(new vst3::PlugFrame);
    {
        CHostRunLoop hostLoop(frame.get());
        ASSERT_TRUE(hostLoop.open());
        CMainLoop::attach(&hostLoop);
        EXPECT_EQ(frame->eventHandlerCount(), 1u);
        {
            CX11Platform platform;
            ASSERT_EQ(platform.open(), nullptr);
            EXPECT_EQ(frame->eventHandlerCount(), 3u); // the wake-up, the connection and its own wake-up
            CUIRecordingListener listener;
            CUISurfaceRequest request;
            request.kind = CUISurfaceKind::kEmbedded;
            request.rect = {0, 0, 400, 300};
            request.parentWindow = parent;
            request.listener = &listener;
            CUISurface* surface = nullptr;
            ASSERT_EQ(platform.openSurface(request, surface), nullptr);
            frame->runFor(100);
            ASSERT_TRUE(xdotool("mousemove 150 160 click 4"));
            frame->runFor(200);
            bool wheel = false;
            for (const std::string& e : listener.events)
                wheel = wheel || e.rfind("mouse-wheel delta=1 ", 0) == 0;
            EXPECT_TRUE(wheel);
            EXPECT_EQ(listener.events.front(), "paint height=300 width=400 x=0 y=0");
            platform.closeSurface(surface);
        }
        EXPECT_EQ(frame->eventHandlerCount(), 1u);
        EXPECT_EQ(frame->timerCount(), 0u);
        EXPECT_EQ(CMainLoop::watchCount(), 0);
        CMainLoop::detach(&hostLoop);
        hostLoop.close();
    }
    EXPECT_EQ(frame->eventHandlerCount(), 0u);
    Window root, parentOf, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, parent, &root, &parentOf, &children, &count));
    XFree(children);
    EXPECT_EQ(count, 0u); // no window of ours is left under the host's
    XCloseDisplay(display);

    // The server going away: each surface reports "close-window" once, the connection is no longer
    // watched (no busy loop on its closed socket), and closing afterwards talks to no server.
    {
        CHostRunLoop hostLoop(frame.get());
        ASSERT_TRUE(hostLoop.open());
        CMainLoop::attach(&hostLoop);
        CX11Platform platform;
        ASSERT_EQ(platform.open(), nullptr);
        CUIRecordingListener listener;
        CUISurfaceRequest request;
        request.kind = CUISurfaceKind::kPopup;
        request.rect = {10, 10, 40, 40};
        request.listener = &listener;
        CUISurface* surface = nullptr;
        ASSERT_EQ(platform.openSurface(request, surface), nullptr);
        frame->runFor(100);
        listener.events.clear();
        server.stop();
        frame->runFor(200);
        EXPECT_EQ(listener.events, (std::vector<std::string>{"close-window"}));
        EXPECT_FALSE(surface->isAlive());
        EXPECT_EQ(frame->eventHandlerCount(), 2u); // the loop's and the platform's wake-ups
        platform.closeSurface(surface);
        CMainLoop::detach(&hostLoop);
    }
}

// A timer and a watch that remove themselves from their own callbacks, in a host that walks its handler lists
// themselves (no copy): neither is unregistered inside its own callback, neither runs again, and both are
// gone from the host after its next rounds.
TEST(UIPlatformHostLoop, AHandlerRemovedInItsOwnCallbackLeavesTheHostsWalkAlone)
{
    CMainLoop::shutdown();
    Steinberg::IPtr<vst3::PlugFrame> frame = Steinberg::owned(new vst3::PlugFrame);
    frame->liveWalk = true;
    CHostRunLoop hostLoop(frame.get());
    ASSERT_TRUE(hostLoop.open());
    CMainLoop::attach(&hostLoop);

    struct Self
    {
        uint64_t id = 0;
        int calls = 0;
    };
    Self timer;
    ASSERT_EQ(CMainLoop::addTimer(
                  5,
                  [](void* c) noexcept
                  {
                      auto* self = static_cast<Self*>(c);
                      ++self->calls;
                      CMainLoop::removeTimer(self->id);
                  },
                  &timer, timer.id),
              0);
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    Self watch;
    ASSERT_EQ(CMainLoop::addWatch(
                  fds[0],
                  [](void* c) noexcept
                  {
                      auto* self = static_cast<Self*>(c);
                      ++self->calls;
                      CMainLoop::removeWatch(self->id); // the data stays unread: the descriptor stays ready
                  },
                  &watch, watch.id),
              0);
    EXPECT_EQ(frame->timerCount(), 1u);
    EXPECT_EQ(frame->eventHandlerCount(), 2u);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    frame->runFor(100);
    EXPECT_EQ(frame->removalsInOwnCallback, 0);
    EXPECT_EQ(timer.calls, 1);
    EXPECT_EQ(watch.calls, 1);
    EXPECT_EQ(frame->timerCount(), 0u);
    EXPECT_EQ(frame->eventHandlerCount(), 1u); // the wake-up alone
    EXPECT_EQ(CMainLoop::timerCount(), 0);
    EXPECT_EQ(CMainLoop::watchCount(), 0);
    CMainLoop::detach(&hostLoop);
    hostLoop.close();
    close(fds[0]);
    close(fds[1]);
}
