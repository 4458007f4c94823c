// The audio environment's access functions that the parameter library declares for the live parameters
// (AudioEnvAccess.h) and the visualisation collector (AudioEnvVizAccess.h), so that neither they nor the
// exchange depend on the engine. These definitions replace the weak ones the parameters and the exchange
// carry for programs without the engine; the environment's destructor lives here too, so that no program
// makes an environment without them.
#include "AudioEnvAccess.h"
#include "AudioEnvVizAccess.h"
#include "CAudioEnv.h"

namespace zek
{

CAudioEnv::~CAudioEnv() = default;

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
    // The wrapper sets it under the lock at the first chunk of each host block.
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
