// Events: handlers, listeners, direct and bridged delivery, deferred release, releases from handlers.
#include "CObjectEventBridge.h"
#include "ObjectTestSupport.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

// The main loop of the tests: posted ids wait until the test drains them on its own thread.
class CManualLoop : public CMainThreadPoster
{
public:
    // May run on any firing thread, so it only queues the id under the lock and runs nothing.
    void post(uint64_t id) noexcept override
    {
        std::lock_guard<std::mutex> guard(lock);
        ids.push_back(id);
    }
    // Runs the ids queued so far and returns their number, counting those whose event turns out to
    // be dropped.
    int drain()
    {
        std::vector<uint64_t> now;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Taking the whole batch lets the lock go before any handler runs. A handler that
            // posts would otherwise lock the same mutex twice on one thread; its new id waits for
            // the next drain.
            now.swap(ids);
        }
        for (uint64_t id : now)
            runMainThreadPost(id);
        return static_cast<int>(now.size());
    }
    std::mutex lock;
    std::vector<uint64_t> ids;
};

CObject* makeBridgeHandler() noexcept
{
    return new CObjectEventBridgeHandler();
}

// The row with the empty name and null functions closes the table.
const CCreatorEntry kBridgeCreators[] = {
    {"test:bridge-handler", &makeBridgeHandler, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

// Sets up root, ui and sender, with ui as the bridge owner for the test's thread. Events fired on
// this thread reach listeners below ui directly; forced events and those from other threads go
// through loop.
class ObjectEvents : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        static std::once_flag once;
        // Registration outlives a single test while SetUp runs for each one, so the table is
        // registered once per process. It has to come before the add() below, which creates an
        // object by that type name.
        std::call_once(once, [] { freeError(creators::registerTable(kBridgeCreators)); });
        setMainThreadPoster(&loop);
        ui = static_cast<CObjectEventBridgeHandler*>(add(root, "ui", "test:bridge-handler"));
        bridge = new CMainThreadEventBridge(ui);
        ui->attachEventBridge(bridge, currentThreadId());
        sender = addRecorder(ui, "sender");
    }
    // The order matters: the tree goes first because ui still refers to the bridge, then the
    // bridge, then the poster, since loop dies with the fixture. Clearing root keeps the base
    // class from using the released tree.
    void TearDown() override
    {
        EXPECT_EQ(listenersLeftAfterRelease(root), 0);
        root->release();
        root = nullptr;
        delete bridge;
        setMainThreadPoster(nullptr);
        ObjectFixture::TearDown();
    }

    // Three listeners in ascending order of their addresses (the delivery order).
    std::vector<CRecorder*> threeListeners(const char* event = "changed", const char* handler = "got")
    {
        // All three ask for the name "l" and the tree makes the names unique. After sorting by
        // address it is not fixed which name comes first, so tests build their expectations with
        // who().
        std::vector<CRecorder*> v{addRecorder(ui, "l"), addRecorder(ui, "l"), addRecorder(ui, "l")};
        std::sort(v.begin(), v.end());
        for (CRecorder* r : v)
            r->listenObject(sender->getFullName(), event, handler);
        return v;
    }
    std::string who(CObject* o) { return text(o->getShortName()); }

    CManualLoop loop;
    CObjectEventBridgeHandler* ui = nullptr;
    CMainThreadEventBridge* bridge = nullptr;
    CRecorder* sender = nullptr;
};

// Returns the address of the caller's set, so it can stand inside the fire call; the set must live
// until that call returns.
CEventArgs* argsWithN(CEventArgs& args, const char* n)
{
    args.findOrInsertChars("n")->setFromText(n);
    return &args;
}

} // namespace

TEST_F(ObjectEvents, RunEventCallsTheClassHandlerOrReportsAnUnknownEvent)
{
    EXPECT_EQ(sender->runEventNoArgs("ping"), nullptr);
    CEventArgs args;
    EXPECT_EQ(sender->runEvent("got", argsWithN(args, "5")), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{"sender.ping", "sender.got n=5"}));
    CErrorRecord* err = sender->runEventNoArgs("no-such-event");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(text(err->lines[0]), "Unknown event 'no-such-event'.");
    EXPECT_NE(text(err->lines[1]).find(" ) // ui.sender"), std::string::npos);
    freeError(err);
}

TEST_F(ObjectEvents, DirectDeliveryInAddressOrderBeforeFireReturns)
{
    // An event without listeners is a success, unlike runEvent with an unknown name.
    EXPECT_EQ(sender->fireEventNoArgs("nobody-listens"), nullptr);
    auto l = threeListeners();
    CEventArgs args;
    EXPECT_EQ(sender->fireEvent("changed", argsWithN(args, "1")), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{who(l[0]) + ".got n=1", who(l[1]) + ".got n=1",
                                                   who(l[2]) + ".got n=1"}));
    // Firing writes the sender and event name into the caller's own set, so they can be read here
    // afterwards.
    EXPECT_EQ(text(args.findChars("sender")->storedString()), "ui.sender");
    EXPECT_EQ(text(*args.findChars("event-name")->readString()), "changed");
    EXPECT_EQ(loop.drain(), 0);
}

TEST_F(ObjectEvents, ListenTwiceKeepsOneRegistrationAndUnknownHandlersAreLogged)
{
    CRecorder* l = addRecorder(ui, "l");
    l->listenObject("ui.sender", "changed", "got");
    l->listenObject("ui.sender", "changed", "got");
    // The second registration replaces or repeats the first, so one unlisten is enough to remove
    // it.
    EXPECT_EQ(root->env()->listenerCount("ui.sender", "changed"), 1);
    freeError(sender->fireEventNoArgs("changed"));
    EXPECT_EQ(journal().size(), 1u);
    l->unlistenObject("ui.sender", "changed");
    EXPECT_EQ(root->env()->listenerCount("ui.sender", "changed"), 0);
    freeError(sender->fireEventNoArgs("changed"));
    EXPECT_EQ(journal().size(), 1u);

    l->listenObject("ui.sender", "changed", "no-handler");
    // A handler name the class lacks leaves no registration behind; the only trace is the log line
    // with the listener's full name.
    EXPECT_EQ(root->env()->listenerCount("ui.sender", "changed"), 0);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Event handler 'no-handler' not found in listenObject(). // ui.l"}));
}

TEST_F(ObjectEvents, HandlerThatUnlistensAnotherCancelsItsDelivery)
{
    auto l = threeListeners();
    // Runs first and takes the third listener off while its delivery is already waiting, so that
    // delivery must be cancelled too.
    l[0]->action = [&](CRecorder*, CEventArgs*)
    {
        l[2]->unlistenObject("ui.sender", "changed");
        return nullptr;
    };
    l[1]->action = [&](CRecorder* self, CEventArgs*)
    {
        self->unlistenObject("ui.sender", "changed"); // its own record is already taken
        return nullptr;
    };
    freeError(sender->fireEventNoArgs("changed"));
    EXPECT_EQ(journal(), (std::vector<std::string>{who(l[0]) + ".got", who(l[1]) + ".got"}));
    journal().clear();
    freeError(sender->fireEventNoArgs("changed"));
    // The second listener removed itself during the first dispatch, which did not disturb that
    // delivery, and so only the first is left.
    EXPECT_EQ(journal(), (std::vector<std::string>{who(l[0]) + ".got"}));
}

TEST_F(ObjectEvents, HandlerErrorStopsLaterListenersForGood)
{
    auto l = threeListeners();
    // Fails only for n=1, so the second dispatch can show that all three registrations survived
    // the error.
    l[1]->action = [](CRecorder* self, CEventArgs* args) -> CErrorRecord*
    {
        if (args->findChars("n") && text(*args->findChars("n")->readString()) == "1")
            return makeError(nullptr, ZEK_HERE, self->getFullName(), "@zekstr_Test_x_Y Handler failed.");
        return nullptr;
    };
    CEventArgs first;
    CErrorRecord* err = sender->fireEvent("changed", argsWithN(first, "1"));
    // The leading "@" word of the message is not part of the reported line.
    EXPECT_EQ(firstLine(err), "Handler failed.");
    EXPECT_EQ(journal(), (std::vector<std::string>{who(l[0]) + ".got n=1", who(l[1]) + ".got n=1"}));
    // The third listener's record of the failed dispatch does not reappear in the next one.
    journal().clear();
    CEventArgs second;
    EXPECT_EQ(sender->fireEvent("changed", argsWithN(second, "2")), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{who(l[0]) + ".got n=2", who(l[1]) + ".got n=2",
                                                   who(l[2]) + ".got n=2"}));
}

TEST_F(ObjectEvents, NestedDispatchRunsEarlierRecordsWithTheirOwnArguments)
{
    auto l = threeListeners();
    // Stops the recursion: the handler runs again for the inner event and must not fire a third
    // one.
    bool fired = false;
    l[0]->action = [&](CRecorder*, CEventArgs*) -> CErrorRecord*
    {
        if (fired)
            return nullptr;
        fired = true;
        CEventArgs inner;
        // The outer records of l[1] and l[2] are still waiting here. The inner fire delivers them
        // first with n=1, then its own three with n=2, and the outer call finds nothing left to
        // do.
        return sender->fireEvent("changed", argsWithN(inner, "2"));
    };
    CEventArgs outer;
    EXPECT_EQ(sender->fireEvent("changed", argsWithN(outer, "1")), nullptr);
    // Every listener sees each dispatch once, with that dispatch's arguments.
    std::vector<std::string> got = journal();
    std::vector<std::string> want = {who(l[0]) + ".got n=1", who(l[1]) + ".got n=1", who(l[2]) + ".got n=1",
                                     who(l[0]) + ".got n=2", who(l[1]) + ".got n=2", who(l[2]) + ".got n=2"};
    EXPECT_EQ(got, want);
}

TEST_F(ObjectEvents, ForceBridgedDeliveryRunsLaterFromTheLoopWithTheBridgedKeys)
{
    CRecorder* l = addRecorder(ui, "l");
    l->listenObject("ui.sender", "changed", "got");
    CEventArgs args;
    // The last argument forces posting even though this thread owns the bridge, so nothing is
    // delivered before the drain.
    EXPECT_EQ(sender->fireEvent("changed", argsWithN(args, "3"), true), nullptr);
    EXPECT_TRUE(journal().empty());
    // The caller's set never receives the bridged keys.
    EXPECT_EQ(args.findChars("listener"), nullptr);
    EXPECT_EQ(args.findChars("listener-proc"), nullptr);
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_EQ(journal(), (std::vector<std::string>{"l.got n=3 +listener"}));
}

TEST_F(ObjectEvents, BridgedKeysDoNotLeakIntoDirectHandlersOfTheSameDispatch)
{
    // A second bridge owner whose thread is not this one: its listeners are posted, the others direct.
    CObjectEventBridgeHandler* other =
        static_cast<CObjectEventBridgeHandler*>(add(root, "other-ui", "test:bridge-handler"));
    CMainThreadEventBridge otherBridge(other);
    // Any id other than the current one will do: it makes this bridge look as if it belonged to
    // another thread.
    other->attachEventBridge(&otherBridge, currentThreadId() + 1);
    // With "near" created between the two "far" listeners, it can come after a posted one in
    // address order, where keys left over from that delivery would show as "+listener".
    std::vector<CRecorder*> l{addRecorder(other, "far"), addRecorder(ui, "near"), addRecorder(other, "far")};
    std::sort(l.begin(), l.end());
    for (CRecorder* r : l)
        r->listenObject("ui.sender", "changed", "got");
    freeError(sender->fireEventNoArgs("changed"));
    EXPECT_EQ(journal(), (std::vector<std::string>{"near.got"}));
    journal().clear();
    EXPECT_EQ(loop.drain(), 2);
    std::vector<std::string> j = journal();
    // Posting follows the addresses, so the names are sorted for a fixed result; "far#1" precedes
    // "far." because '#' sorts before '.'.
    std::sort(j.begin(), j.end());
    EXPECT_EQ(j, (std::vector<std::string>{"far#1.got +listener", "far.got +listener"}));
}

TEST_F(ObjectEvents, BridgedEventForAReleasedOrReplacedListenerIsDropped)
{
    CRecorder* l = addRecorder(ui, "l");
    l->listenObject("ui.sender", "changed", "got");
    freeError(sender->fireEventNoArgs("changed", true));
    l->release();
    // The posted id still runs and is counted; it finds no listener and delivers nothing.
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_TRUE(journal().empty());

    CRecorder* first = addRecorder(ui, "m");
    first->listenObject("ui.sender", "changed", "got");
    freeError(sender->fireEventNoArgs("changed", true));
    first->release();
    // The name alone would match the waiting event, so the listener has to be identified by its id
    // as well.
    CRecorder* second = addRecorder(ui, "m"); // same full name, new id
    ASSERT_EQ(text(second->getFullName()), "ui.m");
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_TRUE(journal().empty());
}

TEST_F(ObjectEvents, FireFromAnotherThreadIsPostedToTheOwnerThread)
{
    CRecorder* l = addRecorder(ui, "l");
    l->listenObject("ui.sender", "changed", "got");
    std::thread worker(
        [&]
        {
            // This set is gone before the loop drains, so the posted event needs its own copy of
            // the arguments to deliver n=9.
            CEventArgs args;
            freeError(sender->fireEvent("changed", argsWithN(args, "9")));
        });
    // Joining first makes the journal and queue checks below free of races.
    worker.join();
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_EQ(journal(), (std::vector<std::string>{"l.got n=9 +listener"}));
}

TEST_F(ObjectEvents, PostWithoutAMainLoopIsAnError)
{
    setMainThreadPoster(nullptr);
    CRecorder* l = addRecorder(ui, "l");
    l->listenObject("ui.sender", "changed", "got");
    // Without a poster the forced event is reported as an error; it does not fall back to direct
    // delivery.
    CErrorRecord* err = sender->fireEventNoArgs("changed", true);
    EXPECT_EQ(firstLine(err), "No main loop takes posted events.");
    setMainThreadPoster(&loop);
}

TEST_F(ObjectEvents, DeferredReleaseRunsOnTheLoop)
{
    CObject* closing = add(ui, "popup");
    add(closing, "content");
    // Only queues the release: the object stays findable in the tree until the loop runs.
    closing->releaseBridged();
    EXPECT_EQ(ui->findChild("popup"), closing);
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_EQ(ui->findChild("popup"), nullptr);

    // A deferred release never hits a later object that took the same name.
    CObject* old = add(ui, "popup");
    old->releaseBridged();
    // The direct release overtakes the queued one. When the id runs, its object is gone and the
    // new "popup" must stay, so the match cannot go by name.
    old->release();
    CObject* fresh = add(ui, "popup");
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_EQ(ui->findChild("popup"), fresh);
}

TEST_F(ObjectEvents, ReleasesFromInsideHandlers)
{
    // A handler that releases a later listener, one that releases itself, then the sender.
    auto l = threeListeners();
    l[0]->action = [&](CRecorder*, CEventArgs*)
    {
        l[2]->release();
        return nullptr;
    };
    l[1]->action = [&](CRecorder* self, CEventArgs*)
    {
        self->release();
        return nullptr;
    };
    // The names are copied now because l[1] and l[2] no longer exist after the fire.
    std::string a = who(l[0]), b = who(l[1]);
    EXPECT_EQ(sender->fireEventNoArgs("changed"), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{a + ".got", b + ".got"}));

    CRecorder* survivor = l[0];
    survivor->action = [&](CRecorder*, CEventArgs*)
    {
        sender->release();
        // Clears the fixture's pointer, since the object behind it is gone once the handler has
        // released it.
        sender = nullptr;
        return nullptr;
    };
    journal().clear();
    CRecorder* s = sender;
    // The sender is released inside its own fireEvent, so that call must finish without using the
    // object again.
    EXPECT_EQ(s->fireEventNoArgs("changed"), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{a + ".got"}));
    // Listening goes by the sender's name, so the survivor's registration outlasts the sender;
    // those of the two released listeners went with them.
    EXPECT_EQ(root->env()->listenerCount("ui.sender", "changed"), 1);
}

TEST_F(ObjectEvents, HandlerThatReleasesTheWholeTree)
{
    // Uses a second tree, because the fixture's teardown still needs root.
    CObject* tree = makeRoot();
    CObjectEventBridgeHandler* treeUi =
        static_cast<CObjectEventBridgeHandler*>(add(tree, "ui", "test:bridge-handler"));
    treeUi->attachEventBridge(bridge, currentThreadId());
    CRecorder* s = addRecorder(treeUi, "s");
    CRecorder* first = addRecorder(treeUi, "x");
    CRecorder* second = addRecorder(treeUi, "y");
    // The lower address is served first, so the tree disappears while the other listener's
    // delivery is still waiting.
    CRecorder* low = std::min(first, second);
    low->listenObject("ui.s", "changed", "got");
    std::max(first, second)->listenObject("ui.s", "changed", "got");
    // Read beforehand, as the tree cannot be asked after its release; the lookup by id then shows
    // that the environment went with it.
    uint32_t envId = tree->getEnvId();
    low->action = [&](CRecorder*, CEventArgs*)
    {
        tree->release();
        return nullptr;
    };
    EXPECT_EQ(s->fireEventNoArgs("changed"), nullptr);
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_EQ(CObjectEnv::findById(envId), nullptr);
}

TEST_F(ObjectEvents, ConcurrentFiresWhileTheOwnerThreadListensAndUnlistens)
{
    std::vector<CRecorder*> listeners;
    for (int i = 0; i < 4; ++i)
        listeners.push_back(addRecorder(ui, "l"));
    std::atomic<bool> stop{false};
    // The workers fire at most this many events per round of the owner thread: three free-running firing
    // threads outpace the one thread that delivers their events, and the backlog would grow each round.
    constexpr int kFiresPerRound = 24;
    std::atomic<int> firesThisRound{0};
    std::vector<std::thread> workers;
    // Each poster fires a bounded number of times: unbounded posters outrun the owner's drain on a loaded
    // machine, and the queue (and the test) would grow without end.
    constexpr int kFiresPerWorker = 2000;
    for (int t = 0; t < 3; ++t)
    {
        workers.emplace_back(
            [&]
            {
                for (int fired = 0; fired < kFiresPerWorker && !stop.load(); ++fired)
                {
                    // A soft limit, as checking and counting are two steps: with 23 counted, all
                    // three workers may pass and bring it to 26.
                    if (firesThisRound.load() >= kFiresPerRound)
                    {
                        std::this_thread::yield();
                        // Going on still advances the loop counter, so waiting uses up turns too
                        // and a worker ends after 2000 passes whatever the owner does.
                        continue;
                    }
                    ++firesThisRound;
                    CEventArgs args;
                    freeError(sender->fireEvent("changed", argsWithN(args, "w")));
                }
            });
    }
    for (int round = 0; round < 300; ++round)
    {
        // Opens the next round for the workers; the drain at the end of the round keeps the
        // backlog small.
        firesThisRound = 0;
        CRecorder* l = listeners[round % listeners.size()];
        if (round % 2)
            l->unlistenObject("ui.sender", "changed");
        else
            l->listenObject("ui.sender", "changed", "got");
        freeError(sender->fireEventNoArgs("changed"));
        loop.drain();
    }
    stop = true;
    for (std::thread& w : workers)
        w.join();
    // After the joins nobody posts any more, so this drain empties the queue before the listeners
    // are released.
    loop.drain();
    for (CRecorder* l : listeners)
        l->release();
    // Releasing the listeners removes their registrations, and a sender without any is no longer
    // counted.
    EXPECT_EQ(root->env()->senderCount(), 0);
}

TEST_F(ObjectEvents, EventsWaitingForAReleasedBridgeOwnerAreDropped)
{
    CObjectEventBridgeHandler* popup =
        static_cast<CObjectEventBridgeHandler*>(add(root, "popup-ui", "test:bridge-handler"));
    // The bridge lives on the stack and outlasts its owner, which lets the last check post to it
    // after the release.
    CMainThreadEventBridge popupBridge(popup);
    popup->attachEventBridge(&popupBridge, currentThreadId());
    CRecorder* l = addRecorder(popup, "l");
    l->listenObject("ui.sender", "changed", "got");
    freeError(sender->fireEventNoArgs("changed", true));
    popup->release();
    // The waiting event is still taken from the queue and counted, but with its bridge owner gone
    // it reaches no handler.
    EXPECT_EQ(loop.drain(), 1);
    EXPECT_TRUE(journal().empty());
    CEventArgs args;
    EXPECT_EQ(firstLine(popupBridge.postEvent(args)), "The event bridge's owner is gone.");
}

TEST_F(ObjectEvents, NoEnvironmentOrNoBridgeOwnerDeliversNothing)
{
    // The shared tree has no environment: firing is a success that reaches nobody.
    CRecorder* inShared = addRecorder(shared, "s");
    inShared->listenObject("s", "changed", "got");
    EXPECT_EQ(inShared->fireEventNoArgs("changed"), nullptr);
    EXPECT_TRUE(journal().empty());
    // A listener outside every bridge owner is skipped; a bridged run without an owner does nothing.
    CRecorder* outside = addRecorder(root, "outside");
    outside->listenObject("ui.sender", "changed", "got");
    EXPECT_EQ(sender->fireEventNoArgs("changed"), nullptr);
    outside->runEventBridged("x", "got", nullptr);
    // A count of 0 shows that nothing was even queued, as opposed to queued and then dropped.
    EXPECT_EQ(loop.drain(), 0);
    EXPECT_TRUE(journal().empty());
    // Removing a registration that never existed must simply return.
    outside->unlistenObject("nobody", "nothing");
}
