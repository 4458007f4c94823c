/*
 * Makes the audio parameter classes creatable by tag: a table pairs tags with create and
 * class-info functions, and one function hands that table to the object model. The same function
 * first installs the hook through which parameter infos read state names from stored preset lists.
 * It has to run before a tree that uses these tags is built.
 */
#include "AudioParamsModule.h"

#include "CAudioCCTable.h"
#include "CAudioExtParam.h"
#include "CAudioParamAllocDef.h"
#include "CAudioParamCollector.h"
#include "CAudioParamConverterEnum.h"
#include "CAudioParamConverterTypes.h"
#include "CAudioParamDef.h"
#include "CAudioParamFilter.h"
#include "CAudioParamInfo.h"
#include "CAudioParamRegistry.h"
#include "CAudioParamRemapDef.h"
#include "CAudioPresetBank.h"

namespace zek
{

// The enum converter alone brings a class-info function of its own; the other rows share
// CObject's. The last row, with null functions, closes the table, so new rows go above it.
const CCreatorEntry kAudioParamsCreatorTable[] = {
    {"audio:param", &CAudioParamDef::create, &CObject::initClassInfo},
    {"audio:param-collector", &CAudioParamCollector::create, &CObject::initClassInfo},
    {"audio:ext-param", &CAudioExtParam::create, &CObject::initClassInfo},
    {"audio:ext-param-list", &CAudioExtParamList::create, &CObject::initClassInfo},
    {"audio:cctable", &CAudioCCTable::create, &CObject::initClassInfo},
    {"audio:param-filter-mb", &CAudioParamFilterMBDef::create, &CObject::initClassInfo},
    {"audio:param-filter-bypass-group-solo", &CAudioParamFilterBypassGroupSoloDef::create,
     &CObject::initClassInfo},
    {"audio:param-alloc", &CAudioParamAllocDef::create, &CObject::initClassInfo},
    {"audio:param-registry", &CAudioParamRegistry::create, &CObject::initClassInfo},
    {"audio:param-remap", &CAudioParamRemapDef::create, &CObject::initClassInfo},
    {"audio:param-shared-storage", &CAudioParamSharedStorage::create, &CObject::initClassInfo},
    {"audio:cvt-bw", &CAudioParamConverterBW::create, &CObject::initClassInfo},
    {"audio:cvt-enum", &CAudioParamConverterEnum::create, &CAudioParamConverterEnum::initClassInfo},
    {"audio:cvt-freq", &CAudioParamConverterFreq::create, &CObject::initClassInfo},
    {"audio:cvt-gain", &CAudioParamConverterGain::create, &CObject::initClassInfo},
    {"audio:cvt-percent", &CAudioParamConverterPercent::create, &CObject::initClassInfo},
    {"audio:cvt-real", &CAudioParamConverterReal::create, &CObject::initClassInfo},
    {"audio:cvt-text", &CAudioParamConverterText::create, &CObject::initClassInfo},
    {"audio:cvt-time", &CAudioParamConverterTime::create, &CObject::initClassInfo},
    {"", nullptr, nullptr},
};

// The hook is set before the table is registered, so it is in place even when a row fails and its
// error is returned.
CErrorRecord* registerAudioParamsCreators() noexcept
{
    // State names of the form "@item" come from stored preset lists, which only the bank reader understands.
    CAudioParamInfo::bankStateReader = &CAudioPresetBank::readStateNames;
    return creators::registerTable(kAudioParamsCreatorTable);
}

} // namespace zek
