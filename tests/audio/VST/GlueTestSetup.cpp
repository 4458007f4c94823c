#include "GlueTestSetup.h"

#include "AudioEngineCreators.h"
#include "CAudioParam.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CObject.h"
#include "GlueTestModules.h"
#include "WrapperInstanceFakes.h"
#include "WrapperInterfaceFakes.h"

namespace zek::test
{

void glueRegisterCreators() noexcept
{
    static const bool done = []
    {
        for (const CCreatorEntry* table :
             {kAudioEngineCreatorTable, kWrapperFakeCreatorTable, kWrapperInterfaceFakeCreatorTable,
              &kGlueTestModuleCreatorTable[0]})
            if (CErrorRecord* err = creators::registerTable(table))
            {
                CErrorRecord::log(err);
                freeError(err);
            }
        return true;
    }();
    (void)done;
}

CErrorRecord* glueLoadAudioData(const CString& name) noexcept
{
    glueRegisterCreators();
    CObject* shared = CObject::sharedObject();
    if (!shared)
        return makeError(nullptr, CString("tests/audio/VST/GlueTestSetup"), __LINE__, CString::empty,
                         "No shared object.");
    return CDataSetLoader::loadXMLData(shared, name, false);
}

} // namespace zek::test
