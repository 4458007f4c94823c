// The layout expression graph of one window: numeric nodes that hold a constant or an expression over
// constants and other nodes, kept current by propagation, and the four lists of view areas with pending work.
//
// Nodes. A node id is page * 2048 + slot; nodes live in pages of 2048 records that are allocated whole and
// never move, so a node's address stays valid while the node exists and areas read values through it. A
// freed id goes to the front of the free list and is handed out again first. A node is a constant (no
// tokens) or an expression (a CLayoutTerms list). A record takes one cache line; its tokens and its
// dependents live in the graph's chunks, so that a window of thousands of views keeps its nodes dense.
//
// Propagation. When a node's value changes, every node whose expression names it is evaluated again, in the
// order of its dependents list, and each evaluation that gives a new value stores it and goes on the same way
// through its own dependents before the next one is evaluated (depth first). A node reached along several
// paths is thus evaluated once per path, each time with the values stored so far, and the level of each
// store is the length of its own path from the node set from outside. The owner of a node that stored is
// queued on the changed list once its dependents are done, so owners come downstream first (c, b, a for a
// chain a -> b -> c). The change test is Core's nearlyEqual; a value that is not finite is never stored. A
// store at level kMaxLevel or deeper is refused, with the console line "Too many recursions (level %i)": its
// dependents are not evaluated and its owner is not queued, while a shorter path to the same node still
// stores. A cycle of expressions ends when its values settle or at that level. Branching paths can take
// exponential time, so one change stops after kMaxEvaluations evaluations, with the console line "Layout
// propagation stopped after %i evaluations" (a scale change of a 2000-view window takes about 2 million).
//
// Tokens (CLayoutTerms), with a the value below the top of the stack and b the top: 0 c pushes constant c;
// 1 a / b; 2 x, y, d: x / y when |y| > |y| * 0.0001, else d; 3 top * 0.5; 4 floor; 5 a > b ? a : b; 6 N on
// top, N values below: N = 0 gives 0, otherwise the largest of -1e20 and the values (NaN values are
// skipped); 7 a < b ? a : b; 8 v, lo, hi: m = lo > v ? lo : v, then m < hi ? m : hi; 9 a - b; 10 a * b;
// 11 a + b; 12 round half away from zero; 13 n pushes node n's value; 14 and above are ignored. Every
// comparison with NaN is false. The evaluation stack holds 256 values.
//
// Checked lists. setExpression refuses a malformed list before it changes anything, with one console line
// "Refused layout terms for node <id>: <fault> at token <index>" (or "...: <n> values at the end"): an
// operator without its operands, a missing operand token, more than 256 values at once, other than one value
// at the end, a pool index outside the pool, a node id that is not live, or a maximum-of-N count that is not
// a constant just pushed or that asks for more values than lie below it. An empty list is accepted (the node
// keeps its value as a constant). The view areas' builders never make a refused list.
//
// Areas. The graph sees view areas as CLayoutAreaBase: the owners of nodes and the members of its relayout,
// notify, changed and repaint lists (each area at most once in each, in order of first addition). A layout
// pass works a list through a CLayoutBatch, which detaches it, so that areas queued meanwhile land in a fresh
// list. The graph owns no area.
//
// Life cycle: the root view area of a window creates the graph with the window's scale nodes and deletes it
// after every area has freed its nodes; the graph then releases the pages with whatever storage the
// remaining nodes hold.
// Threads: the views' thread (the host's main thread) only; nothing is locked. No operation reports an error;
// a node page or list the pool cannot supply leaves the operation undone (allocNode answers -1 and a node
// that reads 0).
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"
#include "CLayoutTerms.h"
#include "CMemPool.h"

#include <cstdint>
#include <cstring>

namespace zek
{

class CLayoutAreaBase;
class CLayoutBatch;

using CLayoutAreaList = CArray<CLayoutAreaBase*, 8>;

// The graph's pending lists. The first kBatchKinds are worked through batches whose members carry a tag.
enum ELayoutList : int32_t
{
    kRelayoutList = 0,
    kNotifyList = 1,
    kChangedList = 2,
    kRepaintList = 3,
    kLayoutListCount = 4,
    kBatchKinds = 3,
};

// What the graph knows of a view area: which live lists hold it, and the slot it takes in a detached batch.
// CViewArea is the one class derived from it.
class CLayoutAreaBase : public CCheckedObject
{
public:
    // True while the area waits in a detached list of that kind (a batch being worked).
    bool waitsInBatch(ELayoutList kind) const noexcept { return m_batch[kind] != nullptr; }
    // True while the graph's live list of that kind holds the area.
    bool isQueued(ELayoutList kind) const noexcept { return (m_queued & (1u << kind)) != 0; }

protected:
    CLayoutAreaBase() noexcept = default;
    ~CLayoutAreaBase() = default;

private:
    friend class CLayoutGraph;
    friend class CLayoutBatch;

    uint8_t m_queued = 0;
    CLayoutAreaList* m_batch[kBatchKinds] = {};
    int32_t m_batchIndex[kBatchKinds] = {};
};

// A node record's list of 32-bit values (its tokens, its dependents) in 16 bytes: up to kInline values
// inside the record, more in storage the graph hands out and takes back (a span of its chunks, or a pool
// block for a long list). The list itself owns nothing: the graph grows and releases it.
class CLayoutNodeList
{
public:
    static constexpr int32_t kInline = 2;

    CLayoutNodeList() noexcept = default;
    ~CLayoutNodeList() = default;
    CLayoutNodeList(const CLayoutNodeList&) = delete;
    CLayoutNodeList& operator=(const CLayoutNodeList&) = delete;

    int32_t count() const noexcept { return m_count; }
    bool isEmpty() const noexcept { return m_count == 0; }
    uint32_t* data() noexcept { return m_capacity > kInline ? m_block : m_inline; }
    const uint32_t* data() const noexcept { return m_capacity > kInline ? m_block : m_inline; }
    uint32_t& operator[](int32_t index) noexcept { return data()[index]; }
    uint32_t operator[](int32_t index) const noexcept { return data()[index]; }
    uint32_t* begin() noexcept { return data(); }
    uint32_t* end() noexcept { return data() + m_count; }
    const uint32_t* begin() const noexcept { return data(); }
    const uint32_t* end() const noexcept { return data() + m_count; }

    int32_t indexOf(uint32_t value) const noexcept
    {
        const uint32_t* v = data();
        for (int32_t i = 0; i < m_count; ++i)
        {
            if (v[i] == value)
                return i;
        }
        return -1;
    }
    // Count to zero; the storage stays.
    void clear() noexcept { m_count = 0; }
    // Removes the value at index, moving the following ones down; an index out of range changes nothing.
    void removeAt(int32_t index) noexcept
    {
        if (index < 0 || index >= m_count)
            return;
        uint32_t* v = data();
        for (int32_t i = index + 1; i < m_count; ++i)
            v[i - 1] = v[i];
        --m_count;
    }

private:
    friend class CLayoutGraph;

    union
    {
        uint32_t* m_block = nullptr;
        uint32_t m_inline[kInline];
    };
    int32_t m_count = 0;
    int32_t m_capacity = kInline;
};
static_assert(sizeof(CLayoutNodeList) == 16);

// One node record, one cache line (a page's first record starts on a line). Areas keep its address to read
// value directly.
struct CLayoutNode
{
    static constexpr int32_t kLive = -2; // nextFree of a node that is handed out

    double value = 0.0;
    CLayoutAreaBase* owner = nullptr;
    CLayoutNodeList terms;      // the expression's tokens; empty: a constant
    CLayoutNodeList dependents; // nodes whose terms name this one, each once, in link order
    int32_t nextFree = -1;
    uint32_t spare[3] = {}; // pads the record to its cache line
};
static_assert(sizeof(CLayoutNode) == 64, "a node record fills one cache line");

class CLayoutGraph : public CCheckedObject
{
public:
    static constexpr int32_t kPageShift = 11;
    static constexpr int32_t kPageSize = 1 << kPageShift;
    static constexpr int32_t kMaxLevel = 201;
    static constexpr int32_t kStackSize = 256;
    static constexpr int32_t kMaxEvaluations = 1 << 22;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CLayoutGraph() noexcept = default;
    CLayoutGraph(const CLayoutGraph&) = delete;
    CLayoutGraph& operator=(const CLayoutGraph&) = delete;
    // Releases the pages with every node's storage, the page table, the lists and the constant pool.
    ~CLayoutGraph();

    // --- nodes
    // Hands out a node: value 0, the given owner, no terms, no dependents. Returns its id and its address
    // (kept valid while the node lives); -1 and a node that reads 0 when no page could be allocated.
    int32_t allocNode(CLayoutAreaBase* owner, CLayoutNode** node) noexcept;
    // Releases a node: the nodes that depend on it become constants with their current values, it leaves the
    // dependents of the nodes it named, and its id goes to the front of the free list. Ignores ids that are
    // not live.
    void freeNode(int32_t id) noexcept;
    // Gives the node a checked copy of terms and evaluates it (nothing when the list equals the current one).
    // False, with the node unchanged and a console line, when the list is malformed or the id not live.
    bool setExpression(int32_t id, const CLayoutTerms& terms) noexcept;
    // Makes the node a constant; when v changes its value, stores it, evaluates its dependents and queues its
    // owner as changed. The expression goes even when the value stays.
    void setValue(int32_t id, double v) noexcept;
    // Drops the node's expression; the value stays, nothing is evaluated or queued.
    void clearExpression(int32_t id) noexcept;
    // The live node with that id, or null.
    CLayoutNode* nodeAt(int32_t id) noexcept;
    const CLayoutNode* nodeAt(int32_t id) const noexcept;
    int32_t nodeCapacity() const noexcept { return m_pages.count() * kPageSize; }
    int32_t pageCount() const noexcept { return m_pages.count(); }

    // --- constants
    // The index of the first pool constant within a relative 0.0001 of v, appended when there is none (a NaN
    // is interned as 0). The pool only grows.
    int32_t internConstant(double v) noexcept;
    int32_t constantCount() const noexcept { return m_constants.count(); }
    double constantAt(int32_t index) const noexcept { return m_constants[index]; }

    // --- pending lists
    // Appends the area to that live list unless the list holds it already.
    void addArea(ELayoutList kind, CLayoutAreaBase* area) noexcept;
    void addRelayoutArea(CLayoutAreaBase* area) noexcept { addArea(kRelayoutList, area); }
    void addNotifyArea(CLayoutAreaBase* area) noexcept { addArea(kNotifyList, area); }
    void addRepaintArea(CLayoutAreaBase* area) noexcept { addArea(kRepaintList, area); }
    void addChangedArea(CLayoutAreaBase* area) noexcept { addArea(kChangedList, area); }
    // Removes the area from the four live lists (not from a detached batch: see CLayoutBatch::leave).
    void removeArea(CLayoutAreaBase* area) noexcept;
    // Number of areas in that live list.
    int32_t pendingCount(ELayoutList kind) const noexcept
    {
        return m_lists[kind] ? m_lists[kind]->count() : 0;
    }
    // The live list (null when none was made yet); for the window renderer and tests to read.
    const CLayoutAreaList* pendingList(ELayoutList kind) const noexcept { return m_lists[kind]; }
    // Takes the repaint list: out receives its areas in order and the live list is emptied. The window
    // renderer calls it on every render tick.
    void takeRepaintAreas(CArray<CLayoutAreaBase*>& out) noexcept;

private:
    friend class CLayoutBatch;

    // The record of an id that is known to be live.
    CLayoutNode& node(int32_t id) noexcept { return m_pages[id >> kPageShift][id & (kPageSize - 1)]; }
    // True for an id that is handed out and not freed.
    bool isLive(int32_t id) const noexcept;
    // Adds a page of kPageSize records (made as they are handed out).
    bool addPage() noexcept;
    // Walks a list as the evaluator would, with depths instead of values; prints the refusal line.
    bool checkTerms(int32_t id, const CLayoutTerms& terms) const noexcept;
    // The value of a node's expression (ok: exactly one value was left).
    double computeValue(const CLayoutNode& n, bool& ok) noexcept;
    // Stores a changed value set from outside (level 0) or by setExpression (level 1), brings everything
    // downstream up to date and queues the owner.
    void store(int32_t id, int32_t level, double v) noexcept;
    // The propagation: evaluate a node whose input stored at level, store a new value at level + 1, and the
    // dependents in link order.
    void evaluate(int32_t id, int32_t level) noexcept;
    void storeValue(int32_t id, int32_t level, double v) noexcept;
    void evaluateDependents(int32_t id, int32_t level) noexcept;
    // Adds the node to (or removes it from) the dependents of every node its terms name.
    void linkDependencies(int32_t id, bool remove) noexcept;
    // List storage. A node's token list and its dependents list live in spans of the graph's chunks (spans
    // of up to kMaxSpan values, in steps of 4, handed out in the order lists need them and reused by size
    // once freed), a longer list in a pool block of its own. assignTerms makes the list a copy of values;
    // addDependent appends one value, the capacity growing by n + n*10/16 + 1 (rounded up to whole steps).
    // Both fail, with the list unchanged, when memory is short.
    static constexpr int32_t kSpanStep = 4;
    static constexpr int32_t kMaxSpan = 64;
    static constexpr int32_t kTokenChunk = 16384;
    bool assignTerms(CLayoutNodeList& terms, const uint32_t* values, int32_t count) noexcept;
    bool addDependent(CLayoutNodeList& dependents, uint32_t id) noexcept
    {
        if (dependents.m_count == dependents.m_capacity && !growDependents(dependents))
            return false;
        dependents.data()[dependents.m_count++] = id;
        return true;
    }
    bool growDependents(CLayoutNodeList& dependents) noexcept;
    // Gives the list's storage back (to its span class or the pool) and leaves it empty.
    void releaseStorage(CLayoutNodeList& list) noexcept;
    uint32_t* takeSpan(int32_t capacity) noexcept;
    // A span of that capacity from the current chunk (or a new one), never a freed one.
    uint32_t* carveSpan(int32_t capacity) noexcept;
    // The live list of that kind detached (its areas no longer marked queued), or null when it is empty.
    CLayoutAreaList* detachList(ELayoutList kind) noexcept;
    // Keeps a worked list's record for the next list, or frees it.
    void releaseList(CLayoutAreaList* list) noexcept;

    CArray<double, 8> m_constants;
    // Values interned before, by their bits: the pool index internConstant answered (-1: empty).
    struct InternMemo
    {
        uint64_t bits = 0;
        int32_t index = -1;
    };
    static constexpr int32_t kInternMemoBits = 6;
    InternMemo m_internMemo[1 << kInternMemoBits];
    int32_t m_freeHead = -1;
    int32_t m_fresh = 0; // ids from here on were never handed out
    CLayoutAreaList* m_lists[kLayoutListCount] = {};
    CLayoutAreaList* m_spareList = nullptr;
    CArray<CLayoutNode*, 8> m_pages; // each on a cache line inside its block
    CArray<void*, 8> m_pageBlocks;   // the pool blocks, for release
    CLayoutNode m_deadNode;          // handed out when no page could be allocated; never linked
    CArray<void*, 8> m_tokenChunks;
    uint32_t* m_chunkNext = nullptr;
    uint32_t* m_chunkEnd = nullptr;
    uint32_t* m_freeSpans[kMaxSpan / kSpanStep] = {}; // by capacity, linked through their first bytes
    int32_t m_evaluations = 0;                        // of the change being propagated
};

// One detached pending list being worked (relayout, notify or changed). Detaching tags every area in it, so
// that an area leaving meanwhile (destroyed, or brought up to date ahead of its turn) takes itself out, and
// setters see that it waits. Areas are taken from the front or the back; when the batch ends with areas left
// (a handler failed), they lose their tags and go back on the graph's live list in their order, for the next
// pass.
class CLayoutBatch
{
public:
    CLayoutBatch(CLayoutGraph* graph, ELayoutList kind) noexcept;
    ~CLayoutBatch();
    CLayoutBatch(const CLayoutBatch&) = delete;
    CLayoutBatch& operator=(const CLayoutBatch&) = delete;

    // False when the live list was empty: nothing was detached.
    bool isActive() const noexcept { return m_list != nullptr; }
    // Takes the first area still waiting (its tag cleared); null when none is left.
    CLayoutAreaBase* takeFirst() noexcept;
    // Takes the last area still waiting (its tag cleared); null when none is left.
    CLayoutAreaBase* takeLast() noexcept;
    // Takes the area out of the batch of that kind it waits in, if any.
    static void leave(CLayoutAreaBase* area, ELayoutList kind) noexcept;

private:
    CLayoutGraph* m_graph;
    ELayoutList m_kind;
    CLayoutAreaList* m_list = nullptr;
    int32_t m_head = 0;
    int32_t m_tail = 0;
};

// Appends "the maximum of a run of values" to a term list without leaving more than kMaxRun values on the
// evaluation stack: a longer run is folded into its maximum so far, which gives the same result.
class CLayoutMaxRun
{
public:
    static constexpr int32_t kMaxRun = 128;

    // pending: values the list already holds that belong to the run.
    CLayoutMaxRun(CLayoutGraph* graph, CLayoutTerms& terms, int32_t pending = 0) noexcept
        : m_graph(graph), m_terms(terms), m_pending(pending)
    {
    }
    // Called after the caller appended one more value of the run.
    void added() noexcept
    {
        if (++m_pending == kMaxRun)
        {
            m_terms.appendMaxOf(m_graph->internConstant(m_pending));
            m_pending = 1;
        }
    }
    int32_t pending() const noexcept { return m_pending; }
    // Appends the maximum of the run (0 for an empty run).
    void finish() noexcept { m_terms.appendMaxOf(m_graph->internConstant(m_pending)); }

private:
    CLayoutGraph* m_graph;
    CLayoutTerms& m_terms;
    int32_t m_pending;
};

} // namespace zek
