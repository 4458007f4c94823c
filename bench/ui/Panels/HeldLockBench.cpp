// The preset manager while another process holds the settings folder's lock file for 2 s: the user deletes a
// bank at once, the run loop goes on (a render tick every 16 ms stands in for the editor's drawing), and the
// other process lets go after 2 s. One iteration is that whole episode, from the command to the bank saved.
// Reported: the longest run-loop turn (the command's own turn included) and the longest gap between two
// render ticks, in milliseconds, and whether the bank was saved. Target: the longest turn under 250 ms (the
// main thread tries the lock for at most 50 ms, a kept change is tried again without waiting); before the
// change, the command's turn alone was the holder's whole 2 s.
#include "CMainLoop.h"
#include "CMemPool.h"
#include "CPollMainLoop.h"
#include "CoreTextGlobals.h"
#include "FolderLockHolder.h"
#include "PresetsTestSupport.h"
#include "RigRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace zek::test
{
namespace
{

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The presets' fixture held for the whole run, with one manager "pm" on the item.
class HeldLockRig : public PresetsFixture
{
public:
    void TestBody() override {}
    bool start()
    {
        SetUp();
        if (errText(loop.init()) != "")
            return false;
        loop.attach();
        item = "banks-held-lock";
        storeBanks(bankListBytes({{"a", {}}, {"b", {}}}));
        pm = manager("pm");
        return pm != nullptr && !::testing::Test::HasFailure();
    }
    void stop()
    {
        loop.detach();
        TearDown();
    }
    // One episode: the bank deleted while the other process holds the lock, the loop run until it is saved
    // (the holder lets go after 2 s). longestTurn: the longest run-loop turn, the command's included.
    bool episode(double& longestTurn)
    {
        storeBanks(bankListBytes({{"a", {}}, {"b", {}}}));
        FolderLockHolder holder(test::text(appDataLocal()->mainFolder()) + CAppData::kLockFileName);
        uint64_t render = 0;
        (void)CMainLoop::addTimer(16, &HeldLockRig::onRender, this, render);
        lastRender = Clock::time_point();
        longestGap = 0;
        select(pm->bankList(), 3);
        const Clock::time_point start = Clock::now();
        run(pm, "bank-delete");
        longestTurn = millis(Clock::now() - start);
        bool letGo = false;
        while (pm->pendingEditCount() > 0 && Clock::now() - start < std::chrono::seconds(10))
        {
            if (!letGo && Clock::now() - start >= std::chrono::seconds(2))
                letGo = holder.letGo();
            const Clock::time_point turn = Clock::now();
            (void)loop.runOnce(5);
            longestTurn = std::max(longestTurn, millis(Clock::now() - turn));
        }
        CMainLoop::removeTimer(render);
        return bankNames(pm) == std::vector<std::string>{"a"};
    }
    static void onRender(void* context) noexcept
    {
        auto* rig = static_cast<HeldLockRig*>(context);
        const Clock::time_point now = Clock::now();
        if (rig->lastRender != Clock::time_point())
            rig->longestGap = std::max(rig->longestGap, millis(now - rig->lastRender));
        rig->lastRender = now;
    }

    CPollMainLoop loop;
    CPresetManager* pm = nullptr;
    Clock::time_point lastRender;
    double longestGap = 0;
};

HeldLockRig* g_rig = nullptr;

void heldLock(benchmark::State& state)
{
    HeldLockRig& rig = *g_rig;
    double longestTurn = 0;
    double saved = 0;
    for (auto _ : state)
        saved = rig.episode(longestTurn) ? 1 : 0;
    state.counters["longest-turn-ms"] = longestTurn;
    state.counters["longest-render-gap-ms"] = rig.longestGap;
    state.counters["saved"] = saved;
    if (saved == 0)
        state.SkipWithError("the bank deleted was not saved after the holder let go");
}

} // namespace
} // namespace zek::test

int main(int argc, char** argv)
{
    zek::poolInit();
    zek::initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("held-lock-2s", zek::test::heldLock)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    zek::test::PresetsEnvironment environment;
    return bench::runOnRig(zek::test::g_rig, "the presets' fixture did not start", &environment);
}
