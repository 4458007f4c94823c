/*
 * Loads a VST3 shared library, reads its factory's class list into plain records and unloads it
 * again. load resolves the path, opens the library, calls ModuleEntry if there is one, fetches the
 * factory and has readClasses fill classList. Every failure returns null with error set, and the
 * destructor of the half-built Module undoes just the steps already taken, judging by handle,
 * calledEntry and pluginFactory. These members must therefore be set as soon as their step has
 * succeeded, and not before.
 */
#include "Module.h"

#include "Base/FUnknown.h"
#include "Base/UString.h"
#include "Vst/VstTypes.h"

#include <cstdio>
#include <dlfcn.h>

namespace zek::test::vst3
{
using namespace Steinberg;

namespace
{

using GetFactoryFunction = IPluginFactory* (*)();
using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();

// Converts the fixed-size UTF-16 fields of PClassInfoW, the longest of which has 128 units, so 384
// bytes of UTF-8 at most.
std::string utf16ToString(const char16* text)
{
    char buffer[512];
    utf16ToUtf8(buffer, text, sizeof buffer);
    return buffer;
}

} // namespace

// Works on the text alone and does not look at the disk. "/x/Foo.vst3/" becomes
// "/x/Foo.vst3/Contents/x86_64-linux/Foo.so", while "/x/Foo.so" comes back unchanged.
std::string Module::resolveLibraryPath(const std::string& path)
{
    std::string trimmed = path;
    // A trailing slash would hide the suffix and leave the bundle name empty. The size test keeps
    // a lone "/".
    while (trimmed.size() > 1 && trimmed.back() == '/')
    {
        trimmed.pop_back();
    }
    const std::string suffix = ".vst3";
    // A path of just ".vst3" has no stem and is returned as it is. The length test also comes
    // first to keep the subtraction from wrapping below zero.
    if (trimmed.size() <= suffix.size() ||
        trimmed.compare(trimmed.size() - suffix.size(), suffix.size(), suffix) != 0)
    {
        return trimmed;
    }
    const size_t slash = trimmed.find_last_of('/');
    const std::string bundleName = trimmed.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string stem = bundleName.substr(0, bundleName.size() - suffix.size());
    return trimmed + "/Contents/x86_64-linux/" + stem + ".so";
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error)
{
    std::unique_ptr<Module> module(new Module());
    module->path = resolveLibraryPath(path);
    // RTLD_NOW makes unresolved symbols fail here instead of in a later call, and RTLD_LOCAL keeps
    // the plug-in's symbols from serving other libraries.
    module->handle = dlopen(module->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle)
    {
        const char* message = dlerror();
        error = "dlopen failed: " + std::string(message ? message : "unknown error");
        return nullptr;
    }
    // A missing ModuleEntry is accepted; one that returns false ends the load.
    if (auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(module->handle, "ModuleEntry")))
    {
        if (!entry(module->handle))
        {
            error = "ModuleEntry returned false";
            return nullptr;
        }
        // Set only after success, so that the destructor calls ModuleExit only to match a
        // ModuleEntry that worked.
        module->calledEntry = true;
    }
    auto getFactory = reinterpret_cast<GetFactoryFunction>(dlsym(module->handle, "GetPluginFactory"));
    if (!getFactory)
    {
        error = "GetPluginFactory is not exported";
        return nullptr;
    }
    // The reference returned here belongs to the Module, which releases it in its destructor.
    module->pluginFactory = getFactory();
    if (!module->pluginFactory)
    {
        error = "GetPluginFactory returned null";
        return nullptr;
    }
    if (module->pluginFactory->getFactoryInfo(&module->info) != kResultOk)
    {
        error = "getFactoryInfo failed";
        return nullptr;
    }
    if (!module->readClasses(error))
    {
        return nullptr;
    }
    return module;
}

// Asks for the newest factory interface first and uses the same one for all classes. One failing
// class fails the whole load, so a partly filled list never reaches a caller.
bool Module::readClasses(std::string& error)
{
    FUnknownPtr<IPluginFactory2> factory2(pluginFactory);
    FUnknownPtr<IPluginFactory3> factory3(pluginFactory);
    const int32 count = pluginFactory->countClasses();
    for (int32 i = 0; i < count; ++i)
    {
        ClassInfo entry;
        if (factory3)
        {
            PClassInfoW info{};
            if (factory3->getClassInfoUnicode(i, &info) != kResultOk)
            {
                error = "getClassInfoUnicode failed for class " + std::to_string(i);
                return false;
            }
            std::copy(std::begin(info.cid), std::end(info.cid), entry.cid.begin());
            entry.cardinality = info.cardinality;
            // strnlen stops at the end of the array, so a field filled to its last byte without a
            // terminator is still read within bounds.
            entry.category.assign(info.category, strnlen(info.category, sizeof info.category));
            entry.name = utf16ToString(info.name);
            entry.classFlags = info.classFlags;
            entry.subCategories.assign(info.subCategories,
                                       strnlen(info.subCategories, sizeof info.subCategories));
            entry.vendor = utf16ToString(info.vendor);
            entry.version = utf16ToString(info.version);
            entry.sdkVersion = utf16ToString(info.sdkVersion);
            entry.factoryVersion = 3;
        }
        else if (factory2)
        {
            PClassInfo2 info{};
            if (factory2->getClassInfo2(i, &info) != kResultOk)
            {
                error = "getClassInfo2 failed for class " + std::to_string(i);
                return false;
            }
            std::copy(std::begin(info.cid), std::end(info.cid), entry.cid.begin());
            entry.cardinality = info.cardinality;
            entry.category.assign(info.category, strnlen(info.category, sizeof info.category));
            entry.name.assign(info.name, strnlen(info.name, sizeof info.name));
            entry.classFlags = info.classFlags;
            entry.subCategories.assign(info.subCategories,
                                       strnlen(info.subCategories, sizeof info.subCategories));
            entry.vendor.assign(info.vendor, strnlen(info.vendor, sizeof info.vendor));
            entry.version.assign(info.version, strnlen(info.version, sizeof info.version));
            entry.sdkVersion.assign(info.sdkVersion, strnlen(info.sdkVersion, sizeof info.sdkVersion));
            entry.factoryVersion = 2;
        }
        else
        {
            // The oldest record has only these four fields; the others keep their defaults,
            // including factoryVersion 1.
            PClassInfo info{};
            if (pluginFactory->getClassInfo(i, &info) != kResultOk)
            {
                error = "getClassInfo failed for class " + std::to_string(i);
                return false;
            }
            std::copy(std::begin(info.cid), std::end(info.cid), entry.cid.begin());
            entry.cardinality = info.cardinality;
            entry.category.assign(info.category, strnlen(info.category, sizeof info.category));
            entry.name.assign(info.name, strnlen(info.name, sizeof info.name));
        }
        classList.push_back(std::move(entry));
    }
    return true;
}

// The pointer stays valid as long as the Module, since classList is filled during load and not
// changed afterwards.
const ClassInfo* Module::findAudioEffect() const
{
    for (const ClassInfo& entry : classList)
    {
        if (entry.category == Vst::kVstAudioEffectClass)
        {
            return &entry;
        }
    }
    return nullptr;
}

// The order matters: the factory's release and ModuleExit both run code inside the library, so
// dlclose has to come last. After a failed dlopen both pointers are null and nothing is done.
Module::~Module()
{
    if (pluginFactory)
    {
        pluginFactory->release();
    }
    if (handle)
    {
        if (calledEntry)
        {
            if (auto exitFunction = reinterpret_cast<ModuleExitFunction>(dlsym(handle, "ModuleExit")))
            {
                exitFunction();
            }
        }
        dlclose(handle);
    }
}

std::string cidToString(const std::array<char, 16>& cid)
{
    std::string text;
    // Two digits and the terminator.
    char digits[3];
    for (char byte : cid)
    {
        // Without the cast a negative char would be sign-extended: the byte E5 would print as
        // FFFFFFE5 and be cut to "FF".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
        text += digits;
    }
    return text;
}

} // namespace zek::test::vst3
