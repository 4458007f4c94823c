// The audio-thread benchmark's rate-change case, short, for ThreadSanitizer (product_audio_thread_bench runs
// it long with the real-time counter, which a sanitizer's own allocator hooks leave out): the bundle under
// the in-house host, its audio thread calling process back to back with the phase rotation on and the
// sidechain joining and leaving, and changing the rate in the interface's order on that thread
// (setProcessing(false), setActive(false), setupProcessing, setBusArrangements, activateBus, setActive(true),
// setProcessing(true)); meanwhile the main thread opens and closes the editor (on a private Xvfb when no
// display is set), loads states, makes instances and asks for the latency, its editor's run loop served
// between them.
#include "Module.h"
#include "PlugFrame.h"
#include "Plugin.h"
#include "TestXServer.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3::BusAudio;

constexpr int32 kBlock = 64;
constexpr std::array<double, 6> kRates = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// The rates in an order that changes between every pair both ways: 0, 1, 0, 2, 0 ... 5, 0, 1, 2, 1, 3 ...
std::vector<size_t> rateOrder()
{
    std::vector<size_t> order{0};
    for (size_t i = 0; i < kRates.size(); ++i)
        for (size_t j = i + 1; j < kRates.size(); ++j)
        {
            if (order.back() != i)
                order.push_back(i);
            order.push_back(j);
            order.push_back(i);
        }
    return order;
}

std::unique_ptr<vst3::Plugin> makeInstance(vst3::Module& module)
{
    const vst3::ClassInfo* effect = module.findAudioEffect();
    std::string error;
    auto plugin = effect ? vst3::Plugin::create(module, effect->cid, error) : nullptr;
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// The phase rotation on (bypass off, both channels turned), in the controller and as changes of a block.
void phaseOn(IEditController* controller, double left, double right, vst3::ParameterChanges* changes)
{
    const std::pair<const char*, double> values[] = {
        {"Bypass", 0.0}, {"PhEnab", 1.0}, {"PhaseL", left}, {"PhaseR", right}};
    for (int32 i = 0, n = controller->getParameterCount(); i < n; ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        for (const auto& [title, value] : values)
        {
            size_t c = 0;
            while (title[c] && info.title[c] == char16(title[c]))
                ++c;
            if (title[c] || info.title[c] != 0)
                continue;
            controller->setParamNormalized(info.id, value);
            if (changes)
                changes->add(info.id, 0, value);
        }
    }
}

void fillInput(std::vector<BusAudio<float>>& ins, int64_t block)
{
    const float side =
        (block / 2) % 2 == 0 ? 0.1f : 0.0f; // the sidechain joins for two blocks, leaves for two
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = float(0.25 * std::sin(0.01 * double(block * kBlock + i) + c));
            ins[0].channels[size_t(c)][size_t(i)] = x;
            ins[1].channels[size_t(c)][size_t(i)] = side * x;
        }
}

TEST(ProductThreads, RateChangesOnTheAudioThreadBesideTheEditorStatesAndInstances)
{
    CTestXServer server;
    const bool display = std::getenv("DISPLAY") || server.start();
    XInitThreads();
    std::string error;
    auto module = vst3::Module::load(ZEK_PRODUCT_BUNDLE, error);
    ASSERT_NE(module, nullptr) << error;
    auto plugin = makeInstance(*module);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->activateAllBuses(true));
    auto first = owned(new vst3::ParameterChanges());
    phaseOn(plugin->controller(), 0.75, 1.0, first.get());

    // States to load: the instance's own and two others' with the rotation at other turns.
    std::vector<std::vector<uint8>> states(1);
    ASSERT_EQ(plugin->getState(states[0]), kResultOk);
    for (const double turn : {0.25, 0.5})
    {
        auto other = makeInstance(*module);
        ASSERT_NE(other, nullptr);
        phaseOn(other->controller(), turn, 1.0 - turn, nullptr);
        states.emplace_back();
        ASSERT_EQ(other->getState(states.back()), kResultOk);
    }

    const std::vector<size_t> order = rateOrder();
    ASSERT_EQ(plugin->setupProcessing(kRates[order[0]], kBlock, kSample32), kResultOk);
    ASSERT_EQ(plugin->setActive(true), kResultOk);
    // What the main thread did beside the audio thread: editors opened, states loaded, instances made.
    std::atomic<int> editors{0}, loaded{0}, made{0};
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            std::vector<BusAudio<float>> ins = {BusAudio<float>::make(2, kBlock),
                                                BusAudio<float>::make(2, kBlock)};
            std::vector<BusAudio<float>> outs = {BusAudio<float>::make(2, kBlock)};
            SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
            SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
            EXPECT_EQ(plugin->setProcessing(true), kResultOk);
            int64_t b = 0;
            const auto blocks = [&](int n)
            {
                for (int k = 0; k < n; ++k, ++b)
                {
                    fillInput(ins, b);
                    EXPECT_EQ(plugin->process32(ins, outs, b == 0 ? first.get() : nullptr, nullptr, kBlock),
                              kResultOk);
                }
            };
            // The rate changes, each after a few dozen blocks; then blocks until the main thread has done
            // each of its kinds of work at least once beside them.
            for (size_t r = 1; r < kRates.size(); ++r)
            {
                blocks(24);
                EXPECT_EQ(plugin->setProcessing(false), kResultOk);
                EXPECT_EQ(plugin->setActive(false), kResultOk);
                EXPECT_EQ(plugin->setupProcessing(kRates[order[r]], kBlock, kSample32), kResultOk);
                EXPECT_EQ(plugin->processor()->setBusArrangements(inputs, 2, outputs, 1), kResultTrue);
                EXPECT_EQ(plugin->component()->activateBus(kAudio, kInput, 1, true), kResultOk);
                EXPECT_EQ(plugin->setActive(true), kResultOk);
                EXPECT_EQ(plugin->setProcessing(true), kResultOk);
            }
            while ((display && editors.load() < 2) || loaded.load() < 2 || made.load() < 2)
                blocks(8);
            blocks(24);
            done.store(true);
        });

    Display* x = display ? XOpenDisplay(nullptr) : nullptr;
    Window parent = x ? XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 900, 700, 0, 0, 0) : 0;
    if (x)
        XSync(x, False); // the editor's own connection must find the window
    IPtr<IPlugView> view;
    auto frame = owned(new vst3::PlugFrame());
    for (int step = 0; !done.load(); ++step)
    {
        switch (step % 4)
        {
            case 0:
                if (view)
                {
                    view->removed();
                    view = nullptr;
                }
                else if (x)
                    if (IPlugView* opened = plugin->controller()->createView("editor"))
                    {
                        view = owned(opened);
                        (void)view->setFrame(frame);
                        if (view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) ==
                            kResultOk)
                            ++editors;
                        else
                            view = nullptr;
                    }
                break;
            case 1:
            case 3:
                if (plugin->setState(states[size_t(step / 4) % states.size()]) == kResultOk)
                    ++loaded;
                break;
            default:
                if (makeInstance(*module))
                    ++made;
                break;
        }
        (void)plugin->processor()->getLatencySamples();
        frame->runFor(5);
    }
    audio.join();
    if (view)
        view->removed();
    view = nullptr;
    if (x)
    {
        XDestroyWindow(x, parent);
        XCloseDisplay(x);
    }
    EXPECT_EQ(display, editors.load() > 0);
    // The rotation ran to the end: its filter's latency is reported.
    EXPECT_GT(plugin->processor()->getLatencySamples(), 0u);
    EXPECT_EQ(plugin->setProcessing(false), kResultOk);
    EXPECT_EQ(plugin->setActive(false), kResultOk);
}

} // namespace
} // namespace zek::test
