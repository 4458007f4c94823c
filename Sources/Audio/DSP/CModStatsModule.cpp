#include "CModStatsModule.h"

#include "CObject.h"
#include "CRounding.h"
#include "CString.h"

#include <cmath>

namespace zek
{

double CModStatsModule::usableFps(double fps) noexcept
{
    return std::isfinite(fps) && fps > 0.0 ? fps : kDefaultFps;
}

double CModStatsModule::fpsFromText(const CString& text) noexcept
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    return ok ? usableFps(v) : kDefaultFps;
}

int32_t CModStatsModule::framePeriod(double sampleRate, double fps) noexcept
{
    const double f = usableFps(fps);
    double p = sampleRate / f;
    // Bounded before the conversion: a tiny fps or a huge rate must not reach the integer range's edge.
    if (!(p >= 0.0))
        p = 0.0;
    if (p > double(kMaxPeriod))
        p = double(kMaxPeriod);
    int32_t period = roundToI32(p, kMinPeriod);
    if (period & 1)
        ++period;
    return period < kMinPeriod + 1 ? kMinPeriod : period;
}

double CModStatsModule::rate() const noexcept
{
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 1.0;
}

void CModStatsModule::init() noexcept
{
    CObject* def = host->processDefinition();
    const CString& text = def ? def->getAttrString("fps") : CString::empty;
    m_fixedFps = !text.isEmpty();
    m_fps = m_fixedFps ? fpsFromText(text) : usableFps(host->vizFrameRate());
    CAudioVizCollector* collector = host->vizCollector();
    m_vizSource = collector ? collector->getVizSource(host->processName()) : nullptr;
    m_configured = false;
}

void CModStatsModule::configure() noexcept
{
    m_configured = true;
    outputCount = 0;
    reset();
}

void CModStatsModule::reset() noexcept
{
    if (!m_configured)
        return;
    m_period = framePeriod(rate(), m_fps);
    m_countdown = m_period;
    m_time = host->currentTime();
    updateStats();
}

void CModStatsModule::endFrame() noexcept
{
    // One NaN or infinite input sample would otherwise leave the averages unusable for good.
    if (!statsFinite())
        updateStats();
    CAudioVizMeterValues record;
    createVizData(record);
    record.channel = channelId < 0 ? 0 : channelId;
    record.subIndex = element;
    record.time = m_time - 0.5 * double(m_period) / rate();
    record.groupIndex = group;
    if (CAudioVizCollector* collector = host->vizCollector())
        (void)collector->postMeter(m_vizSource, record);
}

bool CModStatsModule::readsInput(int32_t) const noexcept
{
    return !(m_vizSource && m_vizSource->listenCount <= 0);
}

double* CModStatsModule::process() noexcept
{
    m_segmentOffset = 0;
    int32_t r = blockLength;
    // Nothing to measure without an input (an empty layout) or before the first full update.
    if (!m_configured || inputCount < 1)
        return nullptr;
    // While nobody listens to the source (no editor of this instance, no other instance through an export
    // slot), the collector would drop every record unread: nothing is measured, and the input may not even
    // be there (readsInput). The first block someone listens to starts the meter afresh, as a new one
    // starts.
    if (m_vizSource && m_vizSource->listenCount <= 0)
    {
        m_unheard = true;
        return nullptr;
    }
    if (!inputBuffer(0))
        return nullptr;
    if (m_unheard)
    {
        m_unheard = false;
        reset();
    }
    const double sr = rate();
    while (r > 0)
    {
        if (m_countdown > r)
        {
            m_segmentLength = r;
            m_countdown -= r;
            m_time += double(r) / sr;
            accumulate();
            return nullptr;
        }
        m_segmentLength = m_countdown;
        m_time += double(m_countdown) / sr;
        accumulate();
        endFrame();
        m_segmentOffset += m_segmentLength;
        r -= m_segmentLength;
        if (!m_fixedFps)
        {
            m_fps = usableFps(host->vizFrameRate());
            m_period = framePeriod(sr, m_fps);
        }
        m_countdown = m_period;
    }
    return nullptr;
}

} // namespace zek
