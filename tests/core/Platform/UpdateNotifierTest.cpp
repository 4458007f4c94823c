#include "CUpdateNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <new>
#include <thread>
#include <vector>

using namespace zek;

namespace
{

// Records the order in which listeners run, and runs an optional action from onUpdate.
struct CallLog
{
    std::vector<const CUpdateListener*> calls;
};

class TestListener : public CUpdateListener
{
public:
    explicit TestListener(CallLog* callLog = nullptr) : log(callLog) {}
    void onUpdate(CUpdateData* data) noexcept override
    {
        ++count;
        lastData = data;
        if (log)
            log->calls.push_back(this);
        if (action)
            action(this);
    }

    int count = 0;
    CUpdateData* lastData = nullptr;
    void (*action)(TestListener*) = nullptr;
    void* extra = nullptr;
    CallLog* log;
};

// Files listeners under twice their parameter.
class DoublingNotifier : public CUpdateNotifier
{
public:
    int64_t resolveUpdateKey(int64_t param) noexcept override { return param * 2; }
};

} // namespace

TEST(UpdateNotifierTest, StripeOfAddressMatchesTheWorkedValues)
{
    EXPECT_EQ(updateNotifierStripe(0), 57u);
    EXPECT_EQ(updateNotifierStripe(16), 36u);
    EXPECT_EQ(updateNotifierStripe(4096), 17u);
}

TEST(UpdateNotifierTest, NotificationReachesOnlyTheListenersOfItsKey)
{
    CUpdateNotifier notifier;
    TestListener zero, five;
    zero.setNotifier(&notifier, 0);
    five.setNotifier(&notifier, 5);

    notifier.notifyListeners(nullptr); // a null record stands for key 0
    EXPECT_EQ(zero.count, 1);
    EXPECT_EQ(zero.lastData, nullptr);
    EXPECT_EQ(five.count, 0);

    CUpdateData data{&notifier, 5};
    notifier.notifyListeners(&data);
    EXPECT_EQ(five.count, 1);
    EXPECT_EQ(five.lastData, &data); // the record is handed on unchanged

    CUpdateData nobody{nullptr, 7};
    notifier.notifyListeners(&nobody);
    EXPECT_EQ(zero.count + five.count, 2);
}

TEST(UpdateNotifierTest, ListenersOfAKeyRunInAddressOrderNotAttachOrder)
{
    CUpdateNotifier notifier;
    CallLog log;
    std::unique_ptr<TestListener[]> listeners(new TestListener[6]);
    for (int i = 5; i >= 0; --i) // attach from the highest address down
    {
        listeners[size_t(i)].log = &log;
        listeners[size_t(i)].setNotifier(&notifier, 1);
    }

    CUpdateData data{nullptr, 1};
    notifier.notifyListeners(&data);
    ASSERT_EQ(log.calls.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(log.calls[i], &listeners[i]);
}

TEST(UpdateNotifierTest, DetachAndReattachKeepTheMapExact)
{
    DoublingNotifier notifier;
    TestListener a, b;
    a.setNotifier(&notifier, 3);
    b.setNotifier(&notifier, 3);
    EXPECT_EQ(a.key(), 6);
    EXPECT_EQ(notifier.listenerCount(6), 2);

    a.setNotifier(nullptr, 0);
    EXPECT_EQ(a.notifier(), nullptr);
    EXPECT_EQ(notifier.listenerCount(6), 1);
    b.setNotifier(nullptr, 0);
    EXPECT_EQ(notifier.keyCount(), 0); // the last listener of a key takes its entry along

    // Attaching to the notifier it already has moves the listener to the freshly resolved key.
    a.setNotifier(&notifier, 1);
    a.setNotifier(&notifier, 4);
    EXPECT_EQ(notifier.listenerCount(2), 0);
    EXPECT_EQ(notifier.listenerCount(8), 1);
    EXPECT_EQ(notifier.keyCount(), 1);

    // Attaching twice under the same key keeps one entry; removing an absent one changes nothing.
    notifier.addListener(&a, 8);
    EXPECT_EQ(notifier.listenerCount(8), 1);
    notifier.removeListener(&b, 8);
    notifier.removeListener(&a, 99);
    EXPECT_EQ(notifier.listenerCount(8), 1);
}

TEST(UpdateNotifierTest, ClearedListenerIsNoLongerReachedAndMayGoFirst)
{
    CUpdateNotifier notifier;
    TestListener stays;
    stays.setNotifier(&notifier, 2);
    CUpdateData data{nullptr, 2};
    {
        TestListener cleared;
        cleared.setNotifier(&notifier, 2);
        cleared.clearNotifier();
        EXPECT_EQ(cleared.notifier(), nullptr);
        EXPECT_EQ(notifier.listenerCount(2), 1);
        notifier.notifyListeners(&data);
        EXPECT_EQ(cleared.count, 0);
        cleared.clearNotifier(); // clearing a detached listener changes nothing
        EXPECT_EQ(cleared.notifier(), nullptr);
    }
    // The cleared listener is gone; the notifier still reaches the other one and nothing else.
    notifier.notifyListeners(&data);
    EXPECT_EQ(stays.count, 2);
}

TEST(UpdateNotifierTest, DestroyedNotifierLeavesItsListenersDetached)
{
    TestListener listener;
    {
        CUpdateNotifier notifier;
        listener.setNotifier(&notifier, 0);
    }
    EXPECT_EQ(listener.notifier(), nullptr);
    // Destroying the listener afterwards touches nothing (the sanitizer build checks that).
}

TEST(UpdateNotifierTest, DeadNotifierIsRememberedButNeverUsed)
{
    alignas(CUpdateNotifier) unsigned char storage[sizeof(CUpdateNotifier)];
    auto* dead = new (storage) CUpdateNotifier();
    dead->~CUpdateNotifier();

    CUpdateNotifier live;
    TestListener listener;
    listener.setNotifier(&live, 4);
    listener.setNotifier(dead, 9); // leaves live, remembers dead, joins nothing
    EXPECT_EQ(listener.notifier(), dead);
    EXPECT_EQ(listener.key(), 4); // the key stays what it was
    EXPECT_EQ(live.keyCount(), 0);
    CUpdateData data{nullptr, 4};
    live.notifyListeners(&data);
    EXPECT_EQ(listener.count, 0);
}

TEST(UpdateNotifierTest, ListenersMayLeaveOrBeDestroyedDuringANotification)
{
    CUpdateNotifier notifier;
    CallLog log;
    // Six listeners in address order; the first destroys the fourth, the second detaches itself, the third
    // deletes itself. The walk must go on with the fifth and sixth and never call a listener that is gone.
    auto* block = static_cast<TestListener*>(::operator new(sizeof(TestListener) * 6));
    TestListener* l[6];
    for (int i = 0; i < 6; ++i)
    {
        l[i] = new (block + i) TestListener(&log);
        l[i]->setNotifier(&notifier, 0);
    }
    l[0]->extra = l[3];
    l[0]->action = [](TestListener* self)
    {
        auto* victim = static_cast<TestListener*>(self->extra);
        if (victim)
        {
            victim->~TestListener();
            self->extra = nullptr;
        }
    };
    l[1]->action = [](TestListener* self) { self->setNotifier(nullptr, 0); };
    l[2]->action = [](TestListener* self) { self->~TestListener(); };

    notifier.notifyListeners(nullptr);
    ASSERT_EQ(log.calls.size(), 5u);
    EXPECT_EQ(log.calls[0], l[0]);
    EXPECT_EQ(log.calls[1], l[1]);
    EXPECT_EQ(log.calls[2], l[2]);
    EXPECT_EQ(log.calls[3], l[4]);
    EXPECT_EQ(log.calls[4], l[5]);
    EXPECT_EQ(notifier.listenerCount(0), 3); // l[0], l[4], l[5]

    // The last listener of a key leaving during the walk takes the key's set along; the walk stops cleanly.
    l[0]->action = nullptr;
    l[4]->action = nullptr;
    l[0]->setNotifier(nullptr, 0);
    l[4]->setNotifier(nullptr, 0);
    l[5]->action = [](TestListener* self) { self->setNotifier(nullptr, 0); };
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(notifier.keyCount(), 0);

    for (int i : {0, 1, 4, 5})
        l[i]->~TestListener();
    ::operator delete(block);
}

TEST(UpdateNotifierTest, ListenerMayAttachAnotherFromOnUpdate)
{
    CUpdateNotifier notifier;
    TestListener first, second;
    first.extra = &second;
    first.action = [](TestListener* self)
    { static_cast<TestListener*>(self->extra)->setNotifier(self->notifier(), 1); };
    first.setNotifier(&notifier, 0);
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(notifier.listenerCount(1), 1);
    CUpdateData data{nullptr, 1};
    notifier.notifyListeners(&data);
    EXPECT_EQ(second.count, 1);
}

// Notifiers and listeners made, notified and destroyed on several threads at once; the listeners are
// destroyed while their notifier is being destroyed on another thread. Meant for the sanitizer build.
TEST(UpdateNotifierTest, ConcurrentAttachNotifyAndDestroyStress)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    std::atomic<CUpdateNotifier*> shared{nullptr};
    std::atomic<int> calls{0};
    std::barrier sync(kThreads + 1);

    struct CountingListener : CUpdateListener
    {
        std::atomic<int>* calls;
        void onUpdate(CUpdateData*) noexcept override { calls->fetch_add(1, std::memory_order_relaxed); }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                CUpdateNotifier own; // a second notifier per thread that listeners hop to and from
                for (int r = 0; r < kRounds; ++r)
                {
                    sync.arrive_and_wait(); // the shared notifier exists
                    auto* a = new CountingListener();
                    auto* b = new CountingListener();
                    a->calls = b->calls = &calls;
                    a->setNotifier(shared.load(), r % 3);
                    b->setNotifier(&own, 0);
                    b->setNotifier(shared.load(), r % 3);
                    CUpdateData data{nullptr, r % 3};
                    shared.load()->notifyListeners(&data);
                    sync.arrive_and_wait(); // everyone has notified
                    if ((r + t) % 2)
                        a->setNotifier(&own, 1); // hop away while the shared one goes
                    delete a;                    // races the shared notifier's destruction
                    sync.arrive_and_wait();      // the shared notifier is gone
                    delete b;
                }
            });
    }
    for (int r = 0; r < kRounds; ++r)
    {
        auto* notifier = new CUpdateNotifier();
        shared.store(notifier);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        delete notifier;
        sync.arrive_and_wait();
    }
    for (auto& thread : threads)
        thread.join();
    // Every notify reaches at least the notifying thread's own two listeners.
    EXPECT_GE(calls.load(), kThreads * kRounds * 2);
}

// One thread notifies while its listeners detach and attach another listener (which takes the notifier's
// stripe under the notifier mutex); other threads attach and detach at the same time, taking the stripe
// first. Neither side may wait for the other's lock while holding its own.
TEST(UpdateNotifierTest, AttachingDuringNotificationsOnOtherThreadsDoesNotDeadlock)
{
    CUpdateNotifier notifier;
    TestListener hopper, other;
    hopper.extra = &other;
    hopper.action = [](TestListener* self)
    {
        auto* o = static_cast<TestListener*>(self->extra);
        o->setNotifier(nullptr, 0);
        o->setNotifier(self->notifier(), 1);
    };
    hopper.setNotifier(&notifier, 0);

    std::atomic<bool> stop{false};
    std::vector<std::thread> attachers;
    for (int t = 0; t < 3; ++t)
    {
        attachers.emplace_back(
            [&]
            {
                TestListener mine;
                while (!stop.load())
                {
                    mine.setNotifier(&notifier, 0);
                    mine.setNotifier(nullptr, 0);
                }
            });
    }
    for (int i = 0; i < 3000; ++i)
        notifier.notifyListeners(nullptr);
    stop = true;
    for (auto& thread : attachers)
        thread.join();
    EXPECT_EQ(hopper.count, 3000);
    EXPECT_EQ(notifier.listenerCount(1), 1);
}

// Listeners destroyed on one thread while another thread notifies them, and their onUpdate reads their own
// state (taking their own mutex under the notifier mutex). The destroying side detaches first in its most
// derived destructor, as listeners notified from other threads must.
TEST(UpdateNotifierTest, ListenerDestroyedWhileAnotherThreadRunsItsOnUpdate)
{
    struct Rejoiner : CUpdateListener
    {
        ~Rejoiner() override { setNotifier(nullptr, 0); }
        void onUpdate(CUpdateData*) noexcept override
        {
            if (notifier() && key() == 0)
                ++calls;
        }
        std::atomic<int> calls{0};
    };

    CUpdateNotifier notifier;
    std::atomic<bool> stop{false};
    std::thread notifying(
        [&]
        {
            while (!stop.load())
                notifier.notifyListeners(nullptr);
        });
    for (int i = 0; i < 2000; ++i)
    {
        auto* listener = new Rejoiner();
        listener->setNotifier(&notifier, 0);
        if (i % 4 == 0)
            std::this_thread::yield();
        delete listener;
    }
    stop = true;
    notifying.join();
    EXPECT_EQ(notifier.keyCount(), 0);
}
