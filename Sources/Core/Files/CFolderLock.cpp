#include "CFolderLock.h"

#include "CBuffer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace zek
{

namespace
{

const char* chars(const CBuffer<uint8_t>& bytes) noexcept
{
    return reinterpret_cast<const char*>(bytes.data());
}

// The folder part of a zero-terminated path ("." without a separator).
bool folderOf(const CBuffer<uint8_t>& path, CBuffer<uint8_t>& out) noexcept
{
    const char* p = chars(path);
    const char* slash = std::strrchr(p, '/');
    const size_t n = !slash ? 1 : slash == p ? 1 : size_t(slash - p);
    if (!out.setCapacity(int32_t(n + 1)))
        return false;
    if (!slash)
        std::memcpy(out.data(), ".", 1);
    else
        std::memcpy(out.data(), p, n);
    out[int32_t(n)] = 0;
    return true;
}

// The lock file opened read-only, never through a link; made when missing (then given the folder's owner when
// that is another account). -1 with errno set when it cannot be opened.
int openLockFile(const char* path, int folderFd) noexcept
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int made = ::open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (made < 0 && errno == EEXIST)
            continue; // made by another process meanwhile
        if (made < 0)
            return made;
        struct stat folder
        {
        };
        if (folderFd >= 0 && fstat(folderFd, &folder) == 0 && folder.st_uid != geteuid())
            (void)fchown(made, folder.st_uid, folder.st_gid);
        return made;
    }
    errno = EEXIST;
    return -1;
}

// The folder's change stamp: another holder that renames a file into it moves it.
int64_t changeStamp(int folderFd) noexcept
{
    struct stat st
    {
    };
    if (folderFd < 0 || fstat(folderFd, &st) != 0)
        return 0;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Locks fd until deadline (none when waitMs is negative), or until the folder has not changed for idleMs (a
// holder that makes no progress). 0, or the error number (EWOULDBLOCK: ran out).
int lockUntil(int fd, int folderFd, int32_t waitMs, int32_t idleMs,
              std::chrono::steady_clock::time_point deadline) noexcept
{
    using clock = std::chrono::steady_clock;
    int64_t stamp = changeStamp(folderFd);
    clock::time_point idleEnd = clock::now() + std::chrono::milliseconds(idleMs);
    for (;;)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        const int e = errno;
        if (e != EWOULDBLOCK && e != EINTR)
            return e;
        const clock::time_point now = clock::now();
        if (waitMs >= 0 && now >= deadline)
            return EWOULDBLOCK;
        if (idleMs >= 0)
        {
            const int64_t moved = changeStamp(folderFd);
            if (moved != stamp)
            {
                stamp = moved;
                idleEnd = now + std::chrono::milliseconds(idleMs);
            }
            else if (now >= idleEnd)
                return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

CString CFolderLock::holderOf(int fd) noexcept
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        return CString();
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return CString();
    long holder = 0;
    char line[256];
    while (!holder && std::fgets(line, sizeof line, locks))
    {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters' lines carry "->".
        char kind[16] = {};
        char mode[16] = {};
        char access[16] = {};
        long pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long inode = 0;
        if (std::strstr(line, "->") || std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode,
                                                   access, &pid, &major, &minor, &inode) != 7)
            continue;
        if (std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && major == ::major(st.st_dev) &&
            minor == ::minor(st.st_dev) && pid > 0)
            holder = pid;
    }
    std::fclose(locks);
    if (!holder)
        return CString();
    char name[64] = {};
    char commPath[64];
    std::snprintf(commPath, sizeof commPath, "/proc/%ld/comm", holder);
    if (FILE* comm = std::fopen(commPath, "re"))
    {
        if (!std::fgets(name, sizeof name, comm))
            name[0] = 0;
        std::fclose(comm);
    }
    name[std::strcspn(name, "\n")] = 0;
    CString text("process ");
    text.append(CString::fromInt64(holder));
    if (name[0])
    {
        text.append(" (");
        text.append(CString(name));
        text.append(")");
    }
    return text;
}

CErrorRecord* CFolderLock::acquire(const CString& path, int32_t waitMs, int32_t idleMs) noexcept
{
    release();
    CBuffer<uint8_t> bytes;
    CBuffer<uint8_t> folder;
    if (!path.toUTF8(bytes) || !folderOf(bytes, folder))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderLock_NoMemory Out of memory locking '%1'.", path);
    const int folderFd = ::open(chars(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fileFd = openLockFile(chars(bytes), folderFd);
    const int openError = errno;
    if (folderFd < 0 && fileFd < 0)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CFolderLock_Open Unable to open the lock file '%1' or its folder (error %2); "
            "check that your account may read and write the settings folder.",
            path, CString::fromInt(openError));
    m_folderFd = folderFd;
    m_fileFd = fileFd;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    const int order[2] = {m_folderFd, m_fileFd};
    for (int i = 0; i < 2; ++i)
    {
        const int fd = order[i];
        if (fd < 0)
            continue;
        int e = lockUntil(fd, m_folderFd, waitMs, idleMs, deadline);
        if (e == EBADF && fd == m_fileFd)
        {
            // A file system that locks only writable files (NFS): the lock file once more, for writing.
            const int writable = ::open(chars(bytes), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (writable >= 0)
            {
                ::close(m_fileFd);
                m_fileFd = writable;
                e = lockUntil(writable, m_folderFd, waitMs, idleMs, deadline);
            }
        }
        if (e == 0)
            continue;
        // A folder that cannot be locked (a file system without locks on folders) leaves the file's lock.
        if (fd == m_folderFd && e != EWOULDBLOCK && m_fileFd >= 0)
        {
            ::close(m_folderFd);
            m_folderFd = -1;
            continue;
        }
        const CString held = e == EWOULDBLOCK ? holderOf(i == 0 ? m_folderFd : m_fileFd) : CString();
        const CString what = i == 0 ? CString(chars(folder)) : path;
        release();
        if (e == EWOULDBLOCK)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CFolderLock_Busy '%1' is held by %2; the change was not made. Try again "
                "in a moment.",
                what, held.isEmpty() ? CString("another program") : held);
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderLock_Lock Unable to lock '%1' (error %2); the change was not made.",
                         what, CString::fromInt(e));
    }
    return nullptr;
}

void CFolderLock::release() noexcept
{
    for (int* fd : {&m_fileFd, &m_folderFd})
    {
        if (*fd < 0)
            continue;
        flock(*fd, LOCK_UN);
        ::close(*fd);
        *fd = -1;
    }
}

} // namespace zek
