// Block processing: chunks at event offsets, event order, the floating-point mode, the conversions with the
// anti-denormal noise, the output concatenation, the latency report, queued changes and the update rate.
#include "WrapperTestSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{

using namespace zek::test;

struct ChunkCase
{
    int32_t frames;
    std::vector<std::pair<int32_t, int32_t>> events; // offset, exported index (in arrival order)
    std::vector<int32_t> lengths;                    // chunk lengths the graph runs
    int32_t beginChunks;
    std::vector<std::pair<int32_t, int32_t>> applied; // offset, chunks run before it applied (in order)
};

// The chunk starts of a block, seen through the tag parameter: each chunk start hands the audio copy the
// tag that the chunk before set, so a chunk that sees a tag other than its predecessor's had a start of
// its own. The first chunk always has one (it sees the value set before the block).
int32_t chunkStarts()
{
    int32_t starts = g_probe.calls > 0 ? 1 : 0;
    for (int32_t k = 1; k < g_probe.calls && k < ProbeControl::kMax; ++k)
        starts += g_probe.tagSeen[k] != g_probe.tagSeen[k - 1] ? 1 : 0;
    return starts;
}

constexpr double kBeforeBlock = 1000.0 / 1024.0;

TEST(WrapperBlock, ChunksFollowEventOffsets)
{
    const ChunkCase cases[] = {
        {1300, {}, {512, 512, 276}, 1, {}},
        // Equal offsets apply in arrival order (index 2 before 1), before the second chunk's beginChunk.
        {600, {{100, 2}, {0, 0}, {100, 1}}, {100, 500}, 2, {{0, 0}, {100, 1}, {100, 1}}},
        {600, {{700, 1}}, {512, 88}, 1, {}},
        {1024, {{512, 1}}, {512, 512}, 2, {{512, 1}}},
        // An offset before the block (a broken host) applies at once and does not cut the chunk.
        {100, {{50, 1}, {-5, 2}}, {50, 50}, 2, {{-5, 0}, {50, 1}}},
    };
    for (const ChunkCase& c : cases)
    {
        SCOPED_TRACE(c.frames);
        WrapperData data;
        TestWrapper w;
        startInstance(w, 2, 2, false);
        g_probe.tag = w.param("plugin.modMain.some-value");
        g_probe.tag->setValue(0, nullptr, nullptr, kBeforeBlock);
        for (auto [offset, index] : c.events)
            EXPECT_TRUE(w.addEvent(offset, CAudioWrapperEvent::kParam, index, 0.5));
        HostBuffers io(2, c.frames, false);
        w.processBlock(io.inPtr.data(), io.outPtr.data(), c.frames);
        ASSERT_EQ(g_probe.calls, int32_t(c.lengths.size()));
        for (size_t k = 0; k < c.lengths.size(); ++k)
            EXPECT_EQ(g_probe.lengths[k], c.lengths[k]) << k;
        EXPECT_EQ(g_probe.tagSeen[0], kBeforeBlock);
        EXPECT_EQ(chunkStarts(), c.beginChunks);
        ASSERT_EQ(w.appliedCount, int32_t(c.applied.size()));
        for (size_t k = 0; k < c.applied.size(); ++k)
        {
            EXPECT_EQ(w.applied[k].offset, c.applied[k].first) << k;
            EXPECT_EQ(w.applied[k].probeCalls, c.applied[k].second) << k;
        }
        if (c.frames == 600 && c.events.size() == 3)
        {
            EXPECT_EQ(w.applied[1].index, 2);
            EXPECT_EQ(w.applied[2].index, 1);
            EXPECT_EQ(w.applied[2].tagSeen, kBeforeBlock); // before the second chunk start
        }
        EXPECT_EQ(w.pendingEventCount(), 0);
        for (int32_t i = 0; i < c.frames; ++i)
            ASSERT_NEAR(io.output(0, i), 0.25 + 0.001 * i, 1e-6) << i;
    }
}

// The sizing runs at the host's announced largest block, and the blocks are split at that length from then
// on (a host that sends more than it announced gets more chunks); no announcement keeps 512 samples.
TEST(WrapperBlock, ChunksAreAtMostTheSizedHostBlock)
{
    struct Case
    {
        int32_t announced;
        std::vector<int32_t> lengths; // of a 600-sample block
    } cases[] = {{0, {512, 88}},
                 {256, {256, 256, 88}},
                 {16, {64, 64, 64, 64, 64, 64, 64, 64, 64, 24}},
                 {4096, {512, 88}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.announced);
        WrapperData data;
        TestWrapper w;
        startInstance(w, 2, 2, false);
        w.setHostMaxBlock(c.announced);
        w.sizePools();
        HostBuffers io(2, 600, false);
        w.processBlock(io.inPtr.data(), io.outPtr.data(), 600);
        ASSERT_EQ(g_probe.calls, int32_t(c.lengths.size()));
        for (size_t k = 0; k < c.lengths.size(); ++k)
            EXPECT_EQ(g_probe.lengths[k], c.lengths[k]) << k;
    }
}

// A block full of events out of order, many at one offset: they apply in offset order and, at one offset,
// in the order they arrived (the sort merges its runs in place).
TEST(WrapperBlock, ManyEventsApplyInOffsetAndArrivalOrder)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        std::vector<std::pair<int32_t, int32_t>> events; // offset, exported index
        uint32_t x = seed * 2654435761u;
        for (int32_t k = 0; k < TestWrapper::kMaxApplied; ++k)
        {
            x = x * 1664525u + 1013904223u;
            events.emplace_back(int32_t((x >> 8) % 24u) * 20, int32_t((x >> 20) % 3u));
        }
        std::vector<std::pair<int32_t, int32_t>> expected = events;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        WrapperData data;
        TestWrapper w;
        startInstance(w, 2, 2, false);
        for (auto [offset, index] : events)
            ASSERT_TRUE(w.addEvent(offset, CAudioWrapperEvent::kParam, index, 0.5));
        HostBuffers io(2, 512, false);
        w.processBlock(io.inPtr.data(), io.outPtr.data(), 512);
        ASSERT_EQ(w.appliedCount, int32_t(expected.size()));
        for (size_t k = 0; k < expected.size(); ++k)
        {
            EXPECT_EQ(w.applied[k].offset, expected[k].first) << k;
            EXPECT_EQ(w.applied[k].index, expected[k].second) << k;
        }
    }
}

TEST(WrapperBlock, FlushToZeroHoldsInsideTheGraphAndTheCallersModeComesBack)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, true);
    HostBuffers io(2, 64, true);
    const uint32_t saved = _mm_getcsr();
    for (uint32_t callerMode : {saved & ~0x8040u, saved | 0x8040u, (saved & ~0x8040u) | 0x0040u})
    {
        g_probe.calls = 0;
        _mm_setcsr(callerMode);
        w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after, callerMode);
        ASSERT_EQ(g_probe.calls, 1);
        EXPECT_EQ(g_probe.csr[0] & 0x8040u, 0x8040u);
    }
}

TEST(WrapperBlock, NoiseIsTheGeneratorsSequenceBitForBit)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, true);
    HostBuffers io(2, 100, true);
    void* inputs[2] = {nullptr, io.inPtr[1]}; // channel 0: noise alone; channel 1: samples plus noise
    CAntiDenormNoiseState s = w.noiseState();
    w.processBlock(inputs, io.outPtr.data(), 100);
    std::vector<double> n0(100), n1(100);
    fillAntiDenormNoise(s, n0.data(), 100);
    fillAntiDenormNoise(s, n1.data(), 100);
    for (int32_t i = 0; i < 100; ++i)
    {
        ASSERT_EQ(io.out[0][i], n0[i]) << i;
        ASSERT_EQ(io.out[1][i], io.in[1][i] + n1[i]) << i;
        EXPECT_GE(n0[i], -0x1p-42);
        EXPECT_LT(n0[i], 0x1p-42);
    }
    EXPECT_EQ(std::memcmp(&s, &w.noiseState(), sizeof s), 0);
}

// Float host samples widen exactly before the noise joins them (a double output shows every bit), odd
// lengths included; a NaN or an infinity from the host is silence, noise alone, and a finite sample far
// beyond any signal is held at the input limit of 65536.
TEST(WrapperBlock, FloatInputPlusNoiseBitForBit)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, true);
    w.setSampleFormats(false, false, true);
    HostBuffers io(2, 103, false);
    auto* samples = reinterpret_cast<float*>(io.in[1].data());
    samples[5] = std::nanf("");
    samples[6] = INFINITY;
    samples[101] = -INFINITY;
    samples[7] = 3.4e38f;
    samples[100] = -1e38f;
    void* inputs[2] = {io.inPtr[0], io.inPtr[1]};
    CAntiDenormNoiseState s = w.noiseState();
    w.processBlock(inputs, io.outPtr.data(), 103);
    std::vector<double> n0(103), n1(103);
    fillAntiDenormNoise(s, n0.data(), 103);
    fillAntiDenormNoise(s, n1.data(), 103);
    for (int32_t i = 0; i < 103; ++i)
    {
        const float* in0 = reinterpret_cast<const float*>(io.in[0].data());
        ASSERT_EQ(io.out[0][i], double(in0[i]) + n0[i]) << i;
        const double in1 = std::isfinite(samples[i]) ? double(samples[i]) : 0.0;
        ASSERT_EQ(io.out[1][i], std::isfinite(samples[i]) ? std::clamp(in1 + n1[i], -65536.0, 65536.0) : 0.0)
            << i;
    }
    EXPECT_EQ(std::memcmp(&s, &w.noiseState(), sizeof s), 0);
}

// A float host output is each sample rounded once from the graph's double, whatever the length (the vector
// body and the scalar tail alike).
TEST(WrapperBlock, FloatOutputIsEachSampleRoundedOnce)
{
    for (int32_t frames : {1, 3, 4, 103})
    {
        SCOPED_TRACE(frames);
        WrapperData data;
        TestWrapper w;
        startInstance(w, 2, 2, true);
        w.setSampleFormats(false, false, false);
        HostBuffers io(2, frames, false);
        CAntiDenormNoiseState s = w.noiseState();
        w.processBlock(io.inPtr.data(), io.outPtr.data(), frames);
        std::vector<double> n0(static_cast<size_t>(frames)), n1(static_cast<size_t>(frames));
        fillAntiDenormNoise(s, n0.data(), frames);
        fillAntiDenormNoise(s, n1.data(), frames);
        const float* in0 = reinterpret_cast<const float*>(io.in[0].data());
        const float* in1 = reinterpret_cast<const float*>(io.in[1].data());
        const float* out0 = reinterpret_cast<const float*>(io.out[0].data());
        const float* out1 = reinterpret_cast<const float*>(io.out[1].data());
        for (int32_t i = 0; i < frames; ++i)
        {
            ASSERT_EQ(std::bit_cast<uint32_t>(out0[i]),
                      std::bit_cast<uint32_t>(float(double(in0[i]) + n0[i])))
                << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(out1[i]),
                      std::bit_cast<uint32_t>(float(double(in1[i]) + n1[i])))
                << i;
        }
    }
}

TEST(WrapperBlock, WithoutNoiseANullInputIsExactZeros)
{
    WrapperData data;
    data.set("use-denorm", "0");
    TestWrapper w;
    startInstance(w, 2, 2, false);
    HostBuffers io(2, 77, false);
    void* inputs[2] = {nullptr, io.inPtr[1]};
    w.processBlock(inputs, io.outPtr.data(), 77);
    for (int32_t i = 0; i < 77; ++i)
    {
        ASSERT_EQ(std::signbit(io.output(0, i)), false);
        ASSERT_EQ(io.output(0, i), 0.0);
        ASSERT_EQ(io.output(1, i), double(float(0.5 + 0.001 * i)));
    }
}

TEST(WrapperBlock, NodeChannelsShorterThanTheChunkAreZeroFilled)
{
    WrapperData data;
    data.set("use-denorm", "0");
    TestWrapper w;
    startInstance(w, 2, 3, true);
    g_probe.split = true; // node block length: half the chunk
    HostBuffers io(3, 256, true);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
    for (int32_t i = 0; i < 128; ++i)
    {
        ASSERT_EQ(io.out[0][i], io.in[0][i]) << i;
        ASSERT_EQ(io.out[1][i], io.in[0][128 + i]) << i;
    }
    for (int32_t i = 128; i < 256; ++i)
        ASSERT_TRUE(io.out[0][i] == 0.0 && io.out[1][i] == 0.0) << i;
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(io.out[2][i], 0.0) << i; // a host channel no node channel feeds
}

TEST(WrapperBlock, TwoNodeChannelsOnOneHostChannelFillItInHalves)
{
    // The graph sums producers of one channel number, so it is the output node that names one host channel
    // for two of its channels; they follow each other, neither overwrites the other, and what no node
    // channel reaches is zero.
    WrapperData data;
    data.set("use-denorm", "0");
    TestWrapper w;
    startInstance(w, 2, 2, true);
    g_probe.split = true; // node block length: half the chunk
    HostBuffers warm(2, 64, true);
    w.processBlock(warm.inPtr.data(), warm.outPtr.data(), 64); // the split layout reaches the output node
    // The output node's gathered channels, both on host channel 0 (a layout the output node names; nothing
    // changes the layout again in this test).
    CAudioProcessPort* port = w.outputProcess()->findPort(0);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->channelCount, 2u);
    for (uint32_t j = 0; j < port->channelCount; ++j)
        port->channels[j].channel = 0;
    for (const int32_t frames : {256, 1300})
    {
        HostBuffers io(2, frames, true);
        w.processBlock(io.inPtr.data(), io.outPtr.data(), frames);
        // Each chunk of host channel 0 gets channel 0's first half, then its second half: the input again.
        for (int32_t i = 0; i < frames - frames % 2; ++i)
            ASSERT_EQ(io.out[0][i], io.in[0][i]) << frames << ": " << i;
        for (int32_t i = 0; i < frames; ++i)
            ASSERT_EQ(io.out[1][i], 0.0) << frames << ": " << i;
    }
}

TEST(WrapperBlock, LatencyChangeIsRaisedAndLoweredByTheQuery)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CAudioParam* flag = w.param("plugin.modMain.host-latency-change");
    w.takeLatencyChange(); // the start-up state is reported once
    ParamWatch watch(w.collector(), flag);
    g_probe.extraLatency = 7;
    HostBuffers io(2, 64, false);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
    EXPECT_EQ(w.audioEnv()->latency, 7);
    EXPECT_EQ(mainValue(flag), 1.0);
    EXPECT_EQ(watch.count, 1);
    EXPECT_TRUE(w.latencyChanged());
    w.takeLatencyChange();
    EXPECT_EQ(mainValue(flag), 0.0);
    EXPECT_FALSE(w.latencyChanged());
    w.takeLatencyChange();
    EXPECT_EQ(watch.count, 2);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 64); // no change: nothing raised
    EXPECT_EQ(watch.count, 2);
    EXPECT_EQ(mainValue(flag), 0.0);
    EXPECT_EQ(audioValue(flag), 0.0);
}

TEST(WrapperBlock, QueuedChangesApplyAtTheNextChunkStart)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CAudioParam* p = w.param("plugin.modMain.some-value");
    HostBuffers io(2, 1024, false);
    // Set during the first chunk, with an event cutting the block: the audio copy has it from the second
    // chunk on.
    g_probe.queueOnFirst = p;
    w.addEvent(512, CAudioWrapperEvent::kParam, 0, 1.0);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 1024);
    EXPECT_EQ(audioValue(p), 0.75);
    EXPECT_EQ(w.collector()->queuedCount(), 0);
    // Without an event the block has one chunk start: the change waits for the next block.
    g_probe.calls = 0;
    g_probe.queueValue = 0.25;
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 1024);
    EXPECT_EQ(audioValue(p), 0.75);
    EXPECT_EQ(w.collector()->queuedCount(), 1);
    g_probe.queueOnFirst = nullptr;
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 1024);
    EXPECT_EQ(audioValue(p), 0.25);
}

TEST(WrapperBlock, UpdateRateChangesOnlyAtABlockStart)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CAudioEnv* env = w.audioEnv();
    g_probe.rateOnFirst = 90.0;
    w.addEvent(512, CAudioWrapperEvent::kParam, 0, 1.0);
    HostBuffers io(2, 1024, false);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 1024);
    EXPECT_EQ(env->updateRate, 30.0); // the second chunk's beginChunk leaves it
    EXPECT_EQ(env->requestedUpdateRate, 90.0);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
    EXPECT_EQ(env->updateRate, 90.0);
    EXPECT_DOUBLE_EQ(env->chunkEndTime, env->time);
}

TEST(WrapperBlock, KeptEventsStayBoundedAndKeepTheLastPerParameter)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    const int32_t capacity = w.eventCapacity();
    // Calls that processed nothing keep their events: far more than the reserve.
    for (int32_t k = 0; k < capacity * 3; ++k)
        ASSERT_TRUE(w.addEvent(0, CAudioWrapperEvent::kParam, k % 4, double(k) / (capacity * 3)));
    EXPECT_LE(w.pendingEventCount(), capacity);
    EXPECT_EQ(w.eventCapacity(), capacity);
    HostBuffers io(2, 64, false);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
    CAudioExtParamList* list = w.extParams();
    ASSERT_EQ(list->count(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        int32_t last = capacity * 3 - 1;
        while (last % 4 != i)
            --last;
        EXPECT_DOUBLE_EQ(list->at(i)->getNormalizedValue(), double(last) / (capacity * 3)) << i;
    }
    // The delay of group 0, element 0 (index 1) reached the audio copy at its chunk start.
    int32_t last = capacity * 3 - 1;
    while (last % 4 != 1)
        --last;
    EXPECT_DOUBLE_EQ(audioValue(w.param("plugin.modMain.delay")), double(last) / (capacity * 3));
}

TEST(WrapperBlock, HostFactsAreStoredOnlyWhenTheyChange)
{
    WrapperData data;
    data.set("use-host-bpm", "1");
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CAudioParam* track = w.param("plugin.modMain.host-track-name");
    ParamWatch trackWatch(w.collector(), track);
    w.setTrackName(CString("Drums"));
    w.setTrackName(CString("Drums"));
    EXPECT_EQ(trackWatch.count, 1);
    EXPECT_EQ(textAt(track, 0), "Drums");
    w.setTrackName(CString("Drum"));
    EXPECT_EQ(textAt(track, 0), "Drum");
    EXPECT_EQ(trackWatch.count, 2);
    CAudioParam* bpm = w.param("plugin.modMain.host-bpm");
    ParamWatch bpmWatch(w.collector(), bpm);
    w.setHostTempo(120.0);
    w.setHostTempo(120.0);
    EXPECT_EQ(bpmWatch.count, 1);
    EXPECT_EQ(mainValue(bpm), 120.0);
    CTestMessageConnector* messages = w.messages();
    const int32_t rates = messages->count(CTestMessageConnector::kSampleRate);
    w.setSampleRate(48000.0); // unchanged: nothing sent
    w.setSampleRate(96000.0);
    EXPECT_EQ(messages->count(CTestMessageConnector::kSampleRate), rates + 1);
    EXPECT_EQ(messages->lastRate.load(), 96000.0);
    EXPECT_EQ(w.getSampleRate(), 96000.0);
}

TEST(WrapperBlock, HostileBlocksAndRatesPass)
{
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    const int32_t frames = 1000000;
    HostBuffers io(2, frames, false);
    w.addEvent(frames + 5, CAudioWrapperEvent::kParam, 0, 0.5);
    w.addEvent(INT32_MIN, CAudioWrapperEvent::kParam, 99, 0.5);
    w.addEvent(3, 7, 0, 0.5); // an unknown type is skipped
    w.processBlock(io.inPtr.data(), io.outPtr.data(), frames);
    EXPECT_NEAR(io.output(1, frames - 1), 0.5 + 0.001 * (frames - 1), 1e-2);
    for (double rate : {44100.0, 192000.0, 0.0, -1.0, std::nan(""), 8000.0})
    {
        w.stopProcessing();
        w.setSampleRate(rate);
        w.startProcessing();
        w.processBlock(io.inPtr.data(), io.outPtr.data(), 333);
        EXPECT_TRUE(std::isfinite(w.audioEnv()->time));
        EXPECT_GT(w.getSampleRate(), 0.0);
    }
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 0);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), -4);
    // More channels than a port carries, and absurd counts: clamped, never read beyond the host arrays.
    HostBuffers wide(40, 256, false);
    for (int32_t n : {24, 40, 1000, -3})
    {
        w.setChannelCounts(n, 2, n);
        w.applyPendingLayout();
        w.processBlock(wide.inPtr.data(), wide.outPtr.data(), 256);
    }
}

} // namespace
