// product_instance_memory BUNDLE [N] [--exit-at K]: what instances of a bundle hold, in the in-house host. It
// loads the module, makes N instances one after another as Ardour makes them (initialize, the main buses,
// 48 kHz and 256-sample blocks, activation, processing, a second of audio each, no editor) and releases them
// all, and prints at each step the process's proportional set size (PSS, /proc/self/smaps_rollup) and the
// heap in use (mallinfo2):
//   ZEK_MEMORY step instances pss_kB heap_kB
// With --exit-at K the program ends (_exit, nothing freed) right after the K-th instance has run (K = 0:
// right after the module's load): a heap profiler then counts everything the module and its K instances hold
// as never freed (heap_by_cause.sh).
#include "Module.h"
#include "Plugin.h"

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::BusAudio;

long pssKiB()
{
    FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Pss:", 4) == 0)
            kib = std::strtol(line + 4, nullptr, 10);
    std::fclose(f);
    return kib;
}

// heaptrack's preloaded library hands its records to its reader in buffered writes, and _exit leaves the last
// ones unwritten: an instance whose blocks allocate nothing would lose the end of its set-up. A run of short
// allocations, each freed at once, pushes them out and holds nothing.
void flushProfilerRecords()
{
    for (int i = 0; i < 200000; ++i)
    {
        void* volatile block = std::malloc(16);
        std::free(block);
    }
}

void report(const char* step, size_t instances)
{
    const struct mallinfo2 info = mallinfo2();
    std::printf("ZEK_MEMORY %-10s %4zu %8ld %8zu\n", step, instances, pssKiB(), info.uordblks / 1024);
    std::fflush(stdout);
}

std::unique_ptr<zek::test::vst3::Plugin> makeInstance(zek::test::vst3::Module& module, std::string& error)
{
    const zek::test::vst3::ClassInfo* effect = module.findAudioEffect();
    auto plugin = effect ? zek::test::vst3::Plugin::create(module, effect->cid, error) : nullptr;
    if (!plugin)
        return nullptr;
    constexpr int32 kBlock = 256;
    plugin->component()->activateBus(kAudio, kInput, 0, true);
    plugin->component()->activateBus(kAudio, kOutput, 0, true);
    plugin->setupProcessing(48000.0, kBlock, kSample32);
    plugin->setActive(true);
    plugin->setProcessing(true);
    std::vector<BusAudio<float>> ins = {BusAudio<float>::make(2, kBlock)};
    std::vector<BusAudio<float>> outs = {BusAudio<float>::make(2, kBlock)};
    for (int b = 0; b < 48000 / kBlock; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                ins[0].channels[size_t(c)][size_t(i)] = float(0.25 * std::sin(0.01 * (b * kBlock + i) + c));
        plugin->process32(ins, outs, nullptr, nullptr, kBlock);
    }
    return plugin;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: product_instance_memory PATH.vst3 [N] [--exit-at K]\n");
        return 2;
    }
    const size_t count = argc > 2 && argv[2][0] != '-' ? size_t(std::atoi(argv[2])) : 8;
    long exitAt = -1;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--exit-at") == 0)
            exitAt = std::atol(argv[i + 1]);
    report("start", 0);
    std::string error;
    auto module = zek::test::vst3::Module::load(argv[1], error);
    if (!module)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    report("loaded", 0);
    if (exitAt == 0)
    {
        report("exit", 0);
        flushProfilerRecords();
        _exit(0);
    }
    std::vector<std::unique_ptr<zek::test::vst3::Plugin>> plugins;
    for (size_t i = 0; i < count; ++i)
    {
        auto plugin = makeInstance(*module, error);
        if (!plugin)
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        plugins.push_back(std::move(plugin));
        if (long(plugins.size()) == exitAt)
        {
            report("exit", plugins.size());
            flushProfilerRecords();
            _exit(0);
        }
        if (plugins.size() == 1 || plugins.size() == count)
            report("instances", plugins.size());
    }
    for (auto& plugin : plugins)
    {
        plugin->setProcessing(false);
        plugin->setActive(false);
    }
    plugins.clear();
    report("released", 0);
    module.reset();
    report("unloaded", 0);
    return 0;
}
