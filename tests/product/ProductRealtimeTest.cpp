// The product's process call under the real-time counter: after the first call, thousands of calls in 32
// and 64 bits, of changing lengths, with automation on every exported parameter (the bypass and the switches
// included, so that the graph re-sequences all the time), make no system allocation, free, mutex lock, write
// or pool call: activation sized the pools for the cross-fades that start throughout the counted calls.
// And sample-rate changes under the interface's order, with the phase rotation on: every block after the
// change sounds as an instance that only ever ran at the new rate, and no audio-thread call takes memory or
// waits, also with the whole change made off the main thread; a state that switches the phase rotation on,
// loaded beside the blocks, is designed on the audio thread without memory; one that lengthens the delays
// after a set-up off the main thread takes no memory either and settles on a render of its settings, and so
// does a channel group that forced mono kept out of the graph across the rate change; a set-up of an active
// component, in every host's order, is applied and plays the new rate.
#include "AutomatedProcessCalls.h"
#include "HostObjects.h"
#include "ProductHost.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::ParameterChanges;

constexpr int32 kMaxFrames = 1024;

std::vector<ParamID> exportedIds(IEditController* controller)
{
    std::vector<ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk &&
            !(info.flags & ParameterInfo::kIsProgramChange))
            ids.push_back(info.id);
    }
    return ids;
}

// Runs one call, then counts the plug-in's side of `calls` process calls in one sample size.
RealtimeCounts countProcessCalls(ProductHost& host, bool is64, int calls)
{
    IAudioProcessor* processor = host.plugin->processor();
    ProcessSetup setup{kRealtime, is64 ? kSample64 : kSample32, kMaxFrames, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(host.plugin->setActive(true), kResultOk);
    EXPECT_EQ(processor->setProcessing(true), kResultOk);

    // Host-side objects are made up front: only the plug-in's side is counted.
    const std::vector<ParamID> ids = exportedIds(host.controller());
    EXPECT_EQ(ids.size(), 15u);
    zek::test::vst3::AutomatedProcessCalls automated(
        {.ids = ids, .pointsPerParam = 8, .seed = is64 ? 11u : 7u, .maxFrames = kMaxFrames, .is64 = is64});
    const CountedCalls run =
        countAfterWarmUp(1, calls, [&](int k) { return automated.process(*processor, k) == kResultOk; });
    EXPECT_TRUE(run.allCallsOk);
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(host.plugin->setActive(false), kResultOk);
    return run.counts;
}

TEST(ProductRealtime, ProcessCallsStayOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    ProductHost host;
    ASSERT_TRUE(host.ready());
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    for (const bool is64 : {false, true})
    {
        const RealtimeCounts counts = countProcessCalls(host, is64, 6000);
        EXPECT_EQ(counts.allocs, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.frees, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.mutexLocks, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.writes, 0u) << (is64 ? "64" : "32");
        EXPECT_EQ(counts.poolCalls, 0u) << (is64 ? "64" : "32");
    }
}

// The rates a host offers, every one changed to every other below.
constexpr std::array<double, 6> kRates = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
constexpr int32 kBlock = 512;
constexpr int kRenderFrames = 40 * kBlock; // past the longest latency (192 kHz) by several blocks

// A walk through the rates that makes every ordered pair once (an Eulerian circuit of the complete directed
// graph): 31 rates, 30 changes.
std::vector<int> everyRateChange()
{
    const int n = int(kRates.size());
    std::vector<std::vector<int>> left(kRates.size());
    for (int a = 0; a < n; ++a)
        for (int b = n - 1; b >= 0; --b)
            if (b != a)
                left[size_t(a)].push_back(b);
    std::vector<int> stack{0};
    std::vector<int> walk;
    while (!stack.empty())
    {
        std::vector<int>& out = left[size_t(stack.back())];
        if (out.empty())
        {
            walk.push_back(stack.back());
            stack.pop_back();
            continue;
        }
        stack.push_back(out.back());
        out.pop_back();
    }
    std::reverse(walk.begin(), walk.end());
    return walk;
}

// One instance played as a host plays it, in 64 bits: its buffers and process data made up front, each
// call's output kept. Only the plug-in's side of setProcessing and process is counted (on a thread marked as
// the audio thread); set-up and activation are the main thread's.
class RatePlayer
{
public:
    explicit RatePlayer(const Stereo& input) : input(input)
    {
        for (auto* channels : {&in, &sidechain, &out})
            for (auto& c : *channels)
                c.assign(size_t(kBlock), 0.0);
        for (int c = 0; c < 2; ++c)
        {
            inPtrs[c] = in[c].data();
            scPtrs[c] = sidechain[c].data();
            outPtrs[c] = out[c].data();
        }
        buses[0].numChannels = 2;
        buses[0].channelBuffers64 = inPtrs;
        buses[1].numChannels = 2;
        buses[1].channelBuffers64 = scPtrs;
        buses[1].silenceFlags = 3;
        output.numChannels = 2;
        output.channelBuffers64 = outPtrs;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample64;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = buses;
        data.outputs = &output;
    }

    // The phase rotation on, turning the channels by 45 and 90 degrees, sent in the first block.
    void setPhaseRotation(ProductHost& host)
    {
        changes = owned(new ParameterChanges());
        const std::pair<const char*, double> values[] = {{"PhEnab", 1.0}, {"PhaseL", 0.75}, {"PhaseR", 1.0}};
        for (const auto& [title, value] : values)
        {
            EXPECT_EQ(host.controller()->setParamNormalized(host.id(title), value), kResultOk) << title;
            changes->add(host.id(title), 0, value);
        }
    }

    // Under the interface's order: set-up at rate, activation, processing on, the input in blocks,
    // processing off, deactivation. The output of the blocks; the counts of the audio-thread calls are added
    // to counts. With setupCounts, the whole sequence is a host's audio thread's (called off the main
    // thread): the set-up and the bus arrangements are counted there, the activations with the blocks.
    Stereo play(ProductHost& host, double rate, RealtimeCounts& counts, RealtimeCounts* setupCounts = nullptr)
    {
        IAudioProcessor* processor = host.plugin->processor();
        if (setupCounts)
        {
            SpeakerArrangement ins[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
            SpeakerArrangement outs[] = {SpeakerArr::kStereo};
            audioThread(
                [&]
                {
                    EXPECT_EQ(host.plugin->setupProcessing(rate, kBlock, kSample64), kResultOk) << rate;
                    EXPECT_EQ(processor->setBusArrangements(ins, 2, outs, 1), kResultTrue) << rate;
                },
                *setupCounts);
            audioThread([&] { EXPECT_EQ(host.plugin->setActive(true), kResultOk) << rate; }, counts);
        }
        else
        {
            EXPECT_EQ(host.plugin->setupProcessing(rate, kBlock, kSample64), kResultOk) << rate;
            EXPECT_EQ(host.plugin->setActive(true), kResultOk) << rate;
        }
        audioThread([&] { EXPECT_EQ(processor->setProcessing(true), kResultOk) << rate; }, counts);
        Stereo result = playBlocks(host, counts);
        audioThread([&] { EXPECT_EQ(processor->setProcessing(false), kResultOk) << rate; }, counts);
        if (setupCounts)
            audioThread([&] { EXPECT_EQ(host.plugin->setActive(false), kResultOk) << rate; }, counts);
        else
            EXPECT_EQ(host.plugin->setActive(false), kResultOk) << rate;
        return result;
    }

    // The input in blocks, on a thread marked as the audio thread, the instance set up and processing: the
    // blocks' output. The first block carries the changes made for it.
    Stereo playBlocks(ProductHost& host, RealtimeCounts& counts)
    {
        IAudioProcessor* processor = host.plugin->processor();
        Stereo result(2, std::vector<double>(size_t(kRenderFrames), 0.0));
        for (int at = 0; at < kRenderFrames; at += kBlock)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    in[c][size_t(i)] = input[size_t(c)][size_t(at) + size_t(i)];
            data.numSamples = kBlock;
            data.inputParameterChanges = changes.get();
            audioThread([&] { EXPECT_EQ(processor->process(data), kResultOk); }, counts);
            changes = nullptr;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    result[size_t(c)][size_t(at) + size_t(i)] = out[c][size_t(i)];
            if (afterBlock)
                afterBlock(at);
        }
        return result;
    }

    // Host changes the next block carries.
    void changeNextBlock(ProductHost& host, const std::vector<std::pair<const char*, double>>& values)
    {
        changes = owned(new ParameterChanges());
        for (const auto& [title, value] : values)
            changes->add(host.id(title), 0, value);
    }

    // Whether the last block's output came flagged silent (the instance could not run its graph then).
    bool outputSilenced() const { return output.silenceFlags != 0; }

    // One block of silence with these parameter changes (null: none), output dropped.
    void silentBlock(ProductHost& host, IParameterChanges* blockChanges, RealtimeCounts& counts)
    {
        for (auto& channel : in)
            std::fill(channel.begin(), channel.end(), 0.0);
        data.numSamples = kBlock;
        data.inputParameterChanges = blockChanges;
        audioThread([&] { EXPECT_EQ(host.plugin->processor()->process(data), kResultOk); }, counts);
        data.inputParameterChanges = nullptr;
    }

    // Called after each block of each play with the block's first frame (the last block's before processing
    // is switched off).
    std::function<void(int at)> afterBlock;

    template<class Call>
    static void audioThread(Call&& call, RealtimeCounts& counts)
    {
        AudioThreadScope scope;
        resetRealtimeCounts();
        call();
        counts += realtimeCounts();
    }

private:
    const Stereo& input;
    std::vector<double> in[2], sidechain[2], out[2];
    double* inPtrs[2] = {};
    double* scPtrs[2] = {};
    double* outPtrs[2] = {};
    AudioBusBuffers buses[2];
    AudioBusBuffers output;
    ProcessData data;
    IPtr<ParameterChanges> changes;
};

// Two renders of the same settings at the same rate agree to this: the convolvers' rounding depends on where
// the instance's earlier blocks and idle passes fell (3.6e-12 seen), far below what a pass-through (up to
// 0.5) or a filter designed for another rate would leave.
constexpr double kSameRender = 1e-9;

// A fresh instance with the phase rotation on, played `renders` times at rate: its last render and the
// latency it reported then.
struct FreshRender
{
    Stereo output;
    uint32 latency = 0;
};
FreshRender freshRotatedRender(const Stereo& input, double rate, int renders, RealtimeCounts& counts)
{
    FreshRender result;
    ProductHost fresh;
    EXPECT_TRUE(fresh.ready());
    if (!fresh.ready())
        return result;
    EXPECT_TRUE(fresh.plugin->activateAllBuses(true));
    RatePlayer player(input);
    player.setPhaseRotation(fresh);
    for (int k = 0; k < renders; ++k)
        result.output = player.play(fresh, rate, counts);
    result.latency = fresh.plugin->processor()->getLatencySamples();
    return result;
}

// The largest difference between two renders, over both channels.
double largestDifference(const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            worst = std::max(worst, std::abs(a[c][i] - b[c][i]));
    return worst;
}

// Every change between the six rates both ways, under the interface's order, with the phase rotation on, for
// one instance and for three played side by side, in one walk through all of them and from instances that
// ran at the rate before only: each render after a change equals (to the rounding) that
// of an instance that only ever ran at the new rate (its second render, as the changed instance's is not
// its first either), and is no pass-through of its input; setProcessing and process take no memory, free
// none, lock no mutex, write nothing and wait for no lock.
TEST(ProductRealtime, RateChangesKeepThePhaseRotation)
{
    ASSERT_TRUE(realtimeCounterActive());
    const Stereo input = noise(2, kRenderFrames, 29);
    RealtimeCounts counts;

    // The reference of each rate: a fresh instance played twice at that rate.
    std::vector<Stereo> reference;
    for (const double rate : kRates)
    {
        FreshRender fresh = freshRotatedRender(input, rate, 2, counts);
        reference.push_back(std::move(fresh.output));
        // The rotation is heard: the left channel is not its input delayed by the reported latency.
        EXPECT_GT(shiftedDifference(input[0], reference.back()[0], int(fresh.latency)), 0.1) << rate;
    }

    // `instances` instances side by side, with the phase rotation on, each played at `rate`; every render
    // from the second set-up on is compared with the reference at its rate.
    struct Instances
    {
        std::vector<std::unique_ptr<ProductHost>> hosts;
        std::vector<std::unique_ptr<RatePlayer>> players;
    };
    auto makeInstances = [&](int instances)
    {
        Instances made;
        for (int k = 0; k < instances; ++k)
        {
            made.hosts.push_back(std::make_unique<ProductHost>());
            EXPECT_TRUE(made.hosts.back()->ready());
            EXPECT_TRUE(made.hosts.back()->plugin->activateAllBuses(true));
            made.players.push_back(std::make_unique<RatePlayer>(input));
            made.players.back()->setPhaseRotation(*made.hosts.back());
        }
        return made;
    };
    auto playAt = [&](Instances& made, int from, int to)
    {
        for (size_t k = 0; k < made.hosts.size(); ++k)
        {
            const Stereo played = made.players[k]->play(*made.hosts[k], kRates[size_t(to)], counts);
            if (from >= 0)
            {
                EXPECT_LE(largestDifference(played, reference[size_t(to)]), kSameRender)
                    << kRates[size_t(from)] << " -> " << kRates[size_t(to)] << ", instance " << k;
            }
        }
    };

    // One walk through every change, the pools holding what all the rates before left in them.
    const std::vector<int> walk = everyRateChange();
    ASSERT_EQ(walk.size(), 31u);
    for (const int instances : {1, 3})
    {
        SCOPED_TRACE(std::to_string(instances) + " instance(s)");
        Instances made = makeInstances(instances);
        for (size_t step = 0; step < walk.size(); ++step)
            playAt(made, step == 0 ? -1 : walk[step - 1], walk[step]);
    }
    // Every change again from instances that ran at the rate before only, as a session that starts at one
    // rate and moves to another: their buffer pools hold only that rate's blocks (96 to 192 kHz found a
    // smaller block of the 96 kHz filter before the larger ones the new design fits in).
    for (const int instances : {1, 3})
        for (int from = 0; from < int(kRates.size()); ++from)
            for (int to = 0; to < int(kRates.size()); ++to)
            {
                if (from == to)
                    continue;
                SCOPED_TRACE(std::to_string(instances) + " fresh instance(s)");
                Instances made = makeInstances(instances);
                playAt(made, -1, from);
                playAt(made, from, to);
            }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
}

// The whole rate change made on a host's audio thread (off the main thread, where the pools are not sized),
// upwards from an instance that ran at a lower rate only: the new rate's latency compensation and delay
// lines are longer than anything the pool holds, and take their blocks in the set-up, not as they fill in
// the blocks; the set-up and the bus arrangements wait for nothing and touch no file; every render equals
// the reference at its rate.
TEST(ProductRealtime, RateChangesOffTheMainThreadTakeNoMemoryInTheBlocks)
{
    ASSERT_TRUE(realtimeCounterActive());
    const Stereo input = noise(2, kRenderFrames, 37);
    RealtimeCounts unchecked;
    const std::pair<double, double> changes[] = {{44100.0, 192000.0},
                                                 {48000.0, 176400.0},
                                                 {96000.0, 192000.0},
                                                 {88200.0, 176400.0},
                                                 {192000.0, 48000.0}};
    for (const auto& change : changes)
    {
        const double from = change.first;
        const double to = change.second;
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
        const Stereo expected = freshRotatedRender(input, to, 2, unchecked).output;

        ProductHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.plugin->activateAllBuses(true));
        RatePlayer player(input);
        player.setPhaseRotation(host);
        (void)player.play(host, from, unchecked);
        RealtimeCounts counts;
        RealtimeCounts setup;
        Stereo played;
        std::thread([&] { played = player.play(host, to, counts, &setup); }).join();
        EXPECT_LE(largestDifference(played, expected), kSameRender);
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.mutexLocks, 0u);
        EXPECT_EQ(counts.writes, 0u);
        EXPECT_EQ(counts.poolRefills, 0u);
        EXPECT_EQ(counts.lockWaits, 0u);
        EXPECT_EQ(counts.fileCalls, 0u);
        EXPECT_EQ(setup.mutexLocks, 0u);
        EXPECT_EQ(setup.lockWaits, 0u);
        EXPECT_EQ(setup.fileCalls, 0u);
    }
}

// A state loaded on the main thread after the last block of a set-up made on the host's audio thread (which
// sizes no pool), at each rate after another, that switches the phase rotation on: processing off applies
// it in its pass, where the Hilbert stage is designed, and takes no memory from the system and no pool
// refill (the main thread may have emptied the pool's free lists of the section's class).
TEST(ProductRealtime, AStateThatSwitchesThePhaseRotationOnTakesNoMemoryOnTheAudioThread)
{
    ASSERT_TRUE(realtimeCounterActive());
    const Stereo input = noise(2, kRenderFrames, 41);
    ProductHost host;
    ASSERT_TRUE(host.ready());
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    RatePlayer player(input);
    player.setPhaseRotation(host);
    RealtimeCounts unchecked;
    (void)player.play(host, 44100.0, unchecked);

    auto stateOf = [](double phaseOn, double phaseLeft)
    {
        ProductHost other;
        EXPECT_TRUE(other.ready());
        const std::pair<const char*, double> values[] = {{"PhEnab", phaseOn}, {"PhaseL", phaseLeft}};
        for (const auto& [title, value] : values)
            EXPECT_EQ(other.controller()->setParamNormalized(other.id(title), value), kResultOk) << title;
        std::vector<uint8> state;
        EXPECT_EQ(other.plugin->getState(state), kResultOk);
        return state;
    };
    const std::vector<uint8> phaseOff = stateOf(0.0, 0.1);
    const std::vector<uint8> phaseOn = stateOf(1.0, 0.9);

    RealtimeCounts counts;
    for (const int to : everyRateChange())
    {
        SCOPED_TRACE(kRates[size_t(to)]);
        ASSERT_EQ(host.plugin->setState(phaseOff), kResultOk);
        std::promise<void> paused;
        std::promise<void> loaded;
        player.afterBlock = [&](int at)
        {
            if (at + kBlock != kRenderFrames)
                return;
            paused.set_value();
            loaded.get_future().wait();
        };
        RealtimeCounts setup;
        std::thread audio([&] { (void)player.play(host, kRates[size_t(to)], counts, &setup); });
        paused.get_future().wait();
        EXPECT_EQ(host.plugin->setState(phaseOn), kResultOk);
        loaded.set_value();
        audio.join();
        player.afterBlock = nullptr;
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
}

// A state loaded on the main thread between two blocks of a set-up made on the host's audio thread (no pool
// sizing), at the highest rate after the lowest, that lengthens a delay line: the blocks after it take no
// memory from the system and no pool refill, and once the fades have passed they sound as an instance that
// played with those settings from its start: both delays to the longest their range allows with the phase
// rotation switched on; the delay stage switched out, whose latency the padding to the rate's fixed latency
// then makes up; and the phase rotation and the delay stage switched on together after both were out.
TEST(ProductRealtime, AStateThatLengthensTheDelaysTakesNoMemoryOnTheAudioThread)
{
    ASSERT_TRUE(realtimeCounterActive());
    using Values = std::vector<std::pair<const char*, double>>;
    struct Case
    {
        const char* name;
        Values before;
        Values after;
        std::vector<double> between; // rates played off the main thread before the highest
    };
    const Values rotationAndDelay = {{"PhEnab", 1.0}, {"PhaseL", 0.75}, {"PhaseR", 1.0}, {"DlyEnab", 1.0}};
    const Values longest = {{"PhEnab", 1.0},  {"PhaseL", 0.75}, {"PhaseR", 1.0},
                            {"DlyEnab", 1.0}, {"DelayL", 1.0},  {"DelayR", 1.0}};
    const Case cases[] = {
        {"the longest delays, the rotation on", {}, longest, {}},
        // Set up off the main thread at two other rates first: the lines' blocks come and go between them.
        {"the delay stage out", rotationAndDelay, {{"PhEnab", 1.0}, {"DlyEnab", 0.0}}, {88200.0, 176400.0}},
        // The rotation's Hilbert filter, out of the graph until the state, was designed at the lowest rate:
        // the set-up designs it for the highest, and the compensation lines its latency lengthens find their
        // blocks in the pool.
        {"the rotation and the delay stage switched on",
         {{"PhEnab", 0.0}, {"DlyEnab", 0.0}},
         longest,
         {88200.0, 176400.0}},
    };
    const Stereo input = noise(2, kRenderFrames, 43);
    const double rate = kRates.back();
    const auto stateOf = [](const Values& values, std::vector<uint8>& state)
    {
        ProductHost other;
        ASSERT_TRUE(other.ready());
        for (const auto& [title, value] : values)
            EXPECT_EQ(other.controller()->setParamNormalized(other.id(title), value), kResultOk) << title;
        ASSERT_EQ(other.plugin->getState(state), kResultOk);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8> before;
        std::vector<uint8> after;
        stateOf(c.before, before);
        stateOf(c.after, after);
        RealtimeCounts unchecked;
        ProductHost fresh;
        ASSERT_TRUE(fresh.ready());
        ASSERT_TRUE(fresh.plugin->activateAllBuses(true));
        ASSERT_EQ(fresh.plugin->setState(after), kResultOk);
        RatePlayer reference(input);
        (void)reference.play(fresh, rate, unchecked);
        Stereo expected = reference.play(fresh, rate, unchecked);

        ProductHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.plugin->activateAllBuses(true));
        ASSERT_EQ(host.plugin->setState(before), kResultOk);
        RatePlayer player(input);
        (void)player.play(host, kRates.front(), unchecked);
        for (const double between : c.between)
        {
            std::thread side([&] { (void)player.play(host, between, unchecked, &unchecked); });
            side.join();
        }
        std::promise<void> paused;
        std::promise<void> loaded;
        player.afterBlock = [&](int at)
        {
            if (at != 0)
                return;
            paused.set_value();
            loaded.get_future().wait();
        };
        RealtimeCounts counts;
        RealtimeCounts setup;
        Stereo played;
        std::thread audio([&] { played = player.play(host, rate, counts, &setup); });
        paused.get_future().wait();
        // The activation and the first block counted so far are the set-up's business.
        EXPECT_EQ(host.plugin->setState(after), kResultOk);
        loaded.set_value();
        audio.join();
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.poolRefills, 0u);
        EXPECT_EQ(counts.lockWaits, 0u);
        EXPECT_GT(largestDifference(played, input), 0.1) << "no pass-through";
        // Past the delays' and the path switch's fades, the Hilbert filter's length (a filter switched in
        // starts from an empty history: 9,605 taps at 192 kHz) and the longest path a block of the switch and
        // its fade take (the rate's fixed latency and the delay beyond its budget).
        constexpr size_t kSettled = 36 * kBlock;
        for (Stereo* render : {&played, &expected})
            for (auto& channel : *render)
                channel.erase(channel.begin(), channel.begin() + kSettled);
        EXPECT_LE(largestDifference(played, expected), kSameRender);
    }
}

// Forced mono takes the second channel group out of the graph: its stage (polarity, Hilbert filter, delay
// line) is kept aside, not run, as it was at the rate before. Set up at a higher rate while it is out, by the
// main thread or the host's audio thread, the stage comes back when a block switches forced mono off: the
// set-up made its filter and its line for the new rate, so the blocks take no memory, and once the fades
// and the filter's history have passed the instance sounds as one that only ever ran at the new rate.
TEST(ProductRealtime, AChannelGroupKeptAsideAcrossARateChangeComesBackWithoutMemory)
{
    ASSERT_TRUE(realtimeCounterActive());
    const Stereo input = noise(2, kRenderFrames, 47);
    const double rate = kRates.back();
    using Values = std::vector<std::pair<const char*, double>>;
    const Values delays = {{"DlyEnab", 1.0}, {"DelayL", 1.0}, {"DelayR", 0.8}};
    // A block's changes after the first block of a play.
    const auto changeAfterFirst = [](RatePlayer& player, ProductHost& host, const Values& values)
    {
        player.afterBlock = [&player, &host, values](int at)
        {
            if (at == 0)
                player.changeNextBlock(host, values);
        };
    };
    RealtimeCounts unchecked;
    Stereo expected;
    {
        ProductHost fresh;
        ASSERT_TRUE(fresh.ready());
        ASSERT_TRUE(fresh.plugin->activateAllBuses(true));
        RatePlayer reference(input);
        reference.setPhaseRotation(fresh);
        changeAfterFirst(reference, fresh, delays);
        (void)reference.play(fresh, rate, unchecked);
        reference.afterBlock = nullptr;
        expected = reference.play(fresh, rate, unchecked);
    }
    for (const bool onAudioThread : {false, true})
    {
        SCOPED_TRACE(onAudioThread ? "set up on the audio thread" : "set up on the main thread");
        ProductHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.plugin->activateAllBuses(true));
        RatePlayer player(input);
        player.setPhaseRotation(host);
        changeAfterFirst(player, host, delays);
        (void)player.play(host, kRates.front(), unchecked);
        changeAfterFirst(player, host, {{"FMono", 1.0}});
        (void)player.play(host, kRates.front(), unchecked);
        changeAfterFirst(player, host, {{"FMono", 0.0}});
        RealtimeCounts counts;
        Stereo played;
        if (onAudioThread)
            std::thread([&] { played = player.play(host, rate, counts, &unchecked); }).join();
        else
            played = player.play(host, rate, counts);
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.poolRefills, 0u);
        EXPECT_EQ(counts.lockWaits, 0u);
        constexpr size_t kSettled = 36 * kBlock;
        Stereo settled = expected;
        for (Stereo* render : {&played, &settled})
            for (auto& channel : *render)
                channel.erase(channel.begin(), channel.begin() + kSettled);
        EXPECT_LE(largestDifference(played, settled), kSameRender);
    }
}

// The orders in which hosts make a rate change.
enum class HostOrder
{
    Interface, // inactive: set-up, activation, processing on; processing off and deactivation after
    Qtractor,  // activation first, then the set-up of the active component, processing on, activation again
    JuceNoRelease, // prepared again at the new rate without a release: the set-up of a processing component
    AudioThreadBetweenBlocks, // the set-up on the thread that runs the blocks, between two of them
    OtherThreadBetweenBlocks, // the set-up on the main thread while another thread runs blocks
    WhileABlockRuns,          // the set-up on the main thread while a block runs on another
};

struct OrderRow
{
    const char* name;
    HostOrder order;
};

// Host parameter changes that make one call from inside the block that reads them.
class ChangesCallingOut : public ParameterChanges
{
public:
    explicit ChangesCallingOut(std::function<void()> call) : call(std::move(call)) {}
    int32 PLUGIN_API getParameterCount() override
    {
        if (call)
            std::exchange(call, nullptr)();
        return ParameterChanges::getParameterCount();
    }

private:
    std::function<void()> call;
};

// Every host order of a rate change, 44.1 -> 96 -> 48 kHz with the phase rotation on: the set-up is applied
// whatever the order (kResultOk), every render after it equals that of an instance that only ever ran at the
// new rate (the first block after the set-up included), the latency reported is the new rate's, and the
// blocks and the processing calls take no memory, free none, lock no mutex and wait for nothing.
TEST(ProductRealtime, EveryHostOrderOfARateChangePlaysTheNewRate)
{
    ASSERT_TRUE(realtimeCounterActive());
    const Stereo input = noise(2, kRenderFrames, 31);
    constexpr std::array<double, 3> kChanges = {44100.0, 96000.0, 48000.0};
    RealtimeCounts unchecked;
    std::vector<Stereo> reference;
    std::vector<uint32> latency;
    for (const double rate : kChanges)
    {
        // The first rate's render is an instance's first (its settings fade in from the defaults), the
        // others' are not.
        FreshRender fresh = freshRotatedRender(input, rate, reference.empty() ? 1 : 2, unchecked);
        reference.push_back(std::move(fresh.output));
        latency.push_back(fresh.latency);
    }

    const OrderRow rows[] = {{"interface", HostOrder::Interface},
                             {"Qtractor", HostOrder::Qtractor},
                             {"JUCE, no release", HostOrder::JuceNoRelease},
                             {"audio thread, between blocks", HostOrder::AudioThreadBetweenBlocks},
                             {"other thread, between blocks", HostOrder::OtherThreadBetweenBlocks},
                             {"while a block runs", HostOrder::WhileABlockRuns}};
    for (const OrderRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        ProductHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(host.plugin->activateAllBuses(true));
        IAudioProcessor* processor = host.plugin->processor();
        RatePlayer player(input);
        player.setPhaseRotation(host);
        RealtimeCounts counts;
        auto setUp = [&](double rate)
        { EXPECT_EQ(host.plugin->setupProcessing(rate, kBlock, kSample64), kResultOk); };
        auto onAudio = [&](auto&& call) { RatePlayer::audioThread(call, counts); };
        for (size_t k = 0; k < kChanges.size(); ++k)
        {
            const double rate = kChanges[k];
            SCOPED_TRACE(rate);
            const bool first = k == 0;
            Stereo played;
            switch (first && row.order != HostOrder::Qtractor ? HostOrder::Interface : row.order)
            {
                case HostOrder::Interface:
                    played = player.play(host, rate, counts);
                    break;
                case HostOrder::Qtractor:
                    if (first)
                        ASSERT_EQ(host.plugin->setActive(true), kResultOk);
                    else
                        onAudio([&] { EXPECT_EQ(processor->setProcessing(false), kResultOk); });
                    setUp(rate);
                    onAudio([&] { EXPECT_EQ(processor->setProcessing(true), kResultOk); });
                    ASSERT_EQ(host.plugin->setActive(true), kResultOk);
                    played = player.playBlocks(host, counts);
                    break;
                case HostOrder::JuceNoRelease:
                    setUp(rate);
                    ASSERT_EQ(host.plugin->setActive(true), kResultOk);
                    onAudio([&] { EXPECT_EQ(processor->setProcessing(true), kResultOk); });
                    played = player.playBlocks(host, counts);
                    break;
                case HostOrder::AudioThreadBetweenBlocks:
                    std::thread(
                        [&]
                        {
                            player.silentBlock(host, nullptr, counts);
                            setUp(rate);
                            played = player.playBlocks(host, counts);
                        })
                        .join();
                    break;
                case HostOrder::OtherThreadBetweenBlocks:
                {
                    std::promise<void> parked;
                    std::promise<void> resume;
                    std::thread audio(
                        [&]
                        {
                            for (int b = 0; b < 4; ++b)
                                player.silentBlock(host, nullptr, counts);
                            parked.set_value();
                            resume.get_future().wait();
                            played = player.playBlocks(host, counts);
                        });
                    parked.get_future().wait();
                    setUp(rate);
                    resume.set_value();
                    audio.join();
                    break;
                }
                case HostOrder::WhileABlockRuns:
                {
                    // The main thread sets up while the audio thread is inside a block (the block waits for
                    // it, as a busy block would take that long): the set-up neither waits for the block nor
                    // runs the graph beside it; the instance's finisher makes it once the block has ended,
                    // and a block that meets the finisher's work outputs silence, flagged so. From the first
                    // block it leaves alone, the render is the new rate's.
                    std::promise<void> inBlock;
                    std::promise<void> setUpMade;
                    std::thread audio(
                        [&]
                        {
                            auto calling = owned(new ChangesCallingOut(
                                [&]
                                {
                                    inBlock.set_value();
                                    setUpMade.get_future().wait();
                                }));
                            player.silentBlock(host, calling.get(), counts);
                            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                            do
                            {
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                player.silentBlock(host, nullptr, counts);
                            } while (
                                (player.outputSilenced() || processor->getLatencySamples() != latency[k]) &&
                                std::chrono::steady_clock::now() < end);
                            played = player.playBlocks(host, counts);
                        });
                    inBlock.get_future().wait();
                    setUp(rate);
                    setUpMade.set_value();
                    audio.join();
                    break;
                }
            }
            EXPECT_LE(largestDifference(played, reference[k]), kSameRender);
            EXPECT_EQ(processor->getLatencySamples(), latency[k]);
        }
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.mutexLocks, 0u);
        EXPECT_EQ(counts.writes, 0u);
        EXPECT_EQ(counts.poolRefills, 0u);
        EXPECT_EQ(counts.lockWaits, 0u);
        EXPECT_EQ(counts.fileCalls, 0u);
    }
}

} // namespace
} // namespace zek::test
