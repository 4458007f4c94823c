// The colour picker on a real palette bound to a real audio side: its class information, the geometry of
// the square and the strip at total scales 1 and 1.75, the tone text both ways, loading a colour into the
// controls, the timer's batched write-back, and an edit that reaches the stored palette and comes back by
// undo.
#include "ColorPickerTestSupport.h"

#include <algorithm>
#include <cmath>

namespace zek::test
{
namespace
{

// A picker whose handlers fail, so that the error's location can be read.
class CFailingPicker : public CColorPicker
{
public:
    static CObject* create() noexcept { return new CFailingPicker(); }
    CErrorRecord* onUpdateTimer() noexcept override
    {
        return makeError(nullptr, "test", 1, "", "tick failed");
    }
    CErrorRecord* onColorIndexUpdate() noexcept override
    {
        return makeError(nullptr, "test", 1, "", "index failed");
    }
};

// Records the colour "Grey" (tone, brightness, contrast, opacity) at each "dynamic-palette-updated", which
// the palette fires after each stored colour change.
class CGreySnapshots : public CObject
{
public:
    static CObject* create() noexcept { return new CGreySnapshots(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("dynamic-palette-updated", &eventThunk<CGreySnapshots, &CGreySnapshots::onUpdated>);
    }
    CErrorRecord* onUpdated() noexcept
    {
        CObject* grey = findObject(CString("ui.palette.Grey"));
        if (!grey)
            return nullptr;
        snapshots.push_back({text(grey->getAttrString("tone")), text(grey->getAttrString("brightness")),
                             text(grey->getAttrString("contrast")), text(grey->getAttrString("opacity"))});
        return nullptr;
    }
    std::vector<std::vector<std::string>> snapshots;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ColorPickerEnvironment);

using ColorPickerTest = ColorPickerFixture;

TEST_F(ColorPickerTest, ClassInformationAndAFreshPicker)
{
    const CClassInfo* viewInfo = creators::find(CString("ui:view"))->info;
    const CClassInfo* info = creators::find(CString("ui:color-picker"))->info;
    ASSERT_TRUE(viewInfo && info);
    for (auto* n = viewInfo->attrHandlers.first(); n; n = viewInfo->attrHandlers.next(n))
        EXPECT_TRUE(info->attrHandlers.find(n->key)) << text(n->key);
    std::vector<std::string> own;
    for (auto* n = info->eventHandlers.first(); n; n = info->eventHandlers.next(n))
        if (!viewInfo->eventHandlers.find(n->key))
            own.push_back(text(n->key));
    EXPECT_EQ(own, (std::vector<std::string>{
                       "brightness-update", "color-index-update", "color-readout-changed", "contrast-update",
                       "enabled-update", "opacity-update", "palette-updated-from-param", "update-timer"}));
    EXPECT_EQ(
        takeErrText(picker->runEventNoArgs(CString("no-such-event"))).find("Unknown event 'no-such-event'."),
        0u);

    CObject* fresh = CColorPicker::create();
    ASSERT_TRUE(fresh);
    auto* p = static_cast<CColorPicker*>(fresh);
    EXPECT_TRUE(p->hasNoReferences());
    EXPECT_EQ(p->saturation(), 0.0);
    EXPECT_EQ(p->value(), 0.0);
    EXPECT_EQ(p->hueColor()[0] + p->hueColor()[1] + p->hueColor()[2], 0.0);
    EXPECT_TRUE(p->editedColorPath().isEmpty());
    fresh->release();
}

TEST_F(ColorPickerTest, AFailingHandlerNamesThePickerAndItsRow)
{
    static const CCreatorEntry kTable[] = {
        {"test:failing-picker", &CFailingPicker::create, &CColorPicker::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    static std::once_flag once;
    std::call_once(once, [] { freeError(creators::registerTable(kTable)); });
    CObject* p = nullptr;
    ASSERT_EQ(takeErrText(root->addChild(p, "test:failing-picker", "failing", false)), "");
    EXPECT_EQ(takeErrText(p->runEventNoArgs(CString("update-timer")))
                  .find("tick failed|test( 1 )|Sources/UI/Controls/CColorPicker( 98 )|"),
              0u);
    EXPECT_EQ(takeErrText(p->runEventNoArgs(CString("color-index-update")))
                  .find("index failed|test( 1 )|Sources/UI/Controls/CColorPicker( 68 )|"),
              0u);
    p->release();
}

// --- geometry, at both scales

class ColorPickerScaleTest : public ColorPickerFixture, public ::testing::WithParamInterface<double>
{
protected:
    void SetUp() override
    {
        ColorPickerFixture::SetUp();
        layout(GetParam());
        ASSERT_EQ(select("Action"), "");
    }
    double scale() const { return GetParam(); }
};

TEST_P(ColorPickerScaleTest, SquarePressesAndDragsClamp)
{
    const double s = scale();
    const struct
    {
        double x, y; // unscaled units relative to the square
        double saturation, value;
    } cases[] = {
        {0, 0, 0, 1},          // the top-left corner
        {256, 256, 1, 0},      // the bottom-right corner
        {64, 192, 0.25, 0.25}, // inside
        {-40, -40, 0, 1},      // past the top-left: clamped
        {400, 128, 1, 0.5},    // past the right edge
        {128, 900, 0.5, 0},    // past the bottom edge
    };
    ASSERT_EQ(mouse("mouse-press", grad(), 0, 0), "");
    EXPECT_EQ(picker->saturation(), 0.0);
    EXPECT_EQ(picker->value(), 1.0);
    EXPECT_NEAR(outerLeft(gradSelector()), -15 * s, 0.5);
    EXPECT_NEAR(outerTop(gradSelector()), -15 * s, 0.5);
    EXPECT_TRUE(picker->isToneChanged());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " at " << s);
        ASSERT_EQ(mouse("mouse-move", grad(), c.x * s, c.y * s), "");
        EXPECT_NEAR(picker->saturation(), c.saturation, 1e-12);
        EXPECT_NEAR(picker->value(), c.value, 1e-12);
        EXPECT_NEAR(outerLeft(gradSelector()), (c.saturation * 256 - 15) * s, 0.5);
        EXPECT_NEAR(outerTop(gradSelector()), ((1 - c.value) * 256 - 15) * s, 0.5);
    }
    ASSERT_EQ(mouse("mouse-release", grad(), 0, 0), "");
    // Without a drag a move changes nothing.
    ASSERT_EQ(mouse("mouse-move", grad(), 10 * s, 10 * s), "");
    EXPECT_NEAR(picker->value(), 0.0, 1e-12);
}

TEST_P(ColorPickerScaleTest, TheStripsEndsAreBothRed)
{
    const double s = scale();
    const struct
    {
        double y;
        double hue;
        double rgb[3];
    } cases[] = {
        {0, 1, {1, 0, 0}},     // top
        {256, 0, {1, 0, 0}},   // bottom
        {-30, 1, {1, 0, 0}},   // above
        {300, 0, {1, 0, 0}},   // below
        {128, 0.5, {0, 1, 1}}, // cyan
        {256 - 256.0 / 12, 1.0 / 12, {1, 0.5, 0}},
    };
    ASSERT_EQ(mouse("mouse-press", spec(), 5 * s, 100 * s), "");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.y << " at " << s);
        ASSERT_EQ(mouse("mouse-move", spec(), 5 * s, c.y * s), "");
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(picker->hueColor()[i], c.rgb[i], 1e-9) << i;
        EXPECT_NEAR(outerTop(specSelector()), -c.hue * 256 * s, 0.5);
    }
    ASSERT_EQ(mouse("mouse-release", spec(), 0, 0), "");
    // The fill under the square shows the last hue (cyan at 128 is followed by orange at 1/12).
    auto* fill = part<CColorFill>(".color-editor.grad-frame.grad.color-fill");
    ASSERT_TRUE(fill && fill->color().table());
    const uint8_t* e = fill->color().entry(255);
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2]}), (std::vector<int>{255, 128, 0}));
}

TEST_P(ColorPickerScaleTest, TheReadOutPlacesTheSelectors)
{
    const double s = scale();
    ASSERT_EQ(type("ff8000"), "");
    picker->syncFromReadout();
    const double left = outerLeft(gradSelector());
    const double top = outerTop(gradSelector());
    const double specTop = outerTop(specSelector());
    EXPECT_NEAR(left, (256 - 15) * s, 0.5);
    EXPECT_NEAR(top, -15 * s, 0.5);
    EXPECT_NEAR(specTop, -256.0 / 12 * s, 0.5);
    // A number sign, an empty text or a letter past f leave them; upper case places them the same.
    for (const char* text : {"#ff8000", "", "ffg000", "FF8000"})
    {
        SCOPED_TRACE(text);
        if (std::string(text) == "FF8000")
        {
            ASSERT_EQ(type("000000"), "");
            picker->syncFromReadout();
            EXPECT_NEAR(outerTop(gradSelector()), (256 - 15) * s, 0.5);
        }
        ASSERT_EQ(type(text), "");
        picker->syncFromReadout();
        EXPECT_EQ(outerLeft(gradSelector()), left);
        EXPECT_EQ(outerTop(gradSelector()), top);
        EXPECT_EQ(outerTop(specSelector()), specTop);
    }
    // A grey: hue 0 and saturation 0.
    ASSERT_EQ(type("808080"), "");
    picker->syncFromReadout();
    EXPECT_EQ(picker->saturation(), 0.0);
    EXPECT_NEAR(outerTop(specSelector()), 0.0, 1e-9);
    EXPECT_NEAR(outerLeft(gradSelector()), -15 * s, 0.5);
}

TEST_P(ColorPickerScaleTest, AColourWithoutAToneIgnoresPresses)
{
    ASSERT_EQ(select("NoTone"), "");
    EXPECT_EQ(part(".color-editor.grad-frame.grad")->getAttrInt("opacity"), 0);
    EXPECT_EQ(part(".color-editor.spec-frame.spec")->getAttrInt("opacity"), 0);
    EXPECT_TRUE(gradSelector()->getAttrBool("is-hidden"));
    EXPECT_TRUE(specSelector()->getAttrBool("is-hidden"));
    const double saturation = picker->saturation();
    ASSERT_EQ(mouse("mouse-press", grad(), 200, 200), "");
    ASSERT_EQ(mouse("mouse-move", grad(), 10, 10), "");
    EXPECT_EQ(picker->saturation(), saturation);
    EXPECT_FALSE(picker->isToneChanged());
    ASSERT_EQ(mouse("mouse-release", grad(), 0, 0), "");
    ASSERT_EQ(select("Action"), "");
    EXPECT_EQ(part(".color-editor.grad-frame.grad")->getAttrInt("opacity"), 1);
    EXPECT_FALSE(gradSelector()->getAttrBool("is-hidden"));
}

TEST_P(ColorPickerScaleTest, ThePictureAtTheScale)
{
    // Orange at S 0.75, V 0.75, the list's "Action" selected.
    ASSERT_EQ(type("bf6010"), "");
    picker->syncFromReadout();
    freeError(root->updateViewArea());
    const std::string name = scale() == 1.0 ? "color-picker-100" : "color-picker-175";
    EXPECT_TRUE(matchesGolden(paintWindow(scale()), ZEK_CONTROLS_GOLDENS, name));
}

INSTANTIATE_TEST_SUITE_P(Scales, ColorPickerScaleTest, ::testing::Values(1.0, 1.75));

// --- tone text

TEST_F(ColorPickerTest, ToneTextFromTheSquareAndStrip)
{
    const struct
    {
        double hue[3];
        double saturation, value;
        const char* text;
    } cases[] = {
        {{1, 0.5, 0}, 1, 1, "ff8000"},
        {{1, 0.5, 0}, 1, 0, "000000"},
        {{1, 0.5, 0}, 0, 1, "ffffff"},
        {{0, 0, 1},
         0.5,
         0.5,
         "4040"
         "80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::text(CColorPicker::toneText(c.hue, c.saturation, c.value)), c.text);
}

TEST_F(ColorPickerTest, AGridOfTonesRoundTrips)
{
    ASSERT_EQ(select("Action"), "");
    char text[8];
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
            {
                std::snprintf(text, sizeof text, "%02x%02x%02x", r, g, b);
                freeError(readout()->setAttrFromLiteralText(CString("title"), CString(text), true));
                picker->syncFromReadout();
                freeError(readout()->setAttrFromLiteralText(CString("title"), CString("zz"), true));
                ASSERT_EQ(takeErrText(picker->writeToneReadout()), "");
                EXPECT_EQ(title(), text);
            }
}

// --- loading and the write-back

TEST_F(ColorPickerTest, LoadingAColourFillsTheControlsAndClearsThreeFlags)
{
    EXPECT_TRUE(picker->isToneChanged() && picker->isBrightnessChanged() && picker->isContrastChanged() &&
                picker->isEnabledChanged() && picker->isOpacityChanged());
    ASSERT_EQ(select("NoTone"), "");
    EXPECT_EQ(test::text(picker->editedColorPath()), "ui.palette.NoTone");
    EXPECT_EQ(title(), "303030");
    EXPECT_NEAR(param("contrast-slider")->getAttrDouble("shared-attribute-value"), 0.6, 1e-12);
    EXPECT_NEAR(param("opacity-slider")->getAttrDouble("shared-attribute-value"), 0.8, 1e-12);
    EXPECT_EQ(group("brightness-slider")->getAttrInt("opacity"), 0);
    EXPECT_EQ(group("contrast-slider")->getAttrInt("opacity"), 1);
    EXPECT_EQ(group("opacity-slider")->getAttrInt("opacity"), 1);
    EXPECT_EQ(group("tone-editor")->getAttrInt("opacity"), 0);
    EXPECT_FALSE(group("brightness-slider")->getAttrBool("is-hidden"));
    EXPECT_TRUE(group("enabled-checkbox")->getAttrBool("is-hidden"));
    EXPECT_FALSE(picker->isToneChanged() || picker->isContrastChanged() || picker->isOpacityChanged());
    EXPECT_TRUE(picker->isBrightnessChanged() && picker->isEnabledChanged());
}

TEST_F(ColorPickerTest, ItemsWithoutExactlyOneSeparatorChangeNothing)
{
    ASSERT_EQ(select("Action"), "");
    auto* items = at<CValueList>(".palette.color-list");
    CStringList texts;
    for (const char* t : {"plain", "a;b;c", ";", "x;Grey"})
        texts.addChars(t);
    ASSERT_EQ(takeErrText(items->setValues(texts)), "");
    for (int32_t i : {0, 1, -1, 9})
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(select(i), "");
        EXPECT_EQ(text(picker->editedColorPath()), "ui.palette.Action");
        EXPECT_EQ(title(), "fe5555");
    }
    // One separator with an empty name: a path that resolves to no colour; the controls stay.
    ConsoleCapture console;
    ASSERT_EQ(select(2), "");
    EXPECT_EQ(title(), "fe5555");
    ASSERT_EQ(select(3), "");
    EXPECT_EQ(title(), "808080");
}

TEST_F(ColorPickerTest, AColourThatIsGonePrintsTargetNullAndKeepsTheFlags)
{
    auto* items = at<CValueList>(".palette.color-list");
    CStringList texts;
    texts.addChars("[IMG=is.button#Color:Ghost] Ghost;Ghost");
    ASSERT_EQ(takeErrText(items->setValues(texts)), "");
    ConsoleCapture console;
    ASSERT_EQ(select(0), "");
    EXPECT_EQ(text(picker->editedColorPath()), "ui.palette.Ghost");
    console.texts.clear();
    ASSERT_EQ(timerTick(), "");
    // The reference reports the missing colour; the picker adds its one line.
    const std::vector<std::string> lines = console.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "target null // ui.root.picker");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "target null // ui.root.picker"), 1);
    // The tone's step ends the tick: every later flag waits.
    EXPECT_TRUE(picker->isToneChanged() && picker->isBrightnessChanged() && picker->isContrastChanged() &&
                picker->isEnabledChanged() && picker->isOpacityChanged());
}

// A picker with nothing chosen (the colour editor as it opens) writes nothing and prints nothing at its
// ticks; the first choice loads the colour as usual.
TEST_F(ColorPickerTest, TicksBeforeAnyChoiceAreQuiet)
{
    ASSERT_TRUE(picker->editedColorPath().isEmpty());
    ConsoleCapture console;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(timerTick(), "");
    EXPECT_TRUE(console.lines().empty()) << console.lines().front();
    EXPECT_TRUE(picker->isToneChanged());
    ASSERT_EQ(select("Grey"), "");
    EXPECT_EQ(title(), "808080");
    ASSERT_EQ(timerTick(), "");
    EXPECT_FALSE(picker->isToneChanged());
}

TEST_F(ColorPickerTest, OneTickWritesEachPendingChangeOnceInOrder)
{
    ASSERT_EQ(select("Grey"), "");
    audio->takeNames();
    ASSERT_EQ(timerTick(), ""); // brightness and enabled were pending: the same values, nothing stored
    EXPECT_TRUE(audio->takeNames().empty());
    slide("brightness-slider", 0.75);
    slide("contrast-slider", 0.25);
    slide("opacity-slider", 0.5);
    slide("opacity-slider", 0.6);
    EXPECT_TRUE(picker->isBrightnessChanged() && picker->isContrastChanged() && picker->isOpacityChanged());
    // The tone too: a press on the square.
    ASSERT_EQ(mouse("mouse-press", grad(), 128, 64), "");
    ASSERT_EQ(mouse("mouse-release", grad(), 128, 64), "");
    static const CCreatorEntry kTable[] = {
        {"test:grey-snapshots", &CGreySnapshots::create, &CGreySnapshots::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    static std::once_flag once;
    std::call_once(once, [] { freeError(creators::registerTable(kTable)); });
    CObject* o = nullptr;
    ASSERT_EQ(takeErrText(ui->addChild(o, "test:grey-snapshots", "snapshots", false)), "");
    ASSERT_EQ(takeErrText(o->init()), "");
    o->listenObject(CString("ui.palette"), CString("dynamic-palette-updated"),
                    CString("dynamic-palette-updated"));
    auto* probe = static_cast<CGreySnapshots*>(o);
    audio->takeNames();
    ASSERT_EQ(timerTick(), "");
    // One stored edit each, in the order tone, brightness, contrast, opacity (the palette's reloads repeat
    // a state: the distinct states in their order).
    std::vector<std::vector<std::string>> states;
    for (const auto& snapshot : probe->snapshots)
        if (states.empty() || states.back() != snapshot)
            states.push_back(snapshot);
    ASSERT_EQ(states.size(), 4u);
    const std::vector<std::string> first = states[0];
    EXPECT_NE(first[0], "808080");
    EXPECT_EQ(states[1], (std::vector<std::string>{first[0], "10.0000", first[2], first[3]}));
    EXPECT_EQ(states[2], (std::vector<std::string>{first[0], "10.0000", "0.7500", first[3]}));
    EXPECT_EQ(states[3], (std::vector<std::string>{first[0], "10.0000", "0.7500", "0.6000"}));
    // brightness -20 + 0.75 x 40 = 10 (an integer), contrast 0.75, opacity 0.6.
    EXPECT_EQ(colour("Grey")->getAttrInt("brightness"), 10);
    EXPECT_NEAR(colour("Grey")->getAttrDouble("contrast"), 0.75, 1e-12);
    EXPECT_NEAR(colour("Grey")->getAttrDouble("opacity"), 0.6, 1e-12);
    std::vector<std::string> names = audio->takeNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "change-param"), 4);
    EXPECT_FALSE(picker->isToneChanged() || picker->isBrightnessChanged() || picker->isContrastChanged() ||
                 picker->isOpacityChanged());
    ASSERT_EQ(timerTick(), "");
    EXPECT_TRUE(audio->takeNames().empty());
    o->release();
}

TEST_F(ColorPickerTest, TheSwitchAndTheBrightnessBounds)
{
    // b with e: the checkbox in place of the slider.
    ASSERT_EQ(select("Switch"), "");
    EXPECT_TRUE(group("brightness-slider")->getAttrBool("is-hidden"));
    EXPECT_FALSE(group("enabled-checkbox")->getAttrBool("is-hidden"));
    EXPECT_FALSE(checkbox()->isActive());
    ASSERT_EQ(timerTick(), "");
    // The button's "state-changed" reaches the picker as "enabled-update".
    ASSERT_EQ(takeErrText(checkbox()->setActive(true, false)), "");
    EXPECT_TRUE(picker->isEnabledChanged());
    EXPECT_DOUBLE_EQ(colour("Switch")->getAttrDouble("brightness"), -5.0);
    ASSERT_EQ(timerTick(), "");
    EXPECT_DOUBLE_EQ(colour("Switch")->getAttrDouble("brightness"), 60.0);
    ASSERT_EQ(takeErrText(checkbox()->setActive(false, false)), "");
    ASSERT_EQ(timerTick(), "");
    EXPECT_DOUBLE_EQ(colour("Switch")->getAttrDouble("brightness"), -5.0);

    // A brightness outside the bounds puts the slider at an end.
    for (const auto& [brightness, position] : {std::pair{-50.0, 0.0}, std::pair{50.0, 1.0}})
    {
        freeError(colour("Grey")->setAttrDouble(CString("brightness"), brightness, true));
        deliver();
        ASSERT_EQ(select("Grey"), "");
        EXPECT_EQ(param("brightness-slider")->getAttrDouble("shared-attribute-value"), position)
            << brightness;
    }
    // Equal bounds: the slider at 0, and the write-back writes that bound.
    ASSERT_EQ(select("Equal"), "");
    const double position = param("brightness-slider")->getAttrDouble("shared-attribute-value");
    EXPECT_EQ(position, 0.0);
    slide("brightness-slider", 0.7);
    ASSERT_EQ(timerTick(), "");
    EXPECT_EQ(colour("Equal")->getAttrInt("brightness"), 10);
    EXPECT_FALSE(std::isnan(colour("Equal")->getAttrDouble("brightness")));
}

// --- through the real palette

TEST_F(ColorPickerTest, ADragIsStoredRepaintedAndUndone)
{
    ASSERT_EQ(select("Action"), "");
    const std::vector<int> before = rgbOf("Action");
    const TestImage beforePicture = paintWindow(1.0);
    // Hue 1/12 (orange) on the strip, then the square's top-right corner and past it: S 1, V 1.
    ASSERT_EQ(mouse("mouse-press", spec(), 5, 256.0 * 11 / 12), "");
    ASSERT_EQ(mouse("mouse-release", spec(), 5, 256.0 * 11 / 12), "");
    ASSERT_EQ(mouse("mouse-press", grad(), 250, 5), "");
    ASSERT_EQ(mouse("mouse-move", grad(), 300, -20), "");
    ASSERT_EQ(mouse("mouse-release", grad(), 300, -20), "");
    ASSERT_EQ(timerTick(), "");
    EXPECT_EQ(title(), "ff8000");
    EXPECT_EQ(tone("Action"), "ff8000");
    deliver();
    EXPECT_EQ(rgbOf("Action"), (std::vector<int>{255, 128, 0}));
    EXPECT_NE(rgbOf("Action"), before);
    // The ring painted in "Action" follows.
    EXPECT_NE(paintWindow(1.0), beforePicture);
    const std::vector<std::string> steps = history();
    ASSERT_GE(steps.size(), 2u);

    // Undo: the stored colour comes back and the palette's reload reloads the picker.
    client->setUndoHistoryPos(client->historyPosition() - 1);
    deliver();
    deliver();
    EXPECT_EQ(tone("Action"), "fe5555");
    EXPECT_EQ(title(), "fe5555");
    EXPECT_EQ(rgbOf("Action"), before);
    EXPECT_EQ(paintWindow(1.0), beforePicture);
}

} // namespace
} // namespace zek::test
