// Fixtures of the FIR filter module tests: the product's shared data loaded, a definition object with the
// module's attributes, and the shipped modHilb rig (count, index, latency, fixsr, length) on the engine.
#pragma once

#include "../Filters/FilterTestSupport.h"

#include "CAudioFilterFIRHilbGen.h"
#include "CAudioFilterGenArray.h"
#include "CFFTConvolverBank.h"
#include "CFIRDirectState.h"
#include "CModFilterFIR.h"
#include "FftCpu.h"
#include "ProcessRig.h"

#include <array>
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
        registerProductDataSupport();
        SharedTreeFixture::SetUp();
    }
};

// The FIR module's definition attributes on a rig; "gen-array" is left out for a null text.
inline void firAttributes(ProcessRigBase& rig, int stage, const char* genArray, bool zeroLatency)
{
    if (genArray)
        rig.attrTo(stage, "gen-array", genArray);
    if (zeroLatency)
        rig.attrTo(stage, "is-zero-latency", "true");
}

// modHilb as shipped: whole mode, count and index without values, latency 7, fixsr off, length 50.023 ms;
// two channels of the given input latency at the given rate.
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

    explicit HilbRig(const Options& o) : rig(o.whole, "modHilb")
    {
        latency.set(7.0);
        fixsr.set(0.0);
        length.set(0.050023);
        firAttributes(rig, 0, o.genArray, o.zeroLatency);
        const char* names[] = {"count", "index", "latency", "fixsr", "length"};
        for (int32_t i = 0; i < 5; ++i)
            rig.addParam(i, params()[i], false, names[i]);
        setChannels(o.channels, o.rate, o.inputLatency);
    }
    HilbRig() : HilbRig(Options{}) {}

    std::array<TestParam*, 5> params() { return {&count, &index, &latency, &fixsr, &length}; }
    void setChannels(int32_t n, double rate, int32_t inputLatency)
    {
        std::vector<CAudioChannelKey> d;
        for (int32_t c = 0; c < n; ++c)
            d.push_back({c, c, inputLatency});
        rig.source.setChannels(d, rate);
    }
    void block(int32_t n) { rig.block(n); }

    // A parameter change as the collector delivers it (the same values again): the next block updates the
    // module.
    void change(int32_t allocationIndex) { params()[size_t(allocationIndex)]->resend(); }

    CModFilterFIRModule* module() const { return rig.module(); }

    TestParam count, index, latency, fixsr, length;
    ModuleRig<CModFilterFIRModule> rig;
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
