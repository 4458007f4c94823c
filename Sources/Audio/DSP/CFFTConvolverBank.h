// A non-uniformly partitioned FFT convolver for one channel: stages of growing block size, each a
// CFFTConvolver over the next segment of the impulse response.
//
// The first stage's block (firstBlock) is the latency: the bank's output is the input convolved with the
// impulse response and delayed by exactly firstBlock samples, the input before the first sample being taken
// equal to the first sample (priming, see CFFTConvolver.h). Later stages start at tap (their block size -
// firstBlock), so their one-block delay lines up with the first stage's. Which block sizes, and how many
// partitions of each, is chosen once per build by a cost model of measured per-order costs (planStages).
//
// While nobody reads the output (a null out) the bank keeps the input once for all its stages, in a history
// as long as the longest a stage reads back when output is asked for again; the stages only count blocks.
// The stages share one scratch for their transforms (CFFTConvolverScratch), the bank's or its builder's.
//
// Real time: build and destroyStages allocate and free; process and reset never allocate or lock.
// Threads: one thread at a time, the one that runs the filter's graph (the set-up's thread for its idle
// pass, else the audio thread, where a rebuild also builds).
#pragma once

#include "CArray.h"
#include "CAudioInputHistory.h"
#include "CDSPBufferSource.h"
#include "CFFTConvolver.h"

#include <cstdint>

namespace zek
{

class CFFTConvolverBank
{
public:
    // One stage of a plan: block order index (block order - 4, 0..10) and partition count.
    struct PlanStage
    {
        int32_t index;
        int32_t partitions;
    };

    CFFTConvolverBank() noexcept = default;
    ~CFFTConvolverBank() { destroyStages(); }
    CFFTConvolverBank(const CFFTConvolverBank&) = delete;
    CFFTConvolverBank& operator=(const CFFTConvolverBank&) = delete;

    // Replaces the bank's stages with stages for this impulse response (length taps, tap 0 first).
    // firstBlock: a power of two 16..16384; length: 0..2^31 - 1. A length of 0 builds no stage (true).
    // False when the arguments are out of range or memory ran short: the bank is then destroyed whole and
    // has no stage. share (may be null): where the stages' spectra may be shared (CFFTConvolver::init).
    // scratch (may be null): the transforms' scratch, shared with other banks that run on the same thread
    // (grown here to what the stages need); null: the bank keeps one of its own.
    bool build(CDSPBufferSource& source, int32_t firstBlock, const double* impulse, int64_t length,
               const CFFTSpectraShare* share = nullptr, CFFTConvolverScratch* scratch = nullptr) noexcept;
    // The FIR filter's entry into build; only forwards.
    bool buildEntry(CDSPBufferSource& source, int32_t firstBlock, const double* impulse, int64_t length,
                    const CFFTSpectraShare* share, CFFTConvolverScratch* scratch) noexcept
    {
        return build(source, firstBlock, impulse, length, share, scratch);
    }

    // Runs every stage in bank order over n samples: the first writes out, the others add to it. in and out
    // must not overlap unless the bank has at most one stage. With no stage out is left untouched. A null
    // out takes the input only (CFFTConvolver::processBlock): the output resumes bit-exact when asked for.
    // While such calls get a host input channel's buffer of the chunk (history, when not null), the bank's
    // own history is not written: the samples are written there from the input history when the bank next
    // reads it or anything else comes.
    void process(const double* in, double* out, int32_t n,
                 const CAudioInputHistory* history = nullptr) noexcept;
    // Every stage primes itself again on its next sample.
    void reset() noexcept;
    // Destroys the stages, last first, and frees the stage array's storage.
    void destroyStages() noexcept;

    // Whether the bank's history skips the samples the input history holds (process with a null out).
    bool followsInputHistory() const noexcept { return m_followed != nullptr; }
    int32_t stageCount() const noexcept { return m_stages.count(); }
    CFFTConvolver& stage(int32_t i) noexcept { return *m_stages[i]; }
    const CFFTConvolver& stage(int32_t i) const noexcept { return *m_stages[i]; }

    // The cheapest plan for firstBlock and length (1..2^31 - 1), in stage order. False for arguments out of
    // range or when memory is short.
    static bool planStages(int32_t firstBlock, int64_t length, CArray<PlanStage>& plan) noexcept;

private:
    // The input of a call without output into the history; the first call of a stretch first saves what
    // the stages hold of the input before it.
    void keepInput(const double* in, int32_t n, const CAudioInputHistory* history) noexcept;
    // The samples of the input history the bank's history skipped, written there now.
    void catchUp() noexcept;

    CArray<CFFTConvolver*> m_stages;
    CDSPBufferSource* m_source = nullptr; // where the stage records came from
    CFFTConvolverScratch m_ownScratch;    // the stages' scratch when the builder gave none
    CFFTConvolverHistory m_history;
    int64_t m_position = 0;      // the stream position of the next sample (samples since the last priming)
    bool m_primePending = false; // the stages prime on the next sample: the stream starts again
    bool m_quiet = false;        // in a stretch without output
    // The following of the input history: stream positions from m_followFrom up to m_position are input
    // history sample position + m_followOffset of channel m_followChannel, not written into m_history yet.
    const CAudioInputHistory* m_followed = nullptr; // null: not following
    int32_t m_followChannel = -1;
    int64_t m_followFrom = 0;
    int64_t m_followOffset = 0;
};

} // namespace zek
