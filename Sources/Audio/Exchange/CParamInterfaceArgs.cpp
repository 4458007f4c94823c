/*
 * Turns the argument records into messages and back. A record's write and read pass its own field
 * list to one of two small visitors, and the C++ type of each field picks the overload that writes
 * or reads it. Writing reports no error to the caller, while reading returns the first one. The
 * embedded records bypass the field lists and use the message stream or packet reader directly, so
 * their calls must come straight after the head's.
 */
#include "CParamInterfaceArgs.h"

#include "CAudioParamInfo.h"
#include "CAudioParamStorage.h"
#include "CAudioPreset.h"
#include "CErrorRecord.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"
#include "CParamInterfacePacketReader.h"

namespace zek
{

namespace
{

// The count goes first because readList needs it to know where the list ends: two strings become
// the int 2 and then two texts.
void writeList(CParamInterfaceMessageWriter& w, const CStringList& list) noexcept
{
    w.writeInt(list.count());
    for (int i = 0; i < list.count(); ++i)
        w.writeText(list[i]);
}

// A count of strings, each at least its four length bytes, then the strings.
[[nodiscard]] CErrorRecord* readList(CParamInterfacePacketReader& r, CStringList& list) noexcept
{
    // Emptied first, so reading into a used record does not append to its old strings.
    list.clear();
    int32_t n = 0;
    // The 4 lets the count be checked against the bytes left before anything is allocated: a count
    // of 3 needs at least 12 more bytes.
    if (CErrorRecord* err = r.readCount(n, 4))
        return err;
    for (int32_t i = 0; i < n; ++i)
    {
        // Each string is read straight into its place in the list, which saves a copy.
        CString* item = list.addEmpty();
        if (!item)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CParamInterfaceArgs_readList_NoMemory Out of memory reading %1 strings.",
                CString::fromInt(n));
        // On failure the list keeps the strings read so far and the unfinished one, so the caller
        // must not use it.
        if (CErrorRecord* err = r.readText(*item))
            return err;
    }
    return nullptr;
}

// A record's whole message: its name, then its fields.
template<class Args>
void writeFields(CParamInterfaceMessageWriter& w, const char* name, const Args& args) noexcept
{
    w.begin(name);
    // The writing visitor returns null in every case, so dropping the result of fields() loses no
    // error.
    CParamInterfaceArgsOut out(w);
    (void)Args::fields(out, args);
}

// A record's fields, read after the message name.
template<class Args>
[[nodiscard]] CErrorRecord* readFields(CParamInterfacePacketReader& r, Args& args) noexcept
{
    // Fields read before a failure keep their new values: if the name in CCreateUndoDataArgs is
    // cut short, undoId is already replaced while undoFlag and position still hold their old
    // values.
    CParamInterfaceArgsIn in(r);
    return Args::fields(in, args);
}

} // namespace

// --- the two sides of the field lists

void CParamInterfaceArgsOut::put(int32_t value) noexcept
{
    m_w.writeInt(value);
}

// Without this overload a bool would be promoted to int and written as an i32, which the reader's
// flag would not match.
void CParamInterfaceArgsOut::put(bool value) noexcept
{
    m_w.writeFlag(value);
}

void CParamInterfaceArgsOut::put(const CString& value) noexcept
{
    m_w.writeText(value);
}

// Goes through writeList, the counterpart of the readList call in take().
void CParamInterfaceArgsOut::put(const CStringList& value) noexcept
{
    writeList(m_w, value);
}

CErrorRecord* CParamInterfaceArgsIn::take(int32_t& value) noexcept
{
    return m_r.readInt(value);
}

CErrorRecord* CParamInterfaceArgsIn::take(bool& value) noexcept
{
    return m_r.readFlag(value);
}

CErrorRecord* CParamInterfaceArgsIn::take(CString& value) noexcept
{
    return m_r.readText(value);
}

// The only field type with a loop behind it; an error in any of its strings ends the whole record.
CErrorRecord* CParamInterfaceArgsIn::take(CStringList& value) noexcept
{
    return readList(m_r, value);
}

// --- the records

void CParamInterfaceIdArgs::write(CParamInterfaceMessageWriter& w, const char* name) const noexcept
{
    writeFields(w, name, *this);
}

// Several messages share this layout and the record does not store which one it came from, so the
// caller must act on the name it has already read.
CErrorRecord* CParamInterfaceIdArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CCreateUndoDataArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kCreateUndoData, *this);
}

CErrorRecord* CCreateUndoDataArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CSubmitUndoDataArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kSubmitUndoData, *this);
}

CErrorRecord* CSubmitUndoDataArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CParamInterfaceListenArgs::write(CParamInterfaceMessageWriter& w, const char* name) const noexcept
{
    writeFields(w, name, *this);
}

CErrorRecord* CParamInterfaceListenArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

// Writes only the head; writeValueSet must follow before another message is begun.
void CChangeParamHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kChangeParam, *this);
}

// After success the reader stands at the value set, ready for readValueSet.
CErrorRecord* CChangeParamHead::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CResetParamArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kResetParam, *this);
}

// The -1 for group and element arrives as a plain i32 and is not resolved here, so the handler
// must treat it as a special case before using either as an index.
CErrorRecord* CResetParamArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CParamInterfaceIndexArgs::write(CParamInterfaceMessageWriter& w, const char* name) const noexcept
{
    writeFields(w, name, *this);
}

CErrorRecord* CParamInterfaceIndexArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CRenamePresetArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kRenamePreset, *this);
}

CErrorRecord* CRenamePresetArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CActivatePresetHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kActivatePreset, *this);
}

CErrorRecord* CActivatePresetHead::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CSetDefaultPresetHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kSetDefaultPreset, *this);
}

CErrorRecord* CSetDefaultPresetHead::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CRequestPresetArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kRequestPreset, *this);
}

CErrorRecord* CRequestPresetArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CRequestBankArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kRequestBank, *this);
}

CErrorRecord* CRequestBankArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CUpdateUndoHistoryArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kUpdateUndoHistory, *this);
}

CErrorRecord* CUpdateUndoHistoryArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CUpdateParamHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kUpdateParam, *this);
}

CErrorRecord* CUpdateParamHead::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

// The has-values flag is not part of this head: the caller writes it after the optional
// information.
void CUpdateParamInfoHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kUpdateParamInfo, *this);
}

CErrorRecord* CUpdateParamInfoHead::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void CUpdateRegistryArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kUpdateRegistry, *this);
}

CErrorRecord* CUpdateRegistryArgs::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

// The caller must set kind to match the record it writes next, because the receiver chooses how to
// read on from it.
void CRegistryDataHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    writeFields(w, msg::kRegistryData, *this);
}

CErrorRecord* CRegistryDataHead::read(CParamInterfacePacketReader& r) noexcept
{
    return readFields(r, *this);
}

void writeValueSet(CParamInterfaceMessageWriter& w, const CAudioParamChange& change) noexcept
{
    // Writes to the message's own stream, so the bytes land directly behind the head; check()
    // takes the error, as this function has no way to return it.
    CParamInterfaceMessageWriter::check(CAudioParamStorage::writeChange(change, w.stream()));
}

// Reads on from where the head stopped, using the same reader. The change relies on values kept in
// holder, so holder must live as long as change is in use.
CErrorRecord* readValueSet(CParamInterfacePacketReader& r, CAudioParamValueHolder& holder,
                           CAudioParamChange& change, void* source) noexcept
{
    return CAudioParamStorage::readChange(holder, r, change, source);
}

// Call it only when the head was written with hasInfo set, since the receiver decides by that flag
// whether to expect these bytes.
void writeParamInfo(CParamInterfaceMessageWriter& w, const CAudioParamInfo& info) noexcept
{
    CParamInterfaceMessageWriter::check(info.save(w.stream()));
}

// Adds no marker or length of its own, so only the head before it tells the receiver that a preset
// follows.
void writePreset(CParamInterfaceMessageWriter& w, const CAudioPreset& preset) noexcept
{
    CParamInterfaceMessageWriter::check(preset.save(w.stream()));
}

} // namespace zek
