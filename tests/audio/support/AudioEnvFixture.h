// Test fixture on the real audio environment (CAudioEnv, of the live parameters) for tests that run the live
// parameters and the visualisation without the wrapper: registers the environment's class alone (not the
// engine's creator table, so that a test needs no engine), and plays the wrapper's part on it under its spin
// lock: the host's start and stop, and the first chunk of a host block.
#pragma once

#include "CAudioEnv.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CSpinLock.h"

namespace zek::test
{

// Registers "audio:audio-env" as the engine's creator table does (once per program).
[[nodiscard]] inline CErrorRecord* registerAudioEnvCreator() noexcept
{
    static const CCreatorEntry table[] = {
        {"audio:audio-env", &CAudioEnv::create, &CObject::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    return creators::registerTable(table);
}

// The host starts or stops processing, as the wrapper's state change sets it.
inline void setAudioEnvProcessing(CAudioEnv& env, bool processing) noexcept
{
    CSpinLocker locker(env.lock);
    env.active = processing ? 1 : 0;
}

// The first chunk of a host block of `seconds`: the audio time moves on, the chunk time is its end, and the
// display rate that the user interface asked for becomes the block's rate.
inline void startAudioEnvBlock(CAudioEnv& env, double seconds) noexcept
{
    CSpinLocker locker(env.lock);
    env.time += seconds;
    env.chunkEndTime = env.time;
    env.updateRate = env.requestedUpdateRate;
}

} // namespace zek::test
