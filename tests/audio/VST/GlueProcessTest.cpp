// The processing calls and the bus arrangements.
#include "CAudioEnv.h"
#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"
#include "CMemPool.h"
#include "GlueTestSupport.h"

#include <cmath>
#include <limits>
#include <thread>

namespace zek::test
{
namespace
{

// One host block over stereo main buses and an optional stereo sidechain, in 32 or 64 bits.
template<class Sample>
struct Block
{
    explicit Block(int32 frames, bool sidechain = false) : frames(frames)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(size_t(frames > 0 ? frames : 1), Sample(0));
            out[c].assign(size_t(frames > 0 ? frames : 1), Sample(std::nan("")));
            side[c].assign(size_t(frames > 0 ? frames : 1), Sample(0.5));
            for (int32 i = 0; i < frames; ++i)
                in[c][size_t(i)] = Sample(0.25 * (c + 1) + 0.001 * i);
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
            sidePtr[c] = side[c].data();
        }
        setBuffers(buses[0], inPtr);
        setBuffers(buses[1], sidePtr);
        setBuffers(output, outPtr);
        buses[0].numChannels = 2;
        buses[1].numChannels = sidechain ? 2 : 0;
        output.numChannels = 2;
        data.symbolicSampleSize = sizeof(Sample) == 8 ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = buses;
        data.outputs = &output;
    }
    static void setBuffers(AudioBusBuffers& bus, Sample** ptrs)
    {
        if constexpr (sizeof(Sample) == 8)
            bus.channelBuffers64 = ptrs;
        else
            bus.channelBuffers32 = ptrs;
    }

    int32 frames;
    std::vector<Sample> in[2], out[2], side[2];
    Sample* inPtr[2] = {};
    Sample* outPtr[2] = {};
    Sample* sidePtr[2] = {};
    AudioBusBuffers buses[2];
    AudioBusBuffers output;
    ProcessData data;
};

// Queues handed over as they are, two of one parameter included (a host may split a parameter's points).
class QueueList : public IParameterChanges
{
public:
    void add(ParamID id, int32 offset, ParamValue value)
    {
        auto queue = owned(new zek::test::vst3::ParamValueQueue(id));
        int32 index = 0;
        queue->addPoint(offset, value, index);
        queues.push_back(queue);
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return int32(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[size_t(index)].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    std::vector<IPtr<zek::test::vst3::ParamValueQueue>> queues;
};

class GlueProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(instance.result, kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
        ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
        ASSERT_EQ(instance->setProcessing(true), kResultOk);
    }

    GlueData data;
    GlueInstance<> instance;
};

TEST_F(GlueProcessTest, QueuesAreThinnedToThirtyTwoPointsWithTheLast)
{
    struct Case
    {
        int32 points;
        std::vector<int32> expected;
    };
    std::vector<int32> forty, thirtyThree;
    for (int32 i = 0; i < 31; ++i)
    {
        forty.push_back(i * 40 / 32);
        thirtyThree.push_back(i * 33 / 32);
    }
    forty.push_back(39);
    thirtyThree.push_back(32);
    const Case cases[] = {{40, forty}, {33, thirtyThree}, {2, {0, 1}}, {1, {0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.points);
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        for (int32 p = 0; p < c.points; ++p)
            changes->add(2, p, double(p) / 1000.0); // the value names the point
        changes->add(999, 0, 0.5);                  // the program list: not an exported parameter
        Block<float> block(64);
        block.data.inputParameterChanges = changes;
        instance->appliedCount = 0;
        ASSERT_EQ(instance->process(block.data), kResultOk);
        ASSERT_EQ(instance->appliedCount, int(c.expected.size()));
        for (size_t k = 0; k < c.expected.size(); ++k)
        {
            EXPECT_EQ(instance->applied[k].index, 2);
            EXPECT_EQ(instance->applied[k].value, double(c.expected[k]) / 1000.0) << k;
        }
    }
}

// The whole process call runs marked real-time, not only its block: the host's parameter queues are read on a
// thread that takes the reserves set aside for the audio thread, also in a call without frames; the mark ends
// with the call.
TEST_F(GlueProcessTest, TheWholeCallIsMarkedRealTime)
{
    struct Watching : QueueList
    {
        int32 PLUGIN_API getParameterCount() override
        {
            marked = zek::poolInRealtime();
            return QueueList::getParameterCount();
        }
        bool marked = false;
    };
    for (const int32 frames : {16, 0})
    {
        Watching changes;
        changes.add(1, 0, 0.5);
        Block<float> block(frames);
        block.data.inputParameterChanges = &changes;
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_TRUE(changes.marked) << frames;
        EXPECT_FALSE(zek::poolInRealtime());
    }
}

TEST_F(GlueProcessTest, CallsWithoutFramesOrBusesKeepTheirEvents)
{
    auto changes = owned(new zek::test::vst3::ParameterChanges());
    changes->add(1, 5, 1.0);
    changes->add(2, std::numeric_limits<int32>::min(), std::nan(""));
    changes->add(3, 7, INFINITY);
    Block<float> empty(0);
    empty.data.inputParameterChanges = changes;
    ASSERT_EQ(instance->process(empty.data), kResultOk);
    EXPECT_EQ(instance->pendingEventCount(), 2); // the NaN point is skipped

    Block<float> negative(16);
    negative.data.numSamples = -5; // counts as no frames
    negative.data.inputParameterChanges = changes;
    ASSERT_EQ(instance->process(negative.data), kResultOk);
    EXPECT_EQ(instance->pendingEventCount(), 4);

    Block<float> busless(16);
    busless.data.numOutputs = 0;
    busless.data.inputParameterChanges = changes;
    ASSERT_EQ(instance->process(busless.data), kResultOk);
    EXPECT_EQ(instance->pendingEventCount(), 6);

    // The next real block applies them at their offsets; the infinite value arrives clamped.
    Block<float> block(16);
    instance->appliedCount = 0;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->pendingEventCount(), 0);
    EXPECT_GE(instance->appliedCount, 2);
    EXPECT_EQ(instance->getParamNormalized(3), 1.0);
    EXPECT_EQ(instance->getParamNormalized(1), 1.0);
}

// A point at or past the block's end (a host's rounding, or a hostile offset) is applied at the block's last
// frame: the queue's final value is never dropped.
TEST_F(GlueProcessTest, PointsPastTheBlockEndApplyAtItsLastFrame)
{
    auto changes = owned(new zek::test::vst3::ParameterChanges());
    changes->add(1, 3, 0.0);
    changes->add(1, 16, 1.0); // exactly the block's length
    changes->add(2, 5, 0.125);
    changes->add(2, std::numeric_limits<int32>::max(), 0.75);
    Block<float> block(16);
    block.data.inputParameterChanges = changes;
    instance->appliedCount = 0;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->pendingEventCount(), 0);
    EXPECT_EQ(instance->appliedCount, 4);
    EXPECT_EQ(instance->getParamNormalized(1), 1.0);
    EXPECT_EQ(instance->getParamNormalized(2), 0.75);
}

// A host repeats each automated value at offset 0 of every block: every point reaches the exported parameter
// at its offset, which writes nothing into the audio copy when the point repeats what the instance holds, and
// only then. Each row is one block of points for parameter 1, with the writes it must make.
TEST_F(GlueProcessTest, RepeatedPointsWriteNothing)
{
    struct Point
    {
        int32 offset;
        double value;
    };
    struct Row
    {
        const char* what;
        std::vector<Point> points;
        int written;
        bool editBefore;    // the controller sets 0.25 first, as an editor or a host's own set would
        double held = -1.0; // the value held after the block; -1: the last point's
    };
    const Row rows[] = {
        {"a new value", {{0, 0.5}}, 1, false},
        {"the same again", {{0, 0.5}}, 0, false},
        {"the same, then a change later in the block", {{0, 0.5}, {8, 0.75}}, 1, false},
        {"the changed value repeated", {{0, 0.75}}, 0, false},
        {"the same value at a later offset", {{8, 0.75}}, 0, false},
        // The controller's edit waits for the next chunk start while the audio copy still holds 0.75: the
        // point is written, so that it stands after the edit, as the host sent it later.
        {"the host's value again after the controller changed it", {{0, 0.75}}, 1, true},
        {"two points at offset 0: the first repeats, the second changes", {{0, 0.75}, {0, 0.125}}, 1, false},
        {"a NaN point, then the held value at offset 0",
         {{0, std::numeric_limits<double>::quiet_NaN()}, {0, 0.125}},
         0,
         false},
        {"a lone NaN point", {{0, std::numeric_limits<double>::quiet_NaN()}}, 0, false, 0.125},
        {"a point before the block's start counts as one at its start", {{-3, 0.125}}, 0, false},
        {"the top of the range", {{0, 1.0}}, 1, false},
        {"a value above the range repeats the top once clamped", {{0, 1.5}}, 0, false, 1.0},
        {"a value below the range is the bottom", {{0, -0.5}}, 1, false, 0.0},
        {"and repeats it", {{0, -2.0}}, 0, false, 0.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.editBefore)
        {
            ASSERT_EQ(instance->setParamNormalized(1, 0.25), kResultOk);
        }
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        for (const Point& p : row.points)
            changes->add(1, p.offset, p.value);
        Block<float> block(16);
        block.data.inputParameterChanges = changes;
        instance->writtenCount = 0;
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_EQ(instance->writtenCount, row.written);
        const double held = row.held >= 0.0 ? row.held : row.points.back().value;
        EXPECT_EQ(instance->getParamNormalized(1), held);
        // What the audio plays: the audio copy holds what the host holds.
        CAudioParam* param = instance->exported ? instance->exported->at(1)->param() : nullptr;
        ASSERT_NE(param, nullptr);
        const CAudioParamInfo* info = param->info();
        EXPECT_EQ(param->audioValues.getValue(0, 0, 0),
                  info->converter(0)->normalizedToValue(*info, 0, held));
    }
}

TEST_F(GlueProcessTest, ASecondQueueOfAParameterBringsItBackAtTheSameOffset)
{
    auto hold = owned(new zek::test::vst3::ParameterChanges());
    hold->add(1, 0, 0.5);
    Block<float> first(16);
    first.data.inputParameterChanges = hold;
    ASSERT_EQ(instance->process(first.data), kResultOk);
    // The first queue moves the parameter, the second brings it back at the same offset: both apply, in
    // order, and both write.
    QueueList split;
    split.add(1, 0, 0.875);
    split.add(1, 0, 0.5);
    Block<float> block(16);
    block.data.inputParameterChanges = &split;
    instance->appliedCount = 0;
    instance->writtenCount = 0;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->appliedCount, 2);
    EXPECT_EQ(instance->writtenCount, 2);
    EXPECT_EQ(instance->getParamNormalized(1), 0.5);
}

TEST_F(GlueProcessTest, OutputBuffersThatAreTheInputBuffersGiveTheSameOutput)
{
    // A host may process in place. Two instances take the same blocks, one with buffers of its own for each
    // bus, one writing over its input; every block the in-place input is the same signal again. (The anti-
    // denormal noise of the two differs below the 32-bit samples' resolution.)
    GlueInstance<> inPlace;
    ASSERT_EQ(inPlace.result, kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(inPlace->setupProcessing(setup), kResultOk);
    ASSERT_EQ(inPlace->setProcessing(true), kResultOk);
    for (const int32 frames : {1, 64, 3, 256})
    {
        SCOPED_TRACE(frames);
        Block<float> apart(frames);
        Block<float> shared(frames);
        for (int c = 0; c < 2; ++c)
            shared.outPtr[c] = shared.inPtr[c];
        ASSERT_EQ(instance->process(apart.data), kResultOk);
        ASSERT_EQ(inPlace->process(shared.data), kResultOk);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(shared.in[c], apart.out[c]) << "channel " << c;
    }
}

TEST_F(GlueProcessTest, SilentSidechainDropsOutOfTheLayout)
{
    Block<float> block(32, true);
    block.buses[1].silenceFlags = 0x3;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->getInputChannelCount(), 2);
    block.buses[1].silenceFlags = 0x1;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->getInputChannelCount(), 4);
    EXPECT_EQ(instance->getSidechainChannelCount(), 2);
    // Bits above the bus's channels do not count; null buffers are silence.
    block.buses[1].silenceFlags = 0xFFFFFFFF00000003ull;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->getInputChannelCount(), 2);
    block.buses[1].silenceFlags = 0;
    block.buses[1].channelBuffers32 = nullptr;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->getInputChannelCount(), 2);
    // More channels than negotiated are not taken.
    Block<float> wide(32, true);
    wide.buses[0].numChannels = 9;
    wide.output.numChannels = 9;
    ASSERT_EQ(instance->process(wide.data), kResultOk);
    EXPECT_LE(instance->getInputChannelCount(), 4);
    EXPECT_EQ(instance->getOutputChannelCount(), 2);
    EXPECT_EQ(wide.output.silenceFlags, 0u);
}

template<class Sample>
void expectPolarityAt(GlueInstance<>& instance, int32 at)
{
    auto changes = owned(new zek::test::vst3::ParameterChanges());
    changes->add(1, at, 1.0);
    Block<Sample> block(300);
    block.data.inputParameterChanges = changes;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    // The anti-denormal noise is far below a float's resolution at these levels.
    const double tolerance = sizeof(Sample) == 8 ? 1e-12 : 0.0;
    for (int c = 0; c < 2; ++c)
        for (int32 i = 0; i < 300; ++i)
        {
            const double expected = i < at ? double(block.in[c][size_t(i)]) : -double(block.in[c][size_t(i)]);
            ASSERT_NEAR(double(block.out[c][size_t(i)]), expected, tolerance) << c << " " << i;
        }
    auto back = owned(new zek::test::vst3::ParameterChanges());
    back->add(1, 0, 0.0);
    Block<Sample> reset(8);
    reset.data.inputParameterChanges = back;
    ASSERT_EQ(instance->process(reset.data), kResultOk);
}

TEST_F(GlueProcessTest, ParameterChangesApplySampleExactlyInBothSampleSizes)
{
    expectPolarityAt<float>(instance, 117);
    ProcessSetup setup{kRealtime, kSample64, 1024, 48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
    expectPolarityAt<double>(instance, 201);
}

TEST_F(GlueProcessTest, DelayShiftsTheSignalByItsSamples)
{
    auto changes = owned(new zek::test::vst3::ParameterChanges());
    changes->add(2, 0, 0.25); // 120 samples
    Block<double> first(8);
    first.data.symbolicSampleSize = kSample64;
    first.data.inputParameterChanges = changes;
    ASSERT_EQ(instance->process(first.data), kResultOk);
    Block<double> block(400);
    ASSERT_EQ(instance->process(block.data), kResultOk);
    // Past the fade, output i is input i - 120 (the history before the block is the first block's input).
    for (int32 i = 200; i < 400; ++i)
        ASSERT_NEAR(block.out[0][size_t(i)], block.in[0][size_t(i - 120)], 1e-12) << i;
}

// NaN or infinite input samples are silence at the input: no stage keeps them, and the output stays finite
// in the block that carries them and every block after.
TEST_F(GlueProcessTest, NonFiniteInputIsSilenceAtTheInput)
{
    auto changes = owned(new zek::test::vst3::ParameterChanges());
    changes->add(2, 0, 0.25); // 120 samples of delay: the bad samples pass through the delay line
    Block<double> bad(256);
    bad.data.symbolicSampleSize = kSample64;
    bad.data.inputParameterChanges = changes;
    for (int32 i = 0; i < 256; i += 3)
    {
        bad.in[0][size_t(i)] = std::nan("");
        bad.in[1][size_t(i)] = i % 2 ? INFINITY : -INFINITY;
    }
    ASSERT_EQ(instance->process(bad.data), kResultOk);
    for (int c = 0; c < 2; ++c)
        for (int32 i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(bad.out[c][size_t(i)])) << c << " " << i;
    for (int round = 0; round < 4; ++round)
    {
        Block<double> good(256);
        good.data.symbolicSampleSize = kSample64;
        ASSERT_EQ(instance->process(good.data), kResultOk);
        for (int c = 0; c < 2; ++c)
            for (int32 i = 0; i < 256; ++i)
            {
                ASSERT_TRUE(std::isfinite(good.out[c][size_t(i)])) << round << " " << c << " " << i;
                ASSERT_LT(std::fabs(good.out[c][size_t(i)]), 2.0) << round << " " << c << " " << i;
            }
    }
}

TEST_F(GlueProcessTest, SetUpLatencyTailAndSampleSizes)
{
    EXPECT_EQ(instance->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(instance->canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(instance->getLatencySamples(), 0u);
    EXPECT_EQ(instance->getTailSamples(), 19200u);
    // Rates outside 8 kHz .. 1.536 MHz are refused as well (a rate of 1e12 would report a latency past
    // INT32_MAX); the ends themselves are taken.
    for (double bad : {0.0, -48000.0, double(std::nan("")), double(INFINITY), 7999.0, 1536001.0, 1e12})
    {
        ProcessSetup setup{kRealtime, kSample32, 1024, bad};
        EXPECT_EQ(instance->setupProcessing(setup), kInvalidArgument);
        EXPECT_EQ(instance->getSampleRate(), 48000.0);
    }
    for (double rate : {8000.0, 1536000.0})
    {
        ProcessSetup setup{kRealtime, kSample32, 1024, rate};
        EXPECT_EQ(instance->setupProcessing(setup), kResultOk);
        EXPECT_EQ(instance->getSampleRate(), rate);
    }
    ProcessSetup setup{kOffline, kSample32, 1024, 96000.0};
    ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
    EXPECT_EQ(instance->getTailSamples(), 38400u);
}

TEST(GlueTail, NoTailWithoutThePluginTail)
{
    GlueData data;
    data.set("plugin-tail", "");
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
    EXPECT_EQ(instance->getTailSamples(), 0u);
}

TEST(GlueTempo, HostTempoIsTakenOnlyWhenFlaggedValidFiniteAndPositive)
{
    GlueData data;
    data.set("use-host-bpm", "1");
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    CAudioParam* bpm = liveParam(instance.get(), "plugin.modMain.host-bpm");
    ASSERT_NE(bpm, nullptr);
    const double untouched = mainValue(bpm);
    struct Case
    {
        uint32 state;
        double tempo;
        bool taken;
    } cases[] = {
        {0, 120.0, false},
        {ProcessContext::kTempoValid, std::nan(""), false},
        {ProcessContext::kTempoValid, INFINITY, false},
        {ProcessContext::kTempoValid, 0.0, false},
        {ProcessContext::kTempoValid, -90.0, false},
        {ProcessContext::kTempoValid, 133.0, true},
    };
    // The reported tempo reaches the instance's "host-bpm" parameter; a refused one leaves it alone.
    for (const Case& c : cases)
    {
        ProcessContext context{};
        context.state = c.state;
        context.tempo = c.tempo;
        Block<float> block(16);
        block.data.processContext = &context;
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_EQ(mainValue(bpm), c.taken ? c.tempo : untouched) << c.tempo;
    }
}

TEST_F(GlueProcessTest, BusArrangementsAreTakenClampedOrReplaced)
{
    using namespace SpeakerArr;
    struct Case
    {
        std::vector<SpeakerArrangement> in;
        std::vector<SpeakerArrangement> out;
        tresult result;
        std::vector<SpeakerArrangement> gotIn;
        SpeakerArrangement gotOut;
    } cases[] = {
        {{kStereo}, {kStereo}, kResultTrue, {kStereo}, kStereo},
        {{kMono}, {kStereo}, kResultTrue, {kMono}, kStereo},
        {{kStereo}, {kMono}, kResultFalse, {kMono}, kStereo},
        {{0x3F}, {0x3F}, kResultFalse, {kStereo}, kStereo},
        {{kStereo}, {0}, kResultFalse, {kMono}, kStereo},
        {{kStereo, kStereo}, {kStereo}, kResultTrue, {kStereo, kStereo}, kStereo},
        {{kStereo, 0x103}, {kStereo}, kResultFalse, {kStereo, kStereo}, kStereo},
        {{kStereo, kStereo, kStereo}, {kStereo}, kResultFalse, {kStereo, kStereo}, kStereo},
        {{kStereo}, {kStereo, kStereo}, kResultFalse, {kStereo}, kStereo},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.in) + " -> " + testing::PrintToString(c.out));
        auto in = c.in;
        auto out = c.out;
        EXPECT_EQ(instance->setBusArrangements(in.data(), int32(in.size()), out.data(), int32(out.size())),
                  c.result);
        ASSERT_EQ(instance->getBusCount(kAudio, kInput), int32(c.gotIn.size()));
        for (size_t k = 0; k < c.gotIn.size(); ++k)
        {
            SpeakerArrangement got = 0;
            ASSERT_EQ(instance->getBusArrangement(kInput, int32(k), got), kResultOk);
            EXPECT_EQ(got, c.gotIn[k]) << k;
        }
        SpeakerArrangement got = 0;
        ASSERT_EQ(instance->getBusArrangement(kOutput, 0, got), kResultOk);
        EXPECT_EQ(got, c.gotOut);
        // Asking again with the answer is accepted.
        std::vector<SpeakerArrangement> againIn = c.gotIn;
        SpeakerArrangement againOut = c.gotOut;
        EXPECT_EQ(instance->setBusArrangements(againIn.data(), int32(againIn.size()), &againOut, 1),
                  kResultTrue);
    }
    SpeakerArrangement stereo[2] = {kStereo, kStereo};
    ASSERT_EQ(instance->setBusArrangements(stereo, 2, stereo, 1), kResultTrue);
    EXPECT_EQ(instance->mainLabels(), (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(instance->sidechainLabels(), (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(instance->setBusArrangements(stereo, 0, stereo, 1), kResultFalse);
    EXPECT_EQ(instance->getBusCount(kEvent, kInput), 1);
}

// A host that sets the arrangements (and the processing) on another thread: the buses change at once, the
// labels and the editors' rate message are the main thread's and wait for its next tick, which takes the
// latest arrangement.
TEST_F(GlueProcessTest, ArrangementsAndSetUpOffTheMainThreadReachTheMainThreadAtItsTick)
{
    using namespace SpeakerArr;
    ASSERT_EQ(instance->setProcessing(false), kResultOk);
    ASSERT_EQ(instance->setActive(false), kResultOk);
    SpeakerArrangement stereo[2] = {kStereo, kStereo};
    ASSERT_EQ(instance->setBusArrangements(stereo, 2, stereo, 1), kResultTrue);
    std::thread(
        [&]
        {
            SpeakerArrangement mono[2] = {kMono, 0};
            SpeakerArrangement out = kStereo;
            EXPECT_EQ(instance->setBusArrangements(mono, 1, &out, 1), kResultTrue);
            SpeakerArrangement in[2] = {kMono, kStereo};
            EXPECT_EQ(instance->setBusArrangements(in, 2, &out, 1), kResultTrue);
            ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
            EXPECT_EQ(instance->setupProcessing(setup), kResultOk);
        })
        .join();
    SpeakerArrangement got = 0;
    ASSERT_EQ(instance->getBusArrangement(kInput, 0, got), kResultOk);
    EXPECT_EQ(got, kMono);
    EXPECT_EQ(instance->getSampleRate(), 96000.0);
    EXPECT_EQ(instance->mainLabels(), (std::vector<std::string>{"L", "R"}));
    instance->onReplayTick();
    EXPECT_EQ(instance->mainLabels(), (std::vector<std::string>{"M"}));
    EXPECT_EQ(instance->sidechainLabels(), (std::vector<std::string>{"L", "R"}));
}

TEST(GlueArrangement, DefaultTableAndSpeakerNames)
{
    const SpeakerArrangement table[] = {0x80000, 0x80000, 0x3, 0x103, 0x10B, 0x3B, 0x3F, 0x63B, 0x63F, 0x63F};
    for (int32_t n = 0; n < 10; ++n)
        EXPECT_EQ(CAudioWrapperVST3::defaultArrangement(n), table[n]) << n;
    EXPECT_STREQ(CAudioWrapperVST3::speakerName(0), "L");
    EXPECT_STREQ(CAudioWrapperVST3::speakerName(19), "M");
    EXPECT_STREQ(CAudioWrapperVST3::speakerName(27), "Rcs");
    EXPECT_STREQ(CAudioWrapperVST3::speakerName(28), "");
}

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{

TEST(GlueUnstarted, CallsBeforeInitializeAreHarmless)
{
    GlueData data;
    auto* instance = new CGlueProbe();
    auto changes = owned(new zek::test::vst3::ParameterChanges());
    changes->add(0, 0, 1.0);
    Block<float> block(64);
    block.data.inputParameterChanges = changes;
    EXPECT_EQ(instance->process(block.data), kResultOk);
    EXPECT_EQ(instance->getLatencySamples(), 0u);
    EXPECT_EQ(instance->getTailSamples(), 0u);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    EXPECT_EQ(instance->setupProcessing(setup), kResultOk);
    EXPECT_EQ(instance->setProcessing(true), kResultOk);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    EXPECT_EQ(instance->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    auto stream = owned(new zek::test::vst3::MemoryStream());
    EXPECT_EQ(static_cast<IComponent*>(instance)->getState(stream), kResultFalse);
    EXPECT_EQ(static_cast<IComponent*>(instance)->setState(stream), kResultFalse);
    EXPECT_EQ(instance->createView("editor"), nullptr);
    IPtr<IUnitInfo> units = FUnknownPtr<IUnitInfo>(static_cast<IAudioProcessor*>(instance));
    ProgramListInfo list{};
    EXPECT_EQ(units->getProgramListInfo(0, list), kResultFalse);
    units = nullptr;
    instance->release();
}

} // namespace
} // namespace zek::test
