// The harness side of the seam functions the FIR filter module needs beyond the module harness: the
// names of a terminal's module parameter allocations, the terminal's layout-changed flag (counted here, the
// harness terminal does not re-lay out after an update) and the stored run of a parameter group.
#pragma once

#include "CAudioProcessTerminal.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

// The allocations (index, parameter name) the terminal's definition declares; replaces earlier ones.
void setModuleParamNames(const CAudioProcessTerminalBase* terminal,
                         const std::vector<std::pair<int32_t, std::string>>& names);
// Forgets the terminal (its names and its count).
void forgetTerminal(const CAudioProcessTerminalBase* terminal);
// How often a module raised the terminal's layout-changed flag.
int32_t layoutChangeRequests(const CAudioProcessTerminalBase* terminal);

} // namespace zek::test
