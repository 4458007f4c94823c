// The test bundle's entry. It hands the test resources and creators to the module's start-up, which
// registers them and loads the glue test data set (the module's "SharedData.xml") into the shared tree, as
// the product's start-up does; the first GetPluginFactory turns the editor view on (over the stand-in
// content) and returns the glue's factory.
#include "Application.h"
#include "AudioVST3Factory.h"
#include "Base/ModuleEntry.h"
#include "CAudioWrapperVST3.h"
#include "GluePlaceholderContent.h"
#include "GlueTestSetup.h"

using namespace Steinberg;

namespace
{
const zek::CModuleRegistration kTestModule({zekEmbeddedResources, &zek::test::glueRegisterCreators});
} // namespace

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    static const bool editor = []
    {
        zek::CAudioWrapperVST3::setEditorEnabled(true);
        zek::CAudioWrapperVST3Editor::setContentFactory(&zek::test::g_placeholders);
        return true;
    }();
    (void)editor;
    return zek::audioVST3PluginFactory();
}
