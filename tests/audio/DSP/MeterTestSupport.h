// Shared pieces of the meter, delay and uniformer tests: a module rig with definition attributes and one
// live parameter per index, and the uniformer's definition with its latency table.
#pragma once

#include "AudioModuleDefs.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CLatencyDef.h"
#include "CModLatencyUniformer.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "ProcessRig.h"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace zek::test
{

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// A module of one family on the engine with live parameters 0..N-1 (without values until set), its
// definition's attributes, and a listener on its visualisation source (the process name).
template<class TModule, int N, class TDef = RigDef<CAudioProcessTerminal<TModule>>>
struct MeterRig
{
    MeterRig(bool whole, Attrs attrs, double rate, std::vector<CAudioChannelKey> channels,
             const char* name = "meter")
        : rig(whole, name)
    {
        for (const auto& [key, value] : attrs)
            rig.attr(key, value);
        for (int k = 0; k < N; ++k)
            rig.addParam(k, &params[k]);
        rig.source.setChannels(std::move(channels), rate);
        rig.instance.listenViz(name);
    }

    std::vector<RigInstance::Meter> records() { return rig.instance.meters(rig.name()); }
    void run(int64_t samples, int32_t block = 512)
    {
        while (samples > 0)
        {
            const int32_t n = samples < block ? int32_t(samples) : block;
            rig.block(n);
            samples -= n;
        }
    }
    TModule* module() const { return rig.module(); }

    TestParam params[N];
    ModuleRig<TModule, TDef> rig;
};

// The uniformer on the engine's own definition, which parses its "latencies" text into the latency table.
using LatencyUniformerRig = ModuleRig<CModLatencyUniformerModule, CModLatencyUniformerDef>;

inline double sine(double freq, double rate, int64_t i, double amplitude = 1.0)
{
    return amplitude * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate);
}

} // namespace zek::test
