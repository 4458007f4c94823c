#include "CAudioBufferPool.h"
#include "CAudioChannelEnv.h"

#include <gtest/gtest.h>

namespace
{

using namespace zek;

CAudioLayoutEntry entry(int32_t id, int32_t group, int32_t latency)
{
    CAudioLayoutEntry e = {};
    e.id = id;
    e.group = group;
    e.latency = latency;
    return e;
}

TEST(ChannelEnv, SetLayoutCountsOnlyRealChanges)
{
    uint32_t counter = 0;
    CAudioChannelEnv env(0, &counter);
    CAudioLayoutEntry layout[3] = {entry(0, 1, 0), entry(1, 1, 0), entry(17, 2, 5)};
    struct Step
    {
        int32_t count;
        double rate;
        int32_t latency1;
        uint32_t bumps;
    };
    const Step steps[] = {
        {3, 44100.0, 0, 1}, // first real layout
        {3, 44100.0, 0, 0}, // identical
        {3, 44100.0, 7, 1}, // one latency differs
        {3, 48000.0, 7, 1}, // rate
        {2, 48000.0, 7, 1}, // fewer channels
        {2, 48000.0, 7, 0},
    };
    for (const Step& s : steps)
    {
        layout[1].latency = s.latency1;
        const uint32_t before = counter;
        env.setLayout(layout, s.count, s.rate);
        EXPECT_EQ(counter - before, s.bumps) << s.count << " " << s.rate << " " << s.latency1;
    }
    EXPECT_EQ(env.channelCount, 2);
    // The dropped descriptor stays as it was, beyond the count.
    EXPECT_EQ(env.channels[2].channel, 1u);
    EXPECT_EQ(env.channels[2].outputPort, 1);
    EXPECT_EQ(env.find(17), &env.channels[2]);
}

TEST(ChannelEnv, NewEnvironmentCountsAnyFirstLayout)
{
    uint32_t counter = 0;
    CAudioChannelEnv env(0, &counter);
    env.setLayout(nullptr, 0, 44100.0);
    EXPECT_EQ(counter, 1u); // rate 1.0 before the first layout
}

TEST(ChannelEnv, RootLayoutTable)
{
    uint32_t counter = 0;
    CAudioChannelEnv env(0, &counter);
    CAudioLayoutEntry layout[20];
    for (int i = 0; i < 20; ++i)
        layout[i] = entry(i, 0, 0);
    env.setLayout(layout, 20, 44100.0);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(env.find(i), &env.channels[i]);
        EXPECT_EQ(env.channels[i].channel, uint32_t(i & 15));
        EXPECT_EQ(env.channels[i].outputPort, i >> 4);
    }
    // Out-of-range ids and counts are cut, never written outside the tables.
    CAudioLayoutEntry bad[40];
    for (int i = 0; i < 40; ++i)
        bad[i] = entry(i * 3 - 20, 0, 0);
    env.setLayout(bad, 40, 44100.0);
    EXPECT_EQ(env.channelCount, 32);
}

// A link's slots start within the environment and grow for a wider layout: either way (a layout in a block,
// a reserve at a set-up) the slots keep their look-up by id and the buffers they hold, the consumer hears
// of the move, and a buffer published before it is released by the environment, once.
TEST(ChannelEnv, RoomGrowsKeepingSlotsAndBuffers)
{
    CAudioBufferPool pool;
    uint32_t counter = 0;
    CAudioChannelEnv env(0, &counter);
    EXPECT_EQ(env.room(), CAudioChannelEnv::kInlineChannels);
    CAudioLayoutEntry layout[12];
    for (int i = 0; i < 12; ++i)
        layout[i] = entry(i < 6 ? i : 16 + i, 0, 0);
    env.setLayout(layout, 3, 48000.0);
    double* held = pool.allocate(64 * int32_t(sizeof(double)));
    ASSERT_NE(held, nullptr);
    env.publish(2, held);
    for (const int32_t grown : {6, 12})
    {
        const uint32_t before = counter;
        if (grown == 6)
            env.setLayout(layout, grown, 48000.0); // in a block: the slots move
        else
            ASSERT_TRUE(env.reserve(grown)); // at a set-up
        EXPECT_GE(env.room(), grown);
        EXPECT_EQ(counter - before, 1u); // the slots moved: the consumer reads them anew
        EXPECT_EQ(env.find(2), &env.channels[2]);
        EXPECT_EQ(env.channels[2].buffer, held);
    }
    env.setLayout(layout, 12, 48000.0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(env.find(layout[i].id), &env.channels[i]) << i;
    EXPECT_EQ(env.find(6), nullptr);
    EXPECT_EQ(env.find(-1), nullptr);
    EXPECT_EQ(env.find(32), nullptr);
    // The recycled environment keeps its room and holds no buffer or look-up.
    env.recycle(1, &counter);
    EXPECT_EQ(env.room(), 12);
    EXPECT_EQ(env.find(2), nullptr);
    EXPECT_EQ(pool.freeHead(0), held);
}

} // namespace
