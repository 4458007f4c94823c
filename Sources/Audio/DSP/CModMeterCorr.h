// The correlation meter: the correlation coefficient of two signals (input channel 0 and a second channel),
// from exponentially averaged powers and cross product, posted once per frame in both values of the record.
// In whole mode the second channel is input channel 1, or channel 0 itself when there is only one.
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CModStatsModule.h"

namespace zek
{

class CModMeterCorrModule : public CModStatsModule
{
public:
    enum Param : int32_t
    {
        kAvgTime = 0, // seconds
    };
    // The shipped range of "avg-time".
    static constexpr double kMinAvgTime = 0.001;
    static constexpr double kMaxAvgTime = 5.0;

    void update() noexcept override;
    void regModuleParams() noexcept override;

    // The one-pole coefficient of an averaging time T at a sample rate: c - 1 + sqrt((2 - c)^2 - 1) with
    // c = cos(2 pi / T / sample rate).
    static double smoothing(double averagingTime, double sampleRate) noexcept;

    double correlation() const noexcept { return m_corr; }
    double coefficient() const noexcept { return m_coef; }

protected:
    void updateStats() noexcept override;
    void accumulate() noexcept override;
    void createVizData(CAudioVizMeterValues& record) noexcept override;
    bool statsFinite() const noexcept override;

private:
    void updateCoefficient() noexcept;

    CAudioModuleParamSlot m_avgTime;
    const CAudioPortChannel* m_second = nullptr;
    double m_f = 0.0;
    double m_corr = 0.0;
    double m_coef = 0.0;
    double m_pa = 0.0;
    double m_pb = 0.0;
    double m_pab = 0.0;
};

} // namespace zek
