// The LMN-226 module's entry. The module's start-up has already registered the product's creators and loaded
// the shared data set (the product's identity under "project", the audio definitions and the instance
// template) from the embedded resources; the glue's factory publishes the one class it describes.
#include "AudioVST3Factory.h"
#include "Base/ModuleEntry.h"

using namespace Steinberg;

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return zek::audioVST3PluginFactory();
}
