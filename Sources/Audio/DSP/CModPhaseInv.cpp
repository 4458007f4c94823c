/*
 * Negates each output channel into a new buffer while the switch is on, and passes the input on
 * untouched while it is off.
 */
#include "CModPhaseInv.h"

#include "CModGain.h"

namespace zek
{

void CModPhaseInvModule::regModuleParams() noexcept
{
    bindParam(kEnable, m_enable);
}

void CModPhaseInvModule::update() noexcept
{
    if (m_enable.updateFlag)
        m_inverting = paramSwitch(m_enable, false);
}

double* CModPhaseInvModule::process() noexcept
{
    for (int32_t k = 0; k < outputCount; ++k)
    {
        const double* in = inputBuffer(k);
        if (!m_inverting || blockLength < 1 || !in)
        {
            passInput(k);
            continue;
        }
        double* out = newOutput(k);
        // When no output buffer can be had, the channel goes on uninverted.
        if (out)
            negateBuffer(in, out, blockLength);
        else
            passInput(k);
    }
    return firstOutput();
}

} // namespace zek
