#include "CFFTConvolver.h"

#include "CDSPVectorClones.h"
#include "Fft.h"

#include <algorithm>
#include <cstring>

namespace zek
{

namespace
{

// A later stage's output added into the first's, built for wider vectors (each sample's sum is the same at
// every width).
ZEK_VECTOR_CLONES void addInto(double* __restrict out, const double* __restrict y, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        out[i] += y[i];
}

// x mod m in 0..m-1, for any sign of x.
int64_t ringIndex(int64_t x, int64_t m) noexcept
{
    const int64_t r = x % m;
    return r < 0 ? r + m : r;
}

} // namespace

void CFFTConvolverHistory::read(int64_t from, int32_t count, double* dst) const noexcept
{
    const int64_t at = ringIndex(from, capacity);
    const int64_t first = std::min<int64_t>(count, capacity - at);
    std::memcpy(dst, ring + at, sizeof(double) * size_t(first));
    if (first < count)
        std::memcpy(dst + first, ring, sizeof(double) * size_t(count - first));
}

void CFFTConvolverHistory::write(int64_t from, const double* src, int32_t count) noexcept
{
    const int64_t at = ringIndex(from, capacity);
    const int64_t first = std::min<int64_t>(count, capacity - at);
    std::memcpy(ring + at, src, sizeof(double) * size_t(first));
    if (first < count)
        std::memcpy(ring, src + first, sizeof(double) * size_t(count - first));
}

bool CFFTConvolverScratch::reserve(CDSPBufferSource& given, int64_t doubles) noexcept
{
    if (data && capacity >= doubles)
        return true;
    release();
    CDSPBufferSource& from = home ? *home : given;
    if (doubles < 1 || uint64_t(doubles) > SIZE_MAX / sizeof(double))
        return false;
    data = static_cast<double*>(from.allocateBuffer(sizeof(double) * size_t(doubles)));
    if (!data)
        return false;
    capacity = doubles;
    source = &from;
    return true;
}

void CFFTConvolverScratch::release() noexcept
{
    if (source)
        source->releaseBuffer(data);
    data = nullptr;
    capacity = 0;
    source = nullptr;
}

bool CFFTConvolver::init(CDSPBufferSource& source, int32_t order, int32_t partitions, bool copyOutput,
                         const double*& cursor, int64_t& remaining, const CFFTConvolverHistory* history,
                         CFFTConvolverScratch* scratch, const CFFTSpectraShare* share) noexcept
{
    destroy();
    if (order < kMinOrder || order > kMaxOrder || partitions < 1 || remaining < 0 ||
        (remaining > 0 && cursor == nullptr) || !history || !scratch ||
        scratch->capacity < 2 * (int64_t(2) << order))
        return false;
    m_scratch = scratch;
    m_history = history;
    m_source = &source;
    m_order = order;
    m_B = int32_t(1) << order;
    m_N = 2 * m_B;
    m_partitions = partitions;
    m_copyOutput = copyOutput;
    m_kernels = &fftConvolverKernels();
    const bool ownTransforms = m_N >= kMinOwnTransformSize && m_kernels->forward != nullptr;
    // The kernel set's transforms read the size's shared tables only; the FFT library's need a set-up
    // holder with its work buffer.
    if (ownTransforms)
        m_tables = fftConvolverTables(order + 1);
    else
        m_spec = getFftSpecForOrder(order + 1);
    const int64_t spectraDoubles = int64_t(partitions) * m_N;
    m_input = allocateDoubles(m_N);
    m_output = allocateDoubles(m_N);
    m_next = allocateDoubles(m_N);
    m_inputSpectra = allocateDoubles(spectraDoubles);
    m_gatherList =
        static_cast<const double**>(source.allocateBuffer(sizeof(const double*) * size_t(partitions)));
    const int64_t taken = std::min(int64_t(partitions) * m_B, remaining);
    if ((ownTransforms ? !m_tables : !m_spec) || !m_input || !m_output || !m_next || !m_inputSpectra ||
        !m_gatherList || !takeSpectra(cursor, taken, share))
    {
        destroy();
        return false;
    }
    if (taken > 0)
        cursor += taken;
    remaining -= taken;
    std::memset(m_input, 0, sizeof(double) * size_t(m_N));
    std::memset(m_output, 0, sizeof(double) * size_t(m_N));
    std::memset(m_inputSpectra, 0, sizeof(double) * size_t(spectraDoubles));
    m_newest = 0;
    m_blocksSincePrime = 0;
    m_serial = 0;
    m_keptCount = 0;
    m_quiet = false;
    m_lastSwept = false;
    m_toBlockEnd = m_B;
    m_skipped = 0;
    m_primePending = true;
    return true;
}

double* CFFTConvolver::allocateDoubles(int64_t count) noexcept
{
    if (count < 1 || uint64_t(count) > SIZE_MAX / sizeof(double))
        return nullptr;
    return static_cast<double*>(m_source->allocateBuffer(sizeof(double) * size_t(count)));
}

bool CFFTConvolver::takeSpectra(const double* taps, int64_t tapCount, const CFFTSpectraShare* share) noexcept
{
    CFFTSpectraStore* store = share ? share->store : nullptr;
    if (store)
        m_shared = store->find(m_order, m_partitions, taps, tapCount);
    if (!m_shared && share && share->mayMake())
    {
        // Made off the audio thread: computed in a block of the system heap, copied into the store, and the
        // block given back, so that the stage's own source keeps none of it.
        CDSPBufferSource& heap = dspHeapBufferSource();
        auto* spectra =
            static_cast<double*>(heap.allocateBuffer(sizeof(double) * size_t(m_partitions) * m_N));
        auto* tail = static_cast<double*>(heap.allocateBuffer(sizeof(double) * (size_t(m_partitions) + 1)));
        if (spectra && tail)
        {
            transformPartitions(taps, tapCount, spectra, tail);
            m_shared = store->add(m_order, m_partitions, taps, tapCount, spectra, tail);
        }
        heap.releaseBuffer(spectra);
        heap.releaseBuffer(tail);
    }
    if (m_shared)
    {
        m_partitionSpectra = m_shared->spectra;
        m_dcTail = m_shared->dcTail;
        if (share->pins)
            share->pins->pin(m_shared);
        return true;
    }
    m_ownSpectra = allocateDoubles(int64_t(m_partitions) * m_N);
    m_ownDcTail = allocateDoubles(int64_t(m_partitions) + 1);
    if (!m_ownSpectra || !m_ownDcTail)
        return false;
    transformPartitions(taps, tapCount, m_ownSpectra, m_ownDcTail);
    m_partitionSpectra = m_ownSpectra;
    m_dcTail = m_ownDcTail;
    return true;
}

// Each partition: B taps scaled by 1/N (the transforms are unscaled both ways, so the inverse's 1/N is
// applied here once), B zeros, transformed and stored in split layout.
void CFFTConvolver::transformPartitions(const double* taps, int64_t tapCount, double* spectra,
                                        double* dcTail) noexcept
{
    const double invN = 1.0 / double(m_N);
    for (int32_t j = 0; j < m_partitions; ++j)
    {
        double* h = spectra + int64_t(j) * m_N;
        const int64_t start = int64_t(j) * m_B;
        const int64_t count = std::clamp<int64_t>(tapCount - start, 0, m_B);
        for (int64_t i = 0; i < count; ++i)
            h[i] = taps[start + i] * invN;
        std::memset(h + count, 0, sizeof(double) * size_t(m_N - count));
        forward(h, h, false);
    }
    // The DC bin stays at index 0 in split layout.
    dcTail[m_partitions] = 0.0;
    for (int32_t k = m_partitions - 1; k >= 0; --k)
        dcTail[k] = dcTail[k + 1] + spectra[int64_t(k) * m_N];
}

void CFFTConvolver::destroy() noexcept
{
    if (m_source)
    {
        m_source->releaseBuffer(m_input);
        m_source->releaseBuffer(m_output);
        m_source->releaseBuffer(m_next);
        m_source->releaseBuffer(m_ownSpectra);
        m_source->releaseBuffer(m_inputSpectra);
        m_source->releaseBuffer(m_ownDcTail);
        m_source->releaseBuffer(static_cast<void*>(m_gatherList));
    }
    CFFTSpectraStore::release(m_shared);
    m_shared = nullptr;
    m_ownSpectra = m_ownDcTail = nullptr;
    returnFftSpecHolder(m_spec);
    m_primePending = false;
    m_copyOutput = false;
    m_source = nullptr;
    m_order = m_B = m_N = m_partitions = 0;
    m_spec = nullptr;
    m_kernels = nullptr;
    m_tables = nullptr;
    m_dcLevel = m_steadyOutput = 0.0;
    m_toBlockEnd = m_newest = m_blocksSincePrime = m_fillHalf = 0;
    m_nextReady = false;
    m_outputPending = false;
    m_input = m_output = m_next = m_inputSpectra = nullptr;
    m_partitionSpectra = m_dcTail = nullptr;
    m_scratch = nullptr;
    m_history = nullptr;
    m_serial = 0;
    m_keptCount = 0;
    m_skipped = 0;
    m_quiet = false;
    m_lastSwept = false;
    m_gatherList = nullptr;
}

void CFFTConvolver::prime(double x0) noexcept
{
    // The ring's newest index outlives the priming: a skipped stretch moves it on first.
    settleSkipped();
    m_dcLevel = x0 * double(m_N);
    m_steadyOutput = m_dcLevel * m_dcTail[0];
    m_fillHalf = 0;
    m_nextReady = false;
    m_outputPending = false;
    std::fill(m_input + m_B, m_input + m_N, x0);
    std::fill(m_output, m_output + m_B, m_steadyOutput);
    m_toBlockEnd = m_B;
    m_blocksSincePrime = 0;
    m_serial = 0;
    m_keptCount = 0;
    m_quiet = false;
    m_lastSwept = false;
}

void CFFTConvolver::primeIfPending(double x0) noexcept
{
    if (isEmpty() || !m_primePending)
        return;
    prime(x0);
    m_primePending = false;
}

void CFFTConvolver::saveInput(CFFTConvolverHistory& history, int64_t position) noexcept
{
    if (isEmpty())
        return;
    settleSkipped();
    const int32_t pos = m_B - m_toBlockEnd;
    history.write(position - pos - m_B, m_input + (m_fillHalf ^ 1) * m_B, m_B);
    if (pos > 0)
        history.write(position - pos, m_input + m_fillHalf * m_B, pos);
}

void CFFTConvolver::processBlock(const double* in, double* out, int32_t n) noexcept
{
    if (isEmpty() || n < 1)
        return;
    if (!out)
    {
        skipInput(in[0], n);
        return;
    }
    primeIfPending(in[0]);
    settleSkipped();
    // Output asked for again after a stretch without: the block being emitted gets its sums and its inverse
    // now.
    if (m_quiet)
        restoreInput();
    if (m_outputPending)
    {
        if (m_keptCount > 0)
            catchUp();
        inverse(m_output);
        m_outputPending = false;
    }
    while (n > 0)
    {
        const int32_t c = std::min(n, m_toBlockEnd);
        const int32_t pos = m_B - m_toBlockEnd;
        // The input is stored before the output is written: a copying stage may run in place.
        std::memcpy(m_input + m_fillHalf * m_B + pos, in, sizeof(double) * size_t(c));
        const double* y = m_output + pos;
        if (m_copyOutput)
            std::memcpy(out, y, sizeof(double) * size_t(c));
        else
            addInto(out, y, c);
        out += c;
        m_toBlockEnd -= c;
        if (m_toBlockEnd == 0)
            finishBlock(true);
        in += c;
        n -= c;
    }
}

// A full input block: its spectrum joins the ring, and the next output block is the sum over partitions
// of each partition times the input spectrum as many blocks back. Spectra from before the last priming
// are pure DC (x0 * N in bin 0), so the partitions they would meet add one DC value. Every other block
// also computes most of the following block's sum (m_next), which then only adds its newest term.
void CFFTConvolver::finishBlock(bool emit) noexcept
{
    const int32_t P = m_partitions;
    const int32_t N = m_N;
    m_newest = m_newest + 1 == P ? 0 : m_newest + 1;
    double* spectrum = m_inputSpectra + int64_t(m_newest) * N;
    // [previous | new] is [new | previous] shifted by B, which negates the odd bins.
    forward(m_input, spectrum, m_fillHalf != 0);
    // The block just completed is the previous block of the next one, which goes to the other half.
    m_fillHalf ^= 1;

    if (m_blocksSincePrime < P)
        ++m_blocksSincePrime;
    ++m_serial;
    m_lastSwept = !m_nextReady;
    if (m_nextReady)
    {
        m_kernels->finish(m_output, spectrum, m_partitionSpectra, m_next, N);
        m_nextReady = false;
    }
    else
    {
        const int32_t count = m_blocksSincePrime;
        int32_t index = m_newest;
        for (int32_t j = 0; j < count; ++j)
        {
            m_gatherList[j] = m_inputSpectra + int64_t(index) * N;
            index = index == 0 ? P - 1 : index - 1;
        }
        // The next block's sum pairs spectrum a with partition a + 1, so it has one term fewer once the ring
        // is full; with a single partition there is nothing to carry over.
        const int32_t nextCount = std::min(count, P - 1);
        m_kernels->sweep(m_output, m_next, m_gatherList, m_partitionSpectra, count, nextCount, N);
        if (count < P)
            m_output[0] += m_dcLevel * m_dcTail[count];
        if (nextCount > 0)
        {
            if (count + 1 < P)
                m_next[0] += m_dcLevel * m_dcTail[count + 1];
            m_nextReady = true;
        }
    }
    if (emit)
        inverse(m_output);
    m_outputPending = !emit;
    m_toBlockEnd = m_B;
}

void CFFTConvolver::keepBlock() noexcept
{
    const int32_t P = m_partitions;
    ++m_serial;
    if (m_keptCount < P + 2)
        ++m_keptCount;
    m_newest = m_newest + 1 == P ? 0 : m_newest + 1;
    m_fillHalf ^= 1;
    if (m_blocksSincePrime < P)
        ++m_blocksSincePrime;
    // The same choice of sums as finishBlock.
    m_lastSwept = !m_nextReady;
    if (m_nextReady)
        m_nextReady = false;
    else
        m_nextReady = std::min(m_blocksSincePrime, P - 1) > 0;
    m_outputPending = true;
    m_toBlockEnd = m_B;
}

void CFFTConvolver::keepSkipped() noexcept
{
    int64_t n = m_skipped;
    m_skipped = 0;
    if (n < m_toBlockEnd)
    {
        m_toBlockEnd -= int32_t(n);
        return;
    }
    // The first block the stretch completes, then k more whole or begun blocks.
    n -= m_toBlockEnd;
    keepBlock();
    const int64_t k = n / m_B;
    m_toBlockEnd = m_B - int32_t(n % m_B);
    if (k == 0)
        return;
    // keepBlock k times. After its first block since the priming, a block's choice of sums no longer
    // depends on the count since the priming: with two partitions or more, the next block's sum is made
    // every other block (m_nextReady alternates, and the newest block swept its sums exactly when the next
    // one is ready); with one partition never (every block sweeps).
    const int32_t P = m_partitions;
    m_serial += k;
    m_keptCount = int32_t(std::min<int64_t>(m_keptCount + k, P + 2));
    m_newest = int32_t((m_newest + k) % P);
    m_fillHalf ^= int32_t(k & 1);
    m_blocksSincePrime = int32_t(std::min<int64_t>(m_blocksSincePrime + k, P));
    if (P >= 2)
    {
        m_nextReady = m_nextReady != ((k & 1) != 0);
        m_lastSwept = m_nextReady;
    }
    else
    {
        m_nextReady = false;
        m_lastSwept = true;
    }
    m_outputPending = true;
}

void CFFTConvolver::restoreInput() noexcept
{
    const int32_t pos = m_B - m_toBlockEnd;
    if (pos > 0)
        readBlock(m_serial + 1, m_input + m_fillHalf * m_B, pos);
    // A block completed in the stretch: the newest one is the predecessor of the block being filled (else
    // m_input still holds it).
    if (m_keptCount > 0)
        readBlock(m_serial, m_input + (m_fillHalf ^ 1) * m_B, m_B);
    m_quiet = false;
}

void CFFTConvolver::catchUp() noexcept
{
    const int32_t P = m_partitions;
    const int32_t N = m_N;
    const int64_t t = m_serial;
    // The spectra of the kept blocks the ring still holds (none from before the last priming), each
    // transformed from the same layout and with the same shift as finishBlock would have. The output block
    // is made anew below, so until then it is where each kept block and its predecessor are laid out.
    double* replay = m_output;
    const int32_t redo = std::min(m_keptCount, m_blocksSincePrime);
    for (int32_t j = redo - 1; j >= 0; --j)
    {
        const int64_t k = t - j;
        // Block t went to the half before m_fillHalf; the halves alternate block by block.
        const int32_t half = m_fillHalf ^ 1 ^ int32_t(j & 1);
        readBlock(k, replay + half * m_B, m_B);
        readBlock(k - 1, replay + (half ^ 1) * m_B, m_B);
        const int32_t slot = (m_newest - j % P + P) % P;
        forward(replay, m_inputSpectra + int64_t(slot) * N, half != 0);
    }
    const double* newest = m_inputSpectra + int64_t(m_newest) * N;
    if (m_lastSwept)
    {
        // The newest block swept its own sum and began the next one.
        const int32_t count = m_blocksSincePrime;
        int32_t index = m_newest;
        for (int32_t j = 0; j < count; ++j)
        {
            m_gatherList[j] = m_inputSpectra + int64_t(index) * N;
            index = index == 0 ? P - 1 : index - 1;
        }
        const int32_t nextCount = std::min(count, P - 1);
        m_kernels->sweep(m_output, m_next, m_gatherList, m_partitionSpectra, count, nextCount, N);
        if (count < P)
            m_output[0] += m_dcLevel * m_dcTail[count];
        if (nextCount > 0 && count + 1 < P)
            m_next[0] += m_dcLevel * m_dcTail[count + 1];
    }
    else
    {
        // The newest block finished the sum that the block before it began: that sweep first, unless it ran.
        if (m_keptCount >= 2)
        {
            const int32_t count = int32_t(std::min<int64_t>(t - 1, P));
            const int32_t nextCount = std::min(count, P - 1);
            int32_t index = m_newest == 0 ? P - 1 : m_newest - 1;
            for (int32_t j = 0; j < count; ++j)
            {
                // The oldest spectrum that sweep read has left the ring; it entered only that block's own
                // sum, which is not needed (written where finish then writes the output), never the next
                // one's.
                m_gatherList[j] = j < nextCount ? m_inputSpectra + int64_t(index) * N : newest;
                index = index == 0 ? P - 1 : index - 1;
            }
            m_kernels->sweep(m_output, m_next, m_gatherList, m_partitionSpectra, count, nextCount, N);
            if (count + 1 < P)
                m_next[0] += m_dcLevel * m_dcTail[count + 1];
        }
        m_kernels->finish(m_output, newest, m_partitionSpectra, m_next, N);
    }
    m_keptCount = 0;
}

void CFFTConvolver::forward(const double* x, double* spectrum, bool shifted) noexcept
{
    if (m_tables)
    {
        m_kernels->forward(x, spectrum, shifted, *m_tables, work());
        return;
    }
    fftForwardRealToPerm(x, work(), m_spec->spec, m_spec->workBuffer);
    fftConvolverPermToSplit(work(), spectrum, m_N, shifted);
}

void CFFTConvolver::inverse(double* data) noexcept
{
    if (m_tables)
    {
        m_kernels->inverse(data, data, *m_tables, work());
        return;
    }
    fftConvolverSplitToPerm(data, work(), m_N);
    fftInversePermToReal(work(), data, m_spec->spec, m_spec->workBuffer);
}

} // namespace zek
