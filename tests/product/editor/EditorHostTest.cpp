// The shipped bundle's editor under the in-house host where no X display can be reached (none named, or one
// that refuses): the view is made at the product's size, its window cannot open (attached answers
// kResultFalse and leaves nothing attached), and the instance goes on rendering as it does without an editor.
#include "PlugFrame.h"
#include "ProductHost.h"
#include "ScratchFolder.h"

#include "Base/IPlugView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zek::test
{
namespace
{

using namespace Steinberg;

constexpr double kRate = 48000.0;
constexpr int kLatency = 2289; // the product's latency at 48 kHz

// A fresh settings folder (no stored scale) and no display, for the whole program.
class NoDisplay : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Removed at the program's exit: the module keeps its stores open until it is unloaded.
        static const zek::test::ScratchFolder folder("zek-editor-host");
        ASSERT_FALSE(folder.path().empty());
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        unsetenv("DISPLAY");
    }
};

TEST_F(NoDisplay, AttachedFailsCleanlyAndAudioGoesOn)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    IPtr<IPlugView> view = owned(host.controller()->createView("editor"));
    ASSERT_TRUE(view) << "the shipped module makes the editor's view";
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 558);
    EXPECT_EQ(rect.getHeight(), 214);
    EXPECT_EQ(view->canResize(), kResultFalse);

    IPtr<zek::test::vst3::PlugFrame> frame = owned(new zek::test::vst3::PlugFrame());
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    // No display named, then one that refuses the connection (twice: a failed attach leaves the view as it
    // found it).
    for (const char* display : {"", "", ":97"})
    {
        SCOPED_TRACE(std::string("DISPLAY '") + display + "'");
        if (*display)
            setenv("DISPLAY", display, 1);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(0x400001)), kPlatformTypeX11EmbedWindowID),
                  kResultFalse);
        EXPECT_EQ(frame->eventHandlerCount(), 0u);
        EXPECT_EQ(frame->timerCount(), 0u);
    }

    // The instance renders as it does without an editor: the input after the latency.
    const Stereo in = noise(2, 16384, 3);
    const Stereo out = host.render(in, kRate, {256});
    EXPECT_EQ(int(host.reportedLatency()), kLatency);
    for (int c = 0; c < 2; ++c)
        EXPECT_LE(shiftedDifference(in[size_t(c)], out[size_t(c)], kLatency), 1e-7) << c;

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
}

} // namespace
} // namespace zek::test
