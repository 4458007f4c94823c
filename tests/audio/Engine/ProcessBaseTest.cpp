#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace
{

using namespace zek::test;

// Free buffers on all lists of a pool: constant from block to block once nothing leaks.
int freeBlocks(CAudioBufferPool* pool)
{
    int n = 0;
    for (int c = 0; c <= CAudioBufferPool::kLargeClass; ++c)
    {
        for (double* b = pool->freeHead(c); b; b = *reinterpret_cast<double**>(b))
            ++n;
    }
    return n;
}

// Passes its input on without producing outputs (as a container does).
class CTestForwarder : public CAudioProcessBase
{
public:
    CTestForwarder() noexcept { setOwnsOutputs(false); }
    void process() noexcept override
    {
        preProcess();
        releaseBuffers();
    }
};

class ProcessBase : public ::testing::Test
{
protected:
    template<class T>
    void place(T& node, const CString& name, CAudioProcessDefBase* def = nullptr)
    {
        node.setup(&name, def, &g.context, 0, 0, g.pool());
    }
    CAudioProcessDefBase* def(const char* name, const Attrs& attrs)
    {
        CAudioProcessDefBase* d = nullptr;
        EXPECT_EQ(trees.add(trees.root, "test:node", name, attrs, &d), "");
        return d;
    }

    ObjectTrees trees;
    GraphDriver g;
    const CString nameF{"plugin.f"}, nameA{"plugin.a"}, nameB{"plugin.b"}, nameM{"plugin.m"},
        nameS{"plugin.s"};
};

TEST_F(ProcessBase, ChainIsSampleExactAndFirstBlockUpdatesEverything)
{
    CAudioProcessDefBase* d = def("withGain", {});
    ASSERT_EQ(trees.add(d, "audio:param-alloc", "alloc", {{"param-name", "gain"}, {"index", "0"}}), "");
    CAudioProcessBase* slot = nullptr;
    // The allocation was added after the definition's children were collected: collect again.
    ASSERT_EQ(firstLine(d->CAudioProcessDefBaseInit::initChilds()), "");
    ASSERT_EQ(firstLine(d->instantiate(slot, nameA, &g.context, 0, 0, g.pool(), false, false)), "");
    auto* a = static_cast<CTestNode*>(slot);
    CTestSink sink;
    place(sink, nameS);
    g.attach(a);
    a->addOutputLink(&sink, 0, 0);
    int freeAfterWarmUp = -1;
    for (int block = 0; block < 20; ++block)
    {
        const uint32_t n = block % 3 == 0 ? 64 : 37;
        g.feed(n);
        a->process();
        sink.process();
        if (block == 3)
            freeAfterWarmUp = freeBlocks(g.pool());
    }
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(a->inputChanges, 1);
    EXPECT_EQ(a->lastAllMask, 0xFFFFFFFFu); // unbound parameter: all-changed after a reconfiguration
    // One source per channel: the port points at the environment's descriptors, nothing is merged.
    CAudioProcessPort* p0 = a->findPort(0);
    EXPECT_EQ(p0->channelPtrs[0], &g.root->channels[0]);
    EXPECT_EQ(freeBlocks(g.pool()), freeAfterWarmUp);
    ASSERT_EQ(sink.channels.size(), 2u);
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ(int64_t(sink.channels[size_t(c)].size()), g.time);
        for (int64_t t = 0; t < g.time; ++t)
            ASSERT_EQ(sink.channels[size_t(c)][size_t(t)], GraphDriver::x(c, t)) << c << " " << t;
    }
    a->connectLinks();
    delete a;
}

// Layouts wider than a node's own room (four channels): made room for at a set-up before the first block, in
// the block that brings the layout, or at a set-up after blocks ran (the room moves under a running layout),
// every channel comes through whole, a merged one (two sources on one port) too.
TEST_F(ProcessBase, LayoutsWiderThanTheRoomComeThroughWhole)
{
    enum class Room
    {
        before,
        inBlock,
        afterBlocks
    };
    for (const Room room : {Room::before, Room::inBlock, Room::afterBlocks})
    {
        GraphDriver driver;
        driver.channels = 6;
        CTestNode a;
        CTestSink sink;
        a.setup(&nameA, nullptr, &driver.context, 0, 0, driver.pool());
        sink.setup(&nameS, nullptr, &driver.context, 0, 0, driver.pool());
        driver.attach(&a);
        CAudioChannelEnv* second = a.createInputEnv(0, 0);
        ASSERT_NE(second, nullptr);
        a.addOutputLink(&sink, 0, 0);
        CAudioLayoutEntry entries[6] = {};
        for (int c = 0; c < 6; ++c)
            entries[c].id = c;
        second->setLayout(entries, 6, driver.rate);
        if (room == Room::before)
        {
            a.reserveForChannels(6);
            sink.reserveForChannels(6);
        }
        for (int block = 0; block < 8; ++block)
        {
            if (room == Room::afterBlocks && block == 4)
            {
                a.reserveForChannels(10);
                sink.reserveForChannels(10);
                EXPECT_EQ(a.findPort(0)->room(), 10);
                EXPECT_EQ(second->room(), 10);
            }
            const int64_t start = driver.time;
            driver.feed(40);
            for (int c = 0; c < 6; ++c)
            {
                double* b = driver.pool()->allocate(40 * int32_t(sizeof(double)));
                for (int i = 0; i < 40; ++i)
                    b[i] = GraphDriver::x(c, start + i);
                second->publish(c, b);
            }
            second->blockLength = 40;
            a.process();
            sink.process();
        }
        ASSERT_EQ(sink.channels.size(), 6u) << int(room);
        for (int c = 0; c < 6; ++c)
        {
            ASSERT_EQ(int64_t(sink.channels[size_t(c)].size()), driver.time);
            for (int64_t t = 0; t < driver.time; ++t)
                ASSERT_EQ(sink.channels[size_t(c)][size_t(t)], 2.0 * GraphDriver::x(c, t))
                    << int(room) << " " << c << " " << t;
        }
        a.connectLinks();
    }
}

TEST_F(ProcessBase, OutputEnvironmentsCloseUp)
{
    CTestNode a;
    CTestSink s1, s2;
    place(a, nameA);
    place(s1, nameS);
    place(s2, nameB);
    a.addOutputLink(&s1, 0, 0);
    a.addOutputLink(&s2, 0, 0);
    ASSERT_EQ(a.outputLinkCount(), 2);
    CAudioChannelEnv* second = a.outputEnvAt(1);
    EXPECT_EQ(s2.findPort(0)->envs[0], second);
    const uint32_t before = s1.inputChangeCounter();
    a.removeOutputLink(&s1, 0, 0);
    EXPECT_EQ(a.outputEnvAt(0), second);
    EXPECT_EQ(s1.findPort(0)->envs.count(), 0);
    EXPECT_EQ(s1.inputChangeCounter(), before + 1);
    a.removeOutputLink(&s1, 0, 0); // matches nothing now
    EXPECT_EQ(a.outputLinkCount(), 1);
    a.connectLinks();
    EXPECT_EQ(s2.findPort(0)->envs.count(), 0);
}

TEST_F(ProcessBase, PassThroughAndDelegates)
{
    CTestForwarder f;
    CTestNode a;
    CTestSink sink;
    place(f, nameF);
    place(a, nameA);
    place(sink, nameS);
    g.attach(&f);
    f.addOutputLink(&sink, 0, 0); // no delegate: port 0 passes through
    EXPECT_EQ(f.findPort(0)->forwards.count(), 1);
    g.feed(16);
    f.process();
    sink.process();
    f.forwardPort(0, &a, 0);                       // feed a from the forwarder
    f.addDelegate(&a);                             // first delegate: the link moves to it
    EXPECT_EQ(f.findPort(0)->forwards.count(), 1); // only a's feed is left
    EXPECT_EQ(a.outputLinkCount(), 1);
    g.feed(16);
    f.process();
    a.process();
    sink.process();
    f.removeDelegate(&a); // the last delegate goes: pass-through again
    EXPECT_EQ(a.outputLinkCount(), 0);
    EXPECT_EQ(f.findPort(0)->forwards.count(), 2);
    g.feed(16);
    f.process();
    a.process();
    sink.process();
    ASSERT_EQ(sink.channels[0].size(), 48u);
    for (int64_t t = 0; t < 48; ++t)
        EXPECT_EQ(sink.channels[0][size_t(t)], GraphDriver::x(0, t)) << t;
    f.connectLinks();
    a.connectLinks();
}

// A forwarder fed by the driver, n producers of the given gains and latencies, and a merging node M with
// the given options, followed by a sink.
struct MergeGraph
{
    MergeGraph(ProcessBase* t, GraphDriver& g, const std::vector<double>& gains,
               const std::vector<int32_t>& latencies, CAudioProcessDefBase* mergeDef)
        : nodes(gains.size())
    {
        f.setup(&names[0], nullptr, &g.context, 0, 0, g.pool());
        m.setup(&names[1], mergeDef, &g.context, 0, 0, g.pool());
        sink.setup(&names[2], nullptr, &g.context, 0, 0, g.pool());
        g.attach(&f);
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            nodes[i].setup(&names[3], nullptr, &g.context, 0, 0, g.pool());
            nodes[i].gain = gains[i];
            nodes[i].latency = latencies[i];
            f.addOutputLink(&nodes[i], 0, 0);
            nodes[i].addOutputLink(&m, 0, 0);
        }
        m.addOutputLink(&sink, 0, 0);
        (void)t;
    }
    ~MergeGraph()
    {
        f.connectLinks();
        for (CTestNode& n : nodes)
            n.connectLinks();
        m.connectLinks();
    }
    void block(GraphDriver& g, uint32_t n)
    {
        g.feed(n);
        f.process();
        for (CTestNode& node : nodes)
            node.process();
        m.process();
        sink.process();
    }
    const CString names[4] = {CString("plugin.f"), CString("plugin.m"), CString("plugin.s"),
                              CString("plugin.n")};
    CTestForwarder f;
    std::vector<CTestNode> nodes;
    CTestNode m;
    CTestSink sink;
};

// A node that passes buffers on, skipping blocks nobody downstream reads, and a sink that can stop reading.
class CTestSkipper : public CTestNode
{
public:
    int skipped = 0;
    void process() noexcept override
    {
        if (skipUnreadBlock())
        {
            ++skipped;
            return;
        }
        CTestNode::process();
    }
};

// Its answer is a switch the test turns between blocks, outside any update: nothing may keep it.
class CTestListener : public CTestSink
{
public:
    bool hears = true;
    bool readsInputEnv(uint32_t, const CAudioChannelEnv*, CAudioReadGuards* guards) const noexcept override
    {
        if (guards)
            guards->giveUp();
        return hears;
    }
};

// A forwarder fed by the driver, two producers (gain 1 at latency 0, gain 10 at latency 8) merged into the
// skipper, whose compensation delays the first, and a listener.
struct SkipGraph
{
    explicit SkipGraph(GraphDriver& g)
    {
        f.setup(&names[0], nullptr, &g.context, 0, 0, g.pool());
        skipper.setup(&names[1], nullptr, &g.context, 0, 0, g.pool());
        listener.setup(&names[2], nullptr, &g.context, 0, 0, g.pool());
        g.attach(&f);
        for (int i = 0; i < 2; ++i)
        {
            nodes[i].setup(&names[3], nullptr, &g.context, 0, 0, g.pool());
            nodes[i].gain = i == 0 ? 1.0 : 10.0;
            nodes[i].latency = i == 0 ? 0 : 8;
            f.addOutputLink(&nodes[i], 0, 0);
            nodes[i].addOutputLink(&skipper, 0, 0);
        }
        skipper.addOutputLink(&listener, 0, 0);
    }
    ~SkipGraph()
    {
        f.connectLinks();
        for (CTestNode& n : nodes)
            n.connectLinks();
        skipper.connectLinks();
    }
    void block(GraphDriver& g, uint32_t n)
    {
        g.feed(n);
        f.process();
        for (CTestNode& node : nodes)
            node.process();
        skipper.process();
        listener.record = listener.hears;
        listener.process();
    }
    const CString names[4] = {CString("plugin.f"), CString("plugin.k"), CString("plugin.s"),
                              CString("plugin.n")};
    CTestForwarder f;
    CTestNode nodes[2];
    CTestSkipper skipper;
    CTestListener listener;
};

// While its only reader reads nothing, a passing node neither merges nor publishes, its compensation delay
// only takes the samples in, and it holds no buffer; the block length still reaches the reader. Read again,
// it puts out to the bit what a node that was read all along puts out.
TEST_F(ProcessBase, UnreadPassingNodeSkipsItsBlocksAndResumesExactly)
{
    GraphDriver allDriver;
    SkipGraph graph(g), all(allDriver);
    for (int b = 0; b < 4; ++b)
    {
        graph.block(g, 64);
        all.block(allDriver, 64);
    }
    const int freeHeard = freeBlocks(g.pool());
    EXPECT_EQ(graph.skipper.skipped, 0);
    graph.listener.hears = false;
    for (int b = 0; b < 5; ++b)
    {
        graph.block(g, 37);
        all.block(allDriver, 37);
        EXPECT_EQ(graph.listener.blockLength(), 37u);
    }
    EXPECT_EQ(graph.skipper.skipped, 5);
    EXPECT_EQ(graph.skipper.processed, 4);

    graph.listener.hears = true;
    const size_t heardBefore = graph.listener.channels[0].size();
    const size_t allBefore = all.listener.channels[0].size();
    for (int b = 0; b < 4; ++b)
    {
        graph.block(g, 64);
        all.block(allDriver, 64);
    }
    EXPECT_EQ(graph.skipper.skipped, 5);
    EXPECT_EQ(freeBlocks(g.pool()), freeHeard);
    for (int c = 0; c < 2; ++c)
    {
        const std::vector<double>& resumed = graph.listener.channels[size_t(c)];
        const std::vector<double>& expected = all.listener.channels[size_t(c)];
        ASSERT_EQ(resumed.size() - heardBefore, expected.size() - allBefore);
        EXPECT_EQ(std::memcmp(resumed.data() + heardBefore, expected.data() + allBefore,
                              (expected.size() - allBefore) * sizeof(double)),
                  0)
            << c;
    }
}

TEST_F(ProcessBase, MergesSumAverageAndMaximum)
{
    struct Case
    {
        const char* mode;
        std::vector<double> gains;
    };
    const Case cases[] = {
        {"", {1.0, -2.0}},
        {"avg", {1.0, -2.0}},
        {"max", {1.0, -2.0}},
        {"", {1.0, 2.0, 3.0, 4.0, 5.0}},
    };
    int k = 0;
    for (const Case& c : cases)
    {
        const std::string defName = "merge" + std::to_string(k++);
        CAudioProcessDefBase* d = def(defName.c_str(), {{"input-combo-mode", c.mode}});
        GraphDriver drv;
        MergeGraph graph(this, drv, c.gains, std::vector<int32_t>(c.gains.size(), 0), d);
        int freeAfterWarmUp = -1;
        for (int b = 0; b < 6; ++b)
        {
            graph.block(drv, 40);
            if (b == 2)
                freeAfterWarmUp = freeBlocks(drv.pool());
        }
        EXPECT_EQ(freeBlocks(drv.pool()), freeAfterWarmUp) << c.mode; // intermediates go back
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int64_t t = 0; t < drv.time; ++t)
            {
                const double x = GraphDriver::x(ch, t);
                double expected = 0.0;
                for (double gn : c.gains)
                    expected += gn * x;
                if (std::string(c.mode) == "avg")
                    expected = (x * c.gains[0] + x * c.gains[1]) * 0.5;
                if (std::string(c.mode) == "max")
                    expected = std::max(x * c.gains[0], x * c.gains[1]);
                ASSERT_NEAR(graph.sink.channels[size_t(ch)][size_t(t)], expected, 1e-12)
                    << c.mode << " " << t;
            }
        }
    }
}

TEST_F(ProcessBase, LatenciesAreAlignedWithCrossfadingDelays)
{
    CAudioProcessDefBase* d = def("sum", {});
    MergeGraph graph(this, g, {1.0, 10.0}, {0, 64}, d);
    graph.block(g, 512);
    EXPECT_EQ(graph.m.inputLatency(), 64);
    EXPECT_EQ(graph.sink.latencySeen, 64); // the merged channel reports the aligned latency
    CAudioLinkCompensation* const* list = graph.m.compensationList();
    ASSERT_NE(list[0], nullptr);
    ASSERT_EQ(list[2], nullptr); // two channels of the first producer
    CAudioLinkCompensation* record = list[0];
    EXPECT_EQ(record->delay.delay(), 64);
    EXPECT_EQ(record->delay.crossfadeLength(), 662);
    graph.block(g, 512);
    for (int64_t t = 0; t < 1024; ++t)
    {
        const double delayed = t >= 64 ? GraphDriver::x(0, t - 64) : 0.0;
        ASSERT_NEAR(graph.sink.channels[0][size_t(t)], delayed + 10.0 * GraphDriver::x(0, t), 1e-12) << t;
    }

    // The second producer now reports 32: the first one's delay moves from 64 to 32 with a fade.
    CAudioLayoutEntry layout[2] = {};
    for (int c = 0; c < 2; ++c)
    {
        layout[c].id = c;
        layout[c].latency = 32;
    }
    graph.nodes[1].setOutputLayout(layout, 2, 44100.0);
    const int64_t t0 = g.time;
    graph.block(g, 512);
    graph.block(g, 512);
    EXPECT_EQ(graph.m.compensationList()[0], record); // not recreated
    EXPECT_EQ(record->delay.delay(), 32);
    for (int64_t k = 0; k < 1024; ++k)
    {
        const int64_t t = t0 + k;
        double expected = GraphDriver::x(0, t - 32);
        if (k < 662)
        {
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * double(k) / 662.0);
            expected = (1 - w) * GraphDriver::x(0, t - 64) + w * GraphDriver::x(0, t - 32);
        }
        ASSERT_NEAR(graph.sink.channels[0][size_t(t)], expected + 10.0 * GraphDriver::x(0, t), 1e-12) << k;
    }

    // A new sample rate recreates the delay lines with the new fade length.
    g.rate = 48000.0;
    g.layout();
    graph.block(g, 256);
    CAudioLinkCompensation* again = graph.m.compensationList()[0];
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->delay.crossfadeLength(), 720);
    EXPECT_EQ(again->delay.delay(), 64); // the producer's update republished its declared 64
}

TEST_F(ProcessBase, CompensatedInputRepeatsTheFirstSample)
{
    CAudioProcessDefBase* d = def("comp", {{"is-comp-input", "1"}});
    MergeGraph graph(this, g, {1.0, 0.0}, {0, 100}, d);
    graph.block(g, 256);
    for (int64_t t = 0; t < 256; ++t)
        ASSERT_EQ(graph.sink.channels[1][size_t(t)], GraphDriver::x(1, t < 100 ? 0 : t - 100)) << t;
}

TEST_F(ProcessBase, TimedFlagFiresOnTheThirdPass)
{
    CTestNode a;
    place(a, nameA);
    g.attach(&a);
    uint8_t flag = 0;
    ASSERT_TRUE(a.addTimedFlag(0.02, &flag));
    const uint8_t expected[] = {0, 0, 1, 1};
    for (uint8_t e : expected)
    {
        g.feed(512);
        a.process();
        EXPECT_EQ(flag, e);
    }
    EXPECT_EQ(a.updates, 3); // the trigger stops once the last flag fired
}

TEST_F(ProcessBase, NodeWithoutInputReadsNothing)
{
    CTestNode a;
    place(a, nameA);
    a.process();
    EXPECT_EQ(a.blockLength(), 0u);
    a.reset();
}

} // namespace

namespace
{

using namespace zek::test;

TEST(ProcessBaseParams, GlobalAndRemappedParametersAreBoundOthersReadEmptyValues)
{
    ObjectTrees trees;
    GraphDriver g;
    CAudioProcessDefBase* d = nullptr;
    ASSERT_EQ(trees.add(trees.root, "test:node", "withParams", {}, &d, false), "");
    ASSERT_EQ(trees.add(d, "audio:param", "gain",
                        {{"element-size", "1"},
                         {"converter", "real"},
                         {"min-values", "-1e9"},
                         {"max-values", "1e9"},
                         {"def-values", "0"},
                         {"is-global", "1"}}),
              "");
    ASSERT_EQ(trees.add(d, "audio:param-alloc", "a0", {{"param-name", "gain"}, {"index", "0"}}), "");
    ASSERT_EQ(ObjectTrees::initObject(d), "");
    const CString name("plugin.a");
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(firstLine(d->instantiate(slot, name, &g.context, 2, 0, g.pool(), false, false)), "");
    auto* a = static_cast<CTestNode*>(slot);
    CAudioParam* gain = g.collector.findParam(CString("plugin.a.gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(audioParamAllocationCount(gain), 1);
    EXPECT_EQ(a->gainParam, &gain->audioValues);
    EXPECT_EQ(gain->allocHead->groupFilter, 2); // the node's group
    g.attach(a);
    g.feed(8);
    a->process();
    EXPECT_EQ(a->updates, 1);
    setAudioParamValue(gain, 2, 0, 0.5); // a change reaches the node's next block with its group's bit
    g.feed(8);
    a->process();
    EXPECT_EQ(a->updates, 2);
    EXPECT_EQ(a->lastAllMask, 1u << 2);
    g.feed(8);
    a->process();
    EXPECT_EQ(a->updates, 2);
    a->connectLinks();
    delete a;
    slot = nullptr;
    EXPECT_EQ(audioParamAllocationCount(gain), 0); // unbound by the destructor

    // Remapped names bind through the collector's remapping; unknown names read an empty storage.
    g.collector.addRemap(CString("plugin.b.gain"), CString("plugin.shared-gain"));
    const CString nameB("plugin.b");
    ASSERT_EQ(firstLine(d->instantiate(slot, nameB, &g.context, 0, 0, g.pool(), false, false)), "");
    CAudioParam* shared = g.collector.findParam(CString("plugin.shared-gain"));
    EXPECT_EQ(audioParamAllocationCount(shared), 1);
    delete slot;
    slot = nullptr;
    CAudioProcessDefBase* plain = nullptr;
    ASSERT_EQ(trees.add(trees.root, "test:node", "plain", {}, &plain, false), "");
    ASSERT_EQ(trees.add(plain, "audio:param-alloc", "a0", {{"param-name", "gain"}, {"index", "0"}}), "");
    ASSERT_EQ(ObjectTrees::initObject(plain), "");
    const CString nameC("plugin.c");
    ASSERT_EQ(firstLine(plain->instantiate(slot, nameC, &g.context, 0, 0, g.pool(), false, false)), "");
    auto* b = static_cast<CTestNode*>(slot);
    ASSERT_NE(b->gainParam, nullptr);
    EXPECT_FALSE(b->gainParam->hasLayout());
    EXPECT_EQ(g.collector.findParam(CString("plugin.c.gain")), nullptr); // neither global nor remapped
    EXPECT_EQ(audioParamAllocationCount(gain) + audioParamAllocationCount(shared), 0);
    delete slot;
}

} // namespace
