/*
 * Converts two channels to mid and side, back again, or scales mid and side within a left/right
 * pair. update() reduces the parameters to four weights, M0 and M1 for mid and S0 and S1 for side
 * on outputs 0 and 1, and picks the cheapest loop that gives the right result. process() applies
 * that loop to the first two inputs in m_order and passes further channels on. When the weights
 * change nothing, the input buffers themselves go out.
 */
#include "CModMidSide.h"

#include "CAudioBufferPool.h"
#include "CDSPVectorClones.h"
#include "CModGain.h"
#include "CObject.h"

#include <cmath>
#include <numbers>

namespace zek
{

namespace
{

constexpr double kEqualEps = 2.2204461e-16;

bool nearlyEqual(double u, double v) noexcept
{
    return std::fabs(u - v) <= (std::fabs(u) + std::fabs(v)) * kEqualEps;
}

// cos^2(pi |p| / 2) written as the pan law's 0.5 - 0.5 cos(|p| pi + pi): 1 at the centre, 0 at full pan.
double panWeight(double p) noexcept
{
    return 0.5 - 0.5 * std::cos(std::fabs(p) * std::numbers::pi + std::numbers::pi);
}

} // namespace

void CModMidSideModule::regModuleParams() noexcept
{
    for (int32_t k = 0; k < kParamCount; ++k)
        bindParam(k, m_slots[k]);
}

void CModMidSideModule::init() noexcept
{
    CObject* def = host->processDefinition();
    m_isNoise = def && def->getAttrBool("is-noise");
}

void CModMidSideModule::update() noexcept
{
    const bool swap = paramSwitch(m_slots[kSwap], false);
    m_order[0] = swap ? 1 : 0;
    m_order[1] = swap ? 0 : 1;

    // Built in a local copy and stored once complete, since the kernel choice depends on the final
    // weights.
    Coefficients c;
    c.mode = paramRounded(m_slots[kMode], 0);
    // "stereo" is bounded to its shipped range (0 to 120 %) here: it enters an exponential below, and a
    // hostile value would otherwise make the matrix infinite.
    const double x = m_isNoise ? paramValueClamped(m_slots[kStereo], 0.0, 0.0, 1.2) * 0.25 + 0.25
                               : paramValue(m_slots[kMix], 0.0);
    // x = 0.5 is neutral: mid (0.5 + 0.5) * (0 + 1) = 1 and side 1 - 0 = 1. At x = 0 mid is 1 and
    // side 0, so the result is mono; at x = 1 mid is 0 and side 2. In noise mode a stereo value of
    // 1 gives x = 0.5.
    const double cs = std::cos(std::numbers::pi * x);
    const bool mid180 = paramSwitch(m_slots[kMid180], false);

    double m = 0.0;
    if (paramRounded(m_slots[kMidMute], 0) == 0)
    {
        m = (x + 0.5) * (cs + 1.0) * paramValue(m_slots[kMidGain], 1.0);
        if (mid180)
            m = -m;
    }
    double s = 0.0;
    if (paramRounded(m_slots[kSideMute], 0) == 0)
    {
        // kMid180 flips the side as well, so alone it inverts the whole signal. With kSide180 also
        // on, the side flips back and only mid is inverted.
        s = paramValue(m_slots[kSideGain], 1.0) * (1.0 - cs);
        if (mid180)
            s = -s;
        if (paramSwitch(m_slots[kSide180], false))
            s = -s;
    }
    c.M0 = c.M1 = m;
    c.S0 = c.S1 = s;
    // Taken before pan and noise correction: with a single channel there is nothing to pan
    // between, so the plain mid weight applies.
    m_mono = m;

    // In mode 0 the outputs are mid and side themselves, not left and right, so pan has no meaning
    // there. Pan only ever weakens one output: 0.5 halves its weight, 1 removes it, and the other
    // keeps the full weight.
    if (c.mode != 0)
    {
        // A positive pan weakens output 0, a negative one output 1.
        const double mp = paramValue(m_slots[kMidPan], 0.0);
        if (std::fabs(mp) >= 0.0001)
            (mp >= 0.0 ? c.M0 : c.M1) = panWeight(mp) * m;
        const double sp = paramValue(m_slots[kSidePan], 0.0);
        if (std::fabs(sp) >= 0.0001)
            (sp >= 0.0 ? c.S0 : c.S1) = panWeight(sp) * s;
    }
    if (m_isNoise)
    {
        // Equals 1 at the neutral x = 0.5 and rises to about 1.19 (1.5 dB) at x = 0.25, making up
        // level as the side is reduced.
        const double f = std::exp(x * -0.6907755278982137 + 0.34538776394910686);
        c.M0 *= f;
        c.M1 *= f;
        c.S0 *= f;
        c.S1 *= f;
    }
    c.kernel = selectKernel(c);
    m_coef = c;
    // Only mode 2 can be an identity; modes 0 and 1 change the signal even with unit weights.
    m_active = !(c.mode == 2 && countsAsUnity(c.M0) && countsAsUnity(c.M1) && countsAsUnity(c.S0) &&
                 countsAsUnity(c.S1));
}

// Has to see the weights after pan and noise correction. Mode 0 looks at M0 and S0 alone, as its
// loops use no others, and a mode other than 0 or 1 is handled as in-place scaling.
CModMidSideModule::Kernel CModMidSideModule::selectKernel(const Coefficients& c) noexcept
{
    const bool symmetric = nearlyEqual(c.M0, c.M1) && nearlyEqual(c.S0, c.S1);
    switch (c.mode)
    {
        case 0:
            return countsAsUnity(c.M0) && countsAsUnity(c.S0) ? Kernel::E1 : Kernel::E2;
        case 1:
            if (!symmetric)
                return Kernel::D3;
            return countsAsUnity(c.M0) && countsAsUnity(c.S0) ? Kernel::D1 : Kernel::D2;
        default:
            return symmetric ? Kernel::I1 : Kernel::I2;
    }
}

// Encoding halves and decoding does not, so the two undo each other: a = 1 and b = 0.5 give d =
// 0.25 and mid 0.75, and D1 returns 0.75 + 0.25 = 1 and 0.75 - 0.25 = 0.5. The outputs must not
// overlap the inputs or each other, as __restrict promises.
ZEK_VECTOR_CLONES void CModMidSideModule::runKernel(const Coefficients& c, const double* __restrict a,
                                                    const double* __restrict b, double* __restrict o0,
                                                    double* __restrict o1, int32_t n) noexcept
{
    const double M0 = c.M0, M1 = c.M1, S0 = c.S0, S1 = c.S1;
    // mid = (a + b) / 2 and side = (a - b) / 2, as b + d and d with d = (b - a) x -0.5.
    switch (c.kernel)
    {
        case Kernel::E1:
            for (int32_t i = 0; i < n; ++i)
            {
                const double d = (b[i] - a[i]) * -0.5;
                o0[i] = b[i] + d;
                o1[i] = d;
            }
            break;
        case Kernel::E2:
            for (int32_t i = 0; i < n; ++i)
            {
                const double d = (b[i] - a[i]) * -0.5;
                o0[i] = (b[i] + d) * M0;
                o1[i] = d * S0;
            }
            break;
        case Kernel::D1:
            for (int32_t i = 0; i < n; ++i)
            {
                o0[i] = a[i] + b[i];
                o1[i] = a[i] - b[i];
            }
            break;
        case Kernel::D2:
            for (int32_t i = 0; i < n; ++i)
            {
                o0[i] = M0 * a[i] + S0 * b[i];
                o1[i] = M0 * a[i] - S0 * b[i];
            }
            break;
        case Kernel::D3:
            for (int32_t i = 0; i < n; ++i)
            {
                o0[i] = M0 * a[i] + S0 * b[i];
                o1[i] = M1 * a[i] - S1 * b[i];
            }
            break;
        case Kernel::I1:
            for (int32_t i = 0; i < n; ++i)
            {
                const double d = (b[i] - a[i]) * -0.5;
                const double mid = (b[i] + d) * M0;
                const double side = d * S0;
                o0[i] = mid + side;
                o1[i] = mid - side;
            }
            break;
        case Kernel::I2:
            for (int32_t i = 0; i < n; ++i)
            {
                const double d = (b[i] - a[i]) * -0.5;
                const double mid = b[i] + d;
                o0[i] = M0 * mid + S0 * d;
                o1[i] = M1 * mid - S1 * d;
            }
            break;
    }
}

double* CModMidSideModule::process() noexcept
{
    if (inputCount < 1)
    {
        // Nothing to matrix: an empty layout leaves no outputs and costs nothing.
        outputCount = 0;
        return nullptr;
    }
    if (blockLength < 1)
    {
        passAllInputs();
        return firstOutput();
    }
    // Without a pair there is no side signal, so the one channel gets the mid weight; muting mid
    // therefore silences it.
    if (inputCount == 1 || outputCount < 2)
    {
        const double* in = inputBuffer(0);
        double* out = countsAsUnity(m_mono) || !in ? nullptr : newOutput(0);
        if (out)
            scaleBuffer(in, out, blockLength, m_mono);
        else
            passInput(0);
        for (int32_t k = 1; k < outputCount; ++k)
            passInput(k);
        return firstOutput();
    }

    // The swap happens here, before the matrix, so a swap in mode 0 reverses the sign of the side.
    double* a = inputBuffer(m_order[0]);
    double* b = inputBuffer(m_order[1]);
    double* o0 = m_active && a && b ? newOutput(0) : nullptr;
    // A kernel writes both outputs, so it needs both buffers; if only the first was obtained, it
    // is released below and both inputs pass through.
    double* o1 = o0 ? newOutput(1) : nullptr;
    if (o0 && o1)
        runKernel(m_coef, a, b, o0, o1, blockLength);
    else
    {
        // Identity (or an exhausted pool): the inputs themselves, in channel order, so "swap" alone still
        // swaps.
        if (o0)
            CAudioBufferPool::releaseBuffer(o0);
        passBuffer(0, a);
        passBuffer(1, b);
    }
    for (int32_t k = 2; k < outputCount; ++k)
        passInput(k);
    return firstOutput();
}

} // namespace zek
