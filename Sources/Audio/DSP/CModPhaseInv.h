// Polarity inversion per channel, switched by "enable".
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CAudioModule.h"

namespace zek
{

class CModPhaseInvModule : public CAudioModule
{
public:
    enum Param : int32_t
    {
        kEnable = 0,
    };

    void update() noexcept override;
    double* process() noexcept override;
    void regModuleParams() noexcept override;

    bool inverting() const noexcept { return m_inverting; }

private:
    CAudioModuleParamSlot m_enable;
    bool m_inverting = false;
};

} // namespace zek
