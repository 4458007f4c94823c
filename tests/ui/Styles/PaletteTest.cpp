// The palette on a small test palette bound through a real bridge to a real audio side: loading the stored
// value, look-ups, edits as undo steps, the cache and hostile input (stored values and cache items).
#include "CValueList.h"
#include "StylesFixture.h"

namespace zek::test
{

namespace
{

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new StylesEnvironment);

std::vector<int> paletteRgb(const CColor* c, int entry)
{
    const uint8_t* e = c->entry(entry);
    return {e[0], e[1], e[2]};
}

// The value the tests start from: Panel and PanelText stored, a record nobody registered, LevelMeter (an
// alias of Action) stored for its parent.
std::vector<uint8_t> startValue()
{
    return paletteValue(1, {{"LevelMeter", 0.0, 0.5, 1.0, 0x2080ff, -1, -1},
                            {"Nobody", 0.0, 0.5, 1.0, 0x123456, -1, -1},
                            {"Panel", 0.0, 0.5, 1.0, 0x303030, -1, -1},
                            {"PanelText", 0.0, 0.4, 0.9, 0xe0e0e0, -1, -1}});
}

} // namespace

class PaletteTest : public StylesFixture
{
protected:
    void SetUp() override
    {
        StylesFixture::SetUp();
        seedValue(startValue());
    }
    std::string tone(const char* name) { return text(colour(name)->getAttrString("tone")); }
};

TEST_F(PaletteTest, StoredRecordsDefaultsCopiesAndAliasesApplyAtLoad)
{
    ASSERT_EQ(load(), "");
    for (const char* name : {"Panel", "PanelText", "SimpleFrame", "Action", "Fixed", "FlatPanels"})
        EXPECT_TRUE(colour(name)->isReady()) << name;
    EXPECT_EQ(tone("Panel"), "303030");
    EXPECT_DOUBLE_EQ(colour("PanelText")->getAttrDouble("contrast"), 0.4);
    // The alias's record sets its parent's attributes.
    EXPECT_EQ(tone("Action"), "2080ff");
    EXPECT_TRUE(colour("Action")->isLoadedFromParam());
    // No record: the copy source's current values.
    EXPECT_FALSE(colour("SimpleFrame")->isLoadedFromParam());
    EXPECT_EQ(tone("SimpleFrame"), "e0e0e0");
    EXPECT_DOUBLE_EQ(colour("SimpleFrame")->getAttrDouble("opacity"), 0.9);
    // No record, no source: the data's values.
    EXPECT_EQ(tone("FlatPanels"), "454545");
    EXPECT_EQ(paletteRgb(pal()->findColor(CString("Panel"), 0.0), 255), (std::vector<int>{48, 48, 48}));
    EXPECT_EQ(probe()->updated, 1);
}

TEST_F(PaletteTest, LookUpsByNameHoverNameAndPosition)
{
    ASSERT_EQ(load(), "");
    CDynamicPalette* p = pal();
    CDynamicColorData* action = colour("Action")->colorData();
    ASSERT_EQ(action->entryCount(), 16);
    const struct
    {
        double position;
        int entry;
    } positions[] = {{0.0, 0}, {1.0, 15}, {0.5, 8}, {2.0, 0}, {-1.0, 0}};
    for (const auto& c : positions)
        EXPECT_EQ(p->findColor(CString("Action"), c.position), action->entry(c.entry)) << c.position;
    EXPECT_EQ(p->findColor(CString("Action_Hover"), 0.0), action->hover());
    EXPECT_EQ(p->findColor(CString("LevelMeter"), 1.0), action->entry(15));
    // Without a hover colour the hover name gives the gradient entry.
    EXPECT_EQ(p->findColor(CString("Panel_Hover"), 0.0), colour("Panel")->colorData()->entry(0));

    ConsoleCapture console;
    // A view's "hover" colour state: the hover colour, else the colour itself, quietly.
    EXPECT_EQ(p->findColor(CString("Action_hover"), 0.0), action->hover());
    EXPECT_EQ(p->findColor(CString("LevelMeter_hover"), 0.0), action->hover());
    EXPECT_EQ(p->findColor(CString("Panel_hover"), 0.0), colour("Panel")->colorData()->entry(0));
    EXPECT_EQ(console.lines(), std::vector<std::string>{});

    CColor* missing = p->findColor(CString("Nope"), 0.0);
    EXPECT_EQ(missing, &p->defaultColor());
    EXPECT_EQ(paletteRgb(missing, 255), (std::vector<int>{69, 69, 69}));
    // Another state's suffix, or a hover state of a name nobody registered, is a miss.
    EXPECT_EQ(p->findColor(CString("Nope_hover"), 0.0), &p->defaultColor());
    EXPECT_EQ(p->findColor(CString("_hover"), 0.0), &p->defaultColor());
    EXPECT_EQ(p->findColor(CString("Panel_error"), 0.0), &p->defaultColor());
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Color not found: 'Nope' // ui.palette",
                                                         "Color not found: 'Nope_hover' // ui.palette",
                                                         "Color not found: '_hover' // ui.palette",
                                                         "Color not found: 'Panel_error' // ui.palette"}));
}

TEST_F(PaletteTest, AColourEditIsOneUndoStepThatReachesTheParameter)
{
    ASSERT_EQ(load(), "");
    const int updated = probe()->updated;
    audio->takeNames();
    ASSERT_EQ(errText(colour("Panel")->setAttrFromText(CString("tone"), CString("404040"), true)), "");
    EXPECT_EQ(audio->takeNames(),
              (std::vector<std::string>{"create-undo-data", "change-param", "submit-undo-data"}));
    tick();
    CBuffer<uint8_t> expected;
    ASSERT_EQ(errText(pal()->writeValue(expected)), "");
    EXPECT_EQ(storedValue(), vectorOf(expected));
    const CAudioParamData& items = palette->values.items();
    const auto id = uint32_t(palette->values.getValue(0, 0, 0));
    EXPECT_EQ(vectorOf(items.findRaw(id)), vectorOf(expected));
    EXPECT_EQ(paletteRgb(pal()->findColor(CString("Panel"), 0.0), 255), (std::vector<int>{64, 64, 64}));
    // The edit's own echo reloads the same values: no second event from the edit, one from the reload.
    EXPECT_GE(probe()->updated, updated + 1);

    // The same value again changes nothing and sends nothing.
    ASSERT_EQ(errText(colour("Panel")->setAttrFromText(CString("tone"), CString("404040"), true)), "");
    EXPECT_TRUE(audio->takeNames().empty());
}

TEST_F(PaletteTest, StoringAndReloadingTheSameValueComputesNothing)
{
    ASSERT_EQ(load(), "");
    CBuffer<uint8_t> value;
    ASSERT_EQ(errText(pal()->writeValue(value)), "");
    const uint64_t ramps = CDynamicColorData::rampCount();
    const int updated = probe()->updated;
    ASSERT_EQ(errText(pal()->loadFromParam()), "");
    seedValue(vectorOf(value));
    EXPECT_EQ(CDynamicColorData::rampCount(), ramps);
    EXPECT_GT(probe()->updated, updated);
}

TEST_F(PaletteTest, VersionTwoResetsEditableColoursAndAnEmptyValueDoesNothing)
{
    ASSERT_EQ(load(), "");
    seedValue(paletteValue(2, {{"Panel", 0.0, 0.5, 1.0, 0x999999, -1, -1}}));
    EXPECT_EQ(tone("Panel"), "2e2e2e");
    EXPECT_EQ(tone("Action"), "fe5555");
    EXPECT_EQ(tone("SimpleFrame"), "d0d0d0");

    seedValue(startValue());
    const int updated = probe()->updated;
    seedValue({});
    EXPECT_EQ(tone("Panel"), "303030");
    EXPECT_EQ(probe()->updated, updated);
}

TEST_F(PaletteTest, ADamagedValueIsLoggedAndChangesNothing)
{
    ASSERT_EQ(load(), "");
    const std::vector<uint8_t> good = paletteValue(
        1, {{"Panel", 0.0, 0.5, 1.0, 0x111111, -1, -1}, {"Action", 0.0, 0.5, 1.0, 0x222222, -1, -1}});
    // Every cut of a good value but the empty one (which means "no value"), and a name with a huge length.
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t n = 1; n < good.size(); ++n)
        damaged.emplace_back(good.begin(), good.begin() + long(n));
    std::vector<uint8_t> huge = good;
    huge[4] = 0xff;
    huge[7] = 0x7f;
    damaged.push_back(huge);
    for (const auto& value : damaged)
    {
        ConsoleCapture console;
        seedValue(value);
        EXPECT_EQ(tone("Panel"), "303030") << value.size();
        EXPECT_EQ(tone("Action"), "2080ff") << value.size();
        EXPECT_TRUE(colour("Panel")->isReady());
        ASSERT_FALSE(console.lines().empty());
        EXPECT_EQ(console.lines()[0], "Palette value damaged: colours unchanged // ui.palette");
    }
}

TEST_F(PaletteTest, TheColourListHasEditableColoursAndNotAvailableHeadings)
{
    ASSERT_EQ(load(), "");
    EXPECT_EQ(
        textsOf(at<CValueList>(".palette.color-list")->values()),
        (std::vector<std::string>{
            "[N/A][IMG=is.button#Color:Invisible] [B]Base colors[/B][IMG=is.button#IconCMD:Invisible]",
            "[IMG=is.button#Color:Panel] Panel;Panel",
            "[IMG=is.button#Color:PanelText] Panel text;PanelText",
            "[IMG=is.button#Color:SimpleFrame] Frame;SimpleFrame",
            "[N/A][IMG=is.button#Color:Invisible] [B]Action control[/B][IMG=is.button#IconCMD:Invisible]",
            "[IMG=is.button#Color:Action] Action;Action",
            "[N/A][IMG=is.button#Color:Invisible] [B]Visual features[/B][IMG=is.button#IconCMD:Invisible]",
            "[IMG=is.button#Color:FlatPanels] Flat panels;FlatPanels",
            "[IMG=is.button#Color:LargerPanelBorder] Larger panel border;LargerPanelBorder",
            "[IMG=is.button#Color:MeterInnerBorder] Meter inner border;MeterInnerBorder",
        }));
}

TEST_F(PaletteTest, ASecondStartFromTheCacheComputesNoRampAndSavesNothing)
{
    ASSERT_EQ(load(), "");
    unload();
    const std::vector<uint8_t> saved = cache();
    ASSERT_FALSE(saved.empty());
    const uint64_t ramps = CDynamicColorData::rampCount();
    ASSERT_EQ(load(), "");
    EXPECT_EQ(CDynamicColorData::rampCount(), ramps);
    EXPECT_FALSE(pal()->isCacheDirty());
    EXPECT_EQ(paletteRgb(pal()->findColor(CString("Panel"), 0.0), 255), (std::vector<int>{48, 48, 48}));
    setCache({1, 2, 3}); // a save would replace this
    unload();
    EXPECT_EQ(cache(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(PaletteTest, CacheRecordsThatDoNotFitTheColourAreMadeAnew)
{
    // A cache whose Action record has one entry and no hover colour, and a version-1 cache.
    CDynamicColorData small(1, false);
    small.set(0.0, 0.5, 1.0, 0.0, 0x2080ff, -1, -1);
    CWriteSeqBuffer out;
    const int32_t head[2] = {2, 1};
    ASSERT_EQ(errText(out.write(head, 8)), "");
    ASSERT_EQ(errText(out.writeString(CString("Action"))), "");
    ASSERT_EQ(errText(small.write(out)), "");
    CBuffer<uint8_t> bytes;
    ASSERT_EQ(errText(out.detachData(bytes)), "");
    for (const std::vector<uint8_t>& item : {vectorOf(bytes), std::vector<uint8_t>{1, 0, 0, 0, 9, 9}})
    {
        setCache(item);
        ASSERT_EQ(load(), "");
        CDynamicColorData* action = colour("Action")->colorData();
        EXPECT_EQ(action->entryCount(), 16);
        EXPECT_NE(action->hover(), nullptr);
        EXPECT_EQ(action->tone(), 0x2080ff);
        unload();
    }
}

TEST_F(PaletteTest, HostileCachesStartFromTheEmbeddedDefault)
{
    // The default cache: what a cold start of this palette saves, embedded as the module would carry it.
    ASSERT_EQ(load(), "");
    unload();
    const std::vector<uint8_t> good = cache();
    ASSERT_GT(good.size(), 100u);
    // Without an embedded default a damaged item only costs the computation.
    {
        ConsoleCapture console;
        std::vector<uint8_t> cut(good.begin(), good.begin() + 30);
        setCache(cut);
        ASSERT_EQ(load(), "");
        ASSERT_FALSE(console.lines().empty());
        EXPECT_EQ(console.lines()[0],
                  "Palette cache damaged: item discarded, the default cache is read // ui.palette");
        EXPECT_EQ(paletteRgb(pal()->findColor(CString("Panel"), 0.0), 255), (std::vector<int>{48, 48, 48}));
        unload();
        EXPECT_EQ(cache(), good);
    }
    static std::vector<uint8_t> blob;
    const std::vector<uint8_t> file = itemFile(bufferOf(good));
    const uint32_t size = uint32_t(file.size());
    blob.assign(reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
    blob.insert(blob.end(), file.begin(), file.end());
    static const CEmbeddedResourceEntry table[] = {{blob.data(), "AppDataLocal_ui-palette-cache"},
                                                   {nullptr, nullptr}};
    ASSERT_TRUE(registerEmbeddedResources(table));

    // The first record is "Action" (16 entries and a hover colour): its entry count and hover flag.
    const size_t action = 8 + 4 + 6;
    ASSERT_EQ(std::string(good.begin() + 12, good.begin() + 18), "Action");
    auto with = [&good](size_t at, std::vector<uint8_t> patch)
    {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, patch.data(), patch.size());
        return b;
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"negative count", with(4, {0xff, 0xff, 0xff, 0xff})},
        {"huge count", with(4, {0xff, 0xff, 0xff, 0x7f})},
        {"negative entry count", with(action + 44, {0xff, 0xff, 0xff, 0xff})},
        {"huge entry count", with(action + 44, {0x00, 0x00, 0x00, 0x40})},
        {"hover flag 7", with(action + 48 + 16 * 776, {7})},
        {"huge name", with(8, {0xff, 0xff, 0xff, 0x7f})},
    };
    // Cuts in every field of the first record, then through the rest at a prime stride, and one byte short.
    for (size_t n = 1; n < good.size(); n += n < 80 ? 1 : 997)
        cases.emplace_back("cut at " + std::to_string(n),
                           std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
    cases.emplace_back("one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1));

    for (const auto& [name, item] : cases)
    {
        setCache(item);
        const uint64_t ramps = CDynamicColorData::rampCount();
        ConsoleCapture console;
        ASSERT_EQ(load(), "") << name;
        EXPECT_EQ(CDynamicColorData::rampCount(), ramps) << name;
        ASSERT_FALSE(console.lines().empty()) << name;
        EXPECT_EQ(console.lines()[0],
                  "Palette cache damaged: item discarded, the default cache is read // ui.palette")
            << name;
        EXPECT_EQ(paletteRgb(pal()->findColor(CString("Panel"), 0.0), 255), (std::vector<int>{48, 48, 48}))
            << name;
        // The damaged item is replaced by the palette's own at the next save.
        unload();
        EXPECT_EQ(cache(), good) << name;
    }
}

// A parameter without a value and a cache item that gives no records (empty, as the store answers a damaged
// item, or of another version): every colour is computed all the same, none is left flat grey, and the next
// save replaces the item.
TEST_F(PaletteTest, AnEmptyValueWithAnUnusableCacheStillComputesEveryColour)
{
    seedValue({});
    for (const std::vector<uint8_t>& item : {std::vector<uint8_t>{}, std::vector<uint8_t>{9, 0, 0, 0, 1, 2}})
    {
        setCache(item);
        ConsoleCapture console;
        ASSERT_EQ(load(), "");
        for (const auto& node : pal()->colorsByName())
        {
            const CColor* c = pal()->findColor(node.key, 0.0);
            ASSERT_NE(c, nullptr);
            EXPECT_NE(c->table(), nullptr) << text(node.key) << " of cache size " << item.size();
        }
        EXPECT_EQ(tone("FlatPanels"), "454545");
        if (!item.empty())
        {
            EXPECT_EQ(console.lines().at(0),
                      "Palette cache of another version: the default cache is read // ui.palette");
        }
        unload();
        EXPECT_GT(cache().size(), 8u);
    }
}

TEST_F(PaletteTest, ColourInitFailuresAndChangesBeforeTheFirstLoad)
{
    ASSERT_EQ(load(), "");
    const struct
    {
        const char* name;
        std::initializer_list<std::pair<const char*, std::string>> attrs;
        const char* message;
    } failures[] = {
        {"NoSize", {{"palette", "ui.palette"}, {"tone", "101010"}}, "Gradient size not defined."},
        {"BadFeatures",
         {{"palette", "ui.palette"}, {"gradient-size", "1"}, {"editable-features", "tcx"}},
         "Invalid characters in editable-features attribute."},
        {"Orphan",
         {{"palette", "ui.palette"}, {"is-copy-parent-color", "true"}},
         "Parent dynamic color not found."},
    };
    for (const auto& f : failures)
    {
        std::string error;
        build(ui, f.name, "ui:dynamic-color", f.attrs, &error);
        EXPECT_NE(error.find(f.message), std::string::npos) << f.name << ": " << error;
    }
    // An alias does not read the gradient size.
    std::string error;
    build(colour("Action"), "Alias", "ui:dynamic-color",
          {{"palette", "ui.palette"}, {"is-copy-parent-color", "true"}}, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(pal()->findColor(CString("Alias"), 0.0), colour("Action")->colorData()->entry(0));

    // Before the first load nothing is computed; "hover-brightness" of a colour that has no hover does
    // nothing either.
    CDynamicColor* early = static_cast<CDynamicColor*>(build(ui, "Early", "ui:dynamic-color",
                                                             {{"palette", "ui.palette"},
                                                              {"gradient-size", "1"},
                                                              {"tone", "202020"},
                                                              {"contrast", "0.5"},
                                                              {"opacity", "1"}}));
    const uint64_t ramps = CDynamicColorData::rampCount();
    ASSERT_EQ(errText(early->setAttrDouble(CString("brightness"), 5.0, true)), "");
    EXPECT_EQ(CDynamicColorData::rampCount(), ramps);
    EXPECT_EQ(early->colorData()->entry(0)->table(), nullptr);
    // Not computed yet: a flat grey table.
    EXPECT_EQ(paletteRgb(pal()->findColor(CString("Early"), 0.0), 0), (std::vector<int>{64, 64, 64}));
    early->setReady(true);
    ASSERT_EQ(errText(early->setAttrDouble(CString("brightness"), 6.0, true)), "");
    EXPECT_EQ(CDynamicColorData::rampCount(), ramps + 1);
    EXPECT_TRUE(early->isBrightnessOn());
    ASSERT_EQ(errText(early->setAttrDouble(CString("brightness"), 6.0, true)), "");
    ASSERT_EQ(errText(early->setAttrDouble(CString("hover-brightness"), 9.0, true)), "");
    EXPECT_EQ(CDynamicColorData::rampCount(), ramps + 1);
}

TEST_F(PaletteTest, ACacheThatCannotBeWrittenWholeIsNotStored)
{
    ASSERT_EQ(load(), "");
    // A record nobody computed has no tables to write.
    ASSERT_NE(pal()->getColorData(CString("NeverComputed"), 1, false), nullptr);
    setCache({1, 2, 3});
    ASSERT_EQ(errText(pal()->onColorChanged()), "");
    ASSERT_TRUE(pal()->isCacheDirty());
    ConsoleCapture console;
    pal()->saveCache();
    EXPECT_EQ(cache(), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_FALSE(console.lines().empty());
    EXPECT_EQ(console.lines()[0], "Palette cache not saved // ui.palette");
    EXPECT_FALSE(pal()->isCacheDirty());
}

TEST_F(PaletteTest, ColoursAndPaletteThatGoFirstLeaveNoStaleEntry)
{
    ASSERT_EQ(load(), "");
    // A colour that goes: its names (and its alias's, which point at it) miss from then on.
    colour("Action")->release();
    ConsoleCapture console;
    EXPECT_EQ(pal()->findColor(CString("Action"), 0.0), &pal()->defaultColor());
    EXPECT_EQ(pal()->findColor(CString("LevelMeter"), 0.0), &pal()->defaultColor());
    EXPECT_EQ(pal()->findColor(CString("Action_Hover"), 0.0), &pal()->defaultColor());
    EXPECT_EQ(console.lines().size(), 3u);
    EXPECT_NE(pal()->findColor(CString("Panel"), 0.0), &pal()->defaultColor());

    // A colour outside the palette that outlives it stops reporting to it.
    CDynamicColor* outside = static_cast<CDynamicColor*>(
        build(ui, "Outside", "ui:dynamic-color", {{"palette", "ui.palette"}, {"gradient-size", "1"}}));
    outside->setReady(true);
    pal()->release();
    EXPECT_EQ(outside->palette(), nullptr);
    EXPECT_EQ(outside->colorData(), nullptr);
    ASSERT_EQ(errText(outside->setAttrDouble(CString("brightness"), 3.0, true)), "");
    EXPECT_EQ(outside->getColor(0.0), nullptr);
}

} // namespace zek::test
