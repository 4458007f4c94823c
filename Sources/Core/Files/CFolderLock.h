// An exclusive advisory lock (flock) for edits that read, change and write files of one folder: every holder,
// in this process or another, waits for the others. Two locks are taken, in this order: the folder itself and
// its lock file. The folder's lock makes an edit possible where the lock file cannot be opened (another
// account's file that this one may not read, a link); the lock file's keeps out writers that lock only it.
// The lock file is opened read-only (a lock needs no more), never through a symbolic link, and made when
// missing: then, when the folder belongs to another account (a run as root in the user's folder), it is given
// the folder's owner, as the folder's other files are. It stays; only its lock matters, never its bytes.
//
// Life cycle: acquire takes both locks, waiting at most waitMs (less when the holder makes no progress);
// release (or destruction) gives them up. Threads: one object per thread; a lock belongs to the object's open
// files, so two objects of one process exclude each other too. Failure: a folder and lock file that both
// cannot be opened, or a wait that runs out, is an error record that says which file and what the user can do
// (the holder named where the system tells it); nothing is held then.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CFolderLock
{
public:
    CFolderLock() noexcept = default;
    ~CFolderLock() { release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Waits up to waitMs milliseconds (negative: for ever) for the locks of the lock file at path and of the
    // folder it lies in; with idleMs not negative, gives up sooner once the folder has not changed for idleMs
    // (a holder that is stuck, not one that is saving).
    [[nodiscard]] CErrorRecord* acquire(const CString& path, int32_t waitMs, int32_t idleMs = -1) noexcept;
    void release() noexcept;

    // Who holds an flock on the open file fd, as "process <pid> (<name>)"; empty when the system does not
    // say (another mount namespace, no /proc).
    static CString holderOf(int fd) noexcept;

private:
    int m_folderFd = -1;
    int m_fileFd = -1;
};

} // namespace zek
