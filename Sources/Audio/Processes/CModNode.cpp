/*
 * Passes channels straight through (CModNode) or ends the graph (CModOutput). CModNode copies the
 * input descriptors when the layout changes and publishes the buffers in the same order;
 * CModOutput publishes no buffer and reports the input latency as the graph's.
 */
#include "CModNode.h"

namespace zek
{

void CModNode::update(CAudioRoutingHost& host) noexcept
{
    if (!host.layoutChanged())
        return;
    const CAudioPortChannel* in = host.inputChannels();
    m_outputCount = host.inputCount();
    for (int32_t k = 0; k < m_outputCount; ++k)
        m_outputs[k].desc = in[k].desc;
    layoutLinks(host);
}

void CModNode::process(CAudioRoutingHost& host) noexcept
{
    host.preProcess();
    const CAudioPortChannel* in = host.inputChannels();
    // The smaller count keeps the loop within both the present inputs and the outputs last laid
    // out.
    const int32_t n = host.inputCount() < m_outputCount ? host.inputCount() : m_outputCount;
    for (int32_t k = 0; k < n; ++k)
        publishPassed(host, k, in[k].buffer);
    // A consumer of an empty junction still learns the block length.
    if (n == 0 && host.outputLinkCount() == 1)
        host.setOutputBlockLength();
    host.releaseBuffers();
}

void CModOutput::update(CAudioRoutingHost& host) noexcept
{
    if (host.layoutChanged())
        host.setGraphLatency(host.inputLatency());
}

void CModOutput::process(CAudioRoutingHost&) noexcept
{
}

} // namespace zek
