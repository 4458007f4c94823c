// The real-time check of the hand-off: after warm-up the audio thread makes no system allocation, takes no
// mutex and writes nothing while it applies host points, the queue of main edits, change lists and 16 KB
// raw changes, and hands the applied records back.
#include "LiveHarness.h"
#include "RealtimeCounter.h"

#include <memory>

namespace zek::test
{
namespace
{

thread_local std::unique_ptr<zek::test::AudioThreadScope> audioScope;

TEST_F(LiveHarness, AudioThreadStaysRealtimeAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    CAudioParam* pan = param("pan");
    CAudioParam* filter = param("filter-type");
    CAudioParam* palette = param("palette"); // raw
    exportParam("Pan", "pan", 0, 0);
    exportParam("Type", "filter-type", 1, 1);
    startAudio([] { audioScope = std::make_unique<zek::test::AudioThreadScope>(); });

    std::vector<HarnessBlock> blocks;
    for (int32_t samples : {1, 64, 511, 512, 513, 1500})
        blocks.push_back({samples, {{0, 0, 0.2}, {samples / 2, 1, 0.6}, {samples - 1, 0, 0.9}}});
    auto round = [&](int i)
    {
        setGroup(pan, i % 2, {double(i % 7) / 10.0});
        setGroup(filter, 1, {double(i % 5)}, nullptr, 0, false);
        // A raw value takes the caller's bytes over: one block per change.
        auto raw16k = [i]
        {
            CBuffer<uint8_t> raw;
            raw.setCapacity(16384);
            for (int k = 0; k < raw.capacity(); ++k)
                raw[k] = uint8_t(k + i);
            return raw;
        };
        CAudioParamApplyContext context;
        CBuffer<uint8_t> first = raw16k();
        palette->setValueRaw(0, 0, first, nullptr, nullptr, &context);
        CAudioParamChangeList list;
        context.changeList = &list;
        CBuffer<uint8_t> second = raw16k();
        palette->setValueRaw(1, 0, second, nullptr, nullptr, &context);
        collector->queueChangeList(list);
        for (const HarnessBlock& block : blocks)
            audio->step(block);
        mainLoop.runOnce(0);
        collector->replayAudioChanges();
    };
    for (int i = 0; i < 20; ++i)
        round(i);
    zek::test::resetRealtimeCounts();
    for (int i = 0; i < 200; ++i)
        round(i);
    const zek::test::RealtimeCounts counts = zek::test::realtimeCounts();
    audio->stop();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    RecordProperty("poolCalls", std::to_string(counts.poolCalls));
    // The raw items arrived whole, and the audio copy equals the main side.
    EXPECT_EQ(
        palette->audioValues.items().findRaw(itemIdOf(palette->audioValues.getValue(1, 0, 0))).capacity(),
        16384);
    chunk();
    EXPECT_EQ(pan->values.getValue(0, 0, 0), pan->audioValues.getValue(0, 0, 0));
}

} // namespace
} // namespace zek::test
