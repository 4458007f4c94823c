/*
 * Multiplies each input block by one signed factor that update settles before process runs. Mute
 * takes precedence over gain and polarity. A factor that counts as unity, or a block without
 * input, skips the multiply and the input is handed on.
 */
#include "CModGain.h"

#include "CDSPVectorClones.h"

namespace zek
{

// The two buffers must not overlap, since __restrict promises the compiler that they don't; an n
// of 0 or less writes nothing.
ZEK_VECTOR_CLONES void scaleBuffer(const double* __restrict in, double* __restrict out, int32_t n,
                                   double factor) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = in[i] * factor;
}

ZEK_VECTOR_CLONES void negateBuffer(const double* __restrict in, double* __restrict out, int32_t n) noexcept
{
    // Negation flips the sign bit only, so +0.0 becomes -0.0 as a polarity switch must.
    for (int32_t i = 0; i < n; ++i)
        out[i] = -in[i];
}

void CModGainModule::regModuleParams() noexcept
{
    bindParam(kGain, m_gain);
    bindParam(kMute, m_mute);
    bindParam(kPhaseInvert, m_phaseInvert);
}

void CModGainModule::init() noexcept
{
    seedAntiDenormNoise(m_noise);
}

void CModGainModule::update() noexcept
{
    m_muted = paramSwitch(m_mute, false);
    if (m_muted)
        m_factor = 0.0;
    else
    {
        const double g = paramValue(m_gain, 1.0);
        // Folding polarity into the sign lets one multiply do both jobs: a gain of 0.5 with the
        // switch on gives -0.5.
        m_factor = paramSwitch(m_phaseInvert, false) ? -g : g;
    }
    // Muting sets the factor to 0.0, which is not unity, so process still reaches its noise
    // branch.
    m_active = !countsAsUnity(m_factor);
}

double* CModGainModule::process() noexcept
{
    for (int32_t k = 0; k < outputCount; ++k)
    {
        const double* in = inputBuffer(k);
        if (!m_active || blockLength < 1 || !in)
        {
            passInput(k);
            continue;
        }
        double* out = newOutput(k);
        if (!out)
            passInput(k); // pool exhausted: the signal goes on unchanged rather than not at all
        else if (m_muted)
            fillAntiDenormNoise(m_noise, out, blockLength);
        else
            scaleBuffer(in, out, blockLength, m_factor);
    }
    return firstOutput();
}

} // namespace zek
