// What the visualisation collector uses of the instance's audio environment (CAudioEnv, defined by the audio
// engine) beyond the spin lock of AudioEnvAccess.h: the time of the latest processing chunk, the display
// rate that the user interface asks for, and the audio thread's current time.
//
// Declared here, beside AudioEnvAccess.h and below both the exchange that calls them and the engine that
// defines them (CAudioEnvAccess.cpp, with the environment's destructor, so that every program that makes an
// environment links them): neither library reaches up to the other. The exchange carries weak stand-ins
// (a time of 0, the rate dropped) so that programs without the engine still link; the engine's definitions
// replace them.
#pragma once

namespace zek
{

class CAudioEnv;

// Under the environment's spin lock: the time (seconds) of the latest processing chunk.
double audioEnvChunkTime(const CAudioEnv& env) noexcept;
// Under the environment's spin lock: the display rate (updates per second, already clamped) that the user
// interface asked for; the wrapper makes it the rate of the modules at the next block.
void audioEnvSetRequestedUpdateRate(CAudioEnv& env, double rate) noexcept;
// On the audio thread: the seconds of audio processed so far.
double audioEnvTime(const CAudioEnv& env) noexcept;

} // namespace zek
