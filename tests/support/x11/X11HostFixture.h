// A window fixture's X11 host on the fixture's server: the test's own connection, a mapped host window (as a
// host's editor window) and the X11 platform set on the fixture's window shared data; and a window's surface
// opened embedded in the host, its "paint" events handed to the renderer.
//
// Base is a window fixture (its shared data in `data`, its main loop through runUntil). Life cycle: the
// fixture's SetUp calls openHost after its base's (a fatal failure ends SetUp); TearDown closes the surface,
// takes the platform off the shared data, runs the base's TearDown, then closes the platform and the
// connection. Header-only: the test links the X11 platform and zek_test_x11 itself.
#pragma once

#include "CWindowRenderer.h"
#include "CX11Platform.h"
#include "EventWait.h"
#include "ObjectTestSupport.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zek::test
{

// Takes the window events of the test's surface: "paint" goes to the renderer, its errors kept.
class CPaintForwarder : public CUISurfaceListener
{
public:
    void handleSurfaceEvent(const char* event, CEventArgs* args) noexcept override
    {
        if (!window || std::string(event) != "paint")
            return;
        const std::string error = errText(window->runEvent(CString(event), args));
        if (!error.empty())
            errors.push_back(error);
        ++paints;
    }
    CWindowRenderer* window = nullptr;
    std::vector<std::string> errors;
    int paints = 0;
};

template<class Base>
class X11HostFixture : public Base
{
protected:
    // Opens the connection, a host window of width x height at (100, 100) and the platform, set on the data.
    void openHost(const CTestXServer& server, int width, int height)
    {
        ASSERT_TRUE(server.isRunning());
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        host = createParentWindow(display, 100, 100, width, height);
        ASSERT_NE(host, None);
        platform = std::make_unique<CX11Platform>();
        ASSERT_EQ(errText(platform->open()), "");
        this->data->setPlatform(platform.get());
    }

    // The windows the editor opens embed in the host ("ParentWindow" on the root), without the input
    // fixture's recording surfaces.
    void parentWindowsToHost()
    {
        this->attachSurfaces = false;
        ASSERT_EQ(firstLine(this->root->setAttrPointer(CString("ParentWindow"),
                                                       reinterpret_cast<void*>(uintptr_t(host)), true)),
                  "");
    }

    void TearDown() override
    {
        if (x11Surface)
        {
            if (forwarder.window)
                forwarder.window->setSurface(nullptr, false);
            platform->closeSurface(x11Surface);
        }
        if (this->data)
            this->data->setPlatform(nullptr);
        Base::TearDown();
        platform.reset();
        if (display)
        {
            XDestroyWindow(display, host);
            XCloseDisplay(display);
        }
    }

    // Opens the window's surface in the host window (as the window opener will) and runs the loop until the
    // server's Expose has painted it.
    bool openEmbedded(CWindowRenderer* window)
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
        return this->runUntil([&] { return window->paintCount() > 0; }, kEventWaitMs);
    }

    std::unique_ptr<CX11Platform> platform;
    CPaintForwarder forwarder;
    CUISurface* x11Surface = nullptr;
    Display* display = nullptr;
    Window host = None;
};

} // namespace zek::test
