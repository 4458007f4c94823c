// The audio side of the level meter's end-to-end test (its own translation unit: the DSP rig's helpers and
// the user interface's share names): the shipped multiband correlation meter, 8 bands, processing one second
// of L = R, one of L = -R and four of silence; the last correlation of each band after each phase.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace zek::test
{

std::vector<std::map<int32_t, double>> runCorrelationPhases();

} // namespace zek::test
