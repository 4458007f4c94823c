// The environment's access functions for the parameter library (AudioEnvAccess.h) and the exchange
// (AudioEnvVizAccess.h), which see CAudioEnv only through them.
#include "CAudioEnv.h"

#include "AudioEnvAccess.h"
#include "AudioEnvVizAccess.h"

namespace zek
{

CObject* CAudioEnv::create() noexcept
{
    return new CAudioEnv();
}

CErrorRecord* findAudioEnv(CObject& owner, const CString& attrName, CAudioEnv*& out) noexcept
{
    return owner.findObjectByAttr(out, attrName, true);
}

CSpinLock& audioEnvSpinLock(CAudioEnv& env) noexcept
{
    return env.lock;
}

bool audioEnvIsProcessing(const CAudioEnv& env) noexcept
{
    return env.active != 0;
}

double audioEnvChunkTime(const CAudioEnv& env) noexcept
{
    return env.chunkEndTime;
}

void audioEnvSetRequestedUpdateRate(CAudioEnv& env, double rate) noexcept
{
    env.requestedUpdateRate = rate;
}

double audioEnvTime(const CAudioEnv& env) noexcept
{
    return env.time;
}

} // namespace zek
