// One stage of a partitioned FFT convolver: a uniformly partitioned frequency-domain convolution of one
// segment of an impulse response, with block size B = 2^order and transforms of N = 2B points.
//
// The stage's output is its input convolved with its segment and delayed by exactly B samples. It takes
// input in calls of any length; the output samples do not depend on how the input is cut into calls.
//
// Priming: on its first call after init or after requestPrime() the stage behaves as if its input had been
// the first sample x0 for ever, so a constant or slowly varying signal starts without a transient. This
// costs no transform: the history and the first output block are constants, and the spectra of the blocks
// before the first one are pure DC, whose products are one sum of partition DC values per output block.
//
// Transforms: the kernel set's own from N = 64 on (their tables are shared by every stage of the size), the
// FFT library's below, with a set-up holder of the pool's and its work buffer (CFFTConvolverKernels.h).
//
// Shared spectra: the transformed partitions never change once made, so a stage handed a share reads them
// from the process's store (CFFTSpectraStore.h) when another stage made the same ones, and off the audio
// thread (a share that may make them) makes them there for the others; they are the same bits as its own
// would be.
//
// Real time: init allocates (buffers from a CDSPBufferSource, an FFT set-up from the set-up pool under its
// mutex, and the first time a size is built in the process its twiddle tables; a store look-up takes the
// store's spin lock); processBlock and requestPrime never allocate, lock or make a system call.
#pragma once

#include "CDSPBufferSource.h"
#include "CFFTConvolverKernels.h"
#include "CFFTSpecPool.h"
#include "CFFTSpectraStore.h"

#include <cstdint>

namespace zek
{

// The input of a bank's stages while nobody reads their output, kept once for all of them: a ring of the
// last `capacity` samples by stream position (samples since the stages' last priming; the block before
// position 0 is the priming's constant block). The bank writes it; its stages read it back when output is
// asked for again.
struct CFFTConvolverHistory
{
    double* ring = nullptr;
    int64_t capacity = 0;

    // count samples from stream position `from` on, which lie within the last `capacity` written.
    void read(int64_t from, int32_t count, double* dst) const noexcept;
    void write(int64_t from, const double* src, int32_t count) noexcept;
};

// Scratch of the transforms for a bank's stages, or for all the banks of one filter: their work, 2N doubles
// for the largest stage's N. A stage uses it only inside its calls, and the stages and banks that
// share one run one after another on one thread, so one block serves them all and stays warm between them.
struct CFFTConvolverScratch
{
    double* data = nullptr;
    int64_t capacity = 0; // doubles
    CDSPBufferSource* source = nullptr;
    // Where the block always comes from, whatever source reserve is handed: set for a scratch that outlives
    // the filters sharing it (the instance's, CAudioProcessContext::convolverScratch).
    CDSPBufferSource* home = nullptr;

    CFFTConvolverScratch() noexcept = default;
    ~CFFTConvolverScratch() { release(); }
    CFFTConvolverScratch(const CFFTConvolverScratch&) = delete;
    CFFTConvolverScratch& operator=(const CFFTConvolverScratch&) = delete;

    // At least doubles (64-byte aligned), from `from` (from home when set); a smaller block held is given
    // back first. False when memory is short (the scratch is then empty).
    bool reserve(CDSPBufferSource& from, int64_t doubles) noexcept;
    void release() noexcept;
};

class CFFTConvolver
{
public:
    static constexpr int32_t kMinOrder = 4;  // B = 16
    static constexpr int32_t kMaxOrder = 14; // B = 16384

    CFFTConvolver() noexcept = default;
    ~CFFTConvolver() { destroy(); }
    CFFTConvolver(const CFFTConvolver&) = delete;
    CFFTConvolver& operator=(const CFFTConvolver&) = delete;

    // Builds the stage for block order m (kMinOrder..kMaxOrder) with P >= 1 partitions. It takes the next
    // min(P * B, remaining) taps at cursor, advancing cursor and decreasing remaining by that many; taps past
    // the end of the response are zeros. copyOutput: processBlock writes its output (the first stage of a
    // bank) instead of adding it. False when memory is short or the arguments are out of range; the stage
    // is then empty again (as after destroy) and cursor and remaining are unchanged. history: the bank's
    // input history, which the stage reads after a stretch without output. scratch: the bank's, of at least
    // 2N doubles. share (may be null): where its partitions' spectra may be found or, with pins, made for
    // others.
    bool init(CDSPBufferSource& source, int32_t order, int32_t partitions, bool copyOutput,
              const double*& cursor, int64_t& remaining, const CFFTConvolverHistory* history,
              CFFTConvolverScratch* scratch, const CFFTSpectraShare* share = nullptr) noexcept;

    // Consumes n >= 1 input samples and writes or adds n output samples. in and out may be the same array
    // only for a copying stage. Nothing for an empty stage or n < 1. A null out: the input only, for a
    // stretch whose output nobody reads, which the bank keeps in its history (skipInput). When output is
    // asked for again the stage takes the input back from there, transforms the input blocks the newest
    // sums need (at most P) and redoes the newest block's sums the way they would have been made, so that
    // the output from there on is the same to the bit as if it had been written all along.
    void processBlock(const double* in, double* out, int32_t n) noexcept;
    // n >= 1 input samples that the bank's history holds, with no output: no store, no transform, the
    // blocks' bookkeeping moves on as processBlock's would. Primes first when a priming is pending (x0).
    // The samples are only counted here; the bookkeeping of the whole stretch moves on at once (in a few
    // steps, however long the stretch) the next time the stage reads it.
    void skipInput(double x0, int32_t n) noexcept
    {
        if (isEmpty() || n < 1)
            return;
        if (m_primePending)
            primeIfPending(x0);
        m_quiet = true;
        m_skipped += n;
    }
    // A priming that is pending happens now, with x0 as the first sample.
    void primeIfPending(double x0) noexcept;
    // The input this stage still holds of the stream before `position` (the stream position of its next
    // sample): the previous block and the part of the current one, written into history. A stretch without
    // output starts from it.
    void saveInput(CFFTConvolverHistory& history, int64_t position) noexcept;

    // The next processBlock primes the stage again with its first input sample.
    void requestPrime() noexcept { m_primePending = true; }

    // Frees the buffers and returns the FFT set-up to the pool; the stage is empty afterwards.
    void destroy() noexcept;

    bool isEmpty() const noexcept { return m_N == 0; }
    int32_t order() const noexcept { return m_order; }
    int32_t blockSize() const noexcept { return m_B; }
    int32_t partitionCount() const noexcept { return m_partitions; }
    // The FFT library's set-up holder; null for a stage of the kernel set's own transforms.
    const CFFTSpecHolder* specHolder() const noexcept { return m_spec; }
    // The store's entry the stage reads its partitions from; null when they are its own.
    const CFFTSpectra* sharedSpectra() const noexcept { return m_shared; }

private:
    void prime(double x0) noexcept;
    void finishBlock(bool emit) noexcept;
    // A full input block while nobody reads the output (the bank's history holds it): the bookkeeping moves
    // on as finishBlock's would.
    void keepBlock() noexcept;
    // The samples skipped since the bookkeeping last moved: it moves on as keepBlock would have moved it
    // block by block, the first block by keepBlock itself, the rest in closed form.
    void settleSkipped() noexcept
    {
        if (m_skipped > 0)
            keepSkipped();
    }
    void keepSkipped() noexcept;
    // Output asked for again: the block being filled, and the one before it when that was kept, come back
    // from the history into m_input, where the transforms expect them.
    void restoreInput() noexcept;
    // After kept blocks: the spectra and sums finishBlock would have left, from the kept blocks.
    void catchUp() noexcept;
    // Input block k (k = m_serial the newest complete one, m_serial + 1 the one being filled) from the
    // history into dst.
    void readBlock(int64_t k, double* dst, int32_t count) const noexcept
    {
        m_history->read((k - 1) * m_B, count, dst);
    }
    double* allocateDoubles(int64_t count) noexcept;
    // The partitions' spectra and DC sums of taps: the share's entry (made there when the share may make
    // it), else computed into buffers of the stage's own. False when memory is short.
    bool takeSpectra(const double* taps, int64_t tapCount, const CFFTSpectraShare* share) noexcept;
    void transformPartitions(const double* taps, int64_t tapCount, double* spectra, double* dcTail) noexcept;
    // The stage's transforms: the kernel set's own, or for the smallest sizes the FFT library's with a
    // change of layout (CFFTConvolverKernels.h). Forward writes a split spectrum; inverse reads one.
    void forward(const double* x, double* spectrum, bool shifted) noexcept;
    void inverse(double* data) noexcept;

    bool m_primePending = false;
    bool m_copyOutput = false;
    CDSPBufferSource* m_source = nullptr;
    int32_t m_order = 0;
    int32_t m_B = 0;
    int32_t m_N = 0;
    int32_t m_partitions = 0;
    CFFTSpecHolder* m_spec = nullptr;
    const CFFTConvolverKernels* m_kernels = nullptr;
    const CFFTConvolverTables* m_tables = nullptr; // null: the transforms go through the FFT library
    double m_dcLevel = 0.0;                        // x0 * N: the DC bin of a block that is x0 throughout
    double m_steadyOutput = 0.0;                   // the output for an input that has been x0 for ever
    int32_t m_toBlockEnd = 0;                      // samples still missing to complete the input block
    int32_t m_newest = 0;                          // ring index of the newest input spectrum
    int32_t m_blocksSincePrime = 0; // input spectra in the ring since the last priming, at most P
    int32_t m_fillHalf = 0;         // the half of m_input that the block being filled goes to (0 or 1)
    bool m_nextReady = false;       // m_next holds the next output block's sum but for its newest term
    bool m_outputPending = false;   // m_output still holds its spectrum: the inverse transform waits
    bool m_lastSwept = false;       // the newest block's sums came from a sweep (else from a finish)
    int64_t m_serial = 0;           // input blocks completed since the last priming
    int32_t m_keptCount = 0;        // the newest blocks kept without transforms (counted up to P + 2)
    bool m_quiet = false;           // in a stretch without output: m_input holds nothing of it
    int64_t m_skipped = 0;          // samples skipped whose bookkeeping has not moved on yet
    // The block being filled and the previous block, N doubles, the halves taking turns (so that nothing is
    // copied at a block's end): the input of the next forward transform, circularly shifted by B when the
    // block being filled is the second half.
    double* m_input = nullptr;
    // The output block being emitted in its first B values (the valid half of the last inverse transform).
    // While its sums wait for the stretch without output to be caught up (m_outputPending), nothing of it is
    // read: catchUp lays the kept blocks out there before it makes them.
    double* m_output = nullptr;
    // The transforms' scratch: 2N doubles (work()).
    CFFTConvolverScratch* m_scratch = nullptr;
    double* work() const noexcept { return m_scratch->data; }
    // The bank's input history (the blocks of a stretch without output).
    const CFFTConvolverHistory* m_history = nullptr;
    // P transformed impulse partitions H0..H(P-1), N doubles each, split layout (CFFTConvolverKernels.h):
    // the store's (m_shared) or the stage's own (m_ownSpectra).
    const double* m_partitionSpectra = nullptr;
    double* m_ownSpectra = nullptr;
    const CFFTSpectra* m_shared = nullptr;
    // Ring of the last P input block spectra, N doubles each, split layout.
    double* m_inputSpectra = nullptr;
    // The next output block's spectrum without the next input spectrum's term, split layout (N doubles):
    // every other block computes it in the sweep that computes its own output (CFFTConvolverKernels.h).
    double* m_next = nullptr;
    // Per output block: the input spectra newest first (P pointers into the ring).
    const double** m_gatherList = nullptr;
    // m_dcTail[k] = sum of the DC bins of partitions k..P-1 (P + 1 values); m_dcTail[0] is the stage's
    // taps sum divided by N. The store's or the stage's own (m_ownDcTail), as the spectra.
    const double* m_dcTail = nullptr;
    double* m_ownDcTail = nullptr;
};

} // namespace zek
