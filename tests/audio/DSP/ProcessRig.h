// A small graph on the real engine for the tests of the DSP modules and routing processes: a process of
// the module family under test, made from a definition built in code, between a source that publishes test
// signals under given channel keys (and optionally a second source on port 1) and sinks that keep what
// reaches them. Parameters are live parameters of the graph's collector, set through TestParam. Every
// block runs the way the wrapper runs one: flush-to-zero and denormals-are-zero set, the caller's control
// register restored afterwards, the sinks' samples scanned for subnormals and non-finite values.
#pragma once

#include "AudioModuleDefs.h"
#include "CAppData.h"
#include "CAudioBufferPool.h"
#include "CAudioChannelEnv.h"
#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessContext.h"
#include "CAudioProcessDef.h"
#include "CAudioProcessTerminal.h"
#include "CAudioRoutingNode.h"
#include "CAudioVizCollector.h"
#include "CEmbeddedResources.h"
#include "CObject.h"
#include "CString.h"
#include "ScratchFolder.h"
#include "TestParam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <xmmintrin.h>

// The product's resource table (zek_product_resources).
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{

using RigAttrs = std::vector<std::pair<std::string, std::string>>;

// The instance-side pieces: environment, buffer pools, parameter and visualisation collectors.
class RigInstance
{
public:
    RigInstance();
    ~RigInstance();
    RigInstance(const RigInstance&) = delete;
    RigInstance& operator=(const RigInstance&) = delete;

    CAudioBufferPool* pool() const noexcept { return context.pool0; }
    // Buffers on the pool's free lists (a walk of every list); -1 when a list loops (a double release).
    int64_t freeBuffers() const noexcept;
    // Whether a buffer is back on a free list (a released buffer keeps reference count 1 there).
    bool isFree(const double* buffer) const noexcept;

    // Reads and forgets every record so far (of every source).
    void clearMeters();
    // Listens to a visualisation source (before or after the module registered it); the rig then keeps
    // every meter record the source posts.
    void listenViz(const std::string& source);
    struct Meter
    {
        int32_t channel, groupIndex, subIndex;
        double time, value1, value2;
    };
    // Every meter record of a listened source so far, oldest first.
    const std::vector<Meter>& meters(const std::string& source);
    // The collectors' start of a block (bindings that waited for the lock, listen changes), as the wrapper
    // runs it.
    void beginBlock() noexcept;

    CAudioEnv* env = nullptr;
    CAudioBufferPoolSet poolSet;
    CAudioParamCollector params;
    CAudioVizCollector* viz = nullptr;
    CAudioProcessContext context;

private:
    struct VizLinks;
    struct FailingBuffers;
    std::unique_ptr<FailingBuffers> m_buffers;
    std::unique_ptr<VizLinks> m_links;
    std::vector<std::pair<std::string, std::vector<Meter>>> m_meters;
};

// --- the registration of rig definitions

template<class TProcess>
class RigDef : public CAudioProcessDefBase
{
public:
    static CObject* create() noexcept { return new RigDef<TProcess>(); }
    CAudioProcessBase* createProcess() noexcept override { return new TProcess(); }
};

// Registers a creator under a tag of its own; returns the tag.
const char* registerRigDefinition(CCreateFunction create);
// The creators of the engine and the parameter library (once): before loading a data set whose
// parameter definitions need the library's start-up (the reader of stored bank lists).
void registerRigCreators();
// Before loading the product's shared data set: the rig's creators and the product's resources (the stored
// preset lists that its definitions' state names come from). Only programs that link zek_product_resources
// call it.
inline void registerProductDataSupport()
{
    registerRigCreators();
    static const bool registered = []
    {
        // The settings stores, in a folder of the program's own, as at start-up (removed at its exit).
        static const test::ScratchFolder folder("zek-dsp-data");
        if (!registerEmbeddedResources(zekEmbeddedResources) || folder.path().empty())
            return false;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        initAppDataStores();
        return true;
    }();
    EXPECT_TRUE(registered);
}

// The tag of a definition class (registered at the first use), and of the plain definition of a process.
template<class TDef>
const char* rigDefTag()
{
    static const char* tag = registerRigDefinition(&TDef::create);
    return tag;
}

template<class TProcess>
const char* rigTag()
{
    return rigDefTag<RigDef<TProcess>>();
}

// One parameter allocation of a rig definition.
struct RigParamSpec
{
    int32_t index;
    bool useAllGroups;
    std::string name;
};

// Builds a definition: tag, attributes, one global parameter with its allocation per spec. Null (with a
// test failure) on error. Definitions live in a tree of their own (never the shared tree).
CAudioProcessDefBase* makeRigDefinition(const char* tag, const std::string& name, const RigAttrs& attrs,
                                        const std::vector<RigParamSpec>& params);

// Publishes one new buffer per channel and block into a process's input environment, filled by `signal`
// (channel slot, sample index within the whole run) or with zeros.
class RigSource
{
public:
    void setChannels(std::vector<CAudioChannelKey> keys, double rate);
    // One more consumer (process and input port); every consumer gets the same buffers.
    void attach(CAudioProcessBase* process, uint32_t port, CAudioBufferPool* pool);
    void publish(int32_t n) noexcept;

    std::function<double(int32_t channel, int64_t index)> signal;
    // The buffers published in the last block, by channel slot.
    double* published[kAudioMaxChannels] = {};

private:
    std::vector<CAudioChannelEnv*> m_envs;
    CAudioBufferPool* m_pool = nullptr;
    std::vector<CAudioChannelKey> m_keys;
    double m_rate = 48000.0;
    bool m_dirty = true;
    int64_t m_position = 0;
};

// Keeps a copy of every channel of port 0 in the last block, in port order.
class RigSink : public CAudioProcessBase
{
public:
    RigSink();
    void process() noexcept override;

    int32_t channels() const noexcept { return m_count; }
    CAudioChannelKey desc(int32_t k) const noexcept { return m_keys[k]; }
    const double* samples(int32_t k) const noexcept { return m_data[size_t(k)].data(); }
    // The buffer that arrived for slot k in the last block, and its reference count on arrival.
    const double* received[kAudioMaxChannels] = {};
    int32_t receivedRefs[kAudioMaxChannels] = {};
    int32_t lastBlock = 0;
    int64_t subnormals = 0;
    int64_t nonFinite = 0;
    bool record = true;

private:
    int32_t m_count = 0;
    CAudioChannelKey m_keys[kAudioMaxChannels];
    std::vector<std::vector<double>> m_data;
};

// A chain of processes (terminals or routing nodes), each made from a definition built at the first block:
// `source` (and `port1` once added) feeds port 0 (and 1) of the first, each feeds port 0 of the next, the
// last feeds `links` sinks. The constructor makes stage 0; addStage appends more.
class ProcessRigBase
{
public:
    ProcessRigBase(const char* tag, int links, const char* name);
    virtual ~ProcessRigBase();
    ProcessRigBase(const ProcessRigBase&) = delete;
    ProcessRigBase& operator=(const ProcessRigBase&) = delete;

    // Before the first block: one more process, fed by the last one unless linkFromPrevious is false;
    // returns its stage number. link adds a link from one stage's output to another's input port.
    int addStage(const char* tag, const char* name, bool linkFromPrevious = true);
    void link(int from, int to, uint32_t port);
    // The main source feeds this stage's input port too.
    void feedFromSource(int stage, uint32_t port = 0);
    // Before the first block: a parameter allocation `index` of a stage bound to `param` (see TestParam),
    // a definition attribute of a stage. The parameter is named `name` ("p<index>" when null); its full
    // name is "<process name>.<name>".
    void addParam(int32_t index, TestParam* param, bool useAllGroups = false, const char* name = nullptr)
    {
        addParamTo(0, index, param, useAllGroups, name);
    }
    void addParamTo(int stage, int32_t index, TestParam* param, bool useAllGroups = false,
                    const char* name = nullptr);
    void attr(const std::string& name, const std::string& value) { attrTo(0, name, value); }
    void attrTo(int stage, const std::string& name, const std::string& value);
    RigSource& addPort1();

    // Builds the definitions and the processes (once; block does it too).
    void build();
    // One block of n samples: sources, processes, sinks, under FTZ and DAZ.
    void block(int32_t n);
    // Sources and processes only: the sinks keep the references the links hand them until consume.
    void produce(int32_t n);
    void consume();

    CAudioProcessBase* process(int stage = 0) const noexcept { return m_stages[size_t(stage)].process; }
    // The published output layout of the last stage, and the buffer that output link `link` holds for a
    // channel id in the current block (null without one).
    int32_t outputCount() const noexcept;
    CAudioChannelKey outputKey(int32_t k) const noexcept;
    const double* linkBuffer(int link, int32_t id) const noexcept;
    // Runs another block and compares the pool's free buffers after the two: equal when every buffer a
    // steady block takes comes back.
    bool balancedOver(int32_t n);
    int stageCount() const noexcept { return int(m_stages.size()); }
    RigSink& sink(int k = 0) { return *m_sinks[size_t(k)]; }
    int32_t sinkCount() const noexcept { return int32_t(m_sinks.size()); }
    CAudioBufferPool* pool() const noexcept { return instance.pool(); }
    const std::string& name(int stage = 0) const noexcept { return m_stages[size_t(stage)].name; }

    RigInstance instance;
    RigSource source;
    std::unique_ptr<RigSource> port1;
    // The group and element of the processes (before the first block).
    int32_t group = 0;
    int32_t element = 0;
    CDCDAWContext* dcdaw = nullptr;

private:
    struct Stage
    {
        const char* tag;
        std::string name;
        std::unique_ptr<CString> processName;
        RigAttrs attrs;
        std::vector<RigParamSpec> specs;
        std::vector<TestParam*> params;
        CAudioProcessBase* process = nullptr;
        bool linkFromPrevious = true;
    };
    struct Link
    {
        int from, to;
        uint32_t port;
    };
    std::vector<Link> m_links;
    std::vector<std::pair<int, uint32_t>> m_sourceFeeds;
    std::vector<Stage> m_stages;
    CString m_sinkName{"rig.sink"};
    std::vector<std::unique_ptr<RigSink>> m_sinks;
    bool m_built = false;
};

// A terminal of one module family, made by the definition class TDef.
template<class TModule, class TDef = RigDef<CAudioProcessTerminal<TModule>>>
class ModuleRig : public ProcessRigBase
{
public:
    explicit ModuleRig(bool whole = false, const char* name = "rig", int links = 1)
        : ProcessRigBase(rigDefTag<TDef>(), links, name)
    {
        if (whole)
            attr("is-terminal-whole", "1");
    }
    CAudioProcessTerminalBase* terminal() const noexcept
    {
        return static_cast<CAudioProcessTerminalBase*>(process());
    }
    // The module in service at position k (null before the first block or when there is none).
    TModule* module(int k = 0) const noexcept
    {
        CAudioProcessTerminalBase* t = terminal();
        return t && k < t->holderCount() ? static_cast<TModule*>(t->holderAt(k)->current) : nullptr;
    }
    int moduleCount() const noexcept { return terminal() ? terminal()->holderCount() : 0; }
    RigSink& sinkRef() { return sink(0); }
};

// A routing node of one routing process.
template<class TRouting>
class RoutingRig : public ProcessRigBase
{
public:
    explicit RoutingRig(int links = 1, const char* name = "rig")
        : ProcessRigBase(rigTag<CAudioRoutingNode<TRouting>>(), links, name)
    {
    }
    CAudioRoutingNode<TRouting>* node() const noexcept
    {
        return static_cast<CAudioRoutingNode<TRouting>*>(process());
    }
    TRouting& routing() const noexcept { return node()->routingProcess(); }
};

// Module buffer requests (CAudioModuleHost::allocateBuffer and the routing processes' own) fail after the
// next n succeed; -1 ends the failures. The rig's sources are not counted. Counts every request made.
// (Inert in programs built with ZEK_RIG_NO_ALLOCATION_HOOK, whose modules take their process's pool.)
void failModuleAllocationsAfter(int64_t n) noexcept;
int64_t moduleAllocationRequests() noexcept;

// Runs fn under FTZ and DAZ, restoring the caller's MXCSR (a template: nothing to allocate on an audio
// thread).
template<class Fn>
void runUnderFlushToZero(Fn&& fn)
{
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u); // FTZ | DAZ, as the wrapper sets them for the whole block
    fn();
    _mm_setcsr(saved);
}

} // namespace zek::test
