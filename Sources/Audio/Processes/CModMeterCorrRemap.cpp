/*
 * Routes two chosen input channels to outputs 0 and 1 without copying samples. update reads the
 * two ids, has pick turn each into a pointer to a channel slot and lays out the outputs; process
 * then takes the buffers from those slots.
 */
#include "CModMeterCorrRemap.h"

#include "CAudioParamReader.h"

namespace zek
{

void CModMeterCorrRemap::allocParams(CAudioRoutingHost& host) noexcept
{
    host.allocParam(kPrimary, &m_primary, &m_primaryMask);
    host.allocParam(kSecondary, &m_secondary, &m_secondaryMask);
}

const CAudioPortChannel* CModMeterCorrRemap::pick(CAudioRoutingHost& host, const CAudioPortChannel* port1,
                                                  int32_t port1Count, int32_t k) noexcept
{
    if (k == 2 && port1 && port1Count < 3)
        k = 1;
    // An id of 0 or 1 that the main input lacks is still looked for on port 1 below.
    if (k <= 1)
    {
        const CAudioPortChannel* main = host.inputChannels();
        for (int32_t j = 0; j < host.inputCount(); ++j)
            if (main[j].desc.id == k)
                return &main[j];
    }
    for (int32_t j = 0; port1 && j < port1Count; ++j)
        if (port1[j].desc.id == k)
            return &port1[j];
    return nullptr;
}

void CModMeterCorrRemap::update(CAudioRoutingHost& host) noexcept
{
    // Read at group 0, element 0, whatever the process's own position.
    const int32_t p = readRounded(m_primary, 0, 0, 0);
    const int32_t s = readRounded(m_secondary, 0, 0, 1);
    int32_t port1Count = 0;
    const CAudioPortChannel* port1 = host.portChannels(1, &port1Count);
    // The slots are pointers into the host's channel arrays, not copies: process reads their
    // buffer fields later, so the arrays must stay in place until the next update.
    m_primarySlot = pick(host, port1, port1Count, p);
    m_secondarySlot = pick(host, port1, port1Count, s);
    // One failed pick discards the other as well, even if that one was found.
    if (!m_primarySlot || !m_secondarySlot)
        m_primarySlot = m_secondarySlot = &host.inputChannels()[0];

    const int32_t latency = host.inputLatency();
    m_outputs[0].desc = {0, 0, latency};
    m_outputs[1].desc = {1, 0, latency};
    m_outputCount = 2;
    layoutLinks(host);
}

void CModMeterCorrRemap::process(CAudioRoutingHost& host) noexcept
{
    host.preProcess();
    // Without an input layout the first slot holds no buffer: the outputs then carry none either.
    publishPassed(host, 0, m_primarySlot ? m_primarySlot->buffer : nullptr);
    publishPassed(host, 1, m_secondarySlot ? m_secondarySlot->buffer : nullptr);
    host.releaseBuffers();
}

} // namespace zek
