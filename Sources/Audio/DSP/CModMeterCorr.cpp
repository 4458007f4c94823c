/*
 * Tracks how alike two signals are: update() picks the second channel and the coefficient,
 * accumulate() averages both powers and the product over a segment, and createVizData() copies the
 * resulting ratio into the record.
 */
#include "CModMeterCorr.h"

#include <cmath>
#include <numbers>

namespace zek
{

// The cutoff, 3 dB down, lies at 1 / averagingTime Hz; 0.15 s at 48 kHz gives about 0.00087.
double CModMeterCorrModule::smoothing(double averagingTime, double sampleRate) noexcept
{
    const double c = std::cos(2.0 * std::numbers::pi / averagingTime / sampleRate);
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

void CModMeterCorrModule::regModuleParams() noexcept
{
    bindParam(kAvgTime, m_avgTime);
}

void CModMeterCorrModule::updateCoefficient() noexcept
{
    const double t = paramValueClamped(m_avgTime, 0.15, kMinAvgTime, kMaxAvgTime);
    m_f = 1.0 / t;
    m_coef = smoothing(t, rate());
}

void CModMeterCorrModule::update() noexcept
{
    m_second = inputCount == 1 ? inputs[0] : inputs[1];
    if (fullUpdate)
        configure();
    else if (m_avgTime.updateFlag)
        updateCoefficient(); // the correlation state carries on
}

void CModMeterCorrModule::updateStats() noexcept
{
    updateCoefficient();
    m_corr = m_pa = m_pb = m_pab = 0.0;
}

void CModMeterCorrModule::accumulate() noexcept
{
    const double* a = inputBuffer(0);
    const double* b = m_second ? m_second->buffer : nullptr;
    if (!a || !b)
        return;
    a += m_segmentOffset;
    b += m_segmentOffset;
    const double c = m_coef;
    double pa = m_pa, pb = m_pb, pab = m_pab;
    for (int32_t i = 0; i < m_segmentLength; ++i)
    {
        // The three averages share one coefficient and start at 0, which keeps the ratio within
        // -1..1 apart from rounding. Equal signals give 1, inverted ones -1, and silence gives 0
        // through the small term under the root.
        pa += (a[i] * a[i] - pa) * c;
        pb += (b[i] * b[i] - pb) * c;
        pab += (a[i] * b[i] - pab) * c;
    }
    m_pa = pa;
    m_pb = pb;
    m_pab = pab;
    // Only the value at a frame end is read, so one division per segment gives the same records as one per
    // sample.
    m_corr = pab / std::sqrt(pa * pb + 1e-30);
}

void CModMeterCorrModule::createVizData(CAudioVizMeterValues& record) noexcept
{
    record.value1 = m_corr;
    record.value2 = m_corr;
}

bool CModMeterCorrModule::statsFinite() const noexcept
{
    return std::isfinite(m_pa) && std::isfinite(m_pb) && std::isfinite(m_pab) && std::isfinite(m_corr);
}

} // namespace zek
