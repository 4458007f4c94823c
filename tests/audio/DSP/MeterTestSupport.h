// Shared pieces of the meter and uniformer tests: definition objects with attributes, and a module rig with
// one parameter storage per index.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "ModuleRig.h"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace zek::test
{

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// Owns a root object set up as a process definition with the given attributes.
template<class TObject = CObject>
struct Definition
{
    explicit Definition(Attrs attrs)
    {
        creators::initDefaultClassInfo();
        object = new TObject();
        object->initRoot(new CObjectEnv());
        for (const auto& [name, value] : attrs)
            freeError(object->setAttrFromText(name, value, true));
    }
    ~Definition() { object->release(); }
    Definition(const Definition&) = delete;
    Definition& operator=(const Definition&) = delete;

    TObject* object = nullptr;
};

// A module of one family on the harness with storages for parameters 0..N-1 (without layout until set) and
// a definition.
template<class TModule, int N>
struct MeterRig
{
    MeterRig(bool whole, Attrs attrs, double rate, std::vector<CAudioChannelKey> channels,
             const char* name = "meter")
        : def(attrs), rig(whole, name)
    {
        for (int k = 0; k < N; ++k)
            rig.terminal.addParam(k, &params[k]);
        rig.terminal.def = def.object;
        rig.source.setChannels(std::move(channels), rate);
    }

    std::vector<CAudioVizCollector::Meter> records() const
    {
        return rig.collector.meters(rig.terminal.name.narrowText());
    }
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

    Definition<> def;
    CAudioParamStorage params[N];
    ModuleRig<TModule> rig;
};

inline double sine(double freq, double rate, int64_t i, double amplitude = 1.0)
{
    return amplitude * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate);
}

} // namespace zek::test
