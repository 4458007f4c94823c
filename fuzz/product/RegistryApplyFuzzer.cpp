// Fuzzes the registries of one plug-in instance with presets, banks and preset lists read from arbitrary
// bytes: the instance is the registry tests' template (the master with the factory bank, the routing and
// colour registries, the correlation scale's enumerated registry and its selector), made afresh for every
// input so that a finding reproduces on its own.
//
// The bytes are offered as a host state (the bare preset and its compressed 'aprs' block) and a bank (bare
// and 'abnk') to the master, as a per-group preset to the routing registry, and every preset of the first
// bank of an 'alst' list is applied to each registry. Every operation must end in success or an error
// record; one that fails must leave the instance as it was: the values every registry captures, the program
// names and the undo history. Counts never size memory ahead of the bytes (the readers' contract), so
// nothing is allocated beyond what the input backs.
#include "AudioEnvFixture.h"
#include "AudioParamsModule.h"
#include "CAppData.h"
#include "CAudioParamCollector.h"
#include "CAudioParamDef.h"
#include "CAudioParamRegistry.h"
#include "CAudioPresetBank.h"
#include "CEmbeddedResources.h"
#include "CMemPool.h"
#include "CMemoryReader.h"
#include "CStringList.h"
#include "CWriteSeqBuffer.h"
#include "FakeParamUndo.h"
#include "ParamsTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace
{

using namespace zek;
using namespace zek::test;

// The parameters that the process graph would bind (no factory preset names them).
constexpr const char* kGraphParams[] = {
    "io-params.group-names",
    "io-params.ms-pairs",
    "io-params.sidechain",
    "io-params.sidechain-mute",
    "uicolor-params.mode-name",
    "uicolor-params.hue",
    "modLMN226.corrscale-params.min",
    "modLMN226.corrscale-params.max",
    "modLMN226.corrscale-params.mode-name",
};

struct Instance
{
    CAudioParamCollector* collector = nullptr;
    CAudioParamUndo* undo = nullptr;
    CAudioParamRegistry* registries[4] = {};

    CAudioParamRegistry* master() const { return registries[0]; }
    CAudioParamRegistry* io() const { return registries[1]; }
};

bool makeInstance(Instance& inst)
{
    CObject* root = nullptr;
    if (!makeScratchFromTemplate(root, "plugin", "plugin").empty() || !root)
        return false;
    inst.collector = dynamic_cast<CAudioParamCollector*>(root->findChild(CString("param-collector")));
    inst.undo = dynamic_cast<CAudioParamUndo*>(root->findChild(CString("interface-base")));
    const char* names[4] = {"param-registry", "param-registry-io", "param-registry-uicolor",
                            "param-registry-corrscale"};
    for (int i = 0; i < 4; ++i)
    {
        inst.registries[i] = dynamic_cast<CAudioParamRegistry*>(root->findChild(CString(names[i])));
        if (!inst.registries[i])
            return false;
    }
    if (!inst.collector || !inst.undo)
        return false;
    for (const char* name : kGraphParams)
    {
        auto* def = dynamic_cast<CAudioParamDef*>(
            CObject::sharedObject()->findObject(CString(CString("audio.modMain."), name)));
        CAudioParam* param = inst.collector->acquireParam(CString(CString("plugin.modMain."), name));
        if (!def || !param)
            return false;
        CAudioParamApplyContext context;
        param->setDefinition(&def->info(), nullptr, &context);
    }
    inst.collector->startRegistries();
    return true;
}

// Everything that a failed operation must not touch, as bytes.
std::vector<uint8_t> snapshot(const Instance& inst)
{
    CWriteSeqBuffer out;
    for (CAudioParamRegistry* registry : inst.registries)
    {
        CAudioPreset captured;
        registry->fillPreset(captured, -1);
        freeError(captured.save(out));
    }
    CStringList names;
    int32_t current = 0;
    inst.master()->getPresetNames(false, names, current);
    for (int i = 0; i < names.count(); ++i)
        freeError(out.writeString(names[i]));
    freeError(out.write(&current, 4));
    inst.undo->getHistory(names, current);
    for (int i = 0; i < names.count(); ++i)
        freeError(out.writeString(names[i]));
    freeError(out.write(&current, 4));
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// Runs one operation; a failure must have changed nothing.
template<class Operation>
void expectAllOrNothing(const Instance& inst, Operation operation)
{
    const std::vector<uint8_t> before = snapshot(inst);
    if (CErrorRecord* err = operation())
    {
        freeError(err);
        if (snapshot(inst) != before)
            std::abort();
    }
}

bool unwrap(const uint8_t* data, int32_t n, uint32_t id, CBuffer<uint8_t>& out)
{
    CMemoryReader in(data, n);
    CErrorRecord* err = in.readCompressedData(out, id);
    freeError(err);
    return err == nullptr;
}

void fuzzInstance(const Instance& inst, const uint8_t* data, int32_t n)
{
    CAudioParamRegistry* master = inst.master();
    expectAllOrNothing(inst,
                       [&]
                       {
                           CMemoryReader in(data, n);
                           return master->activatePreset(in, true, -1);
                       });
    CBuffer<uint8_t> raw;
    if (unwrap(data, n, kPresetBlockId, raw))
        expectAllOrNothing(inst,
                           [&]
                           {
                               CMemoryReader in(raw.data(), raw.capacity());
                               return master->activatePreset(in, true, -1);
                           });
    // A per-group preset into a group that the first byte picks.
    const int32_t group = n > 0 ? int32_t(data[0] % 4) : 0;
    expectAllOrNothing(inst,
                       [&]
                       {
                           CMemoryReader in(data, n);
                           return inst.io()->activatePreset(in, false, group);
                       });
    expectAllOrNothing(inst,
                       [&]
                       {
                           CMemoryReader in(data, n);
                           return master->activateBank(in, false);
                       });
    if (unwrap(data, n, kBankBlockId, raw))
        expectAllOrNothing(inst,
                           [&]
                           {
                               CMemoryReader in(raw.data(), raw.capacity());
                               return master->activateBank(in, false);
                           });
    CAudioPresetBank first;
    CMemoryReader list(data, n);
    CErrorRecord* err = CAudioPresetBank::loadListFirst(list, first);
    if (err && unwrap(data, n, kAppDataTagList, raw))
    {
        freeError(err);
        (void)first.resize(0);
        CMemoryReader inner(raw.data(), raw.capacity());
        err = CAudioPresetBank::loadListFirst(inner, first);
    }
    if (err)
    {
        freeError(err);
        return;
    }
    for (const CAudioPreset* preset : first.presets)
        for (CAudioParamRegistry* registry : inst.registries)
            expectAllOrNothing(inst,
                               [&] {
                                   return registry->applyPreset(preset->entries, false, false, nullptr,
                                                                group - 1, -1, false);
                               });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        poolInit();
        // The settings stores read only their embedded defaults: nothing is stored below this folder.
        setenv("XDG_CONFIG_HOME", "/nonexistent/zek-registry-fuzz", 1);
        if (!registerEmbeddedResources(zekEmbeddedResources))
            std::abort();
        initAppDataStores();
        if (!loadParamsTestTree().empty())
            std::abort();
        freeError(registerAudioEnvCreator());
        freeError(FakeParamUndo::registerCreator());
        ready = true;
    }
    const int32_t n = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    Instance inst;
    if (!makeInstance(inst))
        std::abort();
    fuzzInstance(inst, data, n);
    clearScratch();
    return 0;
}
