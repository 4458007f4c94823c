// The VST3 glue's IComponent::setState under arbitrary host streams, on a real instance tree (the glue test
// data set, the started application). Five shapes of input: raw bytes; a valid
// state with bytes flipped where the input says; a valid state cut where the input says; the input as
// the preset inside a well-formed 'aprs' block (past the block checks, into the preset reader); and a valid
// state whose head claims the raw size the input gives (the bound checked before inflating). Whatever
// comes, setState answers without crashing, and the instance still saves a state afterwards.
#include "CAudioWrapperVST3.h"
#include "CBuffer.h"
#include "CClassInfo.h"
#include "CObject.h"
#include "CWriteSeqBuffer.h"
#include "GlueTestSetup.h"
#include "HostObjects.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::MemoryStream;

namespace
{

struct Rig
{
    zek::CAudioWrapperVST3* instance = nullptr;
    std::vector<uint8> valid;

    Rig()
    {
        using namespace zek;
        // The application started as the module's start-up starts it, then a fresh shared tree.
        test::glueStartApplication();
        CObject* shared = nullptr;
        if (CErrorRecord* err = test::glueLoadSharedTree(zek::CString("SharedData.xml"), shared))
        {
            CErrorRecord::log(err);
            freeError(err);
            std::abort();
        }
        instance = new CAudioWrapperVST3();
        auto host = owned(new zek::test::vst3::HostApplication());
        if (instance->initialize(static_cast<IHostApplication*>(host.get())) != kResultOk)
            std::abort();
        instance->setParamNormalized(1, 1.0);
        instance->setParamNormalized(2, 0.3);
        valid = save();
    }
    std::vector<uint8> save()
    {
        auto stream = owned(new MemoryStream());
        if (static_cast<IComponent*>(instance)->getState(stream) != kResultOk)
            std::abort();
        return stream->bytes();
    }
    void load(const std::vector<uint8>& bytes)
    {
        auto stream = owned(new MemoryStream(bytes));
        (void)static_cast<IComponent*>(instance)->setState(stream);
    }
};

std::vector<uint8> wrapPreset(const uint8_t* data, size_t size)
{
    zek::CBuffer<uint8_t> raw;
    if (!raw.setCapacity(int(size)))
        return {};
    if (size)
        std::memcpy(raw.data(), data, size);
    zek::CWriteSeqBuffer block;
    if (zek::CErrorRecord* err = block.writeCompressedData(raw, 0x73727061u))
    {
        zek::freeError(err);
        return {};
    }
    std::vector<uint8> out(size_t(block.getSize()));
    block.copyTo(out.data());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    if (size == 0 || size > 65536)
        return 0;
    const uint8_t mode = data[0] % 5;
    ++data;
    --size;
    std::vector<uint8> bytes;
    if (mode == 0)
        bytes.assign(data, data + size);
    else if (mode == 1)
    {
        bytes = rig.valid;
        for (size_t i = 0; i + 1 < size; i += 2)
            bytes[data[i] % bytes.size()] ^= data[i + 1];
    }
    else if (mode == 2)
    {
        bytes = rig.valid;
        bytes.resize(size ? data[0] % (bytes.size() + 1) : 0);
    }
    else if (mode == 3)
        bytes = wrapPreset(data, size);
    else
    {
        // A valid state whose head claims the raw size the input gives (up to far past the bound), with its
        // head checksum fixed, so that the claim reaches the size check.
        bytes = rig.valid;
        uint32_t claimed = 0;
        std::memcpy(&claimed, data, size < 4 ? size : 4);
        std::memcpy(bytes.data() + 4, &claimed, 4);
        uint32_t a = 1;
        uint32_t b = 0;
        for (int i = 4; i < 8; ++i)
        {
            a = (a + bytes[size_t(i)]) % 65521;
            b = (b + a) % 65521;
        }
        const uint32_t sum = (b << 16) | a;
        std::memcpy(bytes.data() + 8, &sum, 4);
    }
    rig.load(bytes);
    (void)rig.save();
    return 0;
}
