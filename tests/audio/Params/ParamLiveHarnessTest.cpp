// Main thread and audio thread together: main edits reach the audio copy and the bound processes at the
// next chunk, host points reach the audio copy in their chunk and the main side after the replay without
// coming back to the host, host notifications leave once per outermost batch on the main thread, and a
// random mix of every kind of change ends with equal main and audio values.
#include "FakeProcess.h"
#include "LiveHarness.h"

#include <chrono>
#include <random>

namespace zek::test
{
namespace
{

struct ChunkLog
{
    CAudioParam* param = nullptr;
    std::vector<std::pair<int32_t, double>> chunks; // reserved before the block: no allocation there
};

void logChunk(void* context, int32_t start, int32_t) noexcept
{
    auto* log = static_cast<ChunkLog*>(context);
    log->chunks.emplace_back(start, log->param->audioValues.getValue(0, 0, 0));
}

void expectEqualCopies(CAudioParam* p)
{
    const int32_t groups = std::max(p->values.groupCount(), p->audioValues.groupCount());
    for (int32_t g = 0; g < groups; ++g)
    {
        const int32_t n = std::max(p->values.elementCount(g), p->audioValues.elementCount(g));
        EXPECT_EQ(p->values.elementCount(g), p->audioValues.elementCount(g))
            << text(p->fullName()) << " group " << g;
        for (int32_t e = 0; e < n; ++e)
            EXPECT_EQ(p->values.getValue(g, e, 0), p->audioValues.getValue(g, e, 0))
                << text(p->fullName()) << " group " << g << " element " << e;
    }
}

TEST_F(LiveHarness, MainEditsReachTheAudioCopyFlagAndMaskAtTheNextChunk)
{
    CAudioParam* pan = param("pan");
    chunk(); // the definition's defaults; the audio thread does not run yet
    // Before processing starts, edits of one element merge into one record.
    for (int i = 0; i < 10; ++i)
        setGroup(pan, 0, {0.1 * i}, nullptr, 0, false);
    EXPECT_EQ(collector->queuedCount(), 1);
    startAudio();
    const HarnessBlock block{300, {}};
    audio->step(block);
    EXPECT_DOUBLE_EQ(pan->audioValues.getValue(0, 0, 0), 0.9);
    // While processing, each edit is its own record until the next chunk start.
    for (int i = 0; i < 10; ++i)
        setGroup(pan, 0, {0.1 * i}, nullptr, 0, false);
    EXPECT_EQ(collector->queuedCount(), 10);
    audio->step(block);
    FakeProcess process;
    process.bind(pan);
    process.clearChanges();
    setGroup(pan, 1, {40});
    EXPECT_EQ(process.updateFlag, 0);
    audio->step(block);
    EXPECT_EQ(process.updateFlag, 1);
    EXPECT_EQ(process.groupMask, 2u);
    EXPECT_EQ(valuesOf(*process.values, 1), (std::vector<double>{40}));
    audio->stop();
    process.unbind();
    EXPECT_EQ(chunkLoop->blocksWithoutFtz, 0);
    EXPECT_EQ(chunkLoop->blocksNotRestored, 0);
}

TEST_F(LiveHarness, HostPointsReachTheAudioCopyInTheirChunkAndTheMainSideWithoutEcho)
{
    CAudioParam* pan = param("pan"); // stored -1 .. 1, shown as -100 .. 100 %
    exportParam("Pan", "pan", 0, 0);
    startAudio();
    ChunkLog log;
    log.param = pan;
    log.chunks.reserve(16);
    const HarnessBlock block{1024, {{100, 0, 0.25}, {700, 0, 0.75}}};
    audio->step(block, &logChunk, &log);
    const std::vector<std::pair<int32_t, double>> expected{{0, 0.0}, {100, -0.5}, {612, -0.5}, {700, 0.5}};
    EXPECT_EQ(log.chunks, expected);
    EXPECT_EQ(pan->values.getValue(0, 0, 0), 0.0); // the main side follows at the replay
    for (int i = 0; i < 50 && pan->values.getValue(0, 0, 0) != 0.5; ++i)
        mainLoop.runOnce(10);
    EXPECT_EQ(pan->values.getValue(0, 0, 0), 0.5);
    EXPECT_EQ(collector->queuedCount(), 0); // nothing queued again
    EXPECT_TRUE(host.calls().empty());      // never echoed to the host
    EXPECT_DOUBLE_EQ(exported[0]->getNormalizedValue(), 0.75);
}

TEST_F(LiveHarness, UiChangeReachesTheHostOncePerOutermostBatchOnTheMainThread)
{
    CAudioParam* pan = param("pan");
    exportParam("Pan", "pan", 0, 0);
    startAudio();
    {
        CAudioParamLock outer(pan, nullptr);
        CAudioParamApplyContext context;
        for (double v : {0.1, 0.2, 0.3})
        {
            CAudioParamChange change;
            change.count = 1;
            change.layout = pan->values.layout();
            change.values = &v;
            pan->applyChange(change, &outer, &context);
        }
        EXPECT_TRUE(host.calls().empty()); // the batch is still open
    }
    auto calls = host.calls();
    ASSERT_EQ(calls.size(), 1u); // once, at the end of the batch, with the element's last value
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_DOUBLE_EQ(calls[0].value, 0.65);
    // The host's own set from the main thread does not come back.
    host.clear();
    exported[0]->setNormalizedValue(0.1);
    EXPECT_TRUE(host.calls().empty());
    EXPECT_DOUBLE_EQ(pan->values.getValue(0, 0, 0), -0.8);
}

TEST_F(LiveHarness, RandomMixOfEditsHostPointsAndListsEndsWithEqualCopies)
{
    CAudioParam* pan = param("pan");
    CAudioParam* gain = param("gain");
    CAudioParam* filter = param("filter-type");
    exportParam("Pan", "pan", 0, 0);
    exportParam("Pan1", "pan", 1, 2);
    exportParam("Gain", "gain", 0, 0);
    exportParam("Type", "filter-type", 0, 1);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<HarnessBlock> blocks;
    for (int b = 0; b < 64; ++b)
    {
        HarnessBlock block;
        block.samples = std::vector<int32_t>{1, 17, 64, 511, 512, 513, 1000, 2048}[size_t(b) % 8];
        const int points = int(random() % 9);
        for (int i = 0; i < points; ++i)
            block.events.push_back(
                {int32_t(random() % uint32_t(block.samples)), int32_t(random() % 4), unit(random)});
        std::sort(block.events.begin(), block.events.end(),
                  [](const TestHostEvent& a, const TestHostEvent& b) { return a.offset < b.offset; });
        blocks.push_back(std::move(block));
    }
    FakeProcess processes[3];
    CAudioParam* params[] = {pan, gain, filter};
    for (int k = 0; k < 3; ++k)
        processes[k].bind(params[k]);
    startAudio();
    const HarnessBlock quiet{64, {}};
    // Rounds of mixed changes, each ended by a settled comparison: a divergence shows in the round that
    // made it, before later edits can cover it.
    for (int round = 0; round < 20; ++round)
    {
        audio->runFree(&blocks);
        for (int i = 0; i < 1000; ++i)
        {
            CAudioParam* p = params[random() % 3];
            switch (random() % 4)
            {
                case 0:
                    setGroup(p, int32_t(random() % 2), {double(random() % 5)}, nullptr, int32_t(random() % 3),
                             random() % 2);
                    break;
                case 1:
                    p->setValue(int32_t(random() % 2), nullptr, nullptr, double(random() % 5));
                    break;
                case 2:
                {
                    // A registry-style change list: several parameters, handed over in one piece.
                    CAudioParamChangeList list;
                    CAudioParamApplyContext context;
                    context.changeList = &list;
                    for (CAudioParam* q : params)
                    {
                        const double v = double(random() % 5);
                        CAudioParamChange change;
                        change.group = int32_t(random() % 2);
                        change.count = 1;
                        change.toEnd = 1;
                        change.layout = q->values.layout();
                        change.values = &v;
                        q->applyChange(change, nullptr, &context);
                    }
                    collector->queueChangeList(list);
                    break;
                }
                default:
                    exported[random() % exported.size()]->setNormalizedValue(unit(random));
                    break;
            }
            mainLoop.runOnce(0);
            // Lets the audio thread run blocks between the edits, so that host points and edits interleave.
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        audio->stopFree();
        collector->replayAudioChanges();
        audio->step(quiet);
        for (int k = 0; k < 3; ++k)
        {
            expectEqualCopies(params[k]);
            // The bound process saw the round's changes, and reads the same values.
            EXPECT_EQ(processes[k].updateFlag, 1);
            EXPECT_EQ(processes[k].values, &params[k]->audioValues);
            processes[k].clearChanges();
        }
        if (HasFailure())
            break;
    }
    audio->stop();
    for (FakeProcess& process : processes)
        process.unbind();
    EXPECT_GT(audio->freeBlocks(), 0);
    EXPECT_EQ(chunkLoop->blocksWithoutFtz, 0);
    EXPECT_EQ(chunkLoop->blocksNotRestored, 0);
    for (const auto& call : host.calls())
        ASSERT_EQ(call.thread, std::this_thread::get_id());
}

} // namespace
} // namespace zek::test
