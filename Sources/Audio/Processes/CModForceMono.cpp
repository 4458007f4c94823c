/*
 * Passes the first one or two input channels on by reference. init reads the grouping attribute
 * once, update turns the switch into an output count and descriptors, and process publishes that
 * many channels, so it relies on update having run.
 */
#include "CModForceMono.h"

#include "CObject.h"

#include <array>

namespace zek
{

int32_t CModForceMono::init(CAudioRoutingHost& host) noexcept
{
    CObject* def = host.definition();
    m_useInputGroups = def && def->getAttrBool("use-input-groups");
    m_enabled = false;
    return 0;
}

void CModForceMono::allocParams(CAudioRoutingHost& host) noexcept
{
    host.allocParam(0, &m_enable, &m_enableMask);
}

void CModForceMono::update(CAudioRoutingHost& host) noexcept
{
    if (m_enableMask != 0)
    {
        const bool on = readRoutingSwitch(m_enable, host.groupIndex(), host.elementIndex());
        // The switch decides the number of outputs, so a flip needs a new layout even when the
        // input's has not changed.
        if (on == m_enabled && !host.layoutChanged())
            return;
        m_enabled = on;
    }
    else if (!host.layoutChanged())
        return;

    const CAudioPortChannel* in = host.inputChannels();
    const int32_t n = host.inputCount();
    const int32_t limit = m_enabled ? 1 : 2;
    // Six inputs give 2 outputs with the switch off and 1 with it on; an empty input gives 0.
    m_outputCount = n < limit ? n : limit;
    for (int32_t k = 0; k < m_outputCount; ++k)
        m_outputs[k].desc = {in[k].desc.id, m_useInputGroups ? in[k].desc.group : k, host.inputLatency()};
    layoutLinks(host);
}

int32_t CModForceMono::passPlan(const int32_t** sources) const noexcept
{
    // Built at compile time and shared by the instances, so the pointer handed out does not depend
    // on this object's lifetime.
    static constexpr auto kInOrder = []
    {
        std::array<int32_t, kAudioMaxChannels> order{};
        for (int32_t k = 0; k < kAudioMaxChannels; ++k)
            order[size_t(k)] = k;
        return order;
    }();
    *sources = kInOrder.data();
    return m_outputCount;
}

void CModForceMono::process(CAudioRoutingHost& host) noexcept
{
    host.preProcess();
    const CAudioPortChannel* in = host.inputChannels();
    const int32_t n = host.inputCount();
    for (int32_t k = 0; k < m_outputCount; ++k)
        publishPassed(host, k, k < n ? in[k].buffer : nullptr);
    host.releaseBuffers();
}

} // namespace zek
