// The reading side of a file: one unbuffered system call per operation.
#pragma once

#include "CCheckedObject.h"
#include "CFileBase.h"
#include "CPosStream.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CFolderHandle;

// Faults injected into every reader's open and read (tests: a file that cannot be read for a moment). The
// hook answers the error number to fail that step of the named file with, 0 to let it run; null (the
// default) injects nothing.
class CFileReaderFaults
{
public:
    enum class Step
    {
        kOpen,
        kRead
    };
    virtual int fault(Step step, const CString& name) noexcept = 0;

protected:
    ~CFileReaderFaults() = default;
};

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase
{
public:
    // The process-wide fault hook (null: none); the hook must outlive its installation.
    static void setFaults(CFileReaderFaults* faults) noexcept;

    CFileReader() = default;
    ~CFileReader() override = default;

    // File objects live in the pooled allocator; null when it has no memory left.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Closes the current file first. "*" is standard input ("stdin"). Otherwise the file is opened
    // read-only, or, with create, read-write and created when missing (mode 0644). Only a regular file
    // opens: a folder, FIFO, socket or device is refused at once with an error naming what it is, never
    // waited on. A failed open leaves the object closed with the new name stored.
    [[nodiscard]] CErrorRecord* open(const CString& name, bool create);
    // Opens the file fileName of an open folder for reading, through the folder's descriptor. A link there is
    // followed only when it is this account's: one of another account's is refused (its owner could show us
    // any file as ours). Otherwise as open (the name is the folder's path and fileName).
    [[nodiscard]] CErrorRecord* openIn(const CFolderHandle& folder, const CString& fileName);

    // Moves the position by count bytes (negative moves back); moving past the end is not an error here.
    [[nodiscard]] CErrorRecord* skip(int32_t count) override;
    // One read of count bytes; fewer bytes than asked is ReadBeyondEnd. A count below 1 reads nothing.
    [[nodiscard]] CErrorRecord* read(void* buffer, int32_t count) override;
    // One read of up to count bytes; count becomes the number read (0 at the end of the file).
    [[nodiscard]] CErrorRecord* readPart(void* buffer, int32_t& count) override;

private:
    // Null when the descriptor is a regular file, then made blocking again; else the error to report.
    [[nodiscard]] CErrorRecord* checkRegularFile(int fd);
    // The end of an open: a failed one (fd below 0, errno telling why) or a descriptor that is no regular
    // file is the open's error (the descriptor closed); a good one becomes the reader's.
    [[nodiscard]] CErrorRecord* adoptOpened(int fd);
};

} // namespace zek
