// The test bundle under the in-house host: hostile calls of every kind. Nothing may crash, hang or upset
// a sanitizer, and every output sample stays finite.
#include "GlueBundle.h"
#include "HostObjects.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::MemoryStream;
using zek::test::vst3::ParameterChanges;

// Drives a loaded plug-in bundle through its processor, controller and component interfaces, first
// with seeded random calls and then through a state round trip. In the random test one set of host
// buffers serves 600 rounds. Each round builds parameter points, bus shapes and a tempo, processes
// them, scans the output and then calls the controller on the same thread. Set-up is repeated at
// every tenth round, so the rounds between run on what earlier ones left behind.
constexpr int32 kMaxFrames = 8192;
constexpr int32 kMaxChannels = 9;

// Host buffers for up to nine channels per bus, in both sample sizes.
struct HostileBuffers
{
    // The pointer tables are filled only after the vectors have their final size. Resizing a
    // vector later, or copying the struct, would leave the tables pointing at other storage.
    HostileBuffers()
    {
        for (int c = 0; c < kMaxChannels; ++c)
        {
            in32[c].assign(kMaxFrames, 0.5f);
            out32[c].assign(kMaxFrames, 0.0f);
            in64[c].assign(kMaxFrames, 0.5);
            out64[c].assign(kMaxFrames, 0.0);
            inPtr32[c] = in32[c].data();
            outPtr32[c] = out32[c].data();
            inPtr64[c] = in64[c].data();
            outPtr64[c] = out64[c].data();
        }
    }
    // Both sample sizes are scanned whichever one the last call used, so the arguments must stay
    // within kMaxChannels and kMaxFrames.
    bool outputsFinite(int channels, int32 frames) const
    {
        for (int c = 0; c < channels; ++c)
            for (int32 i = 0; i < frames; ++i)
                if (!std::isfinite(out32[c][size_t(i)]) || !std::isfinite(out64[c][size_t(i)]))
                    return false;
        return true;
    }

    std::vector<float> in32[kMaxChannels], out32[kMaxChannels];
    std::vector<double> in64[kMaxChannels], out64[kMaxChannels];
    float* inPtr32[kMaxChannels] = {};
    float* outPtr32[kMaxChannels] = {};
    double* inPtr64[kMaxChannels] = {};
    double* outPtr64[kMaxChannels] = {};
};

TEST(GlueHost, HostileCallsNeitherCrashNorLeaveNonFiniteOutput)
{
    GlueBundle bundle;
    ASSERT_TRUE(bundle.plugin);
    IAudioProcessor* processor = bundle.plugin->processor();
    IEditController* controller = bundle.plugin->controller();
    IComponent* component = bundle.plugin->component();
    ASSERT_TRUE(bundle.plugin->activateAllBuses(true));
    ASSERT_EQ(bundle.plugin->setActive(true), kResultOk);

    HostileBuffers io;
    // The fixed seed repeats the same draws on each run, so a round named in a failure can be
    // reached again. Adding or removing a draw shifts those after it.
    std::mt19937 rng(226);
    const double rates[] = {22050.0, 384000.0, 44100.0, 192000.0, 48000.0, 96000.0};
    // The last three values are valid, so bad points mix with good ones. The array lengths are
    // repeated as literals where an entry is drawn (8 here, 7 offsets, 13 frame counts), so a new
    // entry needs its literal changed too.
    const double hostile[] = {std::nan(""), INFINITY, -INFINITY, -3.0, 7.5, 0.25, 1.0, 0.0};
    const int32 offsets[] = {
        -100, 0, 5, 8191, 9000, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min()};
    // No count may exceed kMaxFrames, the length of the buffers; 8192 fills them exactly.
    const int32 frameCounts[] = {0, 1, 2, 3, 31, 511, 512, 513, 1000, 4095, 4096, 8192, -7};

    for (int round = 0; round < 600; ++round)
    {
        SCOPED_TRACE(round);
        const bool is64 = round % 2 == 1;
        if (round % 10 == 0)
        {
            ProcessSetup setup{round % 20 == 0 ? kOffline : kRealtime, is64 ? kSample64 : kSample32,
                               kMaxFrames, rates[(round / 10) % 6]};
            // A set-up of the active instance is taken (hosts make it), and so is one made as the interface
            // orders it, inactive.
            ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
            // From round 10 on, this deactivation arrives while processing is still switched on.
            ASSERT_EQ(bundle.plugin->setActive(false), kResultOk);
            ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
            ASSERT_EQ(bundle.plugin->setActive(true), kResultOk);
            ASSERT_EQ(processor->setProcessing(true), kResultOk);
        }
        auto changes = owned(new ParameterChanges());
        for (int p = 0; p < 6; ++p)
        {
            const ParamID id = ParamID(int32(rng() % 6) - 1); // -1 (huge), 0..3, and 4 (not exported)
            // The limit is drawn anew on each pass, so short queues are more common than long
            // ones, and 49 points is the most possible.
            for (int k = 0; k < int(rng() % 50); ++k)
                changes->add(id, offsets[rng() % 7], hostile[rng() % 8]);
        }
        changes->add(999, 0, hostile[rng() % 8]);

        const int32 frames = frameCounts[rng() % 13];
        const int32 channels = 1 + int32(rng() % kMaxChannels);
        AudioBusBuffers inputs[2];
        AudioBusBuffers output;
        inputs[0].numChannels = channels;
        inputs[1].numChannels = int32(rng() % 4);
        // The flags are random bits, so they can call a channel silent that holds 0.5, or name
        // channels the bus lacks.
        inputs[1].silenceFlags = rng();
        output.numChannels = 1 + int32(rng() % kMaxChannels);
        // Shapes 1 to 3 each take the buffers from one bus, 4 reports no inputs and 5 no outputs;
        // 0 leaves the layout whole.
        const int shape = int(rng() % 6);
        if (is64)
        {
            inputs[0].channelBuffers64 = shape == 1 ? nullptr : io.inPtr64;
            inputs[1].channelBuffers64 = shape == 2 ? nullptr : io.inPtr64;
            output.channelBuffers64 = shape == 3 ? nullptr : io.outPtr64;
        }
        else
        {
            inputs[0].channelBuffers32 = shape == 1 ? nullptr : io.inPtr32;
            inputs[1].channelBuffers32 = shape == 2 ? nullptr : io.inPtr32;
            output.channelBuffers32 = shape == 3 ? nullptr : io.outPtr32;
        }
        ProcessData data;
        data.processMode = round % 20 == 0 ? kOffline : kRealtime;
        data.symbolicSampleSize = is64 ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = shape == 4 ? 0 : 1 + int32(rng() % 2);
        data.numOutputs = shape == 5 ? 0 : 1;
        data.inputs = inputs;
        data.outputs = &output;
        data.inputParameterChanges = changes;
        ProcessContext context{};
        context.state = ProcessContext::kTempoValid;
        // The tempo is flagged valid even when it is NaN, infinite or negative, so the flag alone
        // cannot screen it out.
        context.tempo = hostile[rng() % 8];
        data.processContext = &context;
        ASSERT_EQ(processor->process(data), kResultOk);
        // The scan covers the full buffers, not just this call's channels and frames. They are not
        // cleared between rounds, so a non-finite sample written outside the requested range is
        // caught as well.
        ASSERT_TRUE(io.outputsFinite(kMaxChannels, kMaxFrames));

        // The controller side meanwhile.
        const ParamID id = ParamID(rng() % 4);
        controller->setParamNormalized(id, hostile[rng() % 8]);
        const double value = controller->getParamNormalized(id);
        // NaN fails this too, since both comparisons are false for it.
        ASSERT_TRUE(value >= 0.0 && value <= 1.0);
        if (round % 15 == 7)
        {
            std::vector<uint8> garbage(size_t(rng() % 200));
            for (auto& b : garbage)
                b = uint8(rng());
            // Even rounds such as 22 get the tag that a real state begins with, so the refusal
            // must come from what follows it; odd ones such as 7 stay random. The length may also
            // be zero.
            if (garbage.size() > 4 && round % 2 == 0)
                std::memcpy(garbage.data(), "aprs", 4);
            auto stream = owned(new MemoryStream(garbage));
            EXPECT_EQ(component->setState(stream), kResultFalse);
        }
    }
    ASSERT_EQ(processor->setProcessing(false), kResultOk);
    ASSERT_EQ(bundle.plugin->setActive(false), kResultOk);
}

TEST(GlueHost, StateAndProgramsThroughTheBundle)
{
    GlueBundle bundle;
    ASSERT_TRUE(bundle.plugin);
    IEditController* controller = bundle.plugin->controller();
    ASSERT_EQ(controller->setParamNormalized(999, 0.5), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(1, 1.0), kResultOk);
    ASSERT_EQ(controller->setParamNormalized(2, 0.5), kResultOk);
    std::vector<uint8> state;
    ASSERT_EQ(bundle.plugin->getState(state), kResultOk);
    // This must stop the test on a short state, because the next line reads four bytes from it.
    ASSERT_GT(state.size(), 12u);
    EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "aprs");

    // The first bundle stays loaded beside this one, as its controller supplies the expected
    // values below.
    GlueBundle second;
    ASSERT_TRUE(second.plugin);
    ASSERT_EQ(second.plugin->setState(state), kResultOk);
    for (ParamID id : {0u, 1u, 2u, 3u})
        EXPECT_EQ(second.plugin->controller()->getParamNormalized(id), controller->getParamNormalized(id))
            << id;
    // The host's 0.5 selected program 10, whose values the state carries: the restored instance keeps its
    // own current program, renamed after the saved one.
    EXPECT_EQ(second.plugin->controller()->getParamNormalized(999), 0.0);
    String128 name{};
    ASSERT_EQ(second.plugin->controller()->getParamStringByValue(999, 0.0, name), kResultTrue);
    std::string text;
    // The zeroed array ends the loop at the terminator. Narrowing each character is enough for the
    // plain ASCII name expected here.
    for (int i = 0; name[i]; ++i)
        text += char(name[i]);
    EXPECT_EQ(text, "Bank 2:Program 10");
}

} // namespace
} // namespace zek::test
