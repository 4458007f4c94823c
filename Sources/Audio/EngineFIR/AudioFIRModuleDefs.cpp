/*
 * Publishes the FIR filter definition's table row, closed by a null row.
 */
#include "AudioFIRModuleDefs.h"

namespace zek
{

const CCreatorEntry kAudioFIRModuleCreatorTable[] = {
    {"audio:modFilterFIR", &CModFilterFIRDef::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek
