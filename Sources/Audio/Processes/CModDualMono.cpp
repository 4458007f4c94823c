/*
 * Passes input buffers on by reference through m_source, a table naming the input slot that feeds
 * each output. update fills the table and the descriptors, process follows it and passPlan hands
 * it out, so update has to run first.
 */
#include "CModDualMono.h"

namespace zek
{

void CModDualMono::allocParams(CAudioRoutingHost& host) noexcept
{
    host.allocParam(0, &m_swap, &m_swapMask);
}

void CModDualMono::update(CAudioRoutingHost& host) noexcept
{
    if (!host.layoutChanged() && m_swapMask == 0)
        return;
    const CAudioPortChannel* in = host.inputChannels();
    const int32_t n = host.inputCount();
    const int32_t latency = host.inputLatency();
    for (int32_t k = 0; k < n; ++k)
    {
        m_outputs[k].desc = {in[k].desc.id, 0, latency};
        m_source[k] = k;
    }
    m_outputCount = n;
    if (n == 1)
    {
        m_outputs[1].desc = {1, 0, latency};
        m_source[1] = 0;
        m_outputCount = 2;
    }
    layoutLinks(host);
    if (m_swapMask != 0 && m_outputCount >= 2 &&
        readRoutingSwitch(m_swap, host.groupIndex(), host.elementIndex()))
    {
        // Only the sources trade places, so the layout just announced still holds: {0, 1} becomes
        // {1, 0}, while a doubled mono input's {0, 0} stays the same.
        const int32_t first = m_source[0];
        m_source[0] = m_source[1];
        m_source[1] = first;
    }
}

void CModDualMono::process(CAudioRoutingHost& host) noexcept
{
    host.preProcess();
    const CAudioPortChannel* in = host.inputChannels();
    const int32_t n = host.inputCount();
    for (int32_t k = 0; k < m_outputCount; ++k)
    {
        const int32_t s = m_source[k];
        publishPassed(host, k, s < n ? in[s].buffer : nullptr);
    }
    host.releaseBuffers();
}

} // namespace zek
