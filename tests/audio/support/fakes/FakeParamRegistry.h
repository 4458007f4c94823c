// Stand-in for the parameter registries as the parameter interface reaches them (the narrow registry face
// and its finder): named registries with fixed session and factory lists, whose preset and bank requests
// write small real presets and banks, and which record every operation they are asked for.
#pragma once

#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CParamInterfaceRegistry.h"
#include "CStringList.h"
#include "CUpdateNotifier.h"
#include "RecordText.h"

#include <map>
#include <string>
#include <vector>

namespace zek
{

// Requests are written to calls but do not change the registry's state: setCurrentProgram() leaves
// currentProgram alone and renamePreset() leaves sessionNames alone. A test sets the public fields
// itself and then compares the recorded lines. There is no locking, so requests and checks must
// not overlap on different threads.
class CFakeParamRegistry : public CParamInterfaceRegistry
{
public:
    CFakeParamRegistry(const char* id, bool master) : m_id(id), m_master(master) {}
    virtual ~CFakeParamRegistry() = default;

    CUpdateNotifier* registryNotifier() noexcept override { return &notifier; }
    bool isMaster() const noexcept override { return m_master; }
    CString registryId() const noexcept override { return CString(m_id.c_str()); }
    void getPresetNames(bool isFactory, CStringList& names, int32_t& current) noexcept override
    {
        names.clear();
        for (const std::string& n : isFactory ? factoryNames : sessionNames)
            names.addChars(n.c_str());
        // The factory list has no current entry, so it reports -1 whatever currentProgram holds.
        current = isFactory ? -1 : currentProgram;
    }
    void setCurrentProgram(int32_t index, void*) noexcept override { record("set-current-program", index); }
    void renamePreset(int32_t index, const CString& name, void*) noexcept override
    {
        record("rename-preset", index, test::text(name));
    }
    void activateFactoryPreset(int32_t index) noexcept override { record("activate-factory-preset", index); }
    CErrorRecord* activatePreset(CInputStream& in, bool includePersistent, int32_t group) noexcept override
    {
        CAudioPreset preset;
        // A preset that fails to load returns here and leaves no line in calls.
        if (CErrorRecord* err = preset.load(in))
            return err;
        // Group 2 with a preset named "Lead" and persistent parameters gives "activate-preset 2
        // Lead persistent".
        record("activate-preset", group, test::text(preset.name) + (includePersistent ? " persistent" : ""));
        return nullptr;
    }
    void setDefaultPreset(CInputStream& in) noexcept override
    {
        CAudioPreset preset;
        CErrorRecord* err = preset.load(in);
        // There is no error to return here, so the outcome goes into the line's number: 0 when the
        // preset loaded, -1 when it failed.
        record("set-default-preset", err ? -1 : 0, test::text(preset.name));
        freeError(err);
    }
    void activateDefaultPreset() noexcept override { record("activate-default-preset", 0); }
    void exchangeShadowPreset() noexcept override { record("exchange-shadow-preset", 0); }
    void updateShadowPreset() noexcept override { record("update-shadow-preset", 0); }
    CErrorRecord* acquirePreset(bool factory, int32_t index, int32_t group,
                                COutputStream& out) noexcept override
    {
        // Recorded before the failure check, so a refused request shows up too. Index 3 of the
        // factory list with group -1 gives "acquire-factory-preset 3 -1".
        record(factory ? "acquire-factory-preset" : "acquire-preset", index, std::to_string(group));
        if (failAcquire)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_Test_registry_Acquire No such preset.");
        const std::vector<std::string>& names = factory ? factoryNames : sessionNames;
        CAudioPreset preset;
        // With session names "A" and "B", index 1 saves a preset named "B"; index 2 or -1 lies
        // outside the list and saves "Live". The name is the only thing set, so a test recognises
        // the preset by it.
        preset.name = index >= 0 && size_t(index) < names.size() ? CString(names[size_t(index)].c_str())
                                                                 : CString("Live");
        return preset.save(out);
    }
    CErrorRecord* acquireBank(bool factory, COutputStream& out) noexcept override
    {
        record(factory ? "acquire-factory-bank" : "acquire-bank", 0);
        if (failAcquire)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_Test_registry_Acquire No such bank.");
        CAudioPresetBank bank;
        // The name tells the two kinds of bank apart after a round trip through the stream.
        bank.name = CString(factory ? "Factory ROM" : "Session");
        return bank.save(out);
    }

    // Builds "what number text", separated by single spaces; an empty text adds no trailing space.
    void record(const char* what, int32_t n, const std::string& text = std::string())
    {
        std::string line(what);
        line += ' ';
        line += std::to_string(n);
        if (!text.empty())
        {
            line += ' ';
            line += text;
        }
        calls.push_back(line);
    }

    CUpdateNotifier notifier;
    std::vector<std::string> sessionNames;
    std::vector<std::string> factoryNames;
    int32_t currentProgram = -1;
    // Makes both acquire methods return an error, before anything is written to the stream.
    bool failAcquire = false;
    std::vector<std::string> calls;

private:
    std::string m_id;
    bool m_master;
};

class CFakeParamRegistryFinder : public CParamInterfaceRegistryFinder
{
public:
    virtual ~CFakeParamRegistryFinder() = default;
    // Looks the full name up as an exact key, and an unknown name gives null.
    CParamInterfaceRegistry* findRegistry(const CString& fullName) noexcept override
    {
        auto it = registries.find(test::text(fullName));
        return it == registries.end() ? nullptr : it->second;
    }
    // Filled by the test. The finder does not delete the registries, so they must outlive its use.
    std::map<std::string, CFakeParamRegistry*> registries;
};

} // namespace zek
