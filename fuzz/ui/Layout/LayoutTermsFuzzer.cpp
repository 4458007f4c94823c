// Random term lists for setExpression on a small live graph, between random constants, frees and lists:
// whatever the tokens, nothing crashes or hangs, a refused list leaves the graph exactly as it was, and the
// graph stays consistent (every named node lists its dependent once, every value is finite).
//
// Input: records of [op byte][bytes of that op]. Tokens are drawn small (0-15) so that many lists are
// well formed; their operands pick pool indexes and node ids around the valid ranges.
#include "CLayoutGraph.h"
#include "CMemPool.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zek;

namespace
{

constexpr int kNodes = 8;

struct Owner : CLayoutAreaBase
{
};

class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    double number()
    {
        static const double kValues[] = {0.0,   1.0,   -1.0,  0.5,   2.5, 1e-300,
                                         1e300, -1e30, 255.0, 256.0, 3.0, 1e-9};
        const uint8_t b = byte();
        return b < 200 ? (double(b) - 100.0) / 4.0 : kValues[b % (sizeof kValues / sizeof kValues[0])];
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Snapshot
{
    std::vector<std::vector<uint32_t>> terms;
    std::vector<std::vector<uint32_t>> dependents;
    std::vector<double> values;
};

Snapshot snapshot(CLayoutGraph& graph, const int32_t* ids)
{
    Snapshot s;
    for (int i = 0; i < kNodes; ++i)
    {
        const CLayoutNode* n = graph.nodeAt(ids[i]);
        s.terms.emplace_back(n->terms.begin(), n->terms.end());
        s.dependents.emplace_back(n->dependents.begin(), n->dependents.end());
        s.values.push_back(n->value);
    }
    return s;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Every live node's value is finite, and a node lists a dependent exactly when that dependent's terms name
// it.
void checkConsistent(CLayoutGraph& graph, const int32_t* ids)
{
    for (int i = 0; i < kNodes; ++i)
    {
        const CLayoutNode* n = graph.nodeAt(ids[i]);
        if (!n || !std::isfinite(n->value))
            std::abort();
        for (const uint32_t d : n->dependents)
        {
            const CLayoutNode* dependent = graph.nodeAt(int32_t(d));
            bool names = false;
            for (int32_t t = 0; dependent && t + 1 < dependent->terms.count(); ++t)
            {
                const uint32_t token = dependent->terms[t];
                if (token == CLayoutTerms::kConstant || token == CLayoutTerms::kNode)
                    names |= token == CLayoutTerms::kNode && dependent->terms[++t] == uint32_t(ids[i]);
            }
            if (!names)
                std::abort();
        }
        for (int32_t t = 0; t + 1 < n->terms.count(); ++t)
        {
            const uint32_t token = n->terms[t];
            if (token != CLayoutTerms::kConstant && token != CLayoutTerms::kNode)
                continue;
            const uint32_t operand = n->terms[++t];
            if (token == CLayoutTerms::kNode &&
                graph.nodeAt(int32_t(operand))->dependents.indexOf(uint32_t(ids[i])) < 0)
                std::abort();
        }
    }
}

void buildTerms(Input& in, CLayoutGraph& graph, const int32_t* ids, CLayoutTerms& terms)
{
    const int count = in.byte() % 40;
    for (int i = 0; i < count && in.more(); ++i)
    {
        const uint8_t b = in.byte();
        const uint32_t token = b < 240 ? b % 16 : b;
        if (token == CLayoutTerms::kConstant)
            terms.constant(int32_t(in.byte() % (graph.constantCount() + 2)) - 1);
        else if (token == CLayoutTerms::kNode)
        {
            const uint8_t pick = in.byte();
            terms.node(pick < 240 ? ids[pick % kNodes] : graph.nodeCapacity() - 8 + pick % 16);
        }
        else
            terms.op(CLayoutTerms::Token(token));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = []
    {
        poolInit();
        return true;
    }();
    (void)ready;
    Input in(data, size);
    CLayoutGraph graph;
    Owner owners[3];
    int32_t ids[kNodes];
    for (int i = 0; i < kNodes; ++i)
        ids[i] = graph.allocNode(&owners[i % 3], nullptr);
    for (const double v : {0.0, 1.0, 2.0, 3.0})
        graph.internConstant(v);

    while (in.more())
    {
        const uint8_t op = in.byte();
        const int k = in.byte() % kNodes;
        switch (op % 8)
        {
            case 0:
            case 1:
            case 2:
            {
                CLayoutTerms terms;
                buildTerms(in, graph, ids, terms);
                const Snapshot before = snapshot(graph, ids);
                if (!graph.setExpression(ids[k], terms))
                {
                    const Snapshot after = snapshot(graph, ids);
                    if (after.terms != before.terms || after.dependents != before.dependents ||
                        !sameBits(after.values, before.values))
                        std::abort();
                }
                break;
            }
            case 3:
                graph.setValue(ids[k], in.number());
                break;
            case 4:
                graph.clearExpression(ids[k]);
                break;
            case 5:
                graph.freeNode(ids[k]);
                ids[k] = graph.allocNode(&owners[k % 3], nullptr);
                break;
            case 6:
                graph.internConstant(in.number());
                break;
            default:
            {
                // Work the changed list as a layout pass would, leaving some areas for a later batch.
                CLayoutBatch batch(&graph, kChangedList);
                for (int i = in.byte() % 3; i > 0 && batch.takeFirst(); --i)
                {
                }
                break;
            }
        }
        checkConsistent(graph, ids);
    }
    for (Owner& owner : owners)
        graph.removeArea(&owner);
    return 0;
}
