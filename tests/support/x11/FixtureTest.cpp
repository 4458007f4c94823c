// The fixture itself: PNG files round trip, a golden one pixel off fails and passes with a named tolerance,
// and what a window shows reads back through the private server.
#include "TestXServer.h"

#include <gtest/gtest.h>

#include <random>

using namespace zek::test;

namespace
{

// 8 x 6 steps of red, green and blue.
TestImage pattern()
{
    TestImage image(8, 6);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            uint8_t* p = image.at(x, y);
            // The largest values are 7 * 32 = 224, 5 * 40 = 200 and 12 * 16 = 192, so no channel
            // wraps.
            p[0] = uint8_t(x * 32), p[1] = uint8_t(y * 40), p[2] = uint8_t((x + y) * 16);
        }
    return image;
}

TEST(Fixture, PngRoundTrip)
{
    std::mt19937 rng(3);
    // A width of 37 makes rows of 111 bytes, not a multiple of four, so a row padding mistake
    // would show.
    TestImage image(37, 11);
    for (uint8_t& b : image.rgb)
        b = uint8_t(rng());
    ASSERT_TRUE(writePng("fixture-roundtrip.png", image));
    TestImage back;
    ASSERT_TRUE(readPng("fixture-roundtrip.png", back));
    EXPECT_EQ(back, image);
    EXPECT_FALSE(readPng("no-such-file.png", back));
}

TEST(Fixture, GoldenExactUnlessToleranceNamed)
{
    EXPECT_TRUE(matchesGolden(pattern(), ZEK_FIXTURE_GOLDENS, "fixture-pattern"));
    if (getenv("ZEK_UPDATE_GOLDENS"))
        return; // the pictures below must not become the golden
    TestImage off = pattern();
    // Green at (5, 3) goes from 3 * 40 = 120 to 121: the smallest difference there can be, in one
    // channel of one pixel.
    off.at(5, 3)[1] += 1;
    EXPECT_FALSE(matchesGolden(off, ZEK_FIXTURE_GOLDENS, "fixture-pattern"));
    EXPECT_TRUE(matchesGolden(off, ZEK_FIXTURE_GOLDENS, "fixture-pattern",
                              ImageTolerance{1, "checks that a named tolerance is applied"}));
    TestImage smaller(7, 6);
    // A tolerance of 255 admits any channel value, so only the size check can make this fail.
    EXPECT_FALSE(imagesMatch(pattern(), smaller, 255));
}

TEST(Fixture, WindowReadsBack)
{
    CTestXServer server;
    ASSERT_TRUE(server.start()) << "Xvfb could not be started";
    // A null name makes Xlib read DISPLAY, which start() has just pointed at the private server.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(DisplayWidth(display, 0), CTestXServer::kWidth);
    EXPECT_EQ(DisplayHeight(display, 0), CTestXServer::kHeight);
    Visual* visual = DefaultVisual(display, 0);
    // Builds a pixel from the visual's own masks instead of assuming a layout: with a red mask of
    // 0xff0000 the shift is 16, and red 224 becomes 0xe00000. The loop needs a mask that is not
    // zero, since it shifts until it meets a set bit.
    auto pixelOf = [&](const uint8_t* rgb)
    {
        auto place = [](unsigned long mask, uint8_t v)
        {
            int shift = 0;
            while (!(mask & 1))
                mask >>= 1, ++shift;
            return (unsigned long)v << shift;
        };
        return place(visual->red_mask, rgb[0]) | place(visual->green_mask, rgb[1]) |
               place(visual->blue_mask, rgb[2]);
    };
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 6, 0, 0, 0);
    XMapWindow(display, window);
    // The window must be mapped before the drawing below, because X discards what is drawn into an
    // unmapped window.
    XSync(display, False);
    GC gc = XCreateGC(display, window, 0, nullptr);
    const TestImage expected = pattern();
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            XSetForeground(display, gc, pixelOf(expected.at(x, y)));
            XDrawPoint(display, window, gc, x, y);
        }
    XSync(display, False);
    EXPECT_TRUE(imagesMatch(expected, captureWindow(display, window, 0, 0, 8, 6), 0));
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    // The connection is closed before the server ends; Xlib's default handler exits the program
    // when a connection in use breaks.
    XCloseDisplay(display);
    server.stop();
}

} // namespace
