// The screen device context: its geometry (widening to the unit, the bottom-left rectangles, scale 2), and
// under the X11 fixture the pixels that reach a window through MIT-SHM and through a plain image, the dirty
// area that alone changes, the average at scale 2, and a host killed while attached leaving no segment.
#include "CLinearBitmapDC.h"
#include "EventWait.h"
#include "RasterTestSupport.h"
#include "TestXServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: the Xlib macros.
#include "CX11Library.h"

using namespace zek;
using namespace zek::test;

namespace
{

TEST(DeviceContextGeometry, Blits)
{
    CLinearBitmapDC dc;
    ASSERT_EQ(firstLine(dc.resize(256, 128, true)), "");
    dc.setArea({0, 0, 256, 128});
    // Dirty and widened rectangles count y from the top, source and dest from the bottom. With
    // unit 64, {70, 0, 6, 10} widens to {64, 0, 64, 64}; its source y is 128 - 64 = 64 and its
    // dest y is 200 - 64 = 136. At scale 2 the dest is halved: {-5, 125, 20, 20} is clipped to the
    // area and widened to {0, 124, 16, 4}, which lands at y = 200 - 128 / 2 = 136 with size 8 x 2.
    // The first two rows begin at or past the area's edge and draw nothing.
    struct Case
    {
        double scale;
        int32_t unit;
        CPixelRect dirty;
        bool draw;
        CPixelRect widened, source, dest; // dest for bounds height 200
    } cases[] = {
        {1.0, 64, {300, 0, 5, 5}, false, {}, {}, {}},
        {1.0, 64, {0, 128, 5, 5}, false, {}, {}, {}},
        {1.0, 64, {70, 0, 6, 10}, true, {64, 0, 64, 64}, {64, 64, 64, 64}, {64, 136, 64, 64}},
        {1.0, 1, {70, 3, 6, 10}, true, {70, 3, 6, 10}, {70, 115, 6, 10}, {70, 187, 6, 10}},
        {2.0, 64, {128, 0, 64, 64}, true, {128, 0, 64, 64}, {128, 64, 64, 64}, {64, 168, 32, 32}},
        {2.0, 2, {-5, 125, 20, 20}, true, {0, 124, 16, 4}, {0, 0, 16, 4}, {0, 136, 8, 2}},
    };
    for (const Case& c : cases)
    {
        dc.setScale(c.scale);
        dc.setUnit(c.unit);
        const CDCBlit b = dc.computeBlit(c.dirty, 200);
        ASSERT_EQ(b.draw, c.draw) << c.dirty.x;
        // The rectangles of a blit that draws nothing are not compared.
        if (!b.draw)
            continue;
        auto same = [](const CPixelRect& a, const CPixelRect& e)
        { return a.x == e.x && a.y == e.y && a.width == e.width && a.height == e.height; };
        EXPECT_TRUE(same(b.widened, c.widened)) << c.dirty.x << ": " << b.widened.x << "," << b.widened.y;
        EXPECT_TRUE(same(b.source, c.source)) << c.dirty.x << ": " << b.source.x << "," << b.source.y;
        EXPECT_TRUE(same(b.dest, c.dest)) << c.dirty.x << ": " << b.dest.x << "," << b.dest.y << " "
                                          << b.dest.width << "x" << b.dest.height;
    }
}

TEST(DeviceContextGeometry, ResizeAndNoTarget)
{
    CLinearBitmapDC dc;
    ASSERT_EQ(firstLine(dc.resize(8, 4, false)), "");
    // This is the last pixel of the 8 x 4 buffer, so it also shows that the whole buffer can be
    // written.
    dc.row(3)[7] = 0x12345678;
    ASSERT_EQ(firstLine(dc.resize(8, 4, true)), "");
    EXPECT_EQ(dc.row(3)[7], 0x12345678u) << "the same size keeps the pixels";
    dc.setArea({0, 0, 8, 4});
    // Without a target nothing touches X, display or not.
    dc.drawToContext({0, 0, 8, 4});
    EXPECT_EQ(dc.stagingError(), nullptr);
    EXPECT_FALSE(dc.usesSharedMemory());
    dc.release();
    EXPECT_EQ(dc.pixels(), nullptr);
    EXPECT_EQ(dc.width(), 0);
}

// One server serves the whole suite. Whether it started is kept in a flag, so that each test can
// report the failure from its own SetUp.
CTestXServer g_server;
bool g_serverUp = false;

// Gives each test its own connection, a mapped window of kWidth x kHeight, a GC and a device
// context. The helpers are meant to be called in order: paintPattern sizes and fills the context,
// useWindow points it at the window, and the test then draws and reads the window back.
class DeviceContextX11 : public testing::Test
{
protected:
    static void SetUpTestSuite() { g_serverUp = g_server.start(); }
    static void TearDownTestSuite() { g_server.stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(g_serverUp) << "Xvfb could not be started";
        ASSERT_TRUE(connection.open());
        display = connection.display();
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        // Waits until the server has handled the requests above, so the window exists and the map
        // request is done before a test draws.
        XSync(display, False);
    }
    void TearDown() override
    {
        // gtest runs TearDown even after a failed assertion in SetUp; without a connection there
        // is nothing to free.
        if (!display)
            return;
        // The context still refers to the connection, window and GC, so it lets go of them before
        // they are destroyed.
        dc.release();
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        connection.close();
    }

    // Pure red, green and blue bands over grey steps, and a gradient row.
    void paintPattern()
    {
        ASSERT_EQ(firstLine(dc.resize(kWidth, kHeight, false)), "");
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
            {
                // The three bands have different alpha, 255 above and 0 in the last one, though
                // only the colour is compared. The products of the last band stay within a byte:
                // at most 213 for red and 235 for green, while blue falls no lower than 113.
                uint32_t p = 0;
                if (y < 12)
                    p = x < 24 ? rgba(255, 0, 0, 255)
                               : (x < 48 ? rgba(0, 255, 0, 255) : rgba(0, 0, 255, 255));
                else if (y < 36)
                {
                    // Dividing by kWidth - 1 makes the ramp reach both ends: 0 at x = 0 and 255 at
                    // x = 71.
                    const uint32_t g = uint32_t(x * 255 / (kWidth - 1));
                    p = rgba(g, g, g, 255);
                }
                else
                    p = rgba(uint32_t(x * 3), uint32_t(y * 5), uint32_t(255 - x * 2), 0);
                dc.row(y)[x] = p;
            }
    }
    // Builds the picture a window should show from the context's own pixels. Red is the low byte,
    // then green and blue; the alpha byte is left out because a window does not show it.
    TestImage expectedFrom(int32_t x0, int32_t y0, int32_t w, int32_t h)
    {
        TestImage image(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                const uint32_t p = dc.row(y0 + y)[x0 + x];
                uint8_t* o = image.at(x, y);
                o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
            }
        return image;
    }
    // The area covers the whole kWidth x kHeight buffer whatever the scale, so at scale 2 it fills
    // only a quarter of the window.
    void useWindow(double scale, int32_t unit)
    {
        dc.setScale(scale);
        dc.setUnit(unit);
        dc.setArea({0, 0, kWidth, kHeight});
        dc.setTarget(&connection, window, gc);
    }

    static constexpr int32_t kWidth = 72;
    static constexpr int32_t kHeight = 48;
    CX11Connection connection;
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    CLinearBitmapDC dc;
};

TEST_F(DeviceContextX11, PatternReadsBackExactly)
{
    for (bool shared : {true, false})
    {
        paintPattern();
        useWindow(1.0, 1);
        // The same context draws in both rounds, so the second also shows that forbidding shared
        // memory takes effect after it has been in use.
        dc.setSharedMemoryAllowed(shared);
        dc.drawToContext({0, 0, kWidth, kHeight});
        connection.sync();
        EXPECT_EQ(dc.usesSharedMemory(), shared);
        EXPECT_EQ(dc.stagingError(), nullptr);
        const TestImage shown = captureWindow(display, window, 0, 0, kWidth, kHeight);
        EXPECT_TRUE(imagesMatch(expectedFrom(0, 0, kWidth, kHeight), shown, 0))
            << (shared ? "MIT-SHM" : "plain");
        if (shared)
        {
            // One golden comparison is enough: both paths are compared with the same expected
            // pixels at tolerance 0.
            EXPECT_TRUE(matchesGolden(shown, ZEK_GRAPHICS_GOLDENS, "dc-pattern"));
        }
        // Clear the window for the next path.
        XClearWindow(display, window);
        // Without the clear, the picture of the shared round would still be in the window and the
        // plain round would match even if it drew nothing.
        XSync(display, False);
    }
}

TEST_F(DeviceContextX11, DirtyRectangleChangesOnlyItsWidenedArea)
{
    paintPattern();
    useWindow(1.0, 8);
    dc.drawToContext({0, 0, kWidth, kHeight});
    connection.sync();
    const TestImage before = captureWindow(display, window, 0, 0, kWidth, kHeight);
    // The whole buffer gets a new colour, but only a 3 x 3 rectangle is reported dirty below. Any
    // pixel drawn beyond the widened area therefore shows up as a change.
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            dc.row(y)[x] = rgba(10, 200, 30, 255);
    dc.drawToContext({10, 10, 3, 3});
    connection.sync();
    const TestImage after = captureWindow(display, window, 0, 0, kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
        {
            // With unit 8, the dirty span 10 to 13 widens to 8 to 16 on both axes.
            const bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
            const uint8_t* p = after.at(x, y);
            // This works because the new colour differs from the pattern at every pixel inside:
            // rows 8 to 11 were red there and rows 12 to 15 grey.
            const bool changed = !std::equal(p, p + 3, before.at(x, y));
            ASSERT_EQ(changed, inside) << x << "," << y;
            if (inside)
            {
                ASSERT_TRUE(p[0] == 10 && p[1] == 200 && p[2] == 30) << x << "," << y;
            }
        }
}

TEST_F(DeviceContextX11, ScaleTwoAverages)
{
    paintPattern();
    useWindow(2.0, 2);
    dc.drawToContext({0, 0, kWidth, kHeight});
    connection.sync();
    // At scale 2 each 2 x 2 block of the buffer becomes one window pixel, so the 72 x 48 buffer
    // covers 36 x 24.
    const TestImage shown = captureWindow(display, window, 0, 0, kWidth / 2, kHeight / 2);
    TestImage expected(kWidth / 2, kHeight / 2);
    for (int32_t y = 0; y < kHeight / 2; ++y)
        for (int32_t x = 0; x < kWidth / 2; ++x)
            for (int32_t k = 0; k < 3; ++k)
            {
                auto byte = [&](int32_t px, int32_t py) { return int32_t(dc.row(py)[px] >> (8 * k) & 0xFF); };
                // Adding 2 before the shift rounds to the nearest value, halves upwards. The first
                // grey block holds 0, 3, 0, 3: (6 + 2) >> 2 is 2, where plain truncation of 1.5
                // would give 1.
                expected.at(x, y)[k] = uint8_t((byte(2 * x, 2 * y) + byte(2 * x + 1, 2 * y) +
                                                byte(2 * x, 2 * y + 1) + byte(2 * x + 1, 2 * y + 1) + 2) >>
                                               2);
            }
    EXPECT_TRUE(imagesMatch(expected, shown, 0));
}

// Two contexts of one window share a staging block smaller than what they put: the puts go in bands, each
// full block waits for the server before it is written again, and every pixel arrives; both paths.
TEST_F(DeviceContextX11, SharedStagingPutsInBands)
{
    constexpr int32_t kW = 160, kH = 240; // two areas of 160 x 120 pixels, 75 kB each
    // The test is only meaningful while one area does not fit the block. An area takes 160 x 120 x
    // 4 = 76800 bytes.
    static_assert(size_t(kW) * 120 * 4 > CDCStaging::kBytes);
    const Window tall = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kW, kH, 0, 0, 0);
    XMapWindow(display, tall);
    GC tallGc = XCreateGC(display, tall, 0, nullptr);
    XSync(display, False);
    for (bool shared : {true, false})
    {
        // Declared before the contexts that borrow it, so it is also destroyed after them.
        CDCStaging staging;
        CLinearBitmapDC halves[2];
        for (int32_t i = 0; i < 2; ++i)
        {
            CLinearBitmapDC& dc = halves[i];
            ASSERT_EQ(firstLine(dc.resize(kW, kH / 2, false)), "");
            // Red gives the column and green the row in the whole window, 0 to 239 over both
            // halves, so a band put in the wrong place cannot match.
            for (int32_t y = 0; y < kH / 2; ++y)
                for (int32_t x = 0; x < kW; ++x)
                    dc.row(y)[x] =
                        rgba(uint32_t(x), uint32_t(y + 120 * i), uint32_t((x * 7 + y) & 0xFF), 255);
            dc.setArea({0, i * kH / 2, kW, kH / 2});
            dc.setSharedMemoryAllowed(shared);
            dc.setTarget(&connection, tall, tallGc);
            dc.setStaging(&staging);
        }
        // Both calls pass the whole window as dirty; each context draws just the part in its own
        // area. The first sends 102 rows and then the remaining 18.
        EXPECT_TRUE(halves[0].drawToContext({0, 0, kW, kH}));
        EXPECT_TRUE(halves[1].drawToContext({0, 0, kW, kH}));
        connection.sync();
        EXPECT_EQ(halves[0].usesSharedMemory(), shared);
        // Equal ids show that the two contexts put through one segment instead of making one each.
        EXPECT_EQ(halves[0].sharedMemoryId(), halves[1].sharedMemoryId());
        // 150 kB through one 64 kB block of 102 rows: a wait inside each area and one between them; plain
        // puts never wait (Xlib copied them).
        EXPECT_EQ(staging.waits(), shared ? 3u : 0u);
        const TestImage shown = captureWindow(display, tall, 0, 0, kW, kH);
        TestImage expected(kW, kH);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
            {
                // Window row 125, for example, comes from the second half, row 5.
                const uint32_t p = halves[y / (kH / 2)].row(y % (kH / 2))[x];
                uint8_t* o = expected.at(x, y);
                o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
            }
        EXPECT_TRUE(imagesMatch(expected, shown, 0)) << (shared ? "MIT-SHM" : "plain");
        // The contexts give up the shared staging before it is released, and all of this happens
        // before the window and GC go.
        for (CLinearBitmapDC& dc : halves)
            dc.release();
        staging.release();
    }
    XFreeGC(display, tallGc);
    XDestroyWindow(display, tall);
}

// A window of another depth is refused with an error record, logged once; drawing then returns at once.
TEST_F(DeviceContextX11, OtherDepthsRefused)
{
    XVisualInfo info{};
    ASSERT_TRUE(XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info))
        << "Xvfb offers depth 32";
    // A window whose depth differs from its parent's needs its own colormap and an explicit border
    // pixel, otherwise X answers BadMatch. The zeroed structure supplies border and background
    // pixel 0.
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), info.visual, AllocNone);
    const Window deep = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 32, InputOutput,
                                      info.visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XMapWindow(display, deep);
    GC deepGc = XCreateGC(display, deep, 0, nullptr);
    XSync(display, False);
    CLinearBitmapDC other;
    ASSERT_EQ(firstLine(other.resize(16, 16, true)), "");
    other.setArea({0, 0, 16, 16});
    other.setTarget(&connection, deep, deepGc);
    // The first draw finds the depth mismatch and records the error; the second, below, meets a
    // context that has already been refused.
    other.drawToContext({0, 0, 16, 16});
    ASSERT_NE(other.stagingError(), nullptr);
    other.drawToContext({0, 0, 16, 16});
    connection.sync();
    // The sync before this brings in any pending X error. None may be there: the refusal happens
    // on the client side, without sending a put of the wrong depth.
    EXPECT_EQ(connection.takeError(), 0);
    other.release();
    XFreeGC(display, deepGc);
    XDestroyWindow(display, deep);
    XFreeColormap(display, attributes.colormap);
}

// A host killed while its segment is attached leaves none behind: it was marked for removal at once.
TEST_F(DeviceContextX11, KilledHostLeavesNoSegment)
{
    // The pipe carries the segment id from the child, which is the only process that knows it, to
    // the parent.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        // The child opens its own connection. Using the one inherited through fork would mix the
        // requests of two processes on one socket.
        CX11Connection own;
        // Failures leave through _exit, which skips the exit handlers and buffered output
        // inherited from the test process. The exit also closes the pipe, so the parent's read
        // ends.
        if (!own.open())
            _exit(2);
        Display* d = own.display();
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
        XMapWindow(d, w);
        GC g = XCreateGC(d, w, 0, nullptr);
        CLinearBitmapDC child;
        if (child.resize(16, 16, true))
            _exit(3);
        child.setArea({0, 0, 16, 16});
        child.setTarget(&own, w, g);
        child.drawToContext({0, 0, 16, 16});
        // The server must have attached the segment before the parent learns the id and kills this
        // process, or the case under test would not arise.
        own.sync();
        const int id = child.sharedMemoryId();
        if (write(fds[1], &id, sizeof id) != sizeof id)
            _exit(4);
        // The child holds its segment until it is killed, without ever reaching a release.
        for (;;)
            pause();
    }
    // The parent closes its copy of the write end first. Otherwise a child that exits early would
    // leave the read below waiting for good instead of returning 0 bytes.
    close(fds[1]);
    int id = -1;
    ASSERT_EQ(read(fds[0], &id, sizeof id), ssize_t(sizeof id));
    close(fds[0]);
    // Zero is a valid segment id, so only a negative value counts as none.
    ASSERT_GE(id, 0) << "the child drew through MIT-SHM";
    // SIGKILL cannot be caught, so no destructor or handler in the child gets to remove the
    // segment.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The server detaches when it sees the connection close; then the segment is gone.
    EXPECT_TRUE(test::waitFor(
        [&]
        {
            // A segment marked for removal lives until its last attachment ends, and the server
            // may hold one for a moment after the child is gone. EINVAL and EIDRM both mean that
            // the id no longer names a segment.
            shmid_ds info{};
            return shmctl(id, IPC_STAT, &info) != 0 && (errno == EINVAL || errno == EIDRM);
        }));
    FILE* ipcs = popen("ipcs -m", "r");
    ASSERT_NE(ipcs, nullptr);
    std::string listing;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, ipcs))
        listing += buffer;
    pclose(ipcs);
    char needle[32];
    // The spaces on both sides keep id 12 from matching inside 123 or 512.
    std::snprintf(needle, sizeof needle, " %d ", id);
    EXPECT_EQ(listing.find(needle), std::string::npos) << listing;
}

} // namespace
