// Built with -ffp-contract=off: the evaluation order below is the contract (see the header).
#include "CDCDAWBiquad.h"

#include "CDenormalGuard.h"
#include "CRounding.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace zek
{

namespace
{

constexpr double kPi = 3.141592653589793;

// Numerator shapes: the output of one sample from the coefficients c, the new w and the memories w1, w2.
struct ShapeCommon
{
    static double out(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * w + c[1] * w1 + c[2] * w2;
    }
};
// Assumes b1 = 2 * b0 and b2 = b0, so c[1] and c[2] are not read; a set without these ratios would
// be filtered as if it had them.
struct ShapeLowPass
{
    static double out(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * (w + 2.0 * w1 + w2);
    }
};
struct ShapeHighPass
{
    static double out(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * (w - 2.0 * w1 + w2);
    }
};
struct ShapeBandPass
{
    static double out(const double* c, double w, double, double w2) noexcept { return c[0] * (w - w2); }
};
struct ShapeNotch
{
    static double out(const double* c, double w, double w1, double w2) noexcept
    {
        return c[0] * (w + w2) + c[1] * w1;
    }
};

void loadCoefficients(double* to, const double* from) noexcept
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = -from[3];
    to[4] = -from[4];
}

// Sets up the recurrence next = 2 cos(step) * g - previous, which saves a cosine per sample.
// previousFade is the value one step before the start, equal to the one after it because cosine is
// even. With L = 4 the weights run 0.5, 0.354, 0, -0.354. fadeLength must be at least 1 here.
void startFade(CDCDAWBiquadState& s) noexcept
{
    const double step = kPi / double(s.fadeLength);
    s.fade = 0.5;
    s.previousFade = 0.5 * std::cos(step);
    s.fadeMultiplier = 2.0 * std::cos(step);
    s.remaining = s.fadeLength;
    // Both filters start from the same memories, so the old one carries on without a jump.
    s.memoryB[0] = s.memoryA[0];
    s.memoryB[1] = s.memoryA[1];
}

void clearIfNotFinite(double* memory) noexcept
{
    if (!std::isfinite(memory[0]) || !std::isfinite(memory[1]))
    {
        memory[0] = 0.0;
        memory[1] = 0.0;
    }
}

// Samples [i, n) without a fade: plain direct form II on memory A.
template<class Shape>
void runSteady(CDCDAWBiquadState& s, double* out, const double* in, int i, int n) noexcept
{
    const double* c = s.current;
    const double c3 = c[3];
    const double c4 = c[4];
    double w1 = s.memoryA[0];
    double w2 = s.memoryA[1];
    for (; i < n; ++i)
    {
        // in[i] is read before out[i] is written, which is what allows output and input to be the
        // same buffer.
        const double w = in[i] + c3 * w1 + c4 * w2;
        const double y = Shape::out(c, w, w1, w2);
        w2 = w1;
        w1 = w;
        out[i] = y;
    }
    s.memoryA[0] = w1;
    s.memoryA[1] = w2;
}

// Samples from i while a fade runs; returns the index of the first sample not processed (n, or the sample
// after the fade ended without a queued change).
template<class Shape>
int runFade(CDCDAWBiquadState& s, double* out, const double* in, int i, int n) noexcept
{
    // Memory B runs the old coefficients and memory A a set that slides from old to target; their
    // outputs are then cross-faded with weights that add up to 1. Halfway, at g = 0, both weights
    // are 0.5.
    while (i < n && s.remaining > 0)
    {
        const double x = in[i];
        const double g = s.fade;
        const double u = 0.5 - g; // fade-in weight
        const double v = 0.5 + g; // fade-out weight

        const double* c = s.current;
        const double wB = x + c[3] * s.memoryB[0] + c[4] * s.memoryB[1];
        const double yB = Shape::out(c, wB, s.memoryB[0], s.memoryB[1]);

        double ci[5];
        // Numerator ratios survive this mix when both sets have them, so a shape kernel stays
        // valid through the fade.
        for (int k = 0; k < 5; ++k)
            ci[k] = v * c[k] + u * s.target[k];
        const double wA = x + ci[3] * s.memoryA[0] + ci[4] * s.memoryA[1];
        const double yA = Shape::out(ci, wA, s.memoryA[0], s.memoryA[1]);

        out[i] = v * yB + u * yA;
        s.memoryB[1] = s.memoryB[0];
        s.memoryB[0] = wB;
        s.memoryA[1] = s.memoryA[0];
        s.memoryA[0] = wA;

        const double next = s.fadeMultiplier * g - s.previousFade;
        s.previousFade = g;
        s.fade = next;
        ++i;
        if (--s.remaining == 0)
        {
            // The order matters: current takes the finished target before the queued set
            // overwrites it, and startFade copies memory A, already updated for this sample. It
            // makes remaining positive again, so the loop goes straight into the next fade.
            std::memcpy(s.current, s.target, sizeof(s.current));
            if (s.isQueued)
            {
                std::memcpy(s.target, s.queued, sizeof(s.target));
                s.isQueued = 0;
                startFade(s);
            }
        }
    }
    return i;
}

template<class Shape>
void processBiquad(CDCDAWCall* call) noexcept
{
    const int n = call->count;
    if (n < 1)
        return;
    double* out = call->operands[0];
    auto& s = *reinterpret_cast<CDCDAWBiquadState*>(call->operands[1]);
    const double* in = call->operands[2];
    CDenormalGuard guard;
    int i = 0;
    // A block may cover the end of a fade: with 100 samples remaining, nothing queued and n = 512,
    // runFade handles 0 to 99 and runSteady the rest.
    if (s.remaining > 0)
        i = runFade<Shape>(s, out, in, i, n);
    if (i < n)
        runSteady<Shape>(s, out, in, i, n);
    clearIfNotFinite(s.memoryA);
    clearIfNotFinite(s.memoryB);
}

} // namespace

int32_t biquadFadeLength(double sampleRate) noexcept
{
    // 48000 gives 1200; 44100 gives 1102.5 and so 1103.
    const int32_t length = roundToI32(sampleRate * kBiquadFadeSeconds, 1);
    return length < 1 ? 1 : length;
}

void DCDAW_fltbiqi(CDCDAWCall* call) noexcept
{
    auto& s = *reinterpret_cast<CDCDAWBiquadState*>(call->operands[0]);
    // Must come before fadeLength is set, which it would wipe. The first coefficients go straight
    // into current, so a new stage starts without a fade.
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
    loadCoefficients(s.current, call->operands[1]);
    s.fadeLength = biquadFadeLength(call->scalar);
}

void DCDAW_fltbiqu(CDCDAWCall* call) noexcept
{
    auto& s = *reinterpret_cast<CDCDAWBiquadState*>(call->operands[0]);
    if (s.fadeLength < 1)
        s.fadeLength = 1; // a state that missed its init still fades over one sample, never divides by 0
    if (s.remaining != 0)
    {
        // There is one queue slot: of several updates during a fade only the last is kept.
        loadCoefficients(s.queued, call->operands[1]);
        s.isQueued = 1;
        return;
    }
    loadCoefficients(s.target, call->operands[1]);
    startFade(s);
}

void DCDAW_fltbiqcommon(CDCDAWCall* call) noexcept
{
    processBiquad<ShapeCommon>(call);
}
void DCDAW_fltbiqlp(CDCDAWCall* call) noexcept
{
    processBiquad<ShapeLowPass>(call);
}
void DCDAW_fltbiqhp(CDCDAWCall* call) noexcept
{
    processBiquad<ShapeHighPass>(call);
}
void DCDAW_fltbiqbp(CDCDAWCall* call) noexcept
{
    processBiquad<ShapeBandPass>(call);
}
void DCDAW_fltbiqnotch(CDCDAWCall* call) noexcept
{
    processBiquad<ShapeNotch>(call);
}

// The first number matches the operand slots the function reads: state and coefficients here;
// output, state and input for the process kernels.
const CDCDAWOp kOpFltBiqInit = {&DCDAW_fltbiqi, 2, 1, "DCDAW_fltbiqi"};
const CDCDAWOp kOpFltBiqUpdate = {&DCDAW_fltbiqu, 2, 1, "DCDAW_fltbiqu"};
const CDCDAWOp kOpFltBiqCommon = {&DCDAW_fltbiqcommon, 3, 3, "DCDAW_fltbiqcommon"};
const CDCDAWOp kOpFltBiqLowPass = {&DCDAW_fltbiqlp, 3, 3, "DCDAW_fltbiqlp"};
const CDCDAWOp kOpFltBiqHighPass = {&DCDAW_fltbiqhp, 3, 3, "DCDAW_fltbiqhp"};
const CDCDAWOp kOpFltBiqBandPass = {&DCDAW_fltbiqbp, 3, 3, "DCDAW_fltbiqbp"};
const CDCDAWOp kOpFltBiqNotch = {&DCDAW_fltbiqnotch, 3, 3, "DCDAW_fltbiqnotch"};

const CDCDAWOp& biquadProcessOp(int32_t key) noexcept
{
    switch (key)
    {
        case kBiquadKeyLowPass:
            return kOpFltBiqLowPass;
        case kBiquadKeyHighPass:
            return kOpFltBiqHighPass;
        case kBiquadKeyBandPass:
            return kOpFltBiqBandPass;
        case kBiquadKeyNotch:
            return kOpFltBiqNotch;
        // The common kernel reads all three numerator coefficients, so it also suits a key that
        // has no kernel of its own.
        default:
            return kOpFltBiqCommon;
    }
}

} // namespace zek
