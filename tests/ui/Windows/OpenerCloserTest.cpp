// The window closer (close queues: asking the views in order, confirmations, denials, handler errors) and
// the window opener (popups made at once or after an earlier popup has gone, the wait time-out, replaced
// requests, the timer's life, the announcements), reached through the shared data as views reach them.
#include "InputTestSupport.h"

#include "CWindowCloser.h"
#include "CWindowOpener.h"

using namespace zek;
using namespace zek::test;

namespace
{

class Closer : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        closer = static_cast<CWindowCloser*>(build(data, "ui:window-closer", "window-closer"));
        build(ui, "test:noting-window", "win");
        journal().clear();
    }
    CView* view(const char* name, const char* answer)
    {
        return static_cast<CView*>(
            build(ui, "test:event-view", name, {{"is-root-view", "true"}, {"close-answer", answer}}));
    }
    int32_t queue(std::initializer_list<const char*> views)
    {
        const int32_t id = closer->createQueue(CString("ui.win"));
        for (const char* v : views)
            closer->addToQueue(id, CString((std::string("ui.") + v).c_str()));
        return id;
    }
    std::string answer(const char* event, int32_t id, const char* view)
    {
        CEventArgs args;
        args.findOrInsertChars("queue-id")->setInt(id);
        args.findOrInsertChars("window")->setString(CString((std::string("ui.") + view).c_str()));
        return firstLine(closer->runEvent(CString(event), &args));
    }
    CWindowCloser* closer = nullptr;
};

TEST_F(Closer, AnswersDecideTheClose)
{
    struct Case
    {
        const char* name;
        const char* a;
        const char* b;
        std::vector<std::string> journal;
        bool queueStays;
    };
    const Case cases[] = {
        // Both confirm inside their handlers: closed before processQueue returns.
        {"both confirm",
         "confirm",
         "confirm",
         {"a pre-close-window queue-id=1", "b pre-close-window queue-id=1", "win perform-close-window"},
         false},
        // The first denies at once: the second is never asked.
        {"first denies", "deny", "confirm", {"a pre-close-window queue-id=1"}, false},
        // A handler error vetoes silently.
        {"handler error", "error", "confirm", {"a pre-close-window queue-id=1"}, false},
        // One answers later: the queue waits.
        {"second later",
         "confirm",
         "later",
         {"a pre-close-window queue-id=1", "b pre-close-window queue-id=1"},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CView* a = view("a", c.a);
        CView* b = view("b", c.b);
        closer = static_cast<CWindowCloser*>(build(data, "ui:window-closer", "window-closer2"));
        journal().clear();
        const int32_t id = queue({"a", "b"});
        EXPECT_EQ(id, 1);
        EXPECT_EQ(errText(closer->processQueue(id)), "");
        EXPECT_EQ(takeJournal(), c.journal);
        EXPECT_EQ(closer->hasQueue(id), c.queueStays);
        closer->release();
        a->release();
        b->release();
    }
}

TEST_F(Closer, ALateConfirmationClosesOnceAllHaveConfirmed)
{
    view("a", "later");
    view("b", "later");
    const int32_t id = queue({"a", "b"});
    ASSERT_EQ(errText(closer->processQueue(id)), "");
    takeJournal();
    EXPECT_EQ(answer("confirm-close-window", id, "nobody"), ""); // not in the queue: nothing changes
    EXPECT_EQ(answer("confirm-close-window", id + 7, "a"), "");  // not a queue: ignored
    EXPECT_EQ(answer("confirm-close-window", id, "b"), "");
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_EQ(answer("confirm-close-window", id, "a"), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"win perform-close-window"}));
    EXPECT_FALSE(closer->hasQueue(id));
    // Ids are never reused; a queue without views closes at once.
    const int32_t next = closer->createQueue(CString("ui.win"));
    EXPECT_EQ(next, id + 1);
    ASSERT_EQ(errText(closer->processQueue(next)), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"win perform-close-window"}));
}

TEST_F(Closer, ADenialCancelsUnlessAnEarlierViewIsStillUnanswered)
{
    view("a", "later");
    view("b", "later");
    int32_t id = queue({"a", "b"});
    ASSERT_EQ(errText(closer->processQueue(id)), "");
    EXPECT_EQ(answer("deny-close-window", id, "a"), "");
    EXPECT_FALSE(closer->hasQueue(id));

    // The second denies first: the queue waits and, holding the denial, never closes.
    id = queue({"a", "b"});
    ASSERT_EQ(errText(closer->processQueue(id)), "");
    EXPECT_EQ(answer("deny-close-window", id, "b"), "");
    EXPECT_TRUE(closer->hasQueue(id));
    EXPECT_EQ(answer("confirm-close-window", id, "a"), "");
    EXPECT_TRUE(closer->hasQueue(id));
    takeJournal();
    EXPECT_EQ(answer("confirm-close-window", id, "b"), ""); // a view that changes its mind
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"win perform-close-window"}));
}

TEST_F(Closer, AMissingViewOrWindowFailsAndKeepsTheQueue)
{
    view("a", "confirm");
    int32_t id = queue({"gone"});
    const std::vector<std::string> lines = takeLines(closer->processQueue(id));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "Unable to find object 'ui.gone' ('ui.gone') at ui.window-shared-data.window-closer.");
    EXPECT_EQ(lines.back(), "Sources/UI/CWindowCloser( 42 ) // ui.window-shared-data.window-closer");
    EXPECT_TRUE(closer->hasQueue(id));

    view("b", "later");
    id = closer->createQueue(CString("ui.nowindow"));
    closer->addToQueue(id, CString("ui.b"));
    ASSERT_EQ(errText(closer->processQueue(id)), "");
    CEventArgs args;
    args.findOrInsertChars("queue-id")->setInt(id);
    args.findOrInsertChars("window")->setString(CString("ui.b"));
    const std::vector<std::string> answered =
        takeLines(closer->runEvent(CString("confirm-close-window"), &args));
    ASSERT_GE(answered.size(), 4u);
    EXPECT_EQ(answered.front(),
              "Unable to find object 'ui.nowindow' ('ui.nowindow') at ui.window-shared-data.window-closer.");
    // The look-up, the confirmation and its event, each under its fixed line (then the event's run).
    const std::string closerName = " // ui.window-shared-data.window-closer";
    EXPECT_EQ(std::vector<std::string>(answered.end() - 4, answered.end() - 1),
              (std::vector<std::string>{"Sources/UI/CWindowCloser( 152 )" + closerName,
                                        "Sources/UI/CWindowCloser( 79 )" + closerName,
                                        "Sources/UI/CWindowCloser( 66 )" + closerName}));
    EXPECT_TRUE(closer->hasQueue(id));
}

// closeWindowTree asks the modal windows inside first, newest first, then the others, then the window.
TEST_F(Closer, AWindowTreeIsAskedModalFirstNewestFirst)
{
    auto rootAttrs = [](const char* answer, bool modal)
    {
        std::vector<std::pair<const char*, const char*>> a = {
            {"is-root-view", "true"}, {"width", "40"}, {"height", "30"}, {"close-answer", answer}};
        if (modal)
            a.push_back({"is-modal-window", "true"});
        return a;
    };
    auto make = [&](CObject* parent, const char* name, bool modal) -> CWindowRenderer*
    {
        CWindowRenderer* w = nullptr;
        buildWith(
            parent, "test:event-view", name, rootAttrs("later", modal), nullptr,
            [&](CObject* r)
            {
                w = static_cast<CWindowRenderer*>(build(
                    r, "ui:window-renderer", "window-renderer", {}, nullptr,
                    [&](CObject* wr)
                    {
                        build(wr, "ui:update-timer", "render-timer", {{"fps", "40"}});
                        build(wr, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                    }));
            });
        return w;
    };
    CWindowRenderer* dialog = make(ui, "dialog", false);
    make(dialog->rootView(), "older", false);
    make(dialog->rootView(), "newer", true);
    make(dialog->rootView(), "modal", true);
    make(ui, "dialog2", false);
    journal().clear();
    ASSERT_EQ(errText(data->closeWindowTree(dialog)), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{
                                 "modal pre-close-window queue-id=1", "newer pre-close-window queue-id=1",
                                 "older pre-close-window queue-id=1", "dialog pre-close-window queue-id=1"}));
    EXPECT_TRUE(closer->hasQueue(1));
}

TEST_F(Closer, WithoutACloserAWindowTreeCannotClose)
{
    closer->release();
    CWindowRenderer* main = window(ui, "main");
    EXPECT_EQ(firstLine(data->closeWindowTree(main)), "Unable to find window closer.");
}

class Opener : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        build(ui, "test:noting-window", "win");
        enterTemplate(
            ui, "test:popup",
            new CCodeTemplate("test:event-view", {{"is-popup-window", "true"}, {"window", "ui.w2"}}));
        enterTemplate(ui, "test:local", new CCodeTemplate("test:event-view", {{"window", "ui.w3"}}));
        enterTemplate(ui, "test:broken", new CCodeTemplate("ui:window-renderer", {}));
        root = build(ui, "test:event-view", "root", {{"is-root-view", "true"}, {"window", "ui.win"}});
        build(root, "test:event-view", "opener");
        journal().clear();
    }
    CWindowOpener* makeOpener(const char* timeout)
    {
        return static_cast<CWindowOpener*>(build(data, "ui:window-opener", "window-opener",
                                                 {{"wait-timeout", timeout},
                                                  {"update-interval", "3"},
                                                  {"interval-timer-tag", "test:tick-timer"}}));
    }
    std::string open(const char* tag, const char* name, const char* waitPath = "", bool showErrors = false)
    {
        CAttrMap attrs;
        attrs.findOrInsertChars("title")->setString(CString(name));
        return firstLine(data->openPopupWindow(CString("ui.root.opener"), CString(tag), CString(name), attrs,
                                               CString(waitPath), showErrors));
    }
    CObject* root = nullptr;
};

TEST_F(Opener, APopupWithoutAnEarlierOneIsMadeAtOnce)
{
    EXPECT_EQ(open("test:popup", "popup-1"), "Unable to find window opener.");
    CWindowOpener* opener = makeOpener("10");
    EXPECT_EQ(open("test:popup", "popup-1"), "");
    CObject* popup = root->findObject(CString(".opener.popup-1"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(text(popup->getAttrString("title")), "popup-1");
    // A popup window is local whatever its own attribute says, and announced to the opener's window.
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{
                  "win popup-changed opener=ui.root.opener popup=ui.root.opener.popup-1",
                  "opener popup-created is-local-popup=1 window=ui.w2 window-tag=test:popup"}));
    EXPECT_EQ(opener->pendingCount(), 0);
    EXPECT_EQ(opener->updateTimer(), nullptr);

    // A popup view that is no window: no announcement, its own "is-local-popup".
    EXPECT_EQ(open("test:local", "popup-2"), "");
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{
                  "opener popup-created is-local-popup=0 window=ui.w3 window-tag=test:local"}));
}

TEST_F(Opener, ARequestWaitsForTheEarlierPopupOnTheTimersTicks)
{
    CWindowOpener* opener = makeOpener("10");
    ASSERT_EQ(open("test:local", "popup-1"), "");
    CObject* first = root->findObject(CString(".opener.popup-1"));
    takeJournal();
    ASSERT_EQ(open("test:popup", "popup-2", "ui.root.opener.popup-1"), "");
    // A second request of the same parent and tag replaces the first.
    ASSERT_EQ(open("test:popup", "popup-3", "ui.root.opener.popup-1"), "");
    EXPECT_EQ(opener->pendingCount(), 1);
    auto* timer = dynamic_cast<CTickTimer*>(opener->updateTimer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(text(timer->getFullName()), "ui.window-shared-data.window-opener.update-timer");
    EXPECT_EQ(timer->getAttrInt("interval"), 3);
    EXPECT_EQ(errText(timer->tick()), "");
    EXPECT_TRUE(takeJournal().empty());

    first->release();
    EXPECT_EQ(errText(timer->tick()), "");
    EXPECT_EQ(root->findObject(CString(".opener.popup-2")), nullptr);
    EXPECT_NE(root->findObject(CString(".opener.popup-3")), nullptr);
    EXPECT_EQ(takeJournal().size(), 2u);
    EXPECT_EQ(opener->pendingCount(), 0);
    EXPECT_EQ(opener->updateTimer(), nullptr);
    drainPosts(); // the released timer goes
    EXPECT_EQ(opener->findObject(CString(".update-timer")), nullptr);
}

TEST_F(Opener, WithoutWaitTimeARequestBehindAnOpenPopupIsDropped)
{
    CWindowOpener* opener = makeOpener("0");
    ASSERT_EQ(open("test:local", "popup-1"), "");
    ASSERT_EQ(open("test:popup", "popup-2", "ui.root.opener.popup-1"), "");
    EXPECT_EQ(opener->pendingCount(), 0);
    EXPECT_EQ(opener->updateTimer(), nullptr);
    EXPECT_EQ(root->findObject(CString(".opener.popup-2")), nullptr);
}

// A message that replaces another (the same tag, always made) names the window it has just closed. A window
// whose close has been performed is shut for good: the new popup is made at once, in its request's own pass,
// before the shut window's posted release has run (with no wait time left, such a request was dropped). A
// window still open is waited for, and dropped behind, as before.
TEST_F(Opener, ARequestBehindAWindowAlreadyClosedIsMadeAtOnce)
{
    CWindowOpener* opener = makeOpener("0");
    CWindowRenderer* earlier = window(ui, "earlier");
    ASSERT_NE(earlier, nullptr);
    const std::string path = text(earlier->getFullName());
    ASSERT_EQ(open("test:popup", "popup-1", path.c_str()), "");
    EXPECT_EQ(root->findObject(CString(".opener.popup-1")), nullptr);

    ASSERT_EQ(firstLine(earlier->runEventNoArgs(CString("perform-close-window"))), "");
    ASSERT_NE(ui->findObject(CString(".earlier")), nullptr);
    ASSERT_EQ(open("test:popup", "popup-2", path.c_str()), "");
    EXPECT_NE(root->findObject(CString(".opener.popup-2")), nullptr);
    EXPECT_EQ(opener->pendingCount(), 0);
    EXPECT_EQ(opener->updateTimer(), nullptr);
    drainPosts();
    EXPECT_EQ(ui->findObject(CString(".earlier")), nullptr);
}

TEST_F(Opener, CreationErrorsKeepTheRequestsOrAreShown)
{
    CWindowOpener* opener = makeOpener("10");
    ASSERT_EQ(open("test:local", "popup-1"), "");
    ASSERT_EQ(open("test:popup", "popup-2", "ui.root.opener.popup-1"), "");
    EXPECT_EQ(open("test:none", "popup-3"), "Run-time template 'test:none' does not exist.");
    EXPECT_EQ(opener->pendingCount(), 2);
    EXPECT_EQ(root->findObject(CString(".opener.popup-3")), nullptr);
    // The creation error passes the opener's fixed lines on the way out: the child, the pass, the request.
    {
        CAttrMap none;
        const std::string all = allLines(opener->requestWindow(
            CString("ui.root.opener"), CString("test:none"), CString("popup-4"), none, CString(), false));
        EXPECT_NE(all.find("Sources/UI/CWindowOpener( 140 ) // ui.window-shared-data.window-opener\n"
                           "Sources/UI/CWindowOpener( 65 ) // ui.window-shared-data.window-opener\n"
                           "Sources/UI/CWindowOpener( 46 ) // ui.window-shared-data.window-opener\n"),
                  std::string::npos)
            << all;
    }

    // Shown to the user in the error box instead: the request goes.
    CWindowOpener* other = static_cast<CWindowOpener*>(build(data, "ui:window-opener", "opener-2"));
    CAttrMap attrs;
    EXPECT_EQ(errText(other->requestWindow(CString("ui.root.opener"), CString("test:broken"), CString("p"),
                                           attrs, CString(), true)),
              "");
    EXPECT_EQ(other->pendingCount(), 0);
    EXPECT_EQ(root->findObject(CString(".opener.p")), nullptr);
    // A parent that is gone drops its request silently.
    EXPECT_EQ(errText(other->requestWindow(CString("ui.gone"), CString("test:local"), CString("p"), attrs,
                                           CString(), false)),
              "");
    EXPECT_EQ(other->pendingCount(), 0);
}

} // namespace
