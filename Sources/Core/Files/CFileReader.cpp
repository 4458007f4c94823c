/*
 * Opens a file by path or through an open folder's descriptor and reads it with one system call
 * per request. Both ways of opening close the previous file, try the open without blocking, and
 * pass the result to adoptOpened, which lets only a regular file become the reader's descriptor.
 * Standard input skips that test. A process-wide hook can make an open or a read fail with a
 * chosen error number, which is then reported like a real one.
 */
#include "CFileReader.h"

#include "CErrorRecord.h"
#include "CFolderHandle.h"
#include "CFolderPolicy.h"
#include "CMemPool.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableFileReaderPath = "Sources/Core/CFileReader";

[[nodiscard]] CErrorRecord* readError(int line, const CString& name, int32_t count, int e)
{
    return makeError(
        nullptr, kTableFileReaderPath, line, CString::empty,
        "@zekstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
        name, CString::fromInt(count), CString::fromInt(e));
}

// Every way an open fails, the path's, the folder's or the descriptor's, is this one failure.
[[nodiscard]] CErrorRecord* openError(const CString& name, int e)
{
    return makeError(nullptr, kTableFileReaderPath, 226, CString::empty,
                     "@zekstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).",
                     name, CString::fromInt(e));
}

// The release store in setFaults pairs with the acquire load in injected, so a thread that sees
// the hook also sees everything written to it before it was installed.
std::atomic<CFileReaderFaults*> g_readerFaults{nullptr};

// The injected error number of a step, 0 without a hook or fault.
int injected(CFileReaderFaults::Step step, const CString& name) noexcept
{
    CFileReaderFaults* faults = g_readerFaults.load(std::memory_order_acquire);
    return faults ? faults->fault(step, name) : 0;
}
} // namespace

void CFileReader::setFaults(CFileReaderFaults* faults) noexcept
{
    g_readerFaults.store(faults, std::memory_order_release);
}

void* CFileReader::operator new(size_t size) noexcept
{
    // Being noexcept, a null result makes the new expression yield null without running the
    // constructor, so callers must test the pointer.
    return poolAlloc(size);
}

void CFileReader::operator delete(void* block) noexcept
{
    poolFree(block);
}

CErrorRecord* CFileReader::open(const CString& name, bool create)
{
    // After this the descriptor is -1, so each failing return below leaves the reader closed.
    if (CErrorRecord* err = close())
        return wrapError(err, ZEK_HERE);
    setName(name);
    m_writable = create;
    m_locked = false;
    if (nameIs(m_name, "*"))
    {
        // The process's own descriptor 0 is used, not a duplicate, so closing this reader closes
        // standard input for the whole process. It may be a pipe or terminal, where seeking and
        // sizing fail.
        m_fd = STDIN_FILENO;
        m_name = "stdin";
        return nullptr;
    }

    CBuffer<uint8_t> path;
    if (!m_name.toUTF8(path))
        return openError(m_name, ENOMEM);
    // Opened without blocking: a FIFO or device at the path would otherwise hold the caller (and any lock
    // it holds) until a writer appears. Only a regular file is a positioned stream with a size.
    int flags = (create ? (O_RDWR | O_CREAT) : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    const int fault = injected(CFileReaderFaults::Step::kOpen, m_name);
    // adoptOpened takes the reason from errno, so an injected fault is put there and the real open
    // is skipped.
    if (fault != 0)
        errno = fault;
    int fd = fault != 0 ? -1 : ::open(reinterpret_cast<const char*>(path.data()), flags, 0644);
    return adoptOpened(fd);
}

CErrorRecord* CFileReader::openIn(const CFolderHandle& folder, const CString& fileName)
{
    if (CErrorRecord* err = close())
        return wrapError(err, ZEK_HERE);
    // The joined path serves for messages and the fault hook; the file itself is opened by its
    // bare name relative to the folder's descriptor.
    m_name = CString(folder.path(), fileName);
    m_writable = false;
    m_locked = false;
    CBuffer<uint8_t> name;
    if (!folder.isOpen() || !CFolderHandle::nameBytes(fileName, name))
        return openError(m_name, folder.isOpen() ? ENOMEM : EBADF);
    const char* n = reinterpret_cast<const char*>(name.data());
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    const int fault = injected(CFileReaderFaults::Step::kOpen, m_name);
    if (fault != 0)
        errno = fault;
    // The first try refuses a link in the last component, so an ordinary file opens at once and
    // only a link goes through the owner check below.
    int fd = fault != 0 ? -1 : ::openat(folder.fd(), n, flags | O_NOFOLLOW);
    struct stat link = {};
    // ELOOP is tested before fstatat can change errno. AT_SYMLINK_NOFOLLOW makes st_uid the owner
    // of the link itself, not of the file it points to, and that is the owner the rule judges.
    if (fd < 0 && errno == ELOOP && fstatat(folder.fd(), n, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode))
    {
        if (!CFolderPolicy::mayFollowLink(geteuid(), link.st_uid))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CFileReader_openIn_ForeignLink '%1' is a link that belongs to another "
                             "account; it was not read.",
                             m_name);
        fd = ::openat(folder.fd(), n, flags);
    }
    return adoptOpened(fd);
}

CErrorRecord* CFileReader::adoptOpened(int fd)
{
    // errno must still be the one the failed open left, so a caller may put nothing that changes
    // it between the open and this call.
    if (fd < 0)
        return openError(m_name, errno);
    // The descriptor is not in m_fd yet, so close() would not release it; a refused one has to be
    // closed here.
    if (CErrorRecord* err = checkRegularFile(fd))
    {
        ::close(fd);
        return err;
    }
    m_fd = fd;
    return nullptr;
}

CErrorRecord* CFileReader::checkRegularFile(int fd)
{
    struct stat info = {};
    // The open descriptor is examined, not the path, so the answer holds for the very file that
    // will be read even if the name is changed meanwhile.
    if (fstat(fd, &info) != 0)
        return openError(m_name, errno);
    if (S_ISDIR(info.st_mode))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CFileReader_open_IsFolder Unable to open '%1' for reading: it is a folder.",
                         m_name);
    if (!S_ISREG(info.st_mode))
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CFileReader_open_NotRegular Unable to open '%1' for reading: it is not a regular file.",
            m_name);
    // Reads of a regular file never block; the flag is dropped so the descriptor behaves as usual.
    const int status = fcntl(fd, F_GETFL);
    // The current flags are read first and only O_NONBLOCK is taken out, since F_SETFL replaces
    // the whole set of changeable flags.
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
        return openError(m_name, errno);
    return nullptr;
}

CErrorRecord* CFileReader::skip(int32_t count)
{
    // A move to before the start fails and leaves the position alone: at 10, skip(-20) is an error
    // and the position stays 10. After a move past the end, the next read reports ReadBeyondEnd
    // with 0 bytes read.
    if (lseek(m_fd, count, SEEK_CUR) < 0)
        return makeError(
            nullptr, kTableFileReaderPath, 45, CString::empty,
            "@zekstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error "
            "%3).",
            m_name, CString::fromInt(count), CString::fromInt(errno));
    return nullptr;
}

CErrorRecord* CFileReader::read(void* buffer, int32_t count)
{
    if (count < 1)
        return nullptr;
    // Tested before the system call, so an injected failure neither moves the position nor touches
    // the buffer.
    if (const int e = injected(CFileReaderFaults::Step::kRead, m_name))
        return readError(94, m_name, count, e);
    ssize_t got = ::read(m_fd, buffer, static_cast<size_t>(count));
    if (got < 0)
        return readError(94, m_name, count, errno);
    // A short read is not continued. Asking for 8 bytes with 5 left puts 5 in the buffer, moves
    // the position to the end and returns the error, so a caller that retries must seek back
    // first.
    if (got < count)
        return makeError(
            nullptr, kTableFileReaderPath, 103, CString::empty,
            "@zekstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, "
            "read %3 bytes).",
            m_name, CString::fromInt(count), CString::fromInt(static_cast<int32_t>(got)));
    return nullptr;
}

CErrorRecord* CFileReader::readPart(void* buffer, int32_t& count)
{
    if (count < 1)
        return nullptr;
    ssize_t got = ::read(m_fd, buffer, static_cast<size_t>(count));
    if (got < 0)
        return readError(147, m_name, count, errno);
    // The cast is lossless because read returns at most the count asked for. On an error count
    // keeps the requested value, so it is meaningful only after success.
    count = static_cast<int32_t>(got);
    return nullptr;
}

} // namespace zek
