// The biquad operations of the filter workspace: one second-order section in direct form II (canonic)
// whose coefficient changes fade from the old response to the new one over 25 ms with a raised-cosine
// weight, queueing a further change that arrives while a fade runs.
//
// A stage owns a state buffer of kBiquadStateSize bytes (CDCDAWBiquadState) and runs, through its context:
//   init    (state, coefficients b0 b1 b2 a1 a2 divided by a0; scalar = sample rate): clears the state;
//   update  (state, coefficients): starts a fade to the new set, or queues it while one runs;
//   process (output, state, input; count n): filters n samples (output may be the input).
// The five process kernels differ only in the numerator they assume: any (common), b0 (1, 2, 1) (low-pass),
// b0 (1, -2, 1) (high-pass), b0 (1, 0, -1) (band-pass) and (b0, b1, b0) (notch).
//
// Every kernel evaluates in a fixed operation order without fused multiply-add (the file is built with
// -ffp-contract=off), so a model written from the same formulas reproduces it bit for bit. A kernel flushes
// subnormal numbers to zero while it runs, and clears a memory pair that is no longer finite at the end of
// a block (one NaN or infinite input sample would otherwise silence the stage for good).
// Threads: a stage's state belongs to the thread that runs its context (one audio thread at a time,
// CDCDAWContext.h).
#pragma once

#include "CDCDAWOp.h"

#include <cstdint>

namespace zek
{

struct CDCDAWBiquadState
{
    double current[5]; // c0 = b0, c1 = b1, c2 = b2, c3 = -a1, c4 = -a2
    double memoryA[2]; // w1, w2 of the filter that carries on after a fade
    double memoryB[2]; // w1, w2 of the old filter during a fade
    double target[5];  // the coefficients a running fade moves to
    double fade;       // g: 0.5 at the start of a fade, then 0.5 cos(k pi / L)
    double previousFade;
    double fadeMultiplier; // 2 cos(pi / L)
    int32_t remaining;     // samples left in the running fade; 0 when none runs
    double queued[5];      // a change that arrived during a fade
    uint8_t isQueued;
    int32_t fadeLength; // L, samples per fade: 25 ms at the sample rate of init, at least 1
};

constexpr int32_t kBiquadStateSize = 224;
static_assert(sizeof(CDCDAWBiquadState) <= kBiquadStateSize, "a biquad stage provides 224 bytes of state");

// The fade time of a coefficient change, in seconds.
constexpr double kBiquadFadeSeconds = 0.025;

// Workspace keys of the biquad operation sets: 11 + the section kind of the designs.
enum CBiquadSetKey : int32_t
{
    kBiquadKeyCommon = 11,
    kBiquadKeyLowPass = 12,
    kBiquadKeyHighPass = 13,
    kBiquadKeyBandPass = 14,
    kBiquadKeyNotch = 15,
};

// The fade length for a sample rate: 0.025 x rate rounded half away from zero, at least 1 (a rate that is
// not a positive finite number gives 1).
int32_t biquadFadeLength(double sampleRate) noexcept;

void DCDAW_fltbiqi(CDCDAWCall* call) noexcept;
void DCDAW_fltbiqu(CDCDAWCall* call) noexcept;
void DCDAW_fltbiqcommon(CDCDAWCall* call) noexcept;
void DCDAW_fltbiqlp(CDCDAWCall* call) noexcept;
void DCDAW_fltbiqhp(CDCDAWCall* call) noexcept;
void DCDAW_fltbiqbp(CDCDAWCall* call) noexcept;
void DCDAW_fltbiqnotch(CDCDAWCall* call) noexcept;

// The descriptors of these operations.
extern const CDCDAWOp kOpFltBiqInit;
extern const CDCDAWOp kOpFltBiqUpdate;
extern const CDCDAWOp kOpFltBiqCommon;
extern const CDCDAWOp kOpFltBiqLowPass;
extern const CDCDAWOp kOpFltBiqHighPass;
extern const CDCDAWOp kOpFltBiqBandPass;
extern const CDCDAWOp kOpFltBiqNotch;

// The process descriptor of a workspace key (11..15), the common one for any other key.
const CDCDAWOp& biquadProcessOp(int32_t key) noexcept;

} // namespace zek
