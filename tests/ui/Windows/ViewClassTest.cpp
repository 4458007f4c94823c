// The view class: colour tables against a palette of plain tones (names, states, absolute and raw entries,
// disabled colours, look-ups outside the table, missing root tables and palettes), colour slots, region
// clipping to sectors, and the view's initialisation, attributes, events and leaving the tree.
#include "CViewColorSlot.h"
#include "ViewClassTestSupport.h"

namespace zek::test
{

namespace
{

// gtest takes ownership of the environment, so nothing here deletes it. The constant exists to
// give the call a place at namespace scope, where it runs during static initialisation, before the
// first test starts.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ViewsEnvironment);

// Counts lines equal to the whole text, not lines that contain it. A log line with a varying tail,
// such as an address, would never match and needs a prefix comparison instead.
int count(const std::vector<std::string>& lines, const std::string& line)
{
    return int(std::count(lines.begin(), lines.end(), line));
}

} // namespace

// Tests a colour table without any view around it. The table is its own root table and holds the
// palette itself, so names resolve with no view tree to supply either.
class ColorTableTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because palette() looks up "ui.palette" beneath ui and has
        // nothing to find until the data set is loaded.
        ViewClassFixture::SetUp();
        table = std::make_unique<CViewColorSlots>(CString("ui.t"));
        // A table refreshes through its root table and logs "RootColors IS NULL" when there is
        // none. Pointing it at itself makes it self-sufficient.
        table->setRootTable(table.get());
        table->setPalette(palette());
    }
    // gtest builds a new fixture object for each test, so names, states and the dirty flag do not
    // carry over from one test to another.
    std::unique_ptr<CViewColorSlots> table;
};

TEST_F(ColorTableTest, NamesResolvePerColourStateWithBaseAbsoluteAndRawEntries)
{
    // The base name is put before relative entry names: "Panel" and "Text" give "PanelText". A
    // leading slash makes a name absolute, so "/Accent" is looked up as "Accent" without the base.
    table->setBaseName(CString("Panel"));
    table->setEntryName(0, CString("Text"));
    table->setEntryName(1, CString("/Accent"));
    CColor raw;
    ASSERT_TRUE(raw.setLinearTint(1, 2, 3));
    table->setEntryName(2, CString("RAW"));
    table->setRawColor(2, &raw);
    EXPECT_EQ(table->getColor(0), paletteColor("PanelText"));
    EXPECT_EQ(table->getColor(1), paletteColor("Accent"));
    // A pointer comparison: a raw entry hands back the very colour object it was given, so the
    // table keeps no copy of it.
    EXPECT_EQ(table->getColor(2), &raw);
    // The test never called refresh() up to here, so the look-ups themselves brought the table up
    // to date.
    EXPECT_FALSE(table->isDirty());

    // Selecting a state only marks the table dirty; the next getColor() resolves the names again
    // with the state as a suffix. "PanelText" becomes "PanelText_hover" and the absolute "Accent"
    // becomes "Accent_hover", while the raw entry has no name and stays the same.
    table->selectColorState(CString("hover"));
    EXPECT_TRUE(table->isDirty());
    EXPECT_EQ(table->getColor(0), paletteColor("PanelText_hover"));
    EXPECT_EQ(table->getColor(1), paletteColor("Accent_hover"));
    EXPECT_EQ(table->getColor(2), &raw);
    // The first state keeps its colours; reading states directly never refreshes.
    EXPECT_EQ(table->colorAt(0, 0), paletteColor("PanelText"));
    // The unnamed state stays in the list as number 0, and selecting "hover" appended number 1.
    // That is why colorAt(0, 0) can still read the plain colour while "hover" is selected.
    EXPECT_EQ(textsOf(table->colorStates()), (std::vector<std::string>{"", "hover"}));

    // Disabled names are absolute in every state.
    table->setDisabledNames(CString("Accent"));
    table->refresh();
    // The single name serves both the disabled colour and the disabled text colour. With base
    // "Panel" and state "hover" in force it is still looked up as plain "Accent", with neither
    // prefix nor suffix, and it needs no leading slash.
    EXPECT_EQ(table->disabledColor(), paletteColor("Accent"));
    EXPECT_EQ(table->disabledTextColor(), paletteColor("Accent"));
}

TEST_F(ColorTableTest, LookUpsOutsideTheTableAreLoggedAndGiveTheDefault)
{
    table->setBaseName(CString("Panel"));
    // Naming entry 1 gives the table entries 0 and 1, so 2 is the first index outside it. Slots
    // are counted apart from entries: entry 1 exists here, but slot 1 does not.
    table->setEntryName(1, CString("Text"));
    console.clear();
    EXPECT_EQ(table->getColor(2), &palette()->defaultColor());
    EXPECT_EQ(table->getSlotColor(1), &palette()->defaultColor());
    EXPECT_EQ(table->getColor(-1), &palette()->defaultColor());
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(count(lines, "WRONG COLOR INDEX 2"), 1);
    EXPECT_EQ(count(lines, "WRONG COLOR INDEX -1"), 1);
    ASSERT_EQ(lines.size(), 3u);
    // The lines come in call order, so the slot look-up is the middle one. Its tail is an address
    // that differs from run to run, hence the check that the line merely starts with this text.
    EXPECT_EQ(lines[1].rfind("WRONG SLOT INDEX 1 (state 0) // 0x", 0), 0u) << lines[1];
    // Without a palette there is no default.
    CViewColorSlots bare(CString("bare"));
    bare.setRootTable(&bare);
    // A caller has to expect null here, as the default colour belongs to the palette and not to
    // the table.
    EXPECT_EQ(bare.getColor(5), nullptr);
}

TEST_F(ColorTableTest, NoRootTableEveryRefreshNoPaletteOnce)
{
    CViewColorSlots orphan(CString("orphan"));
    console.clear();
    orphan.refresh();
    orphan.refresh();
    // The missing root table is reported by each refresh, two calls giving two lines, whereas the
    // missing palette below is reported by the first call only.
    EXPECT_EQ(count(logLines(), "RootColors IS NULL"), 2);

    CViewColorSlots root(CString("root"));
    root.setRootTable(&root);
    orphan.setRootTable(&root);
    console.clear();
    orphan.refresh();
    orphan.refresh();
    EXPECT_EQ(logLines(), (std::vector<std::string>{"PALETTE IS NULL"}));
    // A refresh that finds no palette still clears the dirty flag, so being clean does not prove
    // that the colours were resolved.
    EXPECT_FALSE(orphan.isDirty());
    // Once the root table has a palette, the next refresh resolves.
    root.setPalette(palette());
    // The palette was given to root and never to orphan, which reaches it through its root table.
    orphan.setEntryName(0, CString("/Mark"));
    EXPECT_EQ(orphan.getColor(0), paletteColor("Mark"));
}

TEST_F(ColorTableTest, TheGradientPhaseMakesTheTableDirtyAndStampsTheRefresh)
{
    table->refresh();
    const double first = table->lastRefreshTime();
    table->refresh();
    // Exact equality of doubles is right here: refreshing a clean table leaves the stamp
    // untouched, so the same stored value is read twice.
    EXPECT_EQ(table->lastRefreshTime(), first);
    table->setGradientPhase(0.5);
    EXPECT_TRUE(table->isDirty());
    table->refresh();
    // Not strictly greater, since the clock may not have moved on between two refreshes this close
    // together.
    EXPECT_GE(table->lastRefreshTime(), first);
    EXPECT_FALSE(table->isDirty());
}

class ColorSlotTest : public ViewClassFixture
{
};

// The "color-slots" text makes slots 0 and 1. The child for slot 5 grows the table to six, with 2
// to 4 left empty. Slot 1 then goes from "b" to "One" and finally to "/Two", because the children
// are applied in building order and "is-color-abs-path" puts the slash in front.
TEST_F(ColorSlotTest, SlotChildrenGrowTheTableAndTheLaterWins)
{
    CView* root = makeRoot("root", 20, 20);
    CView* v =
        make(root, "v", {{"color-slots", "a|b"}}, "ui:view",
             [&](CObject* self)
             {
                 object(self, "s5", {{"slot-index", "5"}, {"color", "Mark"}}, "ui:view-color-slot");
                 object(self, "s1", {{"slot-index", "1"}, {"color", "One"}}, "ui:view-color-slot");
                 object(self, "s1b", {{"slot-index", "1"}, {"color", "Two"}, {"is-color-abs-path", "true"}},
                        "ui:view-color-slot");
             });
    EXPECT_EQ(textsOf(v->colorSlots()->slotNames()),
              (std::vector<std::string>{"a", "/Two", "", "", "", "Mark"}));
    // An empty slot name resolves to the base colour itself.
    v->prepareColorStates();
    // The view sets no colour of its own, so its base name is "Panel". Adding the empty name of
    // slot 3 leaves "Panel", and adding "Mark" from slot 5 gives "PanelMark".
    EXPECT_EQ(v->colorSlots()->getSlotColor(3), paletteColor("Panel"));
    EXPECT_EQ(v->colorSlots()->getSlotColor(5), paletteColor("PanelMark")) << "relative to the base name";
}

// Valid indices run from 0 to 1023. The value 99999999999 does not fit in 32 bits and must be
// refused instead of wrapping round to some valid index; the message quotes the text as it was
// written.
TEST_F(ColorSlotTest, IndicesOutsideTheTableAndParentsThatAreNoViewsFail)
{
    CView* root = makeRoot("root", 20, 20);
    const struct
    {
        const char* index;
        const char* error;
    } cases[] = {
        {"-1", "Invalid slot index '-1'."},
        {"1024", "Invalid slot index '1024'."},
        {"99999999999", "Invalid slot index '99999999999'."},
        {"1023", ""},
        {"x", ""},
    };
    for (const auto& c : cases)
    {
        // A new string for each case, so that an earlier failure cannot show up as the error of a
        // case that succeeds.
        std::string error;
        object(root, "slot", {{"slot-index", c.index}, {"color", "Mark"}}, "ui:view-color-slot", {}, &error);
        EXPECT_EQ(error, c.error) << c.index;
    }
    // Index 1023 is the last one allowed, and accepting it grew the table to its full 1024 slots.
    EXPECT_EQ(root->colorSlots()->slotNames().count(), 1024);
    EXPECT_EQ(text(root->colorSlots()->slotNames()[0]), "Mark") << "a text that is no number is slot 0";
    std::string error;
    object(ui, "stray", {{"slot-index", "1"}}, "ui:view-color-slot", {}, &error);
    EXPECT_EQ(error, "Parent object is not a view.");
}

// A region lives in window coordinates, the sector's clip in sector coordinates. With the sector
// at (100, 50), the clip {2, 3, 40, 30} covers x 102 to 142 and y 53 to 83 of the window. The
// rectangle {135, 75, 20, 20} shifts to (35, 25) and is cut at the clip's right edge 42 and bottom
// edge 33, leaving 7 by 8.
TEST(ViewRegion, ClipToSectorAndToSectorRect)
{
    CSector sector;
    sector.windowX = 100;
    sector.windowY = 50;
    sector.clip = {2, 3, 40, 30};
    CViewRegion r;
    const struct
    {
        CPixelRect clipped;
        bool ok;
        CPixelRect out;
    } cases[] = {
        {{0, 0, 90, 200}, false, {}},             // left of the sector
        {{0, 0, 500, 500}, true, {2, 3, 40, 30}}, // covers it: the whole clip
        {{110, 60, 10, 10}, true, {10, 10, 10, 10}},
        {{135, 75, 20, 20}, true, {35, 25, 7, 8}},
        {{142, 60, 5, 5}, false, {}}, // touches the clip's right edge only
    };
    for (const auto& c : cases)
    {
        r.clipped = c.clipped;
        // The value -7 occurs in no expected result, so it shows that a failed clip leaves the
        // caller's rectangle as it was.
        CPixelRect out{-7, -7, -7, -7};
        // The region is not marked valid yet: clipToSector() answers from the clipped rectangle
        // regardless, unlike toSectorRect() below.
        EXPECT_EQ(r.clipToSector(sector, out), c.ok);
        const CPixelRect want = c.ok ? c.out : CPixelRect{-7, -7, -7, -7};
        EXPECT_EQ(std::vector<int>({out.x, out.y, out.width, out.height}),
                  std::vector<int>({want.x, want.y, want.width, want.height}));
    }
    // toSectorRect: only a valid region answers.
    r.bounds = {120, 70, 5, 6};
    CPixelRect out{-7, -7, -7, -7};
    EXPECT_FALSE(r.toSectorRect(sector, out));
    EXPECT_EQ(out.x, -7);
    r.valid = true;
    EXPECT_TRUE(r.toSectorRect(sector, out));
    EXPECT_EQ(std::vector<int>({out.x, out.y, out.width, out.height}), std::vector<int>({20, 20, 5, 6}));
}

// --- the view

class ViewClassTest : public ViewClassFixture
{
};

TEST_F(ViewClassTest, ColorBeatsPanelAndRepaintsWhenSetAgain)
{
    CView* root = makeRoot("root", 40, 40);
    CView* plain = make(root, "plain");
    CView* coloured = make(root, "coloured", {{"color", "Accent"}});
    EXPECT_EQ(text(plain->colorSlots()->baseName()), "Panel");
    EXPECT_EQ(text(coloured->colorSlots()->baseName()), "Accent");
    ASSERT_EQ(errText(window->processRepaintList()), "");
    // Building the view already asked for repaints. They are worked off and cleared first, so that
    // the dirty view at the end can only come from setting the colour again.
    coloured->clearRepaintRequests();
    coloured->prepareColorStates();
    EXPECT_EQ(coloured->colorSlots()->getSlotColor(0), paletteColor("Accent"));
    ASSERT_EQ(set(coloured, "color", "Accent"), "");
    // The same colour again changes no name, so the table stays resolved, yet the whole view is
    // still marked for repainting.
    EXPECT_FALSE(coloured->colorSlots()->isDirty());
    EXPECT_TRUE(coloured->isWholeViewDirty());
}

// Neighbouring bars collapse, so "a||b" has two slots. Only a dot holds the place of an empty one:
// "a|.|b" has three, and "b" gets index 2 instead of 1.
TEST_F(ViewClassTest, ColorSlotListsSplitAtBarsWithDotForEmpty)
{
    CView* root = makeRoot("root", 40, 40);
    EXPECT_EQ(textsOf(make(root, "a", {{"color-slots", "a|.|b"}})->colorSlots()->slotNames()),
              (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(textsOf(make(root, "b", {{"color-slots", "a||b"}})->colorSlots()->slotNames()),
              (std::vector<std::string>{"a", "b"}));
}

TEST_F(ViewClassTest, ASharingViewLeavesTheTableButItsDisabledColourChangesIt)
{
    // The path leads nowhere, which is an error for a child view. A root view does not fail on it
    // and creates its own table.
    CView* root = makeRoot("root", 40, 40, {{"shared-color", "ui.nothing"}});
    EXPECT_FALSE(root->sharesColorSlots()) << "a root view keeps its own table";
    CView* owner = make(root, "owner", {{"color", "Accent"}, {"color-slots", "x|y"}});
    // The sharer's own colour and slot list must not reach the owner's table, or one view could
    // rename the colours of another. The disabled colour is the exception: it is written into the
    // shared table and so changes the owner too.
    CView* sharer = make(root, "sharer",
                         {{"shared-color", "ui.root.owner"},
                          {"color", "Mark"},
                          {"color-slots", "p|q|r"},
                          {"disabled-color", "Mark"}});
    ASSERT_TRUE(sharer->sharesColorSlots());
    EXPECT_EQ(sharer->colorSlots(), owner->colorSlots());
    EXPECT_EQ(text(owner->colorSlots()->baseName()), "Accent");
    EXPECT_EQ(textsOf(owner->colorSlots()->slotNames()), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(text(owner->colorSlots()->disabledName()), "Mark");
    EXPECT_EQ(text(owner->colorSlots()->disabledTextName()), "Mark");
    // Releasing the sharer leaves the owner's table.
    sharer->release();
    EXPECT_EQ(text(owner->colorSlots()->baseName()), "Accent");
    owner->prepareColorStates();
    // Base "Accent" and slot name "x" give "Accentx"; the table still resolves after one of its
    // users has gone.
    EXPECT_EQ(owner->colorSlots()->getSlotColor(0), paletteColor("Accentx"));

    // An owner released before a view sharing its table: the table stays with the sharer until it goes.
    CView* late = make(root, "late", {{"shared-color", "ui.root.owner"}});
    owner->release();
    // The event marks the table dirty, so the next prepareColorStates() must resolve the names
    // again. A mere read could pass on colours left over from before the owner was released.
    ASSERT_EQ(errText(late->runEventNoArgs(CString("dynamic-palette-updated"))), "");
    late->prepareColorStates();
    EXPECT_EQ(late->colorSlots()->getSlotColor(1), paletteColor("Accenty"));
    late->release();
}

// "Unable to find shared color." answers three different causes: a path that finds nothing, an
// object that is no view, and a view that has no table yet. The other two messages come from the
// links to the root view and to the parent.
TEST_F(ViewClassTest, TheThreeInitErrors)
{
    CView* root = makeRoot("root", 40, 40);
    std::string error;
    make(root, "s1", {{"shared-color", "ui.nothing"}}, "ui:view", {}, &error);
    EXPECT_EQ(error, "Unable to find shared color.");
    make(root, "s2", {{"shared-color", "ui.sink"}}, "ui:view", {}, &error);
    EXPECT_EQ(error, "Unable to find shared color.");
    // A view named before its init ran has no table yet.
    CObject* early = nullptr;
    // addChild() is called directly, because make() would take the view through all its phases and
    // give it a table.
    freeError(root->addChild(early, CString("ui:view"), CString("early"), false));
    make(root, "s3", {{"shared-color", "ui.root.early"}}, "ui:view", {}, &error);
    EXPECT_EQ(error, "Unable to find shared color.");

    // A placement root link that is no view: a placement-only root view.
    CObject* placementRoot = view(ui, "placement-root", {{"is-root-view", "true"}});
    make(placementRoot, "child", {}, "ui:view", {}, &error);
    EXPECT_EQ(error, "Unable to find root view.");

    // The parent is a placement view but no view class: the parent link fails.
    CObject* mid = view(root, "mid");
    make(mid, "grandchild", {}, "ui:view", {}, &error);
    EXPECT_EQ(error, "Unable to find sector map.");
}

TEST_F(ViewClassTest, ViewReadyChildrenFirstAndTheRootAfterContentReady)
{
    // The probe is made before the root view and listens by path, so it is subscribed before any
    // of the four senders exists and cannot miss an early event.
    auto* probe = static_cast<CTestProbe*>(add(ui, "probe", "test:probe"));
    for (const char* sender : {"ui.root", "ui.root.a", "ui.root.a.a1", "ui.root.b"})
        probe->listenTo(sender, "view-ready");
    CView* root = makeRoot("root", 40, 40, {}, "ui:view",
                           [&](CObject* self)
                           {
                               make(self, "a", {}, "ui:view", [&](CObject* a) { make(a, "a1"); });
                               make(self, "b");
                               // The member window is assigned only when makeRoot() returns, so
                               // inside this callback the renderer has to be reached through the
                               // view.
                               auto* w =
                                   dynamic_cast<CNotingRenderer*>(static_cast<CView*>(self)->getWindow());
                               // ASSERT_NE returns from the lambda only, and the test goes on
                               // after it.
                               ASSERT_NE(w, nullptr);
                               EXPECT_TRUE(w->calls.empty());
                           });
    // Depth first: a1 is ready before its parent a, then b, and the root comes after all its
    // children.
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"ui.root.a.a1", "ui.root.a", "ui.root.b", "ui.root"}));
    // The root's first layout told the window its bounds, then the content is ready.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"update-window-bounds", "content-ready"}));
    (void)root;
}

TEST_F(ViewClassTest, TheGradientPhaseFollowsTheFrameTimeAndSpreadsToChildren)
{
    CView* root = makeRoot("root", 40, 40);
    CView* child = make(root, "child");
    CView* grandchild = make(child, "grandchild");
    windowData->frameTime = 10.0;
    // Set after the grandchild was made, so the flag has to travel down to existing children. It
    // does not travel up to the root.
    ASSERT_EQ(set(child, "is-gradient-animated", "true"), "");
    EXPECT_TRUE(grandchild->isGradientAnimated());
    EXPECT_EQ(grandchild->getAttrInt("is-gradient-animated"), 1);
    EXPECT_FALSE(root->isGradientAnimated());
    const struct
    {
        double t;
        double phase;
    } ticks[] = {{10.0, 0.0}, {10.49, 1.0}, {10.99, 0.0}, {10.2467, 0.5}};
    for (const auto& k : ticks)
    {
        windowData->frameTime = k.t;
        ASSERT_EQ(render(), "");
        EXPECT_NEAR(child->colorSlots()->gradientPhase(), k.phase, 1e-3) << k.t;
        EXPECT_NEAR(grandchild->colorSlots()->gradientPhase(), k.phase, 1e-3) << k.t;
    }
    // Switching off: the next render resets the phase and stops listening.
    ASSERT_EQ(set(child, "is-gradient-animated", "false"), "");
    EXPECT_FALSE(grandchild->isGradientAnimated());
    EXPECT_TRUE(child->isListening(CString(windowPath().c_str()), CString("render")));
    ASSERT_EQ(render(), "");
    EXPECT_EQ(child->colorSlots()->gradientPhase(), 0.0);
    EXPECT_FALSE(child->isListening(CString(windowPath().c_str()), CString("render")));
}

// A view listens once to its window's "render": the gradient and a look morph share that listening in either
// order, the morph advances and ends, and the gradient goes on after it.
TEST_F(ViewClassTest, TheGradientAndALookMorphShareTheRenderTicks)
{
    CView* root = makeRoot("root", 40, 40);
    const CString renderEvent("render"), windowName(windowPath().c_str());
    for (bool gradientFirst : {true, false})
    {
        CView* v = make(root, gradientFirst ? "g" : "m");
        v->ensureStateData();
        CViewStateLook hover;
        hover.name = CString("hover");
        hover.colorState = CString("hover");
        windowData->frameTime = 100.0;
        if (gradientFirst)
        {
            ASSERT_EQ(set(v, "is-gradient-animated", "true"), "");
        }
        // The morph starts at frame time 100.0 and lasts 0.3. The tick at 100.1 therefore falls
        // inside it, with a fraction above zero, while the ticks from 100.5 on fall after its end.
        ASSERT_EQ(errText(v->startStateMorph(hover, 0.3)), "");
        if (!gradientFirst)
        {
            ASSERT_EQ(set(v, "is-gradient-animated", "true"), "");
        }
        ASSERT_TRUE(v->isListening(windowName, renderEvent));
        windowData->frameTime = 100.1;
        ASSERT_EQ(render(), "");
        EXPECT_TRUE(v->stateData()->lookMorphRunning);
        EXPECT_GT(v->stateData()->fraction, 0.0);
        EXPECT_GT(v->colorSlots()->gradientPhase(), 0.0);
        for (double t : {100.5, 100.55, 100.6})
        {
            windowData->frameTime = t;
            ASSERT_EQ(render(), "");
        }
        EXPECT_FALSE(v->stateData()->lookMorphRunning) << gradientFirst;
        EXPECT_EQ(text(v->stateData()->displayed.colorState), "hover");
        EXPECT_TRUE(v->isListening(windowName, renderEvent)) << "the gradient still runs";
        const double phase = v->colorSlots()->gradientPhase();
        windowData->frameTime = 100.7;
        ASSERT_EQ(render(), "");
        // The ended morph must not take the shared listening down with it; a phase that still
        // changes at 100.7 shows that the ticks arrive.
        EXPECT_NE(v->colorSlots()->gradientPhase(), phase);
        ASSERT_EQ(set(v, "is-gradient-animated", "false"), "");
        ASSERT_EQ(render(), "");
        EXPECT_EQ(v->colorSlots()->gradientPhase(), 0.0);
        EXPECT_FALSE(v->isListening(windowName, renderEvent)) << gradientFirst;
        // Both rounds use the same window, so the view goes before the next round starts with the
        // other order.
        v->release();
    }
}

TEST_F(ViewClassTest, PreCloseWindowConfirmsWithQueueIdAndWindow)
{
    CView* root = makeRoot("root", 40, 40);
    CView* v = make(root, "v");
    auto* closer = static_cast<CTestCloser*>(ui->findObject(CString("ui.closer")));
    CEventArgs args;
    args.findOrInsertChars("queue-id")->setInt(7);
    args.findOrInsertChars("window-closer")->setString(CString("ui.closer"));
    // The view's own handler confirms at once; the direct call below with both flags false denies.
    // Each answer carries the queue id and the view's path, by which the closer can match it to
    // its request.
    ASSERT_EQ(errText(v->runEvent(CString("pre-close-window"), &args)), "");
    ASSERT_EQ(errText(v->answerCloseWindow(&args, false, false)), "");
    EXPECT_EQ(closer->answers, (std::vector<std::string>{"confirm 7 ui.root.v", "deny 7 ui.root.v"}));
    CEventArgs lost;
    lost.findOrInsertChars("window-closer")->setString(CString("ui.gone"));
    // A closer that cannot be found is an error and is not passed over in silence.
    EXPECT_NE(errText(v->runEvent(CString("pre-close-window"), &lost)), "");
}

TEST_F(ViewClassTest, CloseAndMinimizeRunOnTheWindowAndNothingWithoutOne)
{
    CView* root = makeRoot("root", 40, 40);
    CView* v = make(root, "v");
    // Opening the root already left "update-window-bounds" and "content-ready" in this list.
    window->calls.clear();
    ASSERT_EQ(errText(v->runEventNoArgs(CString("close-window"))), "");
    ASSERT_EQ(errText(v->runEventNoArgs(CString("minimize-window"))), "");
    EXPECT_EQ(window->calls, (std::vector<std::string>{"close-window", "minimize-window"}));
    // A path that finds no window is accepted by the attribute, and from then on the window events
    // succeed without doing anything.
    ASSERT_EQ(set(root, "window", "ui.nowhere"), "");
    EXPECT_EQ(errText(v->runEventNoArgs(CString("close-window"))), "");
}

TEST_F(ViewClassTest, ReleasedViewsLeaveTheSectorMapAndHiddenOnesDirtyTheirOwnSectors)
{
    CView* root = makeRoot("root", 40, 40);
    CView* v = make(root, "v", {{"width", "10"}, {"height", "8"}});
    CView* w = make(root, "w", {{"width", "12"}, {"height", "6"}});
    // The views need a layout first: the rectangles compared below come from it, and an empty clip
    // would make the check worthless.
    ASSERT_EQ(errText(root->updateViewArea()), "");
    CNotingSectorMap& map = mapOf(root);
    // Copied by value, since the view and its area are gone after release().
    const CLayoutRect vClip = v->area()->clipRect();
    const CLayoutRect wTotal = w->area()->totalRect();
    ASSERT_TRUE(vClip.hasArea());
    map.calls.clear();
    v->release();
    ASSERT_FALSE(map.calls.empty());
    // Removal from the map is the last call, and it names the rectangle the view could be seen in,
    // so that just those sectors are painted again.
    EXPECT_EQ(map.calls.back().what, "remove-view");
    EXPECT_EQ(rectText(map.calls.back().rect), rectText(vClip));

    map.calls.clear();
    ASSERT_EQ(set(w, "is-hidden", "true"), "");
    ASSERT_FALSE(map.calls.empty());
    EXPECT_EQ(map.calls[0].what, "invalidate-rect");
    EXPECT_EQ(rectText(map.calls[0].rect), rectText(wTotal)) << "not the root's whole rectangle";
    EXPECT_EQ(map.calls[0].view, w);
}

TEST_F(ViewClassTest, PaletteUpdatesAndImageSetsAndDebugArea)
{
    CView* root = makeRoot("root", 40, 40);
    CView* v = make(root, "v", {{"image-set", "ui.is"}});
    ASSERT_NE(v->imageSet(), nullptr);
    EXPECT_EQ(v->imageSet()->imageCount(), 3);
    std::string error;
    make(root, "bad", {{"image-set", "ui.sink"}}, "ui:view", {}, &error);
    EXPECT_NE(error, "");
    v->prepareColorStates();
    ASSERT_FALSE(v->colorSlots()->isDirty());
    // Fired by the palette, this reaches the root view's table through its listening. The child's
    // table is tested separately, by running the event on the child itself.
    ASSERT_EQ(errText(palette()->fireEventNoArgs(CString("dynamic-palette-updated"))), "");
    EXPECT_TRUE(root->colorSlots()->isDirty()) << "the root view listens to the palette";
    ASSERT_EQ(errText(v->runEventNoArgs(CString("dynamic-palette-updated"))), "");
    EXPECT_TRUE(v->colorSlots()->isDirty());
    ASSERT_EQ(set(v, "debug-area", "true"), "");
    EXPECT_TRUE(v->isDebugArea());
    EXPECT_FALSE(v->isTextView());
}

} // namespace zek::test
