/*
 * Drives one plug-in instance the way a host does and returns what it plays. The constructor loads
 * the module, creates the instance and indexes its parameters by title. Setters queue changes:
 * values for the first block of the next render, and points tied to a frame. A render then sets
 * up, activates, cuts the input into blocks, hands each block its share of the queue, and
 * deactivates again. The instance survives between renders, so its controller values and history
 * carry over. Two free helpers make repeatable noise and compare delayed signals.
 */
#include "ProductHost.h"

#include "Base/UString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zek::test
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::BusAudio;
using zek::test::vst3::ParameterChanges;

// A String128 holds at most 127 units plus the terminator; at three UTF-8 bytes a unit that is 381
// bytes, so 512 suffices.
std::string narrow(const char16* text)
{
    char8 buffer[512];
    utf16ToUtf8(buffer, text, sizeof buffer);
    return buffer;
}

ProductHost::ProductHost()
{
    std::string error;
    module = zek::test::vst3::Module::load(ZEK_PRODUCT_BUNDLE, error);
    EXPECT_TRUE(module) << error;
    const zek::test::vst3::ClassInfo* effect = module ? module->findAudioEffect() : nullptr;
    EXPECT_NE(effect, nullptr);
    // A constructor cannot use gtest's ASSERT macros, so it records the failure and returns with
    // plugin null; callers must check ready() before anything that reaches the controller.
    if (!effect)
        return;
    plugin = zek::test::vst3::Plugin::create(*module, effect->cid, error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin)
        return;
    for (int32 i = 0; i < plugin->controller()->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (plugin->controller()->getParameterInfo(i, info) != kResultOk)
            continue;
        ids[narrow(info.title)] = info.id;
        if (info.flags & ParameterInfo::kIsProgramChange)
            program = info.id;
    }
}

ProductHost::~ProductHost()
{
    plugin.reset(); // the instance goes before its module
    module.reset();
}

ParamID ProductHost::id(const std::string& title) const
{
    const auto found = ids.find(title);
    EXPECT_NE(found, ids.end()) << title;
    return found == ids.end() ? ParamID(0x7fffffff) : found->second;
}

// Queued by id, so a second call before the render replaces the first value.
void ProductHost::set(const std::string& title, double normalized)
{
    const ParamID pid = id(title);
    EXPECT_EQ(controller()->setParamNormalized(pid, normalized), kResultOk) << title;
    pending[pid] = normalized;
}

void ProductHost::setAt(const std::string& title, double normalized, int frame)
{
    points.push_back({id(title), normalized, frame});
}

void ProductHost::setProgram(int index)
{
    ParameterInfo info{};
    for (int32 i = 0; i < controller()->getParameterCount(); ++i)
        if (controller()->getParameterInfo(i, info) == kResultOk && info.id == program)
            break;
    // With a stepCount of 2, index 1 becomes 0.5 and index 2 becomes 1.0; the test for zero avoids
    // a division by zero.
    const double normalized = info.stepCount > 0 ? double(index) / info.stepCount : 0.0;
    EXPECT_EQ(controller()->setParamNormalized(program, normalized), kResultOk);
    pending[program] = normalized;
}

Stereo ProductHost::render(const Stereo& input, double rate, const std::vector<int>& blocks, bool is64,
                           int announced)
{
    const int frames = int(input[0].size());
    int largest = 1;
    for (int b : blocks)
        largest = std::max(largest, b);
    // May be smaller than the blocks actually sent, which lets a test exceed the announced size.
    if (announced > 0)
        largest = announced;
    Stereo output(2, std::vector<double>(size_t(frames), 0.0));
    EXPECT_TRUE(plugin->activateAllBuses(true));
    EXPECT_EQ(plugin->setupProcessing(rate, largest, is64 ? kSample64 : kSample32), kResultOk);
    EXPECT_EQ(plugin->setActive(true), kResultOk);
    EXPECT_EQ(plugin->setProcessing(true), kResultOk);
    // The host's current value of every exported parameter, as it plays them block by block.
    std::map<ParamID, double> current;
    // Values given to set() are already in the controller and so in this snapshot. With everyBlock
    // off the map stays empty and the loops over it do nothing.
    if (everyBlock)
        for (int32 i = 0; i < controller()->getParameterCount(); ++i)
        {
            ParameterInfo info{};
            if (controller()->getParameterInfo(i, info) == kResultOk &&
                !(info.flags & ParameterInfo::kIsProgramChange))
                current[info.id] = controller()->getParamNormalized(info.id);
        }
    size_t next = 0;
    for (int at = 0; at < frames;)
    {
        // Lengths {271, 241, 512} over 12000 frames repeat eleven times, then give 271, 241 and a
        // last block cut to 224. The list must not be empty, and a zero length would never
        // advance.
        const int n = std::min(blocks[next++ % blocks.size()], frames - at);
        IPtr<ParameterChanges> changes;
        auto addChange = [&](ParamID pid, int32 offset, double value)
        {
            if (!changes)
                changes = owned(new ParameterChanges());
            changes->add(pid, offset, value);
        };
        // Pending parameters are skipped here so that the first block carries one point at offset
        // 0 for each, not two.
        for (const auto& [pid, value] : current)
            if (!pending.count(pid))
                addChange(pid, 0, value);
        for (const auto& [pid, value] : pending)
            addChange(pid, 0, value);
        pending.clear();
        for (const Point& point : points)
            if (point.frame >= at && point.frame < at + n)
            {
                // In blocks of 256, frame 8013 falls in the block starting at 7936, at offset 77.
                addChange(point.id, point.frame - at, point.value);
                // Later blocks must repeat the new value, or their point at offset 0 would undo
                // the change.
                if (current.count(point.id))
                    current[point.id] = point.value;
            }
        // The argument's value is unused; its type alone selects the sample size.
        auto run = [&]<class S>(S)
        {
            std::vector<BusAudio<S>> ins{BusAudio<S>::make(2, n), BusAudio<S>::make(2, n)};
            std::vector<BusAudio<S>> outs{BusAudio<S>::make(2, n)};
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ins[0].channels[size_t(c)][size_t(i)] = S(input[size_t(c)][size_t(at) + size_t(i)]);
            tresult result = kResultOk;
            if constexpr (sizeof(S) == 8)
                result = plugin->process64(ins, outs, changes.get(), nullptr, n);
            else
                result = plugin->process32(ins, outs, changes.get(), nullptr, n);
            EXPECT_EQ(result, kResultOk);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    output[size_t(c)][size_t(at) + size_t(i)] =
                        double(outs[0].channels[size_t(c)][size_t(i)]);
        };
        if (is64)
            run(double());
        else
            run(float());
        at += n;
    }
    // Also drops points beyond the input's end, so none leaks into the next render.
    points.clear();
    latency = plugin->processor()->getLatencySamples();
    EXPECT_EQ(plugin->setProcessing(false), kResultOk);
    EXPECT_EQ(plugin->setActive(false), kResultOk);
    return output;
}

Stereo noise(int channels, int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    Stereo out(size_t(channels), std::vector<double>(size_t(frames), 0.0));
    for (auto& channel : out)
        for (double& v : channel)
            v = double(float(dist(rng))); // exact in both sample sizes
    return out;
}

double shiftedDifference(const std::vector<double>& in, const std::vector<double>& out, int delay)
{
    double worst = 0.0;
    for (size_t i = size_t(std::max(delay, 0)); i < out.size(); ++i)
    {
        // Signed, since a delay may be negative: with -3, out[0] is compared with in[3] and the
        // last three outputs have no partner.
        const long j = long(i) - delay;
        if (j < 0 || size_t(j) >= in.size())
            continue;
        worst = std::max(worst, std::abs(out[i] - in[size_t(j)]));
    }
    return worst;
}

} // namespace zek::test
