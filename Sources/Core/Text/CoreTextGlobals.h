// The text part of the module globals in one call, for tools and test programs. The module initialiser
// calls the individual functions itself, interleaved with the other globals in its fixed order.
#pragma once

namespace zek
{

// In order: module start clock, seed sequence, console state, bench counters, error records, build
// information and author name. Call after the pools are set up.
void initCoreTextGlobals() noexcept;

} // namespace zek
