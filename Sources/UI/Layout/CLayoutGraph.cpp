// The graph of one window: node pages and ids, checked term lists, evaluation and depth-first propagation,
// constants, and the pending lists of areas with the batches that work them.
#include "CLayoutGraph.h"

#include "CConsole.h"
#include "CRounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace zek
{

namespace
{

constexpr double kDivideGuard = 0.0001;
// Starting value of the kMaxOf search. It is also the lowest result kMaxOf gives for a count above
// zero, since a value at or below it never replaces it.
constexpr double kMaxOfFloor = -1e20;
constexpr double kInternTolerance = 0.0001;

// Node values are always finite: a store happens only when v is finite and not nearly equal to the old value.
bool changes(double old, double v) noexcept
{
    return std::isfinite(v) && !nearlyEqual(old, v);
}

// Searches from the end and returns -1 when the id is absent.
int32_t lastIndexOf(const CLayoutNodeList& ids, uint32_t id) noexcept
{
    for (int32_t i = ids.count() - 1; i >= 0; --i)
    {
        if (ids[i] == id)
            return i;
    }
    return -1;
}

} // namespace

// The order of teardown matters. Releasing a node's lists writes free-chain links into their
// spans, so the token chunks that hold those spans must outlive all nodes and are freed last.
CLayoutGraph::~CLayoutGraph()
{
    for (int32_t p = m_pages.count() - 1; p >= 0; --p)
    {
        CLayoutNode* page = m_pages[p];
        // Records from m_fresh on were never constructed, so in the last page only those below it
        // may be destroyed. With m_fresh at p * kPageSize + 3, that is the first three.
        const int32_t made = std::min(m_fresh - p * kPageSize, kPageSize);
        for (int32_t i = 0; i < made; ++i)
        {
            releaseStorage(page[i].terms);
            releaseStorage(page[i].dependents);
            page[i].~CLayoutNode();
        }
        poolFree(m_pageBlocks[p]);
    }
    // With no spare held, releaseList keeps the first list it gets as the spare instead of freeing
    // it. The spare is therefore destroyed only after this loop.
    for (CLayoutAreaList*& list : m_lists)
    {
        if (list)
            releaseList(list);
        list = nullptr;
    }
    if (m_spareList)
    {
        m_spareList->~CLayoutAreaList();
        poolFree(m_spareList);
    }
    for (void* chunk : m_tokenChunks)
        poolFree(chunk);
}

// --- nodes

// A new page's records are made as their ids are first handed out, so that a small window touches little of
// it.
bool CLayoutGraph::addPage() noexcept
{
    // Keeps ids within int32_t: after the add, the page count shifted left by kPageShift is still
    // at most INT32_MAX.
    if (m_pages.count() >= (INT32_MAX >> kPageShift))
        return false;
    constexpr uintptr_t kLine = 64;
    void* block = poolAlloc(sizeof(CLayoutNode) * kPageSize + kLine);
    if (!block)
        return false;
    // Rounds the address up to a 64-byte boundary, which the extra kLine bytes leave room for: a
    // block at 0x1010 gives a page at 0x1040. The raw block address is kept in m_pageBlocks,
    // because that is what poolFree must be given.
    auto* page =
        reinterpret_cast<CLayoutNode*>((reinterpret_cast<uintptr_t>(block) + kLine - 1) & ~(kLine - 1));
    if (!m_pageBlocks.add(block))
    {
        poolFree(block);
        return false;
    }
    if (!m_pages.add(page))
    {
        // Takes the block back out so that m_pageBlocks and m_pages stay the same length, with
        // entry p of each describing the same page.
        m_pageBlocks.setCount(m_pageBlocks.count() - 1);
        poolFree(block);
        return false;
    }
    return true;
}

bool CLayoutGraph::isLive(int32_t id) const noexcept
{
    // nextFree does two jobs: it holds kLive while the node is handed out, and the next id of the
    // free chain once it is freed. The range test must come first, because records from m_fresh on
    // are raw memory.
    return id >= 0 && id < m_fresh &&
           m_pages[id >> kPageShift][id & (kPageSize - 1)].nextFree == CLayoutNode::kLive;
}

CLayoutNode* CLayoutGraph::nodeAt(int32_t id) noexcept
{
    return isLive(id) ? &node(id) : nullptr;
}

const CLayoutNode* CLayoutGraph::nodeAt(int32_t id) const noexcept
{
    return isLive(id) ? &m_pages[id >> kPageShift][id & (kPageSize - 1)] : nullptr;
}

// Freed ids first, the most recent one first; then ids never handed out, in increasing order.
int32_t CLayoutGraph::allocNode(CLayoutAreaBase* owner, CLayoutNode** out) noexcept
{
    // A page is added only when the free chain is empty and every id of the existing pages has
    // been handed out. On failure the caller still gets a node to point at, m_deadNode, with id
    // -1, which isLive refuses.
    if (m_freeHead < 0 && m_fresh == nodeCapacity() && !addPage())
    {
        if (out)
            *out = &m_deadNode;
        return -1;
    }
    int32_t id = m_freeHead;
    if (id >= 0)
        m_freeHead = node(id).nextFree;
    else
    {
        id = m_fresh++;
        // Default-initialised: every field has its initialiser.
        new (&node(id)) CLayoutNode;
    }
    CLayoutNode& n = node(id);
    // A reused record needs only these fields set, since freeNode has already returned both its
    // lists to the empty state.
    n.nextFree = CLayoutNode::kLive;
    n.owner = owner;
    n.value = 0.0;
    if (out)
        *out = &n;
    return id;
}

void CLayoutGraph::freeNode(int32_t id) noexcept
{
    if (!isLive(id))
        return;
    CLayoutNode& n = node(id);
    // Every dependent becomes a constant; clearing one unlinks it from this node too, so the list shrinks.
    while (n.dependents.count() > 0)
    {
        // Works from the end of the list, where lastIndexOf finds the entry soonest. If clearing
        // the dependent did not shorten the list, the entry is removed by hand, as the loop would
        // otherwise never end.
        const int32_t before = n.dependents.count();
        clearExpression(static_cast<int32_t>(n.dependents[before - 1]));
        if (n.dependents.count() == before)
            n.dependents.removeAt(before - 1);
    }
    // Must come before the terms are released, because the walk reads them to find which nodes
    // still list this id as a dependent.
    linkDependencies(id, true);
    releaseStorage(n.terms);
    releaseStorage(n.dependents);
    n.value = 0.0;
    n.owner = nullptr;
    // Pushes the id on the front of the free chain, so the next allocNode hands it out again. By
    // now no dependent's terms refer to it, so the new owner does not inherit old links.
    n.nextFree = m_freeHead;
    m_freeHead = id;
}

// Turns the node into a constant that keeps its current value. Nothing is stored, so nothing
// propagates.
void CLayoutGraph::clearExpression(int32_t id) noexcept
{
    if (!isLive(id))
        return;
    CLayoutNode& n = node(id);
    if (n.terms.count() == 0)
        return; // a constant already (as every fresh node the layout pass clears)
    linkDependencies(id, true);
    n.terms.clear();
}

// Drops any expression first, then stores. If v is not finite or nearly equals the old value, the
// node still becomes a constant but keeps the old value, and its dependents are not evaluated.
void CLayoutGraph::setValue(int32_t id, double v) noexcept
{
    if (!isLive(id))
        return;
    CLayoutNode& n = node(id);
    if (n.terms.count() > 0)
        linkDependencies(id, true);
    n.terms.clear();
    if (changes(n.value, v))
        store(id, 0, v);
}

// A list that checkTerms refuses leaves the old expression and its links untouched. An empty list
// is accepted: it evaluates to no value, so the node becomes a constant at its present value.
bool CLayoutGraph::setExpression(int32_t id, const CLayoutTerms& terms) noexcept
{
    if (!isLive(id))
    {
        CConsole::printLine("Refused layout terms for node %i: not a live node", id);
        return false;
    }
    CLayoutNode& n = node(id);
    // The same tokens again need no work, since propagation re-evaluates this node when a node it
    // reads changes.
    const int32_t count = terms.count();
    if (n.terms.count() >= 1 && n.terms.count() == count &&
        std::memcmp(n.terms.data(), terms.data(), size_t(count) * sizeof(uint32_t)) == 0)
        return true;
    if (!checkTerms(id, terms))
        return false;
    // The old links must go while the old tokens are still there to be read. If assignTerms then
    // fails, those links are already gone, so the terms are cleared too and the node ends as a
    // constant.
    if (n.terms.count() > 0)
        linkDependencies(id, true);
    if (!assignTerms(n.terms, terms.data(), count))
    {
        n.terms.clear();
        return false;
    }
    linkDependencies(id, false);
    bool ok = false;
    const double v = computeValue(n, ok);
    if (ok && changes(n.value, v))
        store(id, 1, v);
    return true;
}

// Walks the list as the evaluator would, with stack depths instead of values.
bool CLayoutGraph::checkTerms(int32_t id, const CLayoutTerms& terms) const noexcept
{
    const uint32_t* t = terms.data();
    const int32_t count = terms.count();
    int32_t depth = 0;
    // Constants matter here because kMaxOf takes its count from the stack, and the depth after it
    // can be known in advance only if that count is a fixed number.
    int32_t lastConstant = -1; // pool index pushed by the token just before, or -1
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t at = i;
        const char* fault = nullptr;
        int32_t pushedConstant = -1;
        // needs is the least depth the operator requires and pops is the net fall in depth. A push
        // has pops -1, kHalf needs 1 and pops 0, and kAdd needs 2 and pops 1, as its result takes
        // back one place.
        int32_t needs = 0;
        int32_t pops = 0;
        switch (t[i])
        {
            case CLayoutTerms::kConstant:
            case CLayoutTerms::kNode:
            {
                if (i + 1 >= count)
                {
                    fault = "operand missing";
                    break;
                }
                const auto operand = static_cast<int32_t>(t[++i]);
                if (t[at] == CLayoutTerms::kNode && !isLive(operand))
                    fault = "no live node of that id";
                else if (t[at] == CLayoutTerms::kConstant && (operand < 0 || operand >= m_constants.count()))
                    fault = "constant index outside the pool";
                else
                    pops = -1;
                if (t[at] == CLayoutTerms::kConstant)
                    pushedConstant = operand;
                break;
            }
            case CLayoutTerms::kDivide:
            case CLayoutTerms::kMax:
            case CLayoutTerms::kMin:
            case CLayoutTerms::kSubtract:
            case CLayoutTerms::kMultiply:
            case CLayoutTerms::kAdd:
                needs = 2;
                pops = 1;
                break;
            case CLayoutTerms::kDivideOr:
            case CLayoutTerms::kClamp:
                needs = 3;
                pops = 2;
                break;
            case CLayoutTerms::kHalf:
            case CLayoutTerms::kFloor:
            case CLayoutTerms::kRound:
                needs = 1;
                break;
            case CLayoutTerms::kMaxOf:
            {
                // The count itself occupies one place, so at most depth - 1 values lie below it.
                // The net fall is n: the n values and the count go, and the maximum comes. For 4,
                // 7 and count 2 the depth goes from 3 to 1.
                const int32_t n = lastConstant >= 0 ? roundToI32(m_constants[lastConstant], -1) : -1;
                if (lastConstant < 0)
                    fault = "maximum count not a constant";
                else if (n < 0 || n > depth - 1)
                    fault = "maximum count outside the stack";
                else
                    pops = n;
                break;
            }
            default:
                break; // ignored token
        }
        if (!fault && depth < needs)
            fault = "operator without its operands";
        else if (!fault && depth - pops > kStackSize)
            fault = "more than 256 values";
        if (fault)
        {
            CConsole::printLine("Refused layout terms for node %i: %s at token %i", id, fault, at);
            return false;
        }
        depth -= pops;
        // Every token resets this unless it pushed a constant, so even an ignored token between
        // the constant and kMaxOf makes the list refused.
        lastConstant = pushedConstant;
    }
    if (count > 0 && depth != 1)
    {
        CConsole::printLine("Refused layout terms for node %i: %i values at the end", id, depth);
        return false;
    }
    return true;
}

// Adds or removes this id in the dependents of each node its terms name. It reads the terms as
// they stand, so callers remove before changing the list and add after.
void CLayoutGraph::linkDependencies(int32_t id, bool remove) noexcept
{
    const CLayoutNode& n = node(id);
    const uint32_t* t = n.terms.data();
    const int32_t count = n.terms.count();
    const auto self = static_cast<uint32_t>(id);
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        if (t[i] != CLayoutTerms::kConstant && t[i] != CLayoutTerms::kNode)
            continue;
        // Steps onto the operand so that an id or pool index that happens to equal a token code is
        // not read as a token.
        ++i;
        if (t[i - 1] == CLayoutTerms::kConstant)
            continue;
        CLayoutNodeList& deps = node(static_cast<int32_t>(t[i])).dependents;
        if (remove)
        {
            // An id is in a dependents list at most once, so the last occurrence is the first; areas are
            // mostly released in the reverse order of their making, which finds it near the end.
            deps.removeAt(lastIndexOf(deps, self));
        }
        else if (deps.count() == 0 || deps[deps.count() - 1] != self)
        {
            // Linking follows the unlinking of the node's old list, so the id can only be there already from
            // an earlier reference of this same list, which left it last.
            addDependent(deps, self);
        }
    }
}

// --- list storage

uint32_t* CLayoutGraph::takeSpan(int32_t capacity) noexcept
{
    // Free spans are chained by capacity, one chain per multiple of kSpanStep, so capacity must be
    // a nonzero multiple no larger than kMaxSpan. The first bytes of a free span hold the pointer
    // to the next one; memcpy reads it because the storage is typed as u32.
    uint32_t*& head = m_freeSpans[capacity / kSpanStep - 1];
    if (uint32_t* span = head)
    {
        std::memcpy(&head, span, sizeof head);
        return span;
    }
    return carveSpan(capacity);
}

// Cuts spans one after another from the current chunk. When the rest is too short a new chunk is
// started, and the old chunk's remainder is not used again. Chunks are freed only by the
// destructor.
uint32_t* CLayoutGraph::carveSpan(int32_t capacity) noexcept
{
    if (m_chunkEnd - m_chunkNext < capacity)
    {
        auto* chunk = static_cast<uint32_t*>(poolAlloc(sizeof(uint32_t) * kTokenChunk));
        if (!chunk)
            return nullptr;
        if (!m_tokenChunks.add(chunk))
        {
            poolFree(chunk);
            return nullptr;
        }
        m_chunkNext = chunk;
        m_chunkEnd = chunk + kTokenChunk;
    }
    uint32_t* span = m_chunkNext;
    m_chunkNext += capacity;
    return span;
}

// Replaces the whole content, and on failure leaves the list as it was. values must not point into
// the list's own storage, which is released before the copy.
bool CLayoutGraph::assignTerms(CLayoutNodeList& terms, const uint32_t* values, int32_t count) noexcept
{
    if (count > terms.m_capacity)
    {
        if (count > (INT32_MAX >> 3))
            return false;
        // Rounds up to a whole number of steps, as the span chains require. Were the step 8, a
        // count of 9 would give (9 + 7) / 8 * 8 = 16.
        const int32_t capacity = (count + kSpanStep - 1) / kSpanStep * kSpanStep;
        uint32_t* block = nullptr;
        if (capacity <= kMaxSpan)
            block = takeSpan(capacity);
        else
            block = static_cast<uint32_t*>(poolAlloc(size_t(capacity) * sizeof(uint32_t)));
        if (!block)
            return false;
        releaseStorage(terms);
        terms.m_block = block;
        terms.m_capacity = capacity;
    }
    if (count > 0)
        std::memcpy(terms.data(), values, size_t(count) * sizeof(uint32_t));
    terms.m_count = count;
    return true;
}

// A full dependents list moves to storage of the next capacity.
bool CLayoutGraph::growDependents(CLayoutNodeList& dependents) noexcept
{
    const int32_t count = dependents.m_count;
    const bool pooled = dependents.m_capacity > kMaxSpan;
    if (count >= (INT32_MAX >> 3))
        return false;
    // Grows by about five eighths, so repeated adds seldom move the list: a count of 16 gives 16 +
    // 10 + 1 = 27 before rounding.
    int32_t capacity = count + count * 10 / 16 + 1;
    capacity = (capacity + kSpanStep - 1) / kSpanStep * kSpanStep;
    uint32_t* block = nullptr;
    if (capacity <= kMaxSpan)
        block = takeSpan(capacity);
    else if (pooled)
        block = static_cast<uint32_t*>(poolRealloc(dependents.m_block, size_t(capacity) * sizeof(uint32_t)));
    else
        block = static_cast<uint32_t*>(poolAlloc(size_t(capacity) * sizeof(uint32_t)));
    if (!block)
        return false;
    // A list already in a pool block was carried over by poolRealloc. Any other is copied first
    // and released after, because releasing a span overwrites its first bytes with the chain link.
    if (!pooled)
    {
        std::memcpy(block, dependents.data(), size_t(count) * sizeof(uint32_t));
        releaseStorage(dependents);
    }
    dependents.m_block = block;
    // releaseStorage has set the count to 0, so it is restored here.
    dependents.m_count = count;
    dependents.m_capacity = capacity;
    return true;
}

// Large blocks go back to the pool and spans go on the chain of their capacity, while inline
// storage needs no release. The list ends empty and inline, ready for use again.
void CLayoutGraph::releaseStorage(CLayoutNodeList& list) noexcept
{
    const int32_t capacity = list.m_capacity;
    if (capacity > kMaxSpan)
        poolFree(list.m_block);
    else if (capacity > CLayoutNodeList::kInline)
    {
        uint32_t*& head = m_freeSpans[capacity / kSpanStep - 1];
        std::memcpy(list.m_block, &head, sizeof head);
        head = list.m_block;
    }
    list.m_block = nullptr;
    list.m_count = 0;
    list.m_capacity = CLayoutNodeList::kInline;
}

// --- evaluation

// Kept out of line so that the 256-value stack is gone before the store recurses into the dependents. The top
// of the stack is held apart (in a register): the values below it are below[1..depth - 1], below[0] a spare
// slot that a push onto an empty stack writes. Lists reach here checked: no operator lacks its operands and
// the stack never holds more than 256 values.
__attribute__((noinline)) double CLayoutGraph::computeValue(const CLayoutNode& n, bool& ok) noexcept
{
    // Tracing 2, 3, kAdd: the first push writes the spare slot and sets top to 2, the second puts
    // 2 in below[1] and sets top to 3, and kAdd takes below[1] back to give 5 at depth 1.
    double below[kStackSize + 1];
    double top = 0.0;
    int32_t depth = 0;
    const uint32_t* t = n.terms.data();
    const int32_t count = n.terms.count();
    for (int32_t i = 0; i < count; ++i)
    {
        switch (t[i])
        {
            case CLayoutTerms::kConstant:
                below[depth++] = top;
                top = m_constants[static_cast<int32_t>(t[++i])];
                break;
            case CLayoutTerms::kNode:
                below[depth++] = top;
                top = node(static_cast<int32_t>(t[++i])).value;
                break;
            case CLayoutTerms::kDivide:
                // A zero divisor gives an infinity or NaN. If the final result is still not
                // finite, changes refuses it and the node keeps its last value.
                top = below[--depth] / top;
                break;
            case CLayoutTerms::kDivideOr:
            {
                // x, y, d with d on top.
                const double y = below[depth - 1];
                const double x = below[depth - 2];
                depth -= 2;
                top = std::fabs(y) > std::fabs(y) * kDivideGuard ? x / y : top;
                break;
            }
            case CLayoutTerms::kHalf:
                top *= 0.5;
                break;
            case CLayoutTerms::kFloor:
                top = std::floor(top);
                break;
            case CLayoutTerms::kMax:
            {
                const double a = below[--depth];
                top = a > top ? a : top;
                break;
            }
            case CLayoutTerms::kMaxOf:
            {
                const int32_t values = roundToI32(top);
                // With a count of 0 there is nothing to pop; the 0.0 simply takes the place of the
                // count, so the depth stays as it is.
                if (values <= 0)
                {
                    top = 0.0;
                    break;
                }
                double m = kMaxOfFloor;
                // The values lie just under the count: with 4, 7 and count 2 the depth is 3, so k
                // runs over below[1] and below[2].
                for (int32_t k = depth - values; k < depth; ++k)
                {
                    if (below[k] > m)
                        m = below[k];
                }
                depth -= values;
                top = m;
                break;
            }
            case CLayoutTerms::kMin:
            {
                const double a = below[--depth];
                top = a < top ? a : top;
                break;
            }
            case CLayoutTerms::kClamp:
            {
                // v, lo, hi with hi on top.
                const double lo = below[depth - 1];
                const double v = below[depth - 2];
                depth -= 2;
                // The upper bound is applied last and wins when the bounds cross: v 5, lo 10, hi 8
                // gives m = 10 and then 8.
                const double m = lo > v ? lo : v;
                top = m < top ? m : top;
                break;
            }
            case CLayoutTerms::kSubtract:
                top = below[--depth] - top;
                break;
            case CLayoutTerms::kMultiply:
                top = below[--depth] * top;
                break;
            case CLayoutTerms::kAdd:
                top = below[--depth] + top;
                break;
            case CLayoutTerms::kRound:
                top = roundHalfAway(top);
                break;
            default:
                break;
        }
    }
    // An empty list ends at depth 0, which callers must tell apart from a real result of 0.
    ok = depth == 1;
    return ok ? top : 0.0;
}

// --- propagation

void CLayoutGraph::store(int32_t id, int32_t level, double v) noexcept
{
    CLayoutNode& n = node(id);
    // The value is written before the dependents run, because they read it. The evaluation count
    // restarts here, so the limit applies to one outside change with all that follows from it.
    n.value = v;
    m_evaluations = 0;
    evaluateDependents(id, level);
    if (n.owner)
        addChangedArea(n.owner);
}

void CLayoutGraph::evaluate(int32_t id, int32_t level) noexcept
{
    const CLayoutNode& n = node(id);
    if (n.terms.count() < 1)
        return;
    // Once the limit is reached, the remaining calls of this propagation return here, so the
    // message is printed once for each store.
    if (m_evaluations == kMaxEvaluations)
        return;
    if (++m_evaluations == kMaxEvaluations)
    {
        CConsole::printLine("Layout propagation stopped after %i evaluations", kMaxEvaluations);
        return;
    }
    bool ok = false;
    const double v = computeValue(n, ok);
    if (ok)
        storeValue(id, level + 1, v);
}

void CLayoutGraph::storeValue(int32_t id, int32_t level, double v) noexcept
{
    CLayoutNode& n = node(id);
    if (!changes(n.value, v))
        return;
    // The level bounds the depth of recursion, so a chain of nodes that depends on itself and
    // keeps changing comes to an end. The refused value is not stored.
    if (level >= kMaxLevel)
    {
        CConsole::printLine("Too many recursions (level %i)", level);
        return;
    }
    n.value = v;
    evaluateDependents(id, level);
    if (n.owner)
        addChangedArea(n.owner);
}

// Depth first, so a node reached by two paths can be evaluated twice. With b = a, c = a and d = b
// + c, moving a from 1 to 2 first makes d 2 + 1 = 3, and after c follows, 4.
void CLayoutGraph::evaluateDependents(int32_t id, int32_t level) noexcept
{
    const CLayoutNode& n = node(id);
    for (int32_t i = 0; i < n.dependents.count(); ++i)
        evaluate(static_cast<int32_t>(n.dependents[i]), level);
}

// --- constants

// The pool only grows and its entries never change, so the first entry that matches a value stays the first:
// a value seen before is answered from a small memo of exact values, without the scan.
int32_t CLayoutGraph::internConstant(double v) noexcept
{
    // A NaN would make the comparison in the scan false and so match whichever entry came first.
    if (std::isnan(v))
        v = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // The top bits of the product choose the slot, and a value that lands on an occupied slot
    // replaces what was there. The full bits are compared, so a collision costs only a scan.
    InternMemo& memo = m_internMemo[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kInternMemoBits)];
    if (memo.index >= 0 && memo.bits == bits)
        return memo.index;
    int32_t index = -1;
    for (int32_t i = 0; i < m_constants.count(); ++i)
    {
        const double c = m_constants[i];
        // The tolerance is relative to both sizes. With 100 in the pool, 100.01 shares its entry
        // (0.01 against about 0.02) and 100.03 gets its own. A caller may therefore get a constant
        // slightly off the one it passed.
        if (!(std::fabs(c - v) > (std::fabs(c) + std::fabs(v)) * kInternTolerance))
        {
            index = i;
            break;
        }
    }
    if (index < 0)
    {
        // A failed add returns before the memo is written, so a later call with the same value
        // tries again.
        if (!m_constants.add(v))
            return 0;
        index = m_constants.count() - 1;
    }
    memo = InternMemo{bits, index};
    return index;
}

// --- pending lists

void CLayoutGraph::addArea(ELayoutList kind, CLayoutAreaBase* area) noexcept
{
    // One bit of m_queued per list records membership, which keeps an area from being in the same
    // list twice without a search.
    if (!area || area->isQueued(kind))
        return;
    CLayoutAreaList*& list = m_lists[kind];
    if (!list)
    {
        if (m_spareList)
        {
            list = m_spareList;
            m_spareList = nullptr;
        }
        else if (void* block = poolAlloc(sizeof(CLayoutAreaList)))
            list = new (block) CLayoutAreaList();
        else
            return;
    }
    // The bit is set only when the add succeeded, so it never claims a place the list does not
    // hold; removeArea relies on that to find the area.
    if (list->add(area))
        area->m_queued = uint8_t(area->m_queued | (1u << kind));
}

// Takes the area out of the pending lists only. A place in a running batch is given up through
// CLayoutBatch::leave.
void CLayoutGraph::removeArea(CLayoutAreaBase* area) noexcept
{
    for (int32_t kind = 0; kind < kLayoutListCount; ++kind)
    {
        if (!area->isQueued(ELayoutList(kind)))
            continue;
        m_lists[kind]->removeAt(m_lists[kind]->indexOf(area));
        area->m_queued = uint8_t(area->m_queued & ~(1u << kind));
    }
}

void CLayoutGraph::takeRepaintAreas(CArray<CLayoutAreaBase*>& out) noexcept
{
    out.clear();
    CLayoutAreaList* list = m_lists[kRepaintList];
    if (!list)
        return;
    for (CLayoutAreaBase* area : *list)
    {
        area->m_queued = uint8_t(area->m_queued & ~(1u << kRepaintList));
        out.add(area);
    }
    // The list object stays in its slot for the next areas, unlike in detachList.
    list->clear();
}

// Hands the list to the caller, who gives it back through releaseList. With the slot empty and the
// bits cleared, areas queued from now on, even those in this list, go into a new one.
CLayoutAreaList* CLayoutGraph::detachList(ELayoutList kind) noexcept
{
    CLayoutAreaList* list = m_lists[kind];
    if (!list || list->count() == 0)
        return nullptr;
    m_lists[kind] = nullptr;
    for (CLayoutAreaBase* area : *list)
        area->m_queued = uint8_t(area->m_queued & ~(1u << kind));
    return list;
}

// Keeps one emptied list for addArea to reuse and destroys any further one.
void CLayoutGraph::releaseList(CLayoutAreaList* list) noexcept
{
    if (!m_spareList)
    {
        list->clear();
        m_spareList = list;
        return;
    }
    list->~CLayoutAreaList();
    poolFree(list);
}

// --- batches

CLayoutBatch::CLayoutBatch(CLayoutGraph* graph, ELayoutList kind) noexcept : m_graph(graph), m_kind(kind)
{
    m_list = graph->detachList(kind);
    if (!m_list)
        return;
    m_tail = m_list->count();
    for (int32_t i = 0; i < m_tail; ++i)
    {
        CLayoutAreaBase* area = (*m_list)[i];
        // Each area remembers the batch list and its place in it, so leave can find the slot
        // without a search. The places stay valid because a batch never inserts or removes
        // entries; it only moves m_head and m_tail.
        area->m_batch[kind] = m_list;
        area->m_batchIndex[kind] = i;
    }
}

CLayoutBatch::~CLayoutBatch()
{
    if (!m_list)
        return;
    // Areas not taken go back to the pending list, so stopping early loses none. One queued again
    // in the meantime is not added twice, as addArea sees its bit.
    for (int32_t i = m_head; i < m_tail; ++i)
    {
        CLayoutAreaBase* area = (*m_list)[i];
        if (!area)
            continue;
        area->m_batch[m_kind] = nullptr;
        m_graph->addArea(m_kind, area);
    }
    m_graph->releaseList(m_list);
}

// Takes from the front, skipping the null slots of areas that left. takeFirst and takeLast narrow
// the same range, so they can be mixed without an area coming out twice.
CLayoutAreaBase* CLayoutBatch::takeFirst() noexcept
{
    while (m_head < m_tail)
    {
        CLayoutAreaBase* area = (*m_list)[m_head++];
        if (area)
        {
            area->m_batch[m_kind] = nullptr;
            return area;
        }
    }
    return nullptr;
}

CLayoutAreaBase* CLayoutBatch::takeLast() noexcept
{
    while (m_tail > m_head)
    {
        CLayoutAreaBase* area = (*m_list)[--m_tail];
        if (area)
        {
            // A taken area no longer belongs to the batch, so a later leave on it does nothing.
            area->m_batch[m_kind] = nullptr;
            return area;
        }
    }
    return nullptr;
}

// Blanks the area's slot instead of removing it, which would shift the places stored in the
// others. If B leaves A, B, C, takeFirst gives A and then C. An area in no batch of that kind is
// ignored.
void CLayoutBatch::leave(CLayoutAreaBase* area, ELayoutList kind) noexcept
{
    CLayoutAreaList* list = area->m_batch[kind];
    if (!list)
        return;
    (*list)[area->m_batchIndex[kind]] = nullptr;
    area->m_batch[kind] = nullptr;
}

} // namespace zek
