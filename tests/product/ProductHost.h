// The LMN-226 bundle under the in-house host: one module, one instance, and the renders the product tests
// compare. Parameters are found by their host titles; a render feeds the main input (the sidechain stays
// silent) in blocks of a chosen length and sample size, with optional parameter changes at the first block.
#pragma once

#include "HostObjects.h"
#include "Module.h"
#include "Plugin.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zek::test
{

using Stereo = std::vector<std::vector<double>>; // [channel][frame]

// Host-facing text of a UTF-16 buffer.
std::string narrow(const Steinberg::char16* text);

class ProductHost
{
public:
    ProductHost();
    ~ProductHost();
    ProductHost(const ProductHost&) = delete;
    ProductHost& operator=(const ProductHost&) = delete;

    bool ready() const { return plugin != nullptr; }
    Steinberg::Vst::IEditController* controller() const { return plugin->controller(); }
    // The id of the parameter with that title; fails the test when there is none.
    Steinberg::Vst::ParamID id(const std::string& title) const;
    Steinberg::Vst::ParamID programId() const { return program; }
    // Sets a value through the controller and, at the next render's first block, through the processor.
    void set(const std::string& title, double normalized);
    void setProgram(int index);
    // During the next render only, through the processor: the value as a parameter point at that input frame
    // (in the block that holds it, at its offset there). The controller is left alone, so that nothing
    // reaches the instance before the frame.
    void setAt(const std::string& title, double normalized, int frame);
    // As most hosts play automation: from the next render on, every block carries each exported
    // parameter's current value as a point at offset 0 (before any point of its own in that block).
    void sendCurrentValuesEachBlock(bool on) { everyBlock = on; }

    // Sets up (rate, largest block, sample size), activates, runs input through in blocks (a block length
    // list is cycled), deactivates. The output has the input's length.
    // announced: the largest block told to setupProcessing (0: the largest of blocks).
    Stereo render(const Stereo& input, double rate, const std::vector<int>& blocks, bool is64 = false,
                  int announced = 0);
    // The latency the processor reported while the last render was active.
    Steinberg::uint32 reportedLatency() const { return latency; }

    std::unique_ptr<zek::test::vst3::Module> module;
    std::unique_ptr<zek::test::vst3::Plugin> plugin;

private:
    std::map<std::string, Steinberg::Vst::ParamID> ids;
    std::map<Steinberg::Vst::ParamID, double> pending;
    struct Point
    {
        Steinberg::Vst::ParamID id;
        double value;
        int frame;
    };
    std::vector<Point> points;
    bool everyBlock = false;
    Steinberg::Vst::ParamID program = 0;
    Steinberg::uint32 latency = 0;
};

// Deterministic white noise, one vector per channel.
Stereo noise(int channels, int frames, unsigned seed);
// Largest absolute difference of out against in shifted by delay frames, over the frames where both exist.
double shiftedDifference(const std::vector<double>& in, const std::vector<double>& out, int delay);

} // namespace zek::test
