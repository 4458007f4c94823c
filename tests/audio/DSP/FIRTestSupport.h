// Fixtures of the FIR filter module tests: the product's shared data loaded, a definition object with the
// module's attributes, and the shipped modHilb rig (count, index, latency, fixsr, length) on the harness.
#pragma once

#include "../Filters/FilterTestSupport.h"

#include "CAudioFilterFIRHilbGen.h"
#include "CAudioFilterGenArray.h"
#include "CFFTConvolverBank.h"
#include "CFIRDirectState.h"
#include "CModFilterFIR.h"
#include "FIRTestSeam.h"
#include "FftCpu.h"
#include "ModuleRig.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace zek::test
{

inline constexpr const char* kHilbArray = "shared::audio.fltarray.firhilb";

// The shared data set of the product, loaded once per test.
class FIRModuleTest : public zek::test::SharedTreeFixture
{
protected:
    FIRModuleTest() : SharedTreeFixture(ZEK_SHARED_DATA_FILE) {}
    void SetUp() override
    {
        cpuInitDispatchLevel();
        SharedTreeFixture::SetUp();
    }
};

// A process definition with the FIR module's attributes; "gen-array" is left out for a null text.
struct FIRDefinition
{
    FIRDefinition(const char* genArray, bool zeroLatency)
    {
        def = CObject::create();
        def->initRoot(nullptr);
        if (genArray)
            freeError(def->setAttrFromText(CString("gen-array"), CString(genArray), true));
        if (zeroLatency)
            freeError(def->setAttrFromText(CString("is-zero-latency"), CString("true"), true));
    }
    ~FIRDefinition() { def->release(); }
    FIRDefinition(const FIRDefinition&) = delete;
    CObject* def = nullptr;
};

// modHilb as shipped: whole mode, count and index without parameter definitions, latency 7, fixsr off,
// length 50.023 ms; two channels of the given input latency at the given rate.
struct HilbRig
{
    struct Options
    {
        const char* genArray = kHilbArray;
        bool zeroLatency = false;
        bool whole = true;
        double rate = 48000.0;
        int32_t inputLatency = 0;
        int32_t channels = 2;
    };

    explicit HilbRig(const Options& o) : definition(o.genArray, o.zeroLatency), rig(o.whole, "modHilb")
    {
        latency.set(7.0);
        fixsr.set(0.0);
        length.set(0.050023);
        rig.terminal.def = definition.def;
        setModuleParamNames(&rig.terminal,
                            {{0, "count"}, {1, "index"}, {2, "latency"}, {3, "fixsr"}, {4, "length"}});
        rig.terminal.addParam(0, &count);
        rig.terminal.addParam(1, &index);
        rig.terminal.addParam(2, &latency);
        rig.terminal.addParam(3, &fixsr);
        rig.terminal.addParam(4, &length);
        setChannels(o.channels, o.rate, o.inputLatency);
    }
    HilbRig() : HilbRig(Options{}) {}
    ~HilbRig() { forgetTerminal(&rig.terminal); }

    void setChannels(int32_t n, double rate, int32_t inputLatency)
    {
        std::vector<CAudioChannelKey> d;
        for (int32_t c = 0; c < n; ++c)
            d.push_back({c, c, inputLatency});
        rig.source.setChannels(d, rate);
    }
    // One block through a chain made once (the rig's own block() builds a list per call, which the
    // real-time counter would see).
    void block(int32_t n) { runBlock(rig.source, chain, n); }

    // A parameter change as the collector delivers it: the next block updates the module.
    void change(int32_t allocationIndex) { rig.terminal.changeParam(allocationIndex); }

    CModFilterFIRModule* module() const { return rig.module(); }

    FIRDefinition definition;
    CAudioParamStorage count, index, latency, fixsr, length;
    ModuleRig<CModFilterFIRModule> rig;
    std::vector<CAudioProcessBase*> chain{&rig.terminal, &rig.sink};
};

// The stages of a bank as (block size, partitions).
inline std::vector<std::pair<int32_t, int32_t>> stagesOf(const CFFTConvolverBank* bank)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; bank && i < bank->stageCount(); ++i)
        out.emplace_back(bank->stage(i).blockSize(), bank->stage(i).partitionCount());
    return out;
}

// The Hilbert taps the shipped generator designs for a length and a rate.
inline std::vector<double> hilbertTaps(double length, double rate)
{
    CAudioFilterFIRHilbGen gen;
    zek::test::PointSet p{{"length", length}};
    CAudioFilterData d;
    gen.generate(d, p.points(), nullptr, rate);
    std::vector<double> taps;
    if (d.sectionCount() == 1)
        taps.assign(d.section(0)->b.begin(), d.section(0)->b.end());
    return taps;
}

} // namespace zek::test
