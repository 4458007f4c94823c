/*
 * Builds the module's plug-in factory from attributes of the shared "project" object.
 * audioVST3PluginFactory gives CPluginFactory::acquire a callback that finds the object, parses
 * the class id, makes the factory and registers one class with it. The two descriptive records are
 * function-local statics, filled on first use and reused by later factories.
 */
#include "AudioVST3Factory.h"

#include "Base/CPluginFactory.h"
#include "Base/UString.h"
#include "CAudioWrapperVST3.h"
#include "CObject.h"
#include "CSystem.h"
#include "Vst/VstTypes.h"

#include <cstring>
#include <new>

namespace zek
{

using namespace Steinberg;

namespace
{

// An attribute of "project" as 8-bit text (a missing one reads as empty).
CString projectText(CObject* project, const char* name) noexcept
{
    // The result is a temporary that lives to the end of the calling statement, long enough for
    // the copies below to read its text.
    return project->readAttrString(name).toNarrow();
}

const PFactoryInfo& factoryInfo(CObject* project) noexcept
{
    // Only the first call reads the project; later calls return the same record whatever they
    // pass, so attribute changes after that have no effect.
    static const PFactoryInfo info = [project]
    {
        PFactoryInfo record{};
        strncpy8(record.vendor, projectText(project, "app-vendor").narrowText(), sizeof record.vendor);
        strncpy8(record.url, projectText(project, "app-vendor-url").narrowText(), sizeof record.url);
        strncpy8(record.email, projectText(project, "app-vendor-email").narrowText(), sizeof record.email);
        record.flags = PFactoryInfo::kUnicode;
        return record;
    }();
    return info;
}

const PClassInfo2& classInfo(CObject* project, const uint8_t (&classId)[16]) noexcept
{
    // Static storage keeps the address given to registerClass valid after the call returns. The id
    // is fixed by the first call, like the texts.
    static const PClassInfo2 info = [project, &classId]
    {
        PClassInfo2 record{};
        std::memcpy(record.cid, classId, sizeof record.cid);
        record.cardinality = PClassInfo::kManyInstances;
        strncpy8(record.category, Vst::kVstAudioEffectClass, sizeof record.category);
        strncpy8(record.name, projectText(project, "app-name").narrowText(), sizeof record.name);
        record.classFlags = 0;
        strncpy8(record.subCategories, projectText(project, "plugin-category-vst3").narrowText(),
                 sizeof record.subCategories);
        record.vendor[0] = 0; // the factory's vendor stands for it
        strncpy8(record.version, projectText(project, "app-version").narrowText(), sizeof record.version);
        strncpy8(record.sdkVersion, Vst::kVstVersionString, sizeof record.sdkVersion);
        return record;
    }();
    return info;
}

} // namespace

bool audioVST3ParseClassId(const CString& text, uint8_t (&bytes)[16]) noexcept
{
    return CSystem::parseUUID(text, bytes);
}

IPluginFactory* audioVST3PluginFactory() noexcept
{
    return CPluginFactory::acquire(
        []() -> CPluginFactory*
        {
            CObject* shared = CObject::sharedObject();
            CObject* project = shared ? shared->findObject(CString("project")) : nullptr;
            if (!project)
                return nullptr;
            uint8_t classId[16] = {};
            // Checked before classInfo runs, because its static record would keep a bad id for the
            // rest of the process; failing here lets a later call start afresh.
            if (!audioVST3ParseClassId(project->getAttrString("plugin-uuid"), classId))
                return nullptr;
            auto* factory = new (std::nothrow) CPluginFactory(factoryInfo(project));
            if (!factory)
                return nullptr;
            factory->registerClass(&classInfo(project, classId), &CAudioWrapperVST3::createInstance, nullptr);
            return factory;
        });
}

} // namespace zek
