// The LMN-226 module's entry. At load it hands the product's resource table and creators to the module's
// start-up, which registers them and loads the shared data set (the product's identity under "project", the
// audio definitions and the instance template) from the resources; the glue's factory publishes the one class
// it describes.
#include "Application.h"
#include "AudioVST3Factory.h"
#include "Base/ModuleEntry.h"
#include "CAudioWrapperVST3.h"
#include "CEmbeddedResources.h"
#include "ProductCreators.h"
#include "ProductEditor.h"

// The product's embedded-resource table (zek_product_resources).
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

using namespace Steinberg;

namespace
{

// The creators, then the editor: its content over "UserInterface.xml", and the wrapper's views turned on.
void registerProduct() noexcept
{
    zek::registerProductCreators();
    zek::registerProductEditor("UserInterface.xml");
    zek::CAudioWrapperVST3::setEditorEnabled(true);
}

const zek::CModuleRegistration kProduct({zekEmbeddedResources, &registerProduct});
} // namespace

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return zek::audioVST3PluginFactory();
}
