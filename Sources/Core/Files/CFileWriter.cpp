#include "CFileWriter.h"

#include "CBuffer.h"
#include "CErrorRecord.h"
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
constexpr const char* kTablePath = "Sources/Core/CFileWriter";
constexpr const char* kTempMark = ".~tmp-";
constexpr size_t kMaxNameBytes = 255;
constexpr const char* kOpenError =
    "@zekstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).";

[[nodiscard]] CErrorRecord* openError(const CString& name, const char* mode, int e)
{
    return makeError(nullptr, kTablePath, 161, CString::empty, kOpenError, name, mode, CString::fromInt(e));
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

// Copies a zero-terminated path into out (with its terminator); false when memory is short.
bool setPath(CBuffer<uint8_t>& out, const char* path)
{
    size_t n = std::strlen(path) + 1;
    if (n > INT32_MAX || !out.setCapacity(static_cast<int>(n)))
        return false;
    std::memcpy(out.data(), path, n);
    return true;
}

// The file a replacement takes the place of: a symbolic link is followed, so that the link stays and
// the file it names is replaced. A path that does not resolve (a new file) stays as it is. A link that
// belongs to another account is not followed: it could lead a write of ours out of the folder into a file
// its owner chose (link false then).
bool resolveTarget(const CString& name, CBuffer<uint8_t>& out, bool& link)
{
    link = true;
    if (!pathOf(name, out))
        return false;
    struct stat st
    {
    };
    if (lstat(chars(out), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    if (st.st_uid != geteuid())
    {
        link = false;
        return true;
    }
    char* resolved = realpath(chars(out), nullptr);
    if (!resolved)
        return true;
    bool ok = setPath(out, resolved);
    std::free(resolved);
    return ok;
}

// The folder of a zero-terminated path; false when memory is short.
bool folderOf(const CBuffer<uint8_t>& path, CBuffer<uint8_t>& folder)
{
    const char* p = chars(path);
    const char* slash = std::strrchr(p, '/');
    if (!slash)
        return setPath(folder, ".");
    if (slash == p)
        return setPath(folder, "/");
    if (!folder.setCapacity(static_cast<int>(slash - p) + 1))
        return false;
    std::memcpy(folder.data(), p, static_cast<size_t>(slash - p));
    folder[static_cast<int>(slash - p)] = 0;
    return true;
}

// Forces the folder entry of a renamed file to storage; a failure here loses nothing that was not
// already at risk, so it is not reported.
void syncFolderOf(const CBuffer<uint8_t>& path)
{
    CBuffer<uint8_t> folder;
    if (!folderOf(path, folder))
        return;
    int fd = ::open(chars(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        fsync(fd);
        ::close(fd);
    }
}

// A temporary name beside the target: same folder, so that the final rename never crosses file
// systems; unique within the process and, through the process id, among processes. The target's own name
// is cut (at a character's start) so that the temporary name fits the file system's 255 bytes.
bool tempPathFor(const CBuffer<uint8_t>& target, int attempt, CBuffer<uint8_t>& out)
{
    static std::atomic<uint32_t> s_counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%s%d-%u-%d", kTempMark, static_cast<int>(getpid()),
                  static_cast<unsigned>(s_counter.fetch_add(1)), attempt);
    const char* path = chars(target);
    size_t base = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    const size_t nameStart = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    const size_t extra = std::strlen(suffix) + 1;
    const size_t room = kMaxNameBytes - (extra - 1);
    if (base - nameStart > room)
    {
        base = nameStart + room;
        while (base > nameStart && (static_cast<uint8_t>(path[base]) & 0xC0) == 0x80)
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
    m_name = target;
    m_writable = true;
    m_locked = false;
    bool followed = true;
    if (!resolveTarget(m_name, m_targetPath, followed))
        return openError(m_name, "rewriting", ENOMEM);
    if (!followed)
        return refusal(__LINE__,
                       "@zekstr_CFileWriter_openReplace_ForeignLink '%1' is a link that belongs to another "
                       "account; it was not followed.",
                       m_name);
    // The file replaced keeps its mode and owner: one without write permission is its owner's no, and one of
    // another account stays that account's (only an account that may give it away keeps it so).
    struct stat old
    {
    };
    const bool exists = stat(chars(m_targetPath), &old) == 0 && S_ISREG(old.st_mode);
    if (exists && (old.st_mode & S_IWUSR) == 0)
        return refusal(__LINE__,
                       "@zekstr_CFileWriter_openReplace_ReadOnly '%1' is read-only; it was not changed.",
                       m_name);
    bool foreign = exists && old.st_uid != geteuid();
    if (foreign && geteuid() != 0)
        return refusal(__LINE__,
                       "@zekstr_CFileWriter_openReplace_Foreign '%1' belongs to another account; it was not "
                       "changed.",
                       m_name);
    const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
    // A new file that an account which may give files away (root) makes in another account's folder is that
    // account's, as the folder's other files are: a run as root leaves the user nothing the user cannot
    // change.
    CBuffer<uint8_t> folder;
    struct stat parent
    {
    };
    if (!exists && geteuid() == 0 && folderOf(m_targetPath, folder) && stat(chars(folder), &parent) == 0 &&
        parent.st_uid != 0)
    {
        old.st_uid = parent.st_uid;
        old.st_gid = parent.st_gid;
        foreign = true;
    }

    for (int attempt = 0;; ++attempt)
    {
        if (!tempPathFor(m_targetPath, attempt, m_tempPath))
            return openError(m_name, "rewriting", ENOMEM);
        // Created with the final mode: the new content is never readable by more accounts than the old.
        int fd =
            ::open(chars(m_tempPath), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? (mode & 0600) : mode);
        if (fd >= 0)
        {
            m_fd = fd;
            m_replacing = true;
            if ((exists && fchmod(fd, mode) != 0) || (foreign && fchown(fd, old.st_uid, old.st_gid) != 0))
            {
                const int e = errno;
                discardReplace();
                return openError(m_name, "rewriting", e);
            }
            return nullptr;
        }
        if (errno != EEXIST || attempt >= 16)
            return openError(m_name, "rewriting", errno);
    }
}

namespace
{
std::atomic<CFileWriterFaults*> g_faults{nullptr};

// The injected error number of a step, 0 without a hook or fault.
int injected(CFileWriterFaults::Step step) noexcept
{
    CFileWriterFaults* faults = g_faults.load(std::memory_order_acquire);
    return faults ? faults->fault(step) : 0;
}
} // namespace

void CFileWriter::setFaults(CFileWriterFaults* faults) noexcept
{
    g_faults.store(faults, std::memory_order_release);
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
    if (e == 0 && std::rename(chars(m_tempPath), chars(m_targetPath)) != 0)
        e = errno;
    if (e != 0)
    {
        unlink(chars(m_tempPath));
        m_replacing = false;
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CFileWriter_commitReplace_RenameError Unable to replace file '%1' (error %2).", m_name,
            CString::fromInt(e));
    }
    m_replacing = false;
    syncFolderOf(m_targetPath);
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
    unlink(chars(m_tempPath));
    m_replacing = false;
    m_name = CString::empty;
}

int CFileWriter::removeStaleTemporaryFiles(const CString& folder, int64_t minAgeSeconds) noexcept
{
    CBuffer<uint8_t> path;
    if (!pathOf(folder, path))
        return 0;
    DIR* dir = opendir(chars(path));
    if (!dir)
        return 0;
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
            !S_ISREG(st.st_mode) || st.st_uid != geteuid() || now - st.st_mtime < minAgeSeconds)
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
        return makeError(nullptr, kTablePath, 50, CString::empty,
                         "@zekstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         m_name, CString::fromInt(e));
    ssize_t done = ::write(m_fd, buffer, static_cast<size_t>(count));
    if (done < 0)
        return makeError(nullptr, kTablePath, 50, CString::empty,
                         "@zekstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         m_name, CString::fromInt(errno));
    if (done < count)
        return makeError(
            nullptr, kTablePath, 59, CString::empty,
            "@zekstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 "
            "bytes, written %3 bytes).",
            m_name, CString::fromInt(count), CString::fromInt(static_cast<int32_t>(done)));
    return nullptr;
}

CErrorRecord* CFileWriter::flush()
{
    if (fsync(m_fd) != 0)
        return makeError(nullptr, kTablePath, 193, CString::empty,
                         "@zekstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).",
                         m_name, CString::fromInt(errno));
    return nullptr;
}

} // namespace zek
