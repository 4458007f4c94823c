#include "CConsole.h"
#include "CConsoleWindow.h"
#include "CThread.h"
#include "CWorkerThreadPool.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zek;
using zek::test::allLines;

namespace
{

// A body that sleeps on its signal until stopped, counting the wake-ups it saw.
class SleeperThread : public CThread
{
public:
    using CThread::CThread;
    ~SleeperThread() override { stopThread(); }
    CErrorRecord* run() noexcept override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        {
            std::lock_guard<std::mutex> guard(lock);
            systemName = name;
        }
        started = true;
        while (waitSignal())
            ++wakeUps;
        return nullptr;
    }

    std::mutex lock;
    std::string systemName;
    std::atomic<bool> started{false};
    std::atomic<int> wakeUps{0};
};

class QuickThread : public CThread
{
public:
    ~QuickThread() override { stopThread(); }
    CErrorRecord* run() noexcept override
    {
        done = true;
        return nullptr;
    }
    std::atomic<bool> done{false};
};

void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Collects what is logged through the console.
class CapturingConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char* text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        output += text;
        output += '\n';
    }
    std::mutex lock;
    std::string output;
};

} // namespace

TEST(ThreadTest, SecondRunWithoutStopFailsAndTheFirstKeepsRunning)
{
    SleeperThread thread{CString("sleeper")};
    ASSERT_EQ(thread.runThread(false), nullptr);
    waitFor(thread.started);
    CErrorRecord* error = thread.runThread(false);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(allLines(error).find("Thread is already running.\nSources/Core/CThread( 38 )"),
              std::string::npos);

    thread.signalThread();
    while (thread.wakeUps.load() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(thread.isRunning());
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.wakeUps.load(), 1); // the stop's signal is not counted as a wake-up
}

TEST(ThreadTest, StopOfAnUnstartedOrFinishedThread)
{
    QuickThread never;
    never.stopThread(); // nothing to do
    EXPECT_FALSE(never.isRunning());

    QuickThread quick;
    ASSERT_EQ(quick.runThread(false), nullptr);
    waitFor(quick.done);
    EXPECT_TRUE(quick.isRunning()); // a body that returned leaves the object running until stopped
    CErrorRecord* error = quick.runThread(false);
    EXPECT_NE(error, nullptr);
    freeError(error);
    quick.stopThread();
    EXPECT_FALSE(quick.isRunning());
    // It can start again once stopped.
    quick.done = false;
    ASSERT_EQ(quick.runThread(false), nullptr);
    waitFor(quick.done);
}

TEST(ThreadTest, NamesAreRegisteredAndHandedToTheSystem)
{
    SleeperThread named{CString("a-rather-long-thread-name")};
    ASSERT_EQ(named.runThread(false), nullptr);
    waitFor(named.started);
    uint64_t handle = uint64_t(named.handle());
    EXPECT_TRUE(CThread::getThreadName(handle).equalsChars("a-rather-long-thread-name"));
    // The system name is set after the start and keeps at most 15 bytes; read it from outside.
    char systemName[32] = {};
    ASSERT_EQ(pthread_getname_np(named.handle(), systemName, sizeof(systemName)), 0);
    EXPECT_STREQ(systemName, "a-rather-long-t");
    named.stopThread();
    EXPECT_TRUE(CThread::getThreadName(handle).isEmpty());

    SleeperThread unnamed;
    ASSERT_EQ(unnamed.runThread(false), nullptr);
    waitFor(unnamed.started);
    EXPECT_TRUE(CThread::getThreadName(uint64_t(unnamed.handle())).isEmpty());
}

TEST(ThreadTest, HighPriorityStartsWithOrWithoutThePrivilege)
{
    // Unprivileged, the system refuses real-time scheduling and the thread starts at normal priority;
    // privileged, it runs round-robin. Either way it starts.
    SleeperThread thread{CString("rt")};
    ASSERT_EQ(thread.runThread(true), nullptr);
    waitFor(thread.started);
    int policy = -1;
    sched_param param{};
    ASSERT_EQ(pthread_getschedparam(thread.handle(), &policy, &param), 0);
    EXPECT_TRUE(policy == SCHED_RR || policy == SCHED_OTHER) << policy;
}

TEST(ThreadTest, RefusedRealTimeSchedulingFallsBackToNormalPriority)
{
    // In a child process without the privilege (a root test run drops to nobody), the system refuses
    // SCHED_RR with EPERM; the thread must start anyway, at normal priority.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        rlimit none{0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        SleeperThread thread{CString("rt-refused")};
        CErrorRecord* error = thread.runThread(true);
        if (error)
            _exit(1);
        waitFor(thread.started);
        int policy = -1;
        sched_param param{};
        pthread_getschedparam(thread.handle(), &policy, &param);
        thread.stopThread();
        _exit(policy == SCHED_OTHER ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- worker pool

namespace
{

struct BurstLog
{
    std::mutex lock;
    std::set<pthread_t> threads;
    std::set<std::string> names;
};

class RecordingJob : public CWorkerThread
{
public:
    explicit RecordingJob(BurstLog* log) : m_log(log) {}
    CErrorRecord* run() noexcept override
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        std::lock_guard<std::mutex> guard(m_log->lock);
        m_log->threads.insert(pthread_self());
        m_log->names.insert(name);
        return nullptr;
    }

private:
    BurstLog* m_log;
};

class FailingJob : public CWorkerThread
{
public:
    CErrorRecord* run() noexcept override
    {
        return makeError(nullptr, CString("Tests/Job"), 7, CString::empty,
                         CString("@zekstr_Test_job Job failed."));
    }
};

class GatedJob : public CWorkerThread
{
public:
    GatedJob(std::atomic<bool>* go, std::atomic<bool>* done) : m_go(go), m_done(done) {}
    CErrorRecord* run() noexcept override
    {
        waitFor(*m_go);
        m_done->store(true);
        return nullptr;
    }

private:
    std::atomic<bool>* m_go;
    std::atomic<bool>* m_done;
};

void runBurst(BurstLog& log, int jobs)
{
    CWorkerThreadPool pool;
    for (int i = 0; i < jobs; ++i)
        ASSERT_EQ(pool.runJob(new RecordingJob(&log)), nullptr);
    pool.wakeWorkers();
    ASSERT_EQ(pool.waitAll(true), nullptr);
}

} // namespace

TEST(WorkerThreadPoolTest, TwoBurstsReuseTheSameNamedThreads)
{
    CWorkerThreadPool::freeIdleThreads();
    BurstLog first, second;
    runBurst(first, 3);
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 3);
    runBurst(second, 3);
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 3);

    EXPECT_EQ(first.threads.size(), 3u);
    EXPECT_EQ(first.threads, second.threads);
    EXPECT_EQ(first.names, std::set<std::string>{"worker-thread"});
    for (pthread_t t : first.threads)
        EXPECT_TRUE(CThread::getThreadName(uint64_t(t)).equalsChars("worker-thread"));

    // A bigger burst takes the three idle threads and makes one more.
    BurstLog third;
    runBurst(third, 4);
    EXPECT_EQ(third.threads.size(), 4u);
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 4);

    CWorkerThreadPool::freeIdleThreads();
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 0);
    CWorkerThreadPool::freeIdleThreads(); // an empty list: nothing to do
}

// Many short bursts, each pool on the stack and gone right after its wait: every job has finished when the
// wait returns, and no worker touches a pool after that (the sanitizers watch the stack).
TEST(WorkerThreadPoolTest, ShortBurstsEndOnlyAfterEveryJob)
{
    class CountingJob : public CWorkerThread
    {
    public:
        CountingJob(std::atomic<int>* finished, int spins) : m_finished(finished), m_spins(spins) {}
        CErrorRecord* run() noexcept override
        {
            std::atomic<int> work{0};
            while (work.fetch_add(1, std::memory_order_relaxed) < m_spins)
            {
            }
            m_finished->fetch_add(1);
            return nullptr;
        }

    private:
        std::atomic<int>* m_finished;
        int m_spins;
    };
    for (int burst = 0; burst < 2000; ++burst)
    {
        std::atomic<int> finished{0};
        CWorkerThreadPool pool;
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(pool.runJob(new CountingJob(&finished, (burst % 7) * 2000 * (i + 1))), nullptr);
        pool.wakeWorkers();
        ASSERT_EQ(pool.waitAll(true), nullptr);
        ASSERT_EQ(finished.load(), 2) << burst;
    }
}

TEST(WorkerThreadPoolTest, WaitAllReturnsAFailureAtOnceAndDestructionWaitsForTheRest)
{
    std::atomic<bool> go{false}, done{false};
    std::thread releaser;
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.runJob(new FailingJob()), nullptr);
        ASSERT_EQ(pool.runJob(new GatedJob(&go, &done)), nullptr);
        pool.wakeWorkers();
        CErrorRecord* error = pool.waitAll(true);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(allLines(error), "Job failed.\nTests/Job( 7 )\nSources/Core/CWorkerThreadPool( 52 )\n");
        EXPECT_FALSE(done.load()); // the gated job still runs
        releaser = std::thread(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                go = true;
            });
    }
    EXPECT_TRUE(done.load()); // the pool's destruction waited for the busy worker
    releaser.join();
}

// The child of the test below: an account that may start no more threads runs one job in a fresh pool; 0 when
// the run fails with the pool header's location as its users compile it.
static int runJobWithoutThreads()
{
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        return 3;
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
        return 4;
    CWorkerThreadPool pool;
    CErrorRecord* error = pool.runJob(new FailingJob());
    const std::string lines = error ? allLines(error) : std::string();
    std::fputs(lines.c_str(), stderr);
    return lines == "Error creating thread.\nSources/Core/CThread( 92 "
                    ")\nSources/UI/../Core/CWorkerThreadPool( 222 )\n"
               ? 0
               : 1;
}

// A worker that cannot be started fails the job's run with the pool header's location, and the job is not
// kept. Runs in a fresh child process (no idle workers to reuse), which ends without its exit handlers (they
// would start threads of their own).
TEST(WorkerThreadPoolDeathTest, AWorkerThatCannotStartFailsTheRunWithTheHeaderLocation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(runJobWithoutThreads()), ::testing::ExitedWithCode(0), "");
}

TEST(WorkerThreadPoolTest, WithoutReturnFlagFailuresAreLogged)
{
    CapturingConsole console;
    CConsole::registerConsole(&console);
    {
        CWorkerThreadPool pool;
        EXPECT_EQ(pool.waitAll(true), nullptr); // no workers: at once
        ASSERT_EQ(pool.runJob(new FailingJob()), nullptr);
        pool.wakeWorkers();
        EXPECT_EQ(pool.waitAll(false), nullptr);
        EXPECT_EQ(pool.waitAll(true), nullptr); // taken out of its job: reported once only
    }
    CConsole::registerConsole(nullptr);
    EXPECT_NE(console.output.find("Job failed."), std::string::npos);
}

TEST(WorkerThreadPoolTest, ManyBurstsReportEveryFailureExactlyOnce)
{
    CWorkerThreadPool::freeIdleThreads();
    CapturingConsole console;
    CConsole::registerConsole(&console);
    constexpr int kBursts = 200;
    int returned = 0;
    for (int b = 0; b < kBursts; ++b)
    {
        BurstLog log; // outlives the pool, whose destruction waits for the jobs
        CWorkerThreadPool pool;
        for (int j = 0; j < 4; ++j)
        {
            CWorkerThread* job = j % 2 ? static_cast<CWorkerThread*>(new FailingJob())
                                       : static_cast<CWorkerThread*>(new RecordingJob(&log));
            ASSERT_EQ(pool.runJob(job), nullptr);
        }
        pool.wakeWorkers();
        // Odd bursts take one failure back; the rest are logged by the wait or by the pool's destruction.
        if (b % 2)
        {
            if (CErrorRecord* error = pool.waitAll(true))
            {
                ++returned;
                freeError(error);
            }
        }
    }
    CConsole::registerConsole(nullptr);
    size_t logged = 0;
    for (size_t at = console.output.find("Job failed."); at != std::string::npos;
         at = console.output.find("Job failed.", at + 1))
        ++logged;
    EXPECT_EQ(returned, kBursts / 2);
    EXPECT_EQ(int(logged) + returned, kBursts * 2);
    EXPECT_EQ(CWorkerThreadPool::idleThreadCount(), 4);
    CWorkerThreadPool::freeIdleThreads();
}

TEST(ConsoleWindowTest, KeepsTheLast250Lines)
{
    CConsoleWindow window;
    ASSERT_EQ(window.runThread(false), nullptr);
    for (int i = 0; i < 300; ++i)
        window.print(std::to_string(i).c_str());
    CStringList lines = window.lines();
    ASSERT_EQ(lines.count(), 250);
    EXPECT_TRUE(lines[0].equalsChars("50"));
    EXPECT_TRUE(lines[249].equalsChars("299"));
    window.clear();
    EXPECT_EQ(window.lines().count(), 0);
    EXPECT_TRUE(CThread::getThreadName(uint64_t(window.handle())).equalsChars("console"));
}
