// Undo snapshots and the undo history: before- and after-states of groups, layouts, text items owned by the
// snapshots, merging, step limits, the redo part, jumps over several steps, and moving histories between
// slots. The parameters are storages behind a recording undo target; the history's owner counts its
// notifications.
#include "CAudioParamUndo.h"
#include "CClassInfo.h"
#include "CStringList.h"
#include "PresetsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

namespace zek::test
{
namespace
{

// The parameters as storages by full name; records every change applied and every list handed on.
// prefix followed by the number (appended: g++ 12 warns falsely about "text" + std::string).
std::string numbered(const char* prefix, int n)
{
    std::string s(prefix);
    s.append(std::to_string(n));
    return s;
}

// Applies changes to real storages, so a test can check both the resulting values and the order in
// which the changes arrived.
class RecordingTarget : public CAudioParamUndoTarget
{
public:
    void applyUndoChange(const CString& fullName, const CAudioParamChange& change,
                         CAudioParamChangeList&) noexcept override
    {
        storage(test::text(fullName)).applyChange(change);
        std::string line = test::text(fullName);
        line.append(numbered("/", change.group));
        // Logs name, group and first value cut to an integer: "c/0=0" is group 0 of c set to 0. A
        // change without values, which empties the group, ends in "=-".
        line.append(change.count > 0 ? numbered("=", int(change.values[0])) : std::string("=-"));
        applied.push_back(line);
    }
    void queueUndoChanges(CAudioParamChangeList&) noexcept override { ++lists; }

    CAudioParamStorage& storage(const std::string& name)
    {
        // A storage is made on first use and held by pointer, so references handed out earlier
        // stay valid while further parameters are added.
        auto& s = params[name];
        if (!s)
            s = std::make_unique<CAudioParamStorage>();
        return *s;
    }

    std::map<std::string, std::unique_ptr<CAudioParamStorage>> params;
    std::vector<std::string> applied;
    int lists = 0;
};

class CountingUndo : public CAudioParamUndo
{
public:
    static CObject* create() noexcept { return new CountingUndo(); }
    int notifications = 0;

protected:
    void onUndoHistoryChanged() noexcept override { ++notifications; }
};

// The first name is the one makeUndo passes to addChild, which is how the history owner gets
// created as this counting class.
const CCreatorEntry kTestCreators[] = {
    {"test:param-undo", &CountingUndo::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

class UndoTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The suite's set-up can run more than once in a process, for example when tests are
        // repeated; the flag keeps the creators from being registered again.
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           creators::initDefaultClassInfo();
                           freeError(creators::registerTable(creators::kObjectCreatorTable));
                           freeError(creators::registerTable(kTestCreators));
                       });
    }

    void SetUp() override
    {
        root = CObject::create();
        root->initRoot(nullptr);
    }
    // Runs before the fixture's members are destroyed, so target still exists while the root of
    // the history owners is released.
    void TearDown() override { root->release(); }

    // A history owner with the given "undo-count-max" (none for nullptr), its target set.
    CountingUndo* makeUndo(const char* limit)
    {
        // The counter gives each owner its own child name under the root, so one test can make
        // several, as the step limit test does.
        CObject* child = nullptr;
        EXPECT_EQ(firstLine(root->addChild(child, CString("test:param-undo"),
                                           CString(numbered("undo", ++made).c_str()), false)),
                  "");
        if (limit)
            freeError(child->setAttrFromText(CString("undo-count-max"), CString(limit), false));
        EXPECT_EQ(firstLine(child->init()), "");
        auto* undo = dynamic_cast<CountingUndo*>(child);
        undo->setUndoTarget(&target);
        return undo;
    }

    // A step that sets group g of the real parameter name to value, recorded as the value store does.
    CAudioParamUndoStep* edit(const char* name, double value, int32_t g = 0, bool flag = false,
                              const char* stepName = "Edit")
    {
        // The storage is really changed here, and the returned step only describes that change.
        // Tests hand it to addStep and do not delete it afterwards.
        CAudioParamStorage& s = target.storage(name);
        // A parameter seen for the first time starts with one group holding 0, which is why
        // undoing its first edit gives 0.
        if (!s.hasLayout())
            setGroups(s, layoutOf(1, kAudioParamFloat), {{0}});
        auto* step = new CAudioParamUndoStep();
        step->name = CString(stepName);
        step->flag = flag;
        // Has to come before the group count and the value change, or the step would record the
        // new state as its before-state.
        step->recordBefore(CString(name), g, s, false);
        if (s.groupCount() <= g)
            s.setGroupCount(g + 1);
        const double v[] = {value};
        CAudioParamChange c;
        c.group = g;
        c.count = 1;
        c.toEnd = 1;
        c.layout = s.layout();
        c.values = v;
        s.applyChange(c);
        step->recordAfter(CString(name), g, s, false);
        return step;
    }

    double valueOf(const char* name, int32_t g = 0) { return target.storage(name).getValue(g, 0, 0); }

    // The list starts with the entry "Undo history start", so it is one longer than the number of
    // steps, and position 0 means that all steps are undone.
    std::vector<std::string> names(CAudioParamUndo& undo, int32_t& position)
    {
        CStringList list;
        undo.getHistory(list, position);
        std::vector<std::string> out;
        for (const CString* s : list)
            out.push_back(test::text(*s));
        return out;
    }

    CObject* root = nullptr;
    RecordingTarget target;
    int made = 0;
};

TEST_F(UndoTest, StepLimitFromTheAttribute)
{
    // Four is both the default and the lower bound: a missing value, "3" and "-7" all give 4,
    // while 5 and 100 are taken as they are.
    const std::pair<const char*, int32_t> cases[] = {
        {"3", 4}, {"5", 5}, {"100", 100}, {nullptr, 4}, {"-7", 4}};
    for (const auto& [text, limit] : cases)
        EXPECT_EQ(makeUndo(text)->maxSteps(), limit) << (text ? text : "missing");
}

TEST_F(UndoTest, LimitDropsTheOldestStep)
{
    // The default limit is 4, so the fifth step pushes out s1. The position stays at the end, 4,
    // and each of the five additions notifies once.
    CountingUndo& undo = *makeUndo(nullptr);
    for (int i = 1; i <= 5; ++i)
        undo.addStep(edit("p", i, 0, false, numbered("s", i).c_str()));
    int32_t position = -1;
    EXPECT_EQ(names(undo, position),
              (std::vector<std::string>{"Undo history start", "s2", "s3", "s4", "s5"}));
    EXPECT_EQ(position, 4);
    EXPECT_EQ(undo.notifications, 5);
}

TEST_F(UndoTest, NewStepAfterUndoDropsTheRedoPart)
{
    CountingUndo& undo = *makeUndo("5");
    for (int i = 1; i <= 5; ++i)
        undo.addStep(edit("p", i, 0, false, numbered("s", i).c_str()));
    // Going from 5 to 3 undoes s5 and s4, leaving the value 3. The next step then replaces both,
    // so the history has four steps and stands at 4.
    undo.setHistoryPos(3, true);
    EXPECT_EQ(valueOf("p"), 3.0);
    undo.addStep(edit("p", 9, 0, false, "new"));
    int32_t position = -1;
    EXPECT_EQ(names(undo, position),
              (std::vector<std::string>{"Undo history start", "s1", "s2", "s3", "new"}));
    EXPECT_EQ(position, 4);
}

TEST_F(UndoTest, JumpsApplyEveryStepInOrderAsOneListEach)
{
    CountingUndo& undo = *makeUndo(nullptr);
    undo.addStep(edit("a", 1));
    undo.addStep(edit("b", 2));
    undo.addStep(edit("c", 3));
    // Undoing runs from the newest step to the oldest, redoing from the oldest to the newest. Each
    // step goes to the target as its own list, hence three lists for three steps.
    undo.setHistoryPos(0, false);
    EXPECT_EQ(target.applied, (std::vector<std::string>{"c/0=0", "b/0=0", "a/0=0"}));
    EXPECT_EQ(target.lists, 3);
    EXPECT_EQ(undo.notifications, 3); // no notification asked
    target.applied.clear();
    undo.setHistoryPos(3, true);
    EXPECT_EQ(target.applied, (std::vector<std::string>{"a/0=1", "b/0=2", "c/0=3"}));
    EXPECT_EQ(undo.notifications, 4);
    target.applied.clear();
    // -1 and 4 lie outside the range 0 to 3, and 3 is the current position; all of them leave
    // parameters and notification count untouched.
    for (int32_t p : {-1, 4, 3})
        undo.setHistoryPos(p, true);
    EXPECT_TRUE(target.applied.empty());
    EXPECT_EQ(undo.notifications, 4);
}

TEST_F(UndoTest, StepsWithoutSnapshotsAreNotAdded)
{
    // Neither an empty step nor one with a parameter entry but no recorded group enters the
    // history, and neither causes a notification.
    CountingUndo& undo = *makeUndo(nullptr);
    undo.addStep(new CAudioParamUndoStep());
    auto* entryOnly = new CAudioParamUndoStep();
    entryOnly->findOrAddChange(CString("p"));
    undo.addStep(entryOnly);
    int32_t position = -1;
    EXPECT_EQ(names(undo, position).size(), 1u);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(undo.notifications, 0);
}

TEST_F(UndoTest, FlaggedStepsOfOneGestureMerge)
{
    // The second step is folded into the first, which keeps its before-value 0 and takes over the
    // after-value 2. The merge itself does not notify, so the count stays at 1.
    CountingUndo& undo = *makeUndo(nullptr);
    undo.addStep(edit("p", 1, 0, true, "wheel"));
    undo.addStep(edit("p", 2, 0, true, "wheel"));
    int32_t position = -1;
    EXPECT_EQ(names(undo, position).size(), 2u);
    EXPECT_EQ(undo.notifications, 1);
    undo.setHistoryPos(0, false);
    EXPECT_EQ(valueOf("p"), 0.0);
    undo.setHistoryPos(1, false);
    EXPECT_EQ(valueOf("p"), 2.0);

    // Another position, another parameter, or an unflagged step: a new step.
    auto* other = edit("p", 3, 0, true, "other");
    other->position = 4;
    undo.addStep(other);
    undo.addStep(edit("q", 1, 0, true, "q"));
    undo.addStep(edit("q", 2, 0, false, "q2"));
    // The start entry plus wheel, other, q and q2: four steps, which just fit the default limit,
    // so none has been dropped.
    EXPECT_EQ(names(undo, position).size(), 5u);
}

TEST_F(UndoTest, MergeAfterUndoDropsTheRedoPartFirst)
{
    CountingUndo& undo = *makeUndo(nullptr);
    undo.addStep(edit("p", 1, 0, true, "wheel"));
    undo.addStep(edit("q", 5, 0, false, "other"));
    // Now "wheel" is the last applied step and "other" is the redo part. The new flagged step
    // merges into "wheel" once "other" is gone. A plain merge gives no notification; the one
    // counted here comes with the dropped redo part.
    undo.setHistoryPos(1, true);
    const int before = undo.notifications;
    undo.addStep(edit("p", 2, 0, true, "wheel"));
    int32_t position = -1;
    EXPECT_EQ(names(undo, position), (std::vector<std::string>{"Undo history start", "wheel"}));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(undo.notifications, before + 1);
}

TEST_F(UndoTest, HistoriesMoveBetweenSlots)
{
    CountingUndo& undo = *makeUndo(nullptr);
    undo.addStep(edit("p", 1, 0, false, "one"));
    CAudioParamUndoHistory* parked = nullptr;
    // The slot receives a copy: its step is a different object from the one in the running
    // history, so the step added later does not appear in it.
    undo.snapshotHistory(&parked);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->steps.count(), 1);
    EXPECT_NE(parked->steps[0], undo.history()->steps[0]);

    CAudioParamUndoHistory* left = nullptr;
    undo.addStep(edit("p", 2, 0, false, "two"));
    undo.exchangeHistory(&left, &parked); // leave a program with two steps, enter the parked one
    EXPECT_EQ(parked, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->steps.count(), 2);
    int32_t position = -1;
    EXPECT_EQ(names(undo, position), (std::vector<std::string>{"Undo history start", "one"}));
    // The same exchange with the slots swapped brings back the history with two steps, three
    // entries with the start.
    undo.exchangeHistory(&parked, &left);
    EXPECT_EQ(names(undo, position).size(), 3u);
    const int n = undo.notifications;
    undo.clearHistory();
    EXPECT_EQ(names(undo, position).size(), 1u);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(undo.notifications, n + 1);
    undo.snapshotHistory(&parked); // no history: the slot is emptied
    EXPECT_EQ(parked, nullptr);
}

TEST(UndoSnapshot, FirstBeforeAndLastAfterOfAGroupAreKept)
{
    CAudioParamStorage s;
    setGroups(s, layoutOf(1, kAudioParamFloat), {{1}});
    CAudioParamUndoStep step;
    const CString name("p");
    // The group goes from 1 to 2 to 3. The second recordBefore sees 2 but does not replace the 1
    // already held, while each recordAfter overwrites, so the step spans 1 to 3.
    for (double v : {2.0, 3.0})
    {
        step.recordBefore(name, 0, s, false);
        setGroups(s, layoutOf(1, kAudioParamFloat), {{v}});
        step.recordAfter(name, 0, s, false);
    }
    const CAudioParamUndoSnapshot& snap = *step.changes.findValue(name)->snapshots[0];
    EXPECT_EQ(snap.beforeCount, 1);
    EXPECT_EQ(snap.before[0], 1.0);
    EXPECT_EQ(snap.after[0], 3.0);

    // After a layout change the after-state stays as it was.
    setGroups(s, layoutOf(2, kAudioParamFloat), {{7, 8}});
    // The layout now has two channels where the snapshot was taken with one, so recordAfter leaves
    // the 3 in place.
    step.recordAfter(name, 0, s, false);
    EXPECT_EQ(snap.afterCount, 1);
    EXPECT_EQ(snap.after[0], 3.0);
}

TEST(UndoSnapshot, UndoOfACreatedGroupEmptiesItAndKeepsTheCount)
{
    RecordingTarget target;
    CAudioParamStorage& s = target.storage("p");
    setGroups(s, layoutOf(1, kAudioParamFloat), {{1}, {2}, {3}});
    CAudioParamUndoStep step;
    // Groups 0 to 2 exist at this point, so the before-state of group 3 is "not there". Undo
    // empties the group but leaves the count at 4; redo fills it with 4 and 5 again.
    step.recordBefore(CString("p"), 3, s, false);
    setGroups(s, layoutOf(1, kAudioParamFloat), {{1}, {2}, {3}, {4, 5}});
    step.recordAfter(CString("p"), 3, s, false);
    step.applyBefore(target);
    EXPECT_EQ(s.groupCount(), 4);
    EXPECT_EQ(s.elementCount(3), 0);
    step.applyAfter(target);
    EXPECT_EQ(valuesOf(s, 3), (std::vector<double>{4, 5}));
}

TEST(UndoSnapshot, MergeNeedsTheSameParametersGroupsAndLayouts)
{
    CAudioParamStorage a, b;
    setGroups(a, layoutOf(1, kAudioParamFloat), {{1}});
    setGroups(b, layoutOf(1, kAudioParamFloat), {{1}});
    CAudioParamUndoStep onlyA, both;
    onlyA.recordBefore(CString("a"), 0, a, false);
    onlyA.recordAfter(CString("a"), 0, a, false);
    both.recordBefore(CString("a"), 0, a, false);
    both.recordBefore(CString("b"), 0, b, false);
    setGroups(a, layoutOf(1, kAudioParamFloat), {{9}});
    both.recordAfter(CString("a"), 0, a, false);
    both.recordAfter(CString("b"), 0, b, false);
    // A merge is refused in both directions, since one step covers a and the other a and b. The
    // after-value of a is still 1 and not 9, so a refused merge leaves no partial result.
    EXPECT_FALSE(onlyA.mergeAfterValues(both));
    EXPECT_EQ(onlyA.changes.findValue(CString("a"))->snapshots[0]->after[0], 1.0);
    EXPECT_FALSE(both.mergeAfterValues(onlyA));
}

TEST(UndoSnapshot, TextSnapshotsOwnTheirItems)
{
    RecordingTarget target;
    CAudioParamStorage& s = target.storage("name");
    setTexts(s, {"old"});
    CAudioParamUndoStep step;
    step.recordBefore(CString("name"), 0, s, false);
    setTexts(s, {"new"});
    step.recordAfter(CString("name"), 0, s, false);
    setTexts(s, {"later"}); // the storage's items change and are released
    // Cloned before either step is applied. The copy later restores "new" although the storage has
    // dropped that item, so it does not depend on the storage's items.
    std::unique_ptr<CAudioParamUndoStep> copy(step.clone());
    ASSERT_TRUE(copy);
    step.applyBefore(target);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"old"}));
    copy->applyAfter(target);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"new"}));

    // A merge copies the other step's after-items: destroying that step changes nothing.
    auto* later = new CAudioParamUndoStep();
    later->recordBefore(CString("name"), 0, s, false);
    setTexts(s, {"merged"});
    later->recordAfter(CString("name"), 0, s, false);
    ASSERT_TRUE(step.mergeAfterValues(*later));
    delete later;
    // Moves the storage away from "merged", so that the final check can pass only if the step
    // brings the text back itself.
    setTexts(s, {"x"});
    step.applyAfter(target);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"merged"}));
}

TEST(UndoSnapshot, TouchedSetsInNameOrder)
{
    CAudioParamUndoStep step;
    // b is added first and gets one touched entry, a gets none. The counts 0 and then 1 below show
    // that the sets come sorted by name, and that an empty set is included.
    step.findOrAddChange(CString("b"))->touched.findOrInsert(1 * 256 + 0);
    step.findOrAddChange(CString("a"));
    CArray<CAudioParamUndoTouchedSet*> sets;
    ASSERT_TRUE(step.collectTouchedSets(sets));
    ASSERT_EQ(sets.count(), 2);
    EXPECT_EQ(sets[0]->count(), 0);
    EXPECT_EQ(sets[1]->count(), 1);
}

} // namespace
} // namespace zek::test
