// The glue's calls on the threads hosts make them on, beside the main thread's own work (the program runs
// under ThreadSanitizer too): the processing set-up and the arrangements on a host thread while the main
// thread edits, queries and ticks; blocks on an audio thread while the main thread asks for the latency.
#include "GlueTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

// Stereo main buses and a silent stereo sidechain.
struct StereoBlock
{
    explicit StereoBlock(int32 frames)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(size_t(frames), 0.25f);
            out[c].assign(size_t(frames), 0.0f);
            side[c].assign(size_t(frames), 0.0f);
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
            sidePtr[c] = side[c].data();
        }
        buses[0].numChannels = 2;
        buses[0].channelBuffers32 = inPtr;
        buses[1].numChannels = 2;
        buses[1].channelBuffers32 = sidePtr;
        output.numChannels = 2;
        output.channelBuffers32 = outPtr;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = buses;
        data.outputs = &output;
    }

    std::vector<float> in[2], out[2], side[2];
    float* inPtr[2] = {};
    float* outPtr[2] = {};
    float* sidePtr[2] = {};
    AudioBusBuffers buses[2];
    AudioBusBuffers output;
    ProcessData data;
};

// A host thread sets up processing at every rate and proposes layouts, as a host that renders on a thread
// of its own does, while the main thread edits a parameter, asks for the latency and runs its tick (the
// labels, the editors' rate message and the console lines the set-up left it). When both are done, the tick
// has taken the last layout's labels.
TEST(GlueThreads, SetUpAndArrangementsOnAHostThreadBesideTheMainThread)
{
    GlueData data;
    GlueInstance<CGlueProbe> instance;
    ASSERT_EQ(instance.result, kResultOk);
    using namespace SpeakerArr;
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
            for (int k = 0; k < 24; ++k)
            {
                SpeakerArrangement in[2] = {k % 2 ? kMono : kStereo, k % 3 ? kStereo : 0};
                SpeakerArrangement out = kStereo;
                (void)instance->setBusArrangements(in, k % 3 ? 2 : 1, &out, 1);
                ProcessSetup setup{k % 4 ? kRealtime : kOffline, kSample32, 256, rates[k % 6]};
                EXPECT_EQ(instance->setupProcessing(setup), kResultOk);
            }
            SpeakerArrangement last[2] = {kMono, kStereo};
            SpeakerArrangement out = kStereo;
            EXPECT_EQ(instance->setBusArrangements(last, 2, &out, 1), kResultTrue);
            done.store(true);
        });
    IEditController* controller = instance.get();
    for (int k = 0; !done.load(); ++k)
    {
        (void)controller->setParamNormalized(0, (k % 10) / 9.0);
        (void)instance->getLatencySamples();
        instance->onReplayTick();
    }
    host.join();
    instance->onReplayTick();
    EXPECT_EQ(instance->mainLabels(), (std::vector<std::string>{"M"}));
    EXPECT_EQ(instance->sidechainLabels(), (std::vector<std::string>{"L", "R"}));
}

// Blocks on an audio thread while the main thread asks for the latency (which lowers the latency-change flag
// the blocks raise) and edits: the flag and the latency are exchanged without a race.
TEST(GlueThreads, LatencyAskedWhileBlocksRun)
{
    GlueData data;
    GlueInstance<CGlueProbe> instance;
    ASSERT_EQ(instance.result, kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance->setActive(true), kResultOk);
    ASSERT_EQ(instance->setProcessing(true), kResultOk);
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            StereoBlock block(256);
            for (int k = 0; k < 400; ++k)
                EXPECT_EQ(instance->process(block.data), kResultOk);
            done.store(true);
        });
    IEditController* controller = instance.get();
    for (int k = 0; !done.load(); ++k)
    {
        (void)controller->setParamNormalized(0, (k % 10) / 9.0);
        (void)instance->getLatencySamples();
    }
    audio.join();
    (void)instance->getLatencySamples();
    EXPECT_FALSE(instance->latencyChanged());
    ASSERT_EQ(instance->setProcessing(false), kResultOk);
    ASSERT_EQ(instance->setActive(false), kResultOk);
}

} // namespace
} // namespace zek::test
