/*
 * Implements the objects a plug-in under test sees of its host, all reference counted through
 * FObject. Each queryInterface goes through answer, which hands out the object's own interface and
 * leaves other ids to the base. ParameterChanges owns one queue per parameter, Message owns its
 * attribute list, and HostApplication creates messages and lists on request. ComponentHandler does
 * not act on the calls it receives but appends them to calls for a test to inspect. MemoryStream
 * reads and writes at one shared position, so going back to the start takes a seek or rewind.
 */
#include "HostObjects.h"

#include "Base/UString.h"

#include <algorithm>
#include <cstring>

namespace zek::test::vst3
{
namespace
{

// Answers iid with the interface pointer when it matches, else defers to the FObject base.
template<class I, class Self>
tresult answer(Self* self, const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, I::iid))
    {
        // The caller receives a reference of its own and has to release it. The cast below matters
        // because the interface is a further base next to FObject and may lie at another address
        // than self.
        self->addRef();
        *obj = static_cast<I*>(self);
        return kResultOk;
    }
    // The qualified name calls the base version directly; a plain virtual call would come back to
    // the override that called answer and never end.
    return self->FObject::queryInterface(iid, obj);
}

} // namespace

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj)
{
    return answer<IBStream>(this, iid, obj);
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead)
    {
        *numBytesRead = 0;
    }
    if (numBytes < 0 || (numBytes > 0 && !buffer))
    {
        return kInvalidArgument;
    }
    // A seek may leave the position past the end, where the difference is negative: 10 bytes at
    // position 15 give -5, taken as 0.
    const int64 available = std::max<int64>(0, static_cast<int64>(data.size()) - position);
    const int32 count = static_cast<int32>(std::min<int64>(available, numBytes));
    // With a limit of 3, a read of 8 from 10 bytes returns 3 and kResultOk, so the caller must
    // look at the count, not just the result. Once the rest fits in the limit, the normal path
    // below applies.
    if (readLimit > 0 && count > readLimit && available > 0)
    {
        std::memcpy(buffer, data.data() + position, static_cast<size_t>(readLimit));
        position += readLimit;
        if (numBytesRead)
        {
            *numBytesRead = readLimit;
        }
        return kResultOk;
    }
    if (count > 0)
    {
        std::memcpy(buffer, data.data() + position, static_cast<size_t>(count));
        position += count;
    }
    if (numBytesRead)
    {
        *numBytesRead = count;
    }
    // A short read is not an error but is reported: 4 bytes asked with 2 left gives a count of 2
    // and kResultFalse. A read of zero bytes succeeds even at the end.
    return count == numBytes ? kResultOk : kResultFalse;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten)
    {
        *numBytesWritten = 0;
    }
    if (numBytes < 0 || (numBytes > 0 && !buffer))
    {
        return kInvalidArgument;
    }
    // A write after a far seek would otherwise ask for the whole distance in memory.
    if (position + numBytes > kMaxBytes)
    {
        return kOutOfMemory;
    }
    const size_t end = static_cast<size_t>(position) + static_cast<size_t>(numBytes);
    // The buffer only grows, so overwriting in the middle keeps the tail. After a seek past the
    // end, resize fills the gap with zeros: size 4, position 8 and a write of 2 give size 10 with
    // bytes 4 to 7 zero.
    if (data.size() < end)
    {
        data.resize(end);
    }
    // A null buffer is accepted for zero bytes and must not reach memcpy.
    if (numBytes > 0)
    {
        std::memcpy(data.data() + position, buffer, static_cast<size_t>(numBytes));
    }
    position = static_cast<int64>(end);
    if (numBytesWritten)
    {
        *numBytesWritten = numBytes;
    }
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode)
    {
        case kIBSeekSet:
            break;
        case kIBSeekCur:
            base = position;
            break;
        // From the end, pos is usually negative: size 10 and pos -4 give position 6.
        case kIBSeekEnd:
            base = static_cast<int64>(data.size());
            break;
        default:
            return kInvalidArgument;
    }
    // Checked: a hostile offset must neither overflow nor set a position no write could reach.
    int64 target = 0;
    // A target past the end of the data is allowed up to kMaxBytes; reads find nothing there and a
    // write fills the gap. On refusal the position and the caller's result stay unchanged.
    if (__builtin_add_overflow(base, pos, &target) || target < 0 || target > kMaxBytes)
    {
        return kInvalidArgument;
    }
    position = target;
    if (result)
    {
        *result = position;
    }
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (!pos)
    {
        return kInvalidArgument;
    }
    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    return answer<IParamValueQueue>(this, iid, obj);
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    // On a bad index both output arguments keep their values.
    if (index < 0 || index >= getPointCount())
    {
        return kInvalidArgument;
    }
    sampleOffset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Finds the first point not before the offset, which is either the point to replace or the
    // place to insert, so the order holds without sorting. With points at 0 and 64, adding 32
    // inserts at index 1, and adding 64 again only changes that point's value.
    auto at = std::lower_bound(points.begin(), points.end(), sampleOffset,
                               [](const auto& point, int32 offset) { return point.first < offset; });
    if (at != points.end() && at->first == sampleOffset)
    {
        at->second = value;
    }
    else
    {
        // The iterator is taken anew from insert because the old one may be invalid after the
        // vector grows, and the index is computed from it below.
        at = points.insert(at, {sampleOffset, value});
    }
    index = static_cast<int32>(at - points.begin());
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    return answer<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= getParameterCount())
    {
        return nullptr;
    }
    // Returned without an added reference: the pointer stays good while the list holds the queue,
    // which ends with clear() or the list itself, unless the caller adds a reference.
    return queues[static_cast<size_t>(index)].get();
}

// Keeps one queue per parameter: a second call with the same id returns the existing queue and its
// index instead of adding another.
IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = static_cast<int32>(i);
            return queues[i].get();
        }
    }
    // owned takes over the reference the new object starts with, so the vector ends up holding the
    // only one.
    queues.push_back(owned(new ParamValueQueue(id)));
    index = static_cast<int32>(queues.size() - 1);
    return queues.back().get();
}

void ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value)
{
    // Receives the queue's index first and then the point's; neither is needed here.
    int32 index = 0;
    addParameterData(id, index)->addPoint(sampleOffset, value, index);
}

tresult PLUGIN_API AttributeList::queryInterface(const TUID iid, void** obj)
{
    return answer<IAttributeList>(this, iid, obj);
}

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
    // The maps are keyed by std::string, which cannot be built from a null pointer.
    if (!id)
    {
        return kInvalidArgument;
    }
    // Each type has its own map, so one id can hold an integer and a string at the same time, and
    // getInt does not find a value stored with setFloat.
    ints[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
    // A null id is turned into end(), so it shares the exit for a missing key and value stays
    // untouched.
    const auto found = id ? ints.find(id) : ints.end();
    if (found == ints.end())
    {
        return kResultFalse;
    }
    value = found->second;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
    if (!id)
    {
        return kInvalidArgument;
    }
    floats[id] = value;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
    const auto found = id ? floats.find(id) : floats.end();
    if (found == floats.end())
    {
        return kResultFalse;
    }
    value = found->second;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const TChar* string)
{
    if (!id || !string)
    {
        return kInvalidArgument;
    }
    // Copies the text up to its terminator, so the caller's buffer may go away afterwards.
    strings[id] = std::u16string(string, static_cast<size_t>(strlen16(string)));
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    const auto found = id ? strings.find(id) : strings.end();
    if (found == strings.end() || !string || sizeInBytes < sizeof(TChar))
    {
        return kResultFalse;
    }
    // The size arrives in bytes but the copy counts 16-bit units: 256 bytes are 128 units.
    strncpy16(string, found->second.c_str(), static_cast<int32>(sizeInBytes / sizeof(TChar)));
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    // Null data is accepted with size 0 and stores an empty value, which getBinary then finds as
    // present.
    if (!id || (!data && sizeInBytes > 0))
    {
        return kInvalidArgument;
    }
    const auto* bytes = static_cast<const uint8*>(data);
    binaries[id] = std::vector<uint8>(bytes, bytes + sizeInBytes);
    return kResultOk;
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const auto found = id ? binaries.find(id) : binaries.end();
    if (found == binaries.end())
    {
        return kResultFalse;
    }
    // Points into the stored vector rather than at a copy, so it is valid only until the same id
    // is set again or the list is destroyed.
    data = found->second.data();
    sizeInBytes = static_cast<uint32>(found->second.size());
    return kResultOk;
}

// The list is created with the message and lives at least as long, so getAttributes can hand out a
// plain pointer that is not null.
Message::Message() : attributes(owned(new AttributeList()))
{
}

tresult PLUGIN_API Message::queryInterface(const TUID iid, void** obj)
{
    return answer<IMessage>(this, iid, obj);
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    // This class has two interfaces while answer handles one, so the unit handler is matched here
    // first.
    if (obj && iidEqual(iid, IUnitHandler::iid))
    {
        addRef();
        *obj = static_cast<IUnitHandler*>(this);
        return kResultOk;
    }
    return answer<IComponentHandler>(this, iid, obj);
}

// Like the other handlers here, accepts any id and does not check that edits are opened and closed
// in pairs; a test reads that from the order in calls.
tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
    calls.push_back({"beginEdit", id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    calls.push_back({"performEdit", id, valueNormalized});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
    calls.push_back({"endEdit", id, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
    // The flags are stored unchanged, and no restart takes place.
    calls.push_back({"restartComponent", flags, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::notifyUnitSelection(UnitID unitId)
{
    calls.push_back({"notifyUnitSelection", unitId, 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::notifyProgramListChange(ProgramListID listId, int32 programIndex)
{
    // List 5 with program 3 is recorded as id 5 and value 3.0.
    calls.push_back({"notifyProgramListChange", listId, static_cast<double>(programIndex)});
    return kResultOk;
}

tresult PLUGIN_API HostApplication::queryInterface(const TUID iid, void** obj)
{
    return answer<IHostApplication>(this, iid, obj);
}

tresult PLUGIN_API HostApplication::getName(String128 string)
{
    // 128 is the size of String128 in characters.
    utf8ToUtf16(string, name.c_str(), 128);
    return kResultOk;
}

// Makes an object only when cid and iid both name the same one of the two supported interfaces;
// other pairs give kResultFalse. The output is cleared first, so the caller then finds null there.
tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
    {
        return kInvalidArgument;
    }
    *obj = nullptr;
    IPtr<FObject> made;
    if (iidEqual(cid, IMessage::iid) && iidEqual(iid, IMessage::iid))
    {
        made = owned<FObject>(new Message());
    }
    else if (iidEqual(cid, IAttributeList::iid) && iidEqual(iid, IAttributeList::iid))
    {
        made = owned<FObject>(new AttributeList());
    }
    if (!made)
    {
        return kResultFalse;
    }
    // made holds the first reference and queryInterface adds one for the caller. When made goes
    // out of scope the count drops from 2 to 1, so the caller owns the object alone.
    return made->queryInterface(iid, obj);
}

} // namespace zek::test::vst3
