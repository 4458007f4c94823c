// The DCDAW context: call records recycled, operands handed over, workspaces kept, replaced and destroyed.
#include "CDCDAWContext.h"
#include "CDCDAWFilterWorkspace.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

using namespace zek;

// Holds what the last call record contained, so a test can check it after the runner has returned
// and the record has gone back to the context for reuse.
struct Seen
{
    int calls = 0;
    int32_t count = 0;
    double scalar = 0.0;
    double* operands[5] = {};
    const CDCDAWOp* op = nullptr;
};
Seen g_seen;

// Copies the fields instead of keeping the call pointer, since the record is recycled. All five
// slots are read whatever the operation's vector count, so the unused ones must be null.
void recordCall(CDCDAWCall* call) noexcept
{
    ++g_seen.calls;
    g_seen.count = call->count;
    g_seen.scalar = call->scalar;
    g_seen.op = call->operation;
    for (int i = 0; i < 5; ++i)
        g_seen.operands[i] = call->operands[i];
}

TEST(DCDAWContext, RunnersHandOverCountScalarAndVectors)
{
    CDCDAWContext context;
    double a[1], b[1], c[1], d[1], e[1];
    const CDCDAWOp two = {&recordCall, 2, 1, "two"};
    const CDCDAWOp three = {&recordCall, 3, 3, "three"};
    const CDCDAWOp five = {&recordCall, 5, 1, "five"};

    g_seen = {};
    context.run2(two, 5, a, b, 48000.0);
    EXPECT_EQ(g_seen.op, &two);
    EXPECT_EQ(g_seen.count, 5);
    EXPECT_EQ(g_seen.scalar, 48000.0);
    EXPECT_EQ(g_seen.operands[0], a);
    EXPECT_EQ(g_seen.operands[1], b);
    EXPECT_EQ(g_seen.operands[2], nullptr);

    context.run3(three, 64, a, b, c);
    EXPECT_EQ(g_seen.count, 64);
    // run3 takes no scalar: the 48000.0 of the run2 before it must not linger in a reused record.
    EXPECT_EQ(g_seen.scalar, 0.0);
    EXPECT_EQ(g_seen.operands[2], c);
    EXPECT_EQ(g_seen.operands[3], nullptr);

    double* all[5] = {a, b, c, d, e};
    context.run(five, 3, -1.0, all);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(g_seen.operands[i], all[i]);
    // A descriptor's vector count limits what it sees.
    context.run(two, 3, -1.0, all);
    // All five pointers were passed and the run before filled this slot with c, but the
    // descriptor's count of 2 leaves it null.
    EXPECT_EQ(g_seen.operands[2], nullptr);
    EXPECT_EQ(g_seen.calls, 4);
}

TEST(DCDAWContext, OneCallRecordServesEveryRun)
{
    CDCDAWContext context;
    EXPECT_EQ(context.freeCallCount(), 0);
    double a[1], b[1];
    const CDCDAWOp op = {&recordCall, 2, 1, "op"};
    for (int i = 0; i < 100; ++i)
        context.run2(op, 1, a, b, 0.0);
    // Each run gives its record back before the next starts, so 100 runs in a row leave one free
    // record, not 100.
    EXPECT_EQ(context.freeCallCount(), 1);
}

class CountedWorkspace : public CDCDAWContextWorkspace
{
public:
    // The counter belongs to the test and must outlive the context, because the destructor writes
    // to it.
    explicit CountedWorkspace(int* destroyed) : m_destroyed(destroyed) {}
    ~CountedWorkspace() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST(DCDAWContext, WorkspacesAreKeptReplacedAndDestroyed)
{
    int destroyed = 0;
    {
        CDCDAWContext context;
        CDCDAWFilterWorkspace* filters = context.getFilterWorkspace();
        ASSERT_NE(filters, nullptr);
        EXPECT_EQ(context.getFilterWorkspace(), filters);
        // The filter workspace sits in the same table as the others, under key 65535.
        EXPECT_EQ(context.findWorkspace(65535), filters);
        EXPECT_EQ(filters->owner(), &context);

        auto* first = new CountedWorkspace(&destroyed);
        // From here the context owns the workspace; the test must not delete it.
        ASSERT_TRUE(context.setWorkspace(7, first));
        EXPECT_EQ(context.findWorkspace(7), first);
        ASSERT_TRUE(context.setWorkspace(7, new CountedWorkspace(&destroyed)));
        EXPECT_EQ(destroyed, 1); // replacing destroys the old one
        ASSERT_TRUE(context.setWorkspace(8, new CountedWorkspace(&destroyed)));
        EXPECT_EQ(context.findWorkspace(9), nullptr);
    }
    // One was destroyed by the replacement at key 7, and two, at keys 7 and 8, by the context's
    // end.
    EXPECT_EQ(destroyed, 3);
}

TEST(DCDAWContext, FilterSetsAreFoundOrInsertedOnce)
{
    CDCDAWContext context;
    CDCDAWFilterWorkspace* ws = context.getFilterWorkspace();
    bool inserted = false;
    CDCDAWFilterOpSet* set = ws->findOrInsert(14, &inserted);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(set->process, nullptr);
    set->stateSize = 224;
    EXPECT_EQ(ws->findOrInsert(14, &inserted), set);
    // The flag was true from the first call, so a hit must write false rather than leave it alone.
    EXPECT_FALSE(inserted);
    EXPECT_EQ(ws->find(14)->stateSize, 224);
    EXPECT_EQ(ws->find(11), nullptr);
}

} // namespace
} // namespace zek::test
