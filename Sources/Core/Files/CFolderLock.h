// An exclusive advisory lock (flock) for edits that read, change and write files of one folder: every holder,
// in this process or another, waits for the others. The lock is one file of the folder (the folder itself is
// not locked), reached through the folder's descriptor and never through a link. The lock file is never
// replaced, so that every process locks the same file: it is made 0600 with O_CREAT | O_NOFOLLOW when
// missing, so that no other account can ever have opened it, and is opened read-only (all a lock needs). One
// of the account's own with another mode is made 0600 on the descriptor that is then locked; where the file
// system keeps no modes (FAT) it is used as it is. One that is not a regular file of the account's own (a
// link, a FIFO, another account's) is not locked at all: the caller writes nothing, and the error names the
// file. Whoever takes the lock checks afterwards that the file it locked is still the one at the name, and
// starts again when it is not. A caller whose earlier versions locked a file others could read (made before
// the rule above) names a new lock file: a holder of the old one, whoever it is, holds nothing.
//
// Waiting: the holder is whoever holds the lock now; nothing is judged from a process id (a holder that
// exited may have left a child with the open file). acquire waits up to waitMs, polling without blocking; a
// wait that ends is refused with the holder named as the system names it. The lock file stays; only its lock
// matters, never its bytes.
//
// Life cycle: acquire takes the lock; release (or destruction) gives it up. Threads: one object per thread;
// a lock belongs to the object's open file, so two objects of one process exclude each other too. Failure: a
// lock file that cannot be opened or is not the account's own, or a wait that ends, is an error record that
// says which file and what the user can do; nothing is held then.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CFolderHandle;

class CFolderLock
{
public:
    CFolderLock() noexcept = default;
    ~CFolderLock() { release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Waits up to waitMs milliseconds (negative: for ever) for the lock of the file lockName in folder
    // (opened for writing). busy, when given, tells that the wait ended with the lock held by another.
    [[nodiscard]] CErrorRecord* acquire(const CFolderHandle& folder, const CString& lockName, int32_t waitMs,
                                        bool* busy = nullptr) noexcept;
    // acquire for the lock file at path: its folder is opened for this one call.
    [[nodiscard]] CErrorRecord* acquire(const CString& path, int32_t waitMs, bool* busy = nullptr) noexcept;
    void release() noexcept;

    // Who holds an flock on the open file fd, as "process <pid> (<name>)"; empty when the system does not
    // say (another mount namespace, no /proc) or names a process that is gone (its child holds the file).
    static CString holderOf(int fd) noexcept;

private:
    [[nodiscard]] CErrorRecord* lockOnce(const CFolderHandle& folder, const char* name, const CString& path,
                                         int32_t waitMs, bool* busy, bool& again) noexcept;

    int m_fileFd = -1;
};

} // namespace zek
