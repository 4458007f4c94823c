// Small processes and a driver for the engine tests: a node that copies (or sums, scales, delays by a
// declared latency) its inputs into new pool buffers, a sink that records what reaches it, their
// definitions, and a driver that feeds a graph the way the host wrapper does.
#pragma once

#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "AudioParamTestAccess.h"
#include "AudioParamsModule.h"
#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioProcess.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CObjectEnv.h"
#include "ObjectTreeBuilder.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <cstring>
#include <vector>

namespace zek::test
{

using namespace zek;

// Output channel j = (port 0 channel j + port 1 channel of the same number, if any) x gain, in a new pool
// buffer; the output layout is port 0's with the input latency plus the declared latency.
class CTestNode : public CAudioProcessBase
{
public:
    double gain = 1.0;
    int32_t latency = 0;
    bool failInit = false;
    bool lastPort1 = false; // whether the last block read a port 1 channel
    int processed = 0;
    int updates = 0;
    int inputChanges = 0;
    int resets = 0;
    uint32_t lastAllMask = 0;
    const CAudioParamStorage* gainParam = nullptr;
    uint32_t gainMask = 0;

    void allocParams() noexcept override { allocParam(0, &gainParam, &gainMask); }
    void reset() noexcept override
    {
        ++resets;
        CAudioProcessBase::reset();
    }
    CErrorRecord* init() noexcept override;
    void update() noexcept override
    {
        ++updates;
        lastAllMask = gainMask;
        if (!inputChanged())
            return;
        ++inputChanges;
        CAudioLayoutEntry layout[16] = {};
        CAudioProcessPort* port = findPort(0);
        const int32_t n = port ? int32_t(port->channelCount) : 0;
        for (int32_t j = 0; j < n; ++j)
        {
            layout[j].id = int32_t(port->channels[j].channel);
            layout[j].group = port->channels[j].group;
            layout[j].latency = inputLatency() + latency;
        }
        setOutputLayout(layout, n, inputSampleRate());
    }
    void process() noexcept override
    {
        preProcess();
        ++processed;
        CAudioProcessPort* p0 = findPort(0);
        CAudioProcessPort* p1 = findPort(1);
        const uint32_t n = blockLength();
        lastPort1 = false;
        for (uint32_t j = 0; p0 && j < p0->channelCount; ++j)
        {
            const double* a = p0->channelPtrs[j] ? p0->channelPtrs[j]->buffer : nullptr;
            const double* b = nullptr;
            for (uint32_t k = 0; p1 && k < p1->channelCount; ++k)
            {
                if (p1->channels[k].channel == p0->channels[j].channel && p1->channelPtrs[k])
                    b = p1->channelPtrs[k]->buffer;
            }
            lastPort1 = lastPort1 || b;
            double* out = pool()->allocate(int32_t(n * sizeof(double)));
            for (uint32_t i = 0; i < n; ++i)
                out[i] = ((a ? a[i] : 0.0) + (b ? b[i] : 0.0)) * gain;
            publishOutput(int32_t(j), out);
        }
        releaseBuffers();
    }
};

class CTestNodeDef : public CAudioProcessDefBase
{
public:
    static CObject* create() noexcept { return new CTestNodeDef(); }
    CAudioProcessBase* createProcess() noexcept override { return new CTestNode(); }
};

inline CErrorRecord* CTestNode::init() noexcept
{
    auto* def = static_cast<CObject*>(definition());
    if (def)
    {
        gain = def->findAttrChars("gain") ? def->readAttrDouble("gain") : 1.0;
        latency = def->readAttrInt("latency");
        failInit = def->readAttrBool("fail-init");
    }
    if (failInit)
        return makeError(nullptr, ZEK_HERE, name() ? *name() : CString::empty, "Test node init failed.");
    return nullptr;
}

// Records port 0 of every block, channel by channel (by port channel order).
class CTestSink : public CAudioProcessBase
{
public:
    std::vector<std::vector<double>> channels;
    std::vector<int32_t> ids;
    int32_t latencySeen = 0;
    bool record = true;

    void process() noexcept override
    {
        preProcess();
        CAudioProcessPort* p0 = findPort(0);
        latencySeen = inputLatency();
        if (record && p0)
        {
            if (channels.size() < p0->channelCount)
                channels.resize(p0->channelCount);
            ids.resize(p0->channelCount);
            for (uint32_t j = 0; j < p0->channelCount; ++j)
            {
                ids[j] = int32_t(p0->channels[j].channel);
                const double* b = p0->channelPtrs[j] ? p0->channelPtrs[j]->buffer : nullptr;
                for (uint32_t i = 0; i < blockLength(); ++i)
                    channels[j].push_back(b ? b[i] : -777.0);
            }
        }
        releaseBuffers();
    }
};

inline void registerEngineTestCreators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    creators::initDefaultClassInfo();
    static const CCreatorEntry testRows[] = {
        {"test:node", &CTestNodeDef::create, &CObject::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    // The parameter library's start-up also installs the reader of stored bank lists that the shipped
    // definitions' state names come from. The module table brings the junction ("audio:modNode") that the
    // containers dissolve.
    for (CErrorRecord* err : {creators::registerTable(kAudioEngineCreatorTable),
                              creators::registerTable(kAudioModuleCreatorTable),
                              registerAudioParamsCreators(), creators::registerTable(&testRows[0])})
    {
        if (err)
        {
            CErrorRecord::print(err);
            freeError(err);
        }
    }
}

using Attrs = std::vector<std::pair<const char*, const char*>>;

// A shared tree and an instance root for objects made in code; released at the end of the test.
class ObjectTrees
{
public:
    ObjectTrees()
    {
        registerEngineTestCreators();
        shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        // The converter that the tests' parameter definitions name ("real").
        EXPECT_EQ(add(shared, "audio:cvt-real", "real", {}), "");
        root = CObject::create();
        root->initRoot(new CObjectEnv());
    }
    ~ObjectTrees()
    {
        root->release();
        CObject::setSharedObject(nullptr);
        shared->release();
    }
    // Adds a child with attributes and runs its three initialisation phases; returns the first error's
    // first line (empty on success) and the child in out.
    template<class T = CObject>
    std::string add(CObject* parent, const char* tag, const char* name, const Attrs& attrs, T** out = nullptr,
                    bool initNow = true)
    {
        CObject* child = nullptr;
        if (initNow)
        {
            CErrorRecord* err = buildChild(parent, tag, name, attrs, child);
            if (out)
                *out = dynamic_cast<T*>(child);
            return firstLine(err);
        }
        if (CErrorRecord* err = parent->addChild(child, tag, name, false))
            return firstLine(err);
        for (const auto& [k, v] : attrs)
            freeError(child->setAttrFromText(k, v, false));
        if (out)
            *out = dynamic_cast<T*>(child);
        return std::string();
    }
    // Runs the three initialisation phases of an object made with initNow false.
    template<class T = CObject>
    static std::string initObject(CObject* child, T** out = nullptr)
    {
        CErrorRecord* err = child->init();
        if (!err)
            err = child->postInit();
        if (!err)
            err = child->initChilds();
        if (out)
            *out = dynamic_cast<T*>(child);
        return firstLine(err);
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
};

// The instance-side pieces a graph needs, and a root environment fed like the wrapper feeds it.
struct GraphDriver
{
    CAudioEnv* env = nullptr;
    CAudioBufferPoolSet poolSet;
    CAudioParamCollector collector;
    CAudioProcessContext context;
    CAudioChannelEnv* root = nullptr;
    int channels = 2;
    double rate = 44100.0;
    int64_t time = 0;

    GraphDriver()
    {
        env = new CAudioEnv();
        context.env = env;
        context.poolSet = &poolSet;
        context.paramCollector = &collector;
        context.pool0 = poolSet.getPool(0);
    }
    ~GraphDriver() { delete env; }
    CAudioBufferPool* pool() { return context.pool0; }

    // The input signal of channel c at time t.
    static double x(int c, int64_t t) { return (c + 1) * 0.5 + 0.001 * double(t % 1000) + (t % 7) * 0.01; }

    void attach(CAudioProcessBase* main, int32_t latency = 0)
    {
        root = main->createInputEnv(0, 0);
        layout(latency);
    }
    void layout(int32_t latency = 0)
    {
        CAudioLayoutEntry entries[32] = {};
        for (int c = 0; c < channels; ++c)
        {
            entries[c].id = c;
            entries[c].latency = latency;
        }
        root->setLayout(entries, channels, rate);
    }
    // Publishes one block of n samples into the root environment.
    void feed(uint32_t n)
    {
        for (int c = 0; c < channels; ++c)
        {
            double* b = pool()->allocate(int32_t(n * sizeof(double)));
            for (uint32_t i = 0; i < n; ++i)
                b[i] = x(c, time + i);
            root->publish(c, b);
        }
        root->blockLength = n;
        time += n;
    }
};

} // namespace zek::test
