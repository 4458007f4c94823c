#include "CFolderLock.h"

#include "CBuffer.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace zek
{

CErrorRecord* CFolderLock::acquire(const CString& path, int32_t waitMs) noexcept
{
    release();
    CBuffer<uint8_t> bytes;
    if (!path.toUTF8(bytes))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderLock_NoMemory Out of memory locking '%1'.", path);
    const int fd = ::open(reinterpret_cast<const char*>(bytes.data()), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFolderLock_Open Unable to open the lock file '%1' (error %2).", path,
                         CString::fromInt(errno));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    for (;;)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            m_fd = fd;
            return nullptr;
        }
        const int e = errno;
        if (e != EWOULDBLOCK && e != EINTR)
        {
            ::close(fd);
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CFolderLock_Lock Unable to lock '%1' (error %2).", path,
                             CString::fromInt(e));
        }
        if (waitMs >= 0 && std::chrono::steady_clock::now() >= end)
        {
            ::close(fd);
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CFolderLock_Timeout '%1' stayed locked by another program.", path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void CFolderLock::release() noexcept
{
    if (m_fd < 0)
        return;
    flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace zek
