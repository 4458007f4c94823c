/*
 * Lets audio tests find a CAudioEnv, read or set single fields of it and register its creator. The
 * field accessors take no lock themselves; audioEnvSpinLock hands out the environment's own.
 */
#include "FakeAudioEnv.h"

#include "AudioEnvVizAccess.h"

#include "CClassInfo.h"

namespace zek
{

CErrorRecord* findAudioEnv(CObject& owner, const CString& attrName, CAudioEnv*& out) noexcept
{
    return owner.findObjectByAttr(out, attrName, true);
}

CSpinLock& audioEnvSpinLock(CAudioEnv& env) noexcept
{
    return env.spinLock;
}

bool audioEnvIsProcessing(const CAudioEnv& env) noexcept
{
    return env.processingActive != 0;
}

double audioEnvChunkTime(const CAudioEnv& env) noexcept
{
    return env.chunkTime;
}

void audioEnvSetRequestedUpdateRate(CAudioEnv& env, double rate) noexcept
{
    env.requestedUpdateRate = rate;
}

double audioEnvTime(const CAudioEnv& env) noexcept
{
    return env.time;
}

CErrorRecord* registerFakeAudioEnvCreator() noexcept
{
    // Static, so the rows outlive this call.
    static const CCreatorEntry table[] = {
        {"audio:audio-env", &CAudioEnv::create, &CObject::initClassInfo},
        {"", nullptr, nullptr},
    };
    return creators::registerTable(table);
}

} // namespace zek
