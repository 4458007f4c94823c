#include "CModLatencyUniformer.h"

#include "CConsoleQueue.h"
#include "CLatencyDef.h"
#include "CObject.h"
#include "CRounding.h"
#include "CString.h"

#include <algorithm>
#include <cmath>

namespace zek
{

namespace
{

// The process name narrowed into a fixed buffer (the audio thread may not allocate a copy); "" unnamed.
void narrowName(const CString& name, char* out, size_t capacity) noexcept
{
    const int n = name.length() < int(capacity - 1) ? name.length() : int(capacity - 1);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(name.charAt(i) & 0xFF);
    out[n] = 0;
}

} // namespace

CModLatencyUniformerModule::Plan CModLatencyUniformerModule::plan(const CLatencyDef* table, double sampleRate,
                                                                  int32_t inputLatency) noexcept
{
    Plan p;
    p.outputLatency = inputLatency;
    if (!table || !std::isfinite(sampleRate) || !(sampleRate > 0.0))
        return p;
    const CLatencyPair* row = table->findRow(roundToI32(sampleRate));
    if (!row)
        return p;
    p.supported = true;
    p.outputLatency = row->latency;
    if (row->latency >= inputLatency)
        p.addedDelay = row->latency - inputLatency;
    else
        p.tooHigh = true;
    return p;
}

void CModLatencyUniformerModule::init() noexcept
{
    m_table = dynamic_cast<const CLatencyDef*>(host->processDefinition());
}

void CModLatencyUniformerModule::update() noexcept
{
    if (!fullUpdate)
        return;
    m_plan = plan(m_table, sampleRate, inputLatency);
    char name[1024];
    narrowName(host->processName(), name, sizeof(name));
    const char* suffix = name[0] ? " // " : "";
    if (!m_plan.supported)
        printAudioLine("Unsupported sample rate %f in LatencyUniformer%s%s", sampleRate, suffix, name);
    else if (m_plan.tooHigh)
        printAudioLine("Too high latency %i at sample rate %f in LatencyUniformer%s%s", int(inputLatency),
                       sampleRate, suffix, name);
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
    m_line.init(host, kLineBlockSize, std::max(roundToI32(rate * kCrossfadeSeconds, 1), 1), false, 0);
    m_line.setDelay(m_plan.addedDelay);
    for (int32_t k = 0; k < outputCount; ++k)
        outputs[k].latency = m_plan.outputLatency;
}

} // namespace zek
