#include "AudioEngineCreators.h"

#include "CAudioEnv.h"
#include "CAudioProcessBypassStateDef.h"
#include "CAudioProcessDef.h"
#include "CAudioProcessLinkDef.h"

namespace zek
{

// Every class reads its attributes in init: none has attribute setters of its own.
const CCreatorEntry kAudioEngineCreatorTable[] = {
    {"audio:audio-env", &CAudioEnv::create, &CObject::initClassInfo},
    {"audio:process-def", &CAudioProcessDef::create, &CObject::initClassInfo},
    {"audio:process-link", &CAudioProcessLinkDef::create, &CObject::initClassInfo},
    {"audio:process-bypass-state", &CAudioProcessBypassStateDef::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek
