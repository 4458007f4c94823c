// The FPS selector and the scale selector in a real window tree with the real settings stores (in the test's
// private settings folder): the button row built from templates and titles, the selection from the data, by
// clicks, by "value" and through rebuilds; the stored rate and the timers that follow it; the scale's title
// and item, its stored text, the windows told around the store, and the choices that store nothing; and the
// button's shared-attribute toggle on the same stores.
#include "CButton.h"
#include "CSelectorFPS.h"
#include "CSelectorScale.h"
#include "CSharedAttribute.h"
#include "CUpdateTimer.h"
#include "CValueList.h"
#include "CWindowRenderer.h"
#include "ControlsPaintSupport.h"

#include <deque>

namespace zek::test
{
namespace
{

// One list for all the renderers of a test, so that the order in which different windows were told
// can be compared as a whole. As a static of the function it outlives a test; SetUp therefore
// empties it.
std::vector<std::string>& scaleJournal()
{
    static std::vector<std::string> lines;
    return lines;
}

// A window renderer that writes down each "update-window-scale" (with the scale stored when it arrives) and
// fails the mode named by "fail-mode".
class CScaleWindow : public CWindowRenderer
{
public:
    // The class is registered with CWindowRenderer's class info and adds no event of its own: the
    // handler below is reached because it overrides a virtual one.
    static CObject* create() noexcept { return new CScaleWindow(); }
    CErrorRecord* onUpdateWindowScale(CEventArgs* args) noexcept override
    {
        // Without arguments, or without a "mode" in them, m stays 0, a mode that none of the
        // expected journals contains.
        CAttrValue* mode = args ? args->findChars("mode") : nullptr;
        int32_t m = 0;
        if (mode)
            (void)mode->readInt(m);
        // What the store holds at this moment (the attribute itself follows only through a post).
        auto* scale = dynamic_cast<CSharedAttribute*>(findObject(CString("ui.local-data.ui-scale")));
        // "none" stands both for a shared attribute that is not found and for a store without the
        // item. The attribute's "def-value" 1.0 is not consulted, so the first choice of a test is
        // journalled as "at none" although the attribute itself reads 1.0.
        CString stored("none");
        if (scale)
            CAppData::getString(stored, scale->store(), scale->itemName(), CString("none"));
        // Written before the refusal is decided, so a refused event leaves its line too; the test
        // of the refusing window counts on that.
        scaleJournal().push_back(text(getFullName()) + " mode " + std::to_string(m) + " at " + text(stored));
        // The default "fail-mode" of scaleWindow is 0, which refuses neither mode 1 nor mode 2. An
        // event without a mode would match it and be refused.
        if (m == getAttrInt("fail-mode"))
            return makeError(nullptr, CString("test"), 1, CString(), "Scale refused.");
        return CWindowRenderer::onUpdateWindowScale(args);
    }
};

// The table is handed over without a length, so the entry of null pointers has to stay last.
const CCreatorEntry kSelectorCreators[] = {
    {"test:scale-window", &CScaleWindow::create, &CWindowRenderer::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class Selectors : public ControlsPaintFixture
{
protected:
    void SetUp() override
    {
        ControlsPaintFixture::SetUp();
        // The flag is static, so the first test of the process registers the creators and the
        // later ones skip it, while the templates and stores below are made anew for each test.
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kSelectorCreators)); });
        // The four templates entered here are the ones fpsSelector names in "button-tag",
        // "run-event-params-tag", "param-data-tag" and "view-command-tag"; a tag changed in one
        // place has to change in the other.
        enterTemplate(ui, "ui:button-selector-condensed",
                      new CCodeTemplate("ui:button-base", {{"height", "24"}, {"has-view-states", "true"}}));
        enterTemplate(ui, "ui:run-event-params", new CCodeTemplate("core:object", {}));
        enterTemplate(ui, "ui:param", new CCodeTemplate("ui:param-data", {}));
        enterTemplate(ui, "ui:view-command", new CCodeTemplate("ui:view-command", {}));
        global = add(ui, "global-data");
        fps = static_cast<CSharedAttribute*>(
            build(global, "core:shared-attribute", "frames-per-second",
                  {{"storage-type", "global"}, {"attribute", "frames-per-second"}, {"def-value", "40"}}));
        local = add(ui, "local-data");
        // name[8] is the character after "ui-scale": the terminating zero for the first name,
        // which gives "scale", and '2' for the second, which gives "scale2". Another name in this
        // list must keep the eight-character prefix.
        for (const char* name : {"ui-scale", "ui-scale2"})
            build(local, "core:shared-attribute", name,
                  {{"storage-type", "local"},
                   {"attribute", name[8] ? "scale2" : "scale"},
                   {"def-value", "1.0"}});
        openWindow(400, 100, 100, [](CView*) {});
        // Cleared after the window is open, so that a test's journal starts with what the test
        // itself causes.
        scaleJournal().clear();
    }

    // The list becomes a child of the selector, because the selector's attributes name it by a
    // path that starts at the selector, such as ".fps-values".
    CValueList* titles(CObject* parent, const char* name, const std::vector<const char*>& texts)
    {
        auto* list = static_cast<CValueList*>(build(parent, "ui:value-list-manual", name));
        setTexts(list, texts);
        return list;
    }
    static void setTexts(CValueList* list, const std::vector<const char*>& texts)
    {
        CStringList l;
        for (const char* t : texts)
            l.add(CString(t));
        EXPECT_EQ(errText(list->setValues(l)), "");
    }
    // The attributes in "more" are appended after the defaults, so a test replaces a default by
    // giving it again: {"value", ""} cuts the selector off from the stored rate,
    // {"shared-attribute", ""} keeps its clicks from being stored. With empty texts neither the
    // list nor "button-title-list" is given, and "button-count" decides the row.
    CSelectorFPS* fpsSelector(const char* name, std::vector<std::pair<const char*, const char*>> more,
                              std::vector<const char*> texts = {"20", "30", "40", "50", "60", "72"})
    {
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"button-tag", "ui:button-selector-condensed"},
            {"shared-attribute", "ui.global-data.frames-per-second"},
            {"value", "{*/ui.global-data.frames-per-second frames-per-second}"},
            {"active-button", "-1"},
            {"button-count", "0"},
            {"button-width", "compact"},
            {"is-right-click-allowed", "false"},
            {"run-event-params-tag", "ui:run-event-params"},
            {"param-data-tag", "ui:param"},
            {"view-command-tag", "ui:view-command"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        if (!texts.empty())
            attrs.push_back({"button-title-list", ".fps-values"});
        return dynamic_cast<CSelectorFPS*>(buildWith(m_window->rootView(), "ui:selector-fps", name, attrs,
                                                     nullptr,
                                                     [&](CObject* s)
                                                     {
                                                         if (!texts.empty())
                                                             titles(s, "fps-values", texts);
                                                     }));
    }
    // Read from the buttons' own attributes, not from activeButton(), so that a row whose buttons
    // disagree with the selector's index is noticed.
    static std::vector<int> activeFlags(CSelector* s)
    {
        std::vector<int> out;
        for (int i = 0; i < s->buttonCount(); ++i)
            out.push_back(s->button(i)->getAttrInt("is-active"));
        return out;
    }
    // Each entry is the button's name below the selector and its title. The selector's full name
    // and the dot after it are cut off, so "<selector>.button0" titled "20" gives "button0:20".
    static std::vector<std::string> buttonTitles(CSelector* s)
    {
        std::vector<std::string> out;
        for (int i = 0; i < s->buttonCount(); ++i)
            out.push_back(text(s->button(i)->getFullName()).substr(text(s->getFullName()).size() + 1) + ":" +
                          text(s->button(i)->getAttrString("title")));
        return out;
    }
    // A click on button i as its data command delivers it.
    static std::string click(CObject* b)
    {
        // The cast is not checked: b has to be a CButton. An empty result means that the release
        // was handled without an error.
        return firstLine(dynamic_cast<CButton*>(b)->onMouseRelease(nullptr));
    }
    // The attribute follows its store through a post, so the posts are run before it is read.
    // Everything else that waits in the queue runs as well, including the selector's reaction to
    // the new rate and the release of old buttons.
    std::string storedRate()
    {
        drainPosts();
        return text(fps->getAttrString("frames-per-second"));
    }

    CObject* global = nullptr;
    CObject* local = nullptr;
    CSharedAttribute* fps = nullptr;
};

TEST_F(Selectors, TheFpsRowShowsTheStoredRate)
{
    CSelectorFPS* s = fpsSelector("fps", {});
    ASSERT_TRUE(s);
    EXPECT_EQ(buttonTitles(s), (std::vector<std::string>{"button0:20", "button1:30", "button2:40",
                                                         "button3:50", "button4:60", "button5:72"}));
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 0, 1, 0, 0, 0})) << "the default 40";
    EXPECT_EQ(s->activeButton(), 2);
    // A stored rate without a button leaves none active.
    ASSERT_EQ(errText(fps->setValue(CString("45"))), "");
    // storedRate() comes before the flags on purpose: its drained posts bring the 45 to the
    // selector, and no title in the row equals it.
    EXPECT_EQ(storedRate(), "45");
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s->getAttrInt("active-button"), -1);
}

TEST_F(Selectors, AClickStoresTheRateThatEveryTimerFollows)
{
    CSelectorFPS* s = fpsSelector("fps", {});
    auto* timer = static_cast<CUpdateTimer*>(
        build(ui, "ui:update-timer", "follower",
              {{"fps", "{*/ui.global-data.frames-per-second frames-per-second}"}}));
    // The default rate of 40 gives 1000 / 40 = 25 ms.
    EXPECT_EQ(timer->intervalMs(), 25);
    ASSERT_EQ(click(s->button(4)), "");
    // Checked before the posts run: the click itself moves the selection and does not wait for the
    // stored rate to come back. storedRate() below then delivers the echo.
    EXPECT_EQ(s->activeButton(), 4);
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(storedRate(), "60");
    EXPECT_EQ(timer->intervalMs(), 17) << "1000 / 60 rounded";
    EXPECT_EQ(s->activeButton(), 4) << "the echo selects the same button";
}

TEST_F(Selectors, AClickOnTheActiveButtonWritesNothing)
{
    // Not following the stored rate: "active-button" alone selects "60", without storing it.
    CSelectorFPS* s = fpsSelector("fps", {{"value", ""}});
    ASSERT_EQ(errText(s->setAttrInt(CString("active-button"), 4, true)), "");
    EXPECT_EQ(storedRate(), "40");
    ASSERT_EQ(click(s->button(4)), "");
    EXPECT_EQ(storedRate(), "40");
    ASSERT_EQ(click(s->button(5)), "");
    EXPECT_EQ(storedRate(), "72");
}

TEST_F(Selectors, IndicesOutsideTheRowLeaveNoneActiveAndWriteNothing)
{
    CSelectorFPS* s = fpsSelector("fps", {});
    // The row has the indices 0 to 5, so 7 is the case past its end.
    ASSERT_EQ(errText(s->setAttrInt(CString("active-button"), 7, true)), "");
    EXPECT_EQ(s->activeButton(), -1);
    EXPECT_EQ(activeFlags(s), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(errText(s->setAttrInt(CString("active-button"), 1, true)), "");
    for (const char* index : {"", "x", "-3"})
    {
        // Three ways to give no usable index: the argument left out, a text that is no number, and
        // a negative number. Each round first selects button 1, as otherwise the -1 of the round
        // before would satisfy the check.
        SCOPED_TRACE(index);
        ASSERT_EQ(errText(s->setAttrInt(CString("active-button"), 1, true)), "");
        CAttrMap args;
        if (*index)
            args.findOrInsertChars("index")->setFromText(CString(index));
        // The event is run directly, since a button's own click could not bring a bad index.
        ASSERT_EQ(errText(s->runEvent(CString("button-released"), &args)), "");
        EXPECT_EQ(s->activeButton(), -1);
        EXPECT_EQ(storedRate(), "40");
    }
}

TEST_F(Selectors, RebuildsKeepTheEntryBySeparatorOrSelectTheFirst)
{
    // The part after '|' identifies an entry and the part before it is the title: "Low|1" shows
    // "Low" and is entry 1. Store and value are cleared, so nothing but the rebuild decides the
    // selection.
    CSelectorFPS* s = fpsSelector("sep", {{"separator-char", "|"}, {"shared-attribute", ""}, {"value", ""}},
                                  {"Low|1", "High|2"});
    ASSERT_TRUE(s);
    EXPECT_EQ(buttonTitles(s), (std::vector<std::string>{"button0:Low", "button1:High"}));
    ASSERT_EQ(errText(s->setAttrInt(CString("active-button"), 0, true)), "");
    auto* list = static_cast<CValueList*>(s->findObject(CString(".fps-values")));
    // The pointer stays valid over the rebuild because the replaced button remains a child until
    // the posts are drained. It must not be used after that.
    CObject* old = s->button(0);
    // The title at index 0 changes but its entry is still 1, so the selection is kept.
    setTexts(list, {"Lower|1", "High|2"});
    EXPECT_EQ(old->getAttrInt("is-hidden"), 1) << "hidden at once";
    EXPECT_EQ(old->parent(), s) << "released later";
    EXPECT_EQ(s->activeButton(), 0) << "the same entry 1";
    EXPECT_EQ(activeFlags(s), (std::vector<int>{1, 0}));
    // Now index 0 holds entry 2 and the formerly active entry 1 has moved to index 1. The
    // selection does not follow it.
    setTexts(list, {"High|2", "Low|1"});
    EXPECT_EQ(s->activeButton(), 0) << "the first, not the moved entry";
    EXPECT_EQ(text(s->button(0)->getAttrString("title")), "High");
    // Two rebuilds of a row of two have each left two hidden buttons behind, 2 x 2 = 4, and
    // nothing has drained the posts since the first of them.
    const int32_t withOld = s->childCount();
    drainPosts();
    EXPECT_EQ(s->childCount(), withOld - 4) << "the four old buttons went with the bridged release";
    // A list shrunk past the active index: the first button becomes active, nothing is read past the row.
    ASSERT_EQ(errText(s->setAttrInt(CString("active-button"), 1, true)), "");
    setTexts(list, {"Only|9"});
    EXPECT_EQ(s->activeButton(), 0);
    EXPECT_EQ(activeFlags(s), (std::vector<int>{1}));
}

TEST_F(Selectors, WithoutATitleListTheCountGivesQuestionMarks)
{
    CSelectorFPS* s =
        fpsSelector("count", {{"button-count", "3"}, {"shared-attribute", ""}, {"value", ""}}, {});
    ASSERT_TRUE(s);
    EXPECT_EQ(buttonTitles(s), (std::vector<std::string>{"button0:?", "button1:?", "button2:?"}));
    CObject* holder = s->button(1)->findObject(CString(".run-event-params"));
    ASSERT_NE(holder, nullptr);
    // The parameter holds the button's own index, here 1 for the second button.
    EXPECT_EQ(holder->findObject(CString(".param"))->getAttrInt("value"), 1);
    EXPECT_NE(s->button(1)->findObject(CString(".cmd-xbutton")), nullptr);
}

TEST_F(Selectors, AMissingTemplateStopsTheBuild)
{
    std::string error;
    // The error is collected in a string instead of failing the helper, and is searched for the
    // message because other text may surround it.
    buildWith(m_window->rootView(), "ui:selector-fps", "broken",
              {{"button-tag", "ui:none"}, {"button-count", "2"}}, &error, [](CObject*) {});
    EXPECT_NE(error.find("Run-time template 'ui:none' does not exist."), std::string::npos) << error;
}

// The button's shared-attribute toggle, on a real store: "true" becomes "false", anything else "true".
TEST_F(Selectors, TheButtonsSharedAttributeToggle)
{
    const std::pair<const char*, const char*> cases[] = {
        {"true", "false"}, {"false", "true"}, {"maybe", "true"}, {"", "true"}};
    int n = 0;
    for (const auto& [stored, written] : cases)
    {
        SCOPED_TRACE(stored);
        // Every case gets its own attribute and button, "toggle0" with "btoggle0" and so on. Each
        // sets its starting value itself, so it does not depend on what the case before has
        // written.
        const std::string name = "toggle" + std::to_string(n++);
        auto* shared =
            static_cast<CSharedAttribute*>(build(local, "core:shared-attribute", name.c_str(),
                                                 {{"storage-type", "local"}, {"attribute", "flag"}}));
        ASSERT_EQ(errText(shared->setValue(CString(stored))), "");
        // The starting value has to reach the attribute before the button toggles it, and the
        // toggled one before it is read below: hence the two drains.
        drainPosts();
        const std::string path = "ui.local-data." + name;
        CObject* b = build(m_window->rootView(), "ui:button-base", ("b" + name).c_str(),
                           {{"shared-attribute", path.c_str()}});
        ASSERT_EQ(errText(b->runEventNoArgs(CString("shared-attr-toggle"))), "");
        drainPosts();
        EXPECT_EQ(text(shared->getAttrString("flag")), written);
    }
}

class Scale : public Selectors
{
protected:
    // VisualScale is set on the root before the selector is built. A choice changes it in the
    // tests that start with "1.0"; those that start with "0" have no fixed scale. The titles and
    // the button are made as children under the names the selector looks for, and "selected-item"
    // starts at -1, so a first match shows.
    CSelectorScale* scale(const char* visualScale, std::vector<std::pair<const char*, const char*>> more = {})
    {
        freeError(root->setAttrFromText(CString("VisualScale"), CString(visualScale), true));
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"dropdown-button-path", ".button"},
            {"scale", "{*/ui.local-data.ui-scale scale}"},
            {"scale2", "{*/ui.local-data.ui-scale2 scale2}"},
            {"shared-attribute", "ui.local-data.ui-scale"},
            {"shared-attribute2", "ui.local-data.ui-scale2"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        auto* s = dynamic_cast<CSelectorScale*>(buildWith(
            m_window->rootView(), "ui:selector-scale", "scale", attrs, nullptr,
            [&](CObject* o)
            {
                titles(o, "ui-scale-titles",
                       {"80%;0.8", "90%;0.9", "100%;1.0", "110%;1.1", "125%;1.25", "150%;1.5", "175%;1.75",
                        // compared by "133%;1.33", the text before its last ';'
                        "133%;1.33;x"});
                build(o, "ui:button-base", "button", {{"selected-item", "-1"}});
            }));
        button = s ? dynamic_cast<CButton*>(s->findObject(CString(".button"))) : nullptr;
        return s;
    }
    // Unlike the journal, which asks the store itself, this reads the shared attribute after the
    // posts. Before any choice it therefore gives the default "1.0" where the journal says "none".
    std::string stored()
    {
        drainPosts();
        return text(ui->findObject(CString("ui.local-data.ui-scale"))->getAttrString("scale"));
    }
    // The index is 5 whatever the text is, yet "110%;1.1" gives 1.1: the scale is taken from the
    // text. A null text leaves the argument out, which is a different case from an empty one.
    static std::string choose(CSelectorScale* s, const char* text)
    {
        CAttrMap args;
        if (text)
            args.findOrInsertChars("text")->setFromText(CString(text));
        args.findOrInsertChars("index")->setInt(5);
        return firstLine(s->runEvent(CString("select-scale"), &args));
    }
    // A window of the tree whose renderer writes down the scale events; with a surface it is open.
    CObject* scaleWindow(const char* name, bool open, const char* failMode = "0")
    {
        CObject* renderer = nullptr;
        buildWith(ui, rootTag, name, {{"is-root-view", "true"}, {"width", "100"}, {"height", "50"}}, nullptr,
                  [&](CObject* r)
                  {
                      renderer = build(
                          r, "test:scale-window", "window-renderer", {{"fail-mode", failMode}}, nullptr,
                          [&](CObject* w)
                          {
                              build(w, "ui:update-timer", "render-timer", {{"fps", "40"}});
                              build(w, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                              build(w, "ui:update-timer", "deactivate-timer", {{"fps", "40"}});
                          });
                  });
        // A renderer without a surface counts as closed. The surfaces are handed over by address;
        // a deque keeps its elements in place when another is added at the end, so those addresses
        // hold for the windows made before.
        if (open)
            static_cast<CWindowRenderer*>(renderer)->setSurface(&m_surfaces.emplace_back(), true);
        return renderer;
    }
    CButton* button = nullptr;
    std::deque<CUIRecordingSurface> m_surfaces;
};

TEST_F(Scale, TitlesAndItems)
{
    CSelectorScale* s = scale("1.0");
    ASSERT_TRUE(s && button);
    const struct
    {
        const char* scale;
        const char* title;
        int item;
    } cases[] = {{"1.25", "125%", 4}, {"1.3", "130%", 4},  {"1.1", "110%", 3}, {"1.005", "100%", 2},
                 {"0.8", "80%", 0},   {"1.33", "133%", 0}, {"", "0%", 0}};
    // The cases share one selector and depend on their order: "130%" has no entry and keeps the 4
    // of "125%", and "133%" keeps the 0 of "80%", since its entry is compared as "133%;1.33".
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        if (*c.scale)
            ASSERT_EQ(errText(s->setAttrFromText(CString("scale"), CString(c.scale), true)), "");
        else
        {
            // The empty text is written straight into the attribute's value, so the button is
            // brought up to date by a call of its own.
            s->findAttrChars("scale")->setString(CString());
            ASSERT_EQ(errText(s->updateButton()), "");
        }
        EXPECT_EQ(text(button->getAttrString("title")), c.title);
        EXPECT_EQ(button->getAttrInt("selected-item"), c.item) << "an unmatched title leaves it";
    }
}

TEST_F(Scale, AChosenItemIsStoredWithFourDecimalsAndMalformedChoicesStoreNothing)
{
    CSelectorScale* s = scale("1.0");
    scaleWindow("w1", true);
    // The number after the ';' is what gets stored, with four decimals: "150%;1.5" becomes
    // "1.5000".
    ASSERT_EQ(choose(s, "150%;1.5"), "");
    EXPECT_EQ(stored(), "1.5000");
    EXPECT_EQ(text(button->getAttrString("title")), "150%") << "the stored scale comes back";
    EXPECT_EQ(button->getAttrInt("selected-item"), 5);
    // In a host the tree's visual scale follows the choice at once, times the host's factor.
    EXPECT_EQ(scaleJournal(), (std::vector<std::string>{"ui.w1.window-renderer mode 1 at none",
                                                        "ui.w1.window-renderer mode 2 at 1.5000"}));
    EXPECT_EQ(root->getAttrDouble("VisualScale"), 1.5);
    // In turn: no ';', more than one ';', nothing at all, a number too small, one too large, not a
    // number, an empty number, and a number with text after it. None is an error; the choice is
    // ignored without a message.
    for (const char* text : {"150%", "a;b;1.2", "", "x;0.05", "x;11", "x;nan", "x;", "x;1.2y"})
    {
        SCOPED_TRACE(text);
        ASSERT_EQ(choose(s, text), "");
        EXPECT_EQ(stored(), "1.5000");
    }
    ASSERT_EQ(choose(s, nullptr), "");
    ASSERT_EQ(choose(s, "x;1,25"), "") << "a decimal comma reads as a number";
    EXPECT_EQ(stored(), "1.2500");
    // The host's factor multiplies the choice for the tree but not for the store: 1.1 x 2 = 2.2.
    freeError(root->setAttrFromText(CString("HostScale"), CString("2"), true));
    ASSERT_EQ(choose(s, "110%;1.1"), "");
    EXPECT_EQ(root->getAttrDouble("VisualScale"), 2.2);
    freeError(root->setAttrFromText(CString("HostScale"), CString("1"), true));
}

TEST_F(Scale, WithoutAFixedScaleOpenWindowsAreToldAroundTheStore)
{
    CSelectorScale* s = scale("0");
    // The names fix the expected order: in each round the windows are told in the order in which
    // they were added to the tree.
    scaleWindow("w1", true);
    scaleWindow("w2", false);
    scaleWindow("w3", true);
    ASSERT_EQ(choose(s, "125%;1.25"), "");
    EXPECT_EQ(scaleJournal(), (std::vector<std::string>{"ui.w1.window-renderer mode 1 at none",
                                                        "ui.w3.window-renderer mode 1 at none",
                                                        "ui.w1.window-renderer mode 2 at 1.2500",
                                                        "ui.w3.window-renderer mode 2 at 1.2500"}))
        << "the closed window gets neither; the scale is stored between the two rounds";
    EXPECT_EQ(stored(), "1.2500");
}

TEST_F(Scale, AWindowRefusingModeOneStopsTheChoice)
{
    CSelectorScale* s = scale("0");
    scaleWindow("w1", true, "1");
    scaleWindow("w2", true);
    // The refusal comes back as the result of the event. The second window is not told, no mode 2
    // follows, and the store keeps its default.
    EXPECT_EQ(choose(s, "175%;1.75"), "Scale refused.");
    EXPECT_EQ(scaleJournal(), (std::vector<std::string>{"ui.w1.window-renderer mode 1 at none"}));
    EXPECT_EQ(stored(), "1.0");
}

TEST_F(Scale, WithoutTheSecondStoreNothingIsStored)
{
    // The path names no object. The choice then ends without an error, and the first store, which
    // does exist, is left alone as well.
    CSelectorScale* s = scale("1.0", {{"shared-attribute2", "ui.local-data.none"}});
    ASSERT_EQ(choose(s, "150%;1.5"), "");
    EXPECT_EQ(stored(), "1.0");
}

} // namespace
} // namespace zek::test
