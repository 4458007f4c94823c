// Target references: re-resolution on every use, change notification, listens by full name, the
// view-area-update request and the log lines of missing targets.
#include "CObjectEventBridge.h"
#include "CTarget.h"
#include "ObjectTestSupport.h"

using namespace zek;
using namespace zek::test;

namespace
{

CObject* makeBridgeOwner() noexcept
{
    return new CObjectEventBridgeHandler();
}

// Each test starts with two objects under root: "ui", which carries the event bridge, and the
// recorder "ui.owner", which owns the references under test. Handled events show up as journal
// lines, and the tests judge notifications by those lines.
class Targets : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        static const CCreatorEntry table[] = {
            {"test:target-bridge", &makeBridgeOwner, &CObject::initClassInfo}, {"", nullptr, nullptr}};
        static std::once_flag once;
        // SetUp runs for each test, but the table is registered once per process, hence the static
        // flag. The table is static too, so its entries outlive the fixture that registered them.
        std::call_once(once, [] { freeError(creators::registerTable(table)); });
        ui = add(root, "ui", "test:target-bridge");
        ui->attachEventBridge(&dummyBridge, currentThreadId());
        owner = addRecorder(ui, "owner");
    }
    // Only whole lines match, so an event journalled with arguments, such as "owner.got n=1", does
    // not count as "owner.got". The journal grows through a test unless it is cleared, which makes
    // the expected counts running totals.
    int count(const std::string& line)
    {
        int n = 0;
        for (const std::string& j : journal())
            n += j == line;
        return n;
    }

    struct CNoBridge : CObjectEventBridge
    {
        // A null record means no error, so an event posted to this bridge is dropped quietly.
        CErrorRecord* postEvent(const CEventArgs&) noexcept override { return nullptr; }
    } dummyBridge;
    CObject* ui = nullptr;
    CRecorder* owner = nullptr;
};

} // namespace

TEST_F(Targets, ResolvesAgainOnEveryUseAndReportsEachChangeOnce)
{
    // The "^" starts the path at the owner's parent: seen from ui.owner, "^view" becomes
    // "ui.view".
    freeError(owner->setAttrFromText("ruled-view", "^view", true));
    CTarget<CRecorder*> target;
    target.init(owner, CString::empty, "ping", nullptr, "ruled-view");
    EXPECT_EQ(count("owner.ping"), 1); // init always notifies, without a target
    // The full name comes from the path alone, so it is known before an object of that name
    // exists.
    EXPECT_EQ(text(target.resolvedFullName()), "ui.view");
    EXPECT_EQ(target.resolve(), nullptr);
    EXPECT_EQ(count("owner.ping"), 1);

    CRecorder* a = addRecorder(ui, "view");
    // Going from null to a is a change and raises the count from 1 to 2. The get that follows
    // returns the same object without a further notification.
    EXPECT_EQ(target.resolve(), a);
    EXPECT_EQ(count("owner.ping"), 2);
    EXPECT_EQ(target.get(), a);
    EXPECT_EQ(count("owner.ping"), 2);

    a->release();
    // Losing the target is a change as well and is reported once; the second null result equals
    // the last one and stays silent.
    EXPECT_EQ(target.resolve(), nullptr);
    EXPECT_EQ(count("owner.ping"), 3);
    EXPECT_EQ(target.resolve(), nullptr);
    EXPECT_EQ(count("owner.ping"), 3);

    CRecorder* b = addRecorder(ui, "view");
    // The name is the one a had, but the reference had gone to null in between, so b is a change
    // of its own.
    EXPECT_EQ(target.resolve(), b);
    EXPECT_EQ(count("owner.ping"), 4);

    // The attribute is read again on each use.
    CRecorder* c = addRecorder(ui, "other");
    freeError(owner->setAttrFromText("ruled-view", "^other", true));
    EXPECT_EQ(target.resolve(), c);
    EXPECT_EQ(count("owner.ping"), 5);
}

TEST_F(Targets, PathSources)
{
    addRecorder(ui, "palette");
    CTarget<CObject*> byMissingAttr;
    // A non-empty attribute name decides alone: the owner has no "no-such-attr", so the path is
    // empty, and the explicit "ui.palette" is no fallback although that object exists.
    byMissingAttr.init(owner, "ui.palette", CString::empty, nullptr, "no-such-attr");
    EXPECT_EQ(text(byMissingAttr.getTargetPath()), "");
    EXPECT_EQ(byMissingAttr.resolve(), nullptr);
    EXPECT_EQ(text(byMissingAttr.resolvedFullName()), "");
    byMissingAttr.listen("changed", "got");
    // Without a path there is no full name to listen under, and the listen must not end up
    // registered under the empty name.
    EXPECT_EQ(root->env()->listenerCount("", "changed"), 0);

    CTarget<CObject*> byDefault;
    // With an empty attribute name the explicit path counts.
    byDefault.init(owner, "ui.palette", CString::empty, nullptr, CString::empty);
    EXPECT_EQ(text(byDefault.getTargetPath()), "ui.palette");
    EXPECT_NE(byDefault.resolve(), nullptr);

    CTarget<CObject*> unattached;
    // A reference that was never initialised gives empty results and can be queried without an
    // owner.
    EXPECT_EQ(text(unattached.getTargetPath()), "");
    EXPECT_EQ(unattached.resolve(), nullptr);
}

TEST_F(Targets, WrongTypeCountsAsMissingAndIsLoggedOnEveryCall)
{
    add(ui, "plain");
    CTarget<CRecorder*> typed;
    typed.init(owner, "ui.plain", CString::empty, nullptr, CString::empty);
    // With this set, each failed resolve writes two lines, so two calls give four; repeats are not
    // suppressed as they are for change notifications. The "(attr: )" part is empty because the
    // path was passed to init directly.
    typed.reportMissing = 1;
    EXPECT_EQ(typed.resolve(), nullptr);
    EXPECT_EQ(typed.resolve(), nullptr);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Target object not found: ui.plain (attr: )", "Owner: ui.owner",
                                        "Target object not found: ui.plain (attr: )", "Owner: ui.owner"}));
    // The same path resolves for the wider type, which shows that the object exists and that only
    // its type ruled it out above.
    CTarget<CObject*> any;
    any.init(owner, "ui.plain", CString::empty, nullptr, CString::empty);
    EXPECT_NE(any.resolve(), nullptr);
}

// Neither reference sets reportMissing, yet get logs its null results. Without an owner the report
// has two lines and an empty name; with one, an "Owner" line comes in between, which makes five
// lines in total.
TEST_F(Targets, GetLogsTheMisuse)
{
    CTarget<CObject*> unattached;
    EXPECT_EQ(unattached.get(), nullptr);
    CTarget<CObject*> attached;
    attached.init(owner, "ui.gone", CString::empty, nullptr, CString::empty);
    EXPECT_EQ(attached.get(), nullptr);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"NULL pointer usage detected!",
                                                    "ObjectName: ", "NULL pointer usage detected!",
                                                    "Owner: ui.owner", "ObjectName: ui.gone"}));
}

TEST_F(Targets, ListensReachTheOwnerOnceTheTargetExists)
{
    CTarget<CRecorder*> target;
    target.listen("changed", "ping"); // before init: only recorded
    EXPECT_EQ(root->env()->listenerCount("ui.later", "changed"), 0);
    // The recorded listen is now registered under "ui.later", which needs no object of that name
    // yet.
    target.init(owner, "ui.later", CString::empty, nullptr, CString::empty);
    EXPECT_EQ(root->env()->listenerCount("ui.later", "changed"), 1);
    target.listen("moved", "ping");

    CRecorder* later = addRecorder(ui, "later");
    // The argument tells the two handlers apart: "ping" is journalled without it, while "got"
    // shows it as "n=1" further down.
    CEventArgs args;
    args.findOrInsertChars("n")->setFromText("1");
    freeError(later->fireEvent("changed", &args));
    freeError(later->fireEventNoArgs("moved"));
    // Both events arrive although resolve was never called on this reference.
    EXPECT_EQ(journal(), (std::vector<std::string>{"owner.ping", "owner.ping"}));

    // The same event listened again keeps one entry with the later handler; the owner's listen takes it
    // when the reference is initialised again.
    target.listen("changed", "got");
    target.init(owner, "ui.later", CString::empty, nullptr, CString::empty);
    EXPECT_EQ(root->env()->listenerCount("ui.later", "changed"), 1);
    journal().clear();
    freeError(later->fireEvent("changed", &args));
    EXPECT_EQ(journal(), (std::vector<std::string>{"owner.got n=1"}));

    // Built again under the same full name, the target still reaches the owner.
    later->release();
    journal().clear();
    CRecorder* again = addRecorder(ui, "later");
    freeError(again->fireEventNoArgs("moved"));
    EXPECT_EQ(journal(), (std::vector<std::string>{"owner.ping"}));
}

TEST_F(Targets, InitAgainMovesTheListensAndDestructionRemovesThem)
{
    addRecorder(ui, "first");
    addRecorder(ui, "second");
    {
        // The block destroys the reference while its owner lives on, so the last two checks can
        // show that the listen is gone both from the environment's count and from the owner.
        CTarget<CRecorder*> target;
        target.init(owner, "ui.first", CString::empty, nullptr, CString::empty);
        target.listen("changed", "ping");
        EXPECT_EQ(root->env()->listenerCount("ui.first", "changed"), 1);
        target.init(owner, "ui.second", CString::empty, nullptr, CString::empty);
        EXPECT_EQ(root->env()->listenerCount("ui.first", "changed"), 0);
        EXPECT_EQ(root->env()->listenerCount("ui.second", "changed"), 1);
    }
    EXPECT_EQ(root->env()->listenerCount("ui.second", "changed"), 0);
    EXPECT_FALSE(owner->isListening("ui.second", "changed"));
}

TEST_F(Targets, ViewAreaUpdateRequestGoesToEachNewTarget)
{
    freeError(owner->setAttrFromText("ruled-view", "^a", true));
    CTarget<CRecorder*> target;
    target.init(owner, CString::empty, "ping", nullptr, "ruled-view");
    // Listening to this event name has a side effect: resolve then sends
    // "request-view-area-updates" to a target that is new. The object ui.a does not exist yet, so
    // the count is still 0.
    target.listen("view-area-update", "ping");
    EXPECT_EQ(count("a.request-view-area-updates"), 0);
    CRecorder* a = addRecorder(ui, "a");
    EXPECT_EQ(target.resolve(), a);
    EXPECT_EQ(count("a.request-view-area-updates"), 1);
    EXPECT_EQ(target.resolve(), a);
    EXPECT_EQ(count("a.request-view-area-updates"), 1);
    // The view answers with "view-area-update", which reaches the owner's handler.
    journal().clear();
    freeError(a->fireEventNoArgs("view-area-update"));
    EXPECT_EQ(journal(), (std::vector<std::string>{"owner.ping"}));

    CRecorder* b = addRecorder(ui, "b");
    freeError(owner->setAttrFromText("ruled-view", "^b", true));
    journal().clear();
    EXPECT_EQ(target.resolve(), b);
    // The order is fixed: the owner's change handler runs first, then the new target gets the
    // request.
    EXPECT_EQ(journal(), (std::vector<std::string>{"owner.ping", "b.request-view-area-updates"}));

    // A target that cannot answer: the "Unknown event" record is logged and dropped.
    add(ui, "plain");
    CTarget<CObject*> loose;
    loose.init(owner, "ui.plain", CString::empty, nullptr, CString::empty);
    loose.listen("view-area-update", "ping");
    // The failed request does not cost the result; resolve still returns the object.
    EXPECT_NE(loose.resolve(), nullptr);
    auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unknown event 'request-view-area-updates'.");
}

TEST_F(Targets, ChangeHandlerThatResolvesNestsOneMoreNotification)
{
    addRecorder(ui, "x");
    CTarget<CRecorder*> target;
    int calls = 0;
    owner->action = [&](CRecorder*, CEventArgs*)
    {
        ++calls;
        target.resolve();
        return nullptr;
    };
    target.init(owner, "ui.x", "ping", nullptr, CString::empty);
    // init notifies first (call 1). The resolve inside the handler finds ui.x as a new target and
    // notifies again (call 2). The resolve in that nested call sees no change, which ends the
    // recursion.
    EXPECT_EQ(calls, 2);
}

TEST_F(Targets, ReferencesOnThePooledHeap)
{
    auto* target = new CTarget<CObject*>();
    target->init(owner, "ui.owner", CString::empty, nullptr, CString::empty);
    target->listen("changed", "ping");
    // An owner can be its own target.
    EXPECT_EQ(target->resolve(), owner);
    delete target;
    EXPECT_EQ(root->env()->listenerCount("ui.owner", "changed"), 0);
}

TEST_F(Targets, InterfaceTargetsAreReachedByCrossCast)
{
    CObject* list = add(ui, "list", "test:with-interface");
    add(ui, "plain");
    CTarget<CTestInterface*> target;
    target.init(owner, "ui.list", CString::empty, nullptr, CString::empty);
    target.listen("view-area-update", "ping");
    CTestInterface* found = target.resolve();
    ASSERT_NE(found, nullptr);
    // The interface pointer may hold another address than the object's, so it is cast back to
    // CObject before the comparison.
    EXPECT_EQ(dynamic_cast<CObject*>(found), list);
    // The request goes to the object behind the interface, which has no handler for it.
    auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unknown event 'request-view-area-updates'.");
    target.init(owner, "ui.plain", CString::empty, nullptr, CString::empty);
    // The object ui.plain exists but lacks the interface, so the result is null, just as for a
    // missing object.
    EXPECT_EQ(target.resolve(), nullptr);
}
