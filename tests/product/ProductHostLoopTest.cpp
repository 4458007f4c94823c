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
    EXPECT_EQ(frame->removalsFromWalkedTable, 0);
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

// Handlers ended from callbacks of the other table and of their own, in a host that walks each table itself:
// a watch ended by a timer's callback and a timer ended by a watch's go at once; a watch ended by another
// watch's callback and a timer by another timer's are retired and go at a later call of the other table's.
// Nothing is removed from a table while a callback of that table runs.
TEST(UIPlatformHostLoop, AHandlerIsUnregisteredOnlyWhereTheHostIsNotWalkingItsTable)
{
    CMainLoop::shutdown();
    Steinberg::IPtr<vst3::PlugFrame> frame = Steinberg::owned(new vst3::PlugFrame);
    frame->liveWalk = true;
    CHostRunLoop hostLoop(frame.get());
    ASSERT_TRUE(hostLoop.open());
    CMainLoop::attach(&hostLoop);

    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1); // ready from the start, never read: the watches stay ready
    struct Ender
    {
        bool isTimer = false;
        uint64_t id = 0;     // the handler whose callback ends the other
        uint64_t target = 0; // the one it ends
        bool targetIsTimer = false;
        int calls = 0;
        size_t timersThen = 0; // the host's tables right after the end
        size_t eventsThen = 0;
        vst3::PlugFrame* frame = nullptr;
    };
    auto end = [](void* c) noexcept
    {
        auto* self = static_cast<Ender*>(c);
        if (++self->calls != 1)
            return;
        if (self->targetIsTimer)
            CMainLoop::removeTimer(self->target);
        else
            CMainLoop::removeWatch(self->target);
        self->timersThen = self->frame->timerCount();
        self->eventsThen = self->frame->eventHandlerCount();
    };
    auto idle = [](void*) noexcept {};
    struct Case
    {
        const char* what;
        bool enderIsTimer;
        bool targetIsTimer;
        bool atOnce;
    } cases[] = {{"a timer ends a watch", true, false, true},
                 {"a watch ends a timer", false, true, true},
                 {"a watch ends another watch", false, false, false},
                 {"a timer ends another timer", true, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t timers0 = frame->timerCount();
        const size_t events0 = frame->eventHandlerCount();
        Ender ender;
        ender.frame = frame.get();
        ender.targetIsTimer = c.targetIsTimer;
        uint64_t target = 0;
        ASSERT_EQ(c.targetIsTimer ? CMainLoop::addTimer(1000, idle, nullptr, target)
                                  : CMainLoop::addWatch(fds[0], idle, nullptr, target),
                  0);
        ender.target = target;
        ASSERT_EQ(c.enderIsTimer ? CMainLoop::addTimer(5, end, &ender, ender.id)
                                 : CMainLoop::addWatch(fds[0], end, &ender, ender.id),
                  0);
        frame->runFor(100);
        ASSERT_GE(ender.calls, 1);
        // Right after the end: gone from the host's table at once, or still there (retired).
        const size_t targetTable = c.targetIsTimer ? ender.timersThen : ender.eventsThen;
        const size_t withEnder = (c.targetIsTimer ? timers0 : events0) + (c.enderIsTimer == c.targetIsTimer);
        EXPECT_EQ(targetTable, c.atOnce ? withEnder : withEnder + 1);
        // After the host's next rounds: the target gone, the ender alone left of this case.
        EXPECT_EQ(frame->timerCount(), timers0 + (c.enderIsTimer ? 1 : 0));
        EXPECT_EQ(frame->eventHandlerCount(), events0 + (c.enderIsTimer ? 0 : 1));
        EXPECT_EQ(frame->removalsFromWalkedTable, 0);
        if (c.enderIsTimer)
            CMainLoop::removeTimer(ender.id);
        else
            CMainLoop::removeWatch(ender.id);
        EXPECT_EQ(frame->timerCount(), timers0);
        EXPECT_EQ(frame->eventHandlerCount(), events0);
    }
    EXPECT_EQ(frame->removalsInOwnCallback, 0);
    CMainLoop::detach(&hostLoop);
    hostLoop.close();
    close(fds[0]);
    close(fds[1]);
}
