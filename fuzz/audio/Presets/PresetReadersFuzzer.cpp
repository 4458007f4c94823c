// Fuzzes the readers of presets, banks and preset lists on arbitrary bytes, each as its compressed wrapping
// ('aprs', 'abnk', 'alst') and as the bare stream form that messages carry, and applies every preset read to
// a small fixture of parameter storages the way a registry does: every entry is checked against its
// parameter's layout before any is applied, so a preset that fails changes nothing. Every read must end in
// success or an error record, never in a crash, undefined behaviour or memory beyond what the bytes back;
// whatever reads successfully must write out to bytes that read back and write again to the same bytes.
#include "CAudioParamStorage.h"
#include "CAudioPresetBank.h"
#include "CAudioPresetEntry.h"
#include "CMemPool.h"
#include "CMemoryReader.h"
#include "CStringList.h"
#include "CWriteSeqBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using namespace zek;

struct FixtureParam
{
    const char* key;
    int32_t elementSize;
    int32_t dataType;
};

// The parameters of the fixture registry, by short name (those of the generated seeds among them).
constexpr FixtureParam kFixture[] = {
    {"modLMN226.pan", 1, kAudioParamFloat},   {"modLMN226.phase", 1, kAudioParamFloat},
    {"modLMN226.delay", 1, kAudioParamFloat}, {"instance-name", 1, kAudioParamText},
    {"preset-name", 1, kAudioParamText},      {"max", 1, kAudioParamFloat},
    {"mode-name", 1, kAudioParamText},        {"xy", 2, kAudioParamFloat},
    {"palette", 1, kAudioParamRaw},
};
constexpr int kFixtureCount = int(sizeof(kFixture) / sizeof(kFixture[0]));

struct Fixture
{
    Fixture()
    {
        for (int i = 0; i < kFixtureCount; ++i)
        {
            CAudioParamLayout layout;
            layout.elementSize = kFixture[i].elementSize;
            layout.dataType = kFixture[i].dataType;
            storages[i].setLayout(layout);
        }
    }
    CAudioParamStorage storages[kFixtureCount];
};

std::vector<uint8_t> bytesOf(const CWriteSeqBuffer& out)
{
    std::vector<uint8_t> v(size_t(out.getSize()));
    out.copyTo(v.data());
    return v;
}

std::vector<uint8_t> fixtureBytes(const Fixture& f)
{
    CWriteSeqBuffer out;
    for (const CAudioParamStorage& s : f.storages)
        freeError(s.save(out, -1));
    return bytesOf(out);
}

template<typename T>
std::vector<uint8_t> savedBytes(const T& record)
{
    CWriteSeqBuffer out;
    if (CErrorRecord* err = record.save(out))
    {
        freeError(err);
        std::abort(); // writing what was read never fails
    }
    return bytesOf(out);
}

// Checks every entry that names a fixture parameter, then applies them all; a failed check applies nothing.
void applyPreset(const CAudioPreset& preset, Fixture& fixture)
{
    const std::vector<uint8_t> before = fixtureBytes(fixture);
    for (int i = 0; i < kFixtureCount; ++i)
    {
        const CBuffer<uint8_t>* entry = preset.findEntry(CString(kFixture[i].key));
        if (!entry)
            continue;
        if (CErrorRecord* err = CAudioPresetEntry::check(*entry, fixture.storages[i].layout()))
        {
            freeError(err);
            if (fixtureBytes(fixture) != before)
                std::abort();
            return;
        }
    }
    for (int i = 0; i < kFixtureCount; ++i)
    {
        const CBuffer<uint8_t>* entry = preset.findEntry(CString(kFixture[i].key));
        if (!entry)
            continue;
        CMemoryReader in(entry->data(), entry->capacity());
        if (CErrorRecord* err = CAudioPresetEntry::read(in, fixture.storages[i]))
        {
            freeError(err);
            std::abort(); // the check passed, so the read must too
        }
    }
}

// Texts are read leniently: a byte sequence that is not UTF-8 may decode to a character that the writer
// leaves out, so the first write may differ from the bytes read. From then on a write must read back to the
// very same bytes.
template<typename T>
std::vector<uint8_t> rewrite(const std::vector<uint8_t>& bytes)
{
    T record;
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    if (CErrorRecord* err = record.load(in))
    {
        freeError(err);
        std::abort(); // what was written must read
    }
    return savedBytes(record);
}

template<typename T>
void expectStableRoundTrip(const T& record)
{
    const std::vector<uint8_t> normalised = rewrite<T>(savedBytes(record));
    if (rewrite<T>(normalised) != normalised)
        std::abort();
}

void fuzzPreset(const CAudioPreset& preset, CErrorRecord* err, Fixture& fixture)
{
    if (err)
    {
        freeError(err);
        return;
    }
    expectStableRoundTrip(preset);
    applyPreset(preset, fixture);
}

void fuzzBank(const CAudioPresetBank& bank, CErrorRecord* err, Fixture& fixture)
{
    if (err)
    {
        freeError(err);
        return;
    }
    expectStableRoundTrip(bank);
    for (const CAudioPreset* preset : bank.presets)
        applyPreset(*preset, fixture);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        poolInit();
        ready = true;
    }
    const int32_t n = size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    Fixture fixture;
    {
        CAudioPreset preset;
        CMemoryReader in(data, n);
        fuzzPreset(preset, preset.loadCompressed(in), fixture);
        CAudioPreset bare;
        CMemoryReader bareIn(data, n);
        fuzzPreset(bare, bare.load(bareIn), fixture);
    }
    {
        CAudioPresetBank bank;
        CMemoryReader in(data, n);
        fuzzBank(bank, bank.loadCompressed(in), fixture);
        CAudioPresetBank bare;
        CMemoryReader bareIn(data, n);
        fuzzBank(bare, bare.load(bareIn), fixture);
    }
    {
        CBuffer<uint8_t> raw;
        CMemoryReader in(data, n);
        CErrorRecord* err = in.readCompressedData(raw, kAppDataTagList);
        CAudioPresetBank first;
        if (!err)
        {
            CMemoryReader list(raw.data(), raw.capacity());
            err = CAudioPresetBank::loadListFirst(list, first);
        }
        fuzzBank(first, err, fixture);
        CAudioPresetBank bareFirst;
        CMemoryReader bareIn(data, n);
        fuzzBank(bareFirst, CAudioPresetBank::loadListFirst(bareIn, bareFirst), fixture);
        CMemoryReader states(data, n);
        CStringList names, shortNames;
        freeError(CAudioPresetBank::readStateNames(states, names, shortNames));
    }
    return 0;
}
