// The export slot table: ownership, delivery of shared records to each listening instance once, pruning,
// pending listens, the shown names, and one table for two instances of one process.
#include "CAudioVizSlotManager.h"
#include "VizTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace zek;
using namespace viz_test;
using zek::test::firstLine;

namespace
{

// Drives one slot table as several instances would: they claim slots, post records with the number
// of takers expected, collect them, announce listens and name slots. The fixture makes a fresh
// table through create for each test and destroys it with whatever is left inside; its helpers
// give back the references and maps they take, so a leak points at the table. The last test alone
// uses the table shared by the process, through acquire, and needs none to exist when it starts.
class VizSlots : public ::testing::Test
{
protected:
    void SetUp() override { table = CAudioVizSlotManager::create(); }
    void TearDown() override { CAudioVizSlotManager::destroy(table); }

    // Posts a meter record whose value1 tells it apart.
    void post(int32_t slot, const char* name, double value, int32_t expected, double time)
    {
        // No release follows: the table takes over the record, even for a slot it refuses.
        auto* m = new CAudioVizDataMeter();
        m->value1 = value;
        table->postData(slot, name, m, expected, time);
    }

    // The values an instance collects, newest first; the references taken are dropped again.
    std::vector<double> collect(int32_t slot, const char* name, int32_t instance)
    {
        CArray<CVizCollectedRecord, 16> out;
        table->collectData(slot, name, instance, out);
        std::vector<double> values;
        for (const CVizCollectedRecord& taken : out)
        {
            EXPECT_EQ(taken.slot, slot);
            // The value is read first, since releaseCollected may drop the last reference and end
            // the record.
            values.push_back(static_cast<CAudioVizDataMeter*>(taken.record)->value1);
            table->releaseCollected(taken);
        }
        return values;
    }

    // Takes the slot's net listen changes away from the table, so a second call starts from
    // nothing; 0 stands for no change.
    int32_t pending(int32_t slot, const char* name)
    {
        CVizListenMap* map = table->takePendingListens(slot);
        int32_t value = 0;
        if (map)
        {
            if (auto* node = map->find(name))
                value = node->value;
            EXPECT_FALSE(map->isEmpty() && value == 0);
            // The map passes to the taker and lies in a pool block, so it is destroyed in place
            // before the block goes back through poolFree.
            map->~CVizListenMap();
            poolFree(map);
        }
        return value;
    }

    std::vector<std::pair<int32_t, std::string>> shownNames()
    {
        Bytes bytes = written([&](COutputStream& out) { return table->writeSlotNames(out); });
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        int32_t count = 0;
        EXPECT_EQ(firstLine(in.read(&count, 4)), "");
        std::vector<std::pair<int32_t, std::string>> names;
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t slot = -1;
            CString text;
            EXPECT_EQ(firstLine(in.read(&slot, 4)), "");
            EXPECT_EQ(firstLine(in.readString(text)), "");
            names.emplace_back(slot, text.toNarrow().narrowText());
        }
        int64_t position = 0, size = 0;
        EXPECT_EQ(in.getPosition(position), nullptr);
        EXPECT_EQ(in.getSize(size), nullptr);
        EXPECT_EQ(position, size);
        return names;
    }

    // Replaces the instance's whole set: a slot left out loses that instance's name. The map ends
    // with this call, so the table has to keep names of its own.
    void setNames(int32_t instance, std::initializer_list<std::pair<int32_t, const char*>> names)
    {
        CTreeMap<int32_t, CString> map;
        for (auto& [slot, text] : names)
            map.findOrInsert(slot)->value = text;
        table->setSlotNames(map, instance);
    }

    CAudioVizSlotManager* table = nullptr;
};

using Names = std::vector<std::pair<int32_t, std::string>>;

} // namespace

TEST_F(VizSlots, AnOwnedSlotIsClaimedAgainOnlyAfterItsOwnerReleasesIt)
{
    ASSERT_EQ(table->claimSlot(3, 1), table->slot(3));
    setNames(1, {{3, "Bus A"}});
    post(3, "level", 1, 1, 0.0);
    const uint32_t version = table->namesVersion();

    EXPECT_EQ(table->claimSlot(3, 2), nullptr);
    table->releaseSlot(3, 2); // not the owner: nothing happens
    EXPECT_EQ(table->slot(3)->ownerInstance, 1);
    EXPECT_EQ(table->namesVersion(), version);

    table->releaseSlot(3, 1); // data released (ASan sees the record go), shown name removed
    EXPECT_EQ(table->slot(3)->data, nullptr);
    EXPECT_GT(table->namesVersion(), version);
    EXPECT_EQ(shownNames(), Names{});
    EXPECT_EQ(table->claimSlot(3, 2), table->slot(3));
}

TEST_F(VizSlots, SlotsOutsideTheTableAreNoSlots)
{
    // The table has slots 0 to 47: one number just below, one just above and one far outside.
    for (int32_t slot : {-1, 48, 1 << 30})
    {
        EXPECT_EQ(table->claimSlot(slot, 1), nullptr);
        post(slot, "level", 1, 1, 0.0); // the record is released, not leaked
        table->addListen(slot, "level");
        EXPECT_EQ(table->takePendingListens(slot), nullptr);
        EXPECT_EQ(collect(slot, "level", 1), std::vector<double>{});
        table->pruneData(slot, 5.0);
        table->releaseSlot(slot, 1);
    }
    setNames(1, {{48, "beyond"}, {-1, "before"}});
    EXPECT_EQ(shownNames(), Names{});
}

TEST_F(VizSlots, EachListeningInstanceTakesAnEntryOnceAndTheLastTakerRemovesIt)
{
    table->claimSlot(0, 3);
    post(0, "level", 1, 2, 0.0);
    post(0, "level", 2, 2, 0.1);
    EXPECT_EQ(collect(0, "level", 1), (std::vector<double>{2, 1})); // newest first
    EXPECT_EQ(collect(0, "level", 1), std::vector<double>{});       // nothing new for it
    EXPECT_EQ(collect(0, "level", 2), (std::vector<double>{2, 1})); // second taker: both entries go
    // The list under the name stays in the map without entries; the line relies on that, as it
    // uses find's result unchecked.
    EXPECT_EQ(table->slot(0)->data->find("level")->value.head, nullptr);
    EXPECT_EQ(collect(0, "level", 1), std::vector<double>{});
    EXPECT_EQ(collect(0, "other", 1), std::vector<double>{});
}

TEST_F(VizSlots, ARequestStopsAtTheNewestEntryItTookBefore)
{
    table->claimSlot(0, 3);
    post(0, "level", 1, 2, 0.0);
    EXPECT_EQ(collect(0, "level", 1), std::vector<double>{1});
    post(0, "level", 2, 2, 0.1);
    EXPECT_EQ(collect(0, "level", 2), (std::vector<double>{2, 1}));
    // Expecting 3 takers, this entry outlasts both takes below, so what each instance gets is
    // decided by its own earlier takes.
    post(0, "level", 3, 3, 0.2);
    // Instance 2 took the newest before: only what came after it.
    EXPECT_EQ(collect(0, "level", 2), std::vector<double>{3});
    EXPECT_EQ(collect(0, "level", 2), std::vector<double>{});
    EXPECT_EQ(collect(0, "level", 1), (std::vector<double>{3, 2}));
}

TEST_F(VizSlots, ACollectedRecordOutlivesItsEntryUntilTheTakerDropsIt)
{
    table->claimSlot(0, 3);
    post(0, "level", 7, 1, 0.0);
    // One taker is expected, so collectData removes the entry while the record lives on through
    // the reference in out; releaseCollected must follow to free it.
    CArray<CVizCollectedRecord, 16> out;
    table->collectData(0, "level", 1, out);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out[0].record->refCount, 1); // the entry went; only the taker holds it
    EXPECT_EQ(static_cast<CAudioVizDataMeter*>(out[0].record)->value1, 7);
    table->releaseCollected(out[0]);
}

TEST_F(VizSlots, PruneKeepsAnEntryForExactlyItsLifetime)
{
    table->claimSlot(1, 1);
    // None of these times is exact in binary. An age computed as now - time could round to the
    // wrong side of 0.75, so the limit has to match t + 0.75 itself.
    for (double t : {0.1, 1.3, 1e6 + 0.3})
    {
        SCOPED_TRACE(t);
        post(1, "level", 1, 5, t);
        post(1, "level", 2, 5, t + 0.5);
        table->pruneData(1, t + 0.75);
        // The limit itself still counts as alive. Five takers are expected and a new instance asks
        // each time, so a value missing below was pruned, not taken.
        EXPECT_EQ(collect(1, "level", 9), (std::vector<double>{2, 1}));
        // One representable step later the first entry is over age, while the second, posted at t
        // + 0.5, lasts until t + 1.25.
        table->pruneData(1, std::nextafter(t + 0.75, 1e9));
        EXPECT_EQ(collect(1, "level", 8), std::vector<double>{2});
        table->pruneData(1, t + 10);
        EXPECT_EQ(collect(1, "level", 7), std::vector<double>{});
    }
}

TEST_F(VizSlots, PendingListensAddUpAndVanishAtZero)
{
    // The two changes cancel and the entry goes, but the map made for it stays and is handed out
    // empty, not as null.
    table->addListen(4, "level");
    table->removeListen(4, "level");
    CVizListenMap* map = table->takePendingListens(4);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isEmpty());
    map->~CVizListenMap();
    poolFree(map);

    table->removeListen(4, "level");
    EXPECT_EQ(pending(4, "level"), -1);
    EXPECT_EQ(table->takePendingListens(4), nullptr);
    // Changes made while the slot is free wait for an owner.
    table->addListen(5, "corr");
    table->addListen(5, "corr");
    EXPECT_EQ(table->claimSlot(5, 1), table->slot(5));
    EXPECT_EQ(pending(5, "corr"), 2);
}

TEST_F(VizSlots, TheFirstInstanceToNameASlotIsShownUntilItsNameGoes)
{
    setNames(1, {{0, "A0"}, {5, "A5"}});
    EXPECT_EQ(shownNames(), (Names{{0, "A0"}, {5, "A5"}}));
    uint32_t v = table->namesVersion();
    setNames(2, {{5, "B5"}});
    EXPECT_EQ(table->namesVersion(), v); // not shown: no change
    EXPECT_EQ(shownNames(), (Names{{0, "A0"}, {5, "A5"}}));
    setNames(2, {{5, "B5 renamed"}});
    EXPECT_EQ(table->namesVersion(), v);
    // Slot 0 changes and slot 5 is passed again unchanged: one step of the version for the whole
    // call.
    setNames(1, {{0, "A0 renamed"}, {5, "A5"}});
    EXPECT_EQ(table->namesVersion(), ++v);
    // Leaving out slot 5 uncovers instance 2's name, in its latest form although the renaming was
    // not shown when it happened.
    setNames(1, {{0, "A0 renamed"}});
    EXPECT_EQ(table->namesVersion(), ++v);
    EXPECT_EQ(shownNames(), (Names{{0, "A0 renamed"}, {5, "B5 renamed"}}));
    // An empty map takes all of an instance's names away (a collector's teardown).
    setNames(1, {});
    setNames(2, {});
    EXPECT_EQ(table->namesVersion(), v + 2);
    EXPECT_EQ(shownNames(), Names{});
}

TEST(VizSlotTable, TwoInstancesStartingAtOnceShareOneTableAndItsExitHandlerFreesIt)
{
    ASSERT_EQ(CAudioVizSlotManager::global(), nullptr);
    // Both threads spin on this flag, so their acquire calls fall close together. Which of them
    // gets number 1 is open, so the smaller and the larger number are checked.
    std::atomic<bool> go{false};
    CAudioVizSlotManager* tables[2] = {};
    int32_t numbers[2] = {};
    std::thread t0(
        [&]
        {
            while (!go)
                ;
            tables[0] = CAudioVizSlotManager::acquire(numbers[0]);
        });
    std::thread t1(
        [&]
        {
            while (!go)
                ;
            tables[1] = CAudioVizSlotManager::acquire(numbers[1]);
        });
    go = true;
    t0.join();
    t1.join();
    ASSERT_NE(tables[0], nullptr);
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(CAudioVizSlotManager::global(), tables[0]);
    EXPECT_EQ(std::min(numbers[0], numbers[1]), 1);
    EXPECT_EQ(std::max(numbers[0], numbers[1]), 2);

    // Both export and listen; the exit handler then takes records, entries, names and maps with it
    // (LeakSanitizer checks that nothing stays).
    CAudioVizSlotManager* table = tables[0];
    for (int32_t n : {1, 2})
    {
        table->claimSlot(n, n);
        auto* m = new CAudioVizDataMeter();
        table->postData(n, "level", m, 2, 0.0);
        // 3 - n is the other instance's slot: 1 listens on 2, and 2 on 1.
        table->addListen(3 - n, "level");
        CTreeMap<int32_t, CString> names;
        names.findOrInsert(n)->value = "Bus";
        table->setSlotNames(names, n);
    }
    CArray<CVizCollectedRecord, 16> out;
    // Two takers were expected and one comes, so this entry too is still in the table when it is
    // torn down.
    table->collectData(2, "level", 1, out);
    ASSERT_EQ(out.count(), 1);
    // The table does the releasing, so this has to happen before exitVizSlotManager destroys it.
    table->releaseCollected(out[0]);
    exitVizSlotManager();
    EXPECT_EQ(CAudioVizSlotManager::global(), nullptr);
    // A later start makes a new table and numbers from 1 again.
    int32_t number = 0;
    ASSERT_NE(CAudioVizSlotManager::acquire(number), nullptr);
    EXPECT_EQ(number, 1);
    exitVizSlotManager();
}
