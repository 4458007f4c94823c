// Output gain with polarity and mute, one module per channel. Every change reaches the signal through the
// terminal's instance replacement and crossfade, so the module applies its factor at once, without ramps.
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CAntiDenormNoise.h"
#include "CAudioModule.h"

namespace zek
{

class CModGainModule : public CAudioModule
{
public:
    enum Param : int32_t
    {
        kGain = 0,        // linear factor
        kMute = 1,        // switch
        kPhaseInvert = 2, // switch
    };

    void init() noexcept override;
    void update() noexcept override;
    double* process() noexcept override;
    void regModuleParams() noexcept override;
    // At unity (mute and polarity off) every input goes on as it is.
    bool passesInputs() const noexcept override { return !m_active; }
    bool mayPassInputs() const noexcept override { return true; }

    bool muted() const noexcept { return m_muted; }
    bool active() const noexcept { return m_active; }
    double factor() const noexcept { return m_factor; }
    const CAntiDenormNoiseState& noiseState() const noexcept { return m_noise; }

private:
    CAudioModuleParamSlot m_gain;
    CAudioModuleParamSlot m_mute;
    CAudioModuleParamSlot m_phaseInvert;
    bool m_muted = false;
    bool m_active = false;
    double m_factor = 1.0;
    CAntiDenormNoiseState m_noise;
};

// out[i] = in[i] x factor, and the sign flip, shared by the small modules.
void scaleBuffer(const double* in, double* out, int32_t n, double factor) noexcept;
void negateBuffer(const double* in, double* out, int32_t n) noexcept;

} // namespace zek
