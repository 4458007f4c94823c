/*
 * Gives routing processes empty default hooks and the helpers that hand buffers to the output
 * links. publishPassed forwards a buffer while leaving the caller's own reference alone;
 * publishNew gives away the single reference of a fresh one. layoutLinks announces the
 * descriptors, so m_outputs and m_outputCount must be filled before it is called.
 */
#include "CAudioBufferPool.h"
#include "CAudioParamReader.h"
#include "CAudioRoutingHost.h"

namespace zek
{

int32_t CAudioRoutingProcess::init(CAudioRoutingHost&) noexcept
{
    return 0;
}

void CAudioRoutingProcess::reset(CAudioRoutingHost&) noexcept
{
}

void CAudioRoutingProcess::allocParams(CAudioRoutingHost&) noexcept
{
}

void CAudioRoutingProcess::publishPassed(CAudioRoutingHost& host, int32_t k, double* buffer) noexcept
{
    const int32_t links = host.outputLinkCount();
    // One reference is added per link, so 3 links add 3; without links nothing is retained or
    // installed.
    if (buffer && links > 0)
        CAudioBufferPool::retainBuffer(buffer, links);
    if (links > 0)
        host.installOutput(m_outputs[k].desc.id, buffer);
    m_outputs[k].buffer = buffer;
}

void CAudioRoutingProcess::publishNew(CAudioRoutingHost& host, int32_t k, double* buffer) noexcept
{
    const int32_t links = host.outputLinkCount();
    m_outputs[k].buffer = buffer;
    if (links < 1)
    {
        // Nobody listens: the new buffer's one reference is dropped at once.
        CAudioBufferPool::releaseBuffer(buffer);
        m_outputs[k].buffer = nullptr;
        return;
    }
    // The buffer's own reference serves the first link, so 3 links need only 2 more.
    if (buffer && links > 1)
        CAudioBufferPool::retainBuffer(buffer, links - 1);
    host.installOutput(m_outputs[k].desc.id, buffer);
}

void CAudioRoutingProcess::layoutLinks(CAudioRoutingHost& host) noexcept
{
    CAudioChannelKey descs[kAudioMaxChannels];
    for (int32_t k = 0; k < m_outputCount; ++k)
        descs[k] = m_outputs[k].desc;
    host.layoutOutputs(host.inputSampleRate(), descs, m_outputCount);
}

bool CAudioRoutingProcess::readRoutingSwitch(const CAudioParamStorage* storage, int32_t group,
                                             int32_t element) noexcept
{
    return readRounded(storage, group, element, 0) != 0;
}

} // namespace zek
