// Mid/side matrix on the first two channels of its input (one module for all channels): encode left/right
// into mid/side, decode mid/side into left/right, or both in one pass ("inline") with mid and side levels,
// polarity switches and separate panning of mid and side. One "mix" control balances mid against side with
// a cosine law. The four resulting coefficients pick one of seven kernels in update, so that the common
// settings cost the fewest operations; the identity in inline mode passes the input buffers on untouched.
// Threads: as every module's: made and initialised on the thread that builds the graph, updated, run and
// reset on the thread that runs it (the audio thread while the host processes; the set-up's thread for its
// idle pass).
#pragma once

#include "CAudioModule.h"

namespace zek
{

class CModMidSideModule : public CAudioModule
{
public:
    enum Param : int32_t
    {
        kMode = 0, // 0 encode, 1 decode, 2 inline
        kMix = 1,
        kSwap = 2,
        kMid180 = 3,
        kMidGain = 4,
        kMidMute = 5,
        kMidPan = 6,
        kSideGain = 7,
        kSideMute = 8,
        kSidePan = 9,
        kSide180 = 10,
        kStereo = 11,
        kParamCount = 12,
    };

    enum class Kernel : int32_t
    {
        E1, // o0 = mid, o1 = side
        E2, // mid x M0, side x S0
        D1, // a + b, a - b
        D2, // M0 a + S0 b, M0 a - S0 b
        D3, // M0 a + S0 b, M1 a - S1 b
        I1, // mid M0 + side S0, mid M0 - side S0
        I2, // M0 mid + S0 side, M1 mid - S1 side
    };

    struct Coefficients
    {
        int32_t mode = 0;
        double M0 = 0.0, M1 = 0.0, S0 = 0.0, S1 = 0.0;
        Kernel kernel = Kernel::E1;
    };

    void init() noexcept override;
    void update() noexcept override;
    double* process() noexcept override;
    void regModuleParams() noexcept override;
    // The stereo matrix at identity, its channels in their order.
    bool passesInputs() const noexcept override
    {
        return inputCount >= 2 && outputCount >= 2 && !m_active && m_order[0] == 0 && m_order[1] == 1;
    }
    bool mayPassInputs() const noexcept override { return true; }

    const Coefficients& coefficients() const noexcept { return m_coef; }
    bool active() const noexcept { return m_active; }
    double monoFactor() const noexcept { return m_mono; }

    // The kernel for a coefficient set (mode, M0, M1, S0, S1 filled in).
    static Kernel selectKernel(const Coefficients& c) noexcept;
    // Runs kernel c.kernel over n samples of a and b into o0 and o1 (new buffers, overlapping neither input).
    static void runKernel(const Coefficients& c, const double* a, const double* b, double* o0, double* o1,
                          int32_t n) noexcept;

private:
    CAudioModuleParamSlot m_slots[kParamCount];
    bool m_isNoise = false;
    bool m_active = false;
    double m_mono = 1.0;
    Coefficients m_coef;
    int32_t m_order[2] = {0, 1};
};

} // namespace zek
