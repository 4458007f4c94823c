// The arguments of the generic parameter-interface messages, one record per layout, each writing its whole
// message (name first) and reading its arguments after the name, in the order of the message tables
// (CParamInterfaceMessages.h). Each record names its fields once (fields()), and its writer and reader both
// run that list; the packet fuzzer round-trips every record.
//
// A handler reads all of its arguments before it acts, so a malformed message changes nothing: read() fails
// on a truncated field, a string of 0xF001 bytes or more, or a count that the packet cannot hold, and the
// record's fields are then unspecified. Trailing bytes are left unread.
//
// Messages that carry records of the parameter store (value sets, parameter information, presets, banks)
// have a head record here with the arguments before the embedded record; the embedded record follows in its
// own stream form and is written and read by the parameter store's own code, right after the head.
// Threads: a record is a value of the thread that writes or handles its message; nothing here is shared.
#pragma once

#include "CString.h"
#include "CStringList.h"

#include <cstdint>

namespace zek
{

class CAudioParamInfo;
class CAudioPreset;
class CErrorRecord;
class CParamInterfaceMessageWriter;
class CParamInterfacePacketReader;
struct CAudioParamChange;
struct CAudioParamValueHolder;

// The embedded records, in their own stream forms, after a head: a value set ("change-param",
// "update-param", "update-param-info"), parameter information ("update-param-info"), a preset
// ("activate-preset", "set-default-preset", "registry-data" kind 1) and a bank ("registry-data" kind 0).
// A failed write is logged and the message still goes out (the receiver's read then fails).
void writeValueSet(CParamInterfaceMessageWriter& w, const CAudioParamChange& change) noexcept;
// The value set's values and items live in holder; source becomes the change's source.
[[nodiscard]] CErrorRecord* readValueSet(CParamInterfacePacketReader& r, CAudioParamValueHolder& holder,
                                         CAudioParamChange& change, void* source) noexcept;
void writeParamInfo(CParamInterfaceMessageWriter& w, const CAudioParamInfo& info) noexcept;
void writePreset(CParamInterfaceMessageWriter& w, const CAudioPreset& preset) noexcept;

// The two sides of a record's field list. Each record below names its fields once, in message order, in its
// static fields(io, record); write runs that list with a CParamInterfaceArgsOut and read with a
// CParamInterfaceArgsIn, so that the writer and the reader cannot drift apart. A field is an i32, a flag
// (bool), a string or a string list (an i32 count, then the strings).
class CParamInterfaceArgsOut
{
public:
    explicit CParamInterfaceArgsOut(CParamInterfaceMessageWriter& w) noexcept : m_w(w) {}
    // Writes the fields in order; never fails (a failed write shows at the reader).
    template<class... Fields>
    [[nodiscard]] CErrorRecord* operator()(const Fields&... fields) noexcept
    {
        (put(fields), ...);
        return nullptr;
    }

private:
    void put(int32_t value) noexcept;
    void put(bool value) noexcept;
    void put(const CString& value) noexcept;
    void put(const CStringList& value) noexcept;

    CParamInterfaceMessageWriter& m_w;
};

class CParamInterfaceArgsIn
{
public:
    explicit CParamInterfaceArgsIn(CParamInterfacePacketReader& r) noexcept : m_r(r) {}
    // Reads the fields in order and stops at the first one that fails, returning its error.
    template<class... Fields>
    [[nodiscard]] CErrorRecord* operator()(Fields&... fields) noexcept
    {
        CErrorRecord* err = nullptr;
        (void)(((err = take(fields)) == nullptr) && ...);
        return err;
    }

private:
    [[nodiscard]] CErrorRecord* take(int32_t& value) noexcept;
    [[nodiscard]] CErrorRecord* take(bool& value) noexcept;
    [[nodiscard]] CErrorRecord* take(CString& value) noexcept;
    [[nodiscard]] CErrorRecord* take(CStringList& value) noexcept;

    CParamInterfacePacketReader& m_r;
};

// Messages whose only argument is one i32: "remove-undo-data", "request-undo-history",
// "set-undo-history-pos", "unlisten-param", "unlisten-registry", "activate-default-preset",
// "exchange-shadow-preset", "update-shadow-preset". The name is the caller's.
struct CParamInterfaceIdArgs
{
    int32_t id = 0;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.id);
    }
    void write(CParamInterfaceMessageWriter& w, const char* name) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "create-undo-data": undo-data id, step name, undo (merge) flag, position (-1: none).
struct CCreateUndoDataArgs
{
    int32_t undoId = 0;
    CString name;
    bool undoFlag = false;
    int32_t position = -1;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.undoId, a.name, a.undoFlag, a.position);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "submit-undo-data": undo-data id, entry text (empty: keep the step's name).
struct CSubmitUndoDataArgs
{
    int32_t undoId = 0;
    CString text;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.undoId, a.text);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "listen-param" and "listen-registry": full name, listen id. The name is the caller's.
struct CParamInterfaceListenArgs
{
    CString fullName;
    int32_t listenId = 0;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.fullName, a.listenId);
    }
    void write(CParamInterfaceMessageWriter& w, const char* name) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "change-param" head: parameter listen id, undo-data id; the value set follows.
struct CChangeParamHead
{
    int32_t listenId = 0;
    int32_t undoId = 0;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.listenId, a.undoId);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "reset-param": parameter listen id, group (-1: every group), element (-1: every element), undo-data id,
// reset flag.
struct CResetParamArgs
{
    int32_t listenId = 0;
    int32_t group = -1;
    int32_t element = -1;
    int32_t undoId = 0;
    bool resetFlag = false;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.listenId, a.group, a.element, a.undoId, a.resetFlag);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "set-current-program" (program index) and "activate-factory-preset" (factory preset index): registry
// listen id, index. The name is the caller's.
struct CParamInterfaceIndexArgs
{
    int32_t registryId = 0;
    int32_t index = 0;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId, a.index);
    }
    void write(CParamInterfaceMessageWriter& w, const char* name) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "rename-preset": registry listen id, preset index, new name.
struct CRenamePresetArgs
{
    int32_t registryId = 0;
    int32_t index = 0;
    CString newName;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId, a.index, a.newName);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "activate-preset" head: registry listen id, group (-1: every group); the preset follows.
struct CActivatePresetHead
{
    int32_t registryId = 0;
    int32_t group = -1;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId, a.group);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "set-default-preset" head: registry listen id; the preset follows.
struct CSetDefaultPresetHead
{
    int32_t registryId = 0;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "request-preset": registry listen id, request tag, factory flag, preset index (-1: the current preset),
// group (-1: every group).
struct CRequestPresetArgs
{
    int32_t registryId = 0;
    int32_t tag = 0;
    bool factory = false;
    int32_t index = -1;
    int32_t group = -1;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId, a.tag, a.factory, a.index, a.group);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "request-bank": registry listen id, request tag, factory flag.
struct CRequestBankArgs
{
    int32_t registryId = 0;
    int32_t tag = 0;
    bool factory = false;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId, a.tag, a.factory);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "update-undo-history": history position, the entry texts in history order.
struct CUpdateUndoHistoryArgs
{
    int32_t position = 0;
    CStringList entries;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.position, a.entries);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "update-param" head: parameter listen id; the value set follows.
struct CUpdateParamHead
{
    int32_t listenId = 0;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.listenId);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "update-param-info" head: parameter listen id, has-information flag; the information follows when the
// flag is set, then the has-values flag and, when set, the value set.
struct CUpdateParamInfoHead
{
    int32_t listenId = 0;
    bool hasInfo = false;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.listenId, a.hasInfo);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "update-registry": registry listen id, factory flag, registry id, current index, the preset names.
struct CUpdateRegistryArgs
{
    int32_t registryId = 0;
    bool factory = false;
    CString id;
    int32_t current = -1;
    CStringList names;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId, a.factory, a.id, a.current, a.names);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

// "registry-data" head: registry listen id, request tag (echoed), kind (kRegistryDataPreset: a preset
// follows, kRegistryDataBank: a bank follows).
struct CRegistryDataHead
{
    int32_t registryId = 0;
    int32_t tag = 0;
    int32_t kind = 0;
    // The fields in message order, the one list that write and read both run.
    template<class Io, class Args>
    [[nodiscard]] static CErrorRecord* fields(Io& io, Args& a) noexcept
    {
        return io(a.registryId, a.tag, a.kind);
    }
    void write(CParamInterfaceMessageWriter& w) const noexcept;
    [[nodiscard]] CErrorRecord* read(CParamInterfacePacketReader& r) noexcept;
};

} // namespace zek
