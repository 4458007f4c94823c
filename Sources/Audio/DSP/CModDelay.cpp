#include "CModDelay.h"

#include "CObject.h"
#include "CRounding.h"

#include <algorithm>
#include <cmath>

namespace zek
{

// --- CDelayLineModule

void CDelayLineModule::reset() noexcept
{
    m_line.reset();
}

double* CDelayLineModule::process() noexcept
{
    const double* in = inputBuffer(0);
    if (outputCount < 1 || blockLength <= 0 || !in)
    {
        passAllInputs();
        return firstOutput();
    }
    // A steady delay of 0 puts out its input to the bit: the input itself goes on, and the line only takes
    // it in, the history of a later delay.
    if (m_line.delay() == 0 && !m_line.isFading())
    {
        m_line.write(in, blockLength);
        passAllInputs();
        return firstOutput();
    }
    double* out = newOutput(0);
    if (!out)
    {
        passAllInputs();
        return firstOutput();
    }
    // A fresh line with a compensated input takes its first sample as the value of the history it has not
    // seen yet (the line does this on its first block).
    m_line.process(in, out, blockLength);
    for (int32_t k = 1; k < outputCount && k < channelRoom(); ++k)
        passInput(k);
    return out;
}

// --- CModDelayModule

int32_t CModDelayModule::delaySamples(double time, int32_t mode, double samples, double sampleRate,
                                      int32_t budget, bool positive) noexcept
{
    if (!std::isfinite(sampleRate) || !(sampleRate > 0.0))
        return 0;
    time = std::isfinite(time) ? std::clamp(time, -kMaxSeconds, kMaxSeconds) : 0.0;
    if (mode == kMeter)
        time *= kMeterSeconds;
    else if (mode == kFoot)
        time *= kFootSeconds;
    // The sample count is bounded in seconds at this rate before it becomes an integer.
    const double s = std::isfinite(samples) ? std::clamp(samples, 0.0, kMaxSeconds * sampleRate) : 0.0;
    const double seconds = std::min(double(roundToI32(s)) / sampleRate + time, kMaxSeconds);
    int64_t d = roundToI32(seconds * sampleRate);
    if (budget > 0)
        d = int64_t(budget) + (positive ? d : -d);
    return int32_t(std::clamp<int64_t>(d, 0, CDSPModDelay::kMaxDelay));
}

double CModDelayModule::rate() const noexcept
{
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
}

void CModDelayModule::init() noexcept
{
    CObject* def = host->processDefinition();
    m_latencyInSeconds = def && def->getAttrBool("is-latency-seconds");
    m_latencySecondForm = 0.0;
    m_latencySampleForm = 0;
    if (def && m_latencyInSeconds)
    {
        const double v = def->getAttrDouble("latency");
        // Negative or not a number: no budget. Beyond 12 s the line would hold minutes of history.
        m_latencySecondForm = v >= 0.0 ? std::min(v, kMaxSeconds) : 0.0;
    }
    else if (def)
        m_latencySampleForm = std::max(def->getAttrInt("latency"), 0);
    m_latencyPositive = def && def->getAttrBool("is-latency-positive");
    m_compensatedInput = def && def->getAttrBool("is-comp-input");
    m_latencySamples = 0;
}

void CModDelayModule::regModuleParams() noexcept
{
    for (int32_t k = 0; k < kParamCount; ++k)
        bindParam(k, m_params[k]);
}

namespace
{

// The range a bound parameter's values may move through; a storage whose values stay (a definition's
// defaults) moves nowhere from the value the module reads.
void valueSpan(const CAudioParamStorage& storage, double value, double& lo, double& hi) noexcept
{
    if (!storage.valueRange(lo, hi) || !std::isfinite(lo) || !std::isfinite(hi))
    {
        lo = value;
        hi = value;
    }
}

} // namespace

int32_t CModDelayModule::longestDelay() const noexcept
{
    double timeLo = 0.0, timeHi = 0.0, samplesLo = 0.0, samplesHi = 0.0, modeLo = 0.0, modeHi = 0.0;
    valueSpan(*m_params[kTime].storage, paramValueClamped(m_params[kTime], 0.0, -kMaxSeconds, kMaxSeconds),
              timeLo, timeHi);
    valueSpan(*m_params[kSamples].storage,
              paramValueClamped(m_params[kSamples], 0.0, 0.0, kMaxSeconds * rate()), samplesLo, samplesHi);
    valueSpan(*m_params[kTimeMode].storage, double(paramRounded(m_params[kTimeMode], kMsec)), modeLo, modeHi);
    // The delay grows or shrinks steadily with the time and the sample count within one mode: the longest is
    // at a corner of the ranges.
    int32_t longest = 0;
    for (int32_t mode = kMsec; mode <= kFoot; ++mode)
    {
        if (double(mode) < std::round(modeLo) || double(mode) > std::round(modeHi))
            continue;
        for (const double time : {timeLo, timeHi})
            for (const double samples : {samplesLo, samplesHi})
                longest = std::max(
                    longest, delaySamples(time, mode, samples, rate(), m_latencySamples, m_latencyPositive));
    }
    return longest;
}

void CModDelayModule::configureLine() noexcept
{
    const double sr = rate();
    const double transTime = paramValueClamped(m_params[kTransTime], 0.01, 0.0001, 1.0);
    const int32_t blockSize = roundToI32(paramValueClamped(m_params[kBlockSize], 64.0, 64.0, 32768.0), 64);
    m_latencySamples = m_latencyInSeconds ? roundToI32(m_latencySecondForm * sr)
                                          : std::min(m_latencySampleForm, roundToI32(kMaxSeconds * sr));
    // The ring holds, from the set-up on, the longest delay the parameters' ranges allow (when it is short):
    // a state or an edit that lengthens the delay then takes no block beyond those the set-up took, on the
    // audio thread. A longer range grows the ring as the delay needs it.
    const int32_t longest = longestDelay();
    const int32_t capacity = longest <= roundToI32(kMaxReservedSeconds * sr) ? longest : 0;
    m_line.init(host->ringBuffers(), blockSize, std::max(roundToI32(transTime * sr, 1), 1),
                m_compensatedInput, capacity);
    const int64_t reported = int64_t(m_latencySamples) + inputLatency;
    const int32_t latency = int32_t(std::clamp<int64_t>(reported, 0, INT32_MAX));
    for (int32_t k = 0; k < outputCount && k < channelRoom(); ++k)
        outputs[k].latency = latency;
}

void CModDelayModule::applyDelay() noexcept
{
    const int32_t mode = std::clamp(paramRounded(m_params[kTimeMode], kMsec), int32_t(kMsec), int32_t(kFoot));
    const double time = paramValueClamped(m_params[kTime], 0.0, -kMaxSeconds, kMaxSeconds);
    const double samples = paramValueClamped(m_params[kSamples], 0.0, 0.0, kMaxSeconds * rate());
    m_line.setDelay(delaySamples(time, mode, samples, rate(), m_latencySamples, m_latencyPositive));
}

void CModDelayModule::update() noexcept
{
    const bool setUp = fullUpdate || m_params[kTransTime].updateFlag || m_params[kBlockSize].updateFlag;
    if (setUp)
        configureLine();
    // A new set-up leaves the line at delay 0: the user's delay is applied again, not only when it changed.
    if (setUp || m_params[kTime].updateFlag || m_params[kSamples].updateFlag ||
        m_params[kTimeMode].updateFlag)
        applyDelay();
}

} // namespace zek
