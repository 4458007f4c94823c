// The test bundle's entry. At the first GetPluginFactory the glue test data set joins the shared tree (from
// the bundle's own resource table: the module's start-up found no shared data), the editor view is turned
// on, and the glue's factory is returned.
#include "AudioVST3Factory.h"
#include "Base/ModuleEntry.h"
#include "CAudioWrapperVST3.h"
#include "CDataSetLoader.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "GlueTestSetup.h"

extern const zek::CEmbeddedResourceEntry glueTestResources[];

using namespace Steinberg;

namespace
{

bool loadGlueData() noexcept
{
    using namespace zek;
    CObject* shared = CObject::sharedObject();
    if (!shared || !registerEmbeddedResources(glueTestResources))
        return false;
    CErrorRecord* err = CDataSetLoader::loadXMLData(shared, CString("GlueShared.xml"), false);
    if (!err)
        err = test::glueLoadAudioData(CString("GlueTestAudio.xml"));
    if (err)
    {
        CErrorRecord::log(err);
        freeError(err);
        return false;
    }
    CAudioWrapperVST3::setEditorEnabled(true);
    return true;
}

} // namespace

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    static const bool ready = loadGlueData();
    return ready ? zek::audioVST3PluginFactory() : nullptr;
}
