#include "CModHilbertMix.h"

#include "CDSPVectorClones.h"

#include <cmath>

namespace zek
{

namespace
{

// out = a x + b h, element by element.
ZEK_VECTOR_CLONES void mixBlock(const double* __restrict x, const double* __restrict h,
                                double* __restrict out, int32_t n, double a, double b) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = a * x[i] + b * h[i];
}

} // namespace

void CModHilbertMixModule::regModuleParams() noexcept
{
    bindParam(kPhase, m_phase);
    bindParam(kPhaseInvert, m_phaseInvert);
}

void CModHilbertMixModule::coefficients(double p, bool invert, double& a, double& b) noexcept
{
    // Each half of [-90, 90] is reduced to an angle t in [-90, 0] so that tan(r + q) below stays away from
    // its pole; a NaN matches no comparison and is taken as 0 (no rotation).
    if (std::isnan(p))
        p = 0.0;
    double t;
    bool positive;
    if (p < -90.0)
    {
        t = -90.0;
        positive = false;
    }
    else if (p <= 0.0)
    {
        t = p;
        positive = false;
    }
    else if (p <= 90.0)
    {
        t = 90.0 - p;
        positive = true;
    }
    else
    {
        t = 0.0;
        positive = true;
    }
    const double k = positive ? 1.4142135623730951 : -1.4142135623730951;
    const double q = positive ? -0.7853981633974483 : 0.7853981633974483;
    const double s = positive ? -1.0 : 1.0;

    const double r = t * 0.017453292519943295;
    const double u = std::tan(r + q) * 0.5;
    const double A = u + 0.5;
    const double B = 0.5 - u;
    const double S = std::sin(r - q) * k;
    if (!invert)
    {
        a = A * S;
        b = S * s * B;
    }
    else
    {
        a = -(A * S);
        b = S * s * (-B);
    }
}

void CModHilbertMixModule::update() noexcept
{
    if (fullUpdate)
        m_port1 = inputCount > 0 && inputs[0] ? host->findLinkChannel(1, inputs[0]->desc) : nullptr;
    if (!m_phase.updateFlag && !m_phaseInvert.updateFlag)
        return;
    // An infinite phase lands on the end of the range it points to; a NaN reads as no rotation.
    const double p = paramValueClamped(m_phase, 0.0, -90.0, 90.0);
    coefficients(p, paramSwitch(m_phaseInvert, false), m_a, m_b);
    m_pass = !m_port1 || (std::fabs(m_b) <= 1e-10 && m_a > 0.0);
}

double* CModHilbertMixModule::process() noexcept
{
    for (int32_t k = 0; k < outputCount; ++k)
    {
        const double* x = inputBuffer(k);
        const double* h = m_port1 ? m_port1->buffer : nullptr;
        if (m_pass || blockLength < 1 || !x || !h || k > 0)
        {
            passInput(k);
            continue;
        }
        double* out = newOutput(k);
        if (!out)
        {
            passInput(k);
            continue;
        }
        mixBlock(x, h, out, blockLength, m_a, m_b);
    }
    return firstOutput();
}

} // namespace zek
