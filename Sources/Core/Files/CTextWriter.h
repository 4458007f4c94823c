// Plain text written to a file through a 32 KiB buffer, as UTF-8 without terminators.
//
// open rewrites a file by name; openReplace writes a new file that close puts in its place; inherit takes
// over a file that is already open (and possibly locked), so that it is rewritten in place from its start;
// close(true) then cuts off what remains of the old content.
#pragma once

#include "CErrorRecord.h"
#include "CFileWriter.h"
#include "COutputBufStream.h"
#include "CString.h"

namespace zek
{

class CTextWriter
{
public:
    CTextWriter() noexcept;
    // Flushes; an error is logged.
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Flushes pending output, then opens the file for rewriting (truncated).
    [[nodiscard]] CErrorRecord* open(const CString& name) noexcept;
    // Flushes pending output, then starts a replacement of the file (CFileWriter::openReplace): close
    // puts it in the old file's place (forced to storage, renamed, the folder forced too).
    [[nodiscard]] CErrorRecord* openReplace(const CString& name) noexcept;
    // Flushes pending output, then takes over the other file's descriptor, name and lock, at position 0.
    [[nodiscard]] CErrorRecord* inherit(CFileBase& file) noexcept;
    // The text (narrow or wide) as UTF-8, followed by the line end ("\n") when lineEnd is set.
    [[nodiscard]] CErrorRecord* writeText(const CString& text, bool lineEnd) noexcept;
    [[nodiscard]] CErrorRecord* flush() noexcept;
    // Flushes; with truncate cuts the file at the current position; closes it (releasing its lock). A
    // replacement is committed instead (a failure leaves the old file).
    [[nodiscard]] CErrorRecord* close(bool truncate) noexcept;

private:
    [[nodiscard]] CErrorRecord* writeString(const CString& text) noexcept;

    CString m_lineEnd;
    CFileWriter m_file;
    COutputBufStream m_stream;
};

} // namespace zek
