// The visualisation collector: own queues (made for their first listener) and listening, the enable switch at
// the transitions, the display rate, export to the slots of other instances and what their replies carry.
#include "CAudioVizCollector.h"
#include "CAudioVizPayload.h"
#include "CMemPool.h"
#include "VizCollectorLinksFake.h"
#include "VizTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zek;
using namespace viz_test;
using zek::test::firstLine;

namespace
{

struct Block
{
    std::string source;
    int32_t kind, channel, groupIndex, exportSlot;
    double time, value1;
};

struct Reply : CVizPayloadSink
{
    double time = -1;
    std::vector<Block> records;
    void onVizRecord(const CString& source, CAudioVizData* r) noexcept override
    {
        const double v = r->kind == 0 ? static_cast<CAudioVizDataMeter*>(r)->value1 : 0;
        records.push_back(
            {source.toNarrow().narrowText(), r->kind, r->channel, r->groupIndex, r->exportSlot, r->time, v});
        delete r;
    }
};

// One instance: its links and its collector.
struct Instance
{
    explicit Instance(bool exportSlots) : collector(links, exportSlots) {}
    ~Instance() { collector.dropLinks(); }

    // A meter record of a group, told apart by value1.
    void post(CVizSource* source, double value, int32_t group = 0, double time = 0.5)
    {
        CAudioVizMeterValues v;
        v.groupIndex = group;
        v.time = time;
        v.value1 = value;
        EXPECT_TRUE(collector.postMeter(source, v));
    }

    Reply request(double rate = 30, Bytes* raw = nullptr)
    {
        Bytes bytes = written([&](COutputStream& out) { return collector.writeVizData(out, rate); });
        if (raw)
            *raw = bytes;
        Reply reply;
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(firstLine(readVizPayload(in, reply.time, reply)), "");
        int64_t position = 0;
        EXPECT_EQ(in.getPosition(position), nullptr);
        EXPECT_EQ(position, int64_t(bytes.size()));
        return reply;
    }

    std::vector<double> values(const Reply& reply, const char* source)
    {
        std::vector<double> v;
        for (const Block& b : reply.records)
            if (b.source == source)
                v.push_back(b.value1);
        return v;
    }

    FakeVizLinks links;
    CAudioVizCollector collector;
};

class VizCollector : public ::testing::Test
{
protected:
    void TearDown() override { CAudioVizSlotManager::destroyGlobal(); }
};

} // namespace

TEST_F(VizCollector, ASourceNobodyListensToKeepsNothing)
{
    Instance a(false);
    CVizSource* level = a.collector.getVizSource("level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(a.collector.getVizSource("level"), level);
    a.links.chunkTime = 1.5;
    a.post(level, 1);
    Bytes raw;
    Reply r = a.request(30, &raw);
    EXPECT_EQ(raw.size(), 12u); // the time and the end
    EXPECT_EQ(r.time, 1.5);
    EXPECT_TRUE(r.records.empty());
    // Nothing for foreign or missing sources either.
    EXPECT_FALSE(a.collector.postMeter(nullptr, {}));
}

// An instance whose editor never listens holds no queue: the records a queue keeps in reserve are taken from
// the pool at a source's first listen, once per source, and given back with the collector.
TEST_F(VizCollector, AQueueAndItsReservedRecordsComeWithTheFirstListener)
{
    const CMemPool& pool = g_memPools[poolClassOf(sizeof(CAudioVizDataMeter))];
    const uint64_t before = pool.reservedBlocks();
    {
        Instance a(false);
        CVizSource* level = a.collector.getVizSource("level");
        CVizSource* peak = a.collector.getVizSource("peak");
        ASSERT_NE(level, nullptr);
        ASSERT_NE(peak, nullptr);
        EXPECT_EQ(pool.reservedBlocks(), before);
        a.collector.listenSource(level);
        EXPECT_EQ(pool.reservedBlocks(), before + CAudioVizCollector::kQueueLimit);
        a.collector.unlistenSource(level);
        a.collector.listenSource(level);
        EXPECT_EQ(pool.reservedBlocks(), before + CAudioVizCollector::kQueueLimit);
        a.collector.updateListening();
        a.post(level, 1);
        a.post(peak, 2);
        EXPECT_EQ(a.values(a.request(), "level"), std::vector<double>{1});
        EXPECT_TRUE(a.values(a.request(), "peak").empty());
    }
    EXPECT_EQ(pool.reservedBlocks(), before);
}

TEST_F(VizCollector, ListenedRecordsComeOnceOldestFirstAndTheEnableFollowsTheListeners)
{
    Instance a(false);
    CVizSource* level = a.collector.getVizSource("level");
    uint32_t epoch = a.collector.listenEpoch();
    a.collector.listenSource(level);
    a.collector.updateListening();
    EXPECT_EQ(a.links.enables["level-enable"], std::vector<int>{1});
    EXPECT_GT(a.collector.listenEpoch(), epoch); // nobody -> somebody
    epoch = a.collector.listenEpoch();
    a.post(level, 1);
    a.post(level, 2);
    Reply r = a.request();
    EXPECT_EQ(a.values(r, "level"), (std::vector<double>{1, 2}));
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].exportSlot, -1);
    EXPECT_EQ(r.records[0].time, 0.5);
    EXPECT_TRUE(a.request().records.empty());

    // A second listener, then both go: 0 at the last one, and what was queued goes with it.
    a.collector.listenSource(level);
    a.collector.updateListening();
    EXPECT_EQ(a.collector.listenEpoch(), epoch); // one more listener answers nothing new
    a.post(level, 3);
    a.collector.unlistenSource(level);
    a.collector.unlistenSource(level);
    a.collector.updateListening();
    EXPECT_EQ(a.links.enables["level-enable"], (std::vector<int>{1, 0}));
    EXPECT_GT(a.collector.listenEpoch(), epoch); // somebody -> nobody
    EXPECT_TRUE(a.request().records.empty());

    // Listen and unlisten within one block change nothing.
    a.collector.listenSource(level);
    a.collector.unlistenSource(level);
    a.collector.updateListening();
    EXPECT_EQ(a.links.enables["level-enable"], (std::vector<int>{1, 0}));
    // An unlisten too many keeps the count at 0: the next listen enables again.
    a.collector.unlistenSource(level);
    a.collector.updateListening();
    a.collector.listenSource(level);
    a.collector.updateListening();
    EXPECT_EQ(a.links.enables["level-enable"], (std::vector<int>{1, 0, 1}));
}

TEST_F(VizCollector, AFullQueueKeepsTheNewestRecords)
{
    Instance a(false);
    CVizSource* level = a.collector.getVizSource("level");
    a.collector.listenSource(level);
    a.collector.updateListening();
    for (int i = 0; i < 1030; ++i)
        a.post(level, i);
    std::vector<double> got = a.values(a.request(), "level");
    ASSERT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.front(), 6);
    EXPECT_EQ(got.back(), 1029);
    // Records of a group outside 0..7 are nobody's.
    a.post(level, 1, 8);
    a.post(level, 1, -1);
    EXPECT_TRUE(a.request().records.empty());
}

TEST_F(VizCollector, TheRequestedRateIsClampedAndNonFiniteKeepsTheLast)
{
    Instance a(false);
    struct Case
    {
        double rate, expected;
    } cases[] = {{30, 30},    {0.5, 1},
                 {1000, 144}, {std::numeric_limits<double>::quiet_NaN(), 144},
                 {-5, 1},     {std::numeric_limits<double>::infinity(), 1},
                 {60, 60}};
    for (const Case& c : cases)
    {
        a.request(c.rate);
        EXPECT_EQ(a.links.requestedRate, c.expected) << c.rate;
    }
}

TEST_F(VizCollector, AnotherInstancesExportReachesTheListenerNewestFirstWithSlotAndNoTime)
{
    Instance a(true), b(true);
    EXPECT_EQ(a.collector.instanceNumber(), 1);
    EXPECT_EQ(b.collector.instanceNumber(), 2);
    EXPECT_EQ(a.collector.slotTable(), b.collector.slotTable());
    CVizSource* bLevel = b.collector.getVizSource("level");
    b.links.slotValues[0] = 3; // slot 2
    b.collector.exportSlotsChanged();
    a.collector.listenExport(2, "level");
    b.collector.updateListening();
    EXPECT_EQ(b.collector.groupSlot(0), 2);
    EXPECT_EQ(b.links.enables["level-enable"], std::vector<int>{1});
    b.post(bLevel, 1);
    b.post(bLevel, 2);
    b.post(bLevel, 9, 1); // group 1 exports nowhere and nobody of B listens
    Reply r = a.request();
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(a.values(r, "level"), (std::vector<double>{2, 1}));
    for (const Block& blk : r.records)
    {
        EXPECT_EQ(blk.exportSlot, 2);
        EXPECT_EQ(blk.time, 0.0);
    }
    EXPECT_TRUE(a.request().records.empty());
    // B's own listener gets its records too, with its own time and no slot.
    b.collector.listenSource(bLevel);
    b.collector.updateListening();
    b.post(bLevel, 3);
    Reply own = b.request();
    ASSERT_EQ(own.records.size(), 1u);
    EXPECT_EQ(own.records[0].exportSlot, -1);
    EXPECT_EQ(own.records[0].time, 0.5);
    EXPECT_EQ(a.values(a.request(), "level"), std::vector<double>{3});

    // The last export listener goes: B's slot data for the name goes, its own listener stays.
    a.collector.unlistenExport(2, "level");
    a.request();
    b.collector.updateListening();
    EXPECT_EQ(b.links.enables["level-enable"], std::vector<int>{1});
    b.post(bLevel, 4);
    EXPECT_TRUE(a.request().records.empty());
}

TEST_F(VizCollector, ExportedEntriesAgeOutAndStoppingFlushesEverything)
{
    Instance a(true), b(true);
    CVizSource* bLevel = b.collector.getVizSource("level");
    b.links.slotValues[0] = 1;
    b.collector.exportSlotsChanged();
    a.collector.listenExport(0, "level");
    b.collector.listenSource(bLevel);
    b.collector.updateListening();
    b.links.time = 1.0;
    b.post(bLevel, 1);
    b.links.time = 1.75;
    b.collector.updateListening(); // prunes at exactly t + 0.75: kept
    b.links.time = 1.76;
    b.post(bLevel, 2);
    b.collector.updateListening(); // now the first goes
    EXPECT_EQ(a.values(a.request(), "level"), std::vector<double>{2});
    b.post(bLevel, 3);
    b.collector.flushVizData();
    EXPECT_TRUE(a.request().records.empty());
    EXPECT_TRUE(b.request().records.empty());
}

TEST_F(VizCollector, OutOfRangeSlotValuesAreNoSlotAndOneSlotHasOneOwner)
{
    Instance a(true), b(true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[8] = {0, -1, 49, nan, 48.4, 2, 2, std::numeric_limits<double>::infinity()};
    for (int g = 0; g < 8; ++g)
        a.links.slotValues[g] = values[g];
    a.collector.exportSlotsChanged();
    a.collector.updateListening();
    const int32_t expected[8] = {-1, -1, -1, -1, 47, 1, 1, -1};
    for (int g = 0; g < 8; ++g)
        EXPECT_EQ(a.collector.groupSlot(g), expected[g]) << g;
    // Groups 5 and 6 chose slot 1: the lower owns it, the higher waits.
    EXPECT_TRUE(a.collector.claimPending());
    EXPECT_EQ(a.collector.slotTable()->slot(1)->ownerInstance, a.collector.instanceNumber());

    // B wants slot 47 too; A names it and then gives it up: B claims it at its next block.
    b.links.slotValues[0] = 48;
    b.collector.exportSlotsChanged();
    b.collector.updateListening();
    EXPECT_TRUE(b.collector.claimPending());
    CTreeMap<int32_t, CString> names;
    names.findOrInsert(47)->value = "A";
    a.collector.slotTable()->setSlotNames(names, a.collector.instanceNumber());
    b.collector.updateListening(); // the version moved by A's name: a retry, still owned
    EXPECT_TRUE(b.collector.claimPending());
    a.links.slotValues[4] = 0;
    a.collector.exportSlotsChanged();
    a.collector.updateListening(); // A releases 47, its shown name goes and the version moves
    b.collector.updateListening();
    EXPECT_FALSE(b.collector.claimPending());
    EXPECT_EQ(a.collector.slotTable()->slot(47)->ownerInstance, b.collector.instanceNumber());
}

TEST_F(VizCollector, TeardownReleasesSlotsAndTakesTheInstancesNamesAway)
{
    auto a = std::make_unique<Instance>(true);
    Instance b(true);
    a->links.slotValues[0] = 3;
    a->collector.exportSlotsChanged();
    a->collector.updateListening();
    CTreeMap<int32_t, CString> names;
    names.findOrInsert(2)->value = "A";
    names.findOrInsert(9)->value = "A elsewhere";
    a->collector.slotTable()->setSlotNames(names, a->collector.instanceNumber());
    CAudioVizSlotManager* table = a->collector.slotTable();
    a.reset();
    EXPECT_EQ(table->slot(2)->ownerInstance, -1);
    Bytes bytes = written([&](COutputStream& out) { return b.collector.writeExportSlotNames(out); });
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0}));
    // Without a slot table the names are an empty list as well.
    Instance c(false);
    EXPECT_EQ(written([&](COutputStream& out) { return c.collector.writeExportSlotNames(out); }),
              (Bytes{0, 0, 0, 0}));
}

TEST_F(VizCollector, SlotNamesCarryTheSlotInstanceGroupAndOptions)
{
    Instance a(true), b(true);
    b.links.slotValues[0] = 3;
    b.links.instance = "Bus A";
    b.links.option2[0] = 1;
    b.collector.updateSlotNames();
    auto names = [&]
    {
        Bytes bytes = written([&](COutputStream& out) { return a.collector.writeExportSlotNames(out); });
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        struct Sink : CVizSlotNameSink
        {
            std::vector<std::pair<int32_t, std::string>> got;
            void onVizSlotName(int32_t slot, const CString& name) noexcept override
            {
                got.emplace_back(slot, name.toNarrow().narrowText());
            }
        } sink;
        EXPECT_EQ(firstLine(readVizSlotNames(in, sink)), "");
        return sink.got;
    };
    using Names = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(names(), (Names{{2, "3: Bus A (Main)`opt1=0`opt2=1"}}));

    // No instance name: the host's track name, backquotes made apostrophes; options rounded half away.
    b.links.instance = "";
    b.links.track = "Mix`A";
    b.links.option1[0] = 2.5;
    b.links.option2[0] = -1.5;
    b.collector.updateSlotNames();
    EXPECT_EQ(names(), (Names{{2, "3: Mix'A (Main)`opt1=3`opt2=-2"}}));
    // A backquote in an instance name stays; two groups on one slot: the lower group's text.
    b.links.instance = "X`Y";
    b.links.slotValues[1] = 3;
    b.links.slotValues[2] = 0.4; // rounds to 0: no slot
    b.collector.updateSlotNames();
    EXPECT_EQ(names(), (Names{{2, "3: X`Y (Main)`opt1=3`opt2=-2"}}));
    b.links.slotValues[0] = 0;
    b.collector.updateSlotNames();
    EXPECT_EQ(names(), (Names{{2, "3: X`Y (Side)`opt1=0`opt2=0"}}));
}

namespace
{

// The audio thread never reads the export-slot parameter: only a choice handed over by updateSlotNames (with
// its reset request) reaches the next block. A source that became active before its enable parameter could
// be made (listened to through a slot first) is switched on when the parameter is made.
TEST_F(VizCollector, ChosenSlotsArriveOnlyByHandOverAndALatePreparedSourceIsSwitchedOn)
{
    Instance a(true), b(true);
    b.links.slotValues[0] = 3;
    b.collector.updateListening();
    EXPECT_EQ(b.collector.groupSlot(0), -1);
    b.collector.exportSlotsChanged();
    b.collector.updateListening();
    EXPECT_EQ(b.collector.groupSlot(0), 2);

    b.links.preparing = false;
    a.collector.listenExport(2, "late");
    b.collector.updateListening();
    EXPECT_TRUE(b.links.enables["late-enable"].empty());
    b.links.preparing = true;
    ASSERT_NE(b.collector.getVizSource("late"), nullptr);
    EXPECT_EQ(b.links.enables["late-enable"], std::vector<int>{1});
    a.collector.unlistenExport(2, "late");
    b.collector.updateListening();
    EXPECT_EQ(b.links.enables["late-enable"], (std::vector<int>{1, 0}));
}

} // namespace

// A name that the audio thread sees first (another instance listens to it through the export slot) while the
// main thread registers it: both sides get the one entry of the name, whichever made it, and the listen the
// audio thread counted is on the source the main thread holds. The entries are made without a lock.
TEST_F(VizCollector, ANameMadeOnTheAudioThreadWhileRegisteredHasOneEntry)
{
    // The enable switch without the fake's log, which two threads may not write at once.
    struct QuietLinks : FakeVizLinks
    {
        void* prepareSource(const CString&) noexcept override { return this; }
        void setSourceEnabled(void*, const CString&, bool) noexcept override {}
    };
    QuietLinks linksA, linksB;
    linksA.slotValues[0] = 1; // slot 0
    CAudioVizCollector a(linksA, true);
    CAudioVizCollector b(linksB, true);
    a.exportSlotsChanged();
    a.updateListening();
    ASSERT_EQ(a.groupSlot(0), 0);
    constexpr int kNames = 400;
    std::vector<CString> names;
    for (int i = 0; i < kNames; ++i)
        names.emplace_back(("src-" + std::to_string(i)).c_str());
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            while (!done.load(std::memory_order_acquire))
                a.updateListening();
        });
    std::vector<CVizSource*> sources(kNames, nullptr);
    for (int i = 0; i < kNames; ++i)
    {
        b.listenExport(0, names[size_t(i)]);
        // Every few names the audio thread is given a moment to come first.
        if (i % 4 == 0)
            std::this_thread::yield();
        sources[size_t(i)] = a.getVizSource(names[size_t(i)]);
    }
    done.store(true, std::memory_order_release);
    audio.join();
    a.updateListening();
    for (int i = 0; i < kNames; ++i)
    {
        ASSERT_NE(sources[size_t(i)], nullptr);
        EXPECT_EQ(a.getVizSource(names[size_t(i)]), sources[size_t(i)]) << i;
        EXPECT_EQ(sources[size_t(i)]->exportListenCount, 1) << i;
        EXPECT_EQ(*sources[size_t(i)]->name, names[size_t(i)]);
    }
    a.dropLinks();
    b.dropLinks();
}

// An editor opening (its first listens make the sources' queues) while processing stops on another thread
// (the stop drops what the queues hold): the stop reads a queue only under the queue's lock, so a queue made
// meanwhile is either dropped whole or left for the request, and every record posted is taken or dropped
// once (ThreadSanitizer sees the two threads meet).
TEST_F(VizCollector, AStopBesideAnEditorOpeningDropsEachQueueWholeOrNotAtAll)
{
    Instance a(false);
    constexpr int kSources = 64;
    std::vector<CVizSource*> sources;
    for (int i = 0; i < kSources; ++i)
        sources.push_back(a.collector.getVizSource(("src-" + std::to_string(i)).c_str()));
    std::atomic<bool> opened{false};
    std::thread stop(
        [&]
        {
            while (!opened.load(std::memory_order_acquire))
                a.collector.flushVizData();
            a.collector.flushVizData();
        });
    for (CVizSource* s : sources)
        a.collector.listenSource(s);
    opened.store(true, std::memory_order_release);
    stop.join();
    a.collector.updateListening();
    for (CVizSource* s : sources)
        a.post(s, 1);
    a.collector.flushVizData();
    for (CVizSource* s : sources)
        EXPECT_EQ(a.collector.queuedRecords(s), 0);
    a.post(sources[0], 2);
    EXPECT_EQ(a.values(a.request(), "src-0"), std::vector<double>{2});
}
