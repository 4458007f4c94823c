// The LMN-226 module's entry. At load it registers the product's creators with the module's start-up, which
// runs them and loads the shared data set (the product's identity under "project", the audio definitions and
// the instance template) from the embedded resources; the glue's factory publishes the one class it
// describes.
#include "Application.h"
#include "AudioVST3Factory.h"
#include "Base/ModuleEntry.h"
#include "ProductCreators.h"

using namespace Steinberg;

namespace
{
const zek::CModuleCreatorsRegistration kProductCreators(&zek::registerProductCreators);
} // namespace

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return zek::audioVST3PluginFactory();
}
