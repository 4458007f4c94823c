// A file as a byte stream over a POSIX descriptor: position and size, an advisory lock over the whole
// file (optionally waited for), truncation at the current position, and handing an open descriptor from
// one file object to another. The reading and writing sides are CFileReader and CFileWriter.
//
// The file name "*" stands for standard input or output and "*e" for standard error. A file object
// opened on a standard stream owns that descriptor like any other.
#pragma once

#include "CPosStream.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;

class CFileBase : public virtual CPosStream
{
public:
    CFileBase() = default;
    CFileBase(const CFileBase&) = delete;
    CFileBase& operator=(const CFileBase&) = delete;
    // Closes the file; a close error is logged.
    ~CFileBase() override;

    [[nodiscard]] CErrorRecord* getPosition(int64_t& position) override;
    [[nodiscard]] CErrorRecord* setPosition(int64_t position) override;
    // Seeks to the end and back; the position is unchanged afterwards.
    [[nodiscard]] CErrorRecord* getSize(int64_t& size) override;

    // One non-blocking attempt to lock the whole file; locked tells whether this object now holds the
    // lock. A lock held by another process is not an error. Needs a descriptor open for writing.
    [[nodiscard]] CErrorRecord* lock(bool& locked);
    // Attempts until the lock is held, the wait (milliseconds) has run out, or an error occurs: wait 0
    // tries once, a negative wait tries for ever; between attempts it sleeps pollInterval milliseconds
    // (or yields when that is 0). Running out is the "Lock wait timeout" error.
    [[nodiscard]] CErrorRecord* lock(bool& locked, int32_t waitMs, int32_t pollIntervalMs);
    // Cuts the file at the current position.
    [[nodiscard]] CErrorRecord* truncate();
    // Takes over the other object's open descriptor, name and lock, and seeks to 0. The other object must
    // be open for writing; this object must be closed (its descriptor is overwritten, not closed).
    [[nodiscard]] CErrorRecord* inherit(CFileBase& other);
    // Releases the lock if held, closes the descriptor and clears the name.
    [[nodiscard]] CErrorRecord* close();

    int descriptor() const { return m_fd; }
    const CString& fileName() const { return m_name; }
    bool isLocked() const { return m_locked; }

protected:
    // Stores the name with every '\' turned into '/'.
    void setName(const CString& name);
    // True when the name is exactly the given C string, in either character width.
    static bool nameIs(const CString& name, const char* s) { return name.equalsChars(s); }

    int m_fd = -1;
    CString m_name;
    bool m_writable = false;
    bool m_locked = false;
};

} // namespace zek
