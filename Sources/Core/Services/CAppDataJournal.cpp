// The journal of writeItems: several items written as one, a journal a kill left completed or read.
#include "CAppData.h"
#include "CAppDataParts.h"

#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CFolderHandle.h"
#include "CFolderLock.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek
{

using namespace appdata;

// --- several items as one

namespace
{
[[nodiscard]] CErrorRecord* writeWord(CWriteSeqBuffer& buffer, uint32_t value) noexcept
{
    uint8_t bytes[4];
    storeLE32(bytes, value);
    return buffer.write(bytes, 4);
}

[[nodiscard]] CErrorRecord* readWord(CMemoryReader& reader, uint32_t& value) noexcept
{
    uint8_t bytes[4] = {};
    CErrorRecord* err = reader.read(bytes, 4);
    value = loadLE32(bytes);
    return err;
}

[[nodiscard]] CErrorRecord* journalBytes(const CAppDataWrite* items, int32_t count,
                                         CBuffer<uint8_t>& out) noexcept
{
    CWriteSeqBuffer buffer;
    CErrorRecord* err = writeWord(buffer, uint32_t(count));
    for (int32_t i = 0; i < count && !err; ++i)
    {
        err = buffer.writeString(items[i].name);
        if (!err)
            err = writeWord(buffer, items[i].tag);
        if (!err)
            err = writeWord(buffer, uint32_t(items[i].data->capacity()));
        if (!err)
            err = buffer.write(items[i].data->data(), items[i].data->capacity());
    }
    if (!err)
        err = buffer.detachData(out);
    return err;
}
} // namespace

CErrorRecord* CAppData::writeItems(const CAppDataWrite* items, int32_t count, void* sender) noexcept
{
    bool busy = false;
    return writeItems(items, count, sender, lockWaitHere(), busy);
}

CErrorRecord* CAppData::writeItems(const CAppDataWrite* items, int32_t count, void* sender, int32_t waitMs,
                                   bool& busy) noexcept
{
    busy = false;
    CArray<uint64_t> ids;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        CFolderHandle folder;
        if (CErrorRecord* err = prepareForWrite(folder))
            return err;
        for (int32_t i = 0; i < count; ++i)
        {
            CString fileName;
            if (!items[i].data || !itemFileName(items[i].name, fileName))
                return makeError(nullptr, ZEK_HERE, CString::empty,
                                 "@zekstr_CAppData_writeData_BadName '%1' is no valid settings item name.",
                                 items[i].name);
        }
        CFolderLock lock;
        if (CErrorRecord* err = lock.acquire(folder, CString(kLockFileName), waitMs, &busy))
            return wrapError(err, ZEK_HERE);
        // A journal left before is completed first: this save's own journal takes its place.
        if (!m_folderRecovered)
            completeJournal(folder);
        CBuffer<uint8_t> journal;
        CErrorRecord* err = journalBytes(items, count, journal);
        // Each item, and the journal, within what their readers take.
        for (int32_t i = 0; !err && i < count; ++i)
            err = itemSizeError(items[i].data->capacity(), items[i].tag, ZEK_HERE);
        if (!err)
            err = itemSizeError(journal.capacity(), kJournalTag, ZEK_HERE);
        if (err)
            return wrapError(err, ZEK_HERE);
        if (CErrorRecord* err = writeFile(folder, CString(kJournalFileName), journal, kJournalTag))
            return err;
        for (int32_t i = 0; i < count; ++i)
        {
            CString fileName;
            (void)itemFileName(items[i].name, fileName);
            // The journal stays: the next run's first use completes the items from it.
            if (CErrorRecord* err = writeFile(folder, fileName, *items[i].data, items[i].tag))
                return err;
            (void)ids.add(cacheWritten(items[i].name, *items[i].data, items[i].tag));
        }
        unlinkat(folder.fd(), kJournalFileName, 0);
        writeUnsaved(folder, ids);
    }
    for (uint64_t id : ids)
        tellWritten(id, sender);
    return nullptr;
}

namespace
{
// The items of the journal of folder (the last of a name wins, as the writes went). damagedBlock: the
// journal's file did not hold a valid block (no save that can be completed).
[[nodiscard]] CErrorRecord* readJournal(const CFolderHandle& folder, CTreeMap<CString, CAppDataItem>& out,
                                        bool& damagedBlock) noexcept
{
    CFileReader file;
    CBuffer<uint8_t> bytes;
    damagedBlock = false;
    CErrorRecord* err = file.openIn(folder, CString(CAppData::kJournalFileName));
    if (!err)
        err = readItemBlock(file, bytes, kJournalTag, damagedBlock);
    freeError(file.close());
    CMemoryReader reader(bytes.data(), bytes.capacity());
    uint32_t count = 0;
    if (!err)
        err = readWord(reader, count);
    for (uint32_t i = 0; i < count && !err; ++i)
    {
        CString name;
        uint32_t tag = 0;
        uint32_t size = 0;
        CBuffer<uint8_t> data;
        err = reader.readString(name);
        if (!err)
            err = readWord(reader, tag);
        if (!err)
            err = readWord(reader, size);
        if (!err && (size > uint32_t(kMaxAppDataItemBytes) || !data.setCapacity(int32_t(size))))
            err = damaged(ZEK_HERE);
        if (!err)
            err = reader.read(data.data(), int32_t(size));
        CTreeMap<CString, CAppDataItem>::Node* node = err ? nullptr : out.findOrInsert(name);
        if (!err && !node)
            err = makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_CAppData_NoMemory Out of memory.");
        if (node)
        {
            node->value.tag = tag;
            node->value.data = static_cast<CBuffer<uint8_t>&&>(data);
        }
    }
    return err;
}

// The journal's stamp (its time, size and file; 0 when there is none).
int64_t journalStamp(const CFolderHandle& folder, struct stat& st) noexcept
{
    if (fstatat(folder.fd(), CAppData::kJournalFileName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + int64_t(st.st_size) * 7919 +
           int64_t(st.st_ino) * 104729;
}

// True when the item's file was replaced after the journal was written: a later write, whose value stays.
bool writtenAfter(const CFolderHandle& folder, const CString& fileName, const struct stat& journal) noexcept
{
    CBuffer<uint8_t> bytes;
    struct stat st
    {
    };
    if (!CFolderHandle::nameBytes(fileName, bytes) ||
        fstatat(folder.fd(), reinterpret_cast<const char*>(bytes.data()), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return st.st_mtim.tv_sec > journal.st_mtim.tv_sec ||
           (st.st_mtim.tv_sec == journal.st_mtim.tv_sec && st.st_mtim.tv_nsec > journal.st_mtim.tv_nsec);
}
} // namespace

void CAppData::recoverFolder(int32_t waitMs) noexcept
{
    if (m_folderRecovered || m_mainFolder.isEmpty())
        return;
    CFolderHandle folder;
    bool missing = false;
    bool refused = false;
    if (CErrorRecord* err = folder.openStore(m_mainBase, m_mainRelative, false, missing, refused))
    {
        // A folder that is not there yet has nothing to recover; one that cannot be written is said once.
        m_folderRecovered = !missing;
        if (missing || refused)
            freeError(err);
        else
            logAndFreeError(err);
        return;
    }
    // Once: a read that meets a held lock comes back here until the journal is completed.
    if (!m_journalNoted)
        (void)CFileWriter::removeStaleTemporaryFilesIn(folder, CFileWriter::kStaleTemporarySeconds);
    const CString journalPath(m_mainFolder, kJournalFileName);
    struct stat journalSt
    {
    };
    if (journalStamp(folder, journalSt) == 0)
    {
        m_folderRecovered = true;
        m_writtenPastJournal.clear();
        return;
    }
    CFolderLock lock;
    bool busy = false;
    if (CErrorRecord* err = lock.acquire(folder, CString(kLockFileName), waitMs, &busy))
    {
        // Another process holds the folder (a read tries once, never waiting): the journal is completed by a
        // later write; until then reads answer its items.
        m_folderRecovered = !busy;
        if (busy && !m_journalNoted)
            logAndFreeError(
                makeError(err, ZEK_HERE, CString::empty,
                          "@zekstr_CAppData_recover_Later The settings items of an interrupted save "
                          "in '%1' are completed by a later save; until then they read as it holds "
                          "them.",
                          journalPath));
        else
            freeError(err);
        m_journalNoted = m_journalNoted || busy;
        return;
    }
    completeJournal(folder);
}

void CAppData::completeJournal(const CFolderHandle& folder) noexcept
{
    m_folderRecovered = true;
    const CString journalPath(m_mainFolder, kJournalFileName);
    struct stat journalSt
    {
    };
    // Under the lock: the journal may have been completed meanwhile by the one who held it.
    if (journalStamp(folder, journalSt) == 0)
    {
        m_writtenPastJournal.clear();
        m_journalItems.clear();
        m_journalStamp = 0;
        return;
    }
    CTreeMap<CString, CAppDataItem> items;
    bool damagedBlock = false;
    CErrorRecord* err = readJournal(folder, items, damagedBlock);
    for (auto it = items.begin(); it != items.end() && !err; ++it)
    {
        CString fileName;
        // An item written after the journal was left keeps what was written then.
        if (!itemFileName(it->key, fileName) || m_writtenPastJournal.contains(it->key) ||
            writtenAfter(folder, fileName, journalSt))
            continue;
        err = writeFile(folder, fileName, it->value.data, it->value.tag);
    }
    if (err)
        logAndFreeError(makeError(err, ZEK_HERE, CString::empty,
                                  "@zekstr_CAppData_recover_Failed The settings items of an interrupted save "
                                  "could not all be completed from '%1'.",
                                  journalPath));
    // A journal that does not read is no save that can be completed: the items stay as they are.
    if (!err || damagedBlock)
        unlinkat(folder.fd(), kJournalFileName, 0);
    m_writtenPastJournal.clear();
    m_journalItems.clear();
    m_journalStamp = 0;
}

bool CAppData::journalItem(const CString& name, uint32_t tag, CBuffer<uint8_t>& out) noexcept
{
    if (m_folderRecovered || m_mainFolder.isEmpty() || m_writtenPastJournal.contains(name))
        return false;
    CFolderHandle folder;
    if (!openMainForLook(folder))
        return false;
    struct stat journalSt
    {
    };
    const int64_t stamp = journalStamp(folder, journalSt);
    if (stamp == 0)
        return false;
    if (stamp != m_journalStamp)
    {
        m_journalItems.clear();
        m_journalStamp = stamp;
        bool damagedBlock = false;
        if (CErrorRecord* err = readJournal(folder, m_journalItems, damagedBlock))
        {
            m_journalItems.clear();
            logAndFreeError(
                makeError(err, ZEK_HERE, CString::empty,
                          "@zekstr_CAppData_recover_Unread The journal '%1' of an interrupted save "
                          "does not read; its items read as last saved whole.",
                          CString(m_mainFolder, kJournalFileName)));
        }
    }
    CTreeMap<CString, CAppDataItem>::Node* node = m_journalItems.find(name);
    CString fileName;
    if (!node || node->value.tag != tag || !itemFileName(name, fileName) ||
        writtenAfter(folder, fileName, journalSt) || !out.assign(node->value.data))
        return false;
    return true;
}

} // namespace zek
