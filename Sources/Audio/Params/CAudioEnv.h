// The audio environment of one plug-in instance ("audio:audio-env"): sample rate, reported latency, audio
// time, the user interface's update rate, and the spin lock under which threads exchange them. It sits in
// the parameter library, below everything that shares it: the parameter collector takes its lock, the
// visualisation collector reads its times, the engine and the wrapper write them.
#pragma once

#include "CObject.h"
#include "CSpinLock.h"

#include <atomic>
#include <cstdint>

namespace zek
{

// Fields marked "lock" are read and written under lock by every thread that shares them; those marked
// "atomic" are written under the lock (where they go with other fields) but read by the graph's thread
// without it, so that the audio thread never has to wait for it; latency and time belong to the thread
// that runs the graph. Hold the lock for a few field accesses only; the audio thread only tries it.
class CAudioEnv : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioEnv(); }

    CSpinLock lock;
    std::atomic<uint8_t> active{0};                // atomic, set without the lock: the host is processing
    std::atomic<double> sampleRate{44100.0};       // atomic: Hz, as announced by the host
    int32_t latency = 0;                           // samples, written by the output process
    double time = 0.0;                             // seconds of audio processed
    std::atomic<double> chunkEndTime{0.0};         // atomic: end of the first chunk of the host block
    double updateRate = 30.0;                      // Hz, the rate in effect for the current host block
    std::atomic<double> requestedUpdateRate{30.0}; // atomic: Hz, the latest rate the interface asked for
};

} // namespace zek
