// An exclusive advisory lock on a lock file (flock), for edits that read, change and write files of one
// folder: every holder, in this process or another, waits for the others. The lock file is made when
// missing and stays; only its lock matters, never its bytes.
//
// Life cycle: acquire opens the file and waits for the lock; release (or destruction) gives it up. Threads:
// one object per thread; the lock belongs to the object's open file, so two objects of one process exclude
// each other too. Failure: a file that cannot be made or opened, or a wait that runs out, is an error record;
// nothing is held then.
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

    // Waits up to waitMs milliseconds (negative: for ever) for the lock on the file at path.
    [[nodiscard]] CErrorRecord* acquire(const CString& path, int32_t waitMs) noexcept;
    void release() noexcept;

private:
    int m_fd = -1;
};

} // namespace zek
