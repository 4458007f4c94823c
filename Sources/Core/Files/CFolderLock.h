// An exclusive advisory lock (flock) for edits that read, change and write files of one folder: every holder,
// in this process or another, waits for the others. The lock is one file of the folder (the folder itself is
// not locked), reached through the folder's descriptor and never through a link. It is private: mode 0600,
// owned by the folder's owner (given so on its descriptor when root makes it), so that no other account may
// open it, let alone hold it. A lock file that is not so (another account's, one that others may read, a
// link, anything but a regular file) is replaced by a private one before it is locked: a descriptor that
// another account opened on the old one holds nothing. Whoever takes the lock checks afterwards that the file
// it locked is still the one at the name, and starts again when it is not.
//
// Waiting: a holder that runs (the process /proc/locks names, with a thread that is neither stopped, traced
// nor a zombie) is waited for up to waitMs; one that is stopped or gone is given up on at once (once a second
// try meets it again); one the system does not name is waited for only while the folder changes (idleMs
// without a change, in which a few readings in a row named no holder, ends the wait). The lock file stays;
// only its lock matters, never its bytes.
//
// Life cycle: acquire takes the lock; release (or destruction) gives it up. Threads: one object per thread;
// a lock belongs to the object's open file, so two objects of one process exclude each other too. Failure: a
// lock file that can be neither opened nor replaced, or a wait that ends, is an error record that says which
// file and what the user can do (the holder named where the system tells it); nothing is held then.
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
    // (opened for writing); with idleMs not negative, gives up sooner on a holder the system does not name
    // once the folder has not changed for idleMs.
    [[nodiscard]] CErrorRecord* acquire(const CFolderHandle& folder, const CString& lockName, int32_t waitMs,
                                        int32_t idleMs = -1) noexcept;
    // acquire for the lock file at path: its folder is opened for this one call.
    [[nodiscard]] CErrorRecord* acquire(const CString& path, int32_t waitMs, int32_t idleMs = -1) noexcept;
    void release() noexcept;

    // Who holds an flock on the open file fd, as "process <pid> (<name>)"; empty when the system does not
    // say (another mount namespace, no /proc).
    static CString holderOf(int fd) noexcept;

private:
    [[nodiscard]] CErrorRecord* lockOnce(const CFolderHandle& folder, const char* name, const CString& path,
                                         int32_t waitMs, int32_t idleMs, bool& again) noexcept;

    int m_fileFd = -1;
};

} // namespace zek
