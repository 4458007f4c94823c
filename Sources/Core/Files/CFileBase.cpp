/*
 * Seeks, sizes, locks, truncates and closes whatever descriptor m_fd holds, with -1 meaning
 * closed; the derived readers and writers open it and fill in the name and the writable flag. The
 * advisory lock goes through lockf, which counts from the current offset, so locking and unlocking
 * both move to 0 first. The waiting lock repeats the single attempt, and inherit moves an open
 * descriptor between objects so that one of them closes it. Null means success; a failure comes
 * back as an error record.
 */
#include "CFileBase.h"

#include "CErrorRecord.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableFileBasePath = "Sources/Core/CFileBase";

CString errnoText(int e)
{
    return CString::fromInt(e);
}

int64_t monotonicNanoseconds()
{
    // This clock ignores changes to the wall clock, so setting the system time neither shortens
    // nor stretches a lock wait.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void pause(int32_t pollIntervalMs)
{
    // An interval of 0 or below only gives up the processor, so the waiting loop then polls as
    // fast as the scheduler lets it.
    if (pollIntervalMs > 0)
        usleep(static_cast<useconds_t>(pollIntervalMs) * 1000u);
    else
        sched_yield();
}

// A lock that another process holds shows as EAGAIN, or EACCES on some systems.
bool isHeldElsewhere(int e)
{
    return e == EAGAIN || e == EACCES;
}
} // namespace

CFileBase::~CFileBase()
{
    if (CErrorRecord* err = close())
    {
        // A destructor has no caller to hand the record to, so it is logged and freed here.
        CErrorRecord::log(err);
        freeError(err);
    }
}

void CFileBase::setName(const CString& name)
{
    m_name = name.replaceChar('\\', '/');
}

CErrorRecord* CFileBase::getPosition(int64_t& position)
{
    off_t pos = lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        return makeError(
            nullptr, kTableFileBasePath, 43, CString::empty,
            "@zekstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).", m_name,
            errnoText(errno));
    position = pos;
    return nullptr;
}

CErrorRecord* CFileBase::setPosition(int64_t position)
{
    if (lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0)
        return makeError(
            nullptr, kTableFileBasePath, 87, CString::empty,
            "@zekstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).",
            m_name, CString::fromInt64(position), errnoText(errno));
    return nullptr;
}

CErrorRecord* CFileBase::getSize(int64_t& size)
{
    off_t here = lseek(m_fd, 0, SEEK_CUR);
    // Each seek runs only if the one before it worked, so errno still belongs to the first
    // failure. The offset is moved for a moment, so another user of the same descriptor must not
    // read or write meanwhile.
    off_t end = here < 0 ? -1 : lseek(m_fd, 0, SEEK_END);
    if (here < 0 || end < 0 || lseek(m_fd, here, SEEK_SET) < 0)
        return makeError(nullptr, kTableFileBasePath, 152, CString::empty,
                         "@zekstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).",
                         m_name, errnoText(errno));
    size = end;
    return nullptr;
}

CErrorRecord* CFileBase::lock(bool& locked)
{
    int64_t saved = 0;
    if (CErrorRecord* err = getPosition(saved))
        return wrapError(err, ZEK_HERE);
    // The platform lock covers the file from the current position on, so it is taken at 0.
    if (saved > 0)
        if (CErrorRecord* err = setPosition(0))
            return wrapError(err, ZEK_HERE);

    // Length 0 locks from the offset to the end of the file however far it grows. F_TLOCK returns
    // at once instead of waiting for the holder.
    if (lockf(m_fd, F_TLOCK, 0) == 0)
    {
        // Both flags are set before the position is restored: if that seek fails, the error is
        // returned while the lock is held, and close still releases it.
        m_locked = true;
        locked = true;
    }
    else
    {
        // Kept now because the seek that restores the position can overwrite errno.
        int e = errno;
        locked = false;
        if (!isHeldElsewhere(e))
        {
            if (saved > 0)
                if (CErrorRecord* err = setPosition(saved))
                    return wrapError(err, ZEK_HERE);
            return makeError(nullptr, kTableFileBasePath, 422, CString::empty,
                             "@zekstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).", m_name,
                             errnoText(e));
        }
    }
    if (saved > 0)
        if (CErrorRecord* err = setPosition(saved))
            return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CFileBase::lock(bool& locked, int32_t waitMs, int32_t pollIntervalMs)
{
    locked = false;
    if (waitMs == 0)
    {
        if (CErrorRecord* err = lock(locked))
            return wrapError(err, ZEK_HERE);
        return nullptr;
    }
    if (waitMs < 0)
    {
        for (;;)
        {
            if (CErrorRecord* err = lock(locked))
                return wrapError(err, ZEK_HERE);
            if (locked)
                return nullptr;
            pause(pollIntervalMs);
        }
    }

    // The time is checked after an attempt, so even a tiny wait tries once and the last sleep is
    // followed by one more try. With a wait of 250 and an interval of 100, attempts fall at about
    // 0, 100, 200 and 300 ms, and the timeout is reported at about 300.
    const double limit = waitMs * 0.001;
    const int64_t start = monotonicNanoseconds();
    for (;;)
    {
        if (CErrorRecord* err = lock(locked))
            return wrapError(err, ZEK_HERE);
        if (locked)
            return nullptr;
        if ((monotonicNanoseconds() - start) * 1e-9 >= limit)
            break;
        pause(pollIntervalMs);
    }
    // Rounded, not cut, so that a product just under a whole number, such as 249.999..., still
    // reports 250 ms.
    const int64_t millis = static_cast<int64_t>(std::llround(limit * 1000.0));
    return makeError(nullptr, kTableFileBasePath, 200, CString::empty,
                     "@zekstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                     CString::fromFixedPoint(millis, 3));
}

CErrorRecord* CFileBase::truncate()
{
    if (!m_writable)
        return makeError(
            nullptr, kTableFileBasePath, 215, CString::empty,
            "@zekstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file is not "
            "writable.",
            m_name);
    int64_t position = 0;
    if (CErrorRecord* err = getPosition(position))
        return wrapError(err, ZEK_HERE);
    // The position becomes the new length: at 100 in a file of 300 bytes the last 200 go, while a
    // position past the end lengthens the file with zeros.
    if (ftruncate(m_fd, static_cast<off_t>(position)) != 0)
        return makeError(nullptr, kTableFileBasePath, 240, CString::empty,
                         "@zekstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).",
                         m_name, errnoText(errno));
    return nullptr;
}

CErrorRecord* CFileBase::inherit(CFileBase& other)
{
    if (other.m_fd == -1)
        return makeError(
            nullptr, kTableFileBasePath, 263, CString::empty,
            "@zekstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.");
    if (!other.m_writable)
        return makeError(
            nullptr, kTableFileBasePath, 270, CString::empty,
            "@zekstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - file is "
            "not writable.",
            other.m_name);
    // Nothing changes before both checks pass, so a refused call leaves both objects as they were.
    // From here this object owns the descriptor, even when the seek below fails.
    m_fd = other.m_fd;
    other.m_fd = -1;
    m_writable = true;
    m_locked = other.m_locked; // the lock belongs to the descriptor and moves with it
    m_name = other.m_name;
    other.m_name = CString::empty;
    if (CErrorRecord* err = setPosition(0))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CFileBase::close()
{
    if (m_fd == -1)
    {
        // A failed open can leave its name stored without a descriptor; closing clears that too.
        m_name = CString::empty;
        return nullptr;
    }
    if (m_locked)
    {
        // Cleared first, so if the seek or unlock fails and returns with the descriptor still
        // open, a second close skips the unlock and goes on to close it.
        m_locked = false;
        if (CErrorRecord* err = setPosition(0))
            return wrapError(err, ZEK_HERE);
        if (lockf(m_fd, F_ULOCK, 0) != 0)
            return makeError(nullptr, kTableFileBasePath, 342, CString::empty,
                             "@zekstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).",
                             m_name, errnoText(errno));
    }
    int fd = m_fd;
    // Forgotten before the call, so a failed close is not repeated on a number the system may have
    // given to another file. The name stays for the error message.
    m_fd = -1;
    if (::close(fd) != 0)
        return makeError(nullptr, kTableFileBasePath, 353, CString::empty,
                         "@zekstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).", m_name,
                         errnoText(errno));
    m_name = CString::empty;
    return nullptr;
}

} // namespace zek
