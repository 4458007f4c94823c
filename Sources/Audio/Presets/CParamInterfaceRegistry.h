// What the audio side's parameter interface needs of a parameter registry, and how it finds one by name.
//
// The interface never owns a registry: it answers the clients' preset, bank and program requests through
// this narrow face and listens to the registry's notifier (key 0) for changes of its preset lists.
// CAudioParamRegistry implements the face, and the interface finds registries by object path through its
// collector; a finder set on the interface takes the collector's place (tests put stand-ins behind it).
// The face lives with the registry, below the exchange library that uses it.
// Threads: main thread only, like the registries (CAudioParamRegistry.h).
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CInputStream;
class COutputStream;
class CStringList;
class CUpdateNotifier;

class CParamInterfaceRegistry
{
public:
    // Fired (key 0) whenever the session preset list or the current program changes.
    virtual CUpdateNotifier* registryNotifier() noexcept = 0;
    // A master registry has a factory bank (and answers "listen-registry" with a second list).
    virtual bool isMaster() const noexcept = 0;
    // The registry's "id" attribute.
    virtual CString registryId() const noexcept = 0;
    // The factory or session bank's names as stored, and the current program (-1 for the factory list and
    // for registries that are not master).
    virtual void getPresetNames(bool isFactory, CStringList& names, int32_t& current) noexcept = 0;

    virtual void setCurrentProgram(int32_t index, void* source) noexcept = 0;
    virtual void renamePreset(int32_t index, const CString& name, void* source) noexcept = 0;
    virtual void activateFactoryPreset(int32_t index) noexcept = 0;
    // Reads the preset from in and applies it as one undo step (only group `group` unless -1).
    [[nodiscard]] virtual CErrorRecord* activatePreset(CInputStream& in, bool includePersistent,
                                                       int32_t group) noexcept = 0;
    // Reads the preset from in and makes its entries the parameters' defaults.
    virtual void setDefaultPreset(CInputStream& in) noexcept = 0;
    virtual void activateDefaultPreset() noexcept = 0;
    virtual void exchangeShadowPreset() noexcept = 0;
    virtual void updateShadowPreset() noexcept = 0;
    // Writes factory preset `index`, session preset `index` (-1: the current one), or for a registry that is
    // not master the live state of `group`, in the preset's stream form.
    [[nodiscard]] virtual CErrorRecord* acquirePreset(bool factory, int32_t index, int32_t group,
                                                      COutputStream& out) noexcept = 0;
    // Writes the factory or the session bank in the bank's stream form.
    [[nodiscard]] virtual CErrorRecord* acquireBank(bool factory, COutputStream& out) noexcept = 0;

protected:
    ~CParamInterfaceRegistry() = default;
};

class CParamInterfaceRegistryFinder
{
public:
    // The registry of that full name, or null.
    virtual CParamInterfaceRegistry* findRegistry(const CString& fullName) noexcept = 0;

protected:
    ~CParamInterfaceRegistryFinder() = default;
};

} // namespace zek
