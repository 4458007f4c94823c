#include "CParamInterfaceArgs.h"

#include "CAudioParamInfo.h"
#include "CAudioParamStorage.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CErrorRecord.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"
#include "CParamInterfacePacketReader.h"

namespace zek
{

namespace
{

constexpr const char* kArgsPath = "Sources/Audio/Exchange/CParamInterfaceArgs";

void writeList(CParamInterfaceMessageWriter& w, const CStringList& list) noexcept
{
    w.writeInt(list.count());
    for (int i = 0; i < list.count(); ++i)
        w.writeText(list[i]);
}

// A count of strings, each at least its four length bytes, then the strings.
[[nodiscard]] CErrorRecord* readList(CParamInterfacePacketReader& r, CStringList& list) noexcept
{
    list.clear();
    int32_t n = 0;
    if (CErrorRecord* err = r.readCount(n, 4))
        return err;
    for (int32_t i = 0; i < n; ++i)
    {
        CString* item = list.addEmpty();
        if (!item)
            return makeError(
                nullptr, kArgsPath, __LINE__, CString::empty,
                "@zekstr_CParamInterfaceArgs_readList_NoMemory Out of memory reading %1 strings.",
                CString::fromInt(n));
        if (CErrorRecord* err = r.readText(*item))
            return err;
    }
    return nullptr;
}

} // namespace

void CParamInterfaceIdArgs::write(CParamInterfaceMessageWriter& w, const char* name) const noexcept
{
    w.begin(name);
    w.writeInt(id);
}

CErrorRecord* CParamInterfaceIdArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(id))
        return err;
    return nullptr;
}

void CCreateUndoDataArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kCreateUndoData);
    w.writeInt(undoId);
    w.writeText(name);
    w.writeFlag(undoFlag);
    w.writeInt(position);
}

CErrorRecord* CCreateUndoDataArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(undoId))
        return err;
    if (CErrorRecord* err = r.readText(name))
        return err;
    if (CErrorRecord* err = r.readFlag(undoFlag))
        return err;
    if (CErrorRecord* err = r.readInt(position))
        return err;
    return nullptr;
}

void CSubmitUndoDataArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kSubmitUndoData);
    w.writeInt(undoId);
    w.writeText(text);
}

CErrorRecord* CSubmitUndoDataArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(undoId))
        return err;
    if (CErrorRecord* err = r.readText(text))
        return err;
    return nullptr;
}

void CParamInterfaceListenArgs::write(CParamInterfaceMessageWriter& w, const char* name) const noexcept
{
    w.begin(name);
    w.writeText(fullName);
    w.writeInt(listenId);
}

CErrorRecord* CParamInterfaceListenArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readText(fullName))
        return err;
    if (CErrorRecord* err = r.readInt(listenId))
        return err;
    return nullptr;
}

void CChangeParamHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kChangeParam);
    w.writeInt(listenId);
    w.writeInt(undoId);
}

CErrorRecord* CChangeParamHead::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(listenId))
        return err;
    if (CErrorRecord* err = r.readInt(undoId))
        return err;
    return nullptr;
}

void CResetParamArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kResetParam);
    w.writeInt(listenId);
    w.writeInt(group);
    w.writeInt(element);
    w.writeInt(undoId);
    w.writeFlag(resetFlag);
}

CErrorRecord* CResetParamArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(listenId))
        return err;
    if (CErrorRecord* err = r.readInt(group))
        return err;
    if (CErrorRecord* err = r.readInt(element))
        return err;
    if (CErrorRecord* err = r.readInt(undoId))
        return err;
    if (CErrorRecord* err = r.readFlag(resetFlag))
        return err;
    return nullptr;
}

void CParamInterfaceIndexArgs::write(CParamInterfaceMessageWriter& w, const char* name) const noexcept
{
    w.begin(name);
    w.writeInt(registryId);
    w.writeInt(index);
}

CErrorRecord* CParamInterfaceIndexArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    if (CErrorRecord* err = r.readInt(index))
        return err;
    return nullptr;
}

void CRenamePresetArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kRenamePreset);
    w.writeInt(registryId);
    w.writeInt(index);
    w.writeText(newName);
}

CErrorRecord* CRenamePresetArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    if (CErrorRecord* err = r.readInt(index))
        return err;
    if (CErrorRecord* err = r.readText(newName))
        return err;
    return nullptr;
}

void CActivatePresetHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kActivatePreset);
    w.writeInt(registryId);
    w.writeInt(group);
}

CErrorRecord* CActivatePresetHead::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    if (CErrorRecord* err = r.readInt(group))
        return err;
    return nullptr;
}

void CSetDefaultPresetHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kSetDefaultPreset);
    w.writeInt(registryId);
}

CErrorRecord* CSetDefaultPresetHead::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    return nullptr;
}

void CRequestPresetArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kRequestPreset);
    w.writeInt(registryId);
    w.writeInt(tag);
    w.writeFlag(factory);
    w.writeInt(index);
    w.writeInt(group);
}

CErrorRecord* CRequestPresetArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    if (CErrorRecord* err = r.readInt(tag))
        return err;
    if (CErrorRecord* err = r.readFlag(factory))
        return err;
    if (CErrorRecord* err = r.readInt(index))
        return err;
    if (CErrorRecord* err = r.readInt(group))
        return err;
    return nullptr;
}

void CRequestBankArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kRequestBank);
    w.writeInt(registryId);
    w.writeInt(tag);
    w.writeFlag(factory);
}

CErrorRecord* CRequestBankArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    if (CErrorRecord* err = r.readInt(tag))
        return err;
    if (CErrorRecord* err = r.readFlag(factory))
        return err;
    return nullptr;
}

void CUpdateUndoHistoryArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kUpdateUndoHistory);
    w.writeInt(position);
    writeList(w, entries);
}

CErrorRecord* CUpdateUndoHistoryArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(position))
        return err;
    if (CErrorRecord* err = readList(r, entries))
        return err;
    return nullptr;
}

void CUpdateParamHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kUpdateParam);
    w.writeInt(listenId);
}

CErrorRecord* CUpdateParamHead::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(listenId))
        return err;
    return nullptr;
}

void CUpdateParamInfoHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kUpdateParamInfo);
    w.writeInt(listenId);
    w.writeFlag(hasInfo);
}

CErrorRecord* CUpdateParamInfoHead::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(listenId))
        return err;
    if (CErrorRecord* err = r.readFlag(hasInfo))
        return err;
    return nullptr;
}

void CUpdateRegistryArgs::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kUpdateRegistry);
    w.writeInt(registryId);
    w.writeFlag(factory);
    w.writeText(id);
    w.writeInt(current);
    writeList(w, names);
}

CErrorRecord* CUpdateRegistryArgs::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    if (CErrorRecord* err = r.readFlag(factory))
        return err;
    if (CErrorRecord* err = r.readText(id))
        return err;
    if (CErrorRecord* err = r.readInt(current))
        return err;
    if (CErrorRecord* err = readList(r, names))
        return err;
    return nullptr;
}

void CRegistryDataHead::write(CParamInterfaceMessageWriter& w) const noexcept
{
    w.begin(msg::kRegistryData);
    w.writeInt(registryId);
    w.writeInt(tag);
    w.writeInt(kind);
}

CErrorRecord* CRegistryDataHead::read(CParamInterfacePacketReader& r) noexcept
{
    if (CErrorRecord* err = r.readInt(registryId))
        return err;
    if (CErrorRecord* err = r.readInt(tag))
        return err;
    if (CErrorRecord* err = r.readInt(kind))
        return err;
    return nullptr;
}

void writeValueSet(CParamInterfaceMessageWriter& w, const CAudioParamChange& change) noexcept
{
    CParamInterfaceMessageWriter::check(CAudioParamStorage::writeChange(change, w.stream()));
}

CErrorRecord* readValueSet(CParamInterfacePacketReader& r, CAudioParamValueHolder& holder,
                           CAudioParamChange& change, void* source) noexcept
{
    return CAudioParamStorage::readChange(holder, r, change, source);
}

void writeParamInfo(CParamInterfaceMessageWriter& w, const CAudioParamInfo& info) noexcept
{
    CParamInterfaceMessageWriter::check(info.save(w.stream()));
}

void writePreset(CParamInterfaceMessageWriter& w, const CAudioPreset& preset) noexcept
{
    CParamInterfaceMessageWriter::check(preset.save(w.stream()));
}

void writeBank(CParamInterfaceMessageWriter& w, const CAudioPresetBank& bank) noexcept
{
    CParamInterfaceMessageWriter::check(bank.save(w.stream()));
}

} // namespace zek
