/*
 * Selects sidechain channels and fills gaps with noise. In both classes update calls route to
 * choose input slots from the parameters and then lays out the outputs; process only follows the
 * stored slots, passing input buffers by reference and taking new pool buffers for noise. The
 * noise state belongs to the instance and is seeded in init, before process uses it.
 */
#include "CModSidechain.h"

#include "CAudioParamReader.h"
#include "CConsoleQueue.h"
#include "CString.h"

namespace zek
{

namespace
{

// A pool buffer of the block filled with noise; at least one sample, so that an empty block never asks
// the pool for 0 bytes.
double* newNoiseBuffer(CAudioRoutingHost& host, CAntiDenormNoiseState& noise) noexcept
{
    const int32_t n = host.blockLength();
    double* b = host.allocateBuffer(n > 0 ? n : 1);
    if (b && n > 0)
        fillAntiDenormNoise(noise, b, n);
    else if (b)
        b[0] = 0.0;
    // Null when the allocation failed; publishNew then adds no references and installs null on the
    // links, if there are some.
    return b;
}

} // namespace

// --- CModSidechain

int32_t CModSidechain::init(CAudioRoutingHost&) noexcept
{
    seedAntiDenormNoise(m_noise);
    return 0;
}

void CModSidechain::allocParams(CAudioRoutingHost& host) noexcept
{
    host.allocParam(0, &m_source, &m_sourceMask);
    host.allocParam(1, &m_mute, &m_muteMask);
}

void CModSidechain::route(CAudioRoutingHost& host) noexcept
{
    const CAudioPortChannel* in = host.inputChannels();
    const int32_t n = host.inputCount();
    int32_t map[kAudioMaxChannels];
    for (int32_t& m : map)
        m = -1;
    // The map leads from channel id to input slot, -1 meaning absent. With ids 0 and 1 present,
    // source 1 for channel 0 and source 5 for channel 1, output 0 is fed by slot 1 and channel 1
    // turns into noise.
    for (int32_t k = 0; k < n; ++k)
        if (in[k].desc.id >= 0 && in[k].desc.id < kAudioMaxChannels)
            map[in[k].desc.id] = k;

    Output noise[kAudioMaxChannels];
    int32_t noiseCount = 0;
    m_routedCount = 0;
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t c = in[k].desc.id;
        const int32_t g = in[k].desc.group;
        if (readSwitch(m_mute, 0, c, false))
            continue;
        // A source outside 0..15 names no channel: it is a missing source (noise), never a table index.
        const int32_t s = readRounded(m_source, 0, c, c);
        if (s < 0 || s >= kAudioMaxChannels || map[s] < 0)
            noise[noiseCount++].desc = {c, g, 0};
        else
        {
            m_outputs[m_routedCount].desc = {c, g, 0};
            m_slot[m_routedCount++] = map[s];
        }
    }
    // With no inputs, or with every channel muted, one noise channel still leaves, so the output
    // is not empty.
    if (m_routedCount == 0 && noiseCount == 0)
        noise[noiseCount++].desc = {0, 0, 0};
    m_outputCount = m_routedCount;
    // Noise outputs go behind the routed ones, which makes m_routedCount the border that process
    // relies on. Output order can therefore differ from input order: if channel 0 lacks its source
    // and channel 1 has one, the ids leave as 1, 0.
    for (int32_t j = 0; j < noiseCount && m_outputCount < kAudioMaxChannels; ++j)
        m_outputs[m_outputCount++].desc = noise[j].desc;
}

void CModSidechain::update(CAudioRoutingHost& host) noexcept
{
    // Runs on each update without a layout check, because a changed source or mute alters the
    // selection too.
    route(host);
    // route leaves the latency at 0; here routed and noise outputs alike get the input's.
    for (int32_t k = 0; k < m_outputCount; ++k)
        m_outputs[k].desc.latency = host.inputLatency();
    layoutLinks(host);
}

void CModSidechain::process(CAudioRoutingHost& host) noexcept
{
    host.preProcess();
    const CAudioPortChannel* in = host.inputChannels();
    for (int32_t k = 0; k < m_routedCount; ++k)
        publishPassed(host, k, m_slot[k] < host.inputCount() ? in[m_slot[k]].buffer : nullptr);
    // The links took their references in the loop above, before this call. The noise buffers need
    // no input, so they can be made afterwards.
    host.releaseBuffers();
    for (int32_t k = m_routedCount; k < m_outputCount; ++k)
        publishNew(host, k, newNoiseBuffer(host, m_noise));
}

// --- CModSidechainMute

int32_t CModSidechainMute::init(CAudioRoutingHost&) noexcept
{
    seedAntiDenormNoise(m_noise);
    return 0;
}

void CModSidechainMute::allocParams(CAudioRoutingHost& host) noexcept
{
    host.allocParam(0, &m_enable, &m_enableMask);
}

void CModSidechainMute::route(CAudioRoutingHost& host) noexcept
{
    const CAudioPortChannel* in = host.inputChannels();
    const int32_t n = host.inputCount();
    m_passedCount = 0;
    if (n == 0)
    {
        const CString& name = host.processName();
        if (name.isEmpty())
            printAudioLine("Routing config error in CModSidechainMute!");
        else
        {
            char narrow[256];
            // Room is kept for the terminator: a 300-character name is cut to 255, and each
            // character keeps only its low 8 bits.
            const int len = name.length() < int(sizeof(narrow) - 1) ? name.length() : int(sizeof(narrow) - 1);
            for (int i = 0; i < len; ++i)
                narrow[i] = static_cast<char>(name.charAt(i) & 0xFF);
            narrow[len] = 0;
            printAudioLine("Routing config error in CModSidechainMute! // %s", narrow);
        }
    }
    // Slot 0 as last laid out; a slot that never was holds no channel id (-1), and an id is a table index
    // downstream, so the noise channel then leaves as channel 0 of group 0.
    m_first = {in[0].desc.id, in[0].desc.group, 0};
    if (m_first.id < 0 || m_first.id >= kAudioMaxChannels)
        m_first = {0, 0, 0};
    // The switch is looked up by channel id but the slot index is stored: ids 4, 5, 6 with the
    // switch on for 5 leave m_passed as {0, 2}.
    for (int32_t k = 0; k < n; ++k)
        if (!readSwitch(m_enable, 0, in[k].desc.id, false))
            m_passed[m_passedCount++] = k;
}

void CModSidechainMute::update(CAudioRoutingHost& host) noexcept
{
    route(host);
    const CAudioPortChannel* in = host.inputChannels();
    const int32_t latency = host.inputLatency();
    // The noise channel takes the first input's id and group, so downstream sees one channel in
    // place of none.
    if (m_passedCount == 0)
    {
        m_outputs[0].desc = {m_first.id, m_first.group, latency};
        m_outputCount = 1;
    }
    else
    {
        for (int32_t j = 0; j < m_passedCount; ++j)
            m_outputs[j].desc = {in[m_passed[j]].desc.id, in[m_passed[j]].desc.group, latency};
        m_outputCount = m_passedCount;
    }
    layoutLinks(host);
}

void CModSidechainMute::process(CAudioRoutingHost& host) noexcept
{
    host.preProcess();
    const CAudioPortChannel* in = host.inputChannels();
    if (m_passedCount > 0)
    {
        for (int32_t j = 0; j < m_passedCount; ++j)
            publishPassed(host, j, m_passed[j] < host.inputCount() ? in[m_passed[j]].buffer : nullptr);
        host.releaseBuffers();
        return;
    }
    host.releaseBuffers();
    publishNew(host, 0, newNoiseBuffer(host, m_noise));
}

} // namespace zek
