// Host-side objects of the in-house test host: a memory stream, parameter change queues, an attribute
// list and message, a component handler that records what the plug-in reports, and the host
// application passed to initialize.
#pragma once

#include "Base/FObject.h"
#include "Base/IBStream.h"
#include "Vst/IAudioProcessor.h"
#include "Vst/IEditController.h"
#include "Vst/IHostApplication.h"
#include "Vst/IMessage.h"
#include "Vst/IUnitInfo.h"

#include <map>
#include <string>
#include <vector>

namespace zek::test::vst3
{

using namespace Steinberg;
using namespace Steinberg::Vst;

// An IBStream over a growable byte buffer. Reads past the end return what is there (a short read). Positions
// and the size stay within kMaxBytes: a seek or a write beyond it is refused.
class MemoryStream : public FObject, public IBStream
{
public:
    static constexpr int64 kMaxBytes = int64(1) << 30;

    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8> bytes) : data(std::move(bytes)) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell(int64* pos) override;

    const std::vector<uint8>& bytes() const { return data; }
    void rewind() { position = 0; }
    // Plays a host that hands out at most this many bytes per read (still kResultOk) while more follow;
    // 0: no limit.
    void setReadLimit(int32 bytesPerRead) { readLimit = bytesPerRead; }

private:
    std::vector<uint8> data;
    int64 position = 0;
    int32 readLimit = 0;
};

class ParamValueQueue : public FObject, public IParamValueQueue
{
public:
    explicit ParamValueQueue(ParamID id) : id(id) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Keeps points ordered by offset; a point at an offset already present replaces its value.
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

private:
    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class ParameterChanges : public FObject, public IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override;

    // Convenience for tests: adds one point to the queue of id.
    void add(ParamID id, int32 sampleOffset, ParamValue value);
    void clear() { queues.clear(); }

private:
    std::vector<IPtr<ParamValueQueue>> queues;
};

class AttributeList : public FObject, public IAttributeList
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    tresult PLUGIN_API setInt(AttrID id, int64 value) override;
    tresult PLUGIN_API getInt(AttrID id, int64& value) override;
    tresult PLUGIN_API setFloat(AttrID id, double value) override;
    tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    tresult PLUGIN_API setString(AttrID id, const TChar* string) override;
    // Copies at most sizeInBytes / 2 - 1 units and terminates; kResultFalse when the key is missing.
    tresult PLUGIN_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult PLUGIN_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult PLUGIN_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

private:
    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::u16string> strings;
    std::map<std::string, std::vector<uint8>> binaries;
};

class Message : public FObject, public IMessage
{
public:
    Message();

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    FIDString PLUGIN_API getMessageID() override { return messageId.c_str(); }
    void PLUGIN_API setMessageID(FIDString id) override { messageId = id ? id : ""; }
    IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    std::string messageId;
    IPtr<AttributeList> attributes;
};

// Records every call a plug-in makes towards its host handler, in order.
class ComponentHandler : public FObject, public IComponentHandler, public IUnitHandler
{
public:
    struct Call
    {
        std::string name; // "beginEdit", "performEdit", "endEdit", "restartComponent",
                          // "notifyUnitSelection", "notifyProgramListChange"
        int64 id = 0;     // parameter, unit or list id; restart flags
        double value = 0; // edited value; program index
    };

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    tresult PLUGIN_API beginEdit(ParamID id) override;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult PLUGIN_API endEdit(ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;
    tresult PLUGIN_API notifyUnitSelection(UnitID unitId) override;
    tresult PLUGIN_API notifyProgramListChange(ProgramListID listId, int32 programIndex) override;

    std::vector<Call> calls;
};

// The host context: a name, and IMessage and IAttributeList objects on request.
class HostApplication : public FObject, public IHostApplication
{
public:
    explicit HostApplication(std::string name = "Zek Test Host") : name(std::move(name)) {}

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    tresult PLUGIN_API getName(String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) override;

private:
    std::string name;
};

} // namespace zek::test::vst3
