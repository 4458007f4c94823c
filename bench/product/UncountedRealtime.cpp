// The real-time counter's interface without its interposers, for the audio-thread benchmark under
// ThreadSanitizer. The counter cannot be linked there: the sanitizer's runtime defines operator new and
// delete itself, and the counter's malloc, free and pthread_mutex_lock call the C library past the
// sanitizer's interceptors, which would then miss every allocation and lock and report races that are none.
// Here every count stays zero and realtimeCounterActive says so.
#include "RealtimeCounter.h"

namespace zek::test
{

AudioThreadScope::AudioThreadScope()
{
}
AudioThreadScope::~AudioThreadScope()
{
}

RealtimeCounts realtimeCounts()
{
    return {};
}

void resetRealtimeCounts()
{
}

uint64_t lockWaitsSinceStart()
{
    return 0;
}

void forgiveLockWaits(uint64_t)
{
}

void setAllocationObserver(void (*)())
{
}

bool realtimeCounterActive()
{
    return false;
}

} // namespace zek::test
