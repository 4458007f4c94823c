// The module's class factory: its information record and a list of registered classes, each with
// a create function. Answers IPluginFactory, IPluginFactory2 and IPluginFactory3.
#pragma once

#include "Base/IPluginFactory.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Steinberg
{

class CPluginFactory : public IPluginFactory3
{
public:
    // Makes an instance of a registered class with one reference for the caller, or null.
    using CreateFunction = FUnknown* (*)(void* context);

    // Builds a factory, registering its classes; null when it cannot.
    using MakeFunction = CPluginFactory* (*)();

    // The published factory with one more reference for the caller, or, when there is none, the one make()
    // builds, published with the caller's reference once its classes are registered. Thread-safe: callers on
    // any thread get the one factory, and a last release on another thread never hands out a dying one.
    static IPluginFactory* acquire(MakeFunction make);

    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Each form records the class once; a class id registered before is refused (false).
    bool registerClass(const PClassInfo* info, CreateFunction create, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, CreateFunction create, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, CreateFunction create, void* context = nullptr);
    bool isClassRegistered(const TUID cid) const;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override;
    int32 PLUGIN_API countClasses() override;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult PLUGIN_API setHostContext(FUnknown* context) override;

private:
    struct ClassEntry
    {
        PClassInfo2 info8;
        PClassInfoW info16;
        CreateFunction create;
        void* context;
    };

    bool addEntry(const PClassInfo2& info8, const PClassInfoW& info16, CreateFunction create, void* context);
    const ClassEntry* entryAt(int32 index) const;

    std::atomic<int32> refCount{1};
    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
};

// The module's factory, set by the module's GetPluginFactory; a factory's destructor clears it when it
// points to that factory, so a later GetPluginFactory builds a new one.
extern IPluginFactory* gPluginFactory;

} // namespace Steinberg
