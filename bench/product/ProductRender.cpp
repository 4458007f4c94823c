// product_render BUNDLE: renders a fixed set of cases through a bundle's VST3 process call and prints, per
// case, a hash of every output sample's bits, the latency the plug-in reports, and a hash of the state it
// saves at the end. Two builds' bundles hash alike case by case when their outputs are the same to the bit
// (render_compare.sh runs it over both and compares).
//
// Each case is a fresh instance of the bundle at 48 kHz (or another rate), fed 2 s of a fixed signal (two
// sines and a fixed pseudo-random noise, and another on the sidechain) in blocks of a length or of a cycle of
// lengths, with the parameter points of the case at their frames (a setting's points at the first frame,
// switches flipped and values moved mid-block, each stage moved off what changes nothing and back, a
// reactivation), sent through the process call as a host's automation, so that they reach the audio side at
// the same frame in every run; a program is picked on the controller, before activation or between blocks,
// and a state taken from the instance is loaded into it again between blocks.
//
// The product's anti-denormal noise enters every output. Its generators take their seeds from the module's
// seed sequence, which starts from the time of day and addresses; before each case the sequence's counter
// is set to one fixed value (the bundle's own symbol table says where it lies), so that each case's instance
// draws the same seeds in every build that makes its generators in the same order.
#include "HostObjects.h"
#include "Module.h"
#include "Plugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::BusAudio;

// A parameter by its title and a normalized value.
struct Point
{
    const char* title;
    double value;
};

// A point at a frame of the render (the frame counts from the first processed sample).
struct TimedPoint
{
    int64_t frame;
    const char* title;
    double value;
};

struct Case
{
    std::string name;
    std::vector<Point> before;     // sent at the first frame
    std::vector<int32> blocks;     // the block lengths, cycled
    bool is64 = false;             // 64-bit samples
    bool sidechain = false;        // the sidechain bus active and fed
    double rate = 48000.0;         // the sample rate
    std::vector<TimedPoint> moves; // points sent in the blocks they fall into
    int64_t reactivateAt = -1;     // a setActive(false), setActive(true) before the block at this frame
    int64_t saveAt = -1;           // the instance's state taken before the block at this frame
    int64_t loadAt = -1;           // and loaded again before the block at this frame
};

const std::vector<Point> kActive = {
    {"PhEnab", 1.0}, {"DlyEnab", 1.0},          {"DelayL", 0.58},         {"DelayR", 0.4575},
    {"PhInvR", 1.0}, {"PhaseL", 125.0 / 180.0}, {"PhaseR", 40.0 / 180.0},
};
const std::vector<Point> kEverythingOn = {
    {"PhEnab", 1.0},  {"PhaseL", 0.75}, {"PhaseR", 0.3}, {"PhInvL", 1.0},  {"DlyEnab", 1.0}, {"DelayL", 0.55},
    {"DelayR", 0.45}, {"SideMix", 0.3}, {"Pan", 0.6},    {"MonoMix", 1.0}, {"LRSwap", 1.0},  {"OGain", 0.6},
};
const std::vector<int32> kOdd = {7, 300, 64, 1000, 13, 511, 1};

// Switches flipped and values moved mid-block, every 0.15 s at frames that fall inside blocks.
std::vector<TimedPoint> movesThroughEverything()
{
    const char* switches[] = {"PhEnab", "DlyEnab", "PhInvL", "MonoMix",
                              "LRSwap", "PhInvR",  "PhEnab", "DlyEnab"};
    std::vector<TimedPoint> moves;
    int64_t frame = 3001;
    double on[8] = {};
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 8; ++i)
        {
            on[i] = on[i] > 0.5 ? 0.0 : 1.0;
            moves.push_back({frame, switches[i], on[i]});
            moves.push_back({frame + 77, i % 2 ? "DelayL" : "DelayR", 0.3 + 0.05 * i});
            moves.push_back({frame + 1234, i % 2 ? "PhaseR" : "PhaseL", 0.1 + 0.1 * i});
            moves.push_back({frame + 2000, "OGain", 0.4 + 0.02 * i});
            frame += 7200 + 13 * i;
        }
    return moves;
}

// Each delay, phase and the output gain moved off the value that changes nothing and back (a delay of 0 ms,
// a phase of 0 degrees, 0 dB), once with the transition left to end and once turned back inside it; the
// phase path, the delay path and a polarity switched off and on again.
std::vector<TimedPoint> movesAcrossIdentity()
{
    const char* values[] = {"DelayL", "DelayR", "PhaseL", "PhaseR", "OGain"};
    const char* switches[] = {"PhEnab", "DlyEnab", "PhInvL"};
    const double switchRest[] = {1.0, 1.0, 0.0};
    std::vector<TimedPoint> moves;
    int64_t frame = 2003;
    for (int i = 0; i < 5; ++i)
    {
        moves.push_back({frame, values[i], 0.5 + 0.04 * (i + 1)});
        moves.push_back({frame + 4801, values[i], 0.5});
        moves.push_back({frame + 9601, values[i], 0.5 - 0.03 * (i + 1)});
        moves.push_back({frame + 9701, values[i], 0.5});
        frame += 14411;
    }
    for (int i = 0; i < 3; ++i)
    {
        moves.push_back({frame, switches[i], 1.0 - switchRest[i]});
        moves.push_back({frame + 3001, switches[i], switchRest[i]});
        frame += 6007;
    }
    return moves;
}

Case makeCase(const char* name, std::vector<Point> before, std::vector<int32> blocks)
{
    Case c;
    c.name = name;
    c.before = std::move(before);
    c.blocks = std::move(blocks);
    return c;
}

std::vector<Case> cases()
{
    std::vector<Case> list;
    const auto program = [](double normalized) { return std::vector<Point>{{"*program", normalized}}; };
    list.push_back(makeCase("default-256", {}, {256}));
    list.push_back(makeCase("hilbert-256", program(2.0), {256}));
    list.push_back(makeCase("everything-256", kEverythingOn, {256}));
    list.push_back(makeCase("active-256", kActive, {256}));
    list.push_back(makeCase("default-1", {}, {1}));
    list.push_back(makeCase("everything-1", kEverythingOn, {1}));
    list.push_back(makeCase("everything-32", kEverythingOn, {32}));
    list.push_back(makeCase("everything-1024", kEverythingOn, {1024}));
    list.push_back(makeCase("everything-odd", kEverythingOn, kOdd));
    list.push_back(makeCase("active-32", kActive, {32}));
    list.push_back(makeCase("active-1024", kActive, {1024}));
    list.push_back(makeCase("active-odd", kActive, kOdd));
    list.push_back(makeCase("hilbert-odd", program(2.0), kOdd));
    Case c64 = makeCase("everything-256-64bit", kEverythingOn, {256});
    c64.is64 = true;
    list.push_back(c64);
    Case a64 = makeCase("active-odd-64bit", kActive, kOdd);
    a64.is64 = true;
    list.push_back(a64);
    Case side = makeCase("everything-256-sidechain", kEverythingOn, {256});
    side.sidechain = true;
    list.push_back(side);
    Case sideActive = makeCase("active-odd-sidechain", kActive, kOdd);
    sideActive.sidechain = true;
    list.push_back(sideActive);
    for (const std::vector<int32>& blocks :
         {std::vector<int32>{256}, std::vector<int32>{1}, std::vector<int32>{33}, kOdd})
    {
        Case moving = makeCase("", {}, blocks);
        moving.moves = movesThroughEverything();
        moving.name = "moves-" + (blocks.size() > 1 ? std::string("odd") : std::to_string(blocks[0]));
        list.push_back(moving);
    }
    Case movingActive = makeCase("moves-from-active-256", kActive, {256});
    movingActive.moves = movesThroughEverything();
    list.push_back(movingActive);
    Case programs = makeCase("program-change-256", {}, {256});
    programs.moves = {{20000, "*program", 2.0}, {50001, "*program", 0.0}};
    list.push_back(programs);
    Case reactivated = makeCase("reactivated-active-256", kActive, {256});
    reactivated.reactivateAt = 48128;
    list.push_back(reactivated);
    for (const std::vector<int32>& blocks : {std::vector<int32>{256}, std::vector<int32>{1}, kOdd})
    {
        Case crossing = makeCase("", {}, blocks);
        crossing.moves = movesAcrossIdentity();
        crossing.name = "identity-" + (blocks.size() > 1 ? std::string("odd") : std::to_string(blocks[0]));
        list.push_back(crossing);
    }
    // A state loaded mid-stream: the active setting's, taken early and loaded after everything went back to
    // what changes nothing; and the default's, loaded while everything is on.
    Case loadActive = makeCase("state-active-odd", kActive, kOdd);
    loadActive.moves = {{30011, "DelayL", 0.5}, {30011, "DelayR", 0.5}, {30011, "PhaseL", 0.5},
                        {30011, "PhaseR", 0.5}, {30011, "PhInvR", 0.0}, {36011, "PhEnab", 0.0}};
    loadActive.saveAt = 12000;
    loadActive.loadAt = 60000;
    list.push_back(loadActive);
    Case loadDefault = makeCase("state-default-256", {}, {256});
    for (const Point& p : kEverythingOn)
        loadDefault.moves.push_back({9001, p.title, p.value});
    loadDefault.saveAt = 2048;
    loadDefault.loadAt = 48000;
    list.push_back(loadDefault);
    for (const double rate : {44100.0, 96000.0})
    {
        Case other = makeCase(rate == 44100.0 ? "active-256-44k1" : "active-256-96k", kActive, {256});
        other.rate = rate;
        list.push_back(other);
    }
    return list;
}

// The address of the seed sequence's counter in the loaded library (zek::g_seedSequence: a word that once
// held a spin lock, then the 64-bit counter); null when the library has no such symbol.
uint64_t* seedCounter(const std::string& library)
{
    const int fd = open(library.c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    struct stat st
    {
    };
    void* map =
        fstat(fd, &st) == 0 ? mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED)
        return nullptr;
    const auto* base = static_cast<const unsigned char*>(map);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    Elf64_Addr value = 0;
    for (int i = 0; i < header->e_shnum && value == 0; ++i)
    {
        if (sections[i].sh_type != SHT_SYMTAB)
            continue;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
        const char* names = reinterpret_cast<const char*>(base + sections[sections[i].sh_link].sh_offset);
        for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k)
            if (std::strcmp(names + symbols[k].st_name, "_ZN3zek14g_seedSequenceE") == 0)
                value = symbols[k].st_value;
    }
    munmap(map, size_t(st.st_size));
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    link_map* lm = nullptr;
    if (!handle || value == 0 || dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm)
        return nullptr;
    dlclose(handle);
    return reinterpret_cast<uint64_t*>(lm->l_addr + value + 8);
}

uint64_t fnv(uint64_t h, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i)
    {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The fixed input: channel c of bus b at frame k.
double signal(int bus, int channel, int64_t k, double rate)
{
    uint64_t x = uint64_t(k) * 2862933555777941757ull + uint64_t(bus * 2 + channel + 1) * 3037000493ull;
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 32;
    const double noise = double(x & 0xffffff) / double(0x1000000) - 0.5;
    const double t = double(k) / rate;
    const double f = bus == 0 ? 220.0 : 97.0;
    return 0.3 * std::sin(2.0 * M_PI * f * t + channel) + 0.2 * std::sin(2.0 * M_PI * 3.1 * f * t) +
           0.05 * noise;
}

struct Parameters
{
    std::map<std::string, ParamID> byTitle;
    ParamID program = 0;
    bool hasProgram = false;
};

Parameters readParameters(IEditController* controller)
{
    Parameters p;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        std::string narrow;
        for (int k = 0; k < 128 && info.title[k]; ++k)
            narrow.push_back(char(info.title[k]));
        p.byTitle[narrow] = info.id;
        if ((info.flags & ParameterInfo::kIsProgramChange) && info.stepCount > 0)
        {
            p.program = info.id;
            p.hasProgram = true;
            p.byTitle["*program"] = info.id;
            p.byTitle["*program-steps"] = ParamID(info.stepCount);
        }
    }
    return p;
}

// The program is picked as a host's preset box picks it, on the controller (before the block its frame falls
// into); every other parameter moves through the process call.
bool isProgram(const char* title)
{
    return std::strcmp(title, "*program") == 0;
}

// A point's normalized value: a program's by its index.
double normalized(const Parameters& p, const char* title, double value)
{
    if (std::strcmp(title, "*program") == 0)
        return value / double(p.byTitle.at("*program-steps"));
    return value;
}

template<class Sample>
bool render(const Case& c, zek::test::vst3::Module& module, uint64_t& hash, int32& latency,
            uint64_t& stateHash, std::string& error)
{
    const zek::test::vst3::ClassInfo* effect = module.findAudioEffect();
    auto plugin = effect ? zek::test::vst3::Plugin::create(module, effect->cid, error) : nullptr;
    if (!plugin)
        return false;
    IEditController* controller = plugin->controller();
    const Parameters params = readParameters(controller);
    for (const Point& point : c.before)
    {
        if (!params.byTitle.count(point.title))
        {
            error = std::string("no parameter ") + point.title;
            return false;
        }
        if (isProgram(point.title))
            controller->setParamNormalized(params.program, normalized(params, point.title, point.value));
    }
    for (const TimedPoint& point : c.moves)
        if (!params.byTitle.count(point.title))
        {
            error = std::string("no parameter ") + point.title;
            return false;
        }
    int32 maxBlock = 0;
    for (const int32 b : c.blocks)
        maxBlock = std::max(maxBlock, b);
    plugin->component()->activateBus(kAudio, kInput, 0, true);
    plugin->component()->activateBus(kAudio, kOutput, 0, true);
    if (c.sidechain)
        plugin->component()->activateBus(kAudio, kInput, 1, true);
    plugin->setupProcessing(c.rate, maxBlock, c.is64 ? kSample64 : kSample32);
    plugin->setActive(true);
    plugin->setProcessing(true);

    std::vector<BusAudio<Sample>> ins = {BusAudio<Sample>::make(2, maxBlock)};
    if (c.sidechain)
        ins.push_back(BusAudio<Sample>::make(2, maxBlock));
    std::vector<BusAudio<Sample>> outs = {BusAudio<Sample>::make(2, maxBlock)};
    const int64_t total = int64_t(2.0 * c.rate);
    hash = 14695981039346656037ull;
    size_t nextMove = 0;
    size_t nextBlock = 0;
    std::vector<uint8> saved;
    for (int64_t frame = 0; frame < total;)
    {
        const int32 n = int32(std::min<int64_t>(c.blocks[nextBlock++ % c.blocks.size()], total - frame));
        if (c.reactivateAt >= 0 && frame <= c.reactivateAt && c.reactivateAt < frame + n)
        {
            plugin->setProcessing(false);
            plugin->setActive(false);
            plugin->setActive(true);
            plugin->setProcessing(true);
        }
        if (c.saveAt >= 0 && frame <= c.saveAt && c.saveAt < frame + n &&
            plugin->getState(saved) != kResultOk)
        {
            error = "getState failed";
            return false;
        }
        if (c.loadAt >= 0 && frame <= c.loadAt && c.loadAt < frame + n &&
            plugin->setState(saved) != kResultOk)
        {
            error = "setState failed";
            return false;
        }
        for (size_t b = 0; b < ins.size(); ++b)
            for (int ch = 0; ch < 2; ++ch)
                for (int32 i = 0; i < n; ++i)
                    ins[b].channels[size_t(ch)][size_t(i)] = Sample(signal(int(b), ch, frame + i, c.rate));
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        bool any = false;
        if (frame == 0)
            for (const Point& point : c.before)
            {
                if (isProgram(point.title))
                    continue;
                changes->add(params.byTitle.at(point.title), 0, normalized(params, point.title, point.value));
                any = true;
            }
        while (nextMove < c.moves.size() && c.moves[nextMove].frame < frame + n)
        {
            const TimedPoint& m = c.moves[nextMove++];
            const int32 offset = int32(std::max<int64_t>(0, m.frame - frame));
            const double value = normalized(params, m.title, m.value);
            if (isProgram(m.title))
            {
                controller->setParamNormalized(params.program, value);
                continue;
            }
            changes->add(params.byTitle.at(m.title), offset, value);
            any = true;
        }
        tresult result = kResultOk;
        if constexpr (sizeof(Sample) == 8)
            result = plugin->process64(ins, outs, any ? changes.get() : nullptr, nullptr, n);
        else
            result = plugin->process32(ins, outs, any ? changes.get() : nullptr, nullptr, n);
        if (result != kResultOk)
        {
            error = "process failed";
            return false;
        }
        for (int ch = 0; ch < 2; ++ch)
            hash = fnv(hash, outs[0].channels[size_t(ch)].data(), sizeof(Sample) * size_t(n));
        frame += n;
    }
    latency = int32(plugin->processor()->getLatencySamples());
    std::vector<uint8> state;
    plugin->getState(state);
    stateHash = fnv(14695981039346656037ull, state.data(), state.size());
    plugin->setProcessing(false);
    plugin->setActive(false);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: product_render PATH.vst3 [CASE]\n");
        return 2;
    }
    std::string error;
    const auto module = zek::test::vst3::Module::load(argv[1], error);
    if (!module)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    uint64_t* counter = seedCounter(module->libraryPath());
    if (!counter)
        std::fprintf(stderr, "the seed sequence was not found: the noise differs from run to run\n");
    int failed = 0;
    for (const Case& c : cases())
    {
        if (argc == 3 && c.name != argv[2])
            continue;
        if (counter)
            *counter = 0x5EED5EEDu;
        uint64_t hash = 0;
        uint64_t state = 0;
        int32 latency = 0;
        const bool ok = c.is64 ? render<double>(c, *module, hash, latency, state, error)
                               : render<float>(c, *module, hash, latency, state, error);
        if (!ok)
        {
            std::printf("%-28s failed: %s\n", c.name.c_str(), error.c_str());
            ++failed;
            continue;
        }
        std::printf("%-28s %016llx latency %d state %016llx\n", c.name.c_str(),
                    static_cast<unsigned long long>(hash), int(latency),
                    static_cast<unsigned long long>(state));
    }
    return failed == 0 ? 0 : 1;
}
