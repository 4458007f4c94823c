// Test stand-in for the engine's audio environment: only the fields the parameter side uses (the spin
// lock, the processing-active flag, the sample rate and the block time), with the three access functions
// that the parameter library declares. Replaced by the engine's CAudioEnv when it lands.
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
};

// Registers "audio:audio-env" (once per program).
CErrorRecord* registerFakeAudioEnvCreator() noexcept;

} // namespace zek
