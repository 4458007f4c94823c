// The parameter side's view of the instance's audio environment (CAudioEnv, defined by the audio engine):
// its spin lock, which guards the collector's queue, and the processing-active flag written under it.
//
// The engine library defines these three functions next to CAudioEnv (CAudioEnvAccess.cpp, with the
// environment's destructor, so that every program that makes an environment links them), so that the
// parameter library does not depend on the engine. The parameter library carries weak stand-ins (no
// environment can be found) so that programs without the engine still link; the engine's definitions
// replace them.
#pragma once

#include "CErrorRecord.h"
#include "CSpinLock.h"
#include "CString.h"

namespace zek
{

class CAudioEnv;
class CObject;

// Resolves owner's attribute attrName as the CAudioEnv it names (required); the lookup's error otherwise.
CErrorRecord* findAudioEnv(CObject& owner, const CString& attrName, CAudioEnv*& out) noexcept;
CSpinLock& audioEnvSpinLock(CAudioEnv& env) noexcept;
// Read under the spin lock.
bool audioEnvIsProcessing(const CAudioEnv& env) noexcept;

} // namespace zek
