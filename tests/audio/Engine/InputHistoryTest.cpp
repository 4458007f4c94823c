#include "CAudioBufferPool.h"
#include "CAudioInputHistory.h"
#include "CDSPModDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

using namespace zek;

double signal(int64_t t)
{
    return std::sin(0.011 * double(t)) + 0.001 * double(t % 911) - 0.125;
}

// Two compensation lines fed the same blocks: one always through its ring, the other following the input
// history where it may, as the process base drives its lines. Every output of the second must be the
// first's to the bit, whatever came between.
class FollowRun
{
public:
    enum Source
    {
        kHistory,  // the host input's buffer of the chunk
        kCopy,     // the same samples in another buffer: not the history's
        kInverted, // other samples
        kNotTaken, // the lines are not visited in this chunk
    };

    explicit FollowRun(int32_t fade)
    {
        EXPECT_TRUE(history.reserve(2, 8192));
        plain.init(&pool, 1024, fade, false, fade);
        followed.init(&pool, 1024, fade, false, fade);
    }

    // One chunk of n samples; the lines put out their samples when `read`, else only take them in.
    void block(int32_t n, Source source, bool read)
    {
        history.beginChunk(n);
        double* host = pool.allocate(int32_t(n * int32_t(sizeof(double))));
        ASSERT_NE(host, nullptr);
        for (int32_t i = 0; i < n; ++i)
            host[i] = signal(t + i);
        history.take(0, host);
        const int64_t at = t;
        t += n;
        if (source != kNotTaken)
        {
            std::vector<double> other(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i)
                other[size_t(i)] = source == kCopy ? host[i] : -host[i];
            const double* in = source == kHistory ? host : other.data();
            std::vector<double> a(static_cast<size_t>(n), -7.0);
            std::vector<double> b(static_cast<size_t>(n), -9.0);
            const bool follows = follow.follows(followed, &history, in, n);
            if (read)
            {
                plain.process(in, a.data(), n);
                if (follows)
                    history.read(follow.channel, history.chunkStart() - followed.delay(), b.data(), n);
                else
                {
                    const int32_t ring = followed.ringLength();
                    followed.process(in, b.data(), n);
                    follow.noteWritten(followed, &history, in, n, ring);
                }
                for (int32_t i = 0; i < n; ++i)
                    ASSERT_EQ(a[size_t(i)], b[size_t(i)]) << "sample " << i << " of the block at " << at;
            }
            else
            {
                plain.write(in, n);
                if (!follows)
                {
                    const int32_t ring = followed.ringLength();
                    followed.write(in, n);
                    follow.noteWritten(followed, &history, in, n, ring);
                }
            }
            followedBlocks += follows ? 1 : 0;
        }
        CAudioBufferPool::release(host);
        history.endChunk();
    }
    void setDelay(int32_t d)
    {
        follow.settle(followed, &history);
        plain.setDelay(d);
        followed.setDelay(d);
    }
    void reset()
    {
        plain.reset();
        followed.reset();
        follow.drop();
    }

    CAudioBufferPool pool;
    CAudioInputHistory history;
    CDSPModDelay plain;
    CDSPModDelay followed;
    CAudioHistoryFollow follow;
    int64_t t = 0;
    int followedBlocks = 0;
};

// Steady stretches follow the history; each way of leaving it (another buffer, other samples, a chunk the
// lines miss, a change of delay with its fade, a reset) makes the ring whole on that block, after short and
// long followings, with reads and write-only blocks mixed, and odd block lengths.
TEST(InputHistory, AFollowingLineIsThePlainLineToTheBit)
{
    struct Case
    {
        const char* what;
        unsigned seed;
        int32_t delay;
        bool writeOnly; // blocks only take samples in, except every tenth
    };
    const Case cases[] = {
        {"reading, 2288", 1, 2288, false},   {"reading, 1328", 2, 1328, false},
        {"write-only, 2288", 3, 2288, true}, {"reading, 0", 4, 0, false},
        {"reading, 700", 5, 700, false},     {"write-only, 40", 6, 40, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FollowRun r(720);
        r.setDelay(c.delay);
        std::mt19937 random(c.seed);
        const int32_t lengths[] = {1, 17, 64, 256, 300, 512};
        for (int k = 0; k < 1500 && !testing::Test::HasFatalFailure(); ++k)
        {
            const int32_t n = lengths[random() % 6];
            const unsigned pick = random() % 100;
            FollowRun::Source source = FollowRun::kHistory;
            if (pick < 3)
                source = FollowRun::kCopy;
            else if (pick < 6)
                source = FollowRun::kInverted;
            else if (pick < 8)
                source = FollowRun::kNotTaken;
            else if (pick < 10)
                r.setDelay(int32_t(random() % 3000));
            else if (pick == 10)
                r.reset();
            r.block(n, source, !c.writeOnly || k % 10 == 0);
        }
        EXPECT_GT(r.followedBlocks, 100) << "the steady stretches followed the history";
    }
}

// Room for more channels or samples keeps what the history holds: a line that followed it goes on.
TEST(InputHistory, ReserveKeepsTheSamplesAndTheirNumbers)
{
    FollowRun r(100);
    r.setDelay(1500);
    for (int k = 0; k < 40; ++k)
        r.block(256, FollowRun::kHistory, true);
    ASSERT_TRUE(r.follow.following);
    EXPECT_TRUE(r.history.reserve(3, 16384));
    EXPECT_EQ(r.history.capacity(), 16384);
    EXPECT_TRUE(r.history.reserve(3, 100)); // never less than before
    EXPECT_EQ(r.history.capacity(), 16384);
    for (int k = 0; k < 4; ++k)
        r.block(256, FollowRun::kHistory, true);
    r.block(256, FollowRun::kInverted, true);
    r.block(256, FollowRun::kHistory, true);
}

// A chunk's buffer is held to the chunk's end: no node sees it as its own to delay in place, and its address
// names the host input only while the chunk lasts.
TEST(InputHistory, ChunkBuffersAreHeldToTheChunksEnd)
{
    CAudioBufferPool pool;
    CAudioInputHistory history;
    ASSERT_TRUE(history.reserve(2, 1024));
    history.beginChunk(64);
    double* b = pool.allocate(64 * int32_t(sizeof(double)));
    ASSERT_NE(b, nullptr);
    history.take(1, b);
    EXPECT_EQ(CAudioBufferPool::refCount(b), 2);
    EXPECT_EQ(history.channelOf(b, 64), 1);
    EXPECT_EQ(history.channelOf(b, 63), -1);
    CAudioBufferPool::release(b);
    history.endChunk();
    EXPECT_EQ(history.channelOf(b, 64), -1);
}

// A chunk written into the history by its maker (span, takeWritten) is held and read back as a taken one; a
// chunk that would wrap around the history's end, a channel that took a buffer already and one beyond the
// reserve have no span.
TEST(InputHistory, AChunkWrittenInPlaceIsTheTakenOne)
{
    CAudioBufferPool pool;
    CAudioInputHistory history;
    ASSERT_TRUE(history.reserve(2, 1024));
    std::vector<double> back(size_t(300));
    for (int chunk = 0; chunk < 6; ++chunk)
    {
        // 300-sample chunks: the fourth one (900..1199) wraps around the end of 1024.
        history.beginChunk(300);
        const int64_t at = history.chunkStart();
        double* b = pool.allocate(300 * int32_t(sizeof(double)));
        ASSERT_NE(b, nullptr);
        for (int32_t i = 0; i < 300; ++i)
            b[i] = signal(at + i);
        double* span = history.span(0);
        const bool wraps = (at & 1023) + 300 > 1024;
        EXPECT_EQ(span == nullptr, wraps) << "chunk " << chunk;
        EXPECT_EQ(history.span(2), nullptr);
        if (span)
        {
            std::copy(b, b + 300, span);
            history.takeWritten(0, b);
        }
        else
            history.take(0, b);
        EXPECT_EQ(history.span(0), nullptr) << "taken already";
        EXPECT_EQ(CAudioBufferPool::refCount(b), 2);
        EXPECT_EQ(history.channelOf(b, 300), 0);
        history.read(0, at, back.data(), 300);
        for (int32_t i = 0; i < 300; ++i)
            ASSERT_EQ(back[size_t(i)], signal(at + i)) << "chunk " << chunk << ", sample " << i;
        CAudioBufferPool::release(b);
        history.endChunk();
    }
}

} // namespace
