// Queued change records and their lists: the merge rules, a randomised check that a merged record leaves a
// storage exactly as its two changes applied in turn, list merging around group 9999, and the allocation
// records that tell processes of the changes on the audio thread.
#include "CAudioParamAllocation.h"
#include "CAudioParamChange.h"
#include "CAudioParamStorage.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zek;

// Builds change records by hand and checks how they merge, how lists of them merge, and how
// applying them marks the processes that listen. Change owns the values and text items that its
// record points to, and CAudioParamQueuedChange makes its own copy from that. The merge rules are
// tested twice: by a table of exact results and by random pairs applied to storages, once merged
// and once in turn. The last tests pass changes to applyAudioChange() and read the flag and group
// mask of each Process.
CAudioParam* const kParamA = reinterpret_cast<CAudioParam*>(uintptr_t(0x1000));
// No object lives at these two addresses. They serve as identities, so the code under test may
// compare the pointers but must not follow them.
CAudioParam* const kParamB = reinterpret_cast<CAudioParam*>(uintptr_t(0x2000));

// The record c holds bare pointers into values and items, so it is good only while its Change
// lives.
struct Change
{
    CAudioParamChange c;
    std::vector<double> values;
    // On the heap so that its address, kept in c.data, survives a move of the Change. The buffer
    // of a moved vector stays in place in the same way.
    std::unique_ptr<CAudioParamData> items = std::make_unique<CAudioParamData>();

    Change(int32_t group, int32_t first, std::vector<double> v, bool toEnd = false, int32_t esize = 1,
           int32_t dtype = 0)
        : values(std::move(v))
    {
        c.group = group;
        c.first = first;
        // count is in elements, not values: four values with an element size of 2 make a count of
        // 2.
        c.count = int32_t(values.size()) / esize;
        c.toEnd = toEnd;
        c.layout.elementSize = esize;
        c.layout.dataType = dtype;
        c.values = values.empty() ? nullptr : values.data();
        c.data = items.get();
    }
};

// A text change whose elements hold the given texts.
Change textChange(int32_t group, int32_t first, const std::vector<std::string>& texts, bool toEnd = false)
{
    Change ch(group, first, std::vector<double>(texts.size()), toEnd, 1, kAudioParamText);
    // A text element is stored as the id of its string, held in a double. The vector already has
    // its final size, so writing here leaves c.values pointing to the right buffer.
    for (size_t i = 0; i < texts.size(); ++i)
        ch.values[i] = double(ch.items->addString(CString(texts[i].c_str())));
    return ch;
}

std::vector<double> valuesOf(const CAudioParamQueuedChange& r)
{
    // The group's values lie one after another, elementSize of them for each element. An empty
    // change may have a null pointer, hence the check of n.
    const int32_t n = r.change.count * r.change.layout.elementSize;
    return n > 0 ? std::vector<double>(r.change.values, r.change.values + n) : std::vector<double>();
}

TEST(ParamChangeTest, MergesFollowTheRunsOfBothChanges)
{
    struct Case
    {
        const char* name;
        Change first;
        Change second;
        bool merges;
        int32_t mergedFirst;
        std::vector<double> merged;
        bool toEnd;
    };
    // The newer run wins where both overlap: elements 3 to 5 as 1, 2, 3 and then 2 to 3 as 7, 8
    // give 2 to 5 as 7, 8, 2, 3. Runs that leave a gap are refused, since one record could not say
    // that the elements between stay as they are. A newer run to the end cuts off what the older
    // one held beyond it: 1, 2, 3, 4 and then 9 at element 1 leave 1, 9.
    Case cases[] = {
        {"an adjoining later run", Change(0, 2, {1}), Change(0, 3, {5, 6}), true, 2, {1, 5, 6}, false},
        {"a gap after", Change(0, 0, {1}), Change(0, 2, {5}), false, 0, {1}, false},
        {"a gap before", Change(0, 4, {1, 2}), Change(0, 0, {7, 8, 9}), false, 4, {1, 2}, false},
        {"an earlier run reaching in",
         Change(0, 3, {1, 2}),
         Change(0, 0, {7, 8, 9}),
         true,
         0,
         {7, 8, 9, 1, 2},
         false},
        {"an earlier overlapping run",
         Change(0, 3, {1, 2, 3}),
         Change(0, 2, {7, 8}),
         true,
         2,
         {7, 8, 2, 3},
         false},
        {"a covering run keeps to-end",
         Change(0, 1, {1}, true),
         Change(0, 0, {7, 8, 9}),
         true,
         0,
         {7, 8, 9},
         true},
        {"a later run that ends the group",
         Change(0, 0, {1, 2, 3, 4}),
         Change(0, 1, {9}, true),
         true,
         0,
         {1, 9},
         true},
        {"an earlier run that ends the group",
         Change(0, 2, {1, 2, 3}),
         Change(0, 1, {9}, true),
         true,
         1,
         {9},
         true},
        {"a later run inside",
         Change(0, 0, {1, 2, 3, 4}),
         Change(0, 1, {8, 9}),
         true,
         0,
         {1, 8, 9, 4},
         false},
        {"another element size", Change(0, 0, {1}), Change(0, 0, {1, 2}, false, 2), false, 0, {1}, false},
        {"another data type", Change(0, 0, {1}), Change(0, 0, {1}, false, 1, 1), false, 0, {1}, false},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAudioParamQueuedChange r(kParamA, c.first.c);
        EXPECT_EQ(r.merge(c.second.c), c.merges);
        // After a refused merge these expect the first change as it was, so the caller can still
        // queue the second one separately.
        EXPECT_EQ(r.change.first, c.mergedFirst);
        EXPECT_EQ(valuesOf(r), c.merged);
        EXPECT_EQ(bool(r.change.toEnd), c.toEnd);
    }
}

TEST(ParamChangeTest, ARecordTooLargeForOneBlockHoldsNothingAndMergesNothing)
{
    Change huge(0, 0, {1, 2}, false, 2);
    // Only the count is raised; the buffer still holds two values. At 2 values per element this
    // asks for 2147483646 doubles, about 17 GB, so the record has to refuse before it copies
    // anything.
    huge.c.count = INT32_MAX / 2;
    CAudioParamQueuedChange r(kParamA, huge.c);
    EXPECT_FALSE(r.isValid());
    EXPECT_EQ(r.change.count, 0);
    Change small(0, 0, {1, 2}, false, 2);
    // Layout and start fit, so the refusal comes from the record being invalid.
    EXPECT_FALSE(r.merge(small.c));
}

TEST(ParamChangeTest, RecordsOwnTheirItemsAndReleaseOverwrittenOnes)
{
    Change a = textChange(0, 0, {"a", "b", "c"});
    CAudioParamQueuedChange r(kParamA, a.c);
    a.items->clear(); // the record holds copies
    // Starts at the second element and runs to the end, so it replaces "b" and also drops "c".
    Change b = textChange(0, 1, {"x"}, true);
    ASSERT_TRUE(r.merge(b.c));
    ASSERT_EQ(r.change.count, 2);
    EXPECT_EQ(std::string(r.ownData.findString(itemIdOf(r.change.values[0])).narrowText()), "a");
    EXPECT_EQ(std::string(r.ownData.findString(itemIdOf(r.change.values[1])).narrowText()), "x");
    // Only "a" and "x" are left: the items of the two lost elements were released with them.
    EXPECT_EQ(r.ownData.count(), 2);
}

// The property the merge rules exist for: applying R and then C to a storage leaves it exactly as applying
// the merged record once. Random runs over real and text data, with gaps and cuts.
TEST(ParamChangeTest, AMergedRecordEqualsItsTwoChangesAppliedInTurn)
{
    // The fixed seed repeats the same rounds in each run, so the round number in a failure message
    // can be found again.
    std::mt19937 rng(20261212);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int merged = 0;
    for (int round = 0; round < 3000; ++round)
    {
        const bool text = round % 2 == 1;
        const int32_t esize = text ? 1 : pick(1, 2);
        // The tag marks the origin of a value: 100 and up from the first change, 200 and up from
        // the second.
        auto makeChange = [&](int tag)
        {
            // A count of 0 is wanted too: with toEnd set, such a change has no values but can
            // still cut the group.
            const int32_t count = pick(0, 10);
            std::vector<std::string> texts;
            std::vector<double> values;
            for (int32_t i = 0; i < count * esize; ++i)
            {
                values.push_back(tag * 100 + i);
                texts.push_back(std::to_string(tag * 100 + i));
            }
            // Starts reach up to 12 while the prepared group has five elements, so some runs begin
            // beyond its end.
            const int32_t first = pick(0, 12);
            const bool toEnd = pick(0, 3) == 0;
            return text ? textChange(0, first, texts, toEnd) : Change(0, first, values, toEnd, esize);
        };
        Change r = makeChange(1);
        Change c = makeChange(2);
        const CAudioParamLayout layout = r.c.layout;

        // Both storages start from the same state: three default elements in the special group and
        // five in group 0. Their values differ from those of the random changes, so a wrongly
        // filled gap or a missed cut shows in the comparison.
        auto prepared = [&](CAudioParamStorage& s)
        {
            Change defaults = text ? textChange(CAudioParamChange::kSpecialGroup, 0, {"d0", "d1", "d2"})
                                   : Change(CAudioParamChange::kSpecialGroup, 0,
                                            std::vector<double>(size_t(3 * esize), -1.0), false, esize);
            s.applyChange(defaults.c);
            Change start = text ? textChange(0, 0, {"s0", "s1", "s2", "s3", "s4"})
                                : Change(0, 0, std::vector<double>(size_t(5 * esize), -2.0), false, esize);
            s.applyChange(start.c);
        };
        auto contents = [&](const CAudioParamStorage& s)
        {
            std::vector<std::string> out;
            for (int32_t i = 0; i < s.elementCount(0) * layout.elementSize; ++i)
            {
                const double v = s.groupValues(0)[i];
                // Texts are compared by content, because the ids behind them may differ between
                // the two storages.
                out.push_back(text ? std::string(s.items().findString(itemIdOf(v)).narrowText())
                                   : std::to_string(v));
            }
            return out;
        };
        CAudioParamStorage inTurn;
        prepared(inTurn);
        inTurn.applyChange(r.c);
        inTurn.applyChange(c.c);

        CAudioParamQueuedChange record(kParamA, r.c);
        // A refused pair stays two changes, so there is nothing to compare.
        if (!record.merge(c.c))
            continue;
        ++merged;
        CAudioParamStorage once;
        prepared(once);
        once.applyChange(record.change);
        ASSERT_EQ(contents(once), contents(inTurn))
            << "round " << round << " R {" << r.c.first << ", " << r.c.count << ", " << int(r.c.toEnd)
            << "} C {" << c.c.first << ", " << c.c.count << ", " << int(c.c.toEnd) << "}";
    }
    // Guards against an empty success: if merge() refused nearly everything, the loop would pass
    // without checking much.
    EXPECT_GT(merged, 1000);
}

TEST(ParamChangeTest, ListsMergePerParameterAndGroupAndStopAtTheSpecialGroup)
{
    Change g0a(0, 0, {1}), g0b(0, 1, {2}), g1(1, 0, {3}), special(CAudioParamChange::kSpecialGroup, 0, {9}),
        g0c(0, 2, {4});
    CAudioParamChangeList list;
    list.append(new CAudioParamQueuedChange(kParamA, g0a.c));
    // Element 1 adjoins element 0, so the one record now counts two elements.
    EXPECT_TRUE(list.mergeChange(kParamA, g0b.c));
    EXPECT_FALSE(list.mergeChange(kParamA, g1.c)); // no record of group 1
    EXPECT_FALSE(list.mergeChange(kParamB, g0b.c));
    EXPECT_FALSE(list.mergeChange(kParamA, special.c));
    list.append(new CAudioParamQueuedChange(kParamA, special.c));
    // Element 2 would adjoin the run of 0 and 1, but merging it would move the change ahead of the
    // special group's, and the order of the two matters.
    EXPECT_FALSE(list.mergeChange(kParamA, g0c.c)); // the special record separates them

    CAudioParamChangeList other;
    other.append(new CAudioParamQueuedChange(kParamA, g0c.c)); // after the special record: appended
    other.append(new CAudioParamQueuedChange(kParamB, g0a.c));
    other.append(new CAudioParamQueuedChange(kParamB, g0b.c)); // merges into the one before
    other.append(new CAudioParamQueuedChange(kParamA, g0a.c)); // merges into g0c's record? no: gap at 1
    list.mergeFrom(other);
    EXPECT_TRUE(other.isEmpty());
    std::vector<std::pair<int32_t, int32_t>> seen; // (group, count) in list order
    for (CAudioParamQueuedChange* r = list.head; r; r = r->next)
        seen.push_back({r->change.group, r->change.count});
    // The first two are the list's own records. Then come parameter A's element 2, parameter B's
    // two changes merged into one, and A's element 0, which cannot join element 2 across the gap.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 2}, {9999, 1}, {0, 1}, {0, 2}, {0, 1}};
    EXPECT_EQ(seen, expected);

    CAudioParamChangeList tail;
    tail.append(new CAudioParamQueuedChange(kParamA, g0b.c));
    list.appendFrom(tail);
    // appendFrom() does not merge: this change adjoins the last record, and a merged one would
    // start at 0, not 1.
    EXPECT_EQ(list.tail->change.first, 1);
    EXPECT_TRUE(tail.isEmpty());
}

// Stands for one listening process. alloc points to the flag and mask of the same object, so a
// Process must not be copied or moved once built.
struct Process
{
    uint8_t flag = 0;
    uint32_t mask = 0;
    CAudioParamAllocation alloc;

    Process(int32_t group, int32_t element)
    {
        alloc.updateFlag = &flag;
        alloc.groupMask = &mask;
        // A filter of -1 accepts any group or any element.
        alloc.groupFilter = group;
        alloc.elementFilter = element;
    }
};

TEST(ParamChangeTest, AllocationsAreToldOfTheChangesThatConcernThem)
{
    struct Case
    {
        const char* name;
        int32_t processGroup;
        int32_t processElement;
        Change change;
        bool singleGroup;
        bool concerned;
        uint32_t mask;
    };
    // The mask has one bit per group, so group 3 gives 1 << 3 = 8. Group 40 has no bit among the
    // 32 and the special group concerns all, so both set the whole mask. A single-group parameter
    // reaches a process whatever its group filter, with bit 0.
    Case cases[] = {
        {"group 0 of a single-group parameter", 3, -1, Change(0, 0, {1}), true, true, 1u},
        {"another group", 3, -1, Change(0, 0, {1}), false, false, 0u},
        {"the process's group", 3, -1, Change(3, 0, {1}), false, true, 8u},
        {"a run that misses the element", -1, 5, Change(0, 2, {1}), false, false, 0u},
        {"a run to the end reaches it", -1, 5, Change(0, 2, {1}, true), false, true, 1u},
        {"a run that holds it", -1, 5, Change(0, 4, {1, 2}), false, true, 1u},
        {"the special group", 7, 5, Change(CAudioParamChange::kSpecialGroup, 0, {1}), false, true,
         0xFFFFFFFFu},
        {"a group beyond the mask", -1, -1, Change(40, 0, {1}), false, true, 0xFFFFFFFFu},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set afterwards, because the constructor of Change does not take this part of the layout.
        c.change.c.layout.singleGroup = c.singleGroup;
        Process p(c.processGroup, c.processElement);
        CAudioParamStorage values;
        applyAudioChange(values, &p.alloc, c.change.c);
        EXPECT_EQ(p.flag, c.concerned ? 1 : 0);
        EXPECT_EQ(p.mask, c.mask);
    }
}

TEST(ParamChangeTest, GroupsChangedInOneChunkAddUpInTheMask)
{
    Process all(-1, -1);
    Process two(2, -1);
    // Linked by hand in both directions; applyAudioChange() gets the head and follows the chain
    // from there.
    all.alloc.next = &two.alloc;
    two.alloc.prev = &all.alloc;
    CAudioParamStorage values;
    Change g1(1, 0, {1}), g2(2, 0, {1});
    applyAudioChange(values, &all.alloc, g1.c);
    applyAudioChange(values, &all.alloc, g2.c);
    // The second change adds its bit to the first one's: 2 | 4 = 6. The process filtered to group
    // 2 sees only the 4.
    EXPECT_EQ(all.mask, (1u << 1) | (1u << 2));
    EXPECT_EQ(two.mask, 1u << 2);
    EXPECT_EQ(two.flag, 1);
}

} // namespace
