/*
 * Writes a file either in place or through a temporary file that takes the target's name only when
 * complete. For a replacement, openReplace() creates the temporary, write() fills it, and
 * commitReplace() syncs, closes and renames it over the target. Until that commit m_name holds the
 * target and m_tempPath the file being written. Closing, opening another file or destroying the
 * writer before the commit deletes the temporary and leaves the target as it was.
 */
#include "CFileWriter.h"

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CMemPool.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zek
{

namespace
{
constexpr const char* kPath = "Sources/Core/CFileWriter";
constexpr const char* kOpenError =
    "@zekstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).";

// The error number comes in as a value, so building the message cannot change it. Callers pass
// ENOMEM themselves when the path could not be converted, as no system call has set errno then.
CErrorRecord* openError(int line, const CString& name, const char* mode, int e)
{
    return makeError(nullptr, kPath, line, CString::empty, kOpenError, name, mode, CString::fromInt(e));
}

// The UTF-8 path of a name, zero-terminated; false when memory is short.
bool pathOf(const CString& name, CBuffer<uint8_t>& out)
{
    return name.toUTF8(out);
}

// The result points into the buffer, so it is valid only while that buffer lives unchanged.
const char* chars(const CBuffer<uint8_t>& path)
{
    return reinterpret_cast<const char*>(path.data());
}

// A temporary name beside the target: same folder, so that the final rename never crosses file
// systems; unique within the process and, through the process id, among processes.
CString tempNameFor(const CString& target, int attempt)
{
    // In process 812, the third name made for a.xml on its first attempt is a.xml.~tmp-812-2-0, as
    // fetch_add returns the count before the increment.
    static std::atomic<uint32_t> s_counter{0};
    CString name(target, ".~tmp-");
    name.append(CString::fromInt(static_cast<int32_t>(getpid())));
    name.append("-");
    // The mask keeps the number from turning negative once the counter passes 2^31 - 1; 0x80000000
    // gives 0.
    name.append(CString::fromInt(static_cast<int32_t>(s_counter.fetch_add(1) & 0x7FFFFFFF)));
    name.append("-");
    name.append(CString::fromInt(attempt));
    return name;
}
} // namespace

// Being noexcept, a null block makes the new expression yield null without running the
// constructor.
void* CFileWriter::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CFileWriter::operator delete(void* block) noexcept
{
    poolFree(block);
}

CFileWriter::~CFileWriter()
{
    discardReplace();
}

CErrorRecord* CFileWriter::open(const CString& name, bool append)
{
    // The previous file is closed first, so it is gone even when opening the new one fails.
    if (CErrorRecord* err = close())
        return makeError(err, kPath, __LINE__, CString::empty, CString::empty);
    setName(name);
    m_writable = true;
    m_locked = false;
    // The two special names select the process's standard streams, where append has no effect. The
    // readable name stored instead is what later error messages show.
    if (nameIs(m_name, "*"))
    {
        m_fd = STDOUT_FILENO;
        m_name = "stdout";
        return nullptr;
    }
    if (nameIs(m_name, "*e"))
    {
        m_fd = STDERR_FILENO;
        m_name = "stderr";
        return nullptr;
    }

    const char* mode = append ? "appending" : "rewriting";
    CBuffer<uint8_t> path;
    if (!pathOf(m_name, path))
        return openError(__LINE__, m_name, mode, ENOMEM);
    // Without append an existing file is emptied at once, so its old content is lost even if no
    // write follows. O_CLOEXEC keeps the descriptor out of programs started by this process.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(chars(path), flags, 0644);
    if (fd < 0)
        return openError(__LINE__, m_name, mode, errno);
    m_fd = fd;
    return nullptr;
}

CErrorRecord* CFileWriter::openReplace(const CString& name)
{
    CString target = name.replaceChar('\\', '/');
    // A standard stream cannot be renamed over, so it is opened directly and a later
    // commitReplace() has nothing to do.
    if (nameIs(target, "*") || nameIs(target, "*e"))
    {
        if (CErrorRecord* err = open(name, false))
            return makeError(err, kPath, __LINE__, CString::empty, CString::empty);
        return nullptr;
    }
    if (CErrorRecord* err = close())
        return makeError(err, kPath, __LINE__, CString::empty, CString::empty);
    m_name = target;
    m_writable = true;
    m_locked = false;

    for (int attempt = 0;; ++attempt)
    {
        CString temp = tempNameFor(target, attempt);
        CBuffer<uint8_t> path;
        if (!pathOf(temp, path))
            return openError(__LINE__, m_name, "rewriting", ENOMEM);
        // O_EXCL makes the call fail with EEXIST on an existing name, so a file left by someone
        // else is never overwritten.
        int fd = ::open(chars(path), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            m_fd = fd;
            // Set only once the file exists, so that discardReplace() unlinks nothing this writer
            // did not create.
            m_tempPath = temp;
            return nullptr;
        }
        // Only a name collision is retried, with attempts 0 to 16 giving 17 tries; any other error
        // ends the loop at once.
        if (errno != EEXIST || attempt >= 16)
            return openError(__LINE__, m_name, "rewriting", errno);
    }
}

CErrorRecord* CFileWriter::commitReplace()
{
    if (!isReplacing())
        return nullptr;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (CErrorRecord* err = flush())
    {
        discardReplace();
        return makeError(err, kPath, __LINE__, CString::empty, CString::empty);
    }

    CBuffer<uint8_t> target;
    CBuffer<uint8_t> temp;
    if (!pathOf(m_name, target) || !pathOf(m_tempPath, temp))
    {
        discardReplace();
        return makeError(
            nullptr, kPath, __LINE__, CString::empty,
            "@zekstr_CFileWriter_commitReplace_RenameError Unable to replace file '%1' (error %2).", m_name,
            CString::fromInt(ENOMEM));
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat old
    {
    };
    // This needs the descriptor still open. The mask drops the file type: 0100600 gives 0600. With
    // no old file, stat() fails and the mode from creation stays.
    if (stat(chars(target), &old) == 0)
        fchmod(m_fd, old.st_mode & 07777);

    int fd = m_fd;
    // Cleared before closing, so that a failed close is not repeated later on a number the system
    // may have given to another file.
    m_fd = -1;
    m_locked = false;
    if (::close(fd) != 0)
    {
        // Saved first because unlink() may overwrite errno.
        int e = errno;
        unlink(chars(temp));
        m_tempPath = CString::empty;
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).", m_name,
                         CString::fromInt(e));
    }
    if (std::rename(chars(temp), chars(target)) != 0)
    {
        int e = errno;
        unlink(chars(temp));
        m_tempPath = CString::empty;
        return makeError(
            nullptr, kPath, __LINE__, CString::empty,
            "@zekstr_CFileWriter_commitReplace_RenameError Unable to replace file '%1' (error %2).", m_name,
            CString::fromInt(e));
    }
    // Ends the pending state, so the destructor does not try to delete a temporary that now bears
    // the target's name.
    m_tempPath = CString::empty;
    m_name = CString::empty;
    return nullptr;
}

// Without a pending replacement this leaves an ordinary open file alone, which lets close() and
// the destructor call it unconditionally.
void CFileWriter::discardReplace()
{
    if (!isReplacing())
        return;
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
        m_locked = false;
    }
    CBuffer<uint8_t> temp;
    if (pathOf(m_tempPath, temp))
        unlink(chars(temp));
    m_tempPath = CString::empty;
    m_name = CString::empty;
}

CErrorRecord* CFileWriter::close()
{
    // Closing counts as giving up: a caller who wants the new content must call commitReplace()
    // first.
    discardReplace();
    if (CErrorRecord* err = CFileBase::close())
        return makeError(err, kPath, __LINE__, CString::empty, CString::empty);
    return nullptr;
}

CErrorRecord* CFileWriter::write(const void* buffer, int32_t count)
{
    if (count < 1)
        return nullptr;
    // One system call is made, and a short count is an error: 1000 of 4096 bytes written reports
    // both numbers, and those 1000 stay in the file.
    ssize_t done = ::write(m_fd, buffer, static_cast<size_t>(count));
    if (done < 0)
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         m_name, CString::fromInt(errno));
    if (done < count)
        return makeError(
            nullptr, kPath, __LINE__, CString::empty,
            "@zekstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 "
            "bytes, written %3 bytes).",
            m_name, CString::fromInt(count), CString::fromInt(static_cast<int32_t>(done)));
    return nullptr;
}

CErrorRecord* CFileWriter::flush()
{
    // This class buffers nothing itself, so flushing means having the system put what it holds for
    // the file on the device.
    if (fsync(m_fd) != 0)
        return makeError(nullptr, kPath, __LINE__, CString::empty,
                         "@zekstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).",
                         m_name, CString::fromInt(errno));
    return nullptr;
}

} // namespace zek
