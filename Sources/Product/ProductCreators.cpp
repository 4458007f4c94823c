#include "ProductCreators.h"

#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "AudioParamsModule.h"
#include "CAudioCreatorTable.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "ExchangeCreators.h"
#include "FilterCreators.h"

namespace
{

void logAndFree(zek::CErrorRecord* err) noexcept
{
    if (!err)
        return;
    zek::CErrorRecord::log(err);
    zek::freeError(err);
}

} // namespace

// The libraries' own registration functions where they have one (the parameters' also installs the reader
// of bank-list state names), their tables otherwise: the audio engine's (environment, process definitions,
// links, bypass states; then the module definitions), the filter generators, the parameter converters and
// the interface connectors.
extern "C" void zekRegisterModuleCreators() noexcept
{
    logAndFree(zek::registerAudioParamsCreators());
    logAndFree(zek::creators::registerTable(zek::kAudioEngineCreatorTable));
    logAndFree(zek::creators::registerTable(zek::kAudioModuleCreatorTable));
    logAndFree(zek::creators::registerTable(zek::creators::kFilterCreatorTable));
    logAndFree(zek::creators::registerTable(zek::creators::kAudioCreatorTable));
    logAndFree(zek::registerExchangeCreators());
}
