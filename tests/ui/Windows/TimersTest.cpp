// User-interface timers: the interval table, the groups per interval on the shared data, the member order,
// removals and additions during a group tick, real groups on the main loop, and interval timers riding on
// their window's "render".
#include "CIntervalTimer.h"
#include "CTimerQueued.h"
#include "CUpdateTimer.h"
#include "EventWait.h"
#include "WindowsTestSupport.h"

#include <chrono>
#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

// Timers are built below the user-interface object, while their groups are registered on the
// shared data. The tests mostly tick a group by hand, so they depend neither on the main loop nor
// on real time.
class Timers : public WindowsFixture
{
protected:
    CUpdateTimer* timer(const char* name, Attrs attrs = {}, std::string* error = nullptr)
    {
        return static_cast<CUpdateTimer*>(build(ui, "ui:update-timer", name, attrs, error));
    }
    // A recorder that notes "<name>.ping" at each tick of the timer.
    CRecorder* listenTo(CUpdateTimer* t, const char* name)
    {
        CRecorder* r = addRecorder(ui, name);
        r->listenObject(t->getFullName(), "tick", "ping");
        return r;
    }
    // Fires the group's tick event directly and returns the first line of its error, empty on
    // success. A missing group gives "no group", so it cannot pass for a tick that went well.
    std::string tickGroup(int32_t ms)
    {
        CUpdateTimerGroup* g = data->findTimerGroup(ms);
        return g ? firstLine(g->runEventNoArgs(CString("system-timer-tick"))) : "no group";
    }
};

TEST_F(Timers, RatesAndIntervalsRegisterUnderTheTabledMilliseconds)
{
    struct Case
    {
        const char* attr;
        const char* text;
        int32_t ms;
    };
    // A rate becomes 1000 / fps rounded to whole milliseconds: 60 gives 16.67, so 17, and 30 gives
    // 33. An interval is in seconds: 2.5 gives 2500. The result is at least 1, as for 0.0004 s.
    // Zero, negative and unreadable rates all end at 1000000, the same value that 0.001 fps gives
    // by plain division.
    const Case cases[] = {
        {"fps", "60", 17},         {"fps", "30", 33},         {"fps", "40", 25},
        {"fps", "2000", 1},        {"fps", "1000", 1},        {"fps", "0", 1000000},
        {"fps", "-4", 1000000},    {"fps", "abc", 1000000},   {"fps", "0.001", 1000000},
        {"interval", "0.0004", 1}, {"interval", "0.017", 17}, {"interval", "0", 1},
        {"interval", "2.5", 2500},
    };
    for (const Case& c : cases)
    {
        // The same name is used again in each pass, which works because the timer is released at
        // the end of the pass. Its group must go with it, or the count of 0 below would fail for
        // this case.
        CUpdateTimer* t = timer("t", {{c.attr, c.text}});
        EXPECT_EQ(t->intervalMs(), c.ms) << c.attr << "=" << c.text;
        CUpdateTimerGroup* g = data->findTimerGroup(c.ms);
        ASSERT_NE(g, nullptr) << c.attr << "=" << c.text;
        EXPECT_EQ(g->timers().indexOf(t), 0);
        t->release();
        EXPECT_EQ(data->timerGroupCount(), 0) << c.attr << "=" << c.text;
    }
}

TEST_F(Timers, ATimerWithoutARateNeverRegisters)
{
    CUpdateTimer* t = timer("t", {{"order-asc", "3"}});
    // -1 marks a timer that has no interval yet. The order is kept all the same, and no group is
    // made for it.
    EXPECT_EQ(t->intervalMs(), -1);
    EXPECT_EQ(t->order(), 3);
    EXPECT_EQ(data->timerGroupCount(), 0);
}

TEST_F(Timers, TwoTimersOfOneIntervalShareOneGroupTimerThatGoesWithTheLast)
{
    // 25 frames a second and 0.04 s both come to 40 ms, so the two timers meet in one group
    // although they were set through different attributes.
    CUpdateTimer* a = timer("a", {{"fps", "25"}});
    CUpdateTimer* b = timer("b", {{"interval", "0.04"}});
    ASSERT_EQ(data->timerGroupCount(), 1);
    CUpdateTimerGroup* g = data->findTimerGroup(40);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(text(g->getShortName()), "group-timer");
    EXPECT_EQ(g->getAttrInt("interval"), 40);
    // The group carries its own system timer as a child, running at the group's interval. The cast
    // gives null for another type, so the assertion checks both that it exists and what it is.
    auto* system = dynamic_cast<CTimerQueued*>(g->findChild(CString("system-timer")));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->intervalMillis(), 40u);
    EXPECT_EQ(g->timerCount(), 2);

    a->release();
    // The same pointer shows that the group was kept, not released and made anew for the remaining
    // timer.
    EXPECT_EQ(data->findTimerGroup(40), g);
    EXPECT_EQ(g->timerCount(), 1);
    b->release();
    EXPECT_EQ(data->timerGroupCount(), 0);
    // Outside a tick the empty group leaves the registry and the object tree at once; no posted
    // work has to be drained first.
    EXPECT_EQ(data->findChild(CString("group-timer")), nullptr);
}

TEST_F(Timers, AChangedIntervalMovesTheTimerAndAnEqualOneKeepsItsRegistration)
{
    CUpdateTimer* t = timer("t", {{"fps", "60"}});
    CUpdateTimerGroup* g = data->findTimerGroup(17);
    ASSERT_NE(g, nullptr);
    // 60 fps was already rounded to 17 ms, so 0.017 s is no change in milliseconds. The group
    // stays the same object and the timer is not added a second time.
    EXPECT_EQ(set(t, "interval", "0.017"), "");
    EXPECT_EQ(data->findTimerGroup(17), g);
    EXPECT_EQ(g->timerCount(), 1);

    // Now the value really changes, to 25 ms. The timer was the only member at 17 ms, so that
    // group goes, and the old pointer must not be used from here on.
    EXPECT_EQ(set(t, "fps", "40"), "");
    EXPECT_EQ(data->findTimerGroup(17), nullptr);
    ASSERT_NE(data->findTimerGroup(25), nullptr);
    EXPECT_EQ(data->findTimerGroup(25)->timers().indexOf(t), 0);
}

TEST_F(Timers, MembersTickFromTheSmallestOrderAndEqualOrdersInRegistrationOrder)
{
    // The timer with order 5 registers first on purpose: registration order alone would tick it
    // first. The two with order 3 show that a tie falls back to registration order.
    CUpdateTimer* five = timer("five", {{"order-asc", "5"}, {"fps", "40"}});
    CUpdateTimer* first = timer("first", {{"order-asc", "3"}, {"fps", "40"}});
    CUpdateTimer* second = timer("second", {{"order-asc", "3"}, {"fps", "40"}});
    listenTo(five, "5");
    listenTo(first, "3a");
    listenTo(second, "3b");
    EXPECT_EQ(tickGroup(25), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"3a.ping", "3b.ping", "5.ping"}));
}

TEST_F(Timers, RemovalsDuringATickSkipTheRemovedAndAdditionsWaitForTheNextTick)
{
    CUpdateTimer* a = timer("timer-a", {{"order-asc", "1"}, {"fps", "40"}});
    CUpdateTimer* b = timer("timer-b", {{"order-asc", "2"}, {"fps", "40"}});
    CRecorder* ra = listenTo(a, "a");
    listenTo(b, "b");
    CUpdateTimer* late = nullptr;
    // The action runs inside the group's walk over its members, during the tick of the first
    // timer. The check of b limits the change to the first tick; the second tick finds b null and
    // only notes the ping.
    ra->action = [&](CRecorder*, CEventArgs*) -> CErrorRecord*
    {
        if (b)
        {
            b->release(); // b leaves the group before its turn
            b = nullptr;
            // Order 3 places the new timer behind the one now ticking, so the same walk would
            // still reach it if additions were not held back until the next tick.
            late = timer("timer-late", {{"order-asc", "3"}, {"fps", "40"}});
            listenTo(late, "late");
        }
        return nullptr;
    };
    EXPECT_EQ(tickGroup(25), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"a.ping"}));
    EXPECT_EQ(tickGroup(25), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"a.ping", "late.ping"}));
}

TEST_F(Timers, TheLastMemberLeavingDuringItsTickReleasesTheGroupAfterTheTick)
{
    CUpdateTimer* t = timer("t", {{"fps", "40"}});
    CRecorder* r = listenTo(t, "t");
    // The timer leaves its group from within its own tick: 10 fps is 100 ms, so it moves away and
    // the 25 ms group is empty while its tick is still running.
    r->action = [&](CRecorder*, CEventArgs*) -> CErrorRecord*
    {
        freeError(t->setAttrFromText(CString("fps"), CString("10"), true));
        return nullptr;
    };
    CUpdateTimerGroup* old = data->findTimerGroup(25);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(tickGroup(25), "");
    // The registry drops the emptied group as soon as the tick is over, but the object itself is
    // still a child of the shared data. That makes two children, the old group and the new one for
    // 100 ms, until the posted release runs.
    EXPECT_EQ(data->findTimerGroup(25), nullptr);
    ASSERT_NE(data->findTimerGroup(100), nullptr);
    EXPECT_EQ(data->childCount(), 2); // the old group waits for the bridge
    drainPosts();
    EXPECT_EQ(data->childCount(), 1);
    EXPECT_EQ(data->findTimerGroup(100)->timers().indexOf(t), 0);
}

TEST_F(Timers, AFailingTickEndsThatGroupTickOnly)
{
    CUpdateTimer* a = timer("timer-a", {{"order-asc", "1"}, {"fps", "40"}});
    CUpdateTimer* b = timer("timer-b", {{"order-asc", "2"}, {"fps", "40"}});
    CRecorder* ra = listenTo(a, "a");
    listenTo(b, "b");
    bool fail = true;
    // The flag is captured by reference, so the same listener fails in the first tick and succeeds
    // in the second without being connected again.
    ra->action = [&](CRecorder* self, CEventArgs*) -> CErrorRecord*
    {
        return fail ? makeError(nullptr, ZEK_HERE, self->getFullName(), "@zekstr_Test_fail Tick failed.")
                    : nullptr;
    };
    // The listener's error comes back through the group's tick to the caller. The walk stops
    // there, so the second timer is not reached, while the ping of the failing one is still noted.
    EXPECT_EQ(tickGroup(25), "Tick failed.");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"a.ping"}));
    // A failed tick removes no member: the next one walks the whole group again.
    fail = false;
    EXPECT_EQ(tickGroup(25), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"a.ping", "b.ping"}));
}

TEST_F(Timers, WithoutTheGroupTemplateRegistrationFailsAndTheRegistryStaysEmpty)
{
    // A tree of its own, without the template.
    CObject* otherRoot = makeRoot();
    // The second tree has its own shared data, so its registry starts empty and the fixture's
    // groups cannot disturb the counts below. The test releases this tree itself at the end.
    CObject* otherUi = add(otherRoot, "ui", "ui:ui-event-bridge");
    auto* otherData =
        static_cast<CWindowSharedData*>(add(otherUi, "window-shared-data", "ui:window-shared-data"));
    std::string error;
    build(otherUi, "ui:update-timer", "t", {{"fps", "40"}}, &error);
    EXPECT_NE(error.find("Run-time template 'ui:update-timer-group' does not exist."), std::string::npos)
        << error;
    EXPECT_EQ(otherData->timerGroupCount(), 0);
    // No half-made group may stay behind as a child when its template cannot be found.
    EXPECT_EQ(otherData->childCount(), 0);
    otherRoot->release();
}

// The loop runs until 30 ticks came, however long a loaded machine takes for them; a late tick is lost,
// never one too many.
TEST_F(Timers, RealGroupsAtFortyFramesASecondTickAtMostOncePerInterval)
{
    CUpdateTimer* t = timer("t", {{"fps", "40"}});
    listenTo(t, "t");
    const auto start = std::chrono::steady_clock::now();
    size_t ticks = 0;
    ASSERT_TRUE(runUntil(
        [&]
        {
            // Taking the journal empties it, so each ping is counted once however often the
            // condition is evaluated.
            ticks += takeJournal().size();
            return ticks >= 30;
        },
        kEventWaitMs));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // This is only an upper bound: delays make the elapsed time longer and the limit looser. The
    // extra 1 is for the first tick, which may come less than 25 ms after the start was read, as
    // the timer was built before it. Thirty ticks thus need at least 725 ms: 725 / 25 + 1 = 30.
    EXPECT_LE(double(ticks), elapsedMs / 25.0 + 1.0);
}

// Interval timers have no group; they tick when the window of their view renders. The window here
// is a plain test object that the root view names by its path, so it is built before the view.
class IntervalTimers : public WindowsFixture
{
protected:
    void SetUp() override
    {
        WindowsFixture::SetUp();
        window = add(ui, "window", "test:window");
        rootView = build(ui, "test:view", "root-view", {{"is-root-view", "true"}, {"window", "ui.window"}});
    }
    // Stands for one frame: a timer can tick only inside this call, whatever time passes between
    // two calls.
    std::string render() { return firstLine(window->fireEventNoArgs(CString("render"))); }

    CObject* window = nullptr;
    CObject* rootView = nullptr;
};

TEST_F(IntervalTimers, TickAtEveryRenderWithIntervalZeroAndNotBeforeTheirInterval)
{
    auto* every =
        static_cast<CIntervalTimer*>(build(rootView, "ui:interval-timer", "every", {{"interval", "0"}}));
    // The interval is in seconds, so this timer is not due within the test and must not appear in
    // the journal.
    auto* slow =
        static_cast<CIntervalTimer*>(build(rootView, "ui:interval-timer", "slow", {{"interval", "1000"}}));
    // Read before the timer is built, so the time measured from here is never shorter than the
    // timer's own age. Below 300 ms it surely was not due in either render.
    const auto built = std::chrono::steady_clock::now();
    auto* soon =
        static_cast<CIntervalTimer*>(build(rootView, "ui:interval-timer", "soon", {{"interval", "0.3"}}));
    addRecorder(ui, "every")->listenObject(every->getFullName(), "tick", "ping");
    addRecorder(ui, "slow")->listenObject(slow->getFullName(), "tick", "ping");
    addRecorder(ui, "soon")->listenObject(soon->getFullName(), "tick", "ping");
    journal().clear();
    // What a pair of renders must show, "soon" once its interval has passed since its start or its last
    // tick; a second tick of it only where a loaded machine took longer than the interval between them.
    auto since = [](std::chrono::steady_clock::time_point t) { return std::chrono::steady_clock::now() - t; };
    const auto interval = std::chrono::milliseconds(300);
    EXPECT_EQ(render(), "");
    EXPECT_EQ(render(), "");
    if (since(built) < interval)
    {
        EXPECT_EQ(takeJournal(), (std::vector<std::string>{"every.ping", "every.ping"}));
    }
    else
        journal().clear();
    // 320 ms is more than the interval of 300 ms, so the timer is due at the next render in any
    // case.
    std::this_thread::sleep_for(std::chrono::milliseconds(320));
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(render(), "");
    EXPECT_EQ(render(), "");
    if (since(first) < interval)
    {
        // The first render ticks both timers, the second only the one with interval 0, since the
        // other counts anew from its last tick.
        EXPECT_EQ(takeJournal(), (std::vector<std::string>{"every.ping", "soon.ping", "every.ping"}));
    }
    else
    {
        // On a slow run the second render may tick it again, so only its place in the first render
        // is checked.
        const std::vector<std::string> pings = takeJournal();
        ASSERT_GE(pings.size(), 2u);
        EXPECT_EQ(pings[1], "soon.ping");
    }
}

TEST_F(IntervalTimers, OutsideAViewNothingHappensAndAViewWithoutAWindowIsLogged)
{
    build(ui, "ui:interval-timer", "loose", {{"interval", "0"}});
    CObject* lonely = build(ui, "test:view", "lonely", {{"is-root-view", "true"}});
    build(lonely, "ui:interval-timer", "orphan", {{"interval", "0"}});
    std::vector<std::string> lines = logLines();
    // A single line for two timers shows that the one outside a view stayed silent.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "No parent CView for the interval timer! // ui.lonely.orphan");
}

} // namespace
