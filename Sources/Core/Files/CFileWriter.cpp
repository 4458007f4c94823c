#include "CFileWriter.h"

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CFolderHandle.h"
#include "CFolderPolicy.h"
#include "CMemPool.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableFileWriterPath = "Sources/Core/CFileWriter";
constexpr const char* kTempMark = ".~tmp-";
constexpr size_t kMaxNameBytes = 255;
constexpr const char* kOpenError =
    "@zekstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).";

[[nodiscard]] CErrorRecord* openError(const CString& name, const char* mode, int e)
{
    return makeError(nullptr, kTableFileWriterPath, 161, CString::empty, kOpenError, name, mode,
                     CString::fromInt(e));
}

// The UTF-8 path of a name, zero-terminated; false when memory is short.
bool pathOf(const CString& name, CBuffer<uint8_t>& out)
{
    return name.toUTF8(out);
}

const char* chars(const CBuffer<uint8_t>& path)
{
    return reinterpret_cast<const char*>(path.data());
}

// A temporary name beside the target: same folder, so that the final rename never crosses file
// systems; unique within the process and, through the process id, among processes. The target's own name
// is cut (at a character's start) so that the temporary name fits the file system's 255 bytes.
bool tempNameFor(const CBuffer<uint8_t>& target, int attempt, CBuffer<uint8_t>& out)
{
    static std::atomic<uint32_t> s_counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%s%d-%u-%d", kTempMark, static_cast<int>(getpid()),
                  static_cast<unsigned>(s_counter.fetch_add(1)), attempt);
    const char* name = chars(target);
    size_t base = std::strlen(name);
    const size_t extra = std::strlen(suffix) + 1;
    const size_t room = kMaxNameBytes - (extra - 1);
    if (base > room)
    {
        base = room;
        while (base > 0 && (static_cast<uint8_t>(name[base]) & 0xC0) == 0x80)
            --base;
    }
    if (base + extra > INT32_MAX || !out.setCapacity(static_cast<int>(base + extra)))
        return false;
    std::memcpy(out.data(), target.data(), base);
    std::memcpy(out.data() + base, suffix, extra);
    return true;
}

// The process id of a name of our temporary pattern ("<name>.~tmp-<pid>-<n>-<attempt>"), 0 for any other.
long tempOwner(const char* name)
{
    const char* mark = std::strstr(name, kTempMark);
    if (!mark || mark == name)
        return 0;
    // The last mark decides (a cut name may itself hold one).
    for (const char* next = mark; (next = std::strstr(next + 1, kTempMark));)
        mark = next;
    const char* p = mark + std::strlen(kTempMark);
    long fields[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        if (*p < '0' || *p > '9')
            return 0;
        char* end = nullptr;
        fields[i] = std::strtol(p, &end, 10);
        p = end;
        if (i < 2 && *p++ != '-')
            return 0;
    }
    return *p == 0 && fields[0] > 0 ? fields[0] : 0;
}

[[nodiscard]] CErrorRecord* refusal(int line, const char* text, const CString& name)
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty, text, name);
}
} // namespace

void* CFileWriter::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CFileWriter::operator delete(void* block) noexcept
{
    poolFree(block);
}

CFileWriter::~CFileWriter()
{
    discardReplace();
}

CErrorRecord* CFileWriter::open(const CString& name, bool append)
{
    if (CErrorRecord* err = close())
        return wrapError(err, ZEK_HERE);
    setName(name);
    m_writable = true;
    m_locked = false;
    if (nameIs(m_name, "*"))
    {
        m_fd = STDOUT_FILENO;
        m_name = "stdout";
        return nullptr;
    }
    if (nameIs(m_name, "*e"))
    {
        m_fd = STDERR_FILENO;
        m_name = "stderr";
        return nullptr;
    }

    const char* mode = append ? "appending" : "rewriting";
    CBuffer<uint8_t> path;
    if (!pathOf(m_name, path))
        return openError(m_name, mode, ENOMEM);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(chars(path), flags, 0644);
    if (fd < 0)
        return openError(m_name, mode, errno);
    m_fd = fd;
    return nullptr;
}

CErrorRecord* CFileWriter::openReplace(const CString& name)
{
    CString target = name.replaceChar('\\', '/');
    if (nameIs(target, "*") || nameIs(target, "*e"))
    {
        if (CErrorRecord* err = open(name, false))
            return wrapError(err, ZEK_HERE);
        return nullptr;
    }
    if (CErrorRecord* err = close())
        return wrapError(err, ZEK_HERE);
    CString folderPath;
    CString fileName;
    CFolderHandle::splitPath(target, folderPath, fileName);
    CFolderHandle folder;
    bool missing = false;
    if (CErrorRecord* err = folder.open(folderPath, CFolderHandle::Use::kWrite, missing))
    {
        m_name = target;
        if (!missing)
            return wrapError(err, ZEK_HERE);
        freeError(err);
        return openError(m_name, "rewriting", folder.openError());
    }
    if (CErrorRecord* err = openReplaceIn(folder, fileName))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CFileWriter::openReplaceIn(const CFolderHandle& folder, const CString& fileName)
{
    if (CErrorRecord* err = close())
        return wrapError(err, ZEK_HERE);
    m_name = CString(folder.path(), fileName);
    m_writable = true;
    m_locked = false;
    CBuffer<uint8_t> name;
    if (!folder.isOpen() || !CFolderHandle::nameBytes(fileName, name))
        return openError(m_name, "rewriting", folder.isOpen() ? ENOMEM : EBADF);
    struct stat old
    {
    };
    if (fstatat(folder.fd(), chars(name), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(old.st_mode))
    {
        // A link of this account's is followed, so that the link stays and the file it names is replaced; one
        // of another account's could lead a write of ours out of the folder into a file its owner chose.
        if (!CFolderPolicy::mayFollowLink(geteuid(), old.st_uid))
            return refusal(
                __LINE__,
                "@zekstr_CFileWriter_openReplace_ForeignLink '%1' is a link that belongs to another "
                "account; it was not followed.",
                m_name);
        CBuffer<uint8_t> linkPath;
        char* resolved = m_name.toUTF8(linkPath) ? realpath(chars(linkPath), nullptr) : nullptr;
        if (resolved)
        {
            const CString to(resolved);
            std::free(resolved);
            CString toFolder;
            CString toName;
            CFolderHandle::splitPath(to, toFolder, toName);
            CFolderHandle linked;
            if (CErrorRecord* err = linked.open(toFolder, CFolderHandle::Use::kWrite))
                return wrapError(err, ZEK_HERE);
            // A store's item may lead only into a folder the store's rule would write in itself.
            struct stat target
            {
            };
            if (folder.isStore() &&
                (fstat(linked.fd(), &target) != 0 ||
                 CFolderPolicy::mayWrite(geteuid(), target) != CFolderPolicy::Answer::kYes))
                return refusal(
                    __LINE__,
                    "@zekstr_CFileWriter_openReplace_ForeignLink '%1' is a link that belongs to another "
                    "account; it was not followed.",
                    m_name);
            CBuffer<uint8_t> toBytes;
            if (!CFolderHandle::nameBytes(toName, toBytes))
                return openError(m_name, "rewriting", ENOMEM);
            return beginReplace(linked, toBytes);
        }
        // A link that leads nowhere is replaced by the new file.
    }
    return beginReplace(folder, name);
}

CErrorRecord* CFileWriter::beginReplace(const CFolderHandle& folder, const CBuffer<uint8_t>& name)
{
    const int dirFd = folder.fd();
    // The file replaced keeps its mode: one without write permission is its owner's no. One of another
    // account stays out of reach unless the writer may give files away (root). A name with more than one hard
    // link to a file of another account is replaced by a new file of its own, as if none were there: its
    // other names keep the old file, and the new one takes nothing (owner, mode) from a file that may belong
    // to anyone.
    struct stat old
    {
    };
    const bool present = fstatat(dirFd, chars(name), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const CFolderPolicy::Replace may =
        CFolderPolicy::mayReplace(geteuid(), present, old.st_uid, old.st_mode, old.st_nlink);
    const bool exists = may != CFolderPolicy::Replace::kAsNew;
    if (may == CFolderPolicy::Replace::kReadOnly)
        return refusal(__LINE__,
                       "@zekstr_CFileWriter_openReplace_ReadOnly '%1' is read-only; it was not changed.",
                       m_name);
    if (may == CFolderPolicy::Replace::kOtherOwner)
        return refusal(__LINE__,
                       "@zekstr_CFileWriter_openReplace_Foreign '%1' belongs to another account; it was not "
                       "changed.",
                       m_name);
    // The new file belongs to the account that runs, whoever owns the folder: nothing is given to another.
    const mode_t mode = exists ? (old.st_mode & 0777) : 0644;

    m_folderFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (m_folderFd < 0 || !m_targetName.assign(name))
    {
        const int e = m_folderFd < 0 ? errno : ENOMEM;
        closeFolder();
        return openError(m_name, "rewriting", e);
    }
    for (int attempt = 0;; ++attempt)
    {
        if (!tempNameFor(m_targetName, attempt, m_tempName))
        {
            closeFolder();
            return openError(m_name, "rewriting", ENOMEM);
        }
        // Created private: the new content is never readable by more accounts than the old, nor by anyone
        // before it has its owner.
        int fd = ::openat(m_folderFd, chars(m_tempName), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? (mode & 0600) : mode);
        if (fd >= 0)
        {
            m_fd = fd;
            m_replacing = true;
            // Where the file system keeps no modes of its own (FAT), the new file has the old one's already.
            struct stat made
            {
            };
            if (exists && fchmod(fd, mode) != 0 && !(fstat(fd, &made) == 0 && (made.st_mode & 0777) == mode))
            {
                const int e = errno;
                const CString named = m_name; // discarding forgets the name
                discardReplace();
                return openError(named, "rewriting", e);
            }
            return nullptr;
        }
        if (errno != EEXIST || attempt >= 16)
        {
            const int e = errno;
            closeFolder();
            return openError(m_name, "rewriting", e);
        }
    }
}

void CFileWriter::closeFolder() noexcept
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
}

namespace
{
std::atomic<CFileWriterFaults*> g_writerFaults{nullptr};

// The injected error number of a step, 0 without a hook or fault.
int injected(CFileWriterFaults::Step step) noexcept
{
    CFileWriterFaults* faults = g_writerFaults.load(std::memory_order_acquire);
    return faults ? faults->fault(step) : 0;
}
} // namespace

void CFileWriter::setFaults(CFileWriterFaults* faults) noexcept
{
    g_writerFaults.store(faults, std::memory_order_release);
}

CErrorRecord* CFileWriter::commitReplace()
{
    if (!m_replacing)
        return nullptr;
    if (CErrorRecord* err = flush())
    {
        discardReplace();
        return wrapError(err, ZEK_HERE);
    }
    int fd = m_fd;
    m_fd = -1;
    m_locked = false;
    int e = 0;
    if (::close(fd) != 0)
        e = errno;
    if (e == 0)
        e = injected(CFileWriterFaults::Step::kClose);
    if (e == 0)
        e = injected(CFileWriterFaults::Step::kRename);
    if (e == 0 && renameat(m_folderFd, chars(m_tempName), m_folderFd, chars(m_targetName)) != 0)
        e = errno;
    if (e != 0)
    {
        unlinkat(m_folderFd, chars(m_tempName), 0);
        m_replacing = false;
        closeFolder();
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CFileWriter_commitReplace_RenameError Unable to replace file '%1' (error %2).", m_name,
            CString::fromInt(e));
    }
    m_replacing = false;
    // The folder entry of the renamed file goes to storage too; a failure here loses nothing that was not
    // already at risk, so it is not reported.
    fsync(m_folderFd);
    closeFolder();
    m_name = CString::empty;
    return nullptr;
}

void CFileWriter::discardReplace()
{
    if (!m_replacing)
        return;
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
        m_locked = false;
    }
    unlinkat(m_folderFd, chars(m_tempName), 0);
    m_replacing = false;
    closeFolder();
    m_name = CString::empty;
}

int CFileWriter::removeStaleTemporaryFiles(const CString& folder, int64_t minAgeSeconds) noexcept
{
    CFolderHandle handle;
    if (CErrorRecord* err = handle.open(folder, CFolderHandle::Use::kWrite))
    {
        freeError(err);
        return 0;
    }
    return removeStaleTemporaryFilesIn(handle, minAgeSeconds);
}

int CFileWriter::removeStaleTemporaryFilesIn(const CFolderHandle& handle, int64_t minAgeSeconds) noexcept
{
    const int listFd = fcntl(handle.fd(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    const int dirFd = dirfd(dir);
    const time_t now = time(nullptr);
    int removed = 0;
    while (const dirent* entry = readdir(dir))
    {
        const long pid = tempOwner(entry->d_name);
        struct stat st
        {
        };
        if (pid == 0 || fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !CFolderPolicy::ownsFile(geteuid(), st.st_uid, st.st_mode) || now - st.st_mtime < minAgeSeconds)
            continue;
        // A writer that still runs may be about to rename it; a day is far beyond any save.
        const bool running = pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
        if (running && now - st.st_mtime < 24 * 60 * 60)
            continue;
        if (unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

CErrorRecord* CFileWriter::close()
{
    discardReplace();
    if (CErrorRecord* err = CFileBase::close())
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CFileWriter::write(const void* buffer, int32_t count)
{
    if (count < 1)
        return nullptr;
    if (const int e = injected(CFileWriterFaults::Step::kWrite))
        return makeError(nullptr, kTableFileWriterPath, 50, CString::empty,
                         "@zekstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         m_name, CString::fromInt(e));
    ssize_t done = ::write(m_fd, buffer, static_cast<size_t>(count));
    if (done < 0)
        return makeError(nullptr, kTableFileWriterPath, 50, CString::empty,
                         "@zekstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         m_name, CString::fromInt(errno));
    if (done < count)
        return makeError(
            nullptr, kTableFileWriterPath, 59, CString::empty,
            "@zekstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 "
            "bytes, written %3 bytes).",
            m_name, CString::fromInt(count), CString::fromInt(static_cast<int32_t>(done)));
    return nullptr;
}

CErrorRecord* CFileWriter::flush()
{
    if (fsync(m_fd) != 0)
        return makeError(nullptr, kTableFileWriterPath, 193, CString::empty,
                         "@zekstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).",
                         m_name, CString::fromInt(errno));
    return nullptr;
}

} // namespace zek
