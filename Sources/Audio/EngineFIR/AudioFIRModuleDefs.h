// The FIR filter module's process and definition on the engine: CModFilterFIR is the terminal of
// CModFilterFIRModule, CModFilterFIRDef the definition whose createProcess builds it. They sit in a library
// of their own (zek_audio_fir) because the module transforms with the FFT: the engine itself links no FFT,
// and a product registers kAudioFIRModuleCreatorTable beside the engine's tables when it runs FIR filters.
#pragma once

#include "AudioModuleDefs.h"
#include "CClassInfo.h"
#include "CModFilterFIR.h"

namespace zek
{

class CModFilterFIR : public CAudioProcessTerminal<CModFilterFIRModule>
{
};

class CModFilterFIRDef : public CAudioModuleProcessDef<CModFilterFIR>
{
public:
    static CObject* create() noexcept { return new CModFilterFIRDef(); }
};

// The row of "audio:modFilterFIR" for creators::registerTable; ends with a row whose create is null.
extern const CCreatorEntry kAudioFIRModuleCreatorTable[];

} // namespace zek
