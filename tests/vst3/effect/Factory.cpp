// The test effect's module entry: a factory publishing the one class.
#include "ZekTestEffect.h"

#include "Base/CPluginFactory.h"
#include "Base/ModuleEntry.h"
#include "Base/UString.h"

using namespace Steinberg;

namespace
{

// Returns a new factory with its class already registered, so a caller does not see it empty.
CPluginFactory* makeFactory()
{
    PFactoryInfo factoryInfo{};
    strncpy8(factoryInfo.vendor, "Zekoran", sizeof factoryInfo.vendor);
    strncpy8(factoryInfo.url, "https://zekoran.invalid", sizeof factoryInfo.url);
    factoryInfo.flags = PFactoryInfo::kUnicode;
    auto* factory = new CPluginFactory(factoryInfo);

    PClassInfo2 classInfo{};
    // Has to be the id hosts pass to createInstance, since the factory finds the class by it.
    copyTUID(classInfo.cid, zek::test::ZekTestEffect::kClassId);
    classInfo.cardinality = PClassInfo::kManyInstances;
    strncpy8(classInfo.category, Vst::kVstAudioEffectClass, sizeof classInfo.category);
    strncpy8(classInfo.name, "ZekTestEffect", sizeof classInfo.name);
    strncpy8(classInfo.subCategories, "Fx", sizeof classInfo.subCategories);
    strncpy8(classInfo.vendor, "Zekoran", sizeof classInfo.vendor);
    strncpy8(classInfo.version, "1.0.0", sizeof classInfo.version);
    strncpy8(classInfo.sdkVersion, Vst::kVstVersionString, sizeof classInfo.sdkVersion);
    // No context is given, because createInstance ignores its argument.
    factory->registerClass(&classInfo, zek::test::ZekTestEffect::createInstance);
    return factory;
}

} // namespace

IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Hands over the function and not a finished factory, which leaves it to acquire when one is
    // built.
    return CPluginFactory::acquire(&makeFactory);
}
