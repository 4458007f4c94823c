#include "CAppData.h"
#include "CAppDataParts.h"

#include "CArray.h"
#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CFileReader.h"
#include "CFileWriter.h"
#include "CFolderHandle.h"
#include "CFolderLock.h"
#include "CFolderPolicy.h"
#include "CMainLoop.h"
#include "CMemoryReader.h"
#include "CResourceReader.h"
#include "CSystem.h"
#include "CWriteSeqBuffer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace zek
{

namespace
{

// The inline storage with no elements: the "no item" answer.
void makeEmpty(CBuffer<uint8_t>& out) noexcept
{
    out = CBuffer<uint8_t>();
    out.setCapacity(0);
}

// The whole of an opened source, which must be small enough to be an item file.
[[nodiscard]] CErrorRecord* readWhole(CPosInputStream& source, CBuffer<uint8_t>& out, bool& tooLarge) noexcept
{
    int64_t size = 0;
    if (CErrorRecord* err = source.getSize(size))
        return wrapError(err, ZEK_HERE);
    tooLarge = size < 0 || size > kMaxAppDataFileBytes;
    if (tooLarge)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_readData_TooLarge Settings item of %1 bytes is too large.",
                         CString::fromInt64(size));
    if (!out.setCapacity(int32_t(size)))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_readData_NoMemory Out of memory reading a settings item.");
    if (CErrorRecord* err = source.read(out.data(), int32_t(size)))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

} // namespace

namespace
{
bool isSeparator(char32 c) noexcept
{
    return c == '/' || c == '\\';
}
} // namespace

namespace appdata
{

bool itemFileName(const CString& name, CString& out) noexcept
{
    int start = 0;
    while (start < name.length() && isSeparator(name.charAt(start)))
        ++start;
    out = name.substr(start);
    if (out.isEmpty() || out.equalsChars(".") || out.equalsChars(".."))
        return false;
    for (int i = 0; i < out.length(); ++i)
    {
        if (isSeparator(out.charAt(i)) || out.charAt(i) == 0)
            return false;
    }
    return true;
}

CErrorRecord* damaged(const CString& file, int line) noexcept
{
    return makeError(nullptr, file, line, CString::empty,
                     "@zekstr_CAppData_readData_InvalidBlock The settings item holds no valid data block.");
}

CErrorRecord* itemSizeError(int64_t size, uint32_t tag, const CString& file, int line) noexcept
{
    if (size <= (tag == kJournalTag ? kMaxAppDataJournalBytes : kMaxAppDataItemBytes))
        return nullptr;
    return makeError(nullptr, file, line, CString::empty,
                     "@zekstr_CAppData_readData_TooLarge Settings item of %1 bytes is too large.",
                     CString::fromInt64(size));
}

CErrorRecord* readItemBlock(CPosInputStream& source, CBuffer<uint8_t>& out, uint32_t tag,
                            bool& damagedBlock) noexcept
{
    damagedBlock = false;
    CBuffer<uint8_t> whole;
    if (CErrorRecord* err = readWhole(source, whole, damagedBlock))
        return err;
    damagedBlock = true;
    return CAppData::decodeItem(whole.data(), whole.capacity(), out, tag);
}

} // namespace appdata

using namespace appdata;

namespace
{

enum class SourceKind
{
    kMissing,
    kRegular,
    kForeignLink,
    kOther
};

// What is at fileName in folder, never through another account's link.
SourceKind sourceKind(const CFolderHandle& folder, const CString& fileName) noexcept
{
    CBuffer<uint8_t> bytes;
    struct stat st
    {
    };
    if (!CFolderHandle::nameBytes(fileName, bytes))
        return SourceKind::kRegular;
    const char* name = reinterpret_cast<const char*>(bytes.data());
    if (fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SourceKind::kMissing : SourceKind::kRegular;
    if (S_ISLNK(st.st_mode) && !CFolderPolicy::mayFollowLink(geteuid(), st.st_uid))
        return SourceKind::kForeignLink;
    if (S_ISLNK(st.st_mode) && fstatat(folder.fd(), name, &st, 0) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SourceKind::kMissing : SourceKind::kRegular;
    return S_ISREG(st.st_mode) ? SourceKind::kRegular : SourceKind::kOther;
}

constexpr int kReadAttempts = 5;

// Counts the changes of any store's cache of items (each made under its store's mutex): a read made with the
// mutex let go caches what it read only when none came meanwhile.
std::atomic<uint64_t> g_cacheChanges{0};

void noteCacheChange() noexcept
{
    g_cacheChanges.fetch_add(1, std::memory_order_relaxed);
}

// A cached value from this size on is copied to its reader with the mutex let go (a copy of tens of megabytes
// with its fresh pages takes a good part of a tenth of a second).
constexpr int32_t kCopyUnlockedBytes = 1 << 20;

// Logs a damaged item's read error with the source's name, then frees it.
void logDamagedItem(CErrorRecord* err, const CString& sourceName) noexcept
{
    err = makeError(err, ZEK_HERE, CString::empty,
                    "@zekstr_CAppData_readData_Damaged The settings item '%1' is damaged and was ignored.",
                    sourceName);
    CErrorRecord::log(err);
    freeError(err);
}

} // namespace

CAppData::CAppData(const CString& folder, const CString& productFolderName,
                   const CString& resourcePrefix) noexcept
    : m_folder(folder), m_productFolderName(productFolderName), m_resourcePrefix(resourcePrefix)
{
    watchForks();
}

CAppData::~CAppData()
{
    finishOwnKeptEdits();
}

CAppDataGlobal::CAppDataGlobal(const CString& maker, const CString&) noexcept
    : CAppData(CString(maker, "/"), CString::empty, CString("AppDataGlobal_"))
{
}

CAppDataGroup::CAppDataGroup(const CString& maker, const CString& group) noexcept
    : CAppData(CString(CString(maker, "/"), CString(group, "/")), CString::empty, CString("AppDataGroup_"))
{
}

CAppDataLocal::CAppDataLocal(const CString& maker, const CString& group, const CString& product) noexcept
    : CAppData(CString(CString(CString(maker, "/"), CString(group, "/")), CString(product, "/")),
               CString(product, "/"), CString("AppDataLocal_"))
{
}

// --- folders

bool CAppData::resolveFolders() noexcept
{
    m_foldersResolved = true;
    const CString bundleParent(CSystem::moduleFolder);
    if (!bundleParent.isEmpty())
    {
        if (!m_productFolderName.isEmpty())
        {
            CString candidate(bundleParent, m_productFolderName);
            if (CSystem::folderExists(candidate))
                m_productFolder = candidate;
        }
        int k = m_folder.findChar('/');
        if (k > 0)
        {
            CString candidate(bundleParent, m_folder.substr(0, k));
            candidate.append(" Settings");
            if (CSystem::folderExists(candidate))
            {
                m_mainFolder = CString(candidate, m_folder.substr(k));
                m_mainBase = bundleParent;
                m_mainRelative = m_mainFolder.substr(bundleParent.length());
            }
        }
    }
    CString prefs;
    CSystem::getUserPrefsFolder(prefs);
    if (!m_mainFolder.isEmpty())
    {
        if (!prefs.isEmpty())
        {
            m_secondaryFolder = CString(prefs, m_folder);
            m_secondaryBase = prefs;
            m_secondaryRelative = m_folder;
        }
        probeWritable();
        return true;
    }
    if (prefs.isEmpty())
        return false;
    m_mainFolder = CString(prefs, m_folder);
    m_mainBase = prefs;
    m_mainRelative = m_folder;
    probeWritable();
    return true;
}

void CAppData::probeWritable() noexcept
{
    CFolderHandle folder;
    bool missing = false;
    bool refused = false;
    CErrorRecord* err = folder.openStore(m_mainBase, m_mainRelative, false, missing, refused);
    if (err && refused)
        noteNotWritable(folder.refusal());
    freeError(err);
}

CErrorRecord* CAppData::openToRead(const CString& folder, CFolderHandle& handle, bool& missing) noexcept
{
    const bool main = &folder == &m_mainFolder;
    if (!main && &folder != &m_secondaryFolder)
        return handle.open(folder, CFolderHandle::Use::kRead, missing);
    bool refused = false;
    CErrorRecord* err =
        handle.openStore(main ? m_mainBase : m_secondaryBase, main ? m_mainRelative : m_secondaryRelative,
                         false, missing, refused);
    // A folder the rule refuses is not read: the factory settings stand for what it holds.
    if (err && refused)
        noteNotWritable(handle.refusal());
    missing = missing || refused || handle.openError() == ENOTDIR;
    return err;
}

bool CAppData::openMainForLook(CFolderHandle& handle) noexcept
{
    bool missing = false;
    if (CErrorRecord* err = openToRead(m_mainFolder, handle, missing))
    {
        freeError(err);
        return false;
    }
    return true;
}

CErrorRecord* CAppData::openMainToRead(CFolderHandle& folder, bool& missing) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    missing = true;
    if (!m_foldersResolved && !resolveFolders())
        m_folderReady = false;
    if (m_mainFolder.isEmpty())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_writeData_NoHome No settings folder is known (no home folder).");
    return openToRead(m_mainFolder, folder, missing);
}

namespace
{
std::atomic<CAppDataSaveReport*> g_saveReport{nullptr};
std::mutex g_noticeMutex;
CString g_notice; // the first refusal of this process
bool g_noticeTold = false;
} // namespace

void CAppData::noteNotWritable(const CString& text) noexcept
{
    CAppDataSaveReport* report = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_noticeMutex);
        if (!g_notice.isEmpty())
            return;
        g_notice = text;
        report = g_saveReport.load(std::memory_order_acquire);
        g_noticeTold = report != nullptr;
    }
    if (report)
        report->saveFailed(text, nullptr);
}

CString CAppData::notWritableNotice() noexcept
{
    std::lock_guard<std::mutex> guard(g_noticeMutex);
    return g_notice;
}

void CAppData::resetNotWritableNotice() noexcept
{
    std::lock_guard<std::mutex> guard(g_noticeMutex);
    g_notice = CString();
    g_noticeTold = false;
}

CErrorRecord* CAppData::prepareForWrite(CFolderHandle& folder) noexcept
{
    // Tried again at each write: a folder that could not be made a moment ago may be possible now.
    if (!m_foldersResolved && !resolveFolders())
        m_foldersResolved = false;
    if (m_mainFolder.isEmpty())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_writeData_NoHome No settings folder is known (no home folder).");
    bool missing = false;
    bool refused = false;
    CErrorRecord* err = folder.openStore(m_mainBase, m_mainRelative, true, missing, refused);
    m_folderReady = err == nullptr;
    if (err && refused)
    {
        noteNotWritable(folder.refusal());
        return makeError(err, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_writeData_NotOwn Not saved: nothing is written into the settings "
                         "folder '%1'.",
                         m_mainFolder);
    }
    if (err && (folder.openError() == ENOENT || folder.openError() == ENOTDIR))
        return makeError(err, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_writeData_NoFolder Unable to create the settings folder '%1'.",
                         m_mainFolder);
    if (err)
        return makeError(
            err, ZEK_HERE, CString::empty,
            "@zekstr_CAppData_writeData_FolderRefused Nothing was written into the settings folder "
            "'%1'.",
            m_mainFolder);
    // Never a wait for another process here: a write that takes the lock completes a journal under it.
    recoverFolder(0);
    return nullptr;
}

CString CAppData::mainFolder() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_mainFolder;
}

CString CAppData::secondaryFolder() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_secondaryFolder;
}

CString CAppData::productFolder() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_productFolder;
}

bool CAppData::isFolderReady() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_folderReady;
}

// --- the item block

CErrorRecord* CAppData::decodeItem(const uint8_t* bytes, int32_t count, CBuffer<uint8_t>& out,
                                   uint32_t tag) noexcept
{
    if (!bytes || count < 12)
        return damaged(ZEK_HERE);
    if (loadLE32(bytes) != tag)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_readData_OtherTag The settings item holds data of another kind.");
    if (uint32_t(adler32(1, bytes + 4, 4)) != loadLE32(bytes + 8))
        return damaged(ZEK_HERE);
    const uint32_t raw = loadLE32(bytes + 4);
    if (CErrorRecord* err = itemSizeError(int64_t(raw), tag, ZEK_HERE))
        return err;
    // The stream layer's block reader in its exact-size mode: the stream must end exactly at the file's end
    // and give exactly the announced bytes, its own checksum included: a cut or padded file is damaged even
    // when its first bytes inflate. Its own reasons are this item's one: damaged.
    CMemoryReader reader(bytes, count);
    CBuffer<uint8_t> data;
    if (CErrorRecord* err = reader.readCompressedData(data, tag, true))
    {
        freeError(err);
        return damaged(ZEK_HERE);
    }
    out = static_cast<CBuffer<uint8_t>&&>(data);
    return nullptr;
}

// --- item ids and listeners

uint64_t CAppData::itemIdLocked(const CString& name) noexcept
{
    bool inserted = false;
    ItemIds::Node* node = m_itemIds.findOrInsert(name, &inserted);
    if (!node)
        return 0;
    if (inserted)
        node->value = ++m_lastItemId;
    return node->value;
}

uint64_t CAppData::itemId(const CString& name) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return itemIdLocked(name);
}

int64_t CAppData::resolveUpdateKey(int64_t param) noexcept
{
    const auto* name = reinterpret_cast<const CString*>(static_cast<intptr_t>(param));
    return name ? static_cast<int64_t>(itemId(*name)) : 0;
}

void CAppData::listenTo(CUpdateListener& listener, CAppData* store, const CString& name) noexcept
{
    listener.setNotifier(store, store ? static_cast<int64_t>(reinterpret_cast<intptr_t>(&name)) : 0);
}

// --- reading

namespace
{
// One folder's file of an item: kMissing lets the next folder decide; anything else decides.
CAppDataRead readFolderItem(const CFolderHandle& folder, const CString& fileName, CBuffer<uint8_t>& out,
                            uint32_t tag) noexcept
{
    const CString path(folder.path(), fileName);
    // A file that is there but does not open or read (too many files open, an I/O error, a permission) is
    // tried again: what fails for a moment must not read as missing.
    for (int attempt = 0;; ++attempt)
    {
        CFileReader file;
        CErrorRecord* err = file.openIn(folder, fileName);
        const SourceKind kind = err ? sourceKind(folder, fileName) : SourceKind::kRegular;
        if (err && kind == SourceKind::kMissing)
        {
            freeError(err);
            return CAppDataRead::kMissing;
        }
        // Another account's link is neither read nor written: what it names could be anything of anyone's.
        if (err && kind == SourceKind::kForeignLink)
        {
            CErrorRecord::log(err);
            freeError(err);
            return CAppDataRead::kUnreadable;
        }
        // Something that is there but no regular file (a folder, a FIFO) decides like a damaged file: the
        // next folder is not consulted.
        if (err && kind == SourceKind::kOther)
        {
            logDamagedItem(err, path);
            return CAppDataRead::kDamaged;
        }
        bool damagedBlock = false;
        if (!err)
            err = readItemBlock(file, out, tag, damagedBlock);
        if (!err)
            return CAppDataRead::kFound;
        // A file that opens and reads decides, valid or not.
        if (damagedBlock)
        {
            logDamagedItem(err, path);
            return CAppDataRead::kDamaged;
        }
        if (attempt + 1 >= kReadAttempts)
        {
            err = makeError(err, ZEK_HERE, CString::empty,
                            "@zekstr_CAppData_readData_Unreadable The settings item '%1' could not be read.",
                            path);
            CErrorRecord::log(err);
            freeError(err);
            return CAppDataRead::kUnreadable;
        }
        freeError(err);
        std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    }
}
} // namespace

CAppDataRead CAppData::readSources(const CString& name, const CString& fileName, CBuffer<uint8_t>& out,
                                   uint32_t tag, bool& inMain, const CFolderHandle* main) noexcept
{
    inMain = false;
    if (!fileName.isEmpty())
    {
        const CString* folders[] = {&m_mainFolder, &m_secondaryFolder, &m_productFolder};
        for (const CString* folder : folders)
        {
            if (folder->isEmpty())
                continue;
            inMain = folder == &m_mainFolder;
            CFolderHandle opened;
            const CFolderHandle* handle = inMain && main ? main : &opened;
            bool missing = false;
            if (handle == &opened)
            {
                if (CErrorRecord* err = openToRead(*folder, opened, missing))
                {
                    // A folder that is there but does not open is a file that does not read.
                    if (missing)
                    {
                        freeError(err);
                        continue;
                    }
                    CErrorRecord::log(err);
                    freeError(err);
                    return CAppDataRead::kUnreadable;
                }
            }
            const CAppDataRead read = readFolderItem(*handle, fileName, out, tag);
            if (read != CAppDataRead::kMissing)
                return read;
        }
    }
    inMain = false;
    CString resourceName(m_resourcePrefix, name);
    CResourceReader resource;
    if (CErrorRecord* err = resource.open(resourceName))
    {
        freeError(err);
        return CAppDataRead::kMissing;
    }
    bool damagedBlock = false;
    if (CErrorRecord* err = readItemBlock(resource, out, tag, damagedBlock))
    {
        logDamagedItem(err, resourceName);
        return CAppDataRead::kDamaged;
    }
    return CAppDataRead::kFound;
}

void CAppData::readData(const CString& name, CBuffer<uint8_t>& out, uint32_t tag, bool reload) noexcept
{
    (void)readItem(name, out, tag, reload);
}

namespace
{
// The identity of fileName's file in folder, not followed when a link; false when there is none.
bool fileIdIn(const CFolderHandle& folder, const CString& fileName, CAppDataFileId& out) noexcept
{
    CBuffer<uint8_t> bytes;
    struct stat st
    {
    };
    if (!CFolderHandle::nameBytes(fileName, bytes) ||
        fstatat(folder.fd(), reinterpret_cast<const char*>(bytes.data()), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    out = {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
           int64_t(st.st_mtim.tv_nsec)};
    return true;
}

CAppDataFileId writtenId(const CFolderHandle& folder, const CString& fileName) noexcept
{
    CAppDataFileId id;
    if (!fileIdIn(folder, fileName, id))
        id = {};
    return id;
}
} // namespace

CAppDataRead CAppData::readItem(const CString& name, CBuffer<uint8_t>& out, uint32_t tag,
                                bool reload) noexcept
{
    std::unique_lock<std::recursive_mutex> guard(m_mutex);
    if (!m_foldersResolved && !resolveFolders())
        m_folderReady = false;
    uint64_t id = itemIdLocked(name);
    Items::Node* cached = id ? m_items.find(id) : nullptr;
    // A value a refused write kept is the session's until it is written.
    if (cached && (!reload || m_unsaved.contains(id)))
    {
        if (cached->value.tag == tag && cached->value.data.capacity() >= kCopyUnlockedBytes &&
            !m_unsaved.contains(id))
        {
            // Taken out of the cache while it is copied, so that no one frees it meanwhile (a read of the
            // item meanwhile reads its file, which holds it), and put back unless the cache changed.
            CAppDataItem taken = static_cast<CAppDataItem&&>(cached->value);
            m_items.eraseNode(cached);
            noteCacheChange();
            const uint64_t changes = g_cacheChanges.load(std::memory_order_relaxed);
            guard.unlock();
            const bool copied = out.assign(taken.data);
            guard.lock();
            if (g_cacheChanges.load(std::memory_order_relaxed) == changes)
                if (Items::Node* node = m_items.findOrInsert(id))
                {
                    noteCacheChange();
                    node->value = static_cast<CAppDataItem&&>(taken);
                }
            if (!copied)
                makeEmpty(out);
            return CAppDataRead::kFound;
        }
        if (cached->value.tag != tag || !out.assign(cached->value.data))
            makeEmpty(out);
        return CAppDataRead::kFound;
    }
    recoverFolder(0);
    CString fileName;
    if (!itemFileName(name, fileName))
        fileName = CString();
    CBuffer<uint8_t> fresh;
    bool inMain = false;
    // The main folder's file before and after the read: the same file both times holds what was read.
    CAppDataFileId before;
    CAppDataFileId after;
    CFolderHandle main;
    bool mainMissing = false;
    CErrorRecord* mainErr =
        fileName.isEmpty() || m_mainFolder.isEmpty() ? nullptr : openToRead(m_mainFolder, main, mainMissing);
    const bool mainOpen = mainErr == nullptr && !fileName.isEmpty() && !m_mainFolder.isEmpty();
    freeError(mainErr);
    const bool journalled = !fileName.isEmpty() && journalItem(name, tag, fresh);
    const bool known = !journalled && mainOpen && fileIdIn(main, fileName, before);
    CAppDataRead read = CAppDataRead::kFound;
    CBuffer<uint8_t> answer; // what is answered, copied off the mutex, while the cache takes what was read
    bool copied = false;
    if (!journalled && !m_foldersResolved)
        read = readSources(name, fileName, fresh, tag, inMain);
    else if (!journalled)
    {
        // The files are read and inflated with the mutex let go, as an edit reads them (the folders, once
        // resolved, stay), and the copy the cache keeps is made before it is taken again: an item of tens of
        // megabytes (a stored bank list) takes its reader a good part of a second, and the main thread's
        // reads and stamps of other items must not wait for it. After a change of the cache meanwhile (a
        // write of this process may be newer than the file read), what was read is answered but not kept.
        const uint64_t changes = g_cacheChanges.load(std::memory_order_relaxed);
        guard.unlock();
        read = readSources(name, fileName, fresh, tag, inMain, mainOpen ? &main : nullptr);
        copied = read == CAppDataRead::kFound && answer.assign(fresh);
        guard.lock();
        if (g_cacheChanges.load(std::memory_order_relaxed) != changes)
        {
            if (read == CAppDataRead::kFound)
            {
                out = static_cast<CBuffer<uint8_t>&&>(fresh);
                return read;
            }
            cached = id ? m_items.find(id) : nullptr;
        }
    }
    if (read == CAppDataRead::kFound)
    {
        noteCacheChange();
        if (Items::Node* node = id ? m_items.findOrInsert(id) : nullptr)
        {
            if (copied)
            {
                node->value.data = static_cast<CBuffer<uint8_t>&&>(fresh);
                fresh = static_cast<CBuffer<uint8_t>&&>(answer);
            }
            if (copied || node->value.data.assign(fresh))
            {
                node->value.tag = tag;
                node->value.written = known && inMain && fileIdIn(main, fileName, after) && after == before
                                          ? after
                                          : CAppDataFileId{};
            }
            else
                m_items.eraseNode(node);
        }
        out = static_cast<CBuffer<uint8_t>&&>(fresh);
        return read;
    }
    if (!(cached && cached->value.tag == tag && out.assign(cached->value.data)))
        makeEmpty(out);
    return read;
}

int64_t CAppData::itemStamp(const CString& name) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!m_foldersResolved && !resolveFolders())
        return 0;
    CString fileName;
    if (m_mainFolder.isEmpty() || !itemFileName(name, fileName))
        return 0;
    CFolderHandle folder;
    CBuffer<uint8_t> bytes;
    if (!openMainForLook(folder))
        return 0;
    struct stat st
    {
    };
    if (!CFolderHandle::nameBytes(fileName, bytes) ||
        fstatat(folder.fd(), reinterpret_cast<const char*>(bytes.data()), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    // A link of this account's stands for the file it names (a write replaces that file).
    if (S_ISLNK(st.st_mode) && CFolderPolicy::mayFollowLink(geteuid(), st.st_uid) &&
        fstatat(folder.fd(), reinterpret_cast<const char*>(bytes.data()), &st, 0) != 0)
        return 0;
    // Time, size and file: a rename over the item changes the file even within one clock tick.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + int64_t(st.st_size) * 7919 +
           int64_t(st.st_ino) * 104729;
}

// --- writing

CErrorRecord* CAppData::writeFile(const CFolderHandle& folder, const CString& fileName,
                                  const CBuffer<uint8_t>& data, uint32_t tag) noexcept
{
    const CString path(folder.path(), fileName);
    CFileWriter file;
    CErrorRecord* err = file.openReplaceIn(folder, fileName);
    if (!err)
        err = file.writeCompressedData(data, tag);
    if (!err)
        err = file.commitReplace();
    if (!err)
        return nullptr;
    // The writer removes its temporary file: the old item file stays as it was.
    return makeError(err, ZEK_HERE, CString::empty,
                     "@zekstr_CAppData_writeData_WriteFailed Unable to write the settings item '%1'.", path);
}

bool CAppData::takeWritten(const CFolderHandle& folder, const CString& name, const CString& fileName,
                           uint32_t tag, CBuffer<uint8_t>& out) noexcept
{
    const uint64_t id = itemIdLocked(name);
    Items::Node* node = id ? m_items.find(id) : nullptr;
    CAppDataFileId now;
    // Another process's write replaces the file (another file, never this one changed in place); a value a
    // refused write kept is not the file's.
    if (!node || node->value.tag != tag || node->value.written == CAppDataFileId{} ||
        m_unsaved.contains(id) || !fileIdIn(folder, fileName, now) || !(now == node->value.written))
        return false;
    out = static_cast<CBuffer<uint8_t>&&>(node->value.data);
    m_items.eraseNode(node);
    noteCacheChange();
    return true;
}

uint64_t CAppData::cacheWritten(const CString& name, CBuffer<uint8_t>&& taken, uint32_t tag,
                                const CAppDataFileId& written) noexcept
{
    const CBuffer<uint8_t> none;
    const uint64_t id = cacheWritten(name, none, tag, written);
    if (Items::Node* node = id ? m_items.find(id) : nullptr)
        node->value.data = static_cast<CBuffer<uint8_t>&&>(taken);
    return id;
}

uint64_t CAppData::cacheWritten(const CString& name, const CBuffer<uint8_t>& data, uint32_t tag,
                                const CAppDataFileId& written) noexcept
{
    const uint64_t id = itemIdLocked(name);
    noteCacheChange();
    Items::Node* node = id ? m_items.findOrInsert(id) : nullptr;
    if (node && node->value.data.assign(data))
    {
        node->value.tag = tag;
        node->value.written = written;
    }
    else if (node)
        m_items.eraseNode(node);
    (void)m_damagedTexts.erase(id);
    (void)m_unsaved.erase(id);
    // A journal left and not completed yet must not bring back its older value of this item.
    if (!m_folderRecovered)
        (void)m_writtenPastJournal.findOrInsert(name);
    return id;
}

void CAppData::tellWritten(uint64_t id, void* sender) noexcept
{
    // The kept edits' worker writes while no main loop runs: the item's users (an instance's parameters
    // among them) are main-thread objects, told once a main loop runs again (the next editor).
    if (onKeptEditWorker())
    {
        tellLater(id);
        return;
    }
    CUpdateData update;
    update.source = sender;
    update.key = static_cast<int64_t>(id);
    notifyListeners(&update);
}

void CAppData::tellListeners(const CString& name, void* sender) noexcept
{
    tellWritten(itemId(name), sender);
}

bool CAppData::writeData(const CString& name, const CBuffer<uint8_t>& data, void* sender,
                         uint32_t tag) noexcept
{
    CErrorRecord* err = writeItem(name, data, sender, tag);
    if (!err)
        return true;
    CErrorRecord::log(err);
    freeError(err);
    return false;
}

CErrorRecord* CAppData::writeItem(const CString& name, const CBuffer<uint8_t>& data, void* sender,
                                  uint32_t tag) noexcept
{
    uint64_t id = 0;
    CArray<uint64_t> others;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        CFolderHandle folder;
        CString fileName;
        if (!itemFileName(name, fileName))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAppData_writeData_BadName '%1' is no valid settings item name.", name);
        // What the reader would refuse is neither written nor kept for a later write.
        if (CErrorRecord* err = itemSizeError(data.capacity(), tag, ZEK_HERE))
            return err;
        if (CErrorRecord* err = prepareForWrite(folder))
        {
            keepUnsaved(name, data, tag);
            return err;
        }
        if (CErrorRecord* err = writeFile(folder, fileName, data, tag))
        {
            // The file stays as it was; the value stays the session's, written by a later write.
            keepUnsaved(name, data, tag);
            return err;
        }
        id = cacheWritten(name, data, tag);
        writeUnsaved(folder, others);
    }
    tellWritten(id, sender);
    for (uint64_t other : others)
        tellWritten(other, nullptr);
    return nullptr;
}

void CAppData::keepUnsaved(const CString& name, const CBuffer<uint8_t>& data, uint32_t tag) noexcept
{
    const uint64_t id = itemIdLocked(name);
    noteCacheChange();
    Items::Node* node = id ? m_items.findOrInsert(id) : nullptr;
    if (node && node->value.data.assign(data))
    {
        node->value.tag = tag;
        node->value.written = {};
        (void)m_unsaved.findOrInsert(id);
    }
    else if (node)
        m_items.eraseNode(node);
}

void CAppData::writeUnsaved(const CFolderHandle& folder, CArray<uint64_t>& written) noexcept
{
    if (m_unsaved.root() == nullptr)
        return;
    for (ItemIds::Node* named = m_itemIds.first(); named; named = ItemIds::next(named))
    {
        const uint64_t id = named->value;
        Items::Node* cached = m_unsaved.contains(id) ? m_items.find(id) : nullptr;
        CString fileName;
        if (!cached || !itemFileName(named->key, fileName))
            continue;
        // One that fails again stays kept (its first refusal was said).
        if (CErrorRecord* err = writeFile(folder, fileName, cached->value.data, cached->value.tag))
        {
            freeError(err);
            continue;
        }
        (void)m_unsaved.erase(id);
        noteCacheChange();
        if (!m_folderRecovered)
            (void)m_writtenPastJournal.findOrInsert(named->key);
        (void)written.add(id);
    }
}

namespace
{
// "<name>.unread-<yyyymmdd-hhmmss>", with "-<n>" when that is taken; false when no name is free.
bool asideName(const CFolderHandle& folder, const CString& fileName, CString& out) noexcept
{
    const time_t now = time(nullptr);
    struct tm parts
    {
    };
    localtime_r(&now, &parts);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, ".unread-%04d%02d%02d-%02d%02d%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    for (int n = 1; n < 100; ++n)
    {
        out = CString(fileName, stamp);
        if (n > 1)
            out.append(CString(CString("-"), CString::fromInt(n)));
        CBuffer<uint8_t> bytes;
        struct stat st
        {
        };
        if (CFolderHandle::nameBytes(out, bytes) &&
            fstatat(folder.fd(), reinterpret_cast<const char*>(bytes.data()), &st, AT_SYMLINK_NOFOLLOW) !=
                0 &&
            errno == ENOENT)
            return true;
    }
    return false;
}

// The whole of a small regular file of the folder (false when it cannot be read, is a link, or is larger than
// an item file).
bool fileBytes(int folderFd, const char* name, std::string& out) noexcept
{
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxAppDataFileBytes;
    if (ok)
    {
        out.assign(size_t(st.st_size), '\0');
        size_t done = 0;
        while (ok && done < out.size())
        {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            ok = n > 0;
            done += n > 0 ? size_t(n) : 0;
        }
    }
    ::close(fd);
    return ok;
}

// True when a copy kept aside earlier ("<fileName>.unread-...") holds exactly the bytes of the item's file:
// those bytes are kept already, and the file need not be kept once more.
bool keptAlready(const CFolderHandle& folder, const CString& fileName) noexcept
{
    CBuffer<uint8_t> itemName;
    CBuffer<uint8_t> prefix;
    std::string item;
    if (!CFolderHandle::nameBytes(fileName, itemName) ||
        !CFolderHandle::nameBytes(CString(fileName, ".unread-"), prefix) ||
        !fileBytes(folder.fd(), reinterpret_cast<const char*>(itemName.data()), item))
        return false;
    const int listFd = fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    const char* start = reinterpret_cast<const char*>(prefix.data());
    bool found = false;
    while (const dirent* entry = found ? nullptr : readdir(dir))
    {
        if (std::strncmp(entry->d_name, start, std::strlen(start)) != 0)
            continue;
        std::string kept;
        found = fileBytes(folder.fd(), entry->d_name, kept) && kept == item;
    }
    closedir(dir);
    return found;
}

[[nodiscard]] CErrorRecord* renameAside(const CFolderHandle& folder, const CString& from,
                                        const CString& to) noexcept
{
    CBuffer<uint8_t> a;
    CBuffer<uint8_t> b;
    if (!CFolderHandle::nameBytes(from, a) || !CFolderHandle::nameBytes(to, b))
        return makeError(nullptr, ZEK_HERE, CString::empty, "@zekstr_CAppData_NoMemory Out of memory.");
    if (renameat(folder.fd(), reinterpret_cast<const char*>(a.data()), folder.fd(),
                 reinterpret_cast<const char*>(b.data())) != 0)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAppData_edit_Aside Unable to keep the unreadable item '%1' aside (error %2).",
            CString(folder.path(), from), CString::fromInt(errno));
    return nullptr;
}

// True when the item's name in folder is a link of another account's: neither read nor written.
bool isForeignLink(const CFolderHandle& folder, const CString& fileName) noexcept
{
    CBuffer<uint8_t> bytes;
    struct stat st
    {
    };
    return CFolderHandle::nameBytes(fileName, bytes) &&
           fstatat(folder.fd(), reinterpret_cast<const char*>(bytes.data()), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode) && !CFolderPolicy::mayFollowLink(geteuid(), st.st_uid);
}
} // namespace

CErrorRecord* CAppData::editItem(const CString& name, uint32_t tag, CAppDataEdit& edit, void* sender,
                                 CString& keptAs) noexcept
{
    bool busy = false;
    return editItem(name, tag, edit, sender, keptAs, lockWaitHere(), busy);
}

int32_t CAppData::lockWaitHere() noexcept
{
    return CMainLoop::isMainThread() ? kLockTryMs : kLockWaitMs;
}

CErrorRecord* CAppData::editItem(const CString& name, uint32_t tag, CAppDataEdit& edit, void* sender,
                                 CString& keptAs, int32_t waitMs, bool& busy) noexcept
{
    keptAs = CString::empty;
    busy = false;
    uint64_t id = 0;
    CArray<uint64_t> others;
    CFolderHandle folder;
    CString fileName;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (CErrorRecord* err = prepareForWrite(folder))
            return err;
        if (!itemFileName(name, fileName))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAppData_writeData_BadName '%1' is no valid settings item name.", name);
    }
    // The folder's lock keeps every other writer out, this process's other threads too (a lock of its own
    // open file): the store's mutex is held only for its cache and the journal, never across the wait, the
    // read, the change or the write of a large item, so that the main thread's reads and stamps never wait
    // for an edit made on another thread.
    CFolderLock lock;
    if (CErrorRecord* err = lock.acquire(folder, CString(kLockFileName), waitMs, &busy))
        return wrapError(err, ZEK_HERE);
    CBuffer<uint8_t> bytes;
    bool taken = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (!m_folderRecovered)
            completeJournal(folder);
        if (isForeignLink(folder, fileName))
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CAppData_edit_ForeignLink '%1' is a link that belongs to another account; it "
                "was not followed.",
                CString(folder.path(), fileName));
        taken = takeWritten(folder, name, fileName, tag, bytes);
    }
    bool inMain = true;
    const CAppDataRead read =
        taken ? CAppDataRead::kFound : readSources(name, fileName, bytes, tag, inMain, &folder);
    if (read == CAppDataRead::kUnreadable)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_edit_Unreadable The settings item '%1' could not be read; it "
                         "was not changed.",
                         name);
    if (read != CAppDataRead::kFound)
        makeEmpty(bytes);
    bool keepAside = false;
    // An edit that fails after its bytes were taken from the cache leaves the item to the next read of its
    // file.
    if (CErrorRecord* err = edit.apply(bytes, read, keepAside))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = itemSizeError(bytes.capacity(), tag, ZEK_HERE))
        return err;
    if ((keepAside || read == CAppDataRead::kDamaged) && inMain && !keptAlready(folder, fileName))
    {
        CString aside;
        if (!asideName(folder, fileName, aside))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAppData_edit_NoAsideName No free name to keep '%1' aside.", name);
        if (CErrorRecord* err = renameAside(folder, fileName, aside))
            return err;
        keptAs = aside;
    }
    CErrorRecord* written = writeFile(folder, fileName, bytes, tag);
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (written)
        {
            (void)m_items.erase(itemIdLocked(name));
            noteCacheChange();
            return written;
        }
        id = cacheWritten(name, static_cast<CBuffer<uint8_t>&&>(bytes), tag, writtenId(folder, fileName));
        writeUnsaved(folder, others);
    }
    lock.release();
    tellWritten(id, sender);
    for (uint64_t other : others)
        tellWritten(other, nullptr);
    return nullptr;
}

CErrorRecord* CAppData::removeItem(const CString& name, uint32_t tag, const CBuffer<uint8_t>* ifHolds,
                                   void* sender, bool& removed) noexcept
{
    bool busy = false;
    return removeItem(name, tag, ifHolds, sender, removed, lockWaitHere(), busy);
}

CErrorRecord* CAppData::removeItem(const CString& name, uint32_t tag, const CBuffer<uint8_t>* ifHolds,
                                   void* sender, bool& removed, int32_t waitMs, bool& busy) noexcept
{
    removed = false;
    busy = false;
    uint64_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        CFolderHandle folder;
        if (CErrorRecord* err = prepareForWrite(folder))
            return err;
        CString fileName;
        CBuffer<uint8_t> bytes;
        if (!itemFileName(name, fileName) || !CFolderHandle::nameBytes(fileName, bytes))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAppData_writeData_BadName '%1' is no valid settings item name.", name);
        CFolderLock lock;
        if (CErrorRecord* err = lock.acquire(folder, CString(kLockFileName), waitMs, &busy))
            return wrapError(err, ZEK_HERE);
        if (!m_folderRecovered)
            completeJournal(folder);
        if (ifHolds)
        {
            CBuffer<uint8_t> now;
            if (readFolderItem(folder, fileName, now, tag) != CAppDataRead::kFound ||
                now.capacity() != ifHolds->capacity() ||
                (now.capacity() > 0 && std::memcmp(now.data(), ifHolds->data(), size_t(now.capacity())) != 0))
                return nullptr;
        }
        // The name goes, never what a link there names.
        if (unlinkat(folder.fd(), reinterpret_cast<const char*>(bytes.data()), 0) != 0)
        {
            if (errno == ENOENT)
                return nullptr;
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CAppData_remove_Failed Unable to remove the settings item '%1' (error %2).",
                CString(folder.path(), fileName), CString::fromInt(errno));
        }
        if (!folder.sync())
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CAppData_remove_NotSynced The removal of the settings item '%1' may not "
                "have reached the disk (error %2).",
                CString(folder.path(), fileName), CString::fromInt(errno));
        removed = true;
        id = itemIdLocked(name);
        (void)m_items.erase(id);
        (void)m_damagedTexts.erase(id);
        (void)m_unsaved.erase(id);
        noteCacheChange();
    }
    tellWritten(id, sender);
    return nullptr;
}

// --- failed saves

void CAppData::installSaveReport(CAppDataSaveReport* report) noexcept
{
    CString told;
    {
        std::lock_guard<std::mutex> guard(g_noticeMutex);
        g_saveReport.store(report, std::memory_order_release);
        // A store that found it may not write before any editor opened says so in the first one.
        if (report && !g_noticeTold && !g_notice.isEmpty())
        {
            g_noticeTold = true;
            told = g_notice;
        }
    }
    if (!told.isEmpty())
        report->saveFailed(told, nullptr);
}

void CAppData::saveFailed(const CString& text, CErrorRecord* reason, uint64_t origin) noexcept
{
    // While the process ends no window is told: the windows may be on their way out.
    CAppDataSaveReport* report = keptEditsClosing() ? nullptr : g_saveReport.load(std::memory_order_acquire);
    if (report)
        report->saveFailedFrom(text, reason, origin);
    else
        logAndFreeError(reason);
}

// --- string items

void CAppData::getString(CString& out, CAppData* store, const CString& name, const CString& def) noexcept
{
    CBuffer<uint8_t> bytes;
    makeEmpty(bytes);
    if (store)
        store->readData(name, bytes, kAppDataTagString, false);
    if (bytes.capacity() == 0)
    {
        out = def;
        return;
    }
    CMemoryReader reader(bytes.data(), bytes.capacity());
    CString text;
    if (CErrorRecord* err = reader.readString(text))
    {
        // Told once until the item is written again: a reader may come back to it at every change.
        if (store->markDamagedText(name))
        {
            err = makeError(
                err, ZEK_HERE, CString::empty,
                "@zekstr_CAppData_getString_Damaged The settings item '%1' holds no valid text; its "
                "default is used.",
                name);
            CErrorRecord::log(err);
        }
        freeError(err);
        out = def;
        return;
    }
    out = static_cast<CString&&>(text);
}

bool CAppData::markDamagedText(const CString& name) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    bool inserted = false;
    const uint64_t id = itemIdLocked(name);
    return id && m_damagedTexts.findOrInsert(id, &inserted) && inserted;
}

bool CAppData::setString(CAppData* store, const CString& name, const CString& value, void* sender) noexcept
{
    CErrorRecord* err = storeString(store, name, value, sender);
    if (!err)
        return true;
    CErrorRecord::log(err);
    freeError(err);
    return false;
}

CErrorRecord* CAppData::storeString(CAppData* store, const CString& name, const CString& value,
                                    void* sender) noexcept
{
    if (!store)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAppData_NoStore The settings stores are not available.");
    CWriteSeqBuffer buffer;
    if (CErrorRecord* err = buffer.writeString(value))
        return wrapError(err, ZEK_HERE);
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = buffer.detachData(bytes))
        return wrapError(err, ZEK_HERE);
    return store->writeItem(name, bytes, sender, kAppDataTagString);
}

// --- the process-wide stores

namespace
{

struct Stores
{
    CAppData* global = nullptr;
    CAppData* group = nullptr;
    CAppData* local = nullptr;
    pid_t owner = 0; // the process that made them
};
Stores g_stores;

} // namespace

void initAppDataStores() noexcept
{
    if (g_stores.global)
        return;
    const CString maker("Zekoran");
    const CString group("Audio Plug-Ins");
    g_stores.global = new CAppDataGlobal(maker, group);
    g_stores.group = new CAppDataGroup(maker, group);
    g_stores.local = new CAppDataLocal(maker, group, CString("LMN-226"));
    g_stores.owner = getpid();
}

void shutdownAppDataStores() noexcept
{
    // The edits still kept wait out what remains of their time, then are saved or refused (a forked child's
    // own only: its parent's were forgotten at the fork).
    CAppData::finishKeptEdits();
    // A child the host forked leaves the stores as they are: a thread of the parent may have been changing
    // one at the fork.
    if (g_stores.owner != getpid())
    {
        g_stores = Stores{};
        return;
    }
    delete g_stores.local;
    delete g_stores.group;
    delete g_stores.global;
    g_stores = Stores{};
}

CAppData* appDataGlobal() noexcept
{
    return g_stores.global;
}

CAppData* appDataGroup() noexcept
{
    return g_stores.group;
}

CAppData* appDataLocal() noexcept
{
    return g_stores.local;
}

} // namespace zek
