// The view under the pointer (an open popup first, blocked windows, the inner border, hint mode), the
// hover chain's events, re-entrant and failing hover handlers, the key focus and the hint, on a fixture of
// a main window, a popup and a framed dialog.
#include "CKeyFocus.h"
#include "InputTestSupport.h"

using namespace zek;
using namespace zek::test;

namespace
{

class Hover : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // main at (100, 50), 400 x 300: p (hint "P") holding a, b and the focusable f1, f2, nf; a disabled
        // dis holding inner; the status object "status".
        main = inputWindow(ui, "main", 100, 50, 400, 300, {{"window-status-path", "status"}},
                           [&](CView* root)
                           {
                               CView* p = place(root, "p", 10, 10, 200, 200, {{"hint", "P"}});
                               place(p, "a", 0, 0, 50, 50);
                               place(p, "b", 60, 0, 50, 50);
                               place(p, "f1", 0, 100, 50, 50, {{"is-focusable", "true"}});
                               place(p, "f2", 60, 100, 50, 50, {{"is-focusable", "true"}});
                               place(p, "nf", 120, 100, 50, 50);
                               CView* dis = place(root, "dis", 250, 10, 100, 100, {{"is-disabled", "true"}});
                               place(dis, "inner", 0, 0, 50, 50, {{"is-focusable", "true"}});
                               build(root, "core:object", "status");
                           });
        journal().clear();
    }
    std::string hover(const char* path)
    {
        return firstLine(data->setHoverView(path ? view(path) : static_cast<CView*>(nullptr)));
    }
    std::string under(double x, double y, CWindowRenderer* w, bool hint = false)
    {
        data->setMousePosition(x, y);
        return name(data->findViewUnderMouse(w, hint, true));
    }
    std::string chain()
    {
        std::string out;
        for (int i = 0; i < data->hoverChain().count(); ++i)
            out += (i ? " " : "") + text(data->hoverChain()[i]);
        return out;
    }
    CWindowRenderer* main = nullptr;
};

TEST_F(Hover, TheViewUnderThePointerLooksInAnOpenPopupFirst)
{
    CWindowRenderer* popup = inputWindow(main->rootView(), "popup", 150, 100, 100, 80,
                                         {{"is-popup-window", "true"}, {"opener", "ui.main.p.a"}},
                                         [&](CView* root) { place(root, "item", 0, 0, 50, 40); });
    CWindowRenderer* dialog = inputWindow(ui, "dialog", 600, 50, 400, 300, {{"inner-border", "10"}});
    ASSERT_EQ(data->getPopupWindow(), popup);
    struct Case
    {
        double x, y;
        CWindowRenderer* window;
        const char* expected;
    };
    // The last row: the first pixel line and column inside a window's border are the window's, the first past
    // its far side is not.
    const Case cases[] = {
        {115, 65, main, "a"},        {175, 65, main, "b"},         {300, 300, main, "main"},
        {155, 105, main, "item"},    {240, 170, main, "popup"},    {155, 105, dialog, "item"},
        {600, 600, main, "none"},    {115, 65, nullptr, "none"},   {605, 60, dialog, "none"},
        {620, 70, dialog, "dialog"}, {989, 339, dialog, "dialog"}, {991, 341, dialog, "none"},
        {100, 50, main, "main"},     {610, 60, dialog, "dialog"},  {990, 100, dialog, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(under(c.x, c.y, c.window), c.expected) << c.x << ", " << c.y;
    // Hint mode: a view without a hint gives its nearest parent with one.
    EXPECT_EQ(under(115, 65, main, true), "p");
    // A blocked window yields nothing, but the popup over it still does.
    ASSERT_EQ(set(main->rootView(), "is-blocked", "1"), "");
    EXPECT_EQ(under(115, 65, main), "none");
    EXPECT_EQ(under(155, 105, main), "item");
}

TEST_F(Hover, TheChainSendsItsEventsInnermostFirst)
{
    struct Step
    {
        const char* to;
        std::vector<std::string> journal;
        const char* chain;
    };
    const Step steps[] = {
        {"ui.main.p.a",
         {"a mouse-enter", "p mouse-enter", "main mouse-enter", "p mouse-top-exit", "main mouse-top-exit",
          "a mouse-enter-top"},
         "ui.main.p.a ui.main.p ui.main"},
        // To a sibling: the common parents get only "mouse-top-exit".
        {"ui.main.p.b",
         {"a mouse-exit", "b mouse-enter", "p mouse-top-exit", "main mouse-top-exit", "a mouse-exit-top",
          "b mouse-enter-top"},
         "ui.main.p.b ui.main.p ui.main"},
        // Child to parent: no "mouse-enter" for the parent.
        {"ui.main.p",
         {"b mouse-exit", "main mouse-top-exit", "b mouse-exit-top", "p mouse-enter-top"},
         "ui.main.p ui.main"},
        // Inside a disabled parent: in the chain, but no "mouse-enter".
        {"ui.main.dis.inner",
         {"p mouse-exit", "dis mouse-top-exit", "main mouse-top-exit", "p mouse-exit-top",
          "inner mouse-enter-top"},
         "ui.main.dis.inner ui.main.dis ui.main"},
        {"ui.main.dis.inner", {}, "ui.main.dis.inner ui.main.dis ui.main"},
        // Clearing: every view leaves, the old top view last.
        {nullptr, {"inner mouse-exit", "dis mouse-exit", "main mouse-exit", "inner mouse-exit-top"}, ""},
        {nullptr, {}, ""},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.to ? s.to : "none");
        EXPECT_EQ(hover(s.to), "");
        EXPECT_EQ(takeJournal(), s.journal);
        EXPECT_EQ(chain(), s.chain);
    }
    // A hover view that has gone: asking for none changes nothing.
    ASSERT_EQ(hover("ui.main.p.a"), "");
    takeJournal();
    view("ui.main.p.a")->release();
    EXPECT_EQ(hover(nullptr), "");
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(Hover, ARequestFromAHandlerIsAppliedOnceAfterTheUpdateWithTheLatestView)
{
    CEventView::actions()["a mouse-enter"] = [&](CEventView*)
    {
        EXPECT_EQ(hover("ui.main.p.b"), "");
        EXPECT_TRUE(data->isHoverUpdating());
        return data->setHoverView(view("ui.main.p"));
    };
    EXPECT_EQ(hover("ui.main.p.a"), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{
                                 "a mouse-enter", "p mouse-enter", "main mouse-enter", "p mouse-top-exit",
                                 "main mouse-top-exit", "a mouse-enter-top", "a mouse-exit",
                                 "main mouse-top-exit", "a mouse-exit-top", "p mouse-enter-top"}));
    EXPECT_EQ(chain(), "ui.main.p ui.main");
}

// A failing handler ends its update; hovering goes on working afterwards.
TEST_F(Hover, AfterAFailingHandlerTheNextUpdateWorks)
{
    CEventView::actions()["p mouse-enter"] = [&](CEventView* v)
    {
        EXPECT_EQ(hover("ui.main.p.b"), ""); // dropped with the failed update
        return makeError(nullptr, ZEK_HERE, v->getFullName(), "@zekstr_Test_enter_Fail Enter failed.");
    };
    EXPECT_EQ(hover("ui.main.p.a"), "Enter failed.");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"a mouse-enter", "p mouse-enter"}));
    EXPECT_FALSE(data->isHoverUpdating());
    EXPECT_EQ(chain(), "ui.main.p.a ui.main.p ui.main");
    CEventView::actions().clear();
    EXPECT_EQ(hover("ui.main.p.b"), "");
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"a mouse-exit", "b mouse-enter", "p mouse-top-exit",
                                        "main mouse-top-exit", "a mouse-exit-top", "b mouse-enter-top"}));
}

TEST_F(Hover, TheKeyFocusMovesByTabOrClickAndClearsOnANonFocusableView)
{
    struct Step
    {
        const char* to;
        bool tab;
        std::vector<std::string> journal;
        const char* focus;
    };
    const Step steps[] = {
        {"ui.main.p.f1", true, {"f1 focus is-tab=1"}, "ui.main.p.f1"},
        {"ui.main.p.f1", false, {}, "ui.main.p.f1"},
        {"ui.main.p.f2", false, {"f1 blur", "f2 focus is-tab=0"}, "ui.main.p.f2"},
        {"ui.main.p.nf", false, {"f2 blur"}, ""},
        {"ui.main.dis.inner", false, {}, ""}, // disabled through its parent
        {"ui.main.p.f1", false, {"f1 focus is-tab=0"}, "ui.main.p.f1"},
        {nullptr, false, {"f1 blur"}, ""},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.to ? s.to : "none");
        EXPECT_EQ(firstLine(data->setKeyFocusView(s.to ? view(s.to) : nullptr, s.tab)), "");
        EXPECT_EQ(takeJournal(), s.journal);
        EXPECT_EQ(text(data->keyFocusPath()), s.focus);
    }
    EXPECT_EQ(text(data->keyFocusWindowPath()), "");
    EXPECT_EQ(CKeyFocus::module().owner(), nullptr);
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.p.f2"), false)), "");
    EXPECT_EQ(CKeyFocus::module().owner(), static_cast<CViewWindow*>(main)); // the module's keyboard owner
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.p.nf"), false)), "");
    EXPECT_EQ(CKeyFocus::module().owner(), nullptr);
    EXPECT_EQ(text(data->keyFocusWindowPath()), "ui.main.window-renderer");
    // A disabled focus view gets no "blur".
    ASSERT_EQ(firstLine(data->setKeyFocusView(view("ui.main.p.f1"), false)), "");
    ASSERT_EQ(set(view("ui.main.p"), "is-disabled", "true"), "");
    takeJournal();
    ASSERT_EQ(firstLine(data->setKeyFocusView(nullptr, false)), "");
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(Hover, TheHintComesFromTheViewOrItsNearestParentWithOne)
{
    CObject* status = main->rootView()->findObject(CString(".status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(firstLine(data->setHintSource(view("ui.main.p.a"), nullptr)), "");
    EXPECT_EQ(text(status->getAttrString("title")), "P");
    ASSERT_EQ(set(view("ui.main.p.a"), "hint", "A"), "");
    EXPECT_EQ(firstLine(data->setHintSource(view("ui.main.p.b"), main)), "");
    EXPECT_EQ(text(status->getAttrString("title")), "P");
    EXPECT_EQ(firstLine(data->setHintSource(view("ui.main.p.a"), nullptr)), "");
    EXPECT_EQ(text(status->getAttrString("title")), "A");
    // No view: the last hint window shows nothing.
    EXPECT_EQ(firstLine(data->setHintSource(nullptr, nullptr)), "");
    EXPECT_EQ(text(status->getAttrString("title")), "");

    CWindowRenderer* bare = inputWindow(ui, "bare", 600, 50, 100, 100, {{"window-status-path", "missing"}});
    EXPECT_EQ(firstLine(data->setHintSource(nullptr, bare)), "");
    EXPECT_EQ(firstLine(data->setHintSource(bare->rootView(), nullptr)),
              "Unable to find window status object.");
}

// A modal window clears the hint and the hover view, so no view of a blocked window stays hovered.
TEST_F(Hover, AModalWindowClearsHoverAndHint)
{
    ASSERT_EQ(hover("ui.main.p.a"), "");
    ASSERT_EQ(firstLine(data->setHintSource(view("ui.main.p.a"), nullptr)), "");
    takeJournal();
    inputWindow(ui, "message", 600, 50, 100, 100, {{"is-modal-window", "true"}});
    EXPECT_EQ(chain(), "");
    EXPECT_EQ(text(data->hintViewPath()), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"a mouse-exit", "p mouse-exit", "main mouse-exit",
                                                       "a mouse-exit-top"}));
}

} // namespace
