// The test bundle's entry. The module's start-up has already registered the test creators and loaded the
// glue test data set (the module's "SharedData.xml") into the shared tree, as the product's start-up does;
// the first GetPluginFactory turns the editor view on and returns the glue's factory.
#include "AudioVST3Factory.h"
#include "Base/ModuleEntry.h"
#include "CAudioWrapperVST3.h"

using namespace Steinberg;

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    static const bool editor = []
    {
        zek::CAudioWrapperVST3::setEditorEnabled(true);
        return true;
    }();
    (void)editor;
    return zek::audioVST3PluginFactory();
}
