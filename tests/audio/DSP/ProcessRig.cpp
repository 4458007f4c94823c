/*
 * Builds chains of audio processes from definitions and runs them block by block inside a test,
 * with generated input and recorded output. Stages, attributes, parameters and links are only
 * noted at first; build() turns them into definitions, instances and wiring, once. Each block then
 * goes through produce(), where the sources publish buffers and the stages run in the order they
 * were added, and consume(), where the sinks record the output and release it. Audio buffers come
 * from pool 0 of the rig's instance, whose free lists can be walked to check for leaks. The
 * definition tree and the allocation counters are shared by every rig in the program.
 */
#include "ProcessRig.h"

#include "CAudioVizCollectorLinks.h"
#include "CAudioVizData.h"
#include "CAudioVizPayload.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <deque>

namespace zek::test
{

namespace
{

// One tree for every rig's definitions. Not the shared tree: tests that load a shared data set (where
// definitions find their generator arrays) keep theirs.
CObject* definitionRoot()
{
    struct Root
    {
        // The creators must be registered before the tree is asked for a child by tag. The
        // converter is the one that makeRigDefinition's parameters look up by the name "real".
        Root()
        {
            registerEngineTestCreators();
            root = CObject::create();
            root->initRoot(new CObjectEnv());
            CObject* converter = nullptr;
            freeError(root->addChild(converter, "audio:cvt-real", "real", false));
            EXPECT_EQ(ObjectTrees::initObject(converter), "");
        }
        ~Root() { root->release(); }
        CObject* root;
    };
    // Built at the first call and released at program exit, so definitions outlive the rigs that
    // use them.
    static Root r;
    return r.root;
}

} // namespace

// --- instance

struct RigInstance::VizLinks : CAudioVizCollectorLinks
{
    // Borrows the instance's env: the lock and times are read live from it, so the collector must
    // be gone before the env is deleted.
    explicit VizLinks(CAudioEnv* e) : env(e) {}
    CSpinLock& envLock() noexcept override { return env->lock; }
    double audioTime() noexcept override { return env->time; }
    double chunkTimeLocked() noexcept override { return env->chunkEndTime; }
    void setRequestedUpdateRateLocked(double rate) noexcept override { env->requestedUpdateRate = rate; }
    void* prepareSource(const CString&) noexcept override { return nullptr; }
    void setSourceEnabled(void*, const CString&, bool) noexcept override {}
    double exportSlotValue(int32_t) noexcept override { return 0.0; }
    double exportOptionValue(int32_t, int32_t) noexcept override { return 0.0; }
    CString instanceName() noexcept override { return CString(); }
    CString hostTrackName() noexcept override { return CString(); }
    CString groupName(int32_t) noexcept override { return CString(); }
    CAudioEnv* env;
};

// --- failure injection: the rig's instance hands its processes a module buffer allocator that counts
// every request and fails on demand.

namespace
{
// Requests still allowed: negative sets no limit, 0 refuses each request.
std::atomic<int64_t> g_failAfter{-1};
std::atomic<int64_t> g_requests{0};
} // namespace

// With n = 2 the next two requests are granted and later ones refused until this is set again. The
// setting is program-wide, so a test that sets it has to put a negative value back for those that
// follow.
void failModuleAllocationsAfter(int64_t n) noexcept
{
    g_failAfter = n;
}

// A running total that is never reset and includes refused requests; compare two readings to count
// those of one stretch.
int64_t moduleAllocationRequests() noexcept
{
    return g_requests;
}

struct RigInstance::FailingBuffers final : CAudioBufferAllocator
{
    explicit FailingBuffers(CAudioBufferPool* pool) noexcept : pool(pool) {}
    double* allocateBuffer(int32_t samples) noexcept override
    {
        // A refused request returns null without touching the pool, so the free lists stay as they
        // were.
        return granted() ? pool->allocateBuffer(samples) : nullptr;
    }
    // Counts the request; false once the requests allowed are used up (a negative count allows every one).
    static bool granted() noexcept
    {
        // Counted before the limit is looked at, so that refusals show in the total too.
        ++g_requests;
        const int64_t left = g_failAfter;
        if (left == 0)
            return false;
        // A negative count is left as it is, which keeps it unlimited; a positive one steps down
        // to 0 and stays there.
        if (left > 0)
            g_failAfter = left - 1;
        return true;
    }
    CAudioBufferPool* pool;
};

RigInstance::RigInstance()
{
    registerEngineTestCreators();
    // The env comes first because the links keep its pointer, and the links come before the
    // collector that is built on them.
    env = new CAudioEnv();
    m_links = std::make_unique<VizLinks>(env);
    viz = new CAudioVizCollector(*m_links, false);
    context.env = env;
    context.poolSet = &poolSet;
    context.paramCollector = &params;
    context.vizCollector = viz;
    context.pool0 = poolSet.getPool(0);
    // Programs that time the modules (the benchmarks) leave the allocator out, so that module requests take
    // the product's own path.
#ifndef ZEK_RIG_NO_ALLOCATION_HOOK
    m_buffers = std::make_unique<FailingBuffers>(context.pool0);
    // The context holds a bare pointer; m_buffers keeps the ownership, so the allocator lives as
    // long as the instance.
    context.moduleBuffers = m_buffers.get();
#endif
}

RigInstance::~RigInstance()
{
    // The links are dropped before the collector is deleted, and the env goes last because the
    // links point into it. The links object itself is a member and is destroyed only after this
    // body.
    viz->dropLinks();
    delete viz;
    delete env;
}

// Counts the blocks on the free lists of all size classes, the large class included. Returns -1
// when one list runs past a million steps, since a list that loops back on itself would never end.
int64_t RigInstance::freeBuffers() const noexcept
{
    int64_t n = 0;
    for (int c = 0; c <= CAudioBufferPool::kLargeClass; ++c)
    {
        int64_t steps = 0;
        // A free block stores the pointer to the next free one in its own first bytes, so the walk
        // reads the block's memory as a pointer.
        for (double* b = pool()->freeHead(c); b; b = *reinterpret_cast<double**>(b))
        {
            if (++steps > 1000000)
                return -1;
        }
        n += steps;
    }
    return n;
}

bool RigInstance::isFree(const double* buffer) const noexcept
{
    for (int c = 0; c <= CAudioBufferPool::kLargeClass; ++c)
    {
        int64_t steps = 0;
        // The step limit only ends the walk of this class; the search then goes on with the next
        // one.
        for (double* b = pool()->freeHead(c); b && ++steps < 1000000; b = *reinterpret_cast<double**>(b))
            if (b == buffer)
                return true;
    }
    return false;
}

// Must be called before meters() is asked for the source. An unknown source fails the test and
// returns before a record list is added.
void RigInstance::listenViz(const std::string& source)
{
    CVizSource* s = viz->getVizSource(CString(source.c_str()));
    ASSERT_NE(s, nullptr);
    viz->listenSource(s);
    m_meters.emplace_back(source, std::vector<Meter>{});
    // Updates the listening here, without waiting for the next produced block.
    beginBlock();
}

// Runs at the start of each produced block, ahead of the sources and stages, so parameters whose
// binding was deferred are linked before a process runs.
void RigInstance::beginBlock() noexcept
{
    params.linkDeferredBindings();
    viz->updateListening();
}

void RigInstance::clearMeters()
{
    // Reading any one source collects the pending records of all of them, so one call is enough.
    // Without it, records from before the clear would turn up in the next read.
    if (!m_meters.empty())
        meters(m_meters.front().first);
    for (auto& [name, records] : m_meters)
        records.clear();
}

// Writes the collector's data to a buffer and parses it back, adding the records to the list of
// each listened source. Lists grow from call to call until clearMeters(), and the returned
// reference is to the stored list, not a copy.
const std::vector<RigInstance::Meter>& RigInstance::meters(const std::string& source)
{
    struct Sink : CVizPayloadSink
    {
        RigInstance* self;
        void onVizRecord(const CString& name, CAudioVizData* r) noexcept override
        {
            const std::string n = name.toNarrow().narrowText();
            // The kind is tested before the cast below, which is valid only for meter records;
            // other kinds are skipped.
            for (auto& [listened, records] : self->m_meters)
                if (listened == n && r->kind == 0)
                {
                    const auto* m = static_cast<CAudioVizDataMeter*>(r);
                    records.push_back(
                        {m->channel, m->groupIndex, m->subIndex, m->time, m->value1, m->value2});
                }
            // The sink owns each record it is handed, so it is deleted whether or not it was kept.
            delete r;
        }
    } sink;
    sink.self = this;
    CWriteSeqBuffer buffer;
    EXPECT_EQ(firstLine(viz->writeVizData(buffer, 30.0)), "");
    std::vector<uint8_t> bytes(size_t(buffer.getSize()));
    if (!bytes.empty())
        buffer.copyTo(bytes.data());
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    double time = 0.0;
    EXPECT_EQ(firstLine(readVizPayload(in, time, sink)), "");
    for (auto& [listened, records] : m_meters)
        if (listened == source)
            return records;
    // Asking for a source that listenViz never added is a test failure, but the caller still gets
    // a valid, empty list.
    ADD_FAILURE() << "source " << source << " is not listened to";
    static const std::vector<Meter> none;
    return none;
}

// --- definitions

void registerRigCreators()
{
    registerEngineTestCreators();
}

// Registers a create function under a fresh tag, "test:rig0", then "test:rig1" and so on, and
// returns the tag for use with makeRigDefinition.
const char* registerRigDefinition(CCreateFunction create)
{
    // Tags and tables live as long as the program, whatever the registry keeps of them.
    static std::deque<std::string> tags;
    // A deque leaves its elements in place when it grows. In a vector, short strings would move
    // and the pointers from c_str() held in the tables would dangle.
    static std::deque<std::array<CCreatorEntry, 2>> tables;
    tags.push_back("test:rig" + std::to_string(tags.size()));
    tables.push_back({CCreatorEntry{tags.back().c_str(), create, &CObject::initClassInfo},
                      CCreatorEntry{nullptr, nullptr, nullptr}});
    registerEngineTestCreators();
    EXPECT_EQ(firstLine(creators::registerTable(tables.back().data())), "");
    return tags.back().c_str();
}

namespace
{

// A child with attributes; initialised at once unless initNow is false. Returns the first error line.
std::string addObject(CObject* parent, const char* tag, const std::string& name, const RigAttrs& attrs,
                      CObject** out, bool initNow)
{
    // The child is handed out through `out` even if its initialisation then fails. An attribute
    // that is refused goes unreported, because its error is freed.
    CObject* child = nullptr;
    if (CErrorRecord* err = parent->addChild(child, tag, name.c_str(), false))
        return firstLine(err);
    for (const auto& [k, v] : attrs)
        freeError(child->setAttrFromText(k.c_str(), v.c_str(), false));
    if (out)
        *out = child;
    return initNow ? ObjectTrees::initObject(child) : std::string();
}

} // namespace

// Makes a definition with one parameter and one allocation per spec, and returns null if the tag
// yields something other than a process definition. The definition is added uninitialised and
// initialised last, when its children are all in place.
CAudioProcessDefBase* makeRigDefinition(const char* tag, const std::string& name, const RigAttrs& attrs,
                                        const std::vector<RigParamSpec>& params)
{
    // Numbers the definitions of the whole program, so two rigs that both use "gain" get names
    // such as "gain_def0" and "gain_def1" under the one root.
    static int count = 0;
    std::string unique = name;
    unique.append("_def").append(std::to_string(count++));
    CObject* object = nullptr;
    EXPECT_EQ(addObject(definitionRoot(), tag, unique, attrs, &object, false), "");
    auto* def = dynamic_cast<CAudioProcessDefBase*>(object);
    if (!def)
        return nullptr;
    for (const RigParamSpec& p : params)
    {
        const std::string i = std::to_string(p.index);
        std::string a("a");
        a.append(i);
        // A parameter definition finds its converter in the shared tree: while it initialises, the rig's
        // tree (which holds one) stands in for whatever shared tree the test has.
        CObject* shared = CObject::sharedObject();
        // Put back right after the parameter is made. The check in between does not leave the
        // function on failure, so the test's own shared tree is restored either way.
        CObject::setSharedObject(definitionRoot());
        EXPECT_EQ(addObject(def, "audio:param", p.name,
                            {{"element-size", "1"},
                             {"converter", "real"},
                             {"min-values", "-1e9"},
                             {"max-values", "1e9"},
                             {"def-values", "0"},
                             {"is-global", "1"}},
                            nullptr, true),
                  "");
        CObject::setSharedObject(shared);
        RigAttrs alloc = {{"param-name", p.name}, {"index", i}};
        if (p.useAllGroups)
            alloc.emplace_back("use-all-groups", "1");
        // Refers to the parameter by name and so is added after it; index 3 gives an allocation
        // named "a3".
        EXPECT_EQ(addObject(def, "audio:param-alloc", a, alloc, nullptr, true), "");
    }
    EXPECT_EQ(ObjectTrees::initObject(def), "");
    return def;
}

// --- source and sink

void RigSource::setChannels(std::vector<CAudioChannelKey> keys, double rate)
{
    m_keys = std::move(keys);
    m_rate = rate;
    // The new layout reaches the inputs at the next publish(), not here.
    m_dirty = true;
}

void RigSource::attach(CAudioProcessBase* process, uint32_t port, CAudioBufferPool* pool)
{
    // One source can feed several inputs, which then share its buffers. Marking the layout dirty
    // makes the next publish() send it to the new input as well.
    m_envs.push_back(process->createInputEnv(port, 0));
    m_pool = pool;
    m_dirty = true;
}

void RigSource::publish(int32_t n) noexcept
{
    // With nothing attached the position does not advance either.
    if (m_envs.empty())
        return;
    if (m_dirty)
    {
        CAudioLayoutEntry entries[CAudioChannelEnv::kMaxChannels] = {};
        const size_t count = m_keys.size() < size_t(CAudioChannelEnv::kMaxChannels)
                                 ? m_keys.size()
                                 : size_t(CAudioChannelEnv::kMaxChannels);
        for (size_t k = 0; k < count; ++k)
        {
            entries[k].id = m_keys[k].id;
            entries[k].group = m_keys[k].group;
            entries[k].latency = m_keys[k].latency;
        }
        for (CAudioChannelEnv* env : m_envs)
            env->setLayout(entries, int32_t(count), m_rate);
        m_dirty = false;
    }
    // An empty block still allocates one sample, so that each channel has a buffer to publish.
    const int32_t samples = n > 0 ? n : 1;
    for (size_t c = 0; c < m_keys.size() && c < size_t(kAudioMaxChannels); ++c)
    {
        double* b = m_pool->allocate(int32_t(samples * int32_t(sizeof(double))));
        // Kept for tests to compare addresses with; null records a failed allocation, and that
        // channel is then not published for this block.
        published[c] = b;
        if (!b)
            continue;
        // The signal is given the absolute sample position: after a block of 64, the next one asks
        // for samples 64 onwards, so a waveform runs on unbroken across blocks.
        for (int32_t i = 0; i < n; ++i)
            b[i] = signal ? signal(int32_t(c), m_position + i) : 0.0;
        // The allocation's own reference serves the first input and one is added for each further
        // input: three inputs add two. Taken before publishing, so that each input has its own to
        // release.
        if (m_envs.size() > 1)
            CAudioBufferPool::addRef(b, int32_t(m_envs.size()) - 1);
        for (CAudioChannelEnv* env : m_envs)
            env->publish(m_keys[c].id, b);
    }
    for (CAudioChannelEnv* env : m_envs)
        env->blockLength = uint32_t(n > 0 ? n : 0);
    m_position += n > 0 ? n : 0;
}

RigSink::RigSink()
{
    // Sized once here, so that process() copies samples without allocating.
    m_data.resize(kAudioMaxChannels);
    for (auto& d : m_data)
        d.resize(8192);
}

void RigSink::process() noexcept
{
    preProcess();
    lastBlock = int32_t(blockLength());
    CAudioProcessPort* p = findPort(0);
    m_count = p ? int32_t(p->channelCount) : 0;
    if (m_count > kAudioMaxChannels)
        m_count = kAudioMaxChannels;
    for (int32_t k = 0; k < m_count; ++k)
    {
        const CAudioChannelDesc& d = p->channels[k];
        m_keys[k] = CAudioChannelKey{int32_t(d.channel), d.group, d.latency};
        const double* b = p->channelPtrs[k] ? p->channelPtrs[k]->buffer : nullptr;
        // Address and reference count are noted before releaseBuffers() gives the buffer up. Later
        // the pointer is good for comparing only, as the pool may hand the block out again.
        received[k] = b;
        receivedRefs[k] = b ? CAudioBufferPool::refCount(b) : 0;
        // Longer blocks are recorded only up to 8192 samples, while lastBlock keeps the full
        // length.
        const int32_t n = lastBlock < 8192 ? lastBlock : 8192;
        // With `record` off the keys, addresses and counts are still noted, but no samples are
        // copied or checked. A channel without a buffer is recorded as silence.
        for (int32_t i = 0; record && i < n; ++i)
        {
            const double v = b ? b[i] : 0.0;
            m_data[size_t(k)][size_t(i)] = v;
            if (std::fpclassify(v) == FP_SUBNORMAL)
                ++subnormals;
            if (!std::isfinite(v))
                ++nonFinite;
        }
    }
    releaseBuffers();
}

// --- process rig

ProcessRigBase::ProcessRigBase(const char* tag, int links, const char* name)
{
    // The first stage is always stage 0; `links` is the number of sinks that build() hangs on the
    // last stage.
    addStage(tag, name);
    for (int k = 0; k < links; ++k)
        m_sinks.push_back(std::make_unique<RigSink>());
}

ProcessRigBase::~ProcessRigBase()
{
    // Two passes, so that connectLinks() runs on each process while the others it may be linked to
    // still exist.
    for (Stage& s : m_stages)
        if (s.process)
            s.process->connectLinks();
    for (Stage& s : m_stages)
        delete s.process;
}

void ProcessRigBase::feedFromSource(int stage, uint32_t port)
{
    // Only noted, as with link(), and acted on in build(); feeds and links added after that have
    // no effect.
    m_sourceFeeds.emplace_back(stage, port);
}

void ProcessRigBase::link(int from, int to, uint32_t port)
{
    m_links.push_back({from, to, port});
}

int ProcessRigBase::addStage(const char* tag, const char* name, bool linkFromPrevious)
{
    Stage s;
    s.linkFromPrevious = linkFromPrevious;
    s.tag = tag;
    s.name = name ? name : "";
    // Held on the heap so that its address stays the same when the stage is moved into the list;
    // instantiate() is given a reference to it.
    s.processName = std::make_unique<CString>(s.name.c_str());
    m_stages.push_back(std::move(s));
    return int(m_stages.size()) - 1;
}

void ProcessRigBase::addParamTo(int stage, int32_t index, TestParam* param, bool useAllGroups,
                                const char* name)
{
    std::string n;
    if (name)
        n = name;
    else
        n.append("p").append(std::to_string(index));
    // Specs and params are parallel lists that build() reads by the same index, so both must grow
    // together. A null param still gets its definition but is bound to nothing.
    m_stages[size_t(stage)].specs.push_back({index, useAllGroups, n});
    m_stages[size_t(stage)].params.push_back(param);
}

void ProcessRigBase::attrTo(int stage, const std::string& name, const std::string& value)
{
    m_stages[size_t(stage)].attrs.emplace_back(name, value);
}

RigSource& ProcessRigBase::addPort1()
{
    port1 = std::make_unique<RigSource>();
    // Before build() the port is only created and build() attaches it; afterwards it has to be
    // attached here.
    if (m_built)
        port1->attach(process(0), 1, pool());
    return *port1;
}

// Runs once, at the first block if not called earlier. Each stage is instantiated before any
// wiring, since links need both ends to exist.
void ProcessRigBase::build()
{
    if (m_built)
        return;
    m_built = true;
    for (Stage& s : m_stages)
    {
        for (size_t k = 0; k < s.params.size(); ++k)
        {
            std::string full = s.name;
            full.append(".").append(s.specs[k].name);
            // Bound under the process name and the parameter name, such as "gain.p0", not under
            // the numbered name of the definition.
            if (s.params[k])
                s.params[k]->bind(instance.params.acquireParam(CString(full.c_str())));
        }
        CAudioProcessDefBase* def = makeRigDefinition(s.tag, s.name, s.attrs, s.specs);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(firstLine(def->instantiate(s.process, *s.processName, &instance.context, group, element,
                                             pool(), false, false, dcdaw)),
                  "");
        ASSERT_NE(s.process, nullptr);
    }
    source.attach(process(0), 0, pool());
    for (const auto& [stage, port] : m_sourceFeeds)
        source.attach(process(stage), port, pool());
    if (port1)
        port1->attach(process(0), 1, pool());
    for (size_t k = 1; k < m_stages.size(); ++k)
        if (m_stages[k].linkFromPrevious)
            m_stages[k - 1].process->addOutputLink(m_stages[k].process, 0, 0);
    for (const Link& l : m_links)
        m_stages[size_t(l.from)].process->addOutputLink(m_stages[size_t(l.to)].process, l.port, 0);
    for (auto& s : m_sinks)
    {
        s->setup(&m_sinkName, nullptr, &instance.context, 0, 0, pool());
        m_stages.back().process->addOutputLink(s.get(), 0, 0);
    }
}

int32_t ProcessRigBase::outputCount() const noexcept
{
    const CAudioProcessBase* p = m_stages.back().process;
    return p ? p->outputChannelCount() : 0;
}

CAudioChannelKey ProcessRigBase::outputKey(int32_t k) const noexcept
{
    // Unchecked: the rig must be built and k must be below outputCount().
    const CAudioLayoutEntry& e = m_stages.back().process->outputLayout()[k];
    return CAudioChannelKey{e.id, e.group, e.latency};
}

// The buffer that the last stage put on one of its links for a channel id. Null before build(),
// for a link or id past the end, or when the channel is not on that link.
const double* ProcessRigBase::linkBuffer(int link, int32_t id) const noexcept
{
    const CAudioProcessBase* p = m_stages.back().process;
    if (!p || link >= p->outputLinkCount() || id < 0 || id >= CAudioChannelEnv::kMaxChannels)
        return nullptr;
    const CAudioChannelEnv* env = p->outputEnvAt(link);
    const CAudioChannelDesc* d = env ? env->find(id) : nullptr;
    return d ? d->buffer : nullptr;
}

bool ProcessRigBase::balancedOver(int32_t n)
{
    const int64_t before = instance.freeBuffers();
    block(n);
    // True when the block leaves as many free buffers as it found. A count of -1, from a list that
    // never ended, is reported as unbalanced.
    return before >= 0 && instance.freeBuffers() == before;
}

// The first half of a block. Output stays on the links until consume(), so a test can look at it
// in between with linkBuffer().
void ProcessRigBase::produce(int32_t n)
{
    build();
    runUnderFlushToZero(
        [&]
        {
            instance.beginBlock();
            if (port1)
                port1->publish(n);
            source.publish(n);
            // Stages run in the order they were added, so a link has to lead to a later stage for
            // its data to be used in the same block.
            for (Stage& s : m_stages)
                s.process->process();
        });
}

void ProcessRigBase::consume()
{
    runUnderFlushToZero(
        [&]
        {
            for (auto& s : m_sinks)
                s->process();
        });
}

void ProcessRigBase::block(int32_t n)
{
    produce(n);
    consume();
}

} // namespace zek::test
