// The group-solo scenario that the product's solo tests share: input, timing and the two parameters.
#pragma once

#include "CAudioParam.h"
#include "ProductInstance.h"

#include <cstdint>
#include <random>

namespace zek::test
{

inline constexpr const char* kSoloParam = "plugin.modMain.io-params.channel-group-solo";
inline constexpr const char* kNoSoloParam = "plugin.modMain.io-params.channel-group-nosolo";
inline constexpr int32_t kSoloBlock = 512;
inline constexpr int32_t kSoloPhase = 24 * kSoloBlock;
inline constexpr int32_t kSoloFrames = 4 * kSoloPhase;
// More than the instance's latency at 48000 Hz (2289 frames) and a stage's cross-fade (720 frames).
inline constexpr int32_t kSoloSettle = 3500;

// Deterministic white noise, two channels of kSoloFrames.
inline Channels soloInput()
{
    std::mt19937 rng(226);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    Channels in(2, std::vector<double>(kSoloFrames));
    for (auto& channel : in)
        for (double& v : channel)
            v = u(rng);
    return in;
}

// Group 0's first main-side value.
inline double mainValue(CAudioParam* p)
{
    CAudioParamLock guard(p, nullptr);
    return p->values.getValue(0, 0, 0);
}

} // namespace zek::test
