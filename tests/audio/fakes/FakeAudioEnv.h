// Test stand-in for the engine's audio environment: only the fields the parameter side and the
// visualisation collector use (the spin lock, the processing-active flag, the sample rate, the block and
// chunk times and the display rates), with the access functions that the parameter library
// (AudioEnvAccess.h) and the exchange (AudioEnvVizAccess.h) declare. Replaced by the engine's CAudioEnv when
// it lands.
#pragma once

#include "AudioEnvAccess.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CSpinLock.h"

#include <cstdint>

namespace zek
{

class CAudioEnv : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioEnv(); }

    // Under the spin lock, as the wrapper's start and stop do.
    void setProcessing(bool active) noexcept
    {
        CSpinLocker locker(spinLock);
        processingActive = active ? 1 : 0;
    }

    CSpinLock spinLock;
    uint8_t processingActive = 0;
    double sampleRate = 48000.0;
    double time = 0.0;
    // Under the spin lock: the latest chunk's time and the display rate asked for by the user interface,
    // which the engine makes the block's rate at the next block (nextBlock here).
    double chunkTime = 0.0;
    double requestedUpdateRate = 30.0;
    double updateRate = 30.0;

    // The engine's first chunk of a block: the chunk time and the rate of the block, under the lock.
    void nextBlock(double seconds) noexcept
    {
        CSpinLocker locker(spinLock);
        time += seconds;
        chunkTime = time;
        updateRate = requestedUpdateRate;
    }
};

// Registers "audio:audio-env" (once per program).
CErrorRecord* registerFakeAudioEnvCreator() noexcept;

} // namespace zek
