#include "CFolderLock.h"

#include "CBuffer.h"
#include "CFolderHandle.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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

// The account a lock file must belong to: root's lock in another account's folder is that account's.
uid_t lockOwner(const CFolderHandle& folder) noexcept
{
    return geteuid() == 0 ? folder.ownerUid() : geteuid();
}

bool isPrivate(const struct stat& st, uid_t owner) noexcept
{
    return S_ISREG(st.st_mode) && st.st_uid == owner && (st.st_mode & 077) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts a new private lock file at name: made under a temporary name, given its owner and mode, then linked to
// name when nothing is there (bad null: a lock file made by another process meanwhile stays), or renamed over
// the file bad describes while the name still holds it. 0, or the error number.
int placeLockFile(const CFolderHandle& folder, const char* name, const struct stat* bad) noexcept
{
    static std::atomic<uint32_t> s_counter{0};
    char temp[300];
    std::snprintf(temp, sizeof temp, "%.200s.~tmp-%d-%u-0", name, int(getpid()),
                  unsigned(s_counter.fetch_add(1)));
    const int dirFd = folder.fd();
    const int fd = ::openat(dirFd, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const uid_t owner = lockOwner(folder);
    int e = 0;
    if (owner != geteuid() && fchown(fd, owner, folder.ownerGid()) != 0)
        e = errno;
    if (e == 0 && fchmod(fd, 0600) != 0)
        e = errno;
    ::close(fd);
    if (e == 0 && !bad && linkat(dirFd, temp, dirFd, name, 0) != 0 && errno != EEXIST)
        e = errno;
    struct stat now
    {
    };
    if (e == 0 && bad && fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, *bad) &&
        renameat(dirFd, temp, dirFd, name) != 0)
        e = errno;
    unlinkat(dirFd, temp, 0);
    return e;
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

enum class Holder
{
    kUnknown, // the system names none
    kRunning, // alive and not stopped: it will let go
    kStuck    // stopped, traced, a zombie or gone: it will not
};

// The state letter of one thread from its stat file ("pid (comm) S ..."); 0 when it cannot be read.
char threadState(const char* path) noexcept
{
    FILE* file = std::fopen(path, "re");
    if (!file)
        return 0;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The name may hold ')' itself, so the last one ends it.
    const char* end = read ? std::strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' ? end[2] : 0;
}

// How the holder of fd's lock is, from /proc/locks and its threads' states (/proc/<pid>/task/<tid>/stat): it
// runs while any thread of it runs or sleeps (its main thread may have ended while others go on); it is stuck
// when every thread is stopped, traced or a zombie, or when it is gone. pid: the holder named.
Holder holderState(int fd, long& pid) noexcept
{
    pid = holderPid(fd);
    if (pid <= 0)
        return Holder::kUnknown;
    char path[96];
    std::snprintf(path, sizeof path, "/proc/%ld/task", pid);
    DIR* tasks = opendir(path);
    if (!tasks)
        return errno == ENOENT ? Holder::kStuck : Holder::kUnknown;
    Holder state = Holder::kStuck;
    while (const dirent* task = state == Holder::kStuck ? readdir(tasks) : nullptr)
    {
        if (task->d_name[0] < '0' || task->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof path, "/proc/%ld/task/%.20s/stat", pid, task->d_name);
        const char letter = threadState(path);
        if (letter != 0 && !std::strchr("TtZXx", letter))
            state = Holder::kRunning;
    }
    closedir(tasks);
    return state;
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

// Locks fd until deadline (none when waitMs is negative): a running holder is waited for, a stuck one given
// up on at once, an unknown one waited for while the folder changes (idleMs, when not negative). 0, or the
// error number (EWOULDBLOCK: the wait ended).
int lockUntil(int fd, int folderFd, int32_t waitMs, int32_t idleMs,
              std::chrono::steady_clock::time_point deadline) noexcept
{
    using clock = std::chrono::steady_clock;
    int64_t stamp = changeStamp(folderFd);
    clock::time_point idleEnd = clock::now() + std::chrono::milliseconds(idleMs);
    long stuck = 0;
    int unnamed = 0; // readings in a row that named no holder
    for (int poll = 0;; ++poll)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        const int e = errno;
        if (e != EWOULDBLOCK && e != EINTR)
            return e;
        const clock::time_point now = clock::now();
        if (waitMs >= 0 && now >= deadline)
            return EWOULDBLOCK;
        // The holder's state every few polls (/proc/locks lists every lock of the system). A holder that lets
        // go and ends between the lock's try and its state looks gone: it is given up on only when the next
        // try fails again with the same holder.
        long pid = 0;
        const Holder holder = poll % 4 == 0 ? holderState(fd, pid) : Holder::kRunning;
        if (holder == Holder::kStuck && pid == stuck)
            return EWOULDBLOCK;
        if (holder == Holder::kStuck)
        {
            stuck = pid;
            poll = -1;
            continue;
        }
        stuck = 0;
        // The idle time runs while no holder is named: a named one starts it again, and a few readings in a
        // row must miss it (one reading of /proc/locks can miss a lock while a busy system changes the list).
        if (poll % 4 == 0 && holder == Holder::kRunning)
        {
            unnamed = 0;
            idleEnd = now + std::chrono::milliseconds(idleMs);
        }
        if (poll % 4 == 0 && holder == Holder::kUnknown && idleMs >= 0)
        {
            const int64_t moved = changeStamp(folderFd);
            if (moved != stamp)
            {
                stamp = moved;
                idleEnd = now + std::chrono::milliseconds(idleMs);
            }
            else if (++unnamed >= 3 && now >= idleEnd)
                return EWOULDBLOCK;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

CString CFolderLock::holderOf(int fd) noexcept
{
    const long holder = holderPid(fd);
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
    return acquire(folder, name, waitMs, idleMs);
}

CErrorRecord* CFolderLock::acquire(const CFolderHandle& folder, const CString& lockName, int32_t waitMs,
                                   int32_t idleMs) noexcept
{
    release();
    CBuffer<uint8_t> name;
    const CString path(folder.path(), lockName);
    if (!CFolderHandle::nameBytes(lockName, name))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderLock_NoMemory Out of memory locking '%1'.", path);
    // A lock file replaced or removed between its opening and its lock is locked again at its name.
    for (int round = 0; round < 16; ++round)
    {
        bool again = false;
        CErrorRecord* err = lockOnce(folder, chars(name), path, waitMs, idleMs, again);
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
                                    int32_t waitMs, int32_t idleMs, bool& again) noexcept
{
    again = false;
    const int dirFd = folder.fd();
    // Opened without blocking: a FIFO at the name must not hold the caller.
    const int fd = ::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int openError = errno;
    struct stat st
    {
    };
    if (fd < 0 || fstat(fd, &st) != 0 || !isPrivate(st, lockOwner(folder)))
    {
        if (fd >= 0)
            ::close(fd);
        struct stat bad
        {
        };
        const bool there = fstatat(dirFd, name, &bad, AT_SYMLINK_NOFOLLOW) == 0;
        const int e = there || errno == ENOENT ? placeLockFile(folder, name, there ? &bad : nullptr) : errno;
        if (e == 0)
        {
            again = true;
            return nullptr;
        }
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CFolderLock_Open Unable to open the lock file '%1' or its folder (error %2); "
            "check that your account may read and write the settings folder.",
            path, CString::fromInt(fd < 0 ? openError : e));
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    const int e = lockUntil(fd, dirFd, waitMs, idleMs, deadline);
    if (e != 0)
    {
        const CString held = e == EWOULDBLOCK ? holderOf(fd) : CString();
        ::close(fd);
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
