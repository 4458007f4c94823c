#include "CMainLoop.h"
#include "CModuleClock.h"
#include "CPollMainLoop.h"
#include "EventWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <unistd.h>

using namespace zek;

namespace
{

// Each test starts from an empty queue and timer table, with no loop attached.
class MainLoopTest : public ::testing::Test
{
protected:
    void SetUp() override { CMainLoop::shutdown(); }
    void TearDown() override { CMainLoop::shutdown(); }

    // Runs rounds until done() or about timeoutMs passed (by default a bound far beyond any load).
    template<typename F>
    static bool runUntil(CPollMainLoop& loop, F done, int timeoutMs = test::kEventWaitMs)
    {
        const uint64_t end = monotonicRawNanos() + uint64_t(timeoutMs) * 1000000u;
        while (!done())
        {
            if (monotonicRawNanos() >= end)
                return false;
            loop.runOnce(10);
        }
        return true;
    }
};

struct Recorder
{
    std::mutex lock;
    std::vector<uint64_t> values;
    std::atomic<int> offMainThread{0};
};

struct PostItem
{
    Recorder* recorder;
    uint64_t value;
};

void recordPost(void* context) noexcept
{
    auto* item = static_cast<PostItem*>(context);
    if (!CMainLoop::isMainThread())
        item->recorder->offMainThread++;
    std::lock_guard<std::mutex> guard(item->recorder->lock);
    item->recorder->values.push_back(item->value);
}

void countTick(void* context) noexcept
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

} // namespace

TEST_F(MainLoopTest, PostsFromOtherThreadsRunOnTheLoopInFifoOrder)
{
    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.attach();
    EXPECT_TRUE(CMainLoop::isMainThread());

    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    Recorder recorder;
    std::vector<PostItem> items(kThreads * kPerThread);
    std::atomic<int> offThreadIsMain{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                if (CMainLoop::isMainThread())
                    offThreadIsMain++;
                for (int i = 0; i < kPerThread; ++i)
                {
                    PostItem& item = items[size_t(t) * size_t(kPerThread) + size_t(i)];
                    item = PostItem{&recorder, uint64_t(t) << 32 | uint64_t(i)};
                    ASSERT_EQ(CMainLoop::post(&recordPost, &item), nullptr);
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(runUntil(loop,
                         [&]
                         {
                             std::lock_guard<std::mutex> guard(recorder.lock);
                             return recorder.values.size() == items.size();
                         }));
    EXPECT_EQ(offThreadIsMain.load(), 0);
    EXPECT_EQ(recorder.offMainThread.load(), 0);
    // Each thread's posts ran in the order it made them.
    std::vector<uint64_t> next(kThreads, 0);
    for (uint64_t v : recorder.values)
    {
        size_t t = size_t(v >> 32);
        EXPECT_EQ(v & 0xFFFFFFFFu, next[t]);
        next[t] = (v & 0xFFFFFFFFu) + 1;
    }
}

TEST_F(MainLoopTest, PostIsNeverRunInlineAndPostsFromCallbacksWaitTheirTurn)
{
    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.attach();

    // A callback that posts itself again: each round runs only what was queued at its start.
    struct Chain
    {
        int runs = 0;
    } chain;
    auto repost = [](void* context) noexcept
    {
        auto* c = static_cast<Chain*>(context);
        if (++c->runs < 3)
        {
            EXPECT_EQ(CMainLoop::post(
                          +[](void* ctx) noexcept { ++static_cast<Chain*>(ctx)->runs; }, c),
                      nullptr);
        }
    };
    ASSERT_EQ(CMainLoop::post(repost, &chain), nullptr);
    EXPECT_EQ(chain.runs, 0); // posted on the main thread, still not run inline
    EXPECT_EQ(CMainLoop::pendingPostCount(), 1);
    ASSERT_TRUE(loop.runOnce(1000));
    EXPECT_EQ(chain.runs, 1);
    EXPECT_EQ(CMainLoop::pendingPostCount(), 1); // the post it made waits for the next round
    ASSERT_TRUE(loop.runOnce(1000));
    EXPECT_EQ(chain.runs, 2);
    EXPECT_EQ(CMainLoop::pendingPostCount(), 0);
}

TEST_F(MainLoopTest, PostsMadeWithoutALoopRunWhenOneAttaches)
{
    Recorder recorder;
    PostItem items[3] = {{&recorder, 1}, {&recorder, 2}, {&recorder, 3}};
    std::thread poster(
        [&]
        {
            for (PostItem& item : items)
                ASSERT_EQ(CMainLoop::post(&recordPost, &item), nullptr);
        });
    poster.join();
    EXPECT_FALSE(CMainLoop::isMainThread()); // no loop, no main thread
    EXPECT_EQ(CMainLoop::pendingPostCount(), 3);

    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    EXPECT_FALSE(loop.runOnce(20)); // not attached: nothing runs
    EXPECT_EQ(CMainLoop::pendingPostCount(), 3);
    loop.attach();
    ASSERT_TRUE(loop.runOnce(1000));
    EXPECT_EQ(recorder.values, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(recorder.offMainThread.load(), 0);

    // Detached again: new posts wait, and a replacement loop runs them.
    loop.detach();
    PostItem later{&recorder, 4};
    ASSERT_EQ(CMainLoop::post(&recordPost, &later), nullptr);
    EXPECT_FALSE(loop.runOnce(20));
    CPollMainLoop second;
    ASSERT_EQ(second.init(), nullptr);
    second.attach();
    ASSERT_TRUE(second.runOnce(1000));
    EXPECT_EQ(recorder.values.back(), 4u);
}

TEST_F(MainLoopTest, TimerTicksAtItsIntervalAndStopsWhenRemoved)
{
    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.attach();
    std::atomic<int> ticks{0};
    uint64_t id = 0;
    const uint64_t start = monotonicRawNanos();
    ASSERT_EQ(CMainLoop::addTimer(20, &countTick, &ticks, id), 0);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(runUntil(loop, [&] { return ticks.load() >= 1; }));
    EXPECT_GE(monotonicRawNanos() - start, 19000000u); // the first tick comes one interval after the start
    ASSERT_TRUE(runUntil(loop, [&] { return ticks.load() >= 10; }));
    // One tick per interval at most: a loaded machine may delay ticks but never adds any.
    EXPECT_LE(uint64_t(ticks.load()), (monotonicRawNanos() - start) / 20000000u);

    CMainLoop::removeTimer(id);
    EXPECT_EQ(CMainLoop::timerCount(), 0);
    int atRemoval = ticks.load();
    loop.runFor(80);
    EXPECT_EQ(ticks.load(), atRemoval);
    CMainLoop::removeTimer(id); // unknown now: ignored
}

TEST_F(MainLoopTest, TimersAddedOffTheLoopStartOnIt)
{
    std::atomic<int> early{0}, fromThread{0};
    uint64_t earlyId = 0, threadId = 0;
    ASSERT_EQ(CMainLoop::addTimer(5, &countTick, &early, earlyId), 0); // no loop yet
    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.runFor(30);
    EXPECT_EQ(early.load(), 0);
    loop.attach();
    ASSERT_TRUE(runUntil(loop, [&] { return early.load() >= 2; }));

    std::thread adder([&] { ASSERT_EQ(CMainLoop::addTimer(5, &countTick, &fromThread, threadId), 0); });
    adder.join();
    ASSERT_TRUE(runUntil(loop, [&] { return fromThread.load() >= 2; }));

    // Removed from another thread: no tick starts afterwards.
    std::thread remover([&] { CMainLoop::removeTimer(threadId); });
    remover.join();
    int atRemoval = fromThread.load();
    loop.runFor(40);
    EXPECT_EQ(fromThread.load(), atRemoval);
    EXPECT_EQ(CMainLoop::timerCount(), 1);

    // Detaching stops the ticks; the timer is kept and resumes on the next attach.
    loop.detach();
    int atDetach = early.load();
    loop.runFor(30);
    EXPECT_EQ(early.load(), atDetach);
    loop.attach();
    ASSERT_TRUE(runUntil(loop, [&] { return early.load() > atDetach; }));
    CMainLoop::removeTimer(earlyId);
}

TEST_F(MainLoopTest, TimerMayRemoveItselfOrAnotherFromItsTick)
{
    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.attach();
    struct SelfRemoving
    {
        uint64_t id = 0;
        uint64_t otherId = 0;
        int ticks = 0;
    } self;
    std::atomic<int> other{0};
    auto tick = [](void* context) noexcept
    {
        auto* s = static_cast<SelfRemoving*>(context);
        ++s->ticks;
        CMainLoop::removeTimer(s->id);
        CMainLoop::removeTimer(s->otherId);
    };
    // Same interval, so both descriptors are often ready in the same round.
    ASSERT_EQ(CMainLoop::addTimer(10, tick, &self, self.id), 0);
    ASSERT_EQ(CMainLoop::addTimer(10, &countTick, &other, self.otherId), 0);
    ASSERT_TRUE(runUntil(loop, [&] { return self.ticks >= 1; }));
    loop.runFor(50);
    EXPECT_EQ(self.ticks, 1);
    EXPECT_LE(other.load(), 1);
    EXPECT_EQ(CMainLoop::timerCount(), 0);
}

TEST(MainLoopIntervalTest, SecondsBecomeWholeMilliseconds)
{
    struct Case
    {
        double seconds;
        uint32_t ms;
    } cases[] = {
        {1.0 / 60.0, 17}, {0.001, 1},        {0.0004, 1},         {0.0, 1},          {-2.0, 1},
        {0.25, 250},      {1000.0, 1000000}, {1e12, 0xFFFFFFFFu}, {std::nan(""), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMainLoop::intervalToMillis(c.seconds), c.ms) << c.seconds;
}

// A removal from another thread while the tick runs returns only after that tick ended, so the caller may
// free the tick's context right away.
TEST_F(MainLoopTest, RemovalOffTheLoopWaitsForARunningTick)
{
    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.attach();
    struct SlowTick
    {
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    } slow;
    auto tick = [](void* context) noexcept
    {
        auto* s = static_cast<SlowTick*>(context);
        if (s->entered.exchange(true))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s->finished = true;
    };
    uint64_t id = 0;
    ASSERT_EQ(CMainLoop::addTimer(5, tick, &slow, id), 0);
    std::atomic<bool> removed{false};
    bool finishedAtRemoval = false;
    std::thread remover(
        [&]
        {
            while (!slow.entered.load())
                std::this_thread::yield();
            CMainLoop::removeTimer(id);
            finishedAtRemoval = slow.finished.load();
            removed = true;
        });
    EXPECT_TRUE(runUntil(loop, [&] { return removed.load(); }));
    remover.join();
    EXPECT_TRUE(finishedAtRemoval);
    loop.runFor(30);
    EXPECT_EQ(CMainLoop::timerCount(), 0);
}

// The same holds for a tick that runs a nested loop in which another timer ticks.
TEST_F(MainLoopTest, RemovalWaitsForATickThatRanANestedLoop)
{
    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.attach();
    struct Nesting
    {
        CPollMainLoop* loop = nullptr;
        std::atomic<int> inner{0};
        std::atomic<bool> entered{false};
        std::atomic<bool> innerDone{false};
        std::atomic<bool> finished{false};
    } nest;
    nest.loop = &loop;
    auto outer = [](void* context) noexcept
    {
        auto* n = static_cast<Nesting*>(context);
        if (n->entered.exchange(true))
            return;
        while (n->inner.load() < 1)
            n->loop->runOnce(10);
        n->innerDone = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        n->finished = true;
    };
    uint64_t outerId = 0, innerId = 0;
    ASSERT_EQ(CMainLoop::addTimer(5, outer, &nest, outerId), 0);
    ASSERT_EQ(CMainLoop::addTimer(5, &countTick, &nest.inner, innerId), 0);
    std::atomic<bool> removed{false};
    bool finishedAtRemoval = false;
    std::thread remover(
        [&]
        {
            while (!nest.innerDone.load())
                std::this_thread::yield();
            CMainLoop::removeTimer(outerId);
            finishedAtRemoval = nest.finished.load();
            removed = true;
        });
    EXPECT_TRUE(runUntil(loop, [&] { return removed.load(); }));
    remover.join();
    EXPECT_TRUE(finishedAtRemoval);
    CMainLoop::removeTimer(innerId);
}

// Descriptor watches: one added before any loop starts when the loop attaches, fires while its descriptor is
// readable (level-triggered), stops once removed, and a loop that detaches takes its side away.
TEST_F(MainLoopTest, WatchFiresWhileReadableAndStopsWhenRemoved)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    struct Reader
    {
        int fd;
        int calls = 0;
        bool drain = true;
    } reader{fds[0]};
    auto onReadable = [](void* context) noexcept
    {
        auto* r = static_cast<Reader*>(context);
        ++r->calls;
        char byte;
        if (r->drain)
            (void)!::read(r->fd, &byte, 1);
    };
    uint64_t id = 0;
    ASSERT_EQ(CMainLoop::addWatch(fds[0], onReadable, &reader, id), 0);
    EXPECT_NE(id, 0u);
    uint64_t bad = 0;
    EXPECT_EQ(CMainLoop::addWatch(-1, onReadable, &reader, bad), EINVAL);
    EXPECT_EQ(CMainLoop::watchCount(), 1);

    CPollMainLoop loop;
    ASSERT_EQ(loop.init(), nullptr);
    loop.attach();
    loop.runOnce(0);
    EXPECT_EQ(reader.calls, 0);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    EXPECT_TRUE(runUntil(loop, [&] { return reader.calls == 2; }));
    loop.runOnce(20);
    EXPECT_EQ(reader.calls, 2);

    // Left unread, the descriptor stays readable and the watch keeps firing until it is removed.
    reader.drain = false;
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    EXPECT_TRUE(runUntil(loop, [&] { return reader.calls >= 4; }));
    CMainLoop::removeWatch(id);
    CMainLoop::removeWatch(id); // unknown now: ignored
    const int calls = reader.calls;
    loop.runOnce(20);
    EXPECT_EQ(reader.calls, calls);
    EXPECT_EQ(CMainLoop::watchCount(), 0);
    loop.detach();
    ::close(fds[0]);
    ::close(fds[1]);
}
