#include "CFolderLock.h"

#include "CBuffer.h"
#include "CFolderHandle.h"
#include "CFolderPolicy.h"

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

const char* pathChars(const CBuffer<uint8_t>& bytes) noexcept
{
    return reinterpret_cast<const char*>(bytes.data());
}

bool sameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process that holds an flock on fd according to /proc/locks; 0 when none is named.
long holderPid(int fd) noexcept
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        return 0;
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return 0;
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
    return holder;
}

// Locks fd until deadline (none when waitMs is negative), whoever the holder is. 0, or the error number
// (EWOULDBLOCK: the wait ended).
int lockUntil(int fd, int32_t waitMs, std::chrono::steady_clock::time_point deadline) noexcept
{
    using clock = std::chrono::steady_clock;
    for (;;)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        const int e = errno;
        if (e != EWOULDBLOCK && e != EINTR)
            return e;
        if (waitMs >= 0 && clock::now() >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A lock file that is not a regular file of this account's own: the store is not written.
[[nodiscard]] CErrorRecord* notOwn(const CString& path) noexcept
{
    return makeError(
        nullptr, ZEK_HERE, CString::empty,
        "@zekstr_CFolderLock_NotOwn The lock file '%1' is not a file of this account's own; nothing "
        "was written. Remove it to save again.",
        path);
}

} // namespace

CString CFolderLock::holderOf(int fd) noexcept
{
    const long holder = holderPid(fd);
    // The system names the process that took the lock; one that is gone left the file to another.
    char procPath[48];
    std::snprintf(procPath, sizeof procPath, "/proc/%ld", holder);
    struct stat proc
    {
    };
    if (!holder || stat(procPath, &proc) != 0)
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

CErrorRecord* CFolderLock::acquire(const CString& path, int32_t waitMs, bool* busy) noexcept
{
    release();
    CString folderPath;
    CString name;
    CFolderHandle::splitPath(path, folderPath, name);
    CFolderHandle folder;
    if (CErrorRecord* err = folder.open(folderPath, CFolderHandle::Use::kWrite))
        return makeError(
            err, ZEK_HERE, CString::empty,
            "@zekstr_CFolderLock_Folder Unable to open the folder of the lock file '%1'; check that "
            "your account may read and write the settings folder.",
            path);
    return acquire(folder, name, waitMs, busy);
}

CErrorRecord* CFolderLock::acquire(const CFolderHandle& folder, const CString& lockName, int32_t waitMs,
                                   bool* busy) noexcept
{
    release();
    if (busy)
        *busy = false;
    CBuffer<uint8_t> name;
    const CString path(folder.path(), lockName);
    if (!CFolderHandle::nameBytes(lockName, name))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderLock_NoMemory Out of memory locking '%1'.", path);
    // A lock file replaced or removed between its opening and its lock is locked again at its name.
    for (int round = 0; round < 16; ++round)
    {
        bool again = false;
        CErrorRecord* err = lockOnce(folder, pathChars(name), path, waitMs, busy, again);
        if (err || !again)
            return err;
    }
    return makeError(
        nullptr, ZEK_HERE, CString::empty,
        "@zekstr_CFolderLock_Unsettled The lock file '%1' kept changing; the change was not made. "
        "Try again in a moment.",
        path);
}

CErrorRecord* CFolderLock::lockOnce(const CFolderHandle& folder, const char* name, const CString& path,
                                    int32_t waitMs, bool* busy, bool& again) noexcept
{
    again = false;
    const int dirFd = folder.fd();
    // Made when missing, private, never through a link, opened without blocking (a FIFO at the name must not
    // hold the caller), and never replaced. Read access is all a lock needs.
    constexpr int kOpenFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(dirFd, name, kOpenFlags, 0600);
    // The account's own lock file with its read bit taken away (a mode changed by hand) is made private
    // again at its name (never through a link) and opened once more; for a file of another account's the
    // change fails and the refusal below stands.
    if (fd < 0 && errno == EACCES && ::fchmodat(dirFd, name, 0600, AT_SYMLINK_NOFOLLOW) == 0)
        fd = ::openat(dirFd, name, kOpenFlags, 0600);
    if (fd < 0)
    {
        const int e = errno;
        if (e == ELOOP)
            return notOwn(path);
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CFolderLock_Open Unable to open the lock file '%1' or its folder (error %2); "
            "check that your account may read and write the settings folder.",
            path, CString::fromInt(e));
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !CFolderPolicy::ownsFile(geteuid(), st.st_uid, st.st_mode))
    {
        ::close(fd);
        return notOwn(path);
    }
    // One of the account's own that others could read (copied, or its mode changed by hand) is private from
    // now on. Where the file system keeps no modes (FAT: the change fails, or every file shows the mode of
    // the mount), it is used as it is.
    if ((st.st_mode & 07777) != 0600)
        (void)fchmod(fd, 0600);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    const int e = lockUntil(fd, waitMs, deadline);
    if (e != 0)
    {
        const CString held = e == EWOULDBLOCK ? holderOf(fd) : CString();
        ::close(fd);
        if (busy)
            *busy = e == EWOULDBLOCK;
        if (e == EWOULDBLOCK)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CFolderLock_Busy '%1' is held by %2; the change was not made. Try again "
                "in a moment.",
                path, held.isEmpty() ? CString("another program") : held);
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderLock_Lock Unable to lock '%1' (error %2); the change was not made.",
                         path, CString::fromInt(e));
    }
    struct stat now
    {
    };
    if (fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, st))
    {
        flock(fd, LOCK_UN);
        ::close(fd);
        again = true;
        return nullptr;
    }
    m_fileFd = fd;
    return nullptr;
}

void CFolderLock::release() noexcept
{
    if (m_fileFd < 0)
        return;
    flock(m_fileFd, LOCK_UN);
    ::close(m_fileFd);
    m_fileFd = -1;
}

} // namespace zek
