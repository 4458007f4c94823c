// One rebuild of the FIR module as the shipped modHilb makes it on a parameter change: 48 kHz, two
// channels, the Hilbert design of 50.023 ms, impulse transforms and plan search of both banks.
#pragma once

namespace bench
{

// Registers "fir_rebuild_modhilb" (one rebuild per iteration).
void registerFIRRebuildBenchmark();

} // namespace bench
