// Loads a VST3 module the way a Linux host does: dlopen, ModuleEntry, GetPluginFactory; and undoes it
// in reverse order. Plug-in instances made from the module must be released before it is destroyed.
#pragma once

#include "Base/IPluginFactory.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace zek::test::vst3
{

// One published class, from the richest factory interface the module offers.
struct ClassInfo
{
    std::array<char, 16> cid{};
    int32_t cardinality = 0;
    std::string category;
    std::string name;
    uint32_t classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    int factoryVersion = 1; // 1, 2 or 3: the interface the record came from
};

class Module
{
public:
    // path is a bundle folder (NAME.vst3, resolved to Contents/x86_64-linux/NAME.so) or a .so file.
    // Returns null and sets error when the library does not load or yields no factory.
    static std::unique_ptr<Module> load(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    static std::string resolveLibraryPath(const std::string& path);

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    const Steinberg::PFactoryInfo& factoryInfo() const { return info; }
    const std::vector<ClassInfo>& classes() const { return classList; }
    // The first class of the category "Audio Module Class", or null.
    const ClassInfo* findAudioEffect() const;
    const std::string& libraryPath() const { return path; }
    bool hadModuleEntry() const { return calledEntry; }

private:
    Module() = default;
    bool readClasses(std::string& error);

    std::string path;
    void* handle = nullptr;
    bool calledEntry = false;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    Steinberg::PFactoryInfo info{};
    std::vector<ClassInfo> classList;
};

// The class id as 32 upper-case hexadecimal digits.
std::string cidToString(const std::array<char, 16>& cid);

} // namespace zek::test::vst3
