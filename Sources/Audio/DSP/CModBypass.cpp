/*
 * Selects what each output carries: the module's input, a linked channel's buffer or low-level
 * noise. update settles the choice in m_useInput, m_muted and m_port1, and process acts on it for
 * each block without reading the parameters.
 */
#include "CModBypass.h"

#include "CAudioParamReader.h"

namespace zek
{

void CModBypassModule::regModuleParams() noexcept
{
    bindParam(kEnable, m_enable);
    bindParam(kGroupSolo, m_groupSolo);
}

void CModBypassModule::init() noexcept
{
    seedAntiDenormNoise(m_noise);
}

bool CModBypassModule::isGroupSoloed(int32_t g) const noexcept
{
    // The stored values themselves, whatever the layout flags say: a group without elements is not soloed.
    const CAudioParamStorage* s = m_groupSolo.storage;
    return s && g >= 0 && g < s->groupCount() && s->elementCount(g) > 0 && s->storedValue(g, 0) >= 0.5;
}

void CModBypassModule::update() noexcept
{
    // The link is looked up on full updates only; partial updates keep the earlier pointer.
    if (fullUpdate)
        m_port1 = inputCount > 0 && inputs[0] ? host->findLinkChannel(1, inputs[0]->desc) : nullptr;

    m_muted = false;
    if (!paramHasValues(m_enable.storage))
        m_useInput = true;
    else
    {
        const bool enabled = paramSwitch(m_enable, false);
        m_useInput = !enabled;
        if (enabled && !m_port1)
        {
            // Nothing to switch to: silence rather than the unprocessed input the user asked to leave.
            m_muted = true;
            // Returning here keeps the solo test below from clearing m_muted.
            return;
        }
    }

    const CAudioParamStorage* solo = m_groupSolo.storage;
    const int32_t groups = solo ? solo->groupCount() : 0;
    bool any = false;
    for (int32_t g = 0; g < groups && !any; ++g)
        any = isGroupSoloed(g);
    // With only group 1 soloed, group 0 is muted and group 1 is not; with no solo, neither is.
    m_muted = any && !isGroupSoloed(group);
    // process tests m_useInput first, so a mute has to clear it to take effect.
    if (m_muted)
        m_useInput = false;
}

double* CModBypassModule::process() noexcept
{
    for (int32_t k = 0; k < outputCount; ++k)
    {
        if (m_useInput || blockLength < 1)
        {
            passInput(k);
            continue;
        }
        double* linked = m_port1 ? m_port1->buffer : nullptr;
        // A linked channel whose buffer is null falls through to the noise.
        if (!m_muted && linked)
        {
            passBuffer(k, linked);
            continue;
        }
        if (double* out = newOutput(k))
            fillAntiDenormNoise(m_noise, out, blockLength);
        else
            passInput(k);
    }
    return firstOutput();
}

} // namespace zek
