// What the live parameters and their collector need of a parameter registry. The registries of the presets
// room (CAudioParamRegistry) implement it and hand themselves to their collector, which offers them its
// parameters and finds them by path; a parameter that a registry took keeps it to name its shown preset
// "User" after an edit. Neither side owns the other: a registry joins in its initialisation and leaves
// when its links drop.
//
// Threads: main thread only, like the registries.
#pragma once

#include "CString.h"

namespace zek
{

class CAudioParam;
class CAudioParamSelectorSink;
class CParamInterfaceRegistry;

class CAudioParamRegistryListener
{
public:
    // The registry's object path, by which the collector finds it.
    virtual const CString& registryPath() noexcept = 0;
    // The name prefix of the parameters it stores (its "hierarchy" and a "."); longer prefixes are asked
    // first.
    virtual const CString& hierarchyPrefix() const noexcept = 0;
    // An enumerated registry is offered a new parameter before the others, and a parameter it takes is
    // offered to no other.
    virtual bool isEnumerated() const noexcept = 0;
    // A parameter of the collector, offered once; true when the registry took it.
    virtual bool offerParam(const CString& fullName, CAudioParam* param) noexcept = 0;
    // Every parameter the collector held has been offered.
    virtual void start() noexcept = 0;
    // The text parameter that shows the current preset's name, or null.
    virtual CAudioParam* presetNameParam() const noexcept = 0;
    // Whether it also stores the parameters defined as global.
    virtual bool isGlobalParamStorable() const noexcept = 0;
    // The registry as the sink of its selector parameters, and as the parameter interface's registry.
    virtual CAudioParamSelectorSink* selectorSink() noexcept = 0;
    virtual CParamInterfaceRegistry* interfaceRegistry() noexcept = 0;

protected:
    ~CAudioParamRegistryListener() = default;
};

} // namespace zek
