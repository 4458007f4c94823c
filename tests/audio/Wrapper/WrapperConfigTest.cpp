// Channel configuration: the automatic routing rewrite, what blocks it, the channel label import and its
// undo step, and the lock order of the two against each other.
#include "WrapperTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

using namespace zek::test;

// An instance with the routing on, started (the routing parameters have their definitions, whose defaults
// are an automatic layout: everything routed in order, one group).
struct RoutingRig
{
    // The settings go into data before init runs, so the instance starts up with this channel
    // count and mid-side choice.
    explicit RoutingRig(int32_t channels, bool midSide = true)
    {
        data.set("plugin-intchannel-count", std::to_string(channels).c_str());
        data.set("use-mid-side", midSide ? "1" : "0");
        EXPECT_EQ(firstLine(w.init()), "");
        w.postInit();
    }
    // The short name gets the common prefix, so "grouping" looks up
    // "plugin.modMain.io-params.grouping".
    CAudioParam* p(const char* name)
    {
        return w.param((std::string("plugin.modMain.io-params.") + name).c_str());
    }
    std::vector<double> numbers(const char* name, int32_t n)
    {
        std::vector<double> out;
        for (int32_t i = 0; i < n; ++i)
            out.push_back(stored(p(name), 0, i));
        return out;
    }
    // Members are built in this order and destroyed in reverse, so data exists before w and
    // outlives it.
    WrapperData data;
    TestWrapper w;
};

// Counts the changes of every routing parameter.
struct RoutingWatch
{
    // Build it only after the set-up changes of a test, so that they don't enter the count, and
    // after the rig, so that it goes first.
    explicit RoutingWatch(RoutingRig& rig)
    {
        for (const char* name : {"in-channel-names", "group-names", "in-routing", "out-routing", "grouping",
                                 "ms-pairs", "sidechain", "sidechain-mute"})
            watches.emplace_back(std::make_unique<ParamWatch>(rig.w.collector(), rig.p(name)));
    }
    // The sum over all eight parameters: zero shows that a call left the whole layout alone, not
    // just one part of it.
    int32_t changes() const
    {
        int32_t n = 0;
        for (const auto& w : watches)
            n += w->count;
        return n;
    }
    // Each watch has its own heap allocation, so its address stays the same while the vector
    // grows.
    std::vector<std::unique_ptr<ParamWatch>> watches;
};

// Expected values per internal channel. in and out count host channels from 1, with 0 for no
// connection; grouping and sidechain count groups and source channels from 0.
struct RoutingCase
{
    int32_t channels;
    std::vector<const char*> main, side;
    const char* group0;
    std::vector<double> in, out, grouping, sidechain, mute;
};

TEST(WrapperConfig, RoutingFollowsTheHostLayoutAndIsRecognisedAgain)
{
    // In the third case SL and SR arrive on channels 2 and 3: they are routed in as 3 and 4, get
    // no output, are muted, and serve L and R as sidechain sources 2 and 3. In the fourth a single
    // S feeds both main channels, hence 2 and 2, and the spare last channel has no routing and
    // moves to group 1.
    const RoutingCase cases[] = {
        {2, {"L", "R"}, {}, "STEREO", {1, 2}, {1, 2}, {0, 0}, {0, 1}, {0, 0}},
        {2, {"M"}, {}, "MONO", {1, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}},
        {4,
         {"L", "R"},
         {"SL", "SR"},
         "STEREO",
         {1, 2, 3, 4},
         {1, 2, 0, 0},
         {0, 0, 0, 0},
         {2, 3, 2, 3},
         {0, 0, 1, 1}},
        {4,
         {"L", "R"},
         {"S"},
         "STEREO",
         {1, 2, 3, 0},
         {1, 2, 0, 0},
         {0, 0, 0, 1},
         {2, 2, 2, 0},
         {0, 0, 1, 0}},
    };
    for (const RoutingCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.main.size()) + " + " +
                     std::to_string(c.side.size()) + " labels");
        RoutingRig rig(c.channels);
        TestWrapper& w = rig.w;
        // Before the host reported a layout, the unforced entries do nothing.
        RoutingWatch watch(rig);
        w.setLabels(c.main, c.side);
        w.reconfigureLocked(nullptr, nullptr);
        EXPECT_EQ(watch.changes(), 0);
        EXPECT_EQ(textAt(rig.p("in-channel-names"), 0), "1");
        // The forced call works without a reported layout, and the unforced call further down
        // relies on it having run.
        w.reconfigure(true, nullptr, nullptr);
        EXPECT_GT(watch.changes(), 0);
        EXPECT_EQ(textAt(rig.p("group-names"), 0), c.group0);
        // Groups beyond those in use carry a numbered name, counted from 1: index 7 reads "G-8".
        EXPECT_EQ(textAt(rig.p("group-names"), 7), "G-8");
        EXPECT_EQ(textAt(rig.p("in-channel-names"), 0), c.main[0]);
        EXPECT_EQ(rig.numbers("in-routing", c.channels), c.in);
        EXPECT_EQ(rig.numbers("out-routing", c.channels), c.out);
        EXPECT_EQ(rig.numbers("grouping", c.channels), c.grouping);
        EXPECT_EQ(rig.numbers("sidechain", c.channels), c.sidechain);
        EXPECT_EQ(rig.numbers("sidechain-mute", c.channels), c.mute);
        // What was written is an automatic layout: the next (unforced) call rewrites it with new labels.
        w.setLabels({"X", "Y"}, {});
        w.reconfigureLocked(nullptr, nullptr);
        EXPECT_EQ(textAt(rig.p("in-channel-names"), 0), "X");
        // Two main labels now make it stereo in every case, also in the one that began as "MONO"
        // with the single label M.
        EXPECT_EQ(textAt(rig.p("group-names"), 0), "STEREO");
    }
}

// Each block starts from a written automatic layout and changes one parameter by hand; after that
// even the forced call must write nothing, so the old label "L" stays.
TEST(WrapperConfig, AUserLayoutBlocksTheRewrite)
{
    struct Block
    {
        const char* what;
        std::function<void(RoutingRig&)> change;
    };
    const Block blocks[] = {
        {"group name", [](RoutingRig& r) { setTexts(r.p("group-names"), {"Mine"}); }},
        {"in-routing",
         [](RoutingRig& r) {
             // Both channels are still routed, but swapped, and the order alone makes it a user
             // layout.
             setNumbers(r.p("in-routing"), {2, 1});
         }},
        {"ms-pairs",
         [](RoutingRig& r) {
             setNumbers(r.p("ms-pairs"), {0, 1});
         }},
    };
    for (const Block& b : blocks)
    {
        SCOPED_TRACE(b.what);
        RoutingRig rig(2);
        rig.w.setLabels({"L", "R"}, {});
        rig.w.reconfigure(true, nullptr, nullptr);
        b.change(rig);
        // Created after the user's change, so the count covers only what the calls below write.
        RoutingWatch watch(rig);
        rig.w.setLabels({"X", "Y"}, {});
        rig.w.reconfigure(true, nullptr, nullptr);
        rig.w.applyRoutingInfo(nullptr, nullptr);
        EXPECT_EQ(watch.changes(), 0);
        EXPECT_EQ(textAt(rig.p("in-channel-names"), 0), "L");
    }
    // Without "use-routing" the audio thread's request takes no guard at all: it finishes while another
    // thread holds the guards of the routing parameters that exist (the sidechain's).
    WrapperData data;
    data.set("use-routing", "0");
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    w.postInit();
    std::vector<CAudioParam*> held;
    for (const char* name : CAudioWrapper::kRoutingNames)
        if (CAudioParam* p = w.collector()->findParam(CString(name)))
            held.push_back(p);
    // With no guard held, the rest would pass without testing anything.
    ASSERT_FALSE(held.empty());
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false, done = false;
    // The guards are taken before holding is set, and released by this same thread, as a mutex
    // requires.
    std::thread holder(
        [&]
        {
            for (CAudioParam* p : held)
                p->mutex().lock();
            std::unique_lock<std::mutex> lock(m);
            holding = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            for (CAudioParam* p : held)
                p->mutex().unlock();
        });
    {
        std::unique_lock<std::mutex> lock(m);
        // Waits until all guards are held; otherwise the other thread could finish before there
        // was anything to block it.
        cv.wait(lock, [&] { return holding; });
    }
    std::thread audio(
        [&]
        {
            w.requestReconfigure();
            w.runPendingReconfigure();
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_all();
        });
    {
        std::unique_lock<std::mutex> lock(m);
        // A failed wait must not leave the test here: release still has to be set and both threads
        // joined, since destroying a joinable std::thread ends the program. Once the guards are
        // free, a blocked audio thread can go on too.
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
        release = true;
        cv.notify_all();
    }
    holder.join();
    audio.join();
}

TEST(WrapperConfig, LabelImportAddsOneUndoStepOnlyWhenANameDiffers)
{
    RoutingRig rig(4);
    TestWrapper& w = rig.w;
    setTexts(rig.p("in-channel-names"), {"L", "R", "S"});
    w.setLabels({"L", "R"}, {"S"});
    CAudioInterfaceBase* base = w.interfaceBase();
    // The history may be null, which counts as no steps.
    auto steps = [&] { return base->history() ? base->history()->steps.count() : 0; };
    const int32_t before = steps();
    w.importChannelLabels();
    EXPECT_EQ(steps(), before);
    w.setLabels({"L", "Right"}, {"S"});
    w.importChannelLabels();
    // Stops the test on a mismatch, because the next line indexes the new step: its index is the
    // old count.
    ASSERT_EQ(steps(), before + 1);
    const CAudioParamUndoStep* step = base->history()->steps[before];
    EXPECT_EQ(text(step->name), "Channel label import");
    EXPECT_EQ(step->changes.count(), 1);
    EXPECT_EQ(textAt(rig.p("in-channel-names"), 1), "Right");
    EXPECT_EQ(textAt(rig.p("in-channel-names"), 2), "S");
}

// There is no timeout: if the two calls took their locks in opposite orders, the threads could
// block each other and the test would hang.
TEST(WrapperConfig, LabelImportAndReconfigurationOnTwoThreadsFinish)
{
    RoutingRig rig(2);
    TestWrapper& w = rig.w;
    setTexts(rig.p("in-channel-names"), {"x", "y"});
    w.setLabels({"L", "R"}, {});
    // Writes an automatic layout first, so that the unforced calls in the loop have one to
    // rewrite.
    w.reconfigure(true, nullptr, nullptr);
    std::thread importer(
        [&]
        {
            for (int k = 0; k < 10000; ++k)
                w.importChannelLabels();
        });
    for (int k = 0; k < 10000; ++k)
        w.reconfigureLocked(nullptr, nullptr);
    importer.join();
    // Both threads take the name from the same labels, so the result doesn't depend on which one
    // wrote last.
    EXPECT_EQ(textAt(rig.p("in-channel-names"), 0), "L");
}

} // namespace
