// The expression graph on its own: tokens, propagation and its level limit, constants, node ids and pages,
// the checking of term lists, and the pending lists.
#include "CLayoutGraph.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

// Adds nothing to the base: the tests only need an object with its own address and queue marks to
// serve as a node's owner or as an entry in the pending lists.
struct TestArea : CLayoutAreaBase
{
};

// Each test gets a fresh graph, so ids start at 0 and the constant pool starts empty, and exact
// ids and counts can be checked. The helpers are public because makeChain and the builders in the
// token table call them from outside the class.
class LayoutGraphTest : public ::testing::Test
{
public:
    // The value goes in through setValue, so a node with an owner may already have queued it.
    // Tests that look at the changed list drain it first.
    int32_t node(double value = 0.0, CLayoutAreaBase* owner = nullptr)
    {
        const int32_t id = graph.allocNode(owner, nullptr);
        graph.setValue(id, value);
        return id;
    }
    // The id must be live: nodeAt gives null for a freed one, and this dereferences it unchecked.
    double value(int32_t id) { return graph.nodeAt(id)->value; }
    // Interning gives back an earlier entry when the values are close enough, so k(t, 1.00005)
    // after 1.0 pushes 1.0. Constants in these tests must lie further apart than that. Returning
    // the list lets calls nest: k(k(t, 7), 2) pushes 7, then 2.
    CLayoutTerms& k(CLayoutTerms& t, double v) { return t.constant(graph.internConstant(v)); }
    // Pushes NaN (0 / 0): no constant or node ever holds one.
    CLayoutTerms& nan(CLayoutTerms& t) { return k(k(t, 0.0), 0.0).op(CLayoutTerms::kDivide); }
    // Returns a copy, so a list taken before a change to the graph can be compared with the one
    // after it.
    std::vector<uint32_t> terms(int32_t id)
    {
        const CLayoutNode* n = graph.nodeAt(id);
        return std::vector<uint32_t>(n->terms.begin(), n->terms.end());
    }
    std::vector<uint32_t> dependents(int32_t id)
    {
        const CLayoutNode* n = graph.nodeAt(id);
        return std::vector<uint32_t>(n->dependents.begin(), n->dependents.end());
    }
    // The loop has to run until takeFirst gives nothing, because a batch puts whatever is left in
    // it back on the live list when it ends.
    void drainChanged()
    {
        CLayoutBatch drain(&graph, kChangedList);
        while (drain.takeFirst())
        {
        }
    }

    // Declared before the graph, so it is built first and destroyed last and covers the graph's
    // whole lifetime.
    ConsoleCapture console;
    CLayoutGraph graph;
};

constexpr double kKeeps = -777.0; // the node's earlier value: nothing was stored

// build takes the fixture as well as the list because constants are indices into the pool of that
// fixture's graph.
struct TokenCase
{
    const char* what;
    std::function<void(LayoutGraphTest&, CLayoutTerms&)> build;
    double expected;
};

// Every case starts from kKeeps, so a result that is NaN or infinite shows up as the old value
// still standing. Such a result is no error: setExpression returns true and nothing is written to
// the console.
TEST_F(LayoutGraphTest, EveryTokenFollowsItsTableWithNaNOperandsIncluded)
{
    using T = CLayoutTerms;
    // Builds a list with all values first and then all operators, so num({6, 3}, {T::kDivide}) is
    // 6 / 3. The values are copied into vectors because the array behind an initializer_list is
    // gone by the time the case runs.
    const auto num = [](std::initializer_list<double> valueList, std::initializer_list<T::Token> opList)
    {
        return [values = std::vector<double>(valueList),
                ops = std::vector<T::Token>(opList)](LayoutGraphTest& g, T& t)
        {
            for (double v : values)
                std::isnan(v) ? g.nan(t) : g.k(t, v);
            for (T::Token op : ops)
                t.op(op);
        };
    };
    // Only a marker in the table: num sees it with isnan and pushes 0 / 0 in its place.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last value is the top of the stack: clamp reads v, lo, hi, and max-of reads its count
    // last, so {1, 5, 2, 3} is the maximum of three values. Comparisons with NaN are false, so
    // operand order matters: max of NaN and 1 takes the second, 1, while max of 1 and NaN takes
    // NaN and stores nothing. Max-of with count 0 still leaves two values for the add: 4 + 0 = 4.
    const std::vector<TokenCase> cases = {
        {"divide", num({6, 3}, {T::kDivide}), 2.0},
        {"divide by zero is infinite: kept", num({1, 0}, {T::kDivide}), kKeeps},
        {"divide NaN", num({nan, 2}, {T::kDivide}), kKeeps},
        {"divide-or", num({6, 3, 9}, {T::kDivideOr}), 2.0},
        {"divide-or by 0 gives d", num({6, 0, 9}, {T::kDivideOr}), 9.0},
        {"divide-or by 1e-300 divides", num({6, 1e-300, 9}, {T::kDivideOr}), 6e300},
        {"divide-or by NaN gives d", num({6, nan, 9}, {T::kDivideOr}), 9.0},
        {"half", num({5}, {T::kHalf}), 2.5},
        {"half of NaN", num({nan}, {T::kHalf}), kKeeps},
        {"floor", num({-2.5}, {T::kFloor}), -3.0},
        {"floor of NaN", num({nan}, {T::kFloor}), kKeeps},
        {"max", num({1, 5}, {T::kMax}), 5.0},
        {"max NaN, 1: a > b is false", num({nan, 1}, {T::kMax}), 1.0},
        {"max 1, NaN: a > b is false", num({1, nan}, {T::kMax}), kKeeps},
        {"max-of 0 leaves the depth", num({4, 0}, {T::kMaxOf, T::kAdd}), 4.0},
        {"max-of 3 of 1 5 2", num({1, 5, 2, 3}, {T::kMaxOf}), 5.0},
        {"max-of floor -1e20", num({-1e30, -2e30, 2}, {T::kMaxOf}), -1e20},
        {"max-of skips NaN", num({nan, 3, 2}, {T::kMaxOf}), 3.0},
        {"min", num({1, 5}, {T::kMin}), 1.0},
        {"min NaN, 1", num({nan, 1}, {T::kMin}), 1.0},
        {"min 1, NaN", num({1, nan}, {T::kMin}), kKeeps},
        {"clamp", num({7, 0, 5}, {T::kClamp}), 5.0},
        {"clamp lo > hi gives hi (v below)", num({1, 10, 5}, {T::kClamp}), 5.0},
        {"clamp lo > hi gives hi (v between)", num({7, 10, 5}, {T::kClamp}), 5.0},
        {"clamp lo > hi gives hi (v above)", num({20, 10, 5}, {T::kClamp}), 5.0},
        {"clamp NaN v gives hi", num({nan, 0, 5}, {T::kClamp}), 5.0},
        {"clamp NaN lo keeps v", num({3, nan, 5}, {T::kClamp}), 3.0},
        {"clamp NaN hi", num({3, 0, nan}, {T::kClamp}), kKeeps},
        {"subtract", num({7, 2}, {T::kSubtract}), 5.0},
        {"subtract NaN", num({7, nan}, {T::kSubtract}), kKeeps},
        {"multiply", num({7, 2}, {T::kMultiply}), 14.0},
        {"multiply NaN", num({nan, 2}, {T::kMultiply}), kKeeps},
        {"add", num({7, 2}, {T::kAdd}), 9.0},
        {"add NaN", num({7, nan}, {T::kAdd}), kKeeps},
        {"round 2.5", num({2.5}, {T::kRound}), 3.0},
        {"round -2.5", num({-2.5}, {T::kRound}), -3.0},
        {"round NaN", num({nan}, {T::kRound}), kKeeps},
        {"tokens above 13 are ignored", num({3}, {T::Token(14), T::Token(99)}), 3.0},
    };
    for (const TokenCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int32_t id = node(kKeeps);
        CLayoutTerms t;
        c.build(*this, t);
        ASSERT_TRUE(graph.setExpression(id, t));
        EXPECT_EQ(value(id), c.expected);
        // Freeing the node lets the next case run on the same id, so the table also checks that no
        // expression or value carries over.
        graph.freeNode(id);
    }
    EXPECT_TRUE(console.texts.empty());
}

// Comparing with 0.0 can't tell the two zeros apart, as -0.0 == 0.0 holds, so signbit is checked
// too. The node starts at 1.0 so that a zero there proves the result was stored.
TEST_F(LayoutGraphTest, RoundKeepsTheSignOfANegativeZero)
{
    const int32_t id = node(1.0);
    CLayoutTerms t;
    k(t, -0.4).op(CLayoutTerms::kRound);
    ASSERT_TRUE(graph.setExpression(id, t));
    EXPECT_EQ(value(id), 0.0);
    EXPECT_TRUE(std::signbit(value(id)));
}

// The tolerance scales with the value: 1.00005 is off by 0.00005 of 1 and 100.01 by 0.0001 of 100,
// so both share. Around 0 it shrinks to nothing, and even 1e-9 gets its own entry. The four
// entries are 1, 100, 0 and 1e-9, and a shared entry keeps the value that came first.
TEST_F(LayoutGraphTest, ConstantsWithinARelativeTenThousandthShareTheFirstEntry)
{
    const int32_t one = graph.internConstant(1.0);
    EXPECT_EQ(graph.internConstant(1.00005), one);
    EXPECT_EQ(graph.constantAt(one), 1.0);
    const int32_t hundred = graph.internConstant(100.0);
    EXPECT_EQ(graph.internConstant(100.01), hundred);
    const int32_t zero = graph.internConstant(0.0);
    EXPECT_NE(graph.internConstant(1e-9), zero);
    EXPECT_EQ(graph.constantCount(), 4);
}

TEST_F(LayoutGraphTest, NodesFillPagesInIdOrderAndAFreedIdComesBackFirst)
{
    // The bound is inclusive: 2049 nodes, of which ids 0 to 2047 fill the first page and id 2048
    // opens the second. Two pages of 2048 give the capacity of 4096.
    for (int32_t i = 0; i <= 2048; ++i)
        ASSERT_EQ(graph.allocNode(nullptr, nullptr), i);
    EXPECT_EQ(graph.pageCount(), 2);
    EXPECT_EQ(graph.nodeCapacity(), 4096);
    CLayoutNode* before = graph.nodeAt(5);
    graph.freeNode(5);
    EXPECT_EQ(graph.nodeAt(5), nullptr);
    CLayoutNode* again = nullptr;
    EXPECT_EQ(graph.allocNode(nullptr, &again), 5);
    // The same address comes back with the id, so a node's place in its page depends on its id
    // alone.
    EXPECT_EQ(again, before);
    // With the freed id used up, numbering goes on after the highest id handed out so far, 2048.
    EXPECT_EQ(graph.allocNode(nullptr, nullptr), 2049);
}

// A chain of n expression nodes below a constant, each one more than the one before.
std::vector<int32_t> makeChain(LayoutGraphTest& t, CLayoutGraph& graph, int32_t base, int32_t n)
{
    // Node i ends up at base + i + 1, so the last one is base + n. Building from the base outwards
    // means each new expression has no dependents yet and is evaluated alone, without deep
    // propagation.
    std::vector<int32_t> chain;
    int32_t previous = base;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t id = graph.allocNode(nullptr, nullptr);
        CLayoutTerms terms;
        t.k(terms.node(previous), 1.0).op(CLayoutTerms::kAdd);
        // EXPECT rather than ASSERT: a failing ASSERT does a plain return, which a function with a
        // return value can't compile.
        EXPECT_TRUE(graph.setExpression(id, terms));
        chain.push_back(id);
        previous = id;
    }
    return chain;
}

// The base's direct dependent is level 1, so a chain of 200 is updated to its end: 1000 + 200 =
// 1200. With 201 nodes the last one would be stored at level 201. It is refused and keeps its old
// value, while the nodes above it stay updated.
TEST_F(LayoutGraphTest, PropagationStopsAtLevel201WithOneLine)
{
    const int32_t base200 = node(0.0);
    const std::vector<int32_t> chain200 = makeChain(*this, graph, base200, 200);
    graph.setValue(base200, 1000.0);
    EXPECT_EQ(value(chain200.back()), 1200.0);
    EXPECT_TRUE(console.texts.empty());

    const int32_t base201 = node(0.0);
    const std::vector<int32_t> chain201 = makeChain(*this, graph, base201, 201);
    console.texts.clear();
    graph.setValue(base201, 1000.0);
    EXPECT_EQ(value(chain201[199]), 1200.0);
    EXPECT_EQ(value(chain201[200]), 201.0); // from its own setting, before the limit
    EXPECT_EQ(console.texts, std::vector<std::string>{"Too many recursions (level 201)"});
}

// Setting the expression evaluates it at level 1, and each store evaluates the node again one
// level deeper. floor(v / 2 + 10) from 0 gives 10, 15, 17, 18, 19 and then 19 again; an unchanged
// value isn't propagated, so it ends there. v + 1 never repeats: it stores 1 at level 1 and 200 at
// level 200, and level 201 is refused.
TEST_F(LayoutGraphTest, ASelfReferenceEndsWhenItSettlesOrAtTheLimit)
{
    const int32_t settling = graph.allocNode(nullptr, nullptr);
    CLayoutTerms halfPlusTen;
    k(halfPlusTen.node(settling).op(CLayoutTerms::kHalf), 10.0)
        .op(CLayoutTerms::kAdd)
        .op(CLayoutTerms::kFloor);
    ASSERT_TRUE(graph.setExpression(settling, halfPlusTen));
    EXPECT_EQ(value(settling), 19.0);
    EXPECT_TRUE(console.texts.empty());

    const int32_t runaway = graph.allocNode(nullptr, nullptr);
    CLayoutTerms plusOne;
    k(plusOne.node(runaway), 1.0).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(runaway, plusOne));
    EXPECT_EQ(value(runaway), 200.0);
    EXPECT_EQ(console.texts, std::vector<std::string>{"Too many recursions (level 201)"});
}

// setValue makes the node a constant even when the number is the one it already has. Only the
// change notice depends on the value, so b's owner isn't queued. If the link to a had survived, a
// = 5 would turn b into 10.
TEST_F(LayoutGraphTest, SettingTheCurrentValueDropsTheExpressionAndNothingElse)
{
    TestArea ownerA;
    TestArea ownerB;
    const int32_t a = node(3.0, &ownerA);
    const int32_t b = graph.allocNode(&ownerB, nullptr);
    CLayoutTerms twice;
    k(twice.node(a), 2.0).op(CLayoutTerms::kMultiply);
    ASSERT_TRUE(graph.setExpression(b, twice));
    ASSERT_EQ(value(b), 6.0);
    // The set-up has queued owners of its own; without this the counts below would include them.
    drainChanged();

    graph.setValue(b, 6.0);
    EXPECT_TRUE(terms(b).empty());
    EXPECT_TRUE(dependents(a).empty());
    EXPECT_EQ(graph.pendingCount(kChangedList), 0);
    graph.setValue(a, 5.0);
    EXPECT_EQ(value(b), 6.0);
    EXPECT_EQ(graph.pendingCount(kChangedList), 1); // a's owner only
    EXPECT_TRUE(ownerA.isQueued(kChangedList));
}

TEST_F(LayoutGraphTest, AnEqualListDoesNothingAndAReorderedOneRelinks)
{
    const int32_t a = node(2.0);
    const int32_t b = node(5.0);
    const int32_t c = graph.allocNode(nullptr, nullptr);
    CLayoutTerms minus;
    minus.node(a).node(b).op(CLayoutTerms::kSubtract);
    ASSERT_TRUE(graph.setExpression(c, minus));
    EXPECT_EQ(value(c), -3.0);
    graph.setValue(c, 100.0); // drop it, so that setting the same list again shows whether it ran
    ASSERT_TRUE(graph.setExpression(c, minus));
    EXPECT_EQ(value(c), -3.0);
    // Written straight into the node because setValue would drop the expression, and then the next
    // list would no longer be equal to the stored one.
    graph.nodeAt(c)->value = 50.0; // an equal list does not evaluate again
    ASSERT_TRUE(graph.setExpression(c, minus));
    EXPECT_EQ(value(c), 50.0);
    // The same nodes and operator in another order count as a different list: 5 - 2 = 3 instead of
    // 2 - 5 = -3. Relinking must leave c exactly once among the dependents of each.
    CLayoutTerms reversed;
    reversed.node(b).node(a).op(CLayoutTerms::kSubtract);
    ASSERT_TRUE(graph.setExpression(c, reversed));
    EXPECT_EQ(value(c), 3.0);
    EXPECT_EQ(dependents(a), std::vector<uint32_t>{uint32_t(c)});
    EXPECT_EQ(dependents(b), std::vector<uint32_t>{uint32_t(c)});
}

// Here b = 2 and c = 2 + 2 + 1 = 5. Freeing b removes c's whole expression, not just the part that
// names b, so c must also leave the dependents of a, which is still live.
TEST_F(LayoutGraphTest, AFreedNodeLeavesItsDependentsConstantsInNoList)
{
    const int32_t a = node(1.0);
    const int32_t b = graph.allocNode(nullptr, nullptr);
    const int32_t c = graph.allocNode(nullptr, nullptr);
    CLayoutTerms aPlus;
    k(aPlus.node(a), 1.0).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(b, aPlus));
    CLayoutTerms bTwiceAndA; // names b twice: linked once
    bTwiceAndA.node(b).node(b).op(CLayoutTerms::kAdd).node(a).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(c, bTwiceAndA));
    ASSERT_EQ(value(c), 5.0);
    EXPECT_EQ(dependents(b), std::vector<uint32_t>{uint32_t(c)});

    graph.freeNode(b);
    EXPECT_TRUE(terms(c).empty());
    EXPECT_EQ(value(c), 5.0);
    EXPECT_TRUE(dependents(a).empty());
    graph.setValue(a, 10.0);
    EXPECT_EQ(value(c), 5.0);

    // A node handed out under the freed id follows nothing of the old expression.
    const int32_t reused = graph.allocNode(nullptr, nullptr);
    // The rest of the test relies on getting b's old id: a link left behind under that number
    // would now reach the new node, and a = 20 would change its value.
    ASSERT_EQ(reused, b);
    EXPECT_TRUE(terms(reused).empty());
    EXPECT_TRUE(dependents(reused).empty());
    graph.setValue(a, 20.0);
    EXPECT_EQ(value(reused), 0.0);
}

TEST_F(LayoutGraphTest, ShortPathStoresWhereTheLongPathIsRefused)
{
    // d = (end of a chain of 200 on s) + b with b = s + 3, both on s: through the chain d would store at
    // level 201 and is refused; through b it stores at level 2 with the chain's new end.
    const int32_t s = node(0.0);
    // The chain is linked to s before b, and the result depends on that order. If b came first, d
    // would store 200 + 1003 = 1203 with the chain's old end, and the later visit through the
    // chain would be refused, leaving it at 1203.
    const std::vector<int32_t> chain = makeChain(*this, graph, s, 200);
    const int32_t b = graph.allocNode(nullptr, nullptr);
    CLayoutTerms t;
    k(t.node(s), 3.0).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(b, t));
    const int32_t d = graph.allocNode(nullptr, nullptr);
    t.clear();
    t.node(chain.back()).node(b).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(d, t));
    // The end of the chain is 200 and b is 3. d is computed here at level 1 as its own expression
    // is set, so the chain's length doesn't matter yet.
    ASSERT_EQ(value(d), 203.0);
    console.texts.clear();

    graph.setValue(s, 1000.0);
    EXPECT_EQ(value(chain.back()), 1200.0);
    EXPECT_EQ(value(b), 1003.0);
    EXPECT_EQ(value(d), 2203.0);
    EXPECT_EQ(console.texts, std::vector<std::string>{"Too many recursions (level 201)"});
}

// Covers the walk order that callers can observe: dependents go depth first in the order they were
// linked, and an owner is queued once, on the way back up.
TEST_F(LayoutGraphTest, NodesAreEvaluatedOncePerPathAndOwnersQueuedDownstreamFirst)
{
    // Reads the list without emptying it. pendingList can be null, which counts as no areas.
    const auto changedOrder = [this]
    {
        const CLayoutAreaList* changed = graph.pendingList(kChangedList);
        return changed ? std::vector<CLayoutAreaBase*>(changed->begin(), changed->end())
                       : std::vector<CLayoutAreaBase*>{};
    };
    TestArea areaA;
    TestArea areaB;
    TestArea areaC;
    CLayoutTerms t;

    // A chain a -> b -> c: each owner is queued after everything below its node.
    const int32_t a = node(1.0, &areaA);
    const int32_t b = graph.allocNode(&areaB, nullptr);
    const int32_t c = graph.allocNode(&areaC, nullptr);
    k(t.node(a), 1.0).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(b, t));
    t.clear();
    k(t.node(b), 1.0).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(c, t));
    drainChanged();
    graph.setValue(a, 10.0);
    EXPECT_EQ(value(c), 12.0);
    EXPECT_EQ(changedOrder(), (std::vector<CLayoutAreaBase*>{&areaC, &areaB, &areaA}));
    drainChanged();

    // A diamond: x feeds l = 2x and r = -2x, which feed y = l + r. y is evaluated through l first, with r
    // still old, and stores; then through r, back to 0: its owner is queued though its value ends unchanged.
    TestArea areaX;
    TestArea areaL;
    TestArea areaR;
    TestArea areaY;
    const int32_t x = node(1.0, &areaX);
    const int32_t l = graph.allocNode(&areaL, nullptr);
    const int32_t r = graph.allocNode(&areaR, nullptr);
    const int32_t y = graph.allocNode(&areaY, nullptr);
    t.clear();
    k(t.node(x), 2.0).op(CLayoutTerms::kMultiply);
    ASSERT_TRUE(graph.setExpression(l, t));
    t.clear();
    k(t.node(x), -2.0).op(CLayoutTerms::kMultiply);
    ASSERT_TRUE(graph.setExpression(r, t));
    t.clear();
    t.node(l).node(r).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(y, t));
    drainChanged();

    // Along l, y becomes 10 + (-2) = 8 and is stored; along r it becomes 10 + (-10) = 0. areaY is
    // queued by the first store and not a second time, which puts it ahead of areaL.
    graph.setValue(x, 5.0);
    EXPECT_EQ(value(l), 10.0);
    EXPECT_EQ(value(r), -10.0);
    EXPECT_EQ(value(y), 0.0);
    EXPECT_EQ(changedOrder(), (std::vector<CLayoutAreaBase*>{&areaY, &areaL, &areaR, &areaX}));
}

TEST_F(LayoutGraphTest, RepeatedChangesFromOneSourceFollowEveryRelink)
{
    // Changes of the same source, with the graph changed in between in each way a dependents list can
    // change: a node linked, a node freed and its id handed out again, a list replaced by one on another
    // node.
    const int32_t a = node(1.0);
    const int32_t other = node(100.0);
    const int32_t b = graph.allocNode(nullptr, nullptr);
    CLayoutTerms t;
    k(t.node(a), 2.0).op(CLayoutTerms::kMultiply);
    ASSERT_TRUE(graph.setExpression(b, t));
    // Two changes in a row with no relinking between them. Each later step changes a again after a
    // relink, so any visiting order kept from here would show up as a wrong value.
    graph.setValue(a, 2.0);
    graph.setValue(a, 3.0);
    EXPECT_EQ(value(b), 6.0);

    const int32_t c = graph.allocNode(nullptr, nullptr);
    t.clear();
    k(t.node(b), 1.0).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(c, t));
    graph.setValue(a, 4.0);
    EXPECT_EQ(value(b), 8.0);
    EXPECT_EQ(value(c), 9.0);

    // If c's old link to b survived, the reused id would become 10 + 1 = 11 at the next change
    // instead of staying 0.
    graph.freeNode(c);
    const int32_t reused = graph.allocNode(nullptr, nullptr);
    ASSERT_EQ(reused, c);
    graph.setValue(a, 5.0);
    EXPECT_EQ(value(b), 10.0);
    EXPECT_EQ(value(reused), 0.0);

    // b moves from a to other. a = 6 would give 12 and a = 7 would give 14 if the old link were
    // still followed; b must stay at 200 and then 100.
    t.clear();
    k(t.node(other), 2.0).op(CLayoutTerms::kMultiply);
    ASSERT_TRUE(graph.setExpression(b, t));
    graph.setValue(a, 6.0);
    EXPECT_EQ(value(b), 200.0);
    graph.setValue(other, 50.0);
    graph.setValue(a, 7.0);
    EXPECT_EQ(value(b), 100.0);
}

TEST_F(LayoutGraphTest, ListsKeepTheirValuesAsFreedSpansAreReused)
{
    // A ladder below a: each rung reads a and the two rungs before it, so that every list of more than two
    // values lives in a span. Longer lists on some rungs free their spans; new nodes' lists take them.
    const int32_t a = node(1.0);
    std::vector<int32_t> rungs;
    CLayoutTerms t;
    // Returns the one shared list t, which the next call overwrites, so the result has to be used
    // at once. An operand takes two values and an operator one: a rung with two rungs before it
    // has 11 values, and 14 with plusZero. Adding 0 makes the list longer without changing its
    // result.
    const auto rungTerms = [this, a, &rungs, &t](size_t i, bool plusZero) -> const CLayoutTerms&
    {
        t.clear();
        t.node(a);
        for (size_t back = 1; back <= 2 && back <= i; ++back)
            t.node(rungs[i - back]).op(CLayoutTerms::kAdd);
        k(t, 1.0).op(CLayoutTerms::kAdd);
        if (plusZero)
            k(t, 0.0).op(CLayoutTerms::kAdd);
        return t;
    };
    for (size_t i = 0; i < 12; ++i)
    {
        rungs.push_back(graph.allocNode(nullptr, nullptr));
        ASSERT_TRUE(graph.setExpression(rungs.back(), rungTerms(i, false)));
    }
    // Takes the terms and the dependents of each node, since both kinds of list can be overwritten
    // when spans are reused.
    const auto snapshot = [this](const std::vector<int32_t>& ids)
    {
        std::vector<std::vector<uint32_t>> lists;
        for (const int32_t id : ids)
        {
            lists.push_back(terms(id));
            lists.push_back(dependents(id));
        }
        return lists;
    };
    // rung i = v + rung (i - 1) + rung (i - 2) + 1, checked rung by rung.
    const auto expectLadder = [this, &rungs](double v)
    {
        double prev2 = 0.0;
        double prev1 = 0.0;
        // For v = 2 the first rungs are 3, then 2 + 3 + 1 = 6, then 2 + 6 + 3 + 1 = 12. The
        // expected values are computed apart from the graph, so a damaged list shows at the first
        // rung it affects.
        for (size_t i = 0; i < rungs.size(); ++i)
        {
            const double expected = v + (i >= 1 ? prev1 : 0.0) + (i >= 2 ? prev2 : 0.0) + 1.0;
            // A failing ASSERT leaves only this lambda; the loop that called it goes on.
            ASSERT_EQ(value(rungs[i]), expected) << "rung " << i;
            prev2 = prev1;
            prev1 = expected;
        }
    };
    // These rungs swap their 11 values for 14, which gives up the shorter spans while the other
    // rungs' lists stay in use around them.
    for (const size_t i : {4, 7, 10})
        ASSERT_TRUE(graph.setExpression(rungs[i], rungTerms(i, true)));
    std::vector<int32_t> all = rungs;
    all.push_back(a);
    std::vector<int32_t> extras;
    for (size_t i = 0; i < 3; ++i)
    {
        extras.push_back(graph.allocNode(nullptr, nullptr));
        // The same list as rung i + 2, so the two must agree in value after every change of a.
        ASSERT_TRUE(graph.setExpression(extras.back(), rungTerms(i + 2, false)));
        all.push_back(extras.back());
    }
    // Taken once all lists are final: from here only values change, so every later snapshot must
    // be identical.
    const auto lists = snapshot(all);
    for (const double v : {2.0, 3.0})
    {
        graph.setValue(a, v);
        expectLadder(v);
        for (size_t i = 0; i < extras.size(); ++i)
            EXPECT_EQ(value(extras[i]), value(rungs[i + 2]));
        EXPECT_EQ(snapshot(all), lists);
    }
}

// The level limit alone would not end this in useful time: the walk splits in two every second
// level, which makes about 2^100 paths within 200 levels. The separate cap on evaluations ends it.
TEST_F(LayoutGraphTest, ABranchingCycleStopsAfterItsEvaluationBudget)
{
    // x = (y + z) / 2 + 1 with y = x + 1 and z = x + 1: x grows by 2 at each store, which re-evaluates it
    // along two paths.
    const int32_t x = graph.allocNode(nullptr, nullptr);
    const int32_t y = graph.allocNode(nullptr, nullptr);
    const int32_t z = graph.allocNode(nullptr, nullptr);
    CLayoutTerms t;
    k(t.node(y).node(z).op(CLayoutTerms::kAdd).op(CLayoutTerms::kHalf), 1.0).op(CLayoutTerms::kAdd);
    ASSERT_TRUE(graph.setExpression(x, t));
    // Linking y alone makes a single loop that settles at x = 3 and y = 4, as z is still 0. Only
    // the link from z closes the second path and makes x grow without end.
    for (const int32_t back : {y, z})
    {
        t.clear();
        k(t.node(x), 1.0).op(CLayoutTerms::kAdd);
        ASSERT_TRUE(graph.setExpression(back, t));
    }
    // Counts this one line, so the test leaves open whether the level limit reports as well.
    EXPECT_EQ(countLines(console, "Layout propagation stopped after 4194304 evaluations"), 1);
    EXPECT_TRUE(std::isfinite(value(x)) && std::isfinite(value(y)) && std::isfinite(value(z)));
}

// A list is checked as a whole before anything is replaced: after each refusal the old terms,
// value and links must still be there, even when the refused list named a live node.
TEST_F(LayoutGraphTest, MalformedListsAreRefusedAndLeaveTheNodeAsItWas)
{
    using T = CLayoutTerms;
    const int32_t other = node(4.0);
    const int32_t target = graph.allocNode(nullptr, nullptr);
    // The id was handed out once and is now dead. Nothing is allocated after this, so it stays
    // dead for all the cases.
    const int32_t freed = graph.allocNode(nullptr, nullptr);
    graph.freeNode(freed);
    struct Refusal
    {
        const char* line;
        std::function<void(T&)> build;
    };
    // Token positions count the second value of each operand: after one constant the next operator
    // is at 2, and the 257th constant is at 512. In the count cases, 3 asks for more than the two
    // values below it. An unknown token such as 20 is skipped, so that list fails only at the end,
    // with 0 values.
    const std::vector<Refusal> cases = {
        {"operator without its operands at token 0", [](T& t) { t.op(T::kAdd); }},
        {"operator without its operands at token 2", [this](T& t) { k(t, 1).op(T::kClamp); }},
        {"2 values at the end", [this](T& t) { k(k(t, 1), 2); }},
        {"operand missing at token 0", [](T& t) { t.op(T::kConstant); }},
        {"constant index outside the pool at token 0", [](T& t) { t.constant(99); }},
        {"constant index outside the pool at token 0", [](T& t) { t.constant(-1); }},
        {"no live node of that id at token 0", [freed](T& t) { t.node(freed); }},
        {"no live node of that id at token 0", [](T& t) { t.node(1 << 30); }},
        {"maximum count not a constant at token 4",
         [this, other](T& t) { k(t, 1).node(other).op(T::kMaxOf); }},
        {"maximum count outside the stack at token 6", [this](T& t) { k(k(k(t, 1), 2), 3).op(T::kMaxOf); }},
        {"maximum count outside the stack at token 2", [this](T& t) { k(t, -1).op(T::kMaxOf); }},
        {"more than 256 values at token 512",
         [this](T& t)
         {
             // The same constant each time takes one pool entry, so it is the number of values on
             // the stack that goes over the limit.
             for (int i = 0; i < 257; ++i)
                 k(t, 1);
         }},
        {"0 values at the end", [](T& t) { t.op(T::Token(20)); }},
    };
    CLayoutTerms original;
    original.node(other).op(CLayoutTerms::kHalf);
    ASSERT_TRUE(graph.setExpression(target, original));
    for (const Refusal& c : cases)
    {
        SCOPED_TRACE(c.line);
        console.texts.clear();
        CLayoutTerms t;
        c.build(t);
        EXPECT_FALSE(graph.setExpression(target, t));
        EXPECT_EQ(console.texts, std::vector<std::string>{"Refused layout terms for node " +
                                                          std::to_string(target) + ": " + c.line});
        EXPECT_EQ(terms(target), std::vector<uint32_t>(original.data(), original.data() + original.count()));
        EXPECT_EQ(value(target), 2.0);
        EXPECT_EQ(dependents(other), std::vector<uint32_t>{uint32_t(target)});
    }
}

// The 255 values 0 to 254 and the count on top make exactly 256, the most the stack may hold. The
// result is 254, not 255, because the count is not one of the values compared. Neighbouring
// integers up to 255 differ by far more than the interning tolerance, so each keeps its own entry.
TEST_F(LayoutGraphTest, TheLargestListsThatFitAreAccepted)
{
    const int32_t id = graph.allocNode(nullptr, nullptr);
    CLayoutTerms t;
    for (int i = 0; i < 255; ++i)
        k(t, i);
    k(t, 255).op(CLayoutTerms::kMaxOf);
    ASSERT_TRUE(graph.setExpression(id, t));
    EXPECT_EQ(value(id), 254.0);
    // An empty list keeps the value as a constant.
    ASSERT_TRUE(graph.setExpression(id, CLayoutTerms()));
    EXPECT_TRUE(terms(id).empty());
    EXPECT_EQ(value(id), 254.0);
}

// Membership is kept per list: a waits in the changed and the repaint list at once, but a second
// add to the same list does nothing. One removeArea takes it out of both, and removing an area
// that was never queued changes nothing.
TEST_F(LayoutGraphTest, AreasWaitInEachListOnceAndLeaveAllOfThem)
{
    TestArea a;
    TestArea b;
    TestArea idle;
    graph.addChangedArea(&a);
    graph.addChangedArea(&b);
    graph.addChangedArea(&a);
    graph.addRepaintArea(&a);
    EXPECT_EQ(graph.pendingCount(kChangedList), 2);
    graph.removeArea(&idle);
    graph.removeArea(&a);
    EXPECT_EQ(graph.pendingCount(kChangedList), 1);
    EXPECT_EQ(graph.pendingCount(kRepaintList), 0);
    EXPECT_EQ((*graph.pendingList(kChangedList))[0], &b);
}

TEST_F(LayoutGraphTest, ABatchTagsItsAreasAndPutsBackWhatIsLeft)
{
    TestArea a;
    TestArea b;
    TestArea c;
    // The batch takes them in this order, so takeLast below must give c.
    for (TestArea* area : {&a, &b, &c})
        graph.addNotifyArea(area);
    {
        // Starting the batch moves the whole live list into it. The live list is empty at once,
        // and areas added during the batch form a new one.
        CLayoutBatch batch(&graph, kNotifyList);
        EXPECT_TRUE(a.waitsInBatch(kNotifyList));
        EXPECT_EQ(graph.pendingCount(kNotifyList), 0);
        graph.addNotifyArea(&c); // queued again while it waits
        EXPECT_EQ(batch.takeLast(), &c);
        // Takes a out of the batch it waits in, as for an area that goes away during the batch. It
        // must not come back when the batch ends.
        CLayoutBatch::leave(&a, kNotifyList);
        EXPECT_FALSE(a.waitsInBatch(kNotifyList));
    }
    // b was left when the batch ended (as after a failing handler): it is queued again, untagged.
    const CLayoutAreaList* live = graph.pendingList(kNotifyList);
    // The list pointer may be null, so the test has to stop here before it is dereferenced. In the
    // expected order c comes first: it was queued while the batch ran, and b is put back behind
    // it.
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(std::vector<CLayoutAreaBase*>(live->begin(), live->end()),
              (std::vector<CLayoutAreaBase*>{&c, &b}));
    EXPECT_FALSE(b.waitsInBatch(kNotifyList));
}

} // namespace
} // namespace zek::test
