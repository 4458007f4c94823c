// The data items of text and raw parameters and the table that holds them.
//
// A parameter whose data type is text or raw bytes stores, in place of each value, the identifier of an item
// of a CAudioParamData table owned by the holder of the values (a storage, a change record, an undo
// snapshot). An identifier means something only together with its table: values move between holders by
// copying the items they name into the receiving table, which gives them new identifiers there.
//
// Identifiers start at 1; 0 names no item. A value that names an item is the identifier stored as a double
// and is turned back with itemIdOf (half away from zero, saturating; NaN and negative values give 0).
//
// Stream form of a table (little-endian): i32 item count, then per item in ascending identifier order an
// i32 identifier, an i32 kind code (1 text, 2 raw) and the payload (a stream string, or a u32-sized byte
// block). The last identifier is not written.
//
// The table has no lock: its holder serialises every use.
// Threads: a table has no lock: its holder serialises its use as it does its values' (CAudioParamStorage.h).
#pragma once

#include "CBuffer.h"
#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CInputStream;
class COutputStream;

// Data type codes shared by definitions, storages and change records; an item reports the same code.
enum CAudioParamDataType : int32_t
{
    kAudioParamFloat = 0,
    kAudioParamText = 1,
    kAudioParamRaw = 2,
};

// The identifier that a value names: half away from zero, 0 for NaN, negative and out-of-range values.
uint32_t itemIdOf(double value) noexcept;

class CAudioParamDataItem : public CCheckedObject
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    virtual ~CAudioParamDataItem() = default;
    // A new item of the same kind with a copy of the payload; null when memory is short.
    virtual CAudioParamDataItem* clone() const noexcept = 0;
    [[nodiscard]] virtual CErrorRecord* write(COutputStream& out) const noexcept = 0;
    [[nodiscard]] virtual CErrorRecord* read(CInputStream& in) noexcept = 0;
    // 1 for text, 2 for raw.
    virtual int32_t getType() const noexcept = 0;
};

class CAudioParamDataItemString : public CAudioParamDataItem
{
public:
    CAudioParamDataItemString() noexcept = default;
    explicit CAudioParamDataItemString(const CString& s) noexcept : text(s) {}

    CAudioParamDataItem* clone() const noexcept override;
    CErrorRecord* write(COutputStream& out) const noexcept override;
    // A text that reads as a single blank becomes the empty text.
    CErrorRecord* read(CInputStream& in) noexcept override;
    int32_t getType() const noexcept override { return kAudioParamText; }

    CString text;
};

class CAudioParamDataItemRaw : public CAudioParamDataItem
{
public:
    CAudioParamDataItemRaw() noexcept { bytes.setCapacity(0); }

    CAudioParamDataItem* clone() const noexcept override;
    CErrorRecord* write(COutputStream& out) const noexcept override;
    CErrorRecord* read(CInputStream& in) noexcept override;
    int32_t getType() const noexcept override { return kAudioParamRaw; }

    // The byte count is the buffer's capacity.
    CBuffer<uint8_t> bytes;
};

class CAudioParamData
{
public:
    CAudioParamData() noexcept = default;
    ~CAudioParamData() { clear(); }
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;

    // The empty text and the empty byte block that lookups of absent items answer.
    static const CBuffer<uint8_t>& emptyBlock() noexcept;

    // Each add stores a new item under last identifier + 1 (which becomes the last identifier) and returns
    // that identifier; 0 (nothing stored) when memory is short.
    uint32_t addString(const CString& text) noexcept;
    // Takes over the caller's bytes (an inline block is copied); the caller's block is left empty.
    uint32_t addRaw(CBuffer<uint8_t>& bytes) noexcept;
    uint32_t addRawCopy(const CBuffer<uint8_t>& bytes) noexcept;
    uint32_t addEmptyRaw() noexcept;

    // The text of a text item; the empty text for an absent or raw item. Valid while the item lives.
    const CString& findString(uint32_t id) const noexcept;
    // The bytes of a raw item; the empty block for an absent or text item.
    const CBuffer<uint8_t>& findRaw(uint32_t id) const noexcept;
    const CAudioParamDataItem* findItem(uint32_t id) const noexcept;

    // Stores a clone of source's item id under last identifier + 1 and returns the new identifier. source
    // may be this table. An id that source does not hold copies nothing and returns 0.
    uint32_t copyItem(uint32_t id, const CAudioParamData& source) noexcept;
    // Deletes the item; nothing when absent. The last identifier stays.
    void removeItem(uint32_t id) noexcept;
    // Moves source's item id (not a copy) under last identifier + 1 here and returns the new identifier; 0
    // when source lacks it. Only small map nodes are allocated and freed: the audio thread takes the items
    // of a queued change this way, so that no large payload is copied there.
    uint32_t moveItem(uint32_t id, CAudioParamData& source) noexcept;
    // Removes the item from this table; it moves to retired (deleted later by retired's owner) when given,
    // else it is deleted. Nothing when absent.
    void retireItem(uint32_t id, CAudioParamData* retired) noexcept;
    // Deletes every item; the last identifier becomes 0.
    void clear() noexcept;
    // Clears this table, then takes other's last identifier and a clone of each of its items under the same
    // identifier. False when memory ran short (the table then holds the items cloned so far).
    bool assign(const CAudioParamData& other) noexcept;

    [[nodiscard]] CErrorRecord* save(COutputStream& out) const noexcept;
    // Replaces the contents with the stream's items. A failed read ends the load with its error; the items
    // read so far stay. An unknown kind code fails with "Unknown data type %1 encountered".
    [[nodiscard]] CErrorRecord* load(CInputStream& in) noexcept;

    uint32_t lastId() const noexcept { return m_lastId; }
    int32_t count() const noexcept { return m_items.count(); }

private:
    // Stores item under id (deleting an item already there); false (item deleted) when memory is short.
    bool store(uint32_t id, CAudioParamDataItem* item) noexcept;
    uint32_t addNew(CAudioParamDataItem* item) noexcept;

    uint32_t m_lastId = 0;
    CTreeMap<uint32_t, CAudioParamDataItem*> m_items;
};

} // namespace zek
