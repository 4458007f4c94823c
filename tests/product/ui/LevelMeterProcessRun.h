// The audio side of the level meter's end-to-end test (its own translation unit: the DSP rig's helpers and
// the user interface's share names): the shipped multiband correlation meter, 8 bands, processing one second
// of L = R, one of L = -R and four of silence, with the user interface's "viz-data" request answered every
// tenth of a second of audio.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace zek::test
{

// The visualisation source the test instance's correlation meter posts to.
inline constexpr const char* kCorrelationVizName = "plugin.modCorr.mod";

struct CorrelationPhase
{
    // The collector's answers to the "viz-data" requests in order, each the payload the interface sends.
    std::vector<std::vector<uint8_t>> replies;
    // The last correlation of each band in them.
    std::map<int32_t, double> lastByBand;
};

std::vector<CorrelationPhase> runCorrelationPhases();

} // namespace zek::test
