// Main-loop timers: interval tables, installation, ticks posted through the listeners' bridge, stop on
// release.
#include "CTimerQueued.h"
#include "CUIEventBridge.h"
#include "EventWait.h"
#include "ServicesTestSupport.h"

#include <cerrno>

using namespace zek;
using namespace zek::test;

namespace
{

// Our loop with its timer installations counted, and a status to refuse them with.
class CCountingLoop : public CPollMainLoop
{
public:
    int installs = 0;
    int32_t refuseWith = 0;

protected:
    int32_t installTimer(uint64_t id, uint32_t intervalMs) noexcept override
    {
        ++installs;
        if (refuseWith != 0)
            return refuseWith;
        return CPollMainLoop::installTimer(id, intervalMs);
    }
};

class Timers : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        registerServiceCreators();
        ASSERT_EQ(errText(loop.init()), "");
        loop.attach();
        ui = add(root, "ui", "ui:ui-event-bridge");
        timer = static_cast<CTimerQueued*>(add(ui, "timer", "core:timer"));
        listener = addRecorder(ui, "l");
        listener->listenObject(timer->getFullName(), "tick", "ping");
    }
    void TearDown() override
    {
        ObjectFixture::TearDown();
        loop.detach();
        CMainLoop::shutdown();
    }

    std::string set(const char* name, const char* text)
    {
        return errText(timer->setAttrFromText(CString(name), CString(text), true));
    }
    size_t ticks() const { return journal().size(); }

    CCountingLoop loop;
    CObject* ui = nullptr;
    CTimerQueued* timer = nullptr;
    CRecorder* listener = nullptr;
};

} // namespace

TEST_F(Timers, RatesAndIntervalsGiveTheTabledIntervalInSecondsAndMilliseconds)
{
    struct Case
    {
        const char* attr;
        const char* text;
        double seconds;
        uint32_t millis;
    };
    const Case cases[] = {
        {"fps", "60", 1.0 / 60.0, 17},      {"fps", "5000", 0.001, 1},       {"fps", "1000", 0.001, 1},
        {"fps", "0.0005", 1000.0, 1000000}, {"fps", "0", 1000.0, 1000000},   {"fps", "-3", 1000.0, 1000000},
        {"fps", "fast", 1000.0, 1000000},   {"fps", "40", 0.025, 25},        {"interval", "0", 0.001, 1},
        {"interval", "-2", 0.001, 1},       {"interval", "0.25", 0.25, 250}, {"interval", "1e-9", 0.001, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // From a different interval each time, so that every case installs anew.
        ASSERT_EQ(set("interval", "7"), "");
        ASSERT_EQ(set(c.attr, c.text), "") << c.attr << "=" << c.text;
        EXPECT_DOUBLE_EQ(timer->interval(), c.seconds) << c.attr << "=" << c.text;
        EXPECT_EQ(timer->intervalMillis(), c.millis) << c.attr << "=" << c.text;
        EXPECT_TRUE(timer->isInstalled());
    }
    EXPECT_EQ(CMainLoop::timerCount(), 1);
    // The flag is accepted and changes nothing.
    int before = loop.installs;
    EXPECT_EQ(set("is-high-precision", "true"), "");
    EXPECT_EQ(loop.installs, before);
    EXPECT_DOUBLE_EQ(timer->interval(), 0.001);
}

TEST_F(Timers, AnUnchangedIntervalKeepsTheRunningTimer)
{
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(set("interval", "0.25"), "");
    EXPECT_EQ(set("interval", "0.25"), "");
    EXPECT_EQ(set("fps", "4"), ""); // the same interval through the rate
    EXPECT_EQ(loop.installs, 1);
    EXPECT_EQ(set("interval", "0.5"), "");
    EXPECT_EQ(loop.installs, 2);
    EXPECT_EQ(CMainLoop::timerCount(), 1);
}

TEST_F(Timers, SixtyPerSecondTicksThroughTheBridgeAndStopsOnRelease)
{
    EXPECT_EQ(set("fps", "60"), "");
    // The tick is posted, never delivered while the timer's callback runs: nothing before the loop runs.
    EXPECT_EQ(ticks(), 0u);
    // The loop runs until 30 ticks came, however long a loaded machine takes for them.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::waitFor(
        [&]
        {
            loop.runFor(20);
            return ticks() >= 30;
        }));
    double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    size_t n = ticks();
    // One tick per 17 ms at most (the first after one interval); a loaded machine may lose some.
    EXPECT_LE(double(n), elapsedMs / 17.0 + 1.0);

    timer->release();
    timer = nullptr;
    EXPECT_EQ(CMainLoop::timerCount(), 0);
    // Ticks posted before the release still arrive; none after them.
    for (int i = 0; i < 100 && CMainLoop::pendingPostCount() > 0; ++i)
        loop.runOnce(0);
    size_t afterRelease = ticks();
    loop.runFor(150);
    EXPECT_EQ(ticks(), afterRelease);
}

TEST_F(Timers, ARefusedTimerReportsItsStatusAndALaterChangeRetries)
{
    loop.refuseWith = -9876;
    CErrorRecord* err = timer->setAttrFromText(CString("interval"), CString("0.1"), true);
    std::string text = errText(err);
    freeError(err);
    EXPECT_NE(text.find("Timer creation error -9876."), std::string::npos) << text;
    EXPECT_NE(
        text.find("Timer creation error -9876.|Sources/Core/CTimerQueued( 207 ) // ui.timer|"
                  "Sources/Core/CTimerQueued( 39 ) // ui.timer|Sources/Core/CTimerQueued( 76 ) // ui.timer|"),
        std::string::npos)
        << text;
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(CMainLoop::timerCount(), 0);

    loop.refuseWith = 0;
    EXPECT_EQ(set("interval", "0.2"), "");
    EXPECT_TRUE(timer->isInstalled());
}

TEST_F(Timers, ATimerDestroyedWithoutItsReleaseLeavesNoCallbackBehind)
{
    auto* loose = new CTimerQueued();
    CAttrValue value;
    value.setDouble(0.001);
    EXPECT_EQ(loose->attrInterval(&value), nullptr);
    EXPECT_EQ(CMainLoop::timerCount(), 1);
    delete loose;
    EXPECT_EQ(CMainLoop::timerCount(), 0);
    loop.runFor(20); // a stale callback would touch freed memory here
}

TEST_F(Timers, ASleepingTreeHasNoMainLoopTimersAndEachTicksOnceAtItsWaking)
{
    CObjectEnv* env = root->env();
    EXPECT_EQ(set("interval", "0.02"), "");
    auto* other = static_cast<CTimerQueued*>(add(ui, "other", "core:timer"));
    ASSERT_EQ(errText(other->setAttrFromText(CString("interval"), CString("0.5"), true)), "");
    ASSERT_EQ(CMainLoop::timerCount(), 2);

    CTimerQueued::setAsleep(env, true);
    EXPECT_TRUE(CTimerQueued::isAsleep(env));
    EXPECT_EQ(CMainLoop::timerCount(), 0);
    EXPECT_FALSE(timer->isInstalled());
    // An interval set while asleep is kept for the waking; a timer made meanwhile sleeps from its start.
    EXPECT_EQ(set("interval", "0.03"), "");
    EXPECT_FALSE(timer->isInstalled());
    auto* late = static_cast<CTimerQueued*>(add(ui, "late", "core:timer"));
    ASSERT_EQ(errText(late->setAttrFromText(CString("interval"), CString("0.5"), true)), "");
    EXPECT_EQ(CMainLoop::timerCount(), 0);
    loop.runFor(100);
    EXPECT_EQ(ticks(), 0u);
    // Asleep again changes nothing.
    const int installs = loop.installs;
    CTimerQueued::setAsleep(env, true);
    EXPECT_EQ(loop.installs, installs);

    // Waking installs every timer of the tree again and posts one tick of each at once.
    CTimerQueued::setAsleep(env, false);
    EXPECT_FALSE(CTimerQueued::isAsleep(env));
    EXPECT_EQ(CMainLoop::timerCount(), 3);
    EXPECT_DOUBLE_EQ(timer->interval(), 0.03);
    EXPECT_EQ(ticks(), 0u); // posted, not delivered inline
    loop.runOnce(0);
    EXPECT_EQ(ticks(), 1u);
    loop.runFor(100);
    EXPECT_GE(ticks(), 2u);

    // A tree that goes while asleep is forgotten: its timers stay as they are.
    CTimerQueued::setAsleep(env, true);
    CTimerQueued::forgetAsleep(env);
    EXPECT_FALSE(CTimerQueued::isAsleep(env));
    EXPECT_EQ(CMainLoop::timerCount(), 0);
}

namespace
{

// An owner that answers for a timer's ticks as told, counting the questions and the skipped ticks.
struct CScriptedDue : CTickDue
{
    bool due = false;
    int asked = 0;
    int skipped = 0;
    bool isTickDue() noexcept override
    {
        ++asked;
        return due;
    }
    void onTickSkipped() noexcept override { ++skipped; }
};

} // namespace

// A timer whose owner answers for its ticks posts a tick only when the owner says one is due; a skipped
// tick posts nothing and lets the owner do its bookkeeping. The tick at a waking is posted without asking.
TEST_F(Timers, ATickItsOwnerFindsNothingDueForIsNotPostedAndTheWakingTickIsPostedUnasked)
{
    CScriptedDue owner;
    timer->setTickDue(&owner);
    EXPECT_EQ(set("interval", "0.01"), "");
    ASSERT_TRUE(test::waitFor(
        [&]
        {
            loop.runFor(10);
            return owner.asked >= 5;
        }));
    EXPECT_EQ(ticks(), 0u);
    EXPECT_EQ(CMainLoop::pendingPostCount(), 0);
    EXPECT_EQ(owner.skipped, owner.asked);

    owner.due = true;
    const int skipped = owner.skipped;
    ASSERT_TRUE(test::waitFor(
        [&]
        {
            loop.runFor(10);
            return ticks() >= 3;
        }));
    EXPECT_EQ(owner.skipped, skipped) << "a posted tick counted as skipped";

    owner.due = false;
    for (int i = 0; i < 100 && CMainLoop::pendingPostCount() > 0; ++i)
        loop.runOnce(0);
    CTimerQueued::setAsleep(root->env(), true);
    const int asked = owner.asked;
    const size_t before = ticks();
    CTimerQueued::setAsleep(root->env(), false);
    EXPECT_EQ(owner.asked, asked);
    loop.runOnce(0);
    EXPECT_EQ(ticks(), before + 1);

    // Let go: every tick is posted again.
    timer->setTickDue(nullptr);
    ASSERT_TRUE(test::waitFor(
        [&]
        {
            loop.runFor(10);
            return ticks() >= before + 3;
        }));
    EXPECT_EQ(owner.asked, asked);
}
