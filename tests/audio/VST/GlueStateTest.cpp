// The host state: one 'aprs' block of the current program's preset, through the component's slots.
#include "CInputStream.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "GlueTestSupport.h"

#include <zlib.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEK_GLUE_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZEK_GLUE_TEST_ASAN)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <thread>

namespace zek::test
{
namespace
{

using zek::test::vst3::MemoryStream;

// A stream that refuses every write after the first `accept` bytes, or answers a read with an error.
class FailingStream : public FObject, public IBStream
{
public:
    explicit FailingStream(int32 accept) : accept(accept) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        return FObject::queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }
    tresult PLUGIN_API read(void*, int32, int32* got) override
    {
        if (got)
            *got = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API write(void*, int32 n, int32* written) override
    {
        const int32 take = n < accept ? n : accept;
        accept -= take;
        if (written)
            *written = take;
        return take == n ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kResultFalse; }
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos)
            *pos = 0;
        return kResultOk;
    }
    int32 accept;
};

class GlueStateTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(instance.result, kResultOk); }
    IComponent* component() { return static_cast<IComponent*>(instance.get()); }

    std::vector<uint8> save()
    {
        auto stream = owned(new MemoryStream());
        EXPECT_EQ(component()->getState(stream), kResultOk);
        return stream->bytes();
    }
    tresult load(const std::vector<uint8>& bytes)
    {
        auto stream = owned(new MemoryStream(bytes));
        return component()->setState(stream);
    }
    // The exported values, as the host sees them.
    std::vector<double> values()
    {
        std::vector<double> out;
        for (ParamID id : {0u, 1u, 2u, 3u})
            out.push_back(instance->getParamNormalized(id));
        return out;
    }
    // The current program and its name, as the host sees them.
    std::string program()
    {
        const ParamValue value = instance->getParamNormalized(999);
        String128 name{};
        EXPECT_EQ(instance->getParamStringByValue(999, value, name), kResultTrue);
        return std::to_string(value) + " " + text16(name);
    }

    GlueData data;
    GlueInstance<> instance;
};

// The state is the current program as one preset: loading it restores the values into the loading
// instance's own current program, which takes the saved program's name.
TEST_F(GlueStateTest, StateIsOneAprsBlockThatRoundTrips)
{
    ASSERT_EQ(instance->setParamNormalized(999, 5.0 / 19.0), kResultOk);
    ASSERT_EQ(instance->setParamNormalized(1, 1.0), kResultOk);
    ASSERT_EQ(instance->setParamNormalized(2, 0.375), kResultOk);
    const std::vector<double> before = values();
    EXPECT_EQ(before, (std::vector<double>{0.0, 1.0, 0.375, 0.0}));
    const std::vector<uint8> bytes = save();
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(std::memcmp(bytes.data(), "aprs", 4), 0);
    uint32_t rawSize = 0;
    uint32_t checksum = 0;
    std::memcpy(&rawSize, bytes.data() + 4, 4);
    std::memcpy(&checksum, bytes.data() + 8, 4);
    EXPECT_EQ(checksum, uint32_t(adler32(1, bytes.data() + 4, 4)));
    std::vector<uint8> raw(rawSize);
    uLongf rawLength = rawSize;
    ASSERT_EQ(uncompress(raw.data(), &rawLength, bytes.data() + 12, uLong(bytes.size() - 12)), Z_OK);
    EXPECT_EQ(rawLength, rawSize);

    ASSERT_EQ(instance->setParamNormalized(1, 0.0), kResultOk);
    ASSERT_EQ(instance->setParamNormalized(2, 0.0), kResultOk);
    ASSERT_EQ(instance->setParamNormalized(999, 0.0), kResultOk);
    EXPECT_EQ(program(), std::to_string(0.0) + " Init");
    ASSERT_EQ(load(bytes), kResultOk);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(program(), std::to_string(0.0) + " Bank 1:Program 5");

    // A host that hands the state out in small pieces still restores it.
    auto chunked = owned(new MemoryStream(bytes));
    chunked->setReadLimit(3);
    ASSERT_EQ(instance->setParamNormalized(2, 0.0), kResultOk);
    ASSERT_EQ(component()->setState(chunked), kResultOk);
    EXPECT_EQ(values(), before);
}

// Host points applied on the audio thread are in the state saved next, though no main loop has run since.
TEST_F(GlueStateTest, StateHoldsThePointsTheAudioThreadTook)
{
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance->setProcessing(true), kResultOk);
    std::vector<float> samples[2] = {std::vector<float>(64, 0.25f), std::vector<float>(64, 0.0f)};
    float* in[2] = {samples[0].data(), samples[0].data()};
    float* out[2] = {samples[1].data(), samples[1].data()};
    AudioBusBuffers input;
    input.numChannels = 2;
    input.channelBuffers32 = in;
    AudioBusBuffers output;
    output.numChannels = 2;
    output.channelBuffers32 = out;
    auto changes = owned(new zek::test::vst3::ParameterChanges());
    changes->add(1, 0, 1.0);
    changes->add(2, 10, 0.625);
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    tresult processed = kResultFalse;
    std::thread audio([&] { processed = instance->process(data); });
    audio.join();
    ASSERT_EQ(processed, kResultOk);
    EXPECT_EQ(values(), (std::vector<double>{0.0, 1.0, 0.625, 0.0}));
    const std::vector<uint8> bytes = save();

    GlueInstance<> other;
    ASSERT_EQ(other.result, kResultOk);
    auto stream = owned(new MemoryStream(bytes));
    ASSERT_EQ(static_cast<IComponent*>(other.get())->setState(stream), kResultOk);
    EXPECT_EQ(other->getParamNormalized(1), 1.0);
    EXPECT_EQ(other->getParamNormalized(2), 0.625);
}

TEST_F(GlueStateTest, BadStateIsRefusedAndChangesNothing)
{
    ASSERT_EQ(instance->setParamNormalized(2, 0.5), kResultOk);
    const std::vector<uint8> good = save();
    ASSERT_EQ(instance->setParamNormalized(2, 0.125), kResultOk);
    const std::vector<double> before = values();
    const std::string programBefore = program();

    std::vector<std::pair<std::string, std::vector<uint8>>> bad;
    bad.push_back({"empty", {}});
    std::vector<uint8> otherId = good;
    std::memcpy(otherId.data(), "abnk", 4);
    bad.push_back({"other id", otherId});
    std::vector<uint8> damaged = good;
    damaged[damaged.size() / 2 + 6] ^= 0x5A;
    bad.push_back({"damaged zlib", damaged});
    std::vector<uint8> lying = good;
    uint32_t size = 0;
    std::memcpy(&size, lying.data() + 4, 4);
    size += 1;
    std::memcpy(lying.data() + 4, &size, 4);
    const uint32_t sum = uint32_t(adler32(1, lying.data() + 4, 4));
    std::memcpy(lying.data() + 8, &sum, 4);
    bad.push_back({"lying size", lying});
    std::vector<uint8> trailing = good;
    trailing.push_back(0);
    bad.push_back({"trailing byte", trailing});
    {
        // A well-formed block whose preset is followed by one more raw byte.
        uint32_t rawSize = 0;
        std::memcpy(&rawSize, good.data() + 4, 4);
        std::vector<uint8> raw(rawSize + 1, 0);
        uLongf rawLength = rawSize;
        EXPECT_EQ(uncompress(raw.data(), &rawLength, good.data() + 12, uLong(good.size() - 12)), Z_OK);
        uLongf packedSize = compressBound(uLong(raw.size()));
        std::vector<uint8> padded(12 + packedSize);
        EXPECT_EQ(compress(padded.data() + 12, &packedSize, raw.data(), uLong(raw.size())), Z_OK);
        padded.resize(12 + packedSize);
        std::memcpy(padded.data(), "aprs", 4);
        const uint32_t paddedSize = rawSize + 1;
        std::memcpy(padded.data() + 4, &paddedSize, 4);
        const uint32_t paddedSum = uint32_t(adler32(1, padded.data() + 4, 4));
        std::memcpy(padded.data() + 8, &paddedSum, 4);
        bad.push_back({"trailing raw byte", padded});
    }
    for (size_t cut = 0; cut < good.size(); ++cut)
        bad.push_back(
            {"cut at " + std::to_string(cut), std::vector<uint8>(good.begin(), good.begin() + long(cut))});

    for (const auto& [name, bytes] : bad)
    {
        EXPECT_EQ(load(bytes), kResultFalse) << name;
        EXPECT_EQ(values(), before) << name;
        EXPECT_EQ(program(), programBefore) << name;
    }
    auto failing = owned(new FailingStream(0));
    EXPECT_EQ(component()->setState(failing), kResultFalse);
    EXPECT_EQ(component()->setState(nullptr), kResultFalse);
    EXPECT_EQ(values(), before);
}

// The bytes the process holds from the allocator (the sanitizer's count under ASan).
size_t allocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(ZEK_GLUE_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A host that sets state after state while it does not call process (active, transport stopped): each newer
// state supersedes the one waiting for the audio thread, so memory stays bounded and the next block applies
// the last state only.
TEST_F(GlueStateTest, StatesWhileNoBlockRunsSupersedeEachOther)
{
    // The host's own record of the calls it gets is no part of the instance's memory.
    ASSERT_EQ(instance->setComponentHandler(nullptr), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component()->setActive(true), kResultOk);
    ASSERT_EQ(instance->setProcessing(true), kResultOk);
    std::vector<float> samples[2] = {std::vector<float>(512, 0.25f), std::vector<float>(512, 0.0f)};
    float* in[2] = {samples[0].data(), samples[0].data()};
    float* out[2] = {samples[1].data(), samples[1].data()};
    AudioBusBuffers input;
    input.numChannels = 2;
    input.channelBuffers32 = in;
    AudioBusBuffers output;
    output.numChannels = 2;
    output.channelBuffers32 = out;
    ProcessData data;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 512;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    auto block = [&]
    {
        tresult processed = kResultFalse;
        std::thread audio([&] { processed = instance->process(data); });
        audio.join();
        return processed;
    };
    ASSERT_EQ(block(), kResultOk);

    ASSERT_EQ(instance->setParamNormalized(2, 0.25), kResultOk);
    const std::vector<uint8> first = save();
    ASSERT_EQ(instance->setParamNormalized(2, 0.75), kResultOk);
    const std::vector<uint8> second = save();
    // The first few rounds fill what the pools and the undo history keep anyway.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(load(i % 2 ? second : first), kResultOk);
    const size_t before = allocatedBytes();
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(load(i % 2 ? second : first), kResultOk) << i;
    const size_t after = allocatedBytes();
    EXPECT_LT(after > before ? after - before : 0, size_t(1) << 20) << before << " " << after;
    ASSERT_EQ(block(), kResultOk);
    EXPECT_EQ(instance->getParamNormalized(2), 0.75);
    ASSERT_EQ(instance->setProcessing(false), kResultOk);
    ASSERT_EQ(component()->setActive(false), kResultOk);
}

// A state whose block claims more raw bytes than any state of the instance is refused after its head, before
// a byte of it is inflated.
TEST_F(GlueStateTest, AStateThatInflatesPastTheBoundIsRefusedBeforeInflating)
{
    const uLong raw = 8u << 20;
    std::vector<uint8> zeros(raw, 0);
    uLongf packedSize = compressBound(raw);
    std::vector<uint8> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, zeros.data(), raw), Z_OK);
    std::vector<uint8> bytes(12);
    std::memcpy(bytes.data(), "aprs", 4);
    const uint32_t size = uint32_t(raw);
    std::memcpy(bytes.data() + 4, &size, 4);
    const uint32_t sum = uint32_t(adler32(1, bytes.data() + 4, 4));
    std::memcpy(bytes.data() + 8, &sum, 4);
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + long(packedSize));
    const std::vector<double> before = values();
    auto stream = owned(new MemoryStream(bytes));
    EXPECT_EQ(component()->setState(stream), kResultFalse);
    int64 position = 0;
    ASSERT_EQ(stream->tell(&position), kResultOk);
    EXPECT_EQ(position, 12);
    EXPECT_EQ(values(), before);
}

// The state holds its reader's ceilings. The one a program can meet is its name's, a text of the stream form
// (a program's entries are its registry's parameters, a few dozen in a few KiB, far below a preset's entry
// and raw ceilings, which the writer checks all the same). A program named to that ceiling is saved, read
// back by another instance and saved there to the same bytes; one byte more and the writer refuses with the
// reason its reader gives for those very bytes, before it writes anything.
TEST_F(GlueStateTest, AStateAtItsCeilingRoundTripsAndOnePastIsRefusedUnwritten)
{
    CAudioParamRegistry* registry = masterRegistry(instance.get());
    ASSERT_NE(registry, nullptr);
    // The registry's id and a colon come before the name the user gives.
    const int32_t head = registry->id().length() + 1;
    struct Case
    {
        int32_t nameBytes;   // the whole name, as the stream form holds it
        std::string refusal; // empty: written and read back
    };
    const Case cases[] = {
        {kMaxStreamStringBytes, ""},
        {kMaxStreamStringBytes + 1, "String length 61441 too long in readString()."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nameBytes);
        registry->renamePreset(0, CString(std::string(size_t(c.nameBytes - head), 'n').c_str()), nullptr);
        // The reader's word on the raw state the registry writes, as one block of the state's form.
        CWriteSeqBuffer raw;
        CBuffer<uint8_t> rawBytes;
        ASSERT_EQ(firstLine(registry->acquirePreset(false, -1, -1, raw)), "");
        ASSERT_EQ(firstLine(raw.detachData(rawBytes)), "");
        CWriteSeqBuffer block;
        ASSERT_EQ(firstLine(block.writeCompressedData(rawBytes, 0x73727061u)), "");
        std::vector<uint8_t> blockBytes(size_t(block.getSize()));
        block.copyTo(blockBytes.data());
        CMemoryReader in(blockBytes.data(), int32_t(blockBytes.size()));
        CBuffer<uint8_t> readBytes;
        EXPECT_EQ(firstLine(instance->readState(in, readBytes)), c.refusal);

        // The writer: the same reason and nothing written, or that very block.
        CWriteSeqBuffer written;
        EXPECT_EQ(firstLine(instance->saveState(written)), c.refusal);
        auto stream = owned(new MemoryStream());
        EXPECT_EQ(component()->getState(stream), c.refusal.empty() ? kResultOk : kResultFalse);
        if (!c.refusal.empty())
        {
            EXPECT_EQ(written.getSize(), 0);
            EXPECT_TRUE(stream->bytes().empty());
            continue;
        }
        EXPECT_EQ(stream->bytes(), blockBytes);
        GlueInstance<> other;
        ASSERT_EQ(other.result, kResultOk);
        auto restore = owned(new MemoryStream(blockBytes));
        ASSERT_EQ(static_cast<IComponent*>(other.get())->setState(restore), kResultOk);
        auto again = owned(new MemoryStream());
        ASSERT_EQ(static_cast<IComponent*>(other.get())->getState(again), kResultOk);
        EXPECT_EQ(again->bytes(), blockBytes);
    }
}

TEST_F(GlueStateTest, RefusedOrShortWritesFailTheSave)
{
    for (int32 accept : {0, 4, 11, 20})
    {
        auto failing = owned(new FailingStream(accept));
        EXPECT_EQ(component()->getState(failing), kResultFalse) << accept;
    }
    EXPECT_EQ(component()->getState(nullptr), kResultFalse);
}

// After setState the host hands the controller the same state: the controller holds the component's values
// already, so it acknowledges a state that reads as ours (the host then reads the values again) and applies
// nothing; what does not read is refused. The controller keeps no state of its own.
TEST_F(GlueStateTest, TheControllerAcknowledgesTheComponentsStateAndAppliesNothing)
{
    IPtr<IEditController> controller =
        FUnknownPtr<IEditController>(static_cast<IAudioProcessor*>(instance.get()));
    ASSERT_TRUE(controller);
    const std::vector<uint8> bytes = save();
    ASSERT_EQ(instance->setParamNormalized(2, 0.5), kResultOk);
    auto stream = owned(new MemoryStream(bytes));
    EXPECT_EQ(controller->setComponentState(stream), kResultOk);
    EXPECT_EQ(instance->getParamNormalized(2), 0.5);

    std::vector<uint8> trailing = bytes;
    trailing.push_back(0);
    std::vector<uint8> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    for (const std::vector<uint8>& bad : {std::vector<uint8>{}, cut, trailing, std::vector<uint8>(64, 0x5a)})
    {
        auto badStream = owned(new MemoryStream(bad));
        EXPECT_EQ(controller->setComponentState(badStream), kResultFalse) << bad.size();
    }
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(instance->getParamNormalized(2), 0.5);

    stream->rewind();
    EXPECT_EQ(controller->setState(stream), kNotImplemented);
    EXPECT_EQ(controller->getState(stream), kNotImplemented);
    stream->rewind();
    EXPECT_EQ(component()->setState(stream), kResultOk);
    EXPECT_EQ(instance->getParamNormalized(2), 0.0);
}

// A state or program the host sets itself is not reported back as edits: no edit of the program parameter and
// no gesture (beginEdit/endEdit), and a state's values reach the host through setComponentState, not as value
// edits. The host's own program change still reports the program's values as value edits: Ardour 7 learns
// them only that way (a restart from inside its program change deadlocks it under its process lock). A
// state that follows such a program change before any block does the same, so that the host's controls do
// not keep the program's values: Ardour 7 restores a session's program right before its state.
TEST_F(GlueStateTest, AHostSetStateOrProgramIsNotReportedBackAsEdits)
{
    auto& calls = instance.handler->calls;
    const auto countOf = [&](const char* name, int64 id)
    {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const auto& call)
                             { return call.name == name && (id < 0 || call.id == id); });
    };
    ASSERT_EQ(instance->setParamNormalized(999, 5.0 / 19.0), kResultOk);
    ASSERT_EQ(instance->setParamNormalized(2, 0.375), kResultOk);
    const std::vector<uint8> bytes = save();
    ASSERT_EQ(instance->setParamNormalized(2, 0.0), kResultOk);

    calls.clear();
    ASSERT_EQ(instance->setParamNormalized(999, 0.0), kResultOk);
    EXPECT_EQ(program(), std::to_string(0.0) + " Init");
    EXPECT_EQ(countOf("beginEdit", -1), 0);
    EXPECT_EQ(countOf("endEdit", -1), 0);
    EXPECT_EQ(countOf("performEdit", 999), 0);
    EXPECT_EQ(countOf("restartComponent", -1), 0);

    // Right after the host's program change: the restored value is reported as a value edit.
    calls.clear();
    ASSERT_EQ(load(bytes), kResultOk);
    EXPECT_EQ(instance->getParamNormalized(2), 0.375);
    EXPECT_EQ(countOf("beginEdit", -1), 0);
    EXPECT_EQ(countOf("endEdit", -1), 0);
    EXPECT_EQ(countOf("performEdit", 999), 0);
    EXPECT_EQ(countOf("performEdit", 2), 1);
    EXPECT_EQ(countOf("restartComponent", -1), 0);

    // A state on its own, and one after a program change that a block has followed: no edit at all (the
    // program list change is announced).
    for (const bool programFirst : {false, true})
    {
        ASSERT_EQ(instance->setParamNormalized(2, 0.0), kResultOk);
        if (programFirst)
        {
            ASSERT_EQ(instance->setParamNormalized(999, 0.0), kResultOk);
            ProcessData empty;
            instance->process(empty);
        }
        calls.clear();
        ASSERT_EQ(load(bytes), kResultOk);
        EXPECT_EQ(instance->getParamNormalized(2), 0.375);
        for (const char* name : {"beginEdit", "performEdit", "endEdit", "restartComponent"})
            EXPECT_EQ(countOf(name, -1), 0) << name << " " << programFirst;
    }

    // A program chosen inside the plug-in is still the user's edit of the program parameter.
    calls.clear();
    CAudioParamRegistry* registry = masterRegistry(instance.get());
    ASSERT_NE(registry, nullptr);
    registry->setCurrentProgram(3, nullptr);
    EXPECT_EQ(countOf("beginEdit", 999), 1);
    EXPECT_EQ(countOf("performEdit", 999), 1);
    EXPECT_EQ(countOf("endEdit", 999), 1);
}

} // namespace
} // namespace zek::test
