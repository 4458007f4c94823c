// Fixtures of the IIR filter module tests: the product's shared data set loaded as the shared tree, process
// definitions with a "gen-array" and parameter allocations built in it, a module rig with a DCDAW context and
// the four storages of the shipped band filter, and a reference cascade that drives the workspace
// operations by hand with the sections a generator designs.
#pragma once

#include "CAudioFilterGen.h"
#include "CAudioFilterGenArray.h"
#include "CClassInfo.h"
#include "CDCDAWBiquad.h"
#include "CDCDAWContext.h"
#include "CDCDAWFilterWorkspace.h"
#include "CDataSetLoader.h"
#include "CErrorRecord.h"
#include "CModFilterIIR.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "FilterCreators.h"
#include "ProcessRig.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

// A generator that appends one section without an operation (what a design made without a context
// carries), to check that the module drops a cascade it cannot run.
class CNoOperationGen : public CAudioFilterGen
{
public:
    static CObject* create() noexcept { return new CNoOperationGen(); }
    void generate(CAudioFilterData& out, const CAudioFilterPoints&, CDCDAWContext*, double) noexcept override
    {
        auto* s = new CAudioFilterSection();
        s->b.add(1.0);
        out.append(s);
    }
};

inline const CCreatorEntry kIIRTestCreators[] = {
    {"test:fltgen-noop", &CNoOperationGen::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

inline void registerIIRTestCreators()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       freeError(creators::registerTable(creators::kFilterCreatorTable));
                       registerProductDataSupport();
                       freeError(creators::registerTable(kIIRTestCreators));
                   });
}

// The product's shared data set as the shared tree, for the lifetime of the object.
class SharedTree
{
public:
    SharedTree()
    {
        registerIIRTestCreators();
        root = CObject::create();
        root->initRoot(nullptr);
        CObject::setSharedObject(root);
        CResourceReader::setFileFallback(true);
        loadError = takeErrText(CDataSetLoader::loadXMLData(root, ZEK_SHARED_DATA_FILE, true));
        CResourceReader::setFileFallback(false);
    }
    ~SharedTree()
    {
        CObject::setSharedObject(nullptr);
        root->release();
    }
    SharedTree(const SharedTree&) = delete;
    SharedTree& operator=(const SharedTree&) = delete;

    template<class T>
    T* find(const char* path)
    {
        return dynamic_cast<T*>(root->findObject(CString(path)));
    }

    // A child object of parent with attributes, initialised; the test fails on an init error.
    CObject* make(CObject* parent, const char* tag, const char* name,
                  const std::vector<std::pair<const char*, std::string>>& attrs)
    {
        CObject* child = nullptr;
        EXPECT_EQ(takeErrText(parent->addChild(child, tag, name, false)), "");
        for (const auto& a : attrs)
            freeError(child->setAttrFromText(a.first, a.second.c_str(), true));
        EXPECT_EQ(takeErrText(child->init()), "") << name;
        return child;
    }

    // A process definition with that "gen-array" (none when null) and allocations {name, index} in child
    // order, for an IIRRig to build.
    struct Def
    {
        const char* genArray;
        std::vector<std::pair<std::string, int>> allocs;
    };
    static Def definition(const char* genArray, std::vector<std::pair<std::string, int>> allocs)
    {
        return Def{genArray, std::move(allocs)};
    }

    // The shipped band filter's definition.
    static Def bandDefinition()
    {
        return definition("shared::audio.fltarray.bandpass",
                          {{"index", 0}, {"freq", 1}, {"gain", 2}, {"bw", 3}});
    }

    CObject* root = nullptr;
    std::string loadError;
};

// One IIR terminal between a source and a sink, made from a definition, with the parameters of the shipped
// band filter at their defaults (index 4, 1000 Hz, 0 dB, 1 octave); allocations of other names share `other`.
struct IIRRig
{
    IIRRig(const SharedTree::Def& def, double rate, int channels = 1, const char* name = "",
           bool whole = false)
        : rig(whole, name)
    {
        rig.dcdaw = &context;
        if (def.genArray)
            rig.attr("gen-array", def.genArray);
        for (const auto& [n, i] : def.allocs)
            rig.addParam(i, named(n), false, n.c_str());
        std::vector<CAudioChannelKey> descs;
        for (int c = 0; c < channels; ++c)
            descs.push_back({c, whole ? 0 : c, 0});
        rig.source.setChannels(descs, rate);
        rig.source.signal = [](int32_t c, int64_t i) { return signal(c, i); };
    }

    TestParam* named(const std::string& n)
    {
        if (n == "index")
            return &index;
        if (n == "freq")
            return &freq;
        if (n == "gain")
            return &gain;
        if (n == "bw")
            return &bw;
        return &other;
    }

    // A sum of sines across the band with a little deterministic noise.
    static double signal(int32_t c, int64_t i)
    {
        const double t = double(i) / 48000.0;
        const uint64_t h =
            (uint64_t(i) * 6364136223846793005ull + uint64_t(c) * 1442695040888963407ull) >> 40;
        return 0.4 * std::sin(2 * M_PI * 1000.0 * t + c) + 0.3 * std::sin(2 * M_PI * 210.0 * t) +
               0.2 * std::sin(2 * M_PI * 5300.0 * t) + 0.1 * (double(h & 0xFFFF) / 32768.0 - 1.0);
    }

    // A new value of one parameter (every group), applied at the next block.
    void set(TestParam& s, int32_t /*allocation*/, double v) { s.set(v); }

    CModFilterIIRModule* module(int k = 0) const { return rig.module(k); }
    const CDCDAWBiquadState& stage(int i, int k = 0) const
    {
        return *reinterpret_cast<const CDCDAWBiquadState*>(module(k)->stageState(i));
    }
    bool passesThrough(int k = 0) { return rig.sink().received[k] == rig.source.published[k]; }

    CDCDAWContext context;
    TestParam index{4.0}, freq{1000.0}, gain{1.0}, bw{1.0}, other{0.0};
    ModuleRig<CModFilterIIRModule> rig;
};

// The workspace operations driven by hand: one state and one coefficient vector per section of a design.
class ReferenceCascade
{
public:
    // Designs with gen at the points and loads the sections without a fade.
    void init(CAudioFilterGen* gen, double f, double g, double bw, double rate)
    {
        m_rate = rate;
        const std::vector<std::vector<double>> c = design(gen, f, g, bw, rate);
        m_states.assign(c.size(), std::vector<double>(kBiquadStateSize / 8, 0.0));
        for (size_t i = 0; i < c.size(); ++i)
        {
            std::vector<double> v = c[i];
            m_context.run2(m_ops[i].init ? *m_ops[i].init : kOpFltBiqInit, int32_t(v.size()),
                           m_states[i].data(), v.data(), rate);
        }
    }
    // Retunes every section (a fade, or a queued change).
    void update(CAudioFilterGen* gen, double f, double g, double bw)
    {
        const std::vector<std::vector<double>> c = design(gen, f, g, bw, m_rate);
        ASSERT_EQ(c.size(), m_states.size());
        for (size_t i = 0; i < c.size(); ++i)
        {
            std::vector<double> v = c[i];
            m_context.run2(kOpFltBiqUpdate, int32_t(v.size()), m_states[i].data(), v.data(), m_rate);
        }
    }
    // Clears the memories and loads the last design again.
    void reset(CAudioFilterGen* gen, double f, double g, double bw) { init(gen, f, g, bw, m_rate); }

    std::vector<double> process(std::vector<double> x)
    {
        for (size_t i = 0; i < m_states.size(); ++i)
        {
            std::vector<double> y(x.size());
            m_context.run3(*m_ops[i].process, int32_t(x.size()), y.data(), m_states[i].data(), x.data());
            x = y;
        }
        return x;
    }
    size_t sections() const { return m_states.size(); }

private:
    std::vector<std::vector<double>> design(CAudioFilterGen* gen, double f, double g, double bw, double rate)
    {
        CAudioFilterPointNames names;
        const char* keys[] = {"freq", "gain", "bw"};
        for (int k = 0; k < 3; ++k)
            names.findOrInsert(CString(keys[k]))->value.index = k;
        const double values[] = {f, g, bw};
        const CAudioFilterValues v{3, values};
        CAudioFilterData data;
        gen->generate(data, CAudioFilterPoints{&names, &v, nullptr}, &m_context, rate);
        std::vector<std::vector<double>> out;
        m_ops.clear();
        for (int i = 0; i < data.sectionCount(); ++i)
        {
            const CAudioFilterSection& s = *data.section(i);
            std::vector<double> c(s.b.begin(), s.b.end());
            c.insert(c.end(), s.a.begin(), s.a.end());
            out.push_back(c);
            m_ops.push_back(*s.operation);
        }
        return out;
    }

    CDCDAWContext m_context;
    double m_rate = 48000.0;
    std::vector<std::vector<double>> m_states;
    std::vector<CDCDAWFilterOpSet> m_ops;
};

// The source's samples of one block of the rig (channel c, samples [start, start + n)).
inline std::vector<double> sourceBlock(int32_t c, int64_t start, int32_t n)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        x[size_t(i)] = IIRRig::signal(c, start + i);
    return x;
}

} // namespace zek::test
