#include "Application.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "GlueTestSetup.h"

namespace zek::test
{

void glueStartApplication() noexcept
{
    if (theApplication())
        return;
    // The test resources and creators, as the test bundle's entry registers them with the start-up.
    setModuleContents({zekEmbeddedResources, &glueRegisterCreators});
    CResourceReader::setFileFallback(true);
    if (CErrorRecord* err = startApplication())
    {
        CErrorRecord::log(err);
        freeError(err);
    }
    // The application's own shared tree gives way to each test's.
    if (CObject* shared = CObject::sharedObject())
    {
        CObject::setSharedObject(nullptr);
        shared->release();
    }
}

} // namespace zek::test
