#include "CModMono.h"

namespace zek
{

void CModMono::update(CAudioRoutingHost& host) noexcept
{
    if (!host.layoutChanged())
        return;
    const CAudioPortChannel* in = host.inputChannels();
    m_inputCount = host.inputCount();
    m_outputCount = m_inputCount;
    for (int32_t k = 0; k < m_outputCount; ++k)
        m_outputs[k].desc = {in[k].desc.id, in[k].desc.group, host.inputLatency()};
    layoutLinks(host);
}

void CModMono::process(CAudioRoutingHost& host) noexcept
{
    host.preProcess();
    const CAudioPortChannel* in = host.inputChannels();
    const int32_t n = m_inputCount < host.inputCount() ? m_inputCount : host.inputCount();
    if (n > 0)
    {
        double* sources[kAudioMaxChannels];
        for (int32_t k = 0; k < n; ++k)
            sources[k] = in[k].buffer;
        double* sum = host.blockLength() > 0 ? host.mixBuffers(sources, n, 1.0 / n) : nullptr;
        if (!sum)
        {
            // An empty block, or an exhausted pool: the inputs go on unchanged rather than stale buffers.
            for (int32_t k = 0; k < n; ++k)
                publishPassed(host, k, in[k].buffer);
        }
        else
        {
            // The passed-on copies first: publishing the new buffer without links releases it.
            for (int32_t k = 1; k < n; ++k)
                publishPassed(host, k, sum);
            publishNew(host, 0, sum);
        }
    }
    host.releaseBuffers();
}

} // namespace zek
