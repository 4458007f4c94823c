/*
 * Delays the first channel so that its total latency reaches the figure a table gives for the
 * sample rate. init fetches the table, a full update turns it into a plan and sets up the delay
 * line, and process applies the padding. Short paddings go through a small tail buffer that
 * carries samples from block to block, and the others run on the base class's delay line.
 */
#include "CModLatencyUniformer.h"

#include "CConsoleQueue.h"
#include "CLatencyDef.h"
#include "CObject.h"
#include "CRounding.h"
#include "CString.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zek
{

namespace
{

// The process name narrowed into a fixed buffer (the audio thread may not allocate a copy); "" unnamed.
void uniformerNarrowName(const CString& name, char* out, size_t capacity) noexcept
{
    // One byte stays free for the terminator, so a 1024-byte buffer takes at most 1023 characters
    // and a longer name is cut.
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
    // With a row of 512, an input latency of 200 gets 312 samples of padding; one of 600 cannot be
    // shortened, so it is only marked tooHigh.
    if (row->latency >= inputLatency)
        p.addedDelay = row->latency - inputLatency;
    else
        p.tooHigh = true;
    return p;
}

void CModLatencyUniformerModule::init() noexcept
{
    // The cast gives null for a definition of another type, and plan then keeps the input latency
    // and leaves the rate unsupported.
    m_table = dynamic_cast<const CLatencyDef*>(host->processDefinition());
}

void CModLatencyUniformerModule::update() noexcept
{
    if (!fullUpdate)
        return;
    m_plan = plan(m_table, sampleRate, inputLatency);
    char name[1024];
    uniformerNarrowName(host->processName(), name, sizeof(name));
    const char* suffix = name[0] ? " // " : "";
    if (!m_plan.supported)
        printAudioLine("Unsupported sample rate %f in LatencyUniformer%s%s", sampleRate, suffix, name);
    else if (m_plan.tooHigh)
        printAudioLine("Too high latency %i at sample rate %f in LatencyUniformer%s%s", int(inputLatency),
                       sampleRate, suffix, name);
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
    // The ring holds the row's whole latency, whatever the padding (see the header).
    const int32_t capacity = m_plan.supported ? m_plan.outputLatency : 0;
    m_line.init(host->ringBuffers(), kLineBlockSize, std::max(roundToI32(rate * kCrossfadeSeconds, 1), 1),
                false, capacity);
    m_line.setDelay(m_plan.addedDelay);
    std::fill(std::begin(m_tail), std::end(m_tail), 0.0);
    for (int32_t k = 0; k < outputCount; ++k)
        outputs[k].latency = m_plan.outputLatency;
}

void CModLatencyUniformerModule::reset() noexcept
{
    CDelayLineModule::reset();
    // Without this the short path would open with up to d samples from before the reset.
    std::fill(std::begin(m_tail), std::end(m_tail), 0.0);
}

double* CModLatencyUniformerModule::process() noexcept
{
    const double* in = inputBuffer(0);
    // The line's own cases: no block or input, a long padding, and a line without a ring (memory ran out at
    // set-up: it passes the input undelayed). The padding never fades.
    const int32_t d = m_line.delay();
    if (outputCount < 1 || blockLength <= 0 || !in || d < 1 || d > kShortPadding ||
        m_line.blockCount() == 0 || m_line.isFading())
        return CDelayLineModule::process();
    double* out = newOutput(0);
    if (!out)
    {
        passAllInputs();
        return firstOutput();
    }
    padShort(in, out, blockLength);
    for (int32_t k = 1; k < outputCount && k < channelRoom(); ++k)
        passInput(k);
    return out;
}

void CModLatencyUniformerModule::padShort(const double* in, double* out, int32_t n) noexcept
{
    const int32_t d = m_line.delay();
    if (n >= d)
    {
        // With d = 3 and n = 5, out takes the 3 kept samples and then in[0..1], while in[2..4]
        // become the new tail.
        std::copy(m_tail, m_tail + d, out);
        std::copy(in, in + (n - d), out + d);
        std::copy(in + (n - d), in + n, m_tail);
    }
    else
    {
        // With d = 3 and n = 2, out takes m_tail[0..1], m_tail[2] moves to the front and the 2
        // inputs follow it. The order matters: shifting before the read, or appending before the
        // shift, would overwrite samples still waiting to be played.
        std::copy(m_tail, m_tail + n, out);
        std::copy(m_tail + n, m_tail + d, m_tail);
        std::copy(in, in + n, m_tail + (d - n));
    }
}

} // namespace zek
