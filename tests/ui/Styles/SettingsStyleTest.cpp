// The global settings (conversions, the one reader with its defaults), the style's derivation and window
// repaints, the swatch, and the class information of the settings and the style.
#include "FixedLocations.h"
#include "StylesFixture.h"

#include <cmath>
#include <set>
#include <utility>

namespace zek::test
{

namespace
{

// Gives the keys in the map's own iteration order, with no sorting here. Comparing the result with
// a complete list therefore fails on a missing row, on an extra row and on a changed order.
std::vector<std::string> namesOf(const CAttrHandlerMap& map)
{
    std::vector<std::string> out;
    for (const auto& node : map)
        out.push_back(test::text(node.key));
    return out;
}
std::vector<std::string> namesOf(const CEventHandlerMap& map)
{
    std::vector<std::string> out;
    for (const auto& node : map)
        out.push_back(test::text(node.key));
    return out;
}

// Makes a new record at a made-up location, so the innermost lines of a wrapped failure are known
// in advance: "Handler failed." and then "tests/Handler( 1 )".
CErrorRecord* handlerFailure() noexcept
{
    return makeError(nullptr, CString("tests/Handler"), 1, CString::empty, CString("Handler failed."));
}
// Settings and a style whose every handler fails.
class CFailingSettings : public CGlobalSettings
{
public:
    // The overrides ignore their argument, which is what lets the test below call the setters with
    // a null value.
    CErrorRecord* attrDragPrecision(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrFramesPerSecond(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrIsCurveDragAddsPoints(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrIsEqAutoClick(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrIsMouseWheelOnLists(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrMouseWheelPrecision(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrRadialKnobMode(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrShiftKeyPrecision(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrShowKnobLabels(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrShowPresetSelector(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrShowVirtualKeyboard(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrTabletMode(CAttrValue*) noexcept override { return handlerFailure(); }
};
class CFailingStyle : public CStyle
{
public:
    CErrorRecord* attrUiFlatPanels(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrUiShadows(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrUiSpotlight(CAttrValue*) noexcept override { return handlerFailure(); }
    CErrorRecord* attrUiTextures(CAttrValue*) noexcept override { return handlerFailure(); }
    // Unlike the attribute handlers above, this one takes no value. The test reaches it through
    // the event table and not through the attribute table.
    CErrorRecord* onPaletteUpdated() noexcept override { return handlerFailure(); }
};

// Compares relative to b, so the expected value has to come second. For b = 0.00002 the allowed
// difference is 2e-17, where a fixed tolerance of 1e-12 would be far looser for small factors than
// for large ones. With b = 0 just an exact match passes, and a NaN on either side fails.
bool nearlyEqualWithin(double a, double b)
{
    return std::fabs(a - b) <= 1e-12 * std::fabs(b);
}

} // namespace

// Loads the full tree for each test from a palette value without colour records, so a test starts
// from the colours' own defaults and changes what it needs.
class SettingsStyleTest : public StylesFixture
{
protected:
    void SetUp() override
    {
        StylesFixture::SetUp();
        // The value has to be in place before the load, because the tree takes its starting
        // colours from it.
        seedValue(paletteValue(1, {}));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // objects looked up below without checking the load again.
        ASSERT_EQ(load(), "");
    }
    CGlobalSettings* settings() { return at<CGlobalSettings>(".global-settings"); }
    CStyle* style() { return at<CStyle>(".style"); }
    // Reads a style attribute as a string. Inside the fixture this name hides the free function of
    // the same name, which is why the code here writes test::text in full to convert a CString.
    std::string text(const char* name) { return test::text(style()->readAttrString(name)); }
    // These are running totals of the two windows' invalidations, never reset here. A test takes
    // them before and after a step and compares the difference.
    std::vector<int> repaints()
    {
        return {at<CRepaintedViewFake>(".win-a")->invalidations,
                at<CRepaintedViewFake>(".win-b")->invalidations};
    }
};

TEST_F(SettingsStyleTest, TheDataDefaultsAreStoredConverted)
{
    const CGlobalSettingsValues& v = settings()->values();
    // The expected factors are rounded, and each tolerance is half a unit of the last digit
    // written: 0.002187 has six decimals, hence 5e-7, and 0.258 has three, hence 5e-4.
    EXPECT_NEAR(v.dragFactor, 0.002187, 5e-7);
    EXPECT_NEAR(v.mouseWheelFactor, 0.0316, 5e-5);
    EXPECT_NEAR(v.shiftKeyFactor, 0.258, 5e-4);
    EXPECT_EQ(v.framesPerSecond, 40);
    EXPECT_TRUE(v.radialKnobMode);
    EXPECT_TRUE(v.tabletMode);
    // Attributes the data does not give keep the creator's values (unset ones 0 or false).
    EXPECT_TRUE(v.curveDragAddsPoints);
    EXPECT_FALSE(v.eqAutoClick);
    EXPECT_TRUE(v.showKnobLabels);
    EXPECT_TRUE(v.showVirtualKeyboard);
    // Compares addresses, not contents: a lookup that starts at the style must end at this tree's
    // own settings object and not at a copy or at the fallback values.
    EXPECT_EQ(&CGlobalSettings::settingsOf(style()), &v);
}

TEST_F(SettingsStyleTest, PrecisionsMapEndPointsAndBadValues)
{
    // The factors lie on a geometric scale from the value at 0 to the value at 1. For drag that is
    // 0.05 * 0.02^p, so p = 1 gives 0.001 and p = 2 gives 0.00002: a precision above 1 is carried
    // on along the curve, not clamped. Text that is no number counts as 0, so "abc" expects the
    // same row as "0".
    const struct
    {
        const char* value;
        double drag, wheel, shift;
    } cases[] = {
        {"0", 0.05, 0.2, 2.0 / 3.0},
        {"1", 0.001, 0.005, 0.1},
        {"abc", 0.05, 0.2, 2.0 / 3.0},
        {"2", 0.00002, 0.000125, 0.015},
    };
    CGlobalSettings* s = settings();
    for (const auto& c : cases)
    {
        // One text goes to three attributes, and the empty error text is part of the check:
        // unreadable input is accepted without an error and falls back to a usable factor.
        for (const char* name : {"drag-precision", "mouse-wheel-precision", "shift-key-precision"})
            ASSERT_EQ(errText(s->setAttrFromText(CString(name), CString(c.value), true)), "");
        EXPECT_TRUE(nearlyEqualWithin(s->values().dragFactor, c.drag))
            << c.value << " " << s->values().dragFactor;
        EXPECT_TRUE(nearlyEqualWithin(s->values().mouseWheelFactor, c.wheel)) << c.value;
        EXPECT_TRUE(nearlyEqualWithin(s->values().shiftKeyFactor, c.shift)) << c.value;
    }
    // The frame rate: a whole number of 1 to 1000 read as a number, anything else the default 40.
    for (const auto& [text, fps] : std::vector<std::pair<const char*, int32_t>>{{"72", 72},
                                                                                {"6e1", 60},
                                                                                {"60.0", 60},
                                                                                {"1", 1},
                                                                                {"1000", 1000},
                                                                                {"x", 40},
                                                                                {"0", 40},
                                                                                {"-5", 40},
                                                                                {"1.5", 40},
                                                                                {"1001", 40},
                                                                                {"1e309", 40},
                                                                                {"nan", 40}})
    {
        // The texts are applied one after another to the same settings. "x" follows "1000", so the
        // 40 it expects shows that bad input brings back the default and does not keep the
        // previous rate. "1e309" is beyond the range of a double, and "1.5" is in range but not
        // whole.
        ASSERT_EQ(errText(s->setAttrFromText(CString("frames-per-second"), CString(text), true)), "");
        EXPECT_EQ(s->values().framesPerSecond, fps) << text;
    }
    // The loaded data turns this switch on, so the false below shows that an unknown word switches
    // it off and does not leave it as it was.
    ASSERT_EQ(errText(s->setAttrFromText(CString("tablet-mode"), CString("maybe"), true)), "");
    EXPECT_FALSE(s->values().tabletMode);
}

TEST_F(SettingsStyleTest, ATreeWithoutSettingsReadsTheDataDefaultsLoggedOnce)
{
    CObject* other = makeRoot();
    CObject* knob = add(other, "knob");
    // The capture has to start before the first lookup, since that is the one that logs.
    ConsoleCapture console;
    const CGlobalSettingsValues& v = CGlobalSettings::settingsOf(knob);
    // Asking again from the root gives the same object and adds no log line: the lines expected
    // below name the knob, which asked first, as the owner.
    EXPECT_EQ(&CGlobalSettings::settingsOf(other), &v);
    EXPECT_NEAR(v.dragFactor, 0.002187, 5e-7);
    EXPECT_NEAR(v.mouseWheelFactor, 0.0316, 5e-5);
    EXPECT_NEAR(v.shiftKeyFactor, 0.258, 5e-4);
    // The fallback is not equal to the loaded tree in every switch: radialKnobMode and tabletMode
    // are false here but true in the tree the fixture loads. The three factors and the frame rate
    // agree.
    EXPECT_FALSE(v.radialKnobMode);
    EXPECT_TRUE(v.showKnobLabels);
    EXPECT_FALSE(v.tabletMode);
    EXPECT_EQ(v.framesPerSecond, 40);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Target object not found: ui.global-settings (attr: )",
                                        "Owner: " + test::text(knob->getFullName())}));
    // This root is separate from the fixture's tree, so the test releases it itself. The checks
    // above are non-fatal, so this line is reached even when one of them fails.
    other->release();
}

TEST_F(SettingsStyleTest, ClassInformationHoldsExactlyItsRows)
{
    CClassInfo settingsInfo;
    // The class fills a record supplied by the caller and no settings object is needed, so the
    // rows can be checked without a tree.
    CGlobalSettings::initClassInfo(&settingsInfo);
    EXPECT_EQ(
        namesOf(settingsInfo.attrHandlers),
        (std::vector<std::string>{"drag-precision", "frames-per-second", "is-curve-drag-adds-points",
                                  "is-eq-auto-click", "is-mouse-wheel-on-lists", "mouse-wheel-precision",
                                  "radial-knob-mode", "shift-key-precision", "show-knob-labels",
                                  "show-preset-selector", "show-virtual-keyboard", "tablet-mode"}));
    EXPECT_EQ(namesOf(settingsInfo.eventHandlers), (std::vector<std::string>{"release-child-bridged"}));
    CClassInfo styleInfo;
    CStyle::initClassInfo(&styleInfo);
    EXPECT_EQ(namesOf(styleInfo.attrHandlers),
              (std::vector<std::string>{"ui-flat-panels", "ui-shadows", "ui-spotlight", "ui-textures"}));
    EXPECT_EQ(namesOf(styleInfo.eventHandlers),
              (std::vector<std::string>{"palette-updated", "release-child-bridged"}));
}

// A handler's failure goes up wrapped by its class-information entry at that entry's own line of the class's
// header: the fixed locations, each a row of the table.
TEST_F(SettingsStyleTest, EachEntryWrapsAFailureAtItsHeaderLine)
{
    const std::set<std::string> rows =
        fixedLocations(std::string(ZEK_SOURCE_ROOT) + "/tests/support/fixed-locations.txt");
    // The numbers run on without a gap in the order of the names: 109 to 120 here, 27 to 30 for
    // the style's attributes, and 31 for its event, which is checked on its own at the end.
    const std::pair<const char*, int> settingsRows[] = {
        {"drag-precision", 109},       {"frames-per-second", 110},       {"is-curve-drag-adds-points", 111},
        {"is-eq-auto-click", 112},     {"is-mouse-wheel-on-lists", 113}, {"mouse-wheel-precision", 114},
        {"radial-knob-mode", 115},     {"shift-key-precision", 116},     {"show-knob-labels", 117},
        {"show-preset-selector", 118}, {"show-virtual-keyboard", 119},   {"tablet-mode", 120}};
    const std::pair<const char*, int> styleRows[] = {
        {"ui-flat-panels", 27}, {"ui-shadows", 28}, {"ui-spotlight", 29}, {"ui-textures", 30}};
    CClassInfo settingsInfo;
    CGlobalSettings::initClassInfo(&settingsInfo);
    CClassInfo styleInfo;
    CStyle::initClassInfo(&styleInfo);
    CFailingSettings failingSettings;
    CFailingStyle failingStyle;
    // Checks two things: the location is listed in the table, and the error text is exactly the
    // handler's two lines plus one wrapping line. For "drag-precision" the last line is
    // "Sources/UI/CGlobalSettings( 109 )". A second wrapping on the way up would add a line and
    // fail.
    const auto expectWrapped = [&](CErrorRecord* err, const std::string& location)
    {
        EXPECT_TRUE(rows.count(location)) << location << " is no row of the table";
        EXPECT_EQ(allLines(err), "Handler failed.\ntests/Handler( 1 )\n" + location + "\n");
    };
    for (const auto& [name, line] : settingsRows)
    {
        SCOPED_TRACE(name);
        // The setter is taken from the class information and called with the failing object. A
        // direct call of the handler would skip the entry that does the wrapping.
        const auto* setter = settingsInfo.attrHandlers.find(CString(name));
        ASSERT_NE(setter, nullptr);
        expectWrapped(setter->value(&failingSettings, nullptr),
                      "Sources/UI/CGlobalSettings( " + std::to_string(line) + " )");
    }
    for (const auto& [name, line] : styleRows)
    {
        SCOPED_TRACE(name);
        const auto* setter = styleInfo.attrHandlers.find(CString(name));
        ASSERT_NE(setter, nullptr);
        expectWrapped(setter->value(&failingStyle, nullptr),
                      "Sources/UI/CStyle( " + std::to_string(line) + " )");
    }
    const auto* updated = styleInfo.eventHandlers.find(CString("palette-updated"));
    // A missing entry has to stop the test here, because the next line reads through the pointer.
    ASSERT_NE(updated, nullptr);
    expectWrapped(updated->value.plain(&failingStyle), "Sources/UI/CStyle( 31 )");
}

TEST_F(SettingsStyleTest, TheStyleFollowsItsSwitchesAndThePaletteFlags)
{
    struct Case
    {
        // The inputs: f, l and m set the palette colours FlatPanels, LargerPanelBorder and
        // MeterInnerBorder, while s, p and t set the style's own shadows, spotlight and textures
        // switches.
        bool f, l, m, s, p, t;
        const char* spread;
        const char* caption;
        const char* overlays;
        // The meter numbers move together with m: 0, 2, 4 when it is off and 1, 3, 5 when it is
        // on. The two hidden flags are inverted inputs: lightHidden is 1 when p is off, and
        // shadowHidden is 1 when s is off.
        int meterBorder, meterSpread, meterSpread2, lightHidden, shadowHidden;
        // Some results depend on two inputs. In these rows the gradient is 0.0 whenever f is on;
        // with f off it is 0.66 without textures and 1.0 with them. The scroller value follows s
        // alone, 0.33 or 0.0, and textureBg follows t.
        double gradient, scroller, texture, textureBg;
        // In these rows the realistic gradient colour goes with textures being off, but the
        // realistic panel colour needs f off as well. The last row shows the difference: f on and
        // t off pairs "Panel" with "RealisticPanelGradient".
        const char* panel;
        const char* panelGradient;
    };
    const Case cases[] = {
        {true, false, false, true, true, true, "1",  "B5.5", "-1",    0,
         2,    4,     0,     0,    0.0,  0.33, 0.75, 1.0,    "Panel", "PanelGradient"},
        {false,
         false,
         false,
         true,
         true,
         false,
         "1",
         "B5.5",
         "-1",
         0,
         2,
         4,
         0,
         0,
         0.66,
         0.33,
         0.33,
         0.0,
         "RealisticPanel",
         "RealisticPanelGradient"},
        {false, true, true, false, false, true, "0.25", "B4", "-1.75", 1,
         3,     5,    1,    1,     1.0,   0.0,  1.0,    1.0,  "Panel", "PanelGradient"},
        {true, true, false, false, true, false, "0.25", "B4", "-1.75", 0,
         2,    4,    0,     1,     0.0,  0.0,   0.0,    0.0,  "Panel", "RealisticPanelGradient"},
    };
    for (const Case& c : cases)
    {
        const std::vector<int> before = repaints();
        // A palette flag is carried by a colour's brightness: 60.0 stands for on and -5.0 for off.
        ASSERT_EQ(
            errText(colour("FlatPanels")->setAttrDouble(CString("brightness"), c.f ? 60.0 : -5.0, true)), "");
        ASSERT_EQ(
            errText(
                colour("LargerPanelBorder")->setAttrDouble(CString("brightness"), c.l ? 60.0 : -5.0, true)),
            "");
        ASSERT_EQ(
            errText(
                colour("MeterInnerBorder")->setAttrDouble(CString("brightness"), c.m ? 60.0 : -5.0, true)),
            "");
        for (auto [name, on] : {std::pair{"ui-shadows", c.s}, {"ui-spotlight", c.p}, {"ui-textures", c.t}})
            ASSERT_EQ(errText(style()->setAttrFromText(CString(name), CString(on ? "true" : "false"), true)),
                      "");
        // The last switch's derivation: every open window once.
        const std::vector<int> after = repaints();
        // A lower bound, with one repaint for each of the three style switches. The colour edits
        // made since the first count may repaint too, so an exact number is not asked for here.
        EXPECT_GE(after[0], before[0] + 3);
        // A fresh count right before a single change makes the exact check possible: one more
        // repaint in each window.
        const std::vector<int> one = repaints();
        // The attribute stays on for the checks below and for the following cases. Rows with f off
        // still expect the non-flat results, such as a gradient of 0.66, so while the palette has
        // its FlatPanels colour, that colour decides and not this attribute.
        ASSERT_EQ(errText(style()->setAttrFromText(CString("ui-flat-panels"), CString("true"), true)), "");
        EXPECT_EQ(repaints(), (std::vector<int>{one[0] + 1, one[1] + 1}));

        CStyle* st = style();
        EXPECT_EQ(text("title-frame-spread"), c.spread);
        EXPECT_EQ(text("title-frame-caption-border"), c.caption);
        EXPECT_EQ(text("title-frame-spread-overlays"), c.overlays);
        EXPECT_EQ(st->readAttrInt("meter-inner-border"), c.meterBorder);
        EXPECT_EQ(st->readAttrInt("meter-inner-border-spread"), c.meterSpread);
        EXPECT_EQ(st->readAttrInt("meter-inner-border-spread2"), c.meterSpread2);
        EXPECT_EQ(st->readAttrInt("is-global-light-hidden"), c.lightHidden);
        EXPECT_EQ(st->readAttrInt("is-shadow-hidden"), c.shadowHidden);
        EXPECT_DOUBLE_EQ(st->readAttrDouble("overlay-gradient-opacity"), c.gradient);
        EXPECT_DOUBLE_EQ(st->readAttrDouble("scroller-shadow-opacity"), c.scroller);
        EXPECT_DOUBLE_EQ(st->readAttrDouble("overlay-texture-opacity"), c.texture);
        EXPECT_DOUBLE_EQ(st->readAttrDouble("overlay-texture-opacity-bg"), c.textureBg);
        EXPECT_EQ(text("panel-color"), c.panel);
        EXPECT_EQ(text("panel-gradient-color"), c.panelGradient);
    }
}

TEST_F(SettingsStyleTest, WithoutPaletteColoursFlatPanelsCountsAsOn)
{
    // A tree of its own, without palette or window list.
    CObject* other = makeRoot();
    ConsoleCapture console;
    // Textures are off because the panel colour tells flat from non-flat just in that state: with
    // textures on, the table above expects "Panel" either way.
    CObject* lone = build(add(other, "ui"), "style", "ui:style", {{"ui-textures", "false"}});
    // The derivation is called directly, since this tree has no palette whose update could start
    // it.
    ASSERT_EQ(errText(static_cast<CStyle*>(lone)->updateStyle()), "");
    EXPECT_EQ(test::text(lone->readAttrString("title-frame-spread")), "1");
    // With textures off, a non-flat style would give 0.66 here and "RealisticPanel" below, as the
    // second row of the table above does.
    EXPECT_DOUBLE_EQ(lone->readAttrDouble("overlay-gradient-opacity"), 0.0);
    EXPECT_EQ(test::text(lone->readAttrString("panel-color")), "Panel");
    // The other two palette flags count as off when their colours are missing: the border is 0
    // here, and the spread above is "1", not "0.25".
    EXPECT_EQ(lone->readAttrInt("meter-inner-border"), 0);
    other->release();
}

TEST_F(SettingsStyleTest, SwatchesMapIndicesToNames)
{
    CColorSwatch* swatch = at<CColorSwatch>(".color-swatch");
    // The map is copied into pairs in its own order, so the comparison covers the index, the name,
    // the order and any extra entry at once.
    std::vector<std::pair<int32_t, std::string>> entries;
    for (const auto& node : swatch->colors())
        entries.emplace_back(node.key, test::text(node.value));
    // "cn" has no index (0) and comes after "c0"; "c1b" replaces "c1"; children without "is-color" add
    // nothing.
    EXPECT_EQ(entries, (std::vector<std::pair<int32_t, std::string>>{{0, "NoIndex"}, {1, "Custom2b"}}));
    // An index without an entry gives null and no substitute name, so a caller has to test the
    // pointer before reading the name.
    EXPECT_EQ(swatch->colorName(2), nullptr);
}

} // namespace zek::test
