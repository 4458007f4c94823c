// The input and screen rules without a display: key codes, characters of keys, click counting, and the
// monitor and work-area arithmetic on the recording platform's screen list.
#include "CUIInputRules.h"
#include "CUIRecordingPlatform.h"
#include "CUIScreens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace zek;

TEST(UIPlatformRules, NonCharacterKeysGiveTheirPrivateCodes)
{
    struct Case
    {
        uint32_t keysym;
        int32_t code;
    };
    const Case cases[] = {
        {0xff08, 0xE004}, {0xff09, 0xE005}, {0xfe20, 0xE005}, {0xff0d, 0xE006}, {0xff8d, 0xE006},
        {0xff1b, 0xE001}, {0xffff, 0xE003}, {0xff9f, 0xE003}, {0xff50, 0xE007}, {0xff57, 0xE008},
        {0xff55, 0xE009}, {0xff56, 0xE00A}, {0xff51, 0xE00B}, {0xff53, 0xE00C}, {0xff52, 0xE00D},
        {0xff54, 0xE00E}, {'a', 0},         {0xffe1, 0}, // Shift_L alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUIInputRules::privateKeyCode(c.keysym), c.code) << std::hex << c.keysym;
}

TEST(UIPlatformRules, KeyTextGivesItsFirstCharacterWithinTheFieldsRange)
{
    struct Case
    {
        const char* text;
        int length;
        int32_t code;
    };
    const Case cases[] = {
        {"a", 1, 'a'},
        {"\xc3\xa9", 2, 0xE9},       // é
        {"\xe2\x82\xac", 3, 0x20AC}, // €
        {"ab", 2, 'a'},              // only the first
        {"", 0, 0},                  // a dead key: nothing
        {"\xf0\x9f\x98\x80", 4, 0},  // U+1F600: dropped, never a lone surrogate
        {"\xed\xa0\x80", 3, 0},      // an encoded surrogate
        {"\xc3", 1, 0},              // cut short
        {"\xc0\xa9", 2, 0},          // overlong
        {"\xe2\x28\xa1", 3, 0},      // bad continuation
        {"\xef\xbf\xbf", 3, 0xFFFF}, // the last one kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUIInputRules::keyCodeFromText(c.text, c.length), c.code) << c.length;
    EXPECT_EQ(CUIInputRules::keysymToUcs(0xe9), 0xE9u);       // eacute
    EXPECT_EQ(CUIInputRules::keysymToUcs(0x20ac), 0x20ACu);   // EuroSign
    EXPECT_EQ(CUIInputRules::keysymToUcs(0x1000263), 0x263u); // a Unicode keysym
    EXPECT_EQ(CUIInputRules::keysymToUcs(0xfe51), 0u);        // dead_acute
    EXPECT_EQ(CUIInputRules::keyCodeFromUcs(0x1F600), 0);
}

TEST(UIPlatformRules, PressesOfOneButtonCloseInTimeAndPlaceCountOn)
{
    CUIClickCounter clicks;
    EXPECT_EQ(clicks.press(1, 1000, 10, 10), 1);
    EXPECT_EQ(clicks.press(1, 1200, 12, 13), 2);
    EXPECT_EQ(clicks.press(1, 1600, 14, 14), 3); // 400 ms later, 4 px away: still counts
    EXPECT_EQ(clicks.press(1, 1800, 14, 14), 4);
    EXPECT_EQ(clicks.press(1, 2201, 14, 14), 1); // 401 ms: a new click
    EXPECT_EQ(clicks.press(3, 2300, 14, 14), 1); // another button
    EXPECT_EQ(clicks.press(3, 2400, 19, 14), 1); // 5 px away
    EXPECT_EQ(clicks.press(3, 2300, 19, 14), 1); // time going back (server wrap): a new click
}

TEST(UIPlatformRules, WorkAreasOfTwoMonitorsOffsetsAndAPointOnNone)
{
    test::CUIRecordingPlatform platform;
    CUIScreenList& s = platform.screens;
    s.root = CUIRect{0, 0, 3840, 1200};
    ASSERT_TRUE(s.monitors.add(CUIMonitor{CUIRect{0, 120, 1920, 1080}, false}));
    ASSERT_TRUE(s.monitors.add(CUIMonitor{CUIRect{1920, 0, 1920, 1200}, true}));
    s.workArea = CUIRect{0, 30, 3840, 1140}; // a panel on top, one at the bottom
    s.hasWorkArea = true;

    struct Case
    {
        double x, y;
        bool found;
        CUIRect area;
    };
    const Case cases[] = {
        {100, 500, true, {0, 120, 1920, 1050}},   // left monitor: cut at the work area's bottom
        {1919, 120, true, {0, 120, 1920, 1050}},  // its last column
        {1920, 10, true, {1920, 30, 1920, 1140}}, // right monitor, in the top panel still counts
        {3839, 1199, true, {1920, 30, 1920, 1140}},
        {100, 50, false, {}},   // above the left monitor: on none
        {3840, 100, false, {}}, // right of everything
        {-1, 500, false, {}},
        {-0.5, 500, false, {}},                    // left of the first pixel
        {1919.9, 500, true, {0, 120, 1920, 1050}}, // still in the left monitor's last pixel
        {std::nan(""), 500, false, {}},
        {1e300, 500, false, {}},
    };
    for (const Case& c : cases)
    {
        CUIRect area;
        EXPECT_EQ(platform.monitorWorkAreaAt(c.x, c.y, area), c.found) << c.x << "," << c.y;
        if (c.found)
        {
            EXPECT_EQ(area, c.area) << c.x << "," << c.y;
        }
    }
    // The primary monitor is the main one.
    EXPECT_EQ(platform.mainWorkArea(), (CUIRect{1920, 30, 1920, 1140}));

    // A work area that misses a monitor leaves the monitor whole; without one, the monitors are whole.
    s.workArea = CUIRect{0, 0, 1920, 1200};
    EXPECT_EQ(platform.mainWorkArea(), (CUIRect{1920, 0, 1920, 1200}));
    s.hasWorkArea = false;
    CUIRect area;
    ASSERT_TRUE(platform.monitorWorkAreaAt(10, 130, area));
    EXPECT_EQ(area, (CUIRect{0, 120, 1920, 1080}));

    // No monitor primary: the first is main. No monitors at all: the root.
    s.monitors[1].primary = false;
    EXPECT_EQ(platform.mainWorkArea(), (CUIRect{0, 120, 1920, 1080}));
    s.monitors.clear();
    s.workArea = CUIRect{0, 24, 3840, 1176};
    s.hasWorkArea = true;
    EXPECT_EQ(platform.mainWorkArea(), (CUIRect{0, 24, 3840, 1176}));
    EXPECT_FALSE(platform.monitorWorkAreaAt(5000, 5, area));
}

TEST(UIPlatformRules, LocalFileUrisGiveTheirDecodedPaths)
{
    struct Case
    {
        const char* uri;
        bool ok;
        const char* path;
    };
    const Case cases[] = {
        {"file:///tmp/a%20b.txt", true, "/tmp/a b.txt"},
        {"file:///tmp/caf%C3%A9.wav", true, "/tmp/caf\xc3\xa9.wav"},
        {"file://localhost/x/y%2bz", true, "/x/y+z"},
        {"file:/short/form", true, "/short/form"},
        {"file:///q?x=1", true, "/q"},
        {"http://example.com/a.wav", false, ""},
        {"file://elsewhere.example/a.wav", false, ""}, // another machine
        {"file:///bad%2", false, ""},                  // cut escape
        {"file:///bad%zz", false, ""},
        {"file:///nul%00byte", false, ""},
        {"file:relative", false, ""},
        {"FILE", false, ""},
    };
    for (const Case& c : cases)
    {
        CString path;
        EXPECT_EQ(CUIInputRules::filePathFromUri(c.uri, int(strlen(c.uri)), path), c.ok) << c.uri;
        if (c.ok)
        {
            CString expected;
            ASSERT_TRUE(expected.assignUTF8(c.path));
            EXPECT_EQ(path.compare(expected), 0) << c.uri;
        }
    }
}
