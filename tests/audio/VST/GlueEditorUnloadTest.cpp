// The test bundle's editor under a private X server, as a host that keeps running after unloading the module:
// the host's X error handler, installed first, gets the host's errors while the editor is open, after it
// closes and after the module is gone (no error may jump into unloaded code).
#include "GlueBundle.h"
#include "PlugFrame.h"
#include "TestXServer.h"

#include "Base/IPlugView.h"
#include "Vst/IEditController.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace zek::test
{
namespace
{

using namespace Steinberg;

int g_hostErrors = 0;
int countHostError(Display*, XErrorEvent*)
{
    ++g_hostErrors;
    return 0;
}

TEST(GlueEditorUnload, TheHostsErrorHandlerGetsItsErrorsAfterTheModuleIsUnloaded)
{
    unsetenv("DISPLAY");
    CTestXServer server;
    ASSERT_TRUE(server.start()) << "Xvfb could not be started";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XSync(display, False);
    XErrorHandler before = XSetErrorHandler(countHostError);
    g_hostErrors = 0;
    auto hostError = [&]
    {
        XDestroyWindow(display, Window(0x3fffff)); // no such window
        XSync(display, False);
    };
    {
        GlueBundle bundle;
        ASSERT_TRUE(bundle.plugin);
        IPtr<IPlugView> view = owned(bundle.plugin->controller()->createView("editor"));
        ASSERT_TRUE(view);
        auto frame = owned(new zek::test::vst3::PlugFrame());
        ASSERT_EQ(view->setFrame(frame), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        hostError();
        EXPECT_EQ(g_hostErrors, 1);
        ASSERT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        view = nullptr;
        hostError();
        EXPECT_EQ(g_hostErrors, 2);
    }
    // The module is unloaded: the installed handler is the host's own.
    EXPECT_EQ(XSetErrorHandler(countHostError), countHostError);
    hostError();
    EXPECT_EQ(g_hostErrors, 3);
    XSetErrorHandler(before);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace
} // namespace zek::test
