// Fuzzes the readers of the parameter stream forms on arbitrary bytes: the data-item table, the data set
// (into real, two-component, text and raw storages), the value set and the information record. The first
// byte picks the reader. Every read must end in success or an error record, never in a crash, undefined
// behaviour or memory beyond what the bytes can back; whatever reads successfully must write out to bytes
// that read back to the very same bytes.
#include "AudioParamsModule.h"
#include "CAudioParamData.h"
#include "CAudioParamInfo.h"
#include "CAudioParamStorage.h"
#include "CMemPool.h"
#include "CMemoryReader.h"
#include "CObject.h"
#include "CWriteSeqBuffer.h"
#include "ObjectTreeBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

using namespace zek;

// A shared tree with the converters that information records may name.
void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    poolInit();
    creators::initDefaultClassInfo();
    freeError(creators::registerTable(creators::kObjectCreatorTable));
    freeError(registerAudioParamsCreators());
    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
    CObject* audio = nullptr;
    CObject* paramcvt = nullptr;
    freeError(shared->addChild(audio, "core:object", "audio", false));
    freeError(audio->addChild(paramcvt, "core:object", "paramcvt", false));
    for (const char* tag : {"audio:cvt-real", "audio:cvt-text", "audio:cvt-enum"})
    {
        CObject* cvt = nullptr;
        freeError(test::buildChild(paramcvt, tag, tag + 10, {}, cvt));
    }
}

template<typename Write>
std::vector<uint8_t> written(Write write)
{
    CWriteSeqBuffer out;
    if (CErrorRecord* err = write(out))
    {
        freeError(err);
        std::abort(); // writing into memory does not fail
    }
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// Reads bytes with read (a fresh target each time) and checks that a successful read writes bytes that
// read back and write again identically.
template<typename Target, typename Make, typename Read, typename Write>
void checkReader(const uint8_t* data, size_t size, Make make, Read read, Write write)
{
    Target first;
    make(first);
    CMemoryReader in(data, int32_t(size));
    if (CErrorRecord* err = read(first, in))
    {
        freeError(err);
        return;
    }
    const std::vector<uint8_t> bytes = written([&](COutputStream& out) { return write(first, out); });
    Target second;
    make(second);
    CMemoryReader again(bytes.data(), int32_t(bytes.size()));
    if (CErrorRecord* err = read(second, again))
    {
        freeError(err);
        std::abort();
    }
    if (written([&](COutputStream& out) { return write(second, out); }) != bytes)
        std::abort();
}

void fuzzStorage(const uint8_t* data, size_t size, int32_t esize, int32_t dtype)
{
    CAudioParamLayout layout;
    layout.elementSize = esize;
    layout.dataType = dtype;
    checkReader<CAudioParamStorage>(
        data, size, [&](CAudioParamStorage& s) { s.setLayout(layout); },
        [](CAudioParamStorage& s, CInputStream& in) { return s.load(in); },
        [](CAudioParamStorage& s, COutputStream& out) { return s.save(out, -1); });
}

struct ChangeHolder
{
    CAudioParamValueHolder holder;
    CAudioParamChange change;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0] % 7;
    ++data;
    --size;
    switch (selector)
    {
        case 0:
            checkReader<CAudioParamData>(
                data, size, [](CAudioParamData&) {},
                [](CAudioParamData& d, CInputStream& in) { return d.load(in); },
                [](CAudioParamData& d, COutputStream& out) { return d.save(out); });
            break;
        case 1:
            fuzzStorage(data, size, 1, kAudioParamFloat);
            break;
        case 2:
            fuzzStorage(data, size, 2, kAudioParamFloat);
            break;
        case 3:
            fuzzStorage(data, size, 1, kAudioParamText);
            break;
        case 4:
            fuzzStorage(data, size, 1, kAudioParamRaw);
            break;
        case 5:
            checkReader<ChangeHolder>(
                data, size, [](ChangeHolder&) {},
                [](ChangeHolder& h, CInputStream& in)
                {
                    CErrorRecord* err = CAudioParamStorage::readChange(h.holder, in, h.change, nullptr);
                    // Applying what was read must be safe as well (runs far beyond a group's end would only
                    // measure the allocator).
                    if (!err &&
                        (int64_t(h.change.first) + h.change.count) * h.change.layout.elementSize <= 65536)
                    {
                        CAudioParamStorage target;
                        target.setLayout(h.change.layout);
                        target.applyChange(h.change);
                    }
                    return err;
                },
                [](ChangeHolder& h, COutputStream& out)
                { return CAudioParamStorage::writeChange(h.change, out); });
            break;
        default:
        {
            CAudioParamInfo* record = nullptr;
            CMemoryReader in(data, int32_t(size));
            if (CErrorRecord* err = CAudioParamInfo::loadNew(record, in))
            {
                freeError(err);
                if (record)
                    std::abort(); // a failed load leaves no record
                break;
            }
            const std::vector<uint8_t> bytes = written([&](COutputStream& out) { return record->save(out); });
            CAudioParamInfo* again = nullptr;
            CMemoryReader back(bytes.data(), int32_t(bytes.size()));
            if (CErrorRecord* err = CAudioParamInfo::loadNew(again, back))
            {
                freeError(err);
                std::abort();
            }
            if (written([&](COutputStream& out) { return again->save(out); }) != bytes)
                std::abort();
            delete again;
            delete record;
            break;
        }
    }
    return 0;
}
