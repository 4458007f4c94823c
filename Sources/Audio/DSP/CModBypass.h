// Bypass with group solo, one module per channel: passes its own input, or the same channel arriving on
// input port 1 while "enable" is on, and mutes channels of groups that are not soloed while another group
// is. A muted channel carries anti-denormal noise.
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CAntiDenormNoise.h"
#include "CAudioModule.h"

namespace zek
{

class CModBypassModule : public CAudioModule
{
public:
    enum Param : int32_t
    {
        kEnable = 0,    // switch: take port 1
        kGroupSolo = 1, // switch per group
    };

    void init() noexcept override;
    void update() noexcept override;
    double* process() noexcept override;
    void regModuleParams() noexcept override;
    // Port 1 only while it is taken.
    bool readsInput(int32_t port) const noexcept override { return port != 1 || (!m_useInput && !m_muted); }
    bool passesInputs() const noexcept override { return m_useInput; }
    bool mayPassInputs() const noexcept override { return true; }

    bool muted() const noexcept { return m_muted; }
    const CAudioPortChannel* port1Channel() const noexcept { return m_port1; }
    const CAntiDenormNoiseState& noiseState() const noexcept { return m_noise; }

private:
    bool isGroupSoloed(int32_t g) const noexcept;

    CAudioModuleParamSlot m_enable;
    CAudioModuleParamSlot m_groupSolo;
    bool m_useInput = true;
    bool m_muted = false;
    CAntiDenormNoiseState m_noise;
    const CAudioPortChannel* m_port1 = nullptr;
};

} // namespace zek
