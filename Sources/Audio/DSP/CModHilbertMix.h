// Phase rotation by a constant angle at every frequency: out = a x + b H(x) with a = cos(p), b = -sin(p)
// (both negated with "phase-invert"), where H(x), the Hilbert transform of the same signal, arrives
// time-aligned on input port 1 (the process base delays the other links to the largest link latency).
// One module per channel.
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CAudioModule.h"

namespace zek
{

class CModHilbertMixModule : public CAudioModule
{
public:
    enum Param : int32_t
    {
        kPhase = 0,       // degrees, used within [-90, 90]
        kPhaseInvert = 1, // switch
    };

    void update() noexcept override;
    double* process() noexcept override;
    void regModuleParams() noexcept override;

    double a() const noexcept { return m_a; }
    double b() const noexcept { return m_b; }
    bool passes() const noexcept { return m_pass; }
    // While it passes its input through (no rotation), the Hilbert transform on port 1 is not read.
    bool readsInput(int32_t port) const noexcept override { return port != 1 || !m_pass; }
    bool passesInputs() const noexcept override { return m_pass; }
    bool mayPassInputs() const noexcept override { return true; }
    const CAudioPortChannel* port1Channel() const noexcept { return m_port1; }

    // The coefficients for phase p (degrees, clamped to [-90, 90]; NaN reads as 0) and the inversion switch.
    static void coefficients(double p, bool invert, double& a, double& b) noexcept;

private:
    CAudioModuleParamSlot m_phase;
    CAudioModuleParamSlot m_phaseInvert;
    double m_a = 1.0;
    double m_b = 0.0;
    bool m_pass = true;
    const CAudioPortChannel* m_port1 = nullptr;
};

} // namespace zek
