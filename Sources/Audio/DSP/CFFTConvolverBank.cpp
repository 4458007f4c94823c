#include "CFFTConvolverBank.h"

#include <algorithm>
#include <climits>
#include <new>

namespace zek
{

namespace
{

constexpr int32_t kIndexCount = 11; // block orders 4..14
constexpr int32_t kLastIndex = kIndexCount - 1;

// Measured relative costs per block order index: c0 of running a stage, c1 of each partition in it. They
// are only added and compared.
constexpr double kStageCost[kIndexCount] = {0.00024855,  0.000220029, 0.000214842, 0.000269852,
                                            0.000291851, 0.000307456, 0.000388251, 0.000484103,
                                            0.000509724, 0.000617706, 0.000698987};
constexpr double kPartitionCost[kIndexCount] = {7.8898e-05, 6.8457e-05, 6.4779e-05, 6.684e-05,
                                                6.5163e-05, 6.3092e-05, 4.6687e-05, 5.0455e-05,
                                                5.2838e-05, 5.5967e-05, 7.1091e-05};

int64_t ceilDiv(int64_t a, int64_t b) noexcept
{
    return (a + b - 1) / b;
}

// Depth-first search over the block sizes of the later stages. The current plan and the best one are flat
// lists of (index, partitions) pairs; among plans of equal cost the first one found stays. Each stage's
// index rises, so a plan holds a pair per index at most: both lists live inline, and a filter installed in
// a block plans without memory.
class CStagePlanner
{
public:
    using Plan = CArray<int64_t, 2 * kIndexCount>;

    bool run(int64_t length, int32_t firstIndex) noexcept
    {
        search(length, firstIndex, 0.0);
        return m_ok && !m_best.isEmpty();
    }
    const Plan& best() const noexcept { return m_best; }

private:
    void push(int64_t v) noexcept
    {
        if (!m_current.add(v))
            m_ok = false;
    }
    void pop() noexcept
    {
        if (!m_current.isEmpty())
            m_current.setCount(m_current.count() - 1);
    }
    void offer(double total) noexcept
    {
        if (total < m_bestCost)
        {
            m_bestCost = total;
            if (!m_best.assign(m_current))
                m_ok = false;
        }
    }

    void search(int64_t remaining, int32_t index, double cost) noexcept
    {
        if (!m_ok)
            return;
        push(index);
        cost += kStageCost[index];
        const int64_t blk = int64_t(16) << index;
        if (index == kLastIndex)
        {
            const int64_t k = ceilDiv(remaining, blk);
            push(k);
            offer(cost + double(k) * kPartitionCost[index]);
            pop();
            pop();
            return;
        }
        for (int32_t t = index + 1; t <= kLastIndex; ++t)
        {
            // This many partitions bring the segment's end to (16 << t) - firstBlock taps, where a stage
            // of the next size must start.
            const int64_t k = (int64_t(1) << (t - index)) - 1;
            if (k * blk < remaining)
            {
                push(k);
                search(remaining - k * blk, t, cost + double(k) * kPartitionCost[index]);
                pop();
            }
            else
            {
                const int64_t rest = ceilDiv(remaining, blk);
                push(rest);
                offer(cost + double(rest) * kPartitionCost[index]);
                pop();
            }
        }
        pop();
    }

    double m_bestCost = 1e10;
    Plan m_current;
    Plan m_best;
    bool m_ok = true;
};

// Longer responses are refused before any arithmetic on them (a filter of this module has at most 2^26
// taps); it also keeps every partition count within 32 bits.
constexpr int64_t kMaxLength = INT32_MAX;

bool isValidFirstBlock(int32_t firstBlock) noexcept
{
    return firstBlock >= 16 && firstBlock <= 16384 && (firstBlock & (firstBlock - 1)) == 0;
}

int32_t log2Exact(int32_t v) noexcept
{
    return 31 - __builtin_clz(uint32_t(v));
}

} // namespace

bool CFFTConvolverBank::planStages(int32_t firstBlock, int64_t length, CArray<PlanStage>& plan) noexcept
{
    plan.clear();
    if (!isValidFirstBlock(firstBlock) || length < 1 || length > kMaxLength)
        return false;
    CStagePlanner planner;
    if (!planner.run(length, log2Exact(firstBlock) - 4))
        return false;
    const CStagePlanner::Plan& best = planner.best();
    for (int32_t i = 0; i + 1 < best.count(); i += 2)
    {
        if (best[i + 1] > INT32_MAX || !plan.add(PlanStage{int32_t(best[i]), int32_t(best[i + 1])}))
        {
            plan.clear();
            return false;
        }
    }
    return true;
}

bool CFFTConvolverBank::build(CDSPBufferSource& source, int32_t firstBlock, const double* impulse,
                              int64_t length, const CFFTSpectraShare* share,
                              CFFTConvolverScratch* scratch) noexcept
{
    destroyStages();
    if (length == 0)
        return true;
    if (length < 0 || length > kMaxLength || !impulse || !isValidFirstBlock(firstBlock))
        return false;
    CArray<PlanStage> plan;
    if (!planStages(firstBlock, length, plan) || !m_stages.reserve(plan.count()))
        return false;
    m_source = &source;
    // The most a stage reads back: its P + 1 newest blocks and the part of the one being filled. The
    // scratch: 2N doubles of the largest stage.
    int64_t history = 0;
    int64_t scratchDoubles = 0;
    for (const PlanStage& s : plan)
    {
        history = std::max(history, (int64_t(s.partitions) + 2) << (s.index + CFFTConvolver::kMinOrder));
        scratchDoubles = std::max(scratchDoubles, int64_t(4) << (s.index + CFFTConvolver::kMinOrder));
    }
    if (!scratch)
        scratch = &m_ownScratch;
    if (!scratch->reserve(source, scratchDoubles))
        return false;
    m_history.ring = static_cast<double*>(source.allocateBuffer(sizeof(double) * size_t(history)));
    m_history.capacity = history;
    m_followed = nullptr;
    m_position = 0;
    m_primePending = true;
    m_quiet = false;
    const double* cursor = impulse;
    int64_t remaining = length;
    bool ok = m_history.ring != nullptr;
    for (const PlanStage& s : plan)
    {
        if (!ok)
            break;
        void* block = source.allocateBuffer(sizeof(CFFTConvolver));
        if (!block)
        {
            ok = false;
            break;
        }
        auto* stage = new (block) CFFTConvolver();
        m_stages.add(stage); // capacity reserved above
        if (!stage->init(source, s.index + CFFTConvolver::kMinOrder, s.partitions, m_stages.count() == 1,
                         cursor, remaining, &m_history, scratch, share))
        {
            ok = false;
            break;
        }
    }
    if (!ok)
    {
        // A build is whole or nothing: never a bank that silently drops part of the response.
        destroyStages();
        return false;
    }
    return true;
}

void CFFTConvolverBank::process(const double* in, double* out, int32_t n,
                                const CAudioInputHistory* history) noexcept
{
    if (m_stages.isEmpty() || n < 1)
        return;
    if (m_primePending)
    {
        // The stream starts again: what the history skipped is written first, so that the bank's history
        // holds what it held before.
        catchUp();
        for (CFFTConvolver* stage : m_stages)
            stage->primeIfPending(in[0]);
        m_primePending = false;
        m_position = 0;
        m_quiet = false;
    }
    if (!out)
        keepInput(in, n, history);
    else
    {
        catchUp();
        m_quiet = false;
        for (CFFTConvolver* stage : m_stages)
            stage->processBlock(in, out, n);
    }
    m_position += n;
}

void CFFTConvolverBank::keepInput(const double* in, int32_t n, const CAudioInputHistory* history) noexcept
{
    if (!m_quiet)
    {
        // The stage of the largest block holds the most of the input before the stretch, and the others'
        // blocks divide its block: what it holds covers what any of them reads back.
        CFFTConvolver* largest = m_stages[0];
        for (CFFTConvolver* stage : m_stages)
            if (stage->blockSize() > largest->blockSize())
                largest = stage;
        largest->saveInput(m_history, m_position);
        m_quiet = true;
    }
    if (m_followed && history == m_followed && history->buffer(m_followChannel, n) == in &&
        history->chunkStart() - m_position == m_followOffset)
    {
        // A host input's samples, in the input history at the same distance: nothing to write.
    }
    else
    {
        catchUp();
        m_history.write(m_position, in, n);
        // From the next call on, the samples may be read from the input history instead, while it holds what
        // the bank's history reads back and a chunk more.
        const int32_t c = history ? history->channelOf(in, n) : -1;
        if (c >= 0 && m_history.capacity + 1024 <= int64_t(history->capacity()))
        {
            m_followed = history;
            m_followChannel = c;
            m_followOffset = history->chunkStart() - m_position;
            m_followFrom = m_position + n;
        }
    }
    for (CFFTConvolver* stage : m_stages)
        stage->skipInput(in[0], n);
}

void CFFTConvolverBank::catchUp() noexcept
{
    const CAudioInputHistory* history = m_followed;
    if (!history)
        return;
    m_followed = nullptr;
    // Only the last capacity positions stay in the bank's ring: the older ones are not written. (Calls are
    // contiguous while the bank follows: a process that leaves the graph restarts when it comes back, and a
    // restart's priming reads nothing of the stream before it.)
    int64_t from =
        std::max({m_followFrom, m_position - m_history.capacity, history->oldest() - m_followOffset});
    while (from < m_position)
    {
        int32_t n = int32_t(std::min<int64_t>(m_position - from, 1 << 20));
        const double* src = history->piece(m_followChannel, from + m_followOffset, n);
        m_history.write(from, src, n);
        from += n;
    }
}

void CFFTConvolverBank::reset() noexcept
{
    for (CFFTConvolver* stage : m_stages)
        stage->requestPrime();
    m_primePending = true;
}

void CFFTConvolverBank::destroyStages() noexcept
{
    for (int32_t i = m_stages.count() - 1; i >= 0; --i)
    {
        m_stages[i]->~CFFTConvolver();
        m_source->releaseBuffer(m_stages[i]);
    }
    m_stages.clear();
    // Back to the inline slots: the storage of a bank of more than eight stages goes now.
    m_stages = CArray<CFFTConvolver*>();
    if (m_source)
        m_source->releaseBuffer(m_history.ring);
    m_history = CFFTConvolverHistory();
    m_followed = nullptr;
    m_ownScratch.release();
    m_quiet = false;
}

} // namespace zek
