/*
 * Keeps text and byte payloads in an ordered map keyed by identifier and owns them through raw
 * pointers. New items enter by addNew, which picks the identifier, and reach the map through
 * store; load and assign call store directly because their identifiers are given. An item passed
 * to either function belongs to the table from then on and is deleted there on failure. Copying
 * goes through the items' clone, and moving detaches the pointer from one map before the other
 * takes it.
 */
#include "CAudioParamData.h"

#include "AudioParamStreams.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CRounding.h"

namespace zek
{

uint32_t itemIdOf(double value) noexcept
{
    // The sign test sends zero and negative results to 0, the identifier that names nothing: 2.5
    // gives 3, while 0.4 and -3 give 0.
    const int32_t id = roundToI32(value, 0);
    return id > 0 ? static_cast<uint32_t>(id) : 0u;
}

// --- items

CAudioParamDataItem* CAudioParamDataItemString::clone() const noexcept
{
    return new CAudioParamDataItemString(text);
}

CErrorRecord* CAudioParamDataItemString::write(COutputStream& out) const noexcept
{
    return out.writeString(text);
}

CErrorRecord* CAudioParamDataItemString::read(CInputStream& in) noexcept
{
    if (CErrorRecord* err = in.readString(text))
        return err;
    // Older writers stored an empty text as one blank.
    if (text.length() == 1 && text.charAt(0) == U' ')
        text = CString::empty;
    return nullptr;
}

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const noexcept
{
    // The class's operator new is noexcept, so a failed allocation yields null here instead of
    // throwing; hence the test of copy.
    auto* copy = new CAudioParamDataItemRaw();
    if (copy && !copy->bytes.assign(bytes))
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

CErrorRecord* CAudioParamDataItemRaw::write(COutputStream& out) const noexcept
{
    return out.writeBlock(bytes);
}

CErrorRecord* CAudioParamDataItemRaw::read(CInputStream& in) noexcept
{
    return in.readBlock(bytes);
}

// --- the table

const CBuffer<uint8_t>& CAudioParamData::emptyBlock() noexcept
{
    static const CBuffer<uint8_t> block = []
    {
        CBuffer<uint8_t> b;
        // The capacity is the byte count of a block, so it is set to 0 explicitly rather than left
        // as the constructor made it.
        b.setCapacity(0);
        return b;
    }();
    return block;
}

bool CAudioParamData::store(uint32_t id, CAudioParamDataItem* item) noexcept
{
    auto* node = m_items.findOrInsert(id);
    if (!node)
    {
        delete item;
        return false;
    }
    // This relies on a fresh node holding null, which makes the delete do nothing; for an
    // identifier already present it frees the item being replaced.
    delete node->value;
    node->value = item;
    return true;
}

uint32_t CAudioParamData::addNew(CAudioParamDataItem* item) noexcept
{
    // A null item is an allocation that failed in the caller. At UINT32_MAX the next identifier
    // would wrap to 0, which names no item, so the add is refused.
    if (!item || m_lastId == UINT32_MAX)
    {
        delete item;
        return 0;
    }
    const uint32_t id = m_lastId + 1;
    if (!store(id, item))
        return 0;
    // The counter advances only after the store succeeded, and a removal does not lower it: after
    // item 3 is added last and removed, the next item gets 4, so an old value cannot name a newer
    // item until clear.
    m_lastId = id;
    return id;
}

uint32_t CAudioParamData::addString(const CString& text) noexcept
{
    return addNew(new CAudioParamDataItemString(text));
}

uint32_t CAudioParamData::addRaw(CBuffer<uint8_t>& bytes) noexcept
{
    auto* item = new CAudioParamDataItemRaw();
    if (!item)
        return 0;
    item->bytes = static_cast<CBuffer<uint8_t>&&>(bytes);
    bytes.setCapacity(0);
    return addNew(item);
}

uint32_t CAudioParamData::addRawCopy(const CBuffer<uint8_t>& bytes) noexcept
{
    auto* item = new CAudioParamDataItemRaw();
    if (item && !item->bytes.assign(bytes))
    {
        delete item;
        return 0;
    }
    return addNew(item);
}

uint32_t CAudioParamData::addEmptyRaw() noexcept
{
    return addNew(new CAudioParamDataItemRaw());
}

const CAudioParamDataItem* CAudioParamData::findItem(uint32_t id) const noexcept
{
    CAudioParamDataItem* const* item = m_items.findValue(id);
    return item ? *item : nullptr;
}

const CString& CAudioParamData::findString(uint32_t id) const noexcept
{
    const CAudioParamDataItem* item = findItem(id);
    if (item && item->getType() == kAudioParamText)
        return static_cast<const CAudioParamDataItemString*>(item)->text;
    return CString::empty;
}

const CBuffer<uint8_t>& CAudioParamData::findRaw(uint32_t id) const noexcept
{
    const CAudioParamDataItem* item = findItem(id);
    if (item && item->getType() == kAudioParamRaw)
        return static_cast<const CAudioParamDataItemRaw*>(item)->bytes;
    return emptyBlock();
}

uint32_t CAudioParamData::copyItem(uint32_t id, const CAudioParamData& source) noexcept
{
    const CAudioParamDataItem* item = source.findItem(id);
    // The clone is made before the map is touched, so item is still valid when source is this
    // table.
    return item ? addNew(item->clone()) : 0;
}

void CAudioParamData::removeItem(uint32_t id) noexcept
{
    auto* node = m_items.find(id);
    if (!node)
        return;
    delete node->value;
    m_items.eraseNode(node);
}

uint32_t CAudioParamData::moveItem(uint32_t id, CAudioParamData& source) noexcept
{
    auto* node = source.m_items.find(id);
    if (!node)
        return 0;
    CAudioParamDataItem* item = node->value;
    if (&source == this)
        return id;
    // The node gives up the pointer before it is erased, leaving item as the sole owner. If addNew
    // fails it deletes the item, which is then in neither table.
    node->value = nullptr;
    source.m_items.eraseNode(node);
    return addNew(item);
}

void CAudioParamData::retireItem(uint32_t id, CAudioParamData* retired) noexcept
{
    if (!retired || retired == this)
    {
        removeItem(id);
        return;
    }
    auto* node = m_items.find(id);
    if (!node)
        return;
    CAudioParamDataItem* item = node->value;
    node->value = nullptr;
    m_items.eraseNode(node);
    retired->addNew(item);
}

void CAudioParamData::clear() noexcept
{
    for (auto& node : m_items)
        delete node.value;
    m_items.clear();
    m_lastId = 0;
}

bool CAudioParamData::assign(const CAudioParamData& other) noexcept
{
    if (this == &other)
        return true;
    clear();
    // Copied rather than derived from the items: with items 1 and 3 left and a last identifier of
    // 5, both tables continue with 6.
    m_lastId = other.m_lastId;
    for (auto& node : other.m_items)
    {
        CAudioParamDataItem* copy = node.value->clone();
        if (!copy || !store(node.key, copy))
            return false;
    }
    return true;
}

CErrorRecord* CAudioParamData::save(COutputStream& out) const noexcept
{
    if (CErrorRecord* err = audio_streams::writeI32(out, m_items.count()))
        return wrapError(err, ZEK_HERE);
    for (auto& node : m_items)
    {
        CErrorRecord* err = audio_streams::writeI32(out, static_cast<int32_t>(node.key));
        if (!err)
            err = audio_streams::writeI32(out, node.value->getType());
        if (!err)
            err = node.value->write(out);
        if (err)
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CAudioParamData::load(CInputStream& in) noexcept
{
    clear();
    int32_t count = 0;
    if (CErrorRecord* err = audio_streams::readI32(in, count))
        return wrapError(err, ZEK_HERE);
    if (count < 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioParamData_load_CountError Invalid item count %1.",
                         CString::fromInt(count));
    // Every item takes at least 12 bytes, so a false count ends at the stream's end, having allocated
    // only for items whose bytes arrived.
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t id = 0;
        int32_t kind = 0;
        if (CErrorRecord* err = audio_streams::readI32(in, id))
            return wrapError(err, ZEK_HERE);
        const uint32_t uid = static_cast<uint32_t>(id);
        // The last identifier is rebuilt as the highest one read, so a table holding 1 and 3 whose
        // counter stood at 5 continues with 4 after a reload.
        if (uid > m_lastId)
            m_lastId = uid;
        if (CErrorRecord* err = audio_streams::readI32(in, kind))
            return wrapError(err, ZEK_HERE);
        CAudioParamDataItem* item = nullptr;
        if (kind == kAudioParamRaw)
            item = new CAudioParamDataItemRaw();
        else if (kind == kAudioParamText)
            item = new CAudioParamDataItemString();
        else
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                             CString::fromInt(kind));
        // The item enters the table before its payload is read, so after a failed read it is still
        // owned and freed by clear. A repeated identifier replaces the earlier item.
        if (!item || !store(uid, item))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAudioParamData_load_NoMemory Out of memory loading data items.");
        if (CErrorRecord* err = item->read(in))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

} // namespace zek
