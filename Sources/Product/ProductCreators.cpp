#include "ProductCreators.h"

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
// of bank-list state names), their tables otherwise. The audio engine's tables (kAudioEngineCreatorTable:
// environment, process definitions, links, bypass states; kAudioModuleCreatorTable: the module definitions)
// join once the engine builds on the live parameters: today it links their stand-ins, which cannot share a
// module with zek_params.
extern "C" void zekRegisterModuleCreators() noexcept
{
    logAndFree(zek::registerAudioParamsCreators());
    logAndFree(zek::creators::registerTable(zek::creators::kFilterCreatorTable));
    logAndFree(zek::creators::registerTable(zek::creators::kAudioCreatorTable));
    logAndFree(zek::registerExchangeCreators());
}
