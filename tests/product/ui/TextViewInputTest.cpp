// The text view's input handling in a window of the real renderer that notes "change-key-focus", "focus-lost"
// and "close-window" before it handles them; Tab through a tab group, Return with "is-accept-enter", Escape
// putting the text back, the text reported when the focus goes, select-all on focus kept by the first click,
// a double click on a disabled paragraph arriving as a single one, and the result of a click on a list
// paragraph.
#include "CTemplateRecord.h"
#include "CTextView.h"
#include "CValueList.h"
#include "TextTestSupport.h"
#include "UITextCreators.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace zek::test
{
namespace
{

using AttrList = std::vector<std::pair<const char*, const char*>>;

// The real renderer with the key-focus request ("focus <view> tab") and "reset-auto-click" written down too.
class CFocusWindow : public CNotingRenderer
{
public:
    static CObject* create() noexcept { return new CFocusWindow(); }
    // Noted first and then handed on, so the real renderer still does its work and the order of
    // the notes is the order of the requests.
    CErrorRecord* onResetAutoClick() noexcept override
    {
        calls.push_back("reset-auto-click");
        return CNotingRenderer::onResetAutoClick();
    }
    CErrorRecord* onChangeKeyFocus(CEventArgs* args) noexcept override
    {
        // Both arguments have to be present in the event, as they are used without a check; a
        // value without a string is allowed. A request without a view gives "focus " with the
        // blank at its end, which is what the Return test expects.
        const CString* view = args->findChars("key-focus-view")->readString();
        const CString* tab = args->findChars("is-tab")->readString();
        calls.push_back("focus " + (view ? test::text(*view) : std::string()) +
                        (tab && test::text(*tab) == "1" ? " tab" : ""));
        return CNotingRenderer::onChangeKeyFocus(args);
    }
};

// Keeps the arguments of the events it hears, as "name=value" lines.
class CArgsProbe : public CObject
{
public:
    static CObject* create() noexcept { return new CArgsProbe(); }
    // The base's class info comes first, then the one event "heard". probe() directs whatever
    // event a test listens to onto this name.
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEventWithArgs("heard", &eventArgsThunk<CArgsProbe, &CArgsProbe::onHeard>);
    }
    CErrorRecord* onHeard(CEventArgs* args) noexcept
    {
        // The names are tried in this fixed order, so a line does not depend on the order in which
        // the sender filled in its arguments. Arguments that are missing are left out.
        std::string line;
        for (const char* name : {"text", "is-cancelled", "index", "is-double-click", "paragraph-index"})
            if (CAttrValue* v = args ? args->findChars(name) : nullptr)
                line += std::string(line.empty() ? "" : " ") + name + "=" + test::text(*v->readString());
        // An event without any of these arguments still adds an empty line, so the size of the
        // list is the number of events heard.
        heard.push_back(line);
        return nullptr;
    }
    std::vector<std::string> heard;
};

// An open on-screen keyboard: notes "close-window".
class CKeyboardWindow : public CObject
{
public:
    static CObject* create() noexcept { return new CKeyboardWindow(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        // The view closes a keyboard by running "close-window" on it, so a plain object with that
        // event can stand in for a whole window.
        info->addEvent("close-window", &eventThunk<CKeyboardWindow, &CKeyboardWindow::onClose>);
    }
    CErrorRecord* onClose() noexcept
    {
        ++closes;
        return nullptr;
    }
    // Counted rather than flagged, so that a second close of the same keyboard would show.
    int closes = 0;
};

// The edit box's template: a plain view holding the text view "readout" with the box's title.
class CEditBoxTemplate : public CTemplateRecord
{
public:
    const CString& contentTag() const noexcept override { return m_tag; }
    CErrorRecord* applyAttributes(CObject*) noexcept override { return nullptr; }
    // The child has to be called "readout": that is the name under which the text view focuses it,
    // as "temp-editbox.readout". The title is set before the child's init, so the field starts
    // with the owner's text and a '{' in it is not taken for a reference.
    CErrorRecord* createChildren(CObject* target) noexcept override
    {
        // The title is taken literally: braces in it are text, not references.
        auto literalTitle = [target](CObject* readout) {
            freeError(
                readout->setAttrFromLiteralText(CString("title"), target->readAttrString("title"), false));
        };
        CObject* readout = nullptr;
        return buildChild(target, "ui:textview", "readout", {}, readout, {.beforeInit = literalTitle});
    }

private:
    // A member because contentTag() returns a reference, which has to stay valid after the call.
    CString m_tag{"ui:view"};
};

// CFocusWindow uses the class info of CWindowRenderer, since it only overrides handlers, while the
// other two bring events of their own. The null entry marks the end of the table.
const CCreatorEntry kInputCreators[] = {
    {"test:focus-window", &CFocusWindow::create, &CWindowRenderer::initClassInfo},
    {"test:args-probe", &CArgsProbe::create, &CArgsProbe::initClassInfo},
    {"test:keyboard-window", &CKeyboardWindow::create, &CKeyboardWindow::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class TextViewInputTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           freeError(creators::registerTable(kInputCreators));
                       });
        // The tag has to be set before makeRoot(), so that the window made with the root is a
        // CFocusWindow. What it notes while the root is built is then thrown away.
        rendererTag = "test:focus-window";
        root = makeRoot("root", 200, 100);
        window->calls.clear();
        // The template record is attached to an initialised object named "editbox" and the object
        // entered in ui; the tests reach it through "editbox-popup-tag".
        CObject* t = nullptr;
        freeError(ui->addChild(t, CString("core:object"), CString("editbox"), false));
        freeError(t->init());
        t->setTemplateRecord(new CEditBoxTemplate());
        ui->enterTemplate(t);
    }
    // The caller's attributes follow the defaults, so a repeated one wins: the lists give "height"
    // 60 over the 40 here. Within the fixture this method hides the function that turns a CString
    // into a std::string, which is why the tests write test::text for that one.
    CTextView* text(const char* name, AttrList attrs)
    {
        AttrList all{{"font-name", "shared::font.fixture"},
                     {"text-alignment", "left"},
                     {"width", "200"},
                     {"height", "40"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(root, "ui:textview", name, all, child);
        EXPECT_EQ(errText(err), "") << name;
        return dynamic_cast<CTextView*>(child);
    }
    // The probe is a child of the root named after the event it hears, so a test makes one probe
    // per event. It has to be made before the action whose events it is to hear.
    CArgsProbe* probe(CObject* sender, const char* event)
    {
        CObject* p = nullptr;
        freeError(root->addChild(p, CString("test:args-probe"), CString(event), false));
        p->listenObject(sender->getFullName(), CString(event), CString("heard"));
        return static_cast<CArgsProbe*>(p);
    }
    // The key goes straight to the view's handler, past the window. The result is the error's
    // text, empty when the key was handled.
    static std::string key(CTextView* v, int32_t code, bool shift = false)
    {
        CEventArgs args;
        args.findOrInsertChars("keycode")->setInt(code);
        args.findOrInsertChars("is-shift")->setInt(shift ? 1 : 0);
        return errText(v->onKeyPress(&args));
    }
    // This tells the view that it has the focus but does not move the window's key focus. So
    // window->calls holds nothing but the view's own requests, and a test that wants the focus to
    // leave has to call onBlur() itself.
    static std::string focus(CTextView* v, bool tab)
    {
        CEventArgs args;
        args.findOrInsertChars("is-tab")->setInt(tab ? 1 : 0);
        return errText(v->onFocus(&args));
    }
    CView* root = nullptr;
};

TEST_F(TextViewInputTest, TabWalksTheGroupSkippingDisabledAndHiddenFields)
{
    const AttrList group{
        {"tab-group", "g"}, {"value-list-manual-tag", "ui:value-list-manual"}, {"title", "x"}};
    // The group in its order is a, b (disabled), c, d (hidden). Tab from a passes b and asks for
    // c; Tab from c passes d and wraps round to a; Shift+Tab from a wraps backwards past d to c.
    CTextView* a = text("a", group);
    AttrList disabled = group;
    disabled.push_back({"is-disabled", "true"});
    text("b", disabled);
    CTextView* c = text("c", group);
    AttrList hidden = group;
    hidden.push_back({"is-hidden", "true"});
    text("d", hidden);
    ASSERT_EQ(errText(root->updateViewArea()), "");
    window->calls.clear();
    EXPECT_EQ(key(a, CTextWrapper::kKeyTab), "");
    EXPECT_EQ(key(c, CTextWrapper::kKeyTab), "");
    EXPECT_EQ(key(a, CTextWrapper::kKeyTab, true), "");
    EXPECT_EQ(window->calls, (std::vector<std::string>{"focus ui.root.c tab", "focus ui.root.a tab",
                                                       "focus ui.root.c tab"}));
}

TEST_F(TextViewInputTest, TabSelectsAllAndSelectAllOnFocusSurvivesTheFirstClick)
{
    CTextView* v = text("v", {{"title", "abc"}});
    // Focus by Tab selects the whole text without any attribute asking for it: the three
    // characters from 0 to 3.
    EXPECT_EQ(focus(v, true), "");
    CTextWrapper& w = *v->wrapper();
    EXPECT_EQ(w.selectionAnchor().charIndex, 0u);
    EXPECT_EQ(w.selectionEnd().charIndex, 3u);

    CTextView* s = text("s", {{"title", "abc"}, {"is-select-all-on-focus", "true"}});
    EXPECT_EQ(focus(s, false), "");
    // A press at x 5 falls into the first character and would normally put the caret there and
    // drop the selection. The first press after the focus must leave it as it is.
    CEventArgs press;
    press.findOrInsertChars("x")->setDouble(5);
    press.findOrInsertChars("y")->setDouble(5);
    EXPECT_EQ(errText(s->onMousePress(&press)), "");
    EXPECT_EQ(s->wrapper()->selectionAnchor().charIndex, 0u);
    EXPECT_EQ(s->wrapper()->selectionEnd().charIndex, 3u);
}

TEST_F(TextViewInputTest, EscapePutsTheTextBackAndReportsCancelled)
{
    CTextView* v = text("v", {{"title", "abc"}});
    CArgsProbe* report = probe(v, "editbox-text-changed");
    CArgsProbe* changed = probe(v, "text-changed");
    EXPECT_EQ(focus(v, false), "");
    // End puts the caret behind "abc", so that the typed 'd' gives "abcd" and there is an edit to
    // take back.
    EXPECT_EQ(key(v, CTextWrapper::kKeyEnd), "");
    EXPECT_EQ(key(v, 'd'), "");
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "abcd");
    window->calls.clear();
    // Escape itself just asks the window to take the focus away. The text is checked after
    // onBlur(), which stands for the window's answer and sends the report.
    EXPECT_EQ(key(v, CTextWrapper::kKeyEscape), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"focus-lost"});
    EXPECT_EQ(errText(v->onBlur()), "");
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "abc");
    EXPECT_EQ(report->heard, std::vector<std::string>{"text=abc is-cancelled=1 paragraph-index=0"});
    // A cancelled edit is reported to the editor's listener but is no change of the text, so
    // "text-changed" stays silent.
    EXPECT_TRUE(changed->heard.empty());

    // Leaving normally reports the edited text and fires "text-changed".
    EXPECT_EQ(focus(v, false), "");
    EXPECT_EQ(key(v, CTextWrapper::kKeyEnd), "");
    // A brace is typed to see that it arrives as text: the report has to say "abc{", with nothing
    // resolved or escaped.
    EXPECT_EQ(key(v, '{'), "");
    EXPECT_EQ(errText(v->onBlur()), "");
    // The first entry is still the cancelled report, so the latest one is compared.
    EXPECT_EQ(report->heard.back(), "text=abc{ is-cancelled=0 paragraph-index=0");
    EXPECT_EQ(changed->heard.size(), 1u);
}

TEST_F(TextViewInputTest, ReturnWithAcceptEnterLeaves)
{
    CTextView* v = text("v", {{"title", "abc"}, {"is-accept-enter", "true"}});
    EXPECT_EQ(focus(v, false), "");
    window->calls.clear();
    // Leaving is requested as a focus change to no view, noted as "focus " with nothing after the
    // blank. The count of paragraphs shows that Return has not split the text as well.
    EXPECT_EQ(key(v, CTextWrapper::kKeyReturn), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"focus "});
    EXPECT_EQ(v->wrapper()->paragraphCount(), 1);
}

TEST_F(TextViewInputTest, ListClicks)
{
    CObject* target = nullptr;
    freeError(root->addChild(target, CString("core:object"), CString("target"), false));
    // The view takes over all of a list's work here: the release selects, writes the index to the
    // attribute "chosen" of the target and fires the event, and a click on the selected paragraph
    // cancels.
    CTextView* v = text("list", {{"is-paragraph-selectable", "true"},
                                 {"is-paragraph-hoverable", "true"},
                                 {"is-read-only", "true"},
                                 {"allow-no-paragraphs", "true"},
                                 {"result-target", "ui.root.target"},
                                 {"result-target-index-attr", "chosen"},
                                 {"is-selected-paragraph-click-cancels", "true"},
                                 {"height", "60"}});
    // The paragraphs are put into the wrapper directly, without a source list. The prefix "[N/A]"
    // is what makes the second one disabled.
    v->wrapper()->clear();
    for (const char* t : {"one", "[N/A]two", "three"})
        v->wrapper()->addParagraph(CString(t));
    // The area update has to come before startY is read below, as it lays out the paragraphs. Two
    // pixels below the start is inside the line.
    ASSERT_EQ(errText(root->updateViewArea()), "");
    CArgsProbe* commands = probe(v, "selected-paragraph-changed");
    const double y2 = v->wrapper()->paragraph(2).startY + 2;
    const double y1 = v->wrapper()->paragraph(1).startY + 2;
    CEventArgs at2;
    at2.findOrInsertChars("x")->setDouble(5);
    at2.findOrInsertChars("y")->setDouble(y2);
    window->calls.clear();
    // The pointer is moved before the press, as it would be in a window. Entering a hoverable
    // paragraph also makes the view ask for the reset of the auto-click.
    EXPECT_EQ(errText(v->onMouseMove(&at2)), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"reset-auto-click"});
    EXPECT_EQ(errText(v->onMousePress(&at2)), "");
    EXPECT_EQ(errText(v->onMouseRelease(&at2)), "");
    // The selection, the target's attribute and the single event all come from one press and
    // release.
    EXPECT_EQ(v->wrapper()->selectedParagraph(), 2);
    EXPECT_EQ(target->getAttrInt("chosen"), 2);
    EXPECT_EQ(commands->heard.size(), 1u);
    // A double click on the disabled paragraph arrives as a single click; its release selects nothing.
    CEventArgs at1;
    at1.findOrInsertChars("x")->setDouble(5);
    at1.findOrInsertChars("y")->setDouble(y1);
    at1.findOrInsertChars("is-double-click")->setInt(1);
    EXPECT_EQ(errText(v->onMousePress(&at1)), "");
    // The press handler changes the caller's arguments: the 1 that was passed in is 0 afterwards,
    // so whatever handles the same event later sees a single click too.
    EXPECT_EQ(test::text(*at1.findChars("is-double-click")->readString()), "0");
    EXPECT_EQ(errText(v->onMouseRelease(&at1)), "");
    EXPECT_EQ(v->wrapper()->selectedParagraph(), 2);
    // Clicking the selected paragraph again closes the window.
    window->calls.clear();
    EXPECT_EQ(errText(v->onMousePress(&at2)), "");
    EXPECT_EQ(errText(v->onMouseRelease(&at2)), "");
    // The list of calls is compared as a whole, so this click must cause nothing else in the
    // window, in particular no focus request.
    EXPECT_EQ(window->calls, std::vector<std::string>{"close-window"});
}

// A double click in "is-editbox-on-dblclick" mode opens the edit box over paragraph 0 and focuses its text;
// the result goes to paragraph 0; Escape leaves it; an empty result stores "editbox-empty-value".
TEST_F(TextViewInputTest, EditBoxCycle)
{
    // Both ways of opening are enabled, so the press below also shows that the double click opens
    // the box without waiting for the delay of the single click.
    CTextView* v = text("v", {{"title", "abc"},
                              {"is-read-only", "true"},
                              {"is-editbox-on-dblclick", "true"},
                              {"is-editbox-on-click", "true"},
                              {"editbox-popup-tag", "editbox"},
                              {"editbox-placement", "overlay"},
                              {"editbox-empty-value", "none"}});
    ASSERT_EQ(errText(root->updateViewArea()), "");
    CArgsProbe* changed = probe(v, "paragraph-text-changed");
    CArgsProbe* shown = probe(v, "editbox-shown");
    window->calls.clear();
    CEventArgs press;
    press.findOrInsertChars("x")->setDouble(5);
    press.findOrInsertChars("y")->setDouble(5);
    press.findOrInsertChars("is-double-click")->setInt(1);
    EXPECT_EQ(errText(v->onMousePress(&press)), "");
    // The press merely marks the edit as wanted. The box is made during the next area update, so
    // its path is still empty here.
    EXPECT_TRUE(v->editBoxPath().isEmpty());
    EXPECT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(test::text(v->editBoxPath()), "ui.root.v.temp-editbox");
    CObject* box = ui->findObject(CString("ui.root.v.temp-editbox"));
    ASSERT_TRUE(box);
    // Paragraph 0 starts at the view's own corner, so the overlay is placed at 0, 0.
    EXPECT_EQ(test::text(box->getAttrString("outer-border")), "L0.0000 T0.0000");
    EXPECT_EQ(test::text(box->getAttrString("temp-editbox-owner")), "ui.root.v");
    // The request carries the Tab mark, which makes the box's field select its whole text, so
    // typing replaces the old value.
    EXPECT_EQ(window->calls, std::vector<std::string>{"focus ui.root.v.temp-editbox.readout tab"});
    EXPECT_EQ(shown->heard.size(), 1u);

    // The edit box's text view reports its text when it loses the focus.
    auto* readout = dynamic_cast<CTextView*>(box->findChild(CString("readout")));
    ASSERT_TRUE(readout);
    // The text is set in the wrapper instead of typed. onBlur() then reports it to the owner, and
    // the drained posts let the box go, after which neither box nor readout may be used.
    readout->wrapper()->setParagraphText(0, CString("xyz"));
    EXPECT_EQ(errText(readout->onBlur()), "");
    drainPosts();
    EXPECT_TRUE(v->editBoxPath().isEmpty());
    EXPECT_FALSE(ui->findObject(CString("ui.root.v.temp-editbox")));
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "xyz");
    EXPECT_EQ(changed->heard, std::vector<std::string>{"paragraph-index=0"});

    // This sends the box's report by hand. The index 3 is deliberately outside the view, which has
    // one paragraph: the result must land in paragraph 0 all the same.
    const auto result = [&](const char* text, int cancelled)
    {
        CEventArgs args;
        args.findOrInsertChars("text")->setString(CString(text));
        args.findOrInsertChars("is-cancelled")->setInt(cancelled);
        args.findOrInsertChars("paragraph-index")->setInt(3);
        return errText(v->runEvent(CString("editbox-text-changed"), &args));
    };
    // Three results in turn: a cancelled one leaves the text, one equal to the present text "xyz"
    // fires no event, and an empty one is replaced by "none" and counts as the second change.
    EXPECT_EQ(result("qq", 1), "");
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "xyz");
    EXPECT_EQ(result("xyz", 0), "");
    EXPECT_EQ(changed->heard.size(), 1u);
    EXPECT_EQ(result("", 0), "");
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "none");
    EXPECT_EQ(changed->heard.size(), 2u);
}

// "is-editbox-on-click": a second click on the selected paragraph starts the edit delay, a third one starts
// it again, a click on another paragraph drops it; its tick opens the edit box.
TEST_F(TextViewInputTest, TheDelayedEditAndItsRestart)
{
    // The data set's interval timer template (a timer of the shared data's clock).
    CObject* t = nullptr;
    // The view makes its delay timer from a template, named by "interval-timer-tag", so one has to
    // be entered before the first click that starts a delay.
    freeError(ui->addChild(t, CString("core:object"), CString("edit-timer"), false));
    freeError(t->init());
    t->setTemplateRecord(new CScriptTemplate("ui:interval-timer", {}));
    ui->enterTemplate(t);
    CTextView* v = text("v", {{"is-paragraph-selectable", "true"},
                              {"is-paragraph-hoverable", "true"},
                              {"is-read-only", "true"},
                              {"is-editbox-on-click", "true"},
                              {"editbox-popup-tag", "editbox"},
                              {"editbox-placement", "overlay"},
                              {"interval-timer-tag", "edit-timer"},
                              {"paragraph-click-edit-delay", "0.5"},
                              {"height", "60"}});
    v->wrapper()->clear();
    for (const char* t : {"one", "two", "three"})
        v->wrapper()->addParagraph(CString(t));
    ASSERT_EQ(errText(root->updateViewArea()), "");
    // A whole click: move, press and release at the paragraph. The position is taken anew from
    // startY each time, as the view may be laid out again between clicks.
    const auto click = [&](int32_t paragraph)
    {
        CEventArgs at;
        at.findOrInsertChars("x")->setDouble(5);
        at.findOrInsertChars("y")->setDouble(v->wrapper()->paragraph(paragraph).startY + 2);
        EXPECT_EQ(errText(v->onMouseMove(&at)), "");
        EXPECT_EQ(errText(v->onMousePress(&at)), "");
        EXPECT_EQ(errText(v->onMouseRelease(&at)), "");
    };
    // The timer is looked up by name each time and not kept, since a restart may put another
    // object in its place.
    const auto timer = [&] { return v->findChild(CString("editbox-timer")); };
    click(1);
    EXPECT_EQ(v->wrapper()->selectedParagraph(), 1);
    EXPECT_FALSE(timer()); // a first click only selects
    click(1);
    CObject* first = timer();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->getAttrDouble("interval"), 0.5);
    // The third click drops the running delay and starts a new one. The posts are drained before
    // the check, so a timer that was merely waiting for its release would be gone by then.
    click(1);
    drainPosts();
    ASSERT_TRUE(timer()); // started again
    // A click on another paragraph selects that one and is a first click again, so no timer and no
    // edit box remain.
    click(2);
    drainPosts();
    EXPECT_FALSE(timer());
    EXPECT_TRUE(v->editBoxPath().isEmpty());

    // Paragraph 2 has been selected by the click above, so this one counts as the second click and
    // starts the delay.
    click(2);
    ASSERT_TRUE(timer());
    // The tick is played by running the event directly, which spares the test the wait of half a
    // second. The timer goes with the drained posts, and the box appears with the area update, as
    // after a double click.
    EXPECT_EQ(errText(v->runEventNoArgs(CString("editbox-timer"))), "");
    drainPosts();
    EXPECT_FALSE(timer());
    EXPECT_EQ(errText(root->updateViewArea()), "");
    EXPECT_EQ(test::text(v->editBoxPath()), "ui.root.v.temp-editbox");
}

// With "show-virtual-keyboard" set, a field that allows it asks for its keyboard at the area update after
// it takes the focus, the previous keyboard closed first; a field that does not allow it asks for nothing.
TEST_F(TextViewInputTest, FocusOpensTheOnScreenKeyboard)
{
    // The setting is given before init(), and the object has to be called "global-settings"
    // directly below ui, where the view looks for it.
    CObject* settings = nullptr;
    freeError(ui->addChild(settings, CString("ui:global-settings"), CString("global-settings"), false));
    freeError(settings->setAttrFromText(CString("show-virtual-keyboard"), CString("true"), false));
    ASSERT_EQ(errText(settings->init()), "");
    CObject* old = nullptr;
    freeError(ui->addChild(old, CString("test:keyboard-window"), CString("old-kbd"), false));
    ASSERT_EQ(errText(old->init()), "");
    // The window remembers the last keyboard by its path. Naming the old one here makes it the one
    // that has to be closed.
    ASSERT_EQ(errText(window->setAttrFromText(CString("last-virtual-keyboard"), CString("ui.old-kbd"), true)),
              "");
    CTextView* plain = text("plain", {{"title", "a"}});
    CTextView* v =
        text("v", {{"title", "a"}, {"is-virtual-keyboard-allowed", "true"}, {"virtual-keyboard-tag", "kbd"}});
    ASSERT_EQ(errText(root->updateViewArea()), "");
    // The requests to open a popup are noted by the shared data, not by the window, so this is the
    // list to clear and to search.
    windowData->calls.clear();
    EXPECT_EQ(focus(plain, false), "");
    ASSERT_EQ(errText(root->updateViewArea()), "");
    // The field without "is-virtual-keyboard-allowed" must not close the keyboard of another field
    // either, even after an area update.
    EXPECT_EQ(static_cast<CKeyboardWindow*>(old)->closes, 0);
    EXPECT_EQ(focus(v, false), "");
    EXPECT_EQ(static_cast<CKeyboardWindow*>(old)->closes, 0) << "opened at the next area update";
    ASSERT_EQ(errText(root->updateViewArea()), "");
    EXPECT_EQ(static_cast<CKeyboardWindow*>(old)->closes, 1);
    std::vector<std::string> opens;
    // Other calls may be noted as well; those that begin with "open-popup" are kept, and there has
    // to be exactly one.
    for (const std::string& c : windowData->calls)
        if (c.rfind("open-popup", 0) == 0)
            opens.push_back(c);
    ASSERT_EQ(opens.size(), 1u);
    // The blanks around the tag make sure that it is matched as a whole word and not as the end of
    // "old-kbd".
    EXPECT_NE(opens[0].find(" kbd "), std::string::npos) << opens[0];
    // The window's record no longer names the closed keyboard (the noting shared data opens no window, so
    // the new one has no name here).
    EXPECT_NE(test::text(window->getAttrString("last-virtual-keyboard")), "ui.old-kbd");
}

TEST_F(TextViewInputTest, RenameTargetDecides)
{
    auto* target = dynamic_cast<CTestProbe*>(object(root, "target", {}, "test:probe"));
    ASSERT_TRUE(target);
    CTextView* v = text("v", {{"title", "abc"},
                              {"editbox-popup-tag", "editbox"},
                              {"editbox-can-rename-event", "heard"},
                              {"editbox-can-rename-target", "ui.root.target"}});
    // The target hears the question once, at the start of the edit. The area update follows
    // because an edit box opens there otherwise; the empty path shows that the edit was given up.
    EXPECT_EQ(errText(v->startEditing(0, true)), "");
    EXPECT_EQ(target->heard.size(), 1u);
    EXPECT_EQ(errText(root->updateViewArea()), "");
    EXPECT_TRUE(v->editBoxPath().isEmpty());
}

TEST_F(TextViewInputTest, VirtualKeyboardKeys)
{
    CObject* caps = nullptr;
    // A plain object is enough for the Caps key: the view keeps the state in the "is-active"
    // attribute of whatever "caps-button" names.
    freeError(root->addChild(caps, CString("core:object"), CString("caps"), false));
    CTextView* v = text("v", {{"title", ""}});
    EXPECT_EQ(focus(v, false), "");
    const auto press = [&](const char* label)
    {
        CEventArgs args;
        args.findOrInsertChars("key")->setString(CString(label));
        args.findOrInsertChars("caps-button")->setString(CString("ui.root.caps"));
        return errText(v->runEvent(CString("virtual-keyboard-press"), &args));
    };
    // The text after each key: "a" (Caps off makes it small), CAPS changes nothing in it, "aB",
    // "a" after Bkspace, "aC", unchanged for the empty label, "aCd". With Caps on a label is taken
    // as it is, so the small "d" stays small.
    for (const char* label : {"A", "CAPS", "B", "Bkspace", "C", "", "d"})
        EXPECT_EQ(press(label), "") << label;
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "aCd");
    EXPECT_EQ(caps->getAttrInt("is-active"), 1);
}

// A wheel turn over a focused field ends the editing.
TEST_F(TextViewInputTest, WheelEndsEditing)
{
    CTextView* v = text("v", {{"title", "abc"}});
    EXPECT_EQ(focus(v, false), "");
    window->calls.clear();
    CEventArgs wheel;
    wheel.findOrInsertChars("delta")->setDouble(1);
    // The view asks the window to take the focus away and does not end the edit by itself; that
    // one request is all the window may hear.
    EXPECT_EQ(errText(v->onMouseWheel(&wheel)), "");
    EXPECT_EQ(window->calls, std::vector<std::string>{"focus-lost"});
}

// The remove button of the hovered paragraph: the pointer over it (with its margin), a press and release on
// it remove that value from the source list; a press on it released over a line-less area removes nothing.
TEST_F(TextViewInputTest, RemoveButton)
{
    CObject* made = nullptr;
    freeError(root->addChild(made, CString("ui:value-list-manual"), CString("values"), false));
    // The list is a source that can be changed, which the removal needs: the view takes the value
    // out of the list and then follows it, instead of deleting its own paragraph.
    auto* list = dynamic_cast<CValueList*>(made);
    ASSERT_EQ(errText(list->init()), "");
    CStringList values;
    for (const char* v : {"a", "b", "c"})
        values.addChars(v);
    ASSERT_EQ(errText(list->setValues(values)), "");
    CTextView* v = text("list", {{"text-source", "ui.root.values"},
                                 {"text-source-single-value", "-1"},
                                 {"allow-no-paragraphs", "true"},
                                 {"is-paragraph-hoverable", "true"},
                                 {"is-paragraph-removable", "true"},
                                 {"remove-paragraph-image-set", "shared::is.button"},
                                 {"remove-paragraph-glyph", "Dot"},
                                 {"height", "60"}});
    ASSERT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(v->wrapper()->paragraphCount(), 3);
    const double y1 = v->wrapper()->paragraph(1).startY + 3;
    // The arguments live in a temporary that lasts until the end of the calling expression, so the
    // pointer from get() is valid for the handler call and not longer.
    const auto at = [](double x, double y)
    {
        auto args = std::make_unique<CEventArgs>();
        args->findOrInsertChars("x")->setDouble(x);
        args->findOrInsertChars("y")->setDouble(y);
        return args;
    };
    // At x 5 the pointer is in the paragraph but far from the button, so the paragraph is hovered
    // and the button is not.
    EXPECT_EQ(errText(v->onMouseMove(at(5, y1).get())), "");
    EXPECT_EQ(v->wrapper()->hoverParagraph(), 1);
    EXPECT_FALSE(v->isOverRemoveButton());
    const int32_t* r = v->removeButtonRect();
    // The button is 6 wide and ends 4 before the right edge of the view: 200 - 6 - 4 = 190.
    EXPECT_EQ(r[0], 200 - 6 - 4);
    EXPECT_EQ(r[2], 6);
    // x is 190 - 3 = 187, left of the image itself, and still counts because of the margin round
    // the button.
    EXPECT_EQ(errText(v->onMouseMove(at(r[0] - 3, y1).get())), "");
    EXPECT_TRUE(v->isOverRemoveButton());
    // Released over no line: nothing removed, and the next release removes nothing either.
    EXPECT_EQ(errText(v->onMousePress(at(r[0] + 1, y1).get())), "");
    EXPECT_EQ(errText(v->onMouseRelease(at(r[0] + 1, 500).get())), "");
    EXPECT_EQ(errText(v->onMouseRelease(at(r[0] + 1, y1).get())), "");
    EXPECT_EQ(list->values().count(), 3);
    EXPECT_EQ(errText(v->onMousePress(at(r[0] + 1, y1).get())), "");
    EXPECT_TRUE(v->isOverRemoveButton()) << v->wrapper()->hoverParagraph();
    EXPECT_EQ(errText(v->onMouseRelease(at(r[0] + 1, y1).get())), "");
    ASSERT_EQ(list->values().count(), 2) << v->wrapper()->hoverParagraph();
    // Paragraph 1 was "b", so "a" and "c" remain, and "c" has moved up to index 1 in the list and
    // in the view alike.
    EXPECT_EQ(test::text(list->values()[1]), "c");
    EXPECT_EQ(v->wrapper()->paragraphCount(), 2);
    EXPECT_EQ(test::text(v->wrapper()->paragraph(1).text), "c");
}

// The remove button's image: a missing range takes the set's first image; a range past the set's images
// fails, a set name that finds nothing gives the lookup's error, no set name at all the view's own.
TEST_F(TextViewInputTest, RemoveButtonImage)
{
    struct Case
    {
        const char* set;
        const char* glyph;
        // Part of the expected message; an empty string means that the view has to be built
        // without an error.
        const char* error;
    };
    const Case cases[] = {
        {"shared::is.button", "Nope", ""},
        {"shared::is.button", "Gone", "Glyph not found"},
        {"shared::is.none", "Dot", "non-existent object 'shared::is.none'"},
        {"", "Dot", "Image set not found"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Each case builds its own view, "r0" to "r3", because the image is looked up while the
        // view is built and a failed one cannot serve the next case.
        const std::string name = "r" + std::to_string(n++);
        CObject* child = nullptr;
        const std::string text = buildText(child, root, "ui:textview", name.c_str(),
                                           AttrList{{"font-name", "shared::font.fixture"},
                                                    {"is-paragraph-removable", "true"},
                                                    {"remove-paragraph-image-set", c.set},
                                                    {"remove-paragraph-glyph", c.glyph}});
        if (*c.error == 0)
            EXPECT_EQ(text, "") << c.glyph;
        else
            EXPECT_NE(text.find(c.error), std::string::npos) << c.glyph << ": " << text;
    }
}

} // namespace
} // namespace zek::test
